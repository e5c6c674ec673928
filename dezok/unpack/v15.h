// Version-1.5 decoder: an LZ77 scheme over a 64 KB ring window without
// transmitted tables. Byte values and distance parts sit in adaptive ranked
// lists; positions in those lists travel as fixed prefix codes chosen by
// running averages, and flag bytes say which kind of step follows.
//
// The adaptive model (`V15Model`) and its update steps are declared here so
// that the writer's compressor can simulate the decoder token by token with
// the very same code.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Ranked lists.

// 256 entries of (value << 8 | use class). classNext[g] is the index where
// the next entry promoted into class g lands.
struct RankList {
  uint16_t entry[256] = {};
  uint8_t classNext[256] = {};
};

// Highest class an entry may hold before a promotion resets the list's
// classes: literals reset on reaching 0xA1, the other lists on wrapping.
constexpr uint8_t kLiteralTopClass = 0xA0;
constexpr uint8_t kWrapTopClass = 0xFE;
static_assert(kLiteralTopClass < 0xFF && kWrapTopClass < 0xFF, "a promotion never carries");

// Gives entries 0-31 class 7, 32-63 class 6, ..., 224-255 class 0, and
// classNext[g] = (7 - g) * 32 for g = 0..6, zero above.
void ResetClasses(RankList& list);

// Promotes the entry at `place` one class up by swapping it with the first
// entry of its class, after resetting the classes when the class would pass
// `topClass` (below 0xFF). Returns the entry as it was before the promotion. When
// `movedTo` is given it receives the index the entry now sits at.
// Entries of one class sit together and classNext[g] is the first of them,
// so the swap keeps that order.
inline uint16_t TakeRank(RankList& list, uint8_t place, uint8_t topClass,
                         uint8_t* movedTo = nullptr) {
  uint16_t e = list.entry[place];
  if ((e & 0xFF) > topClass) {
    ResetClasses(list);
    e = list.entry[place];
  }
  const uint8_t g = static_cast<uint8_t>(e & 0xFF);
  const uint8_t q = list.classNext[g];
  list.classNext[g] = static_cast<uint8_t>(q + 1);
  list.entry[place] = list.entry[q];
  // g is at most topClass, below 0xFF: the class byte takes the 1 alone.
  list.entry[q] = static_cast<uint16_t>(e + 1);
  if (movedTo != nullptr) *movedTo = q;
  return e;
}

inline uint8_t RankValue(uint16_t entry) { return static_cast<uint8_t>(entry >> 8); }

// ---------------------------------------------------------------------------
// Fixed codes.

// A code read by DecodeByLimits: n starts at `start` and grows by one for
// every limit at or below the next 16 bits (low nibble cleared); the number
// is ((bits - previous limit) >> (16 - n)) + bases[n].
struct FixedCode {
  uint8_t index;  // 0..6, the code's row in the decoder's lookup table
  uint8_t start;
  uint8_t limitCount;
  uint16_t limits[11];
  uint8_t bases[13];
};

extern const FixedCode lengthCodeA;  // 0..255
extern const FixedCode lengthCodeB;  // 0..255
extern const FixedCode placeCode0;   // 0..256, and the four below
extern const FixedCode placeCode1;
extern const FixedCode placeCode2;
extern const FixedCode placeCode3;
extern const FixedCode placeCode4;

// Decodes one number from the next 16 input bits; `*bitCount` receives the
// number of bits the code occupies (at most 12).
uint16_t DecodeByLimits(uint16_t bits, const FixedCode& code, uint8_t* bitCount);
// entry[code index][bits >> 4] = number << 4 | bit count for every 12-bit
// prefix (no code is longer), built from DecodeByLimits at start-up:
// 7 x 4,096 x 2 bytes.
struct FixedCodeTables {
  uint16_t entry[7][4096];
};
extern const FixedCodeTables fixedCodeTables;

// DecodeByLimits through the table: what the decoder's steps use.
inline uint16_t DecodeFixedRow(unsigned row, uint16_t bits, uint8_t* bitCount) {
  const uint16_t e = fixedCodeTables.entry[row][bits >> 4];
  *bitCount = static_cast<uint8_t>(e & 15);
  return static_cast<uint16_t>(e >> 4);
}
inline uint16_t DecodeFixed(uint16_t bits, const FixedCode& code, uint8_t* bitCount) {
  return DecodeFixedRow(code.index, bits, bitCount);
}

// Short-match length codes: two sets of 15 codes, k = 0..14.
struct ShortCodeSet {
  uint8_t bits[15];     // bit count, the altSlot entry as without altShortCodes
  uint8_t pattern[15];  // the code's bits, left aligned in a byte
  uint8_t altSlot;      // the code that grows to 4 bits under altShortCodes
};
extern const ShortCodeSet shortCodesA;
extern const ShortCodeSet shortCodesB;

// Bit count of code k of `set` with the given altShortCodes.
inline uint8_t ShortCodeBits(const ShortCodeSet& set, unsigned k, bool alt) {
  return static_cast<uint8_t>(set.bits[k] + (alt && k == set.altSlot ? 1 : 0));
}

// The lowest k whose pattern matches the top of `next8`, or 15 when none
// does (cannot happen with these sets; the decoder treats it as code 0).
uint8_t MatchShortCode(const ShortCodeSet& set, bool alt, uint8_t next8);

// entry[row][next8] = bit count << 4 | k, where k is MatchShortCode's code
// (15 read as code 0) and the row is ShortCodeRow's: set A 0 and 1, set B 2
// and 3, the odd rows with altShortCodes. Built at start-up, 4 x 256 bytes.
struct ShortCodeTables {
  uint8_t entry[4][256];
};
extern const ShortCodeTables shortCodeTables;
inline unsigned ShortCodeRow(const ShortCodeSet& set, bool alt) {
  return (&set == &shortCodesB ? 2u : 0u) + (alt ? 1u : 0u);
}

// ---------------------------------------------------------------------------
// The adaptive model: every field keeps its value between the members of a
// solid archive, apart from those DecodeV15 restarts (see there).

struct V15Model {
  RankList literalRanks;     // output bytes
  RankList longDistRanks;    // high parts (distance >> 7) of long distances
  RankList flagRanks;        // flag bytes
  uint8_t shortDistRanks[256] = {};  // short distances minus 1, no classes

  uint16_t literalPlaceAvg = 0x3500;  // average literal position, 8.8 fixed point
  uint16_t longPlaceAvg = 0;          // average long-distance position
  uint16_t shortLenAvg = 0;           // average short length code
  uint16_t longLenAvg = 0;            // average coded long length
  uint16_t nearScore = 0;             // long matches with short distances
  uint8_t literalRun = 0;             // literals since the last match, wraps
  bool streamMode = false;            // every step a literal unless escaped
  uint8_t literalWeight = 0x80;       // rises with literals
  uint8_t matchWeight = 0x80;         // rises with long matches
  uint16_t distThreshold = 0x2001;    // 0x2001 or 0x7F00
  bool altShortCodes = false;         // code 14 enabled
  uint8_t repeatState = 0;            // repeat codes in a row, 2 = repeat bit
  uint16_t recentDist[4] = {};        // last distances pushed
  uint8_t recentDistCount = 0;        // next slot, used mod 4
  uint16_t prevMatchDist = 0;
  uint16_t prevMatchLen = 0;
};

// Fills the lists of a fresh stream: identity for literals, long distances
// and short distances, flag value (256 - i) & 0xFF at place i, all classes
// zero apart from longDistRanks, which gets ResetClasses.
void InitRankLists(V15Model& model);

// The model of a fresh (non-solid) stream.
void ResetV15Model(V15Model& model);

// Running average: add the new sample, then take away the share of the new
// sum, 1 / 2^shift of it.
inline void Average(uint16_t& avg, uint16_t sample, unsigned shift) {
  avg = static_cast<uint16_t>(avg + sample);
  avg = static_cast<uint16_t>(avg - (avg >> shift));
}

// Weight step: +16, and past 255 the weight drops to 0x90 while the other
// one halves. Without branches (which would follow the data): `past` is 0
// or 1, the halving a shift by one bit times it.
inline void RaiseWeight(uint8_t& weight, uint8_t& other) {
  const unsigned past = weight + 16 > 255;
  other = static_cast<uint8_t>(other >> past * 1);
  weight = static_cast<uint8_t>(past ? 0x90 : weight + 16);
}

// Which fixed code carries a literal position, by literalPlaceAvg.
inline const FixedCode& LiteralPlaceCode(const V15Model& model) {
  const unsigned high = model.literalPlaceAvg >> 8;
  if (high < 0x0E) return placeCode0;
  if (high < 0x36) return placeCode1;
  if (high < 0x5E) return placeCode2;
  if (high < 0x76) return placeCode3;
  return placeCode4;
}

// row[h] = LiteralPlaceCode's index for a literalPlaceAvg with high byte h,
// built from it at start-up.
struct LiteralCodeRows {
  uint8_t row[256];
};
extern const LiteralCodeRows literalCodeRows;

// Which fixed code carries a long-distance position, by longPlaceAvg.
inline const FixedCode& LongPlaceCode(const V15Model& model) {
  const unsigned high = model.longPlaceAvg >> 8;
  if (high > 0x28) return placeCode2;
  if (high > 0x06) return placeCode1;
  return placeCode0;
}

// The short length code set, by shortLenAvg.
inline const ShortCodeSet& ShortCodes(const V15Model& model) {
  return model.shortLenAvg < 37 ? shortCodesA : shortCodesB;
}

// How a long match's length travels, by longLenAvg.
enum class LongLengthCoding {
  kUnary,  // n zero bits and a one for n < 8, else 16 bits holding n
  kCodeA,  // lengthCodeA
  kCodeB,  // lengthCodeB
};
inline LongLengthCoding LongLengthCodingOf(const V15Model& model) {
  if (model.longLenAvg >= 122) return LongLengthCoding::kCodeB;
  if (model.longLenAvg >= 64) return LongLengthCoding::kCodeA;
  return LongLengthCoding::kUnary;
}

// Common literal steps for position p: the average, the weights, the output
// byte (returned) and the promotion in literalRanks.
inline uint8_t TakeLiteral(V15Model& model, uint8_t place, uint8_t* movedTo = nullptr) {
  Average(model.literalPlaceAvg, place, 8);
  RaiseWeight(model.literalWeight, model.matchWeight);
  const uint16_t e = TakeRank(model.literalRanks, place, kLiteralTopClass, movedTo);
  return RankValue(e);
}

// Raises matchWeight by 16; past 255 it becomes 0x90 and literalWeight halves.
inline void RaiseMatchWeight(V15Model& model) {
  RaiseWeight(model.matchWeight, model.literalWeight);
}

// Folds short length code k (0..8) into shortLenAvg.
inline void NoteShortLength(V15Model& model, unsigned k) {
  Average(model.shortLenAvg, static_cast<uint16_t>(k), 4);
}

// Returns shortDistRanks[place] and moves it one place to the front.
inline uint8_t TakeShortDist(V15Model& model, uint8_t place) {
  const uint8_t d = model.shortDistRanks[place];
  if (place > 0) {
    model.shortDistRanks[place] = model.shortDistRanks[place - 1];
    model.shortDistRanks[place - 1] = d;
  }
  return d;
}

// Folds a coded long length and a long position into their averages.
inline void NoteLongLength(V15Model& model, uint16_t codedLength) {
  Average(model.longLenAvg, codedLength, 5);
}
inline void NoteLongPlace(V15Model& model, uint8_t place) {
  Average(model.longPlaceAvg, place, 8);
}

// The last steps of a long match: nearScore, the final length from the coded
// one, and the new distThreshold. savedLenAvg is longLenAvg before this
// match's length was folded in.
inline uint16_t FinishLongLength(V15Model& model, uint16_t codedLength, uint16_t distance,
                                 uint16_t savedLenAvg) {
  const uint16_t savedScore = model.nearScore;
  uint16_t raised = savedScore;
  Average(raised, 1, 8);
  const uint16_t lowered = static_cast<uint16_t>(savedScore > 0 ? savedScore - 1 : 0);
  const bool scored = codedLength != 1 && codedLength != 4;
  const bool near = (codedLength == 0) & (distance <= model.distThreshold);
  model.nearScore = scored ? (near ? raised : lowered) : savedScore;
  uint16_t length = static_cast<uint16_t>(codedLength + 3);
  length = static_cast<uint16_t>(length + (distance >= model.distThreshold ? 1 : 0));
  const bool far = savedScore > 0xB0 ||
                   (model.literalPlaceAvg >= 0x2A00 && savedLenAvg < 0x40);
  model.distThreshold = far ? 0x7F00 : 0x2001;
  if (distance <= 256) length = static_cast<uint16_t>(length + 8);
  return length;
}

// Length of a recent-distance match with length number v. Lengths are
// formed in 16 bits; the writer never sends v of 254 or 255 here (255 with
// code 10 is the altShortCodes toggle and copies nothing).
inline uint16_t RecentLength(const V15Model& model, uint16_t v, uint16_t distance) {
  uint16_t length = static_cast<uint16_t>(v + 2);
  if (distance >= 257) ++length;
  if (distance >= model.distThreshold) ++length;
  return length;
}

// Records a match for the history: push stores the distance among the recent
// ones and then does keep; keep clears literalRun and sets the previous
// match; bare does neither.
enum class CopyHow { kPush, kKeep, kBare };
inline void NoteMatch(V15Model& model, uint16_t length, uint16_t distance, CopyHow how) {
  if (how == CopyHow::kBare) return;
  if (how == CopyHow::kPush) {
    model.recentDist[model.recentDistCount & 3] = distance;
    model.recentDistCount = static_cast<uint8_t>((model.recentDistCount + 1) & 3);
  }
  model.literalRun = 0;
  model.prevMatchLen = length;
  model.prevMatchDist = distance;
}

// ---------------------------------------------------------------------------
// The decoder.

// Input and output operations of one decode, in the shape of the packed
// stream reader and the unpacked data writer.
struct V15Io {
  // Places up to count packed bytes in buffer; returns how many, 0 at the end.
  uint16_t (*input)(uint8_t* buffer, uint16_t count);
  // Takes count decoded bytes; returns count.
  uint16_t (*output)(const uint8_t* buffer, uint16_t count);
  // Unpacked bytes still to produce; the decoder takes one off on entry and
  // the member is complete once it is negative.
  int32_t* destLeft;
};

constexpr uint16_t kV15InputSize = 4096;
// Refill point: a step consumes at most 8 bytes and looks 2 further ahead.
constexpr uint16_t kV15RefillAt = 4084;
constexpr uint16_t kV15InputPadding = 16;

struct V15State {
  V15Model model;
  uint16_t outPos = 0;    // next window position to write
  uint16_t flushPos = 0;  // window position up to which output was handed on

  // Bit input, most significant bit first. The bytes past kV15InputSize
  // stay zero: the decoder loads its bits 8 bytes at a time and so may load
  // some of them, but a step never uses them.
  uint8_t input[kV15InputSize + kV15InputPadding] = {};
  uint16_t inPos = 0;        // byte index in `input`
  uint8_t inBitOffset = 0;   // bits of that byte used, 0..7
  uint16_t inFill = 0;       // bytes of `input` holding this member's data

  uint8_t flagByte = 0;      // flag bits, consumed from the top
  int8_t flagBitsLeft = 0;   // flag bits left in flagByte

  uint8_t* window = nullptr;  // 64 KB ring
  V15Io io = {};
};
extern V15State v15State;
void ResetV15State();

// Decodes one member of *io.destLeft bytes into the 64 KB `window`. With
// solid set, the model, the window and its position carry over from the
// previous member; only the bit input, the flag byte, streamMode and
// repeatState restart. Never writes more than the member's size, and stops
// once it has consumed more bits than the member's packed data holds.
void DecodeV15(uint8_t* window, const V15Io& io, bool solid);

// Steps of the decoder, on v15State; exposed for tests.
void ReadFlagByte();
void DecodeLiteral();  // in normal or stream mode, by model.streamMode
void DecodeShortMatch();
void DecodeLongMatch();
void CopyMatchV15(uint16_t length, uint16_t distance, CopyHow how);
void RefillV15(bool first);
void FlushV15();
