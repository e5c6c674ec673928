// Version-2.0 packing for the writer.
#include "writer/compress_v20.h"
#include "writer/packing.h"

namespace {

// The version-2.0 compressor's state for the archive being built.
CompressV20State v20State;

}  // namespace

Bytes PackV20(const WriterMember& member, bool solid) {
  CompressV20Options options;
  options.level = member.method - '0';
  // Dictionary codes 0..4 name 64 KB << code; larger codes take the largest.
  options.dictionaryBytes = 65536u << (member.dictionaryCode < 4 ? member.dictionaryCode : 4);
  options.channels = member.channels;
  options.exerciseAllSymbols = member.exerciseAllSymbols;
  return CompressV20(member.data.data(), member.data.size(), options, &v20State, solid);
}

void ResetV20Packer() { v20State = CompressV20State{}; }
