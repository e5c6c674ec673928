// DosSameFile: whether two open handles reach one host file.
#include <sys/stat.h>

#include "platform/host.h"
#include "platform/platform.h"

// Compares device and inode of both descriptors, so hard links and duplicated handles match; a
// failed lookup gives false.
bool DosSameFile(DosHandle a, DosHandle b) {
  const int fdA = HostFdOfHandle(a);
  const int fdB = HostFdOfHandle(b);
  if (fdA < 0 || fdB < 0) return false;
  struct stat stA;
  struct stat stB;
  if (fstat(fdA, &stA) != 0 || fstat(fdB, &stB) != 0) return false;
  // A device or pipe gives false even when compared with itself.
  if (!S_ISREG(stA.st_mode) || !S_ISREG(stB.st_mode)) return false;
  return stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
}
