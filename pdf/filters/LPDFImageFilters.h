// The image filters: DCTDecode (JPEG, through the libjpeg component), JPXDecode (JPEG 2000,
// through OpenJPEG bound at run time), CCITTFaxDecode (our own Group 3 and Group 4 decoder) and
// JBIG2Decode (libjbig2dec bound at run time, in-process).
//
// Output layouts, as image decoding reads them: DCT gives the library's default output (grey,
// RGB from YCbCr, CMYK as stored), 8 bits, rows without padding. JPX gives 8-bit interleaved
// samples of the colour channels (1 grey, 3 RGB, 4 CMYK; YCC converted to RGB, subsampled
// channels brought to full size, alpha channels dropped). CCITT and JBIG2 give 1-bit rows padded
// to whole bytes with 0 for black (as DeviceGray reads them); CCITT with BlackIs1 gives 1.
#pragma once

#include <cstdint>

#include "pdf/filters/LPDFStreamDecoder.h"

// Where DecodeRows hands its rows.
class LPDFDCTRowReceiver {
 public:
  virtual ~LPDFDCTRowReceiver() = default;
  // The output's size and samples per pixel, once before any row; false refuses them.
  virtual bool Begin(int width, int height, int components) = 0;
  // Where the decoder may write the next row itself; null for the decoder's own row.
  virtual uint8_t* NextRow() { return nullptr; }
  // Each row in order (rows the data does not reach are zeros); false cancels.
  virtual bool Row(const uint8_t* samples) = 0;
};

class LPDFDCTDecoder : public LPDFStreamDecoder {
 public:
  int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
             LMemoryBlock* output, LPDFDictionary* parms) override;
  // The rows one at a time, reduced by 1/reduction (1, 2, 4 or 8) in libjpeg's inverse
  // transform, so that no whole image is held. 0 done, 1 cancelled, 2 failed, 3 refused by
  // Begin (nothing decoded). The output limit applies to the full-size image.
  int DecodeRows(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
                 LPDFDictionary* parms, int reduction, LPDFDCTRowReceiver& receiver);
};

class LPDFJPXDecoder : public LPDFStreamDecoder {
 public:
  int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
             LMemoryBlock* output, LPDFDictionary* parms) override;
};

struct LPDFCCITTParms {
  int32_t k = 0;
  bool endOfLine = false;
  bool encodedByteAlign = false;
  int32_t columns = 1728;
  int32_t rows = 0;
  bool endOfBlock = true;
  bool blackIs1 = false;
  int32_t damagedRowsBeforeError = 0;

  // The DecodeParms entries (missing or mistyped keys keep their defaults).
  void Read(LPDFDictionary* parms);
};

// Decodes CCITT fax data into 1-bit rows of parms.columns pixels. Decoding stops at the end of
// the data, at an end-of-block code, after parms.rows rows (when given), or at a damaged row
// (earlier rows are kept, and the damaged one is written as decoded so far). 0 done (*consumed
// set), 1 cancelled, 2 failed (no row at all, a bad size, memory or the output limit).
int DecodeCCITTFax(LProgressHandler* progress, const uint8_t* input, uint64_t length,
                   const LPDFCCITTParms& parms, LMemoryBlock* output, uint64_t outputLimit,
                   uint64_t* consumed);

class LPDFCCITTFaxDecoder : public LPDFStreamDecoder {
 public:
  int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
             LMemoryBlock* output, LPDFDictionary* parms) override;
};

class LPDFJBIG2Decoder : public LPDFStreamDecoder {
 public:
  int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
             LMemoryBlock* output, LPDFDictionary* parms) override;

  // The decode runs in a child process stopped at timeLimit (the base's).
  static constexpr uint32_t kDefaultTimeLimit = kPDFDefaultDecodeTimeLimit;
};
