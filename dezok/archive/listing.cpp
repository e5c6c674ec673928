// The commands l and v: a title, a table of the selected members and a
// totals line per archive or volume, and grand totals when more than one
// was listed.
#include <cstdio>

#include "dezok/archive/archive.h"
#include "dezok/base/dos_text.h"
#include "dezok/base/file_ops.h"
#include "dezok/base/options.h"
#include "dezok/console/console.h"
#include "dezok/select/select.h"

// Prints the member tables of the archives matched on the command line, one archive or volume at a
// time. RunListing opens each file and ListOneArchive walks its file headers, handing the selected
// ones to ShowMember, which prints a row and adds to the running totals. CloseListedArchive then
// prints those totals and folds them into the grand totals. The state shared by these steps sits
// in `listing`, while dateText carries the digits from FormatListDate to the row.
char dateText[11] = {};
// -1 means not asked yet: FormatListDate asks DOS on its first call and keeps the answer. 0 puts
// the month first, 2 the year; any other order is shown day first.
int16_t countryDateOrder = -1;

namespace {

constexpr int kRuleLength = 78;

// Counters of one archive or volume, and of the whole run.
struct ListTotals {
  int32_t fileCount = 0;
  int32_t unpackedTotal = 0;
  int32_t packedTotal = 0;
};

// Totals are 32-bit sums that wrap, as the machine's long arithmetic does:
// hostile header sizes must not overflow them.
int32_t WrapAdd(int32_t total, int32_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(value));
}

struct ListingState {
  ListTotals archiveTotals;
  ListTotals grandTotals;
  int32_t listedCount = 0;  // archives and volumes listed
  bool filesShown = false;  // the column header of this archive is out
  bool verbose = false;     // command V
};
ListingState listing;

void ShowColumnHeader() {
  if (listing.verbose) {
    // Twelve blanks stand in for the name column, so "Size" ends in column 22 in both layouts, as
    // the figures in the rows do.
    ShowMessage("\n Pathname/Comment\n%12s", "");
  } else {
    ShowMessage("\n Name       ");
  }
  ShowMessage("      Size   Packed  Ratio   Date   Time  Attr   CRC-32   Meth Ver\n");
  ShowMessage("%$", '-', kRuleLength);
}

void ShowTitle() {
  ShowMessage("\n ");
  if (archive.isSolid) ShowMessage("Solid ");
  if (archive.sfxOffset > 0) ShowMessage("SFX ");
  const bool volume = archive.kind == ArchiveKind::kVolume;
  if (volume) {
    ShowMessage(archive.isSolid ? "volume" : "Volume");
  } else {
    ShowMessage(archive.isSolid ? "archive" : "Archive");
  }
  ShowMessage(" %s\n", commandOptions.archiveName);
}

char AttributeLetter(uint32_t attributes, uint32_t bit, char letter) { return (attributes & bit) != 0 ? letter : '.'; }

void ShowMember() {
  const FileEntryHeader& header = archive.fileHeader;
  if (!listing.filesShown) {
    ShowColumnHeader();
    listing.filesShown = true;
  }
  ShowMessage("\n%c", (header.flags & FileEncrypted) != 0 ? '*' : ' ');
  if (listing.verbose) {
    ShowMessage("%-s", archive.fileName);
    ShowFileComment();
    // Flag column plus 12 blanks: the figures start where they do in a brief row, under the same
    // headings.
    ShowMessage("\n%12s ", "");
  } else {
    ShowMessage("%-12s", NamePartOf(archive.fileName));
  }
  const int32_t unpacked = static_cast<int32_t>(header.unpackedSize);
  const int32_t packed = static_cast<int32_t>(header.packedSize);
  ShowMessage(" %8ld %8ld ", unpacked, packed);
  // packedSize covers only the part in this volume, so a percentage of the whole unpacked size
  // would mislead.
  if ((header.flags & (FileSplitBefore | FileSplitAfter)) != 0) {
    ShowMessage(" Split");
  } else {
    ShowMessage(" %3d%% ", PercentRatio(packed, unpacked, 100));
  }
  FormatListDate(header.modifiedTime);
  ShowMessage(" %2.2s-%2.2s-%2.2s %2.2s:%2.2s ", dateText, dateText + 2, dateText + 4, dateText + 6, dateText + 8);
  const uint32_t a = header.fileAttributes;
  ShowMessage("%c%c%c%c%c%c", AttributeLetter(a, kAttrVolume, 'V'), AttributeLetter(a, kAttrDirectory, 'D'),
              AttributeLetter(a, kAttrReadOnly, 'R'), AttributeLetter(a, kAttrHidden, 'H'),
              AttributeLetter(a, kAttrSystem, 'S'), AttributeLetter(a, kAttrArchive, 'A'));
  // Codes 0 to 4 become 'a' to 'e', others a blank. The method is stored as an ASCII digit, so
  // method '3' with code 1 shows "m3b", and a needed version of 20 shows "2.0".
  const int dictionary = (header.flags & FileDictionaryMask) >> kDictionaryShift;
  const char dictionaryLetter = dictionary <= 4 ? static_cast<char>('a' + dictionary) : ' ';
  ShowMessage(" %8.8lX  m%d%c %d.%d", header.dataCrc, header.method - '0', dictionaryLetter,
              header.neededVersion / 10, header.neededVersion % 10);

  // A member continued from an earlier volume was counted there. Split over two volumes, it adds
  // one file and one unpacked size to the grand totals, but both packed parts.
  if ((header.flags & FileSplitBefore) == 0) {
    listing.archiveTotals.fileCount += 1;
    listing.archiveTotals.unpackedTotal = WrapAdd(listing.archiveTotals.unpackedTotal, unpacked);
  }
  listing.archiveTotals.packedTotal = WrapAdd(listing.archiveTotals.packedTotal, packed);
}

void ShowTotalsLine(const ListTotals& totals) {
  ShowMessage("\n%5ld %16ld %8ld %4d%%\n", totals.fileCount, totals.unpackedTotal, totals.packedTotal,
              PercentRatio(totals.packedTotal, totals.unpackedTotal, 100));
}

void CloseListedArchive() {
  if (listing.filesShown) {
    ShowMessage("\n%$", '-', kRuleLength);
    ShowTotalsLine(listing.archiveTotals);
    listing.grandTotals.fileCount += listing.archiveTotals.fileCount;
    listing.grandTotals.unpackedTotal = WrapAdd(listing.grandTotals.unpackedTotal, listing.archiveTotals.unpackedTotal);
    listing.grandTotals.packedTotal = WrapAdd(listing.grandTotals.packedTotal, listing.archiveTotals.packedTotal);
  } else {
    ShowMessage("  0 files\n");
  }
  // Counted even when no member was selected, so two archives with one match between them still
  // get a grand totals line.
  listing.listedCount += 1;
}

// Lists the archive or volume open in archive.handle, positioned at 0.
// Returns true when it goes on into the next volume, which is then open
// and positioned at 0.
bool ListOneArchive(bool newVolume) {
  listing.archiveTotals = ListTotals{};
  if (OpenArchive() == ArchiveKind::kNotArchive) {
    if (archiveList.archivesFound < 2) ShowMessage("\n %-14s is not ZOK archive\n", commandOptions.archiveName);
    CloseArchive();
    return false;
  }
  listing.filesShown = false;
  ShowArchiveComment();
  // For a later volume OpenNextVolume has already made this call.
  if (!newVolume) VerifyAuthenticity(true);
  // Skips the rest of the main header: with 50 bytes declared and 13 read, 37 remain. The seek is
  // relative, so the position must still be just after the part read.
  SeekChecked(archive.handle, archive.mainHeader.headerSize - archive.mainHeaderRead, DosSeekFrom::kCurrent);
  ShowTitle();

  while (ReadBlockHeader(kFileHeaderType) > 0) {
    if (IsSelected(archive.fileName, SelectionMode::kListing)) ShowMember();
    // Needed for unselected members too: the reader stops after the name, and this jumps over the
    // packed data to the next block.
    SeekChecked(archive.handle, archive.nextBlockPos, DosSeekFrom::kStart);
  }
  CloseListedArchive();

  // fileHeader still holds the last member read, selected or not, because ReadBlockHeader returns
  // before decoding when it finds no more.
  if (commandOptions.listAllVolumes && (archive.fileHeader.flags & FileSplitAfter) != 0) {
    if (OpenNextVolume(false) != 0) {
      // OpenNextVolume stops at the first member's packed data, but the next round calls
      // OpenArchive, which reads from the marker.
      SeekChecked(archive.handle, 0, DosSeekFrom::kStart);
      return true;
    }
    // A failed change may leave an unusable file open.
    CloseArchive();
    return false;
  }
  VerifyAuthenticity(false);
  CloseArchive();
  return false;
}

}  // namespace

void RunListing() {
  listing = ListingState{};
  listing.verbose = commandOptions.command[0] == 'V';
  while (NextArchiveName()) {
    const DosHandle handle = OpenArchiveFile(commandOptions.archiveName);
    if (handle == kNoHandle) continue;
    SetArchiveHandle(handle);
    bool newVolume = false;
    while (ListOneArchive(newVolume)) newVolume = true;
  }
  if (listing.listedCount > 1) ShowTotalsLine(listing.grandTotals);
}

// Scaling both values down by 100 keeps their ratio: 50000 of 200000 becomes 500 of 2000, giving
// 25 at scale 100. A part larger than the whole is capped at `scale`.
int16_t PercentRatio(int32_t part, int32_t whole, int16_t scale) {
  if (part > 10000) {
    part /= 100;
    whole /= 100;
  }
  if (whole == 0) return 0;
  if (whole < part) return scale;
  // part is at most 10,000 here or was divided down, so part * scale fits.
  return static_cast<int16_t>(static_cast<int64_t>(part) * scale / whole);
}

// The upper 16 bits are the DOS date, the lower 16 the time; seconds are dropped. 0x1C6F73C0 is 15
// March 1994, 14:30, and gives "1503941430" day first.
void FormatListDate(uint32_t time) {
  if (countryDateOrder < 0) countryDateOrder = DosCountryDateOrder();
  const uint32_t date = time >> 16;
  const int year = static_cast<int>(((date >> 9) + 1980) % 100);
  const int month = static_cast<int>((date >> 5) & 0x0F);
  const int day = static_cast<int>(date & 0x1F);
  const int hour = static_cast<int>((time >> 11) & 0x1F);
  const int minute = static_cast<int>((time >> 5) & 0x3F);
  int first = day;
  int second = month;
  int third = year;
  if (countryDateOrder == 0) {
    first = month;
    second = day;
  } else if (countryDateOrder == 2) {
    first = year;
    third = day;
  }
  // The masks and the % 100 keep every field to two digits, so the ten digits and the zero exactly
  // fill dateText.
  std::snprintf(dateText, sizeof dateText, "%02d%02d%02d%02d%02d", first, second, third, hour, minute);
}
