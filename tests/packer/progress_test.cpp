// The progress bar, with standard error on a pseudo-terminal: it counts
// the bytes read, so it moves within one large member and runs on over
// every volume of a set; it ends with the line cleared, and nothing of it
// is written when standard error is not a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/packer/packer_fixture.h"

namespace {

using namespace packer_test;
namespace fs = std::filesystem;

struct TerminalRun {
  int status = -1;
  std::string screen;  // what the terminal received
};

// Runs zokpack with standard error on a fresh pseudo-terminal (standard
// input and output the null device).
TerminalRun RunOnTerminal(const ProgramDir& dir, const std::vector<std::string>& args) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  const std::string slaveName = ptsname(master);
  // Held open here, so that the master sees no hang-up before the child
  // has its side open; output passed on as written.
  const int held = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(held, &t);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(held, TCSANOW, &t);
  const std::string program = ProgramPath("zokpack");
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    const int null = open("/dev/null", O_RDWR);
    if (slave < 0 || null < 0 || chdir(dir.Path().c_str()) != 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int wait = 0;
  for (bool ended = false;;) {
    pollfd p{master, POLLIN, 0};
    poll(&p, 1, 50);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(master, buffer, sizeof buffer)) > 0) run.screen.append(buffer, static_cast<size_t>(got));
    if (ended) break;
    ended = waitpid(pid, &wait, WNOHANG) == pid;
    if (!ended && std::chrono::steady_clock::now() > giveUp) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "zokpack did not end";
    }
  }
  close(held);
  close(master);
  run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return run;
}

struct Frame {
  int percent = 0;
  double mib = 0;
};

// The frames drawn, in order; a failure for anything on the screen that
// is neither a frame nor the line cleared.
std::vector<Frame> FramesOf(const std::string& screen) {
  static const std::regex kFrame(R"(\[([#.]{40})\] *(\d+)% +([0-9.]+) MiB)");
  const std::string cleared(60, ' ');
  std::vector<Frame> frames;
  size_t at = 0;
  while (at < screen.size()) {
    EXPECT_EQ(screen[at], '\r') << "at " << at;
    const size_t next = std::min(screen.find('\r', at + 1), screen.size());
    const std::string piece = screen.substr(at + 1, next - at - 1);
    std::smatch m;
    if (std::regex_match(piece, m, kFrame)) {
      const Frame f{std::atoi(m[2].str().c_str()), std::atof(m[3].str().c_str())};
      // The bar's '#' are the share of bytes done, as the percentage is.
      const std::string bar = m[1].str();
      const size_t filled = bar.find('.') == std::string::npos ? bar.size() : bar.find('.');
      EXPECT_EQ(bar.find('#', filled), std::string::npos) << piece;
      EXPECT_LE(std::abs(static_cast<int>(filled) - f.percent * 40 / 100), 1) << piece;
      frames.push_back(f);
    } else {
      EXPECT_TRUE(piece.empty() || piece == cleared) << "not a frame: '" << piece << "'";
    }
    at = next;
  }
  return frames;
}

TEST(PackerProgress, CountsBytesOnATerminalOnly) {
  struct ProgressCase {
    const char* title;
    std::vector<std::string> options;
    size_t volumes;  // files of the archive: 1, or 0 for a set of several
  };
  const ProgressCase cases[] = {
      {"one large member, stored and encrypted", {"-m0", "-pkey"}, 1},
      {"one large member, packed to almost nothing", {"-m3", "--jobs", "1"}, 1},
      {"a volume set", {"-m0", "-pkey"}, 0},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.title);
    ProgramDir dir;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"OUT.ZOK", "IN"});
    // A sparse file of zeros, as large as it takes for the run to last
    // about a second and a half here (sized by a run of 4 MiB), so that
    // the bar is drawn a few times: it waits half a second, then redraws
    // every tenth. With standard error a pipe, not a byte of it is written.
    uint64_t bytes = uint64_t{4} << 20;
    dir.Write("IN/big.img", "");
    fs::resize_file(dir.HostPath("IN/big.img"), bytes);
    const auto start = std::chrono::steady_clock::now();
    const RunResult piped = dir.Run("zokpack", args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    bytes = static_cast<uint64_t>(std::clamp(1.5 / seconds, 1.0, 256.0) * 4) << 20;
    // Should the machine have been slower while sizing, the run on the
    // terminal is made again on a larger file until it lasts long enough.
    TerminalRun shown;
    for (int attempt = 0;; ++attempt) {
      for (const std::string& name : dir.List()) {
        if (name != "IN") fs::remove(dir.HostPath(name));
      }
      fs::resize_file(dir.HostPath("IN/big.img"), bytes);
      std::vector<std::string> run = args;
      if (c.volumes == 0) run.insert(run.begin(), {"-v", std::to_string(bytes / 6 + 1)});
      const auto started = std::chrono::steady_clock::now();
      shown = RunOnTerminal(dir, run);
      if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(1200) || attempt == 3 ||
          bytes >= (uint64_t{1} << 30)) {
        break;
      }
      bytes *= 2;
    }
    const double mib = static_cast<double>(bytes) / (1 << 20);
    EXPECT_EQ(shown.status, 0) << shown.screen;
    if (c.volumes == 1) {
      EXPECT_EQ(dir.List().size(), 2u);
    } else {
      EXPECT_GE(dir.List().size(), 7u);  // IN, and six volumes (a seventh for the headers)
    }
    const std::vector<Frame> frames = FramesOf(shown.screen);
    ASSERT_GE(frames.size(), 3u) << shown.screen;
    // Between the first and the last, drawn while the one member (or the
    // set) was being read: it moves on, never back.
    int between = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].percent > 0 && frames[i].percent < 100) ++between;
      if (i > 0) {
        EXPECT_GE(frames[i].mib, frames[i - 1].mib);
      }
    }
    EXPECT_GE(between, 2);
    if (c.volumes == 0) {
      // Drawn while at least three of the set's six volumes were written.
      std::set<int> volumes;
      for (const Frame& f : frames) volumes.insert(static_cast<int>(f.mib * 6 / mib));
      EXPECT_GE(volumes.size(), 3u);
    }
    EXPECT_EQ(frames.back().percent, 100);
    EXPECT_NEAR(frames.back().mib, mib, 0.05);
    // Ended with the line cleared.
    std::string clear(62, ' ');
    clear.front() = clear.back() = '\r';
    ASSERT_GE(shown.screen.size(), clear.size());
    EXPECT_EQ(shown.screen.substr(shown.screen.size() - clear.size()), clear);
  }
}

}  // namespace
