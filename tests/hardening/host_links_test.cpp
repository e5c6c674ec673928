// Links already on the host never carry a write outside the destination,
// whatever the overwrite switches or answers say: a link at an output name
// (to a file elsewhere, or dangling) stays a link and its target is
// untouched, and a planted "$ZOK$_" link is stepped past, never written
// through and never removed by the clean-up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "writer/writer.h"

namespace {

namespace fs = std::filesystem;

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

bool IsLink(const ProgramDir& dir, const std::string& name) { return fs::is_symlink(dir.HostPath(name)); }

struct AnswerCase {
  const char* what;
  std::vector<std::string> switches;
  std::string keys;  // typed at the overwrite queries
  int status;
};

// Two members meet a link at their output name; OK.TXT is new. An answer
// that overwrites is refused at the create ("Cannot create"), one that
// declines leaves the link, Quit and Esc end the run.
const AnswerCase kAnswers[] = {
    {"y switch", {"-y"}, "", 1},
    {"o plus switch", {"-o+"}, "", 1},
    {"o minus switch", {"-o-"}, "", 0},
    {"Yes to each", {}, "yy", 1},
    {"No to each", {}, "nn", 0},
    {"All", {}, "a", 1},
    {"Quit", {}, "q", 255},
    {"Esc", {}, "\x1b", 255},
    {"Rename to new names", {}, "rOUT\\T2.TXT\nrOUT\\D2.TXT\n", 0},
};

class LinkAtOutputName : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(LinkAtOutputName, NeverWritesThroughIt) {
  const AnswerCase& c = GetParam();
  ProgramDir dir;
  dir.MakeDirectory("OUT");
  dir.MakeDirectory("ELSEWHERE");
  dir.Write("ELSEWHERE/T.TXT", "keep");
  ASSERT_EQ(symlink("../ELSEWHERE/T.TXT", dir.HostPath("OUT/T.TXT").c_str()), 0);
  ASSERT_EQ(symlink("../ELSEWHERE/NEW.TXT", dir.HostPath("OUT/D.TXT").c_str()), 0);
  dir.Write("L.ZOK", Str(BuildArchive(ArchiveLayout{}, {StoredMember("T.TXT", "from the archive"),
                                                      StoredMember("D.TXT", "from the archive"),
                                                      StoredMember("OK.TXT", "fine")})));
  RunOptions o;
  o.args = c.switches;
  o.args.push_back("x");
  o.args.push_back("L.ZOK");
  o.args.push_back("OUT\\");
  o.input = c.keys;
  const RunResult r = dir.Run("dezok", o);
  SCOPED_TRACE(r.out);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.List("ELSEWHERE"), std::vector<std::string>{"T.TXT"});
  EXPECT_EQ(dir.Read("ELSEWHERE/T.TXT"), "keep");
  EXPECT_TRUE(IsLink(dir, "OUT/T.TXT"));
  EXPECT_TRUE(IsLink(dir, "OUT/D.TXT"));
  if (c.status == 1) {
    EXPECT_NE(r.out.find("Cannot create OUT\\T.TXT"), std::string::npos);
  }
  if (c.status != 255) {
    EXPECT_EQ(dir.Read("OUT/OK.TXT"), "fine");
  }
  if (c.keys.rfind("r", 0) == 0) {
    EXPECT_EQ(dir.Read("OUT/T2.TXT"), "from the archive");
    EXPECT_EQ(dir.Read("OUT/D2.TXT"), "from the archive");
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, LinkAtOutputName, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                           std::string n = info.param.what;
                           for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

// A member list long enough to spill to its temporary file and a member
// whose 256 KB window pages to the temporary file (no expanded memory, one
// conventional block): both temporary files step past the planted name.
class PlantedTempName : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(3);
    Bytes far(110000);
    for (uint8_t& b : far) b = static_cast<uint8_t>(rng());
    far.insert(far.end(), far.begin(), far.begin() + 40000);
    WriterMember big;
    big.name = "FAR.BIN";
    big.data = far;
    big.method = '3';
    big.neededVersion = 20;
    big.dictionaryCode = 2;
    data_ = Str(far);
    dir_.Write("W.ZOK", Str(BuildArchive(ArchiveLayout{}, {big})));
    std::string list;
    for (int i = 0; i < 20000; ++i) list += "NAME" + std::to_string(i) + ".TXT\r\n";
    list += "FAR.BIN\r\n";
    dir_.Write("NAMES.LST", list);
    dir_.Write("VICTIM", "keep");
    ASSERT_EQ(symlink("VICTIM", dir_.HostPath("$ZOK$_AA.AAA").c_str()), 0);
    options_.args = {"x", "W.ZOK", "@NAMES.LST"};
    options_.env = {{"ZOK_MEMORY", "150000"}, {"ZOK_EMS", "none"}};
    options_.noInput = true;
  }
  void ExpectPlantedLinkAlone() {
    EXPECT_EQ(dir_.Read("VICTIM"), "keep");
    EXPECT_TRUE(IsLink(dir_, "$ZOK$_AA.AAA"));
    for (const std::string& name : dir_.List()) {
      if (name != "$ZOK$_AA.AAA") {
        EXPECT_NE(name.substr(0, 6), "$ZOK$_") << name;
      }
    }
  }
  ProgramDir dir_;
  RunOptions options_;
  std::string data_;
};

TEST_F(PlantedTempName, IsSteppedPastAndLeftAlone) {
  const RunResult r = dir_.Run("dezok", options_);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(dir_.Read("FAR.BIN") == data_);
  ExpectPlantedLinkAlone();
}

TEST_F(PlantedTempName, TheTemporaryFilesTakeTheNextNames) {
  // With every delete failing, the clean-up leaves the temporary files
  // behind: both were made, under the names after the planted one.
  options_.env["ZOK_FAIL"] = "delete:1:5:always";
  const RunResult r = dir_.Run("dezok", options_);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.Read("VICTIM"), "keep");
  EXPECT_TRUE(IsLink(dir_, "$ZOK$_AA.AAA"));
  EXPECT_FALSE(IsLink(dir_, "$ZOK$_AA.AAB"));
  EXPECT_FALSE(IsLink(dir_, "$ZOK$_AA.AAC"));
  EXPECT_TRUE(dir_.Exists("$ZOK$_AA.AAB")) << r.out;
  EXPECT_TRUE(dir_.Exists("$ZOK$_AA.AAC")) << r.out;
}

}  // namespace
