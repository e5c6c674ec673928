// What dezok reads: sizes and file positions as signed 32-bit numbers. A
// member holds 2 GiB less one byte, and with the block cipher of version
// 2.0 members less the room its padding to 16 bytes takes; no file of an
// archive reaches 2 GiB.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/packer/packer_fixture.h"
#include "zokpack/packer_run.h"

namespace {

using namespace packer_test;
namespace fs = std::filesystem;

TEST(PackerLimits, LargestMemberLeavesRoomForCipherPadding) {
  struct LimitCase {
    const char* title;
    const char* password;
    uint8_t version;
    WriterFormat format;
    uint64_t largest;
  };
  const LimitCase cases[] = {
      {"not encrypted", "", 20, WriterFormat::kCurrent, 0x7FFFFFFFu},
      {"block cipher: padded to 16 bytes", "key", 20, WriterFormat::kCurrent, 0x7FFFFFF0u},
      {"stream cipher of 1.5: no padding", "key", 15, WriterFormat::kCurrent, 0x7FFFFFFFu},
      {"stream cipher of 1.3", "key", 13, WriterFormat::kCurrent, 0x7FFFFFFFu},
      {"old format", "key", 13, WriterFormat::kOld, 0x7FFFFFFFu},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.title);
    PackerRequest request;
    request.password = c.password;
    request.version = c.version;
    request.archive.format = c.format;
    const uint64_t largest = LargestMemberBytes(request);
    EXPECT_EQ(largest, c.largest);
    // The packed size of the largest file once padded is still positive
    // as a signed 32-bit number.
    const uint64_t blocks = c.largest == 0x7FFFFFF0u ? 16 : 1;
    EXPECT_LT((largest + blocks - 1) / blocks * blocks, uint64_t{1} << 31);
  }
}

// A file 15 bytes short of 2 GiB is refused up front when it would be
// encrypted with the block cipher (its padded data would need 2 GiB), and
// the rest of the run goes on. Sparse, and never read.
TEST(PackerLimits, EncryptedFileNearTwoGiBIsSkipped) {
  ProgramDir dir;
  dir.Write("IN/keep.txt", "kept");
  dir.Write("IN/near.img", "");
  fs::resize_file(dir.HostPath("IN/near.img"), (uint64_t{1} << 31) - 15);
  const RunResult packed = dir.Run("zokpack", {"-m0", "-pkey", "OUT.ZOK", "IN"});
  EXPECT_EQ(packed.status, 1) << packed.err;
  EXPECT_NE(packed.err.find("zokpack: 'IN/near.img' is larger than 2147483632 bytes, more than an encrypted member "
                            "holds; skipped"),
            std::string::npos)
      << packed.err;
  const RunResult extracted = dir.Run("dezok", {"x", "-y", "-pkey", "OUT.ZOK", "OUT\\"});
  EXPECT_EQ(extracted.status, 0) << extracted.out;
  EXPECT_EQ(ReadTree(dir, "OUT/IN"), (std::map<std::string, std::string>{{"OUT/IN/keep.txt", "kept"}}));
}

// A single archive of stored files that must reach 2 GiB is refused
// before anything is written (sparse files, never read); a volume size of
// 2 GiB is refused likewise.
TEST(PackerLimits, NoArchiveFileReachesTwoGiB) {
  ProgramDir dir;
  for (const char* name : {"IN/a.img", "IN/b.img"}) {
    dir.Write(name, "");
    fs::resize_file(dir.HostPath(name), uint64_t{1200} << 20);
  }
  const RunResult whole = dir.Run("zokpack", {"-m0", "OUT.ZOK", "IN"});
  EXPECT_EQ(whole.status, 2);
  EXPECT_NE(whole.err.find("zokpack: the archive would reach 2 GiB, more than dezok reads; choose a --volume size"),
            std::string::npos)
      << whole.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"IN"}));
  const RunResult volumes = dir.Run("zokpack", {"-m0", "-v", "2G", "OUT.ZOK", "IN"});
  EXPECT_EQ(volumes.status, 2);
  EXPECT_NE(volumes.err.find("bad value for --volume: '2G' (64 bytes to 2 GiB less one byte)"), std::string::npos)
      << volumes.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"IN"}));
}

}  // namespace
