// Choosing the decoder for a member and running it on UnpackIoState.
#include "dezok/unpack/packed_io.h"
#include "dezok/unpack/unpack.h"
#include "dezok/unpack/v15.h"

namespace {

// Turns a member's header values into a decoder kind, and separately starts the decoders on the
// program's packed reader, unpacked writer and shared destLeft counter, which they count down in
// place.
constexpr uint8_t kMethodStored = 0x30;  // "0"
constexpr uint8_t kLastV15Version = 15;

DecoderIo ProgramIo() { return DecoderIo{ReadPacked, WriteUnpacked, &unpackIo.destLeft}; }

}  // namespace

DecoderKind SelectDecoder(uint8_t method, uint8_t unpackVersion, uint16_t fileFlags,
                          bool largeWindowUsed) {
  if (method == kMethodStored) return DecoderKind::kStored;
  if (unpackVersion <= kLastV15Version) return DecoderKind::kV15;
  // Reached only above version 15, so version 15 with dictionary bits still gets kV15. Flags 0x10
  // mask to 0, while 0x30 leaves 0x20 and selects the large window.
  if ((fileFlags & kFileDictionaryMask) != 0 || largeWindowUsed) return DecoderKind::kV20Large;
  return DecoderKind::kV20;
}

void UnpackFile(bool solid, bool useV20) {
  if (useV20) {
    DecodeV20(windowPlacement.windowSegment, windowPlacement.dataSegment, ProgramIo(), solid);
    return;
  }
  // Takes no data segment, because this decoder's input buffer sits inside v15State.
  DecodeV15(windowPlacement.windowSegment, V15Io{ReadPacked, WriteUnpacked, &unpackIo.destLeft}, solid);
}

void UnpackFileLarge(bool solid) { DecodeV20Large(ProgramIo(), solid); }
