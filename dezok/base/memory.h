// The memory pool and its budget.
//
// Pool layout. The emulated pool is the block of `freeAtStart` bytes that
// the machine has free at start; the budget rules count in its offsets
// (PoolAt): the member list region at offset 73,760 upward, the archive
// names below offset `memoryLeft`, the exclusion masks below offset
// `freeAtStart` - 20 (the lists are kept by dezok/select). The decoder's
// area (the 64 KB window and its tables, the self-extracting search buffer,
// a comment of up to 65,535 bytes) is `memoryPool`, a block of its own of
// kDecoderAreaBytes, always that large: so no figure of the emulated
// machine can make a list overlap those buffers, while every figure
// computed from the free memory stays as the machine gives it.
#ifndef ZOK_DEZOK_BASE_MEMORY_H
#define ZOK_DEZOK_BASE_MEMORY_H

#include <cstdint>

// The decoder's area at the start of the host block, bytes.
constexpr uint32_t kDecoderAreaBytes = 73760;
// Below this budget the run ends with "Not enough memory".
constexpr int32_t kMinimumBudget = 8272;
// Below these budgets the decoder cannot run: window in conventional memory,
// window in expanded memory.
constexpr int32_t kDecoderNeedsConventional = 73760;
constexpr int32_t kDecoderNeedsWithEms = 8224;
// Bytes kept free at the top of the emulated pool.
constexpr uint32_t kPoolTopReserve = 20;
// Budget charged per exclusion mask, whatever its length.
constexpr uint32_t kMaskCharge = 80;

struct MemoryBudget {
  uint8_t* memoryPool = nullptr;    // the decoder's area, kDecoderAreaBytes, zeroed
  uint8_t* emulatedPool = nullptr;  // the machine's free memory, freeAtStart bytes
  uint32_t freeAtStart = 0;         // bytes of the emulated pool
  int32_t memoryLeft = 0;           // budget for the decoder area and the member list, >= 0
  bool lowMemory = false;           // the decoder cannot run in the budget
};
extern MemoryBudget memoryBudget;

// The byte at `offset` of the emulated pool (0 <= offset <= freeAtStart).
inline uint8_t* PoolAt(uint32_t offset) { return memoryBudget.emulatedPool + offset; }

// Reserves the pool (freeAtStart = the machine's largest free block) and
// computes the budget; "Not enough memory" (8) when it cannot.
void ReserveMemory();
// Recomputes memoryLeft and lowMemory from what the lists take (the
// registry's listCharge) and where the window lies (its
// windowInExpandedMemory); "Not enough memory" (8) below kMinimumBudget.
void UpdateMemoryBudget();
// Frees both blocks (CleanUp with CleanUpFlags::kMemory); safe when not reserved.
void ReleaseMemoryPool();

#endif
