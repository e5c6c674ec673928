// The golden archives: small archives made once by our writer and kept in
// tests/golden/data, one per method and window, one encrypted member per
// cipher generation, an old-format archive with a packed comment, and two
// archives with authenticity information (record versions 0 and 20).
// Their expected contents (size, CRC-32 and a 64-bit FNV-1a hash per
// member) were computed from the committed files by the reference decoder
// and are written into golden_test.cpp; the tests hold dezok to them, so
// that a change to the decoder that the packer mirrors still shows.
//
// Also here: the member contents and writer settings the archives were
// made from, and a plain walk over an archive's blocks that finds each
// member's header fields and packed bytes (no project code involved).
#ifndef ZOK_TESTS_GOLDEN_GOLDEN_ARCHIVES_H
#define ZOK_TESTS_GOLDEN_GOLDEN_ARCHIVES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/reference/reference.h"
#include "writer/authenticity.h"
#include "writer/writer.h"

// One archive of the set: its file name under tests/golden/data and the
// writer's input.
struct GoldenArchive {
  std::string fileName;
  ArchiveLayout layout;
  std::vector<WriterMember> members;
  std::string packedComment;  // the text of a packed old-format archive comment
  bool signedArchive = false;  // with authenticity information `av` at the end
  AuthenticityLayout av;
};
std::vector<GoldenArchive> GoldenArchives();
// The archive's bytes as the writer makes them.
Bytes BuildGolden(const GoldenArchive& a);

// A member as stored: the header fields that decoding needs and its packed
// (possibly encrypted) bytes.
struct ArchivedMember {
  std::string name;
  uint16_t flags = 0;
  uint8_t neededVersion = 0;
  uint8_t method = 0;
  uint32_t unpackedSize = 0;
  uint32_t dataCrc = 0;
  zokref::Bytes packed;
};
// The members of an archive of either format (single volume), in order.
// For the old format, dataCrc is the 16-bit sum and method the digit of the
// method number.
std::vector<ArchivedMember> ReadArchivedMembers(const zokref::Bytes& archive);
// The packed archive comment of an old-format archive, decoded by the
// reference decoder; empty when there is none.
zokref::Bytes ReferenceOldComment(const zokref::Bytes& archive);

// Decodes the members of an archive with the reference decoder the way the
// extractor goes through them: stored copies, version 1.5 (solid when the
// archive is solid and it is not the first packed member), version 2.0
// with the 64 KB window until a member asks for a larger one, then the large
// window for the rest; deciphered with `password` when encrypted.
std::vector<zokref::Bytes> ReferenceContents(const zokref::Bytes& archive, const std::string& password);

// The names of the expectation rows of a packed old-format archive comment
// and of an authenticity record.
constexpr const char* kCommentRow = "(comment)";
constexpr const char* kAuthenticityRow = "(authenticity)";

// The deciphered, unpacked 305-byte authenticity record of a current-format
// archive, by the reference decoder; empty when there is none.
zokref::Bytes ReferenceAuthenticityRecord(const zokref::Bytes& archive);

// 64-bit FNV-1a of the bytes.
uint64_t Fnv1a64(const zokref::Bytes& bytes);

#endif
