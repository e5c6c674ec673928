// Saving and restoring the cipher state around the authenticity check,
// which may run in the middle of an encrypted member at a volume change.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dezok/integrity/crc32.h"
#include "dezok/integrity/crypt.h"
#include "dezok/unpack/packed_io.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// cryptState and unpackIo are globals, so what one test leaves in them would reach the next; each
// test starts from the reset state.
class CryptSave : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCrcTable();
    ResetCryptState();
    ResetUnpackIoState();
  }
};

TEST_F(CryptSave, SaveAndRestoreAroundAnotherKeySetup) {
  DeriveCipherKeys("member password");
  unpackIo.cryptVersion = 20;
  auto data = RandomBytes(64, 1);
  DecryptPacked(data.data(), 64, 20);  // keys now mid-stream
  const CryptState midStream = cryptState;

  // The version is kept with the keys: RestoreCryptKeys must return 20 although 15 is set in
  // between.
  SaveCryptKeys(unpackIo.cryptVersion);
  unpackIo.cryptVersion = 15;
  SetAuthenticityKeys();
  // Shows that the keys really were replaced; without this, the comparisons at the end could hold
  // because nothing had touched key15.
  EXPECT_EQ(0, std::memcmp(cryptState.key15, kAuthenticityKey15, sizeof(kAuthenticityKey15)));
  auto record = RandomBytes(305, 2);
  DecryptStream(record.data(), 305, StreamMode::kV15);
  // The same password again puts key20 back to the start of the stream, so a restore that merely
  // kept these keys would not match the mid-stream snapshot.
  DeriveCipherKeys("member password");
  unpackIo.cryptVersion = RestoreCryptKeys();

  EXPECT_EQ(unpackIo.cryptVersion, 20);
  EXPECT_EQ(0, std::memcmp(cryptState.key15, midStream.key15, sizeof(midStream.key15)));
  EXPECT_EQ(0, std::memcmp(cryptState.key20, midStream.key20, sizeof(midStream.key20)));
  EXPECT_EQ(0, std::memcmp(cryptState.subst, midStream.subst, 256));
}

}  // namespace
