// Solid sequences: up to six members that switch decoder version, window and
// the solid flag between them, tested (t) as one solid archive.
//
// Input per member: a control byte (bit 0: version 2.0 instead of 1.5, bits
// 1-3: dictionary code modulo 5, bit 4: the member's solid flag), the
// declared size (4 bytes), the packed length (2 bytes) and the packed bytes.
#include "dezok/archive/format.h"
#include "fuzz/fuzz.h"

ZOK_FUZZ_TARGET(solid) {
  std::vector<WriterMember> members;
  while (size > 0 && members.size() < 6) {
    const uint8_t control = TakeByte(&data, &size);
    WriterMember m;
    m.name = "M";
    m.name += static_cast<char>('0' + members.size());
    m.prePacked = true;
    m.method = '3';
    m.neededVersion = (control & 1) ? 20 : 15;
    m.dictionaryCode = static_cast<uint8_t>(((control >> 1) & 7) % 5);
    if (control & 0x10) m.flags = FileSolid;
    m.unpackedSize = TakeLe32(&data, &size);
    size_t length = TakeByte(&data, &size);
    length |= size_t{TakeByte(&data, &size)} << 8;
    if (length > size) length = size;
    m.packed.assign(data, data + length);
    data += length;
    size -= length;
    members.push_back(m);
  }
  if (members.empty()) return 0;
  const Bytes archive = ArchiveAround(members, true);
  WriteFuzzFile("FUZZ.ZOK", archive.data(), archive.size());
  RunDezokInProcess({"t", "FUZZ.ZOK"});
  return 0;
}
