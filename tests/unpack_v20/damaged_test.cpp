// Damaged and random streams: the decoder stops after the member's size or
// once it has read past the member's packed data, never leaves its buffers
// (the sanitizer build checks that) and never runs unbounded.
#include <gtest/gtest.h>

#include <random>

#include "dezok/unpack/v20_state.h"
#include "tests/unpack_v20/v20_test_support.h"
#include "writer/compress_v20.h"

namespace {

constexpr uint32_t kSeed = 20261222;
constexpr uint32_t kMaxMatch = 260;

enum class Damage { kFlipBits, kCut, kRandom };

struct DamageCase {
  const char* what;
  Damage damage;
  int channels;
};

const DamageCase kDamage[] = {
    {"flipped_bits", Damage::kFlipBits, 0},
    {"flipped_bits_multimedia", Damage::kFlipBits, 2},
    {"cut_short", Damage::kCut, 0},
    {"cut_short_multimedia", Damage::kCut, 4},
    {"random_bytes", Damage::kRandom, 0},
};

class DamagedStream : public ::testing::TestWithParam<std::tuple<Variant, DamageCase>> {
 protected:
  void SetUp() override { ResetV20DecoderForTests(); }
  TestPool pool_{2};  // few blocks: the slots reach EMS and the temporary file
};

TEST_P(DamagedStream, StopsWithinBounds) {
  const auto& [variant, c] = GetParam();
  ByteVec data = c.channels ? StereoSamples(20000) : TextBytes(150000, 3);
  CompressV20Options o;
  o.channels = c.channels;
  o.exerciseAllSymbols = true;
  if (variant == Variant::kLarge) o.dictionaryBytes = 1 << 20;
  const ByteVec good = CompressV20(data.data(), data.size(), o);
  std::mt19937 rng(kSeed);
  for (int round = 0; round < 12; ++round) {
    ByteVec bad = good;
    switch (c.damage) {
      case Damage::kFlipBits:
        for (int n = 0; n < 1 + round; ++n) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case Damage::kCut:
        bad.resize(rng() % bad.size());
        break;
      case Damage::kRandom:
        bad = RandomBytes(1 + rng() % 3000, rng());
        break;
    }
    const int64_t size = static_cast<int64_t>(data.size());
    DecodeMember(variant, bad, size, false);
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " round " + std::to_string(round));
    EXPECT_LE(decodedOutput.size(), data.size() + kMaxMatch);
    if (c.damage == Damage::kCut) {
      // Data ran out: the decoder noticed and the output is short.
      EXPECT_TRUE(v20.inputOverrun);
      EXPECT_LT(decodedOutput.size(), data.size());
    } else {
      EXPECT_TRUE(decodedOutput != data || bad == good);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedStream,
    ::testing::Combine(::testing::Values(Variant::kSmall, Variant::kLarge), ::testing::ValuesIn(kDamage)),
    [](const auto& info) { return VariantName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).what; });

// A few bytes of data that claim gigabytes: once the data is used up the
// decoder stops instead of producing the claimed size from stale input.
TEST(DamagedStream, HugeSizeStopsAtTheEndOfTheData) {
  ResetV20DecoderForTests();
  TestPool pool(2);
  for (Variant v : {Variant::kSmall, Variant::kLarge}) {
    std::mt19937 rng(kSeed);
    for (int round = 0; round < 8; ++round) {
      const ByteVec bad = RandomBytes(16 + rng() % 200, rng());
      DecodeMember(v, bad, 0x7FFFFFF0, false);
      // Each symbol takes at least one bit and makes at most 260 bytes.
      EXPECT_LE(decodedOutput.size(), bad.size() * 8 * kMaxMatch) << VariantName(v) << " round " << round;
      EXPECT_TRUE(v20.inputOverrun);
    }
  }
}

// Valid data decodes exactly even when the member's size leaves the
// decoder at the very end of its packed data (no look-ahead is counted as
// corrupt).
TEST(DamagedStream, ExactEndIsNotAnOverrun) {
  ResetV20DecoderForTests();
  TestPool pool(17);
  for (size_t n : {1u, 2u, 3u, 100u, 8161u, 8192u, 65536u, 65537u}) {
    const ByteVec data = RandomBytes(n, static_cast<uint32_t>(n));
    const ByteVec packed = CompressV20(data.data(), data.size(), CompressV20Options{});
    DecodeMember(Variant::kSmall, packed, static_cast<int64_t>(n), false);
    EXPECT_FALSE(v20.inputOverrun) << n;
    EXPECT_EQ(FirstDifference(decodedOutput, data), "") << n;
  }
}

}  // namespace
