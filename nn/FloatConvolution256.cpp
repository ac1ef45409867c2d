// The 256-bit loops of the single-precision convolutions (built with -mavx2 -mfma).
#include <immintrin.h>

#include "nn/FloatConvolutionRows.h"

namespace {

struct Vectors256 {
  using V = __m256;
  static constexpr int kLanes = 8;
  static constexpr int kAccumulators = 12;
  static constexpr int kMaxVectors = 2;
  static V Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V Splat(float v) { return _mm256_set1_ps(v); }
  static V Zero() { return _mm256_setzero_ps(); }
  static V Max(V a, V b) { return _mm256_max_ps(a, b); }
  static V Fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
};

}  // namespace

void RunFloatConvRows256(const LFloatConvJob& job) { ConvRows<Vectors256>(job); }
