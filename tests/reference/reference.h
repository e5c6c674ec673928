// A second, deliberately plain decoder for ZOK packed data, for tests only.
//
// It shares no code with dezok or the packer: it is written one symbol at a
// time, step by step as the format defines it, with no lookup tables, a flat
// history buffer for a whole solid group (no ring, no paging), ranked lists
// searched linearly, and the ciphers and CRC-32 as byte loops. Speed does
// not matter. Tests decode the same streams with it and with dezok and
// require the same bytes, so a mistake that the fast decoder and the packer
// share still shows.
//
// Everything is in namespace zokref; nothing here includes project code.
// Every state record is plain and public, so that a stream generator can
// follow the decoder (in particular the version-1.5 model, see V15Model).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zokref {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// CRC-32 (reflected polynomial 0xEDB88320) and the old 16-bit sum.

// Entry x of the CRC table: the remainder of the single byte x, computed
// bit by bit each time.
uint32_t CrcEntry(uint8_t x);
// Folds data into a running CRC-32 value; no inversion on entry or exit.
uint32_t UpdateCrc32(uint32_t crc, const uint8_t* data, size_t size);
// The finished CRC-32 of data: start 0xFFFFFFFF, inverted at the end (the
// inverse of what a member header stores as its data check).
uint32_t Crc32(const uint8_t* data, size_t size);
inline uint32_t Crc32(const Bytes& data) { return Crc32(data.data(), data.size()); }
// The old-format rotating 16-bit sum, folded into `start`.
uint16_t UpdateOldSum(uint16_t start, const uint8_t* data, size_t size);

// ---------------------------------------------------------------------------
// Ciphers. One key state serves the three generations.

enum class CipherGeneration : uint8_t {
  kV13,  // byte-wise additive stream cipher (unpack versions below 15 but 0)
  kV15,  // byte-wise XOR stream cipher (unpack version 15)
  kV20,  // 16-byte block cipher, 32 rounds (unpack versions 20 and above)
};
// The cipher for a member's unpack version (not 0).
CipherGeneration CipherForVersion(uint8_t unpackVersion);

struct CipherKeys {
  uint8_t key13[3] = {};
  uint16_t key15[4] = {};
  uint32_t key20[4] = {};
  uint8_t subst[256] = {};  // a permutation of 0..255
};

// Sets key13 and key15 from a text (the password).
void SetStreamKeys(CipherKeys& keys, std::string_view text);
// Sets every key from a text (at most 255 characters).
void DeriveCipherKeys(CipherKeys& keys, std::string_view text);
// The 1.3 cipher over `size` bytes in place; the keys advance per byte.
void Decrypt13(CipherKeys& keys, uint8_t* data, size_t size);
void Encrypt13(CipherKeys& keys, uint8_t* data, size_t size);
// The 1.5 cipher (its own inverse) over `size` bytes in place.
void Crypt15(CipherKeys& keys, uint8_t* data, size_t size);
// One 16-byte block of the 2.0 cipher in place; key20 then takes in the
// block's enciphered form.
void DecipherBlock20(CipherKeys& keys, uint8_t* block);
void EncipherBlock20(CipherKeys& keys, uint8_t* block);

// A member's whole packed data deciphered (or enciphered) with keys derived
// freshly from the password, in stream order. For the 2.0 cipher the data
// is a whole number of 16-byte blocks; a shorter tail is processed as a
// block padded with zeros and cut back.
Bytes DecryptPacked(CipherGeneration generation, std::string_view password, Bytes packed);
Bytes EncryptPacked(CipherGeneration generation, std::string_view password, Bytes plain);
// The packed archive comment of an old-format archive deciphered: the 1.3
// cipher under the fixed keys such comments have.
Bytes DecryptOldComment(Bytes packed);
// The keys of an authenticity record: derived from its fixed text, with
// key15 then replaced by its fixed words (record version 0 uses key15,
// the others the block cipher's keys).
CipherKeys AuthenticityKeys();

// ---------------------------------------------------------------------------
// Results of a decode.

struct Decoded {
  Bytes bytes;  // everything the decoder handed on for this member
  // The decoder consumed more bits than the member's packed data holds
  // (the data is corrupt). dezok stops at the next step, as this decoder
  // does, but the bits past the end come from whatever its input buffer
  // held, so only the first `stableSize` bytes are fixed by the packed
  // data; the step that crossed the end, and the state any later member of
  // the same solid group starts from, may legitimately differ between
  // decoders. Also set when only a table change read after the last byte
  // crossed the end (stableSize is then the whole output).
  bool overrun = false;
  size_t stableSize = 0;  // bytes.size() when !overrun
};

// One member of a solid group: its packed bytes (already deciphered) and
// its unpacked size from the header.
struct Member {
  Bytes packed;
  uint32_t size = 0;
};

// ---------------------------------------------------------------------------
// Canonical Huffman tables of version 2.0.

struct HuffTable {
  uint16_t symbolCount = 0;
  uint16_t limit[16] = {};       // exclusive upper bound of left-aligned codes of length <= k
  uint16_t firstIndex[16] = {};  // index in symbols of the first symbol of length k
  uint16_t symbols[1028] = {};   // sorted by code length, then by value
};
// Builds `table` from one length byte per symbol (only the low 4 bits count).
void BuildHuffTable(const uint8_t* lengths, HuffTable& table, int size);
// The symbol whose code starts the 16 bits `next16`; `*bitCount` receives
// the code's length. An index past the table gives the first entry.
uint16_t DecodeSymbolBits(const HuffTable& table, uint16_t next16, unsigned* bitCount);

// ---------------------------------------------------------------------------
// Version 2.0: LZ with Huffman tables, and the multimedia mode.

enum class V20Window : uint8_t {
  k64K,    // the 64 KB window: distances 16-bit, distance 0 reads 65,536 back
  kLarge,  // dictionaries of 128 KB to 1,024 KB: 32-bit distances, 48 codes
};

// The per-channel predictor of the multimedia mode.
struct ChannelPredictor {
  int16_t weights[5] = {};      // w0..w4, kept in -17..16
  int16_t history[4] = {};      // h0 previous difference, h1 its change, h2 h3 older h1
  int16_t prevDelta = 0;        // this channel's last difference
  uint16_t errorSums[11] = {};  // absolute errors of 11 candidate predictions
  uint16_t samplesSeen = 0;
  uint16_t prevByte = 0;
};

struct AudioState {
  bool multimediaMode = false;
  uint16_t channelCount = 1;  // 1..4
  uint16_t channelIndex = 0;  // channel of the next byte
  int16_t crossDelta = 0;     // difference last produced by any channel
  ChannelPredictor predictors[4];
};
// The prediction p of the next byte of channel channelIndex, before any
// update: the byte for symbol s is (p - s) AND 0xFF, so a wanted byte b
// needs s = (p - b) AND 0xFF.
uint8_t AudioPrediction(const AudioState& audio);
// Turns symbol s (0..255) into the output byte and updates the predictor
// of channelIndex and crossDelta (channelIndex itself is not advanced).
uint8_t PredictAudioByte(AudioState& audio, uint16_t s);

struct V20Decoder {
  V20Window window = V20Window::k64K;
  // Input as the format's decoder holds it: an 8,192-byte buffer refilled
  // with its last 32 bytes moved to the front.
  uint8_t input[8192] = {};
  uint32_t inPos = 0;          // byte index in `input`
  uint32_t inBitOffset = 0;    // 0..7, bits of that byte consumed
  uint32_t inFill = 0;         // valid bytes, as the format defines it
  uint64_t inputBase = 0;      // member offset of input[0]
  // Tables and the lengths they came from.
  HuffTable mainTable, distTable, repeatTable, bitLengthTable;
  HuffTable audioTables[4];
  uint8_t prevLengths[1028] = {};
  AudioState audio;
  // Match history.
  uint32_t recentDist[4] = {};
  uint16_t recentDistCount = 0;  // used modulo 4
  uint32_t prevMatchDist = 0;
  uint16_t prevMatchLen = 0;
  // Every byte the solid group has produced so far, oldest first; the
  // window is the tail of it, and a position before its start reads 0.
  Bytes history;
};

// Starts a fresh group (also what a non-solid member does first).
void ResetV20(V20Decoder& decoder, V20Window window);
// Decodes one member. With solid set, the history, tables, match history
// and multimedia state go on from the previous member; otherwise they
// start afresh. A size of 2 GiB or more decodes nothing after the tables.
Decoded DecodeV20Member(V20Decoder& decoder, const Bytes& packed, uint32_t size, bool solid);
// A whole group: the first member non-solid, every later one solid.
std::vector<Decoded> DecodeV20Group(V20Window window, const std::vector<Member>& members);

// ---------------------------------------------------------------------------
// Version 1.5: adaptive ranked lists and fixed prefix codes, 64 KB window.

// 256 entries of (value << 8 | use class), and classNext[g], the index at
// which the next entry promoted into class g lands.
struct RankList {
  uint16_t entry[256] = {};
  uint8_t classNext[256] = {};
};
enum class RankKind : uint8_t {
  kLiteral,   // classes reset when one would pass 0xA1
  kLongDist,  // classes reset when one would wrap past 0xFF
  kFlag,      // as kLongDist
};
// Gives entries 0-31 class 7, ..., 224-255 class 0; classNext[g] =
// (7 - g) * 32 for g = 0..6, else 0.
void ResetClasses(RankList& list);
// Promotes the entry at `place` and returns it as it was before.
uint16_t TakeRank(RankList& list, RankKind kind, uint8_t place);
// The place of value `value` in the list (linear search).
uint8_t FindRank(const RankList& list, uint8_t value);
inline uint8_t RankValue(uint16_t entry) { return static_cast<uint8_t>(entry >> 8); }

// A fixed code read by DecodeByLimits.
struct FixedCode {
  uint8_t start = 0;
  uint8_t limitCount = 0;
  uint16_t limits[12] = {};
  uint16_t bases[13] = {};  // for n = 0..12
};
enum class FixedCodeKind : uint8_t {
  kLengthA, kLengthB, kPlace0, kPlace1, kPlace2, kPlace3, kPlace4,
};
const FixedCode& FixedCodeOf(FixedCodeKind kind);
// The number that starts the 16 bits `next16`; `*bitCount` receives the
// number of bits it takes.
uint16_t DecodeByLimits(uint16_t next16, const FixedCode& code, unsigned* bitCount);

// Short-match length codes k = 0..14 of set A or B.
enum class ShortSet : uint8_t { kA, kB };
// Bit count of code k with the given altShortCodes.
unsigned ShortCodeBits(ShortSet set, unsigned k, bool altShortCodes);
// Code k's bits, left-aligned in a byte.
uint8_t ShortCodePattern(ShortSet set, unsigned k);
// The lowest k whose pattern matches the top of next8 (15 when none does).
unsigned MatchShortCode(ShortSet set, bool altShortCodes, uint8_t next8);

// How a long match's length is coded, chosen by longLenAvg.
enum class LongLengthCoding : uint8_t {
  kUnary,  // w = next 16 bits: w >= 0x100 gives its leading zeros (that many + 1 bits), else w (16 bits)
  kCodeA,  // lengthCodeA
  kCodeB,  // lengthCodeB
};

// The adaptive model, with the flag-bit state. Fields keep their values
// between the members of a solid group except where StartV15Member says.
struct V15Model {
  RankList literalRanks;
  RankList longDistRanks;
  RankList flagRanks;
  uint8_t shortDistRanks[256] = {};
  uint16_t literalPlaceAvg = 0x3500;
  uint16_t longPlaceAvg = 0;
  uint16_t shortLenAvg = 0;
  uint16_t longLenAvg = 0;
  uint16_t nearScore = 0;
  uint8_t literalRun = 0;
  bool streamMode = false;
  uint8_t literalWeight = 0x80;
  uint8_t matchWeight = 0x80;
  uint16_t distThreshold = 0x2001;
  bool altShortCodes = false;
  uint8_t repeatState = 0;
  uint16_t recentDist[4] = {};
  uint16_t recentDistCount = 0;  // used modulo 4
  uint16_t prevMatchDist = 0;
  uint16_t prevMatchLen = 0;
  uint8_t flagByte = 0;      // flag bits, consumed from the top
  int16_t flagBitsLeft = 0;  // flag bits left in flagByte
};

// A fresh (non-solid) model: start values and the initial lists.
void ResetV15Model(V15Model& model);
// What every member restarts, solid or not: flagByte, flagBitsLeft,
// streamMode, repeatState.
void StartV15Member(V15Model& model);

// Code choices, by the current state.
FixedCodeKind LiteralPlaceCode(const V15Model& model);
FixedCodeKind LongPlaceCode(const V15Model& model);
ShortSet ShortCodeSet(const V15Model& model);
LongLengthCoding LongLengthCodingOf(const V15Model& model);
// True when long matches are favoured: flag 1 then means a long match and
// flag 01 a literal (else the other way round); 00 is a short match.
bool MatchesLead(const V15Model& model);

// Flag bits. Before each flag bit: when FlagByteDue, the decoder reads a
// flag byte (a placeCode2 number, AND 0xFF, is the place) and LoadFlagByte
// takes it; then TakeFlagBit gives the bit.
bool FlagByteDue(const V15Model& model);
void LoadFlagByte(V15Model& model, uint8_t place);
unsigned TakeFlagBit(V15Model& model);

// What a step copies; `copies` is false for a step that copies nothing.
struct V15Copy {
  uint16_t length = 0;
  uint16_t distance = 0;
  bool copies = false;
};

// Literal, normal mode: the stream-mode switch and the literal run (call
// after the flag bits, before ApplyLiteral).
void NoteNormalLiteral(V15Model& model);
// The common literal steps for place p (0..255); returns the output byte.
uint8_t ApplyLiteral(V15Model& model, uint8_t place);
// Stream mode, escape (position number 0) with a 1 bit: stream mode ends.
void LeaveStreamMode(V15Model& model);
// Stream mode, escape with a 0 bit: a bare copy of length 3 or 4 at
// distance d * 32 + low5 (d a placeCode2 number AND 0xFF).
V15Copy StreamEscapeCopy(bool four, uint8_t d, uint8_t low5);

// Short match. RepeatBitDue: a repeat bit comes first; a 1 there repeats
// the previous match (ApplyRepeatBit).
bool RepeatBitDue(const V15Model& model);
V15Copy ApplyRepeatBit(V15Model& model);
// Code 9: the previous match again, repeatState + 1.
V15Copy ApplyShortRepeat(V15Model& model);
// Code 14: length number from lengthCodeB, 15 distance bits.
V15Copy ApplyFarMatch(V15Model& model, uint16_t lengthNumber, uint16_t low15);
// Codes 10-13: recent distance k - 9 back, length number v from
// lengthCodeA; code 10 with v = 255 toggles altShortCodes and copies nothing.
V15Copy ApplyRecentMatch(V15Model& model, unsigned k, uint16_t v);
// Codes 0-8: length k + 2 at the short distance of `place` (a placeCode2
// number AND 0xFF).
V15Copy ApplyShortMatch(V15Model& model, unsigned k, uint8_t place);
// Long match: the coded length (by LongLengthCodingOf before this call),
// the place (a LongPlaceCode number AND 0xFF, chosen before this call) and
// the 7 low distance bits.
V15Copy ApplyLongMatch(V15Model& model, uint16_t codedLength, uint8_t place, uint8_t low7);

struct V15Decoder {
  V15Model model;
  Bytes history;  // every byte the solid group has produced, oldest first
};

void ResetV15(V15Decoder& decoder);
// Decodes one member; with solid set the model and the history go on.
Decoded DecodeV15Member(V15Decoder& decoder, const Bytes& packed, uint32_t size, bool solid);
std::vector<Decoded> DecodeV15Group(const std::vector<Member>& members);

}  // namespace zokref
