// The version-1.5 stream generator: flag bytes, literals in normal and
// stream mode with its escapes, short matches of every code (repeats, the
// far code 14 once enabled, the recent distances, the code-set toggle) and
// long matches with all three length codings, driven by the generator's
// own copy of the adaptive model: the ranked lists, the averages that pick
// the fixed codes, the weights, the distance threshold and the history.
//
// The decoder's choices depend only on the bits a code consumes (the
// generator checks every code word it may send against all the bits that
// could follow it), so the streams decode the same whatever lies in the
// decoder's input buffer past the data.
#include <algorithm>
#include <array>
#include <map>

#include "tests/streamgen/bits.h"

namespace streamgen {
namespace {

// ---- Fixed codes -----------------------------------------------------------

struct LimitCode {
  // Width in bits of the shortest code word. The search in LimitEncoder begins at this width and
  // adds one bit for each limit it passes, so limits[i] belongs to width start + i.
  int start;
  // Exclusive upper bounds for the next 16 bits of input, left-aligned. Two equal neighbours mean
  // that no code word has the second one's width. The closing 0xFFFF ends the search, because the
  // values tested go no higher than 0xFFF0.
  std::vector<uint16_t> limits;
  // The first number of each width, indexed by the width itself and not by the position in limits.
  // In kLengthA the input 0x8000 passes one limit, so the width is 3, and the number is ((0x8000 -
  // 0x8000) >> 13) + bases[3] = 2.
  std::array<uint16_t, 13> bases;
};

const LimitCode kLengthA = {2,
                            {0x8000, 0xA000, 0xC000, 0xD000, 0xE000, 0xEA00, 0xEE00, 0xF000, 0xF200, 0xF200, 0xFFFF},
                            {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32}};
const LimitCode kLengthB = {3,
                            {0xA000, 0xC000, 0xD000, 0xE000, 0xEA00, 0xEE00, 0xF000, 0xF200, 0xF240, 0xFFFF},
                            {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36}};
const LimitCode kPlace0 = {4,
                           {0x8000, 0xC000, 0xE000, 0xF200, 0xF200, 0xF200, 0xF200, 0xF200, 0xFFFF},
                           {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}};
const LimitCode kPlace1 = {5,
                           {0x2000, 0xC000, 0xE000, 0xF000, 0xF200, 0xF200, 0xF7E0, 0xFFFF},
                           {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}};
const LimitCode kPlace2 = {5,
                           {0x1000, 0x2400, 0x8000, 0xC000, 0xFA00, 0xFFFF, 0xFFFF, 0xFFFF},
                           {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}};
const LimitCode kPlace3 = {6,
                           {0x0800, 0x2400, 0xEE00, 0xFE80, 0xFFFF, 0xFFFF, 0xFFFF},
                           {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}};
const LimitCode kPlace4 = {8, {0xFF00, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}};

struct CodeWord {
  uint16_t bits;
  int count;
};

// Every number a fixed code can carry, with the code words for it whose
// meaning no following bit can change.
class LimitEncoder {
 public:
  // Inverts a code by decoding every 12-bit input and noting which number and width come out.
  // Twelve bits are enough because the longest width in these tables is 12.
  explicit LimitEncoder(const LimitCode& code) {
    int number[4096];
    int width[4096];
    for (uint32_t t = 0; t < 4096; ++t) {
      // The low four bits can stay zero: apart from the closing 0xFFFF, the limits are multiples
      // of 16, so those bits cannot change which limit is passed.
      const uint16_t v = static_cast<uint16_t>(t << 4);
      size_t i = 0;
      int n = code.start;
      while (code.limits[i] <= v) {
        ++i;
        ++n;
      }
      // Numbers within a width count up from the previous limit, so that limit has to be
      // subtracted before the shift drops the bits that belong to whatever follows the code word.
      const uint16_t below = i == 0 ? 0 : code.limits[i - 1];
      number[t] = ((v - below) >> (16 - n)) + code.bases[n];
      width[t] = n;
    }
    for (uint32_t t = 0; t < 4096; ++t) {
      const int n = width[t];
      // Clears the bits after the code word. Only the input where they are already zero is
      // handled, so each code word is entered once although up to 2^(12-n) inputs begin with it.
      const uint32_t first = (t >> (12 - n)) << (12 - n);
      if (t != first) continue;
      bool stable = true;
      // Tries every continuation of the code word. If one of them decodes to another number or
      // width, the word is left out, since its meaning would depend on the bits written next.
      for (uint32_t u = first; u < first + (1u << (12 - n)); ++u)
        if (number[u] != number[t] || width[u] != n) stable = false;
      if (stable) words_[number[t]].push_back({static_cast<uint16_t>(t >> (12 - n)), n});
    }
  }
  // The numbers that have a code word; `masked`: as the decoder takes
  // them AND 0xFF (256 then stands for 0).
  std::vector<int> Numbers(bool masked) const {
    // With masking, 0 and 256 give the same value, so a duplicate is dropped and a uniform pick
    // from the list does not favour 0.
    std::vector<int> out;
    for (const auto& [n, w] : words_) {
      const int v = masked ? (n & 0xFF) : n;
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
    return out;
  }
  bool Has(int number, bool masked) const {
    if (words_.count(number)) return true;
    return masked && number == 0 && words_.count(256);
  }
  // The number must have passed Has with the same `masked`, because Pick needs a non-empty list. A
  // masked 0 may be sent by the words of 0 or by those of 256, and the random pick exercises both.
  void Put(Rng& rng, BitWriter& w, int number, bool masked) const {
    std::vector<CodeWord> all;
    if (words_.count(number)) all = words_.at(number);
    if (masked && number == 0 && words_.count(256))
      for (const CodeWord& c : words_.at(256)) all.push_back(c);
    const CodeWord& c = rng.Pick(all);
    w.Put(c.bits, c.count);
  }

 private:
  std::map<int, std::vector<CodeWord>> words_;
};

// Short-match length codes: the two sets and the code words that decode to
// k whatever follows, for each setting of the code-set toggle.
struct ShortSet {
  // Width of each code; ShortBits adds one for altSlot while the toggle is on. The pattern is
  // left-aligned in its byte, so the bits to send are pattern >> (8 - width).
  std::array<int, 15> bits;
  std::array<uint8_t, 15> pattern;
  int altSlot;  // the code that takes 4 bits while the toggle is on
};
const ShortSet kSetA = {{1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4},
                        {0x00, 0xA0, 0xD0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF, 0xC0, 0x80, 0x90, 0x98, 0x9C, 0xB0},
                        1};
const ShortSet kSetB = {{2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4},
                        {0x00, 0x40, 0x60, 0xA0, 0xD0, 0xE0, 0xF0, 0xF8, 0xFC, 0xC0, 0x80, 0x90, 0x98, 0x9C, 0xB0},
                        3};

int ShortBits(const ShortSet& set, int k, bool alt) { return set.bits[k] + (alt && k == set.altSlot ? 1 : 0); }

// Returns the first code whose leading bits match, so a lower index wins when two patterns
// overlap, and 15 when nothing matches. In set A with the toggle off, 0xB0 begins with 101 and is
// taken as code 1, not as code 14.
int LowestShortCode(const ShortSet& set, bool alt, uint8_t next8) {
  for (int k = 0; k < 15; ++k) {
    const int n = ShortBits(set, k, alt);
    if ((next8 >> (8 - n)) == (set.pattern[k] >> (8 - n))) return k;
  }
  return 15;
}

// The codes k that can be sent with this set and toggle.
std::vector<int> SendableShortCodes(const ShortSet& set, bool alt) {
  // Tests each code against all values of the bits after it. Code 14 drops out while the toggle is
  // off, because code 1 of set A or code 3 of set B claims its first three bits. With the toggle
  // on, those codes need 1010, and 1011 is free for code 14.
  std::vector<int> out;
  for (int k = 0; k < 15; ++k) {
    const int n = ShortBits(set, k, alt);
    const uint8_t top = static_cast<uint8_t>(set.pattern[k] >> (8 - n) << (8 - n));
    bool ok = true;
    for (uint32_t low = 0; low < (1u << (8 - n)); ++low)
      if (LowestShortCode(set, alt, static_cast<uint8_t>(top | low)) != k) ok = false;
    if (ok) out.push_back(k);
  }
  return out;
}

// ---- The adaptive model ------------------------------------------------------

struct Ranks {
  // The value sits in the high byte and the class in the low byte. classNext[g] is the place where
  // the next entry leaving class g is put.
  uint16_t entry[256] = {};
  uint8_t classNext[256] = {};
};

// Gives places 0-31 class 7, places 32-63 class 6 and so on down to class 0 at 224-255, and points
// each class at the first place of its block. The values keep their order; only classes and
// pointers change.
void ResetRankClasses(Ranks& r) {
  for (int i = 0; i < 256; ++i) r.entry[i] = static_cast<uint16_t>((r.entry[i] & 0xFF00) | (7 - i / 32));
  for (uint8_t& c : r.classNext) c = 0;
  for (int g = 0; g < 7; ++g) r.classNext[g] = static_cast<uint8_t>((7 - g) * 32);
}

// Promotes the entry at place; literal lists reset their classes before a
// class would pass 0xA1, the others before one would wrap.
uint16_t Promote(Ranks& r, int place, bool literal) {
  // Swaps the entry with the one at its class pointer and raises its class by one. In a fresh
  // literal list the first use of place 50 has class 0 and pointer 0, so it trades with place 0.
  // After a reset no class is above 7, so the second pass returns. The result is the entry as it
  // was before the swap.
  for (;;) {
    const uint16_t e = r.entry[place];
    const int g = e & 0xFF;
    if ((literal && g + 1 > 0xA1) || (!literal && g == 0xFF)) {
      ResetRankClasses(r);
      continue;
    }
    const uint8_t q = r.classNext[g];
    r.classNext[g] = static_cast<uint8_t>(q + 1);
    r.entry[place] = r.entry[q];
    r.entry[q] = static_cast<uint16_t>((e & 0xFF00) | ((g + 1) & 0xFF));
    return e;
  }
}

int ValueAt(const Ranks& r, int place) { return r.entry[place] >> 8; }
// A linear search is enough: each list starts as a permutation of the 256 byte values and Promote
// only swaps entries, so every byte value is found at exactly one place.
int PlaceOf(const Ranks& r, int value) {
  for (int i = 0; i < 256; ++i)
    if (ValueAt(r, i) == value) return i;
  return 0;
}

// A decaying sum whose decay is taken after the sample is added: 32 with sample 8 and shift 5
// gives 40 - 1 = 39. With shift 8 a steady sample settles near 255 times itself, so the high byte
// is roughly the mean place.
void Average(uint16_t& avg, int sample, int shift) {
  avg = static_cast<uint16_t>(avg + sample);
  avg = static_cast<uint16_t>(avg - (avg >> shift));
}

// From 0x80 a weight climbs by 16 to 0xF0. The next raise would reach 256, so it falls back to
// 0x90 and the other weight is halved instead, which keeps their order meaningful within one byte.
void Raise(uint8_t& weight, uint8_t& other) {
  if (weight + 16 > 255) {
    weight = 0x90;
    other = static_cast<uint8_t>(other / 2);
  } else {
    weight = static_cast<uint8_t>(weight + 16);
  }
}

struct Model {
  Ranks literals, longDist, flags;
  uint8_t shortDist[256] = {};
  uint16_t literalPlaceAvg = 0x3500;
  uint16_t longPlaceAvg = 0;
  uint16_t shortLenAvg = 0;
  uint16_t longLenAvg = 0;
  uint16_t nearScore = 0;
  uint8_t literalRun = 0;
  bool streamMode = false;
  uint8_t literalWeight = 0x80;
  uint8_t matchWeight = 0x80;
  uint16_t distThreshold = 0x2001;
  bool alt = false;
  uint8_t repeatState = 0;
  uint16_t recent[4] = {};
  uint32_t recentCount = 0;
  uint16_t prevDist = 0;
  uint16_t prevLen = 0;
  uint8_t flagByte = 0;
  int flagBitsLeft = 0;
};

// Literal and flag lists begin with every entry in class 0, while longDist gets the block classes
// from ResetRankClasses. The flag list starts with value 0 at place 0 and then counts down from
// 255, so value 0xFF is at place 1.
void FreshModel(Model& m) {
  m = Model{};
  for (int i = 0; i < 256; ++i) {
    m.literals.entry[i] = static_cast<uint16_t>(i << 8);
    m.longDist.entry[i] = static_cast<uint16_t>(i << 8);
    m.flags.entry[i] = static_cast<uint16_t>(((256 - i) & 0xFF) << 8);
    m.shortDist[i] = static_cast<uint8_t>(i);
  }
  ResetRankClasses(m.longDist);
}

struct Profile {
  const char* name;
  int minMembers, maxMembers;
  uint32_t minSize, maxSize;
  // The three flag shares are tested as a running total against one draw from 0 to 99, so their
  // sum must not pass 100. What remains goes to flag bytes at random places.
  unsigned literalFlags;  // flag bytes chosen to make literals, percent
  unsigned shortFlags;    // flag bytes of all short matches, percent
  unsigned longFlags;     // flag bytes chosen to make long matches, percent
  unsigned nearLong;      // long matches of coded length 0 at a near distance, percent
};

constexpr Profile kProfiles[] = {
    {"mixed", 1, 3, 0, 20000, 20, 20, 0, 5},
    {"literal-runs", 1, 3, 0, 20000, 65, 10, 0, 5},
    {"short-matches", 1, 3, 0, 12000, 10, 60, 0, 5},
    {"tiny", 3, 8, 0, 5, 20, 30, 0, 5},
    {"wrapping", 1, 2, 66000, 150000, 25, 20, 0, 5},
    // Long matches of coded length 0 close by raise the near score until
    // the distance threshold moves up.
    {"near-long", 1, 2, 20000, 60000, 5, 5, 75, 85},
};

// Any twelve consecutive seeds visit every profile. Remainders 0-2 and 11 all give the mixed one.
const Profile& ProfileFor(uint32_t seed) {
  const uint32_t p = seed % 12;
  if (p < 3) return kProfiles[0];
  if (p < 5) return kProfiles[1];
  if (p < 7) return kProfiles[2];
  if (p < 9) return kProfiles[3];
  if (p < 10) return kProfiles[4];
  if (p < 11) return kProfiles[5];
  return kProfiles[0];
}

class V15Generator {
 public:
  // The multiplier is odd, so different seeds give the engine different starting values. The
  // sendable short codes are worked out once per set and toggle state, since they depend on
  // nothing else.
  explicit V15Generator(uint32_t seed)
      : rng_(seed * 2246822519u + 15),
        profile_(ProfileFor(seed)),
        lengthA_(kLengthA),
        lengthB_(kLengthB),
        place_{LimitEncoder(kPlace0), LimitEncoder(kPlace1), LimitEncoder(kPlace2), LimitEncoder(kPlace3),
               LimitEncoder(kPlace4)} {
    stream_.version = 15;
    stream_.window = Window::k64K;
    stream_.profile = profile_.name;
    for (int set = 0; set < 2; ++set)
      for (int alt = 0; alt < 2; ++alt) shortCodes_[set][alt] = SendableShortCodes(set ? kSetB : kSetA, alt != 0);
  }

  Stream Run() {
    const int members = static_cast<int>(rng_.Range(profile_.minMembers, profile_.maxMembers));
    for (int i = 0; i < members; ++i) GenerateMember(i > 0);
    return stream_;
  }

 private:
  // ---- Output ------------------------------------------------------------

  void Copy(uint16_t length, uint16_t distance, int how) {  // how: 0 push, 1 keep, 2 bare
    // Only a pushed distance enters the four-slot ring. Kept copies leave the ring alone but
    // become the previous match, and bare ones change nothing but the output. This bookkeeping
    // comes before the empty-copy return, so a copy of length 0 still updates it.
    if (how == 0) {
      m_.recent[m_.recentCount & 3] = distance;
      m_.recentCount = (m_.recentCount + 1) & 3;
    }
    if (how != 2) {
      m_.literalRun = 0;
      m_.prevLen = length;
      m_.prevDist = distance;
    }
    Coverage& c = stream_.coverage;
    const size_t back = distance == 0 ? 65536 : distance;
    if (distance == 0) ++c.zeroDistances;
    if (length == 0) {
      ++c.zeroLengthCopies;
      if (history_.size() % 65536 == 0) ++c.emptyAtBoundary;
      return;
    }
    if (back > history_.size()) ++c.beforeFirstByte;
    // Byte by byte, so a copy may read what it has just written: distance 1 repeats the last byte.
    // Positions before the start of the history read as 0.
    for (int i = 0; i < length; ++i) {
      const size_t pos = history_.size();
      history_.push_back(pos >= back ? history_[pos - back] : 0);
    }
    ++c.matches;
    c.longestMatch = std::max<uint32_t>(c.longestMatch, length);
    c.farthestDistance = std::max<uint32_t>(c.farthestDistance, static_cast<uint32_t>(back));
    if (history_.size() % 65536 == 0) ++c.boundaryEnds;
  }

  // ---- Codes ---------------------------------------------------------------

  int LiteralCodeIndex() const {
    // The high byte tracks the mean place of recent literals, so higher averages select codes
    // built for higher places. The starting value 0x3500 selects code 1.
    const int high = m_.literalPlaceAvg >> 8;
    if (high < 0x0E) return 0;
    if (high < 0x36) return 1;
    if (high < 0x5E) return 2;
    if (high < 0x76) return 3;
    return 4;
  }
  const LimitEncoder& LiteralCode() {
    ++stream_.coverage.literalCodes[LiteralCodeIndex()];
    return place_[LiteralCodeIndex()];
  }
  int LongPlaceIndex() const {
    const int high = m_.longPlaceAvg >> 8;
    if (high > 0x28) return 2;
    if (high > 0x06) return 1;
    return 0;
  }

  // A number the code can carry, as the decoder masks it: mostly below the
  // member's current ceiling, so that the averages wander over their range.
  int PickNumber(const LimitEncoder& code, bool masked, int ceiling) {
    // After eight misses any number the code can send is taken, even one above the ceiling, so the
    // result always has a code word.
    for (int attempt = 0; attempt < 8; ++attempt) {
      const int n = static_cast<int>(rng_.Range(0, static_cast<uint32_t>(ceiling)));
      if (code.Has(n, masked)) return n;
    }
    return rng_.Pick(code.Numbers(masked));
  }

  // ---- Flags ---------------------------------------------------------------

  void EmitFlagByte() {
    int place;
    const uint32_t kind = rng_.Range(0, 99);
    if (kind < profile_.literalFlags) {
      // Literal steps throughout: all ones when a 1 means a literal, else
      // pairs 01.
      place = PlaceOf(m_.flags, m_.matchWeight > m_.literalWeight ? 0x55 : 0xFF);
    } else if (kind < profile_.literalFlags + profile_.shortFlags) {
      place = PlaceOf(m_.flags, 0x00);
    } else if (kind < profile_.literalFlags + profile_.shortFlags + profile_.longFlags) {
      // Long matches throughout: the other way round from literals.
      place = PlaceOf(m_.flags, m_.matchWeight > m_.literalWeight ? 0xFF : 0x55);
    } else {
      place = static_cast<int>(rng_.Range(0, 255));
    }
    if (!place_[2].Has(place, true)) place = rng_.Pick(place_[2].Numbers(true));
    place_[2].Put(rng_, w_, place, true);
    m_.flagByte = static_cast<uint8_t>(ValueAt(m_.flags, place));
    Promote(m_.flags, place, false);
  }

  int TakeFlag() {
    // The counter is lowered first. GenerateMember sets it to 8 after the first flag byte, which
    // gives eight flags before it drops below zero. Here it becomes 7, because one flag of the new
    // byte is used at once. The new byte's code is written at exactly the point where its first
    // flag is needed.
    if (--m_.flagBitsLeft < 0) {
      EmitFlagByte();
      m_.flagBitsLeft = 7;
    }
    const int bit = m_.flagByte >> 7;
    m_.flagByte = static_cast<uint8_t>(m_.flagByte << 1);
    return bit;
  }

  // ---- Steps ---------------------------------------------------------------

  void CommonLiteral(int place) {
    // The place must still be the one before promotion when the value is read, since Promote moves
    // the entry. Callers choose their code before this average changes.
    Average(m_.literalPlaceAvg, place, 8);
    Raise(m_.literalWeight, m_.matchWeight);
    history_.push_back(static_cast<uint8_t>(ValueAt(m_.literals, place)));
    Promote(m_.literals, place, true);
    ++stream_.coverage.literals;
  }

  void NormalLiteral() {
    const LimitEncoder& code = LiteralCode();
    const int p = PickNumber(code, true, ceiling_);
    code.Put(rng_, w_, p, true);
    // Tested before the run is incremented, so at least 16 literals must precede this one, and it
    // must also have used the last flag of its byte. Stream mode takes no flags, so the first step
    // after leaving it starts a new flag byte.
    if (m_.literalRun >= 16 && m_.flagBitsLeft == 0) {
      m_.streamMode = true;
      ++stream_.coverage.streamModeEntries;
    }
    ++m_.literalRun;
    CommonLiteral(p);
  }

  void StreamStep() {
    const LimitEncoder& code = LiteralCode();
    const uint32_t kind = rng_.Range(0, 99);
    if (kind < 12 && code.Has(0, false)) {
      code.Put(rng_, w_, 0, false);
      ++stream_.coverage.escapes;
      if (rng_.Chance(60)) {
        w_.Put(1, 1);
        m_.literalRun = 0;
        m_.streamMode = false;
        return;
      }
      w_.Put(0, 1);
      const bool four = rng_.Chance(50);
      // One bit picks length 3 or 4, then a place number and five low bits form the distance, at
      // most 255 * 32 + 31 = 8191. When all are zero the distance is 0, which Copy takes as 65,536
      // back.
      w_.Put(four ? 1 : 0, 1);
      const int d = PickNumber(place_[2], true, 255);
      place_[2].Put(rng_, w_, d, true);
      const uint32_t low = rng_.Extra(5);
      w_.Put(low, 5);
      Copy(four ? 4 : 3, static_cast<uint16_t>(d * 32 + low), 2);
      return;
    }
    int p = PickNumber(code, false, std::min(ceiling_ + 1, 256));
    // Number 0 is the escape here, so literal places are sent one higher and 256 stands for place
    // 255. That is why the numbers are unmasked and a drawn 0 has to be replaced.
    if (p == 0) p = code.Has(1, false) ? 1 : rng_.Pick(code.Numbers(false));
    if (p == 0) return StreamStep();
    code.Put(rng_, w_, p, false);
    CommonLiteral(p - 1);
  }

  void PutLengthNumber(const LimitEncoder& code, int v) { code.Put(rng_, w_, v, false); }

  void ShortMatch() {
    // After two short codes 9 without another short code between them, one extra bit comes first:
    // 1 repeats the previous match and leaves the state at 2, and 0 leads on to an ordinary short
    // code.
    if (m_.repeatState == 2) {
      if (rng_.Chance(35)) {
        w_.Put(1, 1);
        Copy(m_.prevLen, m_.prevDist, 1);
        return;
      }
      w_.Put(0, 1);
    }
    const bool setB = m_.shortLenAvg >= 37;
    const ShortSet& set = setB ? kSetB : kSetA;
    const std::vector<int>& codes = shortCodes_[setB][m_.alt];
    int k = rng_.Pick(codes);
    // Near the window's wrap, a length that ends exactly at it.
    const size_t left = 65536 - history_.size() % 65536;
    // Codes 0-8 give lengths 2-10, so with 7 bytes left before the boundary, code 5 lands exactly
    // on it. The code must also be sendable in the present set.
    if (left >= 2 && left <= 10 && rng_.Chance(70) &&
        std::find(codes.begin(), codes.end(), static_cast<int>(left - 2)) != codes.end())
      k = static_cast<int>(left - 2);
    ++(setB ? stream_.coverage.shortCodesB : stream_.coverage.shortCodesA)[k];
    if (k == 10 && rng_.Chance(15)) {
      // The code-set toggle: code 10 with length number 255.
      w_.Put(set.pattern[k] >> (8 - ShortBits(set, k, m_.alt)), ShortBits(set, k, m_.alt));
      m_.repeatState = 0;
      PutLengthNumber(lengthA_, 255);
      m_.alt = !m_.alt;
      ++stream_.coverage.altToggles;
      return;
    }
    w_.Put(set.pattern[k] >> (8 - ShortBits(set, k, m_.alt)), ShortBits(set, k, m_.alt));
    if (k == 9) {
      ++m_.repeatState;
      Copy(m_.prevLen, m_.prevDist, 1);
      return;
    }
    m_.repeatState = 0;
    if (k == 14) {
      const int v = PickNumber(lengthB_, false, 255);
      PutLengthNumber(lengthB_, v);
      const uint32_t low = rng_.Extra(15);
      w_.Put(low, 15);
      Copy(static_cast<uint16_t>(v + 5), static_cast<uint16_t>(0x8000 + low), 1);
      return;
    }
    if (k >= 10) {
      // Code 10 takes the newest distance and code 13 the oldest of the four. Slots not yet filled
      // hold 0.
      const uint16_t distance = m_.recent[(m_.recentCount - static_cast<uint32_t>(k - 9)) & 3];
      int v = PickNumber(lengthA_, false, 253);
      // Length number 255 after code 10 means the toggle, so an ordinary match keeps to 253 or
      // less. The distance adds up to two more to the length, and the number written does not
      // include them.
      if (v >= 254) v = 0;
      PutLengthNumber(lengthA_, v);
      int length = v + 2;
      if (distance >= 257) ++length;
      if (distance >= m_.distThreshold) ++length;
      Copy(static_cast<uint16_t>(length), distance, 0);
      return;
    }
    Average(m_.shortLenAvg, k, 4);
    const int p = PickNumber(place_[2], true, 255);
    place_[2].Put(rng_, w_, p, true);
    const uint8_t d = m_.shortDist[p];
    // The used distance moves up a single place. It is read before the swap, and the value stored
    // is one less than the distance.
    if (p > 0) std::swap(m_.shortDist[p], m_.shortDist[p - 1]);
    Copy(static_cast<uint16_t>(k + 2), static_cast<uint16_t>(d + 1), 0);
  }

  void LongMatch() {
    Raise(m_.matchWeight, m_.literalWeight);
    // Kept from before this match is averaged in, because the threshold rule further down compares
    // the older value.
    const uint16_t savedLenAvg = m_.longLenAvg;
    const bool nearZero = rng_.Chance(profile_.nearLong);
    int length;
    ++stream_.coverage.longLengthCodings[m_.longLenAvg >= 122 ? 2 : m_.longLenAvg >= 64 ? 1 : 0];
    if (m_.longLenAvg >= 122) {
      length = nearZero ? 0 : PickNumber(lengthB_, false, 255);
      PutLengthNumber(lengthB_, length);
    } else if (m_.longLenAvg >= 64) {
      length = nearZero ? 0 : PickNumber(lengthA_, false, 255);
      PutLengthNumber(lengthA_, length);
    } else if (nearZero) {
      length = 0;
      w_.Put(1, 1);
    } else if (rng_.Chance(75)) {
      // n zero bits and a one.
      length = static_cast<int>(rng_.Range(0, 7));
      // Writes `length` zero bits and then a one: length 3 becomes 0001. With at most seven zeros
      // it cannot be confused with the 16-bit form, whose first eight bits are all zero for
      // lengths up to 255.
      w_.Put(1, length + 1);
    } else {
      length = static_cast<int>(rng_.Range(0, 255));
      w_.Put(static_cast<uint32_t>(length), 16);
    }
    Average(m_.longLenAvg, length, 5);
    const LimitEncoder& code = place_[LongPlaceIndex()];
    ++stream_.coverage.longPlaceCodes[LongPlaceIndex()];
    int p;
    uint32_t low = rng_.Extra(7);
    if (nearZero && code.Has(PlaceOf(m_.longDist, 0), true)) {
      // A high part up to 0x3F keeps the distance at 8191 or below, under both values the
      // threshold takes, so the match raises the near score. If that place has no code word, the
      // place of value 0, checked above, is used.
      p = PlaceOf(m_.longDist, static_cast<int>(rng_.Range(0, 0x3F)));
      if (!code.Has(p, true)) p = PlaceOf(m_.longDist, 0);
    } else if (rng_.Chance(40)) {
      // A chosen distance: the place that holds its high part.
      const uint32_t want = rng_.Pick(std::vector<uint32_t>{0, 1, 127, 128, 256, 257, 0x2000, 0x2001, 0x7F00,
                                                            0x7FFF, rng_.Range(0, 0x7FFF)});
      // The list's values sit on either side of the rules below: 256 and 257 around the extra 8,
      // 0x2000 and 0x2001 around the lower threshold. The high part is looked up by value because
      // its place moves with each use.
      p = PlaceOf(m_.longDist, static_cast<int>(want >> 7));
      low = want & 127;
      if (!code.Has(p, true)) p = PickNumber(code, true, ceiling_);
    } else {
      p = PickNumber(code, true, ceiling_);
    }
    code.Put(rng_, w_, p, true);
    Average(m_.longPlaceAvg, p, 8);
    const uint16_t e = Promote(m_.longDist, p, false);
    w_.Put(low, 7);
    const uint16_t distance = static_cast<uint16_t>(((e >> 8) << 7) + low);
    const uint16_t savedScore = m_.nearScore;
    // Coded lengths 1 and 4 leave the score alone. Adding 1 with shift 8 raises it step by step
    // until it stays at 255, where 256 - 1 gives 255 again.
    if (length != 1 && length != 4) {
      if (length == 0 && distance <= m_.distThreshold) {
        Average(m_.nearScore, 1, 8);
      } else if (m_.nearScore > 0) {
        --m_.nearScore;
      }
    }
    length += 3;
    // This match is measured against the old threshold; the new one counts from the next match. A
    // coded length 0 at distance 100 becomes 0 + 3 + 8 = 11.
    if (distance >= m_.distThreshold) ++length;
    m_.distThreshold = (savedScore > 0xB0 || (m_.literalPlaceAvg >= 0x2A00 && savedLenAvg < 0x40)) ? 0x7F00 : 0x2001;
    if (distance <= 256) length += 8;
    Copy(static_cast<uint16_t>(length), distance, 0);
  }

  void Step() {
    // Flag 1 stands for whichever of literal and long match has the greater weight, 01 for the
    // other and 00 for a short match. Equal weights, as at the start, favour the literal.
    if (m_.streamMode) return StreamStep();
    if (TakeFlag() == 1) {
      if (m_.matchWeight > m_.literalWeight) return LongMatch();
      return NormalLiteral();
    }
    if (TakeFlag() == 1) {
      if (m_.matchWeight > m_.literalWeight) return NormalLiteral();
      return LongMatch();
    }
    ShortMatch();
  }

  void GenerateMember(bool solid) {
    w_ = BitWriter();
    if (!solid) {
      FreshModel(m_);
      history_.clear();
    }
    // These three start afresh in every member, also inside a solid group. The lists, averages,
    // weights and history carry over.
    m_.flagByte = 0;
    m_.streamMode = false;
    m_.repeatState = 0;
    const size_t start = history_.size();
    uint32_t target = rng_.Range(profile_.minSize, profile_.maxSize);
    if (rng_.Chance(10)) target = rng_.Range(0, 2);
    Member member;
    member.solid = solid;
    if (target == 0) {
      // Nothing is read: whatever bytes the member holds stay unread.
      const uint32_t junk = rng_.Range(0, 12);
      for (uint32_t i = 0; i < junk; ++i) member.packed.push_back(static_cast<uint8_t>(rng_.Range(0, 255)));
      stream_.members.push_back(std::move(member));
      return;
    }
    EmitFlagByte();
    m_.flagBitsLeft = 8;
    uint32_t untilCeilingChange = 0;
    // The target is a minimum: the last match may run past it, and the expected bytes include the
    // excess.
    while (history_.size() - start < target) {
      if (untilCeilingChange-- == 0) {
        ceiling_ = static_cast<int>(rng_.Pick(std::vector<uint32_t>{0, 2, 8, 30, 80, 160, 255}));
        untilCeilingChange = rng_.Range(50, 2000);
      }
      Step();
    }
    member.packed = w_.Finish(rng_.Range(0, 3));
    member.expected.assign(history_.begin() + static_cast<std::ptrdiff_t>(start), history_.end());
    stream_.members.push_back(std::move(member));
  }

  // All choices draw from this one engine, so a seed reproduces its stream, and adding or moving a
  // single draw changes everything after it.
  Rng rng_;
  const Profile& profile_;
  LimitEncoder lengthA_, lengthB_;
  LimitEncoder place_[5];
  std::vector<int> shortCodes_[2][2];
  Stream stream_;
  Model m_;
  Bytes history_;
  BitWriter w_;
  int ceiling_ = 255;
};

}  // namespace

Stream GenerateV15(uint32_t seed) { return V15Generator(seed).Run(); }

}  // namespace streamgen
