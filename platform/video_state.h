// Inside the video services: the screen model and the terminal it is
// painted on, shared by video.cpp (the BIOS services on the model) and
// video_terminal.cpp (painting, the cursor query, the settings).
#ifndef ZOK_PLATFORM_VIDEO_STATE_H
#define ZOK_PLATFORM_VIDEO_STATE_H

#include <cstdint>

#include "platform/video.h"

struct VideoState {
  bool ready = false;     // settings read and the screen set up
  uint8_t mode = 3;       // BIOS video mode
  uint8_t columns = 80;   // character columns of the mode, 40 or 80
  VideoCell cells[kVideoRows][kMaxVideoColumns];
  uint8_t cursorRow = 0;     // 0..kVideoRows-1
  uint8_t cursorColumn = 0;  // 0..columns-1

  // The terminal painted on; -1 when there is none.
  int terminalFd = -1;
  bool ownsTerminalFd = false;   // opened here, closed on reset
  bool terminalAnswers = false;  // it answered the cursor query
  bool queried = false;          // the query has been made once
  uint8_t terminalRows = kVideoRows;  // visible rows, at most kVideoRows used
  uint8_t terminalColumns = kMaxVideoColumns;
  bool drawing = false;  // between BeginVideoDrawing and EndVideoDrawing

  // Cells changed since they were last painted: per row the columns
  // dirtyLeft..dirtyRight; dirtyLeft > dirtyRight when the row is clean.
  int16_t dirtyLeft[kVideoRows] = {};
  int16_t dirtyRight[kVideoRows] = {};

  char screenFile[4096] = {};  // ZOK_SCREEN_FILE, "" for none
};
extern VideoState video;

// Reads the settings and sets up the screen on the first call.
void EnsureVideoReady();
// A blank screen of the current mode, every row clean.
void ClearVideoModel();
// Notes that row's columns left..right changed.
void MarkVideoDirty(int row, int left, int right);
// True when the model's rows 0..kVideoRows-1 are shown on a terminal that
// is being drawn on, so a whole-screen scroll can scroll the terminal.
bool IsPaintingTerminal();
// Paints the dirty cells (into the buffer sent at the end of the drawing).
void PaintPendingCells();
// Scrolls the terminal's part of the screen up by `lines` and marks the
// rows that scrolled into view dirty. Called after PaintPendingCells and
// the model's own scroll.
void ScrollTerminalUp(int lines);
// Sends a bell to the terminal, in order with the painting.
void RingTerminalBell();

#endif
