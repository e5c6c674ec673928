// DOS attributes and DOS dates of host files.
//
// Read-only is the owner's write permission; hidden, system and archive
// live in the extended attribute user.zok.attributes, where the file system
// keeps one (elsewhere they are dropped, and a plain host file reads as
// archive, as every file DOS writes is marked). DOS dates are local time,
// clamped to the years 1980-2107 that the format holds.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <ctime>

#include "platform/host.h"

namespace {

constexpr const char* kAttrName = "user.zok.attributes";
constexpr uint16_t kStoredAttributes = kAttrHidden | kAttrSystem | kAttrArchive;

}  // namespace

bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

bool NeverReplaced(mode_t mode) { return S_ISLNK(mode) || S_ISDIR(mode) || IsReadOnlyMode(mode); }

mode_t ModeWithReadOnly(mode_t mode, bool readOnly) {
  return (readOnly ? (mode & ~mode_t{0222}) : (mode | S_IWUSR)) & 07777;
}

uint16_t DosAttributesOf(const char* path, mode_t mode) {
  uint8_t byte = 0;
  uint16_t a = getxattr(path, kAttrName, &byte, 1) == 1 ? (byte & kStoredAttributes) : kAttrArchive;
  if (S_ISDIR(mode)) a = static_cast<uint16_t>((a & ~kAttrArchive) | kAttrDirectory);
  if (IsReadOnlyMode(mode)) a |= kAttrReadOnly;
  return a;
}

uint16_t DosAttributesOfFd(int fd, mode_t mode) {
  uint8_t byte = 0;
  uint16_t a = fgetxattr(fd, kAttrName, &byte, 1) == 1 ? (byte & kStoredAttributes) : kAttrArchive;
  if (S_ISDIR(mode)) a = static_cast<uint16_t>((a & ~kAttrArchive) | kAttrDirectory);
  if (IsReadOnlyMode(mode)) a |= kAttrReadOnly;
  return a;
}

void StoreAttributes(int fd, uint16_t attributes) {
  const uint8_t byte = static_cast<uint8_t>(attributes & kStoredAttributes);
  (void)fsetxattr(fd, kAttrName, &byte, 1, 0);
}

void StoreAttributes(const char* path, uint16_t attributes) {
  const uint8_t byte = static_cast<uint8_t>(attributes & kStoredAttributes);
  (void)setxattr(path, kAttrName, &byte, 1, 0);
}

uint32_t DosDateTimeOf(time_t t) {
  tm local = {};
  localtime_r(&t, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  if (year > 2107) year = 2107;
  const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

time_t TimeOfDosDateTime(uint32_t dt) {
  tm local = {};
  local.tm_year = static_cast<int>((dt >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((dt >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((dt >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((dt >> 11) & 0x1F);
  local.tm_min = static_cast<int>((dt >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(dt & 0x1F) * 2;
  local.tm_isdst = -1;
  return mktime(&local);
}

bool DosGetAttributes(const char* name, uint16_t* attributes, DosError* err) {
  CheckBreak();
  ResolvedName r;
  if (!ResolveDosName(name, &r, err)) return false;
  struct stat st;
  if (r.device != DosDevice::kNone || !r.exists || stat(r.hostPath.c_str(), &st) != 0) {
    return SetError(err, DosError::kFileNotFound);
  }
  *attributes = DosAttributesOf(r.hostPath.c_str(), st.st_mode);
  return true;
}

bool DosSetAttributes(const char* name, uint16_t attributes, DosError* err) {
  CheckBreak();
  if ((attributes & (kAttrDirectory | kAttrVolume)) != 0) return SetError(err, DosError::kAccessDenied);
  ResolvedName r;
  if (!ResolveDosName(name, &r, err)) return false;
  struct stat st;
  if (r.device != DosDevice::kNone || !r.exists || stat(r.hostPath.c_str(), &st) != 0) {
    return SetError(err, DosError::kFileNotFound);
  }
  const mode_t mode = ModeWithReadOnly(st.st_mode, (attributes & kAttrReadOnly) != 0);
  if (mode != (st.st_mode & 07777) && chmod(r.hostPath.c_str(), mode) != 0) {
    return SetError(err, DosErrorOfErrno(errno));
  }
  StoreAttributes(r.hostPath.c_str(), attributes);
  return true;
}
