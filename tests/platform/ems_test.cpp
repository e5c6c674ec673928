// The EMS driver: logical pages keep their contents across maps, through a
// page frame whose address never changes; freed handles give their pages
// back; an injected map fault leaves the caller with an error.
#include <cstring>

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
  }
  void TearDown() override {
    ResetEmsForTests();
    unsetenv("ZOK_EMS");
    PlatformTest::TearDown();
  }
  static uint8_t* Frame() {
    uint8_t* frame = nullptr;
    EXPECT_EQ(EmsGetPageFrame(&frame), EmsStatus::kOk);
    return frame;
  }
  // Fills physical page `physical` with a pattern of `seed`.
  static void Fill(uint8_t* frame, int physical, uint8_t seed) {
    for (uint32_t i = 0; i < kEmsPageBytes; ++i) frame[physical * kEmsPageBytes + i] = static_cast<uint8_t>(seed + i * 7);
  }
  static bool Holds(const uint8_t* frame, int physical, uint8_t seed) {
    for (uint32_t i = 0; i < kEmsPageBytes; ++i)
      if (frame[physical * kEmsPageBytes + i] != static_cast<uint8_t>(seed + i * 7)) return false;
    return true;
  }
};

TEST_F(EmsTest, PagesKeepTheirContentsWhereverTheyAreMapped) {
  uint8_t* frame = Frame();
  uint16_t a = 0, b = 0;
  ASSERT_EQ(EmsAllocatePages(8, &a), EmsStatus::kOk);
  ASSERT_EQ(EmsAllocatePages(4, &b), EmsStatus::kOk);
  EXPECT_EQ(EmsFreePagesForTests(), 64u - 12u);
  // New pages read as zeros.
  ASSERT_EQ(EmsMapPage(0, 7, a), EmsStatus::kOk);
  for (uint32_t i = 0; i < kEmsPageBytes; ++i) ASSERT_EQ(frame[i], 0) << i;
  // Write every logical page of both handles through physical page 0 ...
  for (uint16_t l = 0; l < 8; ++l) {
    ASSERT_EQ(EmsMapPage(0, l, a), EmsStatus::kOk);
    Fill(frame, 0, static_cast<uint8_t>(l));
  }
  for (uint16_t l = 0; l < 4; ++l) {
    ASSERT_EQ(EmsMapPage(0, l, b), EmsStatus::kOk);
    Fill(frame, 0, static_cast<uint8_t>(100 + l));
  }
  // ... and read them back through the other physical pages.
  for (uint16_t l = 0; l < 8; ++l) {
    const uint8_t physical = static_cast<uint8_t>(1 + l % 3);
    ASSERT_EQ(EmsMapPage(physical, l, a), EmsStatus::kOk);
    EXPECT_TRUE(Holds(frame, physical, static_cast<uint8_t>(l))) << "handle a, page " << l;
  }
  ASSERT_EQ(EmsMapPage(3, 2, b), EmsStatus::kOk);
  EXPECT_TRUE(Holds(frame, 3, 102));
  EXPECT_EQ(Frame(), frame);
  // Writes through one physical page reach the logical page, seen again
  // after another page took its place.
  ASSERT_EQ(EmsMapPage(2, 5, a), EmsStatus::kOk);
  frame[2 * kEmsPageBytes + 10] = 0xEE;
  ASSERT_EQ(EmsMapPage(2, 0, b), EmsStatus::kOk);
  ASSERT_EQ(EmsMapPage(1, 5, a), EmsStatus::kOk);
  EXPECT_EQ(frame[kEmsPageBytes + 10], 0xEE);
}

TEST_F(EmsTest, FreeingReturnsPagesAndReusedHandlesStartBlank) {
  uint8_t* frame = Frame();
  uint16_t a = 0;
  ASSERT_EQ(EmsAllocatePages(4, &a), EmsStatus::kOk);
  for (uint8_t p = 0; p < 4; ++p) {
    ASSERT_EQ(EmsMapPage(p, p, a), EmsStatus::kOk);
    Fill(frame, p, 9);
  }
  ASSERT_EQ(EmsFreeHandle(a), EmsStatus::kOk);
  EXPECT_EQ(EmsFreePagesForTests(), 64u);
  EXPECT_EQ(EmsHandlesInUseForTests(), 0);
  EXPECT_EQ(EmsMapPage(0, 0, a), EmsStatus::kInvalidHandle);
  uint16_t again = 0;
  ASSERT_EQ(EmsAllocatePages(4, &again), EmsStatus::kOk);
  ASSERT_EQ(EmsMapPage(0, 3, again), EmsStatus::kOk);
  for (uint32_t i = 0; i < kEmsPageBytes; ++i) ASSERT_EQ(frame[i], 0) << i;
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
  EXPECT_EQ(EmsMapPage(1, 1, a), EmsStatus::kOk);
  unsetenv("ZOK_FAIL");
}

}  // namespace
