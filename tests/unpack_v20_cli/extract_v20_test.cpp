// Version-2.0 members through dezok: extract, test and print, encrypted
// members, solid archives, the large window in every kind of storage, and
// its temporary file after a fatal error and a user break.
#include <gtest/gtest.h>
#include <signal.h>

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "writer/volumes.h"
#include "writer/writer.h"

namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes Text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ", "archive ", "member ", "window ", "of ", "a ", "decoder ",
                                       "table ", "and ", "volume ", "DOS ", "memory ", "\r\n", "solid "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const char* w = kWords[rng() % 14];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(n);
  return out;
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

Bytes Stereo(size_t frames) {
  Bytes out;
  for (size_t i = 0; i < frames; ++i) {
    const int l = static_cast<int>(8000 * std::sin(i * 0.0627)), r = static_cast<int>(6000 * std::sin(i * 0.0411 + 1));
    for (int v : {l, r}) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return out;
}

// 1.3 MB whose end repeats its first 300 KB from 1 MB back.
const Bytes& FarRepeats() {
  static const Bytes far = [] {
    Bytes b = Random(300000, 1);
    const Bytes head = b;
    const Bytes mid = Text(700000, 2);
    b.insert(b.end(), mid.begin(), mid.end());
    b.insert(b.end(), head.begin(), head.end());
    return b;
  }();
  return far;
}

WriterMember Packed(const std::string& name, const Bytes& data, uint8_t dictionaryCode = 0, int channels = 0) {
  WriterMember m;
  m.name = name;
  m.data = data;
  m.method = '3';
  m.neededVersion = 20;
  m.dictionaryCode = dictionaryCode;
  m.channels = channels;
  return m;
}

bool HasTempFile(const ProgramDir& dir) {
  for (const std::string& n : dir.List())
    if (n.rfind("$ZOK$_", 0) == 0) return true;
  return false;
}
int TempFileCount(const ProgramDir& dir) {
  int n = 0;
  for (const std::string& f : dir.List()) n += f.rfind("$ZOK$_", 0) == 0 ? 1 : 0;
  return n;
}

// The process of the program running in `dir` (its working directory).
int ProgramIn(const std::string& dir) {
  DIR* proc = opendir("/proc");
  int found = 0;
  while (dirent* e = readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    char link[4096];
    const std::string cwd = "/proc/" + std::to_string(pid) + "/cwd";
    const ssize_t n = readlink(cwd.c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, static_cast<size_t>(n)) == dir) found = pid;
  }
  closedir(proc);
  return found;
}

// Packed members of each kind extract, test and print to their original.
TEST(PackedMembers, ExtractTestAndPrint) {
  std::vector<WriterMember> members = {
      Packed("TEXT.TXT", Text(150000, 3)),
      Packed("RANDOM.BIN", Random(70000, 4)),
      Packed("EMPTY.TXT", {}),
      Packed("SOUND.RAW", Stereo(30000), 0, 2),
      Packed("FAR.BIN", FarRepeats(), 4),
      Packed("AFTER.TXT", Text(90000, 5)),  // 64 KB dictionary, but the large window ran
  };
  members[0].exerciseAllSymbols = true;
  ProgramDir dir;
  dir.Write("A.ZOK", Str(BuildArchive(ArchiveLayout{}, members)));
  RunResult x = dir.Run("dezok", {"x", "a"});
  EXPECT_EQ(x.status, 0) << x.out;
  for (const WriterMember& m : members) EXPECT_TRUE(dir.Read(m.name) == Str(m.data)) << m.name;
  EXPECT_FALSE(HasTempFile(dir));
  RunResult t = dir.Run("dezok", {"t", "a"});
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("All OK"), std::string::npos);
  RunResult p = dir.Run("dezok", {"p", "a", "RANDOM.BIN"});
  EXPECT_EQ(p.status, 0);
  EXPECT_NE(p.out.find(Str(members[1].data)), std::string::npos);
}

// Encrypted members: the version-2.0 block cipher for version 20, the
// version-1.3 stream cipher for 16 to 19, which this decoder also decodes.
TEST(PackedMembers, EncryptedOnesDecrypt) {
  std::vector<WriterMember> members;
  for (uint8_t version : {20, 17, 16}) {
    WriterMember m = Packed("V" + std::to_string(version) + ".TXT", Text(40000 + version, version));
    m.neededVersion = version;
    m.password = "Secret";
    members.push_back(m);
  }
  ProgramDir dir;
  dir.Write("A.ZOK", Str(BuildArchive(ArchiveLayout{}, members)));
  RunResult x = dir.Run("dezok", {"x", "-pSecret", "a"});
  EXPECT_EQ(x.status, 0) << x.out;
  for (const WriterMember& m : members) EXPECT_TRUE(dir.Read(m.name) == Str(m.data)) << m.name;
  RunResult wrong = dir.Run("dezok", {"t", "-pOther", "a"});
  EXPECT_EQ(wrong.status, 3);
}

// A solid archive: every member continues the stream, with a move to the
// large window in the middle and a table change after a member's last byte.
TEST(PackedMembers, SolidChainAcrossBothWindows) {
  ArchiveLayout archive;
  archive.archiveFlags = ArchiveSolid;
  const Bytes base = Text(80000, 7);
  std::vector<WriterMember> members = {
      Packed("ONE.TXT", base),
      Packed("TWO.TXT", Bytes(base.begin() + 100, base.begin() + 30000)),
      Packed("THREE.RAW", Stereo(8000), 0, 4),
      Packed("FOUR.BIN", FarRepeats(), 2),
      Packed("FIVE.TXT", Text(50000, 7)),
  };
  for (size_t i = 0; i < members.size(); ++i) {
    members[i].exerciseAllSymbols = true;
    if (i > 0) members[i].flags = FileSolid;
  }
  const std::string image = Str(BuildArchive(archive, members));
  ProgramDir dir;
  dir.Write("S.ZOK", image);
  RunResult x = dir.Run("dezok", {"x", "s"});
  EXPECT_EQ(x.status, 0) << x.out;
  for (const WriterMember& m : members) EXPECT_TRUE(dir.Read(m.name) == Str(m.data)) << m.name;
  // Extracting only the last member still decodes the ones before it.
  ProgramDir only;
  only.Write("S.ZOK", image);
  RunResult o = only.Run("dezok", {"x", "s", "FIVE.TXT"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_TRUE(only.Read("FIVE.TXT") == Str(members[4].data));
  EXPECT_FALSE(only.Exists("ONE.TXT"));
}

struct StorageCase {
  const char* what;
  std::map<std::string, std::string> env;
  std::vector<std::string> switches;
  int tempFilesWhileRunning;  // the spilled member list, plus the slots' file
};

// The same large member with the machine's memory and EMS forcing each kind
// of slot storage: conventional blocks, then EMS pages or the temporary
// file. The count of temporary files while the archive is open shows which.
const StorageCase kStorage[] = {
    {"blocks_then_ems", {}, {}, 1},
    {"blocks_then_file_without_driver", {{"ZOK_EMS", "none"}}, {}, 2},
    {"blocks_then_file_with_ems_off", {}, {"-ems-"}, 2},
    {"one_block_then_ems", {{"ZOK_MEMORY", "150000"}}, {}, 1},
    {"one_block_then_file", {{"ZOK_MEMORY", "150000"}, {"ZOK_EMS", "none"}}, {}, 2},
    {"ems_runs_out", {{"ZOK_MEMORY", "150000"}, {"ZOK_EMS", "262144"}}, {}, 2},
};

class SlotStorage : public ::testing::TestWithParam<StorageCase> {};

TEST_P(SlotStorage, SameOutputAndNoFileLeft) {
  const StorageCase& c = GetParam();
  const std::vector<WriterMember> members = {Packed("FAR.BIN", FarRepeats(), 4), Packed("NEXT.TXT", Text(5000, 1))};
  ProgramDir dir;
  dir.Write("A.ZOK", Str(BuildArchive(ArchiveLayout{}, members)));
  dir.Write("NEXT.TXT", "old");  // its overwrite query pauses the run
  RunOptions o;
  o.args = {"x"};
  o.args.insert(o.args.end(), c.switches.begin(), c.switches.end());
  o.args.push_back("a");
  o.env = c.env;
  int seen = -1;
  o.steps = {{"Overwrite", [&] { seen = TempFileCount(dir); }, "y"}};
  RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(seen, c.tempFilesWhileRunning);
  EXPECT_TRUE(dir.Read("FAR.BIN") == Str(members[0].data));
  EXPECT_TRUE(dir.Read("NEXT.TXT") == Str(members[1].data));
  EXPECT_FALSE(HasTempFile(dir));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlotStorage, ::testing::ValuesIn(kStorage),
                         [](const auto& info) { return std::string(info.param.what); });

// A user break while the slots' file exists: status 255, no file left.
TEST(LargeWindow, UserBreakLeavesNoTemporaryFile) {
  const std::vector<WriterMember> members = {Packed("FAR.BIN", FarRepeats(), 4), Packed("NEXT.TXT", Text(5000, 1))};
  ProgramDir dir;
  dir.Write("A.ZOK", Str(BuildArchive(ArchiveLayout{}, members)));
  dir.Write("NEXT.TXT", "old");
  RunOptions o;
  o.args = {"x", "a"};
  o.env = {{"ZOK_EMS", "none"}};
  bool hadFiles = false;
  o.steps = {{"Overwrite", [&] {
                hadFiles = TempFileCount(dir) == 2;
                const int pid = ProgramIn(dir.Path());
                ASSERT_NE(pid, 0);
                kill(pid, SIGINT);
              },
              ""}};
  RunResult r = dir.Run("dezok", o);
  EXPECT_TRUE(hadFiles);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("Control-Break pressed"), std::string::npos);
  EXPECT_FALSE(HasTempFile(dir));
}

// A write failure while the slots live in the temporary file: "Write
// error", status 5, and the file is gone.
TEST(LargeWindow, FatalErrorLeavesNoTemporaryFile) {
  const std::vector<WriterMember> members = {Packed("FAR.BIN", FarRepeats(), 4)};
  ProgramDir dir;
  dir.Write("A.ZOK", Str(BuildArchive(ArchiveLayout{}, members)));
  RunOptions o;
  o.args = {"x", "a"};
  o.env = {{"ZOK_EMS", "none"}, {"ZOK_MEMORY", "150000"}, {"ZOK_FAIL", "write:12:28"}};
  RunResult r = dir.Run("dezok", o);
  EXPECT_EQ(r.status, 5) << r.out;
  EXPECT_NE(r.out.find("Write error"), std::string::npos);
  EXPECT_FALSE(HasTempFile(dir));
  EXPECT_FALSE(dir.Exists("FAR.BIN"));
}

// Too little memory for a block of slot 0: "Not enough memory", status 8.
// The 64 KB window still fits in EMS with that little memory.
TEST(LargeWindow, NeedsOneConventionalBlock) {
  ProgramDir dir;
  dir.Write("L.ZOK", Str(BuildArchive(ArchiveLayout{}, {Packed("FAR.BIN", Text(200000, 1), 1)})));
  dir.Write("S.ZOK", Str(BuildArchive(ArchiveLayout{}, {Packed("SMALL.TXT", Text(200000, 1))})));
  RunOptions o;
  o.env = {{"ZOK_MEMORY", "100000"}};
  o.args = {"x", "l"};
  RunResult large = dir.Run("dezok", o);
  EXPECT_EQ(large.status, 8) << large.out;
  EXPECT_NE(large.out.find("Not enough memory"), std::string::npos);
  EXPECT_FALSE(HasTempFile(dir));
  o.env = {{"ZOK_MEMORY", "50000"}};
  o.args = {"x", "s"};
  RunResult small = dir.Run("dezok", o);
  EXPECT_EQ(small.status, 0) << small.out;
  EXPECT_TRUE(dir.Read("SMALL.TXT") == Str(Text(200000, 1)));
}

// Damaged packed data shows as a CRC failure, status 3, in both windows.
TEST(PackedMembers, DamagedDataFailsItsCheck) {
  for (uint8_t code : {0, 2}) {
    std::mt19937 rng(77 + code);
    const Bytes good = BuildArchive(ArchiveLayout{}, {Packed("T.TXT", Text(120000, 9), code)});
    for (int round = 0; round < 4; ++round) {
      Bytes bad = good;
      const size_t at = good.size() - 1 - rng() % (good.size() / 2);
      bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
      if (round == 3) bad.resize(good.size() - 2000);  // cut short
      ProgramDir dir;
      dir.Write("D.ZOK", Str(bad));
      RunResult r = dir.Run("dezok", {"t", "d"});
      EXPECT_EQ(r.status, 3) << "code " << int(code) << " round " << round << "\n" << r.out;
      EXPECT_FALSE(r.killed);
    }
  }
}

// Once a large member has spilled the member list to the work drive, a
// missing next volume on that drive cannot be asked for; without the large
// member the list stays in memory and the message is the plain one.
TEST(LargeWindow, SpilledListKeepsTheDisk) {
  for (const bool large : {true, false}) {
    const std::vector<WriterMember> members = {Packed("FIRST.TXT", Text(200000, 4), large ? 1 : 0),
                                               StoredMember("PART.TXT", Text(20000, 5))};
    VolumeSetLayout set;
    set.firstName = "A.ZOK";
    set.capacity = 1 << 30;
    const size_t whole = BuildVolumeSet(set, members).volumes[0].size();
    set.capacity = whole - 5000;  // the stored member goes on in A.Z00
    const VolumeSet volumes = BuildVolumeSet(set, members);
    ASSERT_EQ(volumes.names.size(), 2u);
    ProgramDir dir;
    dir.Write("A.ZOK", Str(volumes.volumes[0]));
    RunResult r = dir.Run("dezok", {"x", "a"});
    const bool refused = r.out.find("Cannot find volume A.Z00. Cannot change disk with temporary files") !=
                         std::string::npos;
    EXPECT_EQ(refused, large) << r.out;
    EXPECT_NE(r.out.find("Cannot find volume A.Z00"), std::string::npos) << r.out;
    EXPECT_TRUE(dir.Read("FIRST.TXT") == Str(members[0].data));
    EXPECT_FALSE(HasTempFile(dir));
  }
}

}  // namespace
