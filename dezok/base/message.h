// The message formatter through which all text of dezok reaches standard
// output.
//
// Output goes to DOS handle 1 in text mode (a line feed becomes carriage
// return and line feed). Outside data (names, comments, typed input) is only
// ever an argument of "%s", never part of a format.
#ifndef ZOK_DEZOK_BASE_MESSAGE_H
#define ZOK_DEZOK_BASE_MESSAGE_H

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
//   %#x %wx %^ %`   markers (x any letter): nothing printed, nothing taken.
// Output of any length is written whole; a failed write is ignored.
void ShowMessage(const char* format, ...);
// The text on a new line, printed literally ("\n%s").
void ShowError(const char* text);

#endif
