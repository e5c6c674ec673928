// Packed archive comments with seeded random damage: every run ends
// normally and in time, lists its member, and never shows more than the
// comment's size. The seed is in every message.
#include <random>
#include <string>

#include "tests/comments/comments_e2e.h"

namespace {

using comments_test::AfterBanner;
using comments_test::Comment;
using comments_test::RunDezok;
using comments_test::Save;
using comments_test::SplitAt;

TEST(CommentDamage, DamagedPackedCommentsNeverStopTheRun) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the comment\r\n";
  struct Kind {
    const char* what;
    WriterFormat format;
    uint8_t version;
  };
  const Kind kinds[] = {{"2.0", WriterFormat::kCurrent, 20}, {"1.5", WriterFormat::kCurrent, 15},
                        {"old", WriterFormat::kOld, 15}};
  ProgramDir dir;
  for (const Kind& kind : kinds) {
    ArchiveLayout layout;
    layout.format = kind.format;
    SetArchiveComment(&layout, Comment(text, '3', kind.version));
    // The comment follows the main header (after the marker in the current
    // format); its packed stream follows the comment's own framing.
    const bool old = kind.format == WriterFormat::kOld;
    const size_t commentStart = old ? 7 : 7 + 13;
    const size_t streamStart = commentStart + (old ? 4 : 13);
    const size_t streamEnd = commentStart + layout.archiveCommentBytes.size();
    const Bytes good = BuildArchive(layout, {StoredMember("A.TXT", "alpha")});
    int reported = 0;  // runs that showed the broken-comment message
    for (uint32_t seed = 1; seed <= 16; ++seed) {
      std::mt19937 rng(seed);
      Bytes bad = good;
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < flips; ++i) {
        bad[streamStart + rng() % (streamEnd - streamStart)] = static_cast<uint8_t>(rng());
      }
      Save(dir, "D.ZOK", bad);
      const RunResult r = RunDezok(dir, {"l", "d.zok"});
      const std::string what = std::string(kind.what) + " seed " + std::to_string(seed);
      EXPECT_FALSE(r.killed) << what;
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_EQ(r.err, "") << what;
      const auto split = SplitAt(AfterBanner(r), "\r\n Archive D.ZOK");
      EXPECT_NE(split.fromTitle.find("A.TXT"), std::string::npos) << what;
      EXPECT_LE(split.beforeTitle.size(), text.size() + 2 + std::string("\r\nComment broken - skipped").size()) << what;
      if (kind.format == WriterFormat::kCurrent && split.beforeTitle != "\r\n" + text) {
        EXPECT_EQ(split.beforeTitle, "\r\n\r\nComment broken - skipped") << what;
      }
      if (split.beforeTitle.find("Comment broken - skipped") != std::string::npos) ++reported;
    }
    // The damage reaches the stream: the current format's check reports it.
    if (!old) {
      EXPECT_GT(reported, 8) << kind.what;
    }
  }
}

}  // namespace
