// What the two authenticity calls show, end to end, for l, v, x and t: the
// whole output of each command on a one-member archive whose record is
// valid, missing, switched off, of an unknown format, corrupt, or made
// before the archive was changed.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/authenticity/av_support.h"

namespace {

// Low memory with no expanded memory to place the window in.
const std::map<std::string, std::string> kLowMemoryEnv = {{"ZOK_MEMORY", "70000"}, {"ZOK_EMS", "none"}};

// One row describes a signed archive, the way dezok is started and the authenticity texts
// expected. WholeOutput puts those texts into the fixed lines of each command, so a row holds only
// what differs between outcomes.
struct Outcome {
  const char* what;
  AuthenticityLayout av;
  // When false, SignArchive is not called at all and `av` has no effect on the archive.
  bool sign;
  std::vector<std::string> switches;
  std::map<std::string, std::string> env;
  std::string open;
  bool closes;  // the closing call shows the record's texts
};

// A neededVersion of 0 leaves the choice to the writer and is not a version to store: 14 is
// already refused, yet rows that leave it at 0 verify.
AuthenticityLayout Av(uint8_t recordVersion, bool packed, bool modified = false, AvFault fault = AvFault::kNone,
                    uint8_t neededVersion = 0) {
  AuthenticityLayout av;
  av.recordVersion = recordVersion;
  av.packed = packed;
  av.modified = modified;
  av.fault = fault;
  av.neededVersion = neededVersion;
  av.archiveText = "Signed test archive";
  av.timeText = "05-03-1998 14:07:00";
  av.creatorText = "The writer of tests";
  return av;
}

// A damaged record gives the corrupt text, while an intact record over a changed archive gives
// Failed; in neither case does the closing call show anything. Needed version 15 is accepted, 14
// and 21 are not. The corrupt record under -av- would be reported if it were read at all.
const Outcome kOutcomes[] = {
    {"no authenticity flag: nothing in either call", Av(20, false), false, {}, {}, "", false},
    {"av-: nothing read, nothing shown", Av(20, false), true, {"-av-"}, {}, "", false},
    {"corrupt record under av-: nothing read", Av(20, false, false, AvFault::kRecordCheck), true, {"-av-"}, {}, "",
     false},
    {"version 0 stored, created", Av(0, false), true, {}, {}, kOpenOk, true},
    {"version 0 packed, modified", Av(0, true, true), true, {}, {}, kOpenOk, true},
    {"version 20 stored, created", Av(20, false), true, {}, {}, kOpenOk, true},
    {"version 20 packed, modified", Av(20, true, true), true, {}, {}, kOpenOk, true},
    {"version 7 uses the version-2.0 tools", Av(7, true), true, {}, {}, kOpenOk, true},
    {"needed version 15 on a version-20 record", Av(20, false, false, AvFault::kNone, 15), true, {}, {}, kOpenOk,
     true},
    {"archive changed after the record", Av(20, false, false, AvFault::kArchiveChanged), true, {}, {}, kOpenFailed,
     false},
    {"packed version 0 over a changed archive", Av(0, true, false, AvFault::kArchiveChanged), true, {}, {},
     kOpenFailed, false},
    {"record version 21", Av(21, false), true, {}, {}, kOpenUnknown, false},
    {"needed version 14", Av(20, false, false, AvFault::kNone, 14), true, {}, {}, kOpenUnknown, false},
    {"needed version 21", Av(0, true, false, AvFault::kNone, 21), true, {}, {}, kOpenUnknown, false},
    {"wrong block type", Av(20, false, false, AvFault::kBlockType), true, {}, {}, kOpenCorrupt, false},
    {"wrong header check", Av(0, false, false, AvFault::kHeaderCheck), true, {}, {}, kOpenCorrupt, false},
    {"wrong record check, stored", Av(20, false, false, AvFault::kRecordCheck), true, {}, {}, kOpenCorrupt,
     false},
    {"wrong record check, packed", Av(0, true, false, AvFault::kRecordCheck), true, {}, {}, kOpenCorrupt,
     false},
};

// Extraction stops on lowMemory before any of this: l and v only.
const Outcome kLowMemoryOutcomes[] = {
    {"av- comes before the memory test", Av(20, false), true, {"-av-"}, kLowMemoryEnv, "", false},
    {"low memory: the message in both calls", Av(20, true), true, {}, kLowMemoryEnv, kLowMemory, false},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Outcome.
// Failures then show the row's words and not its raw bytes.
void PrintTo(const Outcome& c, std::ostream* os) { *os << c.what; }

class Outcomes : public AvCase, public ::testing::WithParamInterface<std::tuple<Outcome, char>> {};

TEST_P(Outcomes, WholeOutput) {
  const Outcome& c = std::get<0>(GetParam());
  const char command = std::get<1>(GetParam());
  Save("AV.ZOK", SignedArchive(c.av, c.sign));

  std::vector<std::string> args = {std::string(1, command)};
  // Switches go between the command and the archive name, as in l -av- AV.ZOK.
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  args.push_back("AV.ZOK");
  const RunResult r = Dezok(args, c.env);
  // The low-memory message appears in both calls although that row has `closes` false, so it is
  // chosen first. The row with -av- in the same environment has a switch and falls through to the
  // empty text.
  const std::string close = c.env == kLowMemoryEnv && c.switches.empty() ? kLowMemory
                            : c.closes                                   ? Closing(c.av)
                                                                         : "";
  EXPECT_EQ(r.out, WholeOutput(command, "AV.ZOK", c.open, close)) << c.what;
  // The status is 0 even for failed or corrupt authenticity, which is reported but does not make
  // the command fail.
  EXPECT_EQ(r.status, 0) << c.what;
  EXPECT_EQ(r.err, "");
  // Only x writes the member. Its content is expected whole in every row, so a failed verification
  // does not stop the extraction.
  if (command == 'x') {
    EXPECT_EQ(dir.Read("A.TXT"), kMemberText) << c.what;
  }
}

// Every row runs with all four commands, 18 times 4 cases.
INSTANTIATE_TEST_SUITE_P(Authenticity, Outcomes,
                         ::testing::Combine(::testing::ValuesIn(kOutcomes), ::testing::Values('l', 'v', 'x', 't')));
INSTANTIATE_TEST_SUITE_P(LowMemory, Outcomes,
                         ::testing::Combine(::testing::ValuesIn(kLowMemoryOutcomes), ::testing::Values('l', 'v')));

}  // namespace

namespace {

// The old format is never checked, whatever its flags say: the listing of
// an old-format archive with flag 0x20 is the listing without it.
TEST_F(AvCase, OldFormatIsNeverChecked) {
  ArchiveLayout layout;
  layout.format = WriterFormat::kOld;
  WriterMember member = StoredMember("A.TXT", kMemberText);
  Save("PLAIN.ZOK", BuildArchive(layout, {member}));
  // Set after PLAIN.ZOK is saved, so this flag is the only difference between the two archives.
  layout.archiveFlags = ArchiveAuthenticity;
  Save("FLAGGED.ZOK", BuildArchive(layout, {member}));
  for (const char* command : {"l", "t"}) {
    const RunResult plain = Dezok({command, "PLAIN.ZOK"});
    const RunResult flagged = Dezok({command, "FLAGGED.ZOK"});
    std::string expected = plain.out;
    // The outputs differ by the archive's name, so it is exchanged before comparing. Searching on
    // from the same place ends because FLAGGED does not contain PLAIN.
    for (size_t at = expected.find("PLAIN"); at != std::string::npos; at = expected.find("PLAIN", at))
      expected.replace(at, 5, "FLAGGED");
    EXPECT_EQ(flagged.out, expected) << command;
    EXPECT_EQ(flagged.status, 0) << command << flagged.out;
  }
}

}  // namespace
