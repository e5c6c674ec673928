// The fuzz target decode_differential, under its own name (FuzzTarget_decode_differential).
#define ZOK_FUZZ_REPLAY
#include "fuzz/decode_differential.cpp"
