// Old-format archives (version-1.3 data, the old 16-bit sum, the version-1.3
// cipher) and current-format version-1.5 members, end to end through the
// built dezok. Every archive comes from our writer with members packed by
// our version-1.5 compressor.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/unpack_v15/v15_data.h"
#include "writer/compress_v15.h"
#include "writer/encrypt.h"
#include "writer/writer.h"

namespace {

// Until the extractor program is part of the build these cases are
// reported as skipped, not as passed.
class DezokRun : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from this function only. A derived SetUp that calls it carries on
  // afterwards, so it has to test IsSkipped() itself before doing more.
  void SetUp() override {
    if (!std::filesystem::exists(ProgramPath("dezok"))) GTEST_SKIP() << "dezok is not built";
  }
};

// One member before packing. In a solid chain the order of these entries matters, since each one
// is packed against those before it.
struct Content {
  const char* name;
  Bytes data;
};

// The iterator-range constructor keeps zero bytes, so binary members survive the conversion and
// can be compared or written whole.
std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Compares a file with what it should hold without printing either.
::testing::AssertionResult SameBytes(const std::string& got, const Bytes& want) {
  if (got == AsText(want)) return ::testing::AssertionSuccess();
  // If one side is a prefix of the other, the loop stops at the shorter length: 100 correct bytes
  // out of 120 report "first difference at 100". The cast is needed because bytes from 0x80 up
  // would compare unequal wherever char is signed.
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == static_cast<char>(want[i])) ++i;
  return ::testing::AssertionFailure() << got.size() << " bytes instead of " << want.size()
                                       << ", first difference at " << i;
}

// Packs a chain of members as the archive's members in order; `solid`
// continues the compressor from one member to the next.
std::vector<WriterMember> PackedMembers(const std::vector<Content>& contents, WriterFormat format,
                                        bool solid, const char* password = nullptr,
                                        uint8_t oldVersion = 2) {
  std::vector<WriterMember> members;
  // The compressor keeps its state between calls, so without this reset an archive would depend on
  // whatever an earlier test packed.
  ResetV15Compressor();
  for (size_t i = 0; i < contents.size(); ++i) {
    // The first member has nothing to continue, so it is never marked solid, even in a solid
    // archive.
    WriterMember m = PackedMemberV15(contents[i].name, contents[i].data, format, solid && i > 0);
    m.oldVersion = oldVersion;
    if (password != nullptr) {
      m.flags |= FileEncrypted;
      // Encryption works on the finished packed bytes, so it has to follow compression and come
      // before the member is copied into the list.
      EncryptMember(m.packed, m.neededVersion, password);
    }
    members.push_back(m);
  }
  return members;
}

// `solid` here sets only the archive's flag. The members must have been packed with the same
// value, or header and data would disagree.
Bytes Archive(WriterFormat format, bool solid, const std::vector<WriterMember>& members) {
  ArchiveLayout settings;
  settings.format = format;
  if (solid) settings.archiveFlags = ArchiveSolid;
  return BuildArchive(settings, members);
}

const std::vector<Content>& Sample() {
  static const std::vector<Content> contents = {
      {"TEXT.TXT", Text(30000, 101)},
      {"RUNS.BIN", Runs(20000, 103)},
      {"EMPTY.TXT", {}},  // no packed data: the decoder reads nothing
      {"RANDOM.BIN", RandomBytes(3000, 107)},
      {"TEXT2.TXT", Text(12000, 101)},  // repeats the start of TEXT.TXT
  };
  return contents;
}

struct ArchiveCase {
  const char* what;
  WriterFormat format;
  bool solid;
};
const ArchiveCase kArchives[] = {
    {"old format, version-1.3 members", WriterFormat::kOld, false},
    {"old format, solid", WriterFormat::kOld, true},
    {"current format, version-1.5 members", WriterFormat::kCurrent, false},
    {"current format, version-1.5, solid", WriterFormat::kCurrent, true},
};

class V15Archive : public DezokRun, public ::testing::WithParamInterface<ArchiveCase> {
 protected:
  // Writes a fresh PACK.ZOK for each test, since googletest creates a new fixture object, and with
  // it a new directory, every time.
  void SetUp() override {
    DezokRun::SetUp();
    // The skip in the base SetUp ended only that call; without this return the archive would still
    // be built for a skipped test.
    if (IsSkipped()) return;
    const ArchiveCase& c = GetParam();
    dir_.Write("PACK.ZOK", AsText(Archive(c.format, c.solid, PackedMembers(Sample(), c.format, c.solid))));
  }
  ProgramDir dir_;
};

TEST_P(V15Archive, ExtractsEveryMember) {
  const RunResult r = dir_.Run("dezok", {"x", "PACK.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("All OK"), std::string::npos) << r.out;
  for (const Content& c : Sample()) {
    // EMPTY.TXT has no bytes to compare, so its existence is checked separately from its contents.
    EXPECT_TRUE(dir_.Exists(c.name)) << c.name;
    EXPECT_TRUE(SameBytes(dir_.Read(c.name), c.data)) << c.name;
  }
}

TEST_P(V15Archive, TestsEveryMember) {
  const RunResult r = dir_.Run("dezok", {"t", "PACK.ZOK"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("All OK"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("CRC failed"), std::string::npos) << r.out;
}

// The last member alone: in a solid archive the ones before it are decoded
// only to carry the state.
TEST_P(V15Archive, PrintsOneMember) {
  const RunResult r = dir_.Run("dezok", {"p", "PACK.ZOK", "TEXT2.TXT"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(AsText(Sample()[4].data)), std::string::npos);
  // TEXT2.TXT equals the first 12000 bytes of TEXT.TXT, so a sample from that range would be found
  // even in correct output. Bytes 12000 to 12099 lie just past the shared part and show up only if
  // TEXT.TXT itself was printed.
  EXPECT_EQ(r.out.find(AsText(Bytes(Sample()[0].data.begin() + 12000, Sample()[0].data.begin() + 12100))),
            std::string::npos) << "only the named member is printed";
}

INSTANTIATE_TEST_SUITE_P(V15, V15Archive, ::testing::ValuesIn(kArchives));

// Damaged packed data is reported by the member's check, never more.
struct DamageCase {
  const char* what;
  WriterFormat format;
  bool cut;  // cut the archive inside the last member instead of flipping
};
const DamageCase kDamage[] = {
    {"old sum catches a changed byte", WriterFormat::kOld, false},
    {"old sum catches a cut archive", WriterFormat::kOld, true},
    {"CRC-32 catches a changed byte", WriterFormat::kCurrent, false},
};

class V15DamagedArchive : public DezokRun, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(V15DamagedArchive, ReportsCrcFailure) {
  const DamageCase& c = GetParam();
  const std::vector<Content> contents = {{"A.TXT", Text(20000, 5)}, {"B.TXT", Text(20000, 9)}};
  std::vector<WriterMember> members = PackedMembers(contents, c.format, false);
  // The image is put together member by member because the damage is placed by counting back from
  // its end. This relies on the second member's packed data being the last thing in it.
  ArchiveImage image;
  ArchiveLayout settings;
  settings.format = c.format;
  BeginArchive(&image, settings);
  AddMember(&image, members[0]);
  AddMember(&image, members[1]);
  const size_t end = image.bytes.size();
  if (c.cut) {
    // With 8000 packed bytes this drops the last 4000: the second member's header stays whole
    // while its data stops halfway.
    Truncate(&image, end - members[1].packed.size() / 2);
  } else {
    // Flips a single bit in the middle of the second member's data. XOR with a nonzero mask always
    // changes the byte, and the headers and the first member stay intact.
    image.bytes[end - members[1].packed.size() / 2] ^= 0x20;
  }
  ProgramDir dir;
  dir.Write("BAD.ZOK", AsText(image.bytes));
  const RunResult r = dir.Run("dezok", {"t", "BAD.ZOK"});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("CRC failed"), std::string::npos) << r.out;
  EXPECT_FALSE(r.killed);
}
INSTANTIATE_TEST_SUITE_P(V15, V15DamagedArchive, ::testing::ValuesIn(kDamage));

struct PasswordCase {
  const char* what;
  WriterFormat format;
  // The complete password switch as passed to dezok. The wrong one differs from "Sesame" only in
  // the case of its last letter, so these rows also require passwords to be case-sensitive.
  const char* given;
  int status;
};
const PasswordCase kPasswords[] = {
    {"version-1.3 cipher, right password", WriterFormat::kOld, "-pSesame", 0},
    {"version-1.3 cipher, wrong password", WriterFormat::kOld, "-pSesamE", 3},
    {"version-1.5 cipher, right password", WriterFormat::kCurrent, "-pSesame", 0},
    {"version-1.5 cipher, wrong password", WriterFormat::kCurrent, "-pSesamE", 3},
};

class V15Encrypted : public DezokRun, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(V15Encrypted, DecryptsWithThePassword) {
  const PasswordCase& c = GetParam();
  const std::vector<Content> contents = {{"SECRET.TXT", Text(15000, 21)}};
  ProgramDir dir;
  dir.Write("ENC.ZOK", AsText(Archive(c.format, false, PackedMembers(contents, c.format, false, "Sesame"))));
  const RunResult r = dir.Run("dezok", {"x", c.given, "ENC.ZOK"});
  EXPECT_EQ(r.status, c.status) << r.out;
  // The expected status picks the checks: 0 compares the extracted file, anything else looks for
  // the password message and for the file's absence.
  if (c.status == 0) {
    EXPECT_TRUE(SameBytes(dir.Read("SECRET.TXT"), contents[0].data));
  } else {
    EXPECT_NE(r.out.find("password incorrect"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.Exists("SECRET.TXT")) << "a failed member is not kept";
  }
}
INSTANTIATE_TEST_SUITE_P(V15, V15Encrypted, ::testing::ValuesIn(kPasswords));

using V15OldFormat = DezokRun;

// The data is packed just as for a valid old-format member and only oldVersion changes from the
// default 2 to 3, so the refusal must come from that value. It ends with status 1, not the 3 of a
// failed check.
TEST_F(V15OldFormat, VersionByteOtherThanTwoIsUnknownMethod) {
  const std::vector<Content> contents = {{"NEW.TXT", Text(5000, 31)}};
  ProgramDir dir;
  dir.Write("V3.ZOK", AsText(Archive(WriterFormat::kOld, false,
                                     PackedMembers(contents, WriterFormat::kOld, false, nullptr, 3))));
  const RunResult r = dir.Run("dezok", {"x", "V3.ZOK"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("NEW.TXT: unknown method"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.Exists("NEW.TXT"));
}

}  // namespace
