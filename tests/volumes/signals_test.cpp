// A user break and the host's end signals (SIGTERM from a killed job,
// SIGHUP from a closed terminal, SIGQUIT) end a run the same way wherever
// they arrive: "Control-Break pressed", status 255, no partial member, no
// temporary file, and a file the member was to replace kept as it was. The
// fixed point is the disk prompt of a removable drive: the member being
// written is half done there, and a large window pages to its temporary
// file.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/volumes/sets.h"

namespace {

struct SignalCase {
  const char* what;
  int signal;
};
const SignalCase kSignals[] = {
    {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};

const char kQuery0[] = "\r\nInsert disk with A:SET.Z00   Ok/Cancel";

bool HasTempName(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (n.rfind("$ZOK$_", 0) == 0) return true;
  }
  return false;
}

class EndSignal : public VolumeCase, public ::testing::WithParamInterface<SignalCase> {
 protected:
  // Runs `args` on the set in A: and sends the signal at the first disk
  // prompt, after `atPrompt` has looked at the folder.
  RunResult RunUntilPrompt(std::vector<std::string> args, std::map<std::string, std::string> env,
                           const std::function<void()>& atPrompt) {
    RunOptions o;
    o.args = std::move(args);
    o.env = std::move(env);
    o.drives = "A";
    o.removable = "A";
    o.steps = {{kQuery0, atPrompt, "", GetParam().signal}};
    o.killAfterSeconds = 20;
    return dir.Run("dezok", o);
  }
  void ExpectEndedAsABreak(const RunResult& r) {
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, Crlf("\nControl-Break pressed"))) << r.out;
    EXPECT_FALSE(HasTempName(dir.List()));
  }
};

TEST_P(EndSignal, InsideAMemberKeepsTheFileItWasToReplace) {
  const std::string big = AsText(NoiseBytes(3000, 5));
  PlaceSet(dir, {StoredMember("A.TXT", "first member"), StoredMember("BIG.BIN", big), StoredMember("C.TXT", "last")},
           1200, "SET.ZOK", ArchiveLayout{}, "A/");
  ASSERT_EQ(std::remove(dir.HostPath("A/SET.Z00").c_str()), 0);
  dir.Write("BIG.BIN", "the user's older file");
  const RunResult r = RunUntilPrompt({"x", "-y", "A:SET.ZOK"}, {}, [&] {
    // The member is being written under a temporary name beside the old file.
    EXPECT_TRUE(HasTempName(dir.List()));
  });
  ExpectEndedAsABreak(r);
  EXPECT_EQ(dir.Read("A.TXT"), "first member");
  EXPECT_EQ(dir.Read("BIG.BIN"), "the user's older file");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"A", "A.TXT", "BIG.BIN"}));
}

TEST_P(EndSignal, InsideThePagedWindowLeavesNoTemporaryFile) {
  // 150 KB whose last 40 KB repeat bytes from 110 KB back: a 256 KB window,
  // paged to its temporary file on a machine with one conventional block
  // and no expanded memory.
  Bytes far = NoiseBytes(110000, 7);
  far.insert(far.end(), far.begin(), far.begin() + 40000);
  WriterMember m;
  m.name = "FAR.BIN";
  m.data = far;
  m.method = '3';
  m.neededVersion = 20;
  m.dictionaryCode = 2;
  ASSERT_GE(PlaceSet(dir, {m}, 100000, "SET.ZOK", ArchiveLayout{}, "A/").names.size(), 2u);
  ASSERT_EQ(std::remove(dir.HostPath("A/SET.Z00").c_str()), 0);
  const RunResult r = RunUntilPrompt({"x", "A:SET.ZOK"}, {{"ZOK_MEMORY", "150000"}, {"ZOK_EMS", "none"}}, [&] {
    EXPECT_TRUE(HasTempName(dir.List()));  // the window's file
  });
  ExpectEndedAsABreak(r);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"A"});
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, ::testing::ValuesIn(kSignals),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.what); });

}  // namespace
