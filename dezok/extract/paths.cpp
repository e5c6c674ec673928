// Path operations of the output side: relative member names, the
// directories above an output file, and the walk to the folder of an
// output name through folder handles.
#include <cstring>

#include "dezok/base/dos_text.h"
#include "dezok/base/options.h"
#include "dezok/console/console.h"
#include "dezok/extract/extract.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

void ConvertArchivedName(char* target, const char* source) {
  char work[kMaxNameChars + 1];
  std::strncpy(work, source, kMaxNameChars);
  work[kMaxNameChars] = '\0';

  // Every "/" counts as "\": the host takes both as separators, so a
  // stray "/" must not hide a ".." component from the steps below.
  for (char* c = work; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }

  // Drop drive prefixes. A second "X:" inside the rest would name a drive
  // as well once the name stands on its own, so every one is dropped.
  const char* p = work;
  while (const char* colon = std::strchr(p, ':')) p = colon + 1;

  // No leading dots or backslashes remain.
  for (bool advanced = true; advanced;) {
    advanced = false;
    if (*p == '.') {
      ++p;
      if (*p == '.') ++p;
      advanced = true;
    }
    if (*p == '\\') {
      ++p;
      advanced = true;
    }
  }

  // Remove every ".." component with the backslash after it, so that no
  // name reaches outside the directory it is extracted into.
  char result[kMaxNameChars + 1];
  int out = 0;
  while (*p != '\0') {
    const char* end = std::strchr(p, '\\');
    const int length = end ? int(end - p) : int(std::strlen(p));
    const bool parent = length == 2 && p[0] == '.' && p[1] == '.';
    if (!parent) {
      for (int i = 0; i < length && out < kMaxNameChars; ++i) result[out++] = p[i];
      if (end && out < kMaxNameChars) result[out++] = '\\';
    }
    p = end ? end + 1 : p + length;
  }
  result[out] = '\0';
  std::memcpy(target, result, size_t(out) + 1);
}

void MakeParentDirectories(char* path) {
  for (char* at = path; *at != '\0'; ++at) {
    if (*at != '\\') continue;
    *at = '\0';
    // A failure is silent: the directory may exist, or the part is a
    // drive such as C: or empty.
    if (path[0] != '\0' && DosMakeDirectory(path, nullptr)) {
      ShowMessage("%wf\n Creating    %-56s", path);
    }
    *at = '\\';
  }
}

namespace {

// Where the part of `name` that came from the member begins: after the
// destination when the name starts with it; -1 for a name typed for
// Rename outside the destination, which is the user's own.
int MemberPartStart(const char* name, bool typed) {
  const char* destination = commandOptions.destinationPath;
  const size_t length = std::strlen(destination);
  if (typed && length == 0) return -1;
  if (std::strncmp(name, destination, length) == 0) return int(length);
  return -1;
}

// The destination's handle, opened at its first use and kept for the run;
// with `create`, a missing destination is made first (by its path, which
// is the user's own, with a Creating line for each folder).
DosFolder Destination(bool create) {
  if (IsOpenFolder(extraction.destination)) return extraction.destination;
  extraction.destination = DosOpenFolder(commandOptions.destinationPath, nullptr);
  if (!IsOpenFolder(extraction.destination) && create) {
    char path[kNameBytes];
    std::memcpy(path, commandOptions.destinationPath, sizeof path);
    MakeParentDirectories(path);
    extraction.destination = DosOpenFolder(commandOptions.destinationPath, nullptr);
  }
  return extraction.destination;
}

// The folder part of a name typed for Rename, opened as given.
DosFolder TypedFolder(char* name, bool create, char* leaf) {
  char* part = NamePartOf(name);
  std::strcpy(leaf, part);
  const char saved = *part;
  *part = '\0';
  DosFolder folder = DosOpenFolder(name, nullptr);
  *part = saved;
  if (!IsOpenFolder(folder) && create) {
    MakeParentDirectories(name);
    *part = '\0';
    folder = DosOpenFolder(name, nullptr);
    *part = saved;
  }
  return folder;
}

// One folder below `folder` on the way: opened, or with `create` made (and
// shown, as `name` up to its end at `end`) and opened. A link there is
// never entered (*linked).
DosFolder StepInto(DosFolder folder, const char* component, char* name, char* end, bool create, bool* linked) {
  DosFolder next = DosOpenSubfolder(folder, component, nullptr);
  if (IsOpenFolder(next)) return next;
  DosEntryInfo found;
  if (DosFindIn(folder, component, &found, nullptr)) {
    *linked = found.isLink;
    return DosFolder{};
  }
  if (!create || !DosMakeFolderIn(folder, component, nullptr)) return DosFolder{};
  const char saved = *end;
  *end = '\0';
  ShowMessage("%wf\n Creating    %-56s", name);
  *end = saved;
  return DosOpenSubfolder(folder, component, nullptr);
}

// Closes the kept folders from `level` on.
void DropKeptFolders(int level) {
  KeptFolders& kept = extraction.kept;
  for (int i = level; i < kept.levels; ++i) {
    DosCloseFolder(kept.folder[i]);
    kept.folder[i] = DosFolder{};
    kept.component[i][0] = '\0';
  }
  if (kept.levels > level) kept.levels = level;
}

// The kept folder for `component` at `level` below `parent` (the folder
// kept one level up, or the destination), when it still is that folder.
DosFolder KeptFolderAt(int level, DosFolder parent, const char* component) {
  KeptFolders& kept = extraction.kept;
  if (level >= kept.levels) return DosFolder{};
  if (std::strcmp(kept.component[level], component) == 0 && DosFolderStillIn(parent, kept.folder[level])) {
    return kept.folder[level];
  }
  DropKeptFolders(level);
  return DosFolder{};
}

bool IsKeptFolder(DosFolder folder) {
  for (int i = 0; i < extraction.kept.levels; ++i) {
    if (extraction.kept.folder[i].slot == folder.slot) return true;
  }
  return false;
}

}  // namespace

DosFolder OpenOutputFolder(char* name, bool typed, bool create, char* leaf, bool* linked) {
  *linked = false;
  leaf[0] = '\0';
  const int start = MemberPartStart(name, typed);
  if (start < 0) return TypedFolder(name, create, leaf);
  DosFolder folder = Destination(create);
  if (!IsOpenFolder(folder)) return DosFolder{};
  // Trailing separators name no further component.
  int end = int(std::strlen(name));
  while (end > start && IsSeparator(name[end - 1])) --end;
  char component[kNameBytes];
  int at = start;
  // Folders are kept only along a walk that went through kept folders
  // from the destination on.
  int level = 0;
  while (at < end) {
    while (at < end && IsSeparator(name[at])) ++at;
    int stop = at;
    while (stop < end && !IsSeparator(name[stop])) ++stop;
    std::memcpy(component, name + at, size_t(stop - at));
    component[stop - at] = '\0';
    if (stop == end) {
      std::strcpy(leaf, component);
      return folder;
    }
    if (std::strcmp(component, ".") != 0) {
      const bool alongKept = level >= 0;
      const DosFolder held = alongKept ? KeptFolderAt(level, folder, component) : DosFolder{};
      if (IsOpenFolder(held)) {
        folder = held;
        ++level;
      } else {
        const DosFolder next = StepInto(folder, component, name, name + stop, create, linked);
        CloseOutputFolder(folder);
        if (!IsOpenFolder(next)) return DosFolder{};
        folder = next;
        KeptFolders& kept = extraction.kept;
        if (alongKept && level < kKeptFolderLevels && kept.levels == level) {
          kept.folder[level] = next;
          std::strcpy(kept.component[level], component);
          kept.levels = ++level;
        } else {
          level = -1;
        }
      }
    }
    at = stop;
  }
  // Nothing but the destination: no name to create in it.
  CloseOutputFolder(folder);
  return DosFolder{};
}

void CloseOutputFolder(DosFolder folder) {
  if (IsOpenFolder(folder) && folder.slot != extraction.destination.slot && !IsKeptFolder(folder)) {
    DosCloseFolder(folder);
  }
}

void CloseOutputFolders() {
  DropKeptFolders(0);
  DosCloseFolder(extraction.destination);
  extraction.destination = DosFolder{};
}
