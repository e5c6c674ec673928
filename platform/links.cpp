// DosIsLink: whether a DOS name stands for a symbolic link of the host.
#include <sys/stat.h>

#include "platform/host.h"
#include "platform/platform.h"

bool DosIsLink(const char* name) {
  CheckBreak();
  ResolvedName resolved;
  if (!ResolveDosName(name, &resolved, nullptr) || resolved.device != DosDevice::kNone) return false;
  struct stat st;
  return lstat(resolved.hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
