// The version-1.5 adaptive model's reset. Its update steps, shared by the
// decoder and by the compressor that simulates it, are inline in v15.h.
#include "dezok/unpack/v15.h"

void ResetV15Model(V15Model& model) {
  model = V15Model{};
  InitRankLists(model);
}
