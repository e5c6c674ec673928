// Volume sets: one archive written as a chain of volumes, each a complete
// archive with ArchiveVolume set, of at most `capacity` archive bytes.
//
// The members are packed once, in order, as for a single archive (so solid
// and compressed streams run on across volumes); their packed data is then
// cut at whatever byte the volume's end falls on. Each part carries its own
// packedSize, the whole member's unpackedSize and FileSplitBefore /
// FileSplitAfter; the last part carries the CRC of the whole member, the
// parts before it the CRC-32 of their own packed bytes. A new volume is
// only ever begun inside a member, so every volume but the last ends with a
// part that goes on. A member without data (a directory) is never cut; a
// volume may then run over its capacity, as it does when not even the
// next part's header fits: a part always takes at least one byte. The
// names allow 202 volumes (up to .[99, after which the rule gives a '\');
// a set that needs more ends the program with a message.
//
// Typical use:
//   VolumeSetLayout layout;
//   layout.firstName = "SET.ZOK";
//   layout.capacity = 600;
//   VolumeSet set = BuildVolumeSet(layout, {StoredMember("A.TXT", text)});
//   for (size_t i = 0; i < set.names.size(); ++i) SaveBytes(set.volumes[i], set.names[i]);
#ifndef ZOK_WRITER_VOLUMES_H
#define ZOK_WRITER_VOLUMES_H

#include <cstddef>
#include <string>
#include <vector>

#include "writer/writer.h"

struct VolumeSetLayout {
  // Current format only. ArchiveVolume is added to every volume; the
  // self-extracting module and the archive comment go to the first volume
  // only.
  ArchiveLayout archive;
  // The first volume's name (NAME.ZOK, or NAME.EXE with a module); the
  // others follow by NextVolumeName. May hold a folder part.
  std::string firstName = "SET.ZOK";
  // Bytes of each volume from the marker on (a module is not counted).
  size_t capacity = 4096;
};

struct VolumeSet {
  std::vector<std::string> names;  // in order, as NextVolumeName gives them
  std::vector<Bytes> volumes;      // the bytes of each
};

VolumeSet BuildVolumeSet(const VolumeSetLayout& layout, const std::vector<WriterMember>& members);
// Writes every volume to `folder` + its name; false when one fails.
bool SaveVolumeSet(const VolumeSet& set, const std::string& folder);

// The name of the volume after `name`, by the extension of its last
// component ("\", "/" or ":" end a folder part): none gets ".zok" then "z00";
// empty or EXE (any case) becomes "ZOK" then "Z00"; two digits after the
// first character count up with carry (Z09 -> Z10, Z99 -> [00, 999 -> A00);
// any other keeps its first character, then "00". The extension step is
// the extractor's own (NextVolumeExtension); unlike the extractor's
// DeriveNextVolumeName the name is not cut to 79 characters, since it may
// be a host path.
std::string NextVolumeName(const std::string& name);

#endif
