// ShowCommentText: which comments are drawn, which written to standard
// output, and what Ctrl-Z, c- and the size limit do.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dezok/base/options.h"
#include "dezok/console/ansi.h"
#include "platform/video.h"

namespace {

// ShowCommentText: which texts are drawn, which written plainly.
struct ShowCase {
  const char* what;
  std::string text;
  bool noComments;
  std::string stdoutText;  // what reaches standard output
  char firstCell;          // cell 0,0 afterwards (' ' when nothing drawn)
};
const ShowCase kShowCases[] = {
    {"plain text to standard output", "Hello\n", false, "Hello\n", ' '},
    {"ANSI text drawn, nothing on standard output", "\x1b[31mHi", false, "", 'H'},
    {"c- shows nothing", "\x1b[31mHi", true, "", ' '},
    {"Ctrl-Z cuts the text", "Top\x1a" "Bottom", false, "Top", ' '},
    {"Ctrl-Z before the only escape: written plainly", "AB\x1a\x1b[31mC", false, "AB", ' '},
    {"Ctrl-Z first: nothing", "\x1a\x1b[31mC", false, "", ' '},
    {"ESC at the end only: plain", "AB\x1b", false, "AB\x1b", ' '},
    {"ESC '[' as the last pair: drawn", "AB\x1b[", false, "", 'A'},
    {"NUL bytes pass unchanged", std::string("a\0b", 3), false, std::string("a\0b", 3), ' '},
};

class Show : public ::testing::TestWithParam<ShowCase> {};

TEST_P(Show, DrawsOrWrites) {
  const ShowCase& c = GetParam();
  ResetVideoForTests(3);
  ResetAnsiState();
  commandOptions.noComments = c.noComments;
  fflush(stdout);
  testing::internal::CaptureStdout();
  ShowCommentText(reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<uint16_t>(c.text.size()));
  const std::string out = testing::internal::GetCapturedStdout();
  commandOptions.noComments = false;
  // Standard output may turn a line feed into CR LF; compare without CRs
  // added before line feeds.
  std::string plain;
  for (size_t i = 0; i < out.size(); ++i) {
    if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) plain += out[i];
  }
  EXPECT_EQ(plain, c.stdoutText);
  EXPECT_EQ(VideoCellAt(0, 0).ch, static_cast<uint8_t>(c.firstCell));
}

INSTANTIATE_TEST_SUITE_P(Ansi, Show, ::testing::ValuesIn(kShowCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST(AnsiShow, LongTextsAreWrittenPlainly) {
  // 32,768 bytes or more count as negative: written whole, never drawn,
  // even when they hold sequences.
  ResetVideoForTests(3);
  std::string text(0x8000, 'a');
  text.replace(0, 5, "\x1b[31m");
  fflush(stdout);
  testing::internal::CaptureStdout();
  ShowCommentText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, text);
  EXPECT_EQ(VideoCellAt(0, 0).ch, ' ');
}

}  // namespace
