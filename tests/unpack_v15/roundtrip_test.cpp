// Round trips through our version-1.5 compressor and the decoder, in the
// normal mode and in the exercise mode that takes every decoder path.
#include <gtest/gtest.h>

#include "tests/unpack_v15/v15_data.h"
#include "tests/unpack_v15/v15_io.h"
#include "writer/compress_v15.h"

namespace {

// Compresses generated inputs with CompressV15, decodes the result through DecodeMember and
// compares bytes. Compressor and decoder keep their state in globals, so each test resets the
// compressor before the first member and the decoder before decoding; otherwise results would
// depend on which test ran before. The compressor's path counts then show which decoder paths a
// stream exercised. Solid chains instead reset once and carry both states from member to member,
// so the order of calls must match on both sides.
struct RoundTripCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table must not capture; the input is built
  // only when its test runs.
  std::vector<uint8_t> (*make)();
  // Extra promise of the normal mode, or null.
  void (*check)(const V15PathCounts& paths, size_t packed, size_t size);
};

const RoundTripCase kRoundTrips[] = {
    {"empty", [] { return std::vector<uint8_t>{}; },
     [](const V15PathCounts&, size_t packed, size_t) { EXPECT_EQ(packed, 0u); }},
    {"one byte", [] { return std::vector<uint8_t>{0x41}; }, nullptr},
    {"300 literals go to stream mode", [] { return RandomBytes(300, 7); },
     [](const V15PathCounts& p, size_t, size_t) {
       EXPECT_GT(p.streamStarts, 0u);
       // Random bytes offer hardly any matches, so more than 200 of the 300 must be sent as
       // literals in stream mode.
       EXPECT_GT(p.streamLiterals, 200u);
     }},
    {"text", [] { return Text(50000, 11); },
     [](const V15PathCounts&, size_t packed, size_t size) { EXPECT_LT(packed, size / 2); }},
    {"random bytes", [] { return RandomBytes(20000, 13); }, nullptr},
    {"runs", [] { return Runs(40000, 17); },
     [](const V15PathCounts&, size_t packed, size_t size) { EXPECT_LT(packed, size / 20); }},
    {"200 KB with far matches", [] { return FarRepeats(19); },
     [](const V15PathCounts& p, size_t, size_t) {
       // FarRepeats copies its blocks from 40,000 to 59,999 bytes back, beyond 32 KB.
       EXPECT_GT(p.farMatches, 0u);
       EXPECT_EQ(p.toggles, 1u) << "one switch to the far code, kept on";
     }},
    {"all zeros, 70 KB: the window wraps", [] { return std::vector<uint8_t>(70000, 0); }, nullptr},
};

class V15RoundTrip
    : public ::testing::TestWithParam<std::tuple<RoundTripCase, V15Mode>> {};

TEST_P(V15RoundTrip, DecodesToTheInput) {
  const auto& [c, mode] = GetParam();
  const std::vector<uint8_t> data = c.make();
  ResetV15Compressor();
  const std::vector<uint8_t> packed = CompressV15(data, false, mode);
  ResetV15State();
  EXPECT_EQ(DecodeMember(packed, static_cast<int32_t>(data.size()), false), data) << c.what;
  // DecodeMember starts this at the member's size, so a negative value means the count ran past
  // zero, even for the empty input.
  EXPECT_LT(v15Feed.destLeft, 0);
  if (mode == V15Mode::kNormal && c.check != nullptr) {
    c.check(v15Compressor.paths, packed.size(), data.size());
  }
}

// Eight inputs in two modes give 16 tests.
INSTANTIATE_TEST_SUITE_P(V15, V15RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kRoundTrips),
                                            ::testing::Values(V15Mode::kNormal,
                                                              V15Mode::kExercise)));

// The exercise mode must reach every path, or the round trips above would
// leave some of the decoder untested.
TEST(V15Exercise, ReachesEveryPath) {
  ResetV15Compressor();
  // Set after the reset, so that this value is in place when CompressV15 starts.
  v15Compressor.seed = 12345;
  const std::vector<uint8_t> data = Mixed(23);
  const std::vector<uint8_t> packed = CompressV15(data, false, V15Mode::kExercise);
  ResetV15State();
  // The counts come from the compressor, so they say something about the decoder only once the
  // stream has decoded correctly.
  ASSERT_EQ(DecodeMember(packed, static_cast<int32_t>(data.size()), false), data);
  const V15PathCounts& p = v15Compressor.paths;
  const struct {
    const char* what;
    uint32_t count;
  } paths[] = {
      {"literals", p.literals},           {"stream literals", p.streamLiterals},
      {"stream starts", p.streamStarts},  {"stream exits", p.streamExits},
      {"bare matches", p.bareMatches},    {"short matches", p.shortMatches},
      {"short set B", p.shortSetB},       {"repeat codes", p.repeatCodes},
      {"repeat bits", p.repeatBits},      {"recent matches", p.recentMatches},
      {"far matches", p.farMatches},      {"toggles", p.toggles},
      {"unary lengths", p.longUnary},     {"16-bit lengths", p.longWide},
      {"lengthCodeA", p.longCodeA},       {"lengthCodeB", p.longCodeB},
      {"threshold 0x7F00", p.longHighThreshold},
      {"threshold 0x2001", p.longLowThreshold},
      {"literal class resets", p.literalResets},
      {"long distance class resets", p.longDistResets},
      {"flag class resets", p.flagResets},
  };
  // EXPECT rather than ASSERT, so one run lists every path that was missed.
  for (const auto& path : paths) EXPECT_GT(path.count, 0u) << path.what;
  for (unsigned k = 0; k < 9; ++k) EXPECT_GT(p.shortByCode[k], 0u) << "short code " << k;
}

// Members of a solid chain continue the model and the window; each decodes
// only after the ones before it.
struct SolidCase {
  const char* what;
  V15Mode mode;
};
const SolidCase kSolid[] = {{"greedy", V15Mode::kNormal}, {"every path", V15Mode::kExercise}};

class V15Solid : public ::testing::TestWithParam<SolidCase> {};

TEST_P(V15Solid, ChainDecodesInOrder) {
  const std::vector<uint8_t> text = Text(30000, 29);
  // Member 5 repeats member 0. The members between hold 20,000 + 0 + 1 + 5,000 = 25,001 bytes, so
  // the copy lies 55,001 bytes back, still inside the 65,536-byte window. More than 10,535 further
  // bytes in between would push it out of reach.
  std::vector<std::vector<uint8_t>> members = {
      text, Text(20000, 31), {}, {0x7F}, RandomBytes(5000, 37), text, Runs(9000, 41)};
  std::vector<std::vector<uint8_t>> packed;
  ResetV15Compressor();
  for (size_t i = 0; i < members.size(); ++i) {
    packed.push_back(CompressV15(members[i], i > 0, GetParam().mode));
  }
  ResetV15State();
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(DecodeMember(packed[i], static_cast<int32_t>(members[i].size()), i > 0),
              members[i])
        << "member " << i;
  }
  // The repeated text leans on the first member's window.
  if (GetParam().mode == V15Mode::kNormal) {
    EXPECT_LT(packed[5].size(), packed[0].size() / 4);
  }
  ResetV15State();
  // Decoded alone as a first member, the same bytes must not give the text, which shows that the
  // chain depends on carried state.
  EXPECT_NE(DecodeMember(packed[5], static_cast<int32_t>(members[5].size()), false), members[5]);
}
// With no name generator, tests are numbered by their place in kSolid, so reordering it renames
// them.
INSTANTIATE_TEST_SUITE_P(V15, V15Solid, ::testing::ValuesIn(kSolid));

}  // namespace
