// The version-2.0 decoder with the paged large window: the newest 64 KB in
// writeBuffer, older output in up to 16 slots (paged_window.cpp). Distances
// are 32-bit and use all 48 distance codes.
#include <cstring>

#include "dezok/base/run.h"
#include "dezok/unpack/v20_loop.h"

namespace {

// writeBuffer with its fill position in a local; page-outs and the match
// copy work on pagedWindow.outPos.
struct PagedWindowOps {
  static constexpr bool kLarge = true;
  uint8_t* buffer;
  uint16_t outPos;

  MatchHistory& History() { return v20.largeHistory; }
  // The fast loop's bound: a match of up to 260 bytes from below it ends
  // before the wrap.
  uint32_t FastEnd() const { return kSlotBytes - 260; }
  void BeforeSymbol(const DecoderIo&) {}
  // A wrap of outPos pages the buffer out.
  void Put(const DecoderIo& io, uint8_t b) {
    buffer[outPos++] = b;
    if (outPos == 0) {
      pagedWindow.outPos = 0;
      PageOut(io);
    }
  }
  void Copy(const DecoderIo& io, uint32_t length, uint32_t distance) {
    // The common case in place: the source in writeBuffer, no wrap.
    if (distance != 0 && distance <= outPos && outPos + length <= kSlotBytes) {
      RecordMatch(v20.largeHistory, length, distance);
      CopyFromBehind(buffer + outPos, distance, length);
      outPos = static_cast<uint16_t>(outPos + length);
      if (outPos == 0) {
        pagedWindow.outPos = 0;
        PageOut(io);
      }
      return;
    }
    pagedWindow.outPos = outPos;
    CopyMatchPaged(io, length, distance);
    outPos = pagedWindow.outPos;
  }
};

}  // namespace

void DecodeV20Large(const DecoderIo& io, bool solid) {
  InitPagedWindow(solid);
  if (pagedWindow.blockTable[0] == nullptr) FatalError(ErrorKind::OutOfMemory, ExitStatus::kOutOfMemory);
  BitInput& in = v20.bits;
  in.buffer = pagedWindow.inputBuffer;
  in.inPos = 0;
  in.inBitOffset = 0;
  v20.inputOverrun = false;
  RefillInput(io, true);
  if (!solid) ReadCodeLengths(io);
  PagedWindowOps w{pagedWindow.writeBuffer, pagedWindow.outPos};
  RunDecodeLoop(w, io);
  pagedWindow.outPos = w.outPos;
  if (!v20.inputOverrun) ReadTrailingTables(io);
  // Output since the last page-out.
  if (pagedWindow.outPos > pagedWindow.flushPos)
    io.output(pagedWindow.writeBuffer + pagedWindow.flushPos,
              static_cast<uint16_t>(pagedWindow.outPos - pagedWindow.flushPos));
  pagedWindow.flushPos = pagedWindow.outPos;
}
