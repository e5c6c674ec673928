// The multimedia mode: per-channel delta prediction with weights that adapt
// every 32 bytes of a channel. All arithmetic is 16-bit. The per-byte step,
// PredictChannelByte, is inline in v20_state.h for the decoding loop.
#include <cstring>

#include "dezok/unpack/v20_state.h"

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

uint8_t PredictAudioByte(uint16_t s) {
  return PredictChannelByte(v20.predictors[v20.channelIndex], v20.crossDelta, s);
}
