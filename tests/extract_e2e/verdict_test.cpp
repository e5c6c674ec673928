// Verdicts and exit codes: CRC mismatches with and without kb, unknown
// methods, the last exit code winning, "No files", archives that cannot be
// opened or are not archives, the memory limit, old-format archives, and a
// disk that fills up.
#include <gtest/gtest.h>

#include <string>

#include "tests/extract_e2e/e2e.h"

namespace {

// An archive whose member `bad` has one data byte changed after the CRC
// was computed.
std::string WithDamagedData(const std::vector<WriterMember>& members, size_t bad, const ArchiveLayout& layout = {}) {
  ArchiveImage image;
  BeginArchive(&image, layout);
  for (const WriterMember& m : members) AddMember(&image, m);
  // The member's data is the last bytes before the next member (or the end).
  const size_t end = bad + 1 < image.memberOffsets.size() ? image.memberOffsets[bad + 1] : image.bytes.size();
  image.bytes[end - 1] ^= 0x55;
  return std::string(image.bytes.begin(), image.bytes.end());
}

WriterMember UnknownMethod(const std::string& name) {
  WriterMember m = StoredMember(name, "later version");
  m.neededVersion = 26;
  return m;
}

TEST(Verdict, CrcMismatchRemovesTheFileUnlessKb) {
  ProgramDir dir;
  dir.Write("C.ZOK", WithDamagedData({StoredMember("GOOD.TXT", "good"), StoredMember("BAD.TXT", "bad data")}, 1));
  const RunResult r = dir.Run("dezok", {"x", "C.ZOK"});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_TRUE(Contains(r.out, MemberLine("Extracting  ", "BAD.TXT", false) + Crlf("\n BAD.TXT         : CRC failed")));
  EXPECT_TRUE(Contains(r.out, Crlf("\n Total errors: 1")));
  EXPECT_EQ(dir.Read("GOOD.TXT"), "good");
  EXPECT_FALSE(dir.Exists("BAD.TXT"));

  const RunResult kept = dir.Run("dezok", {"x", "-y", "-kb", "C.ZOK"});
  EXPECT_EQ(kept.status, 3) << kept.out;
  EXPECT_EQ(dir.Read("BAD.TXT"), std::string("bad dat") + char('a' ^ 0x55));

  // t finds the same fault without writing anything.
  dir.Write("C.ZOK", WithDamagedData({StoredMember("ONLY.TXT", "x")}, 0));
  const RunResult tested = dir.Run("dezok", {"t", "C.ZOK"});
  EXPECT_EQ(tested.status, 3);
  EXPECT_TRUE(Contains(tested.out, Crlf("\n ONLY.TXT        : CRC failed")));
}

TEST(Verdict, UnknownMethodIsNotWritten) {
  ProgramDir dir;
  WriteArchive(dir, "U.ZOK", {UnknownMethod("NEW.TXT"), StoredMember("OLD.TXT", "fine")});
  const RunResult r = dir.Run("dezok", {"x", "U.ZOK"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n NEW.TXT: unknown method")));
  EXPECT_TRUE(Contains(r.out, MemberLine("Extracting  ", "OLD.TXT")));
  EXPECT_TRUE(Contains(r.out, Crlf("\n Total errors: 1")));
  EXPECT_FALSE(dir.Exists("NEW.TXT"));
  EXPECT_EQ(dir.Read("OLD.TXT"), "fine");
}

TEST(Verdict, TheLastExitCodeWins) {
  ProgramDir dir;
  // A CRC failure (3), then an unknown method (1): the run ends with 1.
  dir.Write("A.ZOK", WithDamagedData({StoredMember("BAD.TXT", "bad"), UnknownMethod("NEW.TXT")}, 0));
  const RunResult first = dir.Run("dezok", {"t", "A.ZOK"});
  EXPECT_EQ(first.status, 1) << first.out;
  EXPECT_TRUE(Contains(first.out, Crlf("\n Total errors: 2")));
  // The other way round it ends with 3.
  dir.Write("B.ZOK", WithDamagedData({UnknownMethod("NEW.TXT"), StoredMember("BAD.TXT", "bad")}, 1));
  EXPECT_EQ(dir.Run("dezok", {"t", "B.ZOK"}).status, 3);
}

TEST(Verdict, NoFiles) {
  ProgramDir dir;
  WriteArchive(dir, "N.ZOK", {StoredMember("A.TXT", "a")});
  const RunResult none = dir.Run("dezok", {"x", "N.ZOK", "B.TXT"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Contains(none.out, Crlf("\n Extracting from N.ZOK\n\n No files")));

  dir.Write("JUNK.ZOK", "this is no archive at all, just text");
  const RunResult junk = dir.Run("dezok", {"t", "JUNK.ZOK"});
  EXPECT_EQ(junk.status, 1);
  EXPECT_TRUE(Contains(junk.out, Crlf("\n JUNK.ZOK       is not ZOK archive\n No files")));

  // A mask that matches no archive.
  const RunResult missing = dir.Run("dezok", {"x", "NOSUCH*.ZOK"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.out, Crlf("\n No files")));
}

TEST(Verdict, AnArchiveThatCannotBeOpenedIsPassedOver) {
  ProgramDir dir;
  WriteArchive(dir, "A.ZOK", {StoredMember("A.TXT", "a")});
  WriteArchive(dir, "B.ZOK", {StoredMember("B.TXT", "b")});
  RunOptions o;
  o.args = {"x", "*.ZOK"};
  o.env["ZOK_FAIL"] = "open:1:5";  // the first archive taken (B.ZOK) fails to open
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Cannot open B.ZOK ")));
  EXPECT_EQ(dir.Read("A.TXT"), "a");
  EXPECT_FALSE(dir.Exists("B.TXT"));
}

TEST(Verdict, NotEnoughMemoryToExtract) {
  ProgramDir dir;
  WriteArchive(dir, "M.ZOK", {StoredMember("A.TXT", "a")});
  RunOptions o;
  o.args = {"x", "M.ZOK"};
  o.env["ZOK_MEMORY"] = "60000";  // enough to run, too little for the decoder
  o.env["ZOK_EMS"] = "none";
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 8) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\nNot enough memory to extract")));
  EXPECT_FALSE(dir.Exists("A.TXT"));
}

TEST(Verdict, OldFormatStoredMembers) {
  ProgramDir dir;
  ArchiveLayout old;
  old.format = WriterFormat::kOld;
  WriteArchive(dir, "O.ZOK", {StoredMember("DIR\\A.TXT", "old format data"), StoredMember("B.TXT", "")}, old);
  const RunResult r = dir.Run("dezok", {"x", "O.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("DIR/A.TXT"), "old format data");
  EXPECT_TRUE(dir.Exists("B.TXT"));
  EXPECT_TRUE(Contains(r.out, MemberLine("Extracting  ", "DIR\\A.TXT")));

  // The old sum catches damage too.
  dir.Write("D.ZOK", WithDamagedData({StoredMember("C.TXT", "checked by the old sum")}, 0, old));
  const RunResult damaged = dir.Run("dezok", {"t", "D.ZOK"});
  EXPECT_EQ(damaged.status, 3) << damaged.out;
  EXPECT_TRUE(Contains(damaged.out, "C.TXT           : CRC failed"));
}

TEST(Verdict, FullDiskIsAWriteErrorAndLeavesNoPartialFile) {
  ProgramDir dir;
  WriteArchive(dir, "F.ZOK", {StoredMember("SMALL.TXT", "fits"), StoredMember("BIG.BIN", std::string(500000, 'x'))});
  // A file-size limit of at most 200 KiB makes the write fail for real; with SIGXFSZ
  // ignored the write returns short instead of killing the program.
  RunOptions o;
  o.args = {"-c", "ulimit -f 200 && trap '' XFSZ && exec '" + ProgramPath("dezok") + "' x F.ZOK"};
  const RunResult r = dir.Run("/bin/sh", o);
  EXPECT_EQ(r.status, 5) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, Crlf("\nWrite error\nProgram aborted\n")));
  EXPECT_EQ(dir.Read("SMALL.TXT"), "fits");
  EXPECT_FALSE(dir.Exists("BIG.BIN"));

  // kb keeps only files completed with a CRC error, not partial ones.
  o.args[1] += " -y -kb";
  EXPECT_EQ(dir.Run("/bin/sh", o).status, 5);
  EXPECT_FALSE(dir.Exists("BIG.BIN"));
}

TEST(Verdict, ReadErrorMidMemberLeavesNoPartialFile) {
  ProgramDir dir;
  WriteArchive(dir, "R.ZOK", {StoredMember("BIG.BIN", std::string(300000, 'r'))});
  RunOptions o;
  o.args = {"x", "R.ZOK"};
  // Marker, main header, file header and name come first; the eighth read
  // is inside the member's data (read in five pieces).
  o.env["ZOK_FAIL"] = "read:8:5";
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(Contains(r.out, MemberLine("Extracting  ", "BIG.BIN", false) + Crlf("\nRead error\nProgram aborted\n")));
  EXPECT_FALSE(dir.Exists("BIG.BIN"));
}

}  // namespace
