// Short and long matches of the version-1.5 decoder.
#include <bit>

#include "dezok/unpack/v15.h"

namespace {

uint16_t ReadFixed(const FixedCode& code) {
  uint8_t n = 0;
  const uint16_t value = DecodeFixed(PeekBitsV15(), code, &n);
  SkipBitsV15(n);
  return value;
}

// Long length for small averages: n zero bits and a one give n (0..7);
// eight or more zero bits mean the whole 16 bits hold the length.
uint16_t ReadUnaryLength() {
  const uint16_t w = PeekBitsV15();
  if (w >= 0x100) {
    const uint16_t length = static_cast<uint16_t>(std::countl_zero(w));
    SkipBitsV15(length + 1u);
    return length;
  }
  SkipBitsV15(16);
  return w;
}

}  // namespace

// Short-match codes: 0-8 a length of k + 2 at a distance from
// shortDistRanks, 9 the previous match again, 10-13 one of the recent
// distances (10 with length number 255 toggles altShortCodes), 14 a far
// distance of 0x8000 and more.
void DecodeShortMatch() {
  V15Model& m = v15State.model;
  if (m.repeatState == 2 && TakeBitV15() != 0) {
    CopyMatchV15(m.prevMatchLen, m.prevMatchDist, CopyHow::kKeep);
    return;
  }
  const ShortCodeSet& set = ShortCodes(m);
  const bool alt = m.altShortCodes;
  uint8_t k = MatchShortCode(set, alt, static_cast<uint8_t>(PeekBitsV15() >> 8));
  if (k > 14) k = 0;
  SkipBitsV15(ShortCodeBits(set, k, alt));

  if (k == 9) {
    ++m.repeatState;
    CopyMatchV15(m.prevMatchLen, m.prevMatchDist, CopyHow::kKeep);
    return;
  }
  m.repeatState = 0;
  if (k == 14) {
    const uint16_t length = static_cast<uint16_t>(ReadFixed(lengthCodeB) + 5);
    const uint16_t distance = static_cast<uint16_t>(0x8000 + (PeekBitsV15() >> 1));
    SkipBitsV15(15);
    CopyMatchV15(length, distance, CopyHow::kKeep);
    return;
  }
  if (k >= 10) {
    const uint16_t distance = m.recentDist[(m.recentDistCount - (k - 9)) & 3];
    const uint16_t v = ReadFixed(lengthCodeA);
    if (v == 255 && k == 10) {
      m.altShortCodes = !m.altShortCodes;
      return;
    }
    CopyMatchV15(RecentLength(m, v, distance), distance, CopyHow::kPush);
    return;
  }
  NoteShortLength(m, k);
  const uint8_t place = static_cast<uint8_t>(ReadFixed(placeCode2) & 0xFF);
  const uint8_t d = TakeShortDist(m, place);
  CopyMatchV15(static_cast<uint16_t>(k + 2), static_cast<uint16_t>(d + 1), CopyHow::kPush);
}

void DecodeLongMatch() {
  V15Model& m = v15State.model;
  RaiseMatchWeight(m);
  const uint16_t savedLenAvg = m.longLenAvg;
  uint16_t coded = 0;
  switch (LongLengthCodingOf(m)) {
    case LongLengthCoding::kCodeB: coded = ReadFixed(lengthCodeB); break;
    case LongLengthCoding::kCodeA: coded = ReadFixed(lengthCodeA); break;
    case LongLengthCoding::kUnary: coded = ReadUnaryLength(); break;
  }
  NoteLongLength(m, coded);
  const uint8_t place = static_cast<uint8_t>(ReadFixed(LongPlaceCode(m)) & 0xFF);
  NoteLongPlace(m, place);
  const uint16_t e = TakeRank(m.longDistRanks, place, kWrapTopClass);
  // The list value is the distance's top 8 bits (of 15); 7 more follow.
  const uint16_t distance =
      static_cast<uint16_t>(((e & 0xFF00) + (PeekBitsV15() >> 8)) >> 1);
  SkipBitsV15(7);
  const uint16_t length = FinishLongLength(m, coded, distance, savedLenAvg);
  CopyMatchV15(length, distance, CopyHow::kPush);
}
