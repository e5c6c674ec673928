// fileList: the member names and masks to process.
//
// In memory the names lie one after the other, each with its zero, in the
// pool region [regionOffset, regionOffset + regionBytes). When a name does
// not fit, the list moves to a temporary file of 80-byte records (name,
// zero, zero padding), every earlier name first, so the order is kept.
#include <cstring>

#include "dezok/base/file_ops.h"
#include "dezok/base/memory.h"
#include "dezok/base/options.h"
#include "dezok/select/select.h"
#include "platform/platform.h"

namespace {

void WriteRecord(const char* name) {
  char record[kNameRecordBytes] = {};
  std::memcpy(record, name, strnlen(name, kMaxNameChars));
  WriteChecked(fileList.tempHandle, record, kNameRecordBytes);
}

// Creates the temporary file and writes every name held in memory.
void MoveToFile() {
  fileList.tempHandle = CreateTempFile(fileList.listTempName, commandOptions.workDir);
  fileList.spilled = true;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < fileList.count; ++i) {
    const char* name = reinterpret_cast<const char*>(PoolAt(fileList.regionOffset + offset));
    WriteRecord(name);
    offset += static_cast<uint32_t>(std::strlen(name)) + 1;
  }
}

}  // namespace

void SetUpFileList() {
  const DosHandle tempHandle = fileList.tempHandle;
  fileList = NameList{};
  fileList.tempHandle = tempHandle;
  fileList.regionOffset = kFileListBase;
  fileList.regionBytes = memoryBudget.memoryLeft - kFileListBelowBudget;
}

void AddName(const char* name) {
  const size_t length = strnlen(name, kMaxNameChars);
  if (std::memchr(name, '*', length) != nullptr || std::memchr(name, '?', length) != nullptr) {
    fileList.hasWildcards = true;
  }
  if (!fileList.spilled) {
    const int64_t room = static_cast<int64_t>(fileList.regionBytes) - fileList.usedBytes;
    if (static_cast<int64_t>(length) + 1 <= room) {
      uint8_t* dest = PoolAt(fileList.regionOffset + fileList.usedBytes);
      std::memcpy(dest, name, length);
      dest[length] = 0;
      fileList.usedBytes += static_cast<uint32_t>(length) + 1;
      ++fileList.count;
      return;
    }
    MoveToFile();
  }
  SeekChecked(fileList.tempHandle, 0, DosSeekFrom::kEnd);
  char cut[kNameBytes] = {};
  std::memcpy(cut, name, length);
  WriteRecord(cut);
  ++fileList.count;
}

void SpillNames() {
  if (fileList.spilled) return;
  MoveToFile();
  // Keep the reading position.
  SeekChecked(fileList.tempHandle, static_cast<int32_t>(fileList.nextIndex * kNameRecordBytes), DosSeekFrom::kStart);
}

void RewindNames() {
  fileList.nextIndex = 0;
  fileList.nextOffset = 0;
  if (fileList.spilled) SeekChecked(fileList.tempHandle, 0, DosSeekFrom::kStart);
}

bool NextName() {
  if (fileList.spilled) {
    char record[kNameRecordBytes];
    if (ReadChecked(fileList.tempHandle, record, kNameRecordBytes) < kNameRecordBytes) {
      fileList.currentName[0] = 0;
      return false;
    }
    std::memcpy(fileList.currentName, record, kMaxNameChars);
    fileList.currentName[kMaxNameChars] = 0;
  } else {
    if (fileList.nextIndex >= fileList.count) {
      fileList.currentName[0] = 0;
      return false;
    }
    const char* name = reinterpret_cast<const char*>(PoolAt(fileList.regionOffset + fileList.nextOffset));
    const size_t length = strnlen(name, kMaxNameChars);
    std::memcpy(fileList.currentName, name, length);
    fileList.currentName[length] = 0;
    fileList.nextOffset += static_cast<uint32_t>(length) + 1;
  }
  ++fileList.nextIndex;
  return true;
}

// Also run by CleanUp, so it makes no checked call: nothing here can end
// the program a second time.
void DiscardNames() {
  fileList.nextIndex = 0;
  fileList.nextOffset = 0;
  if (!fileList.spilled) return;
  if (fileList.tempHandle > 4) DosClose(fileList.tempHandle, nullptr);
  fileList.tempHandle = 0;
  DeleteTempFile(fileList.listTempName);
  fileList.listTempName[0] = 0;
  fileList.spilled = false;
  fileList.count = 0;
  fileList.usedBytes = 0;
}
