#include "codecs/ColourEquivalence.h"

#include <cmath>
#include <cstdint>

#include "codecs/LittleCmsComponent.h"

namespace {

constexpr uint32_t Signature(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

// Tables the library prefers to the matrix and curves, for one intent or another.
constexpr uint32_t kTableTags[] = {
    Signature("A2B0"), Signature("A2B1"), Signature("A2B2"), Signature("B2A0"),
    Signature("B2A1"), Signature("B2A2"), Signature("D2B0"), Signature("D2B1"),
    Signature("D2B2"), Signature("D2B3"), Signature("B2D0"), Signature("B2D1"),
    Signature("B2D2"), Signature("B2D3")};
constexpr uint32_t kColorantTags[3] = {Signature("rXYZ"), Signature("gXYZ"), Signature("bXYZ")};
constexpr uint32_t kCurveTags[3] = {Signature("rTRC"), Signature("gTRC"), Signature("bTRC")};

// The library's records of those tags.
struct Xyz {
  double X, Y, Z;
};
struct Matrix3 {
  double m[3][3];
};

constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

// The product of a colorant matrix's inverse with another may differ from the identity by this
// much: at most a sixth of a level at white, less below (the writers' copies of sRGB adapt its
// primaries to D50 in slightly different ways).
constexpr double kMatrixTolerance = 0.0005;
// Each 8-bit level of one curve falls within this share of the other's step at that level.
constexpr double kCurveTolerance = 0.2;
// Adopted white points' chromaticities (x, y) agree within this.
constexpr double kWhiteTolerance = 0.002;

struct MatrixShaper {
  double colorants[3][3] = {};  // [X, Y, Z][red, green, blue]: the device-to-PCS matrix
  double white[2] = {};         // the adopted white's chromaticity
  const void* curves[3] = {};
};

bool Invert(const double m[3][3], double inverse[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-9) return false;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The cofactor of (c, r), over the determinant.
      const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
      inverse[r][c] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
  }
  return true;
}

bool Chromaticity(const double xyz[3], double xy[2]) {
  const double sum = xyz[0] + xyz[1] + xyz[2];
  if (!std::isfinite(sum) || sum <= 1e-9) return false;
  xy[0] = xyz[0] / sum;
  xy[1] = xyz[1] / sum;
  return true;
}

// The white the profile's colours were adapted from: the adaptation matrix's inverse applied to
// D50 (version 4 and later writers), else the media white point (version 2).
bool AdoptedWhite(const LLittleCmsComponent& cms, void* profile, double xy[2]) {
  double white[3];
  if (const auto* chad = static_cast<const Matrix3*>(cms.ReadTag(profile, Signature("chad")))) {
    double inverse[3][3];
    if (!Invert(chad->m, inverse)) return false;
    for (int r = 0; r < 3; ++r)
      white[r] = inverse[r][0] * kD50[0] + inverse[r][1] * kD50[1] + inverse[r][2] * kD50[2];
  } else if (const auto* point = static_cast<const Xyz*>(cms.ReadTag(profile, Signature("wtpt")))) {
    white[0] = point->X;
    white[1] = point->Y;
    white[2] = point->Z;
  } else {
    return false;
  }
  return Chromaticity(white, xy);
}

bool ReadMatrixShaper(const LLittleCmsComponent& cms, void* profile, MatrixShaper& shaper) {
  if (profile == nullptr || cms.GetColorSpace(profile) != Signature("RGB ")) return false;
  for (uint32_t tag : kTableTags) {
    if (cms.HasTag(profile, tag)) return false;
  }
  for (int c = 0; c < 3; ++c) {
    const auto* colorant = static_cast<const Xyz*>(cms.ReadTag(profile, kColorantTags[c]));
    shaper.curves[c] = cms.ReadTag(profile, kCurveTags[c]);
    if (colorant == nullptr || shaper.curves[c] == nullptr) return false;
    shaper.colorants[0][c] = colorant->X;
    shaper.colorants[1][c] = colorant->Y;
    shaper.colorants[2][c] = colorant->Z;
  }
  return AdoptedWhite(cms, profile, shaper.white);
}

// Every 8-bit level through curve a lands within kCurveTolerance of the step that curve b gives
// that level: b's inverse brings it back to the same level.
bool SameCurve(const LLittleCmsComponent& cms, const void* a, const void* b) {
  const auto at = [&](const void* curve, int level) {
    return double(cms.EvaluateToneCurve(curve, float(std::fmin(std::fmax(level, 0), 510)) / 510.0f));
  };
  for (int level = 0; level <= 255; ++level) {
    // In half levels, so that the step's ends are sampled points too.
    const double value = at(a, 2 * level), centre = at(b, 2 * level);
    const double below = centre - at(b, 2 * level - 1), above = at(b, 2 * level + 1) - centre;
    if (!std::isfinite(value) || !std::isfinite(centre)) return false;
    // A flat end of the curve (level 0) leaves room for its own rounding only.
    const double lower = std::fmax(below * kCurveTolerance, 1e-6);
    const double upper = std::fmax(above * kCurveTolerance, 1e-6);
    if (value < centre - lower || value > centre + upper) return false;
  }
  return true;
}

}  // namespace

bool AreEquivalentRgbProfiles(const LLittleCmsComponent& cms, void* a, void* b) {
  MatrixShaper first, second;
  if (!cms.IsLoaded() || !ReadMatrixShaper(cms, a, first) || !ReadMatrixShaper(cms, b, second))
    return false;
  if (std::fabs(first.white[0] - second.white[0]) > kWhiteTolerance ||
      std::fabs(first.white[1] - second.white[1]) > kWhiteTolerance)
    return false;
  // From a's linear values through the PCS into b's: the identity, near enough.
  double inverse[3][3];
  if (!Invert(second.colorants, inverse)) return false;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += inverse[r][k] * first.colorants[k][c];
      if (!(std::fabs(v - (r == c ? 1.0 : 0.0)) <= kMatrixTolerance)) return false;
    }
  }
  for (int c = 0; c < 3; ++c) {
    if (!SameCurve(cms, first.curves[c], second.curves[c])) return false;
  }
  return true;
}
