// Archive reading: the state of the open archive or volume, recognising an
// archive (also behind a self-extracting module), stepping through its file
// headers, and the listing commands l and v.
//
// Positions are file offsets, signed 32-bit, counted from the start of the
// file (a self-extracting module included). Every read and seek goes
// through the checked file operations, so a failing system call ends the
// program ("Read error", "Seek error"); damaged archive data never does:
// it is reported and passed over, or it ends the archive.
#ifndef ZOK_DEZOK_ARCHIVE_ARCHIVE_H
#define ZOK_DEZOK_ARCHIVE_ARCHIVE_H

#include <cstdint>

#include "dezok/archive/format.h"
#include "platform/platform.h"

// ArchiveFile::format
enum class ArchiveFormat : int16_t {
  kNone = 0,     // no archive recognised yet
  kOld = 1,      // the old format
  kCurrent = 2,  // the current format
};
// ArchiveFile::kind, the result of OpenArchive
enum class ArchiveKind : int16_t {
  kNotArchive = 0,  // not an archive, or not read
  kPlain = 1,       // an archive of one file
  kVolume = 2,      // a volume of a multi-volume set
};

// Bytes the self-extracting search reads per pass, the passes it makes and
// the bytes each pass sees again of the one before. With the search
// starting at offset 39, the passes cover offsets 39 to 130,998.
constexpr uint16_t kSfxSearchBytes = 32752;
constexpr int kSfxSearchPasses = 4;
constexpr int kSfxSearchOverlap = 16;
constexpr int kSfxSearchStart = 39;

// The one open archive or volume.
struct ArchiveFile {
  DosHandle handle = kNoHandle;  // the open file, -1 when none
  ArchiveFormat format = ArchiveFormat::kNone;
  ArchiveKind kind = ArchiveKind::kNotArchive;  // last result of OpenArchive
  int32_t sfxOffset = 0;         // file offset of the archive's start; > 0 behind a module
  int16_t mainHeaderRead = 0;    // main-header bytes read after the marker: 13, or 7 (old)
  // The main header. Old format: only flags and headerSize are filled.
  MainArchiveHeader mainHeader;
  bool isSolid = false;          // archive flag 0x08
  bool hasComment = false;       // archive flag 0x02
  bool hasAuthenticity = false;  // archive flag 0x20
  int32_t blockPos = 0;          // start of the block ReadBlockHeader read last
  int32_t nextBlockPos = 0;      // start of the block after it
  bool nextBlockKnown = false;   // nextBlockPos comes from a block of this archive
  // The file header delivered last, converted and normalised; it keeps the
  // last file's values once the headers have run out.
  FileEntryHeader fileHeader;
  char fileName[80] = {};        // its name, at most 79 bytes, '/' turned into '\'
  bool fileNameCut = false;      // the stored name was longer and is cut to 79 bytes
  // Set by an OpenNextVolume that failed: the member being decoded got no
  // further data, and the file open now (if any) is not to be read on.
  bool volumeChangeFailed = false;
};
extern ArchiveFile archive;
inline void ResetArchiveFile() { archive = ArchiveFile{}; }

// Makes `handle` the open archive (archive.handle and the handle CleanUp
// closes).
void SetArchiveHandle(DosHandle handle);
// Closes the open archive, if any, with the checked close ("File close
// error" ends the program) and marks it closed.
void CloseArchive();

// Recognises the archive at the current position of archive.handle (the
// callers open the file at offset 0). Returns kind: 0 not an archive, 1 an
// archive, 2 a volume. After a non-zero result the file stands right after
// the main header (13 bytes, or the old format's 7), where the archive
// comment begins. A broken main-header check is reported ("Archive header
// broken") and opening goes on.
ArchiveKind OpenArchive();

// Reads blocks until one of type `wanted` (0: any), skipping the others by
// their sizes. Returns the header bytes read; 0 or less ends the archive
// (end of file, a header that breaks the size rules, an old-format header
// that fails its tests). For 0x74 the header lands in archive.fileHeader
// and archive.fileName and the file stands after the name; the member's
// data begins at nextBlockPos - packedSize. For other types the file is put
// back at blockPos.
int16_t ReadBlockHeader(uint8_t wanted);

// 1 when the header of `type` in memory matches its check (always 1 in the
// old format), 0 otherwise. 0x73 checks archive.mainHeader, 0x74
// archive.fileHeader with archive.fileName, 0x75 commentHeader and 0x76
// authenticityHeader below.
int16_t CheckHeaderCrc(uint8_t type);

// The comment and authenticity readers keep the block header they read
// here, for CheckHeaderCrc.
extern CommentBlock commentHeader;
extern AuthenticityBlock authenticityHeader;

// Replaces the attributes of files from hosts above 2 (0x10 for a
// directory entry, else 0x20) and every '/' of fileName by '\'.
void NormaliseFileHeader();

// ---- Listing ------------------------------------------------------------------

// The commands l and v over every archive of archiveList.
void RunListing();
// The share of part in whole in units of 1/scale; part above 10,000 makes
// both be divided by 100 first; 0 for an empty whole, scale when part
// exceeds whole.
int16_t PercentRatio(int32_t part, int32_t whole, int16_t scale);
// Fills dateText with ten digits: the date in the country's order, then
// hour and minute, two digits each.
void FormatListDate(uint32_t time);
extern char dateText[11];
// The country's date order, fetched on the first FormatListDate; -1 before.
extern int16_t countryDateOrder;

// ---- Calls into volumes, comments and authenticity --------------------------------

// Shows the archive comment; the file stands where OpenArchive left it and
// is left there.
void ShowArchiveComment();
// Shows the member's file comment; the file stands after its name and is
// left there.
void ShowFileComment();
// Reads block headers from the current position into commentHeader until
// one of type 0x75; blocks of other types are passed over by their
// headerSize alone. False when a header is cut short or its headerSize is
// below 7: no comment block. The file is left after the 13 bytes read last.
bool FindCommentBlock();
// The cipher version of the old format's packed archive comment (the
// version-1.3 cipher with the fixed comment keys); it has no text check.
constexpr uint16_t kOldCommentCryptVersion = 13;
// Unpacks a packed comment whose data starts at the current position into
// the capture block. The text is unpackIo.lastBlock (null when nothing was
// decoded) of *size bytes, at most unpackedSize; the return is false when
// `check` is set and the text's CRC does not give textCheck. The position
// is left after the packed data.
bool UnpackCommentText(int32_t packedSize, uint16_t unpackedSize, uint16_t cryptVersion, bool useV20,
                       bool check, uint16_t textCheck, uint16_t* size);
// With `report`: checks and reports the authenticity information; without:
// the closing call after the last member. Leaves the position unchanged.
void VerifyAuthenticity(bool report);
// Outcome of the authenticity check, kept from the opening call to the
// closing one (which does not compute the file's check value again).
enum class AvResult : int16_t {
  kVerified = 0,       // the record is sound and matches the file
  kUnknownFormat = 1,  // recordVersion above 20, neededVersion outside 15..20
  kCorrupt = 2,        // block type, header check or record check wrong
  kMismatch = 3,       // the file before the block is not what the record says
};
struct AuthenticityState {
  AvResult avResult = AvResult::kVerified;
};
extern AuthenticityState authenticity;
inline void ResetAuthenticityState() { authenticity = AuthenticityState{}; }
// The running CRC-32 register (start 0xFFFFFFFF, not inverted) over the
// file's bytes from offset 0 up to, not including, `limit`, read in pieces
// of 4,096 bytes; it stops early at the end of the file. Leaves the file
// position unchanged.
uint32_t ComputeArchiveCheck(DosHandle handle, int32_t limit);
// Closes the current volume and opens, recognises and positions the next
// one; its handle, or 0 when that failed (after its own message).
DosHandle OpenNextVolume(bool showContinuation);

// ---- Volume names and disk changes ------------------------------------------------

// Changes commandOptions.archiveName in place into the next volume's name,
// by the extension of its last component: none gets ".zok" and then "z00";
// an empty one or EXE (any case) becomes "ZOK" and then "Z00"; two digits
// after the first character count up by one with carry (Z09 -> Z10,
// Z99 -> [00, 999 -> A00); anything else keeps its first character and
// "00" follows. Cut to 79 characters.
void DeriveNextVolumeName();
// "Insert disk with NAME", Ok or Cancel. Returns on Ok; Cancel, Esc,
// Ctrl-C and the end of input end the program with status 255.
void AskNextDisk();
// 1 when the drive's medium is removable (0 = A), 0 when it is fixed or
// the drive does not answer (does not exist).
int16_t DriveIsRemovable(uint8_t drive);

#endif
