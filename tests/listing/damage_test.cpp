// Listing archives with seeded random damage: every run ends normally, in
// time, with the run's final line break; the seed is in every message.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/harness.h"
#include "writer/writer.h"

namespace {

// Builds one good archive in each format, damages copies of it and lists them, judging how a run
// ends and not what it lists. The sample mixes stored members, a member comment, a directory entry
// and an archive comment, so that damage can land in different structures.
Bytes Sample(WriterFormat format) {
  ArchiveLayout layout;
  layout.format = format;
  layout.archiveComment = "comment";
  std::vector<WriterMember> members;
  for (int i = 0; i < 6; ++i) {
    members.push_back(StoredMember("DIR/FILE" + std::to_string(i) + ".TXT", std::string(50 + i * 13, 'a' + i)));
  }
  members[2].comment = "note";
  members[4] = DirectoryMember("DIR");
  return BuildArchive(layout, members);
}

TEST(ListingDamage, RandomBytesAndCutsNeverStopTheRun) {
  ProgramDir dir;
  for (WriterFormat format : {WriterFormat::kCurrent, WriterFormat::kOld}) {
    const Bytes good = Sample(format);
    for (uint32_t seed = 1; seed <= 24; ++seed) {
      std::mt19937 rng(seed);
      Bytes bad = good;
      const int flips = 1 + static_cast<int>(rng() % 6);
      // Two writes may hit the same byte or store the value already there, so fewer bytes than
      // `flips` can change.
      for (int i = 0; i < flips; ++i) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
      // The remainder can be 0, so a cut may leave an empty file.
      if (seed % 3 == 0) bad.resize(rng() % bad.size());
      dir.Write("D.ZOK", std::string(bad.begin(), bad.end()));
      for (const char* command : {"l", "v"}) {
        RunOptions options;
        options.args = {command, "d.zok"};
        options.killAfterSeconds = 30;
        const RunResult r = dir.Run("dezok", options);
        const std::string what = std::string(command) + " seed " + std::to_string(seed) +
                                 (format == WriterFormat::kOld ? " old" : " current");
        EXPECT_FALSE(r.killed) << what;
        EXPECT_EQ(r.status, 0) << what << r.out;
        EXPECT_EQ(r.err, "") << what;
        // Output under two bytes is compared whole, as size() - 2 would wrap and make substr
        // throw.
        EXPECT_EQ(r.out.substr(r.out.size() >= 2 ? r.out.size() - 2 : 0), "\r\n") << what;
      }
    }
  }
}

}  // namespace
