// `dezok x -y` of an archive holding one member whose packed bytes a test
// made by hand (method 3, stored as OUT.BIN), in a folder of its own.
#ifndef ZOK_TESTS_SUPPORT_PACKED_MEMBER_H
#define ZOK_TESTS_SUPPORT_PACKED_MEMBER_H

#include <cstdint>
#include <string>

#include "tests/support/harness.h"
#include "writer/writer.h"

struct PackedMemberRun {
  RunResult run;
  std::string out;  // OUT.BIN as dezok wrote it
};

inline PackedMemberRun ExtractPackedMember(const Bytes& packed, uint32_t unpackedSize, uint32_t dataCrc,
                                           uint8_t neededVersion, uint8_t dictionaryCode = 0) {
  WriterMember m;
  m.name = "OUT.BIN";
  m.prePacked = true;
  m.packed = packed;
  m.unpackedSize = unpackedSize;
  m.dataCrc = dataCrc;
  m.method = '3';
  m.neededVersion = neededVersion;
  m.dictionaryCode = dictionaryCode;
  const Bytes archive = BuildArchive(ArchiveLayout{}, {m});
  ProgramDir dir;
  dir.Write("A.ZOK", std::string(archive.begin(), archive.end()));
  PackedMemberRun r;
  r.run = dir.Run("dezok", {"x", "-y", "a.zok"});
  r.out = dir.Read("OUT.BIN");
  return r;
}

#endif  // ZOK_TESTS_SUPPORT_PACKED_MEMBER_H
