// The emulated machine's settings from ZOK_* variables, and fault injection.
#include "platform/machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"

namespace {

// Builds the emulated machine's settings from environment variables on first use and decides which
// DOS calls are made to fail or read short. Machine loads the settings once into machineState, and
// later calls return that same copy. Fault rules come from ZOK_FAIL or from the test functions and
// share one list. TakeInjectedFault counts every call it is told of by kind and compares the count
// with the rules, so a rule depends on how many calls of its kind came before.
// ResetMachineForTests drops settings, rules and counts together, and the next use reads the
// environment again.
struct FaultRule {
  DosCall call = DosCall::kOpen;
  int nth = 0;                      // 1-based call number, after `base`
  int base = 0;                     // calls already made when it was set
  DosError error = DosError::kNone; // kNone for a short read
  int32_t shortBytes = -1;          // short read: at most this many, -1 half
  bool shortRead = false;
  bool persistent = false;
};

// Sizes the calls array, which is indexed by DosCall, so kEmsFree has to remain the highest value
// of that enum.
constexpr int kCallKinds = static_cast<int>(DosCall::kEmsFree) + 1;

struct MachineState {
  bool loaded = false;
  MachineSettings settings;
  std::vector<FaultRule> rules;
  int calls[kCallKinds] = {};  // calls counted so far, per kind
};
MachineState machineState;

struct CallName {
  const char* name;
  DosCall call;
};
// The names a ZOK_FAIL rule may use; a call kind without an entry here can be made to fail only
// through FailDosCallForTests.
constexpr CallName kCallNames[] = {
    {"open", DosCall::kOpen},          {"create", DosCall::kCreate},   {"createnew", DosCall::kCreateNew},
    {"read", DosCall::kRead},          {"write", DosCall::kWrite},     {"seek", DosCall::kSeek},
    {"close", DosCall::kClose},        {"delete", DosCall::kDelete},   {"mkdir", DosCall::kMakeDirectory},
    {"settime", DosCall::kSetFileTime}, {"emsalloc", DosCall::kEmsAllocate}, {"emsmap", DosCall::kEmsMap},
    {"emsfree", DosCall::kEmsFree},
};

// A variable set to nothing counts as unset, so callers may read the first character of the result
// without a check.
const char* Setting(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// Accepts digits only, with no sign or space. The limit of 12 digits keeps the sum far below
// overflow of 64 bits, but it can still exceed 32, so callers check their own range. On failure
// out is not written.
bool ParseUnsigned(const std::string& text, uint64_t* out) {
  if (text.empty() || text.size() > 12) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = v;
  return true;
}

void Warn(const char* name, const char* value) {
  std::fprintf(stderr, "platform: ignoring %s=%s\n", name, value);
}

// Keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text gives one empty part. Callers
// skip or refuse the empty ones themselves.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

int DriveOfLetter(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

// Reads entries such as "C=/data;D=/tmp/x/", where the second gives drive 3 the root "/tmp/x".
// Without the variable, drive C (index 2) is the host's "/". If a letter comes twice, the later
// entry wins.
void ParseDrives(MachineSettings* m) {
  const char* drives = Setting("ZOK_DRIVES");
  if (drives == nullptr) {
    std::strcpy(m->driveRoot[2], "/");
    return;
  }
  for (const std::string& entry : Split(drives, ';')) {
    if (entry.empty()) continue;
    const int d = entry.size() > 2 && entry[1] == '=' ? DriveOfLetter(entry[0]) : -1;
    std::string folder = d >= 0 ? entry.substr(2) : "";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Must come before the strcpy below, which checks no length. Only absolute host folders are
    // accepted.
    if (d < 0 || folder.empty() || folder[0] != '/' || folder.size() >= kHostPathMax) {
      Warn("ZOK_DRIVES entry", entry.c_str());
      continue;
    }
    std::strcpy(m->driveRoot[d], folder.c_str());
  }
}

// Reads rules of the form call:number:error, with an optional ":always". "open:2:5" fails the
// second open with error 5, and "read:1:short=10:always" limits every read to 10 bytes. A bad rule
// is warned about and skipped while the others still count.
void ParseFaults(std::vector<FaultRule>* rules) {
  const char* fail = Setting("ZOK_FAIL");
  if (fail == nullptr) return;
  for (const std::string& text : Split(fail, ',')) {
    if (text.empty()) continue;
    std::vector<std::string> f = Split(text, ':');
    FaultRule rule;
    bool ok = f.size() == 3 || (f.size() == 4 && f[3] == "always");
    bool known = false;
    for (const CallName& c : kCallNames) {
      if (ok && f[0] == c.name) {
        rule.call = c.call;
        known = true;
      }
    }
    uint64_t n = 0;
    // ok is tested first because f[1] exists only when the part count was right. The upper limit
    // lets n fit in an int.
    ok = ok && known && ParseUnsigned(f[1], &n) && n >= 1 && n < 1000000000;
    rule.nth = static_cast<int>(n);
    uint64_t e = 0;
    // "short" alone halves the read, kept as -1; "short=10" sets a limit, and "shorter" is refused
    // for lacking the "=". On any call but read the text goes to the other branch and fails there
    // as a number.
    if (ok && f[2].compare(0, 5, "short") == 0 && rule.call == DosCall::kRead) {
      rule.shortRead = true;
      if (f[2].size() > 5) ok = f[2][5] == '=' && ParseUnsigned(f[2].substr(6), &e) && e < 0x7FFFFFFF;
      rule.shortBytes = f[2].size() > 5 ? static_cast<int32_t>(e) : -1;
    } else {
      ok = ok && ParseUnsigned(f[2], &e) && e >= 1 && e <= 0xFFFF;
      rule.error = static_cast<DosError>(e);
    }
    rule.persistent = f.size() == 4;
    if (ok) {
      rules->push_back(rule);
    } else {
      Warn("ZOK_FAIL rule", text.c_str());
    }
  }
}

// Each setting is checked on its own, so a bad value gives a warning and keeps that setting's
// default. ParseDrives has to run before the current drive is chosen, since only a drive with a
// root can be current.
void Load() {
  MachineState& s = machineState;
  s.loaded = true;
  s.settings = MachineSettings{};
  MachineSettings& m = s.settings;
  uint64_t v = 0;
  if (const char* text = Setting("ZOK_MEMORY")) {
    if (ParseUnsigned(text, &v) && v <= 0xFFFFFFFF) {
      m.freeMemory = static_cast<uint32_t>(v);
    } else {
      Warn("ZOK_MEMORY", text);
    }
  }
  if (const char* text = Setting("ZOK_DOS_VERSION")) {
    std::vector<std::string> parts = Split(text, '.');
    uint64_t major = 0, minor = 0;
    if (parts.size() == 2 && ParseUnsigned(parts[0], &major) && ParseUnsigned(parts[1], &minor) && major < 256 &&
        minor < 100) {
      // "6.22" is minor 22, "5.0" minor 0, "3.3" minor 30 as DOS counts.
      if (parts[1].size() == 1) minor *= 10;
      // Major in the high byte, minor in the low: "6.22" gives 0x0616 and "3.3", taken as 3.30,
      // gives 0x031E.
      m.dosVersion = static_cast<uint16_t>(major << 8 | minor);
    } else {
      Warn("ZOK_DOS_VERSION", text);
    }
  }
  if (const char* text = Setting("ZOK_DATE_ORDER")) {
    if (ParseUnsigned(text, &v) && v <= 2) {
      m.dateOrder = static_cast<uint8_t>(v);
    } else {
      Warn("ZOK_DATE_ORDER", text);
    }
  }
  ParseDrives(&m);
  // 0xFF stands for no drive chosen yet. The steps below try ZOK_CURRENT_DRIVE, then C, then the
  // lowest letter that has a root.
  m.currentDrive = 0xFF;
  if (const char* text = Setting("ZOK_CURRENT_DRIVE")) {
    const int d = DriveOfLetter(text[0]);
    // Exactly one letter is accepted, so "C:" is refused with a warning.
    if (d >= 0 && text[1] == '\0' && m.driveRoot[d][0] != '\0') {
      m.currentDrive = static_cast<uint8_t>(d);
    } else {
      Warn("ZOK_CURRENT_DRIVE", text);
    }
  }
  if (m.currentDrive == 0xFF && m.driveRoot[2][0] != '\0') m.currentDrive = 2;
  for (int d = 0; d < kDriveCount && m.currentDrive == 0xFF; ++d) {
    if (m.driveRoot[d][0] != '\0') m.currentDrive = static_cast<uint8_t>(d);
  }
  if (m.currentDrive == 0xFF) {
    // Every entry was refused: fall back to the default machine.
    std::strcpy(m.driveRoot[2], "/");
    m.currentDrive = 2;
  }
  if (const char* text = Setting("ZOK_REMOVABLE")) {
    for (const char* c = text; *c != '\0'; ++c) {
      // Characters that are not letters are skipped without a warning, so "AB" and "A,B" mean the
      // same.
      const int d = DriveOfLetter(*c);
      if (d >= 0) m.removable[d] = true;
    }
  }
  if (const char* text = Setting("ZOK_EMS")) {
    // Only "none" takes the EMS away; a number, 0 included, changes just the free bytes.
    if (std::strcmp(text, "none") == 0) {
      m.emsPresent = false;
      m.emsFreeBytes = 0;
    } else if (ParseUnsigned(text, &v) && v <= 0xFFFFFFFF) {
      m.emsFreeBytes = static_cast<uint32_t>(v);
    } else {
      Warn("ZOK_EMS", text);
    }
  }
  ParseFaults(&s.rules);
}

}  // namespace

// The reference stays valid after ResetMachineForTests, which assigns in place, but it shows
// default values until the next call here loads again.
const MachineSettings& Machine() {
  if (!machineState.loaded) Load();
  return machineState.settings;
}

// True means the call must fail with *err. False lets it go ahead, possibly with *readBytes
// reduced. The call is counted even when no rule matches.
bool TakeInjectedFault(DosCall call, DosError* err, uint32_t* readBytes) {
  Machine();
  const int count = ++machineState.calls[static_cast<int>(call)];
  for (const FaultRule& rule : machineState.rules) {
    // Counts from the moment the rule was set: with base 5 and nth 1 it matches the sixth call,
    // and a persistent rule matches every later one too.
    const int n = count - rule.base;
    if (rule.call != call || (n != rule.nth && !(rule.persistent && n > rule.nth))) continue;
    if (rule.shortRead) {
      if (readBytes != nullptr) {
        const uint32_t limit = rule.shortBytes < 0 ? *readBytes / 2 : static_cast<uint32_t>(rule.shortBytes);
        // Only ever lowers the request: halving turns 512 into 256, while a limit of 1000 leaves
        // 512 as it is.
        if (limit < *readBytes) *readBytes = limit;
      }
      // A shortened read still goes on to the remaining rules, so a later one can shorten it
      // further or make it fail. Among failing rules, the first in the list wins.
      continue;
    }
    if (err != nullptr) *err = rule.error;
    return true;
  }
  return false;
}

void ResetMachineForTests() { machineState = MachineState{}; }

void FailDosCallForTests(DosCall call, int nth, DosError err, bool persistent) {
  // Loads first, so that rules from ZOK_FAIL stand ahead of this one in the list.
  Machine();
  FaultRule rule;
  rule.call = call;
  rule.nth = nth;
  // Makes nth relative to now, so a test need not know how many such calls were made earlier.
  rule.base = machineState.calls[static_cast<int>(call)];
  rule.error = err;
  rule.persistent = persistent;
  machineState.rules.push_back(rule);
}

void ShortenDosReadForTests(int nth, int32_t bytes, bool persistent) {
  Machine();
  FaultRule rule;
  rule.call = DosCall::kRead;
  rule.nth = nth;
  rule.shortRead = true;
  rule.base = machineState.calls[static_cast<int>(DosCall::kRead)];
  // A negative value halves each matching read; otherwise it is the most bytes that read may ask
  // for.
  rule.shortBytes = bytes;
  rule.persistent = persistent;
  machineState.rules.push_back(rule);
}

