// A solid set entered at a later volume starts over at its first volume,
// NAME.ZOK or else NAME.EXE; without either the run ends (one archive
// named) or goes on with the next archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/volumes/sets.h"

namespace {

// A solid set of three members, each going on into the next volume.
struct SolidLater : VolumeCase {
  VolumeSet Place(const std::string& firstName, bool withModule) {
    ArchiveLayout layout;
    layout.archiveFlags = ArchiveSolid;
    if (withModule) layout.sfxModule = MakeSfxModule(600, false);
    members.clear();
    for (int i = 0; i < 3; ++i) {
      char name[] = "M0.TXT";
      name[1] = char('0' + i);
      WriterMember m = StoredMember(name, TextBytes(3000, 20 + i));
      m.method = '2';
      if (i > 0) m.flags |= FileSolid;
      members.push_back(m);
    }
    return PlaceSet(dir, members, 700, firstName, layout);
  }
  void ExpectAllExtracted() {
    for (const WriterMember& m : members) EXPECT_EQ(dir.Read(m.name), AsText(m.data)) << m.name;
  }
  std::vector<WriterMember> members;
};

TEST_F(SolidLater, LaterVolumeSwitchesToTheZokFirstVolume) {
  const VolumeSet set = Place("SET.ZOK", false);
  ASSERT_GE(set.names.size(), 3u);
  const RunResult r = dir.Run("dezok", {"x", set.names[2]});
  EXPECT_EQ(r.status, 0) << r.out;
  const size_t later = r.out.find(Title("Extracting from", set.names[2]));
  const size_t first = r.out.find(Crlf("\n\n Extracting from SET.ZOK\n"));
  ASSERT_NE(later, std::string::npos) << r.out;
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_LT(later, first);
  ExpectAllExtracted();
}

TEST_F(SolidLater, LaterVolumeSwitchesToTheExeWhenOnlyThatExists) {
  const VolumeSet set = Place("SET.EXE", true);
  ASSERT_EQ(set.names[1], "SET.Z00");
  const RunResult r = dir.Run("dezok", {"x", "set.z00"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n\n Extracting from SET.EXE\n"))) << r.out;
  ExpectAllExtracted();
}

TEST_F(SolidLater, WithoutTheFirstVolumeOneArchiveEndsWithStatus2) {
  const VolumeSet set = Place("SET.ZOK", false);
  ASSERT_TRUE(std::remove(dir.HostPath("SET.ZOK").c_str()) == 0);
  const RunResult r = dir.Run("dezok", {"x", "SET.Z00"});
  EXPECT_EQ(r.status, 2);
  const std::string expected = kBanner + Crlf("\n Extracting from SET.Z00\n") +
                               Crlf("\nSolid archive: first volume required\n");
  EXPECT_EQ(r.out, expected);
}

TEST_F(SolidLater, WithoutTheFirstVolumeTheNextArchiveIsTaken) {
  const VolumeSet set = Place("SET.ZOK", false);
  ASSERT_TRUE(std::remove(dir.HostPath("SET.ZOK").c_str()) == 0);
  dir.Write("SOLO.ZOK", AsText(BuildArchive(ArchiveLayout{}, {StoredMember("SOLO.TXT", "alone")})));
  // S*.Z* finds SET.Z00, SET.Z01, ... and SOLO.ZOK, in that order.
  const RunResult r = dir.Run("dezok", {"x", "S*.Z*"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Extracting from SET.Z00\n\nSolid archive: first volume required"))) << r.out;
  // Found in descending order: SOLO.ZOK, then every later volume, each
  // with the message and each followed by the next.
  const std::string message = Crlf("\nSolid archive: first volume required");
  size_t shown = 0;
  for (size_t at = r.out.find(message); at != std::string::npos; at = r.out.find(message, at + 1)) ++shown;
  EXPECT_EQ(shown, set.names.size() - 1);
  EXPECT_EQ(dir.Read("SOLO.TXT"), "alone");
}

TEST_F(SolidLater, AnExeThatStartsWithAContinuedMemberNeverRestartsItself) {
  // The second volume under the first volume's name, with no SET.ZOK
  // beside it: the only candidate is the file already open.
  const VolumeSet set = Place("SET.ZOK", false);
  ASSERT_TRUE(std::remove(dir.HostPath("SET.ZOK").c_str()) == 0);
  ASSERT_TRUE(std::rename(dir.HostPath("SET.Z00").c_str(), dir.HostPath("SET.EXE").c_str()) == 0);
  const RunResult r = dir.Run("dezok", {"x", "SET.EXE"});
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.out, Crlf("\nSolid archive: first volume required"))) << r.out;
}

TEST_F(SolidLater, DotInTheDirectoryIsNotTheExtension) {
  // DIR.D\SET.Z00 looks for DIR.D\SET.ZOK, never DIR.ZOK.
  const VolumeSet set = Place("SET.ZOK", false);
  dir.MakeDirectory("DIR.D");
  for (const std::string& name : set.names) {
    ASSERT_EQ(std::rename(dir.HostPath(name).c_str(), dir.HostPath("DIR.D/" + name).c_str()), 0);
  }
  const RunResult r = dir.Run("dezok", {"x", "DIR.D\\SET.Z00"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n\n Extracting from DIR.D\\SET.ZOK\n"))) << r.out;
  ExpectAllExtracted();
}

}  // namespace
