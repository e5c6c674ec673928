// The fuzz target decode_v20, under its own name (FuzzTarget_decode_v20).
#define ZOK_FUZZ_REPLAY
#include "fuzz/decode_v20.cpp"
