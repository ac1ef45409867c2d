#include "base/system/LActivations.h"

#include <cmath>

double ActivationIdentity(const void*, double x) { return x; }

double ActivationReLU(const void*, double x) { return x > 0 ? x : 0; }

double ActivationReLU6(const void*, double x) {
  if (!(x > 0)) return 0;
  return x < 6 ? x : 6;
}

double ActivationTanh(const void*, double x) {
  // Past |x| = 20 the quotient is 1 to double precision, and beyond about 709 exp overflows to
  // inf / inf; answering directly keeps the result finite.
  if (x > 20) return 1;
  if (x < -20) return -1;
  const double e = std::exp(x);
  const double r = 1 / e;
  return (e - r) / (r + e);
}
