// A solid archive entered at a later volume starts over at its first
// volume, NAME.ZOK or else NAME.EXE, or the run says that it needs it.
#include <gtest/gtest.h>

#include <string>

#include "tests/extract_e2e/e2e.h"

namespace {

// Writes small solid volumes under chosen names and checks which archive dezok ends up reading.
// WriteLaterVolume makes a volume whose first member is marked as continued, which is what sends
// the run looking for a first volume. The tests put S.ZOK, S.EXE or nothing beside it, and the
// last one adds an unrelated archive to show that the run can go on.
ArchiveLayout Solid() {
  ArchiveLayout layout;
  layout.archiveFlags = ArchiveSolid | ArchiveVolume;
  return layout;
}

// A later volume: its first member goes on from the volume before.
void WriteLaterVolume(const ProgramDir& dir, const std::string& name) {
  WriterMember continued = StoredMember("PART.BIN", "rest of a member");
  continued.flags = FileSplitBefore;
  WriteArchive(dir, name, {continued, StoredMember("NEXT.TXT", "next")}, Solid());
}

TEST(FirstVolume, StartsOverAtTheZokVolume) {
  ProgramDir dir;
  // NEXT.TXT exists in S.Z01 alone, so its absence at the end shows that the run did not return to
  // the volume it was given.
  WriteLaterVolume(dir, "S.Z01");
  WriteArchive(dir, "S.ZOK", {StoredMember("FIRST.TXT", "first")}, Solid());
  const RunResult r = dir.Run("dezok", {"x", "S.Z01"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Extracting from S.Z01\n\n\n Extracting from S.ZOK\n")));
  EXPECT_EQ(dir.Read("FIRST.TXT"), "first");
  EXPECT_FALSE(dir.Exists("NEXT.TXT"));
}

TEST(FirstVolume, ThenAtTheExeVolume) {
  ProgramDir dir;
  WriteLaterVolume(dir, "S.Z01");
  WriteArchive(dir, "S.EXE", {StoredMember("FIRST.TXT", "first")}, Solid());
  const RunResult r = dir.Run("dezok", {"t", "S.Z01"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Testing archive S.EXE\n")));
}

struct MissingCase {
  const char* what;
  const char* archive;  // the later volume as named
};
// In the second case S.ZOK is the continued volume itself, so it cannot serve as its own first
// volume, and no S.EXE exists to try next.
const MissingCase kMissing[] = {
    {"no first volume beside it", "S.Z01"},
    {"a .ZOK volume that is itself continued", "S.ZOK"},
    {"an .EXE volume with nothing to go back to", "S.EXE"},
};
class FirstVolumeMissing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(FirstVolumeMissing, EndsTheRunWithStatus2) {
  ProgramDir dir;
  WriteLaterVolume(dir, GetParam().archive);
  const RunResult r = dir.Run("dezok", {"x", GetParam().archive});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\nSolid archive: first volume required")));
  EXPECT_FALSE(dir.Exists("NEXT.TXT"));
}
INSTANTIATE_TEST_SUITE_P(FirstVolume, FirstVolumeMissing, ::testing::ValuesIn(kMissing), NameFromWhat());

TEST(FirstVolume, WithMoreArchivesTheNextOneIsTaken) {
  ProgramDir dir;
  WriteLaterVolume(dir, "A.Z01");
  // B.Z01 has the default layout and no continued member, so it can be read from its start despite
  // its name. The message for A.Z01 leaves the status at 0 here, where a single named archive
  // gives 2.
  WriteArchive(dir, "B.Z01", {StoredMember("B.TXT", "b")});
  const RunResult r = dir.Run("dezok", {"x", "*.Z01"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\nSolid archive: first volume required")));
  EXPECT_EQ(dir.Read("B.TXT"), "b");
}

}  // namespace
