// The packing run: gathers the inputs (directories with everything below
// them, as directory entries followed by their files; names relative to the
// folder given, "\" between directories), packs them and writes the archive
// or the volume set.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "writer/volumes.h"
#include "zokpack/packer.h"

namespace fs = std::filesystem;

namespace {

// Loads the whole file into memory, unchanged. An empty file succeeds and leaves *out empty.
bool ReadHostFile(const fs::path& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The file's modification time as a local DOS date and time.
uint32_t DosTimeOf(const fs::path& path) {
  // With the error code given, a failed query falls back to the default time rather than throwing,
  // so a missing timestamp does not stop the run.
  std::error_code error;
  const fs::file_time_type stamp = fs::last_write_time(path, error);
  if (error) return kDefaultMemberTime;
  // Moved to the system clock by the two clocks' present readings.
  const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      stamp - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
  const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
  std::tm local{};
  // tm_year counts from 1900 and DOS dates begin in 1980, so 79 (1979) takes the default time
  // while 125 is passed on as 2025.
  if (localtime_r(&seconds, &local) == nullptr || local.tm_year < 80) return kDefaultMemberTime;
  return DosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec);
}

// Iterating a path yields its components, so docs/a/b.txt becomes docs\a\b.txt whatever separator
// the host uses.
std::string StoredName(const fs::path& relative) {
  std::string name;
  for (const fs::path& part : relative) {
    if (!name.empty()) name += '\\';
    name += part.string();
  }
  return name;
}

struct Gathering {
  const PackerRequest* request = nullptr;
  std::vector<WriterMember> members;
  // Stays true until the first file is added; directory entries leave it alone.
  bool firstFile = true;
};

bool AddFile(Gathering* g, const fs::path& path, const std::string& name) {
  WriterMember member;
  member.name = name;
  member.method = g->request->method;
  member.neededVersion = g->request->version;
  member.dictionaryCode = g->request->dictionaryCode;
  member.password = g->request->password;
  // The first file has no earlier file data to build on, so even in a solid archive it goes
  // without the flag.
  if (g->request->solid && !g->firstFile) member.flags |= FileSolid;
  g->firstFile = false;
  if (!ReadHostFile(path, &member.data)) {
    std::fprintf(stderr, "zokpack: cannot read '%s'\n", path.string().c_str());
    return false;
  }
  member.modifiedTime = DosTimeOf(path);
  g->members.push_back(std::move(member));
  return true;
}

// Adds one input to the members. A plain file keeps only its last component (work/a.txt is stored
// as a.txt), while a directory keeps its own name in front of everything below it (work/docs gives
// docs and docs\a.txt).
bool AddPath(Gathering* g, const fs::path& path) {
  std::error_code error;
  if (!fs::exists(path, error)) {
    std::fprintf(stderr, "zokpack: cannot read '%s': no such file or directory\n", path.string().c_str());
    return false;
  }
  if (!fs::is_directory(path, error)) return AddFile(g, path, path.filename().string());
  const fs::path base = path.parent_path();
  std::vector<fs::path> entries;
  entries.push_back(path);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error)) {
    entries.push_back(entry.path());
  }
  // A directory that cannot be opened yields an end iterator, so the loop above just runs zero
  // times; this check tells that apart from an empty directory.
  if (error) {
    std::fprintf(stderr, "zokpack: cannot read '%s'\n", path.string().c_str());
    return false;
  }
  // Paths compare component by component, so a directory comes before its contents and they stay
  // together: a, a/x, a-b, where plain string order would put a-b before a/x. It also makes the
  // member order independent of the order the host lists entries in.
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    // A bare name such as docs has an empty parent, so the current folder serves as the base.
    const std::string name = StoredName(fs::relative(entry, base.empty() ? fs::path(".") : base));
    if (fs::is_directory(entry, error)) {
      WriterMember directory = DirectoryMember(name);
      directory.modifiedTime = DosTimeOf(entry);
      g->members.push_back(std::move(directory));
    } else if (!AddFile(g, entry, name)) {
      return false;
    }
  }
  return true;
}

size_t TotalBytes(const std::vector<WriterMember>& members) {
  size_t total = 0;
  for (const WriterMember& member : members) total += member.data.size();
  return total;
}

// Comments are read with versions 1.5 to 2.0 only.
uint8_t CommentVersion(const PackerRequest& request) { return request.version < 15 ? 15 : request.version; }

// Puts each file comment on its member; false (after a message) when a
// name matches no member.
bool AttachFileComments(const PackerRequest& request, std::vector<WriterMember>* members) {
  for (const auto& [name, text] : request.fileComments) {
    bool found = false;
    for (WriterMember& member : *members) {
      // The name must match the stored form, backslashes included. The search goes on after a
      // match because x/a.txt and y/a.txt given as separate inputs are both stored as a.txt, and
      // both then get the comment.
      if (member.name != name) continue;
      CommentLayout comment;
      comment.text = text;
      // The packing method is shared with the archive comment; only the text is per file.
      comment.method = request.comment.method;
      comment.neededVersion = CommentVersion(request);
      SetFileComment(&member, comment, request.archive.format);
      found = true;
    }
    if (!found) {
      std::fprintf(stderr, "zokpack: --file-comment names no member '%s'\n", name.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// Gathers all inputs and attaches comments before any output is written, so an unreadable input or
// an unmatched comment name ends the run with an existing archive untouched. The archive or volume
// set is then built in memory, signed if asked, and saved last.
int RunPacking(const PackerRequest& request) {
  Gathering g;
  g.request = &request;
  for (const std::string& input : request.inputs) {
    if (!AddPath(&g, input)) return kPackerFileError;
  }
  if (!AttachFileComments(request, &g.members)) return kPackerUsageError;
  ArchiveLayout archiveLayout = request.archive;
  if (request.hasComment) {
    CommentLayout comment = request.comment;
    comment.neededVersion = CommentVersion(request);
    SetArchiveComment(&archiveLayout, comment);
  }
  // The total is the same sum of data sizes that the loop below adds up in done, so the last step
  // reaches exactly 100%.
  StartProgress(TotalBytes(g.members), request.quiet);
  if (request.volumeSize > 0) {
    VolumeSetLayout volumes;
    volumes.archive = archiveLayout;
    volumes.firstName = request.archiveName;
    volumes.capacity = request.volumeSize;
    VolumeSet set = BuildVolumeSet(volumes, g.members);
    if (request.sign) SignVolumeSet(&set, request.signature);
    // The bar is cleared before saving, so that an error message starts on a clean line.
    EndProgress();
    if (!SaveVolumeSet(set, "")) {
      std::fprintf(stderr, "zokpack: cannot write the volumes of '%s'\n", request.archiveName.c_str());
      return kPackerFileError;
    }
    return kPackerOk;
  }
  ArchiveImage image;
  BeginArchive(&image, archiveLayout);
  size_t done = 0;
  for (const WriterMember& member : g.members) {
    AdvanceProgress(done);  // shows where a long member starts
    AddMember(&image, member);
    done += member.data.size();
    AdvanceProgress(done);
  }
  // Signing follows the last AddMember, so the signature is made with every member in the image.
  if (request.sign) SignArchive(&image, request.signature);
  EndProgress();
  if (!SaveArchive(image, request.archiveName)) {
    std::fprintf(stderr, "zokpack: cannot write '%s'\n", request.archiveName.c_str());
    return kPackerFileError;
  }
  return kPackerOk;
}
