// The fuzz target comments, under its own name (FuzzTarget_comments).
#define ZOK_FUZZ_REPLAY
#include "fuzz/comments.cpp"
