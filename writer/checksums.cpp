// The checks the writer stores: CRC-32 of data, headers and comments, and
// the old format's 16-bit sum. Both come from the extractor's one checksum
// service, so that the two sides agree on the table by construction.
#include "dezok/integrity/crc32.h"
#include "writer/writer.h"

namespace {

// Folds `size` bytes in pieces the service accepts (at most 65,535 a call).
uint32_t Fold(uint32_t value, const uint8_t* data, size_t size, ChecksumKind kind) {
  static const bool tableReady = (InitCrcTable(), true);
  (void)tableReady;
  while (size > 0) {
    const uint16_t piece = size > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(size);
    value = UpdateCrc32(value, data, piece, kind);
    data += piece;
    size -= piece;
  }
  return value;
}

}  // namespace

uint32_t FormatCrc32(const uint8_t* data, size_t size) { return ~Fold(0xFFFFFFFFu, data, size, ChecksumKind::kCrc32); }

uint16_t FormatOldSum(const uint8_t* data, size_t size) {
  return static_cast<uint16_t>(Fold(0, data, size, ChecksumKind::kOldSum));
}
