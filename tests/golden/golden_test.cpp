// The golden archives of tests/golden/data against fixed expectations.
//
// The table below was computed once, from the committed files, by the
// reference decoder (tests/golden/tool prints it); a changed file or table
// is a deliberate act. The archives are files, not the writer's output of
// the day, so a decoder change that the packer mirrors still fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/golden/golden_archives.h"
#include "tests/support/harness.h"

namespace {

struct GoldenMember {
  const char* archive;
  const char* name;
  size_t size;
  uint32_t crc;
  uint64_t fnv;
};

// Reference decoder, from the committed files.
const GoldenMember kExpected[] = {
    {"V15SOLID.ZOK", "TEXT1.TXT", 30000, 0xC6E28168, 0xBF13372CB047D138},
    {"V15SOLID.ZOK", "TEXT2.TXT", 9000, 0xC6610E3C, 0x8974747BDD88A56D},
    {"V15SOLID.ZOK", "NOISE.BIN", 700, 0x27B49C57, 0xB0D4F63067B48D60},
    {"V20SMALL.ZOK", "ALL.TXT", 40000, 0x26E032F3, 0xF4A29555C3C0FA51},
    {"V20SMALL.ZOK", "NEXT.TXT", 64000, 0x66819462, 0x750695AB6B478D31},
    {"V20LARGE.ZOK", "FAR.TXT", 156000, 0xEDBFBB5C, 0xBB83C78FA0E64C05},
    {"AUDIO.ZOK", "SOUND.RAW", 20000, 0x58215873, 0x40376B02AAD36C77},
    {"CIPHERS.ZOK", "V13.TXT", 5000, 0x4A032CFC, 0xF1757844A561CE21},
    {"CIPHERS.ZOK", "V15.TXT", 5000, 0x1D4EFFA0, 0x597CD108A67BE2DB},
    {"CIPHERS.ZOK", "V20.TXT", 5000, 0xB4F31B75, 0xA35FE5112E0252C5},
};
const char* const kArchives[] = {"V15SOLID.ZOK", "V20SMALL.ZOK", "V20LARGE.ZOK", "AUDIO.ZOK", "CIPHERS.ZOK"};
const char* const kPassword = "Golden key";

zokref::Bytes ReadGolden(const std::string& name) {
  std::ifstream in(std::string(ZOK_GOLDEN_DIR) + "/" + name, std::ios::binary);
  return zokref::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void ExpectMember(const GoldenMember& g, const zokref::Bytes& got, const std::string& how) {
  EXPECT_EQ(got.size(), g.size) << how << " " << g.archive << " " << g.name;
  EXPECT_EQ(zokref::Crc32(got), g.crc) << how << " " << g.archive << " " << g.name;
  EXPECT_EQ(Fnv1a64(got), g.fnv) << how << " " << g.archive << " " << g.name;
}

TEST(GoldenArchives, ReferenceDecoderReproducesTheExpectations) {
  for (const char* archive : kArchives) {
    const zokref::Bytes bytes = ReadGolden(archive);
    ASSERT_FALSE(bytes.empty()) << archive;
    const std::vector<ArchivedMember> members = ReadArchivedMembers(bytes);
    const std::vector<zokref::Bytes> contents = ReferenceContents(bytes, kPassword);
    size_t checked = 0;
    for (const GoldenMember& g : kExpected) {
      if (std::string(g.archive) != archive) continue;
      ASSERT_LT(checked, contents.size()) << archive;
      EXPECT_EQ(members[checked].name, g.name);
      // The header's check agrees too: the files are what the writer made.
      EXPECT_EQ(members[checked].dataCrc, g.crc) << g.name;
      ExpectMember(g, contents[checked], "reference");
      ++checked;
    }
    EXPECT_EQ(checked, contents.size()) << archive;
  }
}

class GoldenExtract : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenExtract, DezokExtractsTheExpectedBytes) {
  const std::string archive = GetParam();
  const zokref::Bytes bytes = ReadGolden(archive);
  ASSERT_FALSE(bytes.empty()) << archive;
  ProgramDir dir;
  dir.Write(archive, std::string(bytes.begin(), bytes.end()));
  const RunResult r = dir.Run("dezok", {"x", "-y", std::string("-p") + kPassword, archive});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("All OK"), std::string::npos) << r.out;
  for (const GoldenMember& g : kExpected) {
    if (g.archive != archive) continue;
    const std::string out = dir.Read(g.name);
    ExpectMember(g, zokref::Bytes(out.begin(), out.end()), "dezok x");
  }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenExtract, ::testing::ValuesIn(kArchives),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* p = info.param; *p != '\0' && *p != '.'; ++p) name += *p;
                           return name;
                         });

}  // namespace
