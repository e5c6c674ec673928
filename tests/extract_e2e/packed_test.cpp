// Packed members through the extraction loop: each decoder is chosen by the
// member's version, solid archives are decoded in order with the members
// before a selected one shown as Skipping and never written, and an
// encrypted packed member is deciphered before decoding.
#include <gtest/gtest.h>

#include <string>

#include "tests/extract_e2e/e2e.h"
#include "writer/compress_v15.h"
#include "writer/compress_v20.h"
#include "writer/encrypt.h"

namespace {

// Compresses generated text with the writer's two compressors, wraps the results as ready-packed
// members and checks that dezok restores the text. Packed fills in the header from the plain
// content, and SolidMembers chains several members into one stream, where each depends on the data
// before it. The solid tests use that dependence: a member can come out right only if the earlier
// ones were decoded, even when they are not written. The remaining tests add a cipher on top of
// the compression and a larger dictionary.
std::string Text(int seed, size_t size) {
  std::string s;
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "archive ", "member ", "window\n"};
  // The term i * 7 vanishes modulo 7, so the index is (seed * 3 + i / 5) % 7 and each word comes
  // five times in a row. Seed 1 starts at index 3 with "delta ", then moves on to "archive ".
  for (size_t i = 0; s.size() < size; ++i) s += words[(i * 7 + size_t(seed) * 3 + i / 5) % 7];
  s.resize(size);
  return s;
}

WriterMember Packed(const std::string& name, const std::string& content, uint8_t version, const Bytes& packed,
                    uint16_t flags) {
  WriterMember m;
  m.name = name;
  m.prePacked = true;
  m.packed = packed;
  m.unpackedSize = uint32_t(content.size());
  m.dataCrc = FormatCrc32(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  m.method = '3';
  m.neededVersion = version;
  m.flags = flags;
  return m;
}

// Three members of one solid stream, packed by the decoder generation
// `version` (15 or 20).
std::vector<WriterMember> SolidMembers(uint8_t version, const std::vector<std::string>& contents) {
  std::vector<WriterMember> members;
  // Must outlive the loop: it carries the V20 history from member to member. CompressV15 gets no
  // such object, hence the reset before the first member.
  CompressV20State state;
  ResetV15Compressor();
  for (size_t i = 0; i < contents.size(); ++i) {
    const Bytes data = ToBytes(contents[i]);
    const bool solid = i > 0;
    Bytes packed = version == 15 ? CompressV15(data, solid)
                                 : CompressV20(data.data(), data.size(), CompressV20Options{}, &state, solid);
    // Names follow the index, so i = 1 gives B.TXT. Just version 20 marks its later members with
    // FileSolid; for version 15 the archive flag alone tells that the stream is solid.
    members.push_back(Packed(std::string(1, char('A' + i)) + ".TXT", contents[i], version, packed,
                             version == 20 && solid ? FileSolid : 0));
  }
  return members;
}

class SolidArchive : public ::testing::TestWithParam<uint8_t> {};

TEST_P(SolidArchive, MembersBeforeTheSelectedOneAreSkippedNotWritten) {
  ProgramDir dir;
  const std::vector<std::string> contents = {Text(1, 30000), Text(2, 20000), Text(3, 10000)};
  ArchiveLayout layout;
  layout.archiveFlags = ArchiveSolid;
  WriteArchive(dir, "S.ZOK", SolidMembers(GetParam(), contents), layout);

  // B.TXT was packed against the text of A.TXT, so its content can match only if A.TXT was decoded
  // on the way.
  const RunResult one = dir.Run("dezok", {"x", "S.ZOK", "B.TXT"});
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_TRUE(Contains(one.out, MemberLine("Skipping    ", "A.TXT", false) + MemberLine("Extracting  ", "B.TXT")));
  EXPECT_FALSE(Contains(one.out, "C.TXT"));  // the only named member is done
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"B.TXT", "S.ZOK"}));
  EXPECT_EQ(dir.Read("B.TXT"), contents[1]);

  const RunResult all = dir.Run("dezok", {"t", "S.ZOK"});
  EXPECT_EQ(all.status, 0) << all.out;
  EXPECT_TRUE(Contains(all.out, MemberLine("Testing     ", "C.TXT") + Crlf("\n All OK")));

  // A member declined at the overwrite query is still decoded for the next.
  const RunResult declined = dir.Run("dezok", {"x", "-o-", "S.ZOK"});
  EXPECT_EQ(declined.status, 0) << declined.out;
  EXPECT_TRUE(Contains(declined.out, MemberLine("Skipping    ", "B.TXT", false)));
  EXPECT_EQ(dir.Read("C.TXT"), contents[2]);
}
INSTANTIATE_TEST_SUITE_P(Packed, SolidArchive, ::testing::Values(uint8_t{15}, uint8_t{20}));

// Each cipher in front of the decoder its version selects.
class EncryptedPacked : public ::testing::TestWithParam<uint8_t> {};

TEST_P(EncryptedPacked, DecipheredThenDecoded) {
  const uint8_t version = GetParam();
  ProgramDir dir;
  const std::string content = Text(4, 50000);
  const Bytes data = ToBytes(content);
  ResetV15Compressor();
  // Version 13 has no compressor of its own here and shares the V15 one, so it differs from 15 by
  // the cipher alone.
  Bytes packed = version <= 15 ? CompressV15(data, false) : CompressV20(data.data(), data.size(), CompressV20Options{});
  // Enciphering has to follow compression, the reverse of the order in which the extractor undoes
  // them.
  EncryptMember(packed, version, "key");
  WriteArchive(dir, "E.ZOK", {Packed("E.TXT", content, version, packed, FileEncrypted)});
  const RunResult r = dir.Run("dezok", {"x", "-pkey", "E.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("E.TXT"), content);
  // The password differs from the right one in its last letter only, and the run must still report
  // an error.
  const RunResult wrong = dir.Run("dezok", {"t", "-pkex", "E.ZOK"});
  EXPECT_EQ(wrong.status, 3) << wrong.out;
}
INSTANTIATE_TEST_SUITE_P(Packed, EncryptedPacked, ::testing::Values(uint8_t{13}, uint8_t{15}, uint8_t{20}));

TEST(Packed, LargeDictionaryMember) {
  ProgramDir dir;
  const std::string content = Text(5, 300000);
  const Bytes data = ToBytes(content);
  CompressV20Options options;
  // The same value, 1048576 bytes, goes to the compressor and into the member's flags; the two
  // must agree, since the header is what describes the dictionary to the extractor.
  options.dictionaryBytes = 1u << 20;
  WriteArchive(dir, "L.ZOK", {Packed("L.TXT", content, 20, CompressV20(data.data(), data.size(), options),
                                     DictionaryFlagsV20(options.dictionaryBytes))});
  const RunResult r = dir.Run("dezok", {"x", "L.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("L.TXT"), content);
}

}  // namespace
