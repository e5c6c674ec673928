// Archive comments on the screen: a text without ESC '[' goes to standard
// output byte for byte; a text with it is drawn by a small ANSI interpreter
// through the PC's video services (platform/video.h), so its colours show
// whether standard output is redirected or not.
//
// Attributes use the PC text-mode layout: bits 0-2 foreground, bit 3 bright,
// bits 4-6 background, bit 7 blink.
#ifndef ZOK_DEZOK_CONSOLE_ANSI_H
#define ZOK_DEZOK_CONSOLE_ANSI_H

#include <cstdint>

// Most numeric parameters one control sequence keeps.
constexpr uint16_t kMaxAnsiParams = 9;

// The interpreter's state, set afresh by each RenderAnsi except the
// parameters beyond the first two, which keep what earlier sequences left.
struct AnsiState {
  uint8_t videoMode = 3;         // read from the video services at the start; 7 monochrome
  uint8_t screenColumns = 80;    // columns of that mode
  uint8_t ansiAttribute = 0x07;  // attribute of the next characters
  uint8_t savedRow = 0;          // position kept by 's'
  uint8_t savedColumn = 0;
  uint8_t ansiParams[kMaxAnsiParams] = {};  // numbers of the sequence being read, modulo 256
  uint16_t paramCount = 0;                  // how many of them it stored, 0..9
};
extern AnsiState ansiState;
inline void ResetAnsiState() { ansiState = AnsiState{}; }

// Shows a comment: cut at the first Ctrl-Z (0x1A); nothing with c- or when
// empty; drawn when it holds ESC '[', else written to standard output
// unchanged. Sizes of 32,768 bytes or more count as negative, as on the
// 16-bit machine, so such texts are always written plainly.
void ShowCommentText(const uint8_t* text, uint16_t size);
// True when ESC (0x1B) is directly followed by '[' somewhere in the text.
bool HasAnsiEscape(const uint8_t* text, uint16_t size);
// Draws the text. Malformed sequences are dropped or shown, never fatal; a
// sequence cut off by the end of the text is dropped.
void RenderAnsi(const uint8_t* text, uint16_t size);
// Applies one parameter of ESC [ ... m to ansiAttribute.
void SetGraphicRendition(uint8_t value);
// Draws one character with ansiAttribute (control characters as a teletype
// only), folded to light grey on black in the monochrome mode.
void PutAnsiChar(uint8_t ch);

#endif
