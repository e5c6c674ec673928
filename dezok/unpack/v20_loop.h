// The main loop of the version-2.0 decoder, shared by both windows. The
// window type supplies the stores and the match copy:
//   static constexpr bool kLarge;   32-bit distances, all 48 codes
//   void BeforeSymbol(const DecoderIo&);   e.g. the 64 KB window's flush test
//   void Put(const DecoderIo&, uint8_t);
//   void Copy(const DecoderIo&, uint32_t length, uint32_t distance);
//   MatchHistory& History();
// and, for the fast LZ loop, optionally:
//   uint8_t* buffer; uint16_t outPos;   where Put stores
//   uint32_t FastEnd() const;   a symbol starting at an outPos below it
//       needs no BeforeSymbol action, and its output (up to 259 bytes, 260
//       in a large window) stays in buffer without a wrap; Copy there ends
//       at outPos + length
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

// The bits of the fast loop: a 64-bit word whose top `count` bits are the
// input's next bits, from bit 8 * (next - buffer) - count of the buffer on;
// the bits below them are the input's bits after those, or zeros. A refill
// tops the word up by whole bytes without a branch.
struct BitWord {
  const uint8_t* buffer;
  const uint8_t* next;  // the first byte not yet in the word
  uint64_t bits;
  uint32_t count;

  void Start(const uint8_t* b, uint32_t pos, uint32_t offset) {
    buffer = b;
    uint64_t v;
    std::memcpy(&v, b + pos, sizeof v);
    bits = __builtin_bswap64(v) << offset;
    next = b + pos + 7;
    count = 56 - offset;
  }
  // The bit position: 8 * inPos + inBitOffset.
  uint32_t Position() const { return static_cast<uint32_t>(next - buffer) * 8 - count; }
  // Afterwards count is 56 to 63.
  void Refill() {
    uint64_t v;
    std::memcpy(&v, next, sizeof v);
    bits |= __builtin_bswap64(v) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  void Consume(uint32_t n) {
    bits <<= n;
    count -= n;
  }
  // n = 0..16 bits; the two shifts give 0 for n = 0 without a branch.
  uint32_t Take(uint32_t n) {
    const uint32_t v = static_cast<uint32_t>((bits >> 1) >> (63 - n));
    Consume(n);
    return v;
  }
  // The value of an LzEntryTables entry plus its extra bits, consumed with
  // its code.
  uint32_t TakeEntry(uint32_t e, uint32_t valueMask) {
    const uint32_t total = e & 63;
    const uint32_t extraMask = (1u << ((e >> 6) & 31)) - 1;
    const uint32_t v = ((e >> kEntryValueShift) & valueMask) + (static_cast<uint32_t>(bits >> (64 - total)) & extraMask);
    Consume(total);
    return v;
  }
  // A symbol of `t` whose code is longer than kFastBits bits, consumed.
  uint16_t LongSymbol(const HuffTable& t) {
    uint32_t n;
    const uint16_t s = LongCodeSymbol(t, static_cast<uint16_t>(bits >> 48), n);
    Consume(n);
    return s;
  }
};

// LZ symbols while nothing but the symbol itself can happen before each:
// no refill, no overrun, no window action (Window::FastEnd: a symbol that
// starts below it needs none, and its output, at most 259 bytes, 260 in a
// large window, does not wrap), and destLeft 0 or more. Stops before a
// table change. Returns with the cursor and destLeft up to date.
template <class Window>
void RunFastLz(Window& w, const DecoderIo& io, BitCursor& c, int32_t& destLeft, uint32_t quiet) {
  constexpr bool kLarge = Window::kLarge;
  const uint32_t start = w.outPos;
  uint32_t end = w.FastEnd();
  if (end <= start) return;
  // Symbols start while destLeft is 0 or more: below start + destLeft + 1.
  if (static_cast<uint32_t>(destLeft) < end - start) end = start + static_cast<uint32_t>(destLeft) + 1;
  uint8_t* const out = w.buffer;
  uint32_t op = start;
  const uint32_t quietBits = quiet * 8;
  const LzEntryTables& t = v20.lzEntries;
  MatchHistory& hist = w.History();
  BitWord b;
  b.Start(c.buffer, c.pos, c.offset);
  b.Refill();
  // The entry of the next symbol, looked up as soon as its bits are in the
  // word, ahead of the previous symbol's copy or store.
  uint32_t e = t.main[b.bits >> (64 - kFastBits)];
  // Each step starts with the word refilled: 56 bits or more.
  while (op < end && b.Position() < quietBits) {
    if (e & kEntryLiteral) {
      b.Consume(e & 63);
      const uint8_t literal = static_cast<uint8_t>(e >> kEntryValueShift);
      // 46 bits or more are left: the next code's first kFastBits are in
      // the word before the refill.
      e = t.main[b.bits >> (64 - kFastBits)];
      b.Refill();
      out[op++] = literal;
      continue;
    }
    uint32_t length = 0;
    uint32_t distance;
    uint32_t s;
    if (e & kEntryLongMatch) {
      length = b.TakeEntry(e, kEntryValueMask);
      s = kLongMatchSymbol;
    } else if (e != 0) {
      s = (e >> kEntryValueShift) & kEntryValueMask;
      if (s == kTableChangeSymbol) break;
      b.Consume(e & 63);
    } else {
      uint32_t n;
      s = LongCodeSymbol(v20.mainTable, static_cast<uint16_t>(b.bits >> 48), n);
      if (s == kTableChangeSymbol) break;
      b.Consume(n);
      if (s < kLiteralSymbols) {
        out[op++] = static_cast<uint8_t>(s);
        b.Refill();
        e = t.main[b.bits >> (64 - kFastBits)];
        continue;
      }
      if (s >= kLongMatchSymbol) {
        const unsigned q = s - unsigned{kLongMatchSymbol};
        length = kLengthBase[q] + 3u + b.Take(kLengthBits[q]);
        s = kLongMatchSymbol;
      }
    }
    if (s == kLongMatchSymbol) {
      const uint32_t de = t.dist[b.bits >> (64 - kFastBits)];
      if (de != 0) {
        distance = b.TakeEntry(de, 0xFFFFFFFFu >> kEntryValueShift);
      } else {
        const uint16_t d = b.LongSymbol(v20.distTable);
        distance = kDistBase[d] + 1 + b.Take(kDistBits[d]);
      }
      if (!kLarge) distance &= 0xFFFF;
      // Without branches: far and near distances mix unpredictably.
      length += static_cast<uint32_t>(distance >= 0x2000);
      if constexpr (kLarge) length += static_cast<uint32_t>(distance >= 0x40000);
    } else if (s == kRepeatLastMatchSymbol) {
      length = hist.prevMatchLen;
      distance = hist.prevMatchDist;
    } else if (s < kShortMatchSymbol) {
      const unsigned n = s - unsigned{kRecentDistanceSymbol} + 1u;
      distance = hist.recentDist[(hist.recentDistCount - n) & 3];
      const uint32_t re = t.repeat[b.bits >> (64 - kFastBits)];
      if (re != 0) {
        length = b.TakeEntry(re, kEntryValueMask);
      } else {
        const uint16_t q = b.LongSymbol(v20.repeatTable);
        length = kLengthBase[q] + 2u + b.Take(kLengthBits[q]);
      }
      length += static_cast<uint32_t>(distance >= 0x101) + static_cast<uint32_t>(distance >= 0x2000);
      if constexpr (kLarge) length += static_cast<uint32_t>(distance >= 0x40000);
    } else {
      const unsigned j = s - unsigned{kShortMatchSymbol};
      length = 2;
      distance = kShortBase[j] + 1u + b.Take(kShortBits[j]);
    }
    b.Refill();
    e = t.main[b.bits >> (64 - kFastBits)];
    if (distance != 0 && distance <= op) {
      RecordMatch(hist, length, distance);
      CopyFromBehind(out + op, distance, length);
    } else {
      // The source wraps or lies in older storage: the window's own copy,
      // which ends at op + length here.
      w.outPos = static_cast<uint16_t>(op);
      w.Copy(io, length, distance);
    }
    op += length;
  }
  w.outPos = static_cast<uint16_t>(op);
  destLeft -= static_cast<int32_t>(op - start);
  const uint32_t position = b.Position();
  c.pos = position >> 3;
  c.offset = position & 7;
}

// Multimedia bytes a round of channels at a time, N channels, while whole
// input words and whole rounds are at hand: each word gives the symbols of
// R rounds (R N codes of up to kFastBits bits fit its 57 bits). A round is
// taken only when all its codes are short and none is the table change.
// The channels' differences, coefficients and last bytes live in locals
// (stores into the window cannot alias them).
template <int N, class Window>
void RunAudioRounds(Window& w, const DecoderIo& io, BitCursor& cursor, int32_t& bytesLeft, AudioRun& run) {
  constexpr uint32_t R = N == 1 ? 4 : N == 2 ? 2 : 1;
  static_assert(R * N * kFastBits <= 64 - 7);
  const uint32_t dataEnd = v20.bits.inDataEnd;
  // While the word's 8 bytes lie before the refill point and the data's
  // end, the main loop's checks before each of its symbols pass.
  const uint32_t wordLimit = dataEnd < kMainRefillAt + 1u ? dataEnd : kMainRefillAt + 1u;
  const uint16_t* fast[N];
  // A channel's registers: its newest difference and its last byte (in the
  // low 8 bits). The older differences are read back from the trace, the
  // coefficients from run.slots. Each is a full register wide, so that the
  // compiler keeps them apart rather than packing two into one.
  struct Registers {
    int64_t d1;
    uint64_t prevByte;
  };
  Registers regs[N];
  for (int k = 0; k < N; ++k) regs[k] = Registers{run.slots[k].d1, run.slots[k].prevByte};
  for (int k = 0; k < N; ++k) fast[k] = v20.audioTables[k].fast;
  int32_t cross = run.cross;
  uint32_t j = run.rounds;
  uint32_t nextAdapt = run.nextAdapt;
  // The cursor, the byte count and the window's positions in locals too.
  BitCursor c = cursor;
  int32_t destLeft = bytesLeft;
  Window local = w;
  // The next round after which a channel adapts or the trace is full.
  auto stopAfter = [&] { return nextAdapt < kAudioTraceBytes ? nextAdapt : kAudioTraceBytes; };
  uint32_t stopAt = stopAfter();
  // Below the window's FastEnd the bytes go straight into its buffer.
  uint32_t fastEnd = local.FastEnd();
  while (c.pos + 8 <= wordLimit && destLeft + 1 >= static_cast<int32_t>(R * N)) {
    c.Begin();
    const bool direct = local.outPos + R * N <= fastEnd;
    bool stop = false;
    for (uint32_t q = 0; q < R; ++q) {
      // The round's symbols; an entry minus one at or above 256 << 4 is a
      // long code (entry 0) or the table change. The bits move up as they
      // are taken, so that each look-up waits only for the shift before.
      uint32_t sym[N];
      uint64_t bits = c.word << c.used;
      uint32_t used = c.used;
      bool other = false;
#pragma GCC unroll 4
      for (int k = 0; k < N; ++k) {
        const uint32_t e = fast[k][bits >> (64 - kFastBits)];
        other |= e - 1 >= (uint32_t{kAudioTableChangeSymbol} << 4);
        bits <<= e & 15;
        used += e & 15;
        sym[k] = e >> 4;
      }
      if (other) {
        stop = true;
        break;
      }
      c.used = used;
#pragma GCC unroll 4
      for (int k = 0; k < N; ++k) {
        Registers& g = regs[k];
        AudioTrace& t = run.traces[k];
        const int16_t* older = t.delta + kAudioTraceLead + j;
        const int32_t delta =
            NextAudioDifference(run.slots[k].coef, static_cast<int32_t>(g.d1), older[-2], older[-3], older[-4], cross,
                                sym[k]);
        TraceAudioByte(t, j, delta, cross, sym[k]);
        g.d1 = delta;
        cross = delta;
        g.prevByte += static_cast<uint64_t>(delta);
        if (direct) {
          local.buffer[local.outPos++] = static_cast<uint8_t>(g.prevByte);
        } else {
          local.BeforeSymbol(io);
          local.Put(io, static_cast<uint8_t>(g.prevByte));
        }
      }
      destLeft -= N;
      // Neither the adaptation nor the rebase needs the registers.
      if (++j == stopAt) {
        run.rounds = j;
        if (j == nextAdapt) AdaptAudioSlots(run);
        if (j == kAudioTraceBytes) {
          RebaseAudioRun(run);
          j = 0;
        }
        nextAdapt = run.nextAdapt;
        stopAt = stopAfter();
      }
    }
    c.Commit();
    if (stop) break;
    if (!direct) fastEnd = local.FastEnd();
  }
  w = local;
  cursor = c;
  bytesLeft = destLeft;
  run.rounds = j;
  for (int k = 0; k < N; ++k) {
    run.slots[k].d1 = static_cast<int32_t>(regs[k].d1);
    run.slots[k].prevByte = static_cast<uint32_t>(regs[k].prevByte);
  }
  run.cross = cross;
}

// Multimedia bytes until a symbol the rounds leave: one before channel 0,
// a long code, the table change, the last symbols before a refill or the
// member's end, or the bytes of a last partial round. Returns with v20 up to date; the caller's
// loop takes that symbol.
template <class Window>
void RunAudio(Window& w, const DecoderIo& io, BitCursor& c, int32_t& destLeft) {
  if (v20.channelIndex != 0) return;
  AudioRun run;
  StartAudioRun(run);
  switch (run.count) {
    case 1:
      RunAudioRounds<1>(w, io, c, destLeft, run);
      break;
    case 2:
      RunAudioRounds<2>(w, io, c, destLeft, run);
      break;
    case 3:
      RunAudioRounds<3>(w, io, c, destLeft, run);
      break;
    default:
      RunAudioRounds<4>(w, io, c, destLeft, run);
      break;
  }
  FinishAudioRun(run);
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
    if constexpr (requires { w.FastEnd(); }) {
      if (!multimedia && c.pos < quiet) {
        RunFastLz(w, io, c, destLeft, quiet);
        if (destLeft < 0) break;
      }
    }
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
