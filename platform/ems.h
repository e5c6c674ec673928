// Expanded memory: an EMS 4.0 driver (device "EMMXXXX0", interrupt 67h)
// emulated over host memory. The machine settings say whether the driver is
// present and how much expanded memory it has free (ZOK_EMS, see
// machine.h); fault injection fails its calls (DosCall::kEmsAllocate,
// kEmsMap, kEmsFree).
//
// The page frame is 64 KB of four physical pages of 16 KB at an address
// that never changes. A map call makes a physical page show a logical page
// without moving data; an access to the frame reaches the mapped page's
// own storage through EmsFrameStorage, which resolves a frame address the
// way the page frame's hardware does. Contents stay with their handle.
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

// The storage that an access to the page frame at `frameAddress` reaches:
// the bytes of the logical page mapped there. *contiguousBytes is how far
// they run on in one piece: to the end of that physical page, or further
// while the following physical pages show the following logical pages of
// the same handle (so a handle's pages 0-3 mapped to physical pages 0-3
// give the whole 64 KB at once). nullptr, and 0, for an address outside the
// frame or a physical page with nothing mapped.
uint8_t* EmsFrameStorage(const uint8_t* frameAddress, uint32_t* contiguousBytes);

// Tests: handles currently allocated, and free pages.
int EmsHandlesInUseForTests();
uint32_t EmsFreePagesForTests();
// Frees everything and forgets the page frame.
void ResetEmsForTests();

#endif
