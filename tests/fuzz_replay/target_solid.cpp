// The fuzz target solid, under its own name (FuzzTarget_solid).
#define ZOK_FUZZ_REPLAY
#include "fuzz/solid.cpp"
