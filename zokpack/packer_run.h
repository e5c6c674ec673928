// The packing run's pieces: the inputs gathered with the format's limits
// applied, the archive's output files, and the messages about inputs.
//
// Warnings name an input and say what was done with it; each one counts,
// and a run with any ends with kPackerSkipped.
#ifndef ZOK_ZOKPACK_PACKER_RUN_H
#define ZOK_ZOKPACK_PACKER_RUN_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_paths.h"
#include "zokpack/packer.h"

// ---- Names and times ------------------------------------------------------------

// Longest stored name dezok takes whole, in code page 437 bytes.
constexpr size_t kMaxStoredName = 79;
// Volumes the names allow: up to .[99, after which the rule gives '\'.
constexpr size_t kMaxVolumes = 202;
// The format's sizes have 32 bits, but dezok reads sizes and file
// positions as signed 32-bit numbers: a member's sizes, and every file of
// an archive (the module in front included), stay at or below this.
constexpr uint64_t kMaxReadableBytes = (uint64_t{1} << 31) - 1;

// The largest file a member of this run holds. Its packed size has the
// same limit, and the version 2.0 cipher pads the packed data to whole
// 16-byte blocks: an encrypted file stored as it is must leave room for
// that. (Packed data is stored instead when it would be no smaller, so the
// stored size bounds every member that is not solid; the archive's own
// limit bounds the rest.)
uint64_t LargestMemberBytes(const PackerRequest& request);
// "'PATH' is ..., more than a member holds; skipped", counted.
void WarnTooLarge(const PackerRequest& request, const std::string& shown);

// What converting one host name component to code page 437 changed.
struct NameConversion {
  std::string dos;             // the component as stored
  bool unrepresentable = false;  // a character without a CP437 form became '_'
  bool forbidden = false;        // a character a DOS name cannot hold became '_'
  bool notUtf8 = false;          // a byte that is not UTF-8 became '_'
};
NameConversion ConvertNameComponent(const std::string& hostName);
// A host path (UTF-8) as the reader's names spell it, in code page 437;
// false when a character has no form there.
bool HostPathInCodePage(const std::string& hostPath, std::string* dos);
// Whether a stored component is a DOS device name (NUL, CON, AUX, PRN,
// CLOCK$, COM1-COM4, LPT1-LPT3, any extension).
bool IsDeviceName(const std::string& dosComponent);
// A stored name as the user reads it: its CP437 bytes in UTF-8.
std::string ShownStoredName(const std::string& dosName);
// The name folded for comparison: DOS upper case.
std::string FoldedName(const std::string& dosName);

// The DOS date and time of a host time (local time). `clamped` is set when
// the time lies outside 1980-01-01 00:00:00 to 2107-12-31 23:59:58 and
// the nearest end was taken.
uint32_t DosTimeOfSeconds(int64_t seconds, bool* clamped);
// "YYYY-MM-DD hh:mm:ss" of a DOS date and time.
std::string DosTimeText(uint32_t dosTime);

// ---- Gathering ------------------------------------------------------------------

enum class EntryKind : uint8_t { kFile, kDirectory };

// One member to be: where its data is and what its header says.
struct PackEntry {
  EntryKind kind = EntryKind::kFile;
  std::string hostPath;     // read through it (a link: its target's data)
  std::string shownPath;    // the path in messages, as the user gave it
  std::string storedName;   // CP437, "\" between folders
  uint64_t size = 0;        // bytes when gathered
  uint32_t modifiedTime = 0;
  std::string comment;      // file comment text, "" for none
};

// Walks the inputs in order (folders before what is in them, names sorted
// by their bytes) and lists the members, warning about every input left
// out or changed. False when nothing at all could be gathered from an
// input given on the command line is not an error: the run goes on.
void GatherInputs(const PackerRequest& request, std::vector<PackEntry>* entries);

// ---- Messages -------------------------------------------------------------------

struct PackerMessages {
  std::atomic<int> warnings{0};
};
extern PackerMessages packerMessages;
// `text` safe to show on one line of a terminal: control characters (C0,
// DEL, C1) as "\n", "\t" or "\xHH" for each of their bytes, and so are
// bytes that are not UTF-8. Host names may hold any byte but "/".
std::string PrintableText(const std::string& text);
// "zokpack: <text>" on standard error, one line; counts a warning.
void PackWarning(const std::string& text);
// "zokpack: <text>" on standard error, one line; an error of the run.
void PackError(const std::string& text);

// ---- Output ---------------------------------------------------------------------

// Where the writing stands: the volume and the offset in it.
struct OutputMark {
  size_t volume = 0;
  uint64_t position = 0;
};

// The header fields of a member being written.
struct MemberHeader {
  std::string name;          // CP437
  uint8_t method = '0';
  uint8_t neededVersion = 20;
  uint16_t flags = 0;        // FileSolid, FileEncrypted, dictionary bits
  uint32_t modifiedTime = 0;
  uint32_t attributes = 0x20;
  Bytes comment;             // the comment bytes as the header holds them
  uint64_t unpackedSize = 0; // as far as known at the start
};

// Opens the archive (first volume) under a fresh name next to `name`,
// with the module, marker and main header. False after an error message.
bool BeginOutput(const std::string& name, const ArchiveLayout& layout, uint64_t volumeCapacity);
OutputMark MarkOutput();
// Every file written stays within kMaxReadableBytes: a write past it is
// an error of the limits (AbortOutput says so).
// Writes a member's header; its sizes and check follow with EndMember.
bool BeginMember(const MemberHeader& header);
// The member's packed bytes, cut over volumes as they fill.
bool WriteMemberData(const uint8_t* data, size_t size);
// Completes the member's headers (every part's).
bool EndMember(uint64_t unpackedSize, uint32_t dataCrc);
// Packed bytes of the member so far.
uint64_t MemberPackedBytes();
// Removes everything written after `mark`.
bool RewindOutput(const OutputMark& mark);
// Signs every file written, when asked; renames all into place. False
// after an error message (then nothing is left).
bool CommitOutput(const AuthenticityLayout* signature);
// Removes what was written (any error, or a break); true when the error
// was a limit met while writing (the volume set outgrowing the names, the
// archive outgrowing what dezok reads).
bool AbortOutput();

#endif
