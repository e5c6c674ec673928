// Nothing a member's name says can put a file outside the destination:
// drive prefixes, leading dots and backslashes, ".." components, and links
// inside the destination.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/extract_e2e/e2e.h"

namespace {

struct NameCase {
  const char* stored;
  const char* lands;  // host path below OUT
};
const NameCase kHostileNames[] = {
    {"..\\..\\X.TXT", "X.TXT"},
    {"\\..\\X.TXT", "X.TXT"},
    {"C:\\TEMP\\X.TXT", "TEMP/X.TXT"},
    {"A\\..\\B.TXT", "A/B.TXT"},
    {"A\\..\\..\\..\\B.TXT", "A/B.TXT"},
    {"../../X.TXT", "X.TXT"},
    {".\\.\\..\\X.TXT", "X.TXT"},
};
class HostileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(HostileName, LandsInsideTheDestination) {
  const NameCase& c = GetParam();
  ProgramDir dir;
  dir.MakeDirectory("OUT");
  WriteArchive(dir, "H.ZOK", {StoredMember(c.stored, "payload")});
  const RunResult r = dir.Run("dezok", {"x", "H.ZOK", "OUT\\"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read(std::string("OUT/") + c.lands), "payload");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"H.ZOK", "OUT"}));
}
INSTANTIATE_TEST_SUITE_P(Paths, HostileName, ::testing::ValuesIn(kHostileNames));

// Stored names that x and e cannot write as they are: a ":" past a leading
// drive would drop the folders before it, and a name of 80 bytes or more
// would be cut to another name. Such a member is not written, and the run
// says so (status 1, no "All OK"); t and l take the name as before.
const std::string kRefusedNames[] = {
    "C:D:\\X.TXT",
    "MAN\\Dpkg::Changelog::Debian.3perl.gz",
    "A:B\\C:D.TXT",
    "SUB\\" + std::string(72, 'N') + ".TXT",  // 80 bytes
    std::string(200, 'L'),
};
class RefusedName : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusedName, IsNotWrittenByXOrE) {
  const std::string& stored = GetParam();
  for (const char* command : {"x", "e"}) {
    ProgramDir dir;
    dir.MakeDirectory("OUT");
    WriteArchive(dir, "H.ZOK", {StoredMember(stored, "payload"), StoredMember("OK.TXT", "fine"),
                                DirectoryMember("DIR:S")});
    const RunResult r = dir.Run("dezok", {command, "H.ZOK", "OUT\\"});
    SCOPED_TRACE(r.out);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_TRUE(Contains(r.out, Crlf("\n Cannot create OUT\\")));
    EXPECT_FALSE(Contains(r.out, "All OK"));
    EXPECT_EQ(dir.List("OUT"), std::vector<std::string>{"OK.TXT"});
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"H.ZOK", "OUT"}));

    const RunResult t = dir.Run("dezok", {"t", "H.ZOK"});
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_TRUE(Contains(t.out, Crlf("\n All OK")));
    EXPECT_EQ(dir.Run("dezok", {"l", "H.ZOK"}).status, 0);
  }
}
INSTANTIATE_TEST_SUITE_P(Paths, RefusedName, ::testing::ValuesIn(kRefusedNames));

TEST(Paths, ReadmeUnderDocsWithTheDestinationAsADrive) {
  ProgramDir dir;
  WriteArchive(dir, "D.ZOK", {StoredMember("DOCS\\README.TXT", "r")});
  // e with a hostile path keeps only the name part.
  WriteArchive(dir, "E.ZOK", {StoredMember("..\\..\\DOCS\\E.TXT", "e")});
  dir.MakeDirectory("OUT");
  EXPECT_EQ(dir.Run("dezok", {"x", "D.ZOK", "C:\\OUT\\"}).status, 0);
  EXPECT_EQ(dir.Read("OUT/DOCS/README.TXT"), "r");
  EXPECT_EQ(dir.Run("dezok", {"e", "E.ZOK", "OUT"}).status, 0);
  EXPECT_EQ(dir.Read("OUT/E.TXT"), "e");
}

TEST(Paths, OutputNameLongerThan79IsNotWritten) {
  ProgramDir dir;
  const std::string destination(50, 'D');
  dir.MakeDirectory(destination);
  // 51 characters of destination and 33 of name: cut to 79 the name would
  // lose its extension and stand for another file, so nothing is written.
  const std::string member = "SUB\\" + std::string(26, 'N') + ".TXT";
  WriteArchive(dir, "N.ZOK", {StoredMember(member, "long"), StoredMember("OK.TXT", "short")});
  const RunResult r = dir.Run("dezok", {"x", "N.ZOK", destination + "\\"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Cannot create " + destination + "\\SUB\\")));
  EXPECT_TRUE(Contains(r.out, Crlf("\n Total errors: 1")));
  EXPECT_EQ(dir.List(destination), std::vector<std::string>{"OK.TXT"});
  EXPECT_EQ(dir.List(), (std::vector<std::string>{destination, "N.ZOK"}));
}

// Links inside the destination are never passed through, whatever the
// overwrite switches say; the destination itself is followed as given.
class Links : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.MakeDirectory("OUT");
    dir_.MakeDirectory("ELSEWHERE");
    dir_.Write("ELSEWHERE/T.TXT", "keep");
    ASSERT_EQ(symlink("../ELSEWHERE", dir_.HostPath("OUT/LINKDIR").c_str()), 0);
    ASSERT_EQ(symlink("../ELSEWHERE/T.TXT", dir_.HostPath("OUT/T.TXT").c_str()), 0);
  }
  void ExpectElsewhereUntouched() {
    EXPECT_EQ(dir_.List("ELSEWHERE"), std::vector<std::string>{"T.TXT"});
    EXPECT_EQ(dir_.Read("ELSEWHERE/T.TXT"), "keep");
  }
  ProgramDir dir_;
};

TEST_F(Links, FileBelowALinkedDirectoryIsNotCreated) {
  WriteArchive(dir_, "L.ZOK", {StoredMember("LINKDIR\\NEW.TXT", "x"), StoredMember("LINKDIR\\T.TXT", "x"),
                               StoredMember("OK.TXT", "fine")});
  // The new file is refused always; the existing one behind the link only
  // when the switches decide to overwrite it.
  struct { const char* overwrite; const char* total; } runs[] = {
      {"-o-", "\n Total errors: 1"}, {"-y", "\n Total errors: 2"}, {"-o+", "\n Total errors: 2"}};
  for (const auto& run : runs) {
    const RunResult r = dir_.Run("dezok", {"x", run.overwrite, "L.ZOK", "OUT\\"});
    EXPECT_EQ(r.status, 1) << run.overwrite << r.out;
    EXPECT_TRUE(Contains(r.out, Crlf("\n Cannot create OUT\\LINKDIR\\NEW.TXT")));
    EXPECT_TRUE(Contains(r.out, Crlf(run.total)));
    ExpectElsewhereUntouched();
  }
  EXPECT_EQ(dir_.Read("OUT/OK.TXT"), "fine");
}

TEST_F(Links, LinkAtTheOutputNameIsLeftAlone) {
  WriteArchive(dir_, "L.ZOK", {StoredMember("T.TXT", "overwritten")});
  const RunResult yes = dir_.Run("dezok", {"x", "-y", "L.ZOK", "OUT\\"});
  EXPECT_EQ(yes.status, 1) << yes.out;
  EXPECT_TRUE(Contains(yes.out, Crlf("\n Cannot create OUT\\T.TXT")));
  ExpectElsewhereUntouched();

  // o- writes nothing anyway, so nothing is reported.
  const RunResult never = dir_.Run("dezok", {"x", "-o-", "L.ZOK", "OUT\\"});
  EXPECT_FALSE(Contains(never.out, "Cannot create")) << never.out;
  ExpectElsewhereUntouched();

  // The query is asked first; Yes is then refused.
  const RunResult asked = dir_.Run("dezok", {"x", "L.ZOK", "OUT\\"}, "y");
  EXPECT_TRUE(Contains(asked.out, "Overwrite OUT\\T.TXT ?"));
  EXPECT_TRUE(Contains(asked.out, Crlf("\n Cannot create OUT\\T.TXT")));
  ExpectElsewhereUntouched();
}

TEST_F(Links, DirectoryEntryThroughALinkIsNotCreated) {
  WriteArchive(dir_, "L.ZOK", {DirectoryMember("LINKDIR\\SUB"), DirectoryMember("LINKDIR")});
  const RunResult r = dir_.Run("dezok", {"x", "L.ZOK", "OUT\\"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Cannot create directory  LINKDIR\\SUB")));
  ExpectElsewhereUntouched();
}

TEST_F(Links, ANameTypedForRenameIsFollowedAsGiven) {
  ASSERT_EQ(symlink("ELSEWHERE", dir_.HostPath("VIA").c_str()), 0);
  dir_.Write("T.TXT", "old");
  WriteArchive(dir_, "L.ZOK", {StoredMember("T.TXT", "renamed")});
  const RunResult r = dir_.Run("dezok", {"x", "L.ZOK"}, "rVIA\\R.TXT\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir_.Read("ELSEWHERE/R.TXT"), "renamed");
  EXPECT_EQ(dir_.Read("T.TXT"), "old");
}

TEST_F(Links, TheNamedDestinationIsFollowed) {
  ASSERT_EQ(symlink("ELSEWHERE", dir_.HostPath("VIA").c_str()), 0);
  WriteArchive(dir_, "L.ZOK", {StoredMember("SUB\\N.TXT", "n")});
  const RunResult r = dir_.Run("dezok", {"x", "L.ZOK", "VIA\\"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir_.Read("ELSEWHERE/SUB/N.TXT"), "n");
}

}  // namespace
