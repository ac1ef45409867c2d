// The 512-bit loops of the single-precision convolutions (built with -mavx512f -mfma).
#include <immintrin.h>

#include "nn/FloatConvolutionRows.h"

namespace {

struct Vectors512 {
  using V = __m512;
  static constexpr int kLanes = 16;
  static constexpr int kAccumulators = 24;
  static constexpr int kMaxVectors = 4;
  static V Load(const float* p) { return _mm512_loadu_ps(p); }
  static void Store(float* p, V v) { _mm512_storeu_ps(p, v); }
  static V Splat(float v) { return _mm512_set1_ps(v); }
  static V Zero() { return _mm512_setzero_ps(); }
  // Spelled with a full mask: GCC 12 warns of the undefined source _mm512_max_ps passes on.
  static V Max(V a, V b) { return _mm512_mask_max_ps(a, __mmask16(0xFFFF), a, b); }
  static V Fma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
};

}  // namespace

void RunFloatConvRows512(const LFloatConvJob& job) { ConvRows<Vectors512>(job); }
