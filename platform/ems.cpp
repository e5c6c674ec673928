// The emulated EMS 4.0 driver. Logical pages live in host memory, taken
// when a handle is allocated; the page frame is a 64 KB buffer, and mapping
// a page swaps its contents in (writing the page it replaces back to its
// owner first).
#include "platform/ems.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/machine.h"

namespace {

constexpr int kMaxHandles = 255;
constexpr uint16_t kNotMapped = 0xFFFF;

struct EmsHandle {
  bool inUse = false;
  std::vector<std::unique_ptr<uint8_t[]>> pages;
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
  alignas(16) uint8_t frame[kEmsPhysicalPages * kEmsPageBytes] = {};
};

std::unique_ptr<EmsDriver> driver;

EmsDriver& Driver() {
  if (!driver) driver = std::make_unique<EmsDriver>();
  if (!driver->started) {
    driver->started = true;
    driver->freePages = Machine().emsFreeBytes / kEmsPageBytes;
  }
  return *driver;
}

bool ValidHandle(const EmsDriver& d, uint16_t handle) {
  return handle >= 1 && handle <= kMaxHandles && d.handles[handle].inUse;
}

bool Faulted(DosCall call) {
  DosError err = DosError::kNone;
  return TakeInjectedFault(call, &err);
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
    e.pages.clear();
    for (uint16_t i = 0; i < pages; ++i) e.pages.push_back(std::make_unique<uint8_t[]>(kEmsPageBytes));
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
  if (logical >= d.handles[handle].pages.size()) return EmsStatus::kLogicalPageOutOfRange;
  PhysicalPage& p = d.mapped[physical];
  if (p.handle == handle && p.logical == logical) return EmsStatus::kOk;
  uint8_t* slot = d.frame + physical * kEmsPageBytes;
  if (p.handle != kNotMapped) std::memcpy(d.handles[p.handle].pages[p.logical].get(), slot, kEmsPageBytes);
  std::memcpy(slot, d.handles[handle].pages[logical].get(), kEmsPageBytes);
  p.handle = handle;
  p.logical = logical;
  return EmsStatus::kOk;
}

EmsStatus EmsFreeHandle(uint16_t handle) {
  if (!EmsDriverInstalled() || Faulted(DosCall::kEmsFree)) return EmsStatus::kInternalError;
  EmsDriver& d = Driver();
  if (!ValidHandle(d, handle)) return EmsStatus::kInvalidHandle;
  for (PhysicalPage& p : d.mapped)
    if (p.handle == handle) p = PhysicalPage{};
  d.freePages += static_cast<uint32_t>(d.handles[handle].pages.size());
  d.handles[handle] = EmsHandle{};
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
