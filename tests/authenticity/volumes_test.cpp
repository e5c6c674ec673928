// A record in every volume of a set, with a member whose data runs across
// every volume change: the check runs in the middle of the member's decode
// (inside the packed-data reader) and must leave its cipher state, decoder
// state, window and packed-stream state as they were. Whole output of x and
// t, and the member's bytes exact.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/authenticity/av_support.h"
#include "tests/support/sample_bytes.h"

namespace {

struct MemberKind {
  const char* what;
  uint8_t version;
  uint8_t method;
  uint8_t dictionaryCode;
  const char* password;
  size_t capacity;  // several changes inside the member
};

const MemberKind kMembers[] = {
    {"stored, version-1.5 cipher", 15, '0', 0, "secret", 20001},
    {"stored, version-2.0 cipher", 20, '0', 0, "pass word", 19999},
    {"version-1.5 decoder", 15, '3', 0, "", 1501},
    {"version-2.0 decoder, 64 KB window", 20, '3', 0, "", 1501},
    {"version-2.0 decoder, large window", 20, '5', 1, "", 1501},
    {"version-1.5 decoder and cipher", 15, '3', 0, "secret", 1207},
    {"version-2.0 decoder and block cipher", 20, '3', 0, "secret", 1207},
};

struct RecordKind {
  const char* what;
  uint8_t recordVersion;
  bool packed;
};

const RecordKind kRecords[] = {
    {"stored version-0 records", 0, false},
    {"stored version-20 records", 20, false},
    {"packed version-0 records", 0, true},
    {"packed version-20 records", 20, true},
};

void PrintTo(const MemberKind& c, std::ostream* os) { *os << c.what; }
void PrintTo(const RecordKind& c, std::ostream* os) { *os << c.what; }

// The whole output of x or t when the first member runs through every
// volume and the second, of one byte, follows it in the last.
std::string SetOutput(char command, const std::vector<std::string>& names, const std::string& close) {
  const std::string title = command == 'x' ? "\n Extracting from " : "\n Testing archive ";
  const std::string line = command == 'x' ? "\n Extracting  " : "\n Testing     ";
  std::string out = "\nDEZOK 2.04  Extractor for ZOK archives\n" + kOpenOk + title + names[0] + "\n" + line +
                    Pad56("TEXT.TXT");
  for (size_t i = 1; i < names.size(); ++i)
    out += close + "\n" + title + names[i] + kOpenOk + "\n     ...     " + Pad56("TEXT.TXT");
  out += " Ok" + line + Pad56("AFTER.TXT") + " Ok" + close + "\n All OK\n";
  return Crlf(out);
}

class SignedSet : public AvCase, public ::testing::WithParamInterface<std::tuple<MemberKind, RecordKind>> {};

TEST_P(SignedSet, MemberGoesOnThroughEveryCheck) {
  const MemberKind& m = std::get<0>(GetParam());
  const RecordKind& k = std::get<1>(GetParam());
  const Bytes text = TextBytes(60000, 5);
  WriterMember member = StoredMember("TEXT.TXT", text);
  member.neededVersion = m.version;
  member.method = m.method;
  member.dictionaryCode = m.dictionaryCode;
  member.password = m.password;
  VolumeSetLayout layout;
  layout.firstName = "SET.ZOK";
  layout.capacity = m.capacity;
  VolumeSet set = BuildVolumeSet(layout, {member, StoredMember("AFTER.TXT", "!")});
  ASSERT_GE(set.names.size(), 3u) << m.what;
  AuthenticityLayout av;
  av.recordVersion = k.recordVersion;
  av.packed = k.packed;
  av.archiveText = "Signed set";
  av.creatorText = "Volume writer";
  SignVolumeSet(&set, av);
  for (size_t i = 0; i < set.names.size(); ++i) Save(set.names[i], set.volumes[i]);

  for (const char command : {'x', 't'}) {
    std::vector<std::string> args = {std::string(1, command), "SET.ZOK"};
    if (*m.password != '\0') args.push_back(std::string("-p") + m.password);
    const RunResult r = Dezok(args);
    EXPECT_EQ(r.out, SetOutput(command, set.names, Closing(av))) << m.what << ", " << k.what << ", " << command;
    EXPECT_EQ(r.status, 0) << m.what << ", " << k.what << ", " << command;
  }
  EXPECT_EQ(dir.Read("TEXT.TXT"), AsText(text)) << m.what << ", " << k.what;
  EXPECT_EQ(dir.Read("AFTER.TXT"), "!");
}

INSTANTIATE_TEST_SUITE_P(Authenticity, SignedSet,
                         ::testing::Combine(::testing::ValuesIn(kMembers), ::testing::ValuesIn(kRecords)));

// Listing every volume: each volume is verified once, right after it is
// opened, and closed once, before the next is opened.
TEST_F(AvCase, ListingAllVolumesChecksEachOnce) {
  VolumeSetLayout layout;
  layout.capacity = 3000;
  VolumeSet set = BuildVolumeSet(layout, {StoredMember("TEXT.TXT", TextBytes(8000, 2))});
  ASSERT_EQ(set.names.size(), 3u);
  AuthenticityLayout av;
  av.packed = true;
  SignVolumeSet(&set, av);
  for (size_t i = 0; i < set.names.size(); ++i) Save(set.names[i], set.volumes[i]);

  const RunResult r = Dezok({"l", "-v", "SET.ZOK"});
  EXPECT_EQ(r.status, 0);
  // Opening, title, members, totals, closing, for each volume in turn.
  size_t at = 0;
  for (const std::string& name : set.names) {
    const size_t open = r.out.find(Crlf(kOpenOk), at);
    const size_t title = r.out.find(Crlf("\n Volume " + name + "\n"), at);
    const size_t close = r.out.find(Crlf(Closing(av)), at);
    ASSERT_NE(open, std::string::npos) << name << r.out;
    ASSERT_NE(close, std::string::npos) << name << r.out;
    EXPECT_LT(open, title) << name;
    EXPECT_LT(title, close) << name;
    at = close + 1;
  }
  EXPECT_EQ(r.out.find(Crlf(kOpenOk), at), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(Crlf(Closing(av)), at), std::string::npos) << r.out;
}

}  // namespace
