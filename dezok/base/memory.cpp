// The memory pool and the budget that decides "Not enough memory" and
// whether the decoder can run.
#include <new>

#include "dezok/base/memory.h"
#include "dezok/base/run.h"
#include "platform/platform.h"

// Takes the largest free block and works out from its size whether the run can go on and whether
// the decoder fits. This must run before UpdateMemoryBudget, which starts again from freeAtStart
// at each call, so repeated calls do not add up charges. Both end the run when memory is short.
void ReserveMemory() {
  memoryBudget.freeAtStart = DosLargestFreeBlock();
  memoryBudget.emulatedPool = DosReserveMemory(memoryBudget.freeAtStart);
  if (memoryBudget.emulatedPool == nullptr) FatalError(ErrorKind::OutOfMemory, ExitStatus::kOutOfMemory);
  memoryBudget.memoryPool = new (std::nothrow) uint8_t[kDecoderAreaBytes]();
  if (memoryBudget.memoryPool == nullptr) FatalError(ErrorKind::OutOfMemory, ExitStatus::kOutOfMemory);
  UpdateMemoryBudget();
}

void UpdateMemoryBudget() {
  memoryBudget.lowMemory = false;
  const int64_t listCharge = runRegistry.listCharge != nullptr ? runRegistry.listCharge() : 0;
  int64_t left = static_cast<int64_t>(memoryBudget.freeAtStart) - listCharge - kPoolTopReserve;
  if (left < 0) left = 0;
  memoryBudget.memoryLeft = static_cast<int32_t>(left);
  if (memoryBudget.memoryLeft < kMinimumBudget) FatalError(ErrorKind::OutOfMemory, ExitStatus::kOutOfMemory);
  const bool windowInEms = runRegistry.windowInExpandedMemory != nullptr && runRegistry.windowInExpandedMemory();
  // With expanded memory this stays false, as budgets below 8,272 have already ended the run;
  // 50,000 is low only without it.
  memoryBudget.lowMemory =
      memoryBudget.memoryLeft < (windowInEms ? kDecoderNeedsWithEms : kDecoderNeedsConventional);
}

void ReleaseMemoryPool() {
  if (memoryBudget.emulatedPool != nullptr) DosReleaseMemory(memoryBudget.emulatedPool);
  // Null makes a repeated call harmless.
  memoryBudget.emulatedPool = nullptr;
  delete[] memoryBudget.memoryPool;
  memoryBudget.memoryPool = nullptr;
}
