// The 256-bit loops of the single-precision convolutions (built with -mavx2 -mfma).
#include <immintrin.h>

#include "nn/FloatConvolutionRows.h"

namespace {

// Supplies eight-lane float and four-lane double operations to the shared loop templates and
// instantiates those behind three plain functions. The float kind drives the direct and Winograd
// convolutions, the double kind the normalising and activating pass. No state is kept here: each
// call works from its job alone.
struct Vectors256 {
  using V = __m256;
  static constexpr int kLanes = 8;
  // Twelve sums, two weight vectors and one broadcast input take 15 of the 16 vector registers; a
  // block is then 12 / 2 = 6 pixels by 16 channels.
  static constexpr int kAccumulators = 12;
  static constexpr int kMaxVectors = 2;
  static V Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V Splat(float v) { return _mm256_set1_ps(v); }
  static V Zero() { return _mm256_setzero_ps(); }
  // The second operand comes back when either is NaN, so Max(sum, Zero()) turns a NaN sum into 0;
  // swapping the operands would let it through.
  static V Max(V a, V b) { return _mm256_max_ps(a, b); }
  static V Fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
  static V Add(V a, V b) { return _mm256_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
};

struct Doubles256 {
  using V = __m256d;
  static constexpr int kLanes = 4;
  static V LoadDouble(const double* p) { return _mm256_loadu_pd(p); }
  static void StoreDouble(double* p, V v) { _mm256_storeu_pd(p, v); }
  // Reads just four floats, and widening them is exact; rounding to single precision happens only
  // in Narrow.
  static V Widen(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  static void Narrow(float* p, V v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
  static V Splat(double v) { return _mm256_set1_pd(v); }
  static V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V Add(V a, V b) { return _mm256_add_pd(a, b); }
  static V Max(V a, V b) { return _mm256_max_pd(a, b); }
  static V Min(V a, V b) { return _mm256_min_pd(a, b); }
};

}  // namespace

// With 48 stored channels, six vectors, each output row takes three passes of two vectors.
void RunFloatConvRows256(const LFloatConvJob& job) { ConvRows<Vectors256>(job); }
void RunWinogradRows256(const LWinogradJob& job) { WinogradRows<Vectors256>(job); }
void FinishFloatPixels256(const LFloatFinishJob& job) { FinishPixels<Doubles256>(job); }
