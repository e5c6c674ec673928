// The version-2.0 compressor. One member is cut into blocks; each block is
// first turned into symbols (against a copy of the decoder's match history
// and multimedia predictors), then gets code tables built from its symbol
// counts, and is written: the switch symbol in the old tables (none for the
// first set of a member that starts afresh), the table set, the symbols.
#include "writer/compress_v20.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <queue>

#include "writer/bit_writer.h"

namespace {

constexpr int kMaxCodeBits = 15;
constexpr uint32_t kSmallMaxDistance = 65535;
constexpr uint32_t kLargeMaxDistance = 1048576;
constexpr uint32_t kMaxHistoryBytes = kLargeMaxDistance;
constexpr int kHash4Bits = 16;
constexpr int kHash3Bits = 16;

// ---- Canonical Huffman codes ----

struct Code {
  uint8_t lengths[kMaxHuffSymbols] = {};
  uint16_t codes[kMaxHuffSymbols] = {};
  int size = 0;
};

// Code lengths of at most 15 bits for `freq`; symbols of count 0 get none.
// A lone symbol gets length 1.
void BuildLengths(const uint32_t* freq, int n, uint8_t* lengths) {
  std::vector<uint32_t> f(freq, freq + n);
  for (;;) {
    std::fill(lengths, lengths + n, 0);
    struct Node { uint32_t weight; int left, right; };
    std::vector<Node> nodes;
    using Item = std::pair<uint64_t, int>;  // weight, tie-break index
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (int s = 0; s < n; ++s) {
      if (f[s] == 0) continue;
      nodes.push_back({f[s], -1 - s, 0});
      heap.push({f[s], static_cast<int>(nodes.size()) - 1});
    }
    if (nodes.empty()) return;
    if (nodes.size() == 1) {
      lengths[-1 - nodes[0].left] = 1;
      return;
    }
    while (heap.size() > 1) {
      const Item a = heap.top();
      heap.pop();
      const Item b = heap.top();
      heap.pop();
      nodes.push_back({static_cast<uint32_t>(a.first + b.first), a.second, b.second});
      heap.push({a.first + b.first, static_cast<int>(nodes.size()) - 1});
    }
    // Depths by walking from the root.
    int maxDepth = 0;
    std::vector<std::pair<int, int>> stack{{heap.top().second, 0}};
    while (!stack.empty()) {
      const auto [i, depth] = stack.back();
      stack.pop_back();
      const Node& node = nodes[i];
      if (node.left < 0) {
        lengths[-1 - node.left] = static_cast<uint8_t>(depth);
        maxDepth = std::max(maxDepth, depth);
      } else {
        stack.push_back({node.left, depth + 1});
        stack.push_back({node.right, depth + 1});
      }
    }
    if (maxDepth <= kMaxCodeBits) return;
    for (uint32_t& x : f)
      if (x != 0) x = (x + 1) / 2;
  }
}

// Codes in the order the decoder's tables assume: by length, then value.
void AssignCodes(Code& c) {
  uint16_t count[16] = {};
  for (int s = 0; s < c.size; ++s) ++count[c.lengths[s]];
  count[0] = 0;
  uint16_t next[16] = {};
  uint32_t code = 0;
  for (int k = 1; k < 16; ++k) {
    code = (code + count[k - 1]) << 1;
    next[k] = static_cast<uint16_t>(code);
  }
  for (int s = 0; s < c.size; ++s)
    if (c.lengths[s] != 0) c.codes[s] = next[c.lengths[s]]++;
}

Code CodeFromLengths(const uint8_t* lengths, int size) {
  Code c;
  c.size = size;
  std::memcpy(c.lengths, lengths, static_cast<size_t>(size));
  AssignCodes(c);
  return c;
}

void PutSymbol(BitWriter& bw, const Code& c, int s) { bw.Put(c.codes[s], c.lengths[s]); }

// ---- Length and distance codes ----

struct Split {
  uint8_t code;
  uint32_t extra;
};

// The last code whose base is at most `value` (the bases ascend from 0).
template <typename T, size_t N>
uint8_t CodeOf(const T (&base)[N], uint32_t value) {
  return static_cast<uint8_t>(std::upper_bound(base, base + N, value) - base - 1);
}

// The codes of every length value and distance, looked up: the distance
// bases from 256 on are multiples of 128, and from 65,536 on of 32,768.
struct CodeTables {
  uint8_t length[256];
  uint8_t distSmall[256];   // distance - 1 below 256
  uint8_t distMid[512];     // by (distance - 1) / 128, below 65,536
  uint8_t distLarge[32];    // by (distance - 1) / 32,768
  CodeTables() {
    for (uint32_t v = 0; v < 256; ++v) {
      length[v] = CodeOf(kLengthBase, v);
      distSmall[v] = CodeOf(kDistBase, v);
    }
    for (uint32_t i = 0; i < 512; ++i) distMid[i] = CodeOf(kDistBase, i << 7);
    for (uint32_t i = 0; i < 32; ++i) distLarge[i] = CodeOf(kDistBase, i << 15);
  }
};
const CodeTables kCodes;

Split SplitLength(uint32_t value) {  // value 0..255 over kLengthBase
  const uint8_t q = kCodes.length[value];
  return {q, value - kLengthBase[q]};
}

Split SplitDistance(uint32_t value) {  // distance - 1, 0..1,048,575
  const uint8_t d = value < 256     ? kCodes.distSmall[value]
                    : value < 65536 ? kCodes.distMid[value >> 7]
                                    : kCodes.distLarge[value >> 15];
  return {d, value - kDistBase[d]};
}

Split SplitShort(uint32_t value) {  // distance - 1, 0..255
  int j = 7;
  while (kShortBase[j] > value) --j;
  return {static_cast<uint8_t>(j), value - kShortBase[j]};
}

// ---- Symbols of one block ----

struct Token {
  uint16_t symbol;    // main-table symbol, or the audio symbol
  uint8_t channel;    // multimedia: the channel's table
  uint8_t lenCode;    // recent distances and long matches: length code
  uint16_t lenExtra;
  uint8_t distCode;   // long matches: distance code; short matches: unused
  uint32_t distExtra; // short and long matches: the extra distance bits
};

// The match finder's tables, kept from member to member of one stream.
// Positions in them are stream positions: buf[i] is at stream position
// base + i, and base only grows (a new member starts past every position
// of the one before, a slide moves it with the bytes dropped). An entry
// below the current member's floor is from earlier data and ends a search,
// so the tables are never cleared between members, and what a member
// finds does not depend on what the same tables held before it.
struct MatchTables {
  std::vector<int32_t> head4;  // latest position of each 4-byte hash
  std::vector<int32_t> chain;  // by position modulo its size: the position before with the same 4-byte hash
  std::vector<int32_t> head3;  // latest position of each 3-byte hash
  std::vector<uint16_t> head2; // low 16 bits of the latest position of each 2-byte pair
  int64_t base = 0;
  uint32_t chainMask = 0;

  // Tables for a window of `maxDistance`: the chain holds at least that
  // many positions, so that the entry of a position a search may reach
  // is not yet taken by a later one (no position at or after the one
  // searched from is entered).
  void Prepare(uint32_t maxDistance) {
    const uint32_t chainSize = std::bit_ceil(maxDistance);
    if (head4.size() != (size_t{1} << kHash4Bits)) {
      head4.assign(size_t{1} << kHash4Bits, -1);
      head3.assign(size_t{1} << kHash3Bits, -1);
      head2.assign(65536, 0);
      base = 0;
    }
    if (chain.size() < chainSize) {
      chain.assign(chainSize, -1);
      chainMask = chainSize - 1;
    }
  }

  // Lowers every position by `shift` (a multiple of the chain size and of
  // 65,536), dropping those it would take below 0: what every search
  // finds stays the same.
  void Lower(int64_t shift) {
    auto lower = [shift](int32_t& v) { v = v >= shift ? static_cast<int32_t>(v - shift) : -1; };
    for (int32_t& v : head4) lower(v);
    for (int32_t& v : head3) lower(v);
    for (int32_t& v : chain) lower(v);
    base -= shift;
  }
};

struct Encoder {
  const CompressV20Options& opt;
  CompressV20State& st;
  CompressV20Stats& stats;
  bool large;
  MatchHistory& hist;
  // buf = usable history + the member's data; positions index it.
  std::vector<uint8_t> buf;
  size_t dataStart = 0;
  size_t refFloor = 0;  // matches may not reach before this position
  uint32_t maxDistance;
  int chainDepth;
  bool lazy;
  MatchTables mt;
  size_t hashedUpTo = 0;  // positions below it are in the tables
  BitWriter bw;
  std::vector<Token> tokens;  // the symbols of the block being coded
  bool firstTables;  // the next table set is read without a switch symbol

  Encoder(const CompressV20Options& o, CompressV20State& s, CompressV20Stats& t, bool isLarge)
      : opt(o), st(s), stats(t), large(isLarge), hist(isLarge ? s.largeHistory : s.smallHistory),
        maxDistance(isLarge ? std::min<uint32_t>(std::max<uint32_t>(o.dictionaryBytes, 65536), kLargeMaxDistance)
                            : kSmallMaxDistance) {
    static const int kDepth[6] = {4, 4, 16, 64, 256, 1024};
    const int level = std::clamp(o.level, 1, 5);
    chainDepth = kDepth[level];
    lazy = level >= 3;
  }

  uint32_t Load32(size_t p) const {
    uint32_t v = 0;
    std::memcpy(&v, buf.data() + p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
  }
  static uint32_t Hash4(uint32_t v) { return (v * 2654435761u) >> (32 - kHash4Bits); }
  static uint32_t Hash3(uint32_t v) { return ((v << 8) * 2654435761u) >> (32 - kHash3Bits); }
  uint32_t Pair(size_t p) const { return (uint32_t{buf[p]} << 8) | buf[p + 1]; }

  // Enters the positions up to `end` whose four bytes are all in buf; the
  // last three wait for more data (the member's next piece, or the next
  // member of a solid stream).
  void HashUpTo(size_t end) {
    end = std::min(end, buf.size() >= 3 ? buf.size() - 3 : 0);
    for (; hashedUpTo < end; ++hashedUpTo) {
      const size_t p = hashedUpTo;
      const int32_t g = static_cast<int32_t>(mt.base + static_cast<int64_t>(p));
      const uint32_t v = Load32(p);
      int32_t& h4 = mt.head4[Hash4(v)];
      mt.chain[static_cast<uint32_t>(g) & mt.chainMask] = h4;
      h4 = g;
      mt.head3[Hash3(v)] = g;
      mt.head2[Pair(p)] = static_cast<uint16_t>(g);
    }
  }

  uint32_t MatchLength(size_t p, uint32_t distance, uint32_t maxLen) const {
    if (distance == 0 || distance > p - refFloor) return 0;
    const size_t avail = buf.size() - p;
    const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(maxLen, avail));
    const uint8_t* a = buf.data() + p;
    const uint8_t* b = a - distance;
    uint32_t n = 0;
    // Eight bytes at a time while they agree; the first that differs is
    // the lowest differing byte of the little-endian words.
    if constexpr (std::endian::native == std::endian::little) {
      while (n + 8 <= limit) {
        uint64_t x = 0, y = 0;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + static_cast<uint32_t>(std::countr_zero(x ^ y) / 8);
        n += 8;
      }
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
  }

  uint32_t LongAdjust(uint32_t d) const { return (d >= 0x2000 ? 1 : 0) + (large && d >= 0x40000 ? 1 : 0); }
  uint32_t RepeatAdjust(uint32_t d) const {
    return (d >= 0x101 ? 1 : 0) + (d >= 0x2000 ? 1 : 0) + (large && d >= 0x40000 ? 1 : 0);
  }

  // The longest match found: length and distance; the first of that
  // length on the 4-byte chain, searched chainDepth deep (or until the
  // longest a match can be), and before it the latest position with the
  // same 3-byte hash, for a 3-byte match close enough to be coded. Only
  // matches longer than `beat` count ({0, 0} when there is none): the
  // look-ahead only needs to know of one that beats the match in hand,
  // and candidates that cannot are then rejected by a single word.
  std::pair<uint32_t, uint32_t> ChainMatch(size_t p, uint32_t beat) const {
    uint32_t bestLen = beat, bestDist = 0;
    if (p + 2 >= buf.size()) return {0, 0};
    const int64_t here = mt.base + static_cast<int64_t>(p);
    const int64_t floor = mt.base + static_cast<int64_t>(refFloor);
    const bool whole = p + 3 < buf.size();
    const uint32_t v = whole ? Load32(p) : (uint32_t{buf[p + 2]} << 16) | (uint32_t{buf[p + 1]} << 8) | buf[p];
    if (bestLen < 3) {
      const int64_t cand = mt.head3[Hash3(v)];
      if (cand >= floor && cand < here && here - cand < 0x2000) {
        const uint32_t d = static_cast<uint32_t>(here - cand);
        const uint32_t len = MatchLength(p, d, 258 + LongAdjust(d));
        if (len >= 3 + LongAdjust(d)) {
          bestLen = len;
          bestDist = d;
        }
      }
    }
    if (!whole) return bestDist == 0 ? std::pair<uint32_t, uint32_t>{0, 0} : std::pair{bestLen, bestDist};
    const uint8_t* const at = buf.data() + p;
    int64_t cand = mt.head4[Hash4(v)];
    for (int steps = 0; cand >= floor && steps < chainDepth; ++steps) {
      const uint32_t d = static_cast<uint32_t>(here - cand);
      if (d > maxDistance) break;
      const int32_t next = mt.chain[static_cast<uint32_t>(cand) & mt.chainMask];
      const uint32_t maxLen = 258 + LongAdjust(d);
      // Only a candidate that agrees up to and including the byte after
      // the best so far can beat it: test that byte and the three before
      // it in one word before comparing from the start.
      if (bestLen >= 3) {
        if (p + bestLen >= buf.size()) break;
        uint32_t x = 0, y = 0;
        std::memcpy(&x, at - d + bestLen - 3, 4);
        std::memcpy(&y, at + bestLen - 3, 4);
        if (x != y) {
          cand = next;
          continue;
        }
      }
      const uint32_t len = MatchLength(p, d, maxLen);
      if (len >= 3 + LongAdjust(d) && len > bestLen) {
        bestLen = len;
        bestDist = d;
        if (len >= maxLen) break;
      }
      cand = next;
    }
    if (bestDist == 0) return {0, 0};
    return {bestLen, bestDist};
  }

  void RecordMatch(uint32_t length, uint32_t distance) {
    hist.recentDist[hist.recentDistCount % 4] = distance;
    ++hist.recentDistCount;
    hist.prevMatchDist = distance;
    hist.prevMatchLen = static_cast<uint16_t>(length);
    if (large) st.largeHistoryKnown = std::min(4, st.largeHistoryKnown + 1);
  }

  // Symbols for buf[from, to) in LZ mode.
  void TokenizeLz(size_t from, size_t to, std::vector<Token>& toks) {
    // The look-ahead's chain match at p + 1, taken up when a literal at p
    // comes first (the tables have not changed in between).
    size_t aheadPos = SIZE_MAX;
    std::pair<uint32_t, uint32_t> ahead{0, 0};
    const bool exercise = opt.exerciseAllSymbols;
    size_t p = from;
    while (p < to) {
      HashUpTo(p);
      const size_t room = to - p;
      Token t{};
      uint32_t useLen = 0;
      // A repeat of the last match copies exactly its length.
      const bool known1 = !large || st.largeHistoryKnown >= 1;
      if (known1 && hist.prevMatchLen >= 2 && hist.prevMatchLen <= room &&
          MatchLength(p, hist.prevMatchDist, hist.prevMatchLen) >= hist.prevMatchLen) {
        t.symbol = kRepeatLastMatchSymbol;
        useLen = hist.prevMatchLen;
      }
      // One of the last four distances.
      uint32_t repLen = 0, repDist = 0;
      int repIndex = 0;
      for (int i = 1; i <= 4; ++i) {
        if (large && st.largeHistoryKnown < i) break;
        const uint32_t d = hist.recentDist[(hist.recentDistCount - i) & 3];
        const uint32_t adj = RepeatAdjust(d);
        const uint32_t len = MatchLength(p, d, std::min<size_t>(255 + 2 + adj, room));
        if (len >= 2 + adj && len > repLen) {
          repLen = len;
          repDist = d;
          repIndex = i;
        }
      }
      // Weigh the kinds: a repeat costs fewer bits than a new distance.
      const uint32_t repBonus = exercise ? 8 : 1;
      const uint32_t lastBonus = exercise ? 16 : 3;
      // A chain match is taken only if it scores above both repeats, so
      // the search needs to know only of one that does.
      const uint32_t repeatScore = std::max(useLen ? useLen + lastBonus : 0, repLen ? repLen + repBonus : 0);
      auto [chainLen, chainDist] = aheadPos == p ? ahead : ChainMatch(p, repeatScore);
      chainLen = std::min<uint32_t>(chainLen, static_cast<uint32_t>(room));
      if (chainLen < 3 + LongAdjust(chainDist)) chainLen = 0;
      uint32_t bestScore = useLen ? useLen + lastBonus : 0;
      if (repLen && repLen + repBonus > bestScore) {
        t = Token{};
        t.symbol = static_cast<uint16_t>(kRecentDistanceSymbol + repIndex - 1);
        useLen = repLen;
        bestScore = repLen + repBonus;
      }
      if (chainLen && chainLen > bestScore) {
        if (lazy && chainLen < 32 && p + 1 < to) {
          HashUpTo(p + 1);
          const auto next = ChainMatch(p + 1, chainLen + 1);
          aheadPos = p + 1;
          ahead = next;
          if (next.first > chainLen + 1) chainLen = 0;  // a literal first, then the longer match
        }
        if (chainLen) {
          t = Token{};
          t.symbol = kLongMatchSymbol;
          useLen = chainLen;
          repDist = chainDist;
          bestScore = chainLen;
        }
      }
      if (useLen == 0 && room >= 2) {
        // A two-byte match close by.
        // The pair's latest position, by its low 16 bits: the distance
        // it gives is that position's if the bytes there agree (a later
        // one would have taken the entry).
        const uint32_t d = p + 1 < buf.size() && (exercise || opt.level >= 2)
                               ? static_cast<uint16_t>(mt.base + static_cast<int64_t>(p) - mt.head2[Pair(p)])
                               : 0;
        if (d >= 1 && d <= 256 && d <= p - refFloor && p - d < hashedUpTo && buf[p - d] == buf[p] &&
            buf[p - d + 1] == buf[p + 1]) {
          t.symbol = kShortMatchSymbol;
          useLen = 2;
          repDist = d;
        }
      }
      if (useLen == 0) {
        t.symbol = buf[p];
        toks.push_back(t);
        ++p;
        continue;
      }
      if (t.symbol == kRepeatLastMatchSymbol) {
        RecordMatch(hist.prevMatchLen, hist.prevMatchDist);
      } else if (t.symbol < kShortMatchSymbol) {
        const Split s = SplitLength(useLen - 2 - RepeatAdjust(repDist));
        t.lenCode = s.code;
        t.lenExtra = static_cast<uint16_t>(s.extra);
        RecordMatch(useLen, repDist);
      } else if (t.symbol == kShortMatchSymbol) {
        const Split s = SplitShort(repDist - 1);
        t.symbol = static_cast<uint16_t>(kShortMatchSymbol + s.code);
        t.distExtra = s.extra;
        RecordMatch(2, repDist);
      } else {
        const Split l = SplitLength(useLen - 3 - LongAdjust(repDist));
        const Split d = SplitDistance(repDist - 1);
        t.symbol = static_cast<uint16_t>(kLongMatchSymbol + l.code);
        t.lenExtra = static_cast<uint16_t>(l.extra);
        t.distCode = d.code;
        t.distExtra = d.extra;
        RecordMatch(useLen, repDist);
      }
      toks.push_back(t);
      p += useLen;
    }
  }

  // Symbols for buf[from, to) in multimedia mode with `channels` channels.
  void TokenizeAudio(size_t from, size_t to, std::vector<Token>& toks) {
    for (size_t p = from; p < to; ++p) {
      ChannelPredictor& r = st.predictors[st.channelIndex];
      const uint8_t s = static_cast<uint8_t>(ChannelPrediction(r, st.crossDelta) - buf[p]);
      PredictChannelByte(r, st.crossDelta, s);
      toks.push_back(Token{s, static_cast<uint8_t>(st.channelIndex), 0, 0, 0, 0});
      if (++st.channelIndex >= st.channelCount) st.channelIndex = 0;
    }
    stats.multimediaBytes += static_cast<uint32_t>(to - from);
  }

  // ---- Tables ----

  // The code-length symbols that turn `prev` into `target` (absolute when
  // prev is all zeros); each entry is symbol << 8 | extra bits value.
  static std::vector<uint16_t> LengthSymbols(const uint8_t* target, const uint8_t* prev, int size) {
    std::vector<uint16_t> out;
    int i = 0;
    while (i < size) {
      if (target[i] == 0) {
        int run = 1;
        while (i + run < size && target[i + run] == 0) ++run;
        int left = run;
        while (left >= 11) {
          const int n = std::min(left, 138);
          out.push_back(static_cast<uint16_t>((18 << 8) | (n - 11)));
          left -= n;
        }
        if (left >= 3) {
          out.push_back(static_cast<uint16_t>((17 << 8) | (left - 3)));
          left = 0;
        }
        for (int k = run - left; k < run; ++k)
          out.push_back(static_cast<uint16_t>(((0 - prev[i + k]) & 15) << 8));
        i += run;
        continue;
      }
      out.push_back(static_cast<uint16_t>(((target[i] - prev[i]) & 15) << 8));
      int run = 0;
      while (i + 1 + run < size && target[i + 1 + run] == target[i]) ++run;
      int k = i + 1;
      int left = run;
      while (left >= 3) {
        const int n = std::min(left, 6);
        out.push_back(static_cast<uint16_t>((16 << 8) | (n - 3)));
        left -= n;
        k += n;
      }
      for (; k < i + 1 + run; ++k) out.push_back(static_cast<uint16_t>(((target[k] - prev[k]) & 15) << 8));
      i += 1 + run;
    }
    return out;
  }

  static int ExtraBitsOf(int s) { return s == 16 ? 2 : s == 17 ? 3 : s >= 18 ? 7 : 0; }

  struct LengthPlan {
    std::vector<uint16_t> symbols;
    uint8_t bitLengths[kBitLengthSymbols] = {};
    uint64_t bits = 0;
  };

  static LengthPlan PlanLengths(const uint8_t* target, const uint8_t* prev, int size) {
    LengthPlan plan;
    plan.symbols = LengthSymbols(target, prev, size);
    uint32_t freq[kBitLengthSymbols] = {};
    for (uint16_t e : plan.symbols) ++freq[e >> 8];
    BuildLengths(freq, kBitLengthSymbols, plan.bitLengths);
    for (int s = 0; s < kBitLengthSymbols; ++s) plan.bits += uint64_t{freq[s]} * (plan.bitLengths[s] + ExtraBitsOf(s));
    return plan;
  }

  // Writes the switch symbol (unless the decoder reads this set without
  // one) and the table set for `lengths`, and makes it the state in force.
  void WriteTableSet(bool multimedia, int channels, const uint8_t* lengths, int size) {
    if (!firstTables) WriteSwitchSymbol();
    firstTables = false;
    static const uint8_t kZeros[kMaxTableSize] = {};
    LengthPlan absolute = PlanLengths(lengths, kZeros, size);
    LengthPlan delta = PlanLengths(lengths, st.prevLengths, size);
    bool useDelta = delta.bits < absolute.bits;
    if (opt.exerciseAllSymbols) useDelta = stats.tableSets % 2 == 1;
    const LengthPlan& plan = useDelta ? delta : absolute;
    bw.Put(multimedia ? 1 : 0, 1);
    bw.Put(useDelta ? 1 : 0, 1);
    if (multimedia) {
      bw.Put(static_cast<uint32_t>(channels - 1), 2);
      st.channelCount = static_cast<uint16_t>(channels);
      if (st.channelIndex >= st.channelCount) st.channelIndex = 0;
    }
    st.multimediaMode = multimedia;
    for (uint8_t l : plan.bitLengths) bw.Put(l, 4);
    const Code c = CodeFromLengths(plan.bitLengths, kBitLengthSymbols);
    for (uint16_t e : plan.symbols) {
      const int s = e >> 8;
      PutSymbol(bw, c, s);
      if (ExtraBitsOf(s) != 0) bw.Put(e & 0xFF, ExtraBitsOf(s));
    }
    std::memset(st.prevLengths, 0, sizeof st.prevLengths);
    std::memcpy(st.prevLengths, lengths, static_cast<size_t>(size));
    ++stats.tableSets;
    if (useDelta) ++stats.deltaTableSets;
  }

  // The symbol in the tables in force that asks for a new table set.
  void WriteSwitchSymbol() {
    if (st.multimediaMode) {
      const Code c = CodeFromLengths(st.prevLengths + st.channelIndex * kAudioSymbols, kAudioSymbols);
      PutSymbol(bw, c, kAudioTableChangeSymbol);
    } else {
      const Code c = CodeFromLengths(st.prevLengths, kMainSymbols);
      PutSymbol(bw, c, kTableChangeSymbol);
      ++stats.mainSymbols[kTableChangeSymbol];
    }
  }

  // Code lengths for the tokens; the switch symbol and symbol 0 (the
  // harmless filler after a member) always get a code.
  static void LzLengths(const std::vector<Token>& toks, uint8_t* lengths) {
    uint32_t mainFreq[kMainSymbols] = {}, distFreq[kDistSymbols] = {}, repFreq[kRepeatSymbols] = {};
    for (const Token& t : toks) {
      ++mainFreq[t.symbol];
      if (t.symbol >= kLongMatchSymbol) ++distFreq[t.distCode];
      if (t.symbol >= kRecentDistanceSymbol && t.symbol < kShortMatchSymbol) ++repFreq[t.lenCode];
    }
    ++mainFreq[kTableChangeSymbol];
    ++mainFreq[0];
    BuildLengths(mainFreq, kMainSymbols, lengths);
    BuildLengths(distFreq, kDistSymbols, lengths + kMainSymbols);
    BuildLengths(repFreq, kRepeatSymbols, lengths + kMainSymbols + kDistSymbols);
  }

  static void AudioLengths(const std::vector<Token>& toks, int channels, uint8_t* lengths) {
    for (int h = 0; h < channels; ++h) {
      uint32_t freq[kAudioSymbols] = {};
      for (const Token& t : toks)
        if (t.channel == h) ++freq[t.symbol];
      ++freq[kAudioTableChangeSymbol];
      ++freq[0];
      BuildLengths(freq, kAudioSymbols, lengths + h * kAudioSymbols);
    }
  }

  void WriteTokens(const std::vector<Token>& toks) {
    if (st.multimediaMode) {
      Code codes[kMaxChannels];
      for (int h = 0; h < st.channelCount; ++h)
        codes[h] = CodeFromLengths(st.prevLengths + h * kAudioSymbols, kAudioSymbols);
      for (const Token& t : toks) PutSymbol(bw, codes[t.channel], t.symbol);
      return;
    }
    const Code mainCode = CodeFromLengths(st.prevLengths, kMainSymbols);
    const Code distCode = CodeFromLengths(st.prevLengths + kMainSymbols, kDistSymbols);
    const Code repCode = CodeFromLengths(st.prevLengths + kMainSymbols + kDistSymbols, kRepeatSymbols);
    for (const Token& t : toks) {
      PutSymbol(bw, mainCode, t.symbol);
      ++stats.mainSymbols[t.symbol];
      if (t.symbol >= kLongMatchSymbol) {
        bw.Put(t.lenExtra, kLengthBits[t.symbol - kLongMatchSymbol]);
        PutSymbol(bw, distCode, t.distCode);
        bw.Put(t.distExtra, kDistBits[t.distCode]);
      } else if (t.symbol >= kShortMatchSymbol) {
        bw.Put(t.distExtra, kShortBits[t.symbol - kShortMatchSymbol]);
      } else if (t.symbol >= kRecentDistanceSymbol) {
        PutSymbol(bw, repCode, t.lenCode);
        bw.Put(t.lenExtra, kLengthBits[t.lenCode]);
      }
    }
  }

  // One block: symbols first (they need the channel the table set leaves),
  // then the tables for them, then the symbols.
  void Block(size_t from, size_t to, int channels) {
    // The block's symbols, in a buffer kept from block to block.
    std::vector<Token>& toks = tokens;
    toks.clear();
    uint8_t lengths[kMaxTableSize] = {};
    if (channels > 0) {
      // Run the predictors from the channel the new set leaves in force.
      const uint16_t saved = st.channelIndex;
      const uint16_t count = st.channelCount;
      st.channelCount = static_cast<uint16_t>(channels);
      if (st.channelIndex >= st.channelCount) st.channelIndex = 0;
      const uint16_t startChannel = st.channelIndex;
      TokenizeAudio(from, to, toks);
      const uint16_t endChannel = st.channelIndex;
      AudioLengths(toks, channels, lengths);
      // The switch symbol is coded with the tables and channel before.
      st.channelIndex = saved;
      st.channelCount = count;
      WriteTableSet(true, channels, lengths, channels * kAudioSymbols);
      if (st.channelIndex != startChannel) st.channelIndex = startChannel;
      WriteTokens(toks);
      st.channelIndex = endChannel;
    } else {
      TokenizeLz(from, to, toks);
      LzLengths(toks, lengths);
      WriteTableSet(false, 0, lengths, kLzTableSize);
      WriteTokens(toks);
    }
  }

  void Finish() {
    if (opt.exerciseAllSymbols && st.started) {
      // A table change right after the last byte: the same lengths again,
      // coded as deltas, taken up by the decoder's trailing-table read.
      uint8_t same[kMaxTableSize];
      std::memcpy(same, st.prevLengths, sizeof same);
      const bool mm = st.multimediaMode;
      const int channels = mm ? st.channelCount : 0;
      WriteTableSet(mm, channels, same, mm ? channels * kAudioSymbols : kLzTableSize);
      stats.trailingTables = true;
    }
    // A harmless symbol, so that bytes after the data (the cipher's block
    // padding) never read as a table change.
    if (st.multimediaMode) {
      const Code c = CodeFromLengths(st.prevLengths + st.channelIndex * kAudioSymbols, kAudioSymbols);
      PutSymbol(bw, c, 0);
    } else {
      const Code c = CodeFromLengths(st.prevLengths, kMainSymbols);
      PutSymbol(bw, c, 0);
    }
    bw.Finish();
  }
};

}  // namespace

uint16_t DictionaryFlagsV20(uint32_t dictionaryBytes) {
  uint16_t code = 0;
  while (code < 4 && (65536u << code) < dictionaryBytes) ++code;
  return static_cast<uint16_t>(code << 5);
}

namespace {

// ---- The member stream ----

// Bytes that must follow a block's end before the block is coded: the
// longest match (258 and its adjustments) and the look-ahead of a lazy
// match, so that every choice sees the same bytes as in one buffer.
constexpr size_t kLookahead = 512;
// Bytes kept before the next block: the largest window, which is also the
// history a solid member after this one may refer to.
constexpr size_t kKeepBehind = kMaxHistoryBytes;
// The buffer slides once this many bytes lie before the kept part.
constexpr size_t kSlideSlack = 1u << 20;

}  // namespace

// Stream positions are lowered once they pass this, by a multiple of
// kLowerStep (of every chain size and of 65,536), so that they fit 31 bits
// however long the stream: one pass over the tables per 2 MB.
constexpr int64_t kLowerAbove = int64_t{1} << 21;
constexpr int64_t kLowerStep = int64_t{1} << 21;

// Marks the state a stream's tables and buffer were left in after a
// member, so that the next member of the same solid stream goes on with
// them instead of entering its history again.
std::atomic<uint64_t> lastCarryMark{0};

// One member being compressed in pieces: the encoder over a sliding buffer.
struct CompressV20Stream::Work {
  CompressV20Options opt;
  CompressV20State local;
  CompressV20Stats localStats;
  CompressV20State* st = nullptr;
  CompressV20Stats* stats = nullptr;
  Encoder* enc = nullptr;
  bool continues = false;
  std::vector<uint8_t> oldHistory;  // the stream's output before this member
  bool slid = false;
  size_t next = 0;                  // start of the next block in the buffer
  int blockIndex = 0;
  uint32_t blockBytes = 0;
  uint64_t fed = 0;
  // The buffer and tables of the member before, kept for the next one:
  // a stream packing many members allocates them once, and the next
  // member of a solid stream finds its history in them.
  std::vector<uint8_t> spareBuf;
  MatchTables spareTables;
  std::vector<Token> spareTokens;
  size_t spareHashed = 0;         // positions of spareBuf entered in the spare tables
  uint32_t spareMaxDistance = 0;  // the window they were made for
  uint64_t spareMark = 0;         // the state's carryMark they go with; 0: none

  int ChannelsOf(int index) const {
    int channels = opt.channels;
    if (opt.mixModes) channels = index % 2 == 0 ? 0 : std::max(1, opt.channels);
    if (opt.exerciseAllSymbols && opt.channels > 0 && index % 3 == 2) channels = 0;
    return channels;
  }

  // Drops what lies more than kKeepBehind before the next block; stream
  // positions stay as they are.
  void Slide() {
    if (next < kKeepBehind + kSlideSlack) return;
    const size_t drop = next - kKeepBehind;
    enc->buf.erase(enc->buf.begin(), enc->buf.begin() + static_cast<std::ptrdiff_t>(drop));
    enc->mt.base += static_cast<int64_t>(drop);
    if (enc->mt.base > kLowerAbove) enc->mt.Lower(enc->mt.base / kLowerStep * kLowerStep);
    enc->hashedUpTo = enc->hashedUpTo > drop ? enc->hashedUpTo - drop : 0;
    enc->refFloor = enc->refFloor > drop ? enc->refFloor - drop : 0;
    enc->dataStart = enc->dataStart > drop ? enc->dataStart - drop : 0;
    next -= drop;
    slid = true;
  }

  // Codes every block whose bytes and look-ahead are all in the buffer
  // (all that is left when `last`).
  void CodeBlocks(bool last) {
    for (;;) {
      const size_t end = enc->buf.size();
      if (next >= end) return;
      if (!last && next + blockBytes + kLookahead > end) return;
      Slide();
      const size_t to = std::min<size_t>(enc->buf.size(), next + blockBytes);
      enc->Block(next, to, ChannelsOf(blockIndex));
      next = to;
      ++blockIndex;
    }
  }
};

CompressV20Stream::CompressV20Stream() = default;
CompressV20Stream::~CompressV20Stream() {
  if (work != nullptr) delete work->enc;
}

void BeginCompressV20(CompressV20Stream* stream, const CompressV20Options& options, CompressV20State* state,
                      bool solid, CompressV20Stats* stats) {
  auto fresh = std::make_unique<CompressV20Stream::Work>();
  if (stream->work != nullptr) {
    CompressV20Stream::Work& old = *stream->work;
    delete old.enc;
    old.enc = nullptr;
    fresh->spareBuf = std::move(old.spareBuf);
    fresh->spareTables = std::move(old.spareTables);
    fresh->spareHashed = old.spareHashed;
    fresh->spareMaxDistance = old.spareMaxDistance;
    fresh->spareMark = old.spareMark;
    fresh->spareTokens = std::move(old.spareTokens);
  }
  stream->work = std::move(fresh);
  CompressV20Stream::Work& w = *stream->work;
  w.opt = options;
  w.opt.channels = std::clamp(w.opt.channels, 0, kMaxChannels);
  w.st = state != nullptr ? state : &w.local;
  w.stats = stats != nullptr ? stats : &w.localStats;
  CompressV20State& st = *w.st;
  w.continues = solid && st.started;
  const bool needsLarge = w.opt.dictionaryBytes > 65536;
  const bool large = needsLarge || st.largeWindowUsed;
  const bool switching = large && !st.largeWindowUsed;
  if (!w.continues) {
    const bool keepLarge = st.largeWindowUsed;
    st = CompressV20State{};
    st.largeWindowUsed = keepLarge;
  }
  w.enc = new Encoder(w.opt, st, *w.stats, large);
  Encoder& enc = *w.enc;
  enc.buf = std::move(w.spareBuf);
  enc.mt = std::move(w.spareTables);
  enc.tokens = std::move(w.spareTokens);
  // What the member may refer to: earlier output of the same window only.
  const bool historyUsable = w.continues && !switching;
  if (w.continues && switching) st.largeHistoryKnown = 0;
  const size_t keep = historyUsable ? std::min<size_t>(st.history.size(), enc.maxDistance) : 0;
  w.oldHistory = std::move(st.history);
  st.history.clear();
  // The buffer and tables of the member before end with the same bytes
  // as the history, all entered but the last three: the member goes on
  // from them. Positions before the last `keep` bytes are still in the
  // tables but below the floor, as a search that meets one stops.
  const bool carried = historyUsable && w.spareMark != 0 && st.carryMark == w.spareMark &&
                       w.spareMaxDistance == enc.maxDistance && enc.buf.size() >= keep;
  if (carried) {
    enc.hashedUpTo = w.spareHashed;
    enc.dataStart = enc.buf.size();
    enc.refFloor = enc.buf.size() - keep;
  } else {
    // A fresh start past every position the tables hold.
    enc.mt.base += static_cast<int64_t>(enc.buf.size());
    if (enc.mt.base > kLowerAbove) enc.mt.Lower(enc.mt.base / kLowerStep * kLowerStep);
    enc.mt.Prepare(enc.maxDistance);
    enc.buf.assign(w.oldHistory.end() - static_cast<std::ptrdiff_t>(keep), w.oldHistory.end());
    enc.hashedUpTo = 0;
    enc.dataStart = keep;
    enc.refFloor = 0;
  }
  st.carryMark = 0;
  enc.firstTables = !w.continues;
  st.largeWindowUsed = large;
  st.started = true;
  w.blockBytes = w.opt.blockBytes;
  if (w.blockBytes == 0) w.blockBytes = w.opt.exerciseAllSymbols ? 4096 : 65536;
  w.next = enc.dataStart;
}

void FeedCompressV20(CompressV20Stream* stream, const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  CompressV20Stream::Work& w = *stream->work;
  // Taken in slices, so that the buffer never holds much more than the
  // window however large the piece.
  while (size > 0) {
    const size_t slice = std::min<size_t>(size, kSlideSlack);
    w.enc->buf.insert(w.enc->buf.end(), data, data + slice);
    w.fed += slice;
    data += slice;
    size -= slice;
    w.CodeBlocks(false);
    out->insert(out->end(), w.enc->bw.bytes.begin(), w.enc->bw.bytes.end());
    w.enc->bw.bytes.clear();
  }
}

void EndCompressV20(CompressV20Stream* stream, std::vector<uint8_t>* out) {
  CompressV20Stream::Work& w = *stream->work;
  Encoder& enc = *w.enc;
  if (w.fed == 0 && !w.continues) {
    // A fresh member reads its tables before anything else.
    enc.Block(enc.buf.size(), enc.buf.size(), w.opt.channels);
  }
  w.CodeBlocks(true);
  enc.Finish();
  out->insert(out->end(), enc.bw.bytes.begin(), enc.bw.bytes.end());
  enc.bw.bytes.clear();
  // Keep the stream's recent output for the next member.
  CompressV20State& st = *w.st;
  if (w.slid) {
    const size_t tail = std::min<size_t>(enc.buf.size(), kMaxHistoryBytes);
    st.history.assign(enc.buf.end() - static_cast<std::ptrdiff_t>(tail), enc.buf.end());
  } else {
    st.history = std::move(w.oldHistory);
    st.history.insert(st.history.end(), enc.buf.begin() + static_cast<std::ptrdiff_t>(enc.dataStart), enc.buf.end());
    // Cut back to the window only once it holds twice that, so that a
    // stream of small members does not move a megabyte for each.
    if (st.history.size() > 2 * kMaxHistoryBytes)
      st.history.erase(st.history.begin(), st.history.end() - static_cast<std::ptrdiff_t>(kMaxHistoryBytes));
  }
  st.carryMark = ++lastCarryMark;
  w.spareMark = st.carryMark;
  w.spareMaxDistance = enc.maxDistance;
  w.spareHashed = enc.hashedUpTo;
  w.spareBuf = std::move(enc.buf);
  w.spareTables = std::move(enc.mt);
  w.spareTokens = std::move(enc.tokens);
  delete w.enc;
  w.enc = nullptr;
}

std::vector<uint8_t> CompressV20(const uint8_t* data, size_t size, const CompressV20Options& options,
                                 CompressV20State* state, bool solid, CompressV20Stats* stats) {
  CompressV20Stream stream;
  std::vector<uint8_t> out;
  BeginCompressV20(&stream, options, state, solid, stats);
  FeedCompressV20(&stream, data, size, &out);
  EndCompressV20(&stream, &out);
  return out;
}
