// LZW: the first byte chooses the parameters (GIF code sizes, or the PDF filter's with either
// early change) and the bit order; the rest is decoded as codes, then encoded and decoded again,
// which must give it back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/builtin/LZWCoder.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The decoders' callers always pass a limit; this one keeps a run inside the fuzzer's memory.
constexpr uint64_t kOutputLimit = uint64_t{64} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const bool leastSignificantFirst = control & 1;
  // Sizes 0 to 11 and, at 12 to 15, sizes the decoder must refuse.
  const int32_t minimumCodeSize = (control >> 1) & 15;
  const bool pdf = control & 0x20;
  const LzwCodeParams params =
      pdf ? PdfLzwParams((control >> 6) & 1) : GifLzwParams(minimumCodeSize);
  LMemoryBlock decoded;
  uint64_t consumed = 0;
  const int result = LzwDecode(params, nullptr, data + 1, size - 1, &decoded, &consumed,
                               leastSignificantFirst, kOutputLimit);
  if (result == 0 && consumed > size - 1) qvfuzz::Disagree("decoder consumed more than it had");
  if (decoded.GetSize() > kOutputLimit) qvfuzz::Disagree("decoder passed its output limit");

  // The encoder codes symbols below the clear code: GIF sizes 2 to 8 take the low bits of each
  // byte, the PDF parameters whole bytes.
  if (size < 2 || (!pdf && (minimumCodeSize < 2 || minimumCodeSize > 8))) return 0;
  const uint64_t length = size - 1;
  uint8_t* symbols = new uint8_t[length];
  const uint8_t mask = pdf ? 0xFF : static_cast<uint8_t>((1u << minimumCodeSize) - 1);
  for (uint64_t i = 0; i < length; ++i) symbols[i] = data[1 + i] & mask;
  LMemoryBlock encoded, again;
  if (LzwEncode(params, nullptr, &encoded, symbols, length) != 0)
    qvfuzz::Disagree("encoding failed");
  if (LzwDecode(params, nullptr, encoded.GetData(), encoded.GetSize(), &again, &consumed, true) !=
          0 ||
      again.GetSize() != length || memcmp(again.GetData(), symbols, length) != 0)
    qvfuzz::Disagree("encoded data does not decode to the input");
  if (consumed != encoded.GetSize()) qvfuzz::Disagree("decoder stopped before the end code");
  delete[] symbols;
  return 0;
}
