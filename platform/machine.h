// The emulated DOS machine: the figures and drives the programs see instead
// of the host's own. Read once from ZOK_* environment settings on first use
// (only platform/ reads the environment); every setting has a default that
// looks like a typical DOS PC.
//
// Settings (all optional):
//
//   ZOK_MEMORY=<bytes>          Free conventional memory, the largest block
//                               a program can reserve. Default 614400.
//   ZOK_DOS_VERSION=<M>.<mm>    DOS version reported, e.g. 3.30, 5.0, 6.22.
//                               Default 6.22. "2.11" makes an old DOS.
//   ZOK_DATE_ORDER=<0|1|2>      Country date order: 0 month-day-year,
//                               1 day-month-year, 2 year-month-day.
//                               Default 0.
//   ZOK_DRIVES=<L>=<folder>;... Drive letters and the host folders they stand
//                               for, separated by ';', e.g.
//                               "C=/tmp/run;A=/tmp/run/floppy". Letters not
//                               named do not exist (invalid drive). Default:
//                               C: is the host root "/", so that relative and
//                               absolute host names behave as usual.
//   ZOK_CURRENT_DRIVE=<L>       The current drive at start. Default C when C
//                               exists, else the first drive named. Its
//                               current directory is the host's working
//                               directory when that lies inside the drive's
//                               folder, else its root; other drives start at
//                               their root.
//   ZOK_REMOVABLE=<letters>     Drives whose medium is removable, e.g. "AB".
//                               Default none.
//   ZOK_EMS=<bytes>|none        Expanded memory: an EMS 4.0 driver with that
//                               many bytes free (a multiple of 16384), or no
//                               driver. Default 4194304 (4 MiB).
//   ZOK_FAIL=<rule>,<rule>...   Fault injection, for tests. A rule is
//                               <call>:<n>:<error>[:always]: the n-th call
//                               (1-based) of that kind fails with DOS error
//                               <error> (a number, e.g. 5 access denied),
//                               once, or from then on with ":always".
//                               <error> "short" (or "short=<bytes>") makes
//                               a read return half the bytes asked (or at
//                               most <bytes>) instead of failing. Calls:
//                               open, create, createnew, read, write, seek,
//                               close, delete, mkdir, settime, emsalloc,
//                               emsmap, emsfree. Reads, writes, seeks and
//                               closes count on file handles only (5 and
//                               up), not on the standard handles.
//
// The settings of the DOS emulator that runs DOS programs (ZOK_DOS_EMULATOR,
// ZOK_DOS_EMULATOR_CONF, ZOK_DOS_TIME_LIMIT) are read and described in
// platform/dos_emulator.h.
#ifndef ZOK_PLATFORM_MACHINE_H
#define ZOK_PLATFORM_MACHINE_H

#include <cstdint>

#include "platform/platform.h"

constexpr int kDriveCount = 26;
constexpr int kHostPathMax = 4096;  // bytes, with the terminating zero

struct MachineSettings {
  uint32_t freeMemory = 614400;   // bytes of conventional memory free
  uint16_t dosVersion = 0x0616;   // major in the high byte: 6.22
  uint8_t dateOrder = 0;          // 0 MDY, 1 DMY, 2 YMD
  // Drive roots on the host, "" when the drive does not exist. 0 = A.
  char driveRoot[kDriveCount][kHostPathMax] = {};
  bool removable[kDriveCount] = {};
  uint8_t currentDrive = 2;       // 0 = A
  bool emsPresent = true;
  uint32_t emsFreeBytes = 4u * 1024 * 1024;
};

// The settings, read from the environment on the first call.
const MachineSettings& Machine();

// Fault injection. Counts one call of `call`; true when it must fail, with
// the error in *err. For a read, `readBytes` (when not null) holds the count
// asked and is lowered when a short read is due. Used by the file services
// and by the EMS services.
bool TakeInjectedFault(DosCall call, DosError* err, uint32_t* readBytes = nullptr);

// Forgets the cached settings and every injected fault, so that the next
// Machine() reads the environment again.
void ResetMachineForTests();

#endif
