// A fraction of two 32-bit integers (pixel aspect ratios, resolutions).
#pragma once

#include <cstdint>

struct LRational {
  // Brings the fraction to lowest terms in place. A zero denominator turns a non-zero numerator
  // into 1 (1/0); 0/0 stays. The signs of the terms are kept (-6/4 becomes -3/2).
  void Reduce();

  bool operator==(const LRational& other) const = default;

  int32_t numerator = 0;
  int32_t denominator = 1;
};
