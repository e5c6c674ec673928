// The version-2.0 decoder of the reference: canonical Huffman tables read
// from the stream, LZ matches over a flat history, the multimedia mode.
//
// The input is held as the format's decoder holds it (an 8,192-byte buffer
// refilled at fixed points), because whether a table change after a
// member's last byte is taken up depends on how full that buffer is.
// Everything else is as plain as it can be: symbols decoded by walking the
// limits, bytes copied one at a time from the history of the solid group.
#include <cstring>

#include "tests/reference/format_values.h"
#include "tests/reference/reference.h"

namespace zokref {

// ---- Huffman tables ----

void BuildHuffTable(const uint8_t* lengths, HuffTable& table, int size) {
  uint32_t count[16] = {};
  for (int i = 0; i < size; ++i) ++count[lengths[i] & 15];
  count[0] = 0;
  table.limit[0] = 0;
  table.firstIndex[0] = 0;
  uint32_t n = 0;
  for (int k = 1; k <= 15; ++k) {
    n = 2 * (n + count[k]);
    const uint32_t limit = n << (15 - k);
    table.limit[k] = static_cast<uint16_t>(limit > 0xFFFF ? 0xFFFF : limit);
    table.firstIndex[k] = static_cast<uint16_t>(table.firstIndex[k - 1] + count[k - 1]);
  }
  // Places no symbol takes (an over-subscribed or incomplete set of
  // lengths can index them) hold symbol 0, as in dezok.
  for (uint16_t& s : table.symbols) s = 0;
  uint16_t nextPlace[16];
  std::memcpy(nextPlace, table.firstIndex, sizeof nextPlace);
  for (int s = 0; s < size; ++s) {
    const int length = lengths[s] & 15;
    if (length != 0) table.symbols[nextPlace[length]++] = static_cast<uint16_t>(s);
  }
  table.symbolCount = static_cast<uint16_t>(size);
}

uint16_t DecodeSymbolBits(const HuffTable& table, uint16_t next16, unsigned* bitCount) {
  const uint16_t b = next16 & 0xFFFE;
  unsigned n = 15;
  for (unsigned k = 1; k <= 14; ++k) {
    if (b < table.limit[k]) {
      n = k;
      break;
    }
  }
  *bitCount = n;
  uint32_t i = table.firstIndex[n] + ((uint32_t{b} - table.limit[n - 1]) >> (16 - n));
  if (i >= table.symbolCount) i = 0;
  return table.symbols[i];
}

// ---- Multimedia prediction ----

namespace {

int16_t Abs16(int16_t v) { return static_cast<int16_t>(v < 0 ? -v : v); }

}  // namespace

uint8_t AudioPrediction(const AudioState& audio) {
  const ChannelPredictor& r = audio.predictors[audio.channelIndex];
  const int16_t h0 = r.prevDelta;
  const int16_t h1 = static_cast<int16_t>(r.prevDelta - r.history[0]);
  const int16_t h2 = r.history[1];
  const int16_t h3 = r.history[2];
  const int16_t* w = r.weights;
  const int16_t p = static_cast<int16_t>(8 * r.prevByte + w[0] * h0 + w[1] * h1 + w[2] * h2 + w[3] * h3 +
                                         w[4] * audio.crossDelta);
  return static_cast<uint8_t>((p >> 3) & 0xFF);
}

uint8_t PredictAudioByte(AudioState& audio, uint16_t s) {
  ChannelPredictor& r = audio.predictors[audio.channelIndex];
  const uint8_t p = AudioPrediction(audio);
  ++r.samplesSeen;
  int16_t* h = r.history;
  h[3] = h[2];
  h[2] = h[1];
  h[1] = static_cast<int16_t>(r.prevDelta - h[0]);
  h[0] = r.prevDelta;
  const uint8_t b = static_cast<uint8_t>((p - s) & 0xFF);
  const int16_t e = static_cast<int16_t>(static_cast<int8_t>(static_cast<uint8_t>(s)) * 8);
  const int16_t c = audio.crossDelta;
  const int16_t candidates[11] = {
      e,
      static_cast<int16_t>(e - h[0]), static_cast<int16_t>(e + h[0]),
      static_cast<int16_t>(e - h[1]), static_cast<int16_t>(e + h[1]),
      static_cast<int16_t>(e - h[2]), static_cast<int16_t>(e + h[2]),
      static_cast<int16_t>(e - h[3]), static_cast<int16_t>(e + h[3]),
      static_cast<int16_t>(e - c),    static_cast<int16_t>(e + c)};
  for (int i = 0; i < 11; ++i)
    r.errorSums[i] = static_cast<uint16_t>(r.errorSums[i] + static_cast<uint16_t>(Abs16(candidates[i])));
  const int16_t delta = static_cast<int8_t>(static_cast<uint8_t>(b - r.prevByte));
  r.prevDelta = delta;
  audio.crossDelta = delta;
  r.prevByte = b;
  if (r.samplesSeen % 32 == 0) {
    int best = 0;
    for (int m = 1; m < 11; ++m)
      if (r.errorSums[m] < r.errorSums[best]) best = m;
    for (uint16_t& sum : r.errorSums) sum = 0;
    if (best != 0) {
      int16_t& w = r.weights[(best - 1) / 2];
      if (best % 2 == 1) {
        if (w >= -16) --w;
      } else {
        if (w < 16) ++w;
      }
    }
  }
  return b;
}

// ---- The decoder ----

namespace {

constexpr uint32_t kInputSize = 8192;
constexpr uint32_t kKeep = 32;
constexpr uint32_t kMainRefillAt = 8162;
constexpr uint32_t kTablesEntryRefillAt = 8167;
constexpr uint32_t kTablesSymbolRefillAt = 8187;
constexpr int kMainSymbols = 298;
constexpr int kDistSymbols = 48;
constexpr int kRepeatSymbols = 28;

// One member's decode: the decoder, the member's packed data and how much
// of it was read, what is still owed.
struct Run {
  V20Decoder& d;
  const Bytes& packed;
  size_t readPos = 0;
  int64_t destLeft = 0;
};

size_t ReadPacked(Run& run, uint8_t* dest, size_t count) {
  const size_t left = run.packed.size() - run.readPos;
  const size_t n = count < left ? count : left;
  if (n > 0) std::memcpy(dest, run.packed.data() + run.readPos, n);
  run.readPos += n;
  return n;
}

void RefillInput(Run& run, bool first) {
  V20Decoder& d = run.d;
  if (first) {
    d.inFill = static_cast<uint32_t>(ReadPacked(run, d.input, kInputSize));
    d.inPos = 0;
    d.inputBase = 0;
    return;
  }
  std::memmove(d.input, d.input + kInputSize - kKeep, kKeep);
  d.inPos %= kKeep;
  d.inputBase += kInputSize - kKeep;
  const size_t got = ReadPacked(run, d.input + kKeep, kInputSize - kKeep);
  // With nothing read the buffer keeps its old bytes and counts as filled
  // only up to the current position.
  d.inFill = got > 0 ? static_cast<uint32_t>(got + kKeep) : d.inPos;
}

uint16_t Peek16(const V20Decoder& d) {
  const uint32_t v = (uint32_t{d.input[d.inPos]} << 16) | (uint32_t{d.input[d.inPos + 1]} << 8) | d.input[d.inPos + 2];
  return static_cast<uint16_t>(v >> (8 - d.inBitOffset));
}

void SkipBits(V20Decoder& d, unsigned n) {
  d.inBitOffset += n;
  d.inPos += d.inBitOffset / 8;
  d.inBitOffset %= 8;
}

uint32_t TakeBits(V20Decoder& d, unsigned n) {
  if (n == 0) return 0;
  const uint32_t v = Peek16(d) >> (16 - n);
  SkipBits(d, n);
  return v;
}

uint16_t DecodeSymbol(V20Decoder& d, const HuffTable& table) {
  unsigned n = 0;
  const uint16_t s = DecodeSymbolBits(table, Peek16(d), &n);
  SkipBits(d, n);
  return s;
}

// dezok stops a member once it has consumed more bits than the member's
// packed data holds, checked before each symbol of the main loop: the rest
// could only come from stale bytes, so the data is corrupt.
bool InputOverrun(const Run& run) {
  const uint64_t bitPos = (run.d.inputBase + run.d.inPos) * 8 + run.d.inBitOffset;
  return bitPos > uint64_t{run.packed.size()} * 8;
}

void ReadCodeLengths(Run& run) {
  V20Decoder& d = run.d;
  if (d.inPos > kTablesEntryRefillAt) RefillInput(run, false);
  const uint16_t head = Peek16(d);
  d.audio.multimediaMode = (head & 0x8000) != 0;
  if ((head & 0x4000) == 0) std::memset(d.prevLengths, 0, sizeof d.prevLengths);
  SkipBits(d, 2);
  int size = kMainSymbols + kDistSymbols + kRepeatSymbols;
  if (d.audio.multimediaMode) {
    d.audio.channelCount = static_cast<uint16_t>(((head >> 12) & 3) + 1);
    if (d.audio.channelIndex >= d.audio.channelCount) d.audio.channelIndex = 0;
    SkipBits(d, 2);
    size = d.audio.channelCount * 257;
  }
  uint8_t bitLengths[19];
  for (uint8_t& l : bitLengths) l = static_cast<uint8_t>(TakeBits(d, 4));
  BuildHuffTable(bitLengths, d.bitLengthTable, 19);

  uint8_t lengths[1028] = {};
  int i = 0;
  while (i < size) {
    if (d.inPos > kTablesSymbolRefillAt) RefillInput(run, false);
    const uint16_t s = DecodeSymbol(d, d.bitLengthTable);
    if (s < 16) {
      lengths[i] = static_cast<uint8_t>((s + d.prevLengths[i]) & 15);
      ++i;
    } else if (s == 16) {
      // At the very first place there is no previous length: dezok
      // repeats 0 there, and so does this decoder.
      const uint8_t previous = i > 0 ? lengths[i - 1] : 0;
      for (uint32_t n = TakeBits(d, 2) + 3; n > 0 && i < size; --n) lengths[i++] = previous;
    } else if (s == 17) {
      for (uint32_t n = TakeBits(d, 3) + 3; n > 0 && i < size; --n) lengths[i++] = 0;
    } else {
      for (uint32_t n = TakeBits(d, 7) + 11; n > 0 && i < size; --n) lengths[i++] = 0;
    }
  }
  if (d.audio.multimediaMode) {
    for (int h = 0; h < d.audio.channelCount; ++h) BuildHuffTable(lengths + 257 * h, d.audioTables[h], 257);
  } else {
    BuildHuffTable(lengths, d.mainTable, kMainSymbols);
    BuildHuffTable(lengths + kMainSymbols, d.distTable, kDistSymbols);
    BuildHuffTable(lengths + kMainSymbols + kDistSymbols, d.repeatTable, kRepeatSymbols);
  }
  std::memcpy(d.prevLengths, lengths, sizeof lengths);
}

void ReadTrailingTables(Run& run) {
  V20Decoder& d = run.d;
  if (d.inPos + 5 > d.inFill) return;
  if (d.audio.multimediaMode) {
    if (DecodeSymbol(d, d.audioTables[d.audio.channelIndex]) == 256) ReadCodeLengths(run);
  } else {
    if (DecodeSymbol(d, d.mainTable) == 269) ReadCodeLengths(run);
  }
}

// The byte `distance` bytes back from the end of the history. A distance
// of 0 (the match history holds zeros after a reset) stands for 65,536 in
// both windows: the 64 KB window carries 65,536 as 0 in 16 bits, and the
// large window's newest 64 KB keeps the bytes of 65,536 back at the place
// being written. Before the first byte of the group the window reads 0.
uint8_t ByteBack(const Bytes& history, uint32_t distance) {
  const uint64_t back = distance == 0 ? 65536 : distance;
  if (back > history.size()) return 0;
  return history[history.size() - back];
}

void CopyMatch(Run& run, uint32_t length, uint32_t distance) {
  V20Decoder& d = run.d;
  d.recentDist[d.recentDistCount % 4] = distance;
  d.recentDistCount = static_cast<uint16_t>(d.recentDistCount + 1);
  d.prevMatchDist = distance;
  d.prevMatchLen = static_cast<uint16_t>(length);
  run.destLeft -= length;
  for (uint32_t i = 0; i < length; ++i) d.history.push_back(ByteBack(d.history, distance));
}

void ResetForNonSolid(V20Decoder& d) {
  d.audio.channelIndex = 0;
  d.audio.crossDelta = 0;
  for (ChannelPredictor& p : d.audio.predictors) p = ChannelPredictor{};
  for (uint32_t& r : d.recentDist) r = 0;
  d.recentDistCount = 0;
  d.prevMatchDist = 0;
  d.prevMatchLen = 0;
  std::memset(d.prevLengths, 0, sizeof d.prevLengths);
  d.history.clear();
}

// One step of LZ mode for main symbol s.
void LzStep(Run& run, uint16_t s) {
  V20Decoder& d = run.d;
  const bool large = d.window == V20Window::kLarge;
  if (s < 256) {
    d.history.push_back(static_cast<uint8_t>(s));
    --run.destLeft;
    return;
  }
  if (s == 269) {
    ReadCodeLengths(run);
    return;
  }
  if (s == 256) {
    CopyMatch(run, d.prevMatchLen, d.prevMatchDist);
    return;
  }
  if (s >= 270) {
    const unsigned q = s - 270u;
    uint32_t length = kLengthBase[q] + 3 + TakeBits(d, kLengthExtra[q]);
    const uint16_t code = DecodeSymbol(d, d.distTable);
    uint32_t distance = kDistBase[code] + 1 + TakeBits(d, kDistExtra[code]);
    // The 64 KB window holds distances in 16 bits: 65,536 is 0, and the
    // codes 32-47 of larger windows wrap as dezok wraps them.
    if (!large) distance &= 0xFFFF;
    if (distance >= 0x2000) ++length;
    if (large && distance >= 0x40000) ++length;
    CopyMatch(run, length, distance);
    return;
  }
  if (s <= 260) {
    const uint32_t distance = d.recentDist[(d.recentDistCount - (s - 256u)) % 4];
    const uint16_t q = DecodeSymbol(d, d.repeatTable);
    uint32_t length = kLengthBase[q] + 2 + TakeBits(d, kLengthExtra[q]);
    if (distance >= 0x2000) ++length;
    if (distance >= 0x101) ++length;
    if (large && distance >= 0x40000) ++length;
    CopyMatch(run, length, distance);
    return;
  }
  const unsigned j = s - 261u;
  const uint32_t distance = kShortBase[j] + 1 + TakeBits(d, kShortExtra[j]);
  CopyMatch(run, 2, distance);
}

}  // namespace

void ResetV20(V20Decoder& decoder, V20Window window) {
  decoder = V20Decoder{};
  decoder.window = window;
}

Decoded DecodeV20Member(V20Decoder& d, const Bytes& packed, uint32_t size, bool solid) {
  Run run{d, packed};
  d.inPos = 0;
  d.inBitOffset = 0;
  if (!solid) ResetForNonSolid(d);
  const size_t start = d.history.size();
  RefillInput(run, true);
  if (!solid) ReadCodeLengths(run);
  // A size of 2 GiB or more is negative as a 32-bit count: nothing owed.
  run.destLeft = static_cast<int32_t>(size) > 0 ? int64_t{size} - 1 : -1;
  Decoded out;
  bool stopped = false;
  size_t stepStart = d.history.size();
  while (run.destLeft >= 0) {
    if (d.inPos > kMainRefillAt) RefillInput(run, false);
    if (InputOverrun(run)) {
      stopped = true;
      break;
    }
    stepStart = d.history.size();
    if (d.audio.multimediaMode) {
      const uint16_t s = DecodeSymbol(d, d.audioTables[d.audio.channelIndex]);
      if (s == 256) {
        ReadCodeLengths(run);
        continue;
      }
      d.history.push_back(PredictAudioByte(d.audio, s));
      if (++d.audio.channelIndex >= d.audio.channelCount) d.audio.channelIndex = 0;
      --run.destLeft;
      continue;
    }
    LzStep(run, DecodeSymbol(d, d.mainTable));
  }
  // The last step may also have crossed the end just as the member was
  // complete.
  const bool crossed = stopped || InputOverrun(run);
  // dezok takes up no trailing table change after it stopped.
  if (!stopped) ReadTrailingTables(run);
  out.bytes.assign(d.history.begin() + static_cast<std::ptrdiff_t>(start), d.history.end());
  out.overrun = crossed || InputOverrun(run);
  out.stableSize = crossed ? stepStart - start : out.bytes.size();
  return out;
}

std::vector<Decoded> DecodeV20Group(V20Window window, const std::vector<Member>& members) {
  V20Decoder decoder;
  ResetV20(decoder, window);
  std::vector<Decoded> out;
  for (size_t i = 0; i < members.size(); ++i)
    out.push_back(DecodeV20Member(decoder, members[i].packed, members[i].size, i > 0));
  return out;
}

}  // namespace zokref
