// The version-2.0 decoder with the paged large window: the newest 64 KB in
// writeBuffer, older output in up to 16 slots (paged_window.cpp). Distances
// are 32-bit and use all 48 distance codes.
#include <cstring>

#include "dezok/base/run.h"
#include "dezok/unpack/v20_loop.h"

namespace {

// Copies n bytes between buffers that do not overlap, touching no byte
// outside either range.
inline void CopyDisjoint(uint8_t* d, const uint8_t* s, uint32_t n) {
  if (n >= 16) {
    uint8_t* const last = d + n - 16;
    const uint8_t* const lastSource = s + n - 16;
    while (d < last) {
      CopyPiece<16>(d, s);
      d += 16;
      s += 16;
    }
    CopyPiece<16>(last, lastSource);
  } else if (n >= 8) {
    CopyPiece<8>(d, s);
    CopyPiece<8>(d + n - 8, s + n - 8);
  } else if (n >= 4) {
    CopyPiece<4>(d, s);
    CopyPiece<4>(d + n - 4, s + n - 4);
  } else {
    for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
  }
}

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
  // The common cases in place, when the output does not reach the wrap:
  // the source in writeBuffer, or wholly inside one slot in memory (a
  // block, or EMS pages mapped for the copy). Everything else (file slots,
  // a source across a slot's end, a wrap, distance 0, an empty slot) goes
  // through CopyMatchPaged.
  void Copy(const DecoderIo& io, uint32_t length, uint32_t distance) {
    const uint32_t end = uint32_t{outPos} + length;
    if (end < kSlotBytes) {
      if (distance - 1 < outPos) {
        RecordMatch(v20.largeHistory, length, distance);
        CopyFromBehind(buffer + outPos, distance, length);
        outPos = static_cast<uint16_t>(end);
        return;
      }
      // t bytes before writeBuffer: slot t div 65,536 (below 16, since a
      // distance is at most 1,048,576), (t mod 65,536) + 1 bytes from the
      // source to the slot's end.
      const uint32_t t = distance - outPos - 1;
      const uint32_t toSlotEnd = t % kSlotBytes + 1;
      if (distance != 0 && length <= toSlotEnd) {
        const WindowSlot& slot = pagedWindow.slots[t / kSlotBytes];
        const uint8_t* from = nullptr;
        if (slot.kind == SlotKind::kConventional) {
          from = slot.block;
        } else if (slot.kind == SlotKind::kExpanded) {
          EmsMap(slot.emsHandle);
          from = EmsMappedFrame();
        }
        if (from != nullptr) {
          RecordMatch(v20.largeHistory, length, distance);
          CopyDisjoint(buffer + outPos, from + (kSlotBytes - toSlotEnd), length);
          outPos = static_cast<uint16_t>(end);
          return;
        }
      }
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
