// The checked wrappers around the file calls of the platform.
#include "dezok/base/file_ops.h"

#include "dezok/base/message.h"
#include "dezok/base/run.h"

// Turns failed platform calls into the end of the run through FatalError, except here, where the
// caller gets kNoHandle and decides. Failures to open or create print their own text, since it
// holds the name, and so pass NoMessage; read, write, seek and close leave the text to the error
// kind. No handle is recorded here, so callers keep track of their own.
DosHandle OpenArchiveFile(const char* name, DosAccess access) {
  const DosHandle h = DosOpen(name, access, DosShare::kDenyWrite, nullptr);
  if (h == kNoHandle) {
    ShowMessage("\n Cannot open %s ", name);
    return kNoHandle;
  }
  return h;
}

DosHandle OpenChecked(const char* name, DosAccess access) {
  const DosHandle h = DosOpen(name, access, DosShare::kDenyWrite, nullptr);
  if (h == kNoHandle) {
    ShowMessage("\nCannot open %s", name);
    FatalError(ErrorKind::NoMessage, ExitStatus::kListFileError);
  }
  return h;
}

DosHandle CreateChecked(const char* name, uint16_t attributes) {
  const DosHandle h = DosCreate(name, attributes, nullptr);
  if (h == kNoHandle) {
    ShowMessage("\nCannot create %s", name);
    FatalError(ErrorKind::NoMessage, ExitStatus::kFatalError);
  }
  return h;
}

uint16_t ReadChecked(DosHandle h, void* dest, uint16_t count) {
  const int32_t got = DosRead(h, dest, count, nullptr);
  if (got < 0) FatalError(ErrorKind::ReadError, ExitStatus::kFatalError);
  return static_cast<uint16_t>(got);
}

uint16_t WriteChecked(DosHandle h, const void* src, uint16_t count) {
  const int32_t put = DosWrite(h, src, count, nullptr);
  // Compared as 32-bit values, so a result of -1 cannot pass for a count of 65,535; 300 bytes
  // written of 512 also end the run.
  if (put != count) FatalError(ErrorKind::WriteError, ExitStatus::kWriteError);
  return count;
}

int32_t SeekChecked(DosHandle h, int32_t offset, DosSeekFrom from) {
  const int64_t position = DosSeek(h, offset, from, nullptr);
  if (position < 0) FatalError(ErrorKind::SeekError, ExitStatus::kFatalError);
  return static_cast<int32_t>(position);
}

bool NameExists(const char* name) {
  // Filled but not used: only the call's success counts, so any failure reads as "does not exist".
  uint16_t attributes = 0;
  return DosGetAttributes(name, &attributes, nullptr);
}

int CloseChecked(DosHandle h) {
  if (!DosClose(h, nullptr)) FatalError(ErrorKind::CloseError, ExitStatus::kFatalError);
  return 0;
}
