// Round trips through our compressor and the decoder, over both windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "dezok/unpack/v20_state.h"
#include "tests/unpack_v20/v20_test_support.h"
#include "writer/compress_v20.h"

namespace {

struct DataCase {
  const char* what;
  ByteVec (*make)();
  CompressV20Options options;
};

ByteVec Empty() { return {}; }
ByteVec OneByte() { return {0x5A}; }
ByteVec Text() { return TextBytes(200000, 7); }
ByteVec Random() { return RandomBytes(100000, 11); }
ByteVec LongRuns() {
  ByteVec v;
  for (int i = 0; i < 40; ++i) v.insert(v.end(), 1000 + 37 * i, static_cast<uint8_t>(i * 13));
  return v;
}
// Distance-1 overlaps and short periods: "aaaa...", "abab...", "abcabc...".
ByteVec Periodic() {
  ByteVec v;
  for (int period = 1; period <= 7; ++period)
    for (int i = 0; i < 3000; ++i) v.push_back(static_cast<uint8_t>('a' + i % period));
  return v;
}
ByteVec Samples() { return StereoSamples(40000); }
// A length that no channel count above 1 divides.
ByteVec OddSamples() {
  ByteVec v = StereoSamples(10000);
  v.resize(v.size() - 1 - 12);
  return v;
}
// Text then samples then text: LZ and multimedia blocks in one stream.
ByteVec Mixed() {
  ByteVec v = TextBytes(30000, 3);
  const ByteVec s = StereoSamples(10000);
  v.insert(v.end(), s.begin(), s.end());
  const ByteVec t = TextBytes(30000, 4);
  v.insert(v.end(), t.begin(), t.end());
  return v;
}

CompressV20Options Level(int level) {
  CompressV20Options o;
  o.level = level;
  return o;
}
CompressV20Options Channels(int channels) {
  CompressV20Options o;
  o.channels = channels;
  return o;
}
// Table sets every `blockBytes` bytes, a count that is not a multiple of the
// channels: the tables change in the middle of a round.
CompressV20Options ChannelsInBlocks(int channels, uint32_t blockBytes) {
  CompressV20Options o;
  o.channels = channels;
  o.blockBytes = blockBytes;
  return o;
}
CompressV20Options Exercise(int channels) {
  CompressV20Options o;
  o.exerciseAllSymbols = true;
  o.channels = channels;
  return o;
}
CompressV20Options MixModes() {
  CompressV20Options o;
  o.mixModes = true;
  o.channels = 2;
  o.blockBytes = 16384;
  return o;
}

const DataCase kCases[] = {
    {"empty", Empty, Level(3)},
    {"one_byte", OneByte, Level(3)},
    {"text_level1", Text, Level(1)},
    {"text_level5", Text, Level(5)},
    {"random", Random, Level(3)},
    {"long_runs", LongRuns, Level(2)},
    {"periodic_overlaps", Periodic, Level(4)},
    {"every_symbol_kind", Text, Exercise(0)},
    {"multimedia_1_channel", Samples, Channels(1)},
    {"multimedia_2_channels", Samples, Channels(2)},
    {"multimedia_4_channels", Samples, Channels(4)},
    {"multimedia_3_channels", Samples, Channels(3)},
    {"multimedia_1_channel_short_blocks", OddSamples, ChannelsInBlocks(1, 777)},
    {"multimedia_2_channels_short_blocks", OddSamples, ChannelsInBlocks(2, 1001)},
    {"multimedia_3_channels_short_blocks", OddSamples, ChannelsInBlocks(3, 1001)},
    {"multimedia_4_channels_short_blocks", OddSamples, ChannelsInBlocks(4, 1001)},
    {"lz_and_multimedia", Mixed, MixModes()},
    {"every_kind_with_multimedia", Mixed, Exercise(4)},
};

class RoundTrip : public ::testing::TestWithParam<std::tuple<Variant, DataCase>> {
 protected:
  void SetUp() override { ResetV20DecoderForTests(); }
  TestPool pool_{17};  // more blocks than slots: the window stays conventional
};

TEST_P(RoundTrip, DecodesToTheOriginal) {
  const auto& [variant, c] = GetParam();
  const ByteVec data = c.make();
  CompressV20Options o = c.options;
  if (variant == Variant::kLarge) o.dictionaryBytes = 1 << 20;
  const ByteVec packed = CompressV20(data.data(), data.size(), o);
  const int32_t destLeft = DecodeMember(variant, packed, static_cast<int64_t>(data.size()), false);
  EXPECT_LT(destLeft, 0);
  EXPECT_EQ(FirstDifference(decodedOutput, data), "");
  EXPECT_FALSE(v20.inputOverrun);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RoundTrip, ::testing::Combine(::testing::Values(Variant::kSmall, Variant::kLarge), ::testing::ValuesIn(kCases)),
    [](const auto& info) { return VariantName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).what; });

// The multimedia rounds against the compressor, which runs the predictor a
// byte at a time: the same bytes and the same records afterwards, for every
// channel count, with table changes in the middle of rounds, traces that
// fill up and a last partial round; with the error sums by 256-bit vectors
// where the processor has them and by 128-bit ones, which such a processor
// does not otherwise run.
class AudioRounds : public ::testing::TestWithParam<std::tuple<bool, int, uint32_t>> {
 protected:
  void SetUp() override {
    ResetV20DecoderForTests();
    UseWideAudioVectorsForTests(std::get<0>(GetParam()));
  }
  void TearDown() override { UseWideAudioVectorsForTests(true); }
  TestPool pool_{17};
};

TEST_P(AudioRounds, MatchTheCompressorsPredictor) {
  const auto& [wide, channels, blockBytes] = GetParam();
  const ByteVec data = OddSamples();
  CompressV20State state;
  const ByteVec packed = CompressV20(data.data(), data.size(), ChannelsInBlocks(channels, blockBytes), &state);
  const int32_t destLeft = DecodeMember(Variant::kSmall, packed, static_cast<int64_t>(data.size()), false);
  EXPECT_LT(destLeft, 0);
  EXPECT_EQ(FirstDifference(decodedOutput, data), "");
  EXPECT_EQ(v20.crossDelta, state.crossDelta);
  EXPECT_EQ(v20.channelIndex, state.channelIndex);
  for (int h = 0; h < channels; ++h) {
    const ChannelPredictor& ours = v20.predictors[h];
    const ChannelPredictor& theirs = state.predictors[h];
    SCOPED_TRACE("channel " + std::to_string(h));
    EXPECT_EQ(std::vector<int16_t>(ours.weights, ours.weights + 5),
              std::vector<int16_t>(theirs.weights, theirs.weights + 5));
    EXPECT_EQ(std::vector<int16_t>(ours.history, ours.history + 4),
              std::vector<int16_t>(theirs.history, theirs.history + 4));
    EXPECT_EQ(std::vector<uint16_t>(ours.errorSums, ours.errorSums + 11),
              std::vector<uint16_t>(theirs.errorSums, theirs.errorSums + 11));
    EXPECT_EQ(ours.prevDelta, theirs.prevDelta);
    EXPECT_EQ(ours.samplesSeen, theirs.samplesSeen);
    EXPECT_EQ(ours.prevByte, theirs.prevByte);
  }
}

// Table sets of 1,001 bytes end runs inside a round and inside a period;
// 0 lets the compressor choose, so that runs last over many traces.
INSTANTIATE_TEST_SUITE_P(Channels, AudioRounds,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1, 2, 3, 4),
                                            ::testing::Values(1001u, 0u)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "wide_" : "narrow_") +
                                  std::to_string(std::get<1>(info.param)) + "_channels_blocks_" +
                                  std::to_string(std::get<2>(info.param));
                         });

TEST(CompressorTestMode, UsesEverySymbolKind) {
  ByteVec data = TextBytes(100000, 21);
  CompressV20Options o;
  o.exerciseAllSymbols = true;
  CompressV20State state;
  CompressV20Stats stats;
  CompressV20(data.data(), data.size(), o, &state, false, &stats);
  for (int s = kRepeatLastMatchSymbol; s <= kTableChangeSymbol; ++s)
    EXPECT_GT(stats.mainSymbols[s], 0u) << "symbol " << s;
  EXPECT_GT(stats.deltaTableSets, 0u);
  EXPECT_TRUE(stats.trailingTables);
}

// Far matches: a 300 KB random block repeated 800 KB later reaches back
// through the slots, and the match lengths cross the 0x40000 adjustment.
TEST(LargeWindow, FarMatchesDecode) {
  ResetV20DecoderForTests();
  TestPool pool(17);
  ByteVec data = RandomBytes(300000, 5);
  const ByteVec filler = TextBytes(500000, 6);
  const ByteVec first(data);
  data.insert(data.end(), filler.begin(), filler.end());
  data.insert(data.end(), first.begin(), first.end());
  CompressV20Options o;
  o.dictionaryBytes = 1 << 20;
  const ByteVec packed = CompressV20(data.data(), data.size(), o);
  // The repeat is found: far fewer packed bytes than two random blocks.
  EXPECT_LT(packed.size(), 300000u + 200000u);
  DecodeMember(Variant::kLarge, packed, static_cast<int64_t>(data.size()), false);
  EXPECT_EQ(FirstDifference(decodedOutput, data), "");
}

// Solid chains: each member continues the stream of the one before, with
// matches into earlier members and the trailing table change of test mode.
class SolidChain : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override { ResetV20DecoderForTests(); }
  TestPool pool_{17};
};

TEST_P(SolidChain, MembersContinueTheStream) {
  const Variant v = GetParam();
  const ByteVec base = TextBytes(90000, 9);
  std::vector<ByteVec> members;
  members.push_back(base);
  members.push_back(ByteVec(base.begin() + 1000, base.begin() + 40000));  // matches into member 1
  members.push_back({});
  members.push_back(StereoSamples(5000));
  members.push_back(TextBytes(70000, 9));
  for (int exercise = 0; exercise < 2; ++exercise) {
    CompressV20State state;
    CompressV20Options o;
    o.exerciseAllSymbols = exercise == 1;
    if (v == Variant::kLarge) o.dictionaryBytes = 256 * 1024;
    for (size_t i = 0; i < members.size(); ++i) {
      o.channels = i == 3 ? 2 : 0;
      const ByteVec& m = members[i];
      const bool solid = i > 0;
      const ByteVec packed = CompressV20(m.data(), m.size(), o, &state, solid);
      DecodeMember(v, packed, static_cast<int64_t>(m.size()), solid);
      EXPECT_EQ(FirstDifference(decodedOutput, m), "") << "member " << i << " exercise " << exercise;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, SolidChain, ::testing::Values(Variant::kSmall, Variant::kLarge),
                         [](const auto& info) { return VariantName(info.param); });

// A solid chain that moves from the 64 KB window to the large one: the
// first large member refers to nothing earlier, so it decodes exactly, and
// the members after it go on in the large window.
TEST(SolidChain, MovesFromTheSmallToTheLargeWindow) {
  ResetV20DecoderForTests();
  TestPool pool(17);
  CompressV20State state;
  const ByteVec a = TextBytes(50000, 1), b = TextBytes(150000, 2), c = TextBytes(30000, 1);
  CompressV20Options small, large;
  large.dictionaryBytes = 128 * 1024;
  ByteVec packed = CompressV20(a.data(), a.size(), small, &state, false);
  DecodeMember(Variant::kSmall, packed, static_cast<int64_t>(a.size()), false);
  EXPECT_EQ(FirstDifference(decodedOutput, a), "");
  packed = CompressV20(b.data(), b.size(), large, &state, true);
  DecodeMember(Variant::kLarge, packed, static_cast<int64_t>(b.size()), true);
  EXPECT_EQ(FirstDifference(decodedOutput, b), "");
  // Later 64 KB-dictionary members use the large window too.
  EXPECT_TRUE(state.largeWindowUsed);
  packed = CompressV20(c.data(), c.size(), small, &state, true);
  DecodeMember(Variant::kLarge, packed, static_cast<int64_t>(c.size()), true);
  EXPECT_EQ(FirstDifference(decodedOutput, c), "");
}

}  // namespace
