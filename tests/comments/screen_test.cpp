// Comments with ANSI sequences through the whole program: drawn on the
// emulated screen, never written to standard output; on a terminal (a
// pseudo-terminal here) the drawing comes in order with the text around it,
// and nothing but the screen layer's own sequences reaches the terminal.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/comments/comments_e2e.h"

namespace {

using comments_test::AfterBanner;
using comments_test::Comment;
using comments_test::RunDezok;
using comments_test::Save;
using comments_test::SplitAt;
using comments_test::WithArchiveComment;

const std::string kDrawn = "\x1b[2J\x1b[1;33mDRAWN-TEXT\x1b[0m\r\nplain line\r\n";

// The screen file's row `row` of glyphs, between its bars.
std::string ScreenRow(const std::string& dump, int row) {
  char label[8];
  std::snprintf(label, sizeof label, "\n%02d |", row);
  const size_t at = dump.find(label);
  if (at == std::string::npos) return "";
  const size_t start = at + 5;
  return dump.substr(start, dump.find('|', start) - start);
}

// The attribute line of `row` (the second line labelled with it).
std::string AttributeRow(const std::string& dump, int row) {
  char label[8];
  std::snprintf(label, sizeof label, "\n%02d ", row);
  size_t at = dump.find(std::string(label) + "|");
  at = dump.find(label, at + 1);
  if (at == std::string::npos) return "";
  return dump.substr(at + 4, dump.find('\n', at + 1) - at - 4);
}

TEST(DrawnComments, NeverReachStandardOutputAndShowOnTheScreen) {
  for (const uint8_t method : {uint8_t('0'), uint8_t('3')}) {
    ProgramDir dir;
    Save(dir, "A.ZOK", WithArchiveComment(WriterFormat::kCurrent, Comment(kDrawn, method, 20)));
    const RunResult r = RunDezok(dir, {"l", "a.zok"}, {{"ZOK_SCREEN_FILE", dir.HostPath("screen.txt")}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(SplitAt(AfterBanner(r), "\r\n Archive A.ZOK").beforeTitle, "\r\n") << method;
    EXPECT_EQ(r.out.find("DRAWN"), std::string::npos);
    const std::string dump = dir.Read("screen.txt");
    EXPECT_EQ(ScreenRow(dump, 0), "DRAWN-TEXT" + std::string(70, ' ')) << dump;
    EXPECT_EQ(ScreenRow(dump, 1), "plain line" + std::string(70, ' ')) << dump;
    EXPECT_EQ(AttributeRow(dump, 0).substr(0, 32), "0E 0E 0E 0E 0E 0E 0E 0E 0E 0E 07") << dump;
  }
}

// Every ESC the terminal received must start one of the layer's own
// sequences: CSI with digits and ';' ending in H (cursor), m (colours),
// r (scroll region) or n (the cursor query). Returns the first offender.
std::string ForeignSequence(const std::string& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') continue;
    size_t j = i + 1;
    if (j >= out.size() || out[j] != '[') return out.substr(i, 12);
    ++j;
    while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
    if (j >= out.size() || std::string("Hmrn").find(out[j]) == std::string::npos) return out.substr(i, 12);
    i = j;
  }
  return "";
}

RunResult RunOnTerminal(const ProgramDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.args = args;
  options.terminal = true;
  options.killAfterSeconds = 60;
  return dir.Run("dezok", options);
}

TEST(TerminalComments, TextBeforeTheDrawingAndAfterItAppearsInOrder) {
  ProgramDir dir;
  Save(dir, "A.ZOK", WithArchiveComment(WriterFormat::kCurrent,
                                        Comment("\x1b[1;33mDRAWN-TEXT\x1b[0m\r\n", '3', 20)));
  const RunResult r = RunOnTerminal(dir, {"l", "a.zok"});
  EXPECT_EQ(r.status, 0);
  const size_t banner = r.out.find("DEZOK 2.04");
  const size_t drawn = r.out.find("DRAWN-TEXT");
  const size_t title = r.out.find(" Archive A.ZOK");
  ASSERT_NE(banner, std::string::npos) << r.out;
  ASSERT_NE(drawn, std::string::npos) << r.out;
  ASSERT_NE(title, std::string::npos) << r.out;
  EXPECT_LT(banner, drawn);
  EXPECT_LT(drawn, title);
  // The drawing hands the terminal back in its own colours before the
  // listing goes on.
  const std::string between = r.out.substr(drawn, title - drawn);
  EXPECT_NE(between.find("\x1b[0m"), std::string::npos) << between;
  EXPECT_EQ(ForeignSequence(r.out), "");
}

struct HostileCase {
  const char* what;
  std::string comment;
  bool fileComment;  // listed with v as a file comment
};

const HostileCase kHostile[] = {
    {"drawn comment with OSC, DCS, cursor keys and private modes",
     "\x1b[31mred\x1b]0;TITLE\x07\x1bP1$qm\x1b\\\x1bOA\x1b[?1049h\x1b[?25l\x1b[>c\x1b[6n\x1b[0m\r\n", false},
    {"drawn comment with 8-bit controls", "\x1b[32mgreen\x9b" "31m\x9d" "0;T\x07\x90q\x9c\r\n", false},
    {"plain comment with OSC and DCS only", "\x1b]2;TITLE\x07\x1bP0;1|17/ab\x1b\\ text\x1bOA\r\n", false},
    {"file comment with sequences of every kind",
     "\x1b[31mred\x1b]0;TITLE\x07\x1bP1$qm\x1b\\\x1bOA\x1b[?1049h\x9b" "2J\r\n", true},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

class HostileComments : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileComments, OnlyTheLayersOwnSequencesReachTheTerminal) {
  const HostileCase& c = GetParam();
  ProgramDir dir;
  if (c.fileComment) {
    WriterMember member = StoredMember("A.TXT", "alpha");
    SetFileComment(&member, Comment(c.comment), WriterFormat::kCurrent);
    Save(dir, "A.ZOK", BuildArchive(ArchiveLayout{}, {member}));
  } else {
    Save(dir, "A.ZOK", WithArchiveComment(WriterFormat::kCurrent, Comment(c.comment, '3', 20)));
  }
  const RunResult r = RunOnTerminal(dir, {c.fileComment ? "v" : "l", "a.zok"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" Archive A.ZOK"), std::string::npos) << r.out;
  EXPECT_EQ(ForeignSequence(r.out), "") << r.out;
  // No byte of the C1 range arrives on its own: above 0x7F only UTF-8.
  for (size_t i = 0; i < r.out.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(r.out[i]);
    if (b < 0x80) continue;
    size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    ASSERT_NE(length, 0u) << "stray byte at " << i;
    for (size_t k = 1; k < length; ++k) {
      ASSERT_LT(i + k, r.out.size());
      ASSERT_EQ(static_cast<uint8_t>(r.out[i + k]) & 0xC0, 0x80) << "broken UTF-8 at " << i;
    }
    i += length - 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Comments, HostileComments, ::testing::ValuesIn(kHostile));

}  // namespace

namespace {

// On a terminal the screen model also holds what standard output wrote, so
// the screen as a whole (here its file) shows the banner above the drawing.
TEST(TerminalComments, ConsoleTextBeforeTheCommentIsInTheScreenModel) {
  ProgramDir dir;
  Save(dir, "A.ZOK", WithArchiveComment(WriterFormat::kCurrent, Comment("\x1b[1;33mDRAWN-TEXT\x1b[0m", '3', 20)));
  RunOptions options;
  options.args = {"l", "a.zok"};
  options.terminal = true;
  options.input = "\x1b[4;1R";  // the terminal's answer to the cursor query: row 4, column 1
  options.env["ZOK_SCREEN_FILE"] = dir.HostPath("screen.txt");
  const RunResult r = dir.Run("dezok", options);
  EXPECT_EQ(r.status, 0);
  const std::string dump = dir.Read("screen.txt");
  std::string rows;
  for (int row = 0; row < 25; ++row) rows += ScreenRow(dump, row) + "\n";
  EXPECT_NE(rows.find("DEZOK 2.04"), std::string::npos) << dump;
  EXPECT_NE(rows.find("DRAWN-TEXT"), std::string::npos) << dump;
  EXPECT_LT(rows.find("DEZOK 2.04"), rows.find("DRAWN-TEXT")) << dump;
}

}  // namespace
