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
#include "tests/support/sample_bytes.h"
#include "tests/support/text.h"
#include "writer/volumes.h"
#include "writer/writer.h"

inline std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Builds the set and writes each volume into `folder` of the directory
// ("" or e.g. "A/"); returns it.
inline VolumeSet PlaceSet(const ProgramDir& dir, const std::vector<WriterMember>& members, size_t capacity,
                          const std::string& firstName = "SET.ZOK", ArchiveLayout archive = ArchiveLayout{},
                          const std::string& folder = "") {
  VolumeSetLayout layout;
  layout.archive = archive;
  layout.firstName = firstName;
  layout.capacity = capacity;
  VolumeSet set = BuildVolumeSet(layout, members);
  for (size_t i = 0; i < set.names.size(); ++i) dir.Write(folder + set.names[i], AsText(set.volumes[i]));
  return set;
}

// "\n <title> <name>\n" as shown, e.g. Title("Extracting from", "SET.ZOK").
inline std::string Title(const char* title, const std::string& name) {
  std::string text = "\n ";
  text.append(title).append(" ").append(name).append("\n");
  return Crlf(text);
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

inline const std::string kBanner = Crlf("\nDEZOK 2.04  Extractor for ZOK archives\n");

#endif
