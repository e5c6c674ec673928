// Shared pieces of the tests of DOS programs: where DOSBox and the DOS test
// programs are, and a run of a program through the platform's program
// start (the dos_run driver) headless and with a time limit.
//
// Without DOSBox (or without nasm, which builds the DOS programs) the cases
// that need it are skipped with the reason, except when ZOK_REQUIRE_DOSBOX=1
// (CI sets it): then they fail.
#ifndef ZOK_TESTS_DOS_DOS_FIXTURE_H
#define ZOK_TESTS_DOS_DOS_FIXTURE_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/harness.h"

// The emulator on the test's PATH, "" when there is none.
inline std::string FindDosbox() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/dosbox";
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

inline std::string DosProgramBytes(const std::string& name) {
  std::ifstream in(std::string(ZOK_DOS_PROGRAMS_DIR) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bytes of a file below /proc; "" when the process is gone, even in
// the middle of the read.
inline std::string ReadProcFile(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
  close(fd);
  return bytes;
}

// Host processes whose command line mentions `text`.
inline std::vector<int> ProcessesMentioning(const std::string& text) {
  std::vector<int> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) return found;
  while (const dirent* e = readdir(d)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    const std::string cmdline = ReadProcFile("/proc/" + std::string(e->d_name) + "/cmdline");
    if (cmdline.find(text) != std::string::npos) found.push_back(pid);
  }
  closedir(d);
  return found;
}

// A test name made of a case's `what`: letters and digits, "_" between words.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.what; *c != '\0'; ++c) {
    const bool keep = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (keep) {
      name += *c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// Each emulator run ends after this many seconds at the latest.
constexpr int kRunLimitSeconds = 20;

class DosRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* required = std::getenv("ZOK_REQUIRE_DOSBOX");
    const bool mustRun = required != nullptr && std::string(required) == "1";
    dosbox_ = FindDosbox();
    std::string missing;
    if (dosbox_.empty()) missing = "dosbox is not installed";
    if (missing.empty() && DosProgramBytes("SHOW.COM").empty()) missing = "the DOS test programs are not built (nasm)";
    if (!missing.empty()) {
      if (mustRun) GTEST_FAIL() << missing << ", and ZOK_REQUIRE_DOSBOX=1";
      GTEST_SKIP() << missing;
    }
    dir_.Write("SHOW.COM", DosProgramBytes("SHOW.COM"));
    dir_.Write("SHOW.EXE", DosProgramBytes("SHOW.EXE"));
    dir_.MakeDirectory("tmp");
  }

  // Headless, with the time limit, helper folders below tmp/.
  RunOptions Options(const std::string& zt = "") const {
    RunOptions o;
    o.noInput = true;
    o.env["DISPLAY"] = "";
    o.env["WAYLAND_DISPLAY"] = "";
    o.env["TMPDIR"] = dir_.HostPath("tmp");
    o.env["ZOK_DOS_TIME_LIMIT"] = std::to_string(kRunLimitSeconds);
    if (!zt.empty()) o.env["ZT"] = zt;
    o.killAfterSeconds = kRunLimitSeconds + 20;
    return o;
  }
  // Starts `program` with the exact `tail`; `flags` go before (-i, -o).
  RunResult RunDos(const std::string& program, const std::string& tail, RunOptions o,
                   const std::vector<std::string>& flags = {}) const {
    o.args = flags;
    o.args.push_back(program);
    o.args.push_back(tail);
    return dir_.Run("dos_run", o);
  }
  // Nothing of the emulator is left: no process, no helper folder.
  void ExpectNothingLeft() const {
    EXPECT_EQ(ProcessesMentioning(dir_.HostPath("tmp")), std::vector<int>{});
    EXPECT_EQ(dir_.List("tmp"), std::vector<std::string>{});
  }

  ProgramDir dir_;
  std::string dosbox_;
};

#endif
