// Update steps of the version-1.5 adaptive model: averages, weights, the
// code choices they drive, and the match history. Shared by the decoder and
// by the compressor that simulates it.
#include "dezok/unpack/v15.h"

namespace {

// Running average: add the new sample, then take away the share of the new
// sum, 1 / 2^shift of it.
void Average(uint16_t& avg, uint16_t sample, unsigned shift) {
  avg = static_cast<uint16_t>(avg + sample);
  avg = static_cast<uint16_t>(avg - (avg >> shift));
}

// Weight step: +16, and past 255 the weight drops to 0x90 while the other
// one halves.
void RaiseWeight(uint8_t& weight, uint8_t& other) {
  if (weight + 16 > 255) {
    weight = 0x90;
    other = static_cast<uint8_t>(other >> 1);
  } else {
    weight = static_cast<uint8_t>(weight + 16);
  }
}

}  // namespace

void ResetV15Model(V15Model& model) {
  model = V15Model{};
  InitRankLists(model);
}

const FixedCode& LiteralPlaceCode(const V15Model& model) {
  const unsigned high = model.literalPlaceAvg >> 8;
  if (high < 0x0E) return placeCode0;
  if (high < 0x36) return placeCode1;
  if (high < 0x5E) return placeCode2;
  if (high < 0x76) return placeCode3;
  return placeCode4;
}

const FixedCode& LongPlaceCode(const V15Model& model) {
  const unsigned high = model.longPlaceAvg >> 8;
  if (high > 0x28) return placeCode2;
  if (high > 0x06) return placeCode1;
  return placeCode0;
}

const ShortCodeSet& ShortCodes(const V15Model& model) {
  return model.shortLenAvg < 37 ? shortCodesA : shortCodesB;
}

LongLengthCoding LongLengthCodingOf(const V15Model& model) {
  if (model.longLenAvg >= 122) return LongLengthCoding::kCodeB;
  if (model.longLenAvg >= 64) return LongLengthCoding::kCodeA;
  return LongLengthCoding::kUnary;
}

uint8_t TakeLiteral(V15Model& model, uint8_t place, uint8_t* movedTo) {
  Average(model.literalPlaceAvg, place, 8);
  RaiseWeight(model.literalWeight, model.matchWeight);
  const uint16_t e = TakeRank(model.literalRanks, place, kLiteralTopClass, movedTo);
  return RankValue(e);
}

void RaiseMatchWeight(V15Model& model) {
  RaiseWeight(model.matchWeight, model.literalWeight);
}

void NoteShortLength(V15Model& model, unsigned k) {
  Average(model.shortLenAvg, static_cast<uint16_t>(k), 4);
}

void NoteLongLength(V15Model& model, uint16_t codedLength) {
  Average(model.longLenAvg, codedLength, 5);
}

void NoteLongPlace(V15Model& model, uint8_t place) {
  Average(model.longPlaceAvg, place, 8);
}

uint16_t FinishLongLength(V15Model& model, uint16_t codedLength, uint16_t distance,
                          uint16_t savedLenAvg) {
  const uint16_t savedScore = model.nearScore;
  if (codedLength != 1 && codedLength != 4) {
    if (codedLength == 0 && distance <= model.distThreshold) {
      Average(model.nearScore, 1, 8);
    } else if (model.nearScore > 0) {
      --model.nearScore;
    }
  }
  uint16_t length = static_cast<uint16_t>(codedLength + 3);
  if (distance >= model.distThreshold) ++length;
  const bool far = savedScore > 0xB0 ||
                   (model.literalPlaceAvg >= 0x2A00 && savedLenAvg < 0x40);
  model.distThreshold = far ? 0x7F00 : 0x2001;
  if (distance <= 256) length = static_cast<uint16_t>(length + 8);
  return length;
}

// Lengths are formed in 16 bits; the writer never sends v of 254 or 255
// here (255 with code 10 is the altShortCodes toggle and copies nothing).
uint16_t RecentLength(const V15Model& model, uint16_t v, uint16_t distance) {
  uint16_t length = static_cast<uint16_t>(v + 2);
  if (distance >= 257) ++length;
  if (distance >= model.distThreshold) ++length;
  return length;
}

void NoteMatch(V15Model& model, uint16_t length, uint16_t distance, CopyHow how) {
  if (how == CopyHow::kBare) return;
  if (how == CopyHow::kPush) {
    model.recentDist[model.recentDistCount & 3] = distance;
    model.recentDistCount = static_cast<uint8_t>((model.recentDistCount + 1) & 3);
  }
  model.literalRun = 0;
  model.prevMatchLen = length;
  model.prevMatchDist = distance;
}
