// make_package ARCHIVE IM_PROGRAM: writes the packaged application's
// archive: the program IM as data\im.dat, its menu as data\menu.dat and the
// application's data files with the extensions the launcher deletes
// afterwards (hex, hog, inh, mod).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "writer/writer.h"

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
      StoredMember("data\\im.dat", im),
      StoredMember("data\\menu.dat", std::string("start\r\nhigh scores\r\nquit\r\n")),
      StoredMember("data\\title.hex", std::string("00 01 02 03 04 05 06 07\r\n")),
      StoredMember("data\\sprites.hog", sprites),
      StoredMember("data\\levels.inh", std::string("level 1\r\nlevel 2\r\nlevel 3\r\n")),
      StoredMember("data\\music.mod", music),
  };
  if (!SaveBytes(BuildArchive(ArchiveSpec{}, members), argv[1])) {
    std::fprintf(stderr, "make_package: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
