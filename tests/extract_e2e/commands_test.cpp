// The commands x, e, t and p end to end on stored members: directories and
// their Creating lines, flattening, volume labels, printing, and the
// character-device rule.
#include <gtest/gtest.h>

#include <string>

#include "tests/extract_e2e/e2e.h"

namespace {

WriterMember VolumeLabel(const std::string& name) {
  WriterMember m = StoredMember(name, "");
  m.fileAttributes = 0x08;
  return m;
}

std::vector<WriterMember> TreeMembers() {
  return {StoredMember("DOCS\\README.TXT", "read me\n"), StoredMember("A/B/C.TXT", "deep"),
          DirectoryMember("EMPTY"), StoredMember("TOP.TXT", "top")};
}

TEST(Commands, XCreatesTheStoredPaths) {
  ProgramDir dir;
  WriteArchive(dir, "T.ZOK", TreeMembers());
  const RunResult r = dir.Run("dezok", {"x", "T.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("DOCS/README.TXT"), "read me\n");
  EXPECT_EQ(dir.Read("A/B/C.TXT"), "deep");
  EXPECT_EQ(dir.Read("TOP.TXT"), "top");
  EXPECT_TRUE(dir.IsDirectory("EMPTY"));
  // Each directory made on the way gets its line before the file's line.
  const std::string expected = Crlf("\n Extracting from T.ZOK\n") + CreatingLine("DOCS") +
                               MemberLine("Extracting  ", "DOCS\\README.TXT") + CreatingLine("A") +
                               CreatingLine("A\\B") + MemberLine("Extracting  ", "A\\B\\C.TXT") +
                               CreatingLine("EMPTY") + MemberLine("Extracting  ", "TOP.TXT") + Crlf("\n All OK");
  EXPECT_TRUE(Contains(r.out, expected));
}

TEST(Commands, EFlattensAndIgnoresDirectoryEntries) {
  ProgramDir dir;
  WriteArchive(dir, "T.ZOK", TreeMembers());
  const RunResult r = dir.Run("dezok", {"e", "T.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"C.TXT", "README.TXT", "T.ZOK", "TOP.TXT"}));
  EXPECT_EQ(dir.Read("C.TXT"), "deep");
  EXPECT_FALSE(Contains(r.out, "Creating"));
  EXPECT_TRUE(Contains(r.out, MemberLine("Extracting  ", "README.TXT")));
}

TEST(Commands, TTestsWithoutWritingAndCountsTheLabel) {
  ProgramDir dir;
  std::vector<WriterMember> members = TreeMembers();
  members.insert(members.begin(), VolumeLabel("MYDISK"));
  WriteArchive(dir, "T.ZOK", members);
  const RunResult r = dir.Run("dezok", {"t", "T.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"T.ZOK"});
  EXPECT_TRUE(Contains(r.out, Crlf("\n Testing archive T.ZOK\n") + MemberLine("Testing     ", "MYDISK")));
  EXPECT_TRUE(Contains(r.out, MemberLine("Testing     ", "EMPTY")));
  EXPECT_TRUE(Contains(r.out, MemberLine("Testing     ", "A\\B\\C.TXT")));
  EXPECT_TRUE(Contains(r.out, Crlf("\n All OK")));

  // A label alone is something done: no "No files".
  WriteArchive(dir, "L.ZOK", {VolumeLabel("ONLY")});
  const RunResult label = dir.Run("dezok", {"t", "L.ZOK"});
  EXPECT_EQ(label.status, 0) << label.out;
  EXPECT_TRUE(Contains(label.out, Crlf("\n All OK")));
}

TEST(Commands, PPrintsEveryMemberUnchanged) {
  ProgramDir dir;
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += char(i);
  const std::string lines = "one\ntwo\n\nthree";
  WriteArchive(dir, "P.ZOK", {StoredMember("LINES.TXT", lines), StoredMember("BIN.DAT", binary)});
  const RunResult r = dir.Run("dezok", {"p", "P.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  // Member data goes out byte for byte; only the messages get CR LF.
  EXPECT_TRUE(Contains(r.out, Crlf("\n ------ Printing LINES.TXT\n\n") + lines +
                                  Crlf("\n ------ Printing BIN.DAT\n\n") + binary + Crlf("\n All OK")));
  EXPECT_FALSE(Contains(r.out, " Ok"));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"P.ZOK"});
}

TEST(Commands, PrintingToTheConsoleIsAWriteError) {
  ProgramDir dir;
  WriteArchive(dir, "P.ZOK", {StoredMember("A.TXT", "data")});
  RunOptions o;
  o.args = {"p", "P.ZOK"};
  o.terminal = true;  // standard output is a character device
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 5) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Extracting from P.ZOK\n\nWrite error\nProgram aborted\n")));
  EXPECT_FALSE(Contains(r.out, "data"));
}

// A member named like a device opens the device; writing a member's data
// there is refused before a byte goes out.
class DeviceName : public ::testing::TestWithParam<const char*> {};

TEST_P(DeviceName, ExtractingOntoItIsAWriteError) {
  ProgramDir dir;
  WriteArchive(dir, "N.ZOK", {StoredMember(GetParam(), "data")});
  const RunResult r = dir.Run("dezok", {"x", "-y", "N.ZOK"});
  EXPECT_EQ(r.status, 5) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\nWrite error\nProgram aborted\n")));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"N.ZOK"});
}
INSTANTIATE_TEST_SUITE_P(Commands, DeviceName, ::testing::Values("NUL", "CON", "PRN.TXT", "nul.dat"));

TEST(Commands, NamedMembersStopTheArchiveEarly) {
  ProgramDir dir;
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  AddMember(&image, StoredMember("A.TXT", "a"));
  AddMember(&image, StoredMember("B.TXT", "b"));
  AddMember(&image, StoredMember("C.TXT", "c"));
  // Read only if the archive went on after the two named members.
  BreakHeaderCheck(&image, AddMember(&image, StoredMember("D.TXT", "d")));
  dir.Write("S.ZOK", std::string(image.bytes.begin(), image.bytes.end()));

  const RunResult named = dir.Run("dezok", {"x", "S.ZOK", "B.TXT", "A.TXT"});
  EXPECT_EQ(named.status, 0) << named.out;
  EXPECT_FALSE(Contains(named.out, "broken"));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"A.TXT", "B.TXT", "S.ZOK"}));

  // With a wildcard every member is read.
  const RunResult masked = dir.Run("dezok", {"t", "S.ZOK", "?.TXT"});
  EXPECT_TRUE(Contains(masked.out, "D.TXT: file header broken"));
}

}  // namespace
