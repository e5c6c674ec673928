// The reference decoder reads what our writer packs today: every member of
// the golden set, built afresh, decodes to the writer's input. (The golden
// files themselves are held to fixed contents in golden_test.cpp.)
#include <gtest/gtest.h>

#include "tests/golden/golden_archives.h"

namespace {

TEST(ReferenceAndWriter, EveryGoldenMemberBuiltAfreshDecodesToItsInput) {
  for (const GoldenArchive& a : GoldenArchives()) {
    const Bytes archive = BuildArchive(a.spec, a.members);
    const std::vector<zokref::Bytes> contents = ReferenceContents(archive, "Golden key");
    ASSERT_EQ(contents.size(), a.members.size()) << a.fileName;
    for (size_t i = 0; i < contents.size(); ++i)
      EXPECT_TRUE(contents[i] == a.members[i].data) << a.fileName << " member " << i;
  }
}

}  // namespace
