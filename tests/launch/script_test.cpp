// Steps 5 to 15 in-process, with our interpreter: the directory changes are
// followed, and the steps that rename and delete by extension act only in a
// data folder that step 5 really entered.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/launch/launch_fixture.h"

namespace {

// Runs ranges of the launch list inside a test directory and checks what was printed, where the
// current directory ended and which files remain. RunSteps drives RunStep while the output goes to
// a file. launchState.dataEntered carries the result of step 5 to the later steps, even across two
// RunSteps calls, so step 5 must come before the steps meant to act inside data.
class ScriptSteps : public LaunchDirTest {
 protected:
  void SetUp() override {
    LaunchDirTest::SetUp();
    // Adding the char '\0' puts a real zero between the two entries; the literal "\0" would add
    // nothing and join PATH to the COMSPEC value.
    UseEnvironment("COMSPEC=" + DosNameOf(std::string(ZOK_BIN_DIR) + "/doscommand") + '\0' + "PATH=");
  }
  // Runs steps first..last (1-based) with standard output in a file
  // outside the test directory; returns what they printed.
  std::string RunSteps(int first, int last) {
    RedirectOutput(DosNameOf(out_.HostPath("out.txt")).c_str());
    // A step with its own redirection uses this same state. The outer handles wait in locals and
    // savedOutput is cleared, so that no step overwrites or ends the capture; they go back just
    // before RestoreOutput needs them.
    const DosHandle screen = launchState.savedOutput;
    const DosHandle file = launchState.redirectFile;
    launchState.savedOutput = kNoHandle;
    for (int i = first; i <= last; ++i) EXPECT_TRUE(RunStep(kLaunchSteps[i - 1]));
    launchState.savedOutput = screen;
    launchState.redirectFile = file;
    RestoreOutput();
    return out_.Read("out.txt");
  }
  std::string Current() {
    char dir[80] = {};
    DosCurrentDirectory(DosCurrentDrive(), dir, nullptr);
    return std::string("C:\\") + dir;
  }
  void Unpack(const std::string& menu) {
    dir_.Write("data/im.dat", ProgramBytes("im"));
    dir_.Write("data/menu.dat", menu);
    for (const char* f : {"data/a.hex", "data/b.hog", "data/c.inh", "data/d.mod"}) dir_.Write(f, "x");
  }

  ProgramDir out_;
};

TEST_F(ScriptSteps, InsideDataAndBackAgain) {
  Unpack("start\r\n");
  // Matches the *.exe of step 11, so it survives only if the deletes ran inside data.
  dir_.Write("keep.exe", "user program");
  const std::string start = Current();
  const std::string out = RunSteps(5, 15);
  EXPECT_NE(out.find("arguments: menu morvika -q\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("program: " + start + "\\data\\IM.EXE\r\n"), std::string::npos) << out;
  EXPECT_EQ(Current(), start);
  EXPECT_FALSE(launchState.dataEntered);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"keep.exe"});
}

TEST_F(ScriptSteps, MissingDataSkipsTheStepsThatActInside) {
  // Each file fits a rename or delete of steps 6 to 13. Step 14 must be skipped too, or its "CD.."
  // would climb above the start.
  for (const char* f : {"im.dat", "menu.dat", "keep.exe", "a.hex", "b.hog", "c.inh", "d.mod"}) dir_.Write(f, "user");
  const std::string start = Current();
  const std::string out = RunSteps(5, 15);
  EXPECT_EQ(out, "Invalid directory\r\nInvalid path, not directory, or directory not empty\r\n");
  EXPECT_EQ(Current(), start);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"a.hex", "b.hog", "c.inh", "d.mod", "im.dat", "keep.exe",
                                                   "menu.dat"}));
}

TEST_F(ScriptSteps, DataAsALinkIsNotEntered) {
  dir_.Write("other/im.dat", ProgramBytes("im"));
  dir_.Write("other/keep.exe", "user program");
  std::filesystem::create_directory_symlink(dir_.HostPath("other"), dir_.HostPath("data"));
  const std::string start = Current();
  const std::string out = RunSteps(5, 15);
  EXPECT_EQ(out.find("IM stand-in"), std::string::npos) << out;
  EXPECT_EQ(Current(), start);
  EXPECT_EQ(dir_.List("other"), (std::vector<std::string>{"im.dat", "keep.exe"}));
}

TEST_F(ScriptSteps, DataSwappedForALinkAfterEnteringIsNotFollowed) {
  // Entered by its handle: the steps act in the folder step 5 entered,
  // whatever its name leads to afterwards.
  Unpack("start\r\n");
  dir_.Write("other/keep.exe", "user program");
  dir_.Write("other/keep.hex", "user notes");
  const std::string start = Current();
  RunSteps(5, 5);
  ASSERT_TRUE(launchState.dataEntered);
  // The folder already entered moves away and its old name now leads to files that *.exe and *.hex
  // would match.
  std::filesystem::rename(dir_.HostPath("data"), dir_.HostPath("data.real"));
  std::filesystem::create_directory_symlink(dir_.HostPath("other"), dir_.HostPath("data"));
  const std::string out = RunSteps(6, 15);
  EXPECT_NE(out.find("files: a.hex b.hog c.inh d.mod im.exe menu.exe\r\n"), std::string::npos) << out;
  EXPECT_EQ(Current(), start);
  EXPECT_EQ(dir_.List("data.real"), std::vector<std::string>{});
  EXPECT_EQ(dir_.List("other"), (std::vector<std::string>{"keep.exe", "keep.hex"}));
  EXPECT_EQ(dir_.Read("other/keep.exe"), "user program");
}

TEST_F(ScriptSteps, WithoutInterpreterNothingHappens) {
  Unpack("start\r\n");
  UseEnvironment("PATH=");
  const std::string start = Current();
  // Step 4 sends its message to nul, and step 8 is skipped because step 5 could not enter data, so
  // nothing is printed.
  EXPECT_EQ(RunSteps(1, 17), "");
  EXPECT_EQ(Current(), start);
  EXPECT_EQ(dir_.List("data").size(), 6u);
}

// False means the list is over; a step that merely fails still returns true.
TEST_F(ScriptSteps, EndStepEndsTheList) { EXPECT_FALSE(RunStep(kLaunchSteps[kLaunchStepCount - 1])); }

}  // namespace
