// An independent generator of packed streams for differential tests: it
// writes valid version-2.0 and version-1.5 streams symbol by symbol, chosen
// at random among everything the decoder state allows (degenerate choices
// included), and records the bytes each member is meant to decode to.
//
// It carries its own model of what a decoder does with every symbol (the
// flat output history of a whole solid group, the code tables, the match
// history, the multimedia predictors and the version-1.5 ranked lists and
// averages), written apart from the program's decoders and its compressor,
// so that a fault shared by those two cannot hide in the streams it writes.
//
// Typical use:
//   streamgen::Stream s = streamgen::GenerateV20(seed, streamgen::Window::kLarge);
//   for (const streamgen::Member& m : s.members) { decode m.packed, compare with m.expected }
#ifndef ZOK_TESTS_STREAMGEN_STREAMGEN_H
#define ZOK_TESTS_STREAMGEN_STREAMGEN_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace streamgen {

using Bytes = std::vector<uint8_t>;

enum class Window : uint8_t {
  k64K,    // the version-2.0 64 KB ring window (dictionary code 0)
  kLarge,  // the paged window, distances up to 1 MB (dictionary codes 1-4)
};

// One member of a group: its packed bytes and what they decode to. All
// members of a group after the first continue the first one's state (a
// solid group); the first never does.
struct Member {
  Bytes packed;
  Bytes expected;
  bool solid = false;
};

// What a stream exercised, for coverage checks and failure messages.
struct Coverage {
  uint32_t literals = 0;
  uint32_t matches = 0;
  uint32_t zeroLengthCopies = 0;    // a copy of length 0 (repeat of an empty match)
  uint32_t zeroDistances = 0;       // a copy at distance 0 (65,536 back)
  uint32_t boundaryEnds = 0;        // a match ending exactly at a 64 KB boundary
  uint32_t emptyAtBoundary = 0;     // a zero-length copy at a 64 KB boundary
  uint32_t distanceIsWritePos = 0;  // paged window: distance == write position
  uint32_t beforeFirstByte = 0;     // a match reaching before the first byte
  uint32_t tableReads = 0;
  uint32_t trailingTables = 0;      // a table read after a member's last byte
  uint32_t deltaTables = 0;
  uint32_t multimediaBytes = 0;
  uint32_t channelChanges = 0;
  uint32_t streamModeEntries = 0;   // version 1.5
  uint32_t escapes = 0;             // version 1.5 stream-mode escapes
  uint32_t altToggles = 0;          // version 1.5 short-code set toggles
  uint32_t longestMatch = 0;
  uint32_t farthestDistance = 0;
  // Version 2.0: uses of each main-table symbol, distance code, repeat
  // length code and code-length symbol, and of each channel count.
  std::array<uint32_t, 298> mainSymbols = {};
  std::array<uint32_t, 48> distCodes = {};
  std::array<uint32_t, 28> repeatCodes = {};
  std::array<uint32_t, 19> lengthSymbols = {};
  std::array<uint32_t, 5> channelCounts = {};
  // Version 1.5: uses of each literal position code (0-4), long length
  // coding (unary or 16 bits, code A, code B), long position code (0-2),
  // and short-match code k of set A and of set B.
  std::array<uint32_t, 5> literalCodes = {};
  std::array<uint32_t, 3> longLengthCodings = {};
  std::array<uint32_t, 3> longPlaceCodes = {};
  std::array<uint32_t, 15> shortCodesA = {};
  std::array<uint32_t, 15> shortCodesB = {};
};

struct Stream {
  uint8_t version = 20;        // 20 or 15 (the unpack version of its members)
  Window window = Window::k64K;
  uint8_t dictionaryCode = 0;  // file flags bits 5-7: 64 KB << code
  std::vector<Member> members;
  Coverage coverage;
  std::string profile;         // the seed's shape, e.g. "boundary-literals"
};

// A version-2.0 group for `seed`; the seed also picks the group's shape
// (member count and sizes, multimedia share, degenerate scenarios).
Stream GenerateV20(uint32_t seed, Window window);
// A version-1.5 group for `seed`.
Stream GenerateV15(uint32_t seed);

}  // namespace streamgen

#endif
