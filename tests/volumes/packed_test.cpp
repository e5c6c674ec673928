// Members that are compressed, solid or encrypted, split in the middle of
// their stream: the decoders and ciphers go straight on through the change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/volumes/sets.h"

namespace {

// Builds volume sets with the test writer, runs dezok on them in a program directory and compares
// the exit status, the shown lines and the extracted bytes with the member data kept in the test.
// A table drives single split members through SplitStream, while SolidSet repeats its cases for
// two format versions. Every case places its set before the run; the lost-volume case deletes one
// volume in between.
struct PackedCase {
  const char* what;
  uint8_t version;   // 13, 15 or 20
  uint8_t method;    // '0' stored, '1'..'5'
  uint8_t dictionaryCode;
  const char* password;
  size_t capacity;   // small enough for several changes inside the member
};

const PackedCase kPacked[] = {
    {"version-1.5 decoder", 15, '3', 0, "", 900},
    {"version-2.0 decoder, 64 KB window", 20, '3', 0, "", 900},
    {"version-2.0 decoder, large window", 20, '5', 1, "", 900},
    {"stored, version-1.3 cipher", 13, '0', 0, "secret", 1001},
    {"version-1.5 cipher and decoder", 15, '3', 0, "secret", 777},
    {"version-2.0 block cipher, cut off a block boundary", 20, '3', 0, "secret", 1001},
    {"stored, version-2.0 block cipher", 20, '0', 0, "pass word", 999},
};

class SplitStream : public VolumeCase, public ::testing::WithParamInterface<PackedCase> {};

TEST_P(SplitStream, ExtractsAndTestsWhole) {
  const PackedCase& c = GetParam();
  const Bytes text = TextBytes(60000, 3);
  WriterMember member = StoredMember("TEXT.TXT", text);
  member.neededVersion = c.version;
  member.method = c.method;
  member.dictionaryCode = c.dictionaryCode;
  member.password = c.password;
  // AFTER.TXT shows that reading finds the next member header right behind the last part of the
  // split one.
  const VolumeSet set = PlaceSet(dir, {member, StoredMember("AFTER.TXT", "after")}, c.capacity);
  // Three volumes mean at least two changes within the set.
  ASSERT_GE(set.names.size(), 3u) << c.what;

  std::vector<std::string> args = {"x", "SET.ZOK"};
  // The password goes in last, so args[0] stays the command and the same list serves the t run
  // below.
  if (*c.password != '\0') args.push_back(std::string("-p") + c.password);
  RunResult r = dir.Run("dezok", args);
  EXPECT_EQ(r.status, 0) << c.what << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf(MemberLine("\n     ...     ", "TEXT.TXT") + " Ok"))) << r.out;
  EXPECT_EQ(dir.Read("TEXT.TXT"), AsText(text)) << c.what;
  EXPECT_EQ(dir.Read("AFTER.TXT"), "after");

  args[0] = "t";
  r = dir.Run("dezok", args);
  EXPECT_EQ(r.status, 0) << c.what << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n All OK"))) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Volumes, SplitStream, ::testing::ValuesIn(kPacked));

TEST_F(VolumeCase, WrongPasswordFailsTheSplitMember) {
  WriterMember member = StoredMember("TEXT.TXT", TextBytes(20000, 4));
  member.method = '3';
  member.password = "right";
  PlaceSet(dir, {member}, 3000);
  const RunResult r = dir.Run("dezok", {"x", "SET.ZOK", "-pwrong"});
  // Same status 3 as a CRC failure without encryption, but with its own message; the output file
  // must not stay behind.
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Contains(r.out, Crlf("\n Encrypted file:  CRC failed in TEXT.TXT (password incorrect ?)"))) << r.out;
  EXPECT_FALSE(dir.Exists("TEXT.TXT"));
}

// A solid set: every member continues the stream of the one before, and
// most of them are cut somewhere.
std::vector<WriterMember> SolidMembers(uint8_t version) {
  std::vector<WriterMember> members;
  for (int i = 0; i < 5; ++i) {
    WriterMember m = StoredMember("PART" + std::to_string(i) + ".TXT", TextBytes(9000 + 1000 * i, 10 + i));
    m.method = '3';
    m.neededVersion = version;
    // The first member has nothing to continue, so it never gets the flag. For version 15 no
    // member gets it, and only the archive flag from SolidLayout marks the set as solid.
    if (i > 0 && version > 15) m.flags |= FileSolid;
    members.push_back(m);
  }
  return members;
}

ArchiveLayout SolidLayout() {
  ArchiveLayout layout;
  layout.archiveFlags = ArchiveSolid;
  return layout;
}

class SolidSet : public VolumeCase, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(SolidSet, ExtractsEveryMember) {
  const std::vector<WriterMember> members = SolidMembers(GetParam());
  const VolumeSet set = PlaceSet(dir, members, 1500, "SET.ZOK", SolidLayout());
  ASSERT_GE(set.names.size(), 4u);
  const RunResult r = dir.Run("dezok", {"x", "SET.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const WriterMember& m : members) EXPECT_EQ(dir.Read(m.name), AsText(m.data)) << m.name;
}

// PART3 needs the state left by PART0 to PART2, so those are decoded and shown as Skipping without
// being written.
TEST_P(SolidSet, OneLateMemberDecodesTheOthersAsSkipping) {
  const std::vector<WriterMember> members = SolidMembers(GetParam());
  PlaceSet(dir, members, 1500, "SET.ZOK", SolidLayout());
  const RunResult r = dir.Run("dezok", {"x", "SET.ZOK", "PART3.TXT"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf(MemberLine("\n Skipping    ", "PART2.TXT")))) << r.out;
  EXPECT_EQ(dir.Read("PART3.TXT"), AsText(members[3].data));
  EXPECT_FALSE(dir.Exists("PART2.TXT"));
}

TEST_P(SolidSet, LostVolumeWhileSkippingIsAnError) {
  // PART1 is decoded only for the solid state when its next volume is
  // missing: it has no verdict of its own, yet the run must not end
  // "All OK".
  const std::vector<WriterMember> members = SolidMembers(GetParam());
  const VolumeSet set = PlaceSet(dir, members, 1500, "SET.ZOK", SolidLayout());
  // The volume after the one where PART1 begins.
  size_t part1 = 0;
  // The search stops at the first volume holding the name, because a continued part can carry it
  // again. If it is found in volume 2, for example, names[3] is removed.
  for (size_t v = 0; v < set.volumes.size(); ++v) {
    if (AsText(set.volumes[v]).find("PART1.TXT") != std::string::npos) {
      part1 = v;
      break;
    }
  }
  // Also catches a name that was not found, since part1 then stays 0.
  ASSERT_GT(part1, 0u);
  ASSERT_LT(part1 + 1, set.names.size());
  ASSERT_EQ(std::remove(dir.HostPath(set.names[part1 + 1]).c_str()), 0);
  const RunResult r = dir.Run("dezok", {"x", "SET.ZOK", "PART0.TXT", "PART4.TXT"});
  // Status 1, not the 3 of a failed member: PART0 was complete before the loss, and PART1 was not
  // selected.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Cannot find volume " + set.names[part1 + 1]))) << r.out;
  EXPECT_TRUE(Contains(r.out, Crlf("\n Total errors: 1"))) << r.out;
  EXPECT_EQ(dir.Read("PART0.TXT"), AsText(members[0].data));
  EXPECT_FALSE(dir.Exists("PART4.TXT"));
}

// The two values fall on either side of the version test in SolidMembers, so both ways of marking
// a solid set are run.
INSTANTIATE_TEST_SUITE_P(Volumes, SolidSet, ::testing::Values(uint8_t{15}, uint8_t{20}));

}  // namespace
