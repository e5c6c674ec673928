// The comment reader: the input's bytes (after the first) are the comment
// data as it stands in a header, the archive's or, with bit 2 of the first
// byte, the first member's. Bits 0-1 pick the command: l, v or t.
#include "dezok/archive/format.h"
#include "fuzz/fuzz.h"

ZOK_FUZZ_TARGET(comments) {
  if (size == 0) return 0;
  const uint8_t options = TakeByte(&data, &size);
  ArchiveLayout layout;
  WriterMember member = StoredMember("A.TXT", "text with a comment");
  if (options & 4) {
    member.commentBytes.assign(data, data + size);
    member.flags |= FileComment;
  } else {
    layout.archiveCommentBytes.assign(data, data + size);
    layout.archiveFlags |= ArchiveComment;
  }
  const Bytes archive = BuildArchive(layout, {member, StoredMember("B.TXT", "after")});
  WriteFuzzFile("FUZZ.ZOK", archive.data(), archive.size());
  static const char* const kCommands[] = {"l", "v", "t", "t"};
  RunDezokInProcess({kCommands[options & 3], "FUZZ.ZOK"});
  return 0;
}
