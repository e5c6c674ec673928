// The fuzz target ansi, under its own name (FuzzTarget_ansi).
#define ZOK_FUZZ_REPLAY
#include "fuzz/ansi.cpp"
