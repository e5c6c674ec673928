// The fuzz target decode_v15, under its own name (FuzzTarget_decode_v15).
#define ZOK_FUZZ_REPLAY
#include "fuzz/decode_v15.cpp"
