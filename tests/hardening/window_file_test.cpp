// An archive that leaves its members behind at a volume change that cannot
// be made (the large window's temporary file is on the archive's drive)
// must still take the window's "$ZOK$_" file away with it: the archive is
// left early, and that way out released nothing. The input is the fuzz
// reproducer: its first byte chose the switches (bit 2: -ems-), the rest is
// the archive.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/harness.h"

namespace {

std::string SourceRoot() {
  std::string here = __FILE__;  // .../tests/hardening/window_file_test.cpp
  for (int up = 0; up < 3; ++up) here = here.substr(0, here.find_last_of('/'));
  return here;
}

TEST(WindowFile, LeftWithTheArchiveAfterARefusedVolumeChange) {
  const std::string path = SourceRoot() + "/fuzz/regressions/archive_test/window_file_after_lost_volume";
  std::ifstream in(path, std::ios::binary);
  const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(input.size(), 1u) << path;
  ProgramDir dir;
  dir.Write("FUZZ.ZOK", input.substr(1));
  const RunResult r = dir.Run("dezok", {"t", "-ems-", "FUZZ.ZOK"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Cannot change disk with temporary files"), std::string::npos) << r.out;
  for (const std::string& name : dir.List()) EXPECT_NE(name.substr(0, 6), "$ZOK$_") << name;
}

}  // namespace
