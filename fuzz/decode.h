// The raw-stream decoder targets: one member of any declared size whose
// packed bytes are the fuzz input, tested (t) inside an archive written
// around it.
#ifndef ZOK_FUZZ_DECODE_H
#define ZOK_FUZZ_DECODE_H

#include "fuzz/fuzz.h"

// Input: the declared unpacked size (4 bytes, little-endian), then the
// packed stream.
inline void TestRawStream(const uint8_t* data, size_t size, uint8_t neededVersion, uint8_t dictionaryCode) {
  WriterMember m;
  m.name = "RAW.BIN";
  m.prePacked = true;
  m.unpackedSize = TakeLe32(&data, &size);
  m.packed.assign(data, data + size);
  m.method = '3';
  m.neededVersion = neededVersion;
  m.dictionaryCode = dictionaryCode;
  const Bytes archive = ArchiveAround({m}, false);
  WriteFuzzFile("FUZZ.ZOK", archive.data(), archive.size());
  RunDezokInProcess({"t", "FUZZ.ZOK"});
}

#endif
