// The version-2.0 compressor of our archive writer: LZ77 with hash-chain
// match finding and canonical Huffman tables rebuilt block by block, for
// the 64 KB window and for dictionaries of 128 KB to 1,024 KB, a multimedia
// mode for interleaved sampled data, and solid archives, where the
// compressor state follows the decoder's from member to member.
//
// The stream it writes is exactly what the extractor's decoder reads: every
// choice of symbol (a repeat of the last match, one of the last four
// distances, a short or a long match) is made against a copy of the
// decoder's match history, and table changes code their lengths absolutely
// or as deltas to the previous set, whichever is shorter.
#ifndef ZOK_WRITER_COMPRESS_V20_H
#define ZOK_WRITER_COMPRESS_V20_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dezok/unpack/v20_state.h"

struct CompressV20Options {
  int level = 3;                     // 1 fastest .. 5 best: the method digits "1" to "5"
  uint32_t dictionaryBytes = 65536;  // 65,536 (the 64 KB window) .. 1,048,576
  int channels = 0;                  // 0: LZ; 1-4: multimedia with that many interleaved channels
  bool mixModes = false;             // alternate LZ and multimedia blocks
  // Test mode: uses every symbol kind on purpose (a repeat of the last
  // match, each of the last four distances, short matches, frequent table
  // changes with delta lengths, and a table change right after the last
  // byte, taken up by the next member of a solid archive).
  bool exerciseAllSymbols = false;
  uint32_t blockBytes = 0;  // input bytes per table set; 0 picks one by level
};

// How often each kind was written (for tests and the benchmark's notes).
struct CompressV20Stats {
  uint32_t mainSymbols[kMainSymbols] = {};
  uint32_t tableSets = 0;       // table sets written, the first one included
  uint32_t deltaTableSets = 0;  // of those, coded as deltas
  uint32_t multimediaBytes = 0;
  bool trailingTables = false;  // a table change after the last byte
};

// What the decoder holds after a member, so that the next member of a solid
// archive can go on from it: the decoder's carried state (its tables in
// force, the multimedia state, the match histories) and what only the
// compressor needs. One state serves one archive.
struct CompressV20State : V20CarriedState {
  bool started = false;          // a member was compressed with this state
  bool largeWindowUsed = false;  // a member needed the large window: all later ones use it
  // Earlier output of the solid stream the next member may refer to: its
  // last 1 MB at least (up to 2 MB are kept).
  std::vector<uint8_t> history;
  // Entries of the large window's history that this stream set itself
  // (after a switch from the 64 KB window the rest is unknown).
  int largeHistoryKnown = 4;
  // Which compressor stream holds this state's history in its tables
  // (0: none), so that the next member of the stream need not enter it
  // again.
  uint64_t carryMark = 0;
};

// The file flags' dictionary bits (FileDictionaryMask) for a dictionary size.
uint16_t DictionaryFlagsV20(uint32_t dictionaryBytes);

// Compresses `size` bytes as one member. Without a state the member stands
// alone. With one, `solid` says whether the member continues the stream of
// the members before it (its header then carries FileSolid); the state is
// updated to what the decoder holds afterwards either way.
// The same in pieces, for members larger than memory: Begin, Feed with
// every piece of the data in order, End. Feed and End append the packed
// bytes finished so far to *out; the result is exactly CompressV20's for
// the whole data. The stream holds the window (1 MB), its hash tables and
// about 1 MB of input ahead of the coded part, whatever the member's size.
struct CompressV20Stream {
  struct Work;
  std::unique_ptr<Work> work;
  CompressV20Stream();
  ~CompressV20Stream();
};
void BeginCompressV20(CompressV20Stream* stream, const CompressV20Options& options,
                      CompressV20State* state = nullptr, bool solid = false, CompressV20Stats* stats = nullptr);
void FeedCompressV20(CompressV20Stream* stream, const uint8_t* data, size_t size, std::vector<uint8_t>* out);
void EndCompressV20(CompressV20Stream* stream, std::vector<uint8_t>* out);

std::vector<uint8_t> CompressV20(const uint8_t* data, size_t size, const CompressV20Options& options,
                                 CompressV20State* state = nullptr, bool solid = false,
                                 CompressV20Stats* stats = nullptr);

#endif
