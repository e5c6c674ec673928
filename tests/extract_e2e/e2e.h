// Helpers for running dezok's extraction commands on archives made by our
// writer, inside a ProgramDir.
#ifndef ZOK_TESTS_EXTRACT_E2E_E2E_H
#define ZOK_TESTS_EXTRACT_E2E_E2E_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/text.h"
#include "writer/writer.h"

// A member line as the loop shows it: the label, the name padded to 56.
inline std::string MemberLine(const std::string& label, const std::string& name, bool ok = true) {
  std::string padded = name;
  if (padded.size() < 56) padded.append(56 - padded.size(), ' ');
  return Crlf("\n " + label + padded + (ok ? " Ok" : ""));
}

inline std::string CreatingLine(const std::string& name) { return MemberLine("Creating    ", name, false); }

// Writes an archive of `members` (current format unless `layout` says
// otherwise) under `name`.
inline void WriteArchive(const ProgramDir& dir, const std::string& name, const std::vector<WriterMember>& members,
                         const ArchiveLayout& layout = ArchiveLayout{}) {
  const Bytes bytes = BuildArchive(layout, members);
  dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Whether the output holds `needle`; the failure shows both.
inline ::testing::AssertionResult Contains(const std::string& haystack, const std::string& needle) {
  if (haystack.find(needle) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing [" << needle << "] in [" << haystack << "]";
}

// Test names from a case table's `what` text: letters and digits kept,
// every other run of characters one underscore.
struct NameFromWhat {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name;
    for (const char* c = info.param.what; *c != '\0'; ++c) {
      const bool keep = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
      if (keep) {
        name += *c;
      } else if (!name.empty() && name.back() != '_') {
        name += '_';
      }
    }
    return name;
  }
};

#endif
