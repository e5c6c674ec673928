// The ANSI comment interpreter against the screen model of the video
// services: a table of texts and what they leave on the screen, the
// graphic renditions, and malformed or overlong sequences.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dezok/console/ansi.h"
#include "platform/video.h"

namespace {

// Feeds comment texts to the interpreter and then reads back characters, attributes and cursor
// from the video model. The table test puts model and interpreter into a known state, fills the
// screen, places the cursor, renders one text and compares. Later tests set one rendition at a
// time, probe the escape search alone, or render several texts in a row to see what carries over.
// The model and ansiState outlive a single test, so a test that draws resets both before its first
// text.
constexpr char kPrefill = 'x';
// Differs from 0x07, the attribute a text starts with, so a cell also tells whether its attribute
// was written or kept: the byte 0x01 replaces the 'x' but leaves 0x1F, while a letter brings 0x07.
constexpr uint8_t kPrefillAttribute = 0x1F;

// Rows and columns count from 0 here, while the sequences count from 1: ESC [5;10H leads to row 4,
// column 9.
struct Cell {
  uint8_t row;
  uint8_t column;
  char ch;
  uint8_t attribute;
};

// One text with its starting point and its result. With an empty cell list only the final cursor
// is checked, which is enough for pure cursor moves.
struct RenderCase {
  const char* what;
  std::string text;
  uint8_t mode;
  uint8_t startRow;
  uint8_t startColumn;
  std::vector<Cell> cells;  // what these cells hold afterwards
  uint8_t endRow;
  uint8_t endColumn;
};

// The screen starts filled with 'x' on 0x1F so that untouched cells show.
const RenderCase kRenderCases[] = {
    {"bright red", "\x1b[1;31mAB", 3, 0, 0, {{0, 0, 'A', 0x0C}, {0, 1, 'B', 0x0C}, {0, 2, 'x', 0x1F}}, 0, 2},
    {"yellow on blue", "\x1b[44;33mY", 3, 0, 0, {{0, 0, 'Y', 0x16}}, 0, 1},
    {"reverse", "\x1b[7mR", 3, 0, 0, {{0, 0, 'R', 0x70}}, 0, 1},
    {"reverse in monochrome", "\x1b[7mR", 7, 0, 0, {{0, 0, 'R', 0x07}}, 0, 1},
    {"bright blue in monochrome", "\x1b[1;34mM", 7, 0, 0, {{0, 0, 'M', 0x0F}}, 0, 1},
    {"bright blinking red in monochrome", "\x1b[1;5;31mM", 7, 0, 0, {{0, 0, 'M', 0x8F}}, 0, 1},
    {"black blinking in monochrome loses blink", "\x1b[5;30mM", 7, 0, 0, {{0, 0, 'M', 0x07}}, 0, 1},
    {"ESC [m keeps the attribute", "\x1b[1;31mA\x1b[mB", 3, 0, 0, {{0, 1, 'B', 0x0C}}, 0, 2},
    {"2J clears with 0x07 and homes", "\x1b[44m\x1b[2J", 3, 10, 10,
     {{0, 0, ' ', 0x07}, {24, 79, ' ', 0x07}, {12, 40, ' ', 0x07}}, 0, 0},
    {"J does nothing", "\x1b[J", 3, 3, 4, {{0, 0, 'x', 0x1F}, {24, 79, 'x', 0x1F}}, 3, 4},
    {"0J does nothing", "\x1b[0J", 3, 3, 4, {{3, 4, 'x', 0x1F}}, 3, 4},
    {"[;5H dropped at the ';'", "\x1b[;5H", 3, 2, 0, {{2, 0, '5', 0x07}, {2, 1, 'H', 0x07}}, 2, 2},
    {"tenth parameter read and dropped", "\x1b[31;1;1;1;1;1;1;1;44;5mT", 3, 0, 0, {{0, 0, 'T', 0x1C}}, 0, 1},
    {"tenth parameter then ';' ends the list", "\x1b[1;1;1;1;1;1;1;1;1;5;mT", 3, 0, 0,
     {{0, 0, 'm', 0x07}, {0, 1, 'T', 0x07}}, 0, 2},
    {"tab at column 5", "\tZ", 3, 0, 5,
     {{0, 4, 'x', 0x1F}, {0, 5, ' ', 0x07}, {0, 7, ' ', 0x07}, {0, 8, 'Z', 0x07}}, 0, 9},
    {"tab at column 8", "\tZ", 3, 0, 8, {{0, 8, ' ', 0x07}, {0, 15, ' ', 0x07}, {0, 16, 'Z', 0x07}}, 0, 17},
    {"tab takes the attribute", "\x1b[41m\t", 3, 0, 6, {{0, 6, ' ', 0x47}, {0, 7, ' ', 0x47}}, 0, 8},
    {"ESC without '[' is a control character", "\x1bXY", 3, 0, 0,
     {{0, 0, '\x1b', 0x1F}, {0, 1, 'X', 0x07}, {0, 2, 'Y', 0x07}}, 0, 3},
    {"20C at column 70 stops at 79", "\x1b[20C", 3, 5, 70, {{5, 70, 'x', 0x1F}}, 5, 79},
    {"C without a number moves one", "\x1b[C", 3, 5, 70, {}, 5, 71},
    {"D stops at column 0", "\x1b[9D", 3, 5, 3, {}, 5, 0},
    {"K at column 75 blanks to the end", "\x1b[44m\x1b[K", 3, 7, 75,
     {{7, 74, 'x', 0x1F}, {7, 75, ' ', 0x17}, {7, 79, ' ', 0x17}, {8, 0, 'x', 0x1F}}, 7, 75},
    {"H without parameters homes", "\x1b[H", 3, 9, 9, {}, 0, 0},
    {"5H goes to row 4, column 0", "\x1b[5H", 3, 9, 9, {}, 4, 0},
    {"f is H", "\x1b[3;7fQ", 3, 0, 0, {{2, 6, 'Q', 0x07}}, 2, 7},
    {"A and B move by rows", "\x1b[3B\x1b[A", 3, 10, 2, {}, 12, 2},
    {"up past the top is kept on the screen", "\x1b[AU", 3, 0, 3, {{24, 3, 'U', 0x07}}, 24, 4},
    {"save and restore the cursor", "\x1b[5;10H\x1b[s\x1b[1;1HX\x1b[uY", 3, 0, 0,
     {{0, 0, 'X', 0x07}, {4, 9, 'Y', 0x07}}, 4, 10},
    {"u without s goes home", "\x1b[u", 3, 6, 6, {}, 0, 0},
    {"wrap at the end of the row", "AB", 3, 3, 79, {{3, 79, 'A', 0x07}, {4, 0, 'B', 0x07}}, 4, 1},
    {"40 columns: C stops at 39, wrap at 39", "\x1b[50CAB", 1, 1, 0, {{1, 39, 'A', 0x07}, {2, 0, 'B', 0x07}}, 2, 1},
    {"teletype scrolls at the bottom", "A\r\nB", 3, 24, 0,
     // The new bottom row is blank in the attribute of the cell at the cursor.
     {{23, 0, 'A', 0x07}, {24, 0, 'B', 0x07}, {24, 1, ' ', 0x07}, {23, 1, 'x', 0x1F}, {0, 0, 'x', 0x1F}}, 24, 1},
    {"line feed keeps the column", "A\nB", 3, 2, 5, {{2, 5, 'A', 0x07}, {3, 6, 'B', 0x07}}, 3, 7},
    {"backspace steps back", "AB\bC", 3, 0, 0, {{0, 0, 'A', 0x07}, {0, 1, 'C', 0x07}}, 0, 2},
    {"other control bytes are shown", "\x01\x1a", 3, 0, 0, {{0, 0, '\x01', 0x1F}, {0, 1, '\x1a', 0x1F}}, 0, 2},
    {"sequence cut off at the end is dropped", "AB\x1b[", 3, 0, 0, {{0, 0, 'A', 0x07}, {0, 2, 'x', 0x1F}}, 0, 2},
    {"sequence cut off in its numbers", "A\x1b[12;3", 3, 0, 0, {{0, 1, 'x', 0x1F}}, 0, 1},
    {"text ending with ESC shows it", "\x1b[mA\x1b", 3, 0, 0, {{0, 1, '\x1b', 0x1F}}, 0, 2},
    {"unknown final dropped", "\x1b[5zA", 3, 0, 0, {{0, 0, 'A', 0x07}}, 0, 1},
    {"overlong number is taken modulo 256", "\x1b[" + std::string(1000, '9') + "7mA", 3, 0, 0,
     // 99...97 (1001 digits) is 10^1001 - 3; 256 divides 10^8, so 253: no change.
     {{0, 0, 'A', 0x07}}, 0, 1},
    {"287 is 31", "\x1b[287mA", 3, 0, 0, {{0, 0, 'A', 0x04}}, 0, 1},
};

// GoogleTest finds this through the argument's namespace, so it must stay beside RenderCase;
// without it a failure would print the struct as raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.what; }

class Render : public ::testing::TestWithParam<RenderCase> {};

// Homes the cursor and fills from there in a single call. The count is taken from the widest row,
// so it covers 80 columns and is more than a 40-column screen holds.
void Prefill() {
  BiosSetCursor(0, 0);
  BiosWriteCharAttribute(kPrefill, kPrefillAttribute, kVideoRows * kMaxVideoColumns);
}

// Traced for "bright red": the attribute starts at 0x07, parameter 1 makes it 0x0F and 31 makes it
// 0x0C; 'A' and 'B' land in columns 0 and 1, column 2 keeps its 'x' on 0x1F, and the cursor ends
// at 0,2.
TEST_P(Render, LeavesScreenAndCursor) {
  const RenderCase& c = GetParam();
  ResetVideoForTests(c.mode);
  ResetAnsiState();
  Prefill();
  // Has to follow Prefill, which moves the cursor to 0,0.
  BiosSetCursor(c.startRow, c.startColumn);
  RenderAnsi(reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<uint16_t>(c.text.size()));
  for (const Cell& cell : c.cells) {
    const VideoCell got = VideoCellAt(cell.row, cell.column);
    // The unary plus turns the uint8_t into an int; otherwise the stream would print it as a
    // character.
    EXPECT_EQ(got.ch, static_cast<uint8_t>(cell.ch)) << "row " << +cell.row << " column " << +cell.column;
    EXPECT_EQ(got.attribute, cell.attribute) << "row " << +cell.row << " column " << +cell.column;
  }
  uint8_t row = 0;
  uint8_t column = 0;
  BiosGetCursor(&row, &column);
  EXPECT_EQ(row, c.endRow);
  EXPECT_EQ(column, c.endColumn);
}

// Test names may hold only letters, digits and underscores, and must be unique. Two descriptions
// that differ only in punctuation would therefore collide.
INSTANTIATE_TEST_SUITE_P(Ansi, Render, ::testing::ValuesIn(kRenderCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

struct RenditionCase {
  uint8_t before;
  uint8_t value;
  uint8_t after;
};
// Colours 30-37 replace only the low three bits and 40-47 only bits 4 to 6, so 44 turns 0xFF into
// 0x9F. Value 8 copies the background into the foreground and keeps brightness and blink: 0x3C
// becomes 0x3B. Unlisted values up to 29 reset to 0x07, while 38, 39 and those from 48 up change
// nothing.
const RenditionCase kRenditions[] = {
    {0x9F, 0, 0x07},  {0x01, 1, 0x09},  {0x5E, 4, 0x01},  {0x07, 5, 0x87},  {0x1E, 7, 0x70},
    {0x94, 8, 0x91},  {0x3C, 8, 0x3B},  {0x1F, 2, 0x07},  {0x1F, 3, 0x07},  {0x1F, 6, 0x07},
    {0x1F, 9, 0x07},  {0x1F, 29, 0x07}, {0x9F, 30, 0x98}, {0x9F, 31, 0x9C}, {0x90, 32, 0x92},
    {0x90, 33, 0x96}, {0x90, 34, 0x91}, {0x90, 35, 0x95}, {0x90, 36, 0x93}, {0x90, 37, 0x97},
    {0x5A, 38, 0x5A}, {0x5A, 39, 0x5A}, {0x8F, 40, 0x8F}, {0x0F, 41, 0x4F}, {0x0F, 42, 0x2F},
    {0x0F, 43, 0x6F}, {0xFF, 44, 0x9F}, {0x0F, 45, 0x5F}, {0x0F, 46, 0x3F}, {0x0F, 47, 0x7F},
    {0x5A, 48, 0x5A}, {0x5A, 100, 0x5A}, {0x5A, 255, 0x5A},
};

TEST(AnsiRendition, EachParameter) {
  for (const auto& c : kRenditions) {
    // Set directly because the call edits this byte in place, and the result depends on the bits
    // it held before.
    ansiState.ansiAttribute = c.before;
    SetGraphicRendition(c.value);
    // The value is streamed before std::hex, so it prints in decimal and only the attribute in
    // hexadecimal.
    EXPECT_EQ(ansiState.ansiAttribute, c.after) << "value " << +c.value << " from " << std::hex << +c.before;
  }
}

TEST(AnsiRender, StartsEachCommentAfresh) {
  // Attribute and saved position do not carry over; the cursor does.
  ResetVideoForTests(3);
  // Done once only: a reset between the two texts would hide anything the first one leaves behind.
  ResetAnsiState();
  const std::string first = "\x1b[5;5H\x1b[s\x1b[1;44m";
  RenderAnsi(reinterpret_cast<const uint8_t*>(first.data()), static_cast<uint16_t>(first.size()));
  // The first text leaves the cursor and the saved position at 4,4 and the attribute at 0x1F. 'A'
  // must appear there in 0x07, and ESC [u must go to 0,0; a saved position that carried over would
  // put 'B' on top of 'A'.
  const std::string second = "A\x1b[uB";
  RenderAnsi(reinterpret_cast<const uint8_t*>(second.data()), static_cast<uint16_t>(second.size()));
  EXPECT_EQ(VideoCellAt(4, 4).ch, 'A');
  EXPECT_EQ(VideoCellAt(4, 4).attribute, 0x07);
  EXPECT_EQ(VideoCellAt(0, 0).ch, 'B');
}

TEST(AnsiRender, EscapeDetection) {
  struct Case {
    // A std::string rather than a char pointer, so that the case with a leading NUL keeps its full
    // length of 3.
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"", false}, {"\x1b", false}, {"[", false}, {"\x1b[", true}, {"ab\x1b[", true},
      {"\x1b\x1b", false}, {"\x1b X\x1b[", true}, {std::string("\0\x1b[", 3), true}, {"[\x1b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasAnsiEscape(reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<uint16_t>(c.text.size())),
              c.expected)
        << c.text;
  }
  // A size of 32,768 or more counts as negative: no escape is found.
  std::vector<uint8_t> big(0x8000, 'a');
  // The pair stands at the very start, so the size passed alone decides the two results below:
  // 0x7FFF is the largest positive signed 16-bit number, and 0x8000 reads as -32,768.
  big[0] = 0x1B;
  big[1] = '[';
  EXPECT_FALSE(HasAnsiEscape(big.data(), 0x8000));
  EXPECT_TRUE(HasAnsiEscape(big.data(), 0x7FFF));
}

TEST(AnsiRender, RandomBytesStayOnScreen) {
  // Garbage of every kind: sequences cut anywhere, huge numbers, control
  // bytes. Nothing may write outside the cells (the sanitizer build checks)
  // and the cursor stays on the screen.
  const uint32_t seed = 20261222;
  // The seed is fixed and this engine's sequence is set by the standard, so the seed, mode and
  // round in a failure message are enough to repeat it.
  std::mt19937 rng(seed);
  const char alphabet[] = "\x1b[;0123456789HfABCDJKsum\t\r\n\b\x07\x1a xyz";
  // One 40-column mode, one 80-column colour mode and the monochrome one.
  for (uint8_t mode : {uint8_t{1}, uint8_t{3}, uint8_t{7}}) {
    ResetVideoForTests(mode);
    ResetAnsiState();
    // No reset between rounds: each text starts at the cursor the previous one left, so odd
    // positions get tried too.
    for (int round = 0; round < 200; ++round) {
      // Lengths run from 0 to 599, far below the 16-bit limit of the cast.
      std::vector<uint8_t> text(rng() % 600);
      // About three bytes in four come from the alphabet, so that real sequences form often; the
      // rest may be any value. The "- 1" leaves out the string's terminating NUL.
      for (auto& b : text) b = (rng() % 4 == 0) ? static_cast<uint8_t>(rng()) : alphabet[rng() % (sizeof(alphabet) - 1)];
      RenderAnsi(text.data(), static_cast<uint16_t>(text.size()));
      uint8_t row = 0;
      uint8_t column = 0;
      BiosGetCursor(&row, &column);
      uint8_t columns = 0;
      // Asked from the model, because the limit depends on the mode: column 40 is already off the
      // screen in mode 1.
      BiosGetVideoMode(&columns);
      ASSERT_LT(row, kVideoRows) << "seed " << seed << " mode " << +mode << " round " << round;
      ASSERT_LT(column, columns) << "seed " << seed << " mode " << +mode << " round " << round;
    }
  }
}

}  // namespace
