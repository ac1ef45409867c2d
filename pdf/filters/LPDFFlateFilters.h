// FlateDecode and LZWDecode with their predictors, the Flate encoder of the PDF writer, and the
// zlib inflate and deflate they run on (zlib is linked, so it is always there).
#pragma once

#include <cstdint>

#include "pdf/filters/LPDFPredictors.h"
#include "pdf/filters/LPDFStreamDecoder.h"

class LProgressHandler;

// What one inflate() step's status means, for a stream of length bytes at data: -1 go on (more
// to come, or no room was left to make progress), 0 the data ended (at its end; where the input
// ran out early; or, with tolerateBadChecksum, read to its end with only its Adler-32 wrong),
// 2 damaged. inputGone: all input was handed over and taken; roomLeft: the step left output room;
// adler: the stream's running checksum.
int InflateStepOutcome(int status, bool inputGone, bool roomLeft, unsigned long adler, const uint8_t* data,
                       uint64_t length, bool tolerateBadChecksum);

// Inflates zlib (or gzip) data into output (replaced). The handler is asked whether to cancel
// before every step of at most 1 MiB of output. Input that ends before the end of the compressed
// data gives what was decoded so far; with tolerateBadChecksum, a stream whose only fault is its
// Adler-32 is accepted. 0 done (consumed = input bytes used), 1 cancelled, 2 damaged data,
// refused memory or output beyond outputLimit (then tooLarge is set). expectedLength, when not
// 0, is the output's likely size: the first room made.
int InflatePDFData(LProgressHandler* progress, const uint8_t* data, uint64_t length,
                   LMemoryBlock* output, uint64_t* consumed, bool tolerateBadChecksum,
                   uint64_t outputLimit, bool* tooLarge = nullptr, uint64_t expectedLength = 0);
// Compresses into zlib format at level 9, output replaced. 0, 1 or 2.
int DeflatePDFData(LProgressHandler* progress, const uint8_t* data, uint64_t length,
                   LMemoryBlock* output);

class LPDFFlateDecoder : public LPDFStreamDecoder {
 public:
  int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
             LMemoryBlock* output, LPDFDictionary* parms) override;
};

class LPDFLZWDecoder : public LPDFStreamDecoder {
 public:
  int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
             LMemoryBlock* output, LPDFDictionary* parms) override;
};

class LPDFFlateEncoder : public LPDFStreamEncoder {
 public:
  // The parameters are copied; null gives predictor 1 (none).
  explicit LPDFFlateEncoder(const LPDFPredictorParms* parms = nullptr);

  int GetKind() const override { return 3; }
  const char* GetName(bool abbreviated) const override {
    return abbreviated ? "Fl" : "FlateDecode";
  }
  int Encode(LProgressHandler* progress, LMemoryBlock* output, const uint8_t* data,
             uint64_t length) override;
  // "Predictor" unless it is 1; above 1 also "Colors", "BitsPerComponent" and "Columns" where
  // they differ from their defaults. Null when nothing is to be said.
  void MakeDecodeParms(LPDFDictionary** out) const override;

  LPDFPredictorParms parms;
};
