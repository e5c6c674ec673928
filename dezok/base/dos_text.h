// Text helpers for DOS names and switches: case, wildcards, copies cut to
// a field, the name part of a path and its extension. Case is ASCII case:
// a-z equal A-Z, every other byte compares exactly.
#ifndef ZOK_DEZOK_BASE_DOS_TEXT_H
#define ZOK_DEZOK_BASE_DOS_TEXT_H

#include <cstddef>

// `c` with a-z turned into A-Z.
char AsciiUpper(char c);
// Upper-cases `text` in place (AsciiUpper).
void UpperInPlace(char* text);
// The same text but for the case of a-z.
bool EqualIgnoringCase(const char* a, const char* b);
// `text` begins with `prefix`, but for the case of a-z.
bool IsPrefixIgnoringCase(const char* prefix, const char* text);
// `text` holds "*" or "?".
bool HasWildcard(const char* text);
// Copies at most `limit` characters of `src` and a zero into `dest`.
void CopyCut(char* dest, const char* src, size_t limit);

// Steps a volume's extension (the text after the "." of its name part,
// zero-terminated, in a buffer with room for 3 characters and the zero)
// to the next volume's, in place: an empty one or EXE (any case) becomes
// "ZOK" and then "Z00"; two digits after the first character count up by
// one with carry (Z09 -> Z10, Z99 -> [00, 999 -> A00), the characters
// after the third staying; anything else keeps its first character and
// "00" follows. The extractor and the packer both name volumes with it.
void NextVolumeExtension(char* extension);

// Just after the last "\", else after the first ":", else `path` itself.
const char* NamePartOf(const char* path);
char* NamePartOf(char* path);
// `name` is an 80-byte buffer. Replaces the text after the last "." of its
// last component (NamePartOf) with `extension`, or appends "."
// and `extension`; the result is cut to 79 characters.
void ReplaceExtension(char* name, const char* extension);

#endif
