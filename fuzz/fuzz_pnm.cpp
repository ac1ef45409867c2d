// PNM, PBM, PGM, PPM and PAM decoding, from memory and from a file: both sides must agree, and
// the rows a caller takes as they are read (LDecodeSizeRule::TakeRows) are the decoded picture's.
#include <cstddef>
#include <cstdint>

#include "codecs/LDecodeSizeRule.h"
#include "codecs/builtin/PnmCodec.h"
#include "fuzz/FuzzSupport.h"
#include "image/geometry/FilteredScaler.h"

namespace {

// Takes the rows into a picture of pixel format 0.
class RowsIntoPicture final : public LDecodeSizeRule, public LScaledRowTarget {
 public:
  void GetLeastSize(int32_t, int32_t, int32_t*, int32_t*) override {}
  LScaledRowTarget* TakeRows(const LDecodedRowsFacts& facts) override {
    if (taken || !picture.Create(facts.width, facts.height, PixelFormatBGRA32)) return nullptr;
    taken = true;
    return this;
  }
  bool TookRows() const override { return taken; }
  uint8_t* Row(int y) override {
    return picture.GetWritablePixels() + uint64_t(y) * picture.GetStride();
  }
  void RowsDone(int end) override { done = end; }

  LImageBuffer picture;
  bool taken = false;
  int done = 0;
};

void RowsAreThePicturesRows(const uint8_t* data, size_t size) {
  LDefaultProgressHandler progress;
  LMemoryReader source(data, size);
  RowsIntoPicture rows;
  LImageBuffer none;
  LImageDecodeRequest request;
  request.memorySource = &source;
  request.id = kImageCodecPNM;
  request.out = &none;
  request.sizeRule = &rows;
  if (DecodePnmImage(&progress, &request) != 0 || !rows.taken) return;
  LMemoryReader again(data, size);
  LImageBuffer whole;
  LImageDecodeRequest plain;
  plain.memorySource = &again;
  plain.id = kImageCodecPNM;
  plain.out = &whole;
  if (DecodePnmImage(&progress, &plain) != 0) qvfuzz::Disagree("the rows came, the picture not");
  LImageBuffer asRows;
  if (!asRows.Create(whole.GetWidth(), whole.GetHeight(), PixelFormatBGRA32) ||
      !asRows.ConvertFrom(whole))
    return;  // memory refused
  if (rows.done != whole.GetHeight() || !qvfuzz::SameImage(asRows, rows.picture))
    qvfuzz::Disagree("the rows taken are not the picture's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::DecodeBothSides(DecodePnmImage, kImageCodecPNM, data, size);
  RowsAreThePicturesRows(data, size);
  return 0;
}
