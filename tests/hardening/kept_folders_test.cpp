// The folders of an output name stay open from one member to the next.
// Between two members another user renames, removes or swaps one of them
// for a link to a folder of ours: the next member is written where a
// fresh walk from the destination would put it, never through the link
// and never into the folder that was moved away.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ostream>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dezok/base/options.h"
#include "dezok/control/control.h"
#include "dezok/extract/extract.h"
#include "platform/platform.h"
#include "tests/support/harness.h"

namespace {

class KeptFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home_ = here;
    setenv("ZOK_DRIVES", ("C=" + dir_.Path()).c_str(), 1);
    setenv("ZOK_CURRENT_DRIVE", "C", 1);
    unsetenv("ZOK_FAIL");
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    ResetPlatformForTests();
    ResetDezokForTests();
    std::strcpy(commandOptions.destinationPath, "DEST\\");
    commandOptions.assumeYes = true;
    dir_.MakeDirectory("DEST");
  }
  void TearDown() override {
    CloseOutputFolders();
    ResetDezokForTests();
    ResetPlatformForTests();
    unsetenv("ZOK_DRIVES");
    unsetenv("ZOK_CURRENT_DRIVE");
    ASSERT_EQ(chdir(home_.c_str()), 0);
  }

  // Extracts one member as the loop does: the output file `name` (below
  // DEST\) created, written and put in place. False when it could not be
  // created.
  static bool Extract(const char* name, const std::string& contents) {
    char buffer[80] = {};
    std::snprintf(buffer, sizeof buffer, "DEST\\%s", name);
    OutputPlace place;
    const DosHandle h = CreateOutputFile(buffer, 0x20, OverwriteMode::kAsk, &place);
    if (h < 0) return false;
    EXPECT_EQ(DosWrite(h, contents.data(), uint32_t(contents.size()), nullptr), int32_t(contents.size()));
    EXPECT_TRUE(DosClose(h, nullptr));
    EXPECT_TRUE(FinishOutputFile(&place, true));
    return true;
  }

  void Move(const std::string& from, const std::string& to) {
    ASSERT_EQ(rename(dir_.HostPath(from).c_str(), dir_.HostPath(to).c_str()), 0) << from;
  }
  void Link(const std::string& target, const std::string& at) {
    ASSERT_EQ(symlink(target.c_str(), dir_.HostPath(at).c_str()), 0) << at;
  }

  ProgramDir dir_;
  std::string home_;
};

// A folder of the name swapped for a link (by renaming it away and putting
// the link in its place, or by a link to the very folder it was): the
// next member is not created, at any depth, also when it replaces a file.
struct SwapCase {
  const char* what;
  const char* first;   // extracted before the swap
  const char* second;  // extracted after it
  const char* swapped; // the folder swapped (below DEST)
  bool toItself;       // the link leads to the folder moved away
};
const SwapCase kSwaps[] = {
    {"first_level_to_ours", "SUB\\A.TXT", "SUB\\B.TXT", "SUB", false},
    {"first_level_to_itself", "SUB\\A.TXT", "SUB\\B.TXT", "SUB", true},
    {"upper_level_to_ours", "SUB\\DEEP\\A.TXT", "SUB\\DEEP\\B.TXT", "SUB", false},
    {"lower_level_to_ours", "SUB\\DEEP\\A.TXT", "SUB\\DEEP\\B.TXT", "SUB/DEEP", false},
    {"replacing_a_file", "SUB\\A.TXT", "SUB\\A.TXT", "SUB", false},
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.what; }

class KeptFolderSwapped : public KeptFolders, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(KeptFolderSwapped, IsNeverFollowed) {
  const SwapCase& c = GetParam();
  // The sentinel looks like the folder swapped, files and all.
  dir_.Write("SENTINEL/A.TXT", "sentinel");
  dir_.Write("SENTINEL/B.TXT", "sentinel");
  dir_.Write("SENTINEL/DEEP/A.TXT", "sentinel");
  dir_.Write("SENTINEL/DEEP/B.TXT", "sentinel");
  ASSERT_TRUE(Extract(c.first, "first"));

  const std::string swapped = std::string("DEST/") + c.swapped;
  Move(swapped, "MOVED");
  const int depth = std::string(c.swapped).find('/') == std::string::npos ? 1 : 2;
  const std::string up = depth == 1 ? "../" : "../../";
  Link(up + (c.toItself ? "MOVED" : depth == 1 ? "SENTINEL" : "SENTINEL/DEEP"), swapped);

  EXPECT_FALSE(Extract(c.second, "second"));
  for (const char* file : {"SENTINEL/A.TXT", "SENTINEL/B.TXT", "SENTINEL/DEEP/A.TXT", "SENTINEL/DEEP/B.TXT"}) {
    EXPECT_EQ(dir_.Read(file), "sentinel") << file;
  }
  // What was moved away holds the first member only.
  std::vector<std::string> moved = dir_.List("MOVED");
  if (depth == 1 && std::string(c.first).find("DEEP") != std::string::npos) moved = dir_.List("MOVED/DEEP");
  EXPECT_EQ(moved, std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"DEST", "MOVED", "SENTINEL"}));
}
INSTANTIATE_TEST_SUITE_P(Swaps, KeptFolderSwapped, ::testing::ValuesIn(kSwaps),
                         [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.what); });

// A folder renamed away and another made under its name: the next member
// goes into the new one. One removed: it is made again.
TEST_F(KeptFolders, AFolderMadeAgainIsTheOneWrittenTo) {
  ASSERT_TRUE(Extract("SUB\\DEEP\\A.TXT", "first"));
  Move("DEST/SUB", "MOVED");
  dir_.MakeDirectory("DEST/SUB/DEEP");
  ASSERT_TRUE(Extract("SUB\\DEEP\\B.TXT", "second"));
  EXPECT_EQ(dir_.Read("DEST/SUB/DEEP/B.TXT"), "second");
  EXPECT_EQ(dir_.List("MOVED/DEEP"), std::vector<std::string>{"A.TXT"});

  ASSERT_EQ(rename(dir_.HostPath("DEST/SUB").c_str(), dir_.HostPath("GONE").c_str()), 0);
  ASSERT_TRUE(Extract("SUB\\DEEP\\C.TXT", "third"));
  EXPECT_EQ(dir_.Read("DEST/SUB/DEEP/C.TXT"), "third");
  EXPECT_EQ(dir_.List("GONE/DEEP"), std::vector<std::string>{"B.TXT"});
}

// Members of several folders in turn, deeper than the folders kept: each
// lands where its name says.
TEST_F(KeptFolders, MembersOfManyFoldersInTurn) {
  const char* names[] = {"A\\X.TXT", "A\\B\\X.TXT", "A\\X2.TXT", "C\\X.TXT", "A\\B\\X2.TXT",
                         "1\\2\\3\\4\\5\\6\\7\\8\\9\\10\\X.TXT", "1\\2\\3\\4\\5\\6\\7\\8\\9\\10\\Y.TXT",
                         "1\\2\\3\\Z.TXT", "X.TXT"};
  for (const char* name : names) ASSERT_TRUE(Extract(name, name)) << name;
  for (const char* name : names) {
    std::string host = std::string("DEST/") + name;
    for (char& ch : host) ch = ch == '\\' ? '/' : ch;
    EXPECT_EQ(dir_.Read(host), name);
  }
}

}  // namespace
