// The fuzz target authenticity, under its own name (FuzzTarget_authenticity).
#define ZOK_FUZZ_REPLAY
#include "fuzz/authenticity.cpp"
