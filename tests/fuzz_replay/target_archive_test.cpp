// The fuzz target archive_test, under its own name (FuzzTarget_archive_test).
#define ZOK_FUZZ_REPLAY
#include "fuzz/archive_test.cpp"
