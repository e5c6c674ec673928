// The version-2.0 stream generator: code tables sent in the stream (absolute
// and delta lengths, every run code), LZ symbols of every kind and the
// multimedia mode with 1 to 4 channels, over the 64 KB ring window or the
// paged window of up to 1 MB.
//
// Its model of the decoder: one flat output history per solid group (a
// distance reaching before the first byte reads 0; a distance of 0 reads
// the byte 65,536 back, as the ring and the paged window both do), the
// lengths of the last table set (zero past its size), the match history
// and the four channel predictors.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "tests/streamgen/codes.h"

namespace streamgen {
namespace {

constexpr int kMainSymbols = 298;
constexpr int kDistSymbols = 48;
constexpr int kRepeatSymbols = 28;
constexpr int kBitLengthSymbols = 19;
// 256 sample symbols and the table change, per channel. Four such tables, 1,028 lengths, are
// larger than the 374 of an LZ set, so they fix the size of the length arrays.
constexpr int kAudioSymbols = 257;
constexpr int kLzTableSize = kMainSymbols + kDistSymbols + kRepeatSymbols;
constexpr int kMaxTableSize = 4 * kAudioSymbols;

// The main table runs: 0-255 literals, 256 repeat of the last match, 257-260 recent distances,
// 261-268 short matches, 269 new tables, 270-297 long matches.
constexpr int kNewTables = 269;
constexpr int kRepeatLast = 256;
constexpr int kAudioNewTables = 256;

// Shared by long matches, which add 3, and recent-distance matches, which add 2. Code 8 has base 8
// and one extra bit, so as a long match it covers lengths 11 and 12 before any bonus for distance.
constexpr std::array<uint32_t, 28> kLengthBase = {0,  1,  2,  3,  4,  5,  6,  7,   8,   10,  12,  14,  16,  20,
                                                  24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr std::array<uint8_t, 28> kLengthBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Bases are for the distance minus 1. The first 32 codes end at 49152 + 16383 + 1 = 65,536, and
// all 48 end at 983040 + 65535 + 1 = 1,048,576, the two values Reach returns.
constexpr std::array<uint32_t, 48> kDistBase = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr std::array<uint8_t, 48> kDistBits = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                               7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                               15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr std::array<uint32_t, 8> kShortBase = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::array<uint8_t, 8> kShortBits = {2, 2, 3, 4, 5, 6, 6, 6};

// Refill thresholds of the decoder's input buffer (8,192 bytes, 32 kept
// on a refill): the main loop, a table read's entry, each code-length
// symbol. The generator replays them to know what the decoder's buffer
// holds at a member's end.
constexpr uint16_t kMainRefill = 8162;
constexpr uint16_t kTableRefill = 8167;
constexpr uint16_t kLengthRefill = 8187;

// One channel of the multimedia mode.
struct Predictor {
  // One weight for each of the four history terms and a fifth for the delta shared between
  // channels. Adaptation keeps each between -17 and 16.
  int16_t weights[5] = {};
  int16_t history[4] = {};
  int16_t prevDelta = 0;
  uint16_t errorSums[11] = {};
  uint16_t samplesSeen = 0;
  uint16_t prevByte = 0;
};

// Turns a coded symbol into its output byte and advances the channel. On a fresh predictor the
// prediction is 0, so symbol 5 gives (0 - 5) & 0xFF = 251 and a delta of -5. crossDelta enters as
// the delta of the last sample of any channel and leaves as this one's.
uint8_t PredictByte(Predictor& r, int16_t& crossDelta, uint8_t s) {
  ++r.samplesSeen;
  int16_t* h = r.history;
  h[3] = h[2];
  h[2] = h[1];
  // This needs the old h[0], so it must come before h[0] is replaced: the result is the change
  // between the last two deltas. The two older terms are shifted first for the same reason.
  h[1] = static_cast<int16_t>(r.prevDelta - h[0]);
  h[0] = r.prevDelta;
  const int16_t* w = r.weights;
  const int16_t sum = static_cast<int16_t>(8 * r.prevByte + w[0] * h[0] + w[1] * h[1] + w[2] * h[2] +
                                           w[3] * h[3] + w[4] * crossDelta);
  // The sum carries a scale of 8, which the shift removes before the prediction is cut to a byte.
  const int p = (sum >> 3) & 0xFF;
  const uint8_t b = static_cast<uint8_t>((p - s) & 0xFF);
  const int e = static_cast<int8_t>(s) * 8;
  // Entry 0 is the plain error; then come pairs with one input subtracted and added. A magnitude
  // is at most 1024 + 255 = 1279, so 32 samples sum to at most 40,928 and fit in 16 bits.
  const int candidates[11] = {e,        e - h[0], e + h[0], e - h[1], e + h[1],          e - h[2],
                              e + h[2], e - h[3], e + h[3], e - crossDelta, e + crossDelta};
  for (int i = 0; i < 11; ++i)
    r.errorSums[i] = static_cast<uint16_t>(r.errorSums[i] + std::abs(static_cast<int16_t>(candidates[i])));
  r.prevDelta = crossDelta = static_cast<int8_t>(b - r.prevByte);
  r.prevByte = b;
  // Every 32 samples the smallest sum decides one adjustment, and ties go to the lower index.
  // Index 3, for example, is the minus case of h[1], so weights[1] goes down by one, and index 4
  // would raise it. Index 0 changes nothing. The sums restart either way.
  if (r.samplesSeen % 32 == 0) {
    int m = 0;
    for (int i = 1; i < 11; ++i)
      if (r.errorSums[i] < r.errorSums[m]) m = i;
    for (uint16_t& e2 : r.errorSums) e2 = 0;
    if (m > 0) {
      int16_t& weight = r.weights[(m - 1) / 2];
      if (m % 2 == 1) {
        if (weight >= -16) --weight;
      } else if (weight < 16) {
        ++weight;
      }
    }
  }
  return b;
}

struct Profile {
  const char* name;
  int minMembers, maxMembers;
  // A range for the least number of bytes in a member. The final match may exceed the drawn size,
  // and a tenth of the members draw 0 to 2 instead.
  uint32_t minSize, maxSize;
  unsigned multimediaPercent;  // of table sets
  unsigned tablePercent;       // per 1,000 LZ symbols: a new table set
  unsigned trailingPercent;    // members ending with a table read
  bool boundaryLiterals;       // the group opens with a repeat and 65,536 literals
  bool far;                    // long matches and far distances dominate
};

constexpr Profile kProfiles[] = {
    {"mixed", 1, 4, 0, 30000, 15, 8, 30, false, false},
    {"multimedia", 1, 4, 0, 20000, 75, 6, 30, false, false},
    {"tables", 2, 6, 0, 3000, 30, 40, 60, false, false},
    {"boundary-literals", 1, 3, 66000, 140000, 10, 2, 30, true, false},
    {"tiny", 3, 8, 0, 6, 20, 100, 50, false, false},
    {"far", 1, 2, 1050000, 1300000, 0, 1, 20, false, true},
    {"large-members", 1, 3, 60000, 160000, 15, 2, 30, false, false},
};

// Twenty consecutive seeds visit every profile the window permits. The far profile needs the large
// window; with the 64 KB one its seed falls through to the mixed profile.
const Profile& ProfileFor(uint32_t seed, bool large) {
  const uint32_t p = seed % 20;
  if (p < 6) return kProfiles[0];
  if (p < 9) return kProfiles[1];
  if (p < 12) return kProfiles[2];
  if (p < 14) return kProfiles[3];
  if (p < 17) return kProfiles[4];
  if (p < 18) return kProfiles[6];
  if (p < 19 && large) return kProfiles[5];
  return kProfiles[0];
}

class V20Generator {
 public:
  // Initialisers run in the order the members are declared, so large_ has to stay declared before
  // profile_, whose choice reads it.
  V20Generator(uint32_t seed, Window window)
      : rng_(seed * 2654435761u + 20), large_(window == Window::kLarge), profile_(ProfileFor(seed, large_)) {
    stream_.version = 20;
    stream_.window = window;
    stream_.dictionaryCode = large_ ? static_cast<uint8_t>(1 + seed % 4) : 0;
    stream_.profile = profile_.name;
  }

  Stream Run() {
    const int members = static_cast<int>(rng_.Range(profile_.minMembers, profile_.maxMembers));
    for (int m = 0; m < members; ++m) GenerateMember(m > 0);
    return stream_;
  }

 private:
  uint32_t Reach() const { return large_ ? 1048576 : 65536; }
  int DistCodes() const { return large_ ? 48 : 32; }
  // Position within a 64 KB block, for both window kinds. The history itself is flat and is not
  // trimmed within a group.
  uint32_t WindowPos() const { return static_cast<uint32_t>(history_.size() % 65536); }

  // Must be called before the bits of the read it stands for are written, because EndMember
  // compares the position at which the decoder would test its buffer.
  void Checkpoint(uint16_t threshold) { checkpoints_.push_back({w_.BitCount(), threshold}); }

  // ---- Table sets --------------------------------------------------------

  std::vector<int> Subset(int from, int to, unsigned percent) {
    std::vector<int> out;
    for (int s = from; s <= to; ++s)
      if (rng_.Chance(percent)) out.push_back(s);
    return out;
  }

  void ChooseLzLengths(uint8_t* lengths) {
    // Literals: a handful to all of them.
    std::vector<int> main;
    const unsigned literalShare = rng_.Pick(std::vector<unsigned>{3, 10, 40, 100});
    main = Subset(0, 255, literalShare);
    // Guarantees at least one literal, since the added series starts at 0. LzStep repeats until
    // some symbol can be sent, and the opening 65,536 literals need one too, so an LZ table
    // without literals would keep them looping.
    if (main.empty() || profile_.boundaryLiterals) {
      for (int s = 0; s < 256; s += static_cast<int>(rng_.Range(1, 40))) main.push_back(s);
      std::sort(main.begin(), main.end());
      // RandomLengths counts code space per list entry, so a symbol listed twice would be charged
      // twice and end up with only the later length.
      main.erase(std::unique(main.begin(), main.end()), main.end());
    }
    const unsigned matchShare = profile_.far ? 100 : rng_.Pick(std::vector<unsigned>{30, 70, 100});
    for (int s = 256; s < kMainSymbols; ++s) {
      const bool wanted = s == kNewTables ? rng_.Chance(85) : rng_.Chance(matchShare);
      if (wanted || (profile_.boundaryLiterals && (s == kRepeatLast || s == 257))) main.push_back(s);
    }
    RandomLengths(rng_, main, lengths);
    // The distance and repeat lists may come out empty. RandomLengths then writes nothing, and the
    // match methods return false for lack of a symbol.
    std::vector<int> dist = Subset(0, DistCodes() - 1, profile_.far ? 100 : rng_.Pick(std::vector<unsigned>{20, 60, 100}));
    // Codes 32-47 may have lengths in a 64 KB table; they are never sent.
    if (!large_ && rng_.Chance(5)) dist.push_back(static_cast<int>(rng_.Range(32, 47)));
    // Moves the symbols to their part of the shared length array: main lengths first, then
    // distances, then repeat lengths.
    for (int& d : dist) d += kMainSymbols;
    RandomLengths(rng_, dist, lengths);
    std::vector<int> rep = Subset(0, kRepeatSymbols - 1, rng_.Pick(std::vector<unsigned>{20, 60, 100}));
    for (int& r : rep) r += kMainSymbols + kDistSymbols;
    RandomLengths(rng_, rep, lengths);
  }

  void ChooseAudioLengths(uint8_t* lengths, int channels) {
    for (int h = 0; h < channels; ++h) {
      std::vector<int> syms = Subset(0, 255, rng_.Pick(std::vector<unsigned>{2, 10, 50, 100}));
      // Every channel keeps at least one sample symbol beside the optional table change, which
      // AudioStep relies on when it looks at the last symbol present.
      if (syms.empty()) syms.push_back(static_cast<int>(rng_.Range(0, 255)));
      if (rng_.Chance(85)) syms.push_back(kAudioNewTables);
      for (int& s : syms) s += h * kAudioSymbols;
      RandomLengths(rng_, syms, lengths);
    }
  }

  struct LengthToken {
    int symbol;
    int count;  // run length for 16-18
  };

  // Writes one table set (the decoder's ReadCodeLengths) and takes it into
  // the model.
  void EmitTables() {
    Checkpoint(kTableRefill);
    const bool mm = rng_.Chance(profile_.multimediaPercent);
    const int channels = mm ? static_cast<int>(rng_.Range(1, 4)) : 1;
    // Delta coding needs an earlier table set in the group, so the first set after ResetGroup is
    // absolute.
    const bool delta = haveTables_ && rng_.Chance(35);
    w_.Put(mm ? 1 : 0, 1);
    w_.Put(delta ? 1 : 0, 1);
    if (mm) w_.Put(static_cast<uint32_t>(channels - 1), 2);
    ++stream_.coverage.channelCounts[mm ? channels : 0];
    const int size = mm ? channels * kAudioSymbols : kLzTableSize;
    uint8_t lengths[kMaxTableSize] = {};
    if (mm) {
      ChooseAudioLengths(lengths, channels);
    } else {
      ChooseLzLengths(lengths);
    }
    // All zeros for an absolute set, so the same subtraction below serves both forms. For delta,
    // an old length 14 and a new length 2 give (2 - 14) & 15 = 4, and 14 + 4 returns to 2 modulo
    // 16.
    uint8_t base[kMaxTableSize] = {};
    if (delta) std::copy(prevLengths_, prevLengths_ + kMaxTableSize, base);

    std::vector<LengthToken> tokens;
    for (int i = 0; i < size;) {
      int zeros = 0;
      while (i + zeros < size && lengths[i + zeros] == 0) ++zeros;
      // Counts how many lengths from here on equal the one just before. At index 0 there is
      // nothing to repeat, so the count stays 0.
      int same = 0;
      if (i > 0)
        while (i + same < size && lengths[i + same] == lengths[i - 1]) ++same;
      const bool atEnd = i + std::max(zeros, same) == size;
      if (zeros >= 11 && rng_.Chance(70)) {
        // A run may go past the table's end when it reaches it.
        int n = static_cast<int>(rng_.Range(11, static_cast<uint32_t>(std::min(zeros, 138))));
        // Only a run that reaches the end of the table may be given a longer count. The position
        // still advances by no more than what is left, so the model ignores the surplus.
        if (i + zeros == size && zeros <= 138 && rng_.Chance(40))
          n = static_cast<int>(rng_.Range(static_cast<uint32_t>(zeros), 138));
        tokens.push_back({18, n});
        i += std::min(n, size - i);
      } else if ((zeros >= 3 || (i + zeros == size && zeros > 0)) && rng_.Chance(60)) {
        int n = static_cast<int>(rng_.Range(3, static_cast<uint32_t>(std::max(3, std::min(zeros, 10)))));
        if (zeros < 3 || (i + zeros == size && zeros <= 10 && rng_.Chance(40)))
          n = static_cast<int>(rng_.Range(static_cast<uint32_t>(std::max(zeros, 3)), 10));
        // A count larger than the run is cut back unless the run ends the table, or it would
        // overwrite lengths that are not zero.
        if (n > zeros && i + zeros != size) n = zeros;
        tokens.push_back({17, n});
        i += std::min(n, size - i);
      } else if ((same >= 3 || (atEnd && same > 0 && i + same == size)) && rng_.Chance(60)) {
        int n = static_cast<int>(rng_.Range(3, static_cast<uint32_t>(std::max(3, std::min(same, 6)))));
        if (n > same && i + same != size) n = same;
        tokens.push_back({16, n});
        i += std::min(n, size - i);
      } else {
        // Only single lengths depend on the previous set. The run symbols stand for final values,
        // so the delta base plays no part in them.
        tokens.push_back({(lengths[i] - base[i]) & 15, 1});
        ++i;
      }
    }
    // The code for the length symbols covers just the symbols used, each once. RandomLengths gives
    // all of them a non-zero length, so every token can be written.
    std::vector<int> used;
    for (const LengthToken& t : tokens)
      if (std::find(used.begin(), used.end(), t.symbol) == used.end()) used.push_back(t.symbol);
    std::sort(used.begin(), used.end());
    uint8_t bitLengths[kBitLengthSymbols] = {};
    RandomLengths(rng_, used, bitLengths);
    for (uint8_t l : bitLengths) w_.Put(l, 4);
    const PrefixCode bitCode = MakeCode(bitLengths, kBitLengthSymbols);
    for (const LengthToken& t : tokens) {
      Checkpoint(kLengthRefill);
      bitCode.Put(w_, t.symbol);
      ++stream_.coverage.lengthSymbols[t.symbol];
      // Counts are sent less their minimum: 3-6 in two bits for symbol 16, 3-10 in three bits for
      // 17 and 11-138 in seven bits for 18.
      if (t.symbol == 16) w_.Put(static_cast<uint32_t>(t.count - 3), 2);
      if (t.symbol == 17) w_.Put(static_cast<uint32_t>(t.count - 3), 3);
      if (t.symbol == 18) w_.Put(static_cast<uint32_t>(t.count - 11), 7);
    }

    // Clearing first matters when a smaller set follows a larger one: lengths beyond the new size
    // become 0, and a later delta set of a larger size subtracts those zeros.
    std::fill(prevLengths_, prevLengths_ + kMaxTableSize, 0);
    std::copy(lengths, lengths + size, prevLengths_);
    haveTables_ = true;
    if (mm && (!multimedia_ || channels != channels_)) ++stream_.coverage.channelChanges;
    multimedia_ = mm;
    if (mm) {
      channels_ = channels;
      // The channel position survives a table change when it still fits, and returns to 0 only
      // when the new set has too few channels.
      if (channel_ >= channels_) channel_ = 0;
      for (int h = 0; h < channels; ++h) audio_[h] = MakeCode(lengths + h * kAudioSymbols, kAudioSymbols);
    } else {
      main_ = MakeCode(lengths, kMainSymbols);
      dist_ = MakeCode(lengths + kMainSymbols, kDistSymbols);
      rep_ = MakeCode(lengths + kMainSymbols + kDistSymbols, kRepeatSymbols);
      NoteLzSymbols();
    }
    ++stream_.coverage.tableReads;
    if (delta) ++stream_.coverage.deltaTables;
  }

  // ---- Output model --------------------------------------------------------

  // Writes a main-table symbol and counts it.
  void PutMain(int s) {
    main_.Put(w_, s);
    ++stream_.coverage.mainSymbols[s];
  }

  void Literal(uint8_t b) {
    history_.push_back(b);
    ++stream_.coverage.literals;
  }

  void Copy(uint32_t length, uint32_t distance) {
    Coverage& c = stream_.coverage;
    // Even an empty copy enters the ring and becomes the previous match, so this comes before the
    // early return. The counter runs freely and is masked on use.
    recent_[recentCount_ & 3] = distance;
    ++recentCount_;
    prevDist_ = distance;
    prevLen_ = length;
    const uint64_t back = distance == 0 ? 65536 : distance;
    if (distance == 0) ++c.zeroDistances;
    if (length == 0) {
      ++c.zeroLengthCopies;
      if (WindowPos() == 0) ++c.emptyAtBoundary;
      return;
    }
    if (large_ && distance == WindowPos() && distance > 0) ++c.distanceIsWritePos;
    if (back > history_.size()) ++c.beforeFirstByte;
    // Copied one byte at a time, so that source and destination may overlap. A distance larger
    // than the history yields zeros until the write position catches up.
    for (uint32_t i = 0; i < length; ++i) {
      const uint64_t pos = history_.size();
      history_.push_back(pos >= back ? history_[pos - back] : 0);
    }
    ++c.matches;
    c.longestMatch = std::max(c.longestMatch, length);
    c.farthestDistance = std::max(c.farthestDistance, static_cast<uint32_t>(back));
    if (WindowPos() == 0) ++c.boundaryEnds;
  }

  // ---- LZ symbols ----------------------------------------------------------

  std::vector<int> MainSymbolsIn(int from, int to) const {
    std::vector<int> out;
    for (int s : main_.present)
      if (s >= from && s <= to) out.push_back(s);
    return out;
  }

  // The symbols of each kind the LZ tables in force can send.
  void NoteLzSymbols() {
    literalSyms_ = MainSymbolsIn(0, 255);
    recentSyms_ = MainSymbolsIn(257, 260);
    shortSyms_ = MainSymbolsIn(261, 268);
    longSyms_ = MainSymbolsIn(270, 297);
    sendableDists_.clear();
    for (int d : dist_.present)
      if (d < DistCodes()) sendableDists_.push_back(d);
  }

  // The decoder lengthens far matches by itself. Code that wants an exact length has to subtract
  // this bonus before choosing a length code.
  uint32_t LongBonus(uint32_t distance) const {
    return (distance >= 0x2000 ? 1 : 0) + (large_ && distance >= 0x40000 ? 1 : 0);
  }
  uint32_t RecentBonus(uint32_t distance) const {
    return (distance >= 0x101 ? 1 : 0) + LongBonus(distance);
  }

  // A distance worth trying: the window's extremes, the write position and
  // its neighbours, the start of the output, or any distance.
  uint32_t TargetDistance() {
    // Bytes of history within the window's reach. A distance of pos lands on the oldest of them,
    // and pos + 1 lands one before the first byte while the history is shorter than the window.
    const uint32_t pos = static_cast<uint32_t>(std::min<size_t>(history_.size(), Reach()));
    const uint32_t p = WindowPos();
    uint32_t d = 1;
    switch (rng_.Range(0, 11)) {
      case 0: d = 1; break;
      case 1: d = 2; break;
      case 2: d = Reach(); break;
      case 3: d = p; break;
      case 4: d = p + 1; break;
      case 5: d = p > 1 ? p - 1 : 1; break;
      case 6: d = 65536; break;
      case 7: d = 65536 + p; break;
      case 8: d = pos; break;
      case 9: d = pos + 1; break;
      case 10: d = rng_.Range(1, Reach()); break;
      default: d = rng_.Range(1, std::max<uint32_t>(pos, 1)); break;
    }
    // Some cases fall outside the window and are pulled in: the write position may be 0, and 65536
    // + p exceeds the small window whenever p is above 0.
    return std::clamp<uint32_t>(d, 1, Reach());
  }

  // Finds the largest base not above distance - 1. Distance 100 gives 99, which lies at or above
  // base 96, so the code is 13 and the extra bits hold 3. The distance must be at least 1.
  int DistCodeOf(uint32_t distance) const {
    for (int d = DistCodes() - 1; d >= 0; --d)
      if (distance - 1 >= kDistBase[d]) return d;
    return 0;
  }

  // Writes a long match (270-297) of length code q; distance code and extra
  // bits from `distance` when its code is in the table, else at random.
  // Returns false when the tables cannot carry one.
  bool LongMatch(int wantLength) {
    const std::vector<int>& syms = longSyms_;
    const std::vector<int>& dists = sendableDists_;
    // Each false return comes before the first bit is written, so a caller may go on to another
    // kind of symbol.
    if (syms.empty() || dists.empty()) return false;
    int d;
    uint32_t extraD;
    const uint32_t target = TargetDistance();
    if (dist_.Has(DistCodeOf(target)) && rng_.Chance(60)) {
      d = DistCodeOf(target);
      extraD = target - 1 - kDistBase[d];
    } else {
      d = rng_.Pick(dists);
      extraD = rng_.Extra(kDistBits[d]);
    }
    uint32_t distance = kDistBase[d] + 1 + extraD;
    // In the 64 KB window the largest distance, 65,536, becomes 0. The masking must come before
    // the length bonus, because distance 0 earns none.
    if (!large_) distance &= 0xFFFF;
    int s = rng_.Pick(syms);
    uint32_t extraL = rng_.Extra(kLengthBits[s - 270]);
    if (wantLength > 0) {
      // An exact length: a code whose range holds it.
      bool found = false;
      for (int cand : syms) {
        const int q = cand - 270;
        // What the extra bits must hold once base, minimum and bonus are taken off. For length 20
        // at distance 0x2000, 20 - 3 - 1 = 16, which is code 12 with extra 0.
        const int64_t e = int64_t{wantLength} - kLengthBase[q] - 3 - LongBonus(distance);
        if (e >= 0 && e < (int64_t{1} << kLengthBits[q])) {
          s = cand;
          extraL = static_cast<uint32_t>(e);
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    const int q = s - 270;
    const uint32_t length = kLengthBase[q] + 3 + extraL + LongBonus(distance);
    PutMain(s);
    w_.Put(extraL, kLengthBits[q]);
    dist_.Put(w_, d);
    ++stream_.coverage.distCodes[d];
    w_.Put(extraD, kDistBits[d]);
    Copy(length, distance);
    return true;
  }

  bool RecentMatch(int wantLength) {
    const std::vector<int>& syms = recentSyms_;
    if (syms.empty() || rep_.present.empty()) return false;
    // Each recent distance has its own bonus, so a length that no repeat code can express with one
    // symbol may be possible with another. Four draws give it that chance.
    for (int attempt = 0; attempt < 4; ++attempt) {
      const int s = rng_.Pick(syms);
      // Symbol 257 takes the newest distance and 260 the oldest of the four.
      const uint32_t distance = recent_[(recentCount_ - static_cast<uint32_t>(s - 256)) & 3];
      int r = rng_.Pick(rep_.present);
      uint32_t extra = rng_.Extra(kLengthBits[r]);
      if (wantLength > 0) {
        bool found = false;
        for (int q : rep_.present) {
          const int64_t e = int64_t{wantLength} - kLengthBase[q] - 2 - RecentBonus(distance);
          if (e >= 0 && e < (int64_t{1} << kLengthBits[q])) {
            r = q;
            extra = static_cast<uint32_t>(e);
            found = true;
            break;
          }
        }
        if (!found) continue;
      }
      PutMain(s);
      rep_.Put(w_, r);
      ++stream_.coverage.repeatCodes[r];
      w_.Put(extra, kLengthBits[r]);
      Copy(kLengthBase[r] + 2 + extra + RecentBonus(distance), distance);
      return true;
    }
    return false;
  }

  bool ShortMatch() {
    const std::vector<int>& syms = shortSyms_;
    if (syms.empty()) return false;
    const int s = rng_.Pick(syms);
    const int j = s - 261;
    const uint32_t extra = rng_.Extra(kShortBits[j]);
    PutMain(s);
    w_.Put(extra, kShortBits[j]);
    // The length is fixed at 2 with no bonus, and the distance ranges from 1 to 256.
    Copy(2, kShortBase[j] + 1 + extra);
    return true;
  }

  // At the start of a group the previous length and distance are both 0, so this writes an empty
  // match. It counts as a completed step even though the output does not grow.
  bool RepeatLast() {
    if (!main_.Has(kRepeatLast)) return false;
    PutMain(kRepeatLast);
    Copy(prevLen_, prevDist_);
    return true;
  }

  bool LiteralSymbol() {
    const std::vector<int>& syms = literalSyms_;
    if (syms.empty()) return false;
    const int s = rng_.Pick(syms);
    PutMain(s);
    Literal(static_cast<uint8_t>(s));
    return true;
  }

  // A match that ends exactly at the next 64 KB boundary of the window.
  bool EndAtBoundary(uint32_t left) {
    // The shortest match that can grow the output exactly this far has length 2, so a single
    // remaining byte takes a literal. Where no candidate fits, LzStep goes on with an ordinary
    // choice.
    if (left == 1) return LiteralSymbol();
    if (left == 2 && rng_.Chance(40) && ShortMatch()) return true;
    if (prevLen_ == left && rng_.Chance(40) && RepeatLast()) return true;
    if (rng_.Chance(50) && RecentMatch(static_cast<int>(left))) return true;
    return LongMatch(static_cast<int>(left));
  }

  void LzStep(unsigned& tablesLeft) {
    const uint32_t left = 65536 - WindowPos();
    if (left <= 261 && rng_.Chance(50) && EndAtBoundary(left)) return;
    // Draws again until some symbol has been written. This ends because each LZ table set contains
    // a literal.
    for (;;) {
      const uint32_t pick = rng_.Range(0, 999);
      // The allowance caps table changes within a member. A change adds no output bytes, and the
      // caller returns at once because all symbol lists have been replaced.
      if (pick < profile_.tablePercent && tablesLeft > 0 && main_.Has(kNewTables)) {
        --tablesLeft;
        PutMain(kNewTables);
        EmitTables();
        return;
      }
      const uint32_t kind = rng_.Range(0, 99);
      const bool done = profile_.far
                            ? (kind < 15 ? LiteralSymbol()
                               : kind < 80 ? LongMatch(0)
                               : kind < 90 ? RecentMatch(0)
                               : kind < 95 ? ShortMatch()
                                           : RepeatLast())
                            : (kind < 45 ? LiteralSymbol()
                               : kind < 70 ? LongMatch(0)
                               : kind < 82 ? RecentMatch(0)
                               : kind < 93 ? ShortMatch()
                                           : RepeatLast());
      if (done) return;
    }
  }

  void AudioStep(unsigned& tablesLeft) {
    const PrefixCode& code = audio_[channel_];
    // `code` refers to a table that EmitTables may replace, so nothing is read through it after
    // that call.
    if (code.Has(kAudioNewTables) && tablesLeft > 0 && rng_.Range(0, 999) < profile_.tablePercent) {
      --tablesLeft;
      code.Put(w_, kAudioNewTables);
      EmitTables();
      return;
    }
    // The symbols are in ascending order, so a table change, if present, is the last one. Leaving
    // it out of the count keeps it from being sent as a sample.
    const size_t count = code.present.size() - (code.present.back() == kAudioNewTables ? 1 : 0);
    if (count == 0) {
      // Only the table change is left in this channel's table.
      code.Put(w_, kAudioNewTables);
      EmitTables();
      return;
    }
    const int s = code.present[rng_.Range(0, static_cast<uint32_t>(count - 1))];
    code.Put(w_, s);
    // Each channel has its own predictor, but the cross delta is shared, so the order of the
    // channels affects the bytes produced. Channels take turns one sample at a time, and a table
    // change does not use up a turn.
    history_.push_back(PredictByte(predictors_[channel_], crossDelta_, static_cast<uint8_t>(s)));
    ++stream_.coverage.multimediaBytes;
    if (++channel_ >= channels_) channel_ = 0;
  }

  // ---- Members -------------------------------------------------------------

  void ResetGroup() {
    history_.clear();
    std::fill(prevLengths_, prevLengths_ + kMaxTableSize, 0);
    haveTables_ = false;
    multimedia_ = false;
    channels_ = 1;
    channel_ = 0;
    crossDelta_ = 0;
    for (Predictor& p : predictors_) p = Predictor{};
    for (uint32_t& d : recent_) d = 0;
    recentCount_ = 0;
    prevDist_ = 0;
    prevLen_ = 0;
  }

  void GenerateMember(bool solid) {
    w_ = BitWriter();
    checkpoints_.clear();
    if (!solid) {
      // The reset must come first, since it clears haveTables_ and so keeps the opening table set
      // from being a delta. Later members send no opening set: they go on with the tables in
      // force.
      ResetGroup();
      EmitTables();
    }
    const size_t start = history_.size();
    uint32_t target = rng_.Range(profile_.minSize, profile_.maxSize);
    if (rng_.Chance(10)) target = rng_.Range(0, 2);
    unsigned tablesLeft = 12;
    // May raise the target, so it has to run before the loop that works towards it.
    if (profile_.boundaryLiterals && !solid) OpenWithBoundaryLiterals(target);
    while (history_.size() - start < target) {
      Checkpoint(kMainRefill);
      if (multimedia_) {
        AudioStep(tablesLeft);
      } else {
        LzStep(tablesLeft);
      }
    }
    EndMember(start, solid);
  }

  // The group opens with a repeat of the empty match at window position 0,
  // then exactly 65,536 literals, then a repeat of the empty match and a
  // match on the zero distances of the history at the boundary.
  void OpenWithBoundaryLiterals(uint32_t& target) {
    if (multimedia_) return;
    // Leaves at least 600 bytes to write past the boundary, so that ordinary matches there can
    // reach back over it.
    target = std::max<uint32_t>(target, 65536 + 600);
    Checkpoint(kMainRefill);
    RepeatLast();
    while (history_.size() < 65536) {
      Checkpoint(kMainRefill);
      LiteralSymbol();
    }
    Checkpoint(kMainRefill);
    RepeatLast();
    Checkpoint(kMainRefill);
    // Literals push no distances, so the ring still holds only zeros. Distance 0 at position
    // 65,536 reads from the very first byte. Nothing is written if the table has no repeat length
    // code.
    RecentMatch(0);
  }

  void EndMember(size_t start, bool solid) {
    // Taken before a trailing symbol is written: the number of bytes fully used up when the last
    // output byte is complete.
    const uint64_t endByte = w_.BitCount() / 8;
    const uint32_t mode = rng_.Range(0, 99);
    bool trailing = false;
    if (mode < profile_.trailingPercent) {
      // A table change after the last byte: the next member starts with it.
      const PrefixCode& code = multimedia_ ? audio_[channel_] : main_;
      const int change = multimedia_ ? kAudioNewTables : kNewTables;
      if (code.Has(change)) {
        code.Put(w_, change);
        EmitTables();
        ++stream_.coverage.trailingTables;
        trailing = true;
      }
    } else if (mode < profile_.trailingPercent + 25) {
      // Any other symbol there is read and dropped.
      const PrefixCode& code = multimedia_ ? audio_[channel_] : main_;
      const int change = multimedia_ ? kAudioNewTables : kNewTables;
      std::vector<int> others;
      for (int s : code.present)
        if (s != change) others.push_back(s);
      if (!others.empty()) {
        // Written without the extra bits a match would have, since nothing after the symbol is
        // used. It also bypasses the coverage counters and the model.
        code.Put(w_, rng_.Pick(others));
        trailing = true;
      }
    }
    uint64_t size = (w_.BitCount() + 7) / 8;
    if (trailing) {
      // The decoder reads the trailing symbol only with 5 bytes left in its
      // buffer, and its buffer holds that only when no refill came up empty.
      uint64_t base = 0;
      // Replays the refills in order. A main loop test at byte 8,163 is above 8,162, so the base
      // moves to 8,160 and the position in the buffer becomes 3. The thresholds all exceed 8,160,
      // so the subtraction cannot go below zero.
      for (const auto& [bit, threshold] : checkpoints_)
        if (bit / 8 - base > threshold) base += 8160;
      // With one refill, base + 33 asks for at least 8,193 bytes, one more than the first full
      // buffer, so that refill has something to read. The existing size is among the candidates,
      // so the padding count below is not negative.
      size = std::max({size, endByte + 5, base > 0 ? base + 33 : 0});
    } else {
      size += rng_.Range(0, 3);
    }
    Member m;
    m.packed = w_.Finish(static_cast<size_t>(size - (w_.BitCount() + 7) / 8));
    // Only this member's share of the group history; earlier bytes remain there as a source for
    // its matches.
    m.expected.assign(history_.begin() + static_cast<std::ptrdiff_t>(start), history_.end());
    m.solid = solid;
    stream_.members.push_back(std::move(m));
  }

  Rng rng_;
  bool large_;
  const Profile& profile_;
  Stream stream_;
  Bytes history_;
  // The table set in force.
  uint8_t prevLengths_[kMaxTableSize] = {};
  bool haveTables_ = false;
  bool multimedia_ = false;
  int channels_ = 1;
  int channel_ = 0;
  PrefixCode main_, dist_, rep_, audio_[4];
  std::vector<int> literalSyms_, recentSyms_, shortSyms_, longSyms_, sendableDists_;
  // Multimedia predictors.
  Predictor predictors_[4];
  // Belongs to all channels together, which is why it stands outside Predictor and is passed by
  // reference.
  int16_t crossDelta_ = 0;
  // Match history.
  uint32_t recent_[4] = {};
  uint32_t recentCount_ = 0;
  uint32_t prevDist_ = 0;
  uint32_t prevLen_ = 0;
  // The member being written and the decoder's refill points in it.
  BitWriter w_;
  std::vector<std::pair<uint64_t, uint16_t>> checkpoints_;
};

}  // namespace

Stream GenerateV20(uint32_t seed, Window window) { return V20Generator(seed, window).Run(); }

}  // namespace streamgen
