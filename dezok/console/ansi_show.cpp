// The choice between drawing a comment and writing it plainly.
#include "dezok/base/options.h"
#include "dezok/console/ansi.h"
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
    // Byte for byte: the comment's own line breaks, not the messages'
    // line-feed translation.
    DosSetBinary(kStdOut, true);
    DosWrite(kStdOut, text, size, nullptr);
    DosSetBinary(kStdOut, false);
  }
}
