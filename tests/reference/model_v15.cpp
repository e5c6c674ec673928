// The version-1.5 model of the reference: ranked lists, fixed codes, the
// running averages and the match history, as update steps that take the
// numbers a step has read. The decoder (decode_v15.cpp) reads the bits and
// calls these; a stream generator can call them the same way to follow the
// decoder's state.
#include "tests/reference/format_values.h"
#include "tests/reference/reference.h"

namespace zokref {

// ---- Ranked lists ----

void ResetClasses(RankList& list) {
  for (int i = 0; i < 256; ++i) {
    // Only the low byte changes: the values in the high bytes keep their order, while what they
    // had gained in class is forgotten.
    const uint16_t useClass = static_cast<uint16_t>(7 - i / 32);
    list.entry[i] = static_cast<uint16_t>((list.entry[i] & 0xFF00) | useClass);
  }
  // Slot g holds the first index of the class g block, so class 6 starts at 32 and class 7 at 0.
  for (int g = 0; g < 256; ++g) list.classNext[g] = g <= 6 ? static_cast<uint8_t>((7 - g) * 32) : 0;
}

uint16_t TakeRank(RankList& list, RankKind kind, uint8_t place) {
  for (;;) {
    const uint16_t e = list.entry[place];
    const unsigned g = e & 0xFF;
    // A class that cannot be raised makes the whole list reset first. The entry is then read
    // again, because its class is now 7 or less, so the second pass always succeeds.
    const bool reset = kind == RankKind::kLiteral ? g + 1 > 0xA1 : g == 0xFF;
    if (reset) {
      ResetClasses(list);
      continue;
    }
    // The entry swaps with the first one of its own class, and the boundary moves past it. Just
    // after a reset, place 40 has class 6: it swaps with index 32, becomes class 7, and
    // classNext[6] turns 33. If q equals place, only the class changes.
    const uint8_t q = list.classNext[g];
    list.classNext[g] = static_cast<uint8_t>(q + 1);
    list.entry[place] = list.entry[q];
    list.entry[q] = static_cast<uint16_t>((e & 0xFF00) | (g + 1));
    return e;
  }
}

uint8_t FindRank(const RankList& list, uint8_t value) {
  for (int i = 0; i < 256; ++i)
    if (RankValue(list.entry[i]) == value) return static_cast<uint8_t>(i);
  // A missing value also gives 0. Lists set up by ResetV15Model hold each value once, and TakeRank
  // only swaps entries, so there the search succeeds.
  return 0;
}

// ---- Fixed codes ----

namespace {

FixedCode MakeCode(const FixedCodeValues& v) {
  FixedCode c;
  c.start = v.start;
  c.limitCount = v.limitCount;
  for (int i = 0; i < 12; ++i) c.limits[i] = v.limits[i];
  for (int i = 0; i < 13; ++i) c.bases[i] = v.bases[i];
  return c;
}

// The order must follow the enumerators of FixedCodeKind, which FixedCodeOf uses as the index.
const FixedCode kCodes[7] = {MakeCode(kLengthCodeA), MakeCode(kLengthCodeB), MakeCode(kPlaceCode0),
                             MakeCode(kPlaceCode1),  MakeCode(kPlaceCode2),  MakeCode(kPlaceCode3),
                             MakeCode(kPlaceCode4)};

}  // namespace

const FixedCode& FixedCodeOf(FixedCodeKind kind) { return kCodes[static_cast<int>(kind)]; }

uint16_t DecodeByLimits(uint16_t next16, const FixedCode& code, unsigned* bitCount) {
  // Only the top 12 bits take part, so start + limitCount must not exceed 12, the last index of
  // bases.
  const uint16_t v = next16 & 0xFFF0;
  unsigned i = 0;
  unsigned n = code.start;
  // Each limit is the exclusive upper bound of one code length; a value equal to it belongs to a
  // longer code.
  while (i < code.limitCount && code.limits[i] <= v) {
    ++i;
    ++n;
  }
  const uint16_t below = i == 0 ? 0 : code.limits[i - 1];
  *bitCount = n;
  // The offset from the first code of this length, cut to n bits, is added to that length's base.
  // With start 2 and limits 0x8000 and 0xC000, 0xB000 takes 3 bits and gives 0x3000 >> 13 = 1,
  // plus bases[3].
  return static_cast<uint16_t>(((v - below) >> (16 - n)) + code.bases[n]);
}

unsigned ShortCodeBits(ShortSet set, unsigned k, bool altShortCodes) {
  const unsigned bits = set == ShortSet::kA ? kShortBitsA[k] : kShortBitsB[k];
  // A zero in the table marks the code whose length depends on altShortCodes.
  if (bits == 0) return altShortCodes ? 4 : 3;
  return bits;
}

uint8_t ShortCodePattern(ShortSet set, unsigned k) {
  return set == ShortSet::kA ? kShortPatternA[k] : kShortPatternB[k];
}

unsigned MatchShortCode(ShortSet set, bool altShortCodes, uint8_t next8) {
  for (unsigned k = 0; k < 15; ++k) {
    const unsigned n = ShortCodeBits(set, k, altShortCodes);
    if ((next8 >> (8 - n)) == (ShortCodePattern(set, k) >> (8 - n))) return k;
  }
  return 15;
}

// ---- The model ----

namespace {

// avg + sample, then minus 1 / 2^shift of the new sum.
void Average(uint16_t& avg, uint16_t sample, unsigned shift) {
  // With shift 8 the high byte settles near the typical sample: 0x3500 with sample 53 becomes
  // 13621 - 53, which is 0x3500 again.
  avg = static_cast<uint16_t>(avg + sample);
  avg = static_cast<uint16_t>(avg - (avg >> shift));
}

// +16; past 255 the weight becomes 0x90 and the other one halves.
void RaiseWeight(uint8_t& weight, uint8_t& other) {
  // The sum is formed as an int, so it cannot wrap before the test. Weights 0xF0 and 0x80 become
  // 0x90 and 0x40.
  if (weight + 16 > 255) {
    weight = 0x90;
    other = static_cast<uint8_t>(other / 2);
  } else {
    weight = static_cast<uint8_t>(weight + 16);
  }
}

enum class How { kPush, kKeep, kBare };

V15Copy Note(V15Model& m, uint16_t length, uint16_t distance, How how) {
  if (how == How::kPush) {
    // recentDistCount is the slot to write next, so the newest distance lies one slot behind it.
    m.recentDist[m.recentDistCount % 4] = distance;
    m.recentDistCount = static_cast<uint16_t>((m.recentDistCount + 1) % 4);
  }
  if (how != How::kBare) {
    m.literalRun = 0;
    m.prevMatchLen = length;
    m.prevMatchDist = distance;
  }
  return V15Copy{length, distance, true};
}

}  // namespace

void ResetV15Model(V15Model& model) {
  model = V15Model{};
  for (int i = 0; i < 256; ++i) {
    model.literalRanks.entry[i] = static_cast<uint16_t>(i * 256);
    model.longDistRanks.entry[i] = static_cast<uint16_t>(i * 256);
    // Place 0 holds value 0, place 1 holds 255, and so on down to 1 at place 255.
    model.flagRanks.entry[i] = static_cast<uint16_t>(((256 - i) & 0xFF) * 256);
    model.shortDistRanks[i] = static_cast<uint8_t>(i);
    model.literalRanks.classNext[i] = 0;
    model.longDistRanks.classNext[i] = 0;
    model.flagRanks.classNext[i] = 0;
  }
  // Only this list starts with graded classes. In the other two every entry has class 0 and
  // classNext is 0, so the first promotions go to the front.
  ResetClasses(model.longDistRanks);
}

void StartV15Member(V15Model& model) {
  model.flagByte = 0;
  // With no bits left, FlagByteDue holds at once and the member's first flag loads a new byte.
  model.flagBitsLeft = 0;
  model.streamMode = false;
  model.repeatState = 0;
}

FixedCodeKind LiteralPlaceCode(const V15Model& model) {
  const unsigned high = model.literalPlaceAvg >> 8;
  if (high < kLiteralPlaceSteps[0]) return FixedCodeKind::kPlace0;
  if (high < kLiteralPlaceSteps[1]) return FixedCodeKind::kPlace1;
  if (high < kLiteralPlaceSteps[2]) return FixedCodeKind::kPlace2;
  if (high < kLiteralPlaceSteps[3]) return FixedCodeKind::kPlace3;
  return FixedCodeKind::kPlace4;
}

FixedCodeKind LongPlaceCode(const V15Model& model) {
  const unsigned high = model.longPlaceAvg >> 8;
  // The comparison is strict, so an average equal to a step stays with the lower code, unlike in
  // LiteralPlaceCode.
  if (high > kLongPlaceSteps[1]) return FixedCodeKind::kPlace2;
  if (high > kLongPlaceSteps[0]) return FixedCodeKind::kPlace1;
  return FixedCodeKind::kPlace0;
}

ShortSet ShortCodeSet(const V15Model& model) {
  return model.shortLenAvg < kShortSetBAt ? ShortSet::kA : ShortSet::kB;
}

LongLengthCoding LongLengthCodingOf(const V15Model& model) {
  if (model.longLenAvg >= kLongCodeBAt) return LongLengthCoding::kCodeB;
  if (model.longLenAvg >= kLongCodeAAt) return LongLengthCoding::kCodeA;
  return LongLengthCoding::kUnary;
}

// A tie favours literals, which is how a fresh model starts.
bool MatchesLead(const V15Model& model) { return model.matchWeight > model.literalWeight; }

bool FlagByteDue(const V15Model& model) { return model.flagBitsLeft <= 0; }

void LoadFlagByte(V15Model& model, uint8_t place) {
  // The value must be read before TakeRank, which may put another entry at this place.
  model.flagByte = RankValue(model.flagRanks.entry[place]);
  TakeRank(model.flagRanks, RankKind::kFlag, place);
  model.flagBitsLeft = 8;
}

unsigned TakeFlagBit(V15Model& model) {
  --model.flagBitsLeft;
  const unsigned bit = model.flagByte >> 7;
  model.flagByte = static_cast<uint8_t>(model.flagByte << 1);
  return bit;
}

void NoteNormalLiteral(V15Model& model) {
  // The run is tested before this literal is counted, so 16 literals must precede it, and the flag
  // byte must be used up exactly.
  if (model.literalRun >= 16 && model.flagBitsLeft == 0) model.streamMode = true;
  model.literalRun = static_cast<uint8_t>(model.literalRun + 1);
}

uint8_t ApplyLiteral(V15Model& model, uint8_t place) {
  // This shifts the average that LiteralPlaceCode looks at, so the code for this literal's place
  // must be chosen before the call.
  Average(model.literalPlaceAvg, place, 8);
  RaiseWeight(model.literalWeight, model.matchWeight);
  return RankValue(TakeRank(model.literalRanks, RankKind::kLiteral, place));
}

void LeaveStreamMode(V15Model& model) {
  model.literalRun = 0;
  model.streamMode = false;
}

V15Copy StreamEscapeCopy(bool four, uint8_t d, uint8_t low5) {
  // The model is left alone: neither the recent distances nor the previous match learn of this
  // copy.
  return V15Copy{static_cast<uint16_t>(four ? 4 : 3), static_cast<uint16_t>(d * 32 + (low5 & 31)), true};
}

// Two code 9 steps lead here. Literals and long matches leave repeatState as it is; the other
// short match codes clear it. ApplyRepeatBit keeps it at 2, so the next short match starts with a
// repeat bit too.
bool RepeatBitDue(const V15Model& model) { return model.repeatState == 2; }

V15Copy ApplyRepeatBit(V15Model& model) {
  return Note(model, model.prevMatchLen, model.prevMatchDist, How::kKeep);
}

V15Copy ApplyShortRepeat(V15Model& model) {
  ++model.repeatState;
  return Note(model, model.prevMatchLen, model.prevMatchDist, How::kKeep);
}

V15Copy ApplyFarMatch(V15Model& model, uint16_t lengthNumber, uint16_t low15) {
  model.repeatState = 0;
  // Bit 15 is always set, giving distances 0x8000 to 0xFFFF. Such a distance becomes the previous
  // match but does not enter recentDist.
  return Note(model, static_cast<uint16_t>(lengthNumber + 5), static_cast<uint16_t>(0x8000 + (low15 & 0x7FFF)),
              How::kKeep);
}

V15Copy ApplyRecentMatch(V15Model& model, unsigned k, uint16_t v) {
  model.repeatState = 0;
  // The subtraction is unsigned, and its wrap is harmless modulo 4: count 0 with k = 10 gives slot
  // 3, the newest; k = 13 gives the oldest.
  const uint16_t distance = model.recentDist[(model.recentDistCount - (k - 9)) % 4];
  if (v == 255 && k == 10) {
    model.altShortCodes = !model.altShortCodes;
    return V15Copy{};
  }
  // The length is formed in 16 bits, as dezok forms it, so a v of 254 or
  // 255 gives 256 or more rather than wrapping in 8 bits.
  uint16_t length = static_cast<uint16_t>(v + 2);
  // Both additions can apply: v = 5 at distance 0x3000 with threshold 0x2001 gives length 9.
  if (distance >= 257) ++length;
  if (distance >= model.distThreshold) ++length;
  return Note(model, length, distance, How::kPush);
}

V15Copy ApplyShortMatch(V15Model& model, unsigned k, uint8_t place) {
  model.repeatState = 0;
  Average(model.shortLenAvg, static_cast<uint16_t>(k), 4);
  const uint8_t d = model.shortDistRanks[place];
  // The value used moves one place forward. In a fresh list place 5 gives distance 6, and value 5
  // then stands at place 4.
  if (place > 0) {
    model.shortDistRanks[place] = model.shortDistRanks[place - 1];
    model.shortDistRanks[place - 1] = d;
  }
  return Note(model, static_cast<uint16_t>(k + 2), static_cast<uint16_t>(d + 1), How::kPush);
}

V15Copy ApplyLongMatch(V15Model& model, uint16_t codedLength, uint8_t place, uint8_t low7) {
  RaiseWeight(model.matchWeight, model.literalWeight);
  // The choice of the next threshold needs this average, and nearScore below, as they were before
  // this match.
  const uint16_t savedLenAvg = model.longLenAvg;
  Average(model.longLenAvg, codedLength, 5);
  Average(model.longPlaceAvg, place, 8);
  const uint16_t e = TakeRank(model.longDistRanks, RankKind::kLongDist, place);
  // The result is at most 32767, just below the range of ApplyFarMatch.
  const uint16_t distance = static_cast<uint16_t>(RankValue(e) * 128 + (low7 & 127));
  const uint16_t savedScore = model.nearScore;
  if (codedLength != 1 && codedLength != 4) {
    if (codedLength == 0 && distance <= model.distThreshold) {
      // Each such match adds 1 until the score holds at 255, since 256 loses 1 again. Coded
      // lengths 1 and 4 leave the score alone; other cases lower it, but not below 0.
      Average(model.nearScore, 1, 8);
    } else if (model.nearScore > 0) {
      --model.nearScore;
    }
  }
  uint16_t length = static_cast<uint16_t>(codedLength + 3);
  // This must use the old threshold; the new one set below counts from the next match on.
  if (distance >= model.distThreshold) ++length;
  const bool far = savedScore > 0xB0 || (model.literalPlaceAvg >= 0x2A00 && savedLenAvg < 0x40);
  model.distThreshold = far ? kFarDistThreshold : kNearDistThreshold;
  // Near distances carry longer matches: coded length 0 at distance 200 gives 0 + 3 + 8 = 11.
  if (distance <= 256) length = static_cast<uint16_t>(length + 8);
  return Note(model, length, distance, How::kPush);
}

}  // namespace zokref
