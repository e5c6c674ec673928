// Gathering the inputs: folders walked in name order, every input checked
// against what the format and dezok can hold, names converted to code
// page 437. Whatever cannot be packed is left out with a warning.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dezok/integrity/crypt.h"
#include "platform/code_page.h"
#include "writer/volumes.h"
#include "zokpack/packer_run.h"

namespace fs = std::filesystem;

// Turns the input paths of a request into a flat list of entries to pack. GatherInputs notes which
// host files the archive itself occupies, then hands each input to Visit, which checks it,
// converts its name, appends an entry and, for a folder, goes on through VisitContents back into
// Visit. One Gathering carries the folders entered and the names taken through that recursion, so
// an input can be refused because of an earlier one. Refusals do not stop the run: they are
// printed by PackWarning and counted in packerMessages.
PackerMessages packerMessages;

namespace {

bool NextCharacter(const std::string& text, size_t* at, char32_t* out);

}  // namespace

// Makes text fit for one terminal line: control characters, DEL and U+0080 to U+009F are escaped,
// as are bytes that are not UTF-8. A backslash already in the text passes unchanged, so the result
// is for reading and cannot be converted back.
std::string PrintableText(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    char32_t c = 0;
    const bool utf8 = NextCharacter(text, &at, &c);
    if (utf8 && c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F)) {
      out.append(text, start, at - start);
      continue;
    }
    if (utf8 && c == '\n') {
      out += "\\n";
    } else if (utf8 && c == '\t') {
      out += "\\t";
    } else {
      char escaped[8];
      // Covers one malformed byte or the whole sequence of a control character: U+009B, stored as
      // C2 9B, prints as \xC2\x9B.
      for (size_t i = start; i < at; ++i) {
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<uint8_t>(text[i])));
        out += escaped;
      }
    }
  }
  return out;
}

void PackWarning(const std::string& text) {
  ClearProgressLine();
  std::fprintf(stderr, "zokpack: %s\n", PrintableText(text).c_str());
  ++packerMessages.warnings;
}

// Unlike PackWarning, this leaves the warning count alone.
void PackError(const std::string& text) {
  ClearProgressLine();
  std::fprintf(stderr, "zokpack: %s\n", PrintableText(text).c_str());
}

namespace {

// The CP437 byte (0x80 and above) of each character that has one.
const std::map<char32_t, uint8_t>& Cp437Bytes() {
  static const std::map<char32_t, uint8_t> table = [] {
    std::map<char32_t, uint8_t> bytes;
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would not
    // end. Should two bytes share a glyph, emplace keeps the lower one.
    for (int b = 0x80; b <= 0xFF; ++b) bytes.emplace(Cp437Glyph(static_cast<uint8_t>(b)), static_cast<uint8_t>(b));
    return bytes;
  }();
  return table;
}

// Decodes one UTF-8 character at text[*at]; false (and one byte taken)
// when the bytes there are not UTF-8.
bool NextCharacter(const std::string& text, size_t* at, char32_t* out) {
  // Callers must keep *at below text.size(); the lead byte is read without a check.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(*at);
  int extra = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    *out = lead;
    ++*at;
    return true;
  }
  // C0 and C1 could only begin overlong forms and F5 upward only values past U+10FFFF, so they
  // fall to the last branch with stray continuation bytes. For C3 A9 the lead gives 3, and the
  // loop below makes (3 << 6) | 0x29 = 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; value = lead & 0x1F; }
  else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; value = lead & 0x0F; }
  else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; value = lead & 0x07; }
  else {
    ++*at;
    return false;
  }
  if (*at + static_cast<size_t>(extra) >= text.size()) {
    ++*at;
    return false;
  }
  for (int i = 1; i <= extra; ++i) {
    const uint8_t next = byte(*at + static_cast<size_t>(i));
    // Only the lead byte is given up, so the byte that broke the sequence is decoded afresh: C3 41
    // yields one failure and then "A".
    if ((next & 0xC0) != 0x80) {
      ++*at;
      return false;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static const char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  // The index is the number of continuation bytes. E0 80 AF decodes to 0x2F, below the 0x800 that
  // three bytes must reach, and is refused.
  if (value < kLeast[extra] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    ++*at;
    return false;
  }
  *at += static_cast<size_t>(extra) + 1;
  *out = value;
  return true;
}

// The backslash matters most: it separates folders in stored names, so a host file called "a\b"
// would otherwise turn into "b" inside a folder "a". "/" is not listed because the names Visit
// passes on are single path components.
bool IsForbidden(char32_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case ':': case '\\': case '*': case '?': case '"': case '<': case '>': case '|': return true;
    default: return false;
  }
}

const char* KindText(HostFileKind kind) {
  switch (kind) {
    case HostFileKind::kFifo: return "a FIFO";
    case HostFileKind::kSocket: return "a socket";
    case HostFileKind::kDevice: return "a device";
    default: return "not a regular file";
  }
}

// State of one GatherInputs call. The request and the entry list are borrowed and must outlive it.
struct Gathering {
  const PackerRequest* request = nullptr;
  std::vector<PackEntry>* entries = nullptr;
  std::set<std::pair<uint64_t, uint64_t>> folders;  // device and inode of every folder entered
  std::map<std::string, std::string> names;         // folded stored name -> the path that has it
  std::set<std::pair<uint64_t, uint64_t>> archive;  // device and inode of the archive's files there now
};

void Visit(Gathering* g, const std::string& hostPath, const std::string& shown, const std::string& hostName,
           const std::string& parentStored);

// The contents of a folder, in the order of their names' bytes.
void VisitContents(Gathering* g, const std::string& hostPath, const std::string& shown, const std::string& stored) {
  std::error_code error;
  std::vector<std::string> names;
  fs::directory_iterator it(hostPath, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) names.push_back(it->path().filename().string());
  // A failure part way through drops the names already read as well. The folder's own entry, if it
  // has one, was appended before this call and stays.
  if (error) {
    PackWarning("cannot read folder '" + shown + "': " + error.message() + "; its contents skipped");
    return;
  }
  // Directory iteration has no defined order; sorting makes the same tree give the same sequence
  // of entries, and decides which of two clashing names is kept.
  std::sort(names.begin(), names.end());
  const std::string prefix = hostPath == "/" ? "/" : hostPath + "/";
  // An input typed as "docs/" is shown as "docs/a", not "docs//a".
  const std::string shownPrefix = shown.empty() || shown.back() == '/' ? shown : shown + "/";
  for (const std::string& name : names) Visit(g, prefix + name, shownPrefix + name, name, stored);
}

// One input: a file or folder named `hostName` inside the folder stored as
// `parentStored`. An empty hostName stands for a folder whose contents go
// to the top of the archive ("." or the root given as an input).
void Visit(Gathering* g, const std::string& hostPath, const std::string& shown, const std::string& hostName,
           const std::string& parentStored) {
  // The order of the checks matters, and each early return for a folder leaves out everything
  // below it too. A link is looked up twice: first as itself, then as its target, whose kind, size
  // and time replace the link's own in info.
  HostFileInfo info;
  std::string reason;
  if (!HostFileInfoOf(hostPath, false, &info, &reason)) {
    PackWarning("cannot read '" + shown + "': " + reason + "; skipped");
    return;
  }
  const bool isLink = info.kind == HostFileKind::kLink;
  if (isLink && !HostFileInfoOf(hostPath, true, &info, &reason)) {
    PackWarning("cannot read '" + shown + "': " + reason + "; skipped");
    return;
  }
  if (info.kind != HostFileKind::kRegular && info.kind != HostFileKind::kDirectory) {
    PackWarning("'" + shown + "' is " + KindText(info.kind) + ", which an archive cannot hold; skipped");
    return;
  }
  // Compared by device and inode, so the archive is recognised under another path or through a
  // link as well.
  if (info.kind == HostFileKind::kRegular && g->archive.count({info.device, info.inode}) > 0) {
    PackWarning("'" + shown + "' is the archive being written; skipped");
    return;
  }
  const bool isFolder = info.kind == HostFileKind::kDirectory;
  // This has to come before the folder is recorded below: a refused link would otherwise claim its
  // target, and the real folder, reached later, would be skipped as already packed.
  if (isFolder && isLink && !g->request->followFolderLinks) {
    PackWarning("'" + shown + "' is a link to a folder; skipped (--follow-folder-links enters it)");
    return;
  }
  // Recording the folder before descending is what ends cycles: a link inside "a" that leads back
  // to "a" finds the same device and inode. It also means that with inputs "a/b" and then "a", "b"
  // is packed only at the top.
  if (isFolder && !g->folders.insert({info.device, info.inode}).second) {
    PackWarning("'" + shown + "' leads to a folder already packed; skipped");
    return;
  }
  if (hostName.empty()) {
    VisitContents(g, hostPath, shown, parentStored);
    return;
  }
  const NameConversion converted = ConvertNameComponent(hostName);
  const std::string stored = parentStored.empty() ? converted.dos : parentStored + "\\" + converted.dos;
  if (IsDeviceName(converted.dos)) {
    PackWarning("'" + shown + "': the stored name '" + ShownStoredName(stored) + "' holds the DOS device name '" +
                ShownStoredName(converted.dos) + "'; skipped");
    return;
  }
  // Counts code page bytes, with parent folders and separators included; "é" takes one byte here,
  // though two in UTF-8.
  if (stored.size() > kMaxStoredName) {
    PackWarning("'" + shown + "': the stored name is longer than 79 bytes; skipped");
    return;
  }
  if (!isFolder && info.size > LargestMemberBytes(*g->request)) {
    WarnTooLarge(*g->request, shown);
    return;
  }
  // The name is claimed only after the other checks, so a skipped input does not block it for a
  // later one. Clashes can also come from conversion: "a?b" and "a*b" both become "a_b", and the
  // first visited keeps the name.
  const auto [twin, fresh] = g->names.emplace(FoldedName(stored), shown);
  if (!fresh) {
    PackWarning("'" + shown + "': the stored name '" + ShownStoredName(stored) + "' is that of '" + twin->second +
                "' (ignoring case); skipped");
    return;
  }
  if (converted.unrepresentable || converted.forbidden || converted.notUtf8) {
    std::string what;
    if (converted.unrepresentable) what = "characters without a code page 437 form";
    if (converted.forbidden) what += std::string(what.empty() ? "" : ", ") + "characters a DOS name cannot hold";
    if (converted.notUtf8) what += std::string(what.empty() ? "" : ", ") + "bytes that are not UTF-8";
    PackWarning("'" + shown + "': stored as '" + ShownStoredName(stored) + "' (" + what + " replaced by '_')");
  }
  bool clamped = false;
  PackEntry entry;
  entry.kind = isFolder ? EntryKind::kDirectory : EntryKind::kFile;
  entry.hostPath = hostPath;
  entry.shownPath = shown;
  entry.storedName = stored;
  entry.size = info.size;
  entry.modifiedTime = DosTimeOfSeconds(info.modified, &clamped);
  if (clamped) {
    PackWarning("'" + shown + "': modification time outside 1980 to 2107; stored as " + DosTimeText(entry.modifiedTime));
  }
  // Appended before the contents are visited, so a folder's entry precedes those of everything in
  // it.
  g->entries->push_back(entry);
  if (isFolder) VisitContents(g, hostPath, shown, stored);
}

}  // namespace

std::string ShownStoredName(const std::string& dos) {
  std::string out;
  // The casts to uint8_t are needed because char may be signed: byte 0x82 would then be negative
  // and pass for ASCII.
  for (const char c : dos) AppendUtf8(&out, static_cast<uint8_t>(c) < 0x80 ? char32_t(c) : Cp437Glyph(static_cast<uint8_t>(c)));
  return out;
}

uint64_t LargestMemberBytes(const PackerRequest& request) {
  const bool blockCipher =
      !request.password.empty() && request.archive.format == WriterFormat::kCurrent &&
      request.version >= kCryptVersionV20;
  if (!blockCipher) return kMaxReadableBytes;
  // Rounds down to whole cipher blocks, so that a size padded up to a full block still stays
  // within the limit. With 16-byte blocks, a limit of 100 would become 96.
  return kMaxReadableBytes / kCipherBlockSize * kCipherBlockSize;
}

void WarnTooLarge(const PackerRequest& request, const std::string& shown) {
  if (LargestMemberBytes(request) == kMaxReadableBytes) {
    PackWarning("'" + shown + "' is 2 GiB or larger, more than dezok reads in a member; skipped");
  } else {
    PackWarning("'" + shown + "' is larger than " + std::to_string(LargestMemberBytes(request)) +
                " bytes, more than an encrypted member holds; skipped");
  }
}

// Expects a single component, since "/" would pass unchanged. Each character, or each malformed
// byte, adds exactly one byte, so the result is never longer than the input. The flags tell Visit
// which kinds of replacement to report.
NameConversion ConvertNameComponent(const std::string& hostName) {
  NameConversion out;
  size_t at = 0;
  while (at < hostName.size()) {
    char32_t c = 0;
    if (!NextCharacter(hostName, &at, &c)) {
      out.dos += '_';
      out.notUtf8 = true;
    } else if (IsForbidden(c)) {
      out.dos += '_';
      out.forbidden = true;
    } else if (c < 0x80) {
      out.dos += static_cast<char>(c);
    } else {
      const auto found = Cp437Bytes().find(c);
      if (found == Cp437Bytes().end()) {
        out.dos += '_';
        out.unrepresentable = true;
      } else {
        out.dos += static_cast<char>(found->second);
      }
    }
  }
  return out;
}

// Strict counterpart of ConvertNameComponent: it fails instead of substituting "_", and lets
// characters such as ":" through. On false, *dos holds only the part converted so far.
bool HostPathInCodePage(const std::string& hostPath, std::string* dos) {
  dos->clear();
  for (size_t at = 0; at < hostPath.size();) {
    char32_t c = 0;
    if (!NextCharacter(hostPath, &at, &c)) return false;
    if (c < 0x80) {
      *dos += static_cast<char>(c);
      continue;
    }
    const auto found = Cp437Bytes().find(c);
    if (found == Cp437Bytes().end()) return false;
    *dos += static_cast<char>(found->second);
  }
  return true;
}

bool IsDeviceName(const std::string& dosComponent) {
  return HostIsDosDeviceName(dosComponent);
}

// Serves as a key for comparison; entries keep their names in the case given.
std::string FoldedName(const std::string& dosName) {
  return HostDosUpper(dosName);
}

uint32_t DosTimeOfSeconds(int64_t seconds, bool* clamped) {
  *clamped = false;
  HostCalendarTime t;
  if (!HostLocalTime(seconds, &t)) {
    *clamped = true;
    // With no calendar date to compare, the sign of the seconds picks the end of the range. The
    // range follows from a 7-bit year counted from 1980, up to 1980 + 127 = 2107, and the last
    // second is 58 because seconds are stored halved.
    t = seconds < 0 ? HostCalendarTime{1980, 1, 1, 0, 0, 0} : HostCalendarTime{2107, 12, 31, 23, 59, 58};
  }
  if (t.year < 1980) {
    *clamped = true;
    t = {1980, 1, 1, 0, 0, 0};
  } else if (t.year > 2107) {
    *clamped = true;
    t = {2107, 12, 31, 23, 59, 58};
  }
  return DosDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string DosTimeText(uint32_t dos) {
  char text[32];
  // For kDefaultMemberTime the year field is 18, giving 1998, and the whole text is "1998-03-05
  // 14:07:00".
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + ((dos >> 25) & 0x7F), (dos >> 21) & 0x0F,
                (dos >> 16) & 0x1F, (dos >> 11) & 0x1F, (dos >> 5) & 0x3F, (dos & 0x1F) * 2);
  return text;
}

// Appends to *entries without clearing it, and may add nothing when every input is refused.
void GatherInputs(const PackerRequest& request, std::vector<PackEntry>* entries) {
  Gathering g;
  g.request = &request;
  g.entries = entries;
  // The files of the names the archive takes, as they are before the run
  // (an archive of the same name, the volumes of a set): packed into the
  // new one, each run would hold the last.
  std::string name = request.archiveName;
  for (size_t i = 0; i < (request.volumeSize > 0 ? kMaxVolumes : 1); ++i) {
    HostFileInfo info;
    // Stops at the first name that cannot be looked up. Following links here identifies the file
    // an archive name leads to, as Visit does for its inputs.
    if (!HostFileInfoOf(name, true, &info, nullptr)) break;
    if (info.kind == HostFileKind::kRegular) g.archive.insert({info.device, info.inode});
    name = NextVolumeName(name);
  }
  for (const std::string& input : request.inputs) {
    std::string path = input;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The name it is stored under: its last component; ".", ".." and the
    // root give no member of their own, only their contents.
    const size_t slash = path.rfind('/');
    // "docs/sub/" has lost its slash by now and gives "sub"; "/" is kept whole above and gives an
    // empty name.
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == ".." || name.empty()) name.clear();
    Visit(&g, path, input, name, "");
  }
}
