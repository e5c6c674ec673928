// Fixed codes of the version-1.5 format: the seven codes read by
// DecodeByLimits and the two sets of short-match length codes.
#include <array>

#include "dezok/unpack/v15.h"

// Limits are left-aligned 16-bit thresholds, each list ending in 0xFFFF so
// that the walk stops before it (the bits have their low nibble cleared).
const FixedCode lengthCodeA = {
    0, 2, 11,
    {0x8000, 0xA000, 0xC000, 0xD000, 0xE000, 0xEA00, 0xEE00, 0xF000, 0xF200, 0xF200, 0xFFFF},
    {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32}};
const FixedCode lengthCodeB = {
    1, 3, 10,
    {0xA000, 0xC000, 0xD000, 0xE000, 0xEA00, 0xEE00, 0xF000, 0xF200, 0xF240, 0xFFFF},
    {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36}};
// The place codes reach 256, one past a byte: here 0xFFF0 ends at 12 bits with (0xDF0 >> 4) + 33 =
// 256. Stream mode needs that extra value, as DecodeLiteral keeps 0 for the escape and subtracts 1
// from the rest.
const FixedCode placeCode0 = {
    2, 4, 9,
    {0x8000, 0xC000, 0xE000, 0xF200, 0xF200, 0xF200, 0xF200, 0xF200, 0xFFFF},
    {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}};
const FixedCode placeCode1 = {
    3, 5, 8,
    {0x2000, 0xC000, 0xE000, 0xF000, 0xF200, 0xF200, 0xF7E0, 0xFFFF},
    {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}};
const FixedCode placeCode2 = {
    4, 5, 8,
    {0x1000, 0x2400, 0x8000, 0xC000, 0xFA00, 0xFFFF, 0xFFFF, 0xFFFF},
    {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}};
const FixedCode placeCode3 = {
    5, 6, 7,
    {0x0800, 0x2400, 0xEE00, 0xFE80, 0xFFFF, 0xFFFF, 0xFFFF},
    {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}};
const FixedCode placeCode4 = {
    6, 8, 6,
    {0xFF00, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}};

// Returns the value and sets *bitCount to the code's length, without consuming input. For
// lengthCodeA and 0xB000, two limits are passed, so n = 4 and the value is (0x1000 >> 12) + 3 = 4.
uint16_t DecodeByLimits(uint16_t bits, const FixedCode& code, uint8_t* bitCount) {
  const uint16_t v = bits & 0xFFF0;
  unsigned i = 0;
  unsigned n = code.start;
  // A repeated limit skips a length that has no codes: in placeCode0, 0xF200 and above goes
  // straight from 7 to 12 bits.
  while (i + 1 < code.limitCount && code.limits[i] <= v) {
    ++i;
    ++n;
  }
  const uint16_t below = i == 0 ? 0 : code.limits[i - 1];
  *bitCount = static_cast<uint8_t>(n);
  return static_cast<uint16_t>(((v - below) >> (16 - n)) + code.bases[n]);
}

namespace {

FixedCodeTables BuildFixedCodeTables() {
  FixedCodeTables t{};
  const FixedCode* codes[7] = {&lengthCodeA, &lengthCodeB, &placeCode0, &placeCode1,
                               &placeCode2,  &placeCode3,  &placeCode4};
  for (const FixedCode* code : codes) {
    for (unsigned prefix = 0; prefix < 4096; ++prefix) {
      uint8_t n = 0;
      const uint16_t value = DecodeByLimits(static_cast<uint16_t>(prefix << 4), *code, &n);
      // Value in the upper 12 bits, length in the low 4. Both fit, since values end at 256 and
      // lengths at 12.
      t.entry[code->index][prefix] = static_cast<uint16_t>(value << 4 | n);
    }
  }
  return t;
}

}  // namespace

const FixedCodeTables fixedCodeTables = BuildFixedCodeTables();

const ShortCodeSet shortCodesA = {
    {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4},
    {0x00, 0xA0, 0xD0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF, 0xC0, 0x80, 0x90, 0x98, 0x9C, 0xB0},
    1};
const ShortCodeSet shortCodesB = {
    {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4},
    {0x00, 0x40, 0x60, 0xA0, 0xD0, 0xE0, 0xF0, 0xF8, 0xFC, 0xC0, 0x80, 0x90, 0x98, 0x9C, 0xB0},
    3};

namespace {

// codeOf[b] = the lowest matching k for the next 8 bits b, for one set and
// one setting of altShortCodes; 256 bytes each, built once.
struct ShortCodeLookup {
  std::array<uint8_t, 256> codeOf;
};

ShortCodeLookup BuildLookup(const ShortCodeSet& set, bool alt) {
  ShortCodeLookup t{};
  for (unsigned b = 0; b < 256; ++b) {
    t.codeOf[b] = 15;
    // The order matters where patterns overlap: at its listed 3 bits, code 1 of set A covers 0xA0
    // to 0xBF and so hides code 14 at 0xB0.
    for (unsigned k = 0; k < 15; ++k) {
      const unsigned n = ShortCodeBits(set, k, alt);
      if ((b >> (8 - n)) == (unsigned{set.pattern[k]} >> (8 - n))) {
        t.codeOf[b] = static_cast<uint8_t>(k);
        break;
      }
    }
  }
  return t;
}

// The order must agree with ShortCodeRow, which picks the row in MatchShortCode.
const ShortCodeLookup kLookup[4] = {
    BuildLookup(shortCodesA, false), BuildLookup(shortCodesA, true),
    BuildLookup(shortCodesB, false), BuildLookup(shortCodesB, true)};

}  // namespace

// Returns 15 when no code matches, so callers must check before using k as an index.
uint8_t MatchShortCode(const ShortCodeSet& set, bool alt, uint8_t next8) {
  return kLookup[ShortCodeRow(set, alt)].codeOf[next8];
}

namespace {

ShortCodeTables BuildShortCodeTables() {
  ShortCodeTables t{};
  const ShortCodeSet* sets[2] = {&shortCodesA, &shortCodesB};
  for (const ShortCodeSet* set : sets) {
    for (const bool alt : {false, true}) {
      const unsigned row = ShortCodeRow(*set, alt);
      for (unsigned b = 0; b < 256; ++b) {
        uint8_t k = kLookup[row].codeOf[b];
        // DecodeShortMatch makes the same substitution, so table and direct decoding agree.
        if (k > 14) k = 0;
        // Here the length is in the high nibble and the code in the low one, the reverse of
        // fixedCodeTables.
        t.entry[row][b] = static_cast<uint8_t>(ShortCodeBits(*set, k, alt) << 4 | k);
      }
    }
  }
  return t;
}

}  // namespace

// Must stay below kLookup: namespace-scope objects in one file are initialized in order of
// definition, and the builder reads kLookup.
const ShortCodeTables shortCodeTables = BuildShortCodeTables();

namespace {

LiteralCodeRows BuildLiteralCodeRows() {
  LiteralCodeRows t{};
  V15Model model;
  for (unsigned h = 0; h < 256; ++h) {
    // Only the high byte varies, so a row holds for all averages sharing it only while
    // LiteralPlaceCode changes its choice at multiples of 256.
    model.literalPlaceAvg = static_cast<uint16_t>(h << 8);
    t.row[h] = LiteralPlaceCode(model).index;
  }
  return t;
}

}  // namespace

const LiteralCodeRows literalCodeRows = BuildLiteralCodeRows();
