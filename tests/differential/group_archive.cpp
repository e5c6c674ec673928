/*
 * Turns a generated group into a complete archive in memory. Each member's packed bytes are taken
 * over as they are, with the size and CRC computed from the expected output, so an extractor is
 * checked against the generator's data. Chosen members are then enciphered, and the writer lays
 * out the whole. Names and password are returned too, for the caller to extract and compare.
 */
#include "tests/differential/group_archive.h"

#include <zlib.h>

#include "tests/reference/reference.h"
#include "writer/writer.h"

GroupArchive BuildGroupArchive(const streamgen::Stream& stream, int cipher) {
  GroupArchive out;
  ArchiveLayout layout;
  const bool v15 = stream.version == 15;
  if (v15 && stream.members.size() > 1) layout.archiveFlags = ArchiveSolid;
  if (cipher != 0) {
    out.password = "Gen";
    // Varies with the group: three members and cipher 2 give 3 * 7 + 2, so "Gen23".
    out.password += std::to_string(stream.members.size() * 7 + static_cast<size_t>(cipher));
  }
  std::vector<WriterMember> members;
  for (size_t i = 0; i < stream.members.size(); ++i) {
    const streamgen::Member& g = stream.members[i];
    WriterMember m;
    m.name = "M";
    m.name += std::to_string(100 + i);
    m.name += ".BIN";
    m.prePacked = true;
    m.packed = g.packed;
    m.unpackedSize = static_cast<uint32_t>(g.expected.size());
    m.dataCrc = static_cast<uint32_t>(crc32(0, g.expected.data(), static_cast<uInt>(g.expected.size())));
    m.method = '3';
    m.neededVersion = v15 ? (cipher == 2 ? 13 : 15) : 20;
    m.dictionaryCode = stream.dictionaryCode;
    if (!v15 && g.solid) m.flags = FileSolid;
    const bool encipher = cipher != 0 && (v15 || i + 1 == stream.members.size());
    if (encipher) {
      zokref::CipherGeneration generation = zokref::CipherForVersion(m.neededVersion);
      // Rounds up to whole blocks: 33 bytes become 48, 32 stay 32.
      if (generation == zokref::CipherGeneration::kV20) m.packed.resize((m.packed.size() + 15) / 16 * 16, 0);
      m.packed = zokref::EncryptPacked(generation, out.password, m.packed);
      m.flags = static_cast<uint16_t>(m.flags | FileEncrypted);
      ++out.encipheredMembers;
    }
    out.names.push_back(m.name);
    members.push_back(std::move(m));
  }
  out.bytes = BuildArchive(layout, members);
  return out;
}
