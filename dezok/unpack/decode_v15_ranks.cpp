// Ranked lists of the version-1.5 model: the class layout and its resets,
// and the fresh lists. The one-swap promotions, TakeRank and TakeShortDist,
// are inline in v15.h.
#include "dezok/unpack/v15.h"

void ResetClasses(RankList& list) {
  for (unsigned i = 0; i < 256; ++i) {
    const uint16_t cls = static_cast<uint16_t>(7 - i / 32);
    list.entry[i] = static_cast<uint16_t>((list.entry[i] & 0xFF00) | cls);
  }
  for (unsigned g = 0; g < 256; ++g) {
    list.classNext[g] = g <= 6 ? static_cast<uint8_t>((7 - g) * 32) : 0;
  }
}

void InitRankLists(V15Model& model) {
  for (unsigned i = 0; i < 256; ++i) {
    model.literalRanks.entry[i] = static_cast<uint16_t>(i << 8);
    model.longDistRanks.entry[i] = static_cast<uint16_t>(i << 8);
    model.flagRanks.entry[i] = static_cast<uint16_t>(((256 - i) & 0xFF) << 8);
    model.shortDistRanks[i] = static_cast<uint8_t>(i);
    model.literalRanks.classNext[i] = 0;
    model.longDistRanks.classNext[i] = 0;
    model.flagRanks.classNext[i] = 0;
  }
  ResetClasses(model.longDistRanks);
}
