/*
 * Decodes members held in memory and makes the data and crafted streams for them. DecodeMember
 * loads memberSource and clears decodedOutput, then the decoder pulls packed bytes and pushes
 * output through the two callbacks, and FirstDifference judges the result. Both buffers are
 * globals, so only one decode can run at a time. The large window takes its memory from the
 * TestPool alive at that moment.
 */
#include "tests/unpack_v20/v20_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "dezok/base/memory.h"

MemberSource memberSource;
ByteVec decodedOutput;

namespace {

// Gives a short count at the member's end and 0 once it is used up.
uint16_t ReadTestMember(uint8_t* buffer, uint16_t count) {
  const size_t left = memberSource.packed.size() - memberSource.pos;
  const size_t n = std::min<size_t>(count, left);
  std::memcpy(buffer, memberSource.packed.data() + memberSource.pos, n);
  memberSource.pos += n;
  return static_cast<uint16_t>(n);
}

uint16_t WriteTestOutput(const uint8_t* buffer, uint16_t count) {
  decodedOutput.insert(decodedOutput.end(), buffer, buffer + count);
  return count;
}

// The 64 KB window and the data segment of the small decoder.
struct SmallWindowArea {
  alignas(16) uint8_t window[kDictionaryWindowBytes];
  alignas(16) uint8_t data[kDataSegmentBytes];
};
// Allocated once and kept, so a solid member finds the window bytes that the members before it
// left.
SmallWindowArea& SmallArea() {
  static auto* area = new SmallWindowArea();
  return *area;
}

}  // namespace

std::string VariantName(Variant v) { return v == Variant::kSmall ? "Window64K" : "PagedWindow"; }

TestPool::TestPool(int blocks) {
  // The extra slot is the write buffer: 0 blocks still leave 73,728 bytes, 8,192 of them for
  // input.
  memoryLeft_ = static_cast<int32_t>(kInputBufferBytes + kSlotBytes * static_cast<uint32_t>(blocks + 1));
  const size_t bytes = static_cast<size_t>(memoryLeft_) + 64;
  bytes_.reset(new uint8_t[bytes]());
  memoryBudget.emulatedPool = bytes_.get();
  memoryBudget.freeAtStart = static_cast<uint32_t>(bytes);
  memoryBudget.memoryLeft = memoryLeft_;
}

TestPool::~TestPool() {
  // Must run while the pool still exists; bytes_ is freed only after this body ends.
  ResetWindowMemoryForTests();
  memoryBudget.emulatedPool = nullptr;
  memoryBudget.freeAtStart = 0;
  memoryBudget.memoryLeft = 0;
}

int32_t DecodeMember(Variant v, const ByteVec& packed, int64_t size, bool solid) {
  memberSource.packed = packed;
  memberSource.pos = 0;
  decodedOutput.clear();
  int32_t destLeft = static_cast<int32_t>(size);
  const DecoderIo io{ReadTestMember, WriteTestOutput, &destLeft};
  if (v == Variant::kSmall) {
    DecodeV20(SmallArea().window, SmallArea().data, io, solid);
  } else {
    DecodeV20Large(io, solid);
  }
  return destLeft;
}

void StreamBuilder::Put(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    acc = (acc << 1) | ((value >> i) & 1);
    if (++count == 8) {
      bytes.push_back(static_cast<uint8_t>(acc));
      acc = 0;
      count = 0;
    }
  }
}

ByteVec StreamBuilder::Finish() {
  // With 3 bits pending this adds 5 zeros, which completes the byte and empties acc.
  if (count > 0) Put(0, 8 - count);
  ByteVec out = bytes;
  out.insert(out.end(), 4, 0);
  return out;
}

// The index is the code because canonical codes of equal length go up with the symbol value. The
// symbol must be in the list: in {65, 97, 256}, 97 gives 0001.
void PutCode(StreamBuilder& s, const std::vector<int>& list, int symbol) {
  const auto it = std::find(list.begin(), list.end(), symbol);
  s.Put(static_cast<uint32_t>(it - list.begin()), 4);
}

void PutLzTables(StreamBuilder& s, const CraftedTables& t, bool delta, const uint8_t* previous) {
  uint8_t lengths[kLzTableSize] = {};
  for (int m : t.mainSymbols) lengths[m] = 4;
  for (int d : t.distSymbols) lengths[kMainSymbols + d] = 4;
  for (int r : t.repeatSymbols) lengths[kMainSymbols + kDistSymbols + r] = 4;
  PutLzLengths(s, lengths, delta, previous);
}

void PutLzLengths(StreamBuilder& s, const uint8_t* lengths, bool delta, const uint8_t* previous) {
  s.Put(0, 1);               // LZ mode
  s.Put(delta ? 1 : 0, 1);   // absolute or delta lengths
  // Symbols from 16 up get no code, so each length below is written singly, without run codes.
  for (int i = 0; i < kBitLengthSymbols; ++i) s.Put(i < 16 ? 5 : 0, 4);
  for (int i = 0; i < kLzTableSize; ++i) {
    const uint8_t prev = delta ? previous[i] : 0;
    // Differences wrap modulo 16: from 5 to 3 writes 14, and (5 + 14) & 15 is 3 again. With delta
    // set, previous must hold kLzTableSize lengths.
    s.Put(static_cast<uint32_t>((lengths[i] - prev) & 15), 5);
  }
}

std::string FirstDifference(const ByteVec& got, const ByteVec& want) {
  const size_t n = std::min(got.size(), want.size());
  for (size_t i = 0; i < n; ++i)
    if (got[i] != want[i])
      return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
  if (got.size() != want.size())
    return std::to_string(got.size()) + " bytes instead of " + std::to_string(want.size());
  return "";
}

ByteVec RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  ByteVec out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// The same seed gives the same word sequence, so a shorter result is a prefix of a longer one; the
// last word may be cut.
ByteVec TextBytes(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ", "archive ", "member ", "window ", "of ", "a ",
                                       "decoder ", "table ", "and ", "volume ", "DOS ", "memory ",
                                       "expanded ", "slot ", "page ", "\r\n", "solid ", "to "};
  std::mt19937 rng(seed);
  ByteVec out;
  while (out.size() < n) {
    const char* w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

// Each frame is 4 bytes, so 10,000 frames give 40,000. The peaks, at most 12,000 and 9,500, fit 16
// bits; a sample of -2 becomes 0xFE, 0xFF.
ByteVec StereoSamples(size_t frames) {
  ByteVec out;
  out.reserve(frames * 4);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 11025.0;
    const int left = static_cast<int>(9000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 97 * t));
    const int right = static_cast<int>(7000 * std::sin(2 * M_PI * 660 * t + 1) + 2500 * std::sin(2 * M_PI * 51 * t));
    for (int v : {left, right}) {
      out.push_back(static_cast<uint8_t>(v & 0xFF));
      out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
  }
  return out;
}
