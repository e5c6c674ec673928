// The choice between drawing a comment and writing it plainly.
#include "dezok/console/ansi.h"
#include "dezok/control/control.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kCtrlZ = 0x1A;

}  // namespace

void ShowCommentText(const uint8_t* text, uint16_t size) {
  for (uint16_t i = 0; i < size; ++i) {
    if (text[i] == kCtrlZ) {
      size = i;
      break;
    }
  }
  if (commandOptions.noComments || size == 0) return;
  if (HasAnsiEscape(text, size)) {
    RenderAnsi(text, size);
  } else {
    DosWrite(kStdOut, text, size, nullptr);
  }
}
