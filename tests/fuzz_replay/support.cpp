// The fuzz targets' shared in-process runner, built into the replay test.
#include "fuzz/support.cpp"
