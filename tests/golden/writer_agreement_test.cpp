// The reference decoder reads what our writer packs today: every member of
// the golden set, built afresh, decodes to the writer's input, and so do
// the packed comment and the authenticity records. (The golden
// files themselves are held to fixed contents in golden_test.cpp.)
#include <gtest/gtest.h>

#include "tests/golden/golden_archives.h"

namespace {

TEST(ReferenceAndWriter, EveryGoldenMemberBuiltAfreshDecodesToItsInput) {
  for (const GoldenArchive& a : GoldenArchives()) {
    const Bytes archive = BuildGolden(a);
    const std::vector<zokref::Bytes> contents = ReferenceContents(archive, "Golden key");
    ASSERT_EQ(contents.size(), a.members.size()) << a.fileName;
    for (size_t i = 0; i < contents.size(); ++i)
      EXPECT_TRUE(contents[i] == a.members[i].data) << a.fileName << " member " << i;
    const zokref::Bytes comment = ReferenceOldComment(archive);
    EXPECT_EQ(std::string(comment.begin(), comment.end()), a.packedComment) << a.fileName;
    const zokref::Bytes record = ReferenceAuthenticityRecord(archive);
    if (a.signedArchive) {
      ASSERT_EQ(record.size(), 305u) << a.fileName;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 65), a.av.archiveText) << a.fileName;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 145), a.av.creatorText) << a.fileName;
    } else {
      EXPECT_TRUE(record.empty()) << a.fileName;
    }
  }
}

}  // namespace
