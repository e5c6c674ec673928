// Text written to standard output on the terminal passes through the
// screen model as the DOS console shows it, so that a later drawing knows
// where the text stands; nothing of it is painted again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/video.h"

namespace {

struct EchoCase {
  const char* what;
  std::string text;
  uint8_t startRow;
  uint8_t startColumn;
  uint8_t endRow;
  uint8_t endColumn;
  uint8_t checkRow;  // a cell that must hold `checkChar`
  uint8_t checkColumn;
  char checkChar;
};
const EchoCase kEchoes[] = {
    {"text and CR LF", "Ab\r\nC", 0, 0, 1, 1, 1, 0, 'C'},
    {"tab to the next multiple of 8", "ab\tc", 0, 0, 0, 9, 0, 8, 'c'},
    {"tab at a multiple of 8 moves a whole stop", "\tc", 0, 8, 0, 17, 0, 16, 'c'},
    {"tab at the last column wraps", "\tc", 3, 79, 4, 1, 4, 0, 'c'},
    {"wrap at the row's end", "xy", 2, 79, 3, 1, 3, 0, 'y'},
    {"line feed on the bottom row scrolls", "top\r\nnext", 24, 0, 24, 4, 23, 0, 't'},
    {"backspace", "ab\bc", 0, 0, 0, 2, 0, 1, 'c'},
    {"bell moves nothing", "a\x07" "b", 0, 0, 0, 2, 0, 1, 'b'},
};

class ConsoleEcho : public ::testing::TestWithParam<EchoCase> {};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.what; }

TEST_P(ConsoleEcho, TracksTheText) {
  const EchoCase& c = GetParam();
  ResetVideoForTests(3);
  BiosSetCursor(c.startRow, c.startColumn);
  EchoConsoleOutput(c.text.data(), static_cast<uint32_t>(c.text.size()));
  uint8_t row = 0;
  uint8_t column = 0;
  BiosGetCursor(&row, &column);
  EXPECT_EQ(row, c.endRow);
  EXPECT_EQ(column, c.endColumn);
  EXPECT_EQ(VideoCellAt(c.checkRow, c.checkColumn).ch, static_cast<uint8_t>(c.checkChar));
}

INSTANTIATE_TEST_SUITE_P(Video, ConsoleEcho, ::testing::ValuesIn(kEchoes));

TEST(ConsoleEchoPaint, TerminalAlreadyShowsIt) {
  // Echoed text is on the terminal already: a drawing afterwards paints
  // only what it changes itself.
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ResetVideoForTests(3);
  AttachTerminalForTests(fileno(file), 25, 80);
  const std::string text = "listing line one\r\nlisting line two\r\n";
  EchoConsoleOutput(text.data(), static_cast<uint32_t>(text.size()));
  BeginVideoDrawing();
  BiosWriteCharAttribute('*', 0x1E, 1);
  EndVideoDrawing();
  std::fflush(file);
  std::rewind(file);
  char sent[256] = {};
  const size_t n = std::fread(sent, 1, sizeof(sent) - 1, file);
  const std::string output(sent, n);
  EXPECT_EQ(output.find("listing"), std::string::npos) << output;
  EXPECT_NE(output.find("\x1b[3;1H"), std::string::npos) << output;  // the '*' at row 2
  AttachTerminalForTests(-1, 25, 80);
  std::fclose(file);
}

}  // namespace
