// Archives around generated solid groups: each member stored pre-packed by
// our writer with the header values the generator's bytes call for, some of
// them enciphered by the reference cipher, so that `dezok x` both decrypts
// and decodes what no code of its own produced.
#ifndef ZOK_TESTS_DIFFERENTIAL_GROUP_ARCHIVE_H
#define ZOK_TESTS_DIFFERENTIAL_GROUP_ARCHIVE_H

#include <string>
#include <vector>

#include "tests/streamgen/streamgen.h"

struct GroupArchive {
  std::vector<uint8_t> bytes;
  std::vector<std::string> names;  // member names, in order
  std::string password;            // "" when no member is enciphered
  int encipheredMembers = 0;
};

// `cipher`: 0 none; otherwise the members get the cipher of their unpack
// version (a version-1.5 group is stored as version 13 for cipher 2, which
// selects the version-1.3 cipher). A version-2.0 group enciphers only its
// last member: the block cipher needs whole 16-byte blocks, and the zero
// bytes that fill the last block may be read as a trailing symbol, which
// only a later member could notice.
GroupArchive BuildGroupArchive(const streamgen::Stream& stream, int cipher);

#endif
