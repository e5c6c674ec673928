// The records of base and their reset.
#include "dezok/base/file_ops.h"
#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"

// Defines the records base shares; the reset releases the pool first, because overwriting
// memoryBudget would lose the pointers to its blocks.
CommandOptions commandOptions;
MemoryBudget memoryBudget;
RunState runState;
RunRegistry runRegistry;

void ResetBaseForTests() {
  ReleaseMemoryPool();
  commandOptions = CommandOptions{};
  memoryBudget = MemoryBudget{};
  runState = RunState{};
  ResetTempFilesForTests();
}
