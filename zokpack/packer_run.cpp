// The packing run: the inputs gathered, then written member by member in
// their order. Stored members are copied by the writing thread itself;
// packed ones are compressed by a pool of workers, each member on its own
// (solid archives: one worker, one stream), so that the archive's bytes do
// not depend on the number of workers. A worker's output waits in memory
// while the writer takes it, or goes to a temporary spool file when the
// member's turn has not yet come.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "dezok/integrity/crc32.h"
#include "dezok/integrity/crypt.h"
#include "writer/compress_v15.h"
#include "writer/compress_v20.h"
#include "writer/encrypt.h"
#include "zokpack/packer_run.h"

namespace {

constexpr size_t kReadBytes = 256 * 1024;        // one read of an input
constexpr size_t kHeldBytes = 4 * 1024 * 1024;   // packed bytes of the member being written held in memory
constexpr size_t kHeldTotal = 32 * 1024 * 1024;  // packed bytes of members waiting their turn held in memory
// Members the workers may be ahead of the writer: enough that a large
// member at the head does not leave them idle; each may hold a spool file.
constexpr size_t kAheadPerWorker = 16;
constexpr size_t kMaxAhead = 256;

// The check of a member's data: CRC-32, or the old format's 16-bit sum.
struct DataCheck {
  bool old = false;
  uint32_t value = 0xFFFFFFFF;
  void Start(bool oldFormat) {
    old = oldFormat;
    value = old ? 0 : 0xFFFFFFFF;
  }
  void Add(const uint8_t* data, size_t size) {
    if (!old) {
      value = Crc32Bytes(value, data, size);
      return;
    }
    while (size > 0) {
      const uint16_t piece = size > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(size);
      value = UpdateCrc32(value, data, piece, ChecksumKind::kOldSum);
      data += piece;
      size -= piece;
    }
  }
  uint32_t Result() const { return old ? value & 0xFFFF : ~value; }
};

// One packed member, made by a worker and taken by the writer.
struct PackJob {
  const PackEntry* entry = nullptr;
  bool solid = false;  // continues the stream of the member before
  std::mutex lock;
  std::condition_variable changed;
  // What the worker reports.
  bool opened = false;
  bool failed = false;       // could not be opened or read: `reason`
  bool tooLarge = false;     // more than a member holds by the time it was opened
  bool done = false;
  std::string reason;
  uint64_t readBytes = 0;
  bool sizeChanged = false;
  uint32_t check = 0;
  // The packed bytes not yet taken: first the spool file's, then these.
  std::deque<Bytes> chunks;
  size_t heldBytes = 0;
  size_t budgeted = 0;  // of heldBytes, counted in the run's heldTotal
  std::FILE* spool = nullptr;
  bool taking = false;  // the writer is on this member: nothing more to the spool
};

struct RunState {
  const PackerRequest* request = nullptr;
  std::vector<std::unique_ptr<PackJob>> jobs;
  std::mutex lock;
  std::condition_variable moved;
  size_t nextJob = 0;     // the next job a worker takes
  size_t writtenJobs = 0; // jobs the writer is done with
  size_t ahead = 1;       // jobs a worker may start beyond the writer's
  size_t heldTotal = 0;   // packed bytes held in memory by members not yet taken (under `lock`)
  bool stopping = false;
  std::atomic<uint64_t> bytesRead{0};
};
RunState run;

uint8_t VersionOf(const PackerRequest& request) {
  return request.archive.format == WriterFormat::kOld ? 13 : request.version;
}

// ---- Workers ----

void Hand(PackJob* job, Bytes* out) {
  if (out->empty()) return;
  std::unique_lock<std::mutex> hold(job->lock);
  bool overBudget = false;
  if (!job->taking) {
    std::lock_guard<std::mutex> all(run.lock);
    overBudget = job->spool != nullptr || run.heldTotal + out->size() > kHeldTotal;
    if (!overBudget) {
      run.heldTotal += out->size();
      job->budgeted += out->size();
    }
  }
  if (overBudget) {
    {
      std::lock_guard<std::mutex> all(run.lock);
      run.heldTotal -= job->budgeted;
      job->budgeted = 0;
    }
    if (job->spool == nullptr) job->spool = std::tmpfile();
    bool spooled = job->spool != nullptr;
    for (const Bytes& chunk : job->chunks) {
      spooled = spooled && std::fwrite(chunk.data(), 1, chunk.size(), job->spool) == chunk.size();
    }
    spooled = spooled && std::fwrite(out->data(), 1, out->size(), job->spool) == out->size();
    job->chunks.clear();
    job->heldBytes = 0;
    out->clear();
    if (!spooled && !job->failed) {
      job->failed = true;
      job->reason = "cannot write a temporary spool file";
    }
    return;
  }
  job->heldBytes += out->size();
  job->chunks.push_back(std::move(*out));
  out->clear();
  job->changed.notify_all();
  // The writer takes from memory: wait while it catches up.
  job->changed.wait(hold, [&] { return job->heldBytes <= kHeldBytes || run.stopping; });
}

struct Compressor {
  bool v20 = true;
  CompressV20State state20;
  V15CompressorState state15;
  CompressV20Stream stream20;
  CompressV15Stream stream15;
};

// Opens the job's file and reports whether it can be packed; the file and
// its size when it can.
bool OpenJob(PackJob* job, HostFile* file, uint64_t* limit) {
  std::string reason;
  const bool ok = HostOpenRead(job->entry->hostPath, file, &reason) && HostSizeOf(file, limit, &reason);
  std::lock_guard<std::mutex> hold(job->lock);
  job->opened = ok && *limit <= LargestMemberBytes(*run.request);
  job->failed = !ok;
  job->tooLarge = ok && *limit > LargestMemberBytes(*run.request);
  job->reason = reason;
  if (!job->opened) job->done = true;
  job->changed.notify_all();
  if (!job->opened) HostClose(file, nullptr);
  return job->opened;
}

// Packs the opened file, handing each piece of packed bytes to `take`
// (which empties it; false: stop), and reports how the reading went.
template <typename Take>
void CompressJob(PackJob* job, HostFile* file, uint64_t limit, Compressor* c, std::vector<uint8_t>* buffer, Take take) {
  const PackerRequest& request = *run.request;
  std::string reason;
  DataCheck check;
  check.Start(request.archive.format == WriterFormat::kOld);
  Bytes out;
  if (c->v20) {
    CompressV20Options options;
    options.level = request.method - '0';
    options.dictionaryBytes = 65536u << request.dictionaryCode;
    BeginCompressV20(&c->stream20, options, &c->state20, job->solid);
  } else {
    BeginCompressV15(&c->stream15, &c->state15, job->solid);
  }
  uint64_t read = 0;
  bool readFailed = false;
  bool taking = true;
  while (read < limit && !run.stopping && taking) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer->size(), limit - read));
    const int64_t got = HostRead(file, buffer->data(), want, &reason);
    if (got < 0) {
      readFailed = true;
      break;
    }
    if (got == 0) break;
    check.Add(buffer->data(), static_cast<size_t>(got));
    read += static_cast<uint64_t>(got);
    run.bytesRead += static_cast<uint64_t>(got);
    if (c->v20) FeedCompressV20(&c->stream20, buffer->data(), static_cast<size_t>(got), &out);
    else FeedCompressV15(&c->stream15, std::span<const uint8_t>(buffer->data(), static_cast<size_t>(got)), &out);
    if (!out.empty()) taking = take(&out);
  }
  if (c->v20) EndCompressV20(&c->stream20, &out);
  else EndCompressV15(&c->stream15, &out);
  if (taking && !out.empty()) take(&out);
  uint64_t now = 0;
  const bool sized = HostSizeOf(file, &now, nullptr);
  HostClose(file, nullptr);
  std::lock_guard<std::mutex> hold(job->lock);
  if (readFailed) {
    job->failed = true;
    job->reason = reason;
  }
  job->readBytes = read;
  job->sizeChanged = read != limit || (sized && now != limit);
  job->check = check.Result();
  job->done = true;
  job->changed.notify_all();
}

void PackOne(PackJob* job, Compressor* c, std::vector<uint8_t>* buffer) {
  HostFile file;
  uint64_t limit = 0;
  if (!OpenJob(job, &file, &limit)) return;
  CompressJob(job, &file, limit, c, buffer, [job](Bytes* out) {
    Hand(job, out);
    return true;
  });
}

void Worker() {
  Compressor c;
  c.v20 = VersionOf(*run.request) > 15;
  std::vector<uint8_t> buffer(kReadBytes);
  for (;;) {
    PackJob* job = nullptr;
    {
      std::unique_lock<std::mutex> hold(run.lock);
      run.moved.wait(hold, [] {
        return run.stopping || run.nextJob >= run.jobs.size() || run.nextJob < run.writtenJobs + run.ahead;
      });
      if (run.stopping || run.nextJob >= run.jobs.size()) return;
      job = run.jobs[run.nextJob++].get();
    }
    PackOne(job, &c, &buffer);
  }
}

// ---- The writer ----

// Encrypts packed bytes on their way out (in whole blocks for the block
// cipher, the rest held back until the end).
struct Cipher {
  uint16_t version = 0;  // 0: none
  Bytes carry;
};

bool Emit(Cipher* cipher, const uint8_t* data, size_t size) {
  if (cipher->version == 0) return WriteMemberData(data, size);
  Bytes bytes(cipher->carry);
  bytes.insert(bytes.end(), data, data + size);
  size_t whole = bytes.size();
  if (cipher->version >= 20) whole -= whole % 16;
  cipher->carry.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end());
  EncryptPacked(bytes.data(), static_cast<uint32_t>(whole), cipher->version);
  return WriteMemberData(bytes.data(), whole);
}

bool EndCipher(Cipher* cipher) {
  if (cipher->version == 0 || cipher->carry.empty()) return true;
  Bytes bytes = cipher->carry;
  bytes.resize(EncryptedSize(static_cast<uint32_t>(bytes.size()), cipher->version), 0);
  cipher->carry.clear();
  EncryptPacked(bytes.data(), static_cast<uint32_t>(bytes.size()), cipher->version);
  return WriteMemberData(bytes.data(), bytes.size());
}

struct MemberPlan {
  MemberHeader header;
  Cipher cipher;
};

MemberPlan PlanOf(const PackEntry& entry, uint8_t method, bool solid) {
  const PackerRequest& request = *run.request;
  MemberPlan plan;
  MemberHeader& h = plan.header;
  h.name = entry.storedName;
  h.modifiedTime = entry.modifiedTime;
  h.neededVersion = VersionOf(request);
  h.unpackedSize = entry.size;
  if (!entry.comment.empty()) {
    CommentLayout comment;
    comment.text = entry.comment;
    comment.method = request.comment.method;
    comment.neededVersion = request.version < 15 ? 15 : request.version;
    WriterMember holder;
    SetFileComment(&holder, comment, request.archive.format);
    h.comment = holder.commentBytes;
  }
  if (entry.kind == EntryKind::kDirectory) {
    // Directory entries name version 2.0 whatever the files' version.
    h.neededVersion = 20;
    h.method = '0';
    h.attributes = 0x10;
    h.flags = static_cast<uint16_t>(kDictionaryDirectory << kDictionaryShift);
    h.unpackedSize = 0;
    return plan;
  }
  h.method = method;
  h.attributes = 0x20;
  if (request.archive.format == WriterFormat::kCurrent) h.flags = static_cast<uint16_t>(request.dictionaryCode << kDictionaryShift);
  if (solid) h.flags |= FileSolid;
  if (!request.password.empty()) {
    h.flags |= FileEncrypted;
    plan.cipher.version = h.neededVersion;
  }
  return plan;
}

bool StartMember(MemberPlan* plan) {
  if (plan->cipher.version != 0) DeriveCipherKeys(run.request->password.c_str());
  return BeginMember(plan->header);
}

// A file stored as it is, read here.
enum class Copied : uint8_t { kDone, kSkipped, kFailed };

// `again`: the file is read a second time (packing did not pay), up to
// `limitFromBefore` bytes, the size the first reading found.
Copied CopyStored(const PackEntry& entry, bool solid, bool again, uint64_t limitFromBefore) {
  HostFile file;
  std::string reason;
  uint64_t limit = 0;
  if (!HostOpenRead(entry.hostPath, &file, &reason) || !HostSizeOf(&file, &limit, &reason)) {
    HostClose(&file, nullptr);
    PackWarning("cannot read '" + entry.shownPath + "': " + reason + "; skipped");
    return Copied::kSkipped;
  }
  if (again) limit = limitFromBefore;
  if (limit > LargestMemberBytes(*run.request)) {
    HostClose(&file, nullptr);
    WarnTooLarge(*run.request, entry.shownPath);
    return Copied::kSkipped;
  }
  const OutputMark mark = MarkOutput();
  MemberPlan plan = PlanOf(entry, '0', solid);
  plan.header.unpackedSize = limit;
  if (!StartMember(&plan)) return Copied::kFailed;
  DataCheck check;
  check.Start(run.request->archive.format == WriterFormat::kOld);
  std::vector<uint8_t> buffer(kReadBytes);
  uint64_t read = 0;
  while (read < limit) {
    const int64_t got = HostRead(&file, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), limit - read)), &reason);
    if (got < 0) {
      HostClose(&file, nullptr);
      PackWarning("cannot read '" + entry.shownPath + "': " + reason + "; skipped");
      return RewindOutput(mark) ? Copied::kSkipped : Copied::kFailed;
    }
    if (got == 0) break;
    check.Add(buffer.data(), static_cast<size_t>(got));
    read += static_cast<uint64_t>(got);
    if (!again) run.bytesRead += static_cast<uint64_t>(got);
    if (!Emit(&plan.cipher, buffer.data(), static_cast<size_t>(got))) return Copied::kFailed;
    AdvanceProgress(run.bytesRead);
  }
  uint64_t now = 0;
  if (read != limit || (HostSizeOf(&file, &now, nullptr) && now != limit)) {
    PackWarning("'" + entry.shownPath + "' changed size while being read; stored as read (" + std::to_string(read) +
                " bytes)");
  }
  HostClose(&file, nullptr);
  if (!EndCipher(&plan.cipher)) return Copied::kFailed;
  return EndMember(read, check.Result()) ? Copied::kDone : Copied::kFailed;
}

// Takes the next packed bytes of `job`: the spool's first, then what is
// in memory; false once the worker is done and nothing is left. Once the
// writer takes a member its worker adds nothing more to the spool, so the
// spool is read here without the lock.
bool TakeChunk(PackJob* job, Bytes* chunk, bool* spoolStarted) {
  if (job->spool != nullptr) {
    if (!*spoolStarted) std::rewind(job->spool);
    *spoolStarted = true;
    chunk->resize(kHeldBytes);
    const size_t got = std::fread(chunk->data(), 1, chunk->size(), job->spool);
    if (got > 0) {
      chunk->resize(got);
      return true;
    }
    std::fclose(job->spool);
    job->spool = nullptr;
  }
  std::unique_lock<std::mutex> hold(job->lock);
  job->changed.wait(hold, [&] { return !job->chunks.empty() || job->done; });
  if (job->chunks.empty()) return false;
  *chunk = std::move(job->chunks.front());
  job->chunks.pop_front();
  job->heldBytes -= chunk->size();
  job->changed.notify_all();
  hold.unlock();
  if (job->budgeted > 0) {
    std::lock_guard<std::mutex> all(run.lock);
    const size_t back = std::min(job->budgeted, chunk->size());
    run.heldTotal -= back;
    job->budgeted -= back;
  }
  return true;
}

// The warning for a member that could not be opened, or was too large.
void WarnUnopened(const PackJob& job) {
  const PackEntry& entry = *job.entry;
  if (job.tooLarge) WarnTooLarge(*run.request, entry.shownPath);
  else PackWarning("cannot read '" + entry.shownPath + "': " + job.reason + "; skipped");
}

// Ends a member whose `raw` packed bytes are written: how the reading went,
// and the member stored instead where packing did not pay.
Copied FinishPacked(PackJob* job, MemberPlan* plan, const OutputMark& mark, uint64_t raw) {
  const PackEntry& entry = *job->entry;
  if (job->failed) {
    PackWarning("cannot read '" + entry.shownPath + "': " + job->reason + "; skipped");
    return RewindOutput(mark) ? Copied::kSkipped : Copied::kFailed;
  }
  if (job->sizeChanged) {
    PackWarning("'" + entry.shownPath + "' changed size while being read; stored as read (" +
                std::to_string(job->readBytes) + " bytes)");
  }
  // Packing that does not pay: the member is stored instead. A solid
  // member cannot be, as the next one's stream goes on from this one's.
  if (!job->solid && !run.request->solid && raw >= job->readBytes) {
    if (!RewindOutput(mark)) return Copied::kFailed;
    return CopyStored(entry, false, true, job->readBytes);
  }
  if (!EndCipher(&plan->cipher)) return Copied::kFailed;
  return EndMember(job->readBytes, job->check) ? Copied::kDone : Copied::kFailed;
}

// A member packed by a worker: its bytes taken as they come.
Copied WritePacked(PackJob* job) {
  const PackEntry& entry = *job->entry;
  {
    std::unique_lock<std::mutex> hold(job->lock);
    job->taking = true;
    while (!job->opened && !job->done) {
      job->changed.wait_for(hold, std::chrono::milliseconds(100));
      hold.unlock();
      AdvanceProgress(run.bytesRead);
      hold.lock();
    }
    if (!job->opened) {
      WarnUnopened(*job);
      return Copied::kSkipped;
    }
  }
  const OutputMark mark = MarkOutput();
  MemberPlan plan = PlanOf(entry, run.request->method, job->solid);
  if (!StartMember(&plan)) return Copied::kFailed;
  Bytes chunk;
  uint64_t raw = 0;
  bool spoolStarted = false;
  while (TakeChunk(job, &chunk, &spoolStarted)) {
    raw += chunk.size();
    if (!Emit(&plan.cipher, chunk.data(), chunk.size())) return Copied::kFailed;
    AdvanceProgress(run.bytesRead);
  }
  return FinishPacked(job, &plan, mark, raw);
}

// A member packed here, when there is one worker: its packed bytes go out
// as they are made, with no thread between.
Copied PackAndWrite(PackJob* job, Compressor* c, std::vector<uint8_t>* buffer) {
  HostFile file;
  uint64_t limit = 0;
  if (!OpenJob(job, &file, &limit)) {
    WarnUnopened(*job);
    return Copied::kSkipped;
  }
  const OutputMark mark = MarkOutput();
  MemberPlan plan = PlanOf(*job->entry, run.request->method, job->solid);
  if (!StartMember(&plan)) {
    HostClose(&file, nullptr);
    return Copied::kFailed;
  }
  uint64_t raw = 0;
  bool emitted = true;
  CompressJob(job, &file, limit, c, buffer, [&](Bytes* out) {
    raw += out->size();
    emitted = Emit(&plan.cipher, out->data(), out->size());
    out->clear();
    AdvanceProgress(run.bytesRead);
    return emitted;
  });
  if (!emitted) return Copied::kFailed;
  return FinishPacked(job, &plan, mark, raw);
}

Copied WriteDirectory(const PackEntry& entry) {
  MemberPlan plan = PlanOf(entry, '0', false);
  if (!BeginMember(plan.header)) return Copied::kFailed;
  // No data: the CRC-32 and the old sum of nothing are both 0.
  return EndMember(0, 0) ? Copied::kDone : Copied::kFailed;
}

void StopWorkers(std::vector<std::thread>* workers) {
  {
    std::lock_guard<std::mutex> hold(run.lock);
    run.stopping = true;
  }
  run.moved.notify_all();
  for (auto& job : run.jobs) {
    std::lock_guard<std::mutex> hold(job->lock);
    job->changed.notify_all();
  }
  for (std::thread& worker : *workers) worker.join();
  for (auto& job : run.jobs) {
    if (job->spool != nullptr) std::fclose(job->spool);
    job->spool = nullptr;
  }
}

// Writes the members of `entries`; the exit status.
int PackEntries(const PackerRequest& request, const std::vector<PackEntry>& entries, const ArchiveLayout& layout) {
  run.request = &request;
  run.jobs.clear();
  run.nextJob = 0;
  run.writtenJobs = 0;
  run.stopping = false;
  run.bytesRead = 0;
  const bool packed = request.method != '0';
  std::vector<PackJob*> jobOf(entries.size(), nullptr);
  std::vector<bool> solidOf(entries.size(), false);
  bool firstFile = true;
  uint64_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind != EntryKind::kFile) continue;
    total += entries[i].size;
    // Version 2.0 members carry the solid flag from the second file on;
    // for the older versions the archive's flag says it.
    solidOf[i] = request.solid && !firstFile;
    firstFile = false;
    if (!packed) continue;
    auto job = std::make_unique<PackJob>();
    job->entry = &entries[i];
    job->solid = solidOf[i];
    jobOf[i] = job.get();
    run.jobs.push_back(std::move(job));
  }
  unsigned workers = request.solid ? 1u : static_cast<unsigned>(std::max<size_t>(request.jobs, 1));
  if (run.jobs.empty()) workers = 0;
  workers = static_cast<unsigned>(std::min<size_t>(workers, run.jobs.size()));
  run.ahead = std::min(std::max<size_t>(workers, 1) * kAheadPerWorker, kMaxAhead);
  run.heldTotal = 0;
  if (!BeginOutput(request.archiveName, layout, request.volumeSize)) return kPackerWriteError;
  StartProgress(total, request.quiet);
  // One worker packs on this thread, between the writing of members.
  const bool here = workers == 1;
  std::unique_ptr<Compressor> compressor;
  std::vector<uint8_t> readBuffer;
  if (here) {
    compressor = std::make_unique<Compressor>();
    compressor->v20 = VersionOf(request) > 15;
    readBuffer.resize(kReadBytes);
  }
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < workers && !here; ++i) pool.emplace_back(Worker);
  bool failed = false;
  for (size_t i = 0; i < entries.size() && !failed; ++i) {
    Copied result = Copied::kDone;
    if (entries[i].kind == EntryKind::kDirectory) {
      result = WriteDirectory(entries[i]);
    } else if (jobOf[i] == nullptr) {
      result = CopyStored(entries[i], solidOf[i], false, 0);
    } else if (here) {
      result = PackAndWrite(jobOf[i], compressor.get(), &readBuffer);
    } else {
      result = WritePacked(jobOf[i]);
      {
        std::lock_guard<std::mutex> hold(run.lock);
        ++run.writtenJobs;
      }
      // One more member may be started: one idle worker is enough.
      run.moved.notify_one();
    }
    failed = result == Copied::kFailed;
  }
  StopWorkers(&pool);
  EndProgress();
  if (failed) return AbortOutput() ? kPackerUsageError : kPackerWriteError;
  if (!CommitOutput(request.sign ? &request.signature : nullptr)) return kPackerWriteError;
  return packerMessages.warnings > 0 ? kPackerSkipped : kPackerOk;
}

// The authenticity record's texts the command line left open: the time of
// packing, the user, the archive's own name.
void CompleteSignature(PackerRequest* request) {
  if (!request->sign) return;
  if (!request->timeGiven) {
    HostCalendarTime t;
    char text[32] = "";
    if (HostLocalTime(HostNow(), &t)) {
      std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                    t.second);
    }
    request->signature.timeText = text;
  }
  if (!request->creatorGiven) request->signature.creatorText = HostUserName();
  if (!request->archiveTextGiven) {
    const size_t slash = request->archiveName.rfind('/');
    request->signature.archiveText = slash == std::string::npos ? request->archiveName : request->archiveName.substr(slash + 1);
  }
}

// Puts each file comment on its member; false (after a message) when a
// name matches no member.
bool AttachFileComments(const PackerRequest& request, std::vector<PackEntry>* entries) {
  for (const auto& [name, text] : request.fileComments) {
    bool found = false;
    // The name as it is stored: each part converted as the inputs' are.
    std::string stored;
    for (size_t at = 0; at <= name.size();) {
      const size_t end = std::min(name.find('\\', at), name.size());
      if (!stored.empty()) stored += '\\';
      stored += ConvertNameComponent(name.substr(at, end - at)).dos;
      at = end + 1;
    }
    for (PackEntry& entry : *entries) {
      if (FoldedName(entry.storedName) != FoldedName(stored)) continue;
      entry.comment = text;
      found = true;
    }
    if (!found) {
      PackError("--file-comment names no member '" + name + "'");
      return false;
    }
  }
  return true;
}

// A volume set is written to files, in no more volumes than the names
// allow; a single archive stays within what dezok reads. The fewest bytes
// it can take count every header, and stored data whole.
bool VolumesSuffice(const PackerRequest& request, const std::vector<PackEntry>& entries) {
  // The volumes after the first are found by names derived from its name:
  // a device or pipe has none to derive them from.
  HostFileInfo info;
  if (request.volumeSize > 0 && HostFileInfoOf(request.archiveName, true, &info, nullptr) &&
      info.kind != HostFileKind::kRegular && info.kind != HostFileKind::kDirectory) {
    PackError("a volume set is written to files: '" + request.archiveName + "' is not a regular file");
    return false;
  }
  uint64_t bytes = kMarkerSize + kMainHeaderSize;
  for (const PackEntry& entry : entries) {
    bytes += kFileHeaderSize + entry.storedName.size();
    if (request.method == '0' && entry.kind == EntryKind::kFile) bytes += entry.size;
  }
  if (request.volumeSize == 0) {
    if (bytes + request.archive.sfxModule.size() <= kMaxReadableBytes) return true;
    PackError("the archive would reach 2 GiB, more than dezok reads; choose a --volume size");
    return false;
  }
  const uint64_t least = (bytes + request.volumeSize - 1) / request.volumeSize;
  if (least <= kMaxVolumes) return true;
  PackError("the archive needs at least " + std::to_string(least) + " volumes of " + std::to_string(request.volumeSize) +
            " bytes, more than the " + std::to_string(kMaxVolumes) + " the names allow; choose a larger --volume");
  return false;
}

}  // namespace

int RunPacking(const PackerRequest& given) {
  PackerRequest request = given;
  packerMessages.warnings = 0;
  if (request.jobs == 0) request.jobs = std::max(1u, std::thread::hardware_concurrency());
  CompleteSignature(&request);
  std::vector<PackEntry> entries;
  GatherInputs(request, &entries);
  if (!AttachFileComments(request, &entries)) return kPackerUsageError;
  if (!VolumesSuffice(request, entries)) return kPackerUsageError;
  ArchiveLayout layout = request.archive;
  if (request.hasComment) {
    CommentLayout comment = request.comment;
    comment.neededVersion = request.version < 15 ? 15 : request.version;
    SetArchiveComment(&layout, comment);
  }
  return PackEntries(request, entries, layout);
}
