// Where the windows live: the placement of the 64 KB window, the EMS
// reservation and the budget figures, and the paged window's slots in
// conventional blocks, EMS pages and the temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/control/control.h"
#include "dezok/unpack/v20_state.h"
#include "platform/ems.h"
#include "platform/machine.h"
#include "tests/support/harness.h"
#include "tests/unpack_v20/v20_test_support.h"
#include "writer/compress_v20.h"

namespace {

// The decoder's area and the machine's figures for one case.
class WindowMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatformForTests();
    ResetEmsForTests();
    ResetV20DecoderForTests();
    ResetWindowMemoryForTests();
    // The clean-up and the budget reach the window through the registry.
    RegisterRunServices();
    commandOptions = CommandOptions{};
    area_.reset(new uint8_t[kDecoderAreaBytes]());
    memoryBudget.memoryPool = area_.get();
    std::string dir = workDir_.Path() + "/";
    std::strncpy(commandOptions.workDir, dir.c_str(), sizeof commandOptions.workDir - 1);
  }
  void TearDown() override {
    ResetWindowMemoryForTests();
    ReleaseWindowEms();
    memoryBudget = MemoryBudget{};
    ResetEmsForTests();
    ResetPlatformForTests();
  }
  // The budget as start-up computes it from the machine's free memory.
  void SetBudget(uint32_t freeAtStart) {
    memoryBudget.freeAtStart = freeAtStart;
    UpdateMemoryBudget();
  }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> found;
    for (const std::string& n : workDir_.List())
      if (n.rfind("$ZOK$_", 0) == 0) found.push_back(n);
    return found;
  }

  std::unique_ptr<uint8_t[]> area_;
  ProgramDir workDir_;
};

struct BudgetCase {
  const char* what;
  uint32_t freeAtStart;  // memoryLeft is 20 less here
  bool emsAllowed;       // "ems-" not given
  bool windowInEms;
  bool lowMemory;
};

// The EMS window is taken below 344,224 bytes of budget; lowMemory then
// needs only 8,224 bytes, else 73,760.
const BudgetCase kBudget[] = {
    {"plenty_of_memory_no_ems_window", 344244, true, false, false},
    {"just_below_the_ems_threshold", 344243, true, true, false},
    {"small_budget_window_in_ems", 50000, true, true, false},
    {"small_budget_with_ems_off", 50000, false, false, true},
    {"conventional_exactly_enough", 73780, false, false, false},
    {"conventional_one_byte_short", 73779, false, false, true},
    {"smallest_budget_window_in_ems", 8292, true, true, false},
};

class BudgetFigures : public WindowMemory, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(BudgetFigures, EmsWindowAndLowMemory) {
  const BudgetCase& c = GetParam();
  commandOptions.useExpandedMemory = c.emsAllowed;
  SetBudget(c.freeAtStart);
  ReserveWindowEms();
  EXPECT_EQ(windowPlacement.windowEmsHandle != -1, c.windowInEms);
  EXPECT_EQ(memoryBudget.lowMemory, c.lowMemory);
  PlaceWindow();
  if (c.windowInEms && memoryBudget.memoryLeft < kConventionalWindowNeed) {
    EXPECT_EQ(windowPlacement.windowSegment, EmsMappedFrame());
    EXPECT_EQ(windowPlacement.dataSegment, ParagraphBase());
  } else {
    EXPECT_EQ(windowPlacement.windowSegment, ParagraphBase());
    EXPECT_EQ(windowPlacement.dataSegment, ParagraphBase() + kDictionaryWindowBytes);
  }
  ReleaseWindowEms();
  EXPECT_EQ(EmsHandlesInUseForTests(), 0);
}

INSTANTIATE_TEST_SUITE_P(Figures, BudgetFigures, ::testing::ValuesIn(kBudget),
                         [](const auto& info) { return std::string(info.param.what); });

// Without a driver, or when its allocation fails, no EMS window is taken.
TEST_F(WindowMemory, EmsAllocateFailsWithoutItsDriver) {
  FailDosCallForTests(DosCall::kEmsAllocate, 1, DosError::kInsufficientMemory, false);
  EXPECT_EQ(EmsAllocate(), -1);
  const int16_t h = EmsAllocate();  // the fault was for one call only
  EXPECT_NE(h, -1);
  EmsFree(h);
  commandOptions.useExpandedMemory = false;
  EXPECT_EQ(EmsAllocate(), -1);
}

// A mapping failure of the EMS driver ends the run: "Not enough memory".
TEST_F(WindowMemory, EmsMapFailureIsOutOfMemory) {
  SetBudget(50000);
  ReserveWindowEms();
  ASSERT_NE(windowPlacement.windowEmsHandle, -1);
  EXPECT_EXIT(
      {
        FailDosCallForTests(DosCall::kEmsMap, 1, DosError::kInsufficientMemory, false);
        PlaceWindow();
      },
      ::testing::ExitedWithCode(8), "");
}

// The 64 KB window in EMS decodes like the one in conventional memory.
TEST_F(WindowMemory, WindowInExpandedMemoryDecodes) {
  SetBudget(50000);
  ReserveWindowEms();
  ASSERT_NE(windowPlacement.windowEmsHandle, -1);
  const ByteVec data = TextBytes(150000, 8);
  const ByteVec packed = CompressV20(data.data(), data.size(), CompressV20Options{});
  PlaceWindow();
  ASSERT_EQ(windowPlacement.windowSegment, EmsMappedFrame());
  memberSource = MemberSource{packed, 0};
  decodedOutput.clear();
  int32_t destLeft = static_cast<int32_t>(data.size());
  DecodeV20(windowPlacement.windowSegment, windowPlacement.dataSegment,
            DecoderIo{[](uint8_t* b, uint16_t n) {
                        const size_t k = std::min<size_t>(n, memberSource.packed.size() - memberSource.pos);
                        std::memcpy(b, memberSource.packed.data() + memberSource.pos, k);
                        memberSource.pos += k;
                        return static_cast<uint16_t>(k);
                      },
                      [](const uint8_t* b, uint16_t n) {
                        decodedOutput.insert(decodedOutput.end(), b, b + n);
                        return n;
                      },
                      &destLeft},
            false);
  EXPECT_EQ(FirstDifference(decodedOutput, data), "");
}

struct StorageCase {
  const char* what;
  int blocks;        // conventional blocks of the pool
  bool emsAllowed;
  int emsSlots;      // EMS handles before allocation fails, -1 for no limit
  SlotKind oldest;   // the kind of slot 15 once all slots are in use
};

const StorageCase kStorage[] = {
    {"conventional", 17, true, -1, SlotKind::kConventional},
    {"conventional_then_ems", 3, true, -1, SlotKind::kExpanded},
    {"conventional_then_file", 3, false, 0, SlotKind::kTempFile},
    {"ems_off_by_switch", 1, false, 0, SlotKind::kTempFile},
    {"all_three_kinds", 2, true, 4, SlotKind::kTempFile},
};

class PagedStorage : public WindowMemory, public ::testing::WithParamInterface<StorageCase> {
 protected:
  void Configure(const StorageCase& c) {
    commandOptions.useExpandedMemory = c.emsAllowed;
    if (c.emsSlots >= 0) FailDosCallForTests(DosCall::kEmsAllocate, c.emsSlots + 1, DosError::kInsufficientMemory, true);
  }
};

// Page-outs of writeBuffer pages marked 1, 2, ... 17: slot k then holds
// page 17 - k, page 1 has dropped out, and the kinds never decrease.
TEST_P(PagedStorage, SeventeenthPageOutDropsTheOldest) {
  const StorageCase& c = GetParam();
  Configure(c);
  TestPool pool(c.blocks);
  InitPagedWindow(false);
  int32_t destLeft = 0;
  const DecoderIo io{[](uint8_t*, uint16_t) -> uint16_t { return 0; },
                     [](const uint8_t*, uint16_t n) { return n; }, &destLeft};
  for (int page = 1; page <= 17; ++page) {
    std::memset(pagedWindow.writeBuffer, page, kSlotBytes);
    PageOut(io);
  }
  for (int k = 0; k < kSlotCount; ++k) {
    uint8_t first = 0, last = 0;
    FetchFromSlot(k, 0, 1, &first);
    FetchFromSlot(k, 0xFFFF, 1, &last);
    EXPECT_EQ(first, 17 - k) << "slot " << k;
    EXPECT_EQ(last, 17 - k) << "slot " << k;
    if (k > 0) {
      EXPECT_GE(pagedWindow.slots[k].kind, pagedWindow.slots[k - 1].kind);
    }
  }
  EXPECT_EQ(pagedWindow.slots[0].kind, SlotKind::kConventional);
  EXPECT_EQ(pagedWindow.slots[15].kind, c.oldest);
  ReleasePagedWindow(false);
  EXPECT_EQ(EmsHandlesInUseForTests(), 0);
  EXPECT_TRUE(TempFiles().empty());
}

// The same member decodes the same through every kind of slot storage; the
// temporary file is gone after the release.
TEST_P(PagedStorage, SameOutputInEveryStorage) {
  const StorageCase& c = GetParam();
  Configure(c);
  TestPool pool(c.blocks);
  CompressV20Options o;
  o.dictionaryBytes = 1 << 20;
  // One member for every case: matches reach about 900 KB back.
  static const ByteVec data = [] {
    ByteVec d = RandomBytes(200000, 5);
    const ByteVec text = TextBytes(700000, 6);
    const ByteVec head(d);
    d.insert(d.end(), text.begin(), text.end());
    d.insert(d.end(), head.begin(), head.end());
    return d;
  }();
  static const ByteVec packed = CompressV20(data.data(), data.size(), o);
  DecodeMember(Variant::kLarge, packed, static_cast<int64_t>(data.size()), false);
  EXPECT_EQ(FirstDifference(decodedOutput, data), "");
  EXPECT_EQ(pagedWindow.slots[15].kind, c.oldest);
  EXPECT_EQ(TempFiles().empty(), c.oldest != SlotKind::kTempFile);
  // A non-solid member after it starts with empty slots and no EMS left.
  const ByteVec small = TextBytes(1000, 1);
  DecodeMember(Variant::kLarge, CompressV20(small.data(), small.size(), o), 1000, false);
  EXPECT_EQ(FirstDifference(decodedOutput, small), "");
  for (const WindowSlot& s : pagedWindow.slots) EXPECT_EQ(s.kind, SlotKind::kEmpty);
  EXPECT_EQ(EmsHandlesInUseForTests(), 0);
  ReleasePagedWindow(false);
  EXPECT_TRUE(TempFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PagedStorage, ::testing::ValuesIn(kStorage),
                         [](const auto& info) { return std::string(info.param.what); });

// With less than 139,264 bytes of budget there is no block for slot 0.
TEST_F(WindowMemory, LargeWindowWithoutABlockIsOutOfMemory) {
  TestPool pool(0);
  EXPECT_EQ(pool.memoryLeft(), 139264 - 65536);
  const ByteVec data = TextBytes(10, 1);
  const ByteVec packed = CompressV20(data.data(), data.size(), CompressV20Options{});
  EXPECT_EXIT(DecodeMember(Variant::kLarge, packed, 10, false), ::testing::ExitedWithCode(8), "");
}

// A fatal error while the temporary file holds slots still deletes it.
TEST_F(WindowMemory, FatalErrorDeletesTheTemporaryFile) {
  commandOptions.useExpandedMemory = false;
  TestPool pool(1);
  const ByteVec data = TextBytes(600000, 2);
  CompressV20Options o;
  o.dictionaryBytes = 1 << 20;
  const ByteVec packed = CompressV20(data.data(), data.size(), o);
  EXPECT_EXIT(
      {
        FailDosCallForTests(DosCall::kWrite, 3, DosError::kAccessDenied, true);
        DecodeMember(Variant::kLarge, packed, static_cast<int64_t>(data.size()), false);
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_TRUE(TempFiles().empty());
}

// A failing close of the slots' file still deletes it, then ends the run
// with "File close error".
TEST_F(WindowMemory, FailedCloseStillDeletesTheTemporaryFile) {
  commandOptions.useExpandedMemory = false;
  TestPool pool(1);
  int32_t destLeft = 0;
  const DecoderIo io{[](uint8_t*, uint16_t) -> uint16_t { return 0; },
                     [](const uint8_t*, uint16_t n) { return n; }, &destLeft};
  InitPagedWindow(false);
  for (int i = 0; i < 3; ++i) PageOut(io);
  ASSERT_EQ(pagedWindow.slots[2].kind, SlotKind::kTempFile);
  EXPECT_EXIT(
      {
        FailDosCallForTests(DosCall::kClose, 1, DosError::kAccessDenied, false);
        ReleasePagedWindow(false);
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_TRUE(TempFiles().empty());
}

// A match from a slot in EMS maps the slot's pages; a failure of that map
// call ends the run with "Not enough memory". Slot 0 is the only block, so
// the match 150,000 bytes back reads slot 1, in EMS. The fault is set once
// the second page-out has written its bytes: its copy of slot 0 into slot
// 1's pages maps them twice (8 page maps), and the match's fetch comes next.
TEST_F(WindowMemory, MapFailureOfAnEmsSlotFetchIsOutOfMemory) {
  TestPool pool(1);
  static const ByteVec data = [] {
    ByteVec d = RandomBytes(150000, 9);
    d.insert(d.end(), d.begin(), d.begin() + 2000);
    return d;
  }();
  CompressV20Options o;
  o.dictionaryBytes = 1 << 20;
  memberSource = MemberSource{CompressV20(data.data(), data.size(), o), 0};
  static uint32_t written;
  static bool failMaps;
  const auto decode = [] {
    written = 0;
    decodedOutput.clear();
    int32_t destLeft = static_cast<int32_t>(data.size());
    const DecoderIo io{[](uint8_t* b, uint16_t n) {
                         const size_t k = std::min<size_t>(n, memberSource.packed.size() - memberSource.pos);
                         std::memcpy(b, memberSource.packed.data() + memberSource.pos, k);
                         memberSource.pos += k;
                         return static_cast<uint16_t>(k);
                       },
                       [](const uint8_t* b, uint16_t n) {
                         decodedOutput.insert(decodedOutput.end(), b, b + n);
                         written += n;
                         if (failMaps && written == 2 * kSlotBytes)
                           FailDosCallForTests(DosCall::kEmsMap, 9, DosError::kInsufficientMemory, true);
                         return n;
                       },
                       &destLeft};
    DecodeV20Large(io, false);
  };
  failMaps = false;
  decode();
  ASSERT_EQ(pagedWindow.slots[1].kind, SlotKind::kExpanded);
  EXPECT_EQ(FirstDifference(decodedOutput, data), "");
  memberSource.pos = 0;
  failMaps = true;
  EXPECT_EXIT(decode(), ::testing::ExitedWithCode(8), "");
}

}  // namespace

namespace {

struct CrossCase {
  const char* what;
  uint16_t outPos;     // writeBuffer holds "abc..." up to here
  uint32_t distance;
  uint32_t length;
  const char* expected;  // `length` bytes, read on from outPos round writeBuffer
};

// Slot 1 is filled with '1' and ends in "pq", slot 0 with '0' and ends in
// "xy" and starts with "st"; writeBuffer starts with "abc" and, past it,
// still holds slot 0's bytes.
const CrossCase kCross[] = {
    {"distance_1_across_the_boundary", 0, 1, 6, "yyyyyy"},
    {"from_slot_0_into_write_buffer_overlapping", 3, 5, 8, "xyabcxya"},
    {"across_two_slots", 0, 65536 + 2, 5, "pqst0"},
    {"inside_slot_0", 0, 4, 3, "00x"},
    {"ending_exactly_at_the_end_of_slot_1", 0, 65536 + 4, 4, "11pq"},
    {"ending_exactly_at_the_end_of_slot_0", 2, 4, 2, "xy"},
    {"before_the_first_byte_reads_zeros", 0, 3 * 65536, 3, "\0\0\0"},
    {"from_before_the_first_byte_into_slot_1", 0, 2 * 65536 + 2, 5, "\0\0" "111"},
    {"distance_equal_to_the_write_position", 3, 3, 5, "abcab"},
    {"distance_0_reads_the_byte_64k_back", 3, 0, 4, "0000"},
    {"distance_64k_reads_the_same", 3, 65536, 4, "0000"},
    {"across_the_wrap_from_write_buffer", 65535, 1, 3, "xxx"},
    {"across_the_wrap_and_a_slot_end", 65533, 2 * 65536, 5, "1pqst"},
    {"across_the_wrap_from_slot_0_into_write_buffer", 65534, 65538, 5, "00xya"},
    {"ending_exactly_at_the_wrap", 65532, 2 * 65536, 4, "11pq"},
    {"the_largest_distance_at_the_wrap", 65535, 1048576, 3, "\0\0\0"},
};

struct CrossStorage {
  const char* what;
  int blocks;        // slot 0 is always a block; slot 1 one too, or not
  bool emsAllowed;   // slot 1 in EMS when it is not a block, else in the file
};

const CrossStorage kCrossStorage[] = {
    {"blocks", 4, true},
    {"slot_1_in_ems", 1, true},
    {"slot_1_in_the_file", 1, false},
};

class MatchAcrossSlots : public WindowMemory,
                         public ::testing::WithParamInterface<std::tuple<CrossCase, CrossStorage>> {};

// Each match writes its bytes straight into writeBuffer, and a wrap in it
// has paged out the bytes before the wrap.
TEST_P(MatchAcrossSlots, CopiesTheSource) {
  const CrossCase& c = std::get<0>(GetParam());
  const CrossStorage& storage = std::get<1>(GetParam());
  commandOptions.useExpandedMemory = storage.emsAllowed;
  TestPool pool(storage.blocks);
  InitPagedWindow(false);
  int32_t destLeft = 0;
  const DecoderIo io{[](uint8_t*, uint16_t) -> uint16_t { return 0; },
                     [](const uint8_t*, uint16_t n) { return n; }, &destLeft};
  uint8_t* wb = pagedWindow.writeBuffer;
  std::memset(wb, '1', kSlotBytes);
  wb[65534] = 'p';
  wb[65535] = 'q';
  PageOut(io);
  std::memset(wb, '0', kSlotBytes);
  wb[0] = 's';
  wb[1] = 't';
  wb[65534] = 'x';
  wb[65535] = 'y';
  PageOut(io);
  ASSERT_EQ(pagedWindow.slots[1].kind, storage.blocks > 1  ? SlotKind::kConventional
                                       : storage.emsAllowed ? SlotKind::kExpanded
                                                            : SlotKind::kTempFile);
  std::memcpy(wb, "abc", 3);
  pagedWindow.outPos = c.outPos;
  CopyMatchPaged(io, c.length, c.distance);
  std::string got;
  for (uint32_t i = 0; i < c.length; ++i) got += static_cast<char>(wb[(c.outPos + i) % kSlotBytes]);
  EXPECT_EQ(got, std::string(c.expected, c.length));
  const uint32_t end = c.outPos + c.length;
  EXPECT_EQ(pagedWindow.outPos, end % kSlotBytes);
  if (end >= kSlotBytes) {
    // The page-out came after the last byte before the wrap.
    const uint32_t before = kSlotBytes - c.outPos;
    std::string paged(before, '?');
    FetchFromSlot(0, c.outPos, static_cast<uint16_t>(before), reinterpret_cast<uint8_t*>(paged.data()));
    EXPECT_EQ(paged, got.substr(0, before));
  }
  EXPECT_EQ(v20.largeHistory.prevMatchDist, c.distance);
}

INSTANTIATE_TEST_SUITE_P(Sources, MatchAcrossSlots,
                         ::testing::Combine(::testing::ValuesIn(kCross), ::testing::ValuesIn(kCrossStorage)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).what) + "_" + std::get<1>(info.param).what;
                         });

}  // namespace
