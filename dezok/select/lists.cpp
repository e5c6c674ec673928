// The records of the selection, their part of the clean-up and the budget,
// and their reset.
#include "dezok/base/file_ops.h"
#include "dezok/base/memory.h"
#include "dezok/select/select.h"
#include "platform/platform.h"

NameList fileList;
MaskList exclusionList;
ArchiveList archiveList;

int64_t ListCharge() {
  return static_cast<int64_t>(kMaskCharge) * exclusionList.count + static_cast<int64_t>(archiveList.byteTotal);
}

void CloseNameListFile() {
  if (fileList.tempHandle > 4) DosClose(fileList.tempHandle, nullptr);
  if (fileList.tempHandle > 4) fileList.tempHandle = 0;
}

void ResetSelectForTests() {
  if (fileList.tempHandle > 4) DosClose(fileList.tempHandle, nullptr);
  if (fileList.spilled && fileList.listTempName[0] != 0) DeleteTempFile(fileList.listTempName);
  fileList = NameList{};
  exclusionList = MaskList{};
  archiveList = ArchiveList{};
}
