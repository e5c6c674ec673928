// The user break and start-up, in child processes: the interrupt signal is
// noted and acted on by the next platform call, or at once by a call that
// waits; descriptors 0-2 closed at start are the null device.
#include <signal.h>
#include <sys/stat.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/platform/fixture.h"

namespace {

int resultPipe = -1;  // the child's break handler reports here

void ReportAndExit() {
  const char msg[] = "handled";
  (void)!write(resultPipe, msg, sizeof msg - 1);
  DosExit(42);
}

struct BreakCase {
  const char* what;
  bool installHandler;
  bool selfSignal;       // the child raises the signal itself, then calls
  void (*wait)();        // what the child is doing when the break comes
};

const BreakCase kBreakCases[] = {
    {"waiting for a key", true, false, [] { DosReadKey(); }},
    {"waiting for a line", true, false, [] { char b[80]; DosReadLineNoEcho(b, sizeof b); }},
    {"reading a pipe", true, false, [] { char b[8]; DosError e; DosRead(kStdIn, b, sizeof b, &e); }},
    {"noted, then the next call", true, true, [] { DosVersion(); }},
    {"no handler: the host's way", false, true, [] { DosVersion(); }},
};

class Break : public ::testing::TestWithParam<BreakCase> {};

TEST_P(Break, ReachesTheHandler) {
  const BreakCase& c = GetParam();
  int ready[2], result[2], input[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(result), 0);
  ASSERT_EQ(pipe(input), 0);  // the child's standard input: never written
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(input[0], 0);
    resultPipe = result[1];
    if (c.installHandler) DosSetBreakHandler(ReportAndExit);
    if (c.selfSignal) {
      raise(SIGINT);  // only noted: the handler has not run yet
      (void)!write(ready[1], "noted", 5);
    } else {
      (void)!write(ready[1], "ready", 5);
    }
    c.wait();
    _exit(1);  // the break was lost
  }
  close(ready[1]);
  close(result[1]);
  char buf[16] = {};
  ASSERT_EQ(read(ready[0], buf, 5), 5);
  if (!c.selfSignal) kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::string report;
  ssize_t got;
  while ((got = read(result[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(got));
  for (int fd : {ready[0], result[0], input[0], input[1]}) close(fd);
  if (c.installHandler) {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_EQ(report, "handled");
  } else {
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
  }
}

INSTANTIATE_TEST_SUITE_P(Platform, Break, ::testing::ValuesIn(kBreakCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// Runs in a child started with descriptors 0 and 2 closed (below): the
// layer has put the null device there before main.
TEST(StartUp, ChildSeesTheNullDevice) {
  if (std::getenv("ZOK_STARTUP_CHILD") == nullptr) GTEST_SKIP() << "runs only as the child of the next test";
  struct stat null, st;
  ASSERT_EQ(stat("/dev/null", &null), 0);
  for (int fd : {0, 2}) {
    ASSERT_EQ(fstat(fd, &st), 0) << fd;
    EXPECT_EQ(st.st_rdev, null.st_rdev) << fd;
  }
  // A file opened now does not become standard input.
  ProgramDir dir;
  dir.Write("ARC.ZOK", "archive bytes");
  const std::string name = dir.HostPath("ARC.ZOK");
  DosError err;
  DosHandle h = DosOpen(name.c_str(), DosAccess::kRead, DosShare::kDenyWrite, &err);
  ASSERT_GE(h, 5);
  char buf[16];
  EXPECT_EQ(DosRead(kStdIn, buf, sizeof buf, &err), 0);
  EXPECT_EQ(DosRead(h, buf, sizeof buf, &err), 13);
  DosClose(h, &err);
}

TEST(StartUp, ClosedStandardDescriptorsAreReopenedOnTheNullDevice) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(0);
    close(2);
    setenv("ZOK_STARTUP_CHILD", "1", 1);
    execl(self, self, "--gtest_filter=StartUp.ChildSeesTheNullDevice", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

void ExitFromBreak() { DosExit(42); }

// A break while a key is read raw ends the run with the terminal as it was.
TEST(BreakOnTerminal, ExitRestoresTheTerminal) {
  Terminal term;
  termios before;
  ASSERT_EQ(tcgetattr(term.slave(), &before), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(term.slave(), 0);
    DosSetBreakHandler(ExitFromBreak);
    DosReadKey();
    _exit(1);
  }
  termios t;
  while (tcgetattr(term.slave(), &t) == 0 && (t.c_lflag & ICANON) != 0) sched_yield();
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  ASSERT_EQ(tcgetattr(term.slave(), &t), 0);
  EXPECT_EQ(t.c_lflag, before.c_lflag);
  EXPECT_EQ(t.c_iflag, before.c_iflag);
}

}  // namespace
