// Decoding one member: the stored copy, or the decoder its unpack version
// and flags select.
#include "dezok/archive/archive.h"
#include "dezok/extract/extract.h"
#include "dezok/extract/extract_internal.h"
#include "dezok/unpack/packed_io.h"

namespace {

constexpr uint8_t kMethodStored = '0';

}  // namespace

void DecodeMember() {
  if (archive.fileHeader.method == kMethodStored) {
    CopyStored();
    return;
  }
  // The decoders plug in here; until then a packed member gets no output
  // and fails its checksum.
}

void ReleaseArchiveWindow() {}
