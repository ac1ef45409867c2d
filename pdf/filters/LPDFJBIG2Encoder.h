// JBIG2 compression of bi-level images for PDF output: one lossless generic region (arithmetic
// coding with the MQ coder, template 0 with its nominal adaptive pixels, typical prediction of
// repeated rows) on one page, as the embedded segments a JBIG2Decode stream holds (a page
// information segment and an immediate lossless generic region; no file header, no end-of-page).
#pragma once

#include <cstdint>

#include "pdf/filters/LPDFStreamDecoder.h"

class LPDFJBIG2Encoder : public LPDFStreamEncoder {
 public:
  LPDFJBIG2Encoder(int32_t imageWidth, int32_t imageHeight)
      : width(imageWidth), height(imageHeight) {}

  int GetKind() const override { return 10; }
  const char* GetName(bool) const override { return "JBIG2Decode"; }
  // data: the image's 1-bit rows as PDF samples (0 black), each row padded to whole bytes; the
  // length must be exactly that. 0 done, 1 cancelled, 2 failed.
  int Encode(LProgressHandler* progress, LMemoryBlock* output, const uint8_t* data,
             uint64_t length) override;

  int32_t width;
  int32_t height;
};

// The generic-region coding alone: rows of 1-bit pixels (1 black, most significant bit first,
// rowBytes apart) coded with template 0 into out, ended by the 0xFF 0xAC marker. With typical
// prediction, rows equal to the row above are coded as one decision. 0, 1 or 2.
int EncodeJBIG2GenericRegion(LProgressHandler* progress, const uint8_t* rows, uint32_t width,
                             uint32_t height, uint64_t rowBytes, bool typicalPrediction,
                             LMemoryBlock* out);
