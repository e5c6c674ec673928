// Checksums over byte ranges: CRC-32 (reflected polynomial 0xEDB88320, the
// checksum of every current-format archive) and the old 16-bit rotating sum
// of old-format archives.
//
// The running value belongs to the caller: UpdateCrc32 neither inverts it on
// entry nor on exit. CRC-32 callers start at 0xFFFFFFFF and compare with, or
// finish by, the bitwise inverse; the old sum starts at 0.
#ifndef ZOK_DEZOK_INTEGRITY_CRC32_H
#define ZOK_DEZOK_INTEGRITY_CRC32_H

#include <cstddef>
#include <cstdint>

// Checksum kinds for UpdateCrc32.
enum class ChecksumKind : uint16_t {
  kOldSum = 1,  // the old 16-bit rotating sum of old-format file data, start 0
  kCrc32 = 2,   // CRC-32 of the current format, start 0xFFFFFFFF
};

// Entry i is the CRC-32 remainder of the single byte i (1,024 bytes).
// Written once by InitCrcTable, read-only afterwards.
extern uint32_t CrcTable[256];

// Fills CrcTable (and the wider tables of the fast loop). The very first
// step of start-up; calling it again changes nothing.
void InitCrcTable();

// Folds `size` bytes at `data` into `start` and returns the new value.
// Size 0 returns `start` for both kinds. The old sum uses only the low 16 bits
// of `start` and returns the sum with a zero high half. Longer data is
// folded in pieces, each result passed on as the next start; any split
// gives the same value as one pass.
uint32_t UpdateCrc32(uint32_t start, const void* data, uint16_t size, ChecksumKind kind);

// The CRC-32 loop itself, for any length: the same value as UpdateCrc32
// with ChecksumKind::kCrc32 over the same bytes in pieces.
uint32_t Crc32Bytes(uint32_t crc, const uint8_t* data, size_t size);

// Tests only: false makes the loop use the portable tables even where the
// machine could fold with carry-less multiplication (true: back to the
// fastest way the machine has).
void UseCrcFoldingForTests(bool enabled);

#endif
