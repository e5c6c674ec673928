// ReadPacked, WriteUnpacked and CopyStored on real files: the limits of a
// member's packed data, the three output modes, the checksum in every mode
// and the ciphers applied on reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dezok/integrity/crc32.h"
#include "dezok/integrity/crypt.h"
#include "dezok/unpack/packed_io.h"
#include "platform/platform.h"
#include "tests/extract_e2e/e2e.h"
#include "tests/support/harness.h"
#include "writer/encrypt.h"
#include "writer/writer.h"

namespace {

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + (i >> 8));
  return bytes;
}

class PackedIo : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatformForTests();
    ResetUnpackIoState();
    ResetCryptState();
    InitCrcTable();
  }
  void TearDown() override {
    for (DosHandle h : open_) DosClose(h, nullptr);
  }

  // Opens a file holding `bytes` as the packed source.
  void UseSource(const std::vector<uint8_t>& bytes) {
    dir_.Write("packed.bin", std::string(bytes.begin(), bytes.end()));
    const DosHandle h = DosOpen(dir_.HostPath("packed.bin").c_str(), DosAccess::kRead, DosShare::kDenyWrite, nullptr);
    ASSERT_GE(h, 0);
    open_.push_back(h);
    unpackIo.sourceHandle = h;
    unpackIo.packedLeft = int32_t(bytes.size());
  }
  // Creates the output file and makes it the destination.
  void UseOutput() {
    const DosHandle h = DosCreate(dir_.HostPath("out.bin").c_str(), 0, nullptr);
    ASSERT_GE(h, 0);
    open_.push_back(h);
    unpackIo.outputHandle = h;
  }
  std::string Output() { return dir_.Read("out.bin"); }

  ProgramDir dir_;
  std::vector<DosHandle> open_;
};

TEST_F(PackedIo, ReadsNeverPastThePackedData) {
  UseSource(Pattern(100));
  unpackIo.packedLeft = 60;  // the member's data ends before the file does
  uint8_t buffer[200] = {};
  EXPECT_EQ(ReadPacked(buffer, 0), 0);  // a request of nothing reads nothing
  EXPECT_EQ(unpackIo.packedLeft, 60);
  EXPECT_EQ(ReadPacked(buffer, 50), 50);
  EXPECT_EQ(ReadPacked(buffer + 50, 50), 10);
  EXPECT_EQ(unpackIo.packedLeft, 0);
  EXPECT_EQ(ReadPacked(buffer, 50), 0);  // nothing left, no next volume
  const std::vector<uint8_t> expected = Pattern(60);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 60), expected);
}

TEST_F(PackedIo, FailedVolumeChangeEndsTheMember) {
  UseSource(Pattern(40));
  unpackIo.continuesInNextVolume = true;  // but no next volume can be opened
  uint8_t buffer[100] = {};
  EXPECT_EQ(ReadPacked(buffer, 100), 40);
  EXPECT_FALSE(unpackIo.continuesInNextVolume);
  EXPECT_EQ(ReadPacked(buffer, 100), 0);
}

TEST_F(PackedIo, ClosedArchiveDeliversNothing) {
  UseSource(Pattern(10));
  unpackIo.sourceHandle = kNoHandle;
  uint8_t buffer[10];
  EXPECT_EQ(ReadPacked(buffer, 10), 0);
}

// The same data through every output mode: the checksum is the same, only
// the write mode writes, and lastBlock names the block handed over; in
// capture mode pieces that follow each other in memory make one block.
struct ModeCase {
  const char* what;
  OutputMode mode;
  ChecksumKind kind;
  bool writes;
};
const ModeCase kModes[] = {
    {"write, CRC-32", OutputMode::kWrite, ChecksumKind::kCrc32, true},
    {"discard, CRC-32", OutputMode::kDiscard, ChecksumKind::kCrc32, false},
    {"capture, CRC-32", OutputMode::kCapture, ChecksumKind::kCrc32, false},
    {"write, old sum", OutputMode::kWrite, ChecksumKind::kOldSum, true},
    {"discard, old sum", OutputMode::kDiscard, ChecksumKind::kOldSum, false},
};
class OutputModes : public PackedIo, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OutputModes, ChecksumInEveryMode) {
  const ModeCase& c = GetParam();
  const std::vector<uint8_t> data = Pattern(5000);
  UseOutput();
  unpackIo.outputMode = c.mode;
  unpackIo.checksumKind = c.kind;
  const bool old = c.kind == ChecksumKind::kOldSum;
  unpackIo.checksum = old ? 0 : 0xFFFFFFFF;
  // In pieces of odd sizes, as decoders flush them.
  size_t at = 0;
  for (size_t piece : {size_t(1), size_t(1023), size_t(3), size_t(3973)}) {
    EXPECT_EQ(WriteUnpacked(data.data() + at, uint16_t(piece)), piece);
    const bool whole = c.mode == OutputMode::kCapture;
    EXPECT_EQ(unpackIo.lastBlock, whole ? data.data() : data.data() + at);
    EXPECT_EQ(unpackIo.lastBlockSize, whole ? at + piece : piece);
    at += piece;
  }
  ASSERT_EQ(at, data.size());
  if (old) {
    EXPECT_EQ(unpackIo.checksum, FormatOldSum(data.data(), data.size()));
  } else {
    EXPECT_EQ(~unpackIo.checksum, FormatCrc32(data.data(), data.size()));
  }
  EXPECT_EQ(Output(), c.writes ? std::string(data.begin(), data.end()) : std::string());
}
INSTANTIATE_TEST_SUITE_P(PackedIo, OutputModes, ::testing::ValuesIn(kModes), NameFromWhat());

TEST_F(PackedIo, NoChecksumLeavesTheChecksumAlone) {
  const std::vector<uint8_t> data = Pattern(300);
  unpackIo.outputMode = OutputMode::kDiscard;
  unpackIo.noChecksum = true;
  unpackIo.checksum = 0x12345678;
  WriteUnpacked(data.data(), uint16_t(data.size()));
  EXPECT_EQ(unpackIo.checksum, 0x12345678u);
}

// CopyStored reads all of the member's packed data and writes at most its
// unpacked size.
struct CopyCase {
  const char* what;
  size_t packed;
  int32_t unpacked;
  size_t written;
};
const CopyCase kCopies[] = {
    {"equal sizes over several buffers", 20000, 20000, 20000},
    {"packed longer than unpacked", 9000, 100, 100},
    {"packed shorter than unpacked", 100, 9000, 100},
    {"empty member", 0, 0, 0},
    {"unpacked size beyond 31 bits", 50, -5, 0},
};
class CopyStoredSizes : public PackedIo, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyStoredSizes, WritesAtMostTheUnpackedSize) {
  const CopyCase& c = GetParam();
  const std::vector<uint8_t> data = Pattern(c.packed);
  UseSource(data);
  UseOutput();
  unpackIo.destLeft = c.unpacked;
  unpackIo.checksum = 0xFFFFFFFF;
  CopyStored();
  EXPECT_EQ(unpackIo.packedLeft, 0) << "all packed data consumed";
  EXPECT_EQ(Output(), std::string(data.begin(), data.begin() + long(c.written)));
  EXPECT_EQ(~unpackIo.checksum, FormatCrc32(data.data(), c.written));
  if (c.unpacked >= 0) {
    EXPECT_EQ(unpackIo.destLeft, c.unpacked - int32_t(c.written));
  }
}
INSTANTIATE_TEST_SUITE_P(PackedIo, CopyStoredSizes, ::testing::ValuesIn(kCopies), NameFromWhat());

// Encrypted data read through ReadPacked comes back as it was before the
// writer enciphered it, for each cipher and for requests of any size the
// decoders make (whole blocks for the block cipher).
struct CipherCase {
  const char* what;
  uint16_t version;
  std::vector<uint16_t> requests;
};
const CipherCase kCiphers[] = {
    {"1.3 stream cipher", 13, {1, 999, 8192}},
    {"1.5 stream cipher", 15, {7, 8192, 3}},
    {"2.0 block cipher", 20, {16, 8160, 8192}},
};
class ReadDecrypts : public PackedIo, public ::testing::WithParamInterface<CipherCase> {};

TEST_P(ReadDecrypts, InPiecesAsInOne) {
  const CipherCase& c = GetParam();
  const std::vector<uint8_t> plain = Pattern(12000);
  std::vector<uint8_t> packed = plain;
  EncryptMember(packed, c.version, "Secret-17-chars!!");
  UseSource(packed);
  unpackIo.cryptVersion = c.version;
  DeriveCipherKeys("Secret-17-chars!!");
  std::vector<uint8_t> got;
  for (size_t i = 0; got.size() < packed.size(); ++i) {
    std::vector<uint8_t> buffer(c.requests[i % c.requests.size()]);
    const uint16_t n = ReadPacked(buffer.data(), uint16_t(buffer.size()));
    ASSERT_GT(n, 0);
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
  }
  ASSERT_GE(got.size(), plain.size());
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(plain.size())), plain);
}
INSTANTIATE_TEST_SUITE_P(PackedIo, ReadDecrypts, ::testing::ValuesIn(kCiphers), NameFromWhat());

}  // namespace
