// The version-1.5 decoder of the reference: reads the bits of each step and
// lets the model (model_v15.cpp) do the rest; output goes to a flat
// history of the solid group. The input is the member's packed data as one
// array; bytes past its end read as 0.
#include <bit>

#include "tests/reference/reference.h"

namespace zokref {

namespace {

struct Run {
  V15Decoder& d;
  const Bytes& packed;
  uint64_t bitPos = 0;
  int64_t destLeft = 0;
};

uint8_t ByteAt(const Run& run, uint64_t i) { return i < run.packed.size() ? run.packed[i] : 0; }

uint16_t Next16(const Run& run) {
  const uint64_t i = run.bitPos / 8;
  const uint32_t v = (uint32_t{ByteAt(run, i)} << 16) | (uint32_t{ByteAt(run, i + 1)} << 8) | ByteAt(run, i + 2);
  return static_cast<uint16_t>(v >> (8 - run.bitPos % 8));
}

void Skip(Run& run, unsigned n) { run.bitPos += n; }

unsigned TakeBit(Run& run) {
  const unsigned bit = Next16(run) >> 15;
  Skip(run, 1);
  return bit;
}

uint16_t ReadCode(Run& run, FixedCodeKind kind) {
  unsigned n = 0;
  const uint16_t v = DecodeByLimits(Next16(run), FixedCodeOf(kind), &n);
  Skip(run, n);
  return v;
}

// dezok stops once the member's packed data is used up by more than its
// last bit, checked before each step: what follows would come from stale
// bytes.
bool InputOverrun(const Run& run) { return run.bitPos > uint64_t{run.packed.size()} * 8; }

// The byte `distance` back; 0 stands for 65,536 (the 16-bit window reads
// the byte about to be overwritten), and before the group's first byte
// the window reads 0.
uint8_t ByteBack(const Bytes& history, uint16_t distance) {
  const size_t back = distance == 0 ? 65536 : distance;
  return back > history.size() ? 0 : history[history.size() - back];
}

// dezok copies no more than the member still owes, so that damaged data
// never produces more than the member's size; the count against the
// member is the whole length all the same.
void Copy(Run& run, const V15Copy& c) {
  if (!c.copies) return;
  const int64_t room = run.destLeft + 1;
  const int64_t count = room < c.length ? (room < 0 ? 0 : room) : c.length;
  run.destLeft -= c.length;
  for (int64_t i = 0; i < count; ++i) run.d.history.push_back(ByteBack(run.d.history, c.distance));
}

void ReadFlagByte(Run& run) {
  LoadFlagByte(run.d.model, static_cast<uint8_t>(ReadCode(run, FixedCodeKind::kPlace2) & 0xFF));
}

unsigned FlagBit(Run& run) {
  if (FlagByteDue(run.d.model)) ReadFlagByte(run);
  return TakeFlagBit(run.d.model);
}

void PutLiteral(Run& run, uint8_t place) {
  run.d.history.push_back(ApplyLiteral(run.d.model, place));
  --run.destLeft;
}

void DecodeLiteral(Run& run) {
  V15Model& m = run.d.model;
  const uint16_t p = ReadCode(run, LiteralPlaceCode(m));
  if (!m.streamMode) {
    NoteNormalLiteral(m);
    PutLiteral(run, static_cast<uint8_t>(p & 0xFF));
    return;
  }
  if (p != 0) {
    PutLiteral(run, static_cast<uint8_t>(p - 1));
    return;
  }
  if (TakeBit(run) != 0) {
    LeaveStreamMode(m);
    return;
  }
  const bool four = TakeBit(run) != 0;
  const uint8_t d = static_cast<uint8_t>(ReadCode(run, FixedCodeKind::kPlace2) & 0xFF);
  const uint8_t low5 = static_cast<uint8_t>(Next16(run) >> 11);
  Skip(run, 5);
  Copy(run, StreamEscapeCopy(four, d, low5));
}

void DecodeShortMatch(Run& run) {
  V15Model& m = run.d.model;
  if (RepeatBitDue(m) && TakeBit(run) != 0) {
    Copy(run, ApplyRepeatBit(m));
    return;
  }
  const ShortSet set = ShortCodeSet(m);
  const bool alt = m.altShortCodes;
  unsigned k = MatchShortCode(set, alt, static_cast<uint8_t>(Next16(run) >> 8));
  // Every 8-bit pattern matches some code of either set; dezok would take
  // code 0 if none did.
  if (k > 14) k = 0;
  Skip(run, ShortCodeBits(set, k, alt));
  if (k == 9) {
    Copy(run, ApplyShortRepeat(m));
  } else if (k == 14) {
    const uint16_t lengthNumber = ReadCode(run, FixedCodeKind::kLengthB);
    const uint16_t low15 = static_cast<uint16_t>(Next16(run) >> 1);
    Skip(run, 15);
    Copy(run, ApplyFarMatch(m, lengthNumber, low15));
  } else if (k >= 10) {
    const uint16_t v = ReadCode(run, FixedCodeKind::kLengthA);
    Copy(run, ApplyRecentMatch(m, k, v));
  } else {
    const uint8_t place = static_cast<uint8_t>(ReadCode(run, FixedCodeKind::kPlace2) & 0xFF);
    Copy(run, ApplyShortMatch(m, k, place));
  }
}

void DecodeLongMatch(Run& run) {
  V15Model& m = run.d.model;
  uint16_t coded = 0;
  switch (LongLengthCodingOf(m)) {
    case LongLengthCoding::kCodeB:
      coded = ReadCode(run, FixedCodeKind::kLengthB);
      break;
    case LongLengthCoding::kCodeA:
      coded = ReadCode(run, FixedCodeKind::kLengthA);
      break;
    case LongLengthCoding::kUnary: {
      const uint16_t w = Next16(run);
      if (w >= 0x100) {
        coded = static_cast<uint16_t>(std::countl_zero(w));
        Skip(run, coded + 1u);
      } else {
        coded = w;
        Skip(run, 16);
      }
      break;
    }
  }
  const uint8_t place = static_cast<uint8_t>(ReadCode(run, LongPlaceCode(m)) & 0xFF);
  const uint8_t low7 = static_cast<uint8_t>(Next16(run) >> 9);
  Skip(run, 7);
  Copy(run, ApplyLongMatch(m, coded, place, low7));
}

}  // namespace

void ResetV15(V15Decoder& decoder) {
  ResetV15Model(decoder.model);
  decoder.history.clear();
}

Decoded DecodeV15Member(V15Decoder& d, const Bytes& packed, uint32_t size, bool solid) {
  Run run{d, packed};
  if (!solid) ResetV15(d);
  StartV15Member(d.model);
  Decoded out;
  // An empty member reads nothing; a size of 2 GiB or more is negative as
  // a 32-bit count and decodes nothing either.
  if (static_cast<int32_t>(size) <= 0) return out;
  run.destLeft = int64_t{size} - 1;
  const size_t start = d.history.size();
  V15Model& m = d.model;
  ReadFlagByte(run);
  bool stopped = false;
  size_t stepStart = start;
  while (run.destLeft >= 0) {
    if (InputOverrun(run)) {
      stopped = true;
      break;
    }
    stepStart = d.history.size();
    if (m.streamMode) {
      DecodeLiteral(run);
      continue;
    }
    const bool matchesLead = MatchesLead(m);
    if (FlagBit(run) != 0) {
      if (matchesLead) DecodeLongMatch(run);
      else DecodeLiteral(run);
    } else if (FlagBit(run) != 0) {
      if (matchesLead) DecodeLiteral(run);
      else DecodeLongMatch(run);
    } else {
      DecodeShortMatch(run);
    }
  }
  out.bytes.assign(d.history.begin() + static_cast<std::ptrdiff_t>(start), d.history.end());
  out.overrun = stopped || InputOverrun(run);
  out.stableSize = out.overrun ? stepStart - start : out.bytes.size();
  return out;
}

std::vector<Decoded> DecodeV15Group(const std::vector<Member>& members) {
  V15Decoder decoder;
  ResetV15(decoder);
  std::vector<Decoded> out;
  for (size_t i = 0; i < members.size(); ++i)
    out.push_back(DecodeV15Member(decoder, members[i].packed, members[i].size, i > 0));
  return out;
}

}  // namespace zokref
