// Text helpers for DOS names: the name part of a path, its extension.
#ifndef ZOK_DEZOK_BASE_DOS_TEXT_H
#define ZOK_DEZOK_BASE_DOS_TEXT_H

// Just after the last "\", else after the first ":", else `path` itself.
const char* NamePartOf(const char* path);
char* NamePartOf(char* path);
// `name` is an 80-byte buffer. Replaces the text after the last "." of its
// last component (NamePartOf) with `extension`, or appends "."
// and `extension`; the result is cut to 79 characters.
void ReplaceExtension(char* name, const char* extension);

#endif
