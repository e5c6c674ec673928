// Inputs the format cannot hold or the system will not give: each one is
// named in a warning and left out or changed, the rest of the run goes
// on, the exit status says so, and dezok restores exactly what was kept.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/packer/child_run.h"
#include "tests/packer/packer_fixture.h"

namespace {

using namespace packer_test;
namespace fs = std::filesystem;

// The target goes into the link as given, so a relative one such as ".." resolves from the folder
// that holds the link; only the name is mapped below the test directory. The target need not
// exist, which the dangling and looping cases rely on. A failure throws, since no error_code is
// passed.
void Link(const ProgramDir& dir, const std::string& target, const std::string& name) {
  fs::create_symlink(target, dir.HostPath(name));
}

// Dates the file at noon on 15 June of the year. The middle of the year keeps the year the same in
// any time zone, so the cases can go by the year alone.
void SetTime(const ProgramDir& dir, const std::string& name, int year) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = 5;
  t.tm_mday = 15;
  t.tm_hour = 12;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  // last_write_time takes a file_clock time, whose epoch need not be that of time_t, so the value
  // is converted through system_clock rather than used as a count.
  const auto stamp = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when));
  fs::last_write_time(dir.HostPath(name), stamp);
}

// Gives the year of the modification time, or 0 when the file cannot be read by stat, which
// matches no expected year. The year is taken in local time: in a zone west of UTC, 2107-12-31
// 23:59:58 is already 2108 in UTC.
int YearOf(const ProgramDir& dir, const std::string& name) {
  struct stat st {};
  if (stat(dir.HostPath(name).c_str(), &st) != 0) return 0;
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  return local.tm_year + 1900;
}

// One row of the table: make builds the input, options go before the fixed arguments, and the
// other fields are what the run must give. The keys of restored begin with "OUT/", which the loop
// strips, and keep.txt is left out of them because the loop adds it.
struct HostileCase {
  const char* title;
  std::function<void(const ProgramDir&)> make;  // puts things into IN beside IN/keep.txt
  std::vector<std::string> options;
  std::string warning;  // a part of the warning ("" for none)
  // Exit status expected of zokpack, not of dezok: 1 in the rows where something is skipped or
  // changed, 0 where the input is stored whole.
  int status;
  // Every file dezok restores below OUT/IN, with its bytes.
  std::map<std::string, std::string> restored;
  // Runs after the extraction, so it sees the files dezok restored and not the ones make created.
  // Rows that leave it null skip it.
  std::function<void(const ProgramDir&)> check = nullptr;
};

// Each row is packed, its messages checked, its input deleted and the archive extracted in the
// same place, so what stands in IN at the end can only have come from the archive.
TEST(PackerHostileInputs, EachIsNamedAndTheRestIsPacked) {
  const std::string keep = "kept";
  const std::vector<HostileCase> cases = {
      {"dangling link", [](const ProgramDir& d) { Link(d, "nowhere", "IN/dangling"); }, {},
       "cannot read '", 1, {}, [](const ProgramDir& d) { EXPECT_FALSE(d.Exists("IN/dangling")); }},
      {"link loop", [](const ProgramDir& d) { Link(d, "b", "IN/a"); Link(d, "a", "IN/b"); }, {},
       "'IN/a': Too many levels of symbolic links; skipped", 1, {}},
      {"link to a file: its data under the link's name",
       [](const ProgramDir& d) {
         // ELSEWHERE lies beside IN and is not named to zokpack, so its data can reach the archive
         // only through the link.
         d.Write("ELSEWHERE/real.txt", "target data");
         Link(d, d.HostPath("ELSEWHERE/real.txt"), "IN/alias.txt");
       },
       {}, "", 0, {{"OUT/IN/alias.txt", "target data"}}},
      {"link to a folder", [](const ProgramDir& d) { d.Write("ELSEWHERE/f.txt", "f"); Link(d, d.HostPath("ELSEWHERE"), "IN/dirlink"); },
       {}, "'IN/dirlink' is a link to a folder; skipped", 1, {}},
      {"link to a folder, followed",
       [](const ProgramDir& d) { d.Write("ELSEWHERE/f.txt", "f"); Link(d, d.HostPath("ELSEWHERE"), "IN/dirlink"); },
       {"--follow-folder-links"}, "", 0, {{"OUT/IN/dirlink/f.txt", "f"}}},
      {"link back to its own folder, followed", [](const ProgramDir& d) { Link(d, "..", "IN/up"); d.MakeDirectory("IN/sub"); Link(d, "..", "IN/sub/again"); },
       {"--follow-folder-links"}, "leads to a folder already packed; skipped", 1, {}},
      {"FIFO", [](const ProgramDir& d) { ASSERT_EQ(mkfifo(d.HostPath("IN/pipe").c_str(), 0644), 0); }, {},
       "'IN/pipe' is a FIFO, which an archive cannot hold; skipped", 1, {}},
      {"socket",
       [](const ProgramDir& d) {
         // Binding the socket is what creates its entry in the file system.
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = d.HostPath("IN/sock");
         // Strictly less, so that a zero byte is left after the path. A failed ASSERT in these
         // lambdas leaves only the lambda; the loop still runs the packer on what was made.
         ASSERT_LT(path.size(), sizeof address.sun_path);
         // copy writes no terminator; the zeroed address supplies it.
         path.copy(address.sun_path, path.size());
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         // Closing frees the descriptor but leaves the name on disk, so the packer still meets a
         // socket there.
         close(s);
       },
       {}, "'IN/sock' is a socket, which an archive cannot hold; skipped", 1, {}},
      {"2 GiB sparse file", [](const ProgramDir& d) { d.Write("IN/huge.img", ""); fs::resize_file(d.HostPath("IN/huge.img"), uint64_t{1} << 31); },
       {}, "'IN/huge.img' is 2 GiB or larger, more than dezok reads in a member; skipped", 1, {}},
      {"stored name of 79 bytes kept, of 80 refused",
       [](const ProgramDir& d) {
         // The stored name begins with the three bytes "IN\", so 76 letters make 79 bytes, the
         // longest kept, and the 77 on the next line make 80.
         d.Write("IN/" + std::string(79 - 3, 'k'), "79");
         d.Write("IN/" + std::string(80 - 3, 'r'), "80");
       },
       {}, "the stored name is longer than 79 bytes; skipped", 1, {{"OUT/IN/" + std::string(76, 'k'), "79"}}},
      {"DOS device names", [](const ProgramDir& d) { d.Write("IN/nul.txt", "n"); d.Write("IN/Com1", "c"); d.Write("IN/clock$.x.y", "k"); d.Write("IN/com5", "5"); },
       {}, "holds the DOS device name 'nul.txt'; skipped", 1, {{"OUT/IN/com5", "5"}},
       nullptr},
      {"UTF-8 name with a code page 437 form", [](const ProgramDir& d) { d.Write("IN/Grüße.txt", "g"); }, {}, "", 0,
       {{"OUT/IN/Grüße.txt", "g"}}},
      {"UTF-8 name without one", [](const ProgramDir& d) { d.Write("IN/日本€.txt", "j"); }, {},
       "stored as 'IN\\___.txt' (characters without a code page 437 form replaced by '_')", 1, {{"OUT/IN/___.txt", "j"}}},
      {"':' and the other characters a DOS name cannot hold",
       [](const ProgramDir& d) { d.Write("IN/Dpkg::Changelog.3pm", "c"); d.Write("IN/a*b?\"<>|\t.txt", "x"); }, {},
       "stored as 'IN\\Dpkg__Changelog.3pm' (characters a DOS name cannot hold replaced by '_')", 1,
       {{"OUT/IN/Dpkg__Changelog.3pm", "c"}, {"OUT/IN/a_b______.txt", "x"}}},
      {"control characters: replaced in the name, escaped in the warning",
       [](const ProgramDir& d) { d.Write("IN/nl\nx\x1b[31m\x7f", "e"); }, {},
       "zokpack: 'IN/nl\\nx\\x1B[31m\\x7F': stored as 'IN\\nl_x_[31m_' (characters a DOS name cannot hold", 1,
       {{"OUT/IN/nl_x_[31m_", "e"}}},
      {"bytes that are not UTF-8", [](const ProgramDir& d) { d.Write("IN/bad\xff\xc3name", "b"); }, {},
       "(bytes that are not UTF-8 replaced by '_')", 1, {{"OUT/IN/bad__name", "b"}}},
      {"names differing in case only: the first kept",
       [](const ProgramDir& d) { d.Write("IN/README", "upper"); d.Write("IN/readme", "lower"); }, {},
       "the stored name 'IN\\readme' is that of '", 1, {{"OUT/IN/README", "upper"}}},
      {"time in 1970", [](const ProgramDir& d) { d.Write("IN/old.txt", "o"); SetTime(d, "IN/old.txt", 1970); }, {},
       "'IN/old.txt': modification time outside 1980 to 2107; stored as 1980-01-01 00:00:00", 1, {{"OUT/IN/old.txt", "o"}},
       [](const ProgramDir& d) { EXPECT_EQ(YearOf(d, "IN/old.txt"), 1980); }},
      {"time in 2150", [](const ProgramDir& d) { d.Write("IN/new.txt", "n"); SetTime(d, "IN/new.txt", 2150); }, {},
       "'IN/new.txt': modification time outside 1980 to 2107; stored as 2107-12-31 23:59:58", 1, {{"OUT/IN/new.txt", "n"}},
       [](const ProgramDir& d) { EXPECT_EQ(YearOf(d, "IN/new.txt"), 2107); }},
  };
  // A fresh directory per row keeps files and archives of one case out of the next.
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.title);
    ProgramDir dir;
    // Written before make runs, because creating a link or a FIFO does not create the folder IN it
    // goes into.
    dir.Write("IN/keep.txt", keep);
    c.make(dir);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-m3", "OUT.ZOK", "IN"});
    const RunResult packed = dir.Run("zokpack", args);
    EXPECT_EQ(packed.status, c.status) << packed.err;
    // One line per message, nothing a terminal would act on.
    for (size_t at = 0; at < packed.err.size(); at = packed.err.find('\n', at) + 1) {
      // The prefix "zokpack: " is 9 bytes long. A line feed copied raw from a file name would
      // start a line without it and fail here.
      EXPECT_EQ(packed.err.compare(at, 9, "zokpack: "), 0) << packed.err.substr(at);
      // Without this break a last line lacking its line feed would make the step compute npos + 1,
      // which wraps to 0, and the loop would start over for ever.
      if (packed.err.find('\n', at) == std::string::npos) break;
    }
    for (const char ch : packed.err) {
      // The cast matters where char is signed: the bytes of a UTF-8 name, 0x80 and up, would be
      // negative and fail the comparison with 0x20.
      EXPECT_TRUE(ch == '\n' || (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F)) << packed.err;
    }
    // A row without a warning demands silence, so an unexpected message fails it too.
    if (c.warning.empty()) {
      EXPECT_EQ(packed.err, "");
    } else {
      EXPECT_NE(packed.err.find("zokpack: "), std::string::npos) << packed.err;
      EXPECT_NE(packed.err.find(c.warning), std::string::npos) << packed.err;
    }
    // Restored in place of the inputs, so that a name of 79 bytes is
    // not lengthened by a destination.
    fs::remove_all(dir.HostPath("IN"));
    // Status 0 is wanted even where packing gave 1: leaving an input out must still yield a sound
    // archive.
    const RunResult extracted = dir.Run("dezok", {"x", "-y", "OUT.ZOK"});
    EXPECT_EQ(extracted.status, 0) << extracted.out;
    std::map<std::string, std::string> expected;
    // Drops the four bytes "OUT/", as this extraction has no destination: "OUT/IN/com5" becomes
    // "IN/com5".
    for (const auto& [name, bytes] : c.restored) expected[name.substr(4)] = bytes;
    expected["IN/keep.txt"] = keep;
    // The maps are compared whole, so a file that should have been skipped but was restored fails
    // as surely as a missing one.
    EXPECT_EQ(ReadTree(dir, "IN"), expected);
    if (c.check) c.check(dir);
  }
}

// "." and ".." name no member of their own: what is in them goes to the
// top of the archive, and no stored name climbs out of it.
TEST(PackerHostileInputs, DotFoldersGiveTheirContents) {
  ProgramDir dir;
  dir.Write("IN/a.txt", "a");
  dir.Write("IN/SUB/b.txt", "b");
  // Both arguments lead to the folder IN, the second by way of SUB and back up. Its contents must
  // be stored once, and the repeat reported.
  const RunResult packed = dir.Run("zokpack", {"OUT.ZOK", dir.HostPath("IN") + "/.", dir.HostPath("IN/SUB") + "/.."});
  EXPECT_EQ(packed.status, 1) << packed.err;  // the second input is the first again
  const json d = ListJson(dir, "OUT.ZOK");
  std::vector<std::string> names;
  for (const json& m : d["members"]) names.push_back(m["name"]);
  // The names carry no "IN\" and no dots, and the comparison also fixes their order.
  EXPECT_EQ(names, (std::vector<std::string>{"SUB", "SUB\\b.txt", "a.txt"}));
  EXPECT_NE(packed.err.find("leads to a folder already packed"), std::string::npos) << packed.err;
}

// An archive packed in the folder it packs leaves out the files it is
// about to replace (the archive, the volumes of a set) rather than holding
// the last run's in the new one; other archives there are packed.
TEST(PackerHostileInputs, TheArchiveItselfIsLeftOut) {
  struct SelfCase {
    std::vector<std::string> options;
    std::string archive;
    std::vector<std::string> there;  // files of the names it takes
  };
  const SelfCase cases[] = {
      {{}, "A.ZOK", {"A.ZOK"}},
      {{"-v", "100"}, "S.ZOK", {"S.ZOK", "S.Z00", "S.Z01"}},
  };
  for (const SelfCase& c : cases) {
    SCOPED_TRACE(c.archive);
    ProgramDir dir;
    dir.Write("a.txt", ProseText(300, 1));
    dir.Write("OTHER.ZOK", "another archive");
    // These stand in for the output of an earlier run, so the names to be written already exist
    // when the folder is read.
    for (const std::string& name : c.there) dir.Write(name, "the last run's " + name);
    std::vector<std::string> args = c.options;
    // The input is ".", which is why the warnings below name the files with "./" in front.
    args.insert(args.end(), {"-m1", c.archive, "."});
    const RunResult packed = dir.Run("zokpack", args);
    EXPECT_EQ(packed.status, 1) << packed.err;
    for (const std::string& name : c.there) {
      EXPECT_NE(packed.err.find("zokpack: './" + name + "' is the archive being written; skipped"), std::string::npos)
          << packed.err;
    }
    const json d = ListJson(dir, c.archive);
    std::vector<std::string> names;
    for (const json& m : d["members"]) names.push_back(m["name"]);
    // OTHER.ZOK holds plain text, not an archive, and is packed like any file; none of the names
    // in there may appear.
    EXPECT_EQ(names, (std::vector<std::string>{"OTHER.ZOK", "a.txt"}));
  }
}

// A file that grows while it is read is stored as far as it was when it
// was opened, with a warning.
TEST(PackerHostileInputs, FileGrowingWhileRead) {
  ProgramDir dir;
  // 4 MiB, to give the writer time to append while the packer is still reading.
  const std::string start(4 << 20, 'g');
  dir.Write("IN/grow.log", start);
  // Atomic because this thread sets it while the writer reads it; a plain bool would be a data
  // race.
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::ofstream out(dir.HostPath("IN/grow.log"), std::ios::binary | std::ios::app);
    while (!stop) {
      out << std::string(4096, 'h');
      // Hands the bytes to the system at once; left in the stream's buffer they would not change
      // the size the packer sees.
      out.flush();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  const RunResult packed = dir.Run("zokpack", {"-m1", "OUT.ZOK", "IN"});
  stop = true;
  // Joined before any check: destroying a running thread would end the program, and the log must
  // have stopped growing before it is compared.
  writer.join();
  EXPECT_EQ(packed.status, 1) << packed.err;
  EXPECT_NE(packed.err.find("'IN/grow.log' changed size while being read; stored as read"), std::string::npos) << packed.err;
  const RunResult extracted = dir.Run("dezok", {"x", "-y", "OUT.ZOK", "OUT\\"});
  EXPECT_EQ(extracted.status, 0) << extracted.out;
  const std::string restored = dir.Read("OUT/IN/grow.log");
  EXPECT_GE(restored.size(), start.size());
  // How much was stored depends on timing, so only a prefix is checked. The log is only appended
  // to, so whatever was read must equal its beginning.
  EXPECT_EQ(restored, dir.Read("IN/grow.log").substr(0, restored.size()));
}

// A file and a folder the user may not read, packed as a user other than
// root (root reads anything): both named with the system's reason.
TEST(PackerHostileInputs, UnreadableInputsAsAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the packer as another user";
  ProgramDir dir;
  dir.Write("IN/keep.txt", "kept");
  dir.Write("IN/secret.txt", "s");
  dir.Write("IN/CLOSED/inside.txt", "i");
  // Set here, whatever the umask: the other user reaches the directory and
  // reads keep.txt.
  fs::permissions(dir.Path(), fs::perms::all);
  fs::permissions(dir.HostPath("IN"), fs::perms::all);
  fs::permissions(dir.HostPath("IN/keep.txt"), fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir.HostPath("IN/secret.txt"), fs::perms::none);
  fs::permissions(dir.HostPath("IN/CLOSED"), fs::perms::none);
  const ChildResult packed = RunChild(dir, {"-m2", "OUT.ZOK", "IN"}, true);
  // Opened again before the ASSERT below can leave the test, so that the folder does not stay
  // closed behind it.
  fs::permissions(dir.HostPath("IN/CLOSED"), fs::perms::owner_all);
  // Status 125 means the change of user failed, so the results would say nothing about the packer.
  ASSERT_NE(packed.status, 125) << "could not become user " << kNobody;
  EXPECT_EQ(packed.status, 1) << packed.err;
  EXPECT_NE(packed.err.find("zokpack: cannot read 'IN/secret.txt': Permission denied; skipped"), std::string::npos) << packed.err;
  EXPECT_NE(packed.err.find("zokpack: cannot read folder 'IN/CLOSED': Permission denied; its contents skipped"), std::string::npos)
      << packed.err;
  const RunResult extracted = dir.Run("dezok", {"x", "-y", "OUT.ZOK", "OUT\\"});
  EXPECT_EQ(extracted.status, 0) << extracted.out;
  EXPECT_EQ(ReadTree(dir, "OUT/IN"), (std::map<std::string, std::string>{{"OUT/IN/keep.txt", "kept"}}));
  // The folder itself is stored although its contents could not be read, so it comes back empty.
  EXPECT_TRUE(dir.IsDirectory("OUT/IN/CLOSED"));
}

}  // namespace
