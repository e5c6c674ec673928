// Shared pieces of the launcher's tests: a temporary directory made current
// for the in-process run time, and the built programs the tests start.
#ifndef ZOK_TESTS_LAUNCH_LAUNCH_FIXTURE_H
#define ZOK_TESTS_LAUNCH_LAUNCH_FIXTURE_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "launch/launch.h"
#include "platform/platform.h"
#include "tests/support/harness.h"

// The DOS name of a host path when drive C: is the host root (the default
// machine of an in-process test): "/tmp/x" is "C:\tmp\x".
inline std::string DosNameOf(const std::string& hostPath) {
  std::string dos = "C:";
  for (char c : hostPath) dos += c == '/' ? '\\' : c;
  return dos;
}

// The bytes of a built program (or of a host file, given with its path),
// to place under a DOS name of a test.
inline std::string ProgramBytes(const std::string& program) {
  std::ifstream in(ProgramPath(program), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the launcher's run time inside a fresh directory made the current
// one; the directory before is current again afterwards.
class LaunchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLaunchState();
    // As in launch itself, standard output passes bytes unchanged.
    DosSetBinary(kStdOut, true);
    ASSERT_TRUE(DosCurrentDirectory(DosCurrentDrive(), before_, nullptr));
    ASSERT_TRUE(DosChangeDirectory(DosNameOf(dir_.Path()).c_str(), nullptr));
  }
  void TearDown() override {
    RestoreOutput();
    const std::string back = std::string("C:\\") + before_;
    DosChangeDirectory(back.c_str(), nullptr);
    DosSetBinary(kStdOut, false);
    ResetLaunchState();
  }
  // Uses `block` (NAME=value texts separated by '\0') as the environment.
  void UseEnvironment(const std::string& texts) {
    environment_ = texts + '\0' + '\0';
    searchEnvironment = environment_.c_str();
  }
  // The DOS name of `name` inside the test directory.
  std::string Dos(const std::string& name) const {
    std::string n = name;
    for (char& c : n) c = c == '/' ? '\\' : c;
    return DosNameOf(dir_.Path()) + "\\" + n;
  }

  ProgramDir dir_;
  std::string environment_;
  char before_[80] = {};
};

#endif
