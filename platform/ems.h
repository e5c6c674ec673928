// Expanded memory: an EMS 4.0 driver (device "EMMXXXX0", interrupt 67h)
// emulated over host memory. The machine settings say whether the driver is
// present and how much expanded memory it has free (ZOK_EMS, see
// machine.h); fault injection fails its calls (DosCall::kEmsAllocate,
// kEmsMap, kEmsFree).
//
// The page frame is 64 KB of four physical pages of 16 KB at an address
// that never changes. A mapped logical page is read and written through the
// frame (the frame's physical page is a view of the logical page itself);
// its contents stay with its handle when another page is mapped in its
// place.
#ifndef ZOK_PLATFORM_EMS_H
#define ZOK_PLATFORM_EMS_H

#include <cstdint>

// Driver status (AH after interrupt 67h); 0 is success.
enum class EmsStatus : uint8_t {
  kOk = 0,
  kInternalError = 0x80,
  kInvalidHandle = 0x83,
  kNoMoreHandles = 0x85,
  kTooFewTotalPages = 0x87,
  kTooFewFreePages = 0x88,
  kZeroPages = 0x89,
  kLogicalPageOutOfRange = 0x8A,
  kPhysicalPageOutOfRange = 0x8B,
};

constexpr uint32_t kEmsPageBytes = 16384;
constexpr int kEmsPhysicalPages = 4;

// True when the device "EMMXXXX0" can be opened, that is, a driver is
// installed.
bool EmsDriverInstalled();
// 46h: the driver's version in BCD (0x40 for 4.0).
EmsStatus EmsGetVersion(uint8_t* versionBcd);
// 41h: the page frame, 64 KB.
EmsStatus EmsGetPageFrame(uint8_t** frame);
// 43h: a new handle owning `pages` logical pages.
EmsStatus EmsAllocatePages(uint16_t pages, uint16_t* handle);
// 44h: maps logical page `logical` of `handle` to physical page `physical`.
EmsStatus EmsMapPage(uint8_t physical, uint16_t logical, uint16_t handle);
// 45h: frees the handle and its pages.
EmsStatus EmsFreeHandle(uint16_t handle);

// Tests: handles currently allocated, and free pages.
int EmsHandlesInUseForTests();
uint32_t EmsFreePagesForTests();
// Frees everything and forgets the page frame.
void ResetEmsForTests();

#endif
