// Archives far smaller than the sizes they declare: members of a few bytes
// that claim 4 GiB (and the neighbouring 2 GiB sizes), alone, in a solid
// run and a hundred at once. x must end with status 3 (broken members),
// delete every broken file, and not spend time producing the declared
// bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dezok/archive/format.h"
#include "tests/support/harness.h"
#include "writer/writer.h"

namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes Text(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += "word ";
    s += static_cast<char>('a' + rng() % 26);
  }
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

struct DeclaredCase {
  const char* what;
  uint8_t version;  // 0: stored
  uint32_t declared;
  bool solid;
  int members;
};

const DeclaredCase kCases[] = {
    {"stored 4 GiB", 0, 0xFFFFFFFF, false, 1},
    {"v15 4 GiB", 15, 0xFFFFFFFF, false, 1},
    {"v20 4 GiB", 20, 0xFFFFFFFF, false, 1},
    {"v20 2 GiB", 20, 0x80000000, false, 1},
    {"v20 2 GiB less one", 20, 0x7FFFFFFF, false, 1},
    {"v15 2 GiB less one", 15, 0x7FFFFFFF, false, 1},
    {"solid v15 4 GiB", 15, 0xFFFFFFFF, true, 3},
    {"solid v20 2 GiB less one", 20, 0x7FFFFFFF, true, 3},
    {"a hundred v20 4 GiB", 20, 0xFFFFFFFF, false, 100},
    {"a hundred solid v15 2 GiB less one", 15, 0x7FFFFFFF, true, 100},
};

// The archive: each member packed from a few bytes, then its header's
// unpacked size patched to the declared one (the check refreshed, so only
// the decoding can find the lie).
Bytes LyingArchive(const DeclaredCase& c) {
  ArchiveImage image;
  ArchiveLayout layout;
  if (c.solid) layout.archiveFlags = ArchiveSolid;
  BeginArchive(&image, layout);
  for (int i = 0; i < c.members; ++i) {
    WriterMember m;
    char name[16];
    std::snprintf(name, sizeof name, "F%d.BIN", i);
    m.name = name;
    m.data = Text(40, static_cast<unsigned>(i));
    m.method = c.version == 0 ? '0' : '3';
    m.neededVersion = c.version == 0 ? 20 : c.version;
    if (c.solid && c.version == 20 && i > 0) m.flags = FileSolid;
    const size_t at = AddMember(&image, m);
    PatchLe32(&image, at + FileHeaderAt::kUnpackedSize, c.declared);
    RefreshHeaderCheck(&image, at);
  }
  return image.bytes;
}

void PrintTo(const DeclaredCase& c, std::ostream* os) { *os << c.what; }

class DeclaredSize : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(DeclaredSize, EndsWithBrokenMembersDeleted) {
  const DeclaredCase& c = GetParam();
  const Bytes archive = LyingArchive(c);
  if (c.members == 1) {
    EXPECT_LE(archive.size(), 1024u);
  }
  ProgramDir dir;
  dir.Write("BIG.ZOK", Str(archive));
  RunOptions o;
  o.args = {"x", "BIG"};
  o.noInput = true;
  o.killAfterSeconds = 60;
  const RunResult r = dir.Run("dezok", o);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"BIG.ZOK"}) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, DeclaredSize, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DeclaredCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p != 0; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

}  // namespace
