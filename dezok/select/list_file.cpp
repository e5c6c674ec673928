// List files: names separated by white space, read through a 100-byte
// buffer of each file; and the exclusion masks they and the switch x give.
//
// A name is a run of bytes above 32 (space); a name ends after 79 bytes and
// the next byte starts another. Exclusion list files nest through "@".
#include <cstring>

#include "dezok/base/file_ops.h"
#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/select/select.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kListBufferBytes = 100;

struct ListReader {
  DosHandle handle = kNoHandle;
  uint8_t buffer[kListBufferBytes] = {};
  uint16_t fill = 0;  // valid bytes in buffer
  uint16_t pos = 0;   // next byte to use
};

// The next byte of the file, or -1 at its end.
int NextByte(ListReader& reader) {
  if (reader.pos == reader.fill) {
    reader.fill = ReadChecked(reader.handle, reader.buffer, kListBufferBytes);
    reader.pos = 0;
    if (reader.fill == 0) return -1;
  }
  return reader.buffer[reader.pos++];
}

// Reads the next name into `name` (80 bytes); false when there is none.
bool ReadListName(ListReader& reader, char* name) {
  int c = NextByte(reader);
  while (c >= 0 && c <= ' ') c = NextByte(reader);
  if (c < 0) return false;
  int length = 0;
  while (c > ' ') {
    name[length++] = static_cast<char>(c);
    if (length == kMaxNameChars) break;
    c = NextByte(reader);
  }
  name[length] = 0;
  return true;
}

}  // namespace

// An exclusion list file open in the current chain. A file already open in
// the chain (however it is named) is passed over: read again it would nest
// without end.
struct ListChainLink {
  DosHandle handle = kNoHandle;
  const ListChainLink* outer = nullptr;
};

namespace {

bool IsOpenInChain(DosHandle h) {
  for (const ListChainLink* link = exclusionList.innermostList; link != nullptr; link = link->outer) {
    if (DosSameFile(h, link->handle)) return true;
  }
  return false;
}

void ReadExclusionListFile(const char* name) {
  ListReader reader;
  reader.handle = OpenChecked(name);
  if (IsOpenInChain(reader.handle)) {
    CloseChecked(reader.handle);
    return;
  }
  const ListChainLink link{reader.handle, exclusionList.innermostList};
  exclusionList.innermostList = &link;
  char mask[kNameBytes];
  while (ReadListName(reader, mask)) AddExclusion(mask);
  exclusionList.innermostList = link.outer;
  CloseChecked(reader.handle);
}

}  // namespace

void ReadListFile(const char* name) {
  ListReader reader;
  reader.handle = OpenChecked(name);
  char entry[kNameBytes];
  while (ReadListName(reader, entry)) AddName(entry);
  CloseChecked(reader.handle);
}

void AddExclusion(const char* mask) {
  if (mask[0] == '@') {
    ReadExclusionListFile(mask + 1);
    return;
  }
  const uint32_t bytes = static_cast<uint32_t>(strnlen(mask, kMaxNameChars)) + 1;
  if (exclusionList.count == 0) exclusionList.lowOffset = memoryBudget.freeAtStart - kPoolTopReserve;
  if (exclusionList.lowOffset < kMaskListFloor + bytes || memoryBudget.freeAtStart < kPoolTopReserve) {
    FatalError(ErrorKind::OutOfMemory, ExitStatus::kOutOfMemory);
  }
  exclusionList.lowOffset -= bytes;
  uint8_t* dest = PoolAt(exclusionList.lowOffset);
  std::memcpy(dest, mask, bytes - 1);
  dest[bytes - 1] = 0;
  ++exclusionList.count;
}

bool IsExcluded(const char* memberName) {
  uint32_t offset = exclusionList.lowOffset;
  for (uint16_t i = 0; i < exclusionList.count; ++i) {
    const char* mask = reinterpret_cast<const char*>(PoolAt(offset));
    if (MatchName(mask, memberName, MatchMode::kTree)) return true;
    offset += static_cast<uint32_t>(std::strlen(mask)) + 1;
  }
  return false;
}
