// Shared pieces of the packer tests: a small directory tree of mixed files,
// the packer and dezok run on it, and the JSON listing parsed.
#ifndef ZOK_TESTS_PACKER_PACKER_FIXTURE_H
#define ZOK_TESTS_PACKER_PACKER_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/harness.h"

namespace packer_test {

using nlohmann::json;

// Text that compresses, with repeats at many distances.
inline std::string ProseText(size_t size, unsigned seed) {
  static const char* const kWords[] = {"archive ", "volume ", "member ", "header ", "window ",
                                       "packed ", "the ",     "of ",     "and\r\n",  "ZOK "};
  std::string out;
  unsigned state = seed * 2654435761u + 1;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    out += kWords[(state >> 16) % 10];
  }
  out.resize(size);
  return out;
}

// Bytes that do not compress.
inline std::string NoiseText(size_t size, unsigned seed) {
  std::string out(size, '\0');
  unsigned state = seed + 7;
  for (char& c : out) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

// TREE with files in three levels, an empty file and an empty folder.
inline std::map<std::string, std::string> MakeTree(const ProgramDir& dir) {
  const std::map<std::string, std::string> files = {
      {"TREE/README.TXT", ProseText(9000, 1)},
      {"TREE/EMPTY.DAT", ""},
      {"TREE/DOCS/GUIDE.TXT", ProseText(40000, 2)},
      {"TREE/DOCS/RAW.BIN", NoiseText(7000, 3)},
      {"TREE/DOCS/DEEP/TABLE.DAT", ProseText(3000, 4) + NoiseText(500, 5)},
  };
  for (const auto& [name, bytes] : files) dir.Write(name, bytes);
  dir.MakeDirectory("TREE/NONE");
  return files;
}

// Every regular file below `root` of the directory, by its path there.
inline std::map<std::string, std::string> ReadTree(const ProgramDir& dir, const std::string& root) {
  std::map<std::string, std::string> files;
  const std::filesystem::path base = dir.HostPath(root);
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[root + "/" + std::filesystem::relative(entry.path(), base).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// The documents of `zokpack list --json`, one per line; fails the test when
// a line does not parse.
inline std::vector<json> ParseDocuments(const std::string& out) {
  std::vector<json> documents;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    json document = json::parse(line, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << "not JSON: " << line;
    documents.push_back(document);
  }
  return documents;
}

inline json ListJson(const ProgramDir& dir, const std::string& archive) {
  const RunResult r = dir.Run("zokpack", {"list", "--json", archive});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  const std::vector<json> documents = ParseDocuments(r.out);
  if (documents.size() != 1) {
    ADD_FAILURE() << "expected one document: " << r.out;
    return json::object();
  }
  return documents[0];
}

}  // namespace packer_test

#endif
