// The peer of a stored `dezok t`: one process that reads a file and computes
// its CRC-32, as a checking tool would. Prints the CRC of each file named.
//
//   bench_read_crc [--ours] FILE...
//
// Reads in pieces of 128 KiB; the CRC is zlib's crc32, or with --ours the
// CRC-32 dezok folds its data with.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dezok/integrity/crc32.h"

namespace {

constexpr size_t kPieceBytes = 128 * 1024;

}  // namespace

int main(int argc, char** argv) {
  bool ours = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--ours") == 0) {
    ours = true;
    first = 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: bench_read_crc [--ours] FILE...\n");
    return 2;
  }
  if (ours) InitCrcTable();
  std::vector<uint8_t> buffer(kPieceBytes);
  for (int i = first; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(argv[i]);
      return 1;
    }
    uint32_t zlibCrc = 0;
    uint32_t ownCrc = 0xFFFFFFFF;
    for (;;) {
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got < 0) {
        std::perror(argv[i]);
        return 1;
      }
      if (got == 0) break;
      if (ours) {
        // UpdateCrc32 takes at most 65,535 bytes a call.
        for (ssize_t at = 0; at < got; at += 65520) {
          const uint16_t n = static_cast<uint16_t>(got - at < 65520 ? got - at : 65520);
          ownCrc = UpdateCrc32(ownCrc, buffer.data() + at, n, ChecksumKind::kCrc32);
        }
      } else {
        zlibCrc = static_cast<uint32_t>(crc32(zlibCrc, buffer.data(), static_cast<uInt>(got)));
      }
    }
    close(fd);
    std::printf("%08x %s\n", ours ? ~ownCrc : zlibCrc, argv[i]);
  }
  return 0;
}
