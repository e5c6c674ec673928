// ShowMessage: every format element, outside data printed unchanged, and
// output of any length complete.
#include <gtest/gtest.h>

#include <string>

#include "dezok/console/console.h"
#include "tests/console/capture.h"

namespace {

// Runs ShowMessage and ShowError with handle 1 redirected to a temporary file and compares the
// exact bytes that arrive. Several calls in one capture run together, so the expected text is
// their output joined. Reading the text ends the capture first, which lets a failure report reach
// the real standard output.
TEST(ShowMessage, MarkersPrintNothing) {
  CaptureOutput capture;
  ShowMessage("%#g\n All OK");
  ShowMessage("%wf%#w\n Cannot create %s", "A.TXT");
  ShowMessage("%ws%#r%#e|%^|%`|", 70, 3);
  // The marker %~ prints nothing but consumes 15 and 1; otherwise NAME would not arrive at %s.
  ShowMessage("\n%~ by %s\n", 15, 1, "NAME");
  ShowMessage("%` Ok", 70, 12);
  EXPECT_EQ(capture.Text(), Crlf("\n All OK\n Cannot create A.TXT|||\n by NAME\n Ok"));
}

TEST(ShowMessage, RepeatedCharacter) {
  CaptureOutput capture;
  ShowMessage("\n%$", '-', 78);
  ShowMessage("[%$]", '=', 0);
  // A count of zero or below prints no character, and the text around it stays.
  ShowMessage("[%$]", '=', -3);
  ShowMessage("[%$%s]", '*', 2, "x");
  EXPECT_EQ(capture.Text(), Crlf("\n" + std::string(78, '-') + "[][][**x]"));
}

struct ConversionCase {
  const char* format;
  int value;
  const char* expected;
};

TEST(ShowMessage, SixteenBitConversions) {
  // Numbers are cut to their low 16 bits: 65536 + 7 prints 7, and 40000 read as signed is 40000 -
  // 65536 = -25536.
  const ConversionCase cases[] = {
      {"%4d%%", 75, "  75%"}, {"%3d", -5, " -5"},       {"%u", 65535, "65535"},
      {"%u", 65536 + 7, "7"}, {"%d", 40000, "-25536"},  {"%x", 0xBEEF, "beef"},
      {"%04X", 0xAB, "00AB"}, {"%c", 'Q', "Q"},         {"%-3c|", 'Q', "Q  |"},
  };
  for (const ConversionCase& c : cases) {
    CaptureOutput capture;
    ShowMessage(c.format, c.value);
    EXPECT_EQ(capture.Text(), c.expected) << c.format;
  }
}

TEST(ShowMessage, ThirtyTwoBitConversions) {
  CaptureOutput capture;
  // Read as only 16 bits, -70000 would print as -4464, so the l must widen the conversion.
  ShowMessage("%8ld|%lu|%8.8lX|%ld|%lx", int32_t{123456}, uint32_t{4000000000u}, uint32_t{0xCBF43926u},
              int32_t{-70000}, uint32_t{0x1F});
  EXPECT_EQ(capture.Text(), "  123456|4000000000|CBF43926|-70000|1f");
}

TEST(ShowMessage, TextConversions) {
  CaptureOutput capture;
  ShowMessage("[%-6s][%6s][%2.2s][%.1s][%s]", "ab", "ab", "abcdef", "xyz", "");
  EXPECT_EQ(capture.Text(), "[ab    ][    ab][ab][x][]");
}

TEST(ShowMessage, OutsideDataIsPrintedUnchanged) {
  // The name is full of format elements that have no arguments; its 20 characters also exceed the
  // width 12, so no padding is added.
  const std::string name = "100%s %d %#e %$ %% %";
  CaptureOutput capture;
  ShowMessage("\n Extracting %-12s", name.c_str());
  ShowError(name.c_str());
  EXPECT_EQ(capture.Text(), Crlf("\n Extracting " + name + "\n" + name));
}

TEST(ShowMessage, OutputOfAnyLengthIsComplete) {
  std::string line;
  for (int i = 0; i < 200; ++i) line += static_cast<char>('a' + i % 26);
  const std::string huge(5000, 'z');
  CaptureOutput capture;
  ShowMessage("%s", line.c_str());
  ShowMessage("<%-300s>", "p");
  // Here the long text is the format itself, not an argument.
  ShowMessage(line.c_str());
  ShowMessage("%s%s", huge.c_str(), "!");
  EXPECT_EQ(capture.Text(), line + "<p" + std::string(299, ' ') + ">" + line + huge + "!");
}

}  // namespace
