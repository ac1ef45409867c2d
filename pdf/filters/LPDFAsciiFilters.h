// The three small byte decoders of the filter chain: ASCIIHexDecode, ASCII85Decode and
// RunLengthDecode. None reads DecodeParms, and none sets an error text, so a failure shows as the
// chain's own message.
#pragma once

#include <cstdint>

#include "pdf/filters/LPDFStreamDecoder.h"

class LProgressHandler;

class LPDFASCIIHexDecoder : public LPDFStreamDecoder {
 public:
  int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
             LMemoryBlock* output, LPDFDictionary* parms) override;
};

class LPDFASCII85Decoder : public LPDFStreamDecoder {
 public:
  int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
             LMemoryBlock* output, LPDFDictionary* parms) override;
};

// Unlike PackBits, the length byte 128 ends the data here, and data without it is damaged.
class LPDFRunLengthDecoder : public LPDFStreamDecoder {
 public:
  int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
             LMemoryBlock* output, LPDFDictionary* parms) override;
};
