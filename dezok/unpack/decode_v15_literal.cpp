// Literals of the version-1.5 decoder, in normal and in stream mode.
#include "dezok/unpack/v15.h"

namespace {

// Stream-mode escape after a position code of 0: a 1 bit leaves stream
// mode; 0 is followed by a length bit (1: 4 bytes, 0: 3 bytes) and a
// distance of a placeCode2 position times 32 plus 5 more bits.
void DecodeStreamEscape() {
  V15Model& m = v15State.model;
  if (TakeBitV15() != 0) {
    m.literalRun = 0;
    m.streamMode = false;
    return;
  }
  const uint16_t length = TakeBitV15() != 0 ? 4 : 3;
  uint8_t n = 0;
  const uint16_t d = DecodeFixed(PeekBitsV15(), placeCode2, &n) & 0xFF;
  SkipBitsV15(n);
  const uint16_t distance = static_cast<uint16_t>(d * 32 + (PeekBitsV15() >> 11));
  SkipBitsV15(5);
  CopyMatchV15(length, distance, CopyHow::kBare);
}

}  // namespace

void DecodeLiteral() {
  V15State& s = v15State;
  V15Model& m = s.model;
  uint8_t n = 0;
  const uint16_t p = DecodeFixed(PeekBitsV15(), LiteralPlaceCode(m), &n);
  SkipBitsV15(n);
  uint8_t place = 0;
  if (m.streamMode) {
    if (p == 0) {
      DecodeStreamEscape();
      return;
    }
    place = static_cast<uint8_t>(p - 1);
  } else {
    place = static_cast<uint8_t>(p & 0xFF);
    if (m.literalRun >= 16 && s.flagBitsLeft == 0) m.streamMode = true;
    ++m.literalRun;
  }
  s.window[s.outPos] = TakeLiteral(m, place);
  ++s.outPos;
  --*s.io.destLeft;
}
