// Random and damaged version-1.5 streams: the decoder never writes more
// than the member's size, stops once it has used up the packed data, and
// the sanitizer build checks that no buffer is over-read. Fixed seeds; a
// failing case prints its seed and iteration.
#include <gtest/gtest.h>

#include "dezok/unpack/unpack.h"
#include "tests/reference/reference.h"
#include "tests/unpack_v15/v15_data.h"
#include "tests/unpack_v15/v15_io.h"
#include "writer/compress_v15.h"
#include "writer/compress_v20.h"

namespace {

constexpr uint32_t kSeed = 0x5EED15;

std::vector<uint8_t> Pack(const std::vector<uint8_t>& data, V15Mode mode) {
  ResetV15Compressor();
  return CompressV15(data, false, mode);
}

TEST(V15Damaged, RandomStreams) {
  uint32_t r = kSeed;
  ResetV15State();
  for (int i = 0; i < 300; ++i) {
    const size_t n = NextRandom(r) % 700;
    const std::vector<uint8_t> packed = RandomBytes(n, NextRandom(r) | 1);
    const int32_t size = static_cast<int32_t>(NextRandom(r) % 6000);
    const bool solid = (NextRandom(r) & 1) != 0;
    const auto out = DecodeMember(packed, size, solid);
    ASSERT_LE(out.size(), static_cast<size_t>(size)) << "seed " << kSeed << " case " << i;
  }
}

struct DamageCase {
  const char* what;
  void (*damage)(std::vector<uint8_t>& packed, uint32_t& r);
  bool mustDiffer;  // the damage always changes the output
};
const DamageCase kDamage[] = {
    {"bit flips",
     [](std::vector<uint8_t>& p, uint32_t& r) {
       for (int k = 0; k < 3; ++k) p[NextRandom(r) % p.size()] ^= static_cast<uint8_t>(1 << (r % 8));
     },
     false},
    {"cut short",
     [](std::vector<uint8_t>& p, uint32_t& r) { p.resize(NextRandom(r) % (p.size() * 9 / 10)); },
     true},
    {"garbage after a cut",
     [](std::vector<uint8_t>& p, uint32_t& r) {
       p.resize(p.size() / 2);
       const auto junk = RandomBytes(p.size(), NextRandom(r) | 1);
       p.insert(p.end(), junk.begin(), junk.end());
     },
     false},
};

class V15Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(V15Damage, StaysInsideTheMember) {
  const std::vector<uint8_t> inputs[] = {Text(40000, 3), Runs(30000, 5), RandomBytes(9000, 9)};
  uint32_t r = kSeed;
  for (const auto& data : inputs) {
    for (V15Mode mode : {V15Mode::kNormal, V15Mode::kExercise}) {
      const std::vector<uint8_t> good = Pack(data, mode);
      for (int i = 0; i < 12; ++i) {
        std::vector<uint8_t> bad = good;
        GetParam().damage(bad, r);
        ResetV15State();
        const auto out = DecodeMember(bad, static_cast<int32_t>(data.size()), false);
        ASSERT_LE(out.size(), data.size()) << "seed " << kSeed << " case " << i;
        if (GetParam().mustDiffer) {
          EXPECT_NE(out, data) << "seed " << kSeed << " case " << i;
        }
      }
    }
  }
}
INSTANTIATE_TEST_SUITE_P(V15, V15Damage, ::testing::ValuesIn(kDamage));

// Incompressible data cut in half cannot yield the whole member: the decoder
// must stop when its input is used up rather than decode stale bytes.
TEST(V15Damaged, StopsWhenThePackedDataIsUsedUp) {
  const std::vector<uint8_t> data = RandomBytes(20000, 77);
  std::vector<uint8_t> packed = Pack(data, V15Mode::kNormal);
  packed.resize(packed.size() / 2);
  ResetV15State();
  const auto out = DecodeMember(packed, static_cast<int32_t>(data.size()), false);
  EXPECT_LT(out.size(), data.size() * 3 / 4);
  EXPECT_GE(v15Feed.destLeft, 0);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out.size() / 2),
                         data.begin()))
      << "what came before the cut decodes as before";
}

// Packed data cut at every length around the input buffer's refill point
// and its end, and damaged there: the decoder refills, stops on using up its
// input and ends the member as the reference decoder does. Past an overrun
// only the bytes the packed data fixes are compared.
TEST(V15Damaged, CutsAroundTheInputBufferAsTheReference) {
  for (V15Mode mode : {V15Mode::kNormal, V15Mode::kExercise}) {
    const std::vector<uint8_t> data = Text(60000, 23);
    const std::vector<uint8_t> good = Pack(data, mode);
    ASSERT_GT(good.size(), 2u * kV15InputSize + 40);
    std::vector<size_t> cuts;
    const size_t edges[] = {kV15RefillAt, kV15InputSize, 2 * kV15InputSize - 12};
    for (const size_t edge : edges) {
      for (size_t n = edge - 12; n <= edge + 12; ++n) cuts.push_back(n);
    }
    for (const size_t n : cuts) {
      for (const bool flip : {false, true}) {
        std::vector<uint8_t> bad(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        if (flip) bad[n - 3] ^= 0x10;
        ResetV15State();
        const auto out = DecodeMember(bad, static_cast<int32_t>(data.size()), false);
        const zokref::Decoded ref =
            zokref::DecodeV15Group({zokref::Member{bad, static_cast<uint32_t>(data.size())}})[0];
        const size_t fixed = ref.overrun ? ref.stableSize : ref.bytes.size();
        ASSERT_EQ(ref.overrun, v15Feed.destLeft >= 0) << "cut " << n << " flip " << flip;
        ASSERT_GE(out.size(), fixed) << "cut " << n << " flip " << flip;
        const auto fixedEnd = ref.bytes.begin() + static_cast<std::ptrdiff_t>(fixed);
        ASSERT_TRUE(std::equal(ref.bytes.begin(), fixedEnd, out.begin()))
            << "cut " << n << " flip " << flip;
        if (!ref.overrun) {
          EXPECT_EQ(out.size(), ref.bytes.size()) << "cut " << n;
        }
      }
    }
  }
}

// A match running past the member's size writes only up to the size.
TEST(V15Damaged, MatchPastTheEndIsCut) {
  // flag byte 0x00 (00000), short code 8 (11111111): length 10 at the
  // distance of place 0 (00000), for a member of 4 bytes.
  ResetV15State();
  const auto out = DecodeMember(Bits("00000 11111111 00000"), 4, false);
  EXPECT_EQ(out, std::vector<uint8_t>(4, 0));
  EXPECT_LT(v15Feed.destLeft, 0);
}

// A solid archive that mixes versions: a version-2.0 member between two
// version-1.5 ones rewrites the shared window. The later version-1.5 member
// has no defined output; it must only stay inside its buffers and size.
TEST(V15Damaged, SolidAfterAVersion20Member) {
  const std::vector<uint8_t> first = Text(30000, 51);
  const std::vector<uint8_t> middle = Text(30000, 53);
  const std::vector<uint8_t> last = Text(30000, 55);
  ResetV15Compressor();
  const auto packedFirst = CompressV15(first, false);
  const auto packedLast = CompressV15(last, true);
  const auto packedMiddle = CompressV20(middle.data(), middle.size(), CompressV20Options{});

  ResetV15State();
  ResetV20DecoderForTests();
  ASSERT_EQ(DecodeMember(packedFirst, static_cast<int32_t>(first.size()), false), first);
  std::vector<uint8_t> dataSegment(8224);
  v15Feed.packed = packedMiddle;
  v15Feed.readPos = 0;
  v15Feed.out.clear();
  v15Feed.destLeft = static_cast<int32_t>(middle.size());
  DecodeV20(v15Feed.window.data(), dataSegment.data(),
            DecoderIo{FeedInput, CollectOutput, &v15Feed.destLeft}, false);
  ASSERT_EQ(v15Feed.out, middle);
  const auto out = DecodeMember(packedLast, static_cast<int32_t>(last.size()), true);
  EXPECT_LE(out.size(), last.size());
}

}  // namespace
