// A user break in the middle of a member: the file being written is
// deleted and the run ends with status 255.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/extract_e2e/e2e.h"
#include "writer/volumes.h"

namespace {

TEST(Break, ControlBreakDeletesThePartialFile) {
  ProgramDir dir;
  // BIG.BIN spans two volumes on a removable drive: at the prompt for the
  // second, which is not in the drive, the program is certainly in the
  // middle of the member, half of it written; no timing is involved.
  VolumeSetLayout layout;
  layout.firstName = "B.ZOK";
  layout.capacity = 600;
  const VolumeSet set = BuildVolumeSet(
      layout, {StoredMember("DONE.TXT", "complete"), StoredMember("BIG.BIN", std::string(1000, 'b'))});
  // The first volume only: the second is not in the drive yet.
  dir.Write("A/B.ZOK", std::string(set.volumes[0].begin(), set.volumes[0].end()));
  RunOptions o;
  o.args = {"x", "A:B.ZOK"};
  o.drives = "A";
  o.removable = "A";
  o.steps.push_back({"Insert disk with A:B.Z00", [&] { EXPECT_TRUE(dir.Exists("BIG.BIN")); }, "", SIGINT});
  const RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\nControl-Break pressed")));
  EXPECT_EQ(dir.Read("DONE.TXT"), "complete");
  EXPECT_FALSE(dir.Exists("BIG.BIN"));
}

}  // namespace
