// Existing output files: the switches o+, o- and y, each answer of the
// overwrite query, and freshen and update against dated files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>

#include "tests/extract_e2e/e2e.h"

namespace {

// Puts files where members are to land, runs dezok with switches or piped keys, and checks the
// exit status, the files left behind and the questions shown. The overwrite cases share one setup,
// old A.TXT and B.TXT against an archive with new ones, so a table row holds just the input and
// the expected result. The dated cases instead set the host file's time relative to the member's.
// Statuses seen here are 0 for work done, 1 for nothing done or a file that could not be created,
// and 255 for a run ended at a query.
const std::string kQuery = "Overwrite A.TXT ?   Yes/No/All/Rename/Quit";

struct OverwriteCase {
  const char* what;
  std::vector<std::string> switches;
  // A query takes one key with no newline, while a new name is a line and needs its \n; a missing
  // or extra character shifts every later answer.
  std::string keys;  // standard input: query keys and typed lines
  int status;
  std::string a;     // A.TXT afterwards
  std::string b;     // B.TXT afterwards
  // Counts repeats too: a rename that has to be asked again adds one, so the number can exceed the
  // two members.
  int queries;       // times the overwrite query was shown
  std::string extra; // another file that must hold "new a", or ""
};
// Two rows traced: "RB.TXT\nRC.TXT\nN" renames A.TXT to B.TXT, which exists, so a second query
// comes; C.TXT is free and gets the content, and N answers the third query, for the member B.TXT.
// In "\r7zy\x03" the first three characters are dropped, y replaces A.TXT, and \x03 ends the run
// at the second query. A lone "r" leaves no name to read, so the query returns, meets the end of
// input and the run ends with 255.
const OverwriteCase kOverwrite[] = {
    {"o+ overwrites without asking", {"-o+"}, "", 0, "new a", "new b", 0, ""},
    {"o- keeps without asking", {"-o-"}, "", 1, "old a", "old b", 0, ""},
    {"o- wins over y", {"-o-", "-y"}, "", 1, "old a", "old b", 0, ""},
    {"y overwrites without asking", {"-y"}, "", 0, "new a", "new b", 0, ""},
    {"Yes then No", {}, "yN", 0, "new a", "old b", 2, ""},
    {"All answers once for the rest", {}, "A", 0, "new a", "new b", 1, ""},
    {"Rename to a new name", {}, "rNEW.TXT\nn", 0, "old a", "old b", 2, "NEW.TXT"},
    {"Rename to an existing name asks again", {}, "RB.TXT\nRC.TXT\nN", 0, "old a", "old b", 3, "C.TXT"},
    {"Rename at the end of input asks again", {}, "r", 255, "old a", "old b", 2, ""},
    {"Quit ends the run", {}, "q", 255, "old a", "old b", 1, ""},
    {"Esc ends the run", {}, "\x1b", 255, "old a", "old b", 1, ""},
    {"keys that begin no choice are ignored", {}, "\r7zy\x03", 255, "new a", "old b", 2, ""},
};
class Overwrite : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(Overwrite, ExistingFiles) {
  const OverwriteCase& c = GetParam();
  ProgramDir dir;
  dir.Write("A.TXT", "old a");
  dir.Write("B.TXT", "old b");
  WriteArchive(dir, "O.ZOK", {StoredMember("A.TXT", "new a"), StoredMember("B.TXT", "new b")});
  std::vector<std::string> args = {"x"};
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  args.push_back("O.ZOK");
  const RunResult r = dir.Run("dezok", args, c.keys);
  EXPECT_EQ(r.status, c.status) << r.out;
  EXPECT_EQ(dir.Read("A.TXT"), c.a);
  EXPECT_EQ(dir.Read("B.TXT"), c.b);
  size_t queries = 0;
  // Searching for the word with its space counts queries for whatever name is asked about,
  // including one typed at a rename.
  for (size_t at = r.out.find("Overwrite "); at != std::string::npos; at = r.out.find("Overwrite ", at + 1)) ++queries;
  EXPECT_EQ(int(queries), c.queries) << r.out;
  // A.TXT is the first member and exists in each case, so whenever a query appears at all, one of
  // them names A.TXT.
  if (c.queries > 0) {
    EXPECT_TRUE(Contains(r.out, kQuery));
  }
  if (!c.extra.empty()) {
    EXPECT_EQ(dir.Read(c.extra), "new a");
    EXPECT_TRUE(Contains(r.out, Crlf("\nEnter new name: ")));
  }
  // Declining is not an error: "No files" only when nothing was done.
  if (c.status == 1) {
    EXPECT_TRUE(Contains(r.out, Crlf("\n No files")));
  }
}
INSTANTIATE_TEST_SUITE_P(Extract, Overwrite, ::testing::ValuesIn(kOverwrite), NameFromWhat());

TEST(Overwrite, ReadOnlyFileAnsweredYesCannotBeCreated) {
  ProgramDir dir;
  dir.Write("A.TXT", "old a");
  ASSERT_EQ(chmod(dir.HostPath("A.TXT").c_str(), 0444), 0);
  WriteArchive(dir, "O.ZOK", {StoredMember("A.TXT", "new a"), StoredMember("B.TXT", "b")});
  // One key is enough: B.TXT does not exist yet and raises no query.
  const RunResult r = dir.Run("dezok", {"x", "O.ZOK"}, "y");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Cannot create A.TXT")));
  EXPECT_TRUE(Contains(r.out, Crlf("\n Total errors: 1")));
  EXPECT_EQ(dir.Read("A.TXT"), "old a");
}

TEST(Overwrite, TheArchiveBeingReadIsNeverReplaced) {
  ProgramDir dir;
  WriteArchive(dir, "SELF.ZOK", {StoredMember("SELF.ZOK", "not an archive"), StoredMember("B.TXT", "b")});
  const std::string before = dir.Read("SELF.ZOK");
  // Even -y does not allow this output, and the refusal costs that member only: B.TXT comes after
  // it and is still written.
  const RunResult r = dir.Run("dezok", {"x", "-y", "SELF.ZOK"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Cannot create SELF.ZOK")));
  EXPECT_EQ(dir.Read("SELF.ZOK"), before);
  EXPECT_EQ(dir.Read("B.TXT"), "b");
}

TEST(Overwrite, AllHoldsForLaterArchives) {
  ProgramDir dir;
  dir.Write("A.TXT", "old a");
  dir.Write("B.TXT", "old b");
  WriteArchive(dir, "P.ZOK", {StoredMember("A.TXT", "new a")});
  WriteArchive(dir, "Q.ZOK", {StoredMember("B.TXT", "new b")});
  // The single key is read while P.ZOK is extracted. If All ended with that archive, the query for
  // B.TXT would find no input and the run would not finish with 0.
  const RunResult r = dir.Run("dezok", {"x", "*.ZOK"}, "a");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("A.TXT"), "new a");
  EXPECT_EQ(dir.Read("B.TXT"), "new b");
}

// The host file's time from a DOS date and time, as local time.
void SetDosTime(const ProgramDir& dir, const std::string& name, int year, int month, int day, int hour, int minute,
                int second) {
  std::tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies on that date; a
  // fixed 0 could shift the file by an hour.
  t.tm_isdst = -1;
  utimbuf times;
  times.actime = times.modtime = std::mktime(&t);
  // An ASSERT in a helper leaves the helper alone, so the calling test goes on after a failure
  // here.
  ASSERT_EQ(utime(dir.HostPath(name).c_str(), &times), 0);
}

struct DatedCase {
  const char* what;
  const char* mode;       // -f or -u
  bool exists;
  int secondsOlder;       // the existing file's age against the member
  bool replaced;          // the member was written
};
// DOS times count in steps of two seconds, so two is the smallest difference a member's time can
// express. These rows therefore sit right at the boundary on both sides of equal.
const DatedCase kDated[] = {
    {"update keeps an equal time", "-u", true, 0, false},
    {"update replaces two seconds older", "-u", true, 2, true},
    {"update keeps a newer file", "-u", true, -2, false},
    {"update creates a missing file", "-u", false, 0, true},
    {"freshen replaces an older file", "-f", true, 2, true},
    {"freshen keeps an equal time", "-f", true, 0, false},
    {"freshen creates nothing", "-f", false, 0, false},
};
class Dated : public ::testing::TestWithParam<DatedCase> {};

TEST_P(Dated, FreshenAndUpdate) {
  const DatedCase& c = GetParam();
  ProgramDir dir;
  WriterMember member = StoredMember("A.TXT", "new");
  member.modifiedTime = DosDateTime(2001, 6, 15, 12, 30, 10);
  WriteArchive(dir, "D.ZOK", {member});
  if (c.exists) {
    dir.Write("A.TXT", "old");
    // The member's time ends in second 10: an age of 2 gives the file second 8, and an age of -2
    // gives it second 12, which is newer.
    SetDosTime(dir, "A.TXT", 2001, 6, 15, 12, 30, 10 - c.secondsOlder);
  }
  // With -y no query can appear, so the dates alone decide whether the file is replaced.
  const RunResult r = dir.Run("dezok", {"x", "-y", c.mode, "D.ZOK"});
  EXPECT_EQ(dir.Exists("A.TXT"), c.exists || c.replaced);
  if (c.exists || c.replaced) {
    EXPECT_EQ(dir.Read("A.TXT"), c.replaced ? "new" : "old");
  }
  EXPECT_EQ(r.status, c.replaced ? 0 : 1) << r.out;
  // A member left alone is neither counted nor shown.
  EXPECT_EQ(Contains(r.out, "Extracting  A.TXT"), c.replaced) << r.out;
  if (!c.replaced) {
    EXPECT_TRUE(Contains(r.out, Crlf("\n No files")));
  }
}
INSTANTIATE_TEST_SUITE_P(Extract, Dated, ::testing::ValuesIn(kDated), NameFromWhat());

TEST(Dated, ExtractedFileGetsTheStoredAttributes) {
  ProgramDir dir;
  WriterMember member = StoredMember("RO.TXT", "read only");
  member.fileAttributes = 0x21;  // read-only, archive
  WriteArchive(dir, "A.ZOK", {member});
  ASSERT_EQ(dir.Run("dezok", {"x", "A.ZOK"}).status, 0);
  EXPECT_EQ(dir.Read("RO.TXT"), "read only");
  struct stat st;
  ASSERT_EQ(stat(dir.HostPath("RO.TXT").c_str(), &st), 0);
  // The mask covers the write bits of owner, group and others, so none of them may be left set.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // Being read-only, it cannot be replaced by a second run.
  const RunResult again = dir.Run("dezok", {"x", "-y", "A.ZOK"});
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_TRUE(Contains(again.out, Crlf("\n Cannot create RO.TXT")));
}

TEST(Dated, ExtractedFileGetsTheStoredTime) {
  ProgramDir dir;
  WriterMember member = StoredMember("A.TXT", "new");
  // The second is even because DOS times cannot hold odd ones; 41 would not come back unchanged.
  member.modifiedTime = DosDateTime(1999, 12, 31, 23, 58, 40);
  WriteArchive(dir, "D.ZOK", {member});
  ASSERT_EQ(dir.Run("dezok", {"x", "D.ZOK"}).status, 0);
  struct stat st;
  ASSERT_EQ(stat(dir.HostPath("A.TXT").c_str(), &st), 0);
  std::tm local = {};
  localtime_r(&st.st_mtime, &local);
  // The tm fields count years from 1900 and months from 0, so 1999 reads as 99 and December as 11.
  EXPECT_EQ(local.tm_year, 99);
  EXPECT_EQ(local.tm_mon, 11);
  EXPECT_EQ(local.tm_mday, 31);
  EXPECT_EQ(local.tm_hour, 23);
  EXPECT_EQ(local.tm_min, 58);
  EXPECT_EQ(local.tm_sec, 40);
}

}  // namespace
