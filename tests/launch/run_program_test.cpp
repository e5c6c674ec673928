// Starting programs for real: a found program runs with the step's text as
// its arguments even without an execute mark; a batch file goes through the
// interpreter with "/C ", its full path, a blank and the text; a program not
// found prints "Bad command or file name"; redirection leaves no handle open.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/launch/launch_fixture.h"

namespace {

struct Start {
  std::string path;
  std::string text;
};
std::vector<Start> starts;
void RecordStart(const char* path, const char* text) { starts.push_back({path, text}); }

size_t OpenDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

class RunProgramTest : public LaunchDirTest {
 protected:
  void SetUp() override {
    LaunchDirTest::SetUp();
    starts.clear();
    launchState.onStartForTests = RecordStart;
  }
  // Runs `action` with standard output sent to out.txt; returns what it wrote.
  template <typename Action>
  std::string Captured(Action action) {
    RedirectOutput("out.txt");
    EXPECT_NE(launchState.savedOutput, kNoHandle);
    action();
    RestoreOutput();
    const std::string out = dir_.Read("out.txt");
    DosDelete("out.txt", nullptr);
    return out;
  }
};

TEST_F(RunProgramTest, StartsTheProgramWithTheTextAsArguments) {
  const std::string im = ProgramBytes("im");
  ASSERT_FALSE(im.empty());
  dir_.Write("IM.EXE", im);
  ASSERT_EQ(chmod(dir_.HostPath("IM.EXE").c_str(), 0644), 0);  // no execute mark, as DOS has none
  UseEnvironment("PATH=");

  const std::string out = Captured([] { EXPECT_TRUE(RunProgram("IM", " menu morvika -q")); });
  EXPECT_NE(out.find("arguments: menu morvika -q\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("program: " + Dos("IM.EXE") + "\r\n"), std::string::npos) << out;
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].text, " menu morvika -q");

  // The file was run as it is: unchanged, still without an execute mark.
  EXPECT_EQ(dir_.Read("IM.EXE"), im);
  struct stat st;
  ASSERT_EQ(stat(dir_.HostPath("IM.EXE").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(RunProgramTest, BatchFileGoesThroughTheInterpreter) {
  // The interpreter here is IM itself, which shows the tail it was given.
  dir_.Write("IM.BAT", "rem\r\n");
  dir_.Write("SHELL.EXE", ProgramBytes("im"));
  UseEnvironment("COMSPEC=" + Dos("SHELL.EXE"));

  const std::string out = Captured([] { EXPECT_TRUE(RunProgram("IM", " menu morvika -q")); });
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].path, Dos("SHELL.EXE"));
  EXPECT_EQ(starts[0].text, "/C " + Dos("IM.BAT") + "  menu morvika -q");
  EXPECT_NE(out.find("arguments: /C " + Dos("IM.BAT") + " menu morvika -q\r\n"), std::string::npos) << out;
}

TEST_F(RunProgramTest, ShellStepStartsTheInterpreterWithTheStoredText) {
  dir_.Write("SHELL.EXE", ProgramBytes("im"));
  UseEnvironment("COMSPEC=" + Dos("SHELL.EXE"));
  const std::string out = Captured([] { EXPECT_TRUE(RunShellCommand("/C REN morvika1.inc dz.exe     ")); });
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].text, "/C REN morvika1.inc dz.exe     ");
  EXPECT_NE(out.find("arguments: /C REN morvika1.inc dz.exe\r\n"), std::string::npos) << out;
}

TEST_F(RunProgramTest, NotFoundPrintsBadCommandWithCarriageReturn) {
  UseEnvironment("PATH=" + Dos("NOWHERE"));
  const std::string out = Captured([] { EXPECT_FALSE(RunProgram("IM", " x")); });
  EXPECT_EQ(out, "Bad command or file name\r\n");
  EXPECT_TRUE(starts.empty());
}

TEST_F(RunProgramTest, NotFoundIsInvisibleWhenSentToNulAndTheScreenComesBack) {
  UseEnvironment("PATH=");
  // screen.txt stands for the screen; the step itself is sent to nul.
  const DosHandle screen = DosDuplicateHandle(kStdOut, nullptr);
  const DosHandle file = DosCreate("screen.txt", 0, nullptr);
  ASSERT_NE(screen, kNoHandle);
  ASSERT_NE(file, kNoHandle);
  ASSERT_TRUE(DosForceDuplicate(file, kStdOut, nullptr));
  RedirectOutput("nul");
  RunProgram("IM", " x");
  RestoreOutput();
  DosWrite(kStdOut, "after", 5, nullptr);
  DosForceDuplicate(screen, kStdOut, nullptr);
  DosClose(file, nullptr);
  DosClose(screen, nullptr);
  EXPECT_EQ(dir_.Read("screen.txt"), "after");
}

TEST_F(RunProgramTest, ProgramThatCannotStartIsNotReported) {
  dir_.Write("IM.EXE", "not a program the host can run");
  UseEnvironment("PATH=");
  const std::string out = Captured([] { EXPECT_FALSE(RunProgram("IM", " x")); });
  EXPECT_EQ(out, "");
}

TEST_F(RunProgramTest, InterpreterThatCannotStartIsNotReported) {
  dir_.Write("IM.BAT", "rem\r\n");
  UseEnvironment("COMSPEC=" + Dos("NOSUCH.COM"));
  const std::string out = Captured([] {
    EXPECT_FALSE(RunShellCommand("/C CLS"));
    EXPECT_FALSE(RunProgram("IM", " x"));
  });
  EXPECT_EQ(out, "");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].text, "/C " + Dos("IM.BAT") + "  x");
}

TEST_F(RunProgramTest, RedirectionLeavesNoHandleOpen) {
  UseEnvironment("PATH=");
  const std::string screenBefore = std::filesystem::read_symlink("/proc/self/fd/1");
  const size_t before = OpenDescriptors();
  for (int i = 0; i < 200; ++i) {
    RedirectOutput(i % 2 == 0 ? "nul" : "step.txt");
    RunProgram("IM", " x");
    RestoreOutput();
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(std::string(std::filesystem::read_symlink("/proc/self/fd/1")), screenBefore);
  EXPECT_EQ(dir_.Read("step.txt"), "Bad command or file name\r\n");  // created empty each time
}

TEST_F(RunProgramTest, RedirectionFileThatCannotBeCreatedChangesNothing) {
  const std::string screenBefore = std::filesystem::read_symlink("/proc/self/fd/1");
  const size_t before = OpenDescriptors();
  RedirectOutput("NOSUCH\\DIR\\OUT.TXT");
  EXPECT_EQ(launchState.savedOutput, kNoHandle);
  EXPECT_EQ(std::string(std::filesystem::read_symlink("/proc/self/fd/1")), screenBefore);
  RestoreOutput();
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
