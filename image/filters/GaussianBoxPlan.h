// A Gaussian approximated by a stack of centred boxes of growing radius: weighted and added, the
// boxes form a staircase whose steps follow the bell, and a blur needs one running sum per box.
// The plan chooses the boxes and their integer weights; the row filters that use it keep their
// window positions and running sums in the same record.
#pragma once

#include <cstdint>

constexpr int kGaussianBoxStackSize = 50;

// Radii beyond this would let the row filters' 32-bit running sums overflow (255 per sample)
// and the planning itself take seconds; no image needs them.
constexpr double kMaxGaussianBoxSigma = 1000000.0;

struct GaussianBoxStack {
  int32_t count = 0;                           // boxes in use, 1 to 50
  double sigma = 0;                            // as planned, sign kept: 0 means no filtering
  int32_t radius[kGaussianBoxStackSize] = {};  // box k spans 2 x radius[k] + 1 samples
  int32_t leftOffset[kGaussianBoxStackSize] = {};
  int32_t rightOffset[kGaussianBoxStackSize] = {};
  int32_t channelSum0[kGaussianBoxStackSize] = {};
  int32_t channelSum1[kGaussianBoxStackSize] = {};
  int32_t channelSum2[kGaussianBoxStackSize] = {};
  int32_t coverageSum[kGaussianBoxStackSize] = {};  // 255 per sample taken
  // The box's share of 65535 divided by its width, truncated.
  int32_t boxWeight[kGaussianBoxStackSize] = {};
};

// Plans boxes for a Gaussian of standard deviation |sigma| / 3: radii strictly increasing up to
// ceil(|sigma|), integer shares adding up to 65535 or slightly less. forceFifty starts the
// search from 50 boxes instead of ceil(|sigma|^0.4) (at least 4, at most 50). Sigma 0 stores 0
// and keeps every other field. False, with sigma stored as 0 (no filtering) and the boxes kept,
// for a sigma that is not a number, infinite or above kMaxGaussianBoxSigma in magnitude.
bool PlanGaussianBoxStack(GaussianBoxStack& plan, bool forceFifty, double sigma);
