// Folders held by handle and names walked from the current directory's
// handle: a folder renamed or swapped for a link after it was opened or
// entered is not followed; links on the way are refused; moves never
// replace; the hidden folder is fresh and stays out of directory searches.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "tests/platform/fixture.h"

namespace {

class Folders : public PlatformTest {};

TEST_F(Folders, HeldFolderStaysTheFolderItWasWhenItsNameIsSwapped) {
  dir_.Write("data/mine.exe", "mine");
  dir_.Write("outside/other.exe", "other");
  const DosFolder here = DosOpenCurrentFolder(nullptr);
  const DosFolder data = DosOpenSubfolder(here, "DATA", nullptr);  // case ignored
  ASSERT_TRUE(IsOpenFolder(data));
  std::filesystem::rename(dir_.HostPath("data"), dir_.HostPath("data.real"));
  std::filesystem::create_directory_symlink(dir_.HostPath("outside"), dir_.HostPath("data"));

  EXPECT_EQ(DosFolderFiles(data, "*.exe"), std::vector<std::string>{"mine.exe"});
  ASSERT_TRUE(DosEnterFolder(data, nullptr));
  std::vector<std::string> names;
  ASSERT_TRUE(DosFindFilesAt("*.EXE", &names, nullptr));
  EXPECT_EQ(names, std::vector<std::string>{"mine.exe"});
  EXPECT_TRUE(DosDeleteAt("mine.exe", nullptr));
  EXPECT_FALSE(dir_.Exists("data.real/mine.exe"));
  EXPECT_EQ(dir_.Read("outside/other.exe"), "other");
  // The swapped name is a link now: it is neither opened nor walked.
  DosError err = DosError::kNone;
  EXPECT_FALSE(IsOpenFolder(DosOpenSubfolder(here, "data", &err)));
  EXPECT_EQ(err, DosError::kPathNotFound);
  ASSERT_TRUE(DosEnterFolder(here, nullptr));
  EXPECT_FALSE(DosFindFilesAt("data\\*.exe", &names, &err));
  EXPECT_EQ(err, DosError::kPathNotFound);
  EXPECT_FALSE(DosDeleteAt("data\\other.exe", nullptr));
  EXPECT_FALSE(DosChangeDirectoryAt("data", nullptr));
  EXPECT_FALSE(DosRemoveDirectoryAt("data", nullptr));
  EXPECT_EQ(dir_.Read("outside/other.exe"), "other");
  DosCloseFolder(data);
  DosCloseFolder(here);
}

TEST_F(Folders, NamesWalkedAsADosUserTypesThem) {
  dir_.Write("sub/deeper/a.txt", "a");
  dir_.Write("sub/b.txt", "b");
  ASSERT_TRUE(DosChangeDirectoryAt("SUB\\Deeper", nullptr));
  char current[80];
  ASSERT_TRUE(DosCurrentDirectory(2, current, nullptr));
  EXPECT_STREQ(current, "sub\\deeper");
  std::vector<std::string> names;
  ASSERT_TRUE(DosFindFilesAt("..\\*.TXT", &names, nullptr));
  EXPECT_EQ(names, std::vector<std::string>{"..\\b.txt"});
  // An absolute name through the current directory and one that is not.
  uint16_t attributes = 0;
  EXPECT_TRUE(DosGetAttributesAt("C:\\SUB\\DEEPER\\A.TXT", &attributes, nullptr));
  EXPECT_TRUE(DosGetAttributesAt("\\sub\\b.txt", &attributes, nullptr));
  EXPECT_TRUE(DosRenameAt("a.txt", "c.txt", nullptr));
  DosError err = DosError::kNone;
  EXPECT_FALSE(DosRenameAt("c.txt", "..\\B.TXT", &err));  // taken, in another case
  EXPECT_EQ(err, DosError::kAccessDenied);
  EXPECT_FALSE(DosRemoveDirectoryAt("..\\deeper", &err));  // the current directory
  EXPECT_EQ(err, DosError::kAccessDenied);
  ASSERT_TRUE(DosChangeDirectoryAt("\\", nullptr));
  EXPECT_TRUE(DosDeleteAt("sub\\deeper\\c.txt", nullptr));
  EXPECT_TRUE(DosRemoveDirectoryAt("sub\\deeper", nullptr));
  EXPECT_EQ(dir_.List("sub"), std::vector<std::string>{"b.txt"});
}

TEST_F(Folders, DevicesFifosAndFoldersAreNoFilesToRead) {
  ASSERT_EQ(mkfifo(dir_.HostPath("pipe.bat").c_str(), 0644), 0);
  dir_.MakeDirectory("folder.bat");
  dir_.Write("real.bat", std::string(5000, 'x'));
  std::string contents;
  DosError err = DosError::kNone;
  EXPECT_FALSE(DosReadFileAt("pipe.bat", 100, &contents, &err));
  EXPECT_EQ(err, DosError::kAccessDenied);
  EXPECT_FALSE(DosReadFileAt("folder.bat", 100, &contents, nullptr));
  EXPECT_FALSE(DosReadFileAt("NUL", 100, &contents, nullptr));
  ASSERT_TRUE(DosReadFileAt("real.bat", 100, &contents, nullptr));
  EXPECT_EQ(contents, std::string(100, 'x'));
}

TEST_F(Folders, MovesNeverReplaceAndTheHiddenFolderIsFreshAndUnlisted) {
  dir_.Write("data/a.hex", "user a");
  dir_.Write("data/b.hex", "user b");
  const DosFolder here = DosOpenCurrentFolder(nullptr);
  const DosFolder data = DosOpenSubfolder(here, "data", nullptr);
  const DosFolder kept = DosMakeHiddenFolder(here, nullptr);
  const DosFolder other = DosMakeHiddenFolder(here, nullptr);
  ASSERT_TRUE(IsOpenFolder(kept));
  ASSERT_TRUE(IsOpenFolder(other));
  const std::string name = DosFolderName(kept);
  EXPECT_EQ(name.rfind(".zok-kept-", 0), 0u) << name;
  EXPECT_NE(name, DosFolderName(other));
  // Hidden from a search that does not ask for hidden entries.
  DosFindData found;
  for (bool more = DosFindFirst("*.*", kAttrDirectory, &found, nullptr); more; more = DosFindNext(&found, nullptr)) {
    EXPECT_NE(std::string(found.name).rfind(".zok", 0), 0u) << found.name;
  }

  ASSERT_TRUE(DosMoveName(data, "a.hex", kept, nullptr));
  dir_.Write("data/a.hex", "package a");  // a file of the same name meanwhile
  DosError err = DosError::kNone;
  EXPECT_FALSE(DosMoveName(kept, "a.hex", data, &err));
  EXPECT_EQ(err, DosError::kFileExists);
  EXPECT_EQ(dir_.Read("data/a.hex"), "package a");
  EXPECT_EQ(dir_.Read(name + "/a.hex"), "user a");
  // Not empty: it stays; emptied, it goes; once its name names another
  // folder, that one is left alone.
  EXPECT_FALSE(DosRemoveEmptyFolder(here, kept, nullptr));
  ASSERT_EQ(unlink(dir_.HostPath(name + "/a.hex").c_str()), 0);
  EXPECT_TRUE(DosRemoveEmptyFolder(here, kept, nullptr));
  EXPECT_FALSE(dir_.Exists(name));
  const std::string otherName = DosFolderName(other);
  ASSERT_EQ(rmdir(dir_.HostPath(otherName).c_str()), 0);
  dir_.MakeDirectory(otherName);
  EXPECT_FALSE(DosRemoveEmptyFolder(here, other, &err));
  EXPECT_TRUE(dir_.IsDirectory(otherName));
  for (DosFolder f : {here, data, kept, other}) DosCloseFolder(f);
}

}  // namespace
