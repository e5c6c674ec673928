#include <gtest/gtest.h>

// The test program builds and runs; real suites live beside this folder.
TEST(Build, TestProgramRuns) { EXPECT_EQ(1 + 1, 2); }
