// CP437 glyphs as UTF-8 in fixed buffers (painting allocates nothing per
// cell), and the readable screen dump.
#include <cstdio>

#include "platform/host.h"
#include "platform/video.h"
#include "platform/video_state.h"

// Turns the screen model's character bytes into UTF-8 by the size of the code point, and writes
// the model out as glyph rows followed by attribute rows.
int Cp437ToUtf8(uint8_t ch, char* out) {
  const char32_t cp = Cp437Glyph(ch);  // below 0x10000 for every byte
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  // U+2588, for example, gives 0xE2 0x96 0x88.
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

void WriteScreenDump(FILE* out) {
  // Without this, a dump made before any other service would show the default mode instead of the
  // configured one.
  EnsureVideoReady();
  std::fprintf(out, "mode %u columns %u cursor %u,%u\n", video.mode, video.columns, video.cursorRow,
               video.cursorColumn);
  for (int row = 0; row < kVideoRows; ++row) {
    std::fprintf(out, "%02d |", row);
    for (int column = 0; column < video.columns; ++column) {
      char glyph[3];
      // The glyph is filled while the arguments are evaluated, so before fwrite reads it; the
      // returned length stands in for a terminator.
      std::fwrite(glyph, 1, Cp437ToUtf8(video.cells[row][column].ch, glyph), out);
    }
    std::fputs("|\n", out);
  }
  for (int row = 0; row < kVideoRows; ++row) {
    std::fprintf(out, "%02d", row);
    for (int column = 0; column < video.columns; ++column) {
      std::fprintf(out, " %02X", video.cells[row][column].attribute);
    }
    std::fputc('\n', out);
  }
}
