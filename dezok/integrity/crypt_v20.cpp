// The 16-byte block cipher: 32 rounds of a Feistel-like mix over four
// 32-bit words, with key20 changed after every block by the CRC table
// entries of the block's enciphered bytes.
#include <cstring>

#include "dezok/integrity/crypt.h"

namespace {

constexpr int kRounds = 32;

uint32_t Rol32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint32_t LoadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreWord(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
  p[2] = static_cast<uint8_t>(w >> 16);
  p[3] = static_cast<uint8_t>(w >> 24);
}

// subst applied to each byte of t in its place.
uint32_t Substitute(uint32_t t) {
  const uint8_t* s = cryptState.subst;
  return static_cast<uint32_t>(s[t & 0xFF]) | static_cast<uint32_t>(s[(t >> 8) & 0xFF]) << 8 |
         static_cast<uint32_t>(s[(t >> 16) & 0xFF]) << 16 | static_cast<uint32_t>(s[t >> 24]) << 24;
}

// One round r on the words x[0..3].
void Round(int r, uint32_t x[4]) {
  const uint32_t key = cryptState.key20[r & 3];
  const uint32_t t0 = x[0] ^ Substitute((x[2] + Rol32(x[3], 11)) ^ key);
  const uint32_t t1 = x[1] ^ Substitute((x[3] ^ Rol32(x[2], 17)) + key);
  x[0] = x[2];
  x[1] = x[3];
  x[2] = t0;
  x[3] = t1;
}

// Loads the block whitened by key20, runs the rounds in the given order,
// and stores the halves swapped and whitened again.
void RunBlock(uint8_t* block, bool forward) {
  const uint32_t* key = cryptState.key20;
  uint32_t x[4];
  for (int n = 0; n < 4; ++n) x[n] = LoadWord(block + 4 * n) ^ key[n];
  if (forward) {
    for (int r = 0; r < kRounds; ++r) Round(r, x);
  } else {
    for (int r = kRounds - 1; r >= 0; --r) Round(r, x);
  }
  StoreWord(block + 0, x[2] ^ key[0]);
  StoreWord(block + 4, x[3] ^ key[1]);
  StoreWord(block + 8, x[0] ^ key[2]);
  StoreWord(block + 12, x[1] ^ key[3]);
}

}  // namespace

void UpdateKeys20(const uint8_t* block) {
  for (int k = 0; k < kCipherBlockSize; k += 4) {
    for (int n = 0; n < 4; ++n) cryptState.key20[n] ^= CrcTable[block[k + n]];
  }
}

void EncipherBlockV20(uint8_t* block) {
  RunBlock(block, true);
  UpdateKeys20(block);
}

void DecipherBlockV20(uint8_t* block) {
  uint8_t enciphered[kCipherBlockSize];
  std::memcpy(enciphered, block, sizeof(enciphered));
  RunBlock(block, false);
  UpdateKeys20(enciphered);
}
