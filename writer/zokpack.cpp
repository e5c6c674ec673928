// zokpack: packs files and directories into a ZOK archive with our writer.
//
//   zokpack [options] ARCHIVE PATH...
//     --old             write the old format
//     --sfx FILE        put FILE in front as a self-extracting module
//     --solid           set the archive's solid flag (and FileSolid on
//                       version-2.0 members after the first)
//     --method N        0 store (default), 1..5 compress
//     --version V       13, 15 or 20 (default 20): decoder and cipher
//     --dictionary N    0..4: window of 64 KB << N (version 2.0)
//     --password TEXT   encrypt every member
//     --comment FILE    the archive comment, FILE's bytes
//     --comment-method N  0 store the comment (default), 1..5 pack it with
//                       the compressor of --version (at least 1.5); the
//                       old format packs and enciphers it
//     --volume BYTES    write a volume set of at most BYTES per volume:
//                       ARCHIVE is the first volume, the next ones are
//                       named from it (NAME.ZOK, NAME.Z00, NAME.Z01, ...;
//                       NAME.EXE, NAME.Z00, ... with --sfx)
//     --av-archive TEXT --av-time TEXT --av-creator TEXT
//                       sign the archive (every volume of a set) with
//                       authenticity information holding these texts
//     --av-version N    record version 0..20 (default 20)
//     --av-packed       pack the record instead of storing it
//     --av-modified     the record says modified rather than created
//
// Directories are packed with everything below them, as directory entries
// followed by their files; names are stored relative to the folder given,
// with "\" between directories.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "writer/comments.h"
#include "writer/authenticity.h"
#include "writer/volumes.h"
#include "writer/writer.h"

namespace fs = std::filesystem;

namespace {

void ShowUsage() {
  std::fprintf(stderr,
               "usage: zokpack [--old] [--sfx FILE] [--solid] [--method N] [--version V]\n"
               "               [--dictionary N] [--password TEXT] [--volume BYTES]\n"
               "               [--comment FILE] [--comment-method N]\n"
               "               [--av-archive TEXT] [--av-time TEXT] [--av-creator TEXT]\n"
               "               [--av-version N] [--av-packed] [--av-modified]\n"
               "               ARCHIVE PATH...\n"
               "Packs files and directories into a ZOK archive.\n");
}

// How every file member is packed.
struct PackChoice {
  uint8_t method = '0';
  uint8_t version = 20;
  uint8_t dictionaryCode = 0;
  bool solid = false;
  std::string password;
};
PackChoice choice;
bool firstFile = true;

// A number argument within [low, high]; false when it is not one.
bool TakeNumber(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

bool ReadHostFile(const fs::path& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The file's modification time as a local DOS date and time.
uint32_t DosTimeOf(const fs::path& path) {
  std::error_code error;
  const fs::file_time_type stamp = fs::last_write_time(path, error);
  if (error) return kDefaultMemberTime;
  // Moved to the system clock by the two clocks' present readings.
  const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      stamp - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
  const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr || local.tm_year < 80) return kDefaultMemberTime;
  return DosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec);
}

std::string StoredName(const fs::path& relative) {
  std::string name;
  for (const fs::path& part : relative) {
    if (!name.empty()) name += '\\';
    name += part.string();
  }
  return name;
}

bool AddFile(std::vector<WriterMember>* members, const fs::path& path, const std::string& name) {
  WriterMember member;
  member.name = name;
  member.method = choice.method;
  member.neededVersion = choice.version;
  member.dictionaryCode = choice.dictionaryCode;
  member.password = choice.password;
  if (choice.solid && !firstFile) member.flags |= FileSolid;
  firstFile = false;
  if (!ReadHostFile(path, &member.data)) {
    std::fprintf(stderr, "zokpack: cannot read %s\n", path.string().c_str());
    return false;
  }
  member.modifiedTime = DosTimeOf(path);
  members->push_back(std::move(member));
  return true;
}

bool AddPath(std::vector<WriterMember>* members, const fs::path& path) {
  std::error_code error;
  if (!fs::is_directory(path, error)) return AddFile(members, path, path.filename().string());
  const fs::path base = path.parent_path();
  std::vector<fs::path> entries;
  entries.push_back(path);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error)) {
    entries.push_back(entry.path());
  }
  if (error) {
    std::fprintf(stderr, "zokpack: cannot read %s\n", path.string().c_str());
    return false;
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const std::string name = StoredName(fs::relative(entry, base.empty() ? fs::path(".") : base));
    if (fs::is_directory(entry, error)) {
      WriterMember directory = DirectoryMember(name);
      directory.modifiedTime = DosTimeOf(entry);
      members->push_back(std::move(directory));
    } else if (!AddFile(members, entry, name)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ArchiveSpec spec;
  std::vector<std::string> positional;
  long volumeSize = 0;  // 0: one archive
  bool hasComment = false;
  CommentSpec comment;
  AuthenticitySpec signature;
  bool sign = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--old") {
      spec.format = WriterFormat::kOld;
    } else if (arg == "--solid") {
      spec.archiveFlags |= ArchiveSolid;
      choice.solid = true;
    } else if ((arg == "--method" || arg == "--version" || arg == "--dictionary") && i + 1 < argc) {
      int value = 0;
      const bool ok = arg == "--method"    ? TakeNumber(argv[i + 1], 0, 5, &value)
                      : arg == "--version" ? TakeNumber(argv[i + 1], 13, 20, &value)
                                           : TakeNumber(argv[i + 1], 0, 4, &value);
      if (!ok) {
        std::fprintf(stderr, "zokpack: bad value for %s: %s\n", arg.c_str(), argv[i + 1]);
        return 2;
      }
      ++i;
      if (arg == "--method") choice.method = static_cast<uint8_t>('0' + value);
      if (arg == "--version") choice.version = static_cast<uint8_t>(value);
      if (arg == "--dictionary") choice.dictionaryCode = static_cast<uint8_t>(value);
    } else if (arg == "--volume" && i + 1 < argc) {
      char* end = nullptr;
      volumeSize = std::strtol(argv[i + 1], &end, 10);
      if (end == argv[i + 1] || *end != '\0' || volumeSize < 64) {
        std::fprintf(stderr, "zokpack: bad value for %s: %s\n", arg.c_str(), argv[i + 1]);
        return 2;
      }
      ++i;
    } else if (arg == "--comment" && i + 1 < argc) {
      Bytes text;
      if (!ReadHostFile(argv[++i], &text) || text.size() > 65535) {
        std::fprintf(stderr, "zokpack: cannot take the comment %s\n", argv[i]);
        return 2;
      }
      comment.text.assign(text.begin(), text.end());
      hasComment = true;
    } else if (arg == "--comment-method" && i + 1 < argc) {
      int value = 0;
      if (!TakeNumber(argv[i + 1], 0, 5, &value)) {
        std::fprintf(stderr, "zokpack: bad value for %s: %s\n", arg.c_str(), argv[i + 1]);
        return 2;
      }
      ++i;
      comment.method = static_cast<uint8_t>('0' + value);
    } else if ((arg == "--av-archive" || arg == "--av-time" || arg == "--av-creator") && i + 1 < argc) {
      std::string& text = arg == "--av-archive" ? signature.archiveText
                          : arg == "--av-time"  ? signature.timeText
                                                : signature.creatorText;
      text = argv[++i];
      sign = true;
    } else if (arg == "--av-version" && i + 1 < argc) {
      int value = 0;
      if (!TakeNumber(argv[i + 1], 0, 20, &value)) {
        std::fprintf(stderr, "zokpack: bad value for %s: %s\n", arg.c_str(), argv[i + 1]);
        return 2;
      }
      ++i;
      signature.recordVersion = static_cast<uint8_t>(value);
      sign = true;
    } else if (arg == "--av-packed" || arg == "--av-modified") {
      (arg == "--av-packed" ? signature.packed : signature.modified) = true;
      sign = true;
    } else if (arg == "--password" && i + 1 < argc) {
      choice.password = argv[++i];
    } else if (arg == "--sfx" && i + 1 < argc) {
      if (!ReadHostFile(argv[++i], &spec.sfxModule)) {
        std::fprintf(stderr, "zokpack: cannot read %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--help" || arg == "-h") {
      ShowUsage();
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      ShowUsage();
      return 2;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() < 2) {
    ShowUsage();
    return 2;
  }
  if (hasComment) {
    // Comments are read with versions 1.5 to 2.0 only.
    comment.neededVersion = choice.version < 15 ? 15 : choice.version;
    SetArchiveComment(&spec, comment);
  }
  std::vector<WriterMember> members;
  for (size_t i = 1; i < positional.size(); ++i) {
    if (!AddPath(&members, positional[i])) return 1;
  }
  if (volumeSize > 0) {
    if (spec.format != WriterFormat::kCurrent) {
      std::fprintf(stderr, "zokpack: volume sets are written in the current format only\n");
      return 2;
    }
    VolumeSetSpec volumes;
    volumes.archive = spec;
    volumes.firstName = positional[0];
    volumes.capacity = static_cast<size_t>(volumeSize);
    VolumeSet set = BuildVolumeSet(volumes, members);
    if (sign) SignVolumeSet(&set, signature);
    if (!SaveVolumeSet(set, "")) {
      std::fprintf(stderr, "zokpack: cannot write the volumes of %s\n", positional[0].c_str());
      return 1;
    }
    return 0;
  }
  if (sign && spec.format != WriterFormat::kCurrent) {
    std::fprintf(stderr, "zokpack: authenticity information is written in the current format only\n");
    return 2;
  }
  Bytes archiveBytes = BuildArchive(spec, members);
  if (sign) SignArchiveBytes(&archiveBytes, signature);
  if (!SaveBytes(archiveBytes, positional[0])) {
    std::fprintf(stderr, "zokpack: cannot write %s\n", positional[0].c_str());
    return 1;
  }
  return 0;
}
