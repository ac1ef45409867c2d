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
  static V Add(V a, V b) { return _mm512_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm512_sub_ps(a, b); }
};

struct Doubles512 {
  using V = __m512d;
  static constexpr int kLanes = 8;
  static V LoadDouble(const double* p) { return _mm512_loadu_pd(p); }
  static void StoreDouble(double* p, V v) { _mm512_storeu_pd(p, v); }
  // Zero-masked forms: GCC 12 warns of the undefined sources of the plain ones.
  static V Widen(const float* p) { return _mm512_maskz_cvtps_pd(__mmask8(0xFF), _mm256_loadu_ps(p)); }
  static void Narrow(float* p, V v) { _mm256_storeu_ps(p, _mm512_maskz_cvtpd_ps(__mmask8(0xFF), v)); }
  static V Splat(double v) { return _mm512_set1_pd(v); }
  static V Sub(V a, V b) { return _mm512_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm512_mul_pd(a, b); }
  static V Add(V a, V b) { return _mm512_add_pd(a, b); }
  static V Max(V a, V b) { return _mm512_mask_max_pd(a, __mmask8(0xFF), a, b); }
  static V Min(V a, V b) { return _mm512_mask_min_pd(a, __mmask8(0xFF), a, b); }
};

}  // namespace

void RunFloatConvRows512(const LFloatConvJob& job) { ConvRows<Vectors512>(job); }
void RunWinogradRows512(const LWinogradJob& job) { WinogradRows<Vectors512>(job); }
void FinishFloatPixels512(const LFloatFinishJob& job) { FinishPixels<Doubles512>(job); }
