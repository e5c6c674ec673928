// x, e, t and p across a set of three volumes whose middle member is split
// twice; members not selected passed over volume by volume; the listing of
// one volume against the listing that follows the set.
#include <gtest/gtest.h>

#include <string>

#include "tests/volumes/sets.h"

namespace {

// SET.ZOK: A.TXT and the first part of BIG.BIN; SET.Z00: its middle part;
// SET.Z01: its last part and C.TXT.
struct ThreeVolumes : VolumeCase {
  void SetUp() override {
    VolumeCase::SetUp();
    if (IsSkipped()) return;
    big = AsText(NoiseBytes(3000, 1));
    set = PlaceSet(dir, {StoredMember("A.TXT", "first member, whole"), StoredMember("BIG.BIN", big),
                         StoredMember("C.TXT", "last member, whole")},
                   1200);
    ASSERT_EQ(set.names, (std::vector<std::string>{"SET.ZOK", "SET.Z00", "SET.Z01"}));
  }
  std::string big;
  VolumeSet set;
};

// The lines of the whole run for x (label "Extracting", title
// "Extracting from") or t.
std::string ExpectedRun(const char* title, const char* label) {
  const std::string member = std::string("\n ") + label;
  std::string out = kBanner;
  out += Crlf(std::string("\n ") + title + " SET.ZOK\n");
  out += Crlf(MemberLine(member.c_str(), "A.TXT") + " Ok");
  out += Crlf(MemberLine(member.c_str(), "BIG.BIN"));
  out += Crlf(std::string("\n\n ") + title + " SET.Z00");
  out += Crlf(MemberLine("\n     ...     ", "BIG.BIN"));
  out += Crlf(std::string("\n\n ") + title + " SET.Z01");
  out += Crlf(MemberLine("\n     ...     ", "BIG.BIN") + " Ok");
  out += Crlf(MemberLine(member.c_str(), "C.TXT") + " Ok");
  out += Crlf("\n All OK\n");
  return out;
}

TEST_F(ThreeVolumes, ExtractsTheSplitMemberWhole) {
  const RunResult r = dir.Run("dezok", {"x", "SET.ZOK"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ExpectedRun("Extracting from", "Extracting  "));
  EXPECT_EQ(dir.Read("BIG.BIN"), big);
  EXPECT_EQ(dir.Read("A.TXT"), "first member, whole");
  EXPECT_EQ(dir.Read("C.TXT"), "last member, whole");
}

TEST_F(ThreeVolumes, ExtractsIntoOneDirectoryWithE) {
  dir.MakeDirectory("OUT");
  const RunResult r = dir.Run("dezok", {"e", "SET.ZOK", "OUT\\"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf(MemberLine("\n     ...     ", "BIG.BIN") + " Ok"))) << r.out;
  EXPECT_EQ(dir.Read("OUT/BIG.BIN"), big);
}

TEST_F(ThreeVolumes, TestsTheSplitMember) {
  const RunResult r = dir.Run("dezok", {"t", "SET.ZOK"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ExpectedRun("Testing archive", "Testing     "));
}

TEST_F(ThreeVolumes, DamageInALaterPartFailsTheWholeMember) {
  // One byte of the middle part changed: only the CRC of the whole member,
  // on the last part, can tell.
  std::string middle = AsText(set.volumes[1]);
  ASSERT_GT(middle.size(), 100u);
  middle.at(middle.size() - 10) = char(middle.at(middle.size() - 10) ^ 0x40);
  dir.Write("SET.Z00", middle);
  const RunResult r = dir.Run("dezok", {"x", "SET.ZOK"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Contains(r.out, Crlf(MemberLine("\n     ...     ", "BIG.BIN") + "\n BIG.BIN         : CRC failed")))
      << r.out;
  EXPECT_FALSE(dir.Exists("BIG.BIN"));
  EXPECT_EQ(dir.Read("C.TXT"), "last member, whole");
}

TEST_F(ThreeVolumes, PrintsAcrossTheChangesWithoutOk) {
  const RunResult r = dir.Run("dezok", {"p", "SET.ZOK", "BIG.BIN"});
  EXPECT_EQ(r.status, 0) << r.out;
  // For p a change shows only a line break, then the continuation line.
  const std::string change1 = Crlf(MemberLine("\n\n     ...     ", "BIG.BIN"));
  std::string expected = kBanner + Crlf("\n Extracting from SET.ZOK\n") + Crlf("\n ------ Printing BIG.BIN\n\n");
  // All 3,000 bytes come in with one read of the stored copy, which crosses
  // both changes before the data is written.
  expected += change1 + change1 + big + Crlf("\n All OK\n");
  EXPECT_EQ(r.out, expected);
  EXPECT_FALSE(Contains(r.out, " Ok"));
}

TEST_F(VolumeCase, PrintShowsTheContinuationBetweenTheData) {
  // A member larger than one read of the stored copy (8,192 bytes): the
  // change falls between two pieces of its data.
  const std::string data = AsText(NoiseBytes(20000, 2));
  // Two volumes: one change.
  ASSERT_EQ(PlaceSet(dir, {StoredMember("DATA.BIN", data)}, 12000).names.size(), 2u);
  const RunResult r = dir.Run("dezok", {"p", "SET.ZOK"});
  EXPECT_EQ(r.status, 0);
  const std::string change = Crlf(MemberLine("\n\n     ...     ", "DATA.BIN"));
  const std::string head = kBanner + Crlf("\n Extracting from SET.ZOK\n") + Crlf("\n ------ Printing DATA.BIN\n\n");
  const std::string tail = Crlf("\n All OK\n");
  ASSERT_GT(r.out.size(), head.size() + change.size() + tail.size());
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  std::string body = r.out.substr(head.size(), r.out.size() - head.size() - tail.size());
  const size_t at = body.find(change);
  ASSERT_NE(at, std::string::npos) << r.out;
  // The change comes after the first whole 8,192-byte piece of the data
  // (the first volume holds more than that, less than two pieces).
  EXPECT_EQ(at, 8192u);
  body.erase(at, change.size());
  EXPECT_EQ(body, data);
}

TEST_F(ThreeVolumes, PassesOverMembersNotSelectedVolumeByVolume) {
  const RunResult r = dir.Run("dezok", {"x", "SET.ZOK", "C.TXT"});
  EXPECT_EQ(r.status, 0);
  std::string expected = kBanner + Crlf("\n Extracting from SET.ZOK\n");
  expected += Crlf("\n\n Extracting from SET.Z00");
  expected += Crlf("\n\n Extracting from SET.Z01");
  expected += Crlf(MemberLine("\n Extracting  ", "C.TXT") + " Ok");
  expected += Crlf("\n All OK\n");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"C.TXT", "SET.Z00", "SET.Z01", "SET.ZOK"}));
}

TEST_F(ThreeVolumes, ListsOneVolumeWithoutTheSwitchV) {
  const RunResult r = dir.Run("dezok", {"l", "SET.ZOK"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.out, Crlf("\n Volume SET.ZOK\n"))) << r.out;
  EXPECT_FALSE(Contains(r.out, "SET.Z00"));
  // A.TXT and the first part of BIG.BIN; no grand total after the volume's.
  const std::string totals = Crlf("\n    2             3019     1104   36%\n");
  ASSERT_TRUE(Contains(r.out, totals)) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - totals.size() - 2), totals + Crlf("\n"));
}

TEST_F(ThreeVolumes, ListsEveryVolumeWithTheSwitchV) {
  const RunResult r = dir.Run("dezok", {"l", "-v", "SET.ZOK"});
  EXPECT_EQ(r.status, 0);
  const size_t first = r.out.find(Crlf("\n Volume SET.ZOK\n"));
  const size_t second = r.out.find(Crlf("\n Volume SET.Z00\n"));
  const size_t third = r.out.find(Crlf("\n Volume SET.Z01\n"));
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  ASSERT_NE(third, std::string::npos) << r.out;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // Per volume: a part continued from before is not counted as a file,
  // its packed bytes are. Then the grand total of the three.
  EXPECT_TRUE(Contains(r.out.substr(first, second - first), Crlf("\n    2             3019     1104   36%\n")));
  EXPECT_TRUE(Contains(r.out.substr(second, third - second), Crlf("\n    0                0     1141    0%\n")));
  const std::string end = Crlf("\n    1               18      792  100%\n\n    3             3037     3037  100%\n\n");
  ASSERT_GT(r.out.size(), end.size());
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
}

}  // namespace
