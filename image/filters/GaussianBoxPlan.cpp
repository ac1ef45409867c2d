#include "image/filters/GaussianBoxPlan.h"

#include <cmath>

namespace {

constexpr int kShareTotal = 65535;

// Geometric radii ending at ceil(s): fewer boxes whenever two neighbours would round to the
// same radius. Returns the box count kept.
int PlanRadii(GaussianBoxStack& plan, double s, int n) {
  const int c = static_cast<int>(std::ceil(s));
  plan.count = n;
  plan.radius[n - 1] = c;
  double q = std::pow(s, 1.0 / n);
  while (n >= 2) {
    double x = s;
    bool equal = false;
    for (int k = n - 2; k >= 0; --k) {
      x = x / q;
      plan.radius[k] = static_cast<int>(std::ceil(x));
      if (plan.radius[k] == plan.radius[k + 1]) {
        equal = true;
        break;
      }
    }
    if (!equal) break;
    --n;
    plan.count = n;
    q = std::pow(s, 1.0 / n);
    plan.radius[n - 1] = c;
  }
  return n;
}

// The integer shares of the boxes: box k's height on the staircase relative to the whole.
void PlanShares(const GaussianBoxStack& plan, double s, int n, int shares[]) {
  if (n == 1) {
    // H[0] / D[0] is exactly 1; computing it would divide zeros for the tiniest sigmas.
    shares[0] = kShareTotal;
    return;
  }
  const double t = s / 3;
  const double twoVar = (t + t) * t;
  const double norm = t * 2.5066282746310002;
  const auto g = [&](int x) {
    const double d = x;
    return std::pow(2.718281828459045, -(d * d) / twoVar) / norm;
  };
  // Ring means, each sum from the largest distance down.
  double ringMean[kGaussianBoxStackSize];
  double sum = 0;
  for (int x = plan.radius[0]; x >= 1; --x) sum += g(x);
  sum += g(0) * 0.5;
  ringMean[0] = sum / (plan.radius[0] + 0.5);
  for (int k = 1; k < n; ++k) {
    sum = 0;
    for (int x = plan.radius[k]; x > plan.radius[k - 1]; --x) sum += g(x);
    ringMean[k] = sum / (plan.radius[k] - plan.radius[k - 1]);
  }
  int total = 0;
  for (int k = 0; k < n; ++k) {
    const double height = k + 1 < n ? ringMean[k] - ringMean[k + 1] : ringMean[k];
    shares[k] = static_cast<int>(height / ringMean[0] * 65535.0 + 0.5);
    total += shares[k];
  }
  if (total > kShareTotal) {
    int largest = 0;
    for (int k = 1; k < n; ++k) {
      if (shares[k] >= shares[largest]) largest = k;
    }
    shares[largest] += kShareTotal - total;
  }
}

}  // namespace

bool PlanGaussianBoxStack(GaussianBoxStack& plan, bool forceFifty, double sigma) {
  if (!std::isfinite(sigma) || std::fabs(sigma) > kMaxGaussianBoxSigma) {
    plan.sigma = 0;
    return false;
  }
  plan.sigma = sigma;
  if (sigma == 0) return true;
  const double s = std::fabs(sigma);
  int n = kGaussianBoxStackSize;
  if (!forceFifty) {
    n = static_cast<int>(std::ceil(std::pow(s, 0.4)));
    if (n < 4) n = 4;
    if (n > kGaussianBoxStackSize) n = kGaussianBoxStackSize;
  }
  n = PlanRadii(plan, s, n);
  int shares[kGaussianBoxStackSize];
  PlanShares(plan, s, n, shares);
  for (int k = 0; k < n; ++k) {
    plan.boxWeight[k] = shares[k] / (2 * plan.radius[k] + 1);
    plan.channelSum0[k] = 0;
    plan.channelSum1[k] = 0;
    plan.channelSum2[k] = 0;
  }
  return true;
}
