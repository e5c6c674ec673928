// Version-1.5 decoder: state, bit input, window output and the main loop.
// The literal and match steps are in decode_v15_literal.cpp and
// decode_v15_match.cpp.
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
// A step takes at most 2 flag bytes of 10 bits and 36 bits of its own, so
// with the bit offset it advances inPos by at most 8 bytes, and it peeks at
// most 2 bytes past inPos.
constexpr unsigned kMaxStepBytes = 8;
static_assert(kV15RefillAt - 1 + kMaxStepBytes + 2 < kV15InputSize,
              "a step started below the refill point stays inside the buffer");

// More bits consumed than the member's packed data holds: what follows
// would be decoded from stale bytes.
bool InputOverrun() {
  const V15State& s = v15State;
  return s.inPos > s.inFill || (s.inPos == s.inFill && s.inBitOffset > 0);
}

unsigned TakeFlagBit() {
  V15State& s = v15State;
  if (--s.flagBitsLeft < 0) {
    ReadFlagByte();
    s.flagBitsLeft = 7;
  }
  const unsigned bit = s.flagByte >> 7;
  s.flagByte = static_cast<uint8_t>(s.flagByte << 1);
  return bit;
}

}  // namespace

void ReadFlagByte() {
  V15State& s = v15State;
  uint8_t n = 0;
  const uint8_t place =
      static_cast<uint8_t>(DecodeFixed(PeekBitsV15(), placeCode2, &n) & 0xFF);
  SkipBitsV15(n);
  s.flagByte = RankValue(s.model.flagRanks.entry[place]);
  TakeRank(s.model.flagRanks, place, kWrapTopClass);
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

// Copies at most the bytes the member still has room for, so that damaged
// data never produces more than the member's size.
void CopyMatchV15(uint16_t length, uint16_t distance, CopyHow how) {
  V15State& s = v15State;
  NoteMatch(s.model, length, distance, how);
  const int32_t room = *s.io.destLeft + 1;
  const uint16_t count = room < length ? static_cast<uint16_t>(room < 0 ? 0 : room) : length;
  *s.io.destLeft -= length;
  uint16_t src = static_cast<uint16_t>(s.outPos - distance);
  uint8_t* w = s.window;
  if (s.outPos + count <= kWindowSize && src + count <= kWindowSize) {
    // Neither side wraps. A source behind the destination that overlaps it
    // repeats its pattern byte by byte; otherwise the forward byte copy
    // reads every source byte before it is overwritten, as memmove does.
    uint8_t* to = w + s.outPos;
    const uint8_t* from = w + src;
    if (src < s.outPos && src + count > s.outPos) {
      for (uint16_t i = 0; i < count; ++i) to[i] = from[i];
    } else {
      std::memmove(to, from, count);
    }
    s.outPos = static_cast<uint16_t>(s.outPos + count);
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    w[s.outPos] = w[src];
    ++s.outPos;
    ++src;
  }
}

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
  ReadFlagByte();
  s.flagBitsLeft = 8;

  while (*io.destLeft >= 0) {
    if (s.inPos >= kV15RefillAt) RefillV15(false);
    if (InputOverrun()) break;
    const uint16_t unflushed = static_cast<uint16_t>(s.flushPos - s.outPos);
    if (unflushed < kFlushMargin && unflushed != 0) FlushV15();
    if (m.streamMode) {
      DecodeLiteral();
      continue;
    }
    // Flag bits: 1 = the favoured kind, 01 = the other one, 00 = a short
    // match. Long matches are favoured while matchWeight leads.
    const bool matchesLead = m.matchWeight > m.literalWeight;
    if (TakeFlagBit() != 0) {
      if (matchesLead) DecodeLongMatch(); else DecodeLiteral();
    } else if (TakeFlagBit() != 0) {
      if (matchesLead) DecodeLiteral(); else DecodeLongMatch();
    } else {
      DecodeShortMatch();
    }
  }
  FlushV15();
}
