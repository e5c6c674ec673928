// The fuzz target decode_multimedia, under its own name (FuzzTarget_decode_multimedia).
#define ZOK_FUZZ_REPLAY
#include "fuzz/decode_multimedia.cpp"
