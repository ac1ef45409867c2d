// The least size a caller needs of a picture when that size follows from the picture's own (a
// resize by percent or to a long side): decoders that can decode smaller for less work ask the
// rule once they have read the full size from the file's header, before any pixel is decoded.
#pragma once

#include <cstdint>

#include "image/model/LColourProfile.h"

class LScaledRowTarget;

// What a decoder that reads its rows in order knows of its picture before the first row.
struct LDecodedRowsFacts {
  int32_t width = 0, height = 0;  // upright
  bool opaque = false;            // no pixel can be transparent (no alpha, no transparent colour)
  uint32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0;
  LColourProfileRef profile;  // as the decoded picture would carry it
  // Said by a decoder of a format whose files may hold several pictures: this file holds no
  // other, so its rows are all there is to write.
  bool onlyFrame = false;
};

class LDecodeSizeRule {
 public:
  // width x height is the full picture, upright. minWidth and minHeight come in as the fixed
  // least size of the request; the rule may raise them or, with 0, ask for the full picture.
  virtual void GetLeastSize(int32_t width, int32_t height, int32_t* minWidth,
                            int32_t* minHeight) = 0;
  // Whether the caller takes full-range 4:2:0 planes (PixelFormatYUV420Full) as well as pixel
  // format 0: a decoder whose file holds such planes may then hand them over unconverted.
  virtual bool TakesYCbCr420() const { return false; }
  // For a caller that shrinks smoothly (Lanczos-3, as ScaleFiltered does): true with the size it
  // scales the width x height picture to, asked after GetLeastSize. A decoder that reads rows in
  // order may then hand over its rows scaled to that size (LRowScaler) instead of holding its
  // picture whole; the caller's resize is then done.
  virtual bool GetScaledSize(int32_t /*width*/, int32_t /*height*/, int32_t* /*scaledWidth*/,
                             int32_t* /*scaledHeight*/) {
    return false;
  }
  // For a caller that shrinks by point sampling, which a smaller decode would smooth: true with
  // the size it samples the width x height picture to. A decoder that reads rows may then hand
  // over exactly those samples (as NearestResamplePixels takes them from the whole picture)
  // instead of holding the picture whole. Asked only where GetLeastSize asked for nothing.
  virtual bool GetSampledSize(int32_t /*width*/, int32_t /*height*/, int32_t* /*sampledWidth*/,
                              int32_t* /*sampledHeight*/) {
    return false;
  }
  // For a caller that writes the picture as it comes (nothing to do on it): a target that takes
  // the full picture's rows in order (pixel format 0, at most LRowScaler::kRowsPerStep past
  // those said done) in place of the decoded picture, or null to take the picture whole. Asked
  // once the header is read, only by a decoder that will then hand over every row.
  virtual LScaledRowTarget* TakeRows(const LDecodedRowsFacts& /*facts*/) { return nullptr; }
  // Whether a target of TakeRows took every row: the decode gave no picture, and needs none.
  virtual bool TookRows() const { return false; }

 protected:
  ~LDecodeSizeRule() = default;
};
