// The memory budget and its limits.
#include <gtest/gtest.h>

#include <ostream>

#include "dezok/base/memory.h"
#include "dezok/base/run.h"
#include "tests/control/work_dir.h"

namespace {

// Sets the free memory through ZOK_MEMORY, calls ReserveMemory and checks the resulting budget.
// The cases stand on both sides of each limit: 8291 ends the program while 8292 runs, and 73779 is
// low memory while 73780 is not. A replaced registry hook decides whether the window counts as
// lying in expanded memory.
struct BudgetCase {
  const char* what;
  const char* freeMemory;
  bool windowInEms;
  int32_t memoryLeft;
  bool lowMemory;
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.what; }

// In each row 20 bytes of the free memory are not left over, as in 73780 - 73760.
const BudgetCase kBudgetCases[] = {
    {"the least budget that runs", "8292", false, 8272, true},
    {"below what the decoder needs in conventional memory", "73779", false, 73759, true},
    {"exactly what the decoder needs", "73780", false, 73760, false},
    {"an EMS window runs in the least budget", "8292", true, 8272, false},
};

class Budget : public ::testing::TestWithParam<BudgetCase> {};

// Stands outside the test because the lambda that reads it captures nothing.
bool windowInEmsForTest = false;

TEST_P(Budget, FiguresFollowTheFreeMemory) {
  const BudgetCase& c = GetParam();
  WorkDir dir(Settings{{"ZOK_MEMORY", c.freeMemory}});
  windowInEmsForTest = c.windowInEms;
  // The registry is shared by the whole process and put back at the end; an ASSERT in between
  // would return early and skip that.
  const RunRegistry saved = runRegistry;
  runRegistry.windowInExpandedMemory = [] { return windowInEmsForTest; };
  ReserveMemory();
  EXPECT_EQ(memoryBudget.freeAtStart, static_cast<uint32_t>(std::atoi(c.freeMemory))) << c.what;
  EXPECT_EQ(memoryBudget.memoryLeft, c.memoryLeft) << c.what;
  EXPECT_EQ(memoryBudget.lowMemory, c.lowMemory) << c.what;
  runRegistry = saved;
}

INSTANTIATE_TEST_SUITE_P(Control, Budget, ::testing::ValuesIn(kBudgetCases));

TEST(BudgetDeathTest, BelowTheLeastBudgetEndsWithStatus8) {
  WorkDir dir(Settings{{"ZOK_MEMORY", "8291"}});
  // The exit happens in a child process, so the test program itself goes on.
  EXPECT_EXIT(ReserveMemory(), ::testing::ExitedWithCode(8), "");
}

TEST(Budget, TheDecoderAreaIsAlwaysWhole) {
  // Even with the least memory the buffers at the pool's start have their
  // full size apart from every list.
  WorkDir dir(Settings{{"ZOK_MEMORY", "8292"}});
  ReserveMemory();
  ASSERT_NE(memoryBudget.memoryPool, nullptr);
  memoryBudget.memoryPool[kDecoderAreaBytes - 1] = 1;
  const uint8_t* listStart = PoolAt(0);
  const uint8_t* listEnd = PoolAt(memoryBudget.freeAtStart);
  const uint8_t* areaStart = memoryBudget.memoryPool;
  const uint8_t* areaEnd = areaStart + kDecoderAreaBytes;
  // Both ends are exclusive, so ranges that merely touch count as apart.
  EXPECT_TRUE(listEnd <= areaStart || areaEnd <= listStart);
}

}  // namespace
