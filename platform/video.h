// The PC BIOS video services of the emulated machine, on display page 0 of
// a text screen of 25 rows.
//
// The screen is a cell model: a character byte (CP437) and an attribute per
// cell (bits 0-2 foreground, 3 bright, 4-6 background, 7 blink), and the
// cursor. The services change only the model and never touch a cell outside
// it: a cursor set outside the screen is kept on its last row or column.
//
// On a terminal the model stands for the terminal's visible rows from the
// top (the first 25; cells beyond the terminal's size are kept but not
// shown). Between BeginVideoDrawing and EndVideoDrawing the cells the
// services change are painted on the terminal, a changed region at a time,
// with sequences this layer makes itself from the cells (cursor moves, the
// 16 PC colours, bright and blink, CP437 glyphs as UTF-8); no byte of the
// drawn text reaches the terminal as a control byte. Painting ends with the
// terminal's colours reset and its cursor at the model's cursor, so text
// written to standard output afterwards goes on where the drawing ended.
//
// Settings of the emulated machine (read once, on first use):
//   ZOK_VIDEO_MODE=<n>      3 colour 80 columns (default), 7 monochrome 80
//                           columns, 1 colour 40 columns (0 and 2 are the
//                           grey forms of 1 and 3).
//   ZOK_VIDEO_TERMINAL=none Never paint a terminal, keep only the model.
//   ZOK_SCREEN_FILE=<path>  After each drawing, write the screen to this file
//                           in the form of WriteScreenDump.
// The terminal is the controlling terminal, used only when standard input,
// output or error is a terminal (so runs with redirected handles, such as
// tests, paint nothing).
#ifndef ZOK_PLATFORM_VIDEO_H
#define ZOK_PLATFORM_VIDEO_H

#include <cstdint>
#include <cstdio>

constexpr uint8_t kVideoRows = 25;
constexpr uint8_t kMaxVideoColumns = 80;
constexpr uint8_t kMonochromeMode = 7;

// ---- BIOS video services (interrupt 10h), page 0 ---------------------------

// Function 0Fh: the video mode; *columns gets the character columns.
uint8_t BiosGetVideoMode(uint8_t* columns);
// Function 03h and 02h: the cursor position, row 0 at the top.
void BiosGetCursor(uint8_t* row, uint8_t* column);
void BiosSetCursor(uint8_t row, uint8_t column);
// Function 09h: writes `ch` with `attribute` `count` times from the cursor
// on, row after row, without moving the cursor; stops at the screen's end.
void BiosWriteCharAttribute(uint8_t ch, uint8_t attribute, uint16_t count);
// Function 0Eh: writes `ch` at the cursor keeping the cell's attribute and
// moves on, wrapping at the row's end and scrolling at the bottom. Bell
// (0x07) beeps, backspace (0x08) moves left (not past column 0), carriage
// return (0x0D) goes to column 0, line feed (0x0A) down a row; every other
// byte is shown as its CP437 symbol.
void BiosTeletype(uint8_t ch);
// Function 06h: scrolls the window rows top..bottom, columns left..right
// (inclusive, cut to the screen) up by `lines`, filling with blanks of
// `attribute`; `lines` 0 or at least the window's height blanks it.
void BiosScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                  uint8_t right);

// ---- Drawing on the host ---------------------------------------------------

// Starts a drawing: on a terminal, finds the terminal's cursor again (it
// may have moved by text written to standard output).
void BeginVideoDrawing();
// Paints what changed since BeginVideoDrawing on the terminal, leaves its
// colours as they were and its cursor at the model's, and writes the
// screen file when one is set.
void EndVideoDrawing();
// Standard output shows on the screen: the platform passes every byte it
// writes to a standard handle that is the terminal, after translation, so
// that the model knows where the text stands. Acts as the DOS console does
// (tabs to the next multiple of 8); the terminal already shows the text, so
// nothing is painted.
void EchoConsoleOutput(const void* data, uint32_t size);
// The same for bytes drawn as glyphs: each byte takes one cell, none moves
// the cursor otherwise.
void EchoConsoleGlyphs(const void* data, uint32_t size);

// The UTF-8 form of the CP437 glyph of `ch` into `out` (at most 3 bytes, not
// terminated); returns its length. 0x00 shows as a space.
int Cp437ToUtf8(uint8_t ch, char* out);
// Writes the screen in a form a person and a test can read: a line
// "mode M columns C cursor R,C", then per row "RR |glyphs|" (columns cells,
// CP437 as UTF-8), then per row "RR attributes" with two hex digits a cell.
void WriteScreenDump(FILE* out);

// ---- Tests only ------------------------------------------------------------

struct VideoCell {
  uint8_t ch = ' ';
  uint8_t attribute = 0x07;
};
// The cell at row, column (a blank for a position outside the screen).
VideoCell VideoCellAt(uint8_t row, uint8_t column);
// A blank screen in `mode` with the cursor at 0,0 and no terminal; the
// settings are not read.
void ResetVideoForTests(uint8_t mode);
// Forgets the screen and reads the settings again, as at start.
void ReloadVideoSettingsForTests();
// Paints on `fd` as on a terminal of rows x columns; -1 detaches. With
// `askCursor` the next drawing asks the terminal for its cursor as on a
// real one; without, the terminal's cursor is taken to be the model's.
void AttachTerminalForTests(int fd, uint8_t rows, uint8_t columns, bool askCursor = false);

#endif
