// CRC-32 and the old 16-bit sum.
//
// CRC-32 runs over every extracted byte, so the loop is the costly part of a
// test run. Three ways, all giving the value of the one-byte-per-step
// definition crc = CrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8):
//  - carry-less multiplication (x86-64 with PCLMULQDQ): folds 64 bytes per
//    step in four 128-bit lanes, then reduces to 32 bits (Barrett);
//  - slicing by 8: eight table lookups per 8 bytes, for other machines and
//    for data too short to fold;
//  - one byte per step for the tail.
#include "dezok/integrity/crc32.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

uint32_t CrcTable[256];

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320;

// sliceTable[k][i] is the CRC of byte i followed by k zero bytes, so that
// eight bytes fold with one lookup each. sliceTable[0] equals CrcTable.
uint32_t sliceTable[8][256];
bool tablesReady = false;

uint32_t Crc32ByteWise(uint32_t crc, const uint8_t* p, size_t n) {
  while (n-- > 0) crc = CrcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Crc32Sliced(uint32_t crc, const uint8_t* p, size_t n) {
  while (n >= 8) {
    // Bytes are combined one at a time: no assumption about alignment or
    // the machine's byte order.
    const uint32_t lo = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    crc = sliceTable[7][lo & 0xFF] ^ sliceTable[6][(lo >> 8) & 0xFF] ^ sliceTable[5][(lo >> 16) & 0xFF] ^
          sliceTable[4][lo >> 24] ^ sliceTable[3][p[4]] ^ sliceTable[2][p[5]] ^ sliceTable[1][p[6]] ^
          sliceTable[0][p[7]];
    p += 8;
    n -= 8;
  }
  return Crc32ByteWise(crc, p, n);
}

#if defined(__x86_64__)
bool hasClmul = false;
bool foldingAllowed = true;

// acc moved 128 bits on (by x^128 and x^(128+64) in k3k4), plus next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldLane(__m128i acc, __m128i next, __m128i k3k4) {
  const __m128i lo = _mm_clmulepi64_si128(acc, k3k4, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(acc, k3k4, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Folds n bytes (n >= 64, a multiple of 16). The constants are powers of x
// modulo the polynomial in the bit-reflected domain: x^(512+64) and x^512
// for the four-lane fold, x^(128+64) and x^128 for the one-lane fold, x^64
// for the 64-bit step, then the polynomial and its Barrett quotient.
__attribute__((target("pclmul,sse4.1"))) uint32_t Crc32Folded(uint32_t crc, const uint8_t* p, size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);

  __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00));
  __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10));
  __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20));
  __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30));
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  p += 64;
  n -= 64;

  while (n >= 64) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
    const __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
    const __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
    const __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
    x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
    x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
    x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
    x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00)));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10)));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20)));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30)));
    p += 64;
    n -= 64;
  }

  // Four lanes into one.
  x1 = FoldLane(x1, x2, k3k4);
  x1 = FoldLane(x1, x3, k3k4);
  x1 = FoldLane(x1, x4, k3k4);
  while (n >= 16) {
    x1 = FoldLane(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k3k4);
    p += 16;
    n -= 16;
  }

  // 128 bits to 64.
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask32);
  x1 = _mm_clmulepi64_si128(x1, k5k0, 0x00);
  x1 = _mm_xor_si128(x1, x2);

  // Barrett reduction to 32 bits.
  x2 = _mm_and_si128(x1, mask32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
  x2 = _mm_and_si128(x2, mask32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}
#endif

}  // namespace

void InitCrcTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ kCrcPolynomial : crc >> 1;
    CrcTable[i] = crc;
  }
  for (int i = 0; i < 256; ++i) {
    sliceTable[0][i] = CrcTable[i];
    for (int k = 1; k < 8; ++k) {
      const uint32_t prev = sliceTable[k - 1][i];
      sliceTable[k][i] = CrcTable[prev & 0xFF] ^ (prev >> 8);
    }
  }
#if defined(__x86_64__)
  __builtin_cpu_init();
  hasClmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif
  tablesReady = true;
}

uint32_t Crc32Bytes(uint32_t crc, const uint8_t* data, size_t size) {
  if (!tablesReady) InitCrcTable();
#if defined(__x86_64__)
  if (hasClmul && foldingAllowed && size >= 64) {
    const size_t folded = size & ~size_t{15};
    crc = Crc32Folded(crc, data, folded);
    data += folded;
    size -= folded;
  }
#endif
  return Crc32Sliced(crc, data, size);
}

void UseCrcFoldingForTests(bool enabled) {
#if defined(__x86_64__)
  foldingAllowed = enabled;
#else
  (void)enabled;
#endif
}

// The tables are also built before main, so that code reading CrcTable
// directly (the ciphers' key set-up) never sees an empty table, whatever
// program or test it runs in.
namespace {
const bool tablesBuiltAtLoad = (InitCrcTable(), true);
}  // namespace

uint32_t UpdateCrc32(uint32_t start, const void* data, uint16_t size, ChecksumKind kind) {
  if (size == 0) return start;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (kind == ChecksumKind::kOldSum) {
    uint16_t v = static_cast<uint16_t>(start);
    for (uint16_t i = 0; i < size; ++i) {
      v = static_cast<uint16_t>(v + p[i]);
      v = static_cast<uint16_t>((v << 1) | (v >> 15));
    }
    return v;
  }
  return Crc32Bytes(start, p, size);
}
