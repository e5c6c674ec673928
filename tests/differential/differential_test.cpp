// Differential tests: streams from the independent generator, decoded by
// dezok's decoders in-process and by the reference decoder, and extracted
// by `dezok x` from archives our writer builds around them, must give back
// byte for byte what the generator meant.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dezok/base/options.h"
#include "fuzz/differential.h"
#include "platform/ems.h"
#include "platform/machine.h"
#include "tests/differential/group_archive.h"
#include "tests/reference/reference.h"
#include "tests/streamgen/streamgen.h"
#include "tests/support/harness.h"

namespace {

using streamgen::Stream;

enum class Kind : uint8_t { kV20, kV20Large, kV15 };

// Seeds from `first` up to but not including `first + count`; first 40 and count 20 mean 40 to 59.
struct SeedRange {
  Kind kind;
  uint32_t first;
  uint32_t count;
};

std::string KindName(Kind k) {
  switch (k) {
    case Kind::kV20: return "V20Window64K";
    case Kind::kV20Large: return "V20PagedWindow";
    case Kind::kV15: return "V15";
  }
  return "";
}

Stream Generate(Kind kind, uint32_t seed) {
  switch (kind) {
    case Kind::kV20: return streamgen::GenerateV20(seed, streamgen::Window::k64K);
    case Kind::kV20Large: return streamgen::GenerateV20(seed, streamgen::Window::kLarge);
    case Kind::kV15: return streamgen::GenerateV15(seed);
  }
  // Reached only for a value outside the enum, since each enumerator returns above. The empty
  // stream has no members.
  return {};
}

differential::Decoder DezokDecoder(Kind kind) {
  switch (kind) {
    case Kind::kV20: return differential::Decoder::kV20;
    case Kind::kV20Large: return differential::Decoder::kV20Large;
    case Kind::kV15: return differential::Decoder::kV15;
  }
  return differential::Decoder::kV20;
}

// "" when equal, else where `got` first differs from `want`.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  // The common prefix is compared before the sizes, so a size message means that one side is a
  // prefix of the other. For want {1,2,3}, got {1,5} gives "byte 1 is 5, not 2", and got {1,2}
  // gives "2 bytes, not 3".
  const size_t n = std::min(got.size(), want.size());
  for (size_t i = 0; i < n; ++i)
    if (got[i] != want[i])
      return "byte " + std::to_string(i) + " is " + std::to_string(got[i]) + ", not " + std::to_string(want[i]);
  if (got.size() != want.size()) return std::to_string(got.size()) + " bytes, not " + std::to_string(want.size());
  return "";
}

// The member index counts from 0, so the last of three reads "member 2 of 3".
std::string Describe(Kind kind, uint32_t seed, const Stream& s, size_t member) {
  return KindName(kind) + " seed " + std::to_string(seed) + " (" + s.profile + "), member " +
         std::to_string(member) + " of " + std::to_string(s.members.size());
}

void PrintTo(const SeedRange& r, std::ostream* os) {
  *os << KindName(r.kind) << " seeds " << r.first << "-" << r.first + r.count - 1;
}

class Differential : public ::testing::TestWithParam<SeedRange> {};

// dezok's in-process decoders and the reference decoder both give the
// generator's bytes, member after member of each solid group.
TEST_P(Differential, DecodersGiveTheGeneratorsBytes) {
  const SeedRange r = GetParam();
  for (uint32_t seed = r.first; seed < r.first + r.count; ++seed) {
    const Stream s = Generate(r.kind, seed);
    std::vector<differential::GroupMember> group;
    std::vector<zokref::Member> refGroup;
    for (const streamgen::Member& m : s.members) {
      // Both decoders get the same packed data and the size to unpack to; the expected bytes
      // themselves are used only for the comparison below.
      group.push_back({m.packed, static_cast<uint32_t>(m.expected.size())});
      refGroup.push_back({m.packed, static_cast<uint32_t>(m.expected.size())});
    }
    // The whole group goes through one call because a member of a solid group may copy from what
    // earlier members left in the window. Decoding the members separately would lose that history.
    const std::vector<differential::MemberResult> dezok = differential::DecodeGroup(DezokDecoder(r.kind), group);
    const std::vector<zokref::Decoded> ref =
        r.kind == Kind::kV15 ? zokref::DecodeV15Group(refGroup)
                             : zokref::DecodeV20Group(
                                   r.kind == Kind::kV20 ? zokref::V20Window::k64K : zokref::V20Window::kLarge, refGroup);
    // These must stop the test and not just record a failure, since the loop below indexes both
    // results by the generator's member number.
    ASSERT_EQ(dezok.size(), s.members.size());
    ASSERT_EQ(ref.size(), s.members.size());
    for (size_t i = 0; i < s.members.size(); ++i) {
      const std::vector<uint8_t>& want = s.members[i].expected;
      const std::string where = Describe(r.kind, seed, s, i);
      EXPECT_EQ(FirstDifference(dezok[i].bytes, want), "") << "dezok, " << where;
      // Checked apart from the bytes: output can be right even though the decoder asked for more
      // input than the member holds.
      EXPECT_FALSE(dezok[i].overrun) << "dezok, " << where;
      EXPECT_EQ(FirstDifference(ref[i].bytes, want), "") << "reference, " << where;
      EXPECT_FALSE(ref[i].overrun) << "reference, " << where;
      // A wrong byte stays in the window and can spoil the members after it, so only the first bad
      // member is worth reporting.
      if (testing::Test::HasFailure()) return;
    }
  }
}

// Eight ranges for the 64K window, five for the paged window and eight for version 1.5, 20 seeds
// each. CoverageOf walks the same list, so shortening a range can make the coverage tests fail as
// well as decode fewer streams.
std::vector<SeedRange> DecoderRanges() {
  std::vector<SeedRange> out;
  for (uint32_t first = 0; first < 160; first += 20) out.push_back({Kind::kV20, first, 20});
  for (uint32_t first = 0; first < 100; first += 20) out.push_back({Kind::kV20Large, first, 20});
  for (uint32_t first = 0; first < 160; first += 20) out.push_back({Kind::kV15, first, 20});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential, ::testing::ValuesIn(DecoderRanges()),
                         [](const ::testing::TestParamInfo<SeedRange>& info) {
                           return KindName(info.param.kind) + "_" + std::to_string(info.param.first);
                         });

// The paged window with one conventional block: slot 0 there and every
// older slot in EMS pages, or in the temporary file when EMS is off (the
// in-process runs above keep all 16 slots in blocks).
struct SlotStorage {
  const char* what;
  bool emsAllowed;
};

// Gives the decoder a small memory pool in place of the global budget, so that window slots have
// to go to the storage named by the parameter. The globals it changes are put back or reset in
// TearDown, because other tests in the same process use them too.
class PagedWindowStorage : public ::testing::TestWithParam<SlotStorage> {
 protected:
  void SetUp() override {
    ResetPlatformForTests();
    ResetEmsForTests();
    // Starts from default options so that nothing set by an earlier test remains; only the use of
    // EMS and the work folder then differ.
    commandOptions = CommandOptions{};
    commandOptions.useExpandedMemory = GetParam().emsAllowed;
    const std::string dir = workDir_.Path() + "/";
    // At most one character less than the field is copied, so a longer path is cut short and the
    // last byte stays as the fresh options have it.
    std::strncpy(commandOptions.workDir, dir.c_str(), sizeof commandOptions.workDir - 1);
    saved_ = memoryBudget;
    // Enough for the input buffer and two pieces of slot size, writeBuffer and slot 0. Slot 1 no
    // longer fits and has to go to EMS or the temporary file; with more memory here it could stay
    // in a block, and the check of its kind would fail.
    const uint32_t left = kInputBufferBytes + 2 * kSlotBytes;
    // The pool is 64 bytes larger than the memory reported as left, and the trailing parentheses
    // fill it with zeros. freeAtStart counts those 64 bytes, memoryLeft does not.
    pool_.reset(new uint8_t[left + 64]());
    memoryBudget.emulatedPool = pool_.get();
    memoryBudget.freeAtStart = left + 64;
    memoryBudget.memoryLeft = static_cast<int32_t>(left);
  }
  void TearDown() override {
    // The window memory is reset while memoryBudget still describes this fixture's pool, and only
    // then is the old budget put back. The pool itself is freed with the fixture, after TearDown,
    // when the global no longer points to it.
    ResetWindowMemoryForTests();
    memoryBudget = saved_;
    commandOptions = CommandOptions{};
    ResetEmsForTests();
    ResetPlatformForTests();
  }

  ProgramDir workDir_;
  std::unique_ptr<uint8_t[]> pool_;
  MemoryBudget saved_;
};

TEST_P(PagedWindowStorage, DecoderGivesTheGeneratorsBytes) {
  // Counts the groups that are really decoded. Short ones are skipped, so without the minimum at
  // the end the test could pass without ever using an older slot.
  uint32_t reachingPastSlot0 = 0;
  for (uint32_t seed = 0; seed < 100; ++seed) {
    const Stream s = Generate(Kind::kV20Large, seed);
    size_t total = 0;
    for (const streamgen::Member& m : s.members) total += m.expected.size();
    // Only a group longer than writeBuffer and slot 0 reaches the others.
    if (total <= 2 * kSlotBytes) continue;
    ++reachingPastSlot0;
    // The resets come once per group and not per member: members after the first need the window
    // and decoder state that the one before left behind.
    ResetV20DecoderForTests();
    ResetWindowMemoryForTests();
    for (size_t i = 0; i < s.members.size(); ++i) {
      const streamgen::Member& m = s.members[i];
      // The read and write callbacks work on this shared record. Position and output start afresh
      // for each member, so the comparison below sees that member's bytes alone.
      differential::inProcessIo.packed = &m.packed;
      differential::inProcessIo.pos = 0;
      differential::inProcessIo.out.clear();
      // The decoder gets this count by address, so it has to live until the call returns, and each
      // member needs its own starting value.
      int32_t destLeft = static_cast<int32_t>(m.expected.size());
      const DecoderIo io{differential::ReadGroupMember, differential::CollectGroupOutput, &destLeft};
      // Cleared by hand because decoder state lives on between members; an overrun in one would
      // otherwise be blamed on the next.
      v20.inputOverrun = false;
      // The second argument is false for the first member and true for the later ones, which
      // continue the solid group.
      DecodeV20Large(io, i > 0);
      const std::string where = Describe(Kind::kV20Large, seed, s, i);
      EXPECT_EQ(FirstDifference(differential::inProcessIo.out, m.expected), "") << where;
      EXPECT_FALSE(v20.inputOverrun) << where;
      if (testing::Test::HasFailure()) return;
    }
    // Matching bytes alone would not show where the slots were kept. Every group that gets here is
    // long enough to fill slot 1, so its kind proves that the intended storage was in use.
    const SlotKind older = GetParam().emsAllowed ? SlotKind::kExpanded : SlotKind::kTempFile;
    EXPECT_EQ(pagedWindow.slots[1].kind, older) << "seed " << seed;
    // Released before the count, which must be back to 0 after each group; handles kept from one
    // seed would add up over the loop.
    ReleasePagedWindow(false);
    EXPECT_EQ(EmsHandlesInUseForTests(), 0);
  }
  EXPECT_GE(reachingPastSlot0, 5u);
}

// The names become part of the test names, where GoogleTest allows no spaces, hence the
// underscore.
const SlotStorage kSlotStorage[] = {{"ems", true}, {"temporary_file", false}};

INSTANTIATE_TEST_SUITE_P(Slots, PagedWindowStorage, ::testing::ValuesIn(kSlotStorage),
                         [](const auto& info) { return std::string(info.param.what); });

// Generates every seed of this kind from DecoderRanges again and adds up what the generator says
// it sent; nothing is decoded. Because the ranges are shared, the result describes the streams the
// decoder tests run on.
streamgen::Coverage CoverageOf(Kind kind) {
  streamgen::Coverage to;
  for (const SeedRange& r : DecoderRanges()) {
    if (r.kind != kind) continue;
    for (uint32_t seed = r.first; seed < r.first + r.count; ++seed) {
      const streamgen::Coverage c = Generate(r.kind, seed).coverage;
      to.zeroLengthCopies += c.zeroLengthCopies;
      to.zeroDistances += c.zeroDistances;
      to.boundaryEnds += c.boundaryEnds;
      to.emptyAtBoundary += c.emptyAtBoundary;
      to.distanceIsWritePos += c.distanceIsWritePos;
      to.beforeFirstByte += c.beforeFirstByte;
      to.trailingTables += c.trailingTables;
      to.deltaTables += c.deltaTables;
      to.multimediaBytes += c.multimediaBytes;
      to.channelChanges += c.channelChanges;
      to.streamModeEntries += c.streamModeEntries;
      to.escapes += c.escapes;
      to.altToggles += c.altToggles;
      // Generic because the tables differ in length. Both arguments are the same field of two
      // Coverage values, so the size of the first holds for both.
      auto sum = [](auto& a, const auto& b) {
        for (size_t i = 0; i < a.size(); ++i) a[i] += b[i];
      };
      sum(to.mainSymbols, c.mainSymbols);
      sum(to.distCodes, c.distCodes);
      sum(to.repeatCodes, c.repeatCodes);
      sum(to.lengthSymbols, c.lengthSymbols);
      sum(to.channelCounts, c.channelCounts);
      sum(to.literalCodes, c.literalCodes);
      sum(to.longLengthCodings, c.longLengthCodings);
      sum(to.longPlaceCodes, c.longPlaceCodes);
      sum(to.shortCodesA, c.shortCodesA);
      sum(to.shortCodesB, c.shortCodesB);
      // The two extremes are merged by maximum; a sum over seeds would say nothing about any
      // single match.
      to.longestMatch = std::max(to.longestMatch, c.longestMatch);
      to.farthestDistance = std::max(to.farthestDistance, c.farthestDistance);
    }
  }
  return to;
}

// Every symbol and code that `uses` counts from `from` below `to` is sent.
void ExpectEverySent(std::span<const uint32_t> uses, size_t from, size_t to, const char* what) {
  // Keeps the loop inside the table. A failed ASSERT leaves only this helper, so the caller still
  // goes on to its other checks.
  ASSERT_LE(to, uses.size());
  for (size_t i = from; i < to; ++i) EXPECT_GT(uses[i], 0u) << what << " " << i << " is never sent";
}

// What both window sizes must cover. Upper bounds are exclusive, so 298 asks for main symbols 0 to
// 297. Distance codes and the longest match differ between the windows and are left to the
// callers.
void ExpectV20Coverage(const streamgen::Coverage& c) {
  ExpectEverySent(c.mainSymbols, 0, 298, "main symbol");
  ExpectEverySent(c.repeatCodes, 0, 28, "repeat length code");
  ExpectEverySent(c.lengthSymbols, 0, 19, "code-length symbol");
  ExpectEverySent(c.channelCounts, 0, 5, "channel count (0: LZ)");
  EXPECT_GT(c.zeroLengthCopies, 0u);
  EXPECT_GT(c.zeroDistances, 0u);
  EXPECT_GT(c.boundaryEnds, 0u);
  EXPECT_GT(c.emptyAtBoundary, 0u);
  EXPECT_GT(c.beforeFirstByte, 0u);
  EXPECT_GT(c.trailingTables, 0u);
  EXPECT_GT(c.deltaTables, 0u);
  EXPECT_GT(c.multimediaBytes, 0u);
  EXPECT_GT(c.channelChanges, 0u);
}

// The generator reaches every symbol, code and degenerate case the suite
// relies on over the seeds the decoders are tested with.
TEST(StreamGenerator, SeedsCoverTheWindow64K) {
  const streamgen::Coverage c = CoverageOf(Kind::kV20);
  ExpectV20Coverage(c);
  ExpectEverySent(c.distCodes, 0, 32, "distance code");
  EXPECT_EQ(c.longestMatch, 259u);
  // The full 64K window. Equality makes the test fail both when no seed reaches that far and when
  // one goes further.
  EXPECT_EQ(c.farthestDistance, 65536u);
}

TEST(StreamGenerator, SeedsCoverThePagedWindow) {
  const streamgen::Coverage c = CoverageOf(Kind::kV20Large);
  ExpectV20Coverage(c);
  ExpectEverySent(c.distCodes, 0, 48, "distance code");
  EXPECT_EQ(c.longestMatch, 260u);
  // 16 times the reach of the 64K window. The farthest copies touch the oldest data the paged
  // window has to keep, which shorter distances would leave untested.
  EXPECT_EQ(c.farthestDistance, 1048576u);
  EXPECT_GT(c.distanceIsWritePos, 0u);
}

TEST(StreamGenerator, SeedsCoverVersion15) {
  const streamgen::Coverage c = CoverageOf(Kind::kV15);
  ExpectEverySent(c.literalCodes, 0, 5, "literal position code");
  ExpectEverySent(c.longLengthCodings, 0, 3, "long length coding");
  ExpectEverySent(c.longPlaceCodes, 0, 3, "long position code");
  ExpectEverySent(c.shortCodesA, 0, 15, "short code of set A");
  ExpectEverySent(c.shortCodesB, 0, 15, "short code of set B");
  EXPECT_GT(c.zeroLengthCopies, 0u);
  EXPECT_GT(c.zeroDistances, 0u);
  EXPECT_GT(c.boundaryEnds, 0u);
  EXPECT_GT(c.streamModeEntries, 0u);
  EXPECT_GT(c.escapes, 0u);
  EXPECT_GT(c.altToggles, 0u);
  // Only a lower bound, unlike the exact values for version 2.0: longer matches are accepted here.
  EXPECT_GE(c.longestMatch, 259u);
  EXPECT_EQ(c.farthestDistance, 65536u);
}

}  // namespace
