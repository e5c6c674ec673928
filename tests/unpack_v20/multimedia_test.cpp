// The per-channel predictor of the multimedia mode.
#include <gtest/gtest.h>

#include <cstring>

#include "dezok/unpack/v20_state.h"

namespace {

class Predictor : public ::testing::Test {
 protected:
  void SetUp() override { ResetV20DecoderForTests(); }
};

// Fresh state: the prediction is 0, so the byte is (0 - s) AND 0xFF.
TEST_F(Predictor, FirstByteIsMinusTheSymbol) {
  EXPECT_EQ(PredictAudioByte(0), 0);
  ResetV20DecoderForTests();
  EXPECT_EQ(PredictAudioByte(1), 255);
  EXPECT_EQ(v20.predictors[0].prevDelta, -1);
  EXPECT_EQ(v20.crossDelta, -1);
}

// Two channels alternate; each adapts (and clears its sums) after its own
// 32nd byte, so channel 0 after output byte 63 and channel 1 after byte 64.
TEST_F(Predictor, ChannelsAdaptAfterTheirOwn32ndByte) {
  v20.channelCount = 2;
  auto sumsClear = [](int channel) {
    for (uint16_t s : v20.predictors[channel].errorSums)
      if (s != 0) return false;
    return true;
  };
  for (int i = 0; i < 64; ++i) {
    PredictAudioByte(static_cast<uint16_t>(3 + i % 5));
    if (++v20.channelIndex >= v20.channelCount) v20.channelIndex = 0;
    if (i == 62) {
      EXPECT_TRUE(sumsClear(0));
      EXPECT_FALSE(sumsClear(1));
    }
  }
  EXPECT_TRUE(sumsClear(1));
  EXPECT_EQ(v20.predictors[0].samplesSeen, 32);
  EXPECT_EQ(v20.predictors[1].samplesSeen, 32);
}

struct AdaptCase {
  const char* what;
  uint16_t sums[11];
  int16_t weightsBefore[5];
  int16_t weightsAfter[5];
};

// The 32nd byte with symbol 0 and zero history adds nothing to the sums, so
// they decide the change as given. The lowest index wins a tie.
const AdaptCase kAdapt[] = {
    {"tie_of_3_and_5_lowers_w1", {9, 8, 8, 4, 8, 4, 8, 8, 8, 8, 8}, {0, 0, 0, 0, 0}, {0, -1, 0, 0, 0}},
    {"sum_0_smallest_keeps", {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}, {3, 3, 3, 3, 3}},
    {"w0_at_16_not_raised", {5, 5, 1, 5, 5, 5, 5, 5, 5, 5, 5}, {16, 0, 0, 0, 0}, {16, 0, 0, 0, 0}},
    {"w0_below_16_raised", {5, 5, 1, 5, 5, 5, 5, 5, 5, 5, 5}, {15, 0, 0, 0, 0}, {16, 0, 0, 0, 0}},
    {"w4_at_minus_17_not_lowered", {5, 5, 5, 5, 5, 5, 5, 5, 5, 1, 5}, {0, 0, 0, 0, -17}, {0, 0, 0, 0, -17}},
    {"w4_at_minus_16_lowered", {5, 5, 5, 5, 5, 5, 5, 5, 5, 1, 5}, {0, 0, 0, 0, -16}, {0, 0, 0, 0, -17}},
    {"w3_raised_by_sum_8", {5, 5, 5, 5, 5, 5, 5, 5, 0, 5, 5}, {0, 0, 0, 2, 0}, {0, 0, 0, 3, 0}},
};

class Adaptation : public ::testing::TestWithParam<AdaptCase> {};

TEST_P(Adaptation, MovesOneWeight) {
  const AdaptCase& c = GetParam();
  ChannelPredictor r;
  std::memcpy(r.errorSums, c.sums, sizeof r.errorSums);
  std::memcpy(r.weights, c.weightsBefore, sizeof r.weights);
  r.samplesSeen = 31;
  int16_t cross = 0;
  PredictChannelByte(r, cross, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.weights[i], c.weightsAfter[i]) << "w" << i;
  for (uint16_t s : r.errorSums) EXPECT_EQ(s, 0);
}

INSTANTIATE_TEST_SUITE_P(Weights, Adaptation, ::testing::ValuesIn(kAdapt),
                         [](const auto& info) { return std::string(info.param.what); });

// The prediction the writer uses is the one the decoder applies: for every
// byte, the symbol (p - b) decodes back to b, whatever the state.
TEST_F(Predictor, PredictionMatchesTheDecodedByte) {
  ChannelPredictor r;
  int16_t cross = 0;
  uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1103515245 + 12345;
    const uint8_t b = static_cast<uint8_t>(128 + 60 * ((i / 7) % 3) + (x >> 28));
    const uint8_t s = static_cast<uint8_t>(ChannelPrediction(r, cross) - b);
    ASSERT_EQ(PredictChannelByte(r, cross, s), b) << "byte " << i;
    for (int16_t w : r.weights) {
      ASSERT_GE(w, -17);
      ASSERT_LE(w, 16);
    }
  }
}

}  // namespace
