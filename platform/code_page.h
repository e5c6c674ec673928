// Code page 437, the character set of DOS names and screen text, and its
// conversion to Unicode for the host.
#ifndef ZOK_PLATFORM_CODE_PAGE_H
#define ZOK_PLATFORM_CODE_PAGE_H

#include <cstdint>
#include <string>

// The Unicode character that a DOS screen shows for byte b (0x00 as a
// space, 0x01-0x1F and 0x7F as their glyphs).
char32_t Cp437Glyph(uint8_t b);
// Appends the UTF-8 form of `c`.
void AppendUtf8(std::string* out, char32_t c);

#endif
