// Canonical Huffman tables of the version-2.0 decoder and the reading of a
// table set from the stream.
#include <cstring>
#include <type_traits>

#include "dezok/unpack/v20_state.h"

namespace {

// The search by limits: the smallest length k from 1 to 14 whose limit lies
// above `b` (the next 16 bits with the lowest cleared), else 15. The limits
// never decrease, so any search order gives the same k.
int CodeLength(const HuffTable& t, uint16_t b, int from) {
  int n = from;
  while (n < 15 && b >= t.limit[n]) ++n;
  return n;
}

uint16_t SymbolAt(const HuffTable& t, uint16_t b, int n) {
  unsigned i = t.firstIndex[n] + ((static_cast<unsigned>(b) - t.limit[n - 1]) >> (16 - n));
  if (i >= t.symbolCount) i = 0;
  return t.symbols[i];
}

// An LzEntryTables entry: `value` in bits 11 on, the extra bits, and the
// code's length plus the extra bits.
constexpr uint32_t Entry(uint32_t value, uint32_t codeLength, uint32_t extraBits) {
  return (value << kEntryValueShift) | (extraBits << 6) | (codeLength + extraBits);
}

// The entry makers of the three LZ tables, for a symbol and its code length.
struct MainEntry {
  uint32_t operator()(uint32_t s, uint32_t len) const {
    if (s < kLiteralSymbols) return kEntryLiteral | Entry(s, len, 0);
    if (s >= kLongMatchSymbol) {
      const unsigned q = s - kLongMatchSymbol;
      return kEntryLongMatch | Entry(kLengthBase[q] + 3u, len, kLengthBits[q]);
    }
    return Entry(s, len, 0);
  }
};
struct DistEntry {
  uint32_t operator()(uint32_t d, uint32_t len) const { return Entry(kDistBase[d] + 1u, len, kDistBits[d]); }
};
struct RepeatEntry {
  uint32_t operator()(uint32_t q, uint32_t len) const { return Entry(kLengthBase[q] + 2u, len, kLengthBits[q]); }
};
// For tables without one-look-up entries.
struct NoEntry {
  uint32_t operator()(uint32_t, uint32_t) const { return 0; }
};

// BuildHuffTable, and with an entry maker other than NoEntry the entries
// of LzEntryTables for the same prefixes, in the same pass.
template <class MakeEntry>
void BuildTable(const uint8_t* lengths, HuffTable& table, int size, uint32_t* entries, MakeEntry make) {
  constexpr bool kEntries = !std::is_same_v<MakeEntry, NoEntry>;
  uint16_t count[16] = {};
  for (int i = 0; i < size; ++i) ++count[lengths[i] & 15];
  count[0] = 0;
  table.limit[0] = 0;
  table.firstIndex[0] = 0;
  uint32_t n = 0;
  for (int k = 1; k < 16; ++k) {
    n = 2 * (n + count[k]);
    const uint32_t limit = n << (15 - k);
    table.limit[k] = static_cast<uint16_t>(limit > 0xFFFF ? 0xFFFF : limit);
    table.firstIndex[k] = static_cast<uint16_t>(table.firstIndex[k - 1] + count[k - 1]);
  }
  std::memset(table.symbols, 0, sizeof table.symbols);
  uint16_t next[16];
  std::memcpy(next, table.firstIndex, sizeof next);
  for (int s = 0; s < size; ++s) {
    const int len = lengths[s] & 15;
    if (len != 0) table.symbols[next[len]++] = static_cast<uint16_t>(s);
  }
  table.symbolCount = static_cast<uint16_t>(size);
  // Codes of up to kFastBits bits: their length and index depend only on
  // the first kFastBits bits, since every limit up to that length is a
  // multiple of 2^(16 - kFastBits) or the clamp 0xFFFF.
  constexpr unsigned kFastShift = 16 - kFastBits;
  uint32_t space = 0;  // code space of the lengths up to kFastBits, in 2^-16 units
  for (int k = 1; k <= kFastBits; ++k) space += uint32_t{count[k]} << (16 - k);
  if (space <= 0x10000) {
    // The codes up to kFastBits bits fit the code space: each covers its
    // own run of prefixes, in the order of the sorted symbols, from
    // limit[len - 1] on; prefixes past them start longer codes (0).
    unsigned p = 0;
    for (int len = 1; len <= kFastBits; ++len) {
      const unsigned run = 1u << (kFastBits - len);
      for (unsigned i = table.firstIndex[len]; i < unsigned{table.firstIndex[len]} + count[len]; ++i) {
        const uint16_t e = static_cast<uint16_t>((table.symbols[i] << 4) | len);
        for (unsigned r = 0; r < run; ++r) table.fast[p + r] = e;
        if constexpr (kEntries) {
          const uint32_t x = make(table.symbols[i], static_cast<uint32_t>(len));
          for (unsigned r = 0; r < run; ++r) entries[p + r] = x;
        }
        p += run;
      }
    }
    std::memset(table.fast + p, 0, ((1u << kFastBits) - p) * sizeof table.fast[0]);
    if constexpr (kEntries) std::memset(entries + p, 0, ((1u << kFastBits) - p) * sizeof entries[0]);
    return;
  }
  // An over-subscribed code: the search by limits for each prefix. The
  // prefixes rise, so the length found for each one never falls: the
  // search resumes where the previous prefix's ended.
  int len = 1;
  for (unsigned p = 0; p < (1u << kFastBits); ++p) {
    const uint16_t b = static_cast<uint16_t>(p << kFastShift);
    len = CodeLength(table, b, len);
    const uint16_t s = SymbolAt(table, b, len);
    table.fast[p] = len <= kFastBits ? static_cast<uint16_t>((s << 4) | len) : 0;
    if constexpr (kEntries) entries[p] = len <= kFastBits ? make(s, static_cast<uint32_t>(len)) : 0;
  }
}

}  // namespace

void BuildHuffTable(const uint8_t* lengths, HuffTable& table, int size) {
  BuildTable(lengths, table, size, nullptr, NoEntry{});
}

uint16_t DecodeSymbolSlow(const HuffTable& table, uint16_t bits) {
  const uint16_t b = bits & 0xFFFE;
  const int n = CodeLength(table, b, kFastBits + 1);
  SkipBits(n);
  return SymbolAt(table, b, n);
}

uint16_t LongCodeSymbol(const HuffTable& table, uint16_t bits, uint32_t& length) {
  const uint16_t b = bits & 0xFFFE;
  const int n = CodeLength(table, b, kFastBits + 1);
  length = static_cast<uint32_t>(n);
  return SymbolAt(table, b, n);
}


void ReadCodeLengths(const DecoderIo& io) {
  BitInput& in = v20.bits;
  if (in.inPos > kTableEntryRefillAt) RefillInput(io, false);
  const uint16_t head = Peek16();
  v20.multimediaMode = (head & 0x8000) != 0;
  if ((head & 0x4000) == 0) std::memset(v20.prevLengths, 0, sizeof v20.prevLengths);
  SkipBits(2);
  int size = kLzTableSize;
  if (v20.multimediaMode) {
    v20.channelCount = static_cast<uint16_t>(((head >> 12) & 3) + 1);
    if (v20.channelIndex >= v20.channelCount) v20.channelIndex = 0;
    SkipBits(2);
    size = v20.channelCount * kAudioSymbols;
  }
  uint8_t bitLengths[kBitLengthSymbols];
  for (uint8_t& l : bitLengths) l = static_cast<uint8_t>(TakeBits(4));
  BuildHuffTable(bitLengths, v20.bitLengthTable, kBitLengthSymbols);

  uint8_t lengths[kMaxTableSize] = {};
  int i = 0;
  while (i < size) {
    if (in.inPos > kTableSymbolRefillAt) RefillInput(io, false);
    const uint16_t s = DecodeSymbol(v20.bitLengthTable);
    if (s < 16) {
      lengths[i] = static_cast<uint8_t>((s + v20.prevLengths[i]) & 15);
      ++i;
    } else if (s == 16) {
      // A repeat at the very first place repeats length 0.
      const uint8_t prev = i > 0 ? lengths[i - 1] : 0;
      for (int n = TakeBits(2) + 3; n > 0 && i < size; --n) lengths[i++] = prev;
    } else {
      const int zeros = s == 17 ? TakeBits(3) + 3 : TakeBits(7) + 11;
      for (int n = zeros; n > 0 && i < size; --n) lengths[i++] = 0;
    }
  }
  if (v20.multimediaMode) {
    for (int h = 0; h < v20.channelCount; ++h)
      BuildHuffTable(lengths + h * kAudioSymbols, v20.audioTables[h], kAudioSymbols);
  } else {
    LzEntryTables& e = v20.lzEntries;
    BuildTable(lengths, v20.mainTable, kMainSymbols, e.main, MainEntry{});
    BuildTable(lengths + kMainSymbols, v20.distTable, kDistSymbols, e.dist, DistEntry{});
    BuildTable(lengths + kMainSymbols + kDistSymbols, v20.repeatTable, kRepeatSymbols, e.repeat, RepeatEntry{});
  }
  std::memcpy(v20.prevLengths, lengths, sizeof lengths);
}

void ReadTrailingTables(const DecoderIo& io) {
  const BitInput& in = v20.bits;
  if (in.inPos + 5 > in.inFill) return;
  if (v20.multimediaMode) {
    if (DecodeSymbol(v20.audioTables[v20.channelIndex]) == kAudioTableChangeSymbol) ReadCodeLengths(io);
  } else {
    if (DecodeSymbol(v20.mainTable) == kTableChangeSymbol) ReadCodeLengths(io);
  }
}
