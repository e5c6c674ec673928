// The archive ciphers: key set-up values worked out by hand from the key
// steps, encrypt/decrypt round trips for every generation through our
// writer's encryption, piecewise decryption, key save and restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "dezok/integrity/crc32.h"
#include "dezok/integrity/crypt.h"
#include "writer/encrypt.h"

namespace {

class Crypt : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCrcTable();
    ResetCryptState();
  }
};

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// Same running keys (the saved copy aside); fields compared one by one, as
// the record has padding.
bool SameKeys(const CryptState& a, const CryptState& b) {
  return std::memcmp(a.key13, b.key13, sizeof(a.key13)) == 0 &&
         std::memcmp(a.key15, b.key15, sizeof(a.key15)) == 0 &&
         std::memcmp(a.key20, b.key20, sizeof(a.key20)) == 0 &&
         std::memcmp(a.subst, b.subst, sizeof(a.subst)) == 0;
}

bool IsPermutation(const uint8_t* table) {
  bool seen[256] = {};
  for (int i = 0; i < 256; ++i) {
    if (seen[table[i]]) return false;
    seen[table[i]] = true;
  }
  return true;
}

// Stream keys by hand: key13 sums, XORs and rotates the bytes; key15[0..1]
// is the running CRC-32 register (not inverted) of the text, so the
// standard check value 0xCBF43926 of "123456789" gives 0x340BC6D9.
struct StreamKeyCase {
  const char* text;
  uint8_t key13[3];
  uint16_t key15Low;   // key15[0]
  uint16_t key15High;  // key15[1]
};
const StreamKeyCase kStreamKeys[] = {
    {"", {0x00, 0x00, 0x00}, 0xFFFF, 0xFFFF},
    {"A", {0x82, 0x41, 0x41}, 0x6174, 0x2C26},  // CRC-32 of "A" is 0xD3D99E8B
    {"AB", {0x89, 0x03, 0x83}, 0, 0},           // key15 not checked (0, 0)
    {"123456789", {0x30, 0x31, 0xDD}, 0xC6D9, 0x340B},
};

TEST_F(Crypt, StreamKeysFromText) {
  for (const auto& c : kStreamKeys) {
    SCOPED_TRACE(c.text);
    SetStreamKeys(c.text);
    EXPECT_EQ(cryptState.key13[0], c.key13[0]);
    EXPECT_EQ(cryptState.key13[1], c.key13[1]);
    EXPECT_EQ(cryptState.key13[2], c.key13[2]);
    if (c.key15Low != 0 || c.key15High != 0) {
      EXPECT_EQ(cryptState.key15[0], c.key15Low);
      EXPECT_EQ(cryptState.key15[1], c.key15High);
    }
  }
}

TEST_F(Crypt, StreamKeysOfOneCharacterFoldItsTableEntry) {
  // key15[2] = b ^ low16(CrcTable[b]); key15[3] = b + high16(CrcTable[b]).
  // CrcTable[1] is 0x77073096.
  SetStreamKeys("\x01");
  EXPECT_EQ(cryptState.key15[2], 0x3097);
  EXPECT_EQ(cryptState.key15[3], 0x7708);
}

TEST_F(Crypt, EmptyPasswordKeepsInitialBlockKeys) {
  DeriveCipherKeys("");
  EXPECT_EQ(cryptState.key15[0], 0xFFFF);
  EXPECT_EQ(cryptState.key15[1], 0xFFFF);
  EXPECT_EQ(cryptState.key15[2], 0);
  EXPECT_EQ(cryptState.key15[3], 0);
  EXPECT_EQ(0, std::memcmp(cryptState.key13, "\0\0\0", 3));
  EXPECT_EQ(0, std::memcmp(cryptState.key20, kInitialKey20, sizeof(kInitialKey20)));
  EXPECT_EQ(0, std::memcmp(cryptState.subst, kInitialSubst, 256));
}

TEST_F(Crypt, FixedTablesAreSound) {
  EXPECT_TRUE(IsPermutation(kInitialSubst));
  EXPECT_EQ(kInitialSubst[0], 0x3F);
  EXPECT_EQ(kInitialSubst[255], 0xDE);
}

// Derived keys: subst stays a permutation, and key20 is the initial words
// advanced by enciphering the zero-padded text block by block under the
// derived subst (a 17-character text gives two blocks, the second holding
// its last character and 15 zeros; a 16-character text one block).
const char* const kKeyTexts[] = {
    "A", "AB", "ABC", "secret", "0123456789ABCDEF", "0123456789ABCDEFG",
    "a password of exactly seventy-nine characters, the longest a user may type...",
};

TEST_F(Crypt, DerivedKeysFollowFromTextBlocks) {
  for (const char* text : kKeyTexts) {
    SCOPED_TRACE(text);
    DeriveCipherKeys(text);
    const CryptState derived = cryptState;
    EXPECT_TRUE(IsPermutation(derived.subst));
    EXPECT_NE(0, std::memcmp(derived.subst, kInitialSubst, 256));

    const size_t length = std::strlen(text);
    std::vector<uint8_t> padded((length + 15) / 16 * 16, 0);
    std::memcpy(padded.data(), text, length);
    std::memcpy(cryptState.key20, kInitialKey20, sizeof(kInitialKey20));
    for (size_t at = 0; at < padded.size(); at += 16) EncipherBlockV20(padded.data() + at);
    EXPECT_EQ(0, std::memcmp(cryptState.key20, derived.key20, sizeof(derived.key20)));
  }
}

TEST_F(Crypt, OddLengthTextPairsLastCharacterWithZero) {
  // "ABC" pairs (A, B) and (C, 0): the last pair takes part, so the
  // shuffle differs from that of "AB", and it is repeatable (the partner is
  // the zero after the text, not whatever follows in memory).
  DeriveCipherKeys("AB");
  uint8_t two[256];
  std::memcpy(two, cryptState.subst, 256);
  DeriveCipherKeys("ABC");
  uint8_t three[256];
  std::memcpy(three, cryptState.subst, 256);
  DeriveCipherKeys("ABC");
  EXPECT_NE(0, std::memcmp(two, three, 256));
  EXPECT_EQ(0, std::memcmp(three, cryptState.subst, 256));
}

TEST_F(Crypt, TextBeyondLimitIsIgnored) {
  std::string longText(300, 'x');
  DeriveCipherKeys(longText.c_str());
  const CryptState fromLong = cryptState;
  DeriveCipherKeys(longText.substr(0, kMaxKeyTextLength).c_str());
  EXPECT_TRUE(SameKeys(fromLong, cryptState));
}

TEST_F(Crypt, AdditiveCipherWithOldCommentKeys) {
  // key13 = 27 21 3E: k1 = 21+27 = 48, k2 = 3E+48 = 86, 00-86 = 7A;
  // then k1 = 48+27 = 6F, k2 = 86+6F = F5, 00-F5 = 0B.
  SetOldCommentKeys();
  uint8_t data[2] = {0x00, 0x00};
  DecryptStream(data, 2, StreamMode::kV13);
  EXPECT_EQ(data[0], 0x7A);
  EXPECT_EQ(data[1], 0x0B);
  EXPECT_EQ(cryptState.key13[0], 0x27);
  EXPECT_EQ(cryptState.key13[1], 0x6F);
  EXPECT_EQ(cryptState.key13[2], 0xF5);
}

// XOR cipher steps by hand. key15[0] = 0x9385 makes the step land on 0, so
// the table entry is CrcTable[0] = 0 and only the other words act.
struct XorStepCase {
  const char* what;
  uint16_t before[4];
  uint16_t after[4];
  uint8_t keyByte;
};
const XorStepCase kXorSteps[] = {
    // k3 = ror(0)^1234 = 1234, ror -> 091A; k0 = 0^0^091A.
    {"key15[1] enters through key15[3]", {0x9385, 0x1234, 0, 0}, {0x091A, 0x1234, 0, 0x091A}, 0x09},
    // k0 = 0^00F0; k3 = ror(1) = 8000, ror -> 4000; k0 = 40F0.
    {"rotation is to the right", {0x9385, 0, 0x00F0, 0x0001}, {0x40F0, 0, 0x00F0, 0x4000}, 0x40},
    // (0x9387 + 0x6C7B) = 2, >> 1 = 1: CrcTable[1] = 77073096.
    // k1 = 3096, k2 = 0 - 7707 = 88F9, k0 = 2 ^ 88F9 = 88FB,
    // k3 = ror(0)^3096 = 3096, ror -> 184B, k0 = 88FB ^ 184B = 90B0.
    {"table entry split into halves", {0x9387, 0, 0, 0}, {0x90B0, 0x3096, 0x88F9, 0x184B}, 0x90},
};

TEST_F(Crypt, XorCipherStepsByHand) {
  for (const auto& c : kXorSteps) {
    SCOPED_TRACE(c.what);
    std::memcpy(cryptState.key15, c.before, sizeof(c.before));
    uint8_t data[1] = {0xFF};
    DecryptStream(data, 1, StreamMode::kV15);
    EXPECT_EQ(data[0], static_cast<uint8_t>(0xFF ^ c.keyByte));
    for (int n = 0; n < 4; ++n) EXPECT_EQ(cryptState.key15[n], c.after[n]) << "key15[" << n << "]";
  }
}

TEST_F(Crypt, BlockWhiteningAndWordOrder) {
  // With a substitution that maps everything to 0 the rounds only swap the
  // halves, 32 times, which is the identity; what is left is the whitening
  // on the way in and the swapped store on the way out:
  // out w0 = w2^k2^k0, w1 = w3^k3^k1, w2 = w0^k0^k2, w3 = w1^k1^k3.
  std::memset(cryptState.subst, 0, 256);
  const uint32_t key[4] = {0x01020304, 0x10203040, 0xA0B0C0D0, 0x0F0E0D0C};
  std::memcpy(cryptState.key20, key, sizeof(key));
  uint8_t block[16];
  for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i);
  EncipherBlockV20(block);
  const uint32_t w[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
  const uint32_t expected[4] = {w[2] ^ key[2] ^ key[0], w[3] ^ key[3] ^ key[1], w[0] ^ key[0] ^ key[2],
                                w[1] ^ key[1] ^ key[3]};
  for (int n = 0; n < 4; ++n) {
    const uint32_t got = block[4 * n] | block[4 * n + 1] << 8 | block[4 * n + 2] << 16 |
                         static_cast<uint32_t>(block[4 * n + 3]) << 24;
    EXPECT_EQ(got, expected[n]) << "word " << n;
  }
}

TEST_F(Crypt, KeyUpdateTakesEveryFourthByte) {
  // CrcTable[0] = 0 and CrcTable[1] = 0x77073096: a 1 at offset k + n
  // changes key20[n] only.
  for (int offset = 0; offset < 16; ++offset) {
    SCOPED_TRACE(offset);
    std::memset(cryptState.key20, 0, sizeof(cryptState.key20));
    uint8_t block[16] = {};
    block[offset] = 1;
    UpdateKeys20(block);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(cryptState.key20[n], n == offset % 4 ? 0x77073096u : 0u);
  }
}

TEST_F(Crypt, BlockEncipherThenDecipherFromSameKeys) {
  DeriveCipherKeys("block");
  const CryptState start = cryptState;
  auto block = RandomBytes(16, 7);
  const auto plain = block;
  EncipherBlockV20(block.data());
  EXPECT_NE(block, plain);
  uint32_t afterEncipher[4];
  std::memcpy(afterEncipher, cryptState.key20, sizeof(afterEncipher));
  cryptState = start;
  DecipherBlockV20(block.data());
  EXPECT_EQ(block, plain);
  EXPECT_EQ(0, std::memcmp(afterEncipher, cryptState.key20, sizeof(afterEncipher)));
}

// Round trips through the writer's encryption, per generation.
struct Generation {
  const char* what;
  uint16_t cryptVersion;
};
const Generation kGenerations[] = {
    {"additive stream cipher", 13},
    {"additive stream cipher, other old version", 14},
    {"XOR stream cipher", 15},
    {"block cipher", 20},
    {"block cipher, later version", 29},
};

class CryptRoundTrip : public ::testing::TestWithParam<Generation> {
 protected:
  void SetUp() override {
    InitCrcTable();
    ResetCryptState();
  }
};

TEST_P(CryptRoundTrip, DecryptsWhatWriterEncrypted) {
  const uint16_t version = GetParam().cryptVersion;
  for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{17}, size_t{20000}}) {
    SCOPED_TRACE(size);
    const auto plain = RandomBytes(size, static_cast<uint32_t>(size));
    auto packed = plain;
    EncryptMember(packed, version, "Sesame");
    ASSERT_EQ(packed.size(), EncryptedSize(static_cast<uint32_t>(size), version));
    if (version >= 20) {
      EXPECT_EQ(packed.size() % 16, 0u);
    } else {
      EXPECT_EQ(packed.size(), size);
    }
    if (size > 0) {
      EXPECT_NE(0, std::memcmp(packed.data(), plain.data(), size));
    }

    DeriveCipherKeys("Sesame");
    DecryptPacked(packed.data(), static_cast<uint32_t>(packed.size()), version);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), packed.begin()));
    for (size_t i = size; i < packed.size(); ++i) EXPECT_EQ(packed[i], 0) << "padding " << i;
  }
}

TEST_P(CryptRoundTrip, PiecesMatchOneCall) {
  // Pieces of the sizes the packed reader asks for (whole blocks).
  const uint16_t version = GetParam().cryptVersion;
  const uint32_t sizes[] = {8192, 8160, 16, 0, 8192, 64};
  uint32_t total = 0;
  for (uint32_t n : sizes) total += n;
  auto whole = RandomBytes(total, 99);
  auto pieces = whole;
  DeriveCipherKeys("pieces");
  DecryptPacked(whole.data(), static_cast<uint32_t>(whole.size()), version);
  const CryptState afterWhole = cryptState;

  DeriveCipherKeys("pieces");
  uint32_t at = 0;
  for (uint32_t n : sizes) {
    DecryptPacked(pieces.data() + at, n, version);
    at += n;
  }
  EXPECT_EQ(pieces, whole);
  EXPECT_TRUE(SameKeys(afterWhole, cryptState));
}

TEST_P(CryptRoundTrip, WriterPiecesMatchOneCall) {
  const uint16_t version = GetParam().cryptVersion;
  auto whole = RandomBytes(4096, 5);
  auto pieces = whole;
  DeriveCipherKeys("w");
  EncryptPacked(whole.data(), 4096, version);
  const CryptState afterWhole = cryptState;
  DeriveCipherKeys("w");
  EncryptPacked(pieces.data(), 1024, version);
  EncryptPacked(pieces.data() + 1024, 3072, version);
  EXPECT_EQ(pieces, whole);
  EXPECT_TRUE(SameKeys(afterWhole, cryptState));
}

TEST_P(CryptRoundTrip, WrongPasswordGivesOtherBytes) {
  const uint16_t version = GetParam().cryptVersion;
  const auto plain = RandomBytes(256, 3);
  for (const char* wrong : {"sesame", "Sesam", "Sesame!", ""}) {
    SCOPED_TRACE(wrong);
    auto packed = plain;
    EncryptMember(packed, version, "Sesame");
    DeriveCipherKeys(wrong);
    DecryptPacked(packed.data(), static_cast<uint32_t>(packed.size()), version);
    int same = 0;
    for (size_t i = 0; i < plain.size(); ++i) same += packed[i] == plain[i];
    EXPECT_LT(same, 16);  // chance agreement of random bytes is ~1 in 256
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, CryptRoundTrip, ::testing::ValuesIn(kGenerations),
                         [](const auto& info) { return std::string("v") + std::to_string(info.param.cryptVersion); });

TEST_F(Crypt, CountZeroChangesNothing) {
  DeriveCipherKeys("zero");
  const CryptState before = cryptState;
  uint8_t byte = 0x5A;
  DecryptStream(&byte, 0, StreamMode::kV13);
  DecryptStream(&byte, 0, StreamMode::kV15);
  DecryptPacked(&byte, 0, 20);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_TRUE(SameKeys(before, cryptState));
}

TEST_F(Crypt, NotEncryptedAndPartialBlockLeftAsRead) {
  DeriveCipherKeys("tail");
  const CryptState before = cryptState;
  auto data = RandomBytes(40, 11);
  const auto original = data;
  DecryptPacked(data.data(), 40, 0);
  EXPECT_EQ(data, original);
  EXPECT_TRUE(SameKeys(before, cryptState));
  // Two whole blocks change; the 8 bytes after them are not deciphered.
  DecryptPacked(data.data(), 40, 20);
  EXPECT_NE(0, std::memcmp(data.data(), original.data(), 32));
  EXPECT_EQ(0, std::memcmp(data.data() + 32, original.data() + 32, 8));
}

TEST_F(Crypt, AuthenticityKeysUseFixedText) {
  SetAuthenticityKeys();
  const CryptState fixed = cryptState;
  DeriveCipherKeys("TKX5");
  EXPECT_EQ(0, std::memcmp(fixed.key20, cryptState.key20, sizeof(fixed.key20)));
  EXPECT_EQ(0, std::memcmp(fixed.subst, cryptState.subst, 256));
  EXPECT_EQ(0, std::memcmp(fixed.key15, kAuthenticityKey15, sizeof(kAuthenticityKey15)));
}

}  // namespace
