// The decompression subsystem: choosing a decoder, the version-2.0 decoder
// with its 64 KB window and its paged large window, the multimedia mode, and
// where the windows live (conventional memory, expanded memory, a temporary
// file).
//
// Memory model. A DOS segment is represented by the host address of its
// first byte; every decoder area is 16-byte (paragraph) aligned. The 64 KB
// window and the data segment sit in the decoder's area (memoryPool) from
// its paragraph base:
//   paragraph base + 0        64 KB window      (conventional placement)
//   paragraph base + 65,536   data segment, 8,224 bytes
// With the window in expanded memory, the window sits at the EMS page frame
// and the data segment at the paragraph base. The large window lives in the
// machine's free memory (the emulated pool, whose member list has moved to
// its temporary file by then), from its first whole paragraph:
//   + 0        inputBuffer, 8,192 bytes
//   + 8,192    writeBuffer, 65,536 bytes
//   then N blocks of 65,536, N = ((memoryLeft - 8,192) div 65,536) - 1
//
// All state here is global and outlives a call, so that the members of a
// solid archive continue one stream; the Reset functions are for tests.
#ifndef ZOK_DEZOK_UNPACK_UNPACK_H
#define ZOK_DEZOK_UNPACK_UNPACK_H

#include <cstdint>

#include "platform/platform.h"

// ---- The decoders' input and output -------------------------------------

// Reads up to `count` packed bytes into `buffer`; returns how many, 0 when
// the member's packed data is used up (ReadPacked in the program).
using PackedInput = uint16_t (*)(uint8_t* buffer, uint16_t count);
// Takes `count` decoded bytes; returns `count` (WriteUnpacked in the
// program, which ends the program on a failure).
using UnpackedOutput = uint16_t (*)(const uint8_t* buffer, uint16_t count);

// What a version-2.0 decoder works on for one member.
struct DecoderIo {
  PackedInput input = nullptr;
  UnpackedOutput output = nullptr;
  // Bytes still to produce (UnpackIoState::destLeft in the program); the
  // decoder subtracts what it produces and leaves it negative after a
  // complete decode, 0 or more when it stopped on corrupt data.
  int32_t* destLeft = nullptr;
};

// ---- Decoder selection ----------------------------------------------------

enum class DecoderKind : uint8_t {
  kStored,     // method "0": CopyStored
  kV15,        // unpack version 15 or lower: UnpackFile(solid, false)
  kV20Large,   // a dictionary above 64 KB, or the large window ran before
  kV20,        // version above 15 with the 64 KB window: UnpackFile(solid, true)
};

constexpr uint16_t kFileDictionaryMask = 0xE0;  // file flags: dictionary bits
constexpr uint16_t kFileSolidFlag = 0x10;       // file flags: solid

// The decoder for a member, from its method byte, unpack version, file
// flags and whether the large window already ran for this archive. The rows
// are checked in order; the first that applies wins.
DecoderKind SelectDecoder(uint8_t method, uint8_t unpackVersion, uint16_t fileFlags,
                          bool largeWindowUsed);

// Runs the version-1.5 decoder (useV20 false) or the version-2.0 decoder with
// the 64 KB window on the member that UnpackIoState describes, with the
// segments that PlaceWindow chose. PlaceWindow must run right before it.
void UnpackFile(bool solid, bool useV20);

// Decodes the packed authenticity record that UnpackIoState describes as a
// fresh, non-solid stream: the version-1.5 decoder (useV20 false) or the
// version-2.0 decoder with the 64 KB window, in a window of its own. The
// decoders' state and the windows of the stream it may interrupt (a member
// whose data goes on across a volume change) are left exactly as they were.
// lastBlock points into the record's own window until the next call.
void UnpackRecord(bool useV20);

// Runs the large-window decoder on the member that UnpackIoState describes
// (the extraction loop calls it directly; PlaceWindow runs first).
void UnpackFileLarge(bool solid);

// ---- Version-2.0 decoders -------------------------------------------------

// Decodes one member with the 64 KB ring window at `windowSegment` and the
// 8,192-byte input buffer at the start of `dataSegment`. With solid set,
// the window, the tables and the match history go on from the last member.
void DecodeV20(uint8_t* windowSegment, uint8_t* dataSegment, const DecoderIo& io, bool solid);
// Decodes one member through the paged window (InitPagedWindow first).
// Ends the program with "Not enough memory" when no conventional block is
// left for the window's slots.
void DecodeV20Large(const DecoderIo& io, bool solid);

// Forgets all decoder state (tables, match history, multimedia state).
void ResetV20DecoderForTests();

// ---- Window placement and the data segment --------------------------------

struct WindowPlacement {
  uint8_t* windowSegment = nullptr;  // the 64 KB DictionaryWindow
  uint8_t* dataSegment = nullptr;    // the decoder's second area, 8,224 bytes
  uint8_t* emsPageFrame = nullptr;   // the EMS page frame as the driver reports it
  int16_t windowEmsHandle = -1;      // 4 EMS pages holding the window, -1 for none
};
extern WindowPlacement windowPlacement;

constexpr uint32_t kDictionaryWindowBytes = 65536;
constexpr uint32_t kDataSegmentBytes = 8224;
// memoryLeft below which the window cannot sit in conventional memory.
constexpr int32_t kConventionalWindowNeed = 0x12020;  // 64 KB + 8,224
// memoryLeft below which ReserveWindowEms asks for an EMS window.
constexpr int32_t kEmsWindowThreshold = 0x540A0;

// The first whole paragraph after the start of `memoryPool`.
uint8_t* ParagraphBase();

// Chooses windowSegment and dataSegment for the next decode (the window in
// EMS when it has a handle and conventional memory is short), mapping the
// window's EMS pages first.
void PlaceWindow();

// Start-up: takes an EMS handle for the window when memoryLeft is below
// 344,224 bytes, then recomputes the budget.
void ReserveWindowEms();

// Shutdown: frees the window's EMS handle.
void ReleaseWindowEms();
// The window has an EMS handle (windowEmsHandle is not -1).
bool WindowInExpandedMemory();

// ---- Expanded memory through the EMS driver -------------------------------

// A new handle of 4 pages of 16 KB, or -1 (EMS switched off, no driver,
// version below 4.0, no page frame, not enough pages). Sets emsPageFrame.
int16_t EmsAllocate();
// Maps the handle's 4 pages to the page frame; nothing for -1. A failure
// ends the program with "Not enough memory".
void EmsMap(int16_t handle);
// The 64 KB that the page frame shows after EmsMap: the mapped pages' own
// storage, as the driver resolves the frame address. Every access to the
// frame goes through it.
uint8_t* EmsMappedFrame();
// Frees the handle, ignoring the result; nothing for -1.
void EmsFree(int16_t handle);

// ---- The paged window of the large decoder --------------------------------

enum class SlotKind : uint8_t {
  kEmpty,         // reads as zero bytes
  kConventional,  // a 64 KB block of the pool
  kExpanded,      // its own EMS handle of 4 pages
  kTempFile,      // 65,536 bytes at an offset of the temporary file
};

struct WindowSlot {
  SlotKind kind = SlotKind::kEmpty;
  uint8_t* block = nullptr;  // kConventional
  int16_t emsHandle = -1;    // kExpanded
  uint32_t fileOffset = 0;   // kTempFile
};

constexpr int kSlotCount = 16;
constexpr uint32_t kSlotBytes = 65536;
constexpr uint32_t kInputBufferBytes = 8192;
// A table of more blocks than slots would never be used up.
constexpr int kMaxBlocks = kSlotCount;

struct PagedWindow {
  uint8_t* inputBuffer = nullptr;  // 8,192 bytes at the paragraph base
  uint8_t* writeBuffer = nullptr;  // the newest 64 KB of the window
  uint8_t* blockTable[kMaxBlocks + 1] = {};  // conventional blocks, null-ended
  uint16_t nextBlock = 0;          // first block not yet given to a slot
  bool layoutReady = false;
  // slots[0] is the 64 KB right before writeBuffer, slots[1] the 64 KB
  // before that, ... Kinds never decrease from slot 0 upward.
  WindowSlot slots[kSlotCount];
  uint16_t outPos = 0;    // next byte of writeBuffer to fill
  uint16_t flushPos = 0;  // writeBuffer is written out up to here
  DosHandle tempHandle = 0;  // the temporary file, 0 while it does not exist, -1 while it is being released
  char tempName[80] = {};
};
extern PagedWindow pagedWindow;

// Builds the layout on first use or for a non-solid member; a non-solid
// member also starts with a zero window, empty slots and fresh decoder state.
void InitPagedWindow(bool solid);
// Writes out writeBuffer and shifts it into slot 0 (the oldest 64 KB drops
// out once all 16 slots are in use).
void PageOut(const DecoderIo& io);
// Copies `count` bytes from `offset` in the slot's 64 KB to `dest`.
void FetchFromSlot(int slot, uint16_t offset, uint16_t count, uint8_t* dest);
// Ends the paged window: the temporary file is closed and deleted unless
// keepFile is set, the slots' EMS handles are freed, the layout is dropped.
void ReleasePagedWindow(bool keepFile);

void ResetWindowMemoryForTests();

#endif
