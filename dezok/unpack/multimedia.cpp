// The multimedia mode: per-channel delta prediction with weights that adapt
// every 32 bytes of a channel. All arithmetic is 16-bit.
#include <cstdlib>
#include <cstring>

#include "dezok/unpack/v20_state.h"

namespace {

inline uint16_t AbsoluteError(int value) { return static_cast<uint16_t>(std::abs(static_cast<int16_t>(value))); }

// Moves one weight towards the candidate that erred least; index m as the
// error sums are numbered (0 keeps the weights).
void AdaptWeights(ChannelPredictor& r) {
  int best = 0;
  for (int m = 1; m < 11; ++m)
    if (r.errorSums[m] < r.errorSums[best]) best = m;
  std::memset(r.errorSums, 0, sizeof r.errorSums);
  if (best == 0) return;
  int16_t& w = r.weights[(best - 1) / 2];
  if (best % 2 == 1) {
    if (w >= -16) --w;
  } else {
    if (w < 16) ++w;
  }
}

}  // namespace

uint8_t ChannelPrediction(const ChannelPredictor& r, int16_t crossDelta) {
  const int16_t* w = r.weights;
  const int16_t h1 = static_cast<int16_t>(r.prevDelta - r.history[0]);
  const int16_t p16 =
      static_cast<int16_t>(8 * r.prevByte + w[0] * r.prevDelta + w[1] * h1 + w[2] * r.history[1] +
                           w[3] * r.history[2] + w[4] * crossDelta);
  return static_cast<uint8_t>((p16 >> 3) & 0xFF);
}

uint8_t PredictChannelByte(ChannelPredictor& r, int16_t& crossDelta, uint16_t s) {
  const unsigned p = ChannelPrediction(r, crossDelta);
  int16_t* h = r.history;
  ++r.samplesSeen;
  h[3] = h[2];
  h[2] = h[1];
  h[1] = static_cast<int16_t>(r.prevDelta - h[0]);
  h[0] = r.prevDelta;
  const int16_t cross = crossDelta;
  const uint8_t b = static_cast<uint8_t>((p - s) & 0xFF);
  // Candidate i predicts the difference v[i]; its sum grows by |e - v[i]|
  // (all values fit 16 bits: |e| <= 1,024, |v| <= 255).
  const int16_t e = static_cast<int16_t>(static_cast<int8_t>(static_cast<uint8_t>(s)) * 8);
  const int16_t v[11] = {0,
                         h[0], static_cast<int16_t>(-h[0]),
                         h[1], static_cast<int16_t>(-h[1]),
                         h[2], static_cast<int16_t>(-h[2]),
                         h[3], static_cast<int16_t>(-h[3]),
                         cross, static_cast<int16_t>(-cross)};
  uint16_t* sums = r.errorSums;
  for (int i = 0; i < 11; ++i) sums[i] = static_cast<uint16_t>(sums[i] + AbsoluteError(e - v[i]));
  const int16_t delta = static_cast<int8_t>(static_cast<uint8_t>(b - r.prevByte));
  r.prevDelta = delta;
  crossDelta = delta;
  r.prevByte = b;
  if (r.samplesSeen % 32 == 0) AdaptWeights(r);
  return b;
}

uint8_t PredictAudioByte(uint16_t s) {
  return PredictChannelByte(v20.predictors[v20.channelIndex], v20.crossDelta, s);
}
