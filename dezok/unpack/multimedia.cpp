// The multimedia mode: per-channel delta prediction with weights that adapt
// every 32 bytes of a channel. All arithmetic is 16-bit. The per-byte step,
// PredictChannelByte, is inline in v20_state.h; the decoding loop runs the
// predictor a round of channels at a time through an AudioRun.
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
// -17..16; candidate 0 keeps the weights. Without branches: which weight
// moves is as good as random.
void MoveWeight(int16_t* weights, int best) {
  const int k = best == 0 ? 0 : (best - 1) / 2;
  const int w = weights[k];
  const int up = (best != 0) & (best % 2 == 0) & (w < 16);
  const int down = (best % 2 == 1) & (w >= -16);
  weights[k] = static_cast<int16_t>(w + up - down);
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

namespace {

// Adds the errors of bytes [from, to) of a channel to sums (16 lanes, 11
// used), in unsigned 16-bit arithmetic as the sums themselves. A vector
// holds 8 (or 16) bytes of the channel, one candidate's errors; the lanes
// past `to` are masked to zero.
#if defined(__SSE2__)
alignas(32) const int16_t kLaneMask[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

// Lane i of the result: the sum of the lanes of v[i].
inline __m128i SumLanes(const __m128i* v) {
  __m128i p[4];
  for (int i = 0; i < 4; ++i)
    p[i] = _mm_add_epi16(_mm_unpacklo_epi16(v[2 * i], v[2 * i + 1]), _mm_unpackhi_epi16(v[2 * i], v[2 * i + 1]));
  const __m128i q0 = _mm_add_epi16(_mm_unpacklo_epi32(p[0], p[1]), _mm_unpackhi_epi32(p[0], p[1]));
  const __m128i q1 = _mm_add_epi16(_mm_unpacklo_epi32(p[2], p[3]), _mm_unpackhi_epi32(p[2], p[3]));
  return _mm_add_epi16(_mm_unpacklo_epi64(q0, q1), _mm_unpackhi_epi64(q0, q1));
}

// Adds the 11 accumulated vectors' totals to sums.
inline void AddTotals(uint16_t* sums, const __m128i* acc) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i high[8] = {acc[8], acc[9], acc[10], zero, zero, zero, zero, zero};
  __m128i* const out = reinterpret_cast<__m128i*>(sums);
  _mm_store_si128(out, _mm_add_epi16(_mm_load_si128(out), SumLanes(acc)));
  _mm_store_si128(out + 1, _mm_add_epi16(_mm_load_si128(out + 1), SumLanes(high)));
}

void AddErrorSumsSse2(uint16_t* sums, const AudioTrace& t, uint32_t from, uint32_t to) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc[11];
  for (__m128i& a : acc) a = zero;
  // |a - b| for 16-bit lanes.
  auto absDiff = [](__m128i a, __m128i b) { return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a)); };
  auto load = [](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (uint32_t j = from; j < to; j += 8) {
    const uint32_t lanes = to - j < 8 ? to - j : 8;
    const __m128i m = load(kLaneMask + 16 - lanes);
    const int16_t* d = t.delta + kAudioTraceLead + j;
    const __m128i d1 = load(d - 1);
    const __m128i d2 = load(d - 2);
    const __m128i d3 = load(d - 3);
    const __m128i d4 = load(d - 4);
    const __m128i h0 = _mm_and_si128(d1, m);
    const __m128i h1 = _mm_and_si128(_mm_sub_epi16(d1, d2), m);
    const __m128i h2 = _mm_and_si128(_mm_sub_epi16(d2, d3), m);
    const __m128i h3 = _mm_and_si128(_mm_sub_epi16(d3, d4), m);
    const __m128i c = _mm_and_si128(load(t.cross + j), m);
    // The symbols in the high bytes of 16-bit lanes, shifted down to 8 s.
    const __m128i s8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.symbol + j));
    const __m128i e = _mm_and_si128(_mm_srai_epi16(_mm_unpacklo_epi8(zero, s8), 5), m);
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
  AddTotals(sums, acc);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i Load16(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// a += |x| in each lane.
__attribute__((target("avx2"))) inline void AddAbs(__m256i& a, __m256i x) {
  a = _mm256_add_epi16(a, _mm256_abs_epi16(x));
}

// The errors of the 16 bytes from j into acc, with the lanes where m is 0
// taken as zero errors.
__attribute__((target("avx2"))) inline void AccumulateAvx2(__m256i* acc, const AudioTrace& t, uint32_t j, __m256i m) {
  const int16_t* d = t.delta + kAudioTraceLead + j;
  const __m128i s8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.symbol + j));
  const __m256i e = _mm256_and_si256(_mm256_slli_epi16(_mm256_cvtepi8_epi16(s8), 3), m);
  const __m256i c = _mm256_and_si256(Load16(t.cross + j), m);
  AddAbs(acc[0], e);
  AddAbs(acc[9], _mm256_sub_epi16(e, c));
  AddAbs(acc[10], _mm256_add_epi16(e, c));
  const __m256i d1 = Load16(d - 1);
  const __m256i d2 = Load16(d - 2);
  const __m256i h0 = _mm256_and_si256(d1, m);
  AddAbs(acc[1], _mm256_sub_epi16(e, h0));
  AddAbs(acc[2], _mm256_add_epi16(e, h0));
  const __m256i h1 = _mm256_and_si256(_mm256_sub_epi16(d1, d2), m);
  AddAbs(acc[3], _mm256_sub_epi16(e, h1));
  AddAbs(acc[4], _mm256_add_epi16(e, h1));
  const __m256i d3 = Load16(d - 3);
  const __m256i h2 = _mm256_and_si256(_mm256_sub_epi16(d2, d3), m);
  AddAbs(acc[5], _mm256_sub_epi16(e, h2));
  AddAbs(acc[6], _mm256_add_epi16(e, h2));
  const __m256i h3 = _mm256_and_si256(_mm256_sub_epi16(d3, Load16(d - 4)), m);
  AddAbs(acc[7], _mm256_sub_epi16(e, h3));
  AddAbs(acc[8], _mm256_add_epi16(e, h3));
}

// The same as AddErrorSumsSse2, 16 bytes to a vector; the totals by
// pairwise adds of neighbouring lanes.
__attribute__((target("avx2"))) void AddErrorSumsAvx2(uint16_t* sums, const AudioTrace& t, uint32_t from,
                                                      uint32_t to) {
  __m256i acc[11];
  for (__m256i& a : acc) a = _mm256_setzero_si256();
  const __m256i all = _mm256_set1_epi16(-1);
  uint32_t j = from;
  for (; j + 16 <= to; j += 16) AccumulateAvx2(acc, t, j, all);
  if (j < to) AccumulateAvx2(acc, t, j, Load16(kLaneMask + 16 - (to - j)));
  // Three rounds of neighbour sums leave, in each 128-bit half, the half's
  // total of acc[0..7] in order (and of acc[8..10] in the second vector).
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a01 = _mm256_hadd_epi16(acc[0], acc[1]);
  const __m256i a23 = _mm256_hadd_epi16(acc[2], acc[3]);
  const __m256i a45 = _mm256_hadd_epi16(acc[4], acc[5]);
  const __m256i a67 = _mm256_hadd_epi16(acc[6], acc[7]);
  const __m256i a89 = _mm256_hadd_epi16(acc[8], acc[9]);
  const __m256i a10 = _mm256_hadd_epi16(acc[10], zero);
  const __m256i low = _mm256_hadd_epi16(_mm256_hadd_epi16(a01, a23), _mm256_hadd_epi16(a45, a67));
  const __m256i high = _mm256_hadd_epi16(_mm256_hadd_epi16(a89, a10), zero);
  __m128i* const out = reinterpret_cast<__m128i*>(sums);
  const __m128i lowTotal = _mm_add_epi16(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
  const __m128i highTotal = _mm_add_epi16(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
  _mm_store_si128(out, _mm_add_epi16(_mm_load_si128(out), lowTotal));
  _mm_store_si128(out + 1, _mm_add_epi16(_mm_load_si128(out + 1), highTotal));
}

bool wideVectors = __builtin_cpu_supports("avx2");
#endif

void AddErrorSums(uint16_t* sums, const AudioTrace& t, uint32_t from, uint32_t to) {
#if defined(__x86_64__)
  if (wideVectors) return AddErrorSumsAvx2(sums, t, from, to);
#endif
  AddErrorSumsSse2(sums, t, from, to);
}

// BestCandidate without a branch per sum: the smallest of lanes 0-10 (lanes
// 11-15 taken as the largest value) and the lowest lane that holds it.
int BestOfSums(const uint16_t* sums) {
  const __m128i* v = reinterpret_cast<const __m128i*>(sums);
  // Unsigned order as signed order: flip the top bit.
  const __m128i flip = _mm_set1_epi16(-0x8000);
  const __m128i unused = _mm_setr_epi16(0, 0, 0, -1, -1, -1, -1, -1);
  const __m128i a = _mm_xor_si128(_mm_load_si128(v), flip);
  const __m128i b = _mm_xor_si128(_mm_or_si128(_mm_load_si128(v + 1), unused), flip);
  __m128i m = _mm_min_epi16(a, b);
  m = _mm_min_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_min_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  m = _mm_min_epi16(m, _mm_shufflelo_epi16(_mm_shufflehi_epi16(m, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
  const uint32_t low = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(a, m)));
  const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(b, m)));
  return __builtin_ctz(low | high << 16) / 2;
}
#else
void AddErrorSums(uint16_t* sums, const AudioTrace& t, uint32_t from, uint32_t to) {
  for (uint32_t j = from; j < to; ++j) {
    const int16_t* d = t.delta + kAudioTraceLead + j;
    const int16_t h0 = d[-1];
    const int16_t h1 = static_cast<int16_t>(d[-1] - d[-2]);
    const int16_t h2 = static_cast<int16_t>(d[-2] - d[-3]);
    const int16_t h3 = static_cast<int16_t>(d[-3] - d[-4]);
    const int16_t c = t.cross[j];
    const int e = t.symbol[j] * 8;
    const int v[11] = {0, h0, -h0, h1, -h1, h2, -h2, h3, -h3, c, -c};
    for (int i = 0; i < 11; ++i) {
      const int x = e - v[i];
      sums[i] = static_cast<uint16_t>(sums[i] + (x < 0 ? -x : x));
    }
  }
}

int BestOfSums(const uint16_t* sums) { return BestCandidate(sums); }
#endif

void SetCoefficients(AudioSlot& slot) {
  const int16_t* w = slot.record->weights;
  const int32_t k[5] = {w[0] + w[1], w[2] - w[1], w[3] - w[2], -w[3], w[4]};
  for (int i = 0; i < 5; ++i) slot.coef[i] = static_cast<uint32_t>(k[i]) << 21;
}

void SetNextAdapt(AudioRun& run) {
  uint32_t next = run.slots[0].adaptAt;
  for (uint32_t k = 1; k < run.count; ++k)
    if (run.slots[k].adaptAt < next) next = run.slots[k].adaptAt;
  run.nextAdapt = next;
}

}  // namespace

void StartAudioRun(AudioRun& run) {
  run.count = v20.channelCount;
  run.rounds = 0;
  run.cross = v20.crossDelta;
  for (uint32_t k = 0; k < run.count; ++k) {
    AudioSlot& slot = run.slots[k];
    ChannelPredictor& r = v20.predictors[k];
    slot.record = &r;
    SetCoefficients(slot);
    // The differences before the run, newest first: prevDelta, then those
    // whose changes the history holds.
    const int16_t h0 = r.history[0];
    const int16_t before[5] = {r.prevDelta, h0, static_cast<int16_t>(h0 - r.history[1]),
                               static_cast<int16_t>(h0 - r.history[1] - r.history[2]),
                               static_cast<int16_t>(h0 - r.history[1] - r.history[2] - r.history[3])};
    for (uint32_t i = 0; i < 5; ++i) run.traces[k].delta[kAudioTraceLead - 1 - i] = before[i];
    slot.d1 = before[0];
    slot.prevByte = r.prevByte;
    slot.adaptAt = kAdaptPeriod - r.samplesSeen % kAdaptPeriod;
    slot.summedTo = 0;
    std::memset(slot.sums, 0, sizeof slot.sums);
    std::memcpy(slot.sums, r.errorSums, sizeof r.errorSums);
  }
  SetNextAdapt(run);
}

void AdaptAudioSlots(AudioRun& run) {
  const uint32_t j = run.rounds;
  for (uint32_t k = 0; k < run.count; ++k) {
    AudioSlot& slot = run.slots[k];
    if (slot.adaptAt != j) continue;
    AddErrorSums(slot.sums, run.traces[k], slot.summedTo, j);
    MoveWeight(slot.record->weights, BestOfSums(slot.sums));
    std::memset(slot.sums, 0, sizeof slot.sums);
    slot.summedTo = j;
    slot.adaptAt = j + kAdaptPeriod;
    SetCoefficients(slot);
  }
  SetNextAdapt(run);
}

void RebaseAudioRun(AudioRun& run) {
  const uint32_t j = run.rounds;
  for (uint32_t k = 0; k < run.count; ++k) {
    AudioSlot& slot = run.slots[k];
    AudioTrace& t = run.traces[k];
    AddErrorSums(slot.sums, t, slot.summedTo, j);
    std::memmove(t.delta, t.delta + j, kAudioTraceLead * sizeof t.delta[0]);
    slot.record->samplesSeen = static_cast<uint16_t>(slot.record->samplesSeen + j);
    slot.summedTo = 0;
    slot.adaptAt -= j;
  }
  run.rounds = 0;
  SetNextAdapt(run);
}

void FinishAudioRun(AudioRun& run) {
  const uint32_t j = run.rounds;
  for (uint32_t k = 0; k < run.count; ++k) {
    AudioSlot& slot = run.slots[k];
    AddErrorSums(slot.sums, run.traces[k], slot.summedTo, j);
    ChannelPredictor& r = *slot.record;
    std::memcpy(r.errorSums, slot.sums, sizeof r.errorSums);
    const int16_t* d = run.traces[k].delta + kAudioTraceLead + j;
    r.prevDelta = d[-1];
    r.history[0] = d[-2];
    r.history[1] = static_cast<int16_t>(d[-2] - d[-3]);
    r.history[2] = static_cast<int16_t>(d[-3] - d[-4]);
    r.history[3] = static_cast<int16_t>(d[-4] - d[-5]);
    r.prevByte = static_cast<uint16_t>(slot.prevByte & 0xFF);
    r.samplesSeen = static_cast<uint16_t>(r.samplesSeen + j);
  }
  v20.crossDelta = static_cast<int16_t>(run.cross);
}

void UseWideAudioVectorsForTests(bool wide) {
#if defined(__x86_64__) && defined(__SSE2__)
  wideVectors = wide && __builtin_cpu_supports("avx2");
#else
  (void)wide;
#endif
}
