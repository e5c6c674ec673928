// State and inner operations of the version-2.0 decoder, shared by its two
// variants (the 64 KB ring window and the paged large window) and by the
// paged window code. Outside dezok/unpack/ the writer's version-2.0
// compressor, which mirrors this state, and tests include it.
//
// Bits are read most significant first from an 8,192-byte input buffer.
// Refill rules keep every read inside the buffer: the main loop refills when
// inPos passes 8,162, the code-length reader when it passes 8,167 on entry
// and 8,187 before each code-length symbol; one main-loop step consumes at
// most 51 bits (15 + 5 + 15 + 16) and Peek16 reads three bytes.
#ifndef ZOK_DEZOK_UNPACK_V20_STATE_H
#define ZOK_DEZOK_UNPACK_V20_STATE_H

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dezok/unpack/unpack.h"

constexpr uint16_t kInputBytes = 8192;
constexpr uint16_t kRefillKeep = 32;          // bytes moved to the front on a refill
constexpr uint16_t kMainRefillAt = 8162;      // main loop: refill when inPos exceeds this
constexpr uint16_t kTableEntryRefillAt = 8167;
constexpr uint16_t kTableSymbolRefillAt = 8187;

constexpr int kMainSymbols = 298;
constexpr int kDistSymbols = 48;
constexpr int kRepeatSymbols = 28;
constexpr int kBitLengthSymbols = 19;
constexpr int kAudioSymbols = 257;
constexpr int kMaxChannels = 4;
constexpr int kLzTableSize = kMainSymbols + kDistSymbols + kRepeatSymbols;  // 374
constexpr int kMaxTableSize = kMaxChannels * kAudioSymbols;                  // 1,028
constexpr int kMaxHuffSymbols = kMainSymbols;

// Symbols of the main table. The writer's compressor codes with the same
// names.
constexpr uint16_t kLiteralSymbols = 256;          // 0-255: the byte itself
constexpr uint16_t kRepeatLastMatchSymbol = 256;   // the last match again
constexpr uint16_t kRecentDistanceSymbol = 257;    // 257-260: the n-th last distance, a repeat-table length
constexpr uint16_t kShortMatchSymbol = 261;        // 261-268: two bytes at a short distance
constexpr uint16_t kTableChangeSymbol = 269;       // new code lengths follow
constexpr uint16_t kLongMatchSymbol = 270;         // 270-297: a length code, then a distance symbol
// Symbols of an audio table: 0-255 a predicted byte's delta, and this one.
constexpr uint16_t kAudioTableChangeSymbol = 256;  // new code lengths follow

// Codes up to this many bits are decoded by one look-up.
constexpr int kFastBits = 10;

// One canonical Huffman decoding table.
struct HuffTable {
  uint16_t symbolCount = 0;
  // limit[k]: exclusive upper bound of the left-aligned 16-bit code values
  // of length k or less (k = 1..15); limit[0] = 0.
  uint16_t limit[16] = {};
  // firstIndex[k]: index in symbols of the first symbol of length k.
  uint16_t firstIndex[16] = {};
  // Symbols sorted by code length, then by value; unused places hold 0.
  uint16_t symbols[kMaxHuffSymbols] = {};
  // fast[p] = (symbol << 4) | length for the kFastBits-bit prefix p when the
  // code is that short, 0 otherwise; it gives DecodeSymbol's exact result.
  uint16_t fast[1 << kFastBits] = {};
};

// One-look-up entries for the main, distance and repeat-length tables,
// made from a table's fast entries: what a code of up to kFastBits bits
// stands for, with the extra bits that follow it. An entry is 0 where the
// code is longer (the search by limits decodes it).
//   bits 0-5    bits to consume: the code's, plus the extra bits of a
//               length or distance entry
//   bits 6-10   extra bits, which follow the code
//   bits 11-29  value (main table: the literal byte, a long match's
//               length base + 3, or the symbol)
//   bit 30      main table: a long match (270-297)
//   bit 31      main table: a literal
// Distance entries carry the distance base + 1 in bits 11-30; repeat-length
// entries the length base + 2.
constexpr uint32_t kEntryLiteral = 0x80000000u;
constexpr uint32_t kEntryLongMatch = 0x40000000u;
constexpr int kEntryValueShift = 11;
constexpr uint32_t kEntryValueMask = 0x7FFFF;  // main-table values (19 bits)
struct LzEntryTables {
  uint32_t main[1 << kFastBits] = {};
  uint32_t dist[1 << kFastBits] = {};
  uint32_t repeat[1 << kFastBits] = {};
};

struct BitInput {
  uint8_t* buffer = nullptr;  // kInputBytes bytes
  uint16_t inPos = 0;         // index of the current byte
  uint8_t inBitOffset = 0;    // bits of that byte consumed, 0..7
  uint16_t inFill = 0;        // valid bytes in the buffer
  // Bytes of the buffer that came from this member's packed data (the rest
  // is stale); consuming past them means the data is corrupt.
  uint16_t inDataEnd = 0;
};

// The recent matches; distances are 16-bit for the 64 KB window and 32-bit
// for the large one (held in 32 bits for both).
struct MatchHistory {
  uint32_t recentDist[4] = {};
  uint16_t recentDistCount = 0;  // used modulo 4
  uint32_t prevMatchDist = 0;
  uint16_t prevMatchLen = 0;
};

// The per-channel predictor of the multimedia mode (23 16-bit words).
struct ChannelPredictor {
  int16_t weights[5] = {};     // w0..w4, kept in -17..16
  int16_t history[4] = {};     // h0 previous delta, h1 its change, h2 h3 older h1
  int16_t prevDelta = 0;       // this channel's last difference, signed 8-bit
  uint16_t errorSums[11] = {}; // absolute errors of 11 candidate predictions
  uint16_t samplesSeen = 0;    // bytes produced by this channel
  uint16_t prevByte = 0;       // the channel's last output byte
};

// What the decoder carries from one member of a solid archive to the next,
// besides the window's bytes: the one list of it, shared by the decoder's
// state and the writer's compressor, which follows the decoder member by
// member.
struct V20CarriedState {
  uint8_t prevLengths[kMaxTableSize] = {};  // lengths of the last table set
  // Multimedia mode.
  bool multimediaMode = false;
  uint16_t channelCount = 1;
  uint16_t channelIndex = 0;
  int16_t crossDelta = 0;
  ChannelPredictor predictors[kMaxChannels];
  // Each window has its own match history.
  MatchHistory smallHistory;
  MatchHistory largeHistory;
};

struct V20State : V20CarriedState {
  BitInput bits;
  HuffTable mainTable;
  HuffTable distTable;
  HuffTable repeatTable;
  HuffTable bitLengthTable;
  HuffTable audioTables[kMaxChannels];
  LzEntryTables lzEntries;  // from mainTable, distTable and repeatTable
  // 64 KB ring window positions.
  uint16_t outPos = 0;
  uint16_t flushPos = 0;
  // Set when the decoder consumed past the member's packed data.
  bool inputOverrun = false;
};
extern V20State v20;

// A match enters the history: one of the last four distances, and the
// last match.
inline void RecordMatch(MatchHistory& m, uint32_t length, uint32_t distance) {
  m.recentDist[m.recentDistCount % 4] = distance;
  ++m.recentDistCount;
  m.prevMatchDist = distance;
  m.prevMatchLen = static_cast<uint16_t>(length);
}

// Copies `length` bytes to d from `distance` bytes before it, byte by byte
// in effect, so that a distance below the length repeats the pattern. The
// source lies wholly before d in one buffer. Writes exactly `length` bytes
// (the bytes after them may still be read as older output).
template <size_t N>
inline void CopyPiece(uint8_t* d, const uint8_t* s) {
  uint8_t v[N];
  std::memcpy(v, s, N);
  std::memcpy(d, v, N);
}
inline void CopyByPieces(uint8_t* d, const uint8_t* s, uint32_t length);
inline void CopyFromBehind(uint8_t* d, uint32_t distance, uint32_t length) {
  const uint8_t* s = d - distance;
  if (distance >= 16) {
    // Pieces of up to 16 bytes each read only bytes written before them;
    // two pieces that may overlap cover 17 to 32 bytes without a loop.
    if (length > 32) {
      const uint8_t* const lastSource = s + length - 16;
      uint8_t* const last = d + length - 16;
      while (d < last) {
        CopyPiece<16>(d, s);
        s += 16;
        d += 16;
      }
      CopyPiece<16>(last, lastSource);
      return;
    }
    if (length > 16) {
      CopyPiece<16>(d, s);
      CopyPiece<16>(d + length - 16, s + length - 16);
      return;
    }
    if (length >= 4) {
      // 4 to 16 bytes, by four pieces of 4 at 0, up to 4, up to 8 and
      // length - 4, without a branch on the length.
      const uint32_t last = length - 4;
      const uint32_t second = last < 4 ? last : 4;
      const uint32_t third = last < 8 ? last : 8;
      uint8_t v[4][4];
      std::memcpy(v[0], s, 4);
      std::memcpy(v[1], s + second, 4);
      std::memcpy(v[2], s + third, 4);
      std::memcpy(v[3], s + last, 4);
      std::memcpy(d, v[0], 4);
      std::memcpy(d + second, v[1], 4);
      std::memcpy(d + third, v[2], 4);
      std::memcpy(d + last, v[3], 4);
      return;
    }
  } else if (distance < 8) {
    if (distance == 1) {
      std::memset(d, d[-1], length);
      return;
    }
    // The first bytes one at a time, until the written pattern spans a whole
    // number of periods of at least 8 bytes; a source that far back then
    // repeats it by 8-byte pieces.
    const uint32_t period = distance * ((8 + distance - 1) / distance);
    const uint32_t first = period < length ? period : length;
    for (uint32_t i = 0; i < first; ++i) d[i] = s[i];
    d += first;
    length -= first;
    s = d - period;
  }
  CopyByPieces(d, s, length);
}

// Copies `length` bytes from s to d by pieces of up to 8 bytes, for a source
// at least 8 bytes before d, or one that does not overlap the destination.
inline void CopyByPieces(uint8_t* d, const uint8_t* s, uint32_t length) {
  // A source at least 8 bytes back: each piece of up to 8 bytes reads only
  // bytes written before it. The last piece ends with the match and may
  // cover bytes already written (with the same values).
  if (length >= 8) {
    const uint8_t* const lastSource = s + length - 8;
    uint8_t* const last = d + length - 8;
    while (d < last) {
      CopyPiece<8>(d, s);
      s += 8;
      d += 8;
    }
    CopyPiece<8>(last, lastSource);
  } else if (length >= 4) {
    CopyPiece<4>(d, s);
    CopyPiece<4>(d + length - 4, s + length - 4);
  } else {
    for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
  }
}

// ---- Bit input (bit_input.cpp) ----
inline uint16_t Peek16() {
  const BitInput& b = v20.bits;
  const uint32_t v = (uint32_t{b.buffer[b.inPos]} << 16) | (uint32_t{b.buffer[b.inPos + 1]} << 8) |
                     b.buffer[b.inPos + 2];
  return static_cast<uint16_t>(v >> (8 - b.inBitOffset));
}
inline void SkipBits(unsigned n) {
  BitInput& b = v20.bits;
  const unsigned offset = b.inBitOffset + n;
  b.inPos = static_cast<uint16_t>(b.inPos + (offset >> 3));
  b.inBitOffset = static_cast<uint8_t>(offset & 7);
}
inline uint16_t TakeBits(unsigned n) {
  if (n == 0) return 0;
  const uint16_t v = static_cast<uint16_t>(Peek16() >> (16 - n));
  SkipBits(n);
  return v;
}
// True once more bits were consumed than the member's packed data holds.
inline bool InputOverrun() {
  const BitInput& b = v20.bits;
  return b.inPos > b.inDataEnd || (b.inPos == b.inDataEnd && b.inBitOffset != 0);
}
void RefillInput(const DecoderIo& io, bool first);

// ---- Code tables (huffman.cpp) ----
// Builds `table` from one length byte per symbol (low 4 bits count).
void BuildHuffTable(const uint8_t* lengths, HuffTable& table, int size);
// The symbol at the current bit position, consumed. An index past the
// table maps to the table's first entry.
uint16_t DecodeSymbolSlow(const HuffTable& table, uint16_t bits);
// The symbol the next 16 bits `bits` start with, by the search by limits
// from length kFastBits + 1 on (for a prefix whose fast entry is 0); its
// code length goes to `length`. Consumes nothing.
uint16_t LongCodeSymbol(const HuffTable& table, uint16_t bits, uint32_t& length);
inline uint16_t DecodeSymbol(const HuffTable& table) {
  const uint16_t bits = Peek16();
  const uint16_t e = table.fast[bits >> (16 - kFastBits)];
  if (e != 0) {
    SkipBits(e & 15);
    return e >> 4;
  }
  return DecodeSymbolSlow(table, bits);
}
// Reads a table set (LZ or multimedia) with absolute or delta lengths.
void ReadCodeLengths(const DecoderIo& io);
// After the last byte of a member: takes up a table change placed there.
void ReadTrailingTables(const DecoderIo& io);

// ---- Multimedia mode (multimedia.cpp) ----
// The byte for symbol s on the channel of channelIndex; updates its record.
uint8_t PredictAudioByte(uint16_t s);
// After every 32nd byte of a channel: moves the weight whose candidate
// erred least by one (the lowest index wins a tie) and clears the sums.
void AdaptWeights(ChannelPredictor& r);

// ---- The predictor a round at a time (RunAudio) ----
//
// Within one adaptation period a channel's weights are fixed, and its
// output depends only on its own last four differences and the cross delta:
// with d1..d4 the channel's differences, newest first, the shifted history
// is h0 = d1, h1 = d1 - d2, h2 = d2 - d3, h3 = d3 - d4, so
//   w0 h0 + w1 h1 + w2 h2 + w3 h3 + w4 c
//     = (w0 + w1) d1 + (w2 - w1) d2 + (w3 - w2) d3 - w3 d4 + w4 c.
// The byte's difference from the channel's last byte is the signed 8-bit
// value of bits 3..10 of that sum less 8 s (8 prevByte adds a multiple of 8
// and the byte is taken modulo 256). Only bits 3..10 count, so the sum may
// wrap: with every coefficient shifted left by 21 in 32 bits, an arithmetic
// shift right by 24 gives the difference. That, and the trace of what the
// error sums need (each byte's difference, cross delta and symbol), is all
// that runs byte by byte; the sums of a period are added up from the trace,
// 16 (or 8) bytes to a vector, when the period ends.
//
// A run visits the channels in rounds from channel 0 on (the caller takes
// the symbols up to channel 0 one at a time), and stops only between
// rounds; slot k of a run is channel k.
constexpr uint32_t kAudioTraceBytes = 512;  // bytes of a channel traced between rebases
constexpr uint32_t kAudioTraceLead = 8;     // differences kept before the trace (5 used)
constexpr uint32_t kAudioTraceTail = 16;    // vector reads past a channel's last byte
constexpr uint32_t kAdaptPeriod = 32;

// One channel's bytes since the trace's start: delta[kAudioTraceLead + j]
// is the difference of its j-th byte, the entries before the first byte its
// earlier differences; cross[j] is the cross delta that byte saw and
// symbol[j] its symbol taken as a signed 8-bit value (its error term e is 8
// times that).
struct AudioTrace {
  int16_t delta[kAudioTraceLead + kAudioTraceBytes + kAudioTraceTail];
  int16_t cross[kAudioTraceBytes + kAudioTraceTail];
  int8_t symbol[kAudioTraceBytes + kAudioTraceTail];
};

struct AudioSlot {
  ChannelPredictor* record;
  uint32_t coef[5];   // (w0 + w1), (w2 - w1), (w3 - w2), -w3, w4, each << 21
  int32_t d1;         // the newest difference (the older ones are in the trace)
  uint32_t prevByte;  // the last byte, in the low 8 bits
  uint32_t adaptAt;   // the round count after which the channel adapts
  uint32_t summedTo;  // bytes of the trace already in sums
  alignas(16) uint16_t sums[16];  // error sums (11 used) of the period before summedTo
};

struct AudioRun {
  uint32_t count;      // channelCount
  uint32_t rounds;     // rounds in the trace
  uint32_t nextAdapt;  // the smallest adaptAt
  int32_t cross;       // crossDelta
  AudioSlot slots[kMaxChannels];
  AudioTrace traces[kMaxChannels];
};

// Takes the predictors and crossDelta from v20 (channelIndex is 0).
void StartAudioRun(AudioRun& run);
// After round nextAdapt: the slots whose period ended adapt.
void AdaptAudioSlots(AudioRun& run);
// A full trace starts again empty, its sums and last differences kept, its
// bytes counted in the records.
void RebaseAudioRun(AudioRun& run);
// Back to v20 (channelIndex stays 0 after whole rounds).
void FinishAudioRun(AudioRun& run);
// Tests only: the error sums by 256-bit vectors where the processor has
// them (the default), or by 128-bit ones.
void UseWideAudioVectorsForTests(bool wide);

// The difference of a byte with symbol s, from the channel's differences
// newest first and the cross delta c.
inline int32_t NextAudioDifference(const uint32_t* coef, int32_t d1, int32_t d2, int32_t d3, int32_t d4, int32_t c,
                                   uint32_t s) {
  const uint32_t t = coef[0] * static_cast<uint32_t>(d1) + coef[1] * static_cast<uint32_t>(d2) +
                     coef[2] * static_cast<uint32_t>(d3) + coef[3] * static_cast<uint32_t>(d4) - (s << 24) +
                     coef[4] * static_cast<uint32_t>(c);
  return static_cast<int32_t>(t) >> 24;
}

// The trace of a byte at j of its channel.
inline void TraceAudioByte(AudioTrace& t, uint32_t j, int32_t delta, int32_t cross, uint32_t s) {
  t.delta[kAudioTraceLead + j] = static_cast<int16_t>(delta);
  t.cross[j] = static_cast<int16_t>(cross);
  t.symbol[j] = static_cast<int8_t>(s);
}

// The prediction p the next byte of the channel gets, before any update:
// the byte is (p - s) AND 0xFF. The history shifted as the byte will see it
// is h0' = prevDelta, h1' = prevDelta - h0, h2' = h1, h3' = h2.
inline uint8_t ChannelPrediction(const ChannelPredictor& r, int16_t crossDelta) {
  const int16_t* w = r.weights;
  const int16_t h1 = static_cast<int16_t>(r.prevDelta - r.history[0]);
  const int16_t p16 =
      static_cast<int16_t>(8 * r.prevByte + w[0] * r.prevDelta + w[1] * h1 + w[2] * r.history[1] +
                           w[3] * r.history[2] + w[4] * crossDelta);
  return static_cast<uint8_t>((p16 >> 3) & 0xFF);
}

// The error sums of the 11 candidate predictions, in 16 lanes (the first 11
// used): candidate i predicts the difference v[i] = 0, h0, -h0, h1, -h1,
// h2, -h2, h3, -h3, c, -c, and its sum grows by |e - v[i]|, which is
// |s[i] e - u[i]| with u = 0, h0, h0, h1, h1, ..., c, c and the sign s[i]
// of v[i]. All values fit 16 bits: |e| <= 1,024, |v| <= 255. The lanes past
// the 11th take arbitrary sums that nothing reads.
// The history comes in registers: a vector load of the just stored record
// would wait for the stores.
inline void AddPredictionErrors(uint16_t* lanes, const int16_t* h, int16_t c, int16_t e) {
#if defined(__SSE2__)
  const uint64_t packed = uint64_t{static_cast<uint16_t>(h[0])} | uint64_t{static_cast<uint16_t>(h[1])} << 16 |
                          uint64_t{static_cast<uint16_t>(h[2])} << 32 | uint64_t{static_cast<uint16_t>(h[3])} << 48;
  const __m128i hist = _mm_cvtsi64_si128(static_cast<long long>(packed));  // h0 h1 h2 h3
  const __m128i pairs = _mm_unpacklo_epi16(hist, hist);                      // h0 h0 h1 h1 ... h3 h3
  const __m128i uLow = _mm_slli_si128(pairs, 2);                             // 0 h0 h0 h1 h1 h2 h2 h3
  const __m128i uHigh = _mm_insert_epi16(_mm_insert_epi16(_mm_srli_si128(pairs, 14), c, 1), c, 2);  // h3 c c
  const __m128i ev = _mm_set1_epi16(e);
  // s e: e negated where v[i] is a negated value.
  const __m128i negLow = _mm_setr_epi16(0, 0, -1, 0, -1, 0, -1, 0);
  const __m128i negHigh = _mm_setr_epi16(-1, 0, -1, 0, 0, 0, 0, 0);
  const __m128i eLow = _mm_sub_epi16(_mm_xor_si128(ev, negLow), negLow);
  const __m128i eHigh = _mm_sub_epi16(_mm_xor_si128(ev, negHigh), negHigh);
  const __m128i dLow = _mm_sub_epi16(eLow, uLow);
  const __m128i dHigh = _mm_sub_epi16(eHigh, uHigh);
  const __m128i zero = _mm_setzero_si128();
  __m128i* const sums = reinterpret_cast<__m128i*>(lanes);
  _mm_storeu_si128(sums, _mm_add_epi16(_mm_loadu_si128(sums), _mm_max_epi16(dLow, _mm_sub_epi16(zero, dLow))));
  _mm_storeu_si128(sums + 1,
                   _mm_add_epi16(_mm_loadu_si128(sums + 1), _mm_max_epi16(dHigh, _mm_sub_epi16(zero, dHigh))));
#else
  const int16_t v[11] = {0,    h[0], static_cast<int16_t>(-h[0]), h[1], static_cast<int16_t>(-h[1]), h[2],
                         static_cast<int16_t>(-h[2]), h[3], static_cast<int16_t>(-h[3]), c, static_cast<int16_t>(-c)};
  for (int i = 0; i < 11; ++i) {
    const int d = e - v[i];
    lanes[i] = static_cast<uint16_t>(lanes[i] + (d < 0 ? -d : d));
  }
#endif
}

// The step of PredictAudioByte on a given record and cross delta, with the
// record's error sums held apart in 16 lanes (the first 11 used), so that
// they are updated as one vector; the decoding loop keeps records and lanes
// in locals.
inline uint8_t PredictWithLanes(ChannelPredictor& r, uint16_t* lanes, int16_t& crossDelta, uint16_t s) {
  // The history shifted as the byte sees it, in locals, then stored.
  const int16_t h[4] = {r.prevDelta, static_cast<int16_t>(r.prevDelta - r.history[0]), r.history[1], r.history[2]};
  std::memcpy(r.history, h, sizeof h);
  ++r.samplesSeen;
  const int16_t* w = r.weights;
  const int16_t p16 = static_cast<int16_t>(8 * r.prevByte + w[0] * h[0] + w[1] * h[1] + w[2] * h[2] + w[3] * h[3] +
                                           w[4] * crossDelta);
  const unsigned p = static_cast<uint8_t>((p16 >> 3) & 0xFF);
  const uint8_t b = static_cast<uint8_t>((p - s) & 0xFF);
  const int16_t e = static_cast<int16_t>(static_cast<int8_t>(static_cast<uint8_t>(s)) * 8);
  AddPredictionErrors(lanes, h, crossDelta, e);
  const int16_t delta = static_cast<int8_t>(static_cast<uint8_t>(b - r.prevByte));
  r.prevDelta = delta;
  crossDelta = delta;
  r.prevByte = b;
  if (r.samplesSeen % 32 == 0) {
    std::memcpy(r.errorSums, lanes, sizeof r.errorSums);
    AdaptWeights(r);
    std::memset(lanes, 0, 16 * sizeof(uint16_t));
  }
  return b;
}

// PredictAudioByte on a given record and cross delta (the writer runs the
// same predictor).
inline uint8_t PredictChannelByte(ChannelPredictor& r, int16_t& crossDelta, uint16_t s) {
  uint16_t lanes[16] = {};
  std::memcpy(lanes, r.errorSums, sizeof r.errorSums);
  const uint8_t b = PredictWithLanes(r, lanes, crossDelta, s);
  std::memcpy(r.errorSums, lanes, sizeof r.errorSums);
  return b;
}

// Resets what a non-solid start resets: multimedia state, the match
// history of `history`, prevLengths.
void ResetForNonSolid(MatchHistory& history);

// ---- Fixed tables ----
extern const uint8_t kLengthBase[28];
extern const uint8_t kLengthBits[28];
extern const uint32_t kDistBase[48];
extern const uint8_t kDistBits[48];
extern const uint8_t kShortBase[8];
extern const uint8_t kShortBits[8];

// The large decoder's match copy: the match history, and the copy through
// writeBuffer and the slots (the caller counts the length against destLeft).
void CopyMatchPaged(const DecoderIo& io, uint32_t length, uint32_t distance);

#endif
