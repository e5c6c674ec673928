// The ANSI interpreter: plain bytes, tabs, and the control sequences
// ESC [ n;n;... final.
#include "dezok/console/ansi.h"
#include "platform/video.h"

// Turns a byte stream into cursor moves, colour changes and drawn characters. RenderAnsi walks the
// text and hands each ESC '[' to ReadSequence, which stores the numbers here, lets ApplySequence
// act on the final character and returns where reading goes on. Everything else is drawn with the
// attribute that the last 'm' left in this shared state. The cursor itself is not kept here: it is
// asked from the video services whenever it is needed.
AnsiState ansiState;

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kTabWidth = 8;
constexpr uint8_t kDefaultAttribute = 0x07;
// The window 2J blanks, cut to the screen by the video services.
constexpr uint8_t kClearBottomRow = 25;
constexpr uint8_t kClearRightColumn = 80;

bool IsDigit(uint8_t ch) { return ch >= '0' && ch <= '9'; }

void MoveCursorBy(int rows, int columns) {
  uint8_t row = 0;
  uint8_t column = 0;
  BiosGetCursor(&row, &column);
  BiosSetCursor(static_cast<uint8_t>(row + rows), static_cast<uint8_t>(column + columns));
}

// Acts on the final character of a sequence; unknown ones do nothing.
void ApplySequence(uint8_t final) {
  AnsiState& s = ansiState;
  uint8_t row = 0;
  uint8_t column = 0;
  switch (final) {
    case 'H':
    case 'f':
      if (s.paramCount == 0) {
        BiosSetCursor(0, 0);
      } else {
        // Sequences count from 1 and the video services from 0: "5;10H" goes to row 4, column 9.
        // With "5H" the second number keeps its preset 1, giving column 0.
        BiosSetCursor(static_cast<uint8_t>(s.ansiParams[0] - 1), static_cast<uint8_t>(s.ansiParams[1] - 1));
      }
      break;
    case 'A':
      MoveCursorBy(-s.ansiParams[0], 0);
      break;
    case 'B':
      MoveCursorBy(s.ansiParams[0], 0);
      break;
    case 'C': {
      BiosGetCursor(&row, &column);
      const int last = s.screenColumns - 1;
      const int target = column + s.ansiParams[0];
      // Stops at the last column instead of wrapping: in 80 columns, 20 from column 70 ends at 79.
      BiosSetCursor(row, static_cast<uint8_t>(target > last ? last : target));
      break;
    }
    case 'D': {
      BiosGetCursor(&row, &column);
      const int target = column - s.ansiParams[0];
      BiosSetCursor(row, static_cast<uint8_t>(target < 0 ? 0 : target));
      break;
    }
    case 'J':
      // A bare "J" does nothing, because the preset parameter is 1.
      if (s.ansiParams[0] == 2) {
        BiosScrollUp(0, kDefaultAttribute, 0, 0, kClearBottomRow, kClearRightColumn);
        BiosSetCursor(0, 0);
      }
      break;
    case 'K':
      BiosGetCursor(&row, &column);
      if (column < s.screenColumns) {
        // Blanks from the cursor to the end of the row in the current colours; from column 70 of
        // 80 that is 10 cells. The cursor stays where it is.
        BiosWriteCharAttribute(' ', s.ansiAttribute, static_cast<uint16_t>(s.screenColumns - column));
      }
      break;
    case 's':
      BiosGetCursor(&s.savedRow, &s.savedColumn);
      break;
    case 'u':
      BiosSetCursor(s.savedRow, s.savedColumn);
      break;
    case 'm':
      for (uint16_t i = 0; i < s.paramCount; ++i) SetGraphicRendition(s.ansiParams[i]);
      break;
    default:
      break;
  }
}

// Reads the sequence whose ESC '[' is at text[at]; returns the index after
// it, or `size` when the text ends inside it (the sequence is dropped).
uint16_t ReadSequence(const uint8_t* text, uint16_t size, uint16_t at) {
  AnsiState& s = ansiState;
  at = static_cast<uint16_t>(at + 2);
  s.paramCount = 0;
  // Moves without a number go one step. The count stays 0, which is how 'H' tells "no numbers"
  // from "1;1".
  s.ansiParams[0] = 1;
  s.ansiParams[1] = 1;
  while (at < size && IsDigit(text[at])) {
    uint8_t number = 0;
    while (at < size && IsDigit(text[at])) {
      // Wraps at 256, so 300 is stored as 44.
      number = static_cast<uint8_t>(number * 10 + (text[at] - '0'));
      ++at;
    }
    if (s.paramCount >= kMaxAnsiParams) break;  // tenth number: dropped, the list ends
    s.ansiParams[s.paramCount++] = number;
    if (at < size && text[at] == ';') {
      ++at;
    } else {
      break;
    }
  }
  if (at >= size) return size;
  // Whatever byte stands here is taken as the final character and swallowed, even when it is
  // unknown.
  ApplySequence(text[at]);
  return static_cast<uint16_t>(at + 1);
}

}  // namespace

bool HasAnsiEscape(const uint8_t* text, uint16_t size) {
  if (size >= 0x8000) return false;  // negative on the 16-bit machine
  for (uint16_t i = 0; i + 1 < size; ++i) {
    if (text[i] == kEsc && text[i + 1] == '[') return true;
  }
  return false;
}

void RenderAnsi(const uint8_t* text, uint16_t size) {
  AnsiState& s = ansiState;
  BeginVideoDrawing();
  s.videoMode = BiosGetVideoMode(&s.screenColumns);
  s.ansiAttribute = kDefaultAttribute;
  s.savedRow = 0;
  s.savedColumn = 0;
  uint16_t at = 0;
  while (at < size) {
    const uint8_t ch = text[at];
    if (ch == kEsc && at + 1 < size && text[at + 1] == '[') {
      at = ReadSequence(text, size, at);
      continue;
    }
    if (ch == '\t') {
      uint8_t row = 0;
      uint8_t column = 0;
      BiosGetCursor(&row, &column);
      // Draws spaces up to the next multiple of 8, so they take the current background: 6 from
      // column 10, a full 8 from column 8.
      for (int n = kTabWidth - column % kTabWidth; n > 0; --n) PutAnsiChar(' ');
    } else {
      PutAnsiChar(ch);
    }
    ++at;
  }
  EndVideoDrawing();
}
