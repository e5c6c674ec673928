// Another user who can write to the destination swaps one of its folders
// for a link to a folder of ours, again and again, while dezok extracts
// into it: nothing outside the destination is created, rewritten or
// deleted, in every overwrite mode and with members that fail their check.
// And an output name that is a hard link of a file elsewhere has its name
// replaced, never the file's contents.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"
#include "writer/writer.h"

namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

bool IsLinkAt(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

constexpr int kMembers = 2000;
constexpr int kRunsPerMode = 2;

std::string MemberName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%05d.TXT", i);
  return name;
}

// Members SUB\Fnnnnn.TXT and SUB\DEEP\Fnnnnn.TXT; every tenth fails its
// check (a wrong CRC in its header).
Bytes RaceArchive() {
  std::vector<WriterMember> members;
  for (int i = 0; i < kMembers; ++i) {
    const std::string folder = i % 4 == 3 ? "SUB\\DEEP\\" : "SUB\\";
    const std::string content = "member " + std::to_string(i) + " from the archive";
    WriterMember m = StoredMember(folder + MemberName(i), content);
    if (i % 10 == 7) {
      m.prePacked = true;
      m.packed = m.data;
      m.unpackedSize = static_cast<uint32_t>(m.data.size());
      m.dataCrc = 0x12345678;
    }
    members.push_back(m);
  }
  return BuildArchive(ArchiveLayout{}, members);
}

// Every file below `folder` (host names), with its contents; links are not
// followed.
void Picture(const ProgramDir& dir, const std::string& folder, std::map<std::string, std::string>* out) {
  for (const std::string& name : dir.List(folder)) {
    const std::string path = folder + "/" + name;
    if (IsLinkAt(dir.HostPath(path))) {
      (*out)[path] = "(link)";
    } else if (dir.IsDirectory(path)) {
      Picture(dir, path, out);
    } else {
      (*out)[path] = dir.Read(path);
    }
  }
}

struct ModeCase {
  const char* what;
  std::vector<std::string> switches;
  std::string keys;  // typed at the overwrite query
};

const ModeCase kModes[] = {
    {"y", {"-y"}, ""},
    {"o_plus", {"-o+"}, ""},
    {"o_minus", {"-o-"}, ""},
    {"asked_All", {}, "a"},
    {"asked_Yes_each", {}, std::string(kMembers, 'y')},
    {"kept_broken", {"-y", "-kb"}, ""},
};

class SwappedDestinationFolder : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SwappedDestinationFolder, NothingOutsideTheDestinationChanges) {
  const ModeCase& c = GetParam();
  const std::string archive = Str(RaceArchive());
  for (int run = 0; run < kRunsPerMode; ++run) {
    ProgramDir dir;
    dir.Write("R.ZOK", archive);
    // The sentinel holds files of the members' names, and a folder DEEP
    // like the destination's; half of the destination's files exist
    // already, so that every mode has something to replace.
    for (int i = 0; i < kMembers; ++i) {
      const std::string folder = i % 4 == 3 ? "/DEEP/" : "/";
      dir.Write("SENTINEL" + folder + MemberName(i), "sentinel " + std::to_string(i));
      if (i % 2 == 0) dir.Write("DEST/SUB" + folder + MemberName(i), "older " + std::to_string(i));
    }
    std::map<std::string, std::string> sentinel;
    Picture(dir, "SENTINEL", &sentinel);
    ASSERT_EQ(symlink("../SENTINEL", dir.HostPath("DEST/LINK").c_str()), 0);

    // DEST/SUB and the link DEST/LINK trade places in one step, over and
    // over: at any moment DEST/SUB is the folder or a link to the sentinel.
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    const std::string a = dir.HostPath("DEST/SUB");
    const std::string b = dir.HostPath("DEST/LINK");
    std::thread swapper([&] {
      while (!stop.load()) {
        if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) swaps.fetch_add(1);
      }
    });
    RunOptions o;
    o.args = c.switches;
    o.args.insert(o.args.end(), {"x", "R.ZOK", "DEST\\"});
    o.input = c.keys;
    o.noInput = c.keys.empty();
    o.killAfterSeconds = 30;
    const RunResult r = dir.Run("dezok", o);
    stop.store(true);
    swapper.join();
    // Put the folder back where it belongs for the checks.
    if (IsLinkAt(a)) {
      ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
    }

    SCOPED_TRACE(std::string(c.what) + " run " + std::to_string(run));
    EXPECT_GT(swaps.load(), 0);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.status == 1 || r.status == 3) << r.status;
    std::map<std::string, std::string> after;
    Picture(dir, "SENTINEL", &after);
    EXPECT_TRUE(after == sentinel) << "the sentinel changed: " << after.size() << " files, " << sentinel.size()
                                   << " before";
    // Whatever did land in the destination is a whole member or an older
    // file, and no temporary file is left.
    std::map<std::string, std::string> written;
    Picture(dir, "DEST", &written);
    for (const auto& [name, content] : written) {
      if (name == "DEST/LINK") continue;
      EXPECT_EQ(name.find("$ZOK$_"), std::string::npos) << name;
      EXPECT_TRUE(content.rfind("member ", 0) == 0 || content.rfind("older ", 0) == 0) << name;
    }
  }
}

// DEST/H.TXT is a second name of ELSEWHERE/H.TXT. Replacing it gives the
// name a new file: the other name keeps its contents, and the new file
// keeps the old one's permissions.
TEST(HardLink, TheOtherNameKeepsItsContents) {
  for (const char* overwrite : {"-y", "-o+"}) {
    ProgramDir dir;
    dir.Write("ELSEWHERE/H.TXT", "the other name's contents");
    dir.MakeDirectory("DEST");
    ASSERT_EQ(chmod(dir.HostPath("ELSEWHERE/H.TXT").c_str(), 0640), 0);
    ASSERT_EQ(link(dir.HostPath("ELSEWHERE/H.TXT").c_str(), dir.HostPath("DEST/H.TXT").c_str()), 0);
    dir.Write("H.ZOK", Str(BuildArchive(ArchiveLayout{}, {StoredMember("H.TXT", "from the archive")})));
    const RunResult r = dir.Run("dezok", {overwrite, "x", "H.ZOK", "DEST\\"});
    EXPECT_EQ(r.status, 0) << overwrite << r.out;
    EXPECT_EQ(dir.Read("DEST/H.TXT"), "from the archive") << overwrite;
    EXPECT_EQ(dir.Read("ELSEWHERE/H.TXT"), "the other name's contents") << overwrite;
    struct stat st;
    ASSERT_EQ(stat(dir.HostPath("DEST/H.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << overwrite;
    EXPECT_EQ(st.st_nlink, 1u) << overwrite;
    EXPECT_EQ(dir.List("DEST"), std::vector<std::string>{"H.TXT"});
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SwappedDestinationFolder, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.what); });

}  // namespace
