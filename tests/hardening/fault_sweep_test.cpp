// The fault sweep: for each kind of host call, the n-th call fails, for
// every n that a whole extraction of a mixed archive makes (version-1.5 and
// version-2.0 members in a solid run, an encrypted member, a stored one, a
// directory, a member list spilled to its temporary file, and a large
// window paged to its temporary file or to expanded memory). Every run must
// end with a designed status and message, leave no "$ZOK$_" file and no
// partial output, and keep the files that were there before.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dezok/archive/format.h"
#include "tests/support/harness.h"
#include "writer/writer.h"

namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes Text(size_t size, unsigned seed) {
  static const char* const kWords[] = {"north ", "south ", "east ", "west\r\n", "river ", "stone "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) s += kWords[rng() % 6];
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

// 150 KB whose last 40 KB repeat bytes from 110 KB back: only a window
// above 64 KB reaches them.
Bytes FarRepeat() {
  std::mt19937 rng(7);
  Bytes b(110000);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  b.insert(b.end(), b.begin(), b.begin() + 40000);
  return b;
}

WriterMember Packed(const std::string& name, const Bytes& data, uint8_t version, uint8_t dictionaryCode = 0) {
  WriterMember m;
  m.name = name;
  m.data = data;
  m.method = '3';
  m.neededVersion = version;
  m.dictionaryCode = dictionaryCode;
  return m;
}

const char* const kPassword = "SECRET";
const char* const kKeptText = "the user's own file";

struct Mixed {
  Bytes archive;
  std::map<std::string, std::string> outputs;  // member file -> its content
};

const Mixed& MixedArchive() {
  static const Mixed mixed = [] {
    std::vector<WriterMember> members;
    members.push_back(Packed("A15.TXT", Text(9000, 1), 15));
    members.push_back(Packed("B15.TXT", Text(7000, 2), 15));
    WriterMember secret = Packed("SECRET.TXT", Text(6000, 3), 20);
    secret.password = kPassword;
    members.push_back(secret);
    members.push_back(Packed("FAR.BIN", FarRepeat(), 20, 2));
    members.push_back(StoredMember("STORED.TXT", "stored as it is"));
    members.push_back(DirectoryMember("SUB"));
    members.push_back(Packed("SUB\\IN.TXT", Text(3000, 4), 20));
    members.push_back(StoredMember("KEPT.TXT", "from the archive"));
    ArchiveSpec spec;
    spec.archiveFlags = ArchiveSolid;
    Mixed m;
    m.archive = BuildArchive(spec, members);
    for (const WriterMember& w : members) {
      if (w.dictionaryCode != 7 && w.name != "KEPT.TXT") {
        std::string host = w.name;
        for (char& c : host) c = c == '\\' ? '/' : c;
        m.outputs[host] = Str(w.data);
      }
    }
    return m;
  }();
  return mixed;
}

struct Machine {
  const char* what;
  std::map<std::string, std::string> env;
};

struct SweepCase {
  const char* kind;  // the call kind of ZOK_FAIL
  Machine machine;
};

// Memory for one conventional block of the large window and no expanded
// memory: the window's older slots go to the temporary file; the member
// list spills to its own. With expanded memory the slots take EMS pages.
const Machine kFileMachine = {"file", {{"ZOK_MEMORY", "150000"}, {"ZOK_EMS", "none"}}};
const Machine kEmsMachine = {"ems", {{"ZOK_MEMORY", "150000"}}};

const SweepCase kSweep[] = {
    {"open", kFileMachine},       {"create", kFileMachine}, {"createnew", kFileMachine},
    {"read", kFileMachine},       {"write", kFileMachine},  {"seek", kFileMachine},
    {"close", kFileMachine},      {"delete", kFileMachine}, {"mkdir", kFileMachine},
    {"settime", kFileMachine},    {"emsalloc", kEmsMachine}, {"emsmap", kEmsMachine},
    {"emsfree", kEmsMachine},
};

RunOptions Extraction(const Machine& machine) {
  RunOptions o;
  o.args = {"x", "-o-", std::string("-p") + kPassword, "MIXED", "*.*", "SUB\\*.*"};
  o.env = machine.env;
  o.noInput = true;
  return o;
}

void Prepare(const ProgramDir& dir) {
  dir.Write("MIXED.ZOK", Str(MixedArchive().archive));
  dir.Write("KEPT.TXT", kKeptText);
}

bool HasTempFile(const ProgramDir& dir) {
  for (const std::string& sub : {std::string(), std::string("SUB")}) {
    if (!sub.empty() && !dir.IsDirectory(sub)) continue;
    for (const std::string& name : dir.List(sub)) {
      if (name.rfind("$ZOK$_", 0) == 0) return true;
    }
  }
  return false;
}

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.kind << " on " << c.machine.what; }

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EveryFailingCallEndsCleanly) {
  const SweepCase& c = GetParam();
  const RunOptions options = Extraction(c.machine);
  ProgramDir clean;
  Prepare(clean);
  const RunResult baseline = clean.Run("dezok", options);
  ASSERT_EQ(baseline.status, 0) << baseline.out;
  for (const auto& [name, content] : MixedArchive().outputs) ASSERT_TRUE(clean.Read(name) == content) << name;

  // Failing the clean-up's own delete or close may leave what it could not
  // remove; nothing else may suffer.
  const bool cleanUpMayFail = std::string(c.kind) == "delete" || std::string(c.kind) == "close";
  const auto check = [&](const std::string& rule) {
    ProgramDir dir;
    Prepare(dir);
    RunOptions o = options;
    o.env["ZOK_FAIL"] = rule;
    const RunResult r = dir.Run("dezok", o);
    SCOPED_TRACE(rule + "\n" + r.out);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");  // no sanitizer or host complaint
    // Designed statuses: warnings (1), fatal errors (2), broken members (3),
    // write errors (5), open errors (6), memory (8).
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2 || r.status == 3 || r.status == 5 ||
                r.status == 6 || r.status == 8)
        << r.status;
    if (r.status != 0) {
      EXPECT_NE(r.out, baseline.out);  // the failure was reported
    }
    if (r.status == 5) {
      EXPECT_NE(r.out.find("Write error\r\nProgram aborted"), std::string::npos);
    }
    if (r.status == 8) {
      EXPECT_NE(r.out.find("Not enough memory"), std::string::npos);
    }
    EXPECT_EQ(dir.Read("KEPT.TXT"), kKeptText);
    EXPECT_TRUE(dir.Read("MIXED.ZOK") == Str(MixedArchive().archive));
    if (!cleanUpMayFail) {
      EXPECT_FALSE(HasTempFile(dir));
      for (const auto& [name, content] : MixedArchive().outputs) {
        if (dir.Exists(name)) {
          EXPECT_TRUE(dir.Read(name) == content) << "partial output " << name;
        }
      }
    }
    return r.status == 0 && r.out == baseline.out;
  };
  // A single failure may be absorbed (a create is retried); the sweep ends
  // once failing this call and every later one changes nothing: the calls
  // are used up, or what is left of them is harmless to fail.
  int n = 1;
  for (; n <= 600; ++n) {
    const std::string rule = std::string(c.kind) + ":" + std::to_string(n) + ":5";
    if (check(rule) && check(rule + ":always")) break;
    if (HasFailure()) break;
  }
  EXPECT_LE(n, 600) << "calls of " << c.kind << " not used up";
  std::printf("%s: %d injection points swept\n", c.kind, n - 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultSweep, ::testing::ValuesIn(kSweep),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           return std::string(info.param.kind) + "_" + info.param.machine.what;
                         });

}  // namespace
