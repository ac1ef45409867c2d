/*
 * Builds drawing paints from PDF patterns and shadings. A tiling pattern becomes an image paint
 * with a copy of its rendered cell and a transform from cell pixels; a shading becomes a gradient
 * whose stops are colours taken from its function. CreatePatternPaint chooses by the dynamic type
 * of the space, and shading patterns then go through CreateShadingPaint, which can also be called
 * directly with another transform. A null result means that no paint could be made, and a paint
 * that is returned belongs to the caller.
 */
#include "pdf/drawing/LPDFPatternPaints.h"

#include <cmath>
#include <new>
#include <utility>

#include "pdf/colour/LPDFFunction.h"
#include "pdf/colour/LPDFPattern.h"
#include "pdf/colour/LPDFShading.h"
#include "pdf/core/LPDFValues.h"
#include "vector/LDrawingPaint.h"

namespace {

// Keeps only the plane part of a 4 x 4 matrix: entries 0, 1, 4 and 5 scale and turn, 12 and 13
// move. The rest stays identity, whose diagonal is 0, 5, 10 and 15, hence i % 5.
void StorePaintTransform(LDrawingPaint* paint, const double t[16]) {
  for (int i = 0; i < 16; ++i) paint->gradientTransform[i] = i % 5 == 0 ? 1.0f : 0.0f;
  paint->gradientTransform[0] = static_cast<float>(t[0]);
  paint->gradientTransform[1] = static_cast<float>(t[1]);
  paint->gradientTransform[4] = static_cast<float>(t[4]);
  paint->gradientTransform[5] = static_cast<float>(t[5]);
  paint->gradientTransform[12] = static_cast<float>(t[12]);
  paint->gradientTransform[13] = static_cast<float>(t[13]);
}

// The colour at function input t, opaque unless alphaOutputs is 4. In that case the shading must
// have a function, which CreateShadingPaint checks before it adds stops.
LGuiColorAlpha StopColour(const LPDFShading& shading, double t, int alphaOutputs) {
  LGuiColorAlpha c;
  LRGBColor rgb;
  shading.GetColorAt(t, rgb);
  c.red = rgb.red;
  c.green = rgb.green;
  c.blue = rgb.blue;
  c.alpha = 255;
  // An RGB function with a fourth output carries its opacity there.
  if (alphaOutputs == 4) {
    const LPDFFunction* f = shading.GetFunction();
    double out[LPDFFunction::kMaxOutputs] = {};
    double in[LPDFFunction::kMaxInputs] = {t};
    f->Evaluate(in, out);
    // Rounded and clamped before narrowing: 0.5 gives 128, and 1.2 gives 306, which is held at 255
    // rather than wrapped.
    const double a = std::round(out[3] * 255);
    c.alpha = static_cast<uint8_t>(a < 0 ? 0 : a > 255 ? 255 : a);
  }
  return c;
}

// Whether the function is exponential with N = 1 (straight between its ends).
bool IsLinear(const LPDFFunction* f) {
  // The type test has to come first, because the static_cast checks nothing.
  return f && f->GetType() == 2 && static_cast<const LPDFExponentialFunction*>(f)->GetN() == 1;
}

LDrawingPaint* CreateTilingPaint(const LPDFTilingPattern& pattern) {
  const LImageBuffer& cell = pattern.GetCellImage();
  if (pattern.GetPatternType() != 1 || !cell.IsValid()) return nullptr;
  auto* paint = new (std::nothrow) LDrawingPaint;
  if (!paint) return nullptr;
  paint->kind = LDrawingPaint::kImagePattern;
  const double* m = pattern.GetMatrix();
  // The lengths of the matrix's first two rows are its scales even when it rotates: a first row of
  // 3, 4, 0 gives sx = 5. Dividing by them here cancels the scale that m brings back below, so one
  // cell pixel ends up one unit long in the target space.
  const double sx = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  const double sy = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
  const double h = cell.GetHeight();
  double s[16], p[16], t[16];
  SetPDFMatrixIdentity(s);
  // A matrix with a zero scale leaves s as identity, which avoids a division by zero.
  if (sx > 0 && sy > 0) {
    s[0] = 1 / sx;
    // The negative factor reverses the direction of the rows. With sy = 2 and h = 100, row 0 goes
    // to -50 and row 100 to -100, before the move by the BBox.
    s[5] = -1 / sy;
    s[13] = -h / sy;
  }
  SetPDFMatrixIdentity(p);
  p[12] = pattern.GetBBox()[0];
  p[13] = pattern.GetBBox()[3];
  MultiplyPDFMatrix(t, s, p);
  MultiplyPDFMatrix(t, t, m);
  StorePaintTransform(paint, t);
  // The paint has its own copy of the cell. Nothing else holds the paint yet, so a failed copy
  // must delete it here.
  if (!paint->patternImage.CopyFrom(cell)) {
    delete paint;
    return nullptr;
  }
  return paint;
}

LDrawingPaint* CreateShadingPatternPaint(const LPDFShadingPattern& pattern) {
  if (pattern.GetPatternType() != 2 || !pattern.GetShadingDictionary()) return nullptr;
  // The shading is needed only during this call: the paint takes over values and keeps no pointer
  // to it.
  LPDFHolder<LPDFShading> s(pattern.CreateShading());
  if (!s || (s->GetType() != 2 && s->GetType() != 3 && s->GetType() != 0)) return nullptr;
  double t[16];
  // The pattern's own matrix is combined with the base matrix, so the paint needs no further
  // reference to the pattern.
  MultiplyPDFMatrix(t, pattern.matrix, pattern.GetBaseMatrix());
  return CreateShadingPaint(*s.Get(), t);
}

}  // namespace

// Sets the geometry first, then picks the stops by the kind of function: one at each sample
// boundary, two for a straight function, or one at each bound of straight stitched pieces. Several
// functions, curved ones and those with too many pieces leave the list empty and are sampled
// evenly at the end.
LDrawingPaint* CreateShadingPaint(const LPDFShading& shading, const double transform[16]) {
  const LPDFFunction* f = shading.GetFunction();
  if (!f || !f->IsValid()) return nullptr;
  auto* paint = new (std::nothrow) LDrawingPaint;
  if (!paint) return nullptr;
  paint->kind =
      shading.GetType() == 2 ? LDrawingPaint::kLinearGradient : LDrawingPaint::kRadialGradient;
  double innerShare = 0;
  bool reversed = false;
  paint->extendStart = shading.GetExtendStart();
  paint->extendEnd = shading.GetExtendEnd();
  StorePaintTransform(paint, transform);
  double c[6];
  shading.GetCoords(c);
  if (shading.GetType() == 2) {
    for (int i = 0; i < 4; ++i) paint->geometry[i] = static_cast<float>(c[i]);
  } else {
    // The larger radius becomes the radius of the gradient on both axes, whichever circle it
    // belongs to.
    const double r = c[2] > c[5] ? c[2] : c[5];
    paint->geometry[0] = static_cast<float>(c[0]);
    paint->geometry[1] = static_cast<float>(c[1]);
    paint->geometry[2] = paint->geometry[3] = static_cast<float>(r);
    // The model's radial gradient runs from the centre: a ring that starts at an inner radius
    // has its stops moved out by that radius.
    if (c[0] == c[3] && c[1] == c[4] && r > 0) {
      const double inner = c[2] < c[5] ? c[2] : c[5];
      // The part of the radius that lies inside the ring: radii 2 and 10 give 0.2.
      innerShare = inner > 0 ? inner / r : 0;
      reversed = c[2] > c[5];
    }
  }
  const double t0 = shading.GetDomain()[0], t1 = shading.GetDomain()[1];
  // A fourth output is an opacity only beside three colour components: a CMYK function's fourth
  // output is its black.
  const LPDFColorSpace* space = shading.GetColorSpaceNoRef();
  const int alphaOutputs =
      shading.GetFunctionCount() == 1 && space && space->GetComponentCount() == 3
          ? f->GetOutputCount()
          : 0;
  // Takes a position from 0 to 1 and maps it to the function's domain: for a domain of 0 to 2,
  // position 0.25 is evaluated at 0.5. Stops beyond the capacity are ignored, so the routes below
  // check their count first to avoid losing the last one.
  auto add = [&](double position) {
    LGuiGradientStops& stops = paint->stops;
    if (stops.stopCount >= LDrawingPaint::kMaxStops) return;
    stops.colors[stops.stopCount] = StopColour(shading, t0 + (t1 - t0) * position, alphaOutputs);
    stops.positions[stops.stopCount] = static_cast<float>(position);
    ++stops.stopCount;
  };
  // Radial rings between two radii: positions along the radius, inner end first.
  auto fitRing = [&]() {
    LGuiGradientStops& stops = paint->stops;
    const uint64_t n = stops.stopCount;
    // Colours and positions are swapped together to keep each pair, then mirrored so that
    // positions rise again: 0, 0.25, 1 becomes 1, 0.25, 0 and then 0, 0.75, 1.
    if (reversed) {
      for (uint64_t i = 0; i < n / 2; ++i) {
        std::swap(stops.colors[i], stops.colors[n - 1 - i]);
        std::swap(stops.positions[i], stops.positions[n - 1 - i]);
      }
      for (uint64_t i = 0; i < n; ++i) stops.positions[i] = 1.0f - stops.positions[i];
    }
    // Squeezes the stops into the part outside the inner radius: with innerShare 0.2, position 0
    // moves to 0.2, 0.5 to 0.6, and 1 stays.
    for (uint64_t i = 0; i < n; ++i)
      stops.positions[i] = static_cast<float>(innerShare + (1 - innerShare) * stops.positions[i]);
  };
  if (shading.GetFunctionCount() == 1 && f->GetType() == 0 && f->GetInputCount() == 1) {
    // A sampled function gives one stop per sample interval's end while they fit; with more
    // samples than stops the stops spread over the whole domain.
    const auto* sampled = static_cast<const LPDFSampledFunction*>(f);
    const uint64_t n = static_cast<uint64_t>(sampled->GetSize(0) > 0 ? sampled->GetSize(0) : 0);
    // A radial paint's geometry holds a centre and radii, not two end points, so sample positions
    // are worked out on a unit axis instead.
    static const float kRadialAxis[4] = {0, 0, 1, 0};
    const float* axis = shading.GetType() == 2 ? paint->geometry : kRadialAxis;
    // n samples need n + 1 stops. Zero samples or too many add nothing here and fall to the even
    // sampling below.
    if (n >= 1 && n + 1 <= LDrawingPaint::kMaxStops) {
      for (uint64_t k = 0; k <= n; ++k) add(ShadingSamplePosition(axis, n, k, 0, 1));
    }
  } else if (shading.GetFunctionCount() == 1 && IsLinear(f)) {
    add(0);
    add(1);
  } else if (shading.GetFunctionCount() == 1 && f->GetType() == 3) {
    // A stitching of straight pieces: one stop at each bound.
    const auto* s = static_cast<const LPDFStitchingFunction*>(f);
    // Pieces are separated by one bound fewer than their number, and the two ends add two stops: 3
    // pieces with bounds 0.2 and 0.5 on a domain of 0 to 1 give stops at 0, 0.2, 0.5 and 1.
    bool straight = s->GetFunctionCount() + 1 <= static_cast<int>(LDrawingPaint::kMaxStops);
    for (int i = 0; i < s->GetFunctionCount() && straight; ++i)
      straight = IsLinear(s->GetFunction(i));
    double d0 = 0, d1 = 1;
    f->GetDomain(0, &d0, &d1);
    // An empty domain would divide by zero in the mapping of the bounds.
    if (straight && d1 > d0) {
      add(0);
      for (int i = 0; i < s->GetBoundsCount(); ++i) add((s->GetBound(i) - d0) / (d1 - d0));
      add(1);
    }
  }
  if (paint->stops.stopCount == 0) {
    // Curved functions are sampled evenly.
    for (uint64_t i = 0; i < LDrawingPaint::kMaxStops; ++i)
      add(static_cast<double>(i) / (LDrawingPaint::kMaxStops - 1));
  }
  // Must wait until the list is complete, since it reorders and rescales all the stops.
  if (innerShare > 0 || reversed) fitRing();
  return paint;
}

// The family is tested before the casts; a Pattern space that is neither a tiling nor a shading
// pattern gives null.
LDrawingPaint* CreatePatternPaint(const LPDFColorSpace* space) {
  if (!space || space->GetFamily() != kPDFFamilyPattern) return nullptr;
  if (const auto* tiling = dynamic_cast<const LPDFTilingPattern*>(space))
    return CreateTilingPaint(*tiling);
  if (const auto* shading = dynamic_cast<const LPDFShadingPattern*>(space))
    return CreateShadingPatternPaint(*shading);
  return nullptr;
}
