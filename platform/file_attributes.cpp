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

void StoreNewFileAttributes(int fd, uint16_t attributes) {
  // No attribute stored reads as archive alone.
  if ((attributes & kStoredAttributes) != kAttrArchive) StoreAttributes(fd, attributes);
}

void StoreAttributes(const char* path, uint16_t attributes) {
  const uint8_t byte = static_cast<uint8_t>(attributes & kStoredAttributes);
  (void)setxattr(path, kAttrName, &byte, 1, 0);
}

namespace {

// The time-zone rules are read once, at the first conversion: localtime_r
// after tzset reads no file again, where mktime looks at the rules on
// every call (one file look-up per member of an extraction).
void LoadZoneOnce() {
  static const bool loaded = [] {
    tzset();
    return true;
  }();
  (void)loaded;
}

// Seconds east of UTC in force at `t`.
long OffsetAt(time_t t) {
  tm local = {};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

// Days from 1970-01-01 to the proleptic Gregorian date y-m-d (m 1..12).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

uint32_t DosDateTimeOf(time_t t) {
  LoadZoneOnce();
  tm local = {};
  localtime_r(&t, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  if (year > 2107) year = 2107;
  const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

// Fields out of their range (month 0 or 13-15, day 0, hour 24-31, minute
// 60-63, second 60-62) carry into the next larger unit, as the C library's
// conversion does. A local time that happens twice (clocks set back) is
// the earlier instant; one that never happens (clocks set forward) is read
// with the offset in force before the change.
time_t TimeOfDosDateTime(uint32_t dt) {
  LoadZoneOnce();
  int64_t year = static_cast<int64_t>((dt >> 25) & 0x7F) + 1980;
  int64_t month = static_cast<int64_t>((dt >> 21) & 0x0F) - 1;  // from 0; -1 is December before
  if (month < 0) {
    month += 12;
    --year;
  }
  year += month / 12;
  month %= 12;
  const int64_t days = DaysFromCivil(year, static_cast<int>(month) + 1, 1) + static_cast<int64_t>((dt >> 16) & 0x1F) - 1;
  const int64_t seconds = static_cast<int64_t>((dt >> 11) & 0x1F) * 3600 + static_cast<int64_t>((dt >> 5) & 0x3F) * 60 +
                          static_cast<int64_t>(dt & 0x1F) * 2;
  // The local time read as if it were UTC, then moved by the offset in
  // force: offsets lie within a day of UTC and change at most once within
  // the 32 hours around it.
  const int64_t wall = days * 86400 + seconds;
  constexpr int64_t kReach = 16 * 3600;
  const long before = OffsetAt(static_cast<time_t>(wall - kReach));
  const long after = OffsetAt(static_cast<time_t>(wall + kReach));
  const time_t withBefore = static_cast<time_t>(wall - before);
  const time_t withAfter = static_cast<time_t>(wall - after);
  const bool beforeHolds = OffsetAt(withBefore) == before;
  const bool afterHolds = OffsetAt(withAfter) == after;
  if (beforeHolds && afterHolds) return withBefore < withAfter ? withBefore : withAfter;
  return afterHolds ? withAfter : withBefore;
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
