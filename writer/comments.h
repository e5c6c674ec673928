// Archive and file comments for our archive writer: stored or packed with
// either compressor, the old format's stored and packed-and-enciphered
// archive comments, and deliberate faults in them.
//
// The builders return the comment bytes exactly as they stand inside the
// main header or a file header; Set*Comment put them into an ArchiveLayout or
// a WriterMember (archiveCommentBytes, commentBytes), which the writer then
// places and counts in the header's size.
//
// Typical use:
//   CommentLayout c;
//   c.text = "Welcome\r\n";
//   c.method = '3';                 // packed
//   c.neededVersion = 15;           // with the version-1.5 compressor
//   SetArchiveComment(&layout, c);
#ifndef ZOK_WRITER_COMMENTS_H
#define ZOK_WRITER_COMMENTS_H

#include <cstdint>
#include <string>

#include "writer/writer.h"

struct CommentLayout {
  std::string text;
  // '0' stored; any other digit packed: neededVersion 15 and below with the
  // version-1.5 compressor, above 15 with the version-2.0 compressor at
  // level method - '0' (levels outside 1..5 use 3). The values are written
  // as given, so a method above '5' or a version outside 15..20 makes the
  // faults the reader must pass over.
  uint8_t method = '0';
  uint8_t neededVersion = 20;
  uint16_t flags = 0;  // the comment block's flags, unused by the reader
  // Faults: the header check does not match; textCheck does not match the
  // text (the text itself is sound).
  bool breakHeaderCheck = false;
  bool breakTextCheck = false;
  // The unpacked size written instead of the text's size (-1: the text's).
  int32_t unpackedSizeField = -1;
};

// Current format: the 13-byte comment block and its data.
Bytes BuildCommentBlock(const CommentLayout& comment);
// Old format, archive comment: a 16-bit size n and n bytes: the text, or
// (packed, method not '0') a 16-bit unpacked size and the version-1.5
// stream enciphered with the version-1.3 cipher and the old comment keys.
Bytes BuildOldArchiveComment(const CommentLayout& comment);
// Old format, file comment: a 16-bit size and the text, never packed.
Bytes BuildOldFileComment(const std::string& text);

// The packed form of `text` as a comment carries it (neither enciphered
// nor framed), by the rules of CommentLayout::method and neededVersion.
Bytes PackCommentText(const std::string& text, uint8_t method, uint8_t neededVersion);

// Puts the comment into the archive description for its format: archiveCommentBytes,
// ArchiveComment, and for a packed old-format comment ArchivePackedComment.
void SetArchiveComment(ArchiveLayout* layout, const CommentLayout& comment);
// Puts the file comment into the member (commentBytes) for `format`; the
// old format keeps only the text.
void SetFileComment(WriterMember* member, const CommentLayout& comment, WriterFormat format);

#endif
