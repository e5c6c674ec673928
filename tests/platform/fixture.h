// A fresh emulated machine for in-process tests of the platform layer:
// drive C: is a temporary directory (also the host's working directory)
// and D: a folder inside it.
#ifndef ZOK_TESTS_PLATFORM_FIXTURE_H
#define ZOK_TESTS_PLATFORM_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <functional>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/support/harness.h"

// Test-name suffix from a case's description.
inline std::string CaseName(const char* what) {
  std::string name;
  for (const char* c = what; *c != '\0'; ++c) name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
  return name;
}

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home_ = here;
    dir_.MakeDirectory("D");
    setenv("ZOK_DRIVES", ("C=" + dir_.Path() + ";D=" + dir_.HostPath("D")).c_str(), 1);
    setenv("ZOK_CURRENT_DRIVE", "C", 1);
    unsetenv("ZOK_FAIL");
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    ResetPlatformForTests();
  }
  void TearDown() override {
    ResetPlatformForTests();
    unsetenv("ZOK_DRIVES");
    unsetenv("ZOK_CURRENT_DRIVE");
    unsetenv("ZOK_FAIL");
    ASSERT_EQ(chdir(home_.c_str()), 0);
    ResetPlatformForTests();
  }
  // Reads all of a DOS file through the layer; "<error N>" when it fails.
  static std::string ReadDos(const char* name) {
    DosError err = DosError::kNone;
    DosHandle h = DosOpen(name, DosAccess::kRead, DosShare::kDenyWrite, &err);
    if (h == kNoHandle) return "<error " + std::to_string(static_cast<int>(err)) + ">";
    std::string out;
    char buf[4096];
    int32_t got;
    while ((got = DosRead(h, buf, sizeof buf, &err)) > 0) out.append(buf, static_cast<size_t>(got));
    DosClose(h, &err);
    return out;
  }
  static bool WriteDos(const char* name, const std::string& bytes, uint16_t attributes = 0) {
    DosError err = DosError::kNone;
    DosHandle h = DosCreate(name, attributes, &err);
    if (h == kNoHandle) return false;
    bool ok = DosWrite(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &err) == static_cast<int32_t>(bytes.size());
    return DosClose(h, &err) && ok;
  }

  ProgramDir dir_;
  std::string home_;
};

// A pseudo-terminal: the test holds the master side.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
    // Output exactly as written, so that the test sees the layer's bytes.
    termios t;
    tcgetattr(slave_, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave_, TCSANOW, &t);
  }
  ~Terminal() {
    close(slave_);
    close(master_);
  }
  int slave() const { return slave_; }
  // What the terminal received so far.
  std::string Drain() {
    std::string out;
    pollfd p = {master_, POLLIN, 0};
    char buf[256];
    while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
      const ssize_t got = read(master_, buf, sizeof buf);
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }
  // Types `bytes` once the terminal's local flags satisfy `ready` (the
  // layer has switched the mode it reads in).
  std::thread TypeWhen(std::function<bool(tcflag_t)> ready, std::string bytes) {
    return std::thread([this, ready, bytes] {
      termios t;
      while (tcgetattr(slave_, &t) == 0 && !ready(t.c_lflag)) std::this_thread::yield();
      EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    });
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

#endif
