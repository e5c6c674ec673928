// The BIOS video services on the screen model. Every position is checked
// against the screen here, so no service writes outside the cells.
#include "platform/video.h"

#include <algorithm>

#include "platform/video_state.h"

VideoState video;

namespace {

constexpr int kLastRow = kVideoRows - 1;

int LastColumn() { return video.columns - 1; }

void SetCell(int row, int column, uint8_t ch, uint8_t attribute) {
  video.cells[row][column] = VideoCell{ch, attribute};
  MarkVideoDirty(row, column, column);
}

// Scrolls the model's window up; `lines` 0 or >= the height blanks it.
// A whole-screen scroll while painting a terminal scrolls the terminal too.
void ScrollWindow(int lines, uint8_t attribute, int top, int left, int bottom, int right, bool paint) {
  top = std::min(top, kLastRow);
  bottom = std::min(bottom, kLastRow);
  left = std::min(left, LastColumn());
  right = std::min(right, LastColumn());
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  const bool wholeScreen = top == 0 && bottom == kLastRow && left == 0 && right == LastColumn();
  const bool scrollTerminal = paint && wholeScreen && lines < height && IsPaintingTerminal();
  // The terminal must show the cells as they were before it scrolls them.
  if (scrollTerminal) PaintPendingCells();
  for (int row = top; row <= bottom; ++row) {
    const int from = row + lines;
    for (int column = left; column <= right; ++column) {
      video.cells[row][column] = from <= bottom ? video.cells[from][column] : VideoCell{' ', attribute};
    }
  }
  if (scrollTerminal) {
    ScrollTerminalUp(lines);
  } else if (paint) {
    for (int row = top; row <= bottom; ++row) MarkVideoDirty(row, left, right);
  }
}

// Line feed of the teletype: down a row, scrolling at the bottom with the
// attribute of the cell at the cursor, as the BIOS does.
void LineFeed(bool paint) {
  if (video.cursorRow < kLastRow) {
    ++video.cursorRow;
    return;
  }
  const uint8_t fill = video.cells[video.cursorRow][video.cursorColumn].attribute;
  ScrollWindow(1, fill, 0, 0, kLastRow, LastColumn(), paint);
}

// The teletype write; `paint` is false for text the terminal already shows.
void PutCell(uint8_t ch, bool paint);

void Teletype(uint8_t ch, bool paint) {
  switch (ch) {
    case 0x07:
      if (paint) RingTerminalBell();
      return;
    case 0x08:
      if (video.cursorColumn > 0) --video.cursorColumn;
      return;
    case 0x0D:
      video.cursorColumn = 0;
      return;
    case 0x0A:
      LineFeed(paint);
      return;
    default:
      break;
  }
  PutCell(ch, paint);
}

// The character at the cursor, which moves on (to the next line after the
// last column).
void PutCell(uint8_t ch, bool paint) {
  VideoCell& cell = video.cells[video.cursorRow][video.cursorColumn];
  cell.ch = ch;
  if (paint) MarkVideoDirty(video.cursorRow, video.cursorColumn, video.cursorColumn);
  if (video.cursorColumn < LastColumn()) {
    ++video.cursorColumn;
    return;
  }
  video.cursorColumn = 0;
  LineFeed(paint);
}

}  // namespace

void ClearVideoModel() {
  for (auto& row : video.cells) {
    for (auto& cell : row) cell = VideoCell{};
  }
  for (int row = 0; row < kVideoRows; ++row) {
    video.dirtyLeft[row] = 1;
    video.dirtyRight[row] = 0;
  }
}

void MarkVideoDirty(int row, int left, int right) {
  if (video.dirtyLeft[row] > video.dirtyRight[row]) {
    video.dirtyLeft[row] = static_cast<int16_t>(left);
    video.dirtyRight[row] = static_cast<int16_t>(right);
    return;
  }
  video.dirtyLeft[row] = static_cast<int16_t>(std::min<int>(video.dirtyLeft[row], left));
  video.dirtyRight[row] = static_cast<int16_t>(std::max<int>(video.dirtyRight[row], right));
}

uint8_t BiosGetVideoMode(uint8_t* columns) {
  EnsureVideoReady();
  if (columns != nullptr) *columns = video.columns;
  return video.mode;
}

void BiosGetCursor(uint8_t* row, uint8_t* column) {
  EnsureVideoReady();
  *row = video.cursorRow;
  *column = video.cursorColumn;
}

void BiosSetCursor(uint8_t row, uint8_t column) {
  EnsureVideoReady();
  video.cursorRow = static_cast<uint8_t>(std::min<int>(row, kLastRow));
  video.cursorColumn = static_cast<uint8_t>(std::min<int>(column, LastColumn()));
}

void BiosWriteCharAttribute(uint8_t ch, uint8_t attribute, uint16_t count) {
  EnsureVideoReady();
  int row = video.cursorRow;
  int column = video.cursorColumn;
  for (uint16_t n = 0; n < count && row <= kLastRow; ++n) {
    SetCell(row, column, ch, attribute);
    if (++column > LastColumn()) {
      column = 0;
      ++row;
    }
  }
}

void BiosTeletype(uint8_t ch) {
  EnsureVideoReady();
  Teletype(ch, true);
}

void BiosScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                  uint8_t right) {
  EnsureVideoReady();
  ScrollWindow(lines, attribute, top, left, bottom, right, true);
}

void EchoConsoleOutput(const void* data, uint32_t size) {
  EnsureVideoReady();
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < size; ++i) {
    if (bytes[i] == '\t') {
      do {
        Teletype(' ', false);
      } while (video.cursorColumn % 8 != 0);
    } else {
      Teletype(bytes[i], false);
    }
  }
}

void EchoConsoleGlyphs(const void* data, uint32_t size) {
  EnsureVideoReady();
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < size; ++i) PutCell(bytes[i], false);
}

VideoCell VideoCellAt(uint8_t row, uint8_t column) {
  EnsureVideoReady();
  if (row > kLastRow || column > LastColumn()) return VideoCell{};
  return video.cells[row][column];
}
