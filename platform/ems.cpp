// The emulated EMS 4.0 driver. Each handle's logical pages live in one
// anonymous shared-memory file of the host; the page frame is a fixed 64 KB
// range of the address space, and mapping a logical page makes the frame's
// physical page a view of that page's own storage (mmap over the frame
// address), as the memory board of a real page frame does. No data moves
// on a map call, and the frame address handed out stays the same.
//
// Where the host cannot make such views (its page size does not divide
// 16 KB, or it has no anonymous memory files), the driver keeps each page in
// a buffer and a map call swaps contents through the frame instead: the
// page that leaves is written back to its owner, the new one copied in.
#include "platform/ems.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/machine.h"

namespace {

constexpr int kMaxHandles = 255;
constexpr uint16_t kNotMapped = 0xFFFF;
constexpr size_t kFrameBytes = kEmsPhysicalPages * kEmsPageBytes;

struct EmsHandle {
  bool inUse = false;
  uint16_t pageCount = 0;
  int storage = -1;                                // memory file of the views, or -1
  std::vector<std::unique_ptr<uint8_t[]>> copies;  // the copying driver's pages
};

struct PhysicalPage {
  uint16_t handle = kNotMapped;
  uint16_t logical = 0;
};

struct EmsDriver {
  bool started = false;
  bool views = false;  // physical pages are views of the handles' storage
  uint32_t freePages = 0;
  EmsHandle handles[kMaxHandles + 1];  // handle 0 belongs to the system
  PhysicalPage mapped[kEmsPhysicalPages];
  uint8_t* frame = nullptr;  // kFrameBytes, page aligned
  bool frameMapped = false;  // frame is a host mapping (else a static buffer)
  ~EmsDriver();
};

std::unique_ptr<EmsDriver> driver;

// Blank, private memory over physical page `physical` (nothing mapped).
bool BlankPhysicalPage(uint8_t* frame, int physical) {
  void* at = frame + static_cast<size_t>(physical) * kEmsPageBytes;
  return mmap(at, kEmsPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == at;
}

void CloseStorage(EmsHandle& e) {
  if (e.storage >= 0) close(e.storage);
  e.storage = -1;
}

EmsDriver::~EmsDriver() {
  for (EmsHandle& e : handles) CloseStorage(e);
  if (frameMapped) munmap(frame, kFrameBytes);
}

// Views need a host page size that divides 16 KB, and memory files.
bool ViewsPossible() {
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || kEmsPageBytes % static_cast<unsigned long>(page) != 0) return false;
  const int probe = memfd_create("ems", MFD_CLOEXEC);
  if (probe < 0) return false;
  close(probe);
  return true;
}

EmsDriver& Driver() {
  if (!driver) driver = std::make_unique<EmsDriver>();
  EmsDriver& d = *driver;
  if (!d.started) {
    d.started = true;
    d.freePages = Machine().emsFreeBytes / kEmsPageBytes;
    void* frame = mmap(nullptr, kFrameBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    d.frameMapped = frame != MAP_FAILED;
    if (d.frameMapped) {
      d.frame = static_cast<uint8_t*>(frame);
    } else {
      // Without even an anonymous mapping the frame is an ordinary buffer,
      // and only the copying driver can serve it.
      alignas(16) static uint8_t fallbackFrame[kFrameBytes];
      d.frame = fallbackFrame;
    }
    d.views = d.frameMapped && ViewsPossible();
  }
  return d;
}

bool ValidHandle(const EmsDriver& d, uint16_t handle) {
  return handle >= 1 && handle <= kMaxHandles && d.handles[handle].inUse;
}

bool Faulted(DosCall call) {
  DosError err = DosError::kNone;
  return TakeInjectedFault(call, &err);
}

// Gives handle `e` storage for `pages` zeroed logical pages.
bool GiveStorage(const EmsDriver& d, EmsHandle& e, uint16_t pages) {
  if (d.views) {
    e.storage = memfd_create("ems", MFD_CLOEXEC);
    if (e.storage < 0) return false;
    if (ftruncate(e.storage, static_cast<off_t>(pages) * kEmsPageBytes) != 0) {
      CloseStorage(e);
      return false;
    }
  } else {
    e.copies.clear();
    for (uint16_t i = 0; i < pages; ++i) e.copies.push_back(std::make_unique<uint8_t[]>(kEmsPageBytes));
  }
  e.pageCount = pages;
  return true;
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
    if (!GiveStorage(d, e, pages)) return EmsStatus::kInternalError;
    e.inUse = true;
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
  PhysicalPage& p = d.mapped[physical];
  if (p.handle == handle && p.logical == logical) return EmsStatus::kOk;
  uint8_t* slot = d.frame + static_cast<size_t>(physical) * kEmsPageBytes;
  if (d.views) {
    void* view = mmap(slot, kEmsPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                      d.handles[handle].storage, static_cast<off_t>(logical) * kEmsPageBytes);
    if (view != slot) {
      // Whatever the failed call left there, nothing counts as mapped.
      BlankPhysicalPage(d.frame, physical);
      p = PhysicalPage{};
      return EmsStatus::kInternalError;
    }
  } else {
    if (p.handle != kNotMapped) std::memcpy(d.handles[p.handle].copies[p.logical].get(), slot, kEmsPageBytes);
    std::memcpy(slot, d.handles[handle].copies[logical].get(), kEmsPageBytes);
  }
  p.handle = handle;
  p.logical = logical;
  return EmsStatus::kOk;
}

EmsStatus EmsFreeHandle(uint16_t handle) {
  if (!EmsDriverInstalled() || Faulted(DosCall::kEmsFree)) return EmsStatus::kInternalError;
  EmsDriver& d = Driver();
  if (!ValidHandle(d, handle)) return EmsStatus::kInvalidHandle;
  for (int i = 0; i < kEmsPhysicalPages; ++i) {
    if (d.mapped[i].handle != handle) continue;
    if (d.views) BlankPhysicalPage(d.frame, i);  // no view of freed storage stays
    d.mapped[i] = PhysicalPage{};
  }
  EmsHandle& e = d.handles[handle];
  d.freePages += e.pageCount;
  CloseStorage(e);
  e = EmsHandle{};
  return EmsStatus::kOk;
}

int EmsHandlesInUseForTests() {
  if (!driver) return 0;
  int n = 0;
  for (const EmsHandle& e : driver->handles) n += e.inUse ? 1 : 0;
  return n;
}

uint32_t EmsFreePagesForTests() { return Driver().freePages; }

void ResetEmsForTests() { driver.reset(); }
