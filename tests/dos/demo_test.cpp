// The built demo package with its real DOS application: launch unpacks it,
// runs IM.EXE inside the emulator and cleans up; without an emulator the
// application does not run, the other steps do, and launch ends with 1.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dos/dos_fixture.h"

namespace {

// ANSI sequences that erase the screen and move the cursor home; the tests expect them at the very
// start of launch's output.
const std::string kClear = "\x1b[2J\x1b[H";
const std::vector<std::string> kShipped = {"morvika1.dat", "morvika1.inc"};

// Gives "" when the file cannot be opened, which the callers take to mean that the package was not
// built.
std::string PackageFile(const std::string& name) {
  std::ifstream in(std::string(ZOK_BIN_DIR) + "/../package/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DemoPackage : public DosRunTest {
 protected:
  void SetUp() override {
    DosRunTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // looked for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    archive_ = PackageFile("morvika1.dat");
    dezok_ = PackageFile("morvika1.inc");
    if (archive_.empty() || dezok_.empty()) {
      // With ZOK_REQUIRE_DOSBOX=1 a missing package is a failure, so a run that is meant to cover
      // it cannot pass by skipping.
      const char* required = std::getenv("ZOK_REQUIRE_DOSBOX");
      if (required != nullptr && std::string(required) == "1") GTEST_FAIL() << "the DOS demo package is not built";
      GTEST_SKIP() << "the DOS demo package is not built (nasm)";
    }
    package_.Write("morvika1.dat", archive_);
    package_.Write("morvika1.inc", dezok_);
    package_.MakeDirectory("tmp");
  }
  // launch with drive D: holding the built programs, as the other launch
  // tests run it; `emulator` for ZOK_DOS_EMULATOR.
  RunResult Launch(const std::string& emulator) {
    RunOptions o;
    o.noInput = true;
    o.env["ZOK_DRIVES"] = "C=" + package_.Path() + ";D=" + std::string(ZOK_BIN_DIR);
    o.env["PATH"] = "D:\\";
    o.env["COMSPEC"] = "D:\\doscommand";
    o.env["ZOK_DOS_EMULATOR"] = emulator;
    o.env["ZOK_DOS_TIME_LIMIT"] = std::to_string(kRunLimitSeconds);
    o.env["DISPLAY"] = "";
    o.env["WAYLAND_DISPLAY"] = "";
    o.env["TMPDIR"] = package_.HostPath("tmp");
    // 40 seconds against the emulator's own 20: the emulator's limit ends a stuck DOS program
    // first, and the kill is left for the case that launch itself hangs.
    o.killAfterSeconds = kRunLimitSeconds + 20;
    return package_.Run("launch", o);
  }
  void ExpectFolderAsBefore() {
    package_.Write("tmp/.keep", "");  // List shows the folder itself
    EXPECT_EQ(package_.List(), (std::vector<std::string>{"morvika1.dat", "morvika1.inc", "tmp"}));
    // Launch uses this folder as TMPDIR, so a helper folder it left behind would show up beside
    // .keep.
    EXPECT_EQ(package_.List("tmp"), std::vector<std::string>{".keep"});
    EXPECT_EQ(package_.Read("morvika1.dat"), archive_);
    EXPECT_EQ(package_.Read("morvika1.inc"), dezok_);
  }

  ProgramDir package_;
  std::string archive_, dezok_;
};

// The words of the "files:" line, sorted: the emulator lists a folder in
// its own order.
std::vector<std::string> FilesSeen(const std::string& out) {
  const size_t at = out.find("files:");
  std::vector<std::string> words;
  if (at == std::string::npos) return words;
  // Takes the text between "files:", six characters long, and the next carriage return. If there
  // is none, the length is huge and substr stops at the end of the output.
  std::istringstream line(out.substr(at + 6, out.find('\r', at) - at - 6));
  for (std::string w; line >> w;) words.push_back(w);
  std::sort(words.begin(), words.end());
  return words;
}

TEST_F(DemoPackage, LaunchRunsTheDosApplication) {
  const RunResult r = Launch(dosbox_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const size_t files = r.out.find("files:");
  ASSERT_NE(files, std::string::npos) << r.out;
  // The output is checked in three pieces because only the file list has no fixed order: the text
  // before it and after it must match exactly, the list itself after sorting.
  EXPECT_EQ(r.out.substr(0, files), kClear +
                                        "IM application (DOS)\r\n"
                                        "program: C:\\IM.EXE\r\n"
                                        "arguments: menu morvika -q\r\n");
  EXPECT_EQ(FilesSeen(r.out), (std::vector<std::string>{"IM.EXE", "LEVELS.INH", "MENU.EXE", "MUSIC.MOD",
                                                        "SPRITES.HOG", "TITLE.HEX"}));
  EXPECT_EQ(r.out.substr(r.out.find("\r\n", files) + 2), "menu: start\r\nmenu: high scores\r\nmenu: quit\r\n");
  ExpectFolderAsBefore();
}

// Does not use the fixture, whose SetUp skips the test where DOSBox is missing; this case needs
// only the built package, as the emulator is set to "none".
TEST(DemoPackageWithoutEmulator, OtherStepsRunAndLaunchEndsWithOne) {
  ProgramDir package;
  const std::string archive = PackageFile("morvika1.dat");
  if (archive.empty()) GTEST_SKIP() << "the DOS demo package is not built (nasm)";
  package.Write("morvika1.dat", archive);
  package.Write("morvika1.inc", PackageFile("morvika1.inc"));
  RunOptions o;
  o.noInput = true;
  o.env["ZOK_DRIVES"] = "C=" + package.Path() + ";D=" + std::string(ZOK_BIN_DIR);
  o.env["PATH"] = "D:\\";
  o.env["COMSPEC"] = "D:\\doscommand";
  o.env["ZOK_DOS_EMULATOR"] = "none";
  const RunResult r = package.Run("launch", o);
  EXPECT_EQ(r.status, 1);
  // Only the screen clearing appears, so no line of the application reached the output; the reason
  // goes to the error stream.
  EXPECT_EQ(r.out, kClear);
  EXPECT_EQ(r.err, "DOS program C:\\data\\IM.EXE not started: no DOS emulator (ZOK_DOS_EMULATOR=none)\n");
  // Just the two shipped files are left: what launch unpacked is removed even though the
  // application never started.
  EXPECT_EQ(package.List(), kShipped);
  EXPECT_EQ(package.Read("morvika1.dat"), archive);
}

}  // namespace
