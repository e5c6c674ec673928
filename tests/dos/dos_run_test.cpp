// DOS programs started through the platform's program start run inside the
// emulator: the exact command tail, the environment block, standard input
// and output, the return code, files written in the current folder; and the
// starts that never reach the emulator (bad formats, no emulator).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/dos/dos_fixture.h"

namespace {

// All 126 characters a tail can hold, with the ones a command interpreter
// would take for itself, and trailing blanks.
std::string FullTail() {
  std::string tail = " %1 %% <in >out |more\t";
  for (char c = '!'; tail.size() < 123; c = c == '~' ? '!' : static_cast<char>(c + 1)) tail += c;
  return tail + "   ";
}

struct TailCase {
  const char* what;
  const char* program;
  std::string tail;
  std::string zt;        // the program's orders (see show.asm)
  int status;
};

const TailCase kTails[] = {
    {".COM, blanks, tab, % and redirection signs", "SHOW.COM", " a\tb %PATH% <x >y |z   ", "", 0},
    {".EXE with a relocation, same tail, code 3", "SHOW.EXE", " a\tb %PATH% <x >y |z   ", "3", 3},
    {".COM, the full 126 characters, code 255", "SHOW.COM", FullTail(), "255", 255},
    {".EXE, the full 126 characters", "SHOW.EXE", FullTail(), "", 0},
    {".COM, an empty tail", "SHOW.COM", "", "", 0},
};

class DosTail : public DosRunTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(DosTail, ReachesTheProgramByteForByte) {
  const TailCase& c = GetParam();
  ASSERT_EQ(FullTail().size(), 126u);
  const RunResult r = RunDos(c.program, c.tail, Options(c.zt));
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.out, "[" + c.tail + "]\r\n");
  EXPECT_EQ(r.err, "");
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Dos, DosTail, ::testing::ValuesIn(kTails), CaseName<TailCase>);

TEST_F(DosRunTest, EnvironmentBlockPassesWithInsideComspecAndPath) {
  RunOptions o = Options("e");
  o.env["lower"] = "odd\x01\xff=bytes";
  o.env["MiXeD"] = "Case";
  o.env["COMSPEC"] = "/usr/bin/doscommand";
  o.env["PATH"] = std::string(std::getenv("PATH"));
  const RunResult r = RunDos("SHOW.COM", "", o);
  EXPECT_EQ(r.status, 0) << r.err;
  // The block starts with the replaced values; the others follow as they are.
  EXPECT_EQ(r.out.rfind("[]\r\nCOMSPEC=Z:\\COMMAND.COM\r\nPATH=Z:\\\r\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\r\nlower=odd\x01\xff=bytes\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\nMiXeD=Case\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\nZT=e\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("doscommand"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("PATH=" + o.env["PATH"]), std::string::npos) << r.out;
}

TEST_F(DosRunTest, InputFromAFileOutputToAFile) {
  dir_.Write("IN.TXT", "line one\r\nline two\x1a\r\n");
  const RunResult r = RunDos("SHOW.EXE", " x", Options("i"), {"-i", "IN.TXT", "-o", "OUT.TXT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir_.Read("OUT.TXT"), "[ x]\r\nline one\r\nline two\x1a\r\n");
}

TEST_F(DosRunTest, InputFromAPipeOutputToAPipe) {
  RunOptions o = Options("i");
  o.noInput = false;
  o.input = std::string("piped\n") + std::string(3000, 'p') + "\n";
  const RunResult r = RunDos("SHOW.COM", " y", o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[ y]\r\n" + o.input);
}

TEST_F(DosRunTest, ProgramInAnotherFolderWritesInTheCurrentOneOutputToNul) {
  dir_.Write("SUB/SHOW.EXE", DosProgramBytes("SHOW.EXE"));
  const RunResult r = RunDos("SUB\\SHOW.EXE", " z", Options("w5"), {"-o", "nul"});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir_.Read("WROTE.TXT"), "written\r\n");
  EXPECT_FALSE(dir_.Exists("SUB/WROTE.TXT"));
  EXPECT_FALSE(dir_.Exists("OUT.TXT"));
  ExpectNothingLeft();
}

TEST_F(DosRunTest, TerminalGetsTheLastScreen) {
  RunOptions o = Options();
  o.terminal = true;
  const RunResult r = RunDos("SHOW.COM", " on the screen  ", o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[ on the screen  ]\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("DOSBox"), std::string::npos) << r.out;
}

TEST_F(DosRunTest, ProgramThatNeverEndsIsStoppedAtTheTimeLimit) {
  RunOptions o = Options("h");
  o.env["ZOK_DOS_TIME_LIMIT"] = "2";
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = RunDos("SHOW.COM", "", o);
  // Not before the limit (a bound that no load can break).
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "DOS program SHOW.COM stopped after 2 seconds\n");
  ExpectNothingLeft();
}

// The parent of process `pid`, 0 when it is gone.
int ParentOf(int pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int parent = 0;
  return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// A signal to the caller while the emulator runs: a user break ends the
// program with the break status and the caller goes on; a termination
// request ends the caller too. Either way the emulator goes first.
struct SignalCase {
  const char* what;
  int signal;
  int status;        // the caller's exit status, -1 when the signal ended it
  int endedBy;       // the signal that ended the caller, 0 if it exited
};

const SignalCase kSignalCases[] = {
    {"user break", SIGINT, 255, 0},
    {"termination", SIGTERM, -1, SIGTERM},
    {"hang-up", SIGHUP, -1, SIGHUP},
};

class DosSignal : public DosRunTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(DosSignal, EndsTheEmulator) {
  const SignalCase& c = GetParam();
  const std::string helpers = dir_.HostPath("tmp");
  // Sent once the emulator's helper process shows, however long a loaded
  // machine takes to start it; the run's own time limit ends the wait.
  std::atomic<bool> sent{false};
  std::atomic<bool> ended{false};
  std::thread sender([&] {
    while (!sent && !ended) {
      for (const int pid : ProcessesMentioning(helpers + "/zok-dos-")) {
        // Only the caller this test started: an emulator whose caller is
        // gone belongs to another process, init maybe, which must not get
        // the signal.
        const int caller = ParentOf(pid);
        if (caller > 0 && ParentOf(caller) == getpid() && kill(caller, c.signal) == 0) sent = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const RunResult r = RunDos("SHOW.COM", "", Options("h"));
  ended = true;
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.signal, c.endedBy);
  EXPECT_FALSE(r.killed);
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Dos, DosSignal, ::testing::ValuesIn(kSignalCases), CaseName<SignalCase>);

// Starts that fail before any emulator runs: these need no emulator.
struct RefusedCase {
  const char* what;
  std::string bytes;
  std::map<std::string, std::string> env;
  const char* err;  // standard error, exactly
};

std::string TruncatedExe() {
  std::string exe = DosProgramBytes("SHOW.EXE");
  return exe.empty() ? std::string("MZ\x10\x00\x09\x00", 6) + std::string(40, '\0') : exe.substr(0, exe.size() - 100);
}

const RefusedCase kRefused[] = {
    {"MZ header longer than the file", TruncatedExe(), {}, "not started: DOS error 11\n"},
    {"MZ header cut short", std::string("MZ\x01\x00", 4), {}, "not started: DOS error 11\n"},
    {"a text file", "echo this is no program\r\n", {}, "not started: DOS error 11\n"},
    {"a .COM image over 64 KB", std::string(70000, '\x90'), {}, "not started: DOS error 8\n"},
    {"emulator refused", std::string("\xb8\x00\x4c\xcd\x21", 5), {{"ZOK_DOS_EMULATOR", "none"}},
     "DOS program PROG.COM not started: no DOS emulator (ZOK_DOS_EMULATOR=none)\n"
     "not started: DOS error 2\n"},
    {"no emulator on an empty PATH", std::string("\xb8\x00\x4c\xcd\x21", 5), {{"PATH", ""}},
     "DOS program PROG.COM not started: the DOS emulator dosbox is not installed\n"
     "not started: DOS error 2\n"},
    {"emulator named by a path that is not there", std::string("\xb8\x00\x4c\xcd\x21", 5),
     {{"ZOK_DOS_EMULATOR", "/nonexistent/dosbox"}},
     "DOS program PROG.COM not started: the DOS emulator /nonexistent/dosbox is not installed\n"
     "not started: DOS error 2\n"},
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, FailsToStartWithoutTheEmulator) {
  const RefusedCase& c = GetParam();
  ProgramDir dir;
  dir.Write("PROG.COM", c.bytes);
  dir.MakeDirectory("tmp");
  RunOptions o;
  o.noInput = true;
  o.env = c.env;
  o.env["TMPDIR"] = dir.HostPath("tmp");
  o.args = {"PROG.COM", " x"};
  o.killAfterSeconds = 20;
  const RunResult r = dir.Run("dos_run", o);
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(dir.List("tmp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Dos, Refused, ::testing::ValuesIn(kRefused), CaseName<RefusedCase>);

TEST(HostScript, RunsThroughItsInterpreterWithoutAnExecuteMark) {
  ProgramDir dir;
  dir.Write("TOOL.COM", "#!/bin/sh -e\nprintf '%s|' \"$0\" \"$@\"\nexit 4\n");
  const RunResult r = dir.Run("dos_run", {"TOOL.COM", " one  \"two three\" "});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_EQ(r.out, dir.HostPath("TOOL.COM") + "|one|two three|");
}

}  // namespace

namespace {

// A stand-in emulator that records how it was started and ends without
// running anything.
constexpr char kRecordingEmulator[] =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD/args\"\n"
    "printf '%s\\n' \"$HOME\" \"$SDL_VIDEODRIVER\" \"$SDL_AUDIODRIVER\" \"$(pwd)\" > \"$RECORD/env\"\n"
    "cp \"$2\" \"$RECORD/dosbox.conf\"\n";

TEST(DosEmulatorStart, GeneratedConfigurationThenTheUsersOwnInTheHelperFolder) {
  if (access((std::string(ZOK_BIN_DIR) + "/dosrun.com").c_str(), R_OK) != 0) {
    const char* required = std::getenv("ZOK_REQUIRE_DOSBOX");
    if (required != nullptr && std::string(required) == "1") GTEST_FAIL() << "the loader is not built";
    GTEST_SKIP() << "the loader is not built (nasm)";
  }
  ProgramDir dir;
  dir.Write("SHOW.COM", std::string("\xb8\x00\x4c\xcd\x21", 5));
  dir.Write("emulator.sh", kRecordingEmulator);
  ASSERT_EQ(chmod(dir.HostPath("emulator.sh").c_str(), 0755), 0);
  dir.Write("mine.conf", "[cpu]\ncycles=max\n");
  dir.MakeDirectory("record");
  dir.MakeDirectory("tmp");
  RunOptions o;
  o.noInput = true;
  o.args = {"SHOW.COM", " x"};
  o.env["ZOK_DOS_EMULATOR"] = dir.HostPath("emulator.sh");
  o.env["ZOK_DOS_EMULATOR_CONF"] = dir.HostPath("mine.conf");
  o.env["RECORD"] = dir.HostPath("record");
  o.env["TMPDIR"] = dir.HostPath("tmp");
  o.env["DISPLAY"] = "";
  o.env["WAYLAND_DISPLAY"] = "";
  o.killAfterSeconds = 20;
  const RunResult r = dir.Run("dos_run", o);
  EXPECT_EQ(r.status, 254);
  EXPECT_EQ(r.err, "DOS program SHOW.COM not started: the DOS emulator " + dir.HostPath("emulator.sh") +
                       " ended without running it\nnot started: DOS error 31\n");

  // HOME, the working directory and the configuration are in the helper
  // folder; the user's configuration comes second, so its settings win.
  const std::string env = dir.Read("record/env");
  const std::string helper = env.substr(0, env.find('\n'));
  EXPECT_EQ(helper.rfind(dir.HostPath("tmp") + "/zok-dos-", 0), 0u) << env;
  EXPECT_EQ(env, helper + "\ndummy\ndummy\n" + helper + "\n");
  EXPECT_EQ(dir.Read("record/args"), "-conf\n" + helper + "/dosbox.conf\n-conf\n" + dir.HostPath("mine.conf") + "\n");
  const std::string conf = dir.Read("record/dosbox.conf");
  EXPECT_NE(conf.find("[autoexec]\n@echo off\nmount c \"" + helper + "/c\"\nmount y \"" + helper +
                      "\"\nc:\ny:\\DOSRUN.COM\nexit\n"),
            std::string::npos)
      << conf;
  EXPECT_EQ(dir.List("tmp"), std::vector<std::string>{});
}

}  // namespace
