// make_package ARCHIVE IM_PROGRAM: writes the packaged application's
// archive: the program IM as data\im.dat, its menu as data\menu.dat and the
// application's data files with the extensions the launcher deletes
// afterwards (hex, hog, inh, mod), each packed with our compressor.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "writer/compress_v20.h"
#include "writer/writer.h"

namespace {

// A member packed with the version-2.0 compressor (64 KB window).
WriterMember PackedMember(const std::string& name, const Bytes& data) {
  WriterMember m;
  m.name = name;
  m.prePacked = true;
  m.packed = CompressV20(data.data(), data.size(), CompressV20Options{});
  m.unpackedSize = static_cast<uint32_t>(data.size());
  m.dataCrc = FormatCrc32(data.data(), data.size());
  m.method = '3';
  m.neededVersion = 20;
  return m;
}

WriterMember PackedMember(const std::string& name, const std::string& text) {
  return PackedMember(name, Bytes(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_package ARCHIVE IM_PROGRAM\n");
    return 2;
  }
  std::ifstream program(argv[2], std::ios::binary);
  if (!program) {
    std::fprintf(stderr, "make_package: cannot read %s\n", argv[2]);
    return 1;
  }
  const Bytes im((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());

  std::string sprites;
  for (int i = 0; i < 4096; ++i) sprites += static_cast<char>((i * 7) & 0x3F);
  std::string music;
  for (int i = 0; i < 64; ++i) music += "C-4 E-4 G-4 C-5 ";

  const std::vector<WriterMember> members = {
      DirectoryMember("data"),
      PackedMember("data\\im.dat", im),
      PackedMember("data\\menu.dat", std::string("start\r\nhigh scores\r\nquit\r\n")),
      PackedMember("data\\title.hex", std::string("00 01 02 03 04 05 06 07\r\n")),
      PackedMember("data\\sprites.hog", sprites),
      PackedMember("data\\levels.inh", std::string("level 1\r\nlevel 2\r\nlevel 3\r\n")),
      PackedMember("data\\music.mod", music),
  };
  if (!SaveBytes(BuildArchive(ArchiveLayout{}, members), argv[1])) {
    std::fprintf(stderr, "make_package: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
