// The fuzz target match, under its own name (FuzzTarget_match).
#define ZOK_FUZZ_REPLAY
#include "fuzz/match.cpp"
