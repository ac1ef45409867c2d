// Row predictors of the Flate and LZW filters (PNG row tags and TIFF horizontal differencing),
// their parameters from DecodeParms, and the most-significant-bit-first sample reader shared with
// image unpacking.
#pragma once

#include <cstdint>

#include "base/strings/LArray.h"
#include "base/strings/LString.h"
#include "codecs/LMemoryOutput.h"

class LPDFDictionary;
class LProgressHandler;

struct LPDFPredictorParms {
  int32_t predictor = 1;
  int32_t colours = 1;
  int32_t bitsPerComponent = 8;
  int32_t columns = 1;
  int32_t earlyChange = 1;
};

// Defaults, then "EarlyChange" and "Predictor"; above predictor 1 also "Columns",
// "BitsPerComponent" and "Colors". A missing or non-integer value keeps the default.
void ReadPredictorParms(LPDFDictionary* parms, LPDFPredictorParms* out);

// Samples of 1 to 24 bits, most significant bit first.
class LSampleBitReader {
 public:
  LSampleBitReader(const uint8_t* bytes, uint64_t count) : data(bytes), size(count) {}
  // False for a count above 24, no data, or data that ends before count bits.
  bool ReadBits(uint32_t* out, unsigned count);

  const uint8_t* data;
  uint64_t size;
  int bitsHeld = 0;
  uint64_t position = 0;
  uint32_t accumulator = 0;
};

class LPNGPredictor {
 public:
  enum : int32_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4, kOptimum = 5 };

  // Code 5 with fewer than 8 bits per component becomes 0. Sizes that are not positive, or rows
  // too long to address, leave a row length of 0 that every call refuses.
  LPNGPredictor(int32_t columns, int32_t bitsPerComponent, int32_t colours, int32_t code);

  // Tagged rows to plain rows; a final short record counts as padded with zeros. 0, 1 or 2
  // (error text set). Output beyond outputLimit bytes is refused.
  int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t length,
             LMemoryBlock* output, uint64_t outputLimit);
  // One row of rowBytes bytes whose tag was read before it undone in place against the decoded
  // row above it (zeros for the first row); false, the row untouched, for an unknown tag.
  bool UndoRow(uint8_t tag, uint8_t* row, const uint8_t* above) const;
  // Plain rows to tagged rows (a trailing partial row is dropped). 0, 1 or 2.
  int Encode(LProgressHandler* progress, LMemoryBlock* output, const uint8_t* data,
             uint64_t length);

  int32_t columns;
  int32_t code;
  uint64_t rowBytes = 0;
  uint64_t bytesPerPixel = 0;
  LStringLongTemplate<char> errorText;
};

class LTIFFPredictor {
 public:
  LTIFFPredictor(int32_t columns, int32_t bitsPerComponent, int32_t colours);

  // Undoes horizontal differencing row by row; the output drops a trailing partial row.
  int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t length,
             LMemoryBlock* output);
  int Encode(LProgressHandler* progress, LMemoryBlock* output, const uint8_t* data,
             uint64_t length);

  uint64_t columns;
  uint32_t bitsPerComponent;
  uint64_t colours;
  LStringLongTemplate<char> errorText;

 private:
  bool Usable() const;
  uint64_t RowBytes() const;
  int Run(LProgressHandler* progress, const uint8_t* input, uint64_t length, LMemoryBlock* output,
          bool encode);
};
