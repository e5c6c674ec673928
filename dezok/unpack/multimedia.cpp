// The multimedia mode: per-channel delta prediction with weights that adapt
// every 32 bytes of a channel. All arithmetic is 16-bit. The per-byte step,
// PredictChannelByte, is inline in v20_state.h; the decoding loop predicts
// whole batches of symbols with PredictAudioBytes.
#include <cstring>

#include "dezok/unpack/v20_state.h"

namespace {

// The index of the smallest of the 11 error sums; the lowest index wins a
// tie.
int BestCandidate(const uint16_t* sums) {
  int best = 0;
  for (int m = 1; m < 11; ++m)
    if (sums[m] < sums[best]) best = m;
  return best;
}

// Candidate m = 2k + 1 lowers weight k, m = 2k + 2 raises it, within
// -17..16; candidate 0 keeps the weights.
void MoveWeight(int16_t* weights, int best) {
  if (best == 0) return;
  int16_t& w = weights[(best - 1) / 2];
  if (best % 2 == 1) {
    if (w >= -16) --w;
  } else {
    if (w < 16) ++w;
  }
}

}  // namespace

void AdaptWeights(ChannelPredictor& r) {
  const int best = BestCandidate(r.errorSums);
  std::memset(r.errorSums, 0, sizeof r.errorSums);
  MoveWeight(r.weights, best);
}

uint8_t PredictAudioByte(uint16_t s) {
  return PredictChannelByte(v20.predictors[v20.channelIndex], v20.crossDelta, s);
}

// ---- Batches ----
//
// Within one adaptation period a channel's weights are fixed, and its
// output depends only on its own last four differences and the cross delta:
// with d1..d4 the channel's differences, newest first, the shifted history
// is h0 = d1, h1 = d1 - d2, h2 = d2 - d3, h3 = d3 - d4, so
//   w0 h0 + w1 h1 + w2 h2 + w3 h3 + w4 c
//     = (w0 + w1) d1 + (w2 - w1) d2 + (w3 - w2) d3 - w3 d4 + w4 c.
// The byte's difference from the channel's last byte is the signed 8-bit
// value of bits 3..10 of that sum less 8 s (8 prevByte adds a multiple of 8
// and the byte is taken modulo 256), and only bits 3..10 count, so the sum
// may wrap: with every coefficient shifted left by 21 in 32 bits, an
// arithmetic shift right by 24 gives the difference. That chain, one
// multiply and two adds per byte, is all that runs byte by byte. The error
// sums need only each byte's history, cross delta and symbol: the serial
// loop records them, and the sums of a period are added up 8 bytes to a
// vector when the period ends.
namespace {

constexpr uint32_t kAdaptPeriod = 32;
constexpr uint32_t kHistoryLead = 8;  // differences kept before a batch (5 used)
constexpr uint32_t kLaneTail = 8;     // vector reads past a channel's last byte

// One channel's bytes of the batch in order: delta[kHistoryLead + j] is the
// difference of its j-th byte, the entries before the first byte are its
// earlier differences (rebuilt from the record's history), cross[j] is the
// cross delta that byte saw and error[j] its error term e.
struct ChannelTrace {
  int16_t delta[kHistoryLead + kAudioBatchBytes + kLaneTail];
  int16_t cross[kAudioBatchBytes + kLaneTail];
  int16_t error[kAudioBatchBytes + kLaneTail];
};

// A channel during a batch; slot k of a batch is channel
// (channelIndex + k) mod channelCount, so a round of the batch visits the
// slots in order.
struct ChannelSlot {
  ChannelPredictor* record;
  uint32_t coef[5];  // (w0 + w1), (w2 - w1), (w3 - w2), -w3, w4, each << 21
  int32_t d[4];      // the last four differences, newest first
  uint32_t prevByte;
  uint32_t left;      // bytes of the channel until it adapts, 1..32
  uint32_t summedTo;  // bytes of the batch already in sums
  alignas(16) uint16_t sums[16];  // error sums (11 used) before summedTo
};

void SetCoefficients(ChannelSlot& slot) {
  const int16_t* w = slot.record->weights;
  const int32_t k[5] = {w[0] + w[1], w[2] - w[1], w[3] - w[2], -w[3], w[4]};
  for (int i = 0; i < 5; ++i) slot.coef[i] = static_cast<uint32_t>(k[i]) << 21;
}

// The difference of a byte with symbol s, from the channel's differences
// and the cross delta c.
inline int32_t NextDifference(const uint32_t* coef, const int32_t* d, int32_t c, uint32_t s) {
  const uint32_t t = coef[0] * static_cast<uint32_t>(d[0]) + coef[1] * static_cast<uint32_t>(d[1]) +
                     coef[2] * static_cast<uint32_t>(d[2]) + coef[3] * static_cast<uint32_t>(d[3]) +
                     coef[4] * static_cast<uint32_t>(c) - (s << 24);
  return static_cast<int32_t>(t) >> 24;
}

// Adds the errors of bytes [from, to) of a channel to sums (16 lanes, 11
// used), in unsigned 16-bit arithmetic as the sums themselves.
void AddErrorSums(uint16_t* sums, const ChannelTrace& t, uint32_t from, uint32_t to) {
#if defined(__SSE2__)
  alignas(16) static const int16_t kMask[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  const __m128i zero = _mm_setzero_si128();
  __m128i acc[11];
  for (__m128i& a : acc) a = zero;
  // |x - y| for 16-bit lanes, given both differences.
  auto absDiff = [](__m128i a, __m128i b) { return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a)); };
  for (uint32_t j = from; j < to; j += 8) {
    const uint32_t lanes = to - j < 8 ? to - j : 8;
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMask + 8 - lanes));
    const int16_t* d = t.delta + kHistoryLead + j;
    const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d - 1));
    const __m128i d2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d - 2));
    const __m128i d3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d - 3));
    const __m128i d4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d - 4));
    const __m128i h0 = _mm_and_si128(d1, m);
    const __m128i h1 = _mm_and_si128(_mm_sub_epi16(d1, d2), m);
    const __m128i h2 = _mm_and_si128(_mm_sub_epi16(d2, d3), m);
    const __m128i h3 = _mm_and_si128(_mm_sub_epi16(d3, d4), m);
    const __m128i c = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.cross + j)), m);
    const __m128i e = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.error + j)), m);
    const __m128i ne = _mm_sub_epi16(zero, e);
    // |e + v| = |(-e) - v|.
    acc[0] = _mm_add_epi16(acc[0], _mm_max_epi16(e, ne));
    acc[1] = _mm_add_epi16(acc[1], absDiff(e, h0));
    acc[2] = _mm_add_epi16(acc[2], absDiff(ne, h0));
    acc[3] = _mm_add_epi16(acc[3], absDiff(e, h1));
    acc[4] = _mm_add_epi16(acc[4], absDiff(ne, h1));
    acc[5] = _mm_add_epi16(acc[5], absDiff(e, h2));
    acc[6] = _mm_add_epi16(acc[6], absDiff(ne, h2));
    acc[7] = _mm_add_epi16(acc[7], absDiff(e, h3));
    acc[8] = _mm_add_epi16(acc[8], absDiff(ne, h3));
    acc[9] = _mm_add_epi16(acc[9], absDiff(e, c));
    acc[10] = _mm_add_epi16(acc[10], absDiff(ne, c));
  }
  // Lane i of the result: the sum of the lanes of v[i].
  auto sumLanes = [](const __m128i* v) {
    __m128i p[4];
    for (int i = 0; i < 4; ++i)
      p[i] = _mm_add_epi16(_mm_unpacklo_epi16(v[2 * i], v[2 * i + 1]), _mm_unpackhi_epi16(v[2 * i], v[2 * i + 1]));
    const __m128i q0 = _mm_add_epi16(_mm_unpacklo_epi32(p[0], p[1]), _mm_unpackhi_epi32(p[0], p[1]));
    const __m128i q1 = _mm_add_epi16(_mm_unpacklo_epi32(p[2], p[3]), _mm_unpackhi_epi32(p[2], p[3]));
    return _mm_add_epi16(_mm_unpacklo_epi64(q0, q1), _mm_unpackhi_epi64(q0, q1));
  };
  const __m128i high[8] = {acc[8], acc[9], acc[10], zero, zero, zero, zero, zero};
  __m128i* const out = reinterpret_cast<__m128i*>(sums);
  _mm_store_si128(out, _mm_add_epi16(_mm_load_si128(out), sumLanes(acc)));
  _mm_store_si128(out + 1, _mm_add_epi16(_mm_load_si128(out + 1), sumLanes(high)));
#else
  for (uint32_t j = from; j < to; ++j) {
    const int16_t* d = t.delta + kHistoryLead + j;
    const int16_t h0 = d[-1];
    const int16_t h1 = static_cast<int16_t>(d[-1] - d[-2]);
    const int16_t h2 = static_cast<int16_t>(d[-2] - d[-3]);
    const int16_t h3 = static_cast<int16_t>(d[-3] - d[-4]);
    const int16_t c = t.cross[j];
    const int e = t.error[j];
    const int v[11] = {0, h0, -h0, h1, -h1, h2, -h2, h3, -h3, c, -c};
    for (int i = 0; i < 11; ++i) {
      const int x = e - v[i];
      sums[i] = static_cast<uint16_t>(sums[i] + (x < 0 ? -x : x));
    }
  }
#endif
}

// The end of a channel's period after byte `to` of the batch: its sums
// decide the weight to move, and the next period starts from zero.
void AdaptSlot(ChannelSlot& slot, const ChannelTrace& t, uint32_t to) {
  AddErrorSums(slot.sums, t, slot.summedTo, to);
  MoveWeight(slot.record->weights, BestCandidate(slot.sums));
  std::memset(slot.sums, 0, sizeof slot.sums);
  slot.summedTo = to;
  slot.left = kAdaptPeriod;
  SetCoefficients(slot);
}

// The trace of a byte at j of its channel.
inline void Record(ChannelTrace& t, uint32_t j, int32_t delta, int32_t cross, uint32_t s) {
  t.delta[kHistoryLead + j] = static_cast<int16_t>(delta);
  t.cross[j] = static_cast<int16_t>(cross);
  t.error[j] = static_cast<int16_t>(static_cast<int8_t>(s) * 8);
}

// One byte of a slot, alone: its difference goes into d and the trace at
// j, the cross delta moves on.
inline uint8_t StepSlot(const uint32_t* coef, int32_t* d, uint32_t& prevByte, int32_t& cross, ChannelTrace& t,
                        uint32_t j, uint32_t s) {
  const int32_t delta = NextDifference(coef, d, cross, s);
  Record(t, j, delta, cross, s);
  d[3] = d[2];
  d[2] = d[1];
  d[1] = d[0];
  d[0] = delta;
  cross = delta;
  prevByte = (prevByte + static_cast<uint32_t>(delta)) & 0xFF;
  return static_cast<uint8_t>(prevByte);
}

// `rounds` whole rounds from byte j of every slot, none of which ends a
// period before the last round. The slots' differences and bytes live in
// locals, four rounds at a time, so that the newest four are renamed
// rather than moved.
template <int N>
inline void RunRounds(ChannelSlot* slots, ChannelTrace* traces, const uint8_t* symbols, uint8_t* out,
                      uint32_t rounds, uint32_t j, int32_t& cross) {
  uint32_t coef[N][5];
  int32_t h[N][8];  // h[k][3 - i]: the slot's i-th newest difference before the block; h[k][4 + r]: round r's
  uint32_t prevByte[N];
  for (int k = 0; k < N; ++k) {
    std::memcpy(coef[k], slots[k].coef, sizeof coef[k]);
    for (int i = 0; i < 4; ++i) h[k][3 - i] = slots[k].d[i];
    prevByte[k] = slots[k].prevByte;
  }
  int32_t c = cross;
  uint32_t r = 0;
  for (; r + 4 <= rounds; r += 4, j += 4) {
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
#pragma GCC unroll 4
      for (int k = 0; k < N; ++k) {
        const int32_t d[4] = {h[k][3 + q], h[k][2 + q], h[k][1 + q], h[k][q]};
        const uint32_t s = symbols[q * N + k];
        const int32_t delta = NextDifference(coef[k], d, c, s);
        Record(traces[k], j + q, delta, c, s);
        h[k][4 + q] = delta;
        c = delta;
        prevByte[k] += static_cast<uint32_t>(delta);
        out[q * N + k] = static_cast<uint8_t>(prevByte[k]);
      }
    }
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k)
      for (int i = 0; i < 4; ++i) h[k][i] = h[k][4 + i];
    symbols += 4 * N;
    out += 4 * N;
  }
  for (; r < rounds; ++r, ++j) {
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
      const int32_t d[4] = {h[k][3], h[k][2], h[k][1], h[k][0]};
      const uint32_t s = symbols[k];
      const int32_t delta = NextDifference(coef[k], d, c, s);
      Record(traces[k], j, delta, c, s);
      h[k][0] = h[k][1];
      h[k][1] = h[k][2];
      h[k][2] = h[k][3];
      h[k][3] = delta;
      c = delta;
      prevByte[k] += static_cast<uint32_t>(delta);
      out[k] = static_cast<uint8_t>(prevByte[k]);
    }
    symbols += N;
    out += N;
  }
  cross = c;
  for (int k = 0; k < N; ++k) {
    for (int i = 0; i < 4; ++i) slots[k].d[i] = h[k][3 - i];
    slots[k].prevByte = prevByte[k] & 0xFF;
  }
}

template <int N>
void PredictBatch(const uint8_t* symbols, uint32_t n, uint8_t* out) {
  ChannelSlot slots[N];
  ChannelTrace traces[N];
  const uint32_t first = v20.channelIndex;
  for (int k = 0; k < N; ++k) {
    ChannelSlot& slot = slots[k];
    ChannelPredictor& r = v20.predictors[(first + k) % N];
    slot.record = &r;
    SetCoefficients(slot);
    // The differences before the batch, newest first: prevDelta, then
    // those whose changes the history holds.
    const int16_t h0 = r.history[0];
    const int16_t before[5] = {r.prevDelta, h0, static_cast<int16_t>(h0 - r.history[1]),
                               static_cast<int16_t>(h0 - r.history[1] - r.history[2]),
                               static_cast<int16_t>(h0 - r.history[1] - r.history[2] - r.history[3])};
    for (uint32_t i = 0; i < 5; ++i) traces[k].delta[kHistoryLead - 1 - i] = before[i];
    for (int i = 0; i < 4; ++i) slot.d[i] = before[i];
    slot.prevByte = r.prevByte;
    slot.left = kAdaptPeriod - r.samplesSeen % kAdaptPeriod;
    slot.summedTo = 0;
    std::memset(slot.sums, 0, sizeof slot.sums);
    std::memcpy(slot.sums, r.errorSums, sizeof r.errorSums);
  }
  int32_t cross = v20.crossDelta;
  uint32_t i = 0;  // bytes done
  uint32_t j = 0;  // whole rounds done: bytes of every slot
  for (;;) {
    uint32_t rounds = (n - i) / N;
    for (const ChannelSlot& slot : slots) rounds = slot.left < rounds ? slot.left : rounds;
    if (rounds == 0) break;
    RunRounds<N>(slots, traces, symbols + i, out + i, rounds, j, cross);
    i += rounds * N;
    j += rounds;
    for (int k = 0; k < N; ++k) {
      slots[k].left -= rounds;
      if (slots[k].left == 0) AdaptSlot(slots[k], traces[k], j);
    }
  }
  // Fewer bytes than a round are left: one each for the first slots.
  const uint32_t tail = n - i;
  for (uint32_t k = 0; k < tail; ++k) {
    ChannelSlot& slot = slots[k];
    out[i + k] = StepSlot(slot.coef, slot.d, slot.prevByte, cross, traces[k], j, symbols[i + k]);
    if (--slot.left == 0) AdaptSlot(slot, traces[k], j + 1);
  }
  for (uint32_t k = 0; k < N; ++k) {
    ChannelSlot& slot = slots[k];
    const uint32_t count = j + (k < tail ? 1 : 0);
    AddErrorSums(slot.sums, traces[k], slot.summedTo, count);
    ChannelPredictor& r = *slot.record;
    std::memcpy(r.errorSums, slot.sums, sizeof r.errorSums);
    const int16_t* d = traces[k].delta + kHistoryLead + count;
    r.prevDelta = d[-1];
    r.history[0] = d[-2];
    r.history[1] = static_cast<int16_t>(d[-2] - d[-3]);
    r.history[2] = static_cast<int16_t>(d[-3] - d[-4]);
    r.history[3] = static_cast<int16_t>(d[-4] - d[-5]);
    r.prevByte = static_cast<uint16_t>(slot.prevByte);
    r.samplesSeen = static_cast<uint16_t>(r.samplesSeen + count);
  }
  v20.crossDelta = static_cast<int16_t>(cross);
  v20.channelIndex = static_cast<uint16_t>((first + n) % N);
}

}  // namespace

void PredictAudioBytes(const uint8_t* symbols, uint32_t n, uint8_t* out) {
  if (n == 0) return;
  switch (v20.channelCount) {
    case 1:
      PredictBatch<1>(symbols, n, out);
      break;
    case 2:
      PredictBatch<2>(symbols, n, out);
      break;
    case 3:
      PredictBatch<3>(symbols, n, out);
      break;
    default:
      PredictBatch<4>(symbols, n, out);
      break;
  }
}
