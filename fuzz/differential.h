// dezok's decoders run in-process on one solid group of members held in
// memory, for the differential tests and the differential fuzz target:
// each member's packed bytes are read as the packed-data reader would (never
// past the member's end) and its output is collected.
#ifndef ZOK_FUZZ_DIFFERENTIAL_H
#define ZOK_FUZZ_DIFFERENTIAL_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dezok/base/memory.h"
#include "dezok/unpack/unpack.h"
#include "dezok/unpack/v15.h"
#include "dezok/unpack/v20_state.h"

namespace differential {

using Bytes = std::vector<uint8_t>;

enum class Decoder : uint8_t {
  kV15,      // the version-1.5 decoder, 64 KB window
  kV20,      // the version-2.0 decoder, 64 KB ring window
  kV20Large  // the version-2.0 decoder, paged window of 1 MB
};

struct GroupMember {
  Bytes packed;
  uint32_t size = 0;  // the header's unpacked size
};

struct MemberResult {
  Bytes bytes;            // everything the decoder handed on
  bool overrun = false;   // it consumed past the member's packed data
};

struct InProcessIo {
  const Bytes* packed = nullptr;
  size_t pos = 0;
  Bytes out;
};
inline InProcessIo inProcessIo;

inline uint16_t ReadGroupMember(uint8_t* buffer, uint16_t count) {
  const size_t n = std::min<size_t>(count, inProcessIo.packed->size() - inProcessIo.pos);
  if (n > 0) std::memcpy(buffer, inProcessIo.packed->data() + inProcessIo.pos, n);
  inProcessIo.pos += n;
  return static_cast<uint16_t>(n);
}

inline uint16_t CollectGroupOutput(const uint8_t* buffer, uint16_t count) {
  inProcessIo.out.insert(inProcessIo.out.end(), buffer, buffer + count);
  return count;
}

// The machine memory the windows live in: the 64 KB window and data
// segment, and a pool for the paged window with a conventional block for
// each of its 16 slots.
struct DecoderMemory {
  alignas(16) uint8_t window[kDictionaryWindowBytes];
  alignas(16) uint8_t data[kDataSegmentBytes];
  std::unique_ptr<uint8_t[]> pool;
  int32_t poolLeft = 0;
};

inline DecoderMemory& Memory() {
  static DecoderMemory* memory = [] {
    auto* m = new DecoderMemory();
    m->poolLeft = static_cast<int32_t>(kInputBufferBytes + kSlotBytes * (kSlotCount + 1));
    m->pool.reset(new uint8_t[static_cast<size_t>(m->poolLeft) + 64]());
    return m;
  }();
  return *memory;
}

// Decodes the group: the first member fresh, every later one solid.
inline std::vector<MemberResult> DecodeGroup(Decoder decoder, const std::vector<GroupMember>& members) {
  DecoderMemory& mem = Memory();
  ResetV20DecoderForTests();
  ResetV15State();
  const MemoryBudget savedBudget = memoryBudget;
  if (decoder == Decoder::kV20Large) {
    ResetWindowMemoryForTests();
    memoryBudget.emulatedPool = mem.pool.get();
    memoryBudget.freeAtStart = static_cast<uint32_t>(mem.poolLeft + 64);
    memoryBudget.memoryLeft = mem.poolLeft;
  }
  std::vector<MemberResult> results;
  for (size_t i = 0; i < members.size(); ++i) {
    const bool solid = i > 0;
    inProcessIo.packed = &members[i].packed;
    inProcessIo.pos = 0;
    inProcessIo.out.clear();
    int32_t destLeft = static_cast<int32_t>(members[i].size);
    MemberResult r;
    if (decoder == Decoder::kV15) {
      const V15Io io{ReadGroupMember, CollectGroupOutput, &destLeft};
      DecodeV15(mem.window, io, solid);
      r.overrun = destLeft >= 0;
    } else {
      v20.inputOverrun = false;
      const DecoderIo io{ReadGroupMember, CollectGroupOutput, &destLeft};
      if (decoder == Decoder::kV20) {
        DecodeV20(mem.window, mem.data, io, solid);
      } else {
        DecodeV20Large(io, solid);
      }
      r.overrun = v20.inputOverrun;
    }
    r.bytes = std::move(inProcessIo.out);
    results.push_back(std::move(r));
  }
  if (decoder == Decoder::kV20Large) {
    ResetWindowMemoryForTests();
    memoryBudget = savedBudget;
  }
  return results;
}

}  // namespace differential

#endif
