#include "image/model/LRational.h"

void LRational::Reduce() {
  if (denominator == 0) {
    if (numerator != 0) numerator = 1;
    return;
  }
  // Euclid on the magnitudes, so that negative terms reduce like positive ones; a magnitude of
  // 2^31 fits the unsigned arithmetic.
  const auto magnitude = [](int32_t v) {
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  };
  uint32_t a = magnitude(numerator);
  uint32_t b = magnitude(denominator);
  while (b != 0) {
    const uint32_t r = a % b;
    a = b;
    b = r;
  }
  if (a <= 1) return;
  numerator = static_cast<int32_t>(static_cast<int64_t>(numerator) / a);
  denominator = static_cast<int32_t>(static_cast<int64_t>(denominator) / a);
}
