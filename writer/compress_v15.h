// Version-1.5 compressor. The format sends no tables: the compressor runs
// the decoder's adaptive model (dezok/unpack/v15.h) step by step and emits
// exactly the bits that make the decoder take each step. Flag bytes are
// coded ahead of the steps they govern, so step bits wait until their flag
// byte is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dezok/unpack/v15.h"
#include "writer/writer.h"

enum class V15Mode {
  kNormal,    // greedy match finder, the cheapest step at each position
  kExercise,  // seeded random choice among every valid step, for tests
};

// How often each decoder path was driven, for tests of kExercise.
struct V15PathCounts {
  uint32_t literals = 0;          // normal-mode literals
  uint32_t streamLiterals = 0;    // stream-mode literals
  uint32_t streamStarts = 0;
  uint32_t streamExits = 0;       // escape with a 1 bit
  uint32_t bareMatches = 0;       // escape with a 0 bit
  uint32_t shortMatches = 0;      // codes 0-8
  uint32_t shortByCode[9] = {};   // each of codes 0-8
  uint32_t shortSetB = 0;         // short codes read from set B
  uint32_t repeatCodes = 0;       // code 9
  uint32_t repeatBits = 0;        // repeat bit 1 at repeatState 2
  uint32_t recentMatches = 0;     // codes 10-13
  uint32_t farMatches = 0;        // code 14
  uint32_t toggles = 0;           // code 10 with 255
  uint32_t longUnary = 0;         // long lengths by zero count
  uint32_t longWide = 0;          // long lengths as 16 bits
  uint32_t longCodeA = 0;
  uint32_t longCodeB = 0;
  uint32_t longHighThreshold = 0; // long matches while distThreshold is 0x7F00
  uint32_t longLowThreshold = 0;
  uint32_t literalResets = 0;     // class resets of literalRanks
  uint32_t longDistResets = 0;
  uint32_t flagResets = 0;
};

struct V15CompressorState {
  V15Model model;                // the decoder's model, as it will be
  std::vector<uint8_t> history;  // last bytes of the solid chain, <= 64 KB
  uint32_t seed = 1;             // kExercise choices
  V15PathCounts paths;
};
extern V15CompressorState v15Compressor;
void ResetV15Compressor();

// Packs one member. With solid set it continues the model and window of
// the previous call, as the decoder does for the next member of a solid
// archive; otherwise both start afresh. An empty member packs to nothing.
std::vector<uint8_t> CompressV15(std::span<const uint8_t> data, bool solid,
                                 V15Mode mode = V15Mode::kNormal);

// The same over a state of the caller's (one per thread), and in pieces:
// Begin, Feed every piece in order, End; Feed and End append the finished
// bytes to *out, and the result is exactly CompressV15's for the whole
// data. The stream holds the 64 KB window, its hash chains and about 1 MB
// of input ahead, whatever the member's size.
std::vector<uint8_t> CompressV15With(V15CompressorState* state, std::span<const uint8_t> data, bool solid,
                                     V15Mode mode = V15Mode::kNormal);
struct CompressV15Stream {
  struct Work;
  std::unique_ptr<Work> work;
  CompressV15Stream();
  ~CompressV15Stream();
};
void BeginCompressV15(CompressV15Stream* stream, V15CompressorState* state, bool solid,
                      V15Mode mode = V15Mode::kNormal);
void FeedCompressV15(CompressV15Stream* stream, std::span<const uint8_t> data, std::vector<uint8_t>* out);
void EndCompressV15(CompressV15Stream* stream, std::vector<uint8_t>* out);

// A member for our archive writer packed by CompressV15: version 1.3 data
// (version byte 2, neededVersion 13, the old 16-bit sum) for the old format,
// neededVersion 15 and CRC-32 for the current one; method '3'. With solid
// set it continues the compressor from the previous call and carries
// FileSolid. Encryption, when wanted, is the caller's (EncryptMember).
WriterMember PackedMemberV15(const std::string& name, const Bytes& data, WriterFormat format,
                             bool solid, V15Mode mode = V15Mode::kNormal);
