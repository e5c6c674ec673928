// The platform layer under dezok itself: what a terminal is shown, the
// bytes a pipe gets, a user break at a query, and an injected fault. The
// cases wait while dezok is not built.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/support/harness.h"
#include "writer/writer.h"

namespace {

class Dezok : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(ProgramPath("dezok"))) GTEST_SKIP() << "dezok is not built";
    // A member whose name and data hold an escape sequence, an operating
    // system command with BEL, and the C1 byte 0x9B (a cent sign in CP437).
    ArchiveImage image;
    BeginArchive(&image, ArchiveLayout{});
    AddMember(&image, StoredMember(kName, kData));
    ASSERT_TRUE(SaveArchive(image, dir_.HostPath("T.ZOK")));
  }

  static constexpr const char* kName = "\x1b[2J\x9b.TXT";
  static constexpr const char* kData = "data\x1b]0;title\x07\x9b" "end\n";
  ProgramDir dir_;
};

// A listing on a terminal: the name arrives as glyphs. (p refuses a
// character device as its output, so member data never reaches a terminal.)
TEST_F(Dezok, TerminalShowsNamesAsGlyphs) {
  for (const char* command : {"l", "v"}) {
    RunOptions o;
    o.args = {command, "T.ZOK"};
    o.terminal = true;
    RunResult r = dir_.Run("dezok", o);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
    EXPECT_EQ(r.out.find("\x1b[2J"), std::string::npos) << command;
    EXPECT_EQ(r.out.find('\x9b'), std::string::npos) << command;
    EXPECT_NE(r.out.find("\xE2\x86\x90[2J\xC2\xA2.TXT"), std::string::npos) << command << "\n" << r.out;
  }
}

TEST_F(Dezok, PipeGetsTheDataBytesUnchanged) {
  RunResult r = dir_.Run("dezok", {"p", "T.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(kData), std::string::npos) << r.out;
}

TEST_F(Dezok, BreakAtAWaitingQueryEndsTheRun) {
  // The member's name as the host has it: CP437 bytes as UTF-8 glyphs.
  const std::string hostName = "\xE2\x86\x90[2J\xC2\xA2.TXT";
  dir_.Write(hostName, "old");
  RunOptions o;
  o.args = {"x", "T.ZOK"};
  o.steps = {{"Overwrite", nullptr, "", SIGINT}};
  RunResult r = dir_.Run("dezok", o);
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_NE(r.out.find("Control-Break pressed"), std::string::npos) << r.out;
  EXPECT_EQ(dir_.Read(hostName), "old");
}

TEST_F(Dezok, InjectedReadFaultIsFatal) {
  RunOptions o;
  o.args = {"t", "T.ZOK"};
  o.env["ZOK_FAIL"] = "read:1:5:always";
  RunResult r = dir_.Run("dezok", o);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("Read error"), std::string::npos) << r.out;
}

}  // namespace
