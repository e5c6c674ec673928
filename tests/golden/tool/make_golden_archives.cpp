// Writes the golden archives into the folder given as the only argument
// (tests/golden/data in the source tree), and prints each member's size,
// CRC-32 and FNV-1a hash as the reference decoder reads them back from the
// written files: the lines golden_test.cpp holds dezok to.
//
// Run it only to make the set anew (for a new archive in the set); the
// committed files, not the writer of the day, are what the tests read.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/golden/golden_archives.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_golden_archives FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  for (const GoldenArchive& a : GoldenArchives()) {
    const std::string path = folder + "/" + a.fileName;
    if (!SaveBytes(BuildGolden(a), path)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::ifstream in(path, std::ios::binary);
    const zokref::Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const zokref::Bytes comment = ReferenceOldComment(written);
    if (!comment.empty())
      std::printf("    {\"%s\", \"%s\", %zu, 0x%08" PRIX32 ", 0x%016" PRIX64 "},\n", a.fileName.c_str(),
                  kCommentRow, comment.size(), zokref::Crc32(comment), Fnv1a64(comment));
    const zokref::Bytes record = ReferenceAuthenticityRecord(written);
    if (!record.empty())
      std::printf("    {\"%s\", \"%s\", %zu, 0x%08" PRIX32 ", 0x%016" PRIX64 "},\n", a.fileName.c_str(),
                  kAuthenticityRow, record.size(), zokref::Crc32(record), Fnv1a64(record));
    const std::vector<ArchivedMember> members = ReadArchivedMembers(written);
    const std::vector<zokref::Bytes> contents = ReferenceContents(written, "Golden key");
    for (size_t i = 0; i < contents.size(); ++i)
      std::printf("    {\"%s\", \"%s\", %zu, 0x%08" PRIX32 ", 0x%016" PRIX64 "},\n", a.fileName.c_str(),
                  members[i].name.c_str(), contents[i].size(), zokref::Crc32(contents[i]),
                  Fnv1a64(contents[i]));
  }
  return 0;
}
