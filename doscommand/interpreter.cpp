// The command line: the command word, the built-in table, and programs and
// batch files for any other word.
#include <cctype>
#include <cstring>
#include <string>

#include "doscommand/doscommand.h"
#include "platform/dos_emulator.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "program_search/program_search.h"

namespace {

struct BuiltIn {
  const char* name;  // upper case
  void (*run)(const char* args);
};
constexpr BuiltIn kBuiltIns[] = {
    {"CLS", CommandCls},  {"REN", CommandRen}, {"RENAME", CommandRen}, {"CD", CommandCd},
    {"CHDIR", CommandCd}, {"DEL", CommandDel}, {"ERASE", CommandDel},  {"RD", CommandRd},
    {"RMDIR", CommandRd},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A built-in's word ends at a blank, a "." or a "\" (so "CD.." is CD with
// ".."), a "/" or the end.
const BuiltIn* FindBuiltIn(const char* word, const char** args) {
  size_t length = 0;
  while (word[length] != '\0' && !IsBlank(word[length]) && word[length] != '.' && word[length] != '\\' &&
         word[length] != '/') {
    ++length;
  }
  for (const BuiltIn& b : kBuiltIns) {
    if (std::strlen(b.name) != length) continue;
    bool same = true;
    for (size_t i = 0; i < length && same; ++i) {
      same = std::toupper(static_cast<unsigned char>(word[i])) == b.name[i];
    }
    if (same) {
      *args = word + length;
      return &b;
    }
  }
  return nullptr;
}

// Runs the lines of the batch file `path`, each as one command line; a
// batch file that needs DOS's own interpreter runs in the DOS emulator
// instead, with `tail` as its arguments.
void RunBatch(const char* path, const char* tail, int depth) {
  if (depth >= kMaxBatchDepth) return;
  std::string contents;
  if (!DosReadFileAt(path, kMaxBatchBytes, &contents, nullptr)) {
    Say(kMsgBadCommand);
    return;
  }
  // A Ctrl-Z ends a DOS text file.
  const size_t eof = contents.find('\x1a');
  if (eof != std::string::npos) contents.resize(eof);
  if (BatchNeedsEmulator(contents)) {
    RunBatchUnderEmulator(path, tail, static_cast<int>(std::strlen(tail)), nullptr);
    return;
  }
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find_first_of("\r\n", start);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(start, end - start);
    start = end + 1;
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first < line.size() && line[first] == '@') ++first;
    if (first < line.size()) RunCommandLine(line.c_str() + first, depth + 1);
  }
}

bool HasExtension(const std::string& word, const char* upper) {
  if (word.size() < 4 || word[word.size() - 4] != '.') return false;
  for (int i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(word[word.size() - 3 + i])) != upper[i]) return false;
  }
  return true;
}

// An ordinary file (not hidden, system or a directory) named exactly `name`.
bool IsOrdinaryFile(const char* name) {
  uint16_t attributes = 0;
  return DosGetAttributesAt(name, &attributes, nullptr) &&
         (attributes & (kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolume)) == 0;
}

}  // namespace

ProgramFile FindCommandFile(const std::string& word, char* found) {
  ProgramFile kind = ProgramFile::kNone;
  const size_t dot = word.find_last_of(".\\");
  if (dot != std::string::npos && word[dot] == '.' && word.size() - dot <= 4) {
    // An extension given: only that file, and only a program or batch file.
    const bool isBatch = HasExtension(word, "BAT");
    if ((isBatch || HasExtension(word, "COM") || HasExtension(word, "EXE")) && word.size() < static_cast<size_t>(kPathBytes) &&
        IsOrdinaryFile(word.c_str())) {
      std::strcpy(found, word.c_str());
      kind = isBatch ? ProgramFile::kBatch : ProgramFile::kProgram;
    }
  } else {
    kind = FindProgram(word.c_str(), found);
  }
  return kind;
}

bool IsBuiltInCommand(const char* line) {
  const char* args = nullptr;
  return FindBuiltIn(line, &args) != nullptr;
}

namespace {

void RunExternal(const std::string& word, const char* tail, int depth) {
  char found[kPathBytes];
  switch (FindCommandFile(word, found)) {
    case ProgramFile::kNone:
      Say(kMsgBadCommand);
      return;
    case ProgramFile::kProgram:
      DosExecute(found, tail, static_cast<int>(std::strlen(tail)), nullptr);
      return;
    case ProgramFile::kBatch:
      RunBatch(found, tail, depth);
      return;
  }
}

}  // namespace

void Say(const char* text, bool lineEnd) {
  DosWrite(kStdOut, text, static_cast<uint32_t>(std::strlen(text)), nullptr);
  if (lineEnd) DosWrite(kStdOut, "\r\n", 2, nullptr);
}

void RunCommandLine(const char* line, int depth) {
  while (IsBlank(*line)) ++line;
  if (*line == '\0') return;
  const char* args = nullptr;
  if (const BuiltIn* b = FindBuiltIn(line, &args)) {
    b->run(args);
    return;
  }
  size_t length = 0;
  while (line[length] != '\0' && !IsBlank(line[length])) ++length;
  RunExternal(std::string(line, length), line + length, depth);
}
