// The first-volume rule: a solid archive entered at a later volume is
// started over at its first volume, NAME.ZOK or else NAME.EXE.
#include <cctype>
#include <cstring>

#include "dezok/archive/archive.h"
#include "dezok/base/dos_text.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/options.h"
#include "dezok/base/run.h"
#include "dezok/console/console.h"
#include "dezok/extract/extract_internal.h"
#include "dezok/select/select.h"

namespace {

bool HasExtensionZok(const char* name) {
  const char* dot = std::strrchr(NamePartOf(name), '.');
  if (dot == nullptr) return false;
  const char* zok = ".zok";
  for (int i = 0; i < 5; ++i) {
    if (std::tolower(static_cast<unsigned char>(dot[i])) != zok[i]) return false;
  }
  return true;
}

bool FileExists(const char* name) {
  uint16_t attributes = 0;
  return DosGetAttributes(name, &attributes, nullptr) && (attributes & kAttrDirectory) == 0;
}

}  // namespace

MemberOutcome EnterAtFirstVolume() {
  CloseArchive();

  char* name = commandOptions.archiveName;
  if (!HasExtensionZok(name)) {
    char candidate[kNameBytes];
    for (const char* extension : {"ZOK", "EXE"}) {
      std::memcpy(candidate, name, sizeof candidate);
      ReplaceExtension(candidate, extension);
      // Never the file just closed: it would start over for ever.
      if (std::strcmp(candidate, name) != 0 && FileExists(candidate)) {
        std::memcpy(name, candidate, sizeof candidate);
        return MemberOutcome::kRestartArchive;
      }
    }
  }
  ShowError("Solid archive: first volume required");
  if (archiveList.archivesFound >= 2) return MemberOutcome::kLeaveArchive;
  FatalError(ErrorKind::NoMessage, ExitStatus::kFatalError);
}
