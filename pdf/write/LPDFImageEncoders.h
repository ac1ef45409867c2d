// Image buffers encoded into memory for the PDF writer: the system image encoders by kind (BMP,
// HEIC, JPEG, JPEG 2000, PNG, TIFF) and their JPEG 2000 front end with its encode settings.
#pragma once

#include <cstdint>

#include "codecs/LImageEncodeSettings.h"

class LImageBuffer;
class LMemoryOutput;
class LProgressHandler;

struct LImageIOEncodeRequest {
  const LImageBuffer* image = nullptr;
  LMemoryOutput* output = nullptr;
  int32_t kind = 4;      // 0 BMP, 1 HEIC, 2 JPEG, 3 JPEG 2000, 4 PNG, 5 TIFF
  int32_t quality = -1;  // 0..100, -1 for none (only JPEG, JPEG 2000 and HEIC take one)
};

struct LJPEG2000EncodeRequest {
  const LImageBuffer* image = nullptr;
  LCODEC_JPEG2000_EncodeSettings settings;
  LMemoryOutput* output = nullptr;
};

// True when the encoded bytes were appended to the output.
bool EncodeImageWithImageIO(const LImageIOEncodeRequest& request);
// Status "Encoding JPEG 2000 image"; the settings' quality when their mode is not 0, else 100
// (reversible, lossless). 0 done, 2 failed.
int EncodeJPEG2000Stream(LProgressHandler* progress, const LJPEG2000EncodeRequest& request);
