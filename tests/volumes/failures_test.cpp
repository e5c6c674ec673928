// Volume changes that fail: a missing volume on a fixed drive, the
// temporary file on the archive's drive, a next volume that is not an
// archive or holds no member, opens that fail for other reasons, and the
// disk change on a removable drive with its answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/volumes/sets.h"

namespace {

// SET.ZOK: A.TXT and the first part of BIG.BIN; SET.Z00: its middle part;
// SET.Z01: its last part and C.TXT (a packed BIG.BIN may take more
// volumes). Placed in `folder`. Archives found by a mask are taken in
// descending name order, so ONE.ZOK comes after SET.ZOK.
struct Broken : VolumeCase {
  void Place(const std::string& folder = "", WriterMember bigMember = WriterMember{}) {
    big = AsText(NoiseBytes(3000, 5));
    if (bigMember.name.empty()) bigMember = StoredMember("BIG.BIN", big);
    big = AsText(bigMember.data);
    set = PlaceSet(dir, {StoredMember("A.TXT", "first member"), bigMember, StoredMember("C.TXT", "last member")},
                   1200, "SET.ZOK", ArchiveLayout{}, folder);
    ASSERT_GE(set.names.size(), 3u);
  }
  void Remove(const std::string& name) { ASSERT_EQ(std::remove(dir.HostPath(name).c_str()), 0) << name; }
  std::string big;
  VolumeSet set;
};

const std::string kNotAnArchive(700, 'x');

TEST_F(Broken, MissingVolumeWhilePassingOverMembers) {
  Place();
  Remove("SET.Z00");
  const RunResult r = dir.Run("dezok", {"x", "SET.ZOK", "A.TXT", "C.TXT"});
  EXPECT_EQ(r.status, 1);
  const std::string expected = kBanner + Title("Extracting from", "SET.ZOK") +
                               Crlf(MemberLine("\n Extracting  ", "A.TXT") + " Ok") +
                               Crlf("\n Cannot find volume SET.Z00") + Crlf("\n Total errors: 1\n");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(dir.Read("A.TXT"), "first member");
}

TEST_F(Broken, MissingVolumeWhileDecodingFailsTheMember) {
  Place();
  Remove("SET.Z01");
  const RunResult r = dir.Run("dezok", {"x", "SET.ZOK"});
  EXPECT_EQ(r.status, 3);
  const std::string expected =
      kBanner + Title("Extracting from", "SET.ZOK") + Crlf(MemberLine("\n Extracting  ", "A.TXT") + " Ok") +
      Crlf(MemberLine("\n Extracting  ", "BIG.BIN")) + Crlf("\n\n Extracting from SET.Z00") +
      Crlf(MemberLine("\n     ...     ", "BIG.BIN")) + Crlf("\n Cannot find volume SET.Z01") +
      Crlf("\n BIG.BIN         : CRC failed") + Crlf("\n Total errors: 1\n");
  EXPECT_EQ(r.out, expected);
  EXPECT_FALSE(dir.Exists("BIG.BIN"));
}

TEST_F(Broken, KeptBrokenFileHoldsWhatCameBeforeTheLostVolume) {
  Place();
  Remove("SET.Z01");
  const RunResult r = dir.Run("dezok", {"x", "-kb", "SET.ZOK"});
  EXPECT_EQ(r.status, 3);
  const std::string kept = dir.Read("BIG.BIN");
  ASSERT_LT(kept.size(), big.size());
  EXPECT_EQ(kept, big.substr(0, kept.size()));
}

// The large window moves the member list to a temporary file in the work
// directory; on the archive's drive no disk may then be changed.
WriterMember LargeWindowMember() {
  WriterMember m = StoredMember("BIG.BIN", TextBytes(40000, 6));
  m.method = '2';
  m.dictionaryCode = 1;
  return m;
}

TEST_F(Broken, TemporaryFileOnTheArchiveDriveForbidsTheChange) {
  Place("", LargeWindowMember());
  Remove("SET.Z00");
  const RunResult r = dir.Run("dezok", {"x", "SET.ZOK"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Contains(r.out, Crlf("\n Cannot find volume SET.Z00. Cannot change disk with temporary files\n"
                                     " BIG.BIN         : CRC failed")))
      << r.out;
  for (const std::string& name : dir.List()) EXPECT_NE(name.substr(0, 6), "$ZOK$_") << name;
  EXPECT_FALSE(dir.Exists("BIG.BIN"));
}

TEST_F(Broken, TemporaryFileOnAnotherDriveLeavesTheDiskFree) {
  Place("", LargeWindowMember());
  Remove("SET.Z00");
  RunOptions o;
  o.args = {"x", "-wD:\\", "SET.ZOK"};
  o.drives = "D";
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Contains(r.out, Crlf("\n Cannot find volume SET.Z00\n BIG.BIN         : CRC failed"))) << r.out;
}

TEST_F(Broken, NextVolumeNotAnArchiveIsNamedWithoutItsPath) {
  dir.MakeDirectory("SUB");
  Place("SUB/");
  dir.Write("SUB/SET.Z00", kNotAnArchive);
  const RunResult r = dir.Run("dezok", {"x", "SUB\\SET.ZOK", "C.TXT"});
  EXPECT_EQ(r.status, 1);
  const std::string expected = kBanner + Title("Extracting from", "SUB\\SET.ZOK") + Crlf("\nBad archive SET.Z00") +
                               Crlf("\n No files\n");
  EXPECT_EQ(r.out, expected);
}

TEST_F(Broken, NextVolumeNotAnArchiveWhileDecodingTakesTheNextArchive) {
  Place();
  // Not an archive (no marker), but at the offset where the volume left
  // off stands a well-formed member header: nothing may be read from it.
  std::string junk(set.volumes[0].size(), 'x');
  const Bytes lure = BuildArchive(ArchiveLayout{}, {StoredMember("LURE.TXT", "never")});
  junk += AsText(Bytes(lure.begin() + kMarkerSize + kMainHeaderSize, lure.end()));
  dir.Write("SET.Z00", junk);
  dir.Write("ONE.ZOK", AsText(BuildArchive(ArchiveLayout{}, {StoredMember("ONE.TXT", "second archive")})));
  const RunResult r = dir.Run("dezok", {"x", "*.ZOK"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Contains(r.out, Crlf(MemberLine("\n Extracting  ", "BIG.BIN") + "\nBad archive SET.Z00" +
                                     "\n BIG.BIN         : CRC failed\n\n Extracting from ONE.ZOK\n")))
      << r.out;
  EXPECT_EQ(dir.Read("ONE.TXT"), "second archive");
  EXPECT_FALSE(dir.Exists("LURE.TXT"));
  EXPECT_FALSE(dir.Exists("C.TXT"));
}

TEST_F(Broken, NextVolumeWithoutAMemberEndsTheMemberShort) {
  Place();
  ArchiveLayout empty;
  empty.archiveFlags = ArchiveVolume;
  dir.Write("SET.Z00", AsText(BuildArchive(empty, {})));
  const RunResult r = dir.Run("dezok", {"x", "SET.ZOK"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Contains(r.out, Crlf("\n\n Extracting from SET.Z00\n BIG.BIN         : CRC failed"))) << r.out;
  EXPECT_FALSE(dir.Exists("BIG.BIN"));
  EXPECT_FALSE(dir.Exists("C.TXT"));
}

TEST_F(Broken, NextVolumeWithoutAMemberWhilePassingOver) {
  Place();
  ArchiveLayout empty;
  empty.archiveFlags = ArchiveVolume;
  dir.Write("SET.Z00", AsText(BuildArchive(empty, {})));
  const RunResult r = dir.Run("dezok", {"x", "SET.ZOK", "C.TXT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, Crlf("\n\n Extracting from SET.Z00\n No files"))) << r.out;
}

TEST_F(Broken, OpenFailingOnceForAnotherReasonIsTriedAgain) {
  Place();
  RunOptions o;
  o.args = {"x", "SET.ZOK"};
  o.env["ZOK_FAIL"] = "open:2:5";  // the first open of SET.Z00: access denied
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("BIG.BIN"), big);
}

TEST_F(Broken, OpenFailingForAnotherReasonIsGivenUp) {
  Place();
  RunOptions o;
  o.args = {"x", "SET.ZOK"};
  o.env["ZOK_FAIL"] = "open:2:5:always";
  const RunResult r = dir.Run("dezok", o);
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Contains(r.out, Crlf("\n Cannot find volume SET.Z00\n BIG.BIN         : CRC failed"))) << r.out;
}

// ---- Removable drive A: ------------------------------------------------------------

const char kQuery0[] = "\r\nInsert disk with A:SET.Z00   Ok/Cancel";
const char kQuery1[] = "\r\nInsert disk with A:SET.Z01   Ok/Cancel";

TEST_F(Broken, RemovableDriveAsksUntilTheVolumeIsThere) {
  Place("A/");
  const std::string z00 = dir.Read("A/SET.Z00");
  const std::string z01 = dir.Read("A/SET.Z01");
  Remove("A/SET.Z00");
  Remove("A/SET.Z01");
  RunOptions o;
  o.args = {"x", "A:SET.ZOK"};
  o.drives = "A";
  o.removable = "A";
  o.steps = {
      {kQuery0, {}, "o"},                                         // Ok, but the disk is not in yet
      {kQuery0, [&] { dir.Write("A/SET.Z00", z00); }, "O"},       // now it is
      {kQuery1, [&] { dir.Write("A/SET.Z01", z01); }, "o"},
  };
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("BIG.BIN"), big);
  EXPECT_EQ(dir.Read("C.TXT"), "last member");
  std::string expected = Crlf(MemberLine("\n Extracting  ", "BIG.BIN")) + kQuery0 + kQuery0 +
                         Crlf("\n\n Extracting from A:SET.Z00") + Crlf(MemberLine("\n     ...     ", "BIG.BIN")) +
                         kQuery1 + Crlf("\n\n Extracting from A:SET.Z01") +
                         Crlf(MemberLine("\n     ...     ", "BIG.BIN") + " Ok");
  EXPECT_TRUE(Contains(r.out, expected)) << r.out;
}

struct CancelCase {
  const char* what;
  const char* answer;  // null: standard input ends
};

const CancelCase kCancels[] = {
    {"Cancel", "c"},
    {"Esc", "\x1b"},
    {"Ctrl-C", "\x03"},
    {"end of input", nullptr},
};

class CancelDisk : public Broken, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelDisk, EndsWithStatus255AndNoPartialFile) {
  const CancelCase& c = GetParam();
  Place("A/");
  Remove("A/SET.Z00");
  RunOptions o;
  o.args = {"x", "A:SET.ZOK"};
  o.drives = "A";
  o.removable = "A";
  if (c.answer != nullptr) o.steps = {{kQuery0, {}, c.answer}};
  const RunResult r = dir.Run("dezok", o);
  EXPECT_FALSE(r.killed) << c.what;
  EXPECT_EQ(r.status, 255) << c.what << r.out;
  EXPECT_TRUE(Contains(r.out, kQuery0)) << r.out;
  EXPECT_FALSE(dir.Exists("BIG.BIN")) << c.what;
  EXPECT_EQ(dir.Read("A.TXT"), "first member");
}

INSTANTIATE_TEST_SUITE_P(Volumes, CancelDisk, ::testing::ValuesIn(kCancels));

TEST_F(Broken, ListingGoesOnWithTheNextArchiveAfterAMissingVolume) {
  Place();
  Remove("SET.Z00");
  dir.Write("ONE.ZOK", AsText(BuildArchive(ArchiveLayout{}, {StoredMember("ONE.TXT", "second archive")})));
  const RunResult r = dir.Run("dezok", {"l", "-v", "*.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  const size_t missing = r.out.find(Crlf("\n Cannot find volume SET.Z00"));
  const size_t next = r.out.find(Crlf("\n Archive ONE.ZOK\n"));
  ASSERT_NE(missing, std::string::npos) << r.out;
  ASSERT_NE(next, std::string::npos) << r.out;
  EXPECT_LT(missing, next);
}

}  // namespace

namespace {

TEST_F(VolumeCase, NameThatCannotGrowNeverReopensItself) {
  // 79 characters ending in ".Z": the next name ("...Z00") is cut back to
  // the same 79 characters. The change fails instead of going round the
  // same volume for ever.
  const std::string folder = "DIRECTORY\\DIRECTORY\\DIRECTORY\\DIRECTORY\\DIRECTORY\\DIRECTORY\\DIRECTORY\\";
  const std::string name = folder + "SETNAME.Z";
  ASSERT_EQ(name.size(), 79u);
  std::string host = name;
  for (char& c : host) c = c == '\\' ? '/' : c;
  VolumeSetLayout layout;
  layout.capacity = 300;
  const VolumeSet set = BuildVolumeSet(layout, {StoredMember("BIG.BIN", NoiseBytes(1000, 13))});
  dir.Write(host, AsText(set.volumes[0]));
  RunOptions o;
  o.args = {"t", name};
  o.killAfterSeconds = 30;  // the guard against the endless loop, not a measure
  const RunResult r = dir.Run("dezok", o);
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.status, 3) << r.out.substr(0, 2000);
  EXPECT_TRUE(Contains(r.out, Crlf("\n Cannot find volume " + name))) << r.out;
}

}  // namespace
