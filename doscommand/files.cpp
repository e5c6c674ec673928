// REN and DEL: renaming and deleting files by name or by a mask with "*"
// and "?". Matches are collected before anything changes, so a rename or
// delete never disturbs the directory search it came from. Every name is
// walked from the current directory's handle (platform/folders.h): a
// folder swapped for a link meanwhile is never followed.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "doscommand/doscommand.h"
#include "platform/folders.h"
#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }

// The words of a built-in's argument text.
std::vector<std::string> Words(const char* args) {
  std::vector<std::string> words;
  for (const char* p = args; *p != '\0';) {
    while (IsSeparator(*p)) ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && !IsSeparator(*p)) ++p;
    words.emplace_back(start, static_cast<size_t>(p - start));
  }
  return words;
}

// The directory part of `pattern` ("sub\", "C:" or empty), kept in front of
// every name the search finds.
std::string DirectoryPart(const std::string& pattern) {
  const size_t cut = pattern.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
}

// The ordinary files (no directories, hidden or system files) matching
// `pattern`, with the pattern's directory in front, found through the
// current directory's handle.
std::vector<std::string> MatchingFiles(const std::string& pattern) {
  std::vector<std::string> names;
  DosFindFilesAt(pattern.c_str(), &names, nullptr);
  return names;
}

// One part (name or extension) of a new name: "?" takes the source's
// character at that place, "*" the rest of the source part.
std::string ApplyMaskPart(const std::string& source, const std::string& mask) {
  std::string result;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '*') {
      if (i < source.size()) result += source.substr(i);
      break;
    }
    if (mask[i] == '?') {
      if (i < source.size()) result += source[i];
      continue;
    }
    result += mask[i];
  }
  return result;
}

void SplitName(const std::string& name, std::string* base, std::string* extension) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) {
    *base = name;
    extension->clear();
  } else {
    *base = name.substr(0, dot);
    *extension = name.substr(dot + 1);
  }
}

// The new name for `source` (no directory) under the target mask.
std::string NewName(const std::string& source, const std::string& mask) {
  std::string sourceBase, sourceExt, maskBase, maskExt;
  SplitName(source, &sourceBase, &sourceExt);
  SplitName(mask, &maskBase, &maskExt);
  const bool maskHasDot = mask.find('.') != std::string::npos;
  std::string result = ApplyMaskPart(sourceBase, maskBase);
  const std::string extension = maskHasDot ? ApplyMaskPart(sourceExt, maskExt) : std::string();
  if (!extension.empty()) result += "." + extension;
  return result;
}

bool TooManyParameters(const std::vector<std::string>& words, size_t allowed) {
  if (words.size() <= allowed) return false;
  Say(kMsgTooManyParameters, false);
  Say(words[allowed].c_str());
  return true;
}

bool NamePartIsAll(const std::string& pattern) {
  const std::string name = pattern.substr(DirectoryPart(pattern).size());
  return name == "*.*" || name == "*" || name == "????????.???";
}

}  // namespace

void CommandRen(const char* args) {
  const std::vector<std::string> words = Words(args);
  if (words.size() < 2) {
    Say(kMsgParameterMissing);
    return;
  }
  if (TooManyParameters(words, 2)) return;
  const std::string& target = words[1];
  if (target.find_first_of("\\/:") != std::string::npos) {
    Say(kMsgInvalidParameter);
    return;
  }
  const std::vector<std::string> sources = MatchingFiles(words[0]);
  if (sources.empty()) {
    Say(kMsgDuplicateOrNotFound);
    return;
  }
  const std::string directory = DirectoryPart(words[0]);
  for (const std::string& source : sources) {
    const std::string newPath = directory + NewName(source.substr(directory.size()), target);
    // The host would replace an existing file; DOS refuses, and so does the
    // rename.
    if (newPath.size() <= directory.size() || !DosRenameAt(source.c_str(), newPath.c_str(), nullptr)) {
      Say(kMsgDuplicateOrNotFound);
      return;
    }
  }
}

void CommandDel(const char* args) {
  std::vector<std::string> words = Words(args);
  // The switch /P (ask for each file) is accepted and not needed here.
  std::erase_if(words, [](const std::string& w) { return w.size() == 2 && w[0] == '/'; });
  if (words.empty()) {
    Say(kMsgParameterMissing);
    return;
  }
  if (TooManyParameters(words, 1)) return;
  const std::string& pattern = words[0];
  const std::vector<std::string> names = MatchingFiles(pattern);
  if (names.empty()) {
    Say(kMsgFileNotFound);
    return;
  }
  if (NamePartIsAll(pattern)) {
    Say(kMsgDeleteAll);
    Say(kMsgAreYouSure, false);
    char answer[16];
    DosReadLineNoEcho(answer, sizeof answer);
    Say("");
    if (std::toupper(static_cast<unsigned char>(answer[0])) != 'Y') return;
  }
  for (const std::string& name : names) {
    DosError err = DosError::kNone;
    if (!DosDeleteAt(name.c_str(), &err)) Say(err == DosError::kAccessDenied ? kMsgAccessDenied : kMsgFileNotFound);
  }
}
