// The file data a picture was decoded from, kept beside its pixels so that an output able to
// hold that data as it stands (a JPEG on a PDF page) writes it instead of the pixels: the
// photograph keeps its own size and quality. The pixels' fingerprint at decoding tells whether
// any step changed them since; only then does the data still describe them.
#pragma once

#include <cstdint>
#include <memory>

#include "image/model/LColourProfile.h"

class LImageBuffer;
struct LEncodedPicture;
using LEncodedPictureRef = std::shared_ptr<const LEncodedPicture>;

struct LEncodedPicture {
  enum Kind : uint8_t { kJpeg };
  Kind kind = kJpeg;
  // Colour components as stored: 1 grey, 3 YCbCr colour, 4 CMYK or YCCK.
  int components = 0;
  // The Exif orientation (2 to 8) the decoder applied to the data's picture to give the pixels,
  // 1 when it applied none: an output that writes the data turns it as the decoder did.
  int orientation = 1;
  // Four components stored as Adobe's writers store them, each ink inverted (0 is full ink).
  bool invertedInk = false;
  // The CMYK profile of four components' inks, which the decoded pixels were converted from;
  // null: they were converted by the plain conversion, each colour (1 - C)(1 - K).
  LColourProfileRef inkProfile;
  std::unique_ptr<uint8_t[]> data;
  uint64_t size = 0;
  uint64_t fingerprint = 0;

  // The first size bytes of data, for pixels just decoded from them (turned by orientation);
  // null when memory is short or the buffer has no single plane of pixels.
  static LEncodedPictureRef Make(Kind kind, int components, std::unique_ptr<uint8_t[]> data,
                                 uint64_t size, const LImageBuffer& decoded, int orientation = 1,
                                 bool invertedInk = false, LColourProfileRef inkProfile = {});
  // Whether the buffer still holds the pixels this data decoded to.
  bool Describes(const LImageBuffer& image) const;
};

// A fingerprint of the size, pixel format and pixels (not the row padding) of a buffer with a
// single plane; 0 for anything else.
uint64_t FingerprintPixels(const LImageBuffer& image);
