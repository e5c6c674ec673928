// The paged window of the large decoder. The newest 64 KB of output is
// writeBuffer; each page-out moves it into slot 0 and every older slot one
// place on, so 16 slots and writeBuffer reach back more than 1,024 KB.
// Slots take conventional blocks of the pool first, then EMS handles, then
// 64 KB pieces of a "$ZOK$_" temporary file; kinds never decrease from slot
// 0 upward, so the newest data sits in the fastest storage and a page-out
// copies data only where the kind changes.
#include <cstring>

#include "dezok/base/file_ops.h"
#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/unpack/v20_state.h"
#include "platform/ems.h"

PagedWindow pagedWindow;

namespace {

constexpr uint16_t kHalf = 32768;  // data moves in halves: counts are 16-bit
constexpr uint32_t kWriteBufferOffset = kInputBufferBytes;
constexpr uint32_t kFirstBlockOffset = kInputBufferBytes + kSlotBytes;

// The paged window lives in the machine's free memory, from its first
// whole paragraph; the member list that shares it has moved to its
// temporary file before the large decoder runs.
uint8_t* PagedBase() {
  uint8_t* pool = PoolAt(0);
  const uintptr_t start = reinterpret_cast<uintptr_t>(pool);
  return pool + ((16 - start % 16) % 16);
}

void BuildLayout() {
  PagedWindow& w = pagedWindow;
  uint8_t* base = PagedBase();
  w.nextBlock = 0;
  w.inputBuffer = base;
  w.writeBuffer = base + kWriteBufferOffset;
  const int32_t n = (memoryBudget.memoryLeft - static_cast<int32_t>(kInputBufferBytes)) /
                        static_cast<int32_t>(kSlotBytes) - 1;
  int blocks = 0;
  for (; blocks < n && blocks < kMaxBlocks; ++blocks)
    w.blockTable[blocks] = base + kFirstBlockOffset + static_cast<uint32_t>(blocks) * kSlotBytes;
  for (int i = blocks; i <= kMaxBlocks; ++i) w.blockTable[i] = nullptr;
  w.layoutReady = true;
}

void EmptySlots() {
  for (WindowSlot& s : pagedWindow.slots) {
    if (s.kind == SlotKind::kExpanded) EmsFree(s.emsHandle);
    s = WindowSlot{};
  }
}

// Maps a slot's EMS handle and returns the page frame.
uint8_t* MapSlot(const WindowSlot& s) {
  EmsMap(s.emsHandle);
  return EmsMappedFrame();
}

void SeekTemp(uint32_t offset) {
  SeekChecked(pagedWindow.tempHandle, static_cast<int32_t>(offset), DosSeekFrom::kStart);
}

// Storage for the first empty slot: a block, an EMS handle, or the end of
// the temporary file.
void GiveStorage() {
  PagedWindow& w = pagedWindow;
  for (WindowSlot& s : w.slots) {
    if (s.kind != SlotKind::kEmpty) continue;
    if (w.blockTable[w.nextBlock] != nullptr) {
      s.kind = SlotKind::kConventional;
      s.block = w.blockTable[w.nextBlock++];
      return;
    }
    const int16_t handle = EmsAllocate();
    if (handle != -1) {
      s.kind = SlotKind::kExpanded;
      s.emsHandle = handle;
      return;
    }
    if (w.tempHandle == 0) w.tempHandle = CreateTempFile(w.tempName, commandOptions.workDir);
    s.kind = SlotKind::kTempFile;
    s.fileOffset = static_cast<uint32_t>(SeekChecked(w.tempHandle, 0, DosSeekFrom::kEnd));
    return;
  }
}

// Copies the 64 KB of `from` into the storage of `to`, a slower kind.
void CopySlotData(const WindowSlot& from, const WindowSlot& to) {
  for (uint32_t half = 0; half < kSlotBytes; half += kHalf) {
    if (to.kind == SlotKind::kTempFile) {
      SeekTemp(to.fileOffset + half);
      const uint8_t* src = from.kind == SlotKind::kExpanded ? MapSlot(from) : from.block;
      WriteChecked(pagedWindow.tempHandle, src + half, kHalf);
    } else {
      std::memcpy(MapSlot(to) + half, from.block + half, kHalf);
    }
  }
}

}  // namespace

void InitPagedWindow(bool solid) {
  PagedWindow& w = pagedWindow;
  v20.bits.inPos = 0;
  v20.bits.inBitOffset = 0;
  if (!w.layoutReady || !solid) BuildLayout();
  if (solid) return;
  ResetForNonSolid(v20.largeHistory);
  std::memset(w.writeBuffer, 0, kHalf);
  std::memset(w.writeBuffer + kHalf, 0, kHalf);
  w.outPos = w.flushPos = 0;
  EmptySlots();
}

void PageOut(const DecoderIo& io) {
  PagedWindow& w = pagedWindow;
  if (w.flushPos < kHalf) {
    io.output(w.writeBuffer + w.flushPos, static_cast<uint16_t>(kHalf - w.flushPos));
    w.flushPos = kHalf;
  }
  io.output(w.writeBuffer + w.flushPos, static_cast<uint16_t>(kSlotBytes - w.flushPos));
  w.flushPos = 0;
  GiveStorage();
  // Shift every slot one place older. T holds the storage of the oldest
  // slot of the current kind: its data has moved on or drops out.
  WindowSlot spare;
  for (int i = kSlotCount - 1; i >= 0; --i) {
    WindowSlot& s = w.slots[i];
    if (s.kind == SlotKind::kEmpty) continue;
    if (i == kSlotCount - 1 || s.kind != w.slots[i + 1].kind) spare = s;
    if (i == 0) {
      s = spare;
      break;
    }
    const WindowSlot& below = w.slots[i - 1];
    if (below.kind == s.kind) {
      s = below;
    } else {
      s = spare;
      CopySlotData(below, s);
    }
  }
  std::memcpy(w.slots[0].block, w.writeBuffer, kHalf);
  std::memcpy(w.slots[0].block + kHalf, w.writeBuffer + kHalf, kHalf);
}

void FetchFromSlot(int slot, uint16_t offset, uint16_t count, uint8_t* dest) {
  const WindowSlot& s = pagedWindow.slots[slot];
  switch (s.kind) {
    case SlotKind::kEmpty:
      std::memset(dest, 0, count);
      break;
    case SlotKind::kConventional:
      std::memcpy(dest, s.block + offset, count);
      break;
    case SlotKind::kExpanded:
      std::memcpy(dest, MapSlot(s) + offset, count);
      break;
    case SlotKind::kTempFile:
      SeekTemp(s.fileOffset + offset);
      ReadChecked(pagedWindow.tempHandle, dest, count);
      break;
  }
}

namespace {

// A match is at most 260 bytes.
constexpr uint32_t kGatherBytes = 268;

// Fills g with the match's `length` source bytes as they stand before the
// match stores anything, the first one `distance` (more than pos) bytes
// before writeBuffer position pos: from the slots, then from writeBuffer's
// start, then from g itself where the match repeats its own bytes.
void GatherSource(uint8_t* g, uint32_t pos, uint32_t length, uint32_t distance) {
  const uint8_t* out = pagedWindow.writeBuffer;
  uint32_t i = 0;
  while (i < length) {
    const uint32_t p = pos + i;
    if (i >= distance) {
      g[i] = g[i - distance];
      ++i;
    } else if (distance <= p) {
      const uint32_t n = (length < distance ? length : distance) - i;
      std::memcpy(g + i, out + (p - distance), n);
      i += n;
    } else {
      const uint32_t t = distance - p - 1;
      const uint32_t toSlotEnd = t % kSlotBytes + 1;
      const uint32_t n = length - i < toSlotEnd ? length - i : toSlotEnd;
      FetchFromSlot(static_cast<int>(t / kSlotBytes), static_cast<uint16_t>(kSlotBytes - toSlotEnd),
                    static_cast<uint16_t>(n), g + i);
      i += n;
    }
  }
}

}  // namespace

void CopyMatchPaged(const DecoderIo& io, uint32_t length, uint32_t distance) {
  RecordMatch(v20.largeHistory, length, distance);
  // An empty match (symbol 256 while the previous match has length 0, as
  // after a reset) only enters the history: it writes nothing and pages
  // nothing out, wherever outPos stands. A page-out below follows a wrap
  // that a written byte made.
  if (length == 0) return;
  PagedWindow& w = pagedWindow;
  uint8_t* const out = w.writeBuffer;
  uint32_t pos = w.outPos;
  if (distance > pos && pos + length > kSlotBytes) {
    // A source in the slots for a match across the wrap: all of it is
    // fetched before the page-out of the wrap moves the slots on, so the
    // slot accesses come in the same order as for any other such match.
    uint8_t g[kGatherBytes];
    GatherSource(g, pos, length, distance);
    const uint32_t first = kSlotBytes - pos;
    std::memcpy(out + pos, g, first);
    w.outPos = 0;
    PageOut(io);
    std::memcpy(out, g + first, length - first);
    w.outPos = static_cast<uint16_t>(length - first);
    return;
  }
  // Otherwise the match goes straight into writeBuffer in pieces, each
  // ending where its source leaves a slot or where the output wraps; each
  // byte is the output `distance` bytes before it. A source in writeBuffer
  // lies behind the output, where the bytes of this block are; after a
  // wrap it goes on in slot 0, which the page-out filled with writeBuffer's
  // bytes. Distance 0 leaves each byte as writeBuffer holds it: the byte
  // 65,536 back.
  while (length > 0) {
    const uint32_t room = kSlotBytes - pos;
    uint32_t n = length < room ? length : room;
    if (distance <= pos) {
      if (distance != 0) CopyFromBehind(out + pos, distance, n);
    } else {
      // t bytes before writeBuffer's start: slot t div 65,536, with
      // (t mod 65,536) + 1 bytes of the source up to the slot's end.
      const uint32_t t = distance - pos - 1;
      const uint32_t toSlotEnd = t % kSlotBytes + 1;
      if (n > toSlotEnd) n = toSlotEnd;
      FetchFromSlot(static_cast<int>(t / kSlotBytes), static_cast<uint16_t>(kSlotBytes - toSlotEnd),
                    static_cast<uint16_t>(n), out + pos);
    }
    pos += n;
    length -= n;
    if (pos == kSlotBytes) {
      pos = 0;
      w.outPos = 0;
      PageOut(io);
    }
  }
  w.outPos = static_cast<uint16_t>(pos);
}

void ReleasePagedWindow(bool keepFile) {
  PagedWindow& w = pagedWindow;
  if (!keepFile && w.tempHandle != 0) {
    // The file goes even when its close fails; the failure then ends the
    // program (whose clean-up finds no file left to release). While the
    // close and the delete run, tempHandle is -1: a user break inside
    // either runs this again from the clean-up, which then owes only the
    // delete and does it.
    const DosHandle h = w.tempHandle;
    w.tempHandle = -1;
    const bool closed = h < 0 || DosClose(h, nullptr);
    DeleteTempFile(w.tempName);
    w.tempHandle = 0;
    if (!closed) FatalError(ErrorKind::CloseError, ExitStatus::kFatalError);
  }
  EmptySlots();
  w.layoutReady = false;
}

void ResetWindowMemoryForTests() {
  ReleasePagedWindow(false);
  pagedWindow = PagedWindow{};
  windowPlacement = WindowPlacement{};
}
