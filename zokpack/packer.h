// The packer front end (zokpack): its command line, the packing run with
// its progress bar, and the machine-readable listing.
//
// Exit statuses: 0 done; 1 done, but inputs were left out or changed
// while read (each one warned about), or (list) an archive is not whole;
// 2 a bad command line or a request the format cannot hold, refused before
// anything is written; 3 the archive could not be written (nothing of it is
// left).
#ifndef ZOK_ZOKPACK_PACKER_H
#define ZOK_ZOKPACK_PACKER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "writer/authenticity.h"
#include "writer/comments.h"
#include "writer/writer.h"

constexpr int kPackerOk = 0;
constexpr int kPackerFileError = 1;
constexpr int kPackerSkipped = 1;
constexpr int kPackerUsageError = 2;
constexpr int kPackerWriteError = 3;

constexpr const char* kPackerVersion = "1.0.0";

// What the command line asks for.
struct PackerRequest {
  bool showHelp = false;
  bool showVersion = false;
  bool list = false;       // "list" command
  bool json = false;       // list --json
  bool quiet = false;      // no progress bar even on a terminal
  ArchiveLayout archive;
  uint8_t method = '0';
  uint8_t version = 20;
  bool versionGiven = false;  // -V on the command line
  uint8_t dictionaryCode = 0;
  bool solid = false;
  std::string password;
  size_t volumeSize = 0;   // 0: one archive
  bool hasComment = false;  // archive comment
  CommentLayout comment;
  // File comments: the stored name (any "/" as "\\") and the comment text.
  std::vector<std::pair<std::string, std::string>> fileComments;
  bool sign = false;       // add authenticity information
  AuthenticityLayout signature;
  bool archiveTextGiven = false;  // -A, -T and -C on the command line
  bool timeGiven = false;
  bool creatorGiven = false;
  size_t jobs = 0;                // workers; 0 picks the number of processors
  bool followFolderLinks = false; // enter folders that links lead to
  std::string archiveName;
  std::vector<std::string> inputs;  // paths to pack, or archives to list
};

// Parses argv into *request. On a bad command line prints
// "zokpack: <reason>" and a hint to standard error and returns false.
bool ParsePackerCommandLine(int argc, char** argv, PackerRequest* request);
void ShowPackerHelp();

// Packs request.inputs into request.archiveName; returns the exit status.
int RunPacking(const PackerRequest& request);
// Prints one JSON document per archive to standard output; returns the
// exit status.
int RunJsonListing(const PackerRequest& request);

// The progress bar on standard error: drawn only when standard error is a
// terminal and the job has run for more than a moment.
void StartProgress(uint64_t totalBytes, bool quiet);
void AdvanceProgress(uint64_t doneBytes);
void EndProgress();
// Clears the bar so that a message can take the line; the next advance
// draws it again.
void ClearProgressLine();

#endif
