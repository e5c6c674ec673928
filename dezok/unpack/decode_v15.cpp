// Version-1.5 decoder: state, bit input, window output, the literal and
// match steps and the main loop. The steps are inline functions on a cursor
// of locals (bit reader, window position, bytes left, flag bits), so the
// loop runs them without calls and keeps that cursor in registers; the
// exported steps run one of them on v15State.
#include <bit>
#include <cstring>

#include "dezok/unpack/v15.h"

V15State v15State;

void ResetV15State() {
  v15State = V15State{};
  ResetV15Model(v15State.model);
}

namespace {

constexpr uint32_t kWindowSize = 65536;
// Flush once the unflushed part comes within this many bytes of being
// overwritten; one step writes at most 267 bytes.
constexpr uint16_t kFlushMargin = 273;
// A step takes at most one flag byte code of 12 bits and 36 bits of its own
// (a repeat bit, a short code of 8, a length code of 12 and 15 distance
// bits), so with the bit offset it advances inPos by at most 7 bytes, and
// it peeks at most 2 bytes past the bits it takes.
constexpr unsigned kMaxStepBits = 12 + 36;
// The longest match: a coded length of 255 + 3, one more for a far
// distance and 8 more for a near one.
constexpr unsigned kMaxStepBytesOut = 267;
static_assert(kMaxStepBytesOut < kFlushMargin);
// Bytes after a match that a quiet step's copy may write over (and puts
// back): the window must hold them before its end.
constexpr unsigned kCopySlack = 16;
constexpr unsigned kMaxStepBytes = 8;
static_assert((7 + kMaxStepBits + 7) / 8 <= kMaxStepBytes);
static_assert(kV15RefillAt - 1 + kMaxStepBytes + 2 < kV15InputSize,
              "a step started below the refill point stays inside the buffer");

// ---------------------------------------------------------------------------
// Bit input.

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The next bits of v15State.input at the top of a 64-bit word. `count` of
// them are known; the word's lower bits may already hold the start of the
// bytes from `next` on, which a fill ORs in again unchanged.
struct BitReader {
  uint64_t word = 0;
  unsigned count = 0;  // valid bits at the top of `word`
  uint32_t next = 0;   // index in the input of the first byte not yet in `word`

  // At least 56 valid bits afterwards. Loads 8 bytes from `next`, which is
  // at most 8 past the consumed position; kV15InputPadding keeps that
  // inside the input for any inPos.
  void Fill() {
    word |= LoadBigEndian64(v15State.input + next) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  // The next 16 bits; consumes nothing.
  uint16_t Peek16() const { return static_cast<uint16_t>(word >> 48); }
  void Skip(unsigned n) {
    word <<= n;
    count -= n;
  }
  unsigned TakeBit() {
    const unsigned bit = static_cast<unsigned>(word >> 63);
    Skip(1);
    return bit;
  }
  // Bits consumed from the start of the input.
  uint32_t Consumed() const { return next * 8 - count; }
};

// Decodes one number of a fixed code from the next bits and consumes it.
inline uint16_t ReadFixed(BitReader& bits, const FixedCode& code) {
  uint8_t n = 0;
  const uint16_t value = DecodeFixed(bits.Peek16(), code, &n);
  bits.Skip(n);
  return value;
}

// ---------------------------------------------------------------------------
// The cursor: what a step changes besides the model, in locals.

// Flag bits left to take sit at the top of `flags`, followed by a single 1;
// all 32 bits are 0 below that. kFlagsEmpty: none left (flagBitsLeft 0).
constexpr uint32_t kFlagsEmpty = 0x80000000u;
constexpr uint32_t kFlagsFull = 0x00800000u;  // the 1 after 8 flag bits

struct Cursor {
  BitReader bits;
  uint8_t* window = nullptr;
  uint16_t outPos = 0;
  int32_t destLeft = 0;
  uint32_t flags = kFlagsEmpty;
};

// From v15State, with at least 56 bits ready.
Cursor LoadCursor() {
  const V15State& s = v15State;
  Cursor c;
  c.bits.next = s.inPos;
  c.bits.Fill();
  c.bits.Skip(s.inBitOffset);
  c.bits.Fill();
  c.window = s.window;
  c.outPos = s.outPos;
  c.destLeft = *s.io.destLeft;
  const int left = s.flagBitsLeft;
  if (left > 0) {
    c.flags = (uint32_t{s.flagByte} << 24 & ~0u << (32 - left)) | 1u << (31 - left);
  }
  return c;
}

// Back into v15State, before anything that reads it or calls out.
void StoreCursor(const Cursor& c) {
  V15State& s = v15State;
  const uint32_t consumed = c.bits.Consumed();
  s.inPos = static_cast<uint16_t>(consumed >> 3);
  s.inBitOffset = static_cast<uint8_t>(consumed & 7);
  s.outPos = c.outPos;
  *s.io.destLeft = c.destLeft;
  s.flagBitsLeft = static_cast<int8_t>(31 - std::countr_zero(c.flags));
  s.flagByte = static_cast<uint8_t>((c.flags & (c.flags - 1)) >> 24);
}

// More bits consumed than the member's packed data holds: what follows
// would be decoded from stale bytes.
bool InputOverrun() {
  const V15State& s = v15State;
  return s.inPos > s.inFill || (s.inPos == s.inFill && s.inBitOffset > 0);
}

// Up to this many consumed bits neither a refill (at kV15RefillAt) nor the
// overrun test can apply.
uint32_t QuietLimit() {
  const uint32_t refill = uint32_t{kV15RefillAt} * 8 - 1;
  const uint32_t filled = uint32_t{v15State.inFill} * 8;
  return filled < refill ? filled : refill;
}

// The number of quiet steps from here: steps that cannot need a refill, an
// overrun stop, a flush or the end of the member, so that the loop tests one
// counter instead, and that have room for the longest match in the member
// and in the window before its end (with kCopySlack bytes after it). A step
// takes at most kMaxStepBits bits, and writes and takes off destLeft at most
// kMaxStepBytesOut bytes.
uint32_t QuietSteps(const Cursor& c, uint32_t quietLimit) {
  const uint32_t consumed = c.bits.Consumed();
  if (consumed > quietLimit || c.destLeft < 0) return 0;
  const uint16_t unflushed = static_cast<uint16_t>(v15State.flushPos - c.outPos);
  const int32_t room = (unflushed == 0 ? int32_t{kWindowSize} : int32_t{unflushed}) - kFlushMargin;
  if (room < 0) return 0;
  uint32_t steps = (quietLimit - consumed) / kMaxStepBits + 1;
  const uint32_t byOutput = static_cast<uint32_t>(room) / kMaxStepBytesOut + 1;
  const uint32_t byMember = (static_cast<uint32_t>(c.destLeft) + 1) / kMaxStepBytesOut;
  const uint32_t ahead = kWindowSize - c.outPos;
  const uint32_t byWrap = ahead < kCopySlack ? 0 : (ahead - kCopySlack) / kMaxStepBytesOut;
  if (byOutput < steps) steps = byOutput;
  if (byMember < steps) steps = byMember;
  if (byWrap < steps) steps = byWrap;
  return steps;
}

// ---------------------------------------------------------------------------
// Window output.

inline void Copy8(uint8_t* to, const uint8_t* from) {
  uint64_t v = 0;
  std::memcpy(&v, from, 8);
  std::memcpy(to, &v, 8);
}
inline void Copy4(uint8_t* to, const uint8_t* from) {
  uint32_t v = 0;
  std::memcpy(&v, from, 4);
  std::memcpy(to, &v, 4);
}
inline void Copy2(uint8_t* to, const uint8_t* from) {
  uint16_t v = 0;
  std::memcpy(&v, from, 2);
  std::memcpy(to, &v, 2);
}

// count bytes from `from` to `to`, inside the window, where every byte the
// copy reads was written before the copy writes over it when done byte by
// byte front to back: `from` at least 8 bytes behind `to`, or the two apart.
// Pieces of 8 (or 4, or 2) bytes, the last one ending at the match's end and
// writing again bytes that already hold their final value.
inline void CopyApart(uint8_t* to, const uint8_t* from, uint32_t count) {
  if (count >= 8) {
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) Copy8(to + i, from + i);
    if (i < count) Copy8(to + count - 8, from + count - 8);
  } else if (count >= 4) {
    Copy4(to, from);
    Copy4(to + count - 4, from + count - 4);
  } else if (count >= 2) {
    Copy2(to, from);
    Copy2(to + count - 2, from + count - 2);
  } else if (count == 1) {
    to[0] = from[0];
  }
}

// For a distance d of 1..7: the low d bytes of a word, and the factor that
// repeats them over its 8 bytes (1 at every multiple of 8d bits).
constexpr uint64_t kPatternMask[8] = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF};
constexpr uint64_t kPatternRepeat[8] = {
    0,                  0x0101010101010101, 0x0001000100010001, 0x0001000001000001,
    0x0000000100000001, 0x0000010000000001, 0x0001000000000001, 0x0100000000000001};

// count bytes repeating the distance bytes before `to` (distance 1..7):
// pieces of the pattern at offsets that are multiples of the distance.
inline void CopyPattern(uint8_t* to, uint32_t distance, uint32_t count) {
  const uint8_t* from = to - distance;
  if (count < 8) {
    for (uint32_t i = 0; i < count; ++i) to[i] = from[i];
    return;
  }
  uint8_t pattern[8];
  for (uint32_t i = 0; i < 8; ++i) pattern[i] = i < distance ? from[i] : pattern[i - distance];
  const uint32_t step = 8 - 8 % distance;
  uint32_t i = 0;
  for (; i + 8 <= count; i += step) std::memcpy(to + i, pattern, 8);
  for (; i < count; ++i) to[i] = from[i];
}

// The history steps and then the copy of at most the bytes the member still
// has room for, so that damaged data never produces more than the member's
// size. The result is that of a byte-by-byte copy with both positions
// wrapping at 65,536. In a quiet step (kQuiet) the member has room for the
// longest match and the window for it and kCopySlack bytes before its end.
template <bool kQuiet>
inline void CopyMatch(Cursor& c, uint16_t length, uint16_t distance, CopyHow how) {
  NoteMatch(v15State.model, length, distance, how);
  uint32_t count = length;
  if (!kQuiet) {
    const int32_t room = c.destLeft + 1;
    if (room < length) count = static_cast<uint32_t>(room < 0 ? 0 : room);
  }
  c.destLeft -= length;
  const uint32_t dst = c.outPos;
  const uint32_t src = static_cast<uint16_t>(dst - distance);
  uint8_t* w = c.window;
  if (kQuiet && src + count + kCopySlack <= kWindowSize && (src + 8 <= dst || src >= dst + count)) {
    // The source apart from the destination, or at least 8 bytes behind
    // it: two 8-byte pieces whatever the length, more for a longer match,
    // and the bytes after the match, which the pieces may write over, put
    // back.
    uint8_t* to = w + dst;
    const uint8_t* from = w + src;
    uint8_t after[kCopySlack];
    std::memcpy(after, to + count, kCopySlack);
    Copy8(to, from);
    Copy8(to + 8, from + 8);
    for (uint32_t i = 16; i < count; i += 8) Copy8(to + i, from + i);
    std::memcpy(to + count, after, kCopySlack);
    c.outPos = static_cast<uint16_t>(dst + count);
    return;
  }
  if (kQuiet && std::endian::native == std::endian::little && src < dst && src + 8 > dst) {
    // A distance d of 1..7: the d bytes before the destination repeated in
    // an 8-byte word (no product byte carries into the next), stored at
    // every multiple of d that fits in 8, and the bytes after the match
    // put back.
    uint8_t* to = w + dst;
    const uint32_t d = dst - src;
    uint64_t pattern = 0;
    std::memcpy(&pattern, w + src, 8);
    pattern = (pattern & kPatternMask[d]) * kPatternRepeat[d];
    const uint32_t step = 8 - 8 % d;
    uint8_t after[kCopySlack];
    std::memcpy(after, to + count, kCopySlack);
    for (uint32_t i = 0; i < count; i += step) std::memcpy(to + i, &pattern, 8);
    std::memcpy(to + count, after, kCopySlack);
    c.outPos = static_cast<uint16_t>(dst + count);
    return;
  }
  if ((kQuiet || dst + count <= kWindowSize) && src + count <= kWindowSize) {
    uint8_t* to = w + dst;
    const uint8_t* from = w + src;
    if (src < dst) {
      if (dst - src >= 8) {
        CopyApart(to, from, count);
      } else {
        CopyPattern(to, dst - src, count);
      }
    } else if (src >= dst + count) {
      CopyApart(to, from, count);
    } else {
      // The source ahead of the destination and overlapping it (or the
      // same place): a forward byte copy reads every source byte before it
      // is overwritten, as memmove does.
      std::memmove(to, from, count);
    }
    c.outPos = static_cast<uint16_t>(dst + count);
    return;
  }
  uint16_t o = c.outPos;
  uint16_t f = static_cast<uint16_t>(src);
  for (uint32_t i = 0; i < count; ++i) {
    w[o] = w[f];
    ++o;
    ++f;
  }
  c.outPos = o;
}

// ---------------------------------------------------------------------------
// Steps.

// The next flag byte, read from the bits.
inline uint8_t FlagByteStep(BitReader& bits) {
  V15Model& m = v15State.model;
  const uint8_t place = static_cast<uint8_t>(ReadFixed(bits, placeCode2) & 0xFF);
  return RankValue(TakeRank(m.flagRanks, place, kWrapTopClass));
}

inline unsigned TakeFlagBit(Cursor& c) {
  if (c.flags == kFlagsEmpty) c.flags = uint32_t{FlagByteStep(c.bits)} << 24 | kFlagsFull;
  const unsigned bit = c.flags >> 31;
  c.flags <<= 1;
  return bit;
}

// Stream-mode escape after a position code of 0: a 1 bit leaves stream
// mode; 0 is followed by a length bit (1: 4 bytes, 0: 3 bytes) and a
// distance of a placeCode2 position times 32 plus 5 more bits.
template <bool kQuiet>
inline void StreamEscapeStep(Cursor& c) {
  V15Model& m = v15State.model;
  if (c.bits.TakeBit() != 0) {
    m.literalRun = 0;
    m.streamMode = false;
    return;
  }
  const uint16_t length = c.bits.TakeBit() != 0 ? 4 : 3;
  const uint16_t d = ReadFixed(c.bits, placeCode2) & 0xFF;
  const uint16_t distance = static_cast<uint16_t>(d * 32 + (c.bits.Peek16() >> 11));
  c.bits.Skip(5);
  CopyMatch<kQuiet>(c, length, distance, CopyHow::kBare);
}

template <bool kQuiet>
inline void LiteralStep(Cursor& c) {
  V15Model& m = v15State.model;
  uint8_t n = 0;
  const unsigned row = literalCodeRows.row[m.literalPlaceAvg >> 8];
  const uint16_t p = DecodeFixedRow(row, c.bits.Peek16(), &n);
  c.bits.Skip(n);
  uint8_t place = 0;
  if (m.streamMode) {
    if (p == 0) {
      StreamEscapeStep<kQuiet>(c);
      return;
    }
    place = static_cast<uint8_t>(p - 1);
  } else {
    place = static_cast<uint8_t>(p & 0xFF);
    if (m.literalRun >= 16 && c.flags == kFlagsEmpty) m.streamMode = true;
    ++m.literalRun;
  }
  c.window[c.outPos] = TakeLiteral(m, place);
  ++c.outPos;
  --c.destLeft;
}

// Long length for small averages: n zero bits and a one give n (0..7);
// eight or more zero bits mean the whole 16 bits hold the length.
inline uint16_t ReadUnaryLength(BitReader& bits) {
  const uint16_t w = bits.Peek16();
  if (w >= 0x100) {
    const uint16_t length = static_cast<uint16_t>(std::countl_zero(w));
    bits.Skip(length + 1u);
    return length;
  }
  bits.Skip(16);
  return w;
}

// Short-match codes: 0-8 a length of k + 2 at a distance from
// shortDistRanks, 9 the previous match again, 10-13 one of the recent
// distances (10 with length number 255 toggles altShortCodes), 14 a far
// distance of 0x8000 and more.
template <bool kQuiet>
inline void ShortMatchStep(Cursor& c) {
  V15Model& m = v15State.model;
  if (m.repeatState == 2 && c.bits.TakeBit() != 0) {
    CopyMatch<kQuiet>(c, m.prevMatchLen, m.prevMatchDist, CopyHow::kKeep);
    return;
  }
  const uint8_t e =
      shortCodeTables.entry[ShortCodeRow(ShortCodes(m), m.altShortCodes)][c.bits.Peek16() >> 8];
  const unsigned k = e & 15;
  c.bits.Skip(e >> 4);

  if (k == 9) {
    ++m.repeatState;
    CopyMatch<kQuiet>(c, m.prevMatchLen, m.prevMatchDist, CopyHow::kKeep);
    return;
  }
  m.repeatState = 0;
  if (k == 14) {
    const uint16_t length = static_cast<uint16_t>(ReadFixed(c.bits, lengthCodeB) + 5);
    const uint16_t distance = static_cast<uint16_t>(0x8000 + (c.bits.Peek16() >> 1));
    c.bits.Skip(15);
    CopyMatch<kQuiet>(c, length, distance, CopyHow::kKeep);
    return;
  }
  if (k >= 10) {
    const uint16_t distance = m.recentDist[(m.recentDistCount - (k - 9)) & 3];
    const uint16_t v = ReadFixed(c.bits, lengthCodeA);
    if (v == 255 && k == 10) {
      m.altShortCodes = !m.altShortCodes;
      return;
    }
    CopyMatch<kQuiet>(c, RecentLength(m, v, distance), distance, CopyHow::kPush);
    return;
  }
  NoteShortLength(m, k);
  const uint8_t place = static_cast<uint8_t>(ReadFixed(c.bits, placeCode2) & 0xFF);
  const uint8_t d = TakeShortDist(m, place);
  CopyMatch<kQuiet>(c, static_cast<uint16_t>(k + 2), static_cast<uint16_t>(d + 1), CopyHow::kPush);
}

template <bool kQuiet>
inline void LongMatchStep(Cursor& c) {
  V15Model& m = v15State.model;
  RaiseMatchWeight(m);
  const uint16_t savedLenAvg = m.longLenAvg;
  uint16_t coded = 0;
  switch (LongLengthCodingOf(m)) {
    case LongLengthCoding::kCodeB: coded = ReadFixed(c.bits, lengthCodeB); break;
    case LongLengthCoding::kCodeA: coded = ReadFixed(c.bits, lengthCodeA); break;
    case LongLengthCoding::kUnary: coded = ReadUnaryLength(c.bits); break;
  }
  NoteLongLength(m, coded);
  const uint8_t place = static_cast<uint8_t>(ReadFixed(c.bits, LongPlaceCode(m)) & 0xFF);
  NoteLongPlace(m, place);
  const uint16_t e = TakeRank(m.longDistRanks, place, kWrapTopClass);
  // The list value is the distance's top 8 bits (of 15); 7 more follow.
  const uint16_t distance =
      static_cast<uint16_t>(((e & 0xFF00) + (c.bits.Peek16() >> 8)) >> 1);
  c.bits.Skip(7);
  const uint16_t length = FinishLongLength(m, coded, distance, savedLenAvg);
  CopyMatch<kQuiet>(c, length, distance, CopyHow::kPush);
}

// One step after the refill and flush tests: a literal in stream mode, else
// by the flag bits: 1 = the favoured kind, 01 = the other one, 00 = a short
// match. Long matches are favoured while matchWeight leads.
// Each step has one call site here, so that all of them inline.
template <bool kQuiet>
inline void Step(Cursor& c) {
  const V15Model& m = v15State.model;
  bool longMatch = false;
  if (!m.streamMode) {
    const bool matchesLead = m.matchWeight > m.literalWeight;
    if (TakeFlagBit(c) != 0) {
      longMatch = matchesLead;
    } else if (TakeFlagBit(c) != 0) {
      longMatch = !matchesLead;
    } else {
      ShortMatchStep<kQuiet>(c);
      return;
    }
  }
  if (longMatch) {
    LongMatchStep<kQuiet>(c);
  } else {
    LiteralStep<kQuiet>(c);
  }
}

}  // namespace

void ReadFlagByte() {
  Cursor c = LoadCursor();
  const uint8_t flagByte = FlagByteStep(c.bits);
  StoreCursor(c);
  v15State.flagByte = flagByte;
}

void DecodeLiteral() {
  Cursor c = LoadCursor();
  LiteralStep<false>(c);
  StoreCursor(c);
}

void DecodeShortMatch() {
  Cursor c = LoadCursor();
  ShortMatchStep<false>(c);
  StoreCursor(c);
}

void DecodeLongMatch() {
  Cursor c = LoadCursor();
  LongMatchStep<false>(c);
  StoreCursor(c);
}

// As a quiet step copies where one could (so that tests reach both ways).
void CopyMatchV15(uint16_t length, uint16_t distance, CopyHow how) {
  Cursor c = LoadCursor();
  if (c.destLeft + 1 >= int32_t{kMaxStepBytesOut} &&
      c.outPos + kMaxStepBytesOut + kCopySlack <= kWindowSize) {
    CopyMatch<true>(c, length, distance, how);
  } else {
    CopyMatch<false>(c, length, distance, how);
  }
  StoreCursor(c);
}

// Keeps count of the bytes that came from this member. Once a read has
// come back short the moved tail holds stale bytes, and nothing read after
// them counts (the reader has no more data for the member anyway).
void RefillV15(bool first) {
  V15State& s = v15State;
  if (first) {
    const uint16_t got = s.io.input(s.input, kV15InputSize);
    s.inFill = got;
  } else {
    const uint16_t moved = static_cast<uint16_t>(kV15InputSize - s.inPos);
    const uint16_t valid = s.inFill > s.inPos ? static_cast<uint16_t>(s.inFill - s.inPos) : 0;
    std::memmove(s.input, s.input + s.inPos, moved);
    const uint16_t want = static_cast<uint16_t>(kV15InputSize - moved);
    const uint16_t got = want == 0 ? 0 : s.io.input(s.input + moved, want);
    s.inFill = valid == moved ? static_cast<uint16_t>(moved + got) : valid;
  }
  s.inPos = 0;
}

void FlushV15() {
  V15State& s = v15State;
  if (s.flushPos > s.outPos) {
    s.io.output(s.window + s.flushPos, static_cast<uint16_t>(kWindowSize - s.flushPos));
    s.flushPos = 0;
  }
  if (s.outPos > s.flushPos) {
    s.io.output(s.window + s.flushPos, static_cast<uint16_t>(s.outPos - s.flushPos));
  }
  s.flushPos = s.outPos;
}

// The refill, the overrun test and the flush go through v15State (a volume
// change inside the input operation may decode a record with it, and gives
// it back), so the cursor is stored before and loaded again after them.
void DecodeV15(uint8_t* window, const V15Io& io, bool solid) {
  V15State& s = v15State;
  V15Model& m = s.model;
  s.window = window;
  s.io = io;
  if (!solid) {
    ResetV15Model(m);
    s.outPos = 0;
    s.flushPos = 0;
    std::memset(window, 0, kWindowSize);
  }
  s.flagByte = 0;
  s.flagBitsLeft = 0;
  s.inPos = 0;
  s.inBitOffset = 0;
  s.inFill = 0;
  m.streamMode = false;
  m.repeatState = 0;

  // A declared size of 2 GiB or more is negative here: nothing to decode
  // (and no decrement that could overflow).
  if (*io.destLeft <= 0) {
    if (*io.destLeft == 0) *io.destLeft = -1;
    return;
  }
  --*io.destLeft;
  RefillV15(true);
  s.outPos = s.flushPos;
  Cursor c = LoadCursor();
  c.flags = uint32_t{FlagByteStep(c.bits)} << 24 | kFlagsFull;
  uint32_t quietLimit = QuietLimit();
  uint32_t quiet = 0;

  for (;;) {
    if (quiet == 0) {
      // The tests before a step, in their order, then how many quiet steps
      // can go without them; when none, this one step goes with the care
      // for the ends of the member and the window.
      if (c.destLeft < 0) break;
      if (c.bits.Consumed() > quietLimit) {
        StoreCursor(c);
        if (s.inPos >= kV15RefillAt) {
          RefillV15(false);
          c = LoadCursor();
          quietLimit = QuietLimit();
        }
        if (InputOverrun()) break;
      }
      // Unflushed bytes, 1..272 of them, within reach of the next step.
      if (static_cast<uint16_t>(s.flushPos - c.outPos - 1) < kFlushMargin - 1) {
        StoreCursor(c);
        FlushV15();
        c = LoadCursor();
      }
      quiet = QuietSteps(c, quietLimit);
      if (quiet == 0) {
        c.bits.Fill();
        Step<false>(c);
        continue;
      }
    }
    --quiet;
    c.bits.Fill();
    Step<true>(c);
  }
  StoreCursor(c);
  FlushV15();
}
