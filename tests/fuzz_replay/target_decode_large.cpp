// The fuzz target decode_large, under its own name (FuzzTarget_decode_large).
#define ZOK_FUZZ_REPLAY
#include "fuzz/decode_large.cpp"
