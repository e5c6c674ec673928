// Archive comments end to end: dezok runs on archives from our writer; what
// it prints before the title line is compared byte for byte, and what
// follows must be exactly what the same archive without a comment gives,
// so a comment reader that moved the file position would show there.
#include <cctype>
#include <map>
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

const std::string kText = "Welcome to the archive.\r\nSecond line.\r\n";
constexpr const char* kLowMemory = "60000";  // enough to run, too little for a decoder in conventional memory
constexpr int kPlenty = 0;
constexpr int kShort = 1;
constexpr int kShortWithEms = 2;

struct ArchiveCommentCase {
  const char* what;
  WriterFormat format;
  CommentLayout comment;
  std::vector<std::string> args;  // the archive's name is added
  // Memory: kPlenty, kShort (too little for a decoder), or kShortWithEms
  // (the window goes to expanded memory and the decoder runs).
  int memory;
  std::string expected;  // the output before the title line
};

CommentLayout Broken(CommentLayout c, bool header, bool text) {
  c.breakHeaderCheck = header;
  c.breakTextCheck = text;
  return c;
}

const WriterFormat kCur = WriterFormat::kCurrent;
const WriterFormat kOld = WriterFormat::kOld;

const ArchiveCommentCase kCases[] = {
    {"stored", kCur, Comment(kText), {"l"}, kPlenty, "\r\n" + kText},
    {"packed, version 2.0", kCur, Comment(kText, '3', 20), {"l"}, kPlenty, "\r\n" + kText},
    {"packed, version 2.0 at level 5", kCur, Comment(kText, '5', 20), {"l"}, kPlenty, "\r\n" + kText},
    {"packed, version 1.5", kCur, Comment(kText, '2', 15), {"l"}, kPlenty, "\r\n" + kText},
    {"packed, version 2.0 label 16 (the 2.0 decoder)", kCur, Comment(kText, '3', 16), {"l"}, kPlenty, "\r\n" + kText},
    {"old format, stored", kOld, Comment(kText), {"l"}, kPlenty, "\r\n" + kText},
    {"old format, packed and enciphered", kOld, Comment(kText, '3'), {"l"}, kPlenty, "\r\n" + kText},
    {"shown for t as for l", kCur, Comment(kText, '3', 20), {"t"}, kPlenty, "\r\n" + kText},
    {"Ctrl-Z cuts a stored comment", kCur, Comment("Before\x1a" "After"), {"l"}, kPlenty, "\r\nBefore"},
    {"Ctrl-Z cuts a packed comment", kCur, Comment("Before\x1a" "After", '3', 20), {"l"}, kPlenty, "\r\nBefore"},
    {"Ctrl-Z cuts an old-format comment", kOld, Comment("Before\x1a" "After", '3'), {"l"}, kPlenty, "\r\nBefore"},
    {"a stored comment needs no decoder memory", kCur, Comment(kText), {"l"}, kShort, "\r\n" + kText},
    {"c- with a valid comment: nothing", kCur, Comment(kText, '3', 20), {"l", "-c-"}, kPlenty, ""},
    {"c- with an old-format comment: nothing", kOld, Comment(kText, '3'), {"l", "-c-"}, kPlenty, ""},
    // Broken comments: the messages appear with and without c-.
    {"header check wrong", kCur, Broken(Comment(kText), true, false), {"l"}, kPlenty, "\r\nComment header broken"},
    {"header check wrong, c-", kCur, Broken(Comment(kText), true, false), {"l", "-c-"}, kPlenty,
     "\r\nComment header broken"},
    {"stored text check wrong", kCur, Broken(Comment(kText), false, true), {"l"}, kPlenty,
     "\r\n\r\nComment broken - skipped"},
    {"stored text check wrong, c-", kCur, Broken(Comment(kText), false, true), {"l", "-c-"}, kPlenty,
     "\r\nComment broken - skipped"},
    {"packed 2.0 text check wrong", kCur, Broken(Comment(kText, '3', 20), false, true), {"l"}, kPlenty,
     "\r\n\r\nComment broken - skipped"},
    {"packed 1.5 text check wrong, c-", kCur, Broken(Comment(kText, '3', 15), false, true), {"l", "-c-"}, kPlenty,
     "\r\nComment broken - skipped"},
    {"packed with the window in expanded memory", kCur, Comment(kText, '3', 20), {"l"}, kShortWithEms, "\r\n" + kText},
    {"old format packed with the window in expanded memory", kOld, Comment(kText, '3'), {"l"}, kShortWithEms,
     "\r\n" + kText},
    {"packed while memory is short", kCur, Comment(kText, '3', 20), {"l"}, kShort,
     "\r\n\r\nNot enough memory to extract comment"},
    {"old format packed while memory is short, c-", kOld, Comment(kText, '3'), {"l", "-c-"}, kShort,
     "\r\nNot enough memory to extract comment"},
    // Packed comments the reader does not unpack: silently passed over.
    {"packed, version 1.4", kCur, Comment(kText, '3', 14), {"l"}, kPlenty, "\r\n"},
    {"packed, version 2.1", kCur, Comment(kText, '3', 21), {"l"}, kPlenty, "\r\n"},
    {"packed, method 6", kCur, Comment(kText, '6', 20), {"l"}, kPlenty, "\r\n"},
    {"stored, version 2.1: stored comments are shown whatever the version", kCur, Comment(kText, '0', 21), {"l"},
     kPlenty, "\r\n" + kText},
};

void PrintTo(const ArchiveCommentCase& c, std::ostream* os) { *os << c.what; }

class ArchiveComments : public ::testing::TestWithParam<ArchiveCommentCase> {};

TEST_P(ArchiveComments, OutputBeforeTheTitleAndUnchangedListing) {
  const ArchiveCommentCase& c = GetParam();
  ProgramDir dir;
  const std::vector<WriterMember> members = {StoredMember("A.TXT", "alpha"), StoredMember("B\\C.TXT", "beta")};
  Save(dir, "A.ZOK", WithArchiveComment(c.format, c.comment, members));
  ArchiveLayout plain;
  plain.format = c.format;
  Save(dir, "R.ZOK", BuildArchive(plain, members));

  std::map<std::string, std::string> env;
  if (c.memory != kPlenty) env["ZOK_MEMORY"] = kLowMemory;
  if (c.memory == kShort) env["ZOK_EMS"] = "none";
  std::vector<std::string> args = c.args;
  std::vector<std::string> reference = c.args;
  args.push_back("a.zok");
  reference.push_back("r.zok");
  const RunResult r = RunDezok(dir, args, env);
  const RunResult ref = RunDezok(dir, reference, env);
  EXPECT_EQ(r.status, ref.status);
  EXPECT_EQ(r.err, "");

  const bool testing = c.args[0] == "t";
  const std::string title = testing ? "\r\n Testing archive " : "\r\n Archive ";
  const auto got = SplitAt(AfterBanner(r), title + "A.ZOK");
  const auto want = SplitAt(AfterBanner(ref), title + "R.ZOK");
  EXPECT_EQ(got.beforeTitle, c.expected);
  EXPECT_EQ(want.beforeTitle, "");
  ASSERT_FALSE(got.fromTitle.empty()) << r.out;
  std::string rest = got.fromTitle;
  rest.replace(rest.find("A.ZOK"), 5, "R.ZOK");
  EXPECT_EQ(rest, want.fromTitle);
}

INSTANTIATE_TEST_SUITE_P(Comments, ArchiveComments, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ArchiveCommentCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p != 0; ++p) {
                             name += (std::isalnum(static_cast<unsigned char>(*p)) != 0) ? *p : '_';
                           }
                           return name;
                         });

// Raw comment bytes around the comment block: what FindCommentBlock passes
// over and where it gives up.
TEST(ArchiveCommentBlocks, OtherBlocksBeforeTheCommentArePassedOver) {
  ProgramDir dir;
  // A block of an unknown type, 9 bytes by its header size, with a data
  // flag that the search does not look at.
  Bytes bytes = {0x00, 0x00, 0x7A, 0x00, 0x80, 0x09, 0x00, 0xEE, 0xEE};
  const Bytes block = BuildCommentBlock(Comment(kText, '3', 20));
  bytes.insert(bytes.end(), block.begin(), block.end());
  ArchiveLayout layout;
  layout.archiveFlags = ArchiveComment;
  layout.archiveCommentBytes = bytes;
  Save(dir, "A.ZOK", BuildArchive(layout, {StoredMember("A.TXT", "alpha")}));
  const RunResult r = RunDezok(dir, {"l", "a.zok"});
  EXPECT_EQ(SplitAt(AfterBanner(r), "\r\n Archive A.ZOK").beforeTitle, "\r\n" + kText);
}

TEST(ArchiveCommentBlocks, HeaderSizeBelowSevenEndsTheSearch) {
  ProgramDir dir;
  Bytes bytes = {0x00, 0x00, 0x7A, 0x00, 0x00, 0x06, 0x00};
  const Bytes block = BuildCommentBlock(Comment(kText));
  bytes.insert(bytes.end(), block.begin(), block.end());
  ArchiveLayout layout;
  layout.archiveFlags = ArchiveComment;
  layout.archiveCommentBytes = bytes;
  Save(dir, "A.ZOK", BuildArchive(layout, {StoredMember("A.TXT", "alpha")}));
  const RunResult r = RunDezok(dir, {"l", "a.zok"});
  EXPECT_EQ(SplitAt(AfterBanner(r), "\r\n Archive A.ZOK").beforeTitle, "\r\nComment header broken");
}

TEST(ArchiveCommentBlocks, WithoutTheFlagNothingIsReadNotEvenTheLineBreak) {
  ProgramDir dir;
  ArchiveLayout layout;
  layout.archiveCommentBytes = BuildCommentBlock(Comment(kText));  // present, but not flagged
  Save(dir, "A.ZOK", BuildArchive(layout, {StoredMember("A.TXT", "alpha")}));
  const RunResult r = RunDezok(dir, {"l", "a.zok"});
  EXPECT_EQ(SplitAt(AfterBanner(r), "\r\n Archive A.ZOK").beforeTitle, "");
  EXPECT_NE(r.out.find("A.TXT"), std::string::npos);
}

TEST(ArchiveCommentBlocks, ArchiveCutInsideTheCommentIsReportedNotShown) {
  ProgramDir dir;
  ArchiveImage image;
  ArchiveLayout layout;
  SetArchiveComment(&layout, Comment(kText));
  BeginArchive(&image, layout);
  Truncate(&image, image.bytes.size() - 5);
  SaveArchive(image, dir.HostPath("A.ZOK"));
  const RunResult r = RunDezok(dir, {"l", "a.zok"});
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(SplitAt(AfterBanner(r), "\r\n Archive A.ZOK").beforeTitle, "\r\n\r\nComment broken - skipped");
}

// The largest comments there are, packed with each compressor and stored,
// come out whole (the decoders flush a long text in more than one block).
// Words in a random order, so that the text packs well below the 16-bit
// header sizes and still cannot be produced by a short repeating stream.
TEST(LongComments, LargestCommentsAreShownWhole) {
  const char* const words[] = {"archive ", "volume ", "member ", "window ", "decoder ", "colour ",
                               "screen ",  "cursor ", "packed ", "stored ", "\r\n",   "comment "};
  std::string text;
  uint32_t x = 12345;
  while (text.size() < 65535) {
    x = x * 1103515245u + 12345u;
    text += words[(x >> 16) % 12];
  }
  text.resize(65535);
  ASSERT_EQ(text.size(), 65535u);
  struct Row {
    const char* what;
    WriterFormat format;
    CommentLayout comment;
  };
  const Row rows[] = {
      {"version 2.0", kCur, Comment(text, '3', 20)},
      {"version 1.5", kCur, Comment(text, '3', 15)},
      {"old format", kOld, Comment(text, '3')},
      // The main header's size holds its own 13 bytes, the comment block's
      // 13 and the text.
      {"stored, the most a main header holds", kCur, Comment(text.substr(0, 65535 - 26))},
  };
  ProgramDir dir;
  for (const Row& row : rows) {
    Save(dir, "A.ZOK", WithArchiveComment(row.format, row.comment));
    const RunResult r = RunDezok(dir, {"l", "a.zok"});
    EXPECT_EQ(r.status, 0) << row.what;
    const std::string shown = SplitAt(AfterBanner(r), "\r\n Archive A.ZOK").beforeTitle;
    EXPECT_EQ(shown.size(), row.comment.text.size() + 2) << row.what;
    EXPECT_TRUE(shown == "\r\n" + row.comment.text) << row.what;
  }
}

// The v switch lists every volume of a set, each with its own title and the
// archive comment again before it.
TEST(VolumeComments, ShownAgainForEveryVolumeListed) {
  ProgramDir dir;
  RunOptions pack;
  dir.Write("c.txt", "Set comment\r\n");
  dir.Write("data.bin", std::string(3000, 'd'));
  pack.args = {"--comment", "c.txt", "--comment-method", "3", "--volume", "1200", "SET.ZOK", "data.bin"};
  const RunResult packed = dir.Run("zokpack", pack);
  ASSERT_EQ(packed.status, 0) << packed.err;
  ASSERT_TRUE(dir.Exists("SET.Z00"));
  const RunResult r = RunDezok(dir, {"l", "-v", "set.zok"});
  const std::string out = AfterBanner(r);
  size_t shown = 0;
  for (size_t at = out.find("\r\nSet comment\r\n\r\n Volume "); at != std::string::npos;
       at = out.find("\r\nSet comment\r\n\r\n Volume ", at + 1)) {
    ++shown;
  }
  size_t volumes = 0;
  for (const std::string& name : dir.List()) volumes += name.rfind("SET.", 0) == 0 ? 1 : 0;
  EXPECT_GE(volumes, 3u);
  EXPECT_EQ(shown, volumes) << out;
  EXPECT_EQ(out.find("Comment"), std::string::npos) << out;  // no broken-comment message
}

}  // namespace

namespace {

// The comment is decoded right before the members with the same decoders
// and window: a solid archive's members still decode to their bytes.
TEST(PackedCommentAndMembers, SolidMembersAfterAPackedCommentExtractWhole) {
  const std::string first(3000, 'x');
  const std::string second = "second member, " + std::string(2000, 'y') + first.substr(0, 500);
  for (const uint8_t version : {uint8_t(15), uint8_t(20)}) {
    ProgramDir dir;
    ArchiveLayout layout;
    layout.archiveFlags = ArchiveSolid;
    SetArchiveComment(&layout, Comment(kText + std::string(4000, 'c'), '3', version));
    WriterMember a = StoredMember("A.TXT", first);
    WriterMember b = StoredMember("B.TXT", second);
    a.method = b.method = '3';
    a.neededVersion = b.neededVersion = version;
    b.flags = version > 15 ? FileSolid : 0;
    Save(dir, "S.ZOK", BuildArchive(layout, {a, b}));
    const RunResult r = RunDezok(dir, {"x", "s.zok"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(SplitAt(AfterBanner(r), "\r\n Extracting from S.ZOK").beforeTitle, "\r\n" + kText + std::string(4000, 'c'));
    EXPECT_EQ(dir.Read("A.TXT"), first) << int{version};
    EXPECT_EQ(dir.Read("B.TXT"), second) << int{version};
  }
}

}  // namespace
