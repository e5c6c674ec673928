// File comments in the v listing: shown between the member's name line and
// its numbers, byte for byte (no Ctrl-Z cut, no ANSI drawing), packed ones
// passed over, broken ones reported; the l listing and c- never read them.
#include <ostream>
#include <string>
#include <vector>

#include "tests/comments/comments_e2e.h"

namespace {

using comments_test::AfterBanner;
using comments_test::Comment;
using comments_test::RunDezok;
using comments_test::Save;

const std::string kPad(13, ' ');
// The numbers of the member "A.TXT" holding "alpha", as the v line shows them.
const std::string kNumbers = "        5        5  100%  03-05-98 14:07 .....A ";

struct FileCommentCase {
  const char* what;
  WriterFormat format;
  CommentLayout comment;
  std::vector<std::string> args;
  std::string between;  // what stands between the name and the line break before the numbers
};

CommentLayout Broken(CommentLayout c, bool header, bool text) {
  c.breakHeaderCheck = header;
  c.breakTextCheck = text;
  return c;
}

const WriterFormat kCur = WriterFormat::kCurrent;
const WriterFormat kOld = WriterFormat::kOld;
// Line feeds alone, a Ctrl-Z and an escape sequence: all passed on as they are.
const std::string kRaw = "note\nwith\x1a" "after \x1b[31mred\r\n";

const FileCommentCase kCases[] = {
    {"stored", kCur, Comment("A note."), {"v"}, "\r\nA note."},
    {"stored, raw bytes", kCur, Comment(kRaw), {"v"}, "\r\n" + kRaw},
    {"old format, raw bytes", kOld, Comment(kRaw), {"v"}, "\r\n" + kRaw},
    {"packed 2.0: passed over", kCur, Comment("A note.", '3', 20), {"v"}, "\r\n"},
    {"packed 1.5: passed over", kCur, Comment("A note.", '3', 15), {"v"}, "\r\n"},
    {"stored, version 1.4: passed over", kCur, Comment("A note.", '0', 14), {"v"}, "\r\n"},
    {"stored, version 2.1: passed over", kCur, Comment("A note.", '0', 21), {"v"}, "\r\n"},
    {"header check wrong", kCur, Broken(Comment("A note."), true, false), {"v"}, "\r\n\r\nComment header broken - skipped"},
    {"text check wrong", kCur, Broken(Comment("A note."), false, true), {"v"}, "\r\n\r\nFile comment broken - skipped"},
    {"c-: not read at all", kCur, Broken(Comment("A note."), true, true), {"v", "-c-"}, ""},
    {"c-, old format", kOld, Comment("A note."), {"v", "-c-"}, ""},
};

void PrintTo(const FileCommentCase& c, std::ostream* os) { *os << c.what; }

class FileComments : public ::testing::TestWithParam<FileCommentCase> {};

TEST_P(FileComments, BetweenNameAndNumbers) {
  const FileCommentCase& c = GetParam();
  ProgramDir dir;
  WriterMember member = StoredMember("A.TXT", "alpha");
  SetFileComment(&member, c.comment, c.format);
  ArchiveLayout layout;
  layout.format = c.format;
  // A second member after the commented one: the listing goes on from the
  // right place.
  Save(dir, "A.ZOK", BuildArchive(layout, {member, StoredMember("B.TXT", "bravo!")}));
  std::vector<std::string> args = c.args;
  args.push_back("a.zok");
  const RunResult r = RunDezok(dir, args);
  EXPECT_EQ(r.status, 0);
  const std::string out = AfterBanner(r);
  const std::string expected = "\r\n A.TXT" + c.between + "\r\n" + kPad + kNumbers;
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n B.TXT\r\n" + kPad + "        6        6  100%"), std::string::npos) << out;
  EXPECT_NE(out.find("    2               11       11  100%"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Comments, FileComments, ::testing::ValuesIn(kCases));

TEST(FileCommentListing, LListingDoesNotShowFileComments) {
  ProgramDir dir;
  WriterMember member = StoredMember("A.TXT", "alpha");
  SetFileComment(&member, Comment("A note."), WriterFormat::kCurrent);
  Save(dir, "A.ZOK", BuildArchive(ArchiveLayout{}, {member}));
  const RunResult r = RunDezok(dir, {"l", "a.zok"});
  EXPECT_EQ(r.out.find("A note."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\n A.TXT" + std::string(15, ' ') + "5        5  100%"), std::string::npos) << r.out;
}

TEST(FileCommentListing, ExtractionDoesNotShowFileComments) {
  ProgramDir dir;
  WriterMember member = StoredMember("A.TXT", "alpha");
  SetFileComment(&member, Comment("A note."), WriterFormat::kCurrent);
  Save(dir, "A.ZOK", BuildArchive(ArchiveLayout{}, {member}));
  const RunResult r = RunDezok(dir, {"x", "a.zok"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("A note."), std::string::npos) << r.out;
  EXPECT_EQ(dir.Read("A.TXT"), "alpha");
}

}  // namespace
