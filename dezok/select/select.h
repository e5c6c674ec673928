// Selection: the three name lists (the member names to process, the
// exclusion masks, the archive files found for the archive argument), the
// list files that fill them and the matching that selects archives and
// members. The lists live in the memory pool (dezok/base/memory.h).
#ifndef ZOK_DEZOK_SELECT_SELECT_H
#define ZOK_DEZOK_SELECT_SELECT_H

#include <cstdint>

#include "dezok/base/options.h"
#include "platform/platform.h"

// The member names and masks to process (fileList). In memory they are
// stored one after the other with their zeros in the pool region; once the
// region is full they continue, with every earlier name, as 80-byte records
// in a "$ZOK$_" temporary file in workDir.
struct NameList {
  uint32_t regionOffset = 0;  // pool offset of the region
  int32_t regionBytes = 0;    // its size; 0 or less sends names to the file at once
  uint32_t usedBytes = 0;     // bytes stored in the region
  uint32_t count = 0;         // names added
  bool hasWildcards = false;  // some name holds "*" or "?"
  uint32_t processedCount = 0;  // members handled (advanced by the extraction loop)
  uint32_t nextIndex = 0;     // reading position: index of the next name
  uint32_t nextOffset = 0;    // and its byte offset in the region
  bool spilled = false;       // the names live in the temporary file
  DosHandle tempHandle = 0;   // the temporary file (a tracked handle)
  char listTempName[kNameBytes] = {};
  char currentName[kNameBytes] = {};  // the name NextName delivered
};
extern NameList fileList;

// Record size of the temporary file.
constexpr uint32_t kNameRecordBytes = 80;
// Pool offset of the member list region and its distance from memoryLeft.
constexpr uint32_t kFileListBase = 73760;
constexpr int32_t kFileListBelowBudget = 73984;

void SetUpFileList();
void AddName(const char* name);
// Moves the in-memory list to its temporary file (as an overflow does);
// nothing when it has spilled already.
void SpillNames();
void RewindNames();
bool NextName();
void DiscardNames();
// Adds every name of a member list file; "Cannot open %s" (6) when it fails.
void ReadListFile(const char* name);

// The exclusion masks, stored downward from pool offset freeAtStart - 20;
// the lowest byte stays at or above offset 65,536.
struct ListChainLink;  // one exclusion list file being read (list_file.cpp)
struct MaskList {
  uint32_t lowOffset = 0;  // pool offset of the mask added last
  uint16_t count = 0;
  // The exclusion list files open in the current chain, innermost first:
  // links on the readers' stack frames, none outside a read.
  const ListChainLink* innermostList = nullptr;
};
extern MaskList exclusionList;
constexpr uint32_t kMaskListFloor = 65536;

// A mask, or with a leading "@" an exclusion list file (nesting through "@").
void AddExclusion(const char* mask);
bool IsExcluded(const char* memberName);

// The archive files found for archiveName, stored downward from the pool
// offset memoryLeft had when the expansion started; taken from the lowest
// address, so the name found last comes first.
struct ArchiveList {
  uint32_t topOffset = 0;  // pool offset the names grow down from
  uint32_t lowOffset = 0;  // pool offset of the next name to take
  uint16_t count = 0;      // names not yet taken
  uint32_t byteTotal = 0;  // bytes of all names stored, zeros included (charged to the budget)
  uint16_t archivesFound = 0;  // names stored by the expansion; does not change afterwards
};
extern ArchiveList archiveList;
// The low end must stay above this pool offset (the directory-search stack).
constexpr uint32_t kArchiveListFloor = 4096;

void ExpandArchiveNames();
// Moves the next archive name into commandOptions.archiveName.
bool NextArchiveName();

// What MatchName compares.
enum class MatchMode : uint8_t {
  kNameOnly = 0,  // the name part and extension only
  kTree = 2,      // the directories as well (see match.cpp)
};
// True when `name` matches `mask` (see match.cpp for the rules).
bool MatchName(const char* mask, const char* name, MatchMode mode);
// The commands a selection is for.
enum class SelectionMode : uint8_t {
  kExtract = 0,  // x, e, t and p
  kListing = 1,  // l and v: a name without a directory matches in every directory
};
// Selection of the current member (its full name in the archive).
bool IsSelected(const char* memberName, SelectionMode mode);

// What the exclusion masks and the archive names take from the budget,
// bytes (the registry's listCharge).
int64_t ListCharge();
// The name list's part of CleanUp of files: closes its temporary file
// (the registry's closeNameListFile; DiscardNames deletes it).
void CloseNameListFile();

// Resets the three lists, closing and deleting the list's temporary file
// first.
void ResetSelectForTests();

#endif
