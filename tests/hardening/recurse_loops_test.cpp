// Directory loops under the switch r: an archive search through a tree
// that holds symbolic links to an ancestor, to the folder itself and to the
// drive's root ends, and finds each real archive exactly once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/extract_e2e/e2e.h"
#include "tests/hardening/edge_run.h"
#include "writer/writer.h"

namespace {

// The order matters to the tests: element 0 is the one archive outside TOP\SUB, and the reversed
// list is the order in which testing must visit them.
const std::vector<std::string> kArchives = {"TOP\\A.ZOK", "TOP\\SUB\\B.ZOK", "TOP\\SUB\\DEEP\\C.ZOK"};

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class RecurseLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& name : kArchives) {
      std::string host = name;
      for (char& c : host) c = c == '\\' ? '/' : c;
      const Bytes bytes = BuildArchive(ArchiveLayout{}, {StoredMember("M.TXT", "member of " + name)});
      dir_.Write(host, std::string(bytes.begin(), bytes.end()));
    }
    // A relative target resolves from the folder holding the link, so "../.." in TOP/SUB/DEEP
    // leads to TOP.
    ASSERT_EQ(symlink("../..", dir_.HostPath("TOP/SUB/DEEP/UP").c_str()), 0);  // an ancestor
    ASSERT_EQ(symlink(".", dir_.HostPath("TOP/SUB/SELF").c_str()), 0);         // itself
    ASSERT_EQ(symlink(dir_.HostPath("TOP").c_str(), dir_.HostPath("TOP/SUB/DEEP/ABS").c_str()), 0);
    ASSERT_EQ(symlink("..", dir_.HostPath("TOP/HOME").c_str()), 0);  // the drive's root
  }

  ProgramDir dir_;
};

TEST_F(RecurseLoops, ListingFindsEachArchiveOnce) {
  for (const char* mask : {"TOP\\*.ZOK", "*.ZOK", "TOP\\SUB\\*.*"}) {
    SCOPED_TRACE(mask);
    const RunResult r = RunGuarded(dir_, {"l", "-r", mask});
    EXPECT_EQ(r.status, 0) << r.out;
    // A search starting at TOP\SUB must not report TOP\A.ZOK, although UP and ABS below it both
    // lead back to TOP.
    const bool all = std::string(mask).find("SUB") == std::string::npos;
    for (const std::string& name : kArchives) {
      const bool expected = all || name != kArchives[0];
      EXPECT_EQ(Count(r.out, "Archive " + name + "\r\n"), expected ? 1u : 0u) << name << r.out;
    }
    // The total catches an archive reported again under a path through a link, such as
    // TOP\SUB\SELF\B.ZOK, which the counts by exact name would miss.
    EXPECT_EQ(Count(r.out, " Archive "), all ? 3u : 2u) << r.out;
  }
}

TEST_F(RecurseLoops, TestingVisitsEachArchiveOnceInReverseOrderOfDiscovery) {
  const auto before = FolderPicture(dir_);
  const RunResult r = RunGuarded(dir_, {"t", "-r", "*.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  // Each line must start beyond the previous one, so the offsets have to rise in the order C.ZOK,
  // B.ZOK, A.ZOK. A missing line gives npos, which passes this comparison, but the count before it
  // fails.
  size_t last = 0;
  for (auto it = kArchives.rbegin(); it != kArchives.rend(); ++it) {
    const std::string line = "Testing archive " + *it + "\r\n";
    EXPECT_EQ(Count(r.out, line), 1u) << *it << r.out;
    const size_t at = r.out.find(line);
    EXPECT_GT(at, last) << *it;
    last = at;
  }
  // Every archive holds one M.TXT, so a fourth line would mean an archive was tested twice.
  EXPECT_EQ(Count(r.out, MemberLine("Testing     ", "M.TXT")), 3u) << r.out;
  EXPECT_TRUE(Contains(r.out, "All OK"));
  EXPECT_EQ(FolderPicture(dir_), before);
}

}  // namespace
