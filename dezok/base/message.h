// The message formatter through which all text of dezok reaches standard
// output.
//
// Output goes to DOS handle 1 in text mode (a line feed becomes carriage
// return and line feed). Outside data (names, comments, typed input) is only
// ever an argument of "%s", never part of a format (AppendNameToFormat puts
// one into a format safely). On the console the control bytes and DEL of a
// "%s" argument are drawn as their glyphs (DosWriteGlyphs), so that a name
// cannot move the cursor or ring the bell; the format's own line feeds,
// carriage returns, backspaces and bells act as always.
#ifndef ZOK_DEZOK_BASE_MESSAGE_H
#define ZOK_DEZOK_BASE_MESSAGE_H

#include <cstddef>

// Formats and writes. Besides "%%" the format elements are:
//   %d %u %x %X %c  with flags, width, precision: a 16-bit value, passed as
//                   an int (the value is taken modulo 2^16, as the 16-bit
//                   machine does);
//   %ld %lu %lx %lX the same for a 32-bit value, passed as int32_t or
//                   uint32_t (never long: it is 64 bits on the host);
//   %s              with flags, width, precision: a text;
//   %$              a character and a count (two ints): the character
//                   repeated count times;
//   %~              two ints, nothing printed;
//   %#x %wx %^ %`   markers (x any letter): nothing printed, nothing taken;
//   % and a control byte  that byte, drawn as its glyph (AppendNameToFormat).
// Output of any length is written whole; a failed write is ignored.
void ShowMessage(const char* format, ...);
// The text on a new line, printed literally ("\n%s").
void ShowError(const char* text);
// Appends `name` to the format `line` (`capacity` bytes in all) so that
// ShowMessage shows it as the argument of a "%s" would be: every "%"
// doubled, and every control byte marked ("%" before it) to be drawn as
// its glyph on the console. For the lines of a message block, which take
// no arguments.
void AppendNameToFormat(char* line, size_t capacity, const char* name);

#endif
