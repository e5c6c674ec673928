// CRC-32, the old 16-bit sum and the three ciphers, as plain byte loops.
#include <cstring>

#include "tests/reference/format_values.h"
#include "tests/reference/reference.h"

namespace zokref {

// Computes the checksums and runs the three ciphers over byte buffers, with the key state in one
// CipherKeys. DeriveCipherKeys turns a password into the keys of all three; CryptPacked calls it
// for fresh keys and then picks the cipher. Each cipher changes its keys as it goes, so data must
// be taken in order from its first byte. AuthenticityKeys and DecryptOldComment put in fixed keys.
// CrcEntry, one CRC table entry worked out bit by bit, also feeds the key derivation and two of
// the ciphers.
uint32_t CrcEntry(uint8_t x) {
  uint32_t crc = x;
  for (int i = 0; i < 8; ++i) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  return crc;
}

// Works on the bare register, so a result can be passed on with the next piece of data. Crc32 adds
// the all-ones start and the final complement; SetStreamKeys does without the complement.
uint32_t UpdateCrc32(uint32_t crc, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) crc = CrcEntry(static_cast<uint8_t>((crc ^ data[i]) & 0xFF)) ^ (crc >> 8);
  return crc;
}

uint32_t Crc32(const uint8_t* data, size_t size) { return ~UpdateCrc32(0xFFFFFFFFu, data, size); }

uint16_t UpdateOldSum(uint16_t start, const uint8_t* data, size_t size) {
  uint16_t v = start;
  for (size_t i = 0; i < size; ++i) {
    v = static_cast<uint16_t>(v + data[i]);
    v = static_cast<uint16_t>((v << 1) | (v >> 15));
  }
  return v;
}

CipherGeneration CipherForVersion(uint8_t unpackVersion) {
  if (unpackVersion >= 20) return CipherGeneration::kV20;
  if (unpackVersion == 15) return CipherGeneration::kV15;
  return CipherGeneration::kV13;
}

namespace {

uint8_t Rol8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }
uint16_t Ror16(uint16_t x, int n) { return static_cast<uint16_t>((x >> n) | (x << (16 - n))); }
uint32_t Rol32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
uint16_t Low16(uint32_t x) { return static_cast<uint16_t>(x & 0xFFFF); }
uint16_t High16(uint32_t x) { return static_cast<uint16_t>(x >> 16); }

uint32_t Word(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void PutWord(uint8_t* p, uint32_t w) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(w >> (8 * i));
}

uint32_t Substitute(const CipherKeys& keys, uint32_t t) {
  uint32_t s = 0;
  for (int i = 0; i < 4; ++i) s |= uint32_t{keys.subst[(t >> (8 * i)) & 0xFF]} << (8 * i);
  return s;
}

// One round on x0..x3 with key word r AND 3.
void Round(const CipherKeys& keys, int r, uint32_t x[4]) {
  const uint32_t k = keys.key20[r & 3];
  // Both new words need the old x[2] and x[3], so nothing moves until they are computed. That pair
  // passes through unchanged, so the same round undoes itself once the halves are exchanged.
  const uint32_t t0 = x[0] ^ Substitute(keys, (x[2] + Rol32(x[3], 11)) ^ k);
  const uint32_t t1 = x[1] ^ Substitute(keys, (x[3] ^ Rol32(x[2], 17)) + k);
  x[0] = x[2];
  x[1] = x[3];
  x[2] = t0;
  x[3] = t1;
}

void UpdateKeys20(CipherKeys& keys, const uint8_t* block) {
  for (int k = 0; k < 16; k += 4)
    for (int n = 0; n < 4; ++n) keys.key20[n] ^= CrcEntry(block[k + n]);
}

// Whitening, 32 rounds in the given order, whitening with the halves
// exchanged.
void RunBlock(const CipherKeys& keys, uint8_t* block, bool forward) {
  uint32_t x[4];
  for (int i = 0; i < 4; ++i) x[i] = Word(block + 4 * i) ^ keys.key20[i];
  for (int n = 0; n < 32; ++n) Round(keys, forward ? n : 31 - n, x);
  // With the halves exchanged here, a second pass with the rounds reversed (key words 3, 2, 1, 0
  // and so on) gives the input back, provided the keys are the same.
  PutWord(block + 0, x[2] ^ keys.key20[0]);
  PutWord(block + 4, x[3] ^ keys.key20[1]);
  PutWord(block + 8, x[0] ^ keys.key20[2]);
  PutWord(block + 12, x[1] ^ keys.key20[3]);
}

}  // namespace

void SetStreamKeys(CipherKeys& keys, std::string_view text) {
  const uint32_t crc = UpdateCrc32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  keys.key15[0] = Low16(crc);
  keys.key15[1] = High16(crc);
  keys.key15[2] = 0;
  keys.key15[3] = 0;
  keys.key13[0] = keys.key13[1] = keys.key13[2] = 0;
  for (char c : text) {
    const uint8_t b = static_cast<uint8_t>(c);
    keys.key13[2] = static_cast<uint8_t>(keys.key13[2] + b);
    keys.key13[1] = static_cast<uint8_t>(keys.key13[1] ^ b);
    // Of the key13 bytes only this one depends on the order of the characters: "AB" gives 0x89 and
    // "BA" 0x8B, while the other two are 0x03 and 0x83 for both.
    keys.key13[0] = Rol8(static_cast<uint8_t>(keys.key13[0] + b), 1);
    keys.key15[2] = static_cast<uint16_t>(keys.key15[2] ^ (b ^ Low16(CrcEntry(b))));
    keys.key15[3] = static_cast<uint16_t>(keys.key15[3] + b + High16(CrcEntry(b)));
  }
}

void DeriveCipherKeys(CipherKeys& keys, std::string_view text) {
  SetStreamKeys(keys, text);
  std::memcpy(keys.key20, kInitialKey20, sizeof keys.key20);
  uint8_t p[256] = {};
  // The limit of 255 leaves at least one zero after the text, so p[i + 1] stays in bounds for an
  // odd length. The stream keys above use the whole text.
  const size_t length = text.size() < 255 ? text.size() : 255;
  std::memcpy(p, text.data(), length);
  std::memcpy(keys.subst, kInitialSubst, sizeof keys.subst);
  for (unsigned j = 0; j < 256; ++j) {
    for (size_t i = 0; i < length; i += 2) {
      const uint8_t stop = static_cast<uint8_t>(CrcEntry(static_cast<uint8_t>((p[i + 1] + j) & 0xFF)) & 0xFF);
      uint8_t m = static_cast<uint8_t>(CrcEntry(static_cast<uint8_t>((p[i] - j) & 0xFF)) & 0xFF);
      // m wraps at 256, so it reaches stop after at most 255 swaps: from 250 to 3 takes 9.
      // Swapping only reorders the table, and an equal start and stop change nothing.
      for (unsigned k = 1; m != stop; ++k) {
        const uint8_t other = static_cast<uint8_t>((m + i + k) & 0xFF);
        const uint8_t t = keys.subst[m];
        keys.subst[m] = keys.subst[other];
        keys.subst[other] = t;
        m = static_cast<uint8_t>(m + 1);
      }
    }
  }
  // The enciphered text is thrown away; what counts is that each block changes key20. The rounds
  // need the finished substitution table, so this comes last. A text of 20 characters makes two
  // blocks, the second padded with zeros.
  for (size_t i = 0; i < length; i += 16) EncipherBlock20(keys, p + i);
}

// The key bytes step without regard to the data, just as in Encrypt13, so only the sign differs.
// From keys 1, 2, 3 the first two bytes lose 6 and 10.
void Decrypt13(CipherKeys& keys, uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    keys.key13[1] = static_cast<uint8_t>(keys.key13[1] + keys.key13[0]);
    keys.key13[2] = static_cast<uint8_t>(keys.key13[2] + keys.key13[1]);
    data[i] = static_cast<uint8_t>(data[i] - keys.key13[2]);
  }
}

void Encrypt13(CipherKeys& keys, uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    keys.key13[1] = static_cast<uint8_t>(keys.key13[1] + keys.key13[0]);
    keys.key13[2] = static_cast<uint8_t>(keys.key13[2] + keys.key13[1]);
    data[i] = static_cast<uint8_t>(data[i] + keys.key13[2]);
  }
}

// Encrypts and decrypts alike: the key stream does not depend on the data, and XOR with the same
// stream restores it.
void Crypt15(CipherKeys& keys, uint8_t* data, size_t size) {
  uint16_t* k = keys.key15;
  for (size_t i = 0; i < size; ++i) {
    k[0] = static_cast<uint16_t>(k[0] + kKey15Step);
    const uint32_t x = CrcEntry(static_cast<uint8_t>((k[0] >> 1) & 0xFF));
    k[1] = static_cast<uint16_t>(k[1] ^ Low16(x));
    k[2] = static_cast<uint16_t>(k[2] - High16(x));
    k[0] = static_cast<uint16_t>(k[0] ^ k[2]);
    k[3] = static_cast<uint16_t>(Ror16(k[3], 1) ^ k[1]);
    k[3] = Ror16(k[3], 1);
    k[0] = static_cast<uint16_t>(k[0] ^ k[3]);
    data[i] = static_cast<uint8_t>(data[i] ^ (k[0] >> 8));
  }
}

void EncipherBlock20(CipherKeys& keys, uint8_t* block) {
  RunBlock(keys, block, true);
  UpdateKeys20(keys, block);
}

void DecipherBlock20(CipherKeys& keys, uint8_t* block) {
  // RunBlock overwrites the block, but the key update needs the enciphered bytes, as in
  // EncipherBlock20; with the plain ones the next block would get other keys.
  uint8_t enciphered[16];
  std::memcpy(enciphered, block, 16);
  RunBlock(keys, block, false);
  UpdateKeys20(keys, enciphered);
}

namespace {

Bytes CryptPacked(CipherGeneration generation, std::string_view password, Bytes data, bool decrypt) {
  CipherKeys keys;
  DeriveCipherKeys(keys, password);
  switch (generation) {
    case CipherGeneration::kV13:
      if (decrypt) Decrypt13(keys, data.data(), data.size());
      else Encrypt13(keys, data.data(), data.size());
      break;
    case CipherGeneration::kV15:
      Crypt15(keys, data.data(), data.size());
      break;
    case CipherGeneration::kV20:
      for (size_t i = 0; i < data.size(); i += 16) {
        uint8_t block[16] = {};
        const size_t n = data.size() - i < 16 ? data.size() - i : 16;
        std::memcpy(block, data.data() + i, n);
        if (decrypt) DecipherBlock20(keys, block);
        else EncipherBlock20(keys, block);
        // Only the n bytes that exist are written back. With 20 bytes the second block keeps 4 of
        // its 16 enciphered bytes, so a round trip needs a multiple of 16.
        std::memcpy(data.data() + i, block, n);
      }
      break;
  }
  return data;
}

}  // namespace

Bytes DecryptPacked(CipherGeneration generation, std::string_view password, Bytes packed) {
  return CryptPacked(generation, password, std::move(packed), true);
}

Bytes EncryptPacked(CipherGeneration generation, std::string_view password, Bytes plain) {
  return CryptPacked(generation, password, std::move(plain), false);
}

CipherKeys AuthenticityKeys() {
  CipherKeys keys;
  DeriveCipherKeys(keys, std::string_view(kAuthenticityText, 4));
  // This has to follow the derivation, which writes key15 from the text; the other keys stay as
  // derived.
  std::memcpy(keys.key15, kAuthenticityKey15, sizeof keys.key15);
  return keys;
}

Bytes DecryptOldComment(Bytes packed) {
  CipherKeys keys;
  std::memcpy(keys.key13, kOldCommentKey13, sizeof keys.key13);
  Decrypt13(keys, packed.data(), packed.size());
  return packed;
}

}  // namespace zokref
