// The member list in memory and in its temporary file, list files, the
// exclusion masks and the archive names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/control/control.h"
#include "dezok/select/select.h"
#include "tests/control/work_dir.h"

namespace {

// Each call rewinds first, so it lists everything from the start however far an earlier read got,
// and it leaves the reading position at the end.
std::vector<std::string> AllNames() {
  std::vector<std::string> names;
  RewindNames();
  while (NextName()) names.push_back(fileList.currentName);
  return names;
}

// The masks lie end to end in the pool as zero-terminated strings, with no index. The walk starts
// at lowOffset and steps by length + 1, so count alone tells it where to stop.
std::vector<std::string> AllExclusions() {
  std::vector<std::string> masks;
  uint32_t offset = exclusionList.lowOffset;
  for (uint16_t i = 0; i < exclusionList.count; ++i) {
    masks.emplace_back(reinterpret_cast<const char*>(PoolAt(offset)));
    offset += static_cast<uint32_t>(masks.back().size()) + 1;
  }
  return masks;  // the mask added last first
}

// There is no rewind here: the loop takes names until none is left, so a test calls it once per
// expansion.
std::vector<std::string> AllArchives() {
  std::vector<std::string> names;
  while (NextArchiveName()) names.push_back(commandOptions.archiveName);
  return names;
}

// Room for 96 bytes of names: 73,984 + 96 + 20 bytes of free memory.
const Settings kSmallRegion = {{"ZOK_MEMORY", "74100"}};

TEST(NameList, OverflowMovesToTempFileKeepingOrder) {
  WorkDir dir(kSmallRegion);
  ReserveMemory();
  SetUpFileList();
  ASSERT_EQ(fileList.regionBytes, 96);
  std::vector<std::string> added;
  for (int i = 0; i < 30; ++i) {
    added.push_back("NAME" + std::to_string(100 + i) + ".TXT");
    AddName(added.back().c_str());
    // "NAME100.TXT" and its zero take 12 bytes, so seven names use 84 of the 96. All thirty need
    // 360, so the list must have moved to the file by the end of the loop.
    if (i == 6) {
      EXPECT_FALSE(fileList.spilled) << "seven 12-byte names fit in 96 bytes";
    }
  }
  EXPECT_TRUE(fileList.spilled);
  EXPECT_EQ(fileList.count, 30u);
  EXPECT_EQ(std::string(fileList.listTempName), "$ZOK$_AA.AAA");
  EXPECT_TRUE(dir.Exists("$ZOK$_AA.AAA"));
  EXPECT_EQ(AllNames(), added);
  EXPECT_EQ(AllNames(), added) << "a second pass reads the same";
  DiscardNames();
  EXPECT_EQ(dir.Listing(), "") << "the temporary file is deleted";
}

TEST(NameList, SpillNamesKeepsNamesAndReadingPosition) {
  WorkDir dir;
  dir.MakeDirectory("TMP");
  ReserveMemory();
  commandOptions.workDir[0] = 0;
  // The directory is given with its closing backslash, as the temporary name is put straight after
  // it.
  std::strcpy(commandOptions.workDir, "TMP\\");
  SetUpFileList();
  const std::vector<std::string> added = {"A.TXT", "DOCS\\*.*", "c.doc"};
  for (const std::string& name : added) AddName(name.c_str());
  EXPECT_FALSE(fileList.spilled);
  RewindNames();
  // Reading "A.TXT" puts the position between the first and second names before the list moves to
  // the file.
  ASSERT_TRUE(NextName());
  SpillNames();
  EXPECT_TRUE(fileList.spilled);
  EXPECT_TRUE(dir.Exists("TMP/$ZOK$_AA.AAA"));
  // The next name read must be the second one. A move that lost the position would give "A.TXT"
  // again or skip a name.
  ASSERT_TRUE(NextName());
  EXPECT_STREQ(fileList.currentName, "DOCS\\*.*");
  EXPECT_EQ(AllNames(), added);
  EXPECT_TRUE(fileList.hasWildcards);
  SpillNames();
  EXPECT_EQ(AllNames(), added) << "a second spill changes nothing";
  DiscardNames();
  EXPECT_FALSE(dir.Exists("TMP/$ZOK$_AA.AAA"));
}

TEST(NameList, ListFileSplitsOnWhiteSpaceAndCutsAt79) {
  WorkDir dir;
  // One text covers several cuts: CR LF followed by a tab gives no empty name, 100 characters
  // split into 79 and 21, and the byte 1 separates names as a blank does. "@MORE.LST" stays an
  // ordinary name here and is not opened, unlike in an exclusion list.
  dir.Write("LIST", "A.TXT B.TXT\r\n\t" + std::string(100, 'x') + "\n@MORE.LST\x01last");
  ReserveMemory();
  SetUpFileList();
  ReadListFile("LIST");
  const std::vector<std::string> expected = {"A.TXT", "B.TXT", std::string(79, 'x'), std::string(21, 'x'),
                                             "@MORE.LST", "last"};
  EXPECT_EQ(AllNames(), expected);
  EXPECT_FALSE(fileList.hasWildcards);
}

// The text comes to 957 bytes, 690 of names and 267 of separators. Names of two to four characters
// with one or two separator bytes shift against the buffer, so a name cut at a refill would show
// up as two entries.
TEST(NameList, ListFileLongerThanItsBuffer) {
  WorkDir dir;
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    std::string name = "F";
    name += std::to_string(i);
    expected.push_back(name);
    text += expected.back() + (i % 3 == 0 ? "\r\n" : " ");
  }
  dir.Write("LIST", text);
  ReserveMemory();
  SetUpFileList();
  ReadListFile("LIST");
  EXPECT_EQ(AllNames(), expected);
}

TEST(Exclusions, ListFilesNestThroughAt) {
  WorkDir dir;
  dir.Write("EX.LST", "*.BAK @MORE.LST\n");
  dir.Write("MORE.LST", "Old.Txt\n@DEEPER.LST");
  dir.Write("DEEPER.LST", "x\\*.o");
  ReserveMemory();
  AddExclusion("first");
  AddExclusion("@EX.LST");
  // A nested list is read where its "@" stands, so the masks are added as first, *.BAK, Old.Txt,
  // x\*.o and come back reversed. Letter case is kept.
  EXPECT_EQ(AllExclusions(), (std::vector<std::string>{"x\\*.o", "Old.Txt", "*.BAK", "first"}));
}

TEST(Exclusions, AListFileOpenInTheChainIsNotReadAgain) {
  WorkDir dir;
  // Five spellings lead back to the open file: the same name, lower case, through ".\", through a
  // subdirectory and back, and through a link. Each is passed over and reading goes on, so *.TMP
  // after them is still added.
  dir.Write("SELF.LST", "*.BAK @SELF.LST @self.lst @.\\SELF.LST @SUB\\..\\SELF.LST @LINK.LST *.TMP");
  dir.MakeDirectory("SUB");
  std::filesystem::create_symlink("SELF.LST", dir.Path() / "LINK.LST");
  dir.Write("A.LST", "*.A @B.LST");
  // A.LST is still open while B.LST is read, so the reference back to it is skipped, but C.LST is
  // not in the chain and is read.
  dir.Write("B.LST", "*.B @A.LST @C.LST");
  dir.Write("C.LST", "*.C");
  ReserveMemory();
  AddExclusion("@SELF.LST");
  EXPECT_EQ(AllExclusions(), (std::vector<std::string>{"*.TMP", "*.BAK"}));
  // Without the reset the masks of SELF.LST would still be in the list and in the second
  // comparison.
  ResetDezokForTests();
  ReserveMemory();
  AddExclusion("@A.LST");
  EXPECT_EQ(AllExclusions(), (std::vector<std::string>{"*.C", "*.B", "*.A"}));
}

TEST(Exclusions, FiftyMasksCost4000BytesWhateverTheirLength) {
  WorkDir dir;
  ReserveMemory();
  const int32_t before = memoryBudget.memoryLeft;
  for (int i = 0; i < 50; ++i) {
    const std::string mask = i % 2 == 0 ? std::string("A") : std::string(79, 'M');
    AddExclusion(mask.c_str());
  }
  // The budget is brought up to date before it is compared. Each mask is charged 80 bytes, the
  // longest mask of 79 plus its zero, though "A" fills only 2 in the pool.
  UpdateMemoryBudget();
  EXPECT_EQ(before - memoryBudget.memoryLeft, 4000);
  EXPECT_EQ(exclusionList.count, 50);
}

TEST(ArchiveNames, ComeInReverseOrderOfDiscovery) {
  WorkDir dir;
  for (const char* name : {"A.ZOK", "B.ZOK", "C.ZOK", "D.TXT", "$ZOK$_AA.ZOK"}) dir.Write(name, "x");
  dir.Write("SUB/E.ZOK", "x");
  ReserveMemory();
  std::strcpy(commandOptions.archiveName, "*.ZOK");
  ExpandArchiveNames();
  EXPECT_EQ(archiveList.archivesFound, 3);
  // Three names of five characters, each with its zero: 3 * 6 = 18. D.TXT does not match, the
  // temporary name is left out although it matches, and SUB is not entered without recurse.
  EXPECT_EQ(archiveList.byteTotal, 18u);
  EXPECT_EQ(AllArchives(), (std::vector<std::string>{"C.ZOK", "B.ZOK", "A.ZOK"}));
  EXPECT_EQ(archiveList.archivesFound, 3) << "taking names leaves the count found";
}

TEST(ArchiveNames, RecurseEntersDirectoriesButNotDotDirectories) {
  WorkDir dir;
  for (const char* name : {"TOP/A.ZOK", "TOP/M/B.ZOK", "TOP/M/N/C.ZOK", "TOP/Z.ZOK", "TOP/.HID/D.ZOK", "TOP/M/X.TXT"}) {
    dir.Write(name, "x");
  }
  ReserveMemory();
  commandOptions.recurse = true;
  std::strcpy(commandOptions.archiveName, "TOP\\*.ZOK");
  ExpandArchiveNames();
  // Read backwards, this is the order of discovery: M is entered at its place between A.ZOK and
  // Z.ZOK, not after the files of TOP.
  EXPECT_EQ(AllArchives(),
            (std::vector<std::string>{"TOP\\Z.ZOK", "TOP\\M\\N\\C.ZOK", "TOP\\M\\B.ZOK", "TOP\\A.ZOK"}));
}

TEST(ArchiveNames, AForwardSlashSeparatesTheDirectoryPart) {
  WorkDir dir;
  dir.Write("TOP/A.ZOK", "x");
  dir.Write("TOP/M/B.ZOK", "x");
  ReserveMemory();
  std::strcpy(commandOptions.archiveName, "TOP/M/*.ZOK");
  ExpandArchiveNames();
  // The slash typed by the user is kept in the name found.
  EXPECT_EQ(AllArchives(), (std::vector<std::string>{"TOP/M/B.ZOK"}));
}

TEST(ArchiveNames, DirectoriesBeyondTheNameLengthAreNotEntered) {
  WorkDir dir;
  // Eight levels of ten characters with the backslash: the seventh level's
  // file has a name of 76 characters, the eighth directory would need 80.
  std::string path;
  for (int level = 1; level <= 8; ++level) {
    path += "LEVEL" + std::to_string(level) + "DIR" + "/";
    // A file on every level makes the number of names found show how deep the search went.
    dir.Write(path + "L" + std::to_string(level) + ".ZOK", "x");
  }
  ReserveMemory();
  commandOptions.recurse = true;
  std::strcpy(commandOptions.archiveName, "*.ZOK");
  ExpandArchiveNames();
  const std::vector<std::string> found = AllArchives();
  ASSERT_EQ(found.size(), 7u);
  std::string deepest;
  for (int level = 1; level <= 7; ++level) deepest += "LEVEL" + std::to_string(level) + "DIR\\";
  // The deepest file is found last and so comes first. Directories added by the search are joined
  // with a backslash.
  EXPECT_EQ(found.front(), deepest + "L7.ZOK");
  for (const std::string& name : found) EXPECT_LE(name.size(), 79u) << name;
}

TEST(ArchiveNames, ChargedToTheBudget) {
  WorkDir dir;
  dir.Write("ARCHIVE1.ZOK", "x");
  ReserveMemory();
  const int32_t before = memoryBudget.memoryLeft;
  std::strcpy(commandOptions.archiveName, "ARCHIVE1.ZOK");
  ExpandArchiveNames();
  // Twelve characters and the closing zero.
  EXPECT_EQ(before - memoryBudget.memoryLeft, 13);
  EXPECT_EQ(AllArchives(), (std::vector<std::string>{"ARCHIVE1.ZOK"}));
}

}  // namespace
