// Ranked lists of the version-1.5 model: classes, their resets and the
// one-swap promotion, plus the class-less short-distance list.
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

// Entries of one class sit together, and classNext[g] is the first of them:
// swapping the taken entry there and raising its class keeps that order.
uint16_t TakeRank(RankList& list, uint8_t place, uint8_t topClass, uint8_t* movedTo) {
  uint16_t e = list.entry[place];
  if ((e & 0xFF) > topClass) {
    ResetClasses(list);
    e = list.entry[place];
  }
  const uint8_t g = static_cast<uint8_t>(e & 0xFF);
  const uint8_t q = list.classNext[g];
  list.classNext[g] = static_cast<uint8_t>(q + 1);
  list.entry[place] = list.entry[q];
  list.entry[q] = static_cast<uint16_t>((e & 0xFF00) | static_cast<uint8_t>(g + 1));
  if (movedTo != nullptr) *movedTo = q;
  return e;
}

uint8_t TakeShortDist(V15Model& model, uint8_t place) {
  const uint8_t d = model.shortDistRanks[place];
  if (place > 0) {
    model.shortDistRanks[place] = model.shortDistRanks[place - 1];
    model.shortDistRanks[place - 1] = d;
  }
  return d;
}
