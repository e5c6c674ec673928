// archiveList: the archive files found for the archive argument, by a
// directory search, depth first with the switch r.
//
// The names are stored downward in the pool from the budget's top, each
// with its zero; NextArchiveName takes the lowest, so the name found last
// comes first.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dezok/base/dos_text.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/select/select.h"
#include "platform/platform.h"

namespace {

void StoreArchiveName(const char* prefix, const char* name) {
  char full[kNameBytes];
  size_t length = 0;
  for (const char* part : {prefix, name}) {
    for (size_t i = 0; part[i] != 0 && length < static_cast<size_t>(kMaxNameChars); ++i) full[length++] = part[i];
  }
  full[length] = 0;
  const uint32_t bytes = static_cast<uint32_t>(length) + 1;
  archiveList.lowOffset -= bytes;
  std::memcpy(PoolAt(archiveList.lowOffset), full, bytes);
  archiveList.byteTotal += bytes;
  ++archiveList.count;
}

// Searches `prefix` (a directory with its final "\" or drive, or empty) for
// `mask`, and with recurse every subdirectory.
void ScanArchiveDirectory(const char* prefix, const char* mask) {
  // A prefix and a mask of up to 79 characters each.
  char pattern[2 * kNameBytes];
  std::snprintf(pattern, sizeof pattern, "%s%s", prefix, commandOptions.recurse ? "*.*" : mask);
  uint16_t attributes = kAttrHidden | kAttrSystem;
  if (commandOptions.recurse) attributes |= kAttrDirectory;
  DosFindData found;
  bool more = DosFindFirst(pattern, attributes, &found, nullptr);
  for (; more; more = DosFindNext(&found, nullptr)) {
    const bool isDirectory = (found.attributes & kAttrDirectory) != 0;
    if (!isDirectory && !MatchName(mask, found.name, MatchMode::kNameOnly)) continue;
    if (found.name[0] == '.') continue;
    if (archiveList.lowOffset <= kArchiveListFloor) FatalError(ErrorKind::OutOfMemory, ExitStatus::kOutOfMemory);
    if (isDirectory) {
      // A directory whose path would not fit in a name is not entered: a
      // cut path would name another directory.
      const size_t prefixLength = std::strlen(prefix);
      const size_t nameLength = std::strlen(found.name);
      if (prefixLength + nameLength + 1 > static_cast<size_t>(kMaxNameChars)) continue;
      char subPrefix[kNameBytes];
      std::memcpy(subPrefix, prefix, prefixLength);
      std::memcpy(subPrefix + prefixLength, found.name, nameLength);
      subPrefix[prefixLength + nameLength] = '\\';
      subPrefix[prefixLength + nameLength + 1] = 0;
      ScanArchiveDirectory(subPrefix, mask);
    } else {
      StoreArchiveName(prefix, found.name);
    }
  }
}

}  // namespace

void ExpandArchiveNames() {
  const char* name = commandOptions.archiveName;
  const char* namePart = NamePartOf(name);
  char prefix[kNameBytes] = {};
  std::memcpy(prefix, name, static_cast<size_t>(namePart - name));
  char mask[kNameBytes] = {};
  std::strcpy(mask, namePart);
  archiveList = ArchiveList{};
  archiveList.topOffset = static_cast<uint32_t>(memoryBudget.memoryLeft);
  archiveList.lowOffset = archiveList.topOffset;
  ScanArchiveDirectory(prefix, mask);
  archiveList.archivesFound = archiveList.count;
  UpdateMemoryBudget();
}

bool NextArchiveName() {
  if (archiveList.count == 0) return false;
  const char* name = reinterpret_cast<const char*>(PoolAt(archiveList.lowOffset));
  const size_t length = std::strlen(name);
  std::memcpy(commandOptions.archiveName, name, length + 1);
  archiveList.lowOffset += static_cast<uint32_t>(length) + 1;
  --archiveList.count;
  return true;
}
