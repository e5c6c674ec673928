// Telling the kinds of program files apart by their first bytes, and the
// interpreter line of a script.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/dos_emulator.h"
#include "platform/host.h"

namespace {

// The largest .COM image: a 64 KB segment less the program segment prefix
// (256 bytes) and the word of the return address DOS pushes.
constexpr off_t kMaxComImage = 65536 - 256 - 2;
// The MZ header's fixed part: 28 bytes, up to the relocation table offset.
constexpr size_t kMzHeaderBytes = 28;
constexpr size_t kScriptLineMax = 255;  // bytes after "#!", as the host reads

uint16_t Word(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// An MZ header whose sizes fit the file: the load image (pages of 512
// bytes, the last one holding e_cblp bytes) lies in the file and holds the
// header, and the relocation table lies in the file.
bool MzFitsFile(const unsigned char* h, size_t got, off_t fileSize) {
  if (got < kMzHeaderBytes) return false;
  const uint32_t lastPage = Word(h + 2), pages = Word(h + 4), relocations = Word(h + 6);
  const uint32_t headerBytes = uint32_t{Word(h + 8)} * 16, relocationTable = Word(h + 0x18);
  if (pages == 0 || lastPage > 512) return false;
  const uint32_t imageEnd = pages * 512 - (lastPage == 0 ? 0 : 512 - lastPage);
  if (imageEnd > fileSize || headerBytes > imageEnd) return false;
  return relocations == 0 || relocationTable + relocations * 4 <= fileSize;
}

bool IsTextByte(unsigned char c) {
  return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0x1A;
}

}  // namespace

ProgramKind ProgramKindOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return ProgramKind::kBadFormat;
  unsigned char head[kMzHeaderBytes] = {};
  const ssize_t got = pread(fd, head, sizeof head, 0);
  const size_t have = got > 0 ? static_cast<size_t>(got) : 0;
  if (have >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return ProgramKind::kHost;
  if (have >= 2 && head[0] == '#' && head[1] == '!') return ProgramKind::kScript;
  if (have >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) {
    return MzFitsFile(head, have, st.st_size) ? ProgramKind::kDos : ProgramKind::kBadFormat;
  }
  if (st.st_size > kMaxComImage) return ProgramKind::kTooBig;
  // A .COM image: DOS would run any bytes, but a file of nothing but text
  // (a mistyped name, a note with the wrong extension) would only hang.
  unsigned char image[kMaxComImage];
  const ssize_t size = pread(fd, image, sizeof image, 0);
  if (size <= 0) return ProgramKind::kBadFormat;
  for (ssize_t i = 0; i < size; ++i) {
    if (!IsTextByte(image[i])) return ProgramKind::kDos;
  }
  return ProgramKind::kBadFormat;
}

bool ReadScriptInterpreter(int fd, std::string* interpreter, std::string* argument) {
  char line[2 + kScriptLineMax + 1] = {};
  const ssize_t got = pread(fd, line, sizeof line - 1, 0);
  if (got < 3 || line[0] != '#' || line[1] != '!') return false;
  std::string text(line + 2, static_cast<size_t>(got) - 2);
  const size_t end = text.find('\n');
  if (end == std::string::npos && static_cast<size_t>(got) - 2 > kScriptLineMax) return false;
  if (end != std::string::npos) text.resize(end);
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const size_t nameEnd = text.find_first_of(" \t", first);
  *interpreter = text.substr(first, nameEnd == std::string::npos ? std::string::npos : nameEnd - first);
  argument->clear();
  if (nameEnd != std::string::npos) {
    const size_t argStart = text.find_first_not_of(" \t", nameEnd);
    if (argStart != std::string::npos) {
      const size_t argEnd = text.find_last_not_of(" \t\r");
      *argument = text.substr(argStart, argEnd + 1 - argStart);
    }
  }
  return !interpreter->empty();
}

bool PrepareScript(int fd, std::vector<std::string>* args, std::string* interpreter, DosError* err) {
  std::string argument;
  ResolvedName script;
  if (!ReadScriptInterpreter(fd, interpreter, &argument) || !ResolveDosName((*args)[0].c_str(), &script, err)) {
    return SetError(err, DosError::kBadFormat);
  }
  (*args)[0] = script.hostPath;
  if (!argument.empty()) args->insert(args->begin(), argument);
  args->insert(args->begin(), *interpreter);
  return true;
}

int RunOtherProgram(ProgramKind kind, const char* path, const char* text, int length, DosError* err) {
  switch (kind) {
    case ProgramKind::kDos:
      return RunUnderEmulator(path, text, length, err);
    case ProgramKind::kTooBig:
      return SetError(err, DosError::kInsufficientMemory), -1;
    case ProgramKind::kHost:
    case ProgramKind::kScript:
    case ProgramKind::kBadFormat:
      break;
  }
  return SetError(err, DosError::kBadFormat), -1;
}
