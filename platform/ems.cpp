// The emulated EMS 4.0 driver. Each handle's logical pages are one block of
// host memory, page after page. A map call only records which logical page
// each physical page of the frame shows, as the memory board of a real
// page frame switches its address lines: no data moves. An access to the
// frame is resolved to the mapped page's own storage (EmsFrameStorage), so
// the frame address the caller keeps never changes; the frame's own address
// range is reserved without access rights, so an access that skipped the
// resolution faults at once instead of reading stale bytes.
#include "platform/ems.h"

#include <sys/mman.h>

#include <memory>

#include "platform/machine.h"

namespace {

constexpr int kMaxHandles = 255;
constexpr uint16_t kNotMapped = 0xFFFF;
constexpr uint32_t kFrameBytes = kEmsPhysicalPages * kEmsPageBytes;

struct EmsHandle {
  bool inUse = false;
  uint16_t pageCount = 0;
  std::unique_ptr<uint8_t[]> storage;  // pageCount * kEmsPageBytes, zeroed when allocated
};

struct PhysicalPage {
  uint16_t handle = kNotMapped;
  uint16_t logical = 0;
};

struct EmsDriver {
  bool started = false;
  uint32_t freePages = 0;
  EmsHandle handles[kMaxHandles + 1];  // handle 0 belongs to the system
  PhysicalPage mapped[kEmsPhysicalPages];
  uint8_t* frame = nullptr;  // kFrameBytes of reserved address space
  bool frameReserved = false;
  ~EmsDriver() {
    if (frameReserved) munmap(frame, kFrameBytes);
  }
};

std::unique_ptr<EmsDriver> driver;

EmsDriver& StartDriver() {
  if (!driver) driver = std::make_unique<EmsDriver>();
  EmsDriver& d = *driver;
  if (!d.started) {
    d.started = true;
    d.freePages = Machine().emsFreeBytes / kEmsPageBytes;
    void* frame = mmap(nullptr, kFrameBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    d.frameReserved = frame != MAP_FAILED;
    if (d.frameReserved) {
      d.frame = static_cast<uint8_t*>(frame);
    } else {
      // Only the address matters: accesses go through EmsFrameStorage.
      alignas(16) static uint8_t fallbackFrame[kFrameBytes];
      d.frame = fallbackFrame;
    }
  }
  return d;
}

// The driver, started on first use (map calls come for every slot access).
inline EmsDriver& Driver() {
  if (driver && driver->started) [[likely]]
    return *driver;
  return StartDriver();
}

bool ValidHandle(const EmsDriver& d, uint16_t handle) {
  return handle >= 1 && handle <= kMaxHandles && d.handles[handle].inUse;
}

bool Faulted(DosCall call) {
  DosError err = DosError::kNone;
  return TakeInjectedFault(call, &err);
}

uint8_t* PageStorage(EmsDriver& d, const PhysicalPage& p) {
  return d.handles[p.handle].storage.get() + static_cast<size_t>(p.logical) * kEmsPageBytes;
}

}  // namespace

bool EmsDriverInstalled() { return Machine().emsPresent; }

EmsStatus EmsGetVersion(uint8_t* versionBcd) {
  if (!EmsDriverInstalled()) return EmsStatus::kInternalError;
  *versionBcd = 0x40;
  return EmsStatus::kOk;
}

EmsStatus EmsGetPageFrame(uint8_t** frame) {
  if (!EmsDriverInstalled()) return EmsStatus::kInternalError;
  *frame = Driver().frame;
  return EmsStatus::kOk;
}

EmsStatus EmsAllocatePages(uint16_t pages, uint16_t* handle) {
  if (!EmsDriverInstalled() || Faulted(DosCall::kEmsAllocate)) return EmsStatus::kInternalError;
  EmsDriver& d = Driver();
  if (pages == 0) return EmsStatus::kZeroPages;
  if (pages > Machine().emsFreeBytes / kEmsPageBytes) return EmsStatus::kTooFewTotalPages;
  if (pages > d.freePages) return EmsStatus::kTooFewFreePages;
  for (uint16_t h = 1; h <= kMaxHandles; ++h) {
    EmsHandle& e = d.handles[h];
    if (e.inUse) continue;
    e.inUse = true;
    e.pageCount = pages;
    e.storage = std::make_unique<uint8_t[]>(static_cast<size_t>(pages) * kEmsPageBytes);
    d.freePages -= pages;
    *handle = h;
    return EmsStatus::kOk;
  }
  return EmsStatus::kNoMoreHandles;
}

EmsStatus EmsMapPage(uint8_t physical, uint16_t logical, uint16_t handle) {
  if (!EmsDriverInstalled() || Faulted(DosCall::kEmsMap)) return EmsStatus::kInternalError;
  EmsDriver& d = Driver();
  if (!ValidHandle(d, handle)) return EmsStatus::kInvalidHandle;
  if (physical >= kEmsPhysicalPages) return EmsStatus::kPhysicalPageOutOfRange;
  if (logical >= d.handles[handle].pageCount) return EmsStatus::kLogicalPageOutOfRange;
  d.mapped[physical] = PhysicalPage{handle, logical};
  return EmsStatus::kOk;
}

EmsStatus EmsFreeHandle(uint16_t handle) {
  if (!EmsDriverInstalled() || Faulted(DosCall::kEmsFree)) return EmsStatus::kInternalError;
  EmsDriver& d = Driver();
  if (!ValidHandle(d, handle)) return EmsStatus::kInvalidHandle;
  for (PhysicalPage& p : d.mapped)
    if (p.handle == handle) p = PhysicalPage{};
  d.freePages += d.handles[handle].pageCount;
  d.handles[handle] = EmsHandle{};
  return EmsStatus::kOk;
}

uint8_t* EmsFrameStorage(const uint8_t* frameAddress, uint32_t* contiguousBytes) {
  *contiguousBytes = 0;
  if (!driver || frameAddress < driver->frame || frameAddress >= driver->frame + kFrameBytes) return nullptr;
  EmsDriver& d = *driver;
  const uint32_t offset = static_cast<uint32_t>(frameAddress - d.frame);
  int physical = static_cast<int>(offset / kEmsPageBytes);
  const PhysicalPage first = d.mapped[physical];
  if (first.handle == kNotMapped) return nullptr;
  uint8_t* storage = PageStorage(d, first) + offset % kEmsPageBytes;
  // The run goes on while the next physical page shows the next logical
  // page of the same handle: their storage is adjacent.
  uint32_t bytes = kEmsPageBytes - offset % kEmsPageBytes;
  for (++physical; physical < kEmsPhysicalPages; ++physical) {
    const PhysicalPage& p = d.mapped[physical];
    if (p.handle != first.handle || p.logical != first.logical + (physical - offset / kEmsPageBytes)) break;
    bytes += kEmsPageBytes;
  }
  *contiguousBytes = bytes;
  return storage;
}

int EmsHandlesInUseForTests() {
  if (!driver) return 0;
  int n = 0;
  for (const EmsHandle& e : driver->handles) n += e.inUse ? 1 : 0;
  return n;
}

uint32_t EmsFreePagesForTests() { return Driver().freePages; }

void ResetEmsForTests() { driver.reset(); }
