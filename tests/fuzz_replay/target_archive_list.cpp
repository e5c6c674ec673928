// The fuzz target archive_list, under its own name (FuzzTarget_archive_list).
#define ZOK_FUZZ_REPLAY
#include "fuzz/archive_list.cpp"
