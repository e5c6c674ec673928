// The commands l and v end to end: dezok runs on archives from our writer
// and its whole output is compared byte for byte, carriage returns included.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/text.h"
#include "writer/writer.h"

namespace {

// Builds small archives in memory, saves them in a temporary program directory, lists them with
// dezok and compares the text. Plain cases go through BuildArchive and Save; cases that need
// damage at a known offset build an ArchiveImage step by step, alter it and only then save it.
// ListOutput makes the run, checks exit status, error output and banner, and hands back the rest,
// which the tests compare whole or search for one column. Expected text is written with bare line
// feeds and passed through Crlf, or spelled with carriage returns where a test looks for a
// fragment.
const std::string kRule(78, '-');
// The header ends with the rule and no line break, because each expected row, and the closing rule
// too, brings its own leading one.
const std::string kHeaderL = "\n Name             Size   Packed  Ratio   Date   Time  Attr   CRC-32   Meth Ver\n" + kRule;
// The number columns stand on a second line here. "Size" ends in column 22, as do the sizes in the
// rows: 13 blanks of padding and a field of 9.
const std::string kHeaderV = "\n Pathname/Comment\n            "
                             "      Size   Packed  Ratio   Date   Time  Attr   CRC-32   Meth Ver\n" + kRule;

void Save(const ProgramDir& dir, const std::string& name, const Bytes& bytes) {
  dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

// Runs dezok and returns what follows its banner (a line break and one
// line), with the run's final line break left on.
std::string ListOutput(const ProgramDir& dir, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}, int status = 0) {
  // These checks are EXPECT and not ASSERT because a fatal assertion needs a function returning
  // void, and this one returns the text. After a failed check the caller's comparison still runs.
  RunOptions options;
  options.args = args;
  options.env = env;
  const RunResult r = dir.Run("dezok", options);
  EXPECT_EQ(r.status, status) << r.out;
  EXPECT_EQ(r.err, "");
  const std::string bannerStart = "\r\nDEZOK 2.04";
  EXPECT_EQ(r.out.substr(0, bannerStart.size()), bannerStart) << r.out;
  // The search starts at 2 to pass over the line break that opens the banner; the next one found
  // ends the banner line. The text returned therefore starts with the line break before the title.
  const size_t lineEnd = r.out.find("\r\n", 2);
  // Without a second line break the whole output is returned, so the caller's failure message
  // shows what was printed.
  return lineEnd == std::string::npos ? r.out : r.out.substr(lineEnd + 2);
}

// Makes a member whose sizes can be chosen freely: the packed bytes are filler, and the unpacked
// size and checksum are merely declared. That suits listing, which shows the declared values;
// 0x0BADF00D comes back as 0BADF00D in the rows. It could not serve a test that unpacks.
WriterMember Packed(const std::string& name, uint32_t packedSize, uint32_t unpackedSize) {
  WriterMember m;
  m.name = name;
  m.prePacked = true;
  m.packed = Bytes(packedSize, 0xA5);
  m.unpackedSize = unpackedSize;
  m.dataCrc = 0x0BADF00D;
  m.method = '3';
  return m;
}

// An archive of several members: paths with both separators, a directory
// entry, a packed encrypted member with a larger dictionary.
Bytes SeveralMembers() {
  WriterMember main = StoredMember("SRC/MAIN.C", "int main(){}\n");
  // 0x21 is read-only (0x01) plus archive (0x20), listed as ..R..A.
  main.fileAttributes = 0x21;
  // Month, day and year all differ, so a swapped date field would show in the expected 11-09-10.
  main.modifiedTime = DosDateTime(2010, 11, 9, 8, 5, 0);
  WriterMember secret = Packed("DOCS\\SECRET.DAT", 40, 200);
  // The encrypted flag is what puts the asterisk before this name in the listing.
  secret.flags = FileEncrypted;
  // Code 2 is listed as the letter c after the method, giving m3c; the other file members show a.
  secret.dictionaryCode = 2;
  // The version is stored as ten times its value, so 15 is listed as 1.5.
  secret.neededVersion = 15;
  return BuildArchive(ArchiveLayout{}, {StoredMember("README.TXT", "Read me first.\n"), DirectoryMember("DOCS"),
                                      StoredMember("DOCS\\GUIDE.TXT", std::string(100, 'g')), main, secret});
}

// The command l drops the folders, whichever separator the name was stored with. The directory
// entry counts as one of the 5 members but adds nothing to the sizes: 15 + 0 + 100 + 13 + 200 =
// 328 unpacked and 15 + 0 + 100 + 13 + 40 = 168 packed, so 16800 / 328 gives 51 percent, rounded
// down.
TEST(Listing, SeveralMembersWithPaths) {
  ProgramDir dir;
  Save(dir, "A.ZOK", SeveralMembers());
  EXPECT_EQ(ListOutput(dir, {"l", "a.zok"}),
            Crlf("\n Archive A.ZOK\n" + kHeaderL +
                 "\n README.TXT         15       15  100%  03-05-98 14:07 .....A C9ABFE28  m0a 2.0"
                 "\n DOCS                0        0    0%  03-05-98 14:07 .D.... 00000000  m0  2.0"
                 "\n GUIDE.TXT         100      100  100%  03-05-98 14:07 .....A 60E34D5B  m0a 2.0"
                 "\n MAIN.C             13       13  100%  11-09-10 08:05 ..R..A D501472C  m0a 2.0"
                 "\n*SECRET.DAT        200       40   20%  03-05-98 14:07 .....A 0BADF00D  m3c 1.5"
                 "\n" + kRule +
                 "\n    5              328      168   51%\n\n"));
}

// The command v keeps the folders and shows a stored slash as a backslash, so SRC/MAIN.C appears
// as SRC\MAIN.C. The numbers and totals are those of the command l.
TEST(Listing, VerboseShowsFullPathsAndNumbersOnTheNextLine) {
  ProgramDir dir;
  Save(dir, "A.ZOK", SeveralMembers());
  const std::string pad(13, ' ');
  EXPECT_EQ(ListOutput(dir, {"v", "a.zok"}),
            Crlf("\n Archive A.ZOK\n" + kHeaderV +
                 "\n README.TXT\n" + pad + "       15       15  100%  03-05-98 14:07 .....A C9ABFE28  m0a 2.0"
                 "\n DOCS\n" + pad + "        0        0    0%  03-05-98 14:07 .D.... 00000000  m0  2.0"
                 "\n DOCS\\GUIDE.TXT\n" + pad + "      100      100  100%  03-05-98 14:07 .....A 60E34D5B  m0a 2.0"
                 "\n SRC\\MAIN.C\n" + pad + "       13       13  100%  11-09-10 08:05 ..R..A D501472C  m0a 2.0"
                 "\n*DOCS\\SECRET.DAT\n" + pad + "      200       40   20%  03-05-98 14:07 .....A 0BADF00D  m3c 1.5"
                 "\n" + kRule +
                 "\n    5              328      168   51%\n\n"));
}

// The name is given in lower case and still matches. The two hits have contents of different
// length, 1 and 2 bytes, so the rows prove that both members were found and not one of them twice;
// the totals leave out Y.TXT.
TEST(Listing, ListNameWithoutDirectorySelectsInEveryFolder) {
  ProgramDir dir;
  Save(dir, "A.ZOK", BuildArchive(ArchiveLayout{}, {StoredMember("X.TXT", "1"), StoredMember("SUB\\X.TXT", "22"),
                                                  StoredMember("SUB\\Y.TXT", "333")}));
  EXPECT_EQ(ListOutput(dir, {"l", "a.zok", "x.txt"}),
            Crlf("\n Archive A.ZOK\n" + kHeaderL +
                 "\n X.TXT               1        1  100%  03-05-98 14:07 .....A 83DCEFB7  m0a 2.0"
                 "\n X.TXT               2        2  100%  03-05-98 14:07 .....A 647E170E  m0a 2.0"
                 "\n" + kRule +
                 "\n    2                3        3  100%\n\n"));
}

// With nothing to show, the column header, rule and totals are missing as well, and the run still
// ends with status 0. A filter that matches nothing and an archive without members give the same
// text.
TEST(Listing, NoSelectedMemberPrintsZeroFiles) {
  ProgramDir dir;
  Save(dir, "A.ZOK", BuildArchive(ArchiveLayout{}, {StoredMember("X.TXT", "1")}));
  EXPECT_EQ(ListOutput(dir, {"l", "a.zok", "nothing.*"}), Crlf("\n Archive A.ZOK\n  0 files\n\n"));
  Save(dir, "E.ZOK", BuildArchive(ArchiveLayout{}, {}));
  EXPECT_EQ(ListOutput(dir, {"v", "e.zok"}), Crlf("\n Archive E.ZOK\n  0 files\n\n"));
}

// Each archive closes with its own totals, and the last line adds them up: 1 + 2 = 3 members, 100
// + 61 = 161 unpacked, 5 + 31 = 36 packed. Its ratio is worked out from these sums, 3600 / 161 =
// 22, and not from the ratios 5 and 50 above it.
TEST(Listing, TwoArchivesEndWithAGrandTotal) {
  ProgramDir dir;
  Save(dir, "A.ZOK", BuildArchive(ArchiveLayout{}, {StoredMember("ONE", "1"), Packed("TWO", 30, 60)}));
  Save(dir, "B.ZOK", BuildArchive(ArchiveLayout{}, {Packed("THREE", 5, 100)}));
  // The name found last comes first.
  EXPECT_EQ(ListOutput(dir, {"l", "*.zok"}),
            Crlf("\n Archive B.ZOK\n" + kHeaderL +
                 "\n THREE             100        5    5%  03-05-98 14:07 .....A 0BADF00D  m3a 2.0"
                 "\n" + kRule + "\n    1              100        5    5%\n"
                 "\n Archive A.ZOK\n" + kHeaderL +
                 "\n ONE                 1        1  100%  03-05-98 14:07 .....A 83DCEFB7  m0a 2.0"
                 "\n TWO                60       30   50%  03-05-98 14:07 .....A 0BADF00D  m3a 2.0"
                 "\n" + kRule + "\n    2               61       31   50%\n"
                 "\n    3              161       36   22%\n\n"));
}

// A member continued from an earlier volume adds its packed bytes here but neither its count nor
// its unpacked size. So the totals are 2 members, 2 + 400 = 402 unpacked and 30 + 2 + 50 = 82
// packed.
TEST(Listing, SplitMembersShowSplitAndCountOnce) {
  ProgramDir dir;
  WriterMember before = Packed("BEFORE", 30, 100);
  before.flags = FileSplitBefore;
  WriterMember after = Packed("AFTER", 50, 400);
  after.flags = FileSplitAfter;
  ArchiveLayout layout;
  layout.archiveFlags = ArchiveVolume;
  Save(dir, "V.ZOK", BuildArchive(layout, {before, StoredMember("MID", "mm"), after}));
  EXPECT_EQ(ListOutput(dir, {"l", "v.zok"}),
            Crlf("\n Volume V.ZOK\n" + kHeaderL +
                 "\n BEFORE            100       30  Split 03-05-98 14:07 .....A 0BADF00D  m3a 2.0"
                 "\n MID                 2        2  100%  03-05-98 14:07 .....A A2891AF0  m0a 2.0"
                 "\n AFTER             400       50  Split 03-05-98 14:07 .....A 0BADF00D  m3a 2.0"
                 "\n" + kRule +
                 "\n    2              402       82   20%\n\n"));
}

// Ratios: packed above unpacked gives 100, an empty member 0, and a packed
// size above 10,000 is divided by 100 with the unpacked size first.
TEST(Listing, Ratios) {
  ProgramDir dir;
  // ROUNDED and EXACT lie on either side of the limit. 10001 is above it: 10099 / 100 = 100, then
  // 10001 / 100 = 100, where multiplying first would give 99. 10000 is not above it: 1000000 /
  // 10099 = 99. The totals follow the same rule: 20208 / 100 = 202 and 20013 / 202 = 99.
  Save(dir, "R.ZOK", BuildArchive(ArchiveLayout{}, {Packed("GROWN", 12, 10), StoredMember("EMPTY", ""),
                                                  Packed("ROUNDED", 10001, 10099), Packed("EXACT", 10000, 10099)}));
  EXPECT_EQ(ListOutput(dir, {"l", "r.zok"}),
            Crlf("\n Archive R.ZOK\n" + kHeaderL +
                 "\n GROWN              10       12  100%  03-05-98 14:07 .....A 0BADF00D  m3a 2.0"
                 "\n EMPTY               0        0    0%  03-05-98 14:07 .....A 00000000  m0a 2.0"
                 "\n ROUNDED         10099    10001  100%  03-05-98 14:07 .....A 0BADF00D  m3a 2.0"
                 "\n EXACT           10099    10000   99%  03-05-98 14:07 .....A 0BADF00D  m3a 2.0"
                 "\n" + kRule +
                 "\n    4            20208    20013   99%\n\n"));
}

// Pairs a value of ZOK_DATE_ORDER with the way 5 March 1998 must then be shown.
struct DateOrderCase {
  const char* order;
  const char* shown;
};

// 0 puts the month first, 1 the day and 2 the year. The same archive serves all three runs, so the
// environment variable alone makes the difference.
TEST(Listing, ThreeDateOrders) {
  const DateOrderCase cases[] = {{"0", "03-05-98"}, {"1", "05-03-98"}, {"2", "98-03-05"}};
  ProgramDir dir;
  WriterMember m = StoredMember("D", "");
  m.modifiedTime = DosDateTime(1998, 3, 5, 14, 7, 30);
  Save(dir, "D.ZOK", BuildArchive(ArchiveLayout{}, {m}));
  for (const DateOrderCase& c : cases) {
    const std::string out = ListOutput(dir, {"l", "d.zok"}, {{"ZOK_DATE_ORDER", c.order}});
    // The member is empty, so its ratio is 0%; searching for the ratio, date and time together
    // ties the date to its own column.
    EXPECT_NE(out.find(std::string(" 0%  ") + c.shown + " 14:07 "), std::string::npos) << c.order << out;
  }
}

// Attribute letters in the order V D R H S A; a host above 2 has its
// attributes replaced, by .D.... for a directory entry.
TEST(Listing, AttributeLettersAndHosts) {
  ProgramDir dir;
  std::vector<WriterMember> members;
  // One bit at a time, then all six, then a pair: 0x01 is R, 0x02 H, 0x04 S, 0x08 V, 0x10 D and
  // 0x20 A. The expected list below depends on this order.
  for (uint32_t attributes : {0x00u, 0x01u, 0x02u, 0x04u, 0x08u, 0x10u, 0x20u, 0x3Fu, 0x21u}) {
    members.push_back(StoredMember("F", ""));
    members.back().fileAttributes = attributes;
  }
  members.push_back(StoredMember("UNIX", ""));
  members.back().hostSystem = 3;
  // The low six bits of 0x1FF are all set and would read VDRHSA if taken as DOS attributes; the
  // expected .....A shows that they are not. In the same way 0x41ED below would read V.R.SA.
  members.back().fileAttributes = 0x1FF;
  members.push_back(DirectoryMember("UNIXDIR"));
  members.back().hostSystem = 3;
  members.back().fileAttributes = 0x41ED;
  Save(dir, "T.ZOK", BuildArchive(ArchiveLayout{}, members));
  const std::string out = ListOutput(dir, {"l", "t.zok"});
  std::vector<std::string> letters;
  // Each row's time is 14:07, so ":07 " marks the four characters just before the attributes, and
  // the next six are the letters. The names play no part, which is why many members can share the
  // name F.
  for (size_t at = out.find(":07 "); at != std::string::npos; at = out.find(":07 ", at + 1)) {
    letters.push_back(out.substr(at + 4, 6));
  }
  EXPECT_EQ(letters, (std::vector<std::string>{"......", "..R...", "...H..", "....S.", "V.....", ".D....", ".....A",
                                               "VDRHSA", "..R..A", ".....A", ".D...."}));
}

TEST(Listing, DictionaryLetters) {
  ProgramDir dir;
  std::vector<WriterMember> members;
  // Codes 0 to 4 are listed as a to e, and 5 to 7 as a blank. The blanks are collected too, so the
  // expected string has eight characters, one for each code.
  for (uint8_t code = 0; code < 8; ++code) {
    members.push_back(Packed("M", 1, 1));
    members.back().dictionaryCode = code;
  }
  Save(dir, "M.ZOK", BuildArchive(ArchiveLayout{}, members));
  const std::string out = ListOutput(dir, {"l", "m.zok"});
  std::string letters;
  // In "  m3a" the letter stands at offset 4, after two blanks, the m and the method digit.
  for (size_t at = out.find("  m3"); at != std::string::npos; at = out.find("  m3", at + 1)) letters += out[at + 4];
  EXPECT_EQ(letters, "abcde   ");
}

struct TitleCase {
  const char* what;
  // Goes into the archive header unchanged; 0 is an archive that is neither solid nor a volume.
  uint16_t flags;
  bool sfx;
  // The start of the output after the banner, compared over its own length, so the rows that
  // follow do not matter.
  const char* title;
};

// "Volume" takes the place of "archive" instead of being added to it, and its capital depends on
// the words before it: "Solid volume" but "SFX Volume". The module is found by content, since the
// file is named T.ZOK in the self-extracting cases too.
TEST(Listing, TitleWords) {
  const TitleCase cases[] = {
      {"plain", 0, false, "\r\n Archive T.ZOK\r\n"},
      {"solid", ArchiveSolid, false, "\r\n Solid archive T.ZOK\r\n"},
      {"volume", ArchiveVolume, false, "\r\n Volume T.ZOK\r\n"},
      {"solid volume", ArchiveVolume | ArchiveSolid, false, "\r\n Solid volume T.ZOK\r\n"},
      {"solid self-extracting", ArchiveSolid, true, "\r\n Solid SFX archive T.ZOK\r\n"},
      {"self-extracting volume", ArchiveVolume, true, "\r\n SFX Volume T.ZOK\r\n"},
  };
  ProgramDir dir;
  for (const TitleCase& c : cases) {
    ArchiveLayout layout;
    layout.archiveFlags = c.flags;
    if (c.sfx) layout.sfxModule = MakeSfxModule(5000, false);
    Save(dir, "T.ZOK", BuildArchive(layout, {StoredMember("A", "")}));
    const std::string out = ListOutput(dir, {"l", "t.zok"});
    EXPECT_EQ(out.substr(0, std::string(c.title).size()), c.title) << c.what;
  }
}

// The old format has another checksum. The expected 00000556 for "abc" fits adding each byte and
// then doubling: 61 gives C2, adding 62 gives 124 and then 248, adding 63 gives 2AB and then 556,
// all in hexadecimal. The version column differs as well: 1.3 for the stored member, 1.0 for the
// one with oldVersion 9.
TEST(Listing, OldFormatArchive) {
  ProgramDir dir;
  ArchiveLayout layout;
  layout.format = WriterFormat::kOld;
  layout.archiveFlags = ArchiveSolid;
  layout.sfxModule = MakeSfxModule(600, true);
  WriterMember other;
  other.name = "P.BIN";
  other.prePacked = true;
  other.packed = Bytes(10, 1);
  other.unpackedSize = 40;
  other.dataCrc = 0x1234;
  other.method = '4';
  other.oldVersion = 9;
  Save(dir, "OLD.EXE", BuildArchive(layout, {StoredMember("OLD/A.TXT", "abc"), other}));
  EXPECT_EQ(ListOutput(dir, {"v", "old.exe"}),
            Crlf("\n Solid SFX archive OLD.EXE\n" + kHeaderV +
                 "\n OLD\\A.TXT\n" + std::string(13, ' ') +
                 "        3        3  100%  03-05-98 14:07 .....A 00000556  m0a 1.3"
                 "\n P.BIN\n" + std::string(13, ' ') +
                 "       40       10   25%  03-05-98 14:07 .....A 00001234  m4a 1.0"
                 "\n" + kRule +
                 "\n    2               43       13   30%\n\n"));
}

TEST(Listing, SpilledMemberListLeavesNoTemporaryFile) {
  ProgramDir dir;
  Save(dir, "A.ZOK", BuildArchive(ArchiveLayout{}, {StoredMember("KEEP.TXT", "k"), StoredMember("SKIP.TXT", "s")}));
  // So little memory that the member list goes to its temporary file at once.
  const std::string out = ListOutput(dir, {"l", "a.zok", "keep.txt", "other.txt"}, {{"ZOK_MEMORY", "70000"}});
  EXPECT_NE(out.find(" KEEP.TXT "), std::string::npos) << out;
  EXPECT_EQ(out.find(" SKIP.TXT "), std::string::npos) << out;
  // Comparing the full list of names catches a leftover under any name, not just the one expected
  // below.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"A.ZOK"}));
  // The same run does go through the temporary file: failing its creation
  // stops the run.
  RunOptions failing;
  failing.args = {"l", "a.zok", "keep.txt", "other.txt"};
  failing.env = {{"ZOK_MEMORY", "70000"}, {"ZOK_FAIL", "createnew:1:5"}};
  const RunResult r = dir.Run("dezok", failing);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("Cannot create $ZOK$_AA.AAA"), std::string::npos) << r.out;
}

// ---- Damaged and hostile archives ---------------------------------------------------

TEST(ListingBadInput, ShortFilesAreNotArchives) {
  ProgramDir dir;
  const Bytes whole = BuildArchive(ArchiveLayout{}, {StoredMember("A", "x")});
  // Each size is a prefix of a valid archive, from the empty file up to 19 bytes. The run still
  // ends with status 0, which ListOutput checks by default.
  for (size_t size : {0, 6, 7, 13, 19}) {
    Save(dir, "S.ZOK", Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
    EXPECT_EQ(ListOutput(dir, {"l", "s.zok"}), Crlf("\n S.ZOK          is not ZOK archive\n\n")) << size;
  }
}

// The pattern finds two files, and the one that is no archive is passed over without the message
// that a single file gets in the test above.
TEST(ListingBadInput, NotArchiveMessageOnlyWithFewerThanTwoArchives) {
  ProgramDir dir;
  Save(dir, "A.ZOK", BuildArchive(ArchiveLayout{}, {}));
  Save(dir, "B.ZOK", Bytes(30, 'x'));
  EXPECT_EQ(ListOutput(dir, {"l", "*.zok"}), Crlf("\n Archive A.ZOK\n  0 files\n\n"));
}

TEST(ListingBadInput, BrokenMainHeaderIsReportedAndListed) {
  ProgramDir dir;
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  AddMember(&image, StoredMember("A", ""));
  // The image is altered after the member is added and before it is saved. The message comes
  // before the title, and the listing goes on in spite of it.
  BreakHeaderCheck(&image, image.mainHeaderPos);
  SaveArchive(image, dir.HostPath("B.ZOK"));
  EXPECT_EQ(ListOutput(dir, {"l", "b.zok"}),
            Crlf("\nArchive header broken\n Archive B.ZOK\n" + kHeaderL +
                 "\n A                   0        0    0%  03-05-98 14:07 .....A 00000000  m0a 2.0"
                 "\n" + kRule + "\n    1                0        0    0%\n\n"));
}

TEST(ListingBadInput, BrokenFileHeaderIsNamedAndListed) {
  ProgramDir dir;
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  // AddMember returns the position of the header it wrote, which is what BreakHeaderCheck needs.
  // The message shows the name with its stored slash, while the row has a backslash; it comes
  // before the column header, since that is printed with the first row.
  BreakHeaderCheck(&image, AddMember(&image, StoredMember("BAD/ONE", "")));
  SaveArchive(image, dir.HostPath("B.ZOK"));
  EXPECT_EQ(ListOutput(dir, {"v", "b.zok"}),
            Crlf("\n Archive B.ZOK\n\n BAD/ONE: file header broken\n" + kHeaderV + "\n BAD\\ONE\n" +
                 std::string(13, ' ') + "        0        0    0%  03-05-98 14:07 .....A 00000000  m0a 2.0"
                 "\n" + kRule + "\n    1                0        0    0%\n\n"));
}

TEST(ListingBadInput, LongNameIsCutAndReported) {
  ProgramDir dir;
  const std::string name = "DIR\\" + std::string(90, 'L');
  Save(dir, "N.ZOK", BuildArchive(ArchiveLayout{}, {StoredMember(name, "")}));
  // The name has 4 + 90 = 94 characters, and 79 are kept: the folder part and 75 letters. The
  // message and the row both show the cut name.
  const std::string cut = name.substr(0, 79);
  EXPECT_EQ(ListOutput(dir, {"v", "n.zok"}),
            Crlf("\n Archive N.ZOK\n\n " + cut + ": file header broken\n" + kHeaderV + "\n " + cut + "\n" +
                 std::string(13, ' ') + "        0        0    0%  03-05-98 14:07 .....A 00000000  m0a 2.0"
                 "\n" + kRule + "\n    1                0        0    0%\n\n"));
}

// Faults that end the archive after its first member, and what they print.
struct EndCase {
  const char* what;
  WriterFormat format;
  // Called on the finished image of three members, so that memberOffsets[1] exists. The lambdas
  // capture nothing, which lets them convert to this plain function pointer.
  void (*damage)(ArchiveImage*);
  const char* message;  // between the first member's line and the totals
};
// Each fault is placed at the second member or just before it, so the first can still be listed.
// The wrapping size is 0xFFFFFFDC: added to a position of 36 or more it passes 32 bits and yields
// a lower position. The cut one byte before the second member is the one fault that prints a
// message; the others end the list silently.
const EndCase kEndCases[] = {
    {"header size 6", WriterFormat::kCurrent, [](ArchiveImage* im) { SetHeaderSize(im, im->memberOffsets[1], 6); }, ""},
    {"wrapping data size", WriterFormat::kCurrent,
     [](ArchiveImage* im) { SetDataSize(im, im->memberOffsets[1], 0xFFFFFFFFu - 35u); }, ""},
    {"old header with method 9", WriterFormat::kOld, [](ArchiveImage* im) { im->bytes[im->memberOffsets[1] + 20] = 9; },
     ""},
    {"truncated second member", WriterFormat::kCurrent,
     [](ArchiveImage* im) { Truncate(im, im->memberOffsets[1] - 1); }, "\n Unexpected end of archive"},
};

TEST(ListingBadInput, FaultsThatEndTheArchive) {
  ProgramDir dir;
  for (const EndCase& c : kEndCases) {
    ArchiveLayout layout;
    layout.format = c.format;
    ArchiveImage image;
    BeginArchive(&image, layout);
    AddMember(&image, StoredMember("ONE", "1"));
    AddMember(&image, StoredMember("TWO", "2"));
    AddMember(&image, StoredMember("THREE", "3"));
    c.damage(&image);
    SaveArchive(image, dir.HostPath("F.ZOK"));
    // The content "1" is byte 31 in hexadecimal, which the old checksum doubles to 62.
    const std::string crc = c.format == WriterFormat::kOld ? "00000062" : "83DCEFB7";
    const std::string version = c.format == WriterFormat::kOld ? "1.3" : "2.0";
    EXPECT_EQ(ListOutput(dir, {"l", "f.zok"}),
              Crlf("\n Archive F.ZOK\n" + kHeaderL + "\n ONE                 1        1  100%  03-05-98 14:07 .....A " +
                   crc + "  m0a " + version + c.message + "\n" + kRule + "\n    1                1        1  100%\n\n"))
        << c.what;
  }
}

// One unknown block has extra header bytes and no data, the other carries 5000 bytes of data. TWO
// is found only if the reader steps over that data as well as the header, and the total of 2 shows
// that neither block counts as a member.
TEST(ListingBadInput, UnknownBlocksAreSkipped) {
  ProgramDir dir;
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  WriterBlock bare;
  bare.extraHeader = Bytes(3, 0);
  WriterBlock withData;
  withData.blockType = 0x79;
  withData.hasData = true;
  withData.data = Bytes(5000, 0x74);
  AddBlock(&image, bare);
  AddMember(&image, StoredMember("ONE", "1"));
  AddBlock(&image, withData);
  AddMember(&image, StoredMember("TWO", "2"));
  SaveArchive(image, dir.HostPath("U.ZOK"));
  const std::string out = ListOutput(dir, {"l", "u.zok"});
  EXPECT_NE(out.find("\r\n ONE "), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n TWO "), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n    2                2        2  100%\r\n"), std::string::npos) << out;
}

// The failure costs just the one archive: A.ZOK is still listed and the status stays 0.
TEST(ListingBadInput, ArchiveThatCannotBeOpenedIsPassedOver) {
  ProgramDir dir;
  Save(dir, "A.ZOK", BuildArchive(ArchiveLayout{}, {}));
  Save(dir, "B.ZOK", BuildArchive(ArchiveLayout{}, {}));
  // The first open of a file is B.ZOK's, the name found last.
  EXPECT_EQ(ListOutput(dir, {"l", "*.zok"}, {{"ZOK_FAIL", "open:1:5"}}),
            Crlf("\n Cannot open B.ZOK \n Archive A.ZOK\n  0 files\n\n"));
}

TEST(ListingBadInput, SignatureJustOutsideTheSearch) {
  ProgramDir dir;
  ArchiveLayout layout;
  // With 38 bytes in front the signature is not found, though a complete archive follows, and the
  // file gets the same message as one that holds no archive. The modules of 600 and 5000 bytes in
  // the tests above are accepted.
  layout.sfxModule = MakeSfxModule(38, false);
  Save(dir, "S.EXE", BuildArchive(layout, {StoredMember("A", "")}));
  EXPECT_EQ(ListOutput(dir, {"l", "s.exe"}), Crlf("\n S.EXE          is not ZOK archive\n\n"));
}

}  // namespace
