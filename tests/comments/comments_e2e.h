// Shared pieces of the comment tests: archives from our writer with one
// member and the comment under test, and dezok's output split into what
// precedes the title line and what follows it.
#ifndef ZOK_TESTS_COMMENTS_COMMENTS_E2E_H
#define ZOK_TESTS_COMMENTS_COMMENTS_E2E_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/text.h"
#include "writer/comments.h"
#include "writer/writer.h"

namespace comments_test {

inline void Save(const ProgramDir& dir, const std::string& name, const Bytes& bytes) {
  dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

// What follows dezok's banner line.
inline std::string AfterBanner(const RunResult& r) {
  const std::string bannerStart = "\r\nDEZOK 2.04";
  EXPECT_EQ(r.out.substr(0, bannerStart.size()), bannerStart) << r.out;
  const size_t lineEnd = r.out.find("\r\n", 2);
  return lineEnd == std::string::npos ? r.out : r.out.substr(lineEnd + 2);
}

struct Split {
  std::string beforeTitle;  // the comment's output
  std::string fromTitle;    // the title line and everything after it
};

// Splits the output at `title` (e.g. "\r\n Archive A.ZOK").
inline Split SplitAt(const std::string& out, const std::string& title) {
  const size_t at = out.find(title);
  if (at == std::string::npos) return Split{out, ""};
  return Split{out.substr(0, at), out.substr(at)};
}

inline RunResult RunDezok(const ProgramDir& dir, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {}) {
  RunOptions options;
  options.args = args;
  options.env = env;
  options.killAfterSeconds = 60;
  return dir.Run("dezok", options);
}

// A one-member archive of `format` whose archive comment is `comment`.
inline Bytes WithArchiveComment(WriterFormat format, const CommentLayout& comment,
                                const std::vector<WriterMember>& members = {StoredMember("A.TXT", "alpha")}) {
  ArchiveLayout layout;
  layout.format = format;
  SetArchiveComment(&layout, comment);
  return BuildArchive(layout, members);
}

inline CommentLayout Comment(const std::string& text, uint8_t method = '0', uint8_t version = 20) {
  CommentLayout c;
  c.text = text;
  c.method = method;
  c.neededVersion = version;
  return c;
}

}  // namespace comments_test

#endif
