// Crafted version-1.5 streams and single decoder steps, each with the codes
// it holds spelled out, checked against values worked out by hand.
#include <gtest/gtest.h>

#include "tests/unpack_v15/v15_io.h"

namespace {

// Fixture for tests that run one decoder step directly, without DecodeMember around it. SetUp puts
// the global decoder state in a known place, a test then changes model fields, loads bits, calls
// the step and reads the results back from v15State and v15Feed.
class V15Steps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The decoder state is global and outlives a test, so it is reset first and the fields below
    // are set on top of the reset.
    ResetV15State();
    v15Feed = V15Feed{};
    // One less than the room: the copy tests treat a destLeft of 1000 as space for 1,001 bytes. It
    // turns negative once a member is overrun.
    v15Feed.destLeft = 1000;
    // Taken after v15Feed was replaced, because assigning the vector may give the window another
    // buffer and leave an older pointer dangling.
    v15State.window = v15Feed.window.data();
    v15State.io = FeedIo();
    // Leaves 1,000 bytes in front of the output. Longer distances wrap round to the end of the
    // window.
    v15State.outPos = 1000;
  }
  V15Model& model() { return v15State.model; }
};

// ---------------------------------------------------------------------------
// Whole streams.

TEST(V15Stream, EmptyMemberReadsNothing) {
  ResetV15State();
  // Input is available, so zero input calls show that the size of 0 alone ends the member.
  const std::vector<uint8_t> packed = {0xFF, 0xFF};
  EXPECT_TRUE(DecodeMember(packed, 0, false).empty());
  EXPECT_EQ(v15Feed.inputCalls, 0u);
}

TEST(V15Stream, FirstLiteralIsZeroAndMovesToClassOne) {
  // flag byte 0xFF (place 1, placeCode2 00001); literal place 0 (placeCode1
  // for literalPlaceAvg 0x3500: 00000).
  ResetV15State();
  EXPECT_EQ(DecodeMember(Bits("00001 00000"), 1, false), std::vector<uint8_t>{0});
  // An entry holds its value in the high byte and its class in the low byte: value 0, now class 1.
  // With place 0 gone from class 0, the next promotion out of class 0 goes to place 1, which the
  // following check reads.
  EXPECT_EQ(v15State.model.literalRanks.entry[0], 0x0001);
  EXPECT_EQ(v15State.model.literalRanks.classNext[0], 1);
  // The average drops by its own high byte, 0x3500 to 0x34CB, and place 0 adds nothing to it.
  EXPECT_EQ(v15State.model.literalPlaceAvg, 0x3500 - 0x35);
  EXPECT_EQ(v15State.model.literalWeight, 0x90);
}

TEST(V15Stream, ToggleThenCodeFourteen) {
  // flag byte 0x00 (place 0: 00000): two short steps.
  // 1: code 10 (1000), lengthCodeA 255 (111111111111): toggles, no output.
  // 2: 1011 is now code 14; lengthCodeB 0 (000) -> length 5; 15 bits
  //    0x7FFF -> distance 0xFFFF, into the zeroed window.
  ResetV15State();
  const auto out = DecodeMember(
      Bits("00000  1000 111111111111  1011 000 111111111111111"), 5, false);
  // With 16-bit positions a distance of 0xFFFF reads the byte just ahead of the output, which is
  // still zero.
  EXPECT_EQ(out, std::vector<uint8_t>(5, 0));
  EXPECT_TRUE(v15State.model.altShortCodes);
  EXPECT_EQ(v15State.model.prevMatchLen, 5);
  EXPECT_EQ(v15State.model.prevMatchDist, 0xFFFF);
  EXPECT_EQ(v15State.model.recentDistCount, 0) << "code 14 keeps, it does not push";
}

TEST(V15Stream, TwoRepeatCodesThenRepeatBit) {
  // flag byte 0x80 (place 128, placeCode2 110001011): literal, then shorts.
  // literal 'A' (place 65, placeCode1 11100101)
  // short code 0 (0), place 0 (00000): length 2, distance 1 -> "AA"
  // code 9 (1100) twice: repeatState 1, then 2, "AA" each
  // 8th flag bit 0, then flag byte 0x00 (now at place 128 too), bit 0:
  // short; repeatState 2 reads a repeat bit 1 -> "AA" again.
  ResetV15State();
  // The literal uses one flag bit and a short step two, so 1 + 3 x 2 = 7 bits are gone before the
  // fourth short step, whose pair is split across two flag bytes. Taking 0x80 from place 128
  // swapped it with the value 0 at place 0, which is why the second flag byte has the same code.
  // The output is 1 + 4 x 2 = 9 bytes.
  const auto out = DecodeMember(
      Bits("110001011 11100101 0 00000 1100 1100 110001011 1"), 9, false);
  EXPECT_EQ(out, std::vector<uint8_t>(9, 'A'));
  EXPECT_EQ(v15State.model.repeatState, 2);
}

// ---------------------------------------------------------------------------
// Literals.

struct PlaceCode4Case {
  const char* what;
  bool streamMode;
  uint8_t expected;
};
// Position codes run to 256 but places end at 255, so the top code needs a rule in each mode. In
// stream mode position code 0 is the escape.
const PlaceCode4Case kPlaceCode4[] = {
    {"normal mode masks 256 to place 0", false, 0},
    {"stream mode takes 256 as place 255", true, 255},
};

// V15Steps already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base and make the conversion to Test
// ambiguous.
class V15PlaceCode4 : public V15Steps, public ::testing::WithParamInterface<PlaceCode4Case> {};

TEST_P(V15PlaceCode4, AllOnesGives256) {
  // An average this high selects placeCode4, in which nine ones read as 256.
  model().literalPlaceAvg = 0x7600;
  model().streamMode = GetParam().streamMode;
  // Nine ones are the code; the seven after it are there to show, with the bit position checked
  // below, that the step takes no more than its code.
  LoadBits("111111111 1111111");
  DecodeLiteral();
  EXPECT_EQ(v15Feed.window[1000], GetParam().expected);
  EXPECT_EQ(v15State.inPos * 8 + v15State.inBitOffset, 9);
  EXPECT_EQ(v15Feed.destLeft, 999);
}
INSTANTIATE_TEST_SUITE_P(V15, V15PlaceCode4, ::testing::ValuesIn(kPlaceCode4));

// State before one literal is decoded, and whether that literal turns stream mode on.
struct StreamStartCase {
  uint8_t literalRun;
  int8_t flagBitsLeft;
  bool starts;
};
// The run is compared before it is counted up: 15 does not start the mode although it becomes 16,
// and 255 does although the counter wraps to 0. A flag bit still unused holds the mode back, as in
// {16, 1}.
const StreamStartCase kStreamStart[] = {
    {16, 0, true}, {255, 0, true}, {15, 0, false}, {16, 1, false}, {0, 0, false},
};

class V15StreamStart : public V15Steps, public ::testing::WithParamInterface<StreamStartCase> {};

TEST_P(V15StreamStart, SixteenLiteralsAndAnEmptyFlagByte) {
  model().literalRun = GetParam().literalRun;
  v15State.flagBitsLeft = GetParam().flagBitsLeft;
  LoadBits("00000");  // placeCode1, place 0
  DecodeLiteral();
  EXPECT_EQ(model().streamMode, GetParam().starts);
  // The counter has 8 bits, so 255 + 1 is expected as 0; without the cast the sum would be the int
  // 256.
  EXPECT_EQ(model().literalRun, static_cast<uint8_t>(GetParam().literalRun + 1));
}
INSTANTIATE_TEST_SUITE_P(V15, V15StreamStart, ::testing::ValuesIn(kStreamStart));

TEST_F(V15Steps, StreamEscapeOneEndsStreamMode) {
  model().streamMode = true;
  // Above 16 and not 0, so the zero checked below must come from the escape. If the run were kept,
  // the next literal with no flag bits left would switch the mode straight back on.
  model().literalRun = 20;
  LoadBits("00000 1");  // position code 0, then 1
  DecodeLiteral();
  EXPECT_FALSE(model().streamMode);
  EXPECT_EQ(model().literalRun, 0);
  // The escape is a pure mode change: no byte is written and no room is used.
  EXPECT_EQ(v15State.outPos, 1000);
  EXPECT_EQ(v15Feed.destLeft, 1000);
}

struct BareCase {
  const char* bits;
  uint16_t length;
};
// position code 0, escape bit 0, length bit, placeCode2 2 (000100), 5 bits
// 00011: distance 2 * 32 + 3 = 67.
const BareCase kBare[] = {
    {"00000 0 1 000100 00011", 4},
    {"00000 0 0 000100 00011", 3},
};

class V15Bare : public V15Steps, public ::testing::WithParamInterface<BareCase> {};

TEST_P(V15Bare, EscapeZeroCopiesWithoutHistory) {
  model().streamMode = true;
  model().literalRun = 20;
  // The source starts at 1000 - 67 = 933 and holds 1, 2, 3, 4, values that differ from the zeros
  // around them, so a wrong distance shows up in the output.
  for (uint8_t i = 0; i < 4; ++i) v15Feed.window[1000 - 67 + i] = static_cast<uint8_t>(i + 1);
  LoadBits(GetParam().bits);
  DecodeLiteral();
  const uint16_t n = GetParam().length;
  EXPECT_EQ(v15State.outPos, 1000 + n);
  for (uint8_t i = 0; i < n; ++i) EXPECT_EQ(v15Feed.window[1000 + i], i + 1);
  // Position code 5 bits, escape and length bits 2, placeCode2 6, low distance bits 5: 18 bits in
  // total.
  EXPECT_EQ(v15State.inPos * 8 + v15State.inBitOffset, 5 + 2 + 6 + 5);
  EXPECT_TRUE(model().streamMode);
  EXPECT_EQ(model().literalRun, 20);
  // The previous match and the recent distances keep their reset values, so later repeat codes do
  // not see this copy.
  EXPECT_EQ(model().prevMatchDist, 0);
  EXPECT_EQ(model().recentDistCount, 0);
  EXPECT_EQ(v15Feed.destLeft, 1000 - n);
}
INSTANTIATE_TEST_SUITE_P(V15, V15Bare, ::testing::ValuesIn(kBare));

// ---------------------------------------------------------------------------
// Short matches.

struct ShortCodeCase {
  bool setB;
  bool alt;
  // The next eight input bits, first bit highest. Bits after a shorter code do not matter: 0x80
  // starts with 1000, code 10.
  uint8_t next8;
  uint8_t k;
};
// 0xB0 and 0xA0 differ in the fourth bit. With alt off, 1011 reads as code 1 in set A and code 3
// in set B; with alt on it becomes code 14, and those two codes keep 1010.
const ShortCodeCase kShortCodes[] = {
    {false, false, 0x00, 0},  {false, false, 0xFF, 8},  {false, false, 0xFE, 7},
    {false, false, 0x80, 10}, {false, false, 0x9C, 13}, {false, false, 0xC0, 9},
    {false, false, 0xB0, 1},  {false, true, 0xB0, 14},  {false, true, 0xA0, 1},
    {true, false, 0x00, 0},   {true, false, 0x40, 1},   {true, false, 0x60, 2},
    {true, false, 0xFC, 8},   {true, false, 0xB0, 3},   {true, true, 0xB0, 14},
    {true, true, 0xA0, 3},    {true, false, 0x98, 12},
};

TEST(V15ShortCodes, LowestMatchingCodeWins) {
  for (const ShortCodeCase& c : kShortCodes) {
    const ShortCodeSet& set = c.setB ? shortCodesB : shortCodesA;
    EXPECT_EQ(MatchShortCode(set, c.alt, c.next8), c.k)
        << (c.setB ? "B" : "A") << " alt " << c.alt << " bits " << int{c.next8};
  }
}

struct ShortMatchCase {
  const char* what;
  const char* bits;
  uint16_t length;
  uint16_t distance;
};
// recentDist {10, 300, 0x3000, 40}, recentDistCount 0, distThreshold 0x2001.
const ShortMatchCase kShortMatches[] = {
    {"code 3 (1110), place 1 (00001): length 5, distance 2", "1110 00001", 5, 2},
    {"code 11 (10010): second newest, lengthCodeA 2 (100), +1 +1", "10010 100", 6, 0x3000},
    {"code 13 (100111): fourth newest, lengthCodeA 2 (100)", "100111 100", 4, 10},
    {"code 10 (1000): newest, lengthCodeA 0 (00), no addition below 257", "1000 00", 2, 40},
};

class V15ShortMatch : public V15Steps, public ::testing::WithParamInterface<ShortMatchCase> {};

TEST_P(V15ShortMatch, LengthAndDistance) {
  // With recentDistCount 0 the next write goes to slot 0, so slot 3 (40) is the newest and slot 0
  // (10) the oldest. Code 11 takes the second newest, 0x3000: 2 read + 2, +1 above 256 and +1 for
  // reaching distThreshold 0x2001 give length 6.
  const uint16_t recent[4] = {10, 300, 0x3000, 40};
  for (int i = 0; i < 4; ++i) model().recentDist[i] = recent[i];
  LoadBits(GetParam().bits);
  DecodeShortMatch();
  EXPECT_EQ(model().prevMatchLen, GetParam().length);
  EXPECT_EQ(model().prevMatchDist, GetParam().distance);
  EXPECT_EQ(model().recentDist[0], GetParam().distance) << "pushed into slot 0";
  EXPECT_EQ(model().recentDistCount, 1);
  EXPECT_EQ(v15State.outPos, 1000 + GetParam().length);
}
INSTANTIATE_TEST_SUITE_P(V15, V15ShortMatch, ::testing::ValuesIn(kShortMatches));

TEST_F(V15Steps, ShortCodeMovesDistanceForward) {
  LoadBits("1110 00001");
  DecodeShortMatch();
  // The value 1 taken from place 1 swaps with its neighbour in front, so using that distance again
  // costs place 0.
  EXPECT_EQ(model().shortDistRanks[0], 1);
  EXPECT_EQ(model().shortDistRanks[1], 0);
  // The average takes in the code number 3, not the match length 5.
  EXPECT_EQ(model().shortLenAvg, 3);
}

// ---------------------------------------------------------------------------
// Long matches.

struct LongCase {
  const char* what;
  // Average before the match, which picks how the length is read: at 0 by counting zeros or as 16
  // plain bits, at 64 by lengthCodeA, at 122 by lengthCodeB.
  uint16_t longLenAvg;
  uint16_t nearScore;
  const char* bits;
  // The length read plus 3, then +8 for the near distances or +1 for 0x2001.
  uint16_t length;
  uint16_t distance;
  // Decided from the values before the match: a score of 0xB1 gives 0x7F00 although the match
  // itself lowers it to 0xB0.
  uint16_t thresholdAfter;
  // In these cases a near match takes one off and stops at 0, and length 0 at distance 0x2001 adds
  // one.
  uint16_t nearScoreAfter;
};
// Fresh lists: placeCode0 (longPlaceAvg 0), place p holds value p.
const LongCase kLong[] = {
    {"zero count 2 (001), place 0, 7 bits 3: +8 for a near distance", 0, 0,
     "001 0000 0000011", 2 + 3 + 8, 3, 0x7F00, 0},
    {"16-bit length 10, place 0, distance 3", 0, 0,
     "0000000000001010 0000 0000011", 10 + 3 + 8, 3, 0x7F00, 0},
    {"lengthCodeA 2 (100) at average 64", 64, 0, "100 0000 0000011", 13, 3, 0x2001, 0},
    {"lengthCodeB 5 (1010) at average 122, place 1: distance 128", 122, 0,
     "1010 0001 0000000", 5 + 3 + 8, 128, 0x2001, 0},
    {"length 0 (1), place 64 (111100111111): distance 0x2001 gets +1, scores",
     0, 0, "1 111100111111 0000001", 0 + 3 + 1, 0x2001, 0x7F00, 1},
    {"score 0xB1 before the match raises the threshold", 64, 0xB1,
     "100 0000 0000011", 13, 3, 0x7F00, 0xB0},
    {"score 0xB0 before the match does not", 64, 0xB0, "100 0000 0000011", 13, 3, 0x2001, 0xAF},
    {"length 4 (lengthCodeA 1011) leaves the score alone", 64, 0x20,
     "1011 0001 0000000", 4 + 3 + 8, 128, 0x2001, 0x20},
};

class V15Long : public V15Steps, public ::testing::WithParamInterface<LongCase> {};

TEST_P(V15Long, LengthDistanceAndThreshold) {
  const LongCase& c = GetParam();
  model().longLenAvg = c.longLenAvg;
  model().nearScore = c.nearScore;
  LoadBits(c.bits);
  DecodeLongMatch();
  EXPECT_EQ(model().prevMatchLen, c.length);
  EXPECT_EQ(model().prevMatchDist, c.distance);
  EXPECT_EQ(model().recentDist[0], c.distance);
  EXPECT_EQ(model().distThreshold, c.thresholdAfter);
  EXPECT_EQ(model().nearScore, c.nearScoreAfter);
  EXPECT_EQ(model().matchWeight, 0x90);
}
INSTANTIATE_TEST_SUITE_P(V15, V15Long, ::testing::ValuesIn(kLong));

// ---------------------------------------------------------------------------
// Ranked lists and fixed codes.

TEST(V15Ranks, ResetClassesLayout) {
  RankList list;
  // The 0x55 in the class byte is a marker: it must be overwritten while the value in the high
  // byte survives.
  for (unsigned i = 0; i < 256; ++i) list.entry[i] = static_cast<uint16_t>(i << 8 | 0x55);
  ResetClasses(list);
  for (unsigned i = 0; i < 256; ++i) {
    // Blocks of 32 places share a class, falling from 7 for places 0 to 31 to 0 for places 224 to
    // 255. classNext holds the first place of a class, so class 6 starts at 32 and class 0 at 224.
    EXPECT_EQ(list.entry[i], (i << 8) | (7 - i / 32)) << i;
    EXPECT_EQ(list.classNext[i], i <= 6 ? (7 - i) * 32 : 0) << i;
  }
}

TEST(V15Ranks, InitialLists) {
  V15Model m;
  InitRankLists(m);
  for (unsigned i = 0; i < 256; ++i) {
    EXPECT_EQ(m.literalRanks.entry[i], i << 8);
    // Values run backwards after place 0: place 1 holds 0xFF and place 128 holds 0x80, the places
    // used by the stream tests above.
    EXPECT_EQ(m.flagRanks.entry[i], ((256 - i) & 0xFF) << 8);
    EXPECT_EQ(m.longDistRanks.entry[i], (i << 8) | (7 - i / 32));
    EXPECT_EQ(m.shortDistRanks[i], i);
  }
}

struct TakeCase {
  const char* what;
  uint8_t topClass;
  uint8_t classBefore;
  bool resets;
};
// The class lives in the low byte of an entry, so a class above 0xFF has no room; the literal list
// stops earlier, at 0xA1. A list at its top class is renumbered first and the promotion then
// follows from the new class.
const TakeCase kTake[] = {
    {"literal list promotes 0xA0 to 0xA1", kLiteralTopClass, 0xA0, false},
    {"literal list resets before passing 0xA1", kLiteralTopClass, 0xA1, true},
    {"other lists promote 0xFE to 0xFF", kWrapTopClass, 0xFE, false},
    {"other lists reset when 0xFF would wrap", kWrapTopClass, 0xFF, true},
    {"class 0 promotes", kWrapTopClass, 0, false},
};

class V15Take : public ::testing::TestWithParam<TakeCase> {};

TEST_P(V15Take, PromotesBySwapOrResets) {
  const TakeCase& c = GetParam();
  RankList list;
  for (unsigned i = 0; i < 256; ++i) list.entry[i] = static_cast<uint16_t>(i << 8);
  // Place 40 gets the class under test, and the next line says that class begins at place 10, so a
  // promotion must swap places 40 and 10.
  list.entry[40] = static_cast<uint16_t>(40 << 8 | c.classBefore);
  list.classNext[c.classBefore] = 10;
  uint8_t movedTo = 0;
  // The returned entry still names the value that was asked for, though it now sits at movedTo.
  const uint16_t e = TakeRank(list, 40, c.topClass, &movedTo);
  EXPECT_EQ(RankValue(e), 40);
  if (c.resets) {
    // After the reset place 40 is class 6, whose first place is 32.
    EXPECT_EQ(movedTo, 32);
    EXPECT_EQ(list.entry[32], (40 << 8) | 7);
    EXPECT_EQ(list.entry[40], (32 << 8) | 6);
    EXPECT_EQ(list.classNext[6], 33);
  } else {
    EXPECT_EQ(movedTo, 10);
    EXPECT_EQ(list.entry[10], (40 << 8) | static_cast<uint8_t>(c.classBefore + 1));
    // The entry from place 10 lands here with its own class 0; only the promoted entry changes
    // class.
    EXPECT_EQ(list.entry[40], 10 << 8);
    EXPECT_EQ(list.classNext[c.classBefore], 11);
  }
}
INSTANTIATE_TEST_SUITE_P(V15, V15Take, ::testing::ValuesIn(kTake));

struct LimitsCase {
  const FixedCode* code;
  // Next 16 input bits, first bit highest; a code is read from the top and the rest is ignored.
  uint16_t bits;
  uint16_t value;
  uint8_t bitCount;
};
// Mostly the ends of a code's range. In placeCode4, 11111110 is 254 in 8 bits, while 255 and 256
// share eight ones and are told apart by the ninth bit.
const LimitsCase kLimits[] = {
    {&lengthCodeA, 0x0000, 0, 2},   {&lengthCodeA, 0x4000, 1, 2},
    {&lengthCodeA, 0x8000, 2, 3},   {&lengthCodeA, 0xFFFF, 255, 12},
    {&lengthCodeB, 0x0000, 0, 3},   {&lengthCodeB, 0xFFFF, 255, 12},
    {&lengthCodeB, 0xF200, 34, 11}, {&placeCode0, 0x7000, 7, 4},
    {&placeCode0, 0xFFFF, 256, 12}, {&placeCode1, 0xF7E0, 127, 12},
    {&placeCode2, 0x0800, 1, 5},    {&placeCode2, 0xC580, 128, 9},
    {&placeCode2, 0xFFFF, 256, 10}, {&placeCode3, 0xEE00, 218, 9},
    {&placeCode4, 0xFEFF, 254, 8},  {&placeCode4, 0xFF7F, 255, 9},
    {&placeCode4, 0xFFFF, 256, 9},
};

TEST(V15FixedCodes, DecodeByLimitsValues) {
  for (const LimitsCase& c : kLimits) {
    uint8_t n = 0;
    EXPECT_EQ(DecodeByLimits(c.bits, *c.code, &n), c.value) << std::hex << c.bits;
    EXPECT_EQ(n, c.bitCount) << std::hex << c.bits;
  }
}

// Every position 0..256 and every length 0..255 has a code, and each code
// is a prefix code: the numbers over all 16-bit inputs rise with the input.
TEST(V15FixedCodes, CodesCoverTheirRange) {
  const struct {
    const FixedCode* code;
    unsigned top;
  } codes[] = {{&lengthCodeA, 255}, {&lengthCodeB, 255}, {&placeCode0, 256}, {&placeCode1, 256},
               {&placeCode2, 256},  {&placeCode3, 256},  {&placeCode4, 256}};
  for (const auto& c : codes) {
    std::vector<bool> seen(c.top + 1);
    unsigned last = 0;
    // Codes are at most 12 bits long, so steps of 16 visit each 12-bit prefix once.
    for (uint32_t v = 0; v <= 0xFFFF; v += 16) {
      uint8_t n = 0;
      const unsigned value = DecodeByLimits(static_cast<uint16_t>(v), *c.code, &n);
      ASSERT_LE(value, c.top);
      // Equal values are allowed, since a short code covers many prefixes; a falling value would
      // mean two codes overlap in order.
      ASSERT_GE(value, last);
      last = value;
      seen[value] = true;
    }
    for (unsigned i = 0; i <= c.top; ++i) EXPECT_TRUE(seen[i]) << i;
  }
}

// The decoder's tables against the codes they stand for: every 12-bit
// prefix of the seven fixed codes, every 8-bit prefix of both short code
// sets with and without altShortCodes (no match reads as code 0), and the
// literal code for every high byte of literalPlaceAvg.
TEST(V15FixedCodes, TablesGiveWhatTheCodesGive) {
  const FixedCode* codes[] = {&lengthCodeA, &lengthCodeB, &placeCode0, &placeCode1,
                              &placeCode2,  &placeCode3,  &placeCode4};
  for (const FixedCode* code : codes) {
    // The counter has 32 bits because a 16-bit one would wrap at 0xFFFF and the loop would not
    // end.
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
      uint8_t n = 0;
      uint8_t tableN = 0;
      const uint16_t value = DecodeByLimits(static_cast<uint16_t>(v), *code, &n);
      ASSERT_EQ(DecodeFixed(static_cast<uint16_t>(v), *code, &tableN), value)
          << int{code->index} << " " << v;
      ASSERT_EQ(tableN, n) << int{code->index} << " " << v;
    }
  }
  for (const ShortCodeSet* set : {&shortCodesA, &shortCodesB}) {
    for (const bool alt : {false, true}) {
      for (unsigned b = 0; b < 256; ++b) {
        unsigned k = MatchShortCode(*set, alt, static_cast<uint8_t>(b));
        // MatchShortCode reports a number above 14 when nothing matches. The table stores code 0
        // for that, with the bit count of code 0.
        if (k > 14) k = 0;
        // The code number is in the low four bits and its bit count in the high four. Set A with
        // alt on and 0xB0 (1011) gives code 14 in 4 bits, 0x4E.
        const uint8_t e = shortCodeTables.entry[ShortCodeRow(*set, alt)][b];
        ASSERT_EQ(e & 15, k) << alt << " " << b;
        ASSERT_EQ(e >> 4, ShortCodeBits(*set, k, alt)) << alt << " " << b;
      }
    }
  }
  V15Model m;
  for (unsigned h = 0; h < 256; ++h) {
    // One table row serves 256 averages that share a high byte; the low byte is set to the last of
    // them.
    m.literalPlaceAvg = static_cast<uint16_t>(h << 8 | 0xFF);
    EXPECT_EQ(literalCodeRows.row[h], LiteralPlaceCode(m).index) << h;
  }
}

// ---------------------------------------------------------------------------
// Match copies.

struct CopyPlace {
  const char* what;
  uint16_t outPos;
};
// From 65536 - 20 a copy of more than 20 bytes crosses the end of the window and goes on at
// position 0.
const CopyPlace kCopyPlaces[] = {
    {"inside the window", 1000},
    {"destination running over the wrap", 65536 - 20},
    {"far distances read ahead of the destination", 40},
};

class V15Copies : public V15Steps, public ::testing::WithParamInterface<CopyPlace> {};

// Every distance up to 20 and some far ones, every length up to 40 and the
// longest, against a byte-by-byte copy with 16-bit positions: the copy by
// pieces repeats short patterns, reads far sources before it overwrites
// them, puts back what it wrote past the match, and with room for fewer
// bytes than the length writes only those. Room for 1,001 bytes and a
// place inside the window take the copy of the loop's quiet steps.
TEST_P(V15Copies, AsByteByByte) {
  std::vector<uint16_t> distances;
  // Distance 0 copies each byte onto itself, so the window must come out unchanged.
  for (uint16_t d = 0; d <= 20; ++d) distances.push_back(d);
  // Values close to 65536 wrap to a source just ahead of the output: 65536 - 3 reads three bytes
  // ahead, where a long match soon overwrites its own source region.
  for (const int d : {255, 256, 4095, 0x7FFF, 0x8000, 65536 - 41, 65536 - 16, 65536 - 8, 65536 - 3,
                      65535}) {
    distances.push_back(static_cast<uint16_t>(d));
  }
  std::vector<uint16_t> lengths;
  for (uint16_t n = 0; n <= 40; ++n) lengths.push_back(n);
  lengths.push_back(267);
  std::vector<uint8_t> expected(65536);
  for (const uint16_t distance : distances) {
    for (const uint16_t length : lengths) {
      // 1000 leaves room for the longest match; 12 leaves room for 13 bytes, so longer matches are
      // cut.
      for (const int32_t left : {1000, 12}) {
        for (size_t i = 0; i < 65536; ++i) {
          // i * 7 alone repeats every 256 bytes; adding the page number makes neighbouring pages
          // differ, so a source that is off by 256 is noticed.
          v15Feed.window[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
        }
        expected = v15Feed.window;
        const uint16_t count = static_cast<uint16_t>(left + 1 < length ? left + 1 : length);
        uint16_t to = GetParam().outPos;
        for (uint16_t i = 0; i < count; ++i, ++to) {
          // The cast wraps the source like the decoder's 16-bit positions: to 40 with distance
          // 4095 reads 61481. Going byte by byte lets a short distance repeat bytes this same
          // match wrote.
          expected[to] = expected[static_cast<uint16_t>(to - distance)];
        }
        v15State.outPos = GetParam().outPos;
        v15Feed.destLeft = left;
        CopyMatchV15(length, distance, CopyHow::kBare);
        ASSERT_EQ(v15State.outPos, to) << "distance " << distance << " length " << length;
        // The whole length is charged even when the write is cut: 12 - 40 = -28, while outPos
        // moves by the 13 bytes written.
        ASSERT_EQ(v15Feed.destLeft, left - length);
        // Comparing the complete window also finds bytes written past the match and not put back.
        ASSERT_TRUE(v15Feed.window == expected) << "distance " << distance << " length " << length
                                                << " room " << left + 1;
      }
    }
  }
}
INSTANTIATE_TEST_SUITE_P(V15, V15Copies, ::testing::ValuesIn(kCopyPlaces));

}  // namespace
