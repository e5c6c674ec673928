// The main loop of the version-2.0 decoder, shared by both windows. The
// window type supplies the stores and the match copy:
//   static constexpr bool kLarge;   32-bit distances, all 48 codes
//   void BeforeSymbol(const DecoderIo&);   e.g. the 64 KB window's flush test
//   void Put(const DecoderIo&, uint8_t);
//   void Copy(const DecoderIo&, uint32_t length, uint32_t distance);
//   MatchHistory& History();
//
// The bit position lives in locals while the loop runs (stores into the
// window could otherwise alias it) and goes back to v20.bits around every
// call that reads input itself (refills and table reads).
#ifndef ZOK_DEZOK_UNPACK_V20_LOOP_H
#define ZOK_DEZOK_UNPACK_V20_LOOP_H

#include <cstring>

#include "dezok/unpack/v20_state.h"

// The main loop refills once inPos passes 8,162, and one step consumes at
// most 51 bits, so an 8-byte read at the step's first byte stays in the
// buffer, and its 57 bits past the bit offset hold the whole step.
static_assert(kMainRefillAt + 8 <= kInputBytes);

// The bit position of the decoding loop. A step starts with Begin, which
// reads the 8 bytes at the position in one load; the step's reads then take
// their bits from that word (`used` counts them) and Commit moves the
// position on. pos and offset are exact between steps only.
struct BitCursor {
  const uint8_t* buffer;
  uint32_t pos;     // inPos
  uint32_t offset;  // inBitOffset
  uint64_t word = 0;  // the 64 bits from pos, shifted past offset
  uint32_t used = 0;  // bits of word consumed in this step

  void Load() {
    buffer = v20.bits.buffer;
    pos = v20.bits.inPos;
    offset = v20.bits.inBitOffset;
  }
  void Store() const {
    v20.bits.inPos = static_cast<uint16_t>(pos);
    v20.bits.inBitOffset = static_cast<uint8_t>(offset);
  }
  void Begin() {
    uint64_t v;
    std::memcpy(&v, buffer + pos, sizeof v);
    word = __builtin_bswap64(v) << offset;
    used = 0;
  }
  void Commit() {
    offset += used;
    pos += offset >> 3;
    offset &= 7;
    used = 0;
  }
  // The same 16 bits as Peek16.
  uint32_t Peek16() const { return static_cast<uint32_t>((word << used) >> 48); }
  void Skip(uint32_t n) { used += n; }
  // n = 0..16 bits; the two shifts give 0 for n = 0 without a branch.
  uint32_t Take(uint32_t n) {
    const uint32_t v = static_cast<uint32_t>(((word << used) >> 1) >> (63 - n));
    used += n;
    return v;
  }

  uint16_t Symbol(const HuffTable& t) {
    const uint32_t bits = Peek16();
    const uint16_t e = t.fast[bits >> (16 - kFastBits)];
    if (e != 0) {
      used += e & 15;
      return static_cast<uint16_t>(e >> 4);
    }
    Commit();
    Store();
    const uint16_t s = DecodeSymbolSlow(t, static_cast<uint16_t>(bits));
    Load();
    Begin();
    return s;
  }
  bool Overrun(uint32_t end) const { return pos > end || (pos == end && offset != 0); }
};

// Multimedia bytes until the mode's next table read or the member's end.
// Symbols are decoded a batch at a time, then predicted together
// (PredictAudioBytes) and stored. Returns with v20 up to date; the caller's
// loop takes the next symbol: the table change, or the one after a refill
// or at the member's end.
template <class Window>
void RunAudio(Window& w, const DecoderIo& io, BitCursor& c, int32_t& destLeft) {
  uint8_t symbols[kAudioBatchBytes];
  uint8_t bytes[kAudioBatchBytes];
  uint32_t channel = v20.channelIndex;
  const uint32_t count = v20.channelCount;
  const HuffTable* tables = v20.audioTables;
  const uint32_t dataEnd = v20.bits.inDataEnd;
  // Whole words first: while the word's 8 bytes lie before the refill point
  // and the data's end, the loop's checks before each of its symbols pass,
  // and four codes of up to kFastBits bits fit its 57 bits.
  static_assert(4 * kFastBits <= 64 - 7);
  const uint32_t wordLimit = dataEnd < kMainRefillAt + 1u ? dataEnd : kMainRefillAt + 1u;
  bool more = true;
  while (more && destLeft >= 0) {
    const uint32_t room = destLeft < static_cast<int32_t>(kAudioBatchBytes) ? static_cast<uint32_t>(destLeft) + 1
                                                                             : kAudioBatchBytes;
    uint32_t n = 0;
    // A long code, whose symbol is taken alone; false for the table change
    // (left unread for the caller).
    auto longCode = [&] {
      const BitCursor before = c;
      const uint16_t s = c.Symbol(tables[channel]);
      if (s == kAudioTableChangeSymbol) {
        c = before;
        c.Commit();
        return false;
      }
      symbols[n++] = static_cast<uint8_t>(s);
      if (++channel >= count) channel = 0;
      return true;
    };
    bool stop = false;
    while (!stop && n + 4 <= room && c.pos + 8 <= wordLimit) {
      c.Begin();
      for (int k = 0; k < 4; ++k) {
        const uint16_t e = tables[channel].fast[c.Peek16() >> (16 - kFastBits)];
        if (e == 0) {
          stop = !longCode();
          break;
        }
        if ((e >> 4) == kAudioTableChangeSymbol) {
          stop = true;
          break;
        }
        c.Skip(e & 15);
        symbols[n++] = static_cast<uint8_t>(e >> 4);
        if (++channel >= count) channel = 0;
      }
      c.Commit();
    }
    while (!stop && n < room && c.pos <= kMainRefillAt && (c.pos < dataEnd || (c.pos == dataEnd && c.offset == 0))) {
      c.Begin();
      const uint16_t e = tables[channel].fast[c.Peek16() >> (16 - kFastBits)];
      if (e == 0) {
        stop = !longCode();
        c.Commit();
        continue;
      }
      if ((e >> 4) == kAudioTableChangeSymbol) break;
      c.Skip(e & 15);
      c.Commit();
      symbols[n++] = static_cast<uint8_t>(e >> 4);
      if (++channel >= count) channel = 0;
    }
    // Only a full batch leaves more to take here.
    more = n == kAudioBatchBytes;
    PredictAudioBytes(symbols, n, bytes);
    for (uint32_t i = 0; i < n; ++i) {
      w.BeforeSymbol(io);
      w.Put(io, bytes[i]);
    }
    destLeft -= static_cast<int32_t>(n);
  }
}

template <class Window>
void RunDecodeLoop(Window& w, const DecoderIo& io) {
  constexpr bool kLarge = Window::kLarge;
  // A declared size of 2 GiB or more is negative: nothing to decode.
  int32_t destLeft = *io.destLeft > 0 ? *io.destLeft - 1 : -1;
  const MatchHistory& hist = w.History();
  BitCursor c;
  c.Load();
  // What only refills and table reads change, in locals (stores into the
  // window could otherwise alias them).
  uint32_t dataEnd = v20.bits.inDataEnd;
  bool multimedia = v20.multimediaMode;
  // Below this byte neither a refill nor the overrun test can apply.
  auto quietBelow = [&] { return dataEnd < kMainRefillAt + 1u ? dataEnd : kMainRefillAt + 1u; };
  uint32_t quiet = quietBelow();
  // Runs a step that reads input through v20.bits.
  auto outside = [&](auto&& step) {
    c.Commit();
    c.Store();
    *io.destLeft = destLeft;
    step();
    destLeft = *io.destLeft;
    c.Load();
    dataEnd = v20.bits.inDataEnd;
    multimedia = v20.multimediaMode;
    quiet = quietBelow();
  };
  while (destLeft >= 0) {
    if (c.pos >= quiet) {
      if (c.pos > kMainRefillAt) outside([&] { RefillInput(io, false); });
      // Past the member's packed data only stale bytes are left: corrupt.
      if (c.Overrun(dataEnd)) {
        v20.inputOverrun = true;
        break;
      }
    }
    w.BeforeSymbol(io);
    c.Begin();
    if (multimedia) {
      const uint16_t s = c.Symbol(v20.audioTables[v20.channelIndex]);
      c.Commit();
      if (s == kAudioTableChangeSymbol) {
        outside([&] { ReadCodeLengths(io); });
        continue;
      }
      w.Put(io, PredictAudioByte(s));
      if (++v20.channelIndex >= v20.channelCount) v20.channelIndex = 0;
      --destLeft;
      RunAudio(w, io, c, destLeft);
      continue;
    }
    const uint16_t s = c.Symbol(v20.mainTable);
    if (s < kLiteralSymbols) {
      w.Put(io, static_cast<uint8_t>(s));
      --destLeft;
      c.Commit();
      continue;
    }
    uint32_t length;
    uint32_t distance;
    if (s >= kLongMatchSymbol) {
      const unsigned q = s - unsigned{kLongMatchSymbol};
      length = kLengthBase[q] + 3u + c.Take(kLengthBits[q]);
      const uint16_t d = c.Symbol(v20.distTable);
      distance = kDistBase[d] + 1 + c.Take(kDistBits[d]);
      // The 64 KB window carries distances in 16 bits; codes 32-47 belong
      // to larger windows and wrap.
      if (!kLarge) distance &= 0xFFFF;
      if (distance >= 0x2000) ++length;
      if (kLarge && distance >= 0x40000) ++length;
    } else if (s == kTableChangeSymbol) {
      outside([&] { ReadCodeLengths(io); });
      continue;
    } else if (s == kRepeatLastMatchSymbol) {
      length = hist.prevMatchLen;
      distance = hist.prevMatchDist;
    } else if (s < kShortMatchSymbol) {
      // The n-th last distance, n = 1..4.
      const unsigned n = s - unsigned{kRecentDistanceSymbol} + 1u;
      distance = hist.recentDist[(hist.recentDistCount - n) & 3];
      const uint16_t q = c.Symbol(v20.repeatTable);
      length = kLengthBase[q] + 2u + c.Take(kLengthBits[q]);
      if (distance >= 0x101) ++length;
      if (distance >= 0x2000) ++length;
      if (kLarge && distance >= 0x40000) ++length;
    } else {
      const unsigned j = s - unsigned{kShortMatchSymbol};
      length = 2;
      distance = kShortBase[j] + 1u + c.Take(kShortBits[j]);
    }
    c.Commit();
    destLeft -= static_cast<int32_t>(length);
    w.Copy(io, length, distance);
  }
  c.Store();
  *io.destLeft = destLeft;
}

#endif
