// Shared pieces of the authenticity cases: signed archives from our writer,
// and the whole output dezok shows for them, built from the fixed lines of
// each command with the opening and closing authenticity texts put in
// where they belong.
#ifndef ZOK_TESTS_AUTHENTICITY_AV_SUPPORT_H
#define ZOK_TESTS_AUTHENTICITY_AV_SUPPORT_H

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/text.h"
#include "writer/authenticity.h"
#include "writer/volumes.h"
#include "writer/writer.h"

inline std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Opening texts (report 1).
inline const std::string kOpenOk = "\n\n Verifying authenticity information ...  Ok\n";
inline const std::string kOpenFailed = "\n\n Verifying authenticity information ...  Failed\n";
inline const std::string kOpenUnknown = "\nUnknown authenticity information format";
inline const std::string kOpenCorrupt = "\nAuthenticity information corrupt";
// Both calls under lowMemory.
inline const std::string kLowMemory = "\nNot enough memory to read authenticity information\n";

// The closing text (report 0) of a verified record.
inline std::string Closing(const std::string& archiveText, bool modified, const std::string& timeText,
                           const std::string& creatorText) {
  return "\n\n Archive " + archiveText + "\n " + (modified ? "modified" : "created") + " at " + timeText +
         "\n by " + creatorText + "\n";
}
inline std::string Closing(const AuthenticityLayout& av) {
  return Closing(av.archiveText, av.modified, av.timeText, av.creatorText);
}

// The one member of the plain cases, and its lines.
inline const std::string kMemberText = "hello, signed world\n";
inline WriterMember TheMember() { return StoredMember("A.TXT", kMemberText); }

inline std::string Pad56(const std::string& name) {
  char line[80];
  std::snprintf(line, sizeof line, "%-56s", name.c_str());
  return line;
}

// The whole output of `command` (l, v, x or t) on an archive `name` holding
// TheMember(), with `open` after the title's authenticity call and `close`
// after the members. `title` is the listing's title word(s).
inline std::string WholeOutput(char command, const std::string& name, const std::string& open,
                               const std::string& close, const std::string& title = "Archive") {
  const std::string rule(78, '-');
  const std::string columns = "      Size   Packed  Ratio   Date   Time  Attr   CRC-32   Meth Ver\n";
  const std::string numbers = "       20       20  100%  03-05-98 14:07 .....A A72A4328  m0a 2.0";
  std::string out = "\nDEZOK 2.04  Extractor for ZOK archives\n" + open;
  switch (command) {
    case 'l':
      out += "\n " + title + " " + name + "\n\n Name       " + columns + rule + "\n A.TXT       " + numbers +
             "\n" + rule + "\n    1               20       20  100%\n" + close + "\n";
      break;
    case 'v':
      out += "\n " + title + " " + name + "\n\n Pathname/Comment\n            " + columns + rule +
             "\n A.TXT\n             " + numbers + "\n" + rule + "\n    1               20       20  100%\n" +
             close + "\n";
      break;
    case 'x':
      out += "\n Extracting from " + name + "\n\n Extracting  " + Pad56("A.TXT") + " Ok" + close + "\n All OK\n";
      break;
    case 't':
      out += "\n Testing archive " + name + "\n\n Testing     " + Pad56("A.TXT") + " Ok" + close + "\n All OK\n";
      break;
  }
  return Crlf(out);
}

// Cases that run dezok; skipped while the program is not built.
struct AvCase : ::testing::Test {
  void SetUp() override {
    struct stat info;
    if (stat(ProgramPath("dezok").c_str(), &info) != 0) GTEST_SKIP() << "dezok is not built";
  }
  void Save(const std::string& name, const Bytes& bytes) const { dir.Write(name, AsText(bytes)); }
  RunResult Dezok(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const {
    RunOptions options;
    options.args = args;
    options.env = env;
    return dir.Run("dezok", options);
  }
  ProgramDir dir;
};

// An archive of `members` signed as `av` says (not signed when `sign` is
// false), behind `module` when it is not empty.
inline Bytes SignedArchive(const AuthenticityLayout& av, bool sign = true,
                           const std::vector<WriterMember>& members = {TheMember()}, const Bytes& module = {}) {
  ArchiveLayout layout;
  layout.sfxModule = module;
  ArchiveImage image;
  BeginArchive(&image, layout);
  for (const WriterMember& m : members) AddMember(&image, m);
  if (sign) SignArchive(&image, av);
  return image.bytes;
}

#endif
