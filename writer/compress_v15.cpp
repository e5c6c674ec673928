// Version-1.5 compressor: a greedy hash-chain match finder over the window,
// and an emitter that mirrors every model step of the decoder.
#include "writer/compress_v15.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "writer/bit_writer.h"

V15CompressorState v15Compressor;

void ResetV15Compressor() {
  v15Compressor = V15CompressorState{};
  ResetV15Model(v15Compressor.model);
}

namespace {

constexpr uint32_t kWindowSize = 65536;
constexpr uint16_t kMaxLongDist = 0x7FFF;   // 8-bit list value and 7 bits
constexpr uint16_t kMaxBareDist = 255 * 32 + 31;
constexpr unsigned kMaxRecentV = 253;       // 254 and 255 are not sent
// Hash-chain positions tried per byte: deep for compression, shallow for
// the exercise mode, which picks among a few candidates anyway.
constexpr unsigned kChainDepth = 512;
constexpr unsigned kExerciseChainDepth = 48;

// ---------------------------------------------------------------------------
// Fixed codes, inverted: the shortest bit string for every number.

struct CodeTable {
  uint16_t code[257] = {};
  uint8_t bits[257] = {};  // 0: the number has no code
};

CodeTable Invert(const FixedCode& fixed) {
  CodeTable t;
  for (uint32_t v = 0; v <= 0xFFF0; v += 16) {
    uint8_t n = 0;
    const uint16_t value = DecodeByLimits(static_cast<uint16_t>(v), fixed, &n);
    if (value > 256) continue;
    if (t.bits[value] == 0 || n < t.bits[value]) {
      t.bits[value] = n;
      t.code[value] = static_cast<uint16_t>(v >> (16 - n));
    }
  }
  return t;
}

const CodeTable& TableOf(const FixedCode& fixed) {
  static const std::array<CodeTable, 7> tables = {
      Invert(lengthCodeA), Invert(lengthCodeB), Invert(placeCode0), Invert(placeCode1),
      Invert(placeCode2),  Invert(placeCode3),  Invert(placeCode4)};
  const FixedCode* all[7] = {&lengthCodeA, &lengthCodeB, &placeCode0, &placeCode1,
                             &placeCode2,  &placeCode3,  &placeCode4};
  for (unsigned i = 0; i < 7; ++i) {
    if (all[i] == &fixed) return tables[i];
  }
  return tables[0];
}

unsigned CodeBits(const FixedCode& fixed, unsigned value) { return TableOf(fixed).bits[value]; }

// ---------------------------------------------------------------------------
// One step as the emitter takes it.

enum class StepKind {
  kLiteral,
  kShort,    // codes 0-8: length 2..10, distance 1..256
  kRepeat,   // code 9, or the repeat bit at repeatState 2
  kRecent,   // codes 10-13
  kFar,      // code 14
  kToggle,   // code 10 with 255
  kLong,
  kStreamExit,
  kBare,
};

struct Step {
  StepKind kind = StepKind::kLiteral;
  uint16_t length = 1;
  uint16_t distance = 0;
  uint8_t recent = 0;   // 1..4 for kRecent
  bool wide = false;    // kLong, unary coding: 16-bit form for a small length
};

class Session {
 public:
  // The window and hash chains a session uses, handed from one member's
  // session to the next so that they are allocated once.
  struct Buffers {
    std::vector<uint8_t> buf;
    std::vector<int32_t> head, prev, lastPair;
  };

  Session(V15CompressorState& state, V15Mode mode, Buffers* spare) : st_(state), m_(state.model), mode_(mode) {
    buf_ = std::move(spare->buf);
    head_ = std::move(spare->head);
    prev_ = std::move(spare->prev);
    lastPair_ = std::move(spare->lastPair);
    buf_.assign(state.history.begin(), state.history.end());
    start_ = state.history.size();
    pos_ = start_;
    head_.assign(1u << 15, -1);
    prev_.assign(buf_.size(), -1);
    lastPair_.assign(65536, -1);
    for (unsigned i = 0; i < 256; ++i) {
      literalPos_[RankValue(m_.literalRanks.entry[i])] = static_cast<uint8_t>(i);
      longPos_[RankValue(m_.longDistRanks.entry[i])] = static_cast<uint8_t>(i);
      flagPos_[RankValue(m_.flagRanks.entry[i])] = static_cast<uint8_t>(i);
      shortPos_[m_.shortDistRanks[i]] = static_cast<uint8_t>(i);
    }
    m_.streamMode = false;
    m_.repeatState = 0;
  }

  // Takes the next piece of the member and codes every position whose
  // look-ahead is in the buffer; the finished bytes go to *out.
  void Feed(std::span<const uint8_t> data, std::vector<uint8_t>* out) {
    while (!data.empty()) {
      const size_t slice = std::min<size_t>(data.size(), kSlideSlack);
      buf_.insert(buf_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(slice));
      prev_.resize(buf_.size(), -1);
      data = data.subspan(slice);
      Code(false);
      Drain(out);
    }
  }

  // Codes the rest, closes the stream and keeps the window for a solid
  // member after this one; the buffers go back to *spare.
  void Finish(std::vector<uint8_t>* out, Buffers* spare) {
    Code(true);
    if (started_) CloseFlagByte();
    out_.Finish();
    KeepHistory();
    Drain(out);
    spare->buf = std::move(buf_);
    spare->head = std::move(head_);
    spare->prev = std::move(prev_);
    spare->lastPair = std::move(lastPair_);
  }

 private:
  // Bytes after a position that its choice may look at: the longest match
  // (266), the lazy look at the next byte and the hashing of a match's
  // bytes, so that a piece boundary changes no choice.
  static constexpr size_t kLookahead = 600;
  // The buffer slides once this many bytes lie before the window.
  static constexpr size_t kSlideSlack = size_t{1} << 20;

  void Drain(std::vector<uint8_t>* out) {
    out->insert(out->end(), out_.bytes.begin(), out_.bytes.end());
    out_.bytes.clear();
  }

  void Code(bool last) {
    const size_t end = buf_.size();
    if (!started_) {
      if (end == start_ || (!last && end < start_ + kLookahead)) return;
      // The history is hashed once the member's first bytes are there, as
      // its last positions reach into them.
      for (size_t i = 0; i < start_; ++i) Insert(i);
      OpenFlagByte();
      flagBitsLeft_ = 8;
      started_ = true;
    }
    size_t pos = pos_;
    while (pos < buf_.size() && (last || pos + kLookahead <= buf_.size())) {
      Slide(&pos);
      const Step step = Choose(pos);
      Emit(step, pos);
      const size_t covered = Covers(step) ? step.length : 0;
      for (size_t i = 0; i < covered; ++i) Insert(pos + i);
      pos += covered;
    }
    pos_ = pos;
  }

  // Drops what lies more than a window before `*pos`; the hash chains move
  // with it, and positions that fall off end them.
  void Slide(size_t* pos) {
    if (*pos < kWindowSize + kSlideSlack) return;
    const size_t drop = *pos - kWindowSize;
    const int32_t d = static_cast<int32_t>(drop);
    auto move = [d](int32_t& v) { v = v >= d ? v - d : -1; };
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop));
    prev_.erase(prev_.begin(), prev_.begin() + static_cast<std::ptrdiff_t>(drop));
    for (int32_t& v : prev_) move(v);
    for (int32_t& v : head_) move(v);
    for (int32_t& v : lastPair_) move(v);
    start_ = start_ > drop ? start_ - drop : 0;
    *pos -= drop;
  }

  static bool Covers(const Step& s) {
    return s.kind != StepKind::kToggle && s.kind != StepKind::kStreamExit;
  }

  // ---- window and match finder ------------------------------------------

  uint16_t MatchLength(size_t pos, size_t distance, size_t cap) const {
    if (distance == 0 || distance > pos || distance >= kWindowSize) return 0;
    size_t n = 0;
    while (n < cap && buf_[pos + n] == buf_[pos + n - distance]) ++n;
    return static_cast<uint16_t>(n);
  }

  uint32_t Hash(size_t i) const {
    return ((uint32_t{buf_[i]} << 10) ^ (uint32_t{buf_[i + 1]} << 5) ^ buf_[i + 2]) & 0x7FFF;
  }

  void Insert(size_t i) {
    if (i + 1 < buf_.size()) lastPair_[(buf_[i] << 8) | buf_[i + 1]] = static_cast<int32_t>(i);
    if (i + 2 >= buf_.size()) return;
    const uint32_t h = Hash(i);
    prev_[i] = head_[h];
    head_[h] = static_cast<int32_t>(i);
  }

  struct Found {
    uint16_t length = 0;
    uint16_t distance = 0;
  };

  // Candidates at pos, at most one per kind of distance plus a few more
  // for kExercise; lengths capped at `cap`.
  void FindMatches(size_t pos, size_t cap, std::vector<Found>& found) const {
    found.clear();
    Found nearBest, midBest, farBest;
    if (pos + 2 < buf_.size()) {
      int32_t c = head_[Hash(pos)];
      const unsigned maxDepth = mode_ == V15Mode::kExercise ? kExerciseChainDepth : kChainDepth;
      for (unsigned depth = 0; c >= 0 && depth < maxDepth; ++depth) {
        const size_t d = pos - static_cast<size_t>(c);
        if (d >= kWindowSize) break;
        Found& best = d <= 256 ? nearBest : (d <= kMaxLongDist ? midBest : farBest);
        // Only a candidate that also matches the byte just past its kind's
        // best can be longer; a kind whose best is as long as a match may
        // be takes no other. (In a long run of one byte every position is
        // on the chain: measuring each would cost the cap per position.)
        const bool cannotBeLonger =
            best.length >= cap || buf_[pos + best.length] != buf_[static_cast<size_t>(c) + best.length];
        if (cannotBeLonger && (mode_ != V15Mode::kExercise || found.size() >= 6)) {
          c = prev_[static_cast<size_t>(c)];
          continue;
        }
        const uint16_t len = MatchLength(pos, d, cap);
        Found f{len, static_cast<uint16_t>(d)};
        if (len >= 2) {
          if (len > best.length) best = f;
          if (mode_ == V15Mode::kExercise && found.size() < 6) found.push_back(f);
        }
        c = prev_[static_cast<size_t>(c)];
      }
    }
    if (pos + 1 < buf_.size()) {
      const int32_t p = lastPair_[(buf_[pos] << 8) | buf_[pos + 1]];
      if (p >= 0 && pos - static_cast<size_t>(p) <= 256) {
        const size_t d = pos - static_cast<size_t>(p);
        const uint16_t len = MatchLength(pos, d, cap);
        if (len > nearBest.length) nearBest = {len, static_cast<uint16_t>(d)};
      }
    }
    for (const Found& f : {nearBest, midBest, farBest}) {
      if (f.length >= 2) found.push_back(f);
    }
  }

  // ---- costs --------------------------------------------------------------

  bool MatchesLead() const { return m_.matchWeight > m_.literalWeight; }
  unsigned LiteralFlagBits() const { return MatchesLead() ? 2 : 1; }
  unsigned LongFlagBits() const { return MatchesLead() ? 1 : 2; }
  unsigned RepeatBit() const { return m_.repeatState == 2 ? 1 : 0; }
  unsigned ShortBits(unsigned k) const {
    return ShortCodeBits(ShortCodes(m_), k, m_.altShortCodes);
  }

  unsigned LiteralCost(uint8_t byte) const {
    const unsigned place = literalPos_[byte];
    if (m_.streamMode) return CodeBits(LiteralPlaceCode(m_), place + 1);
    return LiteralFlagBits() + CodeBits(LiteralPlaceCode(m_), place);
  }

  // Coded long length for a final length, or -1 when none fits.
  int LongCoded(uint16_t length, uint16_t distance) const {
    int c = length - 3;
    if (distance >= m_.distThreshold) --c;
    if (distance <= 256) c -= 8;
    return c >= 0 && c <= 255 ? c : -1;
  }

  // Final long length for coded length c, before FinishLongLength runs.
  uint16_t LongLength(unsigned c, uint16_t distance) const {
    unsigned length = c + 3;
    if (distance >= m_.distThreshold) ++length;
    if (distance <= 256) length += 8;
    return static_cast<uint16_t>(length);
  }

  unsigned LongLengthBits(unsigned c, bool wide) const {
    switch (LongLengthCodingOf(m_)) {
      case LongLengthCoding::kCodeA: return CodeBits(lengthCodeA, c);
      case LongLengthCoding::kCodeB: return CodeBits(lengthCodeB, c);
      case LongLengthCoding::kUnary: return c < 8 && !wide ? c + 1 : 16;
    }
    return 16;
  }

  unsigned Cost(const Step& s) const {
    switch (s.kind) {
      case StepKind::kLiteral: return LiteralCost(buf_[pos_]);
      case StepKind::kShort:
        return 2 + RepeatBit() + ShortBits(s.length - 2u) +
               CodeBits(placeCode2, shortPos_[s.distance - 1]);
      case StepKind::kRepeat: return 2 + (RepeatBit() != 0 ? 1 : ShortBits(9));
      case StepKind::kRecent: {
        const unsigned v = s.length - RecentLength(m_, 0, s.distance);
        return 2 + RepeatBit() + ShortBits(9u + s.recent) + CodeBits(lengthCodeA, v);
      }
      case StepKind::kFar: {
        const unsigned toggle = m_.altShortCodes ? 0 : 2 + RepeatBit() + 4 + CodeBits(lengthCodeA, 255);
        return toggle + 2 + RepeatBit() + 4 + CodeBits(lengthCodeB, s.length - 5u) + 15;
      }
      case StepKind::kLong: {
        const unsigned c = static_cast<unsigned>(LongCoded(s.length, s.distance));
        return LongFlagBits() + LongLengthBits(c, s.wide) +
               CodeBits(LongPlaceCode(m_), longPos_[s.distance >> 7]) + 7;
      }
      case StepKind::kBare:
        return CodeBits(LiteralPlaceCode(m_), 0) + 2 + CodeBits(placeCode2, s.distance >> 5) + 5;
      case StepKind::kToggle:
      case StepKind::kStreamExit: return 0;
    }
    return 0;
  }

  // ---- choosing a step ----------------------------------------------------

  uint32_t Random() {
    uint32_t x = st_.seed;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    st_.seed = x == 0 ? 1 : x;
    return st_.seed;
  }

  // Every valid step at pos that codes a match (for the normal mode, the
  // longest of each kind).
  void MatchSteps(size_t pos, std::vector<Step>& steps) {
    const size_t left = buf_.size() - pos;
    const size_t cap = std::min<size_t>(left, 266);
    std::vector<Found>& found = found_;
    FindMatches(pos, cap, found);
    const bool exercise = mode_ == V15Mode::kExercise;

    // The previous match again.
    if (m_.prevMatchLen > 0 && m_.prevMatchLen <= left &&
        MatchLength(pos, m_.prevMatchDist, m_.prevMatchLen) == m_.prevMatchLen) {
      steps.push_back({StepKind::kRepeat, m_.prevMatchLen, m_.prevMatchDist});
    }
    // Recent distances: length v + 2 and the distance adjustments.
    for (uint8_t j = 1; j <= 4; ++j) {
      const uint16_t d = m_.recentDist[(m_.recentDistCount - j) & 3];
      const uint16_t minLen = RecentLength(m_, 0, d);
      const uint16_t maxLen = RecentLength(m_, kMaxRecentV, d);
      uint16_t len = MatchLength(pos, d, std::min<size_t>(cap, maxLen));
      if (len < minLen) continue;
      if (exercise) len = static_cast<uint16_t>(minLen + Random() % (len - minLen + 1));
      steps.push_back({StepKind::kRecent, len, d, j});
    }
    for (const Found& f : found) {
      uint16_t len = f.length;
      const uint16_t d = f.distance;
      if (exercise && len > 2) len = static_cast<uint16_t>(2 + Random() % (len - 1));
      if (d <= 256 && len >= 2) {
        steps.push_back({StepKind::kShort, std::min<uint16_t>(len, 10), d});
      }
      if (d <= kMaxLongDist) {
        const uint16_t l = std::min<uint16_t>(len, LongLength(255, d));
        if (LongCoded(l, d) >= 0) {
          steps.push_back({StepKind::kLong, l, d, 0, exercise && (Random() & 3) == 0});
        }
      }
      if (d > kMaxLongDist && len >= 5) {
        steps.push_back({StepKind::kFar, std::min<uint16_t>(len, 260), d});
      }
    }
  }

  Step ChooseStream(size_t pos) {
    std::vector<Step> steps;
    MatchSteps(pos, steps);
    const Step literal{StepKind::kLiteral, 1, 0};
    Step bare;
    bool haveBare = false;
    for (const Step& s : steps) {
      if (s.distance >= 1 && s.distance <= kMaxBareDist && s.length >= 3) {
        bare = {StepKind::kBare, static_cast<uint16_t>(std::min<uint16_t>(s.length, 4)), s.distance};
        haveBare = true;
      }
    }
    if (mode_ == V15Mode::kExercise) {
      const uint32_t r = Random() % 16;
      if (literalPhase_ > 0) {
        --literalPhase_;
        return haveBare && r == 0 ? bare : literal;
      }
      if (r < 4) return {StepKind::kStreamExit, 0, 0};
      if (haveBare && r < 8) return bare;
      return literal;
    }
    int bestGain = 0;
    for (const Step& s : steps) bestGain = std::max(bestGain, Gain(s));
    if (bestGain > 24) return {StepKind::kStreamExit, 0, 0};
    if (haveBare && Gain(bare) > LiteralGain(pos)) return bare;
    return literal;
  }

  // Bits a step saves against coding its bytes as literals, at the running
  // average literal cost (in 1/16 bits).
  int Gain(const Step& s) const {
    return static_cast<int>(s.length * literalBits16_ / 16) - static_cast<int>(Cost(s));
  }

  Step Choose(size_t pos) {
    pos_ = pos;
    if (m_.streamMode) return ChooseStream(pos);
    const Step literal{StepKind::kLiteral, 1, 0};
    std::vector<Step> steps;
    MatchSteps(pos, steps);
    if (mode_ == V15Mode::kExercise) {
      if (literalPhase_ > 0) {
        --literalPhase_;
        return literal;
      }
      const uint32_t r = Random() % 32;
      if (r == 0) {
        literalPhase_ = 10 + Random() % 40;
        return literal;
      }
      if (r == 1) return {StepKind::kToggle, 0, 0};
      if (steps.empty() || r < 8) return literal;
      Step s = steps[Random() % steps.size()];
      return s;
    }
    const int literalGain = LiteralGain(pos);
    Step best = literal;
    int bestGain = BestGain(steps, literalGain, &best);
    // One step of lazy evaluation: a literal now and a clearly better match
    // at the next byte beats a short match now.
    if (best.kind != StepKind::kLiteral && best.length < 32 && pos + 1 < buf_.size()) {
      std::vector<Step> next;
      MatchSteps(pos + 1, next);
      Step unused;
      if (literalGain + BestGain(next, 0, &unused) > bestGain + 4) return literal;
    }
    return best;
  }

  // The highest gain among `steps` and `floor`; *best gets its step.
  int BestGain(const std::vector<Step>& steps, int floor, Step* best) const {
    int bestGain = floor;
    for (const Step& s : steps) {
      const int g = Gain(s);
      if (g > bestGain) {
        bestGain = g;
        *best = s;
      }
    }
    return bestGain;
  }

  // ---- emitting -----------------------------------------------------------

  void OpenFlagByte() {
    flagValue_ = 0;
    flagUsed_ = 0;
  }

  // The decoder reads the flag byte before the steps it governs: its code
  // goes out first, then the bits of those steps.
  void CloseFlagByte() {
    const uint8_t place = flagPos_[flagValue_];
    PutCode(out_, placeCode2, place);
    TakeTracked(m_.flagRanks, place, kWrapTopClass, flagPos_, st_.paths.flagResets);
    out_.Append(pending_);
    pending_.Clear();
  }

  void PutFlag(unsigned bit) {
    if (--flagBitsLeft_ < 0) {
      CloseFlagByte();
      OpenFlagByte();
      flagBitsLeft_ = 7;
    }
    flagValue_ = static_cast<uint8_t>(flagValue_ | (bit << (7 - flagUsed_)));
    ++flagUsed_;
  }

  static void PutCode(BitWriter& sink, const FixedCode& fixed, unsigned value) {
    const CodeTable& t = TableOf(fixed);
    sink.Put(t.code[value], t.bits[value]);
  }

  void Put(uint32_t bits, unsigned n) { pending_.Put(bits, n); }

  static void TakeTracked(RankList& list, uint8_t place, uint8_t top,
                          std::array<uint8_t, 256>& where, uint32_t& resets) {
    if ((list.entry[place] & 0xFF) > top) ++resets;
    uint8_t q = 0;
    TakeRank(list, place, top, &q);
    where[RankValue(list.entry[place])] = place;
    where[RankValue(list.entry[q])] = q;
  }

  void TakeLiteralTracked(uint8_t place) {
    if ((m_.literalRanks.entry[place] & 0xFF) > kLiteralTopClass) ++st_.paths.literalResets;
    uint8_t q = 0;
    TakeLiteral(m_, place, &q);
    literalPos_[RankValue(m_.literalRanks.entry[place])] = place;
    literalPos_[RankValue(m_.literalRanks.entry[q])] = q;
  }

  void PutShortCode(unsigned k) {
    const ShortCodeSet& set = ShortCodes(m_);
    if (&set == &shortCodesB) ++st_.paths.shortSetB;
    const unsigned n = ShortCodeBits(set, k, m_.altShortCodes);
    Put(set.pattern[k] >> (8 - n), n);
  }

  // Flags 00 and, at repeatState 2, a repeat bit of 0.
  void StartShort() {
    PutFlag(0);
    PutFlag(0);
    if (m_.repeatState == 2) Put(0, 1);
  }

  void Emit(const Step& s, size_t pos) {
    switch (s.kind) {
      case StepKind::kLiteral: EmitLiteral(buf_[pos]); break;
      case StepKind::kStreamExit:
        PutCode(pending_, LiteralPlaceCode(m_), 0);
        Put(1, 1);
        m_.literalRun = 0;
        m_.streamMode = false;
        ++st_.paths.streamExits;
        break;
      case StepKind::kBare:
        PutCode(pending_, LiteralPlaceCode(m_), 0);
        Put(0, 1);
        Put(s.length == 4 ? 1 : 0, 1);
        PutCode(pending_, placeCode2, s.distance >> 5);
        Put(s.distance & 31, 5);
        ++st_.paths.bareMatches;
        break;
      case StepKind::kLong: EmitLong(s); break;
      case StepKind::kRepeat:
        PutFlag(0);
        PutFlag(0);
        if (m_.repeatState == 2) {
          Put(1, 1);
          ++st_.paths.repeatBits;
        } else {
          PutShortCode(9);
          ++m_.repeatState;
          ++st_.paths.repeatCodes;
        }
        NoteMatch(m_, m_.prevMatchLen, m_.prevMatchDist, CopyHow::kKeep);
        break;
      case StepKind::kToggle:
        StartShort();
        PutShortCode(10);
        m_.repeatState = 0;
        PutCode(pending_, lengthCodeA, 255);
        m_.altShortCodes = !m_.altShortCodes;
        ++st_.paths.toggles;
        break;
      case StepKind::kFar:
        if (!m_.altShortCodes) Emit({StepKind::kToggle, 0, 0}, pos);
        StartShort();
        PutShortCode(14);
        m_.repeatState = 0;
        PutCode(pending_, lengthCodeB, s.length - 5u);
        Put(s.distance - 0x8000u, 15);
        NoteMatch(m_, s.length, s.distance, CopyHow::kKeep);
        ++st_.paths.farMatches;
        break;
      case StepKind::kRecent: {
        StartShort();
        PutShortCode(9u + s.recent);
        m_.repeatState = 0;
        const unsigned v = s.length - RecentLength(m_, 0, s.distance);
        PutCode(pending_, lengthCodeA, v);
        NoteMatch(m_, s.length, s.distance, CopyHow::kPush);
        ++st_.paths.recentMatches;
        break;
      }
      case StepKind::kShort: {
        StartShort();
        const unsigned k = s.length - 2u;
        PutShortCode(k);
        m_.repeatState = 0;
        NoteShortLength(m_, k);
        const uint8_t place = shortPos_[s.distance - 1];
        PutCode(pending_, placeCode2, place);
        TakeShortDist(m_, place);
        shortPos_[m_.shortDistRanks[place]] = place;
        if (place > 0) shortPos_[m_.shortDistRanks[place - 1]] = static_cast<uint8_t>(place - 1);
        NoteMatch(m_, s.length, s.distance, CopyHow::kPush);
        ++st_.paths.shortMatches;
        ++st_.paths.shortByCode[k];
        break;
      }
    }
  }

  int LiteralGain(size_t pos) const {
    return static_cast<int>(literalBits16_ / 16) - static_cast<int>(LiteralCost(buf_[pos]));
  }

  void EmitLiteral(uint8_t byte) {
    literalBits16_ = (literalBits16_ * 15 + 16 * LiteralCost(byte)) / 16;
    const uint8_t place = literalPos_[byte];
    if (m_.streamMode) {
      PutCode(pending_, LiteralPlaceCode(m_), place + 1u);
      ++st_.paths.streamLiterals;
    } else {
      if (MatchesLead()) PutFlag(0);
      PutFlag(1);
      PutCode(pending_, LiteralPlaceCode(m_), place);
      if (m_.literalRun >= 16 && flagBitsLeft_ == 0) {
        m_.streamMode = true;
        ++st_.paths.streamStarts;
      }
      ++m_.literalRun;
      ++st_.paths.literals;
    }
    TakeLiteralTracked(place);
  }

  void EmitLong(const Step& s) {
    if (!MatchesLead()) PutFlag(0);
    PutFlag(1);
    const unsigned c = static_cast<unsigned>(LongCoded(s.length, s.distance));
    (m_.distThreshold == 0x7F00 ? st_.paths.longHighThreshold : st_.paths.longLowThreshold)++;
    RaiseMatchWeight(m_);
    const uint16_t savedLenAvg = m_.longLenAvg;
    switch (LongLengthCodingOf(m_)) {
      case LongLengthCoding::kCodeA:
        PutCode(pending_, lengthCodeA, c);
        ++st_.paths.longCodeA;
        break;
      case LongLengthCoding::kCodeB:
        PutCode(pending_, lengthCodeB, c);
        ++st_.paths.longCodeB;
        break;
      case LongLengthCoding::kUnary:
        if (c < 8 && !s.wide) {
          Put(1, c + 1);
          ++st_.paths.longUnary;
        } else {
          Put(c, 16);
          ++st_.paths.longWide;
        }
        break;
    }
    NoteLongLength(m_, static_cast<uint16_t>(c));
    const uint8_t place = longPos_[s.distance >> 7];
    PutCode(pending_, LongPlaceCode(m_), place);
    NoteLongPlace(m_, place);
    TakeTracked(m_.longDistRanks, place, kWrapTopClass, longPos_, st_.paths.longDistResets);
    Put(s.distance & 0x7F, 7);
    FinishLongLength(m_, static_cast<uint16_t>(c), s.distance, savedLenAvg);
    NoteMatch(m_, s.length, s.distance, CopyHow::kPush);
  }

  void KeepHistory() {
    const size_t keep = std::min<size_t>(buf_.size(), kWindowSize);
    st_.history.assign(buf_.end() - static_cast<std::ptrdiff_t>(keep), buf_.end());
  }

  V15CompressorState& st_;
  V15Model& m_;
  V15Mode mode_;
  std::vector<uint8_t> buf_;  // history, then this member's data
  size_t start_ = 0;          // first byte of this member in buf_
  size_t pos_ = 0;            // position being coded
  bool started_ = false;      // the member's first flag byte is open
  std::vector<int32_t> head_, prev_, lastPair_;
  std::vector<Found> found_;
  std::array<uint8_t, 256> literalPos_{}, longPos_{}, flagPos_{}, shortPos_{};

  BitWriter out_;       // finished bits
  BitWriter pending_;   // bits of the steps governed by the open flag byte
  uint8_t flagValue_ = 0;
  unsigned flagUsed_ = 0;
  int flagBitsLeft_ = 0;
  unsigned literalPhase_ = 0;
  unsigned literalBits16_ = 8 * 16;  // running average literal cost
};

}  // namespace

std::vector<uint8_t> CompressV15(std::span<const uint8_t> data, bool solid, V15Mode mode) {
  return CompressV15With(&v15Compressor, data, solid, mode);
}

std::vector<uint8_t> CompressV15With(V15CompressorState* state, std::span<const uint8_t> data, bool solid,
                                     V15Mode mode) {
  CompressV15Stream stream;
  std::vector<uint8_t> out;
  BeginCompressV15(&stream, state, solid, mode);
  FeedCompressV15(&stream, data, &out);
  EndCompressV15(&stream, &out);
  return out;
}

struct CompressV15Stream::Work {
  std::optional<Session> session;
  Session::Buffers spare;
};

CompressV15Stream::CompressV15Stream() = default;
CompressV15Stream::~CompressV15Stream() = default;

void BeginCompressV15(CompressV15Stream* stream, V15CompressorState* state, bool solid, V15Mode mode) {
  if (!solid) {
    const uint32_t seed = state->seed;
    *state = V15CompressorState{};
    ResetV15Model(state->model);
    state->seed = seed;
  }
  if (stream->work == nullptr) stream->work = std::make_unique<CompressV15Stream::Work>();
  stream->work->session.emplace(*state, mode, &stream->work->spare);
}

void FeedCompressV15(CompressV15Stream* stream, std::span<const uint8_t> data, std::vector<uint8_t>* out) {
  stream->work->session->Feed(data, out);
}

void EndCompressV15(CompressV15Stream* stream, std::vector<uint8_t>* out) {
  stream->work->session->Finish(out, &stream->work->spare);
  stream->work->session.reset();
}

WriterMember PackedMemberV15(const std::string& name, const Bytes& data, WriterFormat format,
                             bool solid, V15Mode mode) {
  WriterMember m;
  m.name = name;
  m.prePacked = true;
  m.packed = CompressV15(data, solid, mode);
  m.unpackedSize = static_cast<uint32_t>(data.size());
  m.method = '3';
  if (format == WriterFormat::kOld) {
    m.neededVersion = 13;
    m.oldVersion = 2;
    m.dataCrc = FormatOldSum(data.data(), data.size());
  } else {
    m.neededVersion = 15;
    m.dataCrc = FormatCrc32(data.data(), data.size());
  }
  if (solid) m.flags |= FileSolid;
  return m;
}
