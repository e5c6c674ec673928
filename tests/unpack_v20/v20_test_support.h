// Shared pieces of the version-2.0 decoder tests: an in-memory member
// source and sink, decoding through either window, and a small stream
// builder for crafted streams.
#ifndef ZOK_TESTS_UNPACK_V20_SUPPORT_H
#define ZOK_TESTS_UNPACK_V20_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dezok/unpack/v20_state.h"

using ByteVec = std::vector<uint8_t>;

enum class Variant { kSmall, kLarge };
std::string VariantName(Variant v);

// The packed bytes of one member, read as ReadPacked would: never past the
// member's end. `readBytes` counts what the decoder took.
struct MemberSource {
  ByteVec packed;
  size_t pos = 0;
};
extern MemberSource memberSource;
extern ByteVec decodedOutput;

// The machine's memory for the large window: `blocks` conventional blocks
// after the input and write buffers. Installs itself as the pool.
class TestPool {
 public:
  explicit TestPool(int blocks);
  ~TestPool();
  int32_t memoryLeft() const { return memoryLeft_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  int32_t memoryLeft_;
};

// Decodes one member of `size` bytes with the given window, appending the
// output to decodedOutput (cleared first). Returns destLeft afterwards.
int32_t DecodeMember(Variant v, const ByteVec& packed, int64_t size, bool solid);

// Writes bits most significant first.
struct StreamBuilder {
  ByteVec bytes;
  uint32_t acc = 0;
  int count = 0;
  void Put(uint32_t value, int bits);
  ByteVec Finish();  // pads with zero bits to a whole byte, plus 4 zero bytes
};

// A table set whose codes are easy to read: every listed symbol of a table
// gets a 4-bit code, the index of the symbol in its list (lists sorted by
// value, at most 16 entries). The bit-length table gives each length value
// v = 0..15 the 5-bit code v.
struct CraftedTables {
  std::vector<int> mainSymbols;
  std::vector<int> distSymbols;
  std::vector<int> repeatSymbols;
};
void PutLzTables(StreamBuilder& s, const CraftedTables& t, bool delta = false,
                 const uint8_t* previous = nullptr);
// A table set of any 374 lengths (0-15), written as PutLzTables writes its
// own.
void PutLzLengths(StreamBuilder& s, const uint8_t* lengths, bool delta = false, const uint8_t* previous = nullptr);
// The 4-bit code of `symbol` in `list`.
void PutCode(StreamBuilder& s, const std::vector<int>& list, int symbol);

// "" when equal, else where and how `got` first differs from `want`.
std::string FirstDifference(const ByteVec& got, const ByteVec& want);

// Reproducible pseudo-random bytes.
ByteVec RandomBytes(size_t n, uint32_t seed);
// Text-like data: words from a small vocabulary.
ByteVec TextBytes(size_t n, uint32_t seed);
// 16-bit stereo samples of a few mixed tones, little-endian, interleaved.
ByteVec StereoSamples(size_t frames);

#endif
