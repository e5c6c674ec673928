// Decoding a packed authenticity record apart from the member stream.
//
// The record is met at every volume change, and a volume change can happen
// inside ReadPacked, in the middle of a member's decode. Its decode is a
// fresh, non-solid stream, so it runs in a window and an input area of its
// own, and the decoders' global state is copied aside and given back: the
// member being decoded (or the solid stream of the archive) goes on exactly
// as if the record had not been read.
#include "dezok/unpack/packed_io.h"
#include "dezok/unpack/unpack.h"
#include "dezok/unpack/v15.h"
#include "dezok/unpack/v20_state.h"

namespace {

// The record's own 64 KB window followed by its own data segment, laid out
// as the decoder area at the pool's paragraph base is.
alignas(16) uint8_t recordArea[kDictionaryWindowBytes + kDataSegmentBytes];
// The decoders' state of the interrupted stream while the record decodes.
V20State savedV20;
V15State savedV15;

}  // namespace

void UnpackRecord(bool useV20) {
  savedV20 = v20;
  savedV15 = v15State;
  uint8_t* window = recordArea;
  uint8_t* data = recordArea + kDictionaryWindowBytes;
  if (useV20) {
    DecodeV20(window, data, DecoderIo{ReadPacked, WriteUnpacked, &unpackIo.destLeft}, false);
  } else {
    DecodeV15(window, V15Io{ReadPacked, WriteUnpacked, &unpackIo.destLeft}, false);
  }
  v20 = savedV20;
  v15State = savedV15;
}
