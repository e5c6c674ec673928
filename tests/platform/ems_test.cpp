// The EMS driver: logical pages keep their contents across maps, reached
// through a page frame whose address never changes; the frame resolves to
// one piece where a handle's pages are mapped in order; freed handles give
// their pages back; an injected map fault leaves the caller with an error.
#include "platform/ems.h"
#include "tests/platform/fixture.h"

namespace {

class EmsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    setenv("ZOK_EMS", "1048576", 1);  // 64 pages
    ResetPlatformForTests();
    ResetEmsForTests();
    ASSERT_EQ(EmsGetPageFrame(&frame_), EmsStatus::kOk);
  }
  void TearDown() override {
    ResetEmsForTests();
    unsetenv("ZOK_EMS");
    PlatformTest::TearDown();
  }
  // What an access to physical page `physical` reaches, and how far.
  uint8_t* At(int physical, uint32_t* run = nullptr) {
    uint32_t bytes = 0;
    uint8_t* p = EmsFrameStorage(frame_ + physical * kEmsPageBytes, &bytes);
    if (run != nullptr) *run = bytes;
    return p;
  }
  void Fill(int physical, uint8_t seed) {
    uint8_t* p = At(physical);
    ASSERT_NE(p, nullptr);
    for (uint32_t i = 0; i < kEmsPageBytes; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
  }
  bool Holds(int physical, uint8_t seed) {
    const uint8_t* p = At(physical);
    if (p == nullptr) return false;
    for (uint32_t i = 0; i < kEmsPageBytes; ++i)
      if (p[i] != static_cast<uint8_t>(seed + i * 7)) return false;
    return true;
  }
  uint8_t* frame_ = nullptr;
};

TEST_F(EmsTest, PagesKeepTheirContentsWhereverTheyAreMapped) {
  uint16_t a = 0, b = 0;
  ASSERT_EQ(EmsAllocatePages(8, &a), EmsStatus::kOk);
  ASSERT_EQ(EmsAllocatePages(4, &b), EmsStatus::kOk);
  EXPECT_EQ(EmsFreePagesForTests(), 64u - 12u);
  EXPECT_EQ(At(0), nullptr);  // nothing mapped yet
  // New pages read as zeros.
  ASSERT_EQ(EmsMapPage(0, 7, a), EmsStatus::kOk);
  for (uint32_t i = 0; i < kEmsPageBytes; ++i) ASSERT_EQ(At(0)[i], 0) << i;
  // Write every logical page of both handles through physical page 0 ...
  for (uint16_t l = 0; l < 8; ++l) {
    ASSERT_EQ(EmsMapPage(0, l, a), EmsStatus::kOk);
    Fill(0, static_cast<uint8_t>(l));
  }
  for (uint16_t l = 0; l < 4; ++l) {
    ASSERT_EQ(EmsMapPage(0, l, b), EmsStatus::kOk);
    Fill(0, static_cast<uint8_t>(100 + l));
  }
  // ... and read them back through the other physical pages.
  for (uint16_t l = 0; l < 8; ++l) {
    const uint8_t physical = static_cast<uint8_t>(1 + l % 3);
    ASSERT_EQ(EmsMapPage(physical, l, a), EmsStatus::kOk);
    EXPECT_TRUE(Holds(physical, static_cast<uint8_t>(l))) << "handle a, page " << l;
  }
  ASSERT_EQ(EmsMapPage(3, 2, b), EmsStatus::kOk);
  EXPECT_TRUE(Holds(3, 102));
  uint8_t* again = nullptr;
  ASSERT_EQ(EmsGetPageFrame(&again), EmsStatus::kOk);
  EXPECT_EQ(again, frame_);
  // An access inside a page resolves to the same byte of that page.
  uint32_t run = 0;
  EXPECT_EQ(EmsFrameStorage(frame_ + 3 * kEmsPageBytes + 10, &run), At(3) + 10);
  EXPECT_EQ(run, kEmsPageBytes - 10);
  EXPECT_EQ(EmsFrameStorage(frame_ + 4 * kEmsPageBytes, &run), nullptr);
  EXPECT_EQ(run, 0u);
}

TEST_F(EmsTest, PagesMappedInOrderResolveToOnePiece) {
  uint16_t a = 0;
  ASSERT_EQ(EmsAllocatePages(4, &a), EmsStatus::kOk);
  for (uint8_t p = 0; p < 4; ++p) ASSERT_EQ(EmsMapPage(p, p, a), EmsStatus::kOk);
  uint32_t run = 0;
  uint8_t* whole = At(0, &run);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(run, 4 * kEmsPageBytes);
  whole[3 * kEmsPageBytes + 5] = 0xEE;  // written as one 64 KB piece ...
  ASSERT_EQ(EmsMapPage(3, 0, a), EmsStatus::kOk);
  At(0, &run);
  EXPECT_EQ(run, 3 * kEmsPageBytes);  // the order breaks at physical page 3
  ASSERT_EQ(EmsMapPage(0, 3, a), EmsStatus::kOk);
  EXPECT_EQ(At(0)[5], 0xEE);  // ... and read back through another page
  At(1, &run);
  EXPECT_EQ(run, 2 * kEmsPageBytes);  // logical 1 and 2; physical 3 shows page 0
}

TEST_F(EmsTest, FreeingReturnsPagesAndReusedHandlesStartBlank) {
  uint16_t a = 0;
  ASSERT_EQ(EmsAllocatePages(4, &a), EmsStatus::kOk);
  for (uint8_t p = 0; p < 4; ++p) {
    ASSERT_EQ(EmsMapPage(p, p, a), EmsStatus::kOk);
    Fill(p, 9);
  }
  ASSERT_EQ(EmsFreeHandle(a), EmsStatus::kOk);
  EXPECT_EQ(EmsFreePagesForTests(), 64u);
  EXPECT_EQ(EmsHandlesInUseForTests(), 0);
  EXPECT_EQ(At(0), nullptr);  // no view of freed pages stays
  EXPECT_EQ(EmsMapPage(0, 0, a), EmsStatus::kInvalidHandle);
  uint16_t again = 0;
  ASSERT_EQ(EmsAllocatePages(4, &again), EmsStatus::kOk);
  ASSERT_EQ(EmsMapPage(0, 3, again), EmsStatus::kOk);
  for (uint32_t i = 0; i < kEmsPageBytes; ++i) ASSERT_EQ(At(0)[i], 0) << i;
}

TEST_F(EmsTest, RangeErrorsAndInjectedFaults) {
  uint16_t a = 0;
  ASSERT_EQ(EmsAllocatePages(2, &a), EmsStatus::kOk);
  EXPECT_EQ(EmsMapPage(4, 0, a), EmsStatus::kPhysicalPageOutOfRange);
  EXPECT_EQ(EmsMapPage(0, 2, a), EmsStatus::kLogicalPageOutOfRange);
  uint16_t big = 0;
  EXPECT_EQ(EmsAllocatePages(63, &big), EmsStatus::kTooFewFreePages);
  EXPECT_EQ(EmsAllocatePages(65, &big), EmsStatus::kTooFewTotalPages);
  EXPECT_EQ(EmsAllocatePages(0, &big), EmsStatus::kZeroPages);
  setenv("ZOK_FAIL", "emsmap:2:5", 1);
  ResetPlatformForTests();
  EXPECT_EQ(EmsMapPage(0, 0, a), EmsStatus::kOk);
  EXPECT_EQ(EmsMapPage(1, 1, a), EmsStatus::kInternalError);
  EXPECT_EQ(At(1), nullptr);  // the failed call mapped nothing
  EXPECT_EQ(EmsMapPage(1, 1, a), EmsStatus::kOk);
  unsetenv("ZOK_FAIL");
}

}  // namespace
