// Where the 64 KB window and the data segment live, and the expanded-memory
// service over the EMS driver.
#include <cstdint>

#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/unpack/unpack.h"
#include "platform/ems.h"

WindowPlacement windowPlacement;

namespace {

constexpr uint16_t kWindowEmsPages = 4;
constexpr uint8_t kMinimumEmsVersion = 0x40;  // 4.0, in BCD

}  // namespace

bool WindowInExpandedMemory() { return windowPlacement.windowEmsHandle != -1; }

// new[] blocks are aligned to 16 bytes, so the decoder area of exactly
// 73,760 bytes holds the window and the data segment from its first byte.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);
static_assert(kDictionaryWindowBytes + kDataSegmentBytes == kDecoderAreaBytes);

uint8_t* ParagraphBase() {
  const uintptr_t start = reinterpret_cast<uintptr_t>(memoryBudget.memoryPool);
  return memoryBudget.memoryPool + ((16 - start % 16) % 16);
}

int16_t EmsAllocate() {
  if (!commandOptions.useExpandedMemory || !EmsDriverInstalled()) return -1;
  uint8_t version = 0;
  if (EmsGetVersion(&version) != EmsStatus::kOk || version < kMinimumEmsVersion) return -1;
  uint8_t* frame = nullptr;
  if (EmsGetPageFrame(&frame) != EmsStatus::kOk) return -1;
  uint16_t handle = 0;
  if (EmsAllocatePages(kWindowEmsPages, &handle) != EmsStatus::kOk) return -1;
  windowPlacement.emsPageFrame = frame;
  return static_cast<int16_t>(handle);
}

void EmsMap(int16_t handle) {
  if (handle == -1) return;
  for (uint16_t i = 0; i < kWindowEmsPages; ++i) {
    if (EmsMapPage(static_cast<uint8_t>(i), i, static_cast<uint16_t>(handle)) != EmsStatus::kOk)
      FatalError(ErrorKind::OutOfMemory, ExitStatus::kOutOfMemory);
  }
}

uint8_t* EmsMappedFrame() {
  uint32_t contiguous = 0;
  uint8_t* storage = EmsFrameStorage(windowPlacement.emsPageFrame, &contiguous);
  if (storage == nullptr || contiguous < kDictionaryWindowBytes) FatalError(ErrorKind::OutOfMemory, ExitStatus::kOutOfMemory);
  return storage;
}

void EmsFree(int16_t handle) {
  if (handle == -1) return;
  EmsFreeHandle(static_cast<uint16_t>(handle));
}

void PlaceWindow() {
  // A slot access of the large decoder may have left other pages mapped.
  EmsMap(windowPlacement.windowEmsHandle);
  uint8_t* base = ParagraphBase();
  if (windowPlacement.windowEmsHandle != -1 && memoryBudget.memoryLeft < kConventionalWindowNeed) {
    windowPlacement.windowSegment = EmsMappedFrame();
    windowPlacement.dataSegment = base;
  } else {
    windowPlacement.windowSegment = base;
    windowPlacement.dataSegment = base + kDictionaryWindowBytes;
  }
}

void ReserveWindowEms() {
  if (memoryBudget.memoryLeft < kEmsWindowThreshold) windowPlacement.windowEmsHandle = EmsAllocate();
  UpdateMemoryBudget();
}

void ReleaseWindowEms() {
  EmsFree(windowPlacement.windowEmsHandle);
  windowPlacement.windowEmsHandle = -1;
}
