// The fault sweep: for each kind of host call, the n-th call fails, for
// every n that a whole run makes. The runs:
// - a mixed solid archive (version-1.5 and version-2.0 members, an
//   encrypted member, a stored one, a directory, a member list spilled to
//   its temporary file, and a large window paged to its temporary file or
//   to expanded memory), existing files kept by o-; the same tested (t),
//   which leaves no file at all;
// - an archive whose members replace files already there (o+), beside a
//   file of the user's that the archive does not hold; the same answered
//   at the overwrite query; and e with a list file into a new destination;
// - a self-extracting archive with a packed archive comment, a file
//   comment and a packed authenticity record;
// - an old-format archive with packed, stored and encrypted members;
// - a multi-volume set with members split across volumes, one of them
//   replacing an existing file (y), and a solid set of which two members
//   are extracted.
// Every run must end with one of dezok's statuses and messages, leave no
// "$ZOK$_" file and no partial output, and keep the files that were there
// before unless the user asked for them to be replaced.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dezok/archive/format.h"
#include "tests/support/harness.h"
#include "writer/authenticity.h"
#include "writer/comments.h"
#include "writer/volumes.h"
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

Bytes Noise(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// 150 KB whose last 40 KB repeat bytes from 110 KB back: only a window
// above 64 KB reaches them.
Bytes FarRepeat() {
  Bytes b = Noise(110000, 7);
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

WriterMember Encrypted(WriterMember m, const char* password) {
  m.password = password;
  return m;
}

const char* const kPassword = "SECRET";

// Host name of a member file: "\" separates folders in the archive, "/" on
// the host.
std::string HostName(const std::string& member) {
  std::string host = member;
  for (char& c : host) c = c == '\\' ? '/' : c;
  return host;
}

// One extraction to sweep: the files placed before the run, the command
// line, and what a complete run leaves.
struct Scenario {
  std::map<std::string, std::string> before;   // host name -> content
  std::vector<std::string> args;
  std::map<std::string, std::string> outputs;  // member file (host name) -> its content
  std::vector<std::string> contents;           // of every member, written or not
  // Outputs that the undisturbed run declines at the overwrite query; a
  // run whose answers fall differently may write them.
  std::vector<std::string> declined;
  std::string input;  // keys for the queries; none: standard input is the null device
};

// The member files of `members` as outputs, but for those named in `skip`.
void AddOutputs(Scenario* s, const std::vector<WriterMember>& members, const std::vector<std::string>& skip = {}) {
  for (const WriterMember& w : members) {
    s->contents.push_back(Str(w.data));
    bool skipped = w.dictionaryCode == 7;
    for (const std::string& name : skip) skipped = skipped || w.name == name;
    if (!skipped) s->outputs[HostName(w.name)] = Str(w.data);
  }
}

// The solid mixed archive; KEPT.TXT is there before and kept by o-.
Scenario MixedScenario() {
  std::vector<WriterMember> members;
  members.push_back(Packed("A15.TXT", Text(9000, 1), 15));
  members.push_back(Packed("B15.TXT", Text(7000, 2), 15));
  members.push_back(Encrypted(Packed("SECRET.TXT", Text(6000, 3), 20), kPassword));
  members.push_back(Packed("FAR.BIN", FarRepeat(), 20, 2));
  members.push_back(StoredMember("STORED.TXT", "stored as it is"));
  members.push_back(DirectoryMember("SUB"));
  members.push_back(Packed("SUB\\IN.TXT", Text(3000, 4), 20));
  members.push_back(StoredMember("KEPT.TXT", "from the archive"));
  ArchiveLayout layout;
  layout.archiveFlags = ArchiveSolid;
  Scenario s;
  s.before["MIXED.ZOK"] = Str(BuildArchive(layout, members));
  s.before["KEPT.TXT"] = "the user's own file";
  s.args = {"x", "-o-", std::string("-p") + kPassword, "MIXED", "*.*", "SUB\\*.*"};
  AddOutputs(&s, members, {"KEPT.TXT"});
  return s;
}

// The mixed archive tested: the member list and the window's slots still
// go to temporary files, but no output is made.
Scenario TestedScenario() {
  const Scenario mixed = MixedScenario();
  Scenario s;
  s.before = mixed.before;
  s.args = {"t", std::string("-p") + kPassword, "MIXED"};
  s.contents = mixed.contents;
  return s;
}

// Members that replace existing files with o+: OLD.TXT is longer than its
// member, STORED.TXT shorter, so that a replacement not truncated, or cut
// short, shows. OWN.TXT is not in the archive. NEW.TXT needs the large
// window, for which the member list moves to its temporary file.
Scenario OverwriteScenario() {
  std::vector<WriterMember> members;
  members.push_back(Packed("NEW.TXT", Text(5000, 11), 20, 1));  // a 128 KB window
  members.push_back(Packed("OLD.TXT", Text(4000, 12), 15));
  members.push_back(Packed("SUB\\DEEP.TXT", Text(2000, 13), 20));
  members.push_back(StoredMember("STORED.TXT", Text(1500, 14)));
  Scenario s;
  s.before["OVER.ZOK"] = Str(BuildArchive(ArchiveLayout{}, members));
  s.before["OLD.TXT"] = Str(Text(7000, 21));
  s.before["STORED.TXT"] = "the user's short file";
  s.before["OWN.TXT"] = "the user's own file";
  s.args = {"x", "-o+", "OVER.ZOK"};
  AddOutputs(&s, members);
  return s;
}

// e into a destination two folders deep, made on the way, the members
// named in a list file; STORED.TXT beside the archive is not touched.
Scenario ListedScenario() {
  const Scenario overwrite = OverwriteScenario();
  Scenario s;
  s.before["OVER.ZOK"] = overwrite.before.at("OVER.ZOK");
  s.before["NAMES.LST"] = "NEW.TXT\r\n  SUB\\DEEP.TXT STORED.TXT\r\n";
  s.before["STORED.TXT"] = "the user's short file";
  s.args = {"e", "-y", "OVER.ZOK", "@NAMES.LST", "OUT\\TO\\"};
  s.contents = overwrite.contents;
  for (const char* name : {"NEW.TXT", "STORED.TXT"}) s.outputs[std::string("OUT/TO/") + name] = overwrite.outputs.at(name);
  s.outputs["OUT/TO/DEEP.TXT"] = overwrite.outputs.at("SUB/DEEP.TXT");
  return s;
}

// The overwrite query, answered from the keyboard: Yes for OLD.TXT, No
// for STORED.TXT. A failure that brings a query of its own (a new file
// said to exist) shifts the answers; the end of the keys cancels (255).
Scenario AskedScenario() {
  Scenario s = OverwriteScenario();
  s.args = {"x", "OVER.ZOK"};
  s.input = "yn";
  s.declined = {"STORED.TXT"};
  return s;
}

// Everything that reads beside the members: a self-extracting module to
// search past, a packed archive comment with colour sequences, a stored
// file comment, and a packed authenticity record over the whole file.
Scenario DecoratedScenario() {
  std::vector<WriterMember> members;
  members.push_back(Packed("FIRST.TXT", Text(4000, 61), 20));
  WriterMember noted = Packed("NOTED.TXT", Text(2500, 62), 15);
  CommentLayout fileComment;
  fileComment.text = "a note on this member\r\n";
  SetFileComment(&noted, fileComment, WriterFormat::kCurrent);
  members.push_back(noted);
  members.push_back(StoredMember("PLAIN.TXT", Text(800, 63)));
  ArchiveLayout layout;
  layout.sfxModule = MakeSfxModule(6000, false);
  CommentLayout comment;
  comment.text = "\x1b[1;33mWelcome\x1b[0m to the archive\r\n" + Str(Text(600, 64));
  comment.method = '3';
  SetArchiveComment(&layout, comment);
  ArchiveImage image;
  BeginArchive(&image, layout);
  for (const WriterMember& m : members) AddMember(&image, m);
  AuthenticityLayout av;
  av.packed = true;
  SignArchive(&image, av);
  Scenario s;
  s.before["DECO.EXE"] = Str(image.bytes);
  s.before["OWN.TXT"] = "the user's own file";
  s.args = {"x", "DECO.EXE"};
  AddOutputs(&s, members);
  return s;
}

// An old-format archive: version-1.3 packed members (one encrypted with the
// version-1.3 cipher), stored ones (one encrypted), one in a folder;
// SECRET.TXT replaces an existing file (o+).
Scenario OldFormatScenario() {
  std::vector<WriterMember> members;
  members.push_back(Packed("PACKED.TXT", Text(6000, 31), 13));
  members.push_back(Encrypted(Packed("SECRET.TXT", Text(4000, 32), 13), kPassword));
  members.push_back(StoredMember("STORED.TXT", Text(1200, 33)));
  members.push_back(Encrypted(StoredMember("HIDDEN.BIN", Noise(900, 34)), kPassword));
  members.push_back(Packed("SUB\\IN.TXT", Text(2500, 35), 13));
  ArchiveLayout layout;
  layout.format = WriterFormat::kOld;
  Scenario s;
  s.before["OLD.ZOK"] = Str(BuildArchive(layout, members));
  s.before["SECRET.TXT"] = "the user's older secret";
  s.before["OWN.TXT"] = "the user's own file";
  s.args = {"x", "-o+", std::string("-p") + kPassword, "OLD.ZOK"};
  AddOutputs(&s, members);
  return s;
}

// A volume set on a fixed disk (the next volume is found without asking):
// a packed member over three volumes, an encrypted stored one across a
// change, and a member after them. SPLIT.TXT replaces an existing file (y).
Scenario VolumeScenario() {
  std::vector<WriterMember> members;
  members.push_back(StoredMember("FIRST.TXT", "before the split"));
  members.push_back(Packed("SPLIT.TXT", Text(12000, 41), 20));
  members.push_back(Encrypted(StoredMember("CROSS.BIN", Noise(1500, 42)), kPassword));
  members.push_back(Packed("LAST.TXT", Text(2000, 43), 15));
  VolumeSetLayout layout;
  layout.firstName = "SET.ZOK";
  layout.capacity = 600;
  const VolumeSet set = BuildVolumeSet(layout, members);
  Scenario s;
  for (size_t i = 0; i < set.names.size(); ++i) s.before[set.names[i]] = Str(set.volumes[i]);
  s.before["SPLIT.TXT"] = "the user's older split file";
  s.before["OWN.TXT"] = "the user's own file";
  s.args = {"x", "-y", std::string("-p") + kPassword, "SET.ZOK"};
  AddOutputs(&s, members);
  return s;
}

// A solid set: every member goes on from the one before, across volumes;
// two named members are written (PART3.TXT over an existing file), the
// others are decoded only for the solid state ("Skipping").
Scenario SolidVolumeScenario() {
  std::vector<WriterMember> members;
  for (int i = 0; i < 5; ++i) {
    WriterMember m = Packed("PART" + std::to_string(i) + ".TXT", Text(3000 + 500 * i, 50 + i), i == 2 ? 15 : 20);
    if (i > 0 && m.neededVersion > 15) m.flags |= FileSolid;
    members.push_back(m);
  }
  VolumeSetLayout layout;
  layout.archive.archiveFlags = ArchiveSolid;
  layout.firstName = "SOLID.ZOK";
  layout.capacity = 500;
  const VolumeSet set = BuildVolumeSet(layout, members);
  Scenario s;
  for (size_t i = 0; i < set.names.size(); ++i) s.before[set.names[i]] = Str(set.volumes[i]);
  s.before["PART3.TXT"] = "the user's older part";
  s.before["OWN.TXT"] = "the user's own file";
  s.args = {"x", "-o+", "SOLID.ZOK", "PART1.TXT", "PART3.TXT"};
  AddOutputs(&s, members, {"PART0.TXT", "PART2.TXT", "PART4.TXT"});
  return s;
}

enum class Kind : uint8_t { kMixed, kTested, kOverwrite, kListed, kAsked, kDecorated, kOldFormat, kVolumes, kSolidVolumes };

const Scenario& ScenarioOf(Kind kind) {
  static const Scenario mixed = MixedScenario();
  static const Scenario tested = TestedScenario();
  static const Scenario overwrite = OverwriteScenario();
  static const Scenario listed = ListedScenario();
  static const Scenario asked = AskedScenario();
  static const Scenario decorated = DecoratedScenario();
  static const Scenario oldFormat = OldFormatScenario();
  static const Scenario volumes = VolumeScenario();
  static const Scenario solidVolumes = SolidVolumeScenario();
  switch (kind) {
    case Kind::kMixed: return mixed;
    case Kind::kTested: return tested;
    case Kind::kOverwrite: return overwrite;
    case Kind::kListed: return listed;
    case Kind::kAsked: return asked;
    case Kind::kDecorated: return decorated;
    case Kind::kOldFormat: return oldFormat;
    case Kind::kVolumes: return volumes;
    case Kind::kSolidVolumes: break;
  }
  return solidVolumes;
}

struct Machine {
  const char* what;
  std::map<std::string, std::string> env;
};

// Memory for one conventional block of the large window and no expanded
// memory: the window's older slots go to the temporary file; the member
// list spills to its own. With expanded memory the slots take EMS pages.
const Machine kFileMachine = {"file", {{"ZOK_MEMORY", "150000"}, {"ZOK_EMS", "none"}}};
const Machine kEmsMachine = {"ems", {{"ZOK_MEMORY", "150000"}}};
// A machine of the usual size: the small windows stay in memory.
const Machine kPlainMachine = {"plain", {}};

struct SweepCase {
  const char* what;  // the extraction
  Kind scenario;
  const char* call;  // the call kind of ZOK_FAIL
  Machine machine;
  // The DOS error the call fails with (access denied), or "short": a read
  // returns half the bytes asked.
  const char* error = "5";
};

// Errors that take their own ways: a volume not found, a new file that
// exists already.
const char* const kFileNotFound = "2";
const char* const kFileExists = "80";
const char* const kShortRead = "short";

const char* const kFileCalls[] = {"open",  "create", "createnew", "read",  "write",
                                  "seek",  "close",  "delete",    "mkdir", "settime"};
const char* const kEmsCalls[] = {"emsalloc", "emsmap", "emsfree"};

std::vector<SweepCase> Sweeps() {
  std::vector<SweepCase> cases;
  for (const char* call : kFileCalls) cases.push_back({"mixed", Kind::kMixed, call, kFileMachine});
  for (const char* call : kEmsCalls) cases.push_back({"mixed", Kind::kMixed, call, kEmsMachine});
  cases.push_back({"mixed", Kind::kMixed, "createnew", kFileMachine, kFileExists});
  for (const char* call : kFileCalls) cases.push_back({"tested", Kind::kTested, call, kFileMachine});
  for (const char* call : kFileCalls) cases.push_back({"overwrite", Kind::kOverwrite, call, kPlainMachine});
  cases.push_back({"overwrite", Kind::kOverwrite, "createnew", kPlainMachine, kFileExists});
  for (const char* call : kFileCalls) cases.push_back({"listed", Kind::kListed, call, kPlainMachine});
  for (const char* call : {"create", "createnew", "write", "close"}) {
    cases.push_back({"asked", Kind::kAsked, call, kPlainMachine});
  }
  cases.push_back({"asked", Kind::kAsked, "createnew", kPlainMachine, kFileExists});
  for (const char* call : kFileCalls) cases.push_back({"decorated", Kind::kDecorated, call, kPlainMachine});
  for (const char* call : kFileCalls) cases.push_back({"old", Kind::kOldFormat, call, kPlainMachine});
  for (const char* call : kFileCalls) cases.push_back({"volumes", Kind::kVolumes, call, kPlainMachine});
  cases.push_back({"volumes", Kind::kVolumes, "open", kPlainMachine, kFileNotFound});
  for (const char* call : kFileCalls) cases.push_back({"solidvolumes", Kind::kSolidVolumes, call, kPlainMachine});
  cases.push_back({"solidvolumes", Kind::kSolidVolumes, "open", kPlainMachine, kFileNotFound});
  cases.push_back({"mixed", Kind::kMixed, "read", kFileMachine, kShortRead});
  cases.push_back({"overwrite", Kind::kOverwrite, "read", kPlainMachine, kShortRead});
  cases.push_back({"old", Kind::kOldFormat, "read", kPlainMachine, kShortRead});
  cases.push_back({"decorated", Kind::kDecorated, "read", kPlainMachine, kShortRead});
  cases.push_back({"volumes", Kind::kVolumes, "read", kPlainMachine, kShortRead});
  return cases;
}

// Every file under the directory, host names ("SUB/IN.TXT"); folders are
// not listed.
void ListFiles(const ProgramDir& dir, const std::string& folder, std::vector<std::string>* files) {
  for (const std::string& name : dir.List(folder)) {
    const std::string path = folder.empty() ? name : folder + "/" + name;
    if (dir.IsDirectory(path)) {
      ListFiles(dir, path, files);
    } else {
      files->push_back(path);
    }
  }
}

bool IsTempName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return path.compare(slash == std::string::npos ? 0 : slash + 1, 6, "$ZOK$_") == 0;
}

// "<label><name padded to 56>", as the member lines show it.
std::string MemberLine(const char* label, const std::string& name) {
  char line[160];
  std::snprintf(line, sizeof line, "%s%-56s", label, name.c_str());
  return line;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The checks of one run whose host calls fail as `rule` says. Returns
// true when the run went exactly as the undisturbed one.
bool CheckRun(const SweepCase& c, const RunResult& baseline, const std::string& rule) {
  const Scenario& s = ScenarioOf(c.scenario);
  ProgramDir dir;
  for (const auto& [name, content] : s.before) dir.Write(name, content);
  RunOptions o;
  o.args = s.args;
  o.env = c.machine.env;
  o.env["ZOK_FAIL"] = rule;
  o.input = s.input;
  o.noInput = s.input.empty();
  const RunResult r = dir.Run("dezok", o);
  SCOPED_TRACE(rule + "\n" + r.out);
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "");  // no sanitizer or host complaint
  // dezok's statuses: warnings (1), fatal errors (2), broken members (3),
  // write errors (5), open errors (6), memory (8); a query cancelled (255).
  EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2 || r.status == 3 || r.status == 5 ||
              r.status == 6 || r.status == 8 || (r.status == 255 && !s.input.empty()))
      << r.status;
  if (r.status != 0) {
    EXPECT_NE(r.out, baseline.out);  // the failure was reported
  }
  if (r.status == 5) {
    EXPECT_TRUE(Contains(r.out, "Write error\r\nProgram aborted"));
  }
  if (r.status == 8) {
    EXPECT_TRUE(Contains(r.out, "Not enough memory"));
  }

  // Failing the clean-up's own delete or close may leave what it could not
  // remove (a temporary file, a partly written output); nothing else may
  // suffer.
  const bool cleanUpMayFail = std::string(c.call) == "delete" || std::string(c.call) == "close";
  // A short read is no error: a header read short is reported broken and
  // delivered all the same, so a member may come out under a cut name;
  // whatever it writes must still be a whole member.
  const bool headersMayBreak = std::string(c.error) == kShortRead;
  std::vector<std::string> files;
  ListFiles(dir, "", &files);
  for (const std::string& name : files) {
    if (IsTempName(name)) {
      EXPECT_TRUE(cleanUpMayFail) << "temporary file left: " << name;
    } else if (s.before.count(name) == 0 && s.outputs.count(name) == 0) {
      bool whole = false;
      for (const std::string& content : s.contents) whole = whole || dir.Read(name) == content;
      EXPECT_TRUE(headersMayBreak && whole) << "unexpected file " << name;
    }
  }
  for (const auto& [name, content] : s.before) {
    if (s.outputs.count(name) == 0) {
      EXPECT_TRUE(dir.Read(name) == content) << "changed: " << name;
    }
  }
  // A member file: until its member line shows, nothing has been created,
  // and what was there is untouched. From then on it is gone (a broken or
  // unfinished new member is deleted), holds the whole member, or, where
  // it replaces a file, still holds that file as it was; once reported Ok
  // it must be there (but a failed close may lose it, as the clean-up
  // deletes an output it could not close).
  for (const auto& [name, content] : s.outputs) {
    std::string member = name;
    for (char& ch : member) ch = ch == '/' ? '\\' : ch;
    const bool reached = Contains(r.out, MemberLine(" Extracting  ", member));
    const bool ok = Contains(r.out, MemberLine(" Extracting  ", member) + " Ok") ||
                    Contains(r.out, MemberLine("     ...     ", member) + " Ok");
    const auto old = s.before.find(name);
    if (!reached) {
      if (old == s.before.end()) {
        EXPECT_FALSE(dir.Exists(name)) << "created without its member line: " << name;
      } else {
        EXPECT_TRUE(dir.Read(name) == old->second) << "changed before its member was reached: " << name;
      }
    } else if (!cleanUpMayFail) {
      if (dir.Exists(name)) {
        // A file being replaced keeps its old contents until the new one
        // is complete.
        const bool kept = old != s.before.end() && dir.Read(name) == old->second;
        EXPECT_TRUE(dir.Read(name) == content || kept) << "partial output " << name;
      } else {
        EXPECT_FALSE(ok) << "lost after Ok: " << name;
      }
    }
  }
  return r.status == 0 && r.out == baseline.out;
}

void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << c.what << ", " << c.call << " error " << c.error << " on " << c.machine.what;
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EveryFailingCallEndsCleanly) {
  const SweepCase& c = GetParam();
  const Scenario& s = ScenarioOf(c.scenario);
  ProgramDir clean;
  for (const auto& [name, content] : s.before) clean.Write(name, content);
  RunOptions options;
  options.args = s.args;
  options.env = c.machine.env;
  options.input = s.input;
  options.noInput = s.input.empty();
  const RunResult baseline = clean.Run("dezok", options);
  ASSERT_EQ(baseline.status, 0) << baseline.out;
  ASSERT_EQ(baseline.err, "");
  for (const auto& [name, content] : s.outputs) {
    bool declined = false;
    for (const std::string& d : s.declined) declined = declined || d == name;
    ASSERT_TRUE(clean.Read(name) == (declined ? s.before.at(name) : content)) << name;
  }

  // A single failure may be absorbed (a create or an open is retried); the
  // sweep ends once failing this call and every later one changes nothing:
  // the calls are used up, or what is left of them is harmless to fail.
  int n = 1;
  for (; n <= 600; ++n) {
    const std::string rule = std::string(c.call) + ":" + std::to_string(n) + ":" + c.error;
    if (CheckRun(c, baseline, rule) && CheckRun(c, baseline, rule + ":always")) break;
    if (HasFailure()) break;
  }
  EXPECT_LE(n, 600) << "calls of " << c.call << " not used up";
  std::printf("%s, %s error %s on %s: %d injection points swept\n", c.what, c.call, c.error, c.machine.what, n - 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultSweep, ::testing::ValuesIn(Sweeps()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           const SweepCase& c = info.param;
                           return std::string(c.what) + "_" + c.call + "_" + c.error + "_" +
                                  c.machine.what;
                         });

}  // namespace
