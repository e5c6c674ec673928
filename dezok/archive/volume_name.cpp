// DeriveNextVolumeName: the name of the volume after the one in
// archiveName. Only the last name component is looked at, so a '.' in a
// directory name never counts as the extension's start.
//
// The packer names its volumes with the same extension step
// (NextVolumeExtension) but keeps its own handling of the whole name on
// purpose: its names are host paths of any length, where archiveName is cut
// to 79 characters, and a ":" after the last "\" or "/" also ends its
// folder part. The two differ only for such names.
#include <cstring>

#include "dezok/archive/archive.h"
#include "dezok/base/dos_text.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/options.h"

void DeriveNextVolumeName() {
  // Worked on with room for the longest extension written here, then cut
  // to the 79 characters that archiveName holds.
  char name[kNameBytes + 8] = {};
  std::memcpy(name, commandOptions.archiveName, kMaxNameChars);
  char* dot = std::strrchr(NamePartOf(name), '.');
  if (dot == nullptr) {
    dot = name + std::strlen(name);
    std::strcpy(dot, ".zok");
  }
  NextVolumeExtension(dot + 1);
  std::memcpy(commandOptions.archiveName, name, kMaxNameChars);
  commandOptions.archiveName[kMaxNameChars] = '\0';
}
