// The version-2.0 decoder with the 64 KB ring window, and the fixed tables
// both variants share.
#include <cstring>

#include "dezok/unpack/v20_loop.h"

const uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const uint32_t kDistBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
const uint8_t kDistBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                               7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                               15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
const uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

void ResetForNonSolid(MatchHistory& history) {
  v20.channelIndex = 0;
  v20.crossDelta = 0;
  for (ChannelPredictor& p : v20.predictors) p = ChannelPredictor{};
  history = MatchHistory{};
  std::memset(v20.prevLengths, 0, sizeof v20.prevLengths);
}


namespace {

// The largest match is 259 bytes; flushing while fewer than 270 bytes are
// free keeps unflushed output from being overwritten.
constexpr uint16_t kFlushMargin = 270;

constexpr uint32_t kWindowMask = 0xFFFF;

// Hands the window from flushPos up to outPos to the output, in order.
void FlushOutput(uint8_t* window, const DecoderIo& io) {
  if (v20.outPos < v20.flushPos) {
    io.output(window + v20.flushPos, static_cast<uint16_t>(kDictionaryWindowBytes - v20.flushPos));
    if (v20.outPos > 0) io.output(window, v20.outPos);
  } else if (v20.outPos > v20.flushPos) {
    io.output(window + v20.flushPos, static_cast<uint16_t>(v20.outPos - v20.flushPos));
  }
  v20.flushPos = v20.outPos;
}

// The 64 KB ring window; all positions wrap modulo 65,536.
struct RingWindow {
  static constexpr bool kLarge = false;
  uint8_t* buffer;  // the window
  uint16_t outPos;
  uint16_t flushPos;  // v20.flushPos, kept here while the loop runs

  MatchHistory& History() { return v20.smallHistory; }
  void BeforeSymbol(const DecoderIo& io) {
    // Fewer than kFlushMargin bytes free, and not none unflushed: the
    // distance to flushPos, less one, below kFlushMargin - 1.
    if (static_cast<uint16_t>(flushPos - outPos - 1) < kFlushMargin - 1) {
      v20.outPos = outPos;
      FlushOutput(buffer, io);
      flushPos = v20.flushPos;
    }
  }
  // The fast loop's bound: below it BeforeSymbol does nothing (at most
  // 65,266 bytes unflushed) and a match of 259 bytes ends within the
  // buffer.
  uint32_t FastEnd() const {
    const uint32_t unflushed = static_cast<uint16_t>(outPos - flushPos);
    if (unflushed > kDictionaryWindowBytes - kFlushMargin) return 0;
    const uint32_t beforeFlush = outPos + (kDictionaryWindowBytes - kFlushMargin + 1 - unflushed);
    constexpr uint32_t beforeEnd = kDictionaryWindowBytes - 259 + 1;
    return beforeFlush < beforeEnd ? beforeFlush : beforeEnd;
  }
  void Put(const DecoderIo&, uint8_t b) { buffer[outPos++] = b; }
  // Copies `length` bytes from `distance` back (16-bit: 0 stands for
  // 65,536, which reads the byte about to be overwritten). Overlapping
  // copies repeat the pattern.
  void Copy(const DecoderIo&, uint32_t length, uint32_t distance) {
    RecordMatch(v20.smallHistory, length, distance);
    uint32_t dst = outPos;
    uint32_t src = (dst - distance) & kWindowMask;
    if (dst + length <= kDictionaryWindowBytes && src + length <= kDictionaryWindowBytes && distance != 0) {
      if (src < dst) {
        CopyFromBehind(buffer + dst, distance, length);
      } else {
        // The source wrapped to ahead of the output. Where it overlaps the
        // destination (distance above 65,536 - length) a forward byte copy
        // reads every source byte before it is overwritten, as memmove does.
        if (src - dst >= length) {
          CopyByPieces(buffer + dst, buffer + src, length);
        } else {
          std::memmove(buffer + dst, buffer + src, length);
        }
      }
      outPos = static_cast<uint16_t>(dst + length);
      return;
    }
    for (uint32_t i = 0; i < length; ++i) {
      buffer[dst] = buffer[src];
      dst = (dst + 1) & kWindowMask;
      src = (src + 1) & kWindowMask;
    }
    outPos = static_cast<uint16_t>(dst);
  }
};

// The ring's bytes are decoded in a linear buffer of the decoder's own: the
// newest 65,536 bytes (or more) lie right before `outPos`, which stays at or
// above 65,536, so a match's source never wraps, and the buffer has room
// past the output for copies that run over a match's end. The buffer's byte
// i stands for the ring's byte (i + ringBase) mod 65,536; it moves down by
// exactly 65,536 once per 65,536 bytes, and the ring gets the window back
// when the member ends. The ring's positions (outPos, flushPos) and so the
// flush points and the pieces each flush hands over are those of the ring.
constexpr uint32_t kLinearHistory = kDictionaryWindowBytes;
// outPos moves the buffer down once it reaches this.
constexpr uint32_t kLinearSlideAt = 2 * kDictionaryWindowBytes;
// A symbol starts below kLinearSlideAt; its output (259 bytes at most) and a
// copy's overrun (15 bytes) stay in the buffer.
constexpr uint32_t kLinearCopySlack = 16;
constexpr uint32_t kLinearBytes = kLinearSlideAt + 259 + kLinearCopySlack + 16;
// A decode can run inside another's input read (an authenticity record met
// at a volume change, which itself crosses no volume): one buffer for each
// level.
constexpr uint32_t kLinearLevels = 2;
// Members declared this long or longer are decoded in the linear buffer; its
// two 64 KB copies (the ring in at the start, back at the end) pay only for
// long members, so shorter ones are decoded in the ring itself.
constexpr int32_t kLinearMemberBytes = 256 * 1024;
alignas(64) uint8_t linearBuffers[kLinearLevels][kLinearBytes];
uint32_t linearLevel = 0;

struct LinearWindow {
  static constexpr bool kLarge = false;
  static constexpr uint32_t kCopySlack = kLinearCopySlack;
  uint8_t* buffer;  // linearBuffer
  uint32_t outPos;  // in buffer, kLinearHistory or more
  uint16_t ringBase;  // the ring position of buffer[0]
  uint16_t flushPos;  // the ring's flushPos
  uint8_t* ring;

  uint16_t RingOut() const { return static_cast<uint16_t>(outPos + ringBase); }
  uint32_t Unflushed() const { return static_cast<uint16_t>(RingOut() - flushPos); }
  MatchHistory& History() { return v20.smallHistory; }
  // Hands the ring's bytes from flushPos up to outPos to the output, in the
  // ring's pieces.
  void Flush(const DecoderIo& io) {
    const uint16_t ringOut = RingOut();
    const uint8_t* from = buffer + outPos - Unflushed();
    if (ringOut < flushPos) {
      const uint16_t first = static_cast<uint16_t>(kDictionaryWindowBytes - flushPos);
      io.output(from, first);
      if (ringOut > 0) io.output(from + first, ringOut);
    } else if (ringOut > flushPos) {
      io.output(from, static_cast<uint16_t>(ringOut - flushPos));
    }
    flushPos = ringOut;
  }
  void Slide() {
    std::memmove(buffer, buffer + kDictionaryWindowBytes, outPos - kDictionaryWindowBytes);
    outPos -= kDictionaryWindowBytes;
  }
  void BeforeSymbol(const DecoderIo& io) {
    // Fewer than kFlushMargin bytes free, and not none unflushed.
    if (static_cast<uint16_t>(flushPos - RingOut() - 1) < kFlushMargin - 1) Flush(io);
    if (outPos >= kLinearSlideAt) Slide();
  }
  // Below it BeforeSymbol does nothing.
  uint32_t FastEnd() const {
    const uint32_t unflushed = Unflushed();
    if (unflushed > kDictionaryWindowBytes - kFlushMargin) return 0;
    const uint32_t beforeFlush = outPos + (kDictionaryWindowBytes - kFlushMargin + 1 - unflushed);
    return beforeFlush < kLinearSlideAt ? beforeFlush : kLinearSlideAt;
  }
  void Put(const DecoderIo&, uint8_t b) { buffer[outPos++] = b; }
  // Copies `length` bytes from `distance` back (0 stands for 65,536).
  void Copy(const DecoderIo&, uint32_t length, uint32_t distance) {
    RecordMatch(v20.smallHistory, length, distance);
    if (distance == 0) distance = kDictionaryWindowBytes;
    CopyFromBehindLoosely(buffer + outPos, distance, length);
    outPos += length;
  }
  // The ring's bytes into the buffer, the newest right before outPos.
  void Load(uint8_t* window, uint8_t* linear, uint16_t ringOut, uint16_t ringFlush) {
    ring = window;
    buffer = linear;
    outPos = kLinearHistory;
    ringBase = ringOut;  // (kLinearHistory + ringOut) mod 65,536
    flushPos = ringFlush;
    const uint32_t tail = kDictionaryWindowBytes - ringOut;
    std::memcpy(buffer, window + ringOut, tail);
    std::memcpy(buffer + tail, window, ringOut);
  }
  // The newest 65,536 bytes back into the ring.
  void Store() const {
    const uint16_t ringOut = RingOut();
    const uint8_t* from = buffer + outPos - kDictionaryWindowBytes;
    const uint32_t tail = kDictionaryWindowBytes - ringOut;
    std::memcpy(ring + ringOut, from, tail);
    std::memcpy(ring, from + tail, ringOut);
  }
};

}  // namespace

void ResetV20DecoderForTests() {
  v20 = V20State{};
  linearLevel = 0;
}

void DecodeV20(uint8_t* windowSegment, uint8_t* dataSegment, const DecoderIo& io, bool solid) {
  BitInput& in = v20.bits;
  in.buffer = dataSegment;
  in.inPos = 0;
  in.inBitOffset = 0;
  v20.inputOverrun = false;
  if (!solid) {
    ResetForNonSolid(v20.smallHistory);
    std::memset(windowSegment, 0, kDictionaryWindowBytes);
    v20.outPos = v20.flushPos = 0;
  }
  RefillInput(io, true);
  if (!solid) ReadCodeLengths(io);
  if (*io.destLeft < kLinearMemberBytes) {
    RingWindow w{windowSegment, v20.outPos, v20.flushPos};
    RunDecodeLoop(w, io);
    v20.outPos = w.outPos;
    if (!v20.inputOverrun) ReadTrailingTables(io);
    FlushOutput(windowSegment, io);
    return;
  }
  LinearWindow w;
  w.Load(windowSegment, linearBuffers[linearLevel < kLinearLevels ? linearLevel : kLinearLevels - 1], v20.outPos,
         v20.flushPos);
  ++linearLevel;
  RunDecodeLoop(w, io);
  w.Store();
  v20.outPos = w.RingOut();
  if (!v20.inputOverrun) ReadTrailingTables(io);
  w.Flush(io);
  v20.flushPos = w.flushPos;
  --linearLevel;
}
