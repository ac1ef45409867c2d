// The MQ arithmetic encoder with the software conventions of the JBIG2 recommendation: a carry
// propagates into the byte before, a 0xFF is followed by bytes of seven bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LJBIG2MQEncoder {
 public:
  // contextCount adaptive contexts, each starting at state 0 with MPS 0.
  explicit LJBIG2MQEncoder(uint32_t contextCount);

  void Encode(uint32_t cx, int bit);

  // Ends the code and appends the marker 0xFF 0xAC. The returned bytes start with a placeholder
  // byte (a carry may reach it) that is not part of the code.
  const std::vector<uint8_t>& Finish();

  // Starts a new code after Finish; the contexts keep what they learnt (as a text region's
  // refined symbols share theirs).
  void Restart();

  // Bytes written so far (the placeholder counted).
  size_t Size() const { return out.size(); }

 private:
  void Renormalise();
  void ByteOut();

  std::vector<uint8_t> index;
  std::vector<uint8_t> mps;
  std::vector<uint8_t> out;
  uint32_t a = 0x8000;
  uint32_t c = 0;
  int ct = 12;
};
