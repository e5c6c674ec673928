// The version-2.0 decoder with the paged large window: the newest 64 KB in
// writeBuffer, older output in up to 16 slots (paged_window.cpp). Distances
// are 32-bit and use all 48 distance codes.
#include "dezok/control/control.h"
#include "dezok/unpack/v20_state.h"

namespace {

// Stores one output byte; a wrap of outPos pages the buffer out.
inline void StoreByte(const DecoderIo& io, uint8_t b) {
  pagedWindow.writeBuffer[pagedWindow.outPos++] = b;
  if (pagedWindow.outPos == 0) PageOut(io);
}

}  // namespace

void DecodeV20Large(const DecoderIo& io, bool solid) {
  InitPagedWindow(solid);
  if (pagedWindow.blockTable[0] == nullptr) FatalError(ErrorKind::OutOfMemory, 8);
  BitInput& in = v20.bits;
  in.buffer = pagedWindow.inputBuffer;
  in.inPos = 0;
  in.inBitOffset = 0;
  v20.inputOverrun = false;
  RefillInput(io, true);
  if (!solid) ReadCodeLengths(io);
  int32_t& destLeft = *io.destLeft;
  --destLeft;
  const MatchHistory& hist = v20.largeHistory;
  while (destLeft >= 0) {
    if (in.inPos > kMainRefillAt) RefillInput(io, false);
    // Past the member's packed data only stale bytes are left: corrupt.
    if (InputOverrun()) {
      v20.inputOverrun = true;
      break;
    }
    if (v20.multimediaMode) {
      const uint16_t s = DecodeSymbol(v20.audioTables[v20.channelIndex]);
      if (s == 256) {
        ReadCodeLengths(io);
        continue;
      }
      StoreByte(io, PredictAudioByte(s));
      if (++v20.channelIndex >= v20.channelCount) v20.channelIndex = 0;
      --destLeft;
      continue;
    }
    const uint16_t s = DecodeSymbol(v20.mainTable);
    if (s < 256) {
      StoreByte(io, static_cast<uint8_t>(s));
      --destLeft;
    } else if (s >= 270) {
      const unsigned q = s - 270;
      uint32_t length = kLengthBase[q] + 3u + TakeBits(kLengthBits[q]);
      const uint16_t d = DecodeSymbol(v20.distTable);
      const uint32_t distance = kDistBase[d] + 1 + TakeBits(kDistBits[d]);
      if (distance >= 0x2000) ++length;
      if (distance >= 0x40000) ++length;
      CopyMatchPaged(io, length, distance);
    } else if (s == 269) {
      ReadCodeLengths(io);
    } else if (s == 256) {
      CopyMatchPaged(io, hist.prevMatchLen, hist.prevMatchDist);
    } else if (s < 261) {
      const uint32_t distance = hist.recentDist[(hist.recentDistCount - (s - 256)) & 3];
      const uint16_t q = DecodeSymbol(v20.repeatTable);
      uint32_t length = kLengthBase[q] + 2u + TakeBits(kLengthBits[q]);
      if (distance >= 0x101) ++length;
      if (distance >= 0x2000) ++length;
      if (distance >= 0x40000) ++length;
      CopyMatchPaged(io, length, distance);
    } else {
      const unsigned j = s - 261;
      CopyMatchPaged(io, 2, kShortBase[j] + 1u + TakeBits(kShortBits[j]));
    }
  }
  if (!v20.inputOverrun) ReadTrailingTables(io);
  // Output since the last page-out.
  if (pagedWindow.outPos > pagedWindow.flushPos)
    io.output(pagedWindow.writeBuffer + pagedWindow.flushPos,
              static_cast<uint16_t>(pagedWindow.outPos - pagedWindow.flushPos));
  pagedWindow.flushPos = pagedWindow.outPos;
}
