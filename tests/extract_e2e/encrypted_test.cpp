// Encrypted members: each cipher through extraction, the password switch,
// the prompt and the reuse query, and wrong passwords.
#include <gtest/gtest.h>

#include <string>

#include "tests/extract_e2e/e2e.h"
#include "writer/encrypt.h"

namespace {

// Runs dezok on archives whose members are enciphered here, and gives it passwords by switch, by
// piped input or at a console. The members are stored, not compressed, and their size and CRC come
// from the plain content, so a wrong password shows up as a CRC failure and status 3. Piped
// strings are consumed in order: a password takes a line ending in a newline, a reuse query takes
// a single key. Each string therefore has to follow the exact order of the questions.
WriterMember Encrypted(const std::string& name, const std::string& content, uint8_t version,
                       const std::string& password) {
  WriterMember m;
  m.name = name;
  m.prePacked = true;
  m.packed = ToBytes(content);
  EncryptMember(m.packed, version, password.c_str());
  m.unpackedSize = uint32_t(content.size());
  m.dataCrc = FormatCrc32(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  m.method = '0';
  m.neededVersion = version;
  m.flags = FileEncrypted;
  return m;
}

std::string Text(size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s += char('A' + i % 23);
  return s;
}

struct CipherCase {
  const char* what;
  uint8_t version;
  std::string password;
  size_t size;
};
// The 2.0 cipher pads its data to whole blocks while unpackedSize keeps the plain length, so with
// 20001 bytes the padding must be dropped for the content to match. Passwords run from 3 to 17
// characters.
const CipherCase kCiphers[] = {
    {"1.3 cipher", 13, "secret", 1000},
    {"1.5 cipher", 15, "secret", 20000},
    {"2.0 cipher, padded to whole blocks", 20, "secret", 20001},
    {"2.0 cipher, odd-length password", 20, "abc", 15},
    {"1.5 cipher, 17-character password", 15, "seventeen-letters", 333},
    {"2.0 cipher, 17-character password", 20, "seventeen-letters", 40000},
};
class Cipher : public ::testing::TestWithParam<CipherCase> {};

TEST_P(Cipher, ExtractsWithTheSwitchAndFailsWithAnotherPassword) {
  const CipherCase& c = GetParam();
  ProgramDir dir;
  const std::string content = Text(c.size);
  WriteArchive(dir, "E.ZOK", {Encrypted("A.TXT", content, c.version, c.password)});
  const RunResult r = dir.Run("dezok", {"x", "-p" + c.password, "E.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("A.TXT"), content);

  // This run meets the A.TXT of the first one. The -y settles the overwrite question, so only the
  // password keeps the new content out.
  const RunResult wrong = dir.Run("dezok", {"x", "-y", "-pwrong", "E.ZOK"});
  EXPECT_EQ(wrong.status, 3) << wrong.out;
  EXPECT_TRUE(Contains(wrong.out, Crlf("\n Encrypted file:  CRC failed in A.TXT (password incorrect ?)")));
  // The broken output is gone; the file it was to replace is kept as it was.
  EXPECT_EQ(dir.Read("A.TXT"), content);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"A.TXT", "E.ZOK"}));
}
INSTANTIATE_TEST_SUITE_P(Encrypted, Cipher, ::testing::ValuesIn(kCiphers), NameFromWhat());

TEST(Encrypted, PromptThenReuseQuery) {
  ProgramDir dir;
  WriteArchive(dir, "E.ZOK", {Encrypted("A.TXT", "first", 20, "pw"), Encrypted("B.TXT", "second", 15, "pw")});
  // The line "pw" answers the prompt for A.TXT, and the lone y answers the query for B.TXT, which
  // has the same password under another cipher version.
  const RunResult r = dir.Run("dezok", {"x", "E.ZOK"}, "pw\ny");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Enter password for A.TXT: ")));
  EXPECT_TRUE(Contains(r.out, "B.TXT        - use current password ?   Yes/No/All"));
  EXPECT_FALSE(Contains(r.out, "pw"));
  EXPECT_EQ(dir.Read("A.TXT"), "first");
  EXPECT_EQ(dir.Read("B.TXT"), "second");
}

TEST(Encrypted, PromptOnTheConsoleShowsNothingTyped) {
  ProgramDir dir;
  WriteArchive(dir, "E.ZOK", {Encrypted("A.TXT", "first", 20, "hush")});
  RunOptions o;
  o.args = {"x", "E.ZOK"};
  o.terminal = true;
  // Enter on a terminal sends a carriage return, so the typed line ends in \r here and not in \n
  // as in the piped tests.
  o.steps.push_back({"Enter password for A.TXT: ", nullptr, "hush\r"});
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(Contains(r.out, "hush"));
  EXPECT_EQ(dir.Read("A.TXT"), "first");
}

TEST(Encrypted, NoAsksForAnotherPasswordAndAllStopsAsking) {
  ProgramDir dir;
  WriteArchive(dir, "E.ZOK", {Encrypted("A.TXT", "a", 20, "one"), Encrypted("B.TXT", "b", 20, "two"),
                              Encrypted("C.TXT", "c", 20, "two"), Encrypted("D.TXT", "d", 13, "two")});
  // Traced through the members: "one" opens A.TXT, n refuses to reuse it for B.TXT, "two" is typed
  // instead, and a at the query for C.TXT means All. D.TXT then takes "two" unasked, although its
  // cipher version differs.
  const RunResult r = dir.Run("dezok", {"x", "E.ZOK"}, "one\nntwo\na");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Enter password for B.TXT: ")));
  EXPECT_FALSE(Contains(r.out, "D.TXT        - use current password ?"));
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) EXPECT_TRUE(dir.Exists(name)) << name;
}

TEST(Encrypted, CancelAtTheReuseQueryEndsTheRun) {
  ProgramDir dir;
  WriteArchive(dir, "E.ZOK", {Encrypted("A.TXT", "a", 20, "pw"), Encrypted("B.TXT", "b", 20, "pw")});
  // The escape character arrives at the query for B.TXT; A.TXT is complete by then and stays.
  const RunResult r = dir.Run("dezok", {"x", "E.ZOK"}, "pw\n\x1b");
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_EQ(dir.Read("A.TXT"), "a");
  EXPECT_FALSE(dir.Exists("B.TXT"));
}

TEST(Encrypted, TypedPasswordHoldsForOneArchiveOnly) {
  ProgramDir dir;
  WriteArchive(dir, "P.ZOK", {Encrypted("A.TXT", "a", 20, "pw")});
  WriteArchive(dir, "Q.ZOK", {Encrypted("B.TXT", "b", 20, "pw")});
  // One password line for each archive: the second is asked for afresh, with the full prompt and
  // not the reuse query.
  const RunResult r = dir.Run("dezok", {"x", "*.ZOK"}, "pw\npw\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Enter password for A.TXT: ")));
  EXPECT_TRUE(Contains(r.out, Crlf("\n Enter password for B.TXT: ")));

  // A password from the switch stays for the whole run.
  const RunResult switched = dir.Run("dezok", {"x", "-y", "-ppw", "*.ZOK"});
  EXPECT_EQ(switched.status, 0) << switched.out;
  EXPECT_FALSE(Contains(switched.out, "Enter password"));
}

TEST(Encrypted, SolidArchiveAsksOnce) {
  ProgramDir dir;
  ArchiveLayout solid;
  solid.archiveFlags = ArchiveSolid;
  WriteArchive(dir, "S.ZOK", {Encrypted("A.TXT", "a", 20, "pw"), Encrypted("B.TXT", "b", 20, "pw")}, solid);
  // A single line serves both members. A second question would find the input at its end.
  const RunResult r = dir.Run("dezok", {"t", "S.ZOK"}, "pw\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(Contains(r.out, "use current password"));
  EXPECT_TRUE(Contains(r.out, MemberLine("Testing     ", "B.TXT")));
}

TEST(Encrypted, SwitchPAloneAsksBeforeAnyArchive) {
  ProgramDir dir;
  WriteArchive(dir, "E.ZOK", {Encrypted("A.TXT", "a", 20, "typed"), Encrypted("B.TXT", "b", 13, "typed")});
  // The prompt comes without a member name, since it is asked before an archive is opened, and the
  // one typed line serves both cipher versions.
  const RunResult r = dir.Run("dezok", {"x", "-p", "E.ZOK"}, "typed\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Enter password: \n")));
  // A password given this way is the switch's: no reuse query.
  EXPECT_FALSE(Contains(r.out, "use current password"));
  EXPECT_EQ(dir.Read("B.TXT"), "b");
}

TEST(Encrypted, EmptyPasswordDecryptsNothingAndAsksAgain) {
  ProgramDir dir;
  WriteArchive(dir, "E.ZOK", {Encrypted("A.TXT", "a", 20, "pw"), Encrypted("B.TXT", "b", 20, "pw")});
  // The empty first line leaves no password to reuse, so B.TXT brings the full prompt again and
  // "pw" answers it.
  const RunResult r = dir.Run("dezok", {"x", "E.ZOK"}, "\npw\n");
  EXPECT_EQ(r.status, 3) << r.out;  // a good member later does not undo it
  EXPECT_TRUE(Contains(r.out, Crlf("\n Encrypted file:  CRC failed in A.TXT (password incorrect ?)")));
  EXPECT_TRUE(Contains(r.out, Crlf("\n Enter password for B.TXT: ")));
  EXPECT_TRUE(Contains(r.out, Crlf("\n Total errors: 1")));
  EXPECT_FALSE(dir.Exists("A.TXT"));
  EXPECT_EQ(dir.Read("B.TXT"), "b");
}

TEST(Encrypted, DashPasswordNeverAsksAndKbKeepsTheFile) {
  ProgramDir dir;
  WriteArchive(dir, "E.ZOK", {Encrypted("A.TXT", "secret data", 15, "pw")});
  // With -p- the member is read without a password, so its CRC fails; -kb then leaves the
  // undeciphered output on disk, where the other tests find it removed.
  const RunResult r = dir.Run("dezok", {"x", "-p-", "-kb", "E.ZOK"});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_FALSE(Contains(r.out, "Enter password"));
  EXPECT_TRUE(dir.Exists("A.TXT"));
  EXPECT_NE(dir.Read("A.TXT"), "secret data");
}

}  // namespace
