// Archives from the writer, packed and encrypted in every way it can,
// extracted by dezok: each member comes back byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "writer/writer.h"

namespace {

// The same size and seed give the same text on every run, since the generator's sequence is fixed
// by the C++ standard.
std::string Text(size_t size, uint32_t seed) {
  // Words from a small vocabulary, so that the compressors find matches.
  static const char* kWords[] = {"alpha ", "bravo ", "charlie ", "delta\n", "echo ", "foxtrot ", "golf\t"};
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < size) out += kWords[rng() % 7];
  // The loop stops at the first word that reaches the size, so the end of that word is cut off. A
  // size of 0 gives an empty string.
  out.resize(size);
  return out;
}

std::string MemberName(size_t i) {
  std::string name = "F";
  name.append(std::to_string(i)).append(".TXT");
  return name;
}

// One way of packing, applied to all the members of an archive. An empty password means no
// encryption, and what also becomes the test's name.
struct RoundTripCase {
  const char* what;
  WriterFormat format;
  uint16_t archiveFlags;
  uint8_t method;
  uint8_t version;
  uint8_t dictionaryCode;
  uint16_t memberFlags;  // FileSolid for version-2.0 chains
  const char* password;
};

// The two solid rows differ in how the chain is marked: version 1.5 sets only the archive's flag,
// version 2.0 also marks the members. Dictionary code 2 stands for 65536 << 2 bytes, a 256 KB
// window.
const RoundTripCase kCases[] = {
    {"stored", WriterFormat::kCurrent, 0, '0', 20, 0, 0, ""},
    {"version 1.5 packed", WriterFormat::kCurrent, 0, '3', 15, 0, 0, ""},
    {"version 1.5 solid", WriterFormat::kCurrent, ArchiveSolid, '5', 15, 0, 0, ""},
    {"version 2.0 packed", WriterFormat::kCurrent, 0, '3', 20, 0, 0, ""},
    {"version 2.0 large window", WriterFormat::kCurrent, 0, '5', 20, 2, 0, ""},
    {"version 2.0 solid", WriterFormat::kCurrent, ArchiveSolid, '2', 20, 0, FileSolid, ""},
    {"version 2.0 encrypted", WriterFormat::kCurrent, 0, '3', 20, 0, 0, "Secret"},
    {"version 1.5 encrypted", WriterFormat::kCurrent, 0, '3', 15, 0, 0, "Secret"},
    {"version 1.3 stored encrypted", WriterFormat::kCurrent, 0, '0', 13, 0, 0, "Secret"},
    {"version 2.0 stored encrypted", WriterFormat::kCurrent, 0, '0', 20, 0, 0, "Secret"},
    {"old format stored", WriterFormat::kOld, 0, '0', 13, 0, 0, ""},
    {"old format packed", WriterFormat::kOld, 0, '3', 13, 0, 0, ""},
    {"old format encrypted", WriterFormat::kOld, 0, '0', 13, 0, 0, "Secret"},
};

class WriterRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(WriterRoundTrip, ExtractsToTheSameBytes) {
  const RoundTripCase& c = GetParam();
  ArchiveLayout layout;
  layout.format = c.format;
  layout.archiveFlags = c.archiveFlags;
  // The sizes cover the edges: an ordinary member, a single byte, one longer than the smallest
  // window of 65536 bytes, and an empty one at the end of the chain.
  std::vector<std::string> contents = {Text(5000, 1), Text(1, 2), Text(70000, 3), ""};
  std::vector<WriterMember> members;
  for (size_t i = 0; i < contents.size(); ++i) {
    WriterMember m = StoredMember(MemberName(i), contents[i]);
    m.method = c.method;
    m.neededVersion = c.version;
    m.dictionaryCode = c.dictionaryCode;
    // The first member has nothing before it to refer to, so it never carries the solid flag.
    if (i > 0) m.flags = c.memberFlags;
    m.password = c.password;
    members.push_back(m);
  }
  ProgramDir dir;
  const Bytes archive = BuildArchive(layout, members);
  dir.Write("A.ZOK", std::string(archive.begin(), archive.end()));
  // The archive was written as A.ZOK and is asked for in lower case, so the run also relies on
  // names matching whatever their case.
  std::vector<std::string> args = {"x", "-y", "a.zok"};
  if (*c.password != '\0') {
    std::string passwordSwitch = "-p";
    passwordSwitch.append(c.password);
    // The switch goes in right after the command, giving x -pSecret -y a.zok. The password is
    // joined to -p with no space.
    args.insert(args.begin() + 1, passwordSwitch);
  }
  const RunResult r = dir.Run("dezok", args);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("All OK"), std::string::npos) << r.out;
  for (size_t i = 0; i < contents.size(); ++i) {
    EXPECT_EQ(dir.Read(MemberName(i)), contents[i]) << "member " << i;
  }
}

// Test names may hold only letters, digits and underscores and must differ within the suite.
// Dropping the rest turns "version 1.5 packed" into version15packed, so two rows must not differ
// in spaces or dots alone.
std::string CaseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p != 0; ++p) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // have.
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Writer, WriterRoundTrip, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
