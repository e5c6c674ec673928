// The largest file a member holds: 4 GiB less one byte, and for the block
// cipher of version 2.0 members less the room its padding to 16 bytes
// takes, so that the packed size never wraps past 32 bits.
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
      {"not encrypted", "", 20, WriterFormat::kCurrent, 0xFFFFFFFFu},
      {"block cipher: padded to 16 bytes", "key", 20, WriterFormat::kCurrent, 0xFFFFFFF0u},
      {"stream cipher of 1.5: no padding", "key", 15, WriterFormat::kCurrent, 0xFFFFFFFFu},
      {"stream cipher of 1.3", "key", 13, WriterFormat::kCurrent, 0xFFFFFFFFu},
      {"old format", "key", 13, WriterFormat::kOld, 0xFFFFFFFFu},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.title);
    PackerRequest request;
    request.password = c.password;
    request.version = c.version;
    request.archive.format = c.format;
    const uint64_t largest = LargestMemberBytes(request);
    EXPECT_EQ(largest, c.largest);
    // The packed size of the largest file once padded still has 32 bits.
    const uint64_t blocks = c.largest == 0xFFFFFFF0u ? 16 : 1;
    EXPECT_LT((largest + blocks - 1) / blocks * blocks, uint64_t{1} << 32);
  }
}

// A file 15 bytes short of 4 GiB is refused up front when it would be
// encrypted with the block cipher (its padded data would need 4 GiB), and
// the rest of the run goes on. Sparse, and never read.
TEST(PackerLimits, EncryptedFileNearFourGiBIsSkipped) {
  ProgramDir dir;
  dir.Write("IN/keep.txt", "kept");
  dir.Write("IN/near.img", "");
  fs::resize_file(dir.HostPath("IN/near.img"), (uint64_t{1} << 32) - 15);
  const RunResult packed = dir.Run("zokpack", {"-m0", "-pkey", "OUT.ZOK", "IN"});
  EXPECT_EQ(packed.status, 1) << packed.err;
  EXPECT_NE(packed.err.find("zokpack: 'IN/near.img' is larger than 4294967280 bytes, more than an encrypted member "
                            "holds; skipped"),
            std::string::npos)
      << packed.err;
  const RunResult extracted = dir.Run("dezok", {"x", "-y", "-pkey", "OUT.ZOK", "OUT\\"});
  EXPECT_EQ(extracted.status, 0) << extracted.out;
  EXPECT_EQ(ReadTree(dir, "OUT/IN"), (std::map<std::string, std::string>{{"OUT/IN/keep.txt", "kept"}}));
}

}  // namespace
