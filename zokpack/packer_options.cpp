// The packer's command line: long options with short forms, "--name=value"
// and "--" ending the options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "dezok/archive/archive.h"
#include "zokpack/packer.h"

namespace {

// One option: its long and short names, and whether it takes a value.
struct OptionName {
  // Without the leading dashes. ApplyOption picks its action by comparing this text, so the name
  // here and the one tested there must stay the same.
  const char* longName;
  char shortName;  // 0: none
  // Decides whether the parser takes the next argument as the value when none is attached.
  bool takesValue;
};

// An entry makes an option known to the parser; its effect comes from the branch in ApplyOption
// that tests the same long name. An entry without such a branch would be accepted and do nothing.
constexpr OptionName kOptions[] = {
    {"help", 'h', false},       {"version", 0, false},     {"quiet", 'q', false},
    {"method", 'm', true},      {"dictionary", 'd', true}, {"format-version", 'V', true},
    {"solid", 's', false},      {"volume", 'v', true},     {"sfx", 'x', true},
    {"password", 'p', true},    {"old", 'o', false},       {"json", 'j', false},
    {"av-archive", 'A', true},  {"av-time", 'T', true},    {"av-creator", 'C', true},
    {"comment", 'c', true},     {"comment-method", 0, true}, {"file-comment", 0, true},
    {"av-version", 0, true},    {"av-packed", 0, false},   {"av-modified", 0, false},
    {"jobs", 0, true},          {"follow-folder-links", 0, false},
};

// Most workers taken by --jobs.
constexpr long kMaxJobs = 1024;

// Longest comment text taken: a comment must fit its header together with
// the member's name and the header fields (16-bit size).
constexpr size_t kMaxCommentBytes = 65000;

// The result is false in every case, so a caller can report and give up in one step with "return
// Fail(...)".
bool Fail(const std::string& reason) {
  std::fprintf(stderr, "zokpack: %s\nTry 'zokpack --help' for more information.\n", reason.c_str());
  return false;
}

// Parses the whole text as a decimal number within low..high, both included. "12x" is refused
// because parsing stops at the x, and a number too big for long comes back as the largest long,
// which the upper bound then refuses. *out changes only on success, so a caller's earlier value
// survives a refusal.
bool TakeNumber(const std::string& text, long low, long high, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

// A size in bytes with an optional K, M or G (powers of 1024).
bool TakeSize(const std::string& text, size_t* out) {
  // strtoull itself would skip leading spaces and accept a minus sign, turning "-1" into a huge
  // value; asking for a digit first rules both out.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  unsigned long long scale = 1;
  if (*end == 'k' || *end == 'K') scale = 1024;
  if (*end == 'm' || *end == 'M') scale = 1024 * 1024;
  if (*end == 'g' || *end == 'G') scale = 1024ull * 1024 * 1024;
  // Steps over one suffix letter only, so "64KB" still has the B left and is refused below.
  if (scale != 1) ++end;
  // Dividing the limit instead of multiplying the value keeps the test free of overflow. With G
  // the quotient is 2, so "2G" passes as exactly 2^31 bytes and "3G" does not; the volume option
  // refuses 2^31 itself.
  if (*end != '\0' || value > (1ull << 31) / scale) return false;
  *out = static_cast<size_t>(value * scale);
  return true;
}

// Replaces the contents of *out with the file's bytes, read in binary mode so that line ends are
// not translated. An empty file is a success with no bytes.
bool ReadWholeFile(const std::string& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Stores one parsed option in the request. Short and long forms arrive alike, as the table entry.
// The tests are independent rather than an else chain, because one option may match two of them,
// as the "av-" names do. Conflicts between options are left to the checks after parsing, so the
// order on the command line does not matter.
bool ApplyOption(const OptionName& option, const std::string& value, PackerRequest* request) {
  const std::string name = option.longName;
  const std::string shown = "--" + name;
  long number = 0;
  if (name == "help") request->showHelp = true;
  if (name == "quiet") request->quiet = true;
  if (name == "json") request->json = true;
  if (name == "old") request->archive.format = WriterFormat::kOld;
  if (name == "solid") {
    request->solid = true;
    request->archive.archiveFlags |= ArchiveSolid;
  }
  if (name == "method") {
    if (!TakeNumber(value, 0, 5, &number)) return Fail("bad value for " + shown + ": '" + value + "' (0 to 5)");
    // Methods are kept as ASCII digits: 3 becomes '3', the form the listing turns back with method
    // - '0'.
    request->method = static_cast<uint8_t>('0' + number);
  }
  if (name == "dictionary") {
    if (!TakeNumber(value, 0, 4, &number)) return Fail("bad value for " + shown + ": '" + value + "' (0 to 4)");
    request->dictionaryCode = static_cast<uint8_t>(number);
  }
  if (name == "format-version") {
    // The range alone would let 14 and 16 to 19 through, so the three accepted versions are also
    // tested one by one.
    if (!TakeNumber(value, 13, 20, &number) || (number != 13 && number != 15 && number != 20)) {
      return Fail("bad value for " + shown + ": '" + value + "' (13, 15 or 20)");
    }
    request->version = static_cast<uint8_t>(number);
    // Lets CheckLimits tell a version the user asked for from the default, which --old may replace
    // silently.
    request->versionGiven = true;
  }
  if (name == "jobs") {
    if (!TakeNumber(value, 1, kMaxJobs, &number)) return Fail("bad value for " + shown + ": '" + value + "' (1 to 1024)");
    request->jobs = static_cast<size_t>(number);
  }
  if (name == "follow-folder-links") request->followFolderLinks = true;
  if (name == "volume") {
    // dezok reads no file of 2 GiB or more.
    const bool taken = TakeSize(value, &request->volumeSize);
    // The size is looked at only if it was parsed. The lower bound also keeps an accepted size
    // above zero, which the parser relies on when it takes volumeSize > 0 to mean that volumes
    // were requested.
    if (!taken || request->volumeSize < 64 || request->volumeSize >= (size_t{1} << 31)) {
      return Fail("bad value for " + shown + ": '" + value + "' (64 bytes to 2 GiB less one byte)");
    }
  }
  if (name == "password") {
    if (value.empty()) return Fail("empty value for " + shown);
    request->password = value;
  }
  if (name == "comment") {
    Bytes text;
    if (!ReadWholeFile(value, &text)) return Fail("cannot read comment file '" + value + "'");
    if (text.size() > kMaxCommentBytes) return Fail("comment file '" + value + "' is longer than 65000 bytes");
    request->comment.text.assign(text.begin(), text.end());
    // Kept apart from the text, so that an empty comment file still counts as a comment given.
    request->hasComment = true;
  }
  if (name == "comment-method") {
    if (!TakeNumber(value, 0, 5, &number)) return Fail("bad value for " + shown + ": '" + value + "' (0 to 5)");
    request->comment.method = static_cast<uint8_t>('0' + number);
  }
  if (name == "file-comment") {
    // Splits at the first '=', so the file's path may contain one but the member's name may not:
    // "A=B=C" means member A and file "B=C".
    const size_t eq = value.find('=');
    if (eq == std::string::npos || eq == 0) return Fail("--file-comment wants NAME=FILE, not '" + value + "'");
    Bytes text;
    const std::string file = value.substr(eq + 1);
    if (!ReadWholeFile(file, &text)) return Fail("cannot read comment file '" + file + "'");
    if (text.size() > kMaxCommentBytes) return Fail("comment file '" + file + "' is longer than 65000 bytes");
    std::string member = value.substr(0, eq);
    // Member names are matched in their stored form, with backslashes: DOCS/A.TXT becomes
    // DOCS\A.TXT.
    for (char& c : member) c = c == '/' ? '\\' : c;
    // Repeated options add entries here, whereas a repeated --comment replaces the earlier text.
    request->fileComments.emplace_back(member, std::string(text.begin(), text.end()));
  }
  // A prefix test: rfind from position 0 can match only at the start. Any option of this group
  // turns signing on, even --av-packed alone, and so would a new one named "av-...".
  if (name.rfind("av-", 0) == 0) request->sign = true;
  if (name == "av-archive") {
    request->signature.archiveText = value;
    request->archiveTextGiven = true;
  }
  if (name == "av-time") {
    request->signature.timeText = value;
    request->timeGiven = true;
  }
  if (name == "av-creator") {
    request->signature.creatorText = value;
    request->creatorGiven = true;
  }
  if (name == "av-packed") request->signature.packed = true;
  if (name == "av-modified") request->signature.modified = true;
  if (name == "av-version") {
    if (!TakeNumber(value, 0, 20, &number)) return Fail("bad value for " + shown + ": '" + value + "' (0 to 20)");
    request->signature.recordVersion = static_cast<uint8_t>(number);
  }
  // Only the reading is checked here. The module's size and mark depend on the archive format,
  // which a later option may still change, so CheckLimits tests them.
  if (name == "sfx" && !ReadWholeFile(value, &request->archive.sfxModule)) {
    return Fail("cannot read self-extracting module '" + value + "'");
  }
  return true;
}

const OptionName* FindLong(const std::string& name) {
  for (const OptionName& option : kOptions) {
    if (name == option.longName) return &option;
  }
  return nullptr;
}

// Case matters: 'v' is the volume size and 'V' the member version. The letter must not be 0, which
// would match the first entry without a short name; the parser passes the second character of an
// argument at least two long, so it never is.
const OptionName* FindShort(char letter) {
  for (const OptionName& option : kOptions) {
    if (option.shortName == letter) return &option;
  }
  return nullptr;
}

// The module sizes dezok finds an archive behind: its search starts at
// offset kSfxSearchStart and ends where its last pass does; the marker and
// the main header's type byte (10 bytes) must lie inside.
constexpr size_t kSfxSearchEnd =
    kSfxSearchStart + kSfxSearchPasses * (kSfxSearchBytes - kSfxSearchOverlap) + kSfxSearchOverlap;
constexpr size_t kMinSfxModule = kSfxSearchStart;
// The largest module still leaves the 10 bytes ending exactly at kSfxSearchEnd.
constexpr size_t kMaxSfxModule = kSfxSearchEnd - 10;

// The packer's own limits, checked before anything is written.
bool CheckLimits(PackerRequest* request) {
  const bool old = request->archive.format == WriterFormat::kOld;
  // Must come before the version is forced to 13 below, or a conflicting --format-version would go
  // unnoticed.
  if (old && request->versionGiven && request->version != 13) {
    return Fail("the old format holds version 1.3 members only (--format-version 13)");
  }
  if (old) request->version = 13;
  // Uses the version as settled above, so --old with --dictionary 2 is refused here too. Code 0,
  // the 64 KB window, passes with any version.
  if (request->dictionaryCode > 0 && request->version != 20) {
    return Fail("--dictionary applies to version 2.0 members only (--format-version 20)");
  }
  const size_t module = request->archive.sfxModule.size();
  if (module > 0 && (module < kMinSfxModule || module > kMaxSfxModule)) {
    return Fail("the self-extracting module has " + std::to_string(module) + " bytes; dezok finds an archive behind " +
                std::to_string(kMinSfxModule) + " to " + std::to_string(kMaxSfxModule) + " bytes only");
  }
  // The size is tested first so that memcmp stays inside the module.
  if (module > 0 && old &&
      (module < kSfxMarkOffset + sizeof kSfxMark ||
       std::memcmp(request->archive.sfxModule.data() + kSfxMarkOffset, kSfxMark, sizeof kSfxMark) != 0)) {
    return Fail("an old-format archive needs a module with the mark \"ZSFX\" at offset 28");
  }
  return true;
}

}  // namespace

// Fills the request and returns false once a message has been printed. Options and names may be
// mixed; names are collected and given their meaning only at the end, when the mode is known.
bool ParsePackerCommandLine(int argc, char** argv, PackerRequest* request) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  int first = 1;
  // "list" is a command only as the very first argument. "zokpack -- list a.txt" packs into an
  // archive named list.
  if (argc > 1 && std::strcmp(argv[1], "list") == 0) {
    request->list = true;
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" counts as a name. After "--" everything does, including a second "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionName* option = nullptr;
    std::string value;
    bool hasValue = false;
    if (arg[1] == '-') {
      const size_t eq = arg.find('=');
      // For "--volume=10M" the '=' is at 8, so the name is the 6 characters from position 2.
      option = FindLong(arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        // Set even for an empty value, so "--comment=" does not swallow the next argument.
        hasValue = true;
      }
      if (option == nullptr) return Fail("unknown option '" + arg + "'");
    } else {
      option = FindShort(arg[1]);
      if (option == nullptr) return Fail("unknown option '" + arg + "'");
      if (arg.size() > 2) {
        if (!option->takesValue) return Fail("option '-" + std::string(1, arg[1]) + "' takes no value");
        // The rest of the argument is the value, as in "-m5". Short flags cannot be joined: "-sq"
        // is refused, since -s takes no value.
        value = arg.substr(2);
        hasValue = true;
      }
    }
    if (std::strcmp(option->longName, "version") == 0) {
      if (hasValue) return Fail("option '--version' takes no value (the member version is --format-version)");
      request->showVersion = true;
      continue;
    }
    if (option->takesValue && !hasValue) {
      if (i + 1 >= argc) return Fail("option '" + arg + "' needs a value");
      // The next argument is taken whatever it looks like, even with a leading dash, and the loop
      // then skips it.
      value = argv[++i];
    } else if (!option->takesValue && hasValue) {
      return Fail("option '--" + std::string(option->longName) + "' takes no value");
    }
    if (!ApplyOption(*option, value, request)) return false;
  }
  // Comes before the checks on names, so --help works alone; a bad option anywhere on the line
  // still fails first.
  if (request->showHelp || request->showVersion) return true;
  if (request->list) {
    if (!request->json) return Fail("list needs --json");
    if (positional.empty()) return Fail("list needs at least one archive");
    request->inputs = positional;
    return true;
  }
  if (positional.size() < 2) return Fail(positional.empty() ? "no archive named" : "nothing to pack");
  // Tested after the loop because --old may come after --volume.
  if (request->volumeSize > 0 && request->archive.format != WriterFormat::kCurrent) {
    return Fail("volume sets are written in the current format only");
  }
  if (request->sign && request->archive.format != WriterFormat::kCurrent) {
    return Fail("authenticity information is written in the current format only");
  }
  if (!CheckLimits(request)) return false;
  request->archiveName = positional[0];
  request->inputs.assign(positional.begin() + 1, positional.end());
  return true;
}

// The text is itself the printf format, so a percent sign added to it must be doubled. Its ranges
// and defaults repeat those in the code and need changing together with them.
void ShowPackerHelp() {
  std::printf(
      "Usage: zokpack [OPTION]... ARCHIVE PATH...\n"
      "       zokpack list --json ARCHIVE...\n"
      "Packs files and directories (with everything below them) into a ZOK\n"
      "archive, or lists archives as JSON documents.\n"
      "\n"
      "  -m, --method N          0 store (default), 1 fastest .. 5 best\n"
      "  -d, --dictionary N      window of 64 KB << N, N 0..4 (version 2.0)\n"
      "  -V, --format-version V  member version 13, 15 or 20 (default 20, with\n"
      "                          --old 13); it chooses the compressor and cipher\n"
      "  -s, --solid             one compressed stream through all members\n"
      "  -v, --volume SIZE       volumes of at most SIZE bytes (K, M, G\n"
      "                          suffixes); ARCHIVE is the first volume\n"
      "  -x, --sfx FILE          put FILE in front as a self-extracting module\n"
      "  -p, --password TEXT     encrypt every member\n"
      "  -o, --old               write the old format\n"
      "  -c, --comment FILE      the archive comment, FILE's bytes\n"
      "      --comment-method N  0 store comments (default), 1..5 pack them\n"
      "      --file-comment NAME=FILE\n"
      "                          the comment of member NAME (as stored, e.g.\n"
      "                          DOCS\\A.TXT or DOCS/A.TXT), FILE's bytes\n"
      "  -A, --av-archive TEXT   sign the archive (every volume of a set) with\n"
      "                          authenticity information naming the archive\n"
      "  -T, --av-time TEXT      ... and the time of signing\n"
      "  -C, --av-creator TEXT   ... and its creator\n"
      "      --av-version N      record version 0..20 (default 20)\n"
      "      --av-packed         pack the record instead of storing it\n"
      "      --av-modified       the record says modified rather than created\n"
      "      --jobs N            compress on N threads (default: one per\n"
      "                          processor); the archive is the same for any N\n"
      "      --follow-folder-links\n"
      "                          enter folders that symbolic links lead to\n"
      "                          (each folder once); by default they are skipped\n"
      "  -q, --quiet             no progress bar\n"
      "  -j, --json              (list) print JSON\n"
      "  -h, --help              show this help and exit\n"
      "      --version           show the version and exit\n"
      "\n"
      "Exit status: 0 done; 1 done, but an input was skipped or changed while\n"
      "read (each one named in a warning); 2 a bad command line or a request\n"
      "the format cannot hold (nothing written); 3 the archive could not be\n"
      "written (nothing of it left).\n");
}
