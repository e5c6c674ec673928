// `dezok x` on archives our writer builds around generated groups (members
// stored pre-packed, some enciphered by the reference cipher) extracts
// every member byte for byte as the generator meant.
#include <gtest/gtest.h>

#include <string>

#include "tests/differential/group_archive.h"
#include "tests/support/harness.h"

namespace {

// One run of seeds, from `first` up to but not including `first + count`. `window` has no effect
// for version 15, whose generator takes only the seed.
struct ArchiveSeeds {
  const char* name;
  uint8_t version;
  streamgen::Window window;
  uint32_t first;
  uint32_t count;
};

streamgen::Stream Generate(const ArchiveSeeds& a, uint32_t seed) {
  return a.version == 15 ? streamgen::GenerateV15(seed) : streamgen::GenerateV20(seed, a.window);
}

// GoogleTest finds this by argument type and prints it for a failing parameter. The last seed is
// shown inclusively: first 20 and count 20 give "seeds 20-39".
void PrintTo(const ArchiveSeeds& a, std::ostream* os) {
  *os << a.name << " seeds " << a.first << "-" << a.first + a.count - 1;
}

class ExtractGenerated : public ::testing::TestWithParam<ArchiveSeeds> {};

TEST_P(ExtractGenerated, EveryMemberComesOutAsGenerated) {
  const ArchiveSeeds& a = GetParam();
  for (uint32_t seed = a.first; seed < a.first + a.count; ++seed) {
    const streamgen::Stream s = Generate(a, seed);
    // The seed also picks the cipher, so each run of 20 mixes all three cases: seed 0 is plain,
    // seed 1 uses cipher 1, seed 2 uses cipher 2, seed 3 is plain again.
    const GroupArchive archive = BuildGroupArchive(s, static_cast<int>(seed % 3));
    // A new folder for each seed, because member names repeat from archive to archive; a file left
    // by the seed before could otherwise pass for one that was not extracted.
    ProgramDir dir;
    dir.Write("G.ZOK", std::string(archive.bytes.begin(), archive.bytes.end()));
    std::vector<std::string> args = {"x"};
    if (!archive.password.empty()) args.push_back("-p" + archive.password);
    args.push_back("G.ZOK");
    const RunResult r = dir.Run("dezok", args);
    const std::string where = std::string(a.name) + " seed " + std::to_string(seed) + " (" + s.profile + ", " +
                              std::to_string(archive.encipheredMembers) + " enciphered)";
    EXPECT_EQ(r.status, 0) << where << "\n" << r.out;
    for (size_t i = 0; i < s.members.size(); ++i) {
      const std::string got = dir.Read(archive.names[i]);
      const std::string want(s.members[i].expected.begin(), s.members[i].expected.end());
      // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the whole
      // binary contents.
      EXPECT_TRUE(got == want) << where << ", member " << i << ": " << got.size() << " bytes, not " << want.size();
    }
    // The members of a failing seed are all reported, then the run ends, so the first bad seed is
    // not buried under later ones.
    if (testing::Test::HasFailure()) return;
  }
}

const ArchiveSeeds kArchiveSeeds[] = {
    {"V20Window64K", 20, streamgen::Window::k64K, 0, 20},
    {"V20Window64K", 20, streamgen::Window::k64K, 20, 20},
    {"V20PagedWindow", 20, streamgen::Window::kLarge, 0, 20},
    {"V20PagedWindow", 20, streamgen::Window::kLarge, 20, 20},
    {"V15", 15, streamgen::Window::k64K, 0, 20},
    {"V15", 15, streamgen::Window::k64K, 20, 20},
};

INSTANTIATE_TEST_SUITE_P(Seeds, ExtractGenerated, ::testing::ValuesIn(kArchiveSeeds),
                         [](const ::testing::TestParamInfo<ArchiveSeeds>& info) {
                           // Rows share a name, so the first seed is added to keep the test names
                           // unique: V15_0 and V15_20.
                           return std::string(info.param.name) + "_" + std::to_string(info.param.first);
                         });

}  // namespace
