// The golden archives: small archives made once by our writer and kept in
// tests/golden/data, one per method and window and one encrypted member per
// cipher generation. Their expected contents (size, CRC-32 and a 64-bit
// FNV-1a hash per member) were computed from the committed files by the
// reference decoder and are written into golden_test.cpp; the tests hold
// dezok to them, so that a change to the decoder that the packer mirrors
// still shows.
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
#include "writer/writer.h"

// One archive of the set: its file name under tests/golden/data and the
// writer's input.
struct GoldenArchive {
  std::string fileName;
  ArchiveSpec spec;
  std::vector<WriterMember> members;
};
std::vector<GoldenArchive> GoldenArchives();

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
// The members of a current-format archive (single volume), in order.
std::vector<ArchivedMember> ReadArchivedMembers(const zokref::Bytes& archive);

// Decodes the members of an archive with the reference decoder the way the
// extractor goes through them: stored copies, version 1.5 (solid when the
// archive is solid and it is not the first packed member), version 2.0
// with the 64 KB window until a member asks for a larger one, then the large
// window for the rest; deciphered with `password` when encrypted.
std::vector<zokref::Bytes> ReferenceContents(const zokref::Bytes& archive, const std::string& password);

// 64-bit FNV-1a of the bytes.
uint64_t Fnv1a64(const zokref::Bytes& bytes);

#endif
