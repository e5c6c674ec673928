// Shared pieces of the volume-set cases: sets from our writer placed in a
// program directory, member contents, and the lines dezok shows.
#ifndef ZOK_TESTS_VOLUMES_SETS_H
#define ZOK_TESTS_VOLUMES_SETS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "writer/volumes.h"
#include "writer/writer.h"

// `size` bytes from a fixed seed that no compressor can shrink.
inline Bytes NoiseBytes(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 23);
  }
  return out;
}

// Text-like bytes that compress, with enough variety to need many codes.
inline Bytes TextBytes(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"volume ", "member ", "split ", "archive ", "disk ",  "next ",
                                       "packed ", "window ", "stream ", "header ", "data\n", "of "};
  Bytes out;
  uint32_t x = seed + 7;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* word = kWords[(x >> 16) % 12];
    for (const char* c = word; *c != '\0' && out.size() < size; ++c) out.push_back(uint8_t(*c));
    if ((x >> 8) % 7 == 0) out.push_back(uint8_t('0' + (x >> 12) % 10));
  }
  return out;
}

inline std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Builds the set and writes each volume into `folder` of the directory
// ("" or e.g. "A/"); returns it.
inline VolumeSet PlaceSet(const ProgramDir& dir, const std::vector<WriterMember>& members, size_t capacity,
                          const std::string& firstName = "SET.ZOK", ArchiveSpec archive = ArchiveSpec{},
                          const std::string& folder = "") {
  VolumeSetSpec spec;
  spec.archive = archive;
  spec.firstName = firstName;
  spec.capacity = capacity;
  VolumeSet set = BuildVolumeSet(spec, members);
  for (size_t i = 0; i < set.names.size(); ++i) dir.Write(folder + set.names[i], AsText(set.volumes[i]));
  return set;
}

// The text as it reaches standard output: every line feed as CR LF.
inline std::string Screen(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// "\n <title> <name>\n" as shown, e.g. Title("Extracting from", "SET.ZOK").
inline std::string Title(const char* title, const std::string& name) {
  std::string text = "\n ";
  text.append(title).append(" ").append(name).append("\n");
  return Screen(text);
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "<label><name padded to 56>", as the member lines show it.
inline std::string MemberLine(const char* label, const std::string& name) {
  char line[160];
  std::snprintf(line, sizeof line, "%s%-56s", label, name.c_str());
  return line;
}

// Cases that run dezok; skipped while the program is not built.
struct VolumeCase : ::testing::Test {
  void SetUp() override {
    struct stat info;
    if (stat(ProgramPath("dezok").c_str(), &info) != 0) GTEST_SKIP() << "dezok is not built";
  }
  ProgramDir dir;
};

inline const std::string kBanner = Screen("\nDEZOK 2.04  Extractor for ZOK archives\n");

#endif
