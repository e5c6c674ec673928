// Keys and typed lines from standard input.
//
// On a terminal a key is read raw and without echo; the terminal's escape
// sequences for arrow, function and editing keys become 0 and the PC scan
// code on the next call, as the keyboard services deliver extended keys. A
// lone Esc is Esc at once: sequences arrive in one piece, so an Esc with
// nothing behind it in the same read is the key itself. Anywhere else a key
// is one byte of standard input, read one at a time so that nothing is
// taken from a later reader of the same input, and end of input reads as
// Esc.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host.h"

namespace {

// PC scan codes of the extended keys.
constexpr uint8_t kScanHome = 71, kScanUp = 72, kScanPageUp = 73, kScanLeft = 75, kScanRight = 77;
constexpr uint8_t kScanEnd = 79, kScanDown = 80, kScanPageDown = 81, kScanInsert = 82, kScanDelete = 83;
constexpr uint8_t kScanF1 = 59, kScanF6 = 64, kScanF11 = 133, kScanF12 = 134;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kBackspace = 8;

struct KeyboardState {
  std::string ahead;     // terminal bytes read but not yet taken
  int pendingScan = -1;  // scan code due after a 0, or -1
};
KeyboardState keyboardState;

// Terminal settings before the first change; restored after every read.
struct termios savedTerminal;
volatile bool terminalSaved = false;

bool StdInIsTerminal() { return isatty(0) == 1; }

void SetTerminalMode(bool raw) {
  if (!terminalSaved) {
    if (tcgetattr(0, &savedTerminal) != 0) return;
    terminalSaved = true;
  }
  struct termios t = savedTerminal;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  if (raw) {
    // Ctrl-C is a key here (3), as the key services without break check
    // give it; the interrupt signal from elsewhere still ends the wait.
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &t);
}

// One more chunk of terminal input into `ahead`; false at end of input.
bool FillAhead() {
  if (!WaitReadable(0)) return false;
  char buf[64];
  while (true) {
    const ssize_t got = read(0, buf, sizeof buf);
    if (got > 0) {
      keyboardState.ahead.append(buf, static_cast<size_t>(got));
      return true;
    }
    if (got == 0) return false;
    if (errno == EINTR) {
      CheckBreak();
      continue;
    }
    if (errno == EAGAIN) {
      if (!WaitReadable(0)) return false;
      continue;
    }
    return false;
  }
}

// One byte of non-terminal input; false at end of input or on an error.
bool ReadOneByte(uint8_t* b) {
  while (true) {
    if (!WaitReadable(0)) return false;
    const ssize_t got = read(0, b, 1);
    if (got == 1) return true;
    if (got == 0) return false;
    if (errno == EINTR) {
      CheckBreak();
      continue;
    }
    if (errno != EAGAIN) return false;
  }
}

// Scan code for "ESC [ params final" or "ESC O final"; 0 for a sequence
// with no key of its own (it is dropped).
uint8_t ScanOfSequence(char intro, const std::string& params, char final) {
  if (final == '~') {
    const int n = std::atoi(params.c_str());
    switch (n) {
      case 1: case 7: return kScanHome;
      case 2: return kScanInsert;
      case 3: return kScanDelete;
      case 4: case 8: return kScanEnd;
      case 5: return kScanPageUp;
      case 6: return kScanPageDown;
      case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(kScanF1 + n - 11);
      case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(kScanF6 + n - 17);
      case 23: return kScanF11;
      case 24: return kScanF12;
      default: return 0;
    }
  }
  switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': case 'Q': case 'R': case 'S':
      // F1-F4 as "ESC O P" or with modifiers "ESC [ 1 ; 5 P".
      return intro == 'O' || !params.empty() ? static_cast<uint8_t>(kScanF1 + (final - 'P')) : 0;
    default: return 0;
  }
}

// The next key from the terminal: a byte 1-255, or 0x100 | scan code.
int NextTerminalKey() {
  while (true) {
    if (keyboardState.ahead.empty() && !FillAhead()) return kEsc;
    std::string& a = keyboardState.ahead;
    const uint8_t b = static_cast<uint8_t>(a[0]);
    if (b != kEsc || a.size() == 1 || (a[1] != '[' && a[1] != 'O')) {
      a.erase(0, 1);
      return b == 127 ? kBackspace : b;
    }
    const char intro = a[1];
    size_t i = 2;
    // The Linux console's F1-F5: ESC [ [ A .. E.
    if (intro == '[' && a.size() > 3 && a[2] == '[') {
      const char k = a[3];
      a.erase(0, 4);
      if (k >= 'A' && k <= 'E') return 0x100 | (kScanF1 + (k - 'A'));
      continue;
    }
    std::string params;
    while (i < a.size() && static_cast<uint8_t>(a[i]) >= 0x20 && static_cast<uint8_t>(a[i]) <= 0x3F) params.push_back(a[i++]);
    if (i >= a.size() || static_cast<uint8_t>(a[i]) < 0x40 || static_cast<uint8_t>(a[i]) > 0x7E) {
      // Not a complete sequence: the Esc is a key of its own.
      a.erase(0, 1);
      return kEsc;
    }
    const char final = a[i];
    a.erase(0, i + 1);
    const uint8_t scan = ScanOfSequence(intro, params, final);
    if (scan != 0) return 0x100 | scan;
  }
}

}  // namespace

void RestoreTerminal() {
  if (terminalSaved) tcsetattr(0, TCSANOW, &savedTerminal);
}

void ResetKeyboardForTests() { keyboardState = KeyboardState{}; }

size_t TakeTypedAhead(uint8_t* dest, size_t capacity) {
  std::string& a = keyboardState.ahead;
  const size_t n = a.size() < capacity ? a.size() : capacity;
  a.copy(reinterpret_cast<char*>(dest), n);
  a.erase(0, n);
  return n;
}

bool DosStdInIsConsole() {
  CheckBreak();
  return StdInIsTerminal();
}

uint8_t DosReadKey() {
  CheckBreak();
  if (keyboardState.pendingScan >= 0) {
    const uint8_t scan = static_cast<uint8_t>(keyboardState.pendingScan);
    keyboardState.pendingScan = -1;
    return scan;
  }
  if (!StdInIsTerminal()) {
    uint8_t b = 0;
    return ReadOneByte(&b) ? b : kEsc;
  }
  SetTerminalMode(true);
  const int key = NextTerminalKey();
  RestoreTerminal();
  if (key > 0xFF) {
    keyboardState.pendingScan = key & 0xFF;
    return 0;
  }
  return static_cast<uint8_t>(key);
}

namespace {

// After an ESC typed into a line: the rest of a cursor or function key's
// sequence already read (ESC [ parameters final, or ESC O key) is taken
// away, so that such a key edits nothing instead of typing its letters.
void DropKeySequenceAhead() {
  std::string& ahead = keyboardState.ahead;
  if (ahead.empty()) return;
  if (ahead[0] == 'O' && ahead.size() >= 2) {
    ahead.erase(0, 2);
    return;
  }
  if (ahead[0] != '[') return;
  size_t end = 1;
  while (end < ahead.size() && static_cast<uint8_t>(ahead[end]) >= 0x20 && static_cast<uint8_t>(ahead[end]) <= 0x3F) {
    ++end;
  }
  if (end < ahead.size() && static_cast<uint8_t>(ahead[end]) >= 0x40 && static_cast<uint8_t>(ahead[end]) <= 0x7E) {
    ahead.erase(0, end + 1);
  }
}

int ReadConsoleLine(char* dest, int capacity, bool echo) {
  CheckBreak();
  if (capacity <= 0) return -1;
  const bool terminal = StdInIsTerminal();
  std::string line;
  bool any = false;  // a byte was read, the line end included
  if (terminal) SetTerminalMode(false);
  while (true) {
    uint8_t b = 0;
    if (terminal) {
      if (keyboardState.ahead.empty() && !FillAhead()) break;
      b = static_cast<uint8_t>(keyboardState.ahead[0]);
      keyboardState.ahead.erase(0, 1);
    } else if (!ReadOneByte(&b)) {
      break;
    }
    any = true;
    if (b == '\n' || (terminal && b == '\r')) {
      if (terminal && echo) EchoTypedText("\r\n", 2);
      break;
    }
    if (b == '\r') continue;  // a DOS line end in redirected input
    if (terminal && (b == kBackspace || b == 127)) {
      if (!line.empty()) {
        line.pop_back();
        if (echo) EchoTypedText("\b \b", 3);
      }
      continue;
    }
    if (terminal && b == 0x1B) DropKeySequenceAhead();
    if (terminal && b < 0x20) continue;  // other control keys edit nothing
    if (line.size() + 1 < static_cast<size_t>(capacity)) {
      line.push_back(static_cast<char>(b));
      if (terminal && echo) EchoTypedText(reinterpret_cast<const char*>(&b), 1);
    }
  }
  if (terminal) RestoreTerminal();
  // End of input before anything was typed leaves the buffer alone.
  if (!any) return -1;
  std::memcpy(dest, line.data(), line.size());
  dest[line.size()] = '\0';
  return static_cast<int>(line.size());
}

}  // namespace

int DosReadLineNoEcho(char* dest, int capacity) { return ReadConsoleLine(dest, capacity, false); }

int DosReadLine(char* dest, int capacity) { return ReadConsoleLine(dest, capacity, true); }
