// The screen model on the host: the settings of the emulated display, the
// terminal it is painted on, the cursor query, painting and the screen
// file.
//
// Painting works from the cells only: every byte sent to the terminal is
// one of our sequences (cursor position, colours, scroll region) or the
// UTF-8 glyph of a cell, so no text drawn can command the terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/video.h"
#include "platform/video_state.h"

namespace {

// Output to the terminal is gathered here and sent in few writes.
char paintBuffer[1 << 16];
size_t paintFill = 0;  // bytes waiting in paintBuffer

// How long the terminal has to answer the cursor query, in milliseconds.
constexpr int kQueryWaitMs = 100;

constexpr uint8_t kDefaultAttribute = 0x07;

// PC colour number (blue = 1, red = 4) to ANSI colour number (red = 1,
// blue = 4); the same table both ways.
constexpr uint8_t kPcToAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void SendPaintBuffer() {
  size_t sent = 0;
  while (sent < paintFill && video.terminalFd >= 0) {
    const ssize_t n = write(video.terminalFd, paintBuffer + sent, paintFill - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a terminal gone away: the model goes on alone
    sent += static_cast<size_t>(n);
  }
  paintFill = 0;
}

void Emit(const char* bytes, size_t size) {
  if (paintFill + size > sizeof(paintBuffer)) SendPaintBuffer();
  std::memcpy(paintBuffer + paintFill, bytes, size);
  paintFill += size;
}

void EmitFormatted(const char* format, int a, int b = 0) {
  char text[32];
  const int n = std::snprintf(text, sizeof(text), format, a, b);
  if (n > 0) Emit(text, static_cast<size_t>(n));
}

// Colours of a PC attribute: foreground (bright as the 90s), background,
// blink. The PC's own default, light grey on black, is shown in the
// terminal's default colours, so plain text and blanked areas look like the
// rest of the terminal.
void EmitAttribute(uint8_t attribute) {
  if (attribute == kDefaultAttribute) {
    Emit("\x1b[0m", 4);
    return;
  }
  const int foreground = kPcToAnsiColour[attribute & 7] + ((attribute & 0x08) != 0 ? 90 : 30);
  const int background = kPcToAnsiColour[(attribute >> 4) & 7] + 40;
  EmitFormatted("\x1b[0;%d;%d", foreground, background);
  if ((attribute & 0x80) != 0) Emit(";5", 2);
  Emit("m", 1);
}

// Scrolls by line feeds on terminal row `row` (from 1), the bottom of the
// screen or of the scroll region, so that on a whole-screen scroll the
// lines that leave the top go to the terminal's history as usual.
void EmitLineFeedsAtRow(int row, int lines) {
  EmitFormatted("\x1b[%d;1H", row);
  for (int n = 0; n < lines; ++n) Emit("\n", 1);
}

int VisibleRows() { return std::min<int>(kVideoRows, video.terminalRows); }
int VisibleColumns() { return std::min<int>(video.columns, video.terminalColumns); }

// Paints every dirty span of the visible part and marks all rows clean.
void PaintDirty() {
  if (video.terminalFd < 0) return;
  int current = -1;  // attribute the terminal is set to, -1 unknown
  for (int row = 0; row < kVideoRows; ++row) {
    const int left = video.dirtyLeft[row];
    const int right = std::min<int>(video.dirtyRight[row], VisibleColumns() - 1);
    video.dirtyLeft[row] = 1;
    video.dirtyRight[row] = 0;
    if (row >= VisibleRows() || left > right) continue;
    EmitFormatted("\x1b[%d;%dH", row + 1, left + 1);
    for (int column = left; column <= right; ++column) {
      const VideoCell& cell = video.cells[row][column];
      if (cell.attribute != current) {
        EmitAttribute(cell.attribute);
        current = cell.attribute;
      }
      char glyph[3];
      Emit(glyph, static_cast<size_t>(Cp437ToUtf8(cell.ch, glyph)));
    }
  }
  if (current != -1) Emit("\x1b[0m", 4);
}

void PlaceTerminalCursor() {
  const int row = std::min<int>(video.cursorRow, VisibleRows() - 1);
  const int column = std::min<int>(video.cursorColumn, video.terminalColumns - 1);
  EmitFormatted("\x1b[%d;%dH", row + 1, column + 1);
}

// Asks the terminal where its cursor is (row and column from 1). False
// when it does not answer within kQueryWaitMs.
bool QueryTerminalCursor(int* row, int* column) {
  // Changing the modes of our controlling terminal from the background
  // would stop us (another terminal has no foreground group for us).
  const pid_t foreground = tcgetpgrp(video.terminalFd);
  if (foreground >= 0 && foreground != getpgrp()) return false;
  termios saved;
  if (tcgetattr(video.terminalFd, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(video.terminalFd, TCSANOW, &raw) != 0) return false;
  SendPaintBuffer();
  Emit("\x1b[6n", 4);
  SendPaintBuffer();

  char answer[32];
  size_t got = 0;
  bool done = false;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (!done && got < sizeof(answer) - 1) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= kQueryWaitMs) break;
    pollfd wait = {video.terminalFd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(kQueryWaitMs - elapsed)) <= 0) continue;
    const ssize_t n = read(video.terminalFd, answer + got, 1);
    if (n <= 0) break;
    done = answer[got] == 'R';
    ++got;
  }
  tcsetattr(video.terminalFd, TCSANOW, &saved);
  if (!done) return false;
  answer[got] = '\0';
  const char* start_of_answer = std::strstr(answer, "\x1b[");
  return start_of_answer != nullptr && std::sscanf(start_of_answer, "\x1b[%d;%dR", row, column) == 2 &&
         *row >= 1 && *column >= 1;
}

void ReadTerminalSize() {
  winsize size = {};
  if (ioctl(video.terminalFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    video.terminalRows = static_cast<uint8_t>(std::min<int>(size.ws_row, 255));
    video.terminalColumns = static_cast<uint8_t>(std::min<int>(size.ws_col, 255));
  }
}

// The controlling terminal, when one of the standard handles is a terminal.
void OpenTerminal() {
  const char* setting = std::getenv("ZOK_VIDEO_TERMINAL");
  if (setting != nullptr && std::strcmp(setting, "none") == 0) return;
  if (!isatty(0) && !isatty(1) && !isatty(2)) return;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && isatty(1)) fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return;
  video.terminalFd = fd;
  video.ownsTerminalFd = true;
  ReadTerminalSize();
}

void SetMode(uint8_t mode) {
  video.mode = mode;
  video.columns = mode <= 1 ? 40 : 80;
}

}  // namespace

void EnsureVideoReady() {
  if (video.ready) return;
  video.ready = true;
  ClearVideoModel();
  const char* mode = std::getenv("ZOK_VIDEO_MODE");
  uint8_t chosen = 3;
  char* end = nullptr;
  const long value = mode != nullptr ? std::strtol(mode, &end, 10) : -1;
  if (mode != nullptr && end != mode && *end == '\0') {
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == kMonochromeMode) {
      chosen = static_cast<uint8_t>(value);
    }
  }
  SetMode(chosen);
  const char* file = std::getenv("ZOK_SCREEN_FILE");
  if (file != nullptr) std::snprintf(video.screenFile, sizeof(video.screenFile), "%s", file);
  OpenTerminal();
}

bool IsPaintingTerminal() { return video.drawing && video.terminalFd >= 0; }

void PaintPendingCells() { PaintDirty(); }

void ScrollTerminalUp(int lines) {
  const int visible = VisibleRows();
  const bool region = visible < video.terminalRows;
  if (region) EmitFormatted("\x1b[1;%dr", visible);
  EmitLineFeedsAtRow(visible, lines);
  if (region) Emit("\x1b[r", 3);
  // What scrolled into the visible rows: cells from hidden rows, or the
  // new blank rows with their attribute.
  for (int row = std::max(0, visible - lines); row < kVideoRows; ++row) {
    MarkVideoDirty(row, 0, video.columns - 1);
  }
}

void RingTerminalBell() {
  if (!IsPaintingTerminal()) return;
  PaintDirty();
  Emit("\a", 1);
}

void BeginVideoDrawing() {
  EnsureVideoReady();
  video.drawing = true;
  if (video.terminalFd < 0 || (video.queried && !video.terminalAnswers)) return;
  const bool first = !video.queried;
  video.queried = true;
  int row = 0;
  int column = 0;
  video.terminalAnswers = QueryTerminalCursor(&row, &column);
  if (!video.terminalAnswers) {
    // No answer: assume the text ended on the bottom row, where a console
    // program's output usually stands.
    if (first) {
      video.cursorRow = static_cast<uint8_t>(VisibleRows() - 1);
      video.cursorColumn = 0;
    }
    return;
  }
  if (row > kVideoRows) {
    // Below the rows the model stands for: scroll the terminal so that the
    // cursor's line becomes the model's bottom row.
    EmitLineFeedsAtRow(video.terminalRows, row - kVideoRows);
    row = kVideoRows;
  }
  video.cursorRow = static_cast<uint8_t>(row - 1);
  video.cursorColumn = static_cast<uint8_t>(std::min<int>(column - 1, video.columns - 1));
}

void EndVideoDrawing() {
  EnsureVideoReady();
  if (video.terminalFd >= 0) {
    PaintDirty();
    PlaceTerminalCursor();
    SendPaintBuffer();
  }
  video.drawing = false;
  if (video.screenFile[0] != '\0') {
    FILE* out = std::fopen(video.screenFile, "w");
    if (out != nullptr) {
      WriteScreenDump(out);
      std::fclose(out);
    }
  }
}

void ResetVideoForTests(uint8_t mode) {
  if (video.ownsTerminalFd && video.terminalFd >= 0) close(video.terminalFd);
  video = VideoState{};
  paintFill = 0;
  video.ready = true;
  SetMode(mode);
  ClearVideoModel();
}

void ReloadVideoSettingsForTests() {
  if (video.ownsTerminalFd && video.terminalFd >= 0) close(video.terminalFd);
  video = VideoState{};
  paintFill = 0;
  EnsureVideoReady();
}

void AttachTerminalForTests(int fd, uint8_t rows, uint8_t columns, bool askCursor) {
  EnsureVideoReady();
  if (video.ownsTerminalFd && video.terminalFd >= 0) close(video.terminalFd);
  video.terminalFd = fd;
  video.ownsTerminalFd = false;
  video.terminalRows = rows;
  video.terminalColumns = columns;
  video.queried = !askCursor;
  video.terminalAnswers = false;
}
