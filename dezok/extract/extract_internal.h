// Pieces of the extraction loop shared between its files; not an interface
// for other subsystems.
#ifndef ZOK_DEZOK_EXTRACT_EXTRACT_INTERNAL_H
#define ZOK_DEZOK_EXTRACT_EXTRACT_INTERNAL_H

// queryAnswer for the first three choices of the queries "_Yes_No_All" and
// "_Yes_No_All_Rename_Quit".
constexpr int kAnswerYes = 1;
constexpr int kAnswerNo = 2;
constexpr int kAnswerAll = 3;

// Where the loop goes after a member.
enum class MemberOutcome {
  kNextMember,      // read the next header
  kEndArchive,      // the end-of-archive step, then the next archive
  kLeaveArchive,    // the next archive at once (a failed volume change)
  kRestartArchive,  // start over under the name now in archiveName
};

// The first letter of the command: 'X', 'E', 'T' or 'P'.
bool IsCommand(char letter);

// Reads the next member header and handles that member.
MemberOutcome ExtractMember();

// A directory or volume-label entry (no data), after the member's common
// steps.
void HandleDirectoryEntry(bool isDirectory);

// The first-volume rule: the archive's first member continues from an
// earlier volume of a solid set. Closes the archive; returns kRestartArchive
// with archiveName set to the first volume when that exists, otherwise
// reports it and returns kLeaveArchive (or ends the run when only one
// archive was found).
MemberOutcome EnterAtFirstVolume();

// Runs the stored copy or the decoder that the member's method, unpack
// version and flags select, on the member unpackIo describes.
void DecodeMember();

// Releases what the large window of the archive's members holds.
void ReleaseArchiveWindow();

#endif
