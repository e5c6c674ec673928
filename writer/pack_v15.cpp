// Version-1.5 packing for the writer.
#include <span>

#include "writer/compress_v15.h"
#include "writer/packing.h"

// Forwards the member's data and solid flag to a compressor whose state outlives the call.
Bytes PackV15(const WriterMember& member, bool solid) {
  return CompressV15(std::span<const uint8_t>(member.data.data(), member.data.size()), solid);
}

void ResetV15Packer() { ResetV15Compressor(); }
