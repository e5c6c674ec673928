// Characters and attributes of the ANSI interpreter.
#include "dezok/console/ansi.h"
#include "platform/video.h"

namespace {

// ANSI colour number (30-37, 40-47) to the PC attribute's bits.
constexpr uint8_t kAnsiForeground[8] = {0x00, 0x04, 0x02, 0x06, 0x01, 0x05, 0x03, 0x07};
// Each entry is the foreground entry moved up four bits: colour 31 gives 0x04 and 41 gives 0x40.
// The two tables must stay in step.
constexpr uint8_t kAnsiBackground[8] = {0x00, 0x40, 0x20, 0x60, 0x10, 0x50, 0x30, 0x70};

}  // namespace

void SetGraphicRendition(uint8_t value) {
  uint8_t& a = ansiState.ansiAttribute;
  if (value == 0) {
    a = 0x07;
  } else if (value == 1) {
    a |= 0x08;
  } else if (value == 4) {
    a = 0x01;
  } else if (value == 5) {
    a |= 0x80;
  } else if (value == 7) {
    a = 0x70;
  } else if (value == 8) {
    // Copies the background into the foreground bits, hiding the text: 0x17 becomes 0x11.
    a = static_cast<uint8_t>((a & 0xF8) | ((a >> 4) & 0x07));
  } else if (value <= 29) {
    a = 0x07;  // 2, 3, 6 and 9 to 29
  } else if (value <= 37) {
    a = static_cast<uint8_t>((a & 0xF8) | kAnsiForeground[value - 30]);
  } else if (value >= 40 && value <= 47) {
    a = static_cast<uint8_t>((a & 0x8F) | kAnsiBackground[value - 40]);
  }
  // 38, 39 and 48 to 255: no change.
}

void PutAnsiChar(uint8_t ch) {
  if (ch < 0x20) {
    BiosTeletype(ch);
    return;
  }
  uint8_t a = ansiState.ansiAttribute;
  if (ansiState.videoMode == kMonochromeMode) {
    // A black foreground loses bright and blink as well, so 0x88 ends as 0x07, while 0x9E keeps
    // both and ends as 0x8F.
    if ((a & 0x07) == 0) a = 0;
    a = static_cast<uint8_t>((a & 0x88) | 0x07);
  }
  // This call stores the attribute but leaves the cursor alone; the teletype call after it
  // advances the cursor, so the order matters.
  BiosWriteCharAttribute(ch, a, 1);
  BiosTeletype(ch);
}
