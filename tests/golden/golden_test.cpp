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

// Checks the golden archives along two paths against one table of expected sizes and hashes. The
// first test decodes each archive in process with the reference decoder; the second runs dezok on
// a copy in a scratch folder and reads back what it wrote. Both walk the table, keep the rows of
// the current archive and send comment and authenticity rows to checks of their own. In the first
// test the ordinary rows are matched to members by position, so their order in the table must be
// the order in the archive.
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
    {"V15PATHS.ZOK", "PATHS1.TXT", 80000, 0x82CC66FE, 0x78C1203C13DA0BC7},
    {"V15PATHS.ZOK", "PATHS2.TXT", 12000, 0xF5DE730E, 0xED3CBE2041A532AB},
    {"V20SMALL.ZOK", "ALL.TXT", 40000, 0x26E032F3, 0xF4A29555C3C0FA51},
    {"V20SMALL.ZOK", "NEXT.TXT", 64000, 0x66819462, 0x750695AB6B478D31},
    {"V20LARGE.ZOK", "FAR.TXT", 156000, 0xEDBFBB5C, 0xBB83C78FA0E64C05},
    {"AUDIO.ZOK", "SOUND.RAW", 20000, 0x58215873, 0x40376B02AAD36C77},
    {"OLDCMT.ZOK", "(comment)", 1445, 0xCAB0850D, 0xBDFA063596DC7E11},
    {"OLDCMT.ZOK", "OLD.TXT", 6000, 0xFDC08D01, 0xF410F4C118483C0C},
    {"AVV15.ZOK", "(authenticity)", 305, 0xDC67B099, 0x120B369D4FCCE467},
    {"AVV15.ZOK", "SIGNED.TXT", 3000, 0x181D69DA, 0x6671B9542721739C},
    {"AVV20.ZOK", "(authenticity)", 305, 0xAA0E6B60, 0xF254427B2315BCFD},
    {"AVV20.ZOK", "SIGNED.TXT", 3000, 0x62585BAA, 0xF5228B04A8FCA50B},
    {"CIPHERS.ZOK", "V13.TXT", 5000, 0x4A032CFC, 0xF1757844A561CE21},
    {"CIPHERS.ZOK", "V15.TXT", 5000, 0x1D4EFFA0, 0x597CD108A67BE2DB},
    {"CIPHERS.ZOK", "V20.TXT", 5000, 0xB4F31B75, 0xA35FE5112E0252C5},
};
// An archive with rows above but missing here would go unchecked, since both tests start from this
// list.
const char* const kArchives[] = {"V15SOLID.ZOK", "V15PATHS.ZOK", "V20SMALL.ZOK", "V20LARGE.ZOK", "AUDIO.ZOK",
                                 "OLDCMT.ZOK",   "AVV15.ZOK",    "AVV20.ZOK",    "CIPHERS.ZOK"};
// Given for every archive, encrypted or not. The tool that prints the table carries the same text
// as a literal, so the two must change together.
const char* const kPassword = "Golden key";

// A file that cannot be opened gives an empty result, not an error, so callers assert that there
// are bytes before indexing them.
zokref::Bytes ReadGolden(const std::string& name) {
  std::ifstream in(std::string(ZOK_GOLDEN_DIR) + "/" + name, std::ios::binary);
  return zokref::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void ExpectMember(const GoldenMember& g, const zokref::Bytes& got, const std::string& how) {
  EXPECT_EQ(got.size(), g.size) << how << " " << g.archive << " " << g.name;
  EXPECT_EQ(zokref::Crc32(got), g.crc) << how << " " << g.archive << " " << g.name;
  EXPECT_EQ(Fnv1a64(got), g.fnv) << how << " " << g.archive << " " << g.name;
}

bool IsCommentRow(const GoldenMember& g) { return std::string(g.name) == kCommentRow; }
bool IsAuthenticityRow(const GoldenMember& g) { return std::string(g.name) == kAuthenticityRow; }

// Little-endian: bytes 78 56 34 12 give 0x12345678. Each byte is widened to unsigned before the
// shift, so a top byte of 0x80 or more does not overflow a signed int. There is no bounds check;
// at + 3 must lie inside b.
uint32_t Le32At(const zokref::Bytes& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// The record's archive text (offset 65, zero-terminated within 80 bytes).
std::string RecordArchiveText(const zokref::Bytes& record) {
  std::string text;
  // The limit 145 is 65 + 80, which ends a text that fills its field without a zero.
  for (size_t i = 65; i < 145 && record[i] != 0; ++i) text += static_cast<char>(record[i]);
  return text;
}

TEST(GoldenArchives, ReferenceDecoderReproducesTheExpectations) {
  for (const char* archive : kArchives) {
    const zokref::Bytes bytes = ReadGolden(archive);
    ASSERT_FALSE(bytes.empty()) << archive;
    const bool oldFormat = bytes[0] == 'Z' && bytes[1] == 'Q';
    const std::vector<ArchivedMember> members = ReadArchivedMembers(bytes);
    const std::vector<zokref::Bytes> contents = ReferenceContents(bytes, kPassword);
    // Counts ordinary rows only and doubles as the index into members and contents; the special
    // rows leave it alone.
    size_t checked = 0;
    for (const GoldenMember& g : kExpected) {
      if (std::string(g.archive) != archive) continue;
      if (IsCommentRow(g)) {
        ExpectMember(g, ReferenceOldComment(bytes), "reference");
        continue;
      }
      if (IsAuthenticityRow(g)) {
        const zokref::Bytes record = ReferenceAuthenticityRecord(bytes);
        ExpectMember(g, record, "reference");
        // Must stop the test on a wrong size, because the record is read at a fixed offset below.
        ASSERT_EQ(record.size(), 305u);
        // The block's recordCrc (avPosition + 10) and the record's check
        // over every byte before the block (record offset 31).
        const uint32_t avPosition = Le32At(bytes, 7 + 9);
        EXPECT_EQ(Le32At(bytes, avPosition + 10), zokref::Crc32(record)) << archive;
        // avPosition serves as the length here, so the block itself stays out of the sum.
        EXPECT_EQ(Le32At(record, 31), zokref::UpdateCrc32(0xFFFFFFFFu, bytes.data(), avPosition)) << archive;
        continue;
      }
      // A surplus row ends the test here instead of indexing past the decoded members.
      ASSERT_LT(checked, contents.size()) << archive;
      EXPECT_EQ(members[checked].name, g.name);
      // The header's check agrees too: the files are what the writer made.
      const zokref::Bytes& got = contents[checked];
      // Old-format headers hold a different sum, started at 0, so the table's CRC-32 applies only
      // to the newer format.
      EXPECT_EQ(members[checked].dataCrc, oldFormat ? zokref::UpdateOldSum(0, got.data(), got.size()) : g.crc)
          << g.name;
      ExpectMember(g, got, "reference");
      ++checked;
    }
    // Catches a decoded member that has no row: V15SOLID.ZOK has three ordinary rows, so a fourth
    // member would fail here.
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
    if (IsAuthenticityRow(g)) {
      EXPECT_NE(r.out.find(" Verifying authenticity information ...  Ok"), std::string::npos) << r.out;
      const std::string text = RecordArchiveText(ReferenceAuthenticityRecord(bytes));
      // With an empty text the search below would accept a bare " Archive ".
      EXPECT_FALSE(text.empty());
      EXPECT_NE(r.out.find(" Archive " + text), std::string::npos) << r.out;
      continue;
    }
    if (IsCommentRow(g)) {
      // Shown unchanged on standard output, after the banner.
      const zokref::Bytes text = ReferenceOldComment(bytes);
      // Comes before the search because an empty text would be found in any output.
      ASSERT_EQ(text.size(), g.size);
      EXPECT_NE(r.out.find(std::string(text.begin(), text.end())), std::string::npos) << r.out;
      continue;
    }
    const std::string out = dir.Read(g.name);
    ExpectMember(g, zokref::Bytes(out.begin(), out.end()), "dezok x");
  }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenExtract, ::testing::ValuesIn(kArchives),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           // Test names may not contain a dot, so V15SOLID.ZOK becomes V15SOLID;
                           // archive names must therefore differ before the dot.
                           for (const char* p = info.param; *p != '\0' && *p != '.'; ++p) name += *p;
                           return name;
                         });

}  // namespace
