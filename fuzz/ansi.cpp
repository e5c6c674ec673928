// The ANSI comment renderer against the screen model. The first byte picks
// the video mode (colour or monochrome) and whether the text goes through
// the comment display (which decides between drawing and plain output) or
// straight to the renderer.
#include "dezok/console/ansi.h"
#include "fuzz/fuzz.h"
#include "platform/video.h"

namespace {

struct Text {
  uint8_t options;
  const uint8_t* data;
  uint16_t size;
};

void Render(void* context) {
  const Text* t = static_cast<const Text*>(context);
  ResetVideoForTests((t->options & 1) ? 7 : 3);
  if (t->options & 2) {
    ShowCommentText(t->data, t->size);
  } else {
    RenderAnsi(t->data, t->size);
  }
}

}  // namespace

ZOK_FUZZ_TARGET(ansi) {
  Text t;
  t.options = TakeByte(&data, &size);
  t.data = data;
  t.size = static_cast<uint16_t>(size > 65535 ? 65535 : size);
  RunCatchingExit(Render, &t);
  return 0;
}
