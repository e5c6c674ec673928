// The fuzz target command_line, under its own name (FuzzTarget_command_line).
#define ZOK_FUZZ_REPLAY
#include "fuzz/command_line.cpp"
