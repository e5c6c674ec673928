// Authenticity information for our archive writer: the 305-byte record
// (archive, time and creator texts, created or modified, the check value
// over every byte of the file before the block), enciphered with the fixed
// keys of its record version, stored or packed, in a block at the end of
// the archive that the main header points to; and deliberate faults of it.
//
// Record version 0 uses the version-1.5 cipher (and, packed, the version-1.5
// compressor); any other version the version-2.0 block cipher (and the
// version-2.0 compressor). A stored record of version 1 to 20 keeps its last
// byte, the 305th, plain: the block cipher covers 19 blocks of 16 bytes.
//
// Typical use:
//   ArchiveImage image;
//   BeginArchive(&image, ArchiveLayout{});
//   AddMember(&image, StoredMember("A.TXT", "hello"));
//   AuthenticityLayout av;
//   av.archiveText = "Test archive";
//   SignArchive(&image, av);  // add nothing after this: the check covers all before
#ifndef ZOK_WRITER_AUTHENTICITY_H
#define ZOK_WRITER_AUTHENTICITY_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "writer/volumes.h"
#include "writer/writer.h"

enum class AvFault : uint8_t {
  kNone,
  kBlockType,       // the block's type is 0x77 (its header check refreshed)
  kHeaderCheck,     // the block's header check is wrong
  kRecordCheck,     // recordCrc does not match the record (header check right)
  kArchiveChanged,  // a byte before the block changed after the record was made
};

struct AuthenticityLayout {
  uint8_t recordVersion = 20;  // 0: version-1.5 tools; others (21 too) the version-2.0 ones
  uint8_t neededVersion = 0;   // header value; 0 picks 15 for record version 0, else 20
  bool packed = false;         // method '3' instead of '0'
  bool modified = false;       // modifiedFlag: modified rather than created
  // Texts of the record, cut to their fields (30, 80 and 160 bytes); one as
  // long as its field is stored without a terminating zero.
  std::string timeText = "22-12-2026 18:00:00";
  std::string archiveText = "Test archive";
  std::string creatorText = "Test author";
  // Stored records only: bytes of the enciphered record written, 1..305.
  // The reader fills a shorter one with zeros before deciphering it; the
  // record check is computed on what it then gets.
  size_t storedBytes = 305;
  AvFault fault = AvFault::kNone;
};

// The plain 305-byte record for `layout`, with `archiveCheck`.
Bytes AuthenticityRecordBytes(const AuthenticityLayout& layout, uint32_t archiveCheck);

// The authenticity block (header and record data) for a file whose bytes
// before the block fold to `archiveCheck` (the running CRC-32 register),
// for writers that sign a file on disk. Faults do not apply.
Bytes AuthenticityBlockBytes(const AuthenticityLayout& layout, uint32_t archiveCheck);

// Points the main header at the end of the image, makes the record over
// everything before it and appends the block. Returns the block's offset.
size_t SignArchive(ArchiveImage* image, const AuthenticityLayout& layout);
// The same for raw archive bytes whose marker is the first in the file.
size_t SignArchiveBytes(Bytes* bytes, const AuthenticityLayout& layout);
// Signs every volume of the set, each with a record of its own.
void SignVolumeSet(VolumeSet* set, const AuthenticityLayout& layout);

#endif
