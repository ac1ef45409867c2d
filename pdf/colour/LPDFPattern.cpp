#include "pdf/colour/LPDFPattern.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "base/threads/LMemory.h"
#include "pdf/colour/LPDFFunction.h"
#include "pdf/colour/LPDFShading.h"
#include "pdf/core/LPDFValues.h"
#include "vector/LDrawingPaint.h"

namespace {

void StorePaintTransform(LDrawingPaint* paint, const double t[16]) {
  for (int i = 0; i < 16; ++i) paint->gradientTransform[i] = i % 5 == 0 ? 1.0f : 0.0f;
  paint->gradientTransform[0] = static_cast<float>(t[0]);
  paint->gradientTransform[1] = static_cast<float>(t[1]);
  paint->gradientTransform[4] = static_cast<float>(t[4]);
  paint->gradientTransform[5] = static_cast<float>(t[5]);
  paint->gradientTransform[12] = static_cast<float>(t[12]);
  paint->gradientTransform[13] = static_cast<float>(t[13]);
}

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
    const double a = std::round(out[3] * 255);
    c.alpha = static_cast<uint8_t>(a < 0 ? 0 : a > 255 ? 255 : a);
  }
  return c;
}

// Whether the function is exponential with N = 1 (straight between its ends).
bool IsLinear(const LPDFFunction* f) {
  return f && f->GetType() == 2 && static_cast<const LPDFExponentialFunction*>(f)->GetN() == 1;
}

}  // namespace

double ShadingSamplePosition(const float axis[4], uint64_t n, uint64_t k, double d0, double d1) {
  if (n == 0) return 0;
  constexpr double kEpsilon = 2.220446049250313e-16;
  if (std::fabs(double(axis[2]) - axis[0]) <= kEpsilon && std::fabs(double(axis[3]) - axis[1]) <= kEpsilon)
    return 0;
  return d0 + (d1 - d0) * static_cast<double>(k) / static_cast<double>(n);
}

LDrawingPaint* CreateShadingPaint(const LPDFShading& shading, const double transform[16]) {
  const LPDFFunction* f = shading.GetFunction();
  if (!f || !f->IsValid()) return nullptr;
  auto* paint = new (std::nothrow) LDrawingPaint;
  if (!paint) return nullptr;
  paint->kind = shading.GetType() == 2 ? LDrawingPaint::kLinearGradient
                                       : LDrawingPaint::kRadialGradient;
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
    const double r = c[2] > c[5] ? c[2] : c[5];
    paint->geometry[0] = static_cast<float>(c[0]);
    paint->geometry[1] = static_cast<float>(c[1]);
    paint->geometry[2] = paint->geometry[3] = static_cast<float>(r);
    // The model's radial gradient runs from the centre: a ring that starts at an inner radius
    // has its stops moved out by that radius.
    if (c[0] == c[3] && c[1] == c[4] && r > 0) {
      const double inner = c[2] < c[5] ? c[2] : c[5];
      innerShare = inner > 0 ? inner / r : 0;
      reversed = c[2] > c[5];
    }
  }
  const double t0 = shading.GetDomain()[0], t1 = shading.GetDomain()[1];
  // A fourth output is an opacity only beside three colour components: a CMYK function's fourth
  // output is its black.
  const LPDFColorSpace* space = shading.GetColorSpaceNoRef();
  const int alphaOutputs = shading.GetFunctionCount() == 1 && space &&
                                   space->GetComponentCount() == 3
                               ? f->GetOutputCount()
                               : 0;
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
    if (reversed) {
      for (uint64_t i = 0; i < n / 2; ++i) {
        std::swap(stops.colors[i], stops.colors[n - 1 - i]);
        std::swap(stops.positions[i], stops.positions[n - 1 - i]);
      }
      for (uint64_t i = 0; i < n; ++i) stops.positions[i] = 1.0f - stops.positions[i];
    }
    for (uint64_t i = 0; i < n; ++i)
      stops.positions[i] = static_cast<float>(innerShare + (1 - innerShare) * stops.positions[i]);
  };
  if (shading.GetFunctionCount() == 1 && f->GetType() == 0 && f->GetInputCount() == 1) {
    // A sampled function gives one stop per sample interval's end while they fit; with more
    // samples than stops the stops spread over the whole domain.
    const auto* sampled = static_cast<const LPDFSampledFunction*>(f);
    const uint64_t n = static_cast<uint64_t>(sampled->GetSize(0) > 0 ? sampled->GetSize(0) : 0);
    static const float kRadialAxis[4] = {0, 0, 1, 0};
    const float* axis = shading.GetType() == 2 ? paint->geometry : kRadialAxis;
    if (n >= 1 && n + 1 <= LDrawingPaint::kMaxStops) {
      for (uint64_t k = 0; k <= n; ++k) add(ShadingSamplePosition(axis, n, k, 0, 1));
    }
  } else if (shading.GetFunctionCount() == 1 && IsLinear(f)) {
    add(0);
    add(1);
  } else if (shading.GetFunctionCount() == 1 && f->GetType() == 3) {
    // A stitching of straight pieces: one stop at each bound.
    const auto* s = static_cast<const LPDFStitchingFunction*>(f);
    bool straight = s->GetFunctionCount() + 1 <= static_cast<int>(LDrawingPaint::kMaxStops);
    for (int i = 0; i < s->GetFunctionCount() && straight; ++i) straight = IsLinear(s->GetFunction(i));
    double d0 = 0, d1 = 1;
    f->GetDomain(0, &d0, &d1);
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
  if (innerShare > 0 || reversed) fitRing();
  return paint;
}

// ---------------------------------------------------------------------------------------------
// Pattern colour space

LPDFPattern::~LPDFPattern() {
  delete state;
  ReleaseRef(&underlying);
}

void LPDFPattern::ResolveDictionary(LPDFDictionary** out, LPDFObject* value) {
  *out = nullptr;
  if (!value) return;
  LPDFDictionary* dict = nullptr;
  if (value->GetKind() == kPDFKindDictionary) {
    dict = static_cast<LPDFDictionary*>(value);
  } else if (value->GetKind() == kPDFKindStream) {
    dict = static_cast<LPDFStream*>(value)->dictionary;
  } else if (value->GetKind() == kPDFKindReference) {
    LPDFDictionary* loaded = static_cast<LPDFReference*>(value)->ResolveDictionary();
    if (loaded) TakeFirstRef(loaded);
    *out = loaded;
    return;
  }
  if (dict) AddRef(dict);
  *out = dict;
}

void LPDFPattern::ReadDictionary(LPDFDictionary* dict) {
  if (!dict) return;
  int t = 0;
  if (dict->GetInt("PatternType", &t)) patternType = t;
  double m[6];
  if (dict->GetNumberArray(m, 6, "Matrix")) SetPDFMatrix(matrix, m);
}

void LPDFPattern::SetGraphicsState(LPDFPatternState* newState) {
  if (state == newState) return;
  delete state;
  state = newState;
}

void SetTileImage(LPDFTilingPattern* pattern, LImageBuffer& image) {
  if (pattern) pattern->SetCellImage(image);
}

// ---------------------------------------------------------------------------------------------
// Tiling patterns

LPDFTilingPattern::LPDFTilingPattern(LPDFObject** object, const double baseMatrix[16],
                                     bool forStroke) {
  patternType = 0;
  memcpy(cellMatrix, baseMatrix, sizeof cellMatrix);
  stroke = forStroke ? 1 : 0;
  if (!object || !*object) return;
  if ((*object)->GetKind() == kPDFKindReference) {
    LPDFStream* loaded = static_cast<LPDFReference*>(*object)->LoadStream();
    if (!loaded) return;
    TakeFirstRef(loaded);
    ReleaseRef(object);
    *object = loaded;
  }
  LPDFStream* stream = AsPDFStream(*object);
  if (!stream || !stream->dictionary) return;
  LPDFDictionary* dict = stream->dictionary;
  ReadDictionary(dict);
  if (patternType != 1) return;
  int value = 0;
  if (dict->GetInt("PaintType", &value)) paintType = value;
  if (dict->GetInt("TilingType", &value)) tilingType = value;
  LPDFHolder<LPDFObject> keep;
  if (LPDFArray* box = AsPDFArray(ResolvePDFValue(dict->GetNoRef("BBox"), keep))) {
    double v[4];
    if (box->GetCount() == 4 && box->GetNumberAt(0, &v[0]) && box->GetNumberAt(1, &v[1]) &&
        box->GetNumberAt(2, &v[2]) && box->GetNumberAt(3, &v[3])) {
      bbox[0] = v[0] < v[2] ? v[0] : v[2];
      bbox[1] = v[1] > v[3] ? v[1] : v[3];
      bbox[2] = v[0] > v[2] ? v[0] : v[2];
      bbox[3] = v[1] < v[3] ? v[1] : v[3];
    }
  }
  dict->GetNumber("XStep", &xStep);
  dict->GetNumber("YStep", &yStep);
  memcpy(cellMatrix, matrix, sizeof cellMatrix);
  LPDFHolder<LPDFObject> keepResources;
  if (LPDFDictionary* r = AsPDFDictionary(ResolvePDFValue(dict->GetNoRef("Resources"), keepResources))) {
    AddRef(r);
    resources = r;
  }
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  if (GetPDFStreamBytes(stream, &data, &length) && length > 0) {
    content = NewArrayChecked<uint8_t>(length);
    if (content) {
      memcpy(content, data, length);
      contentLength = length;
    }
  }
}

LPDFTilingPattern::~LPDFTilingPattern() {
  delete[] content;
  ReleaseRef(&resources);
}

int LPDFTilingPattern::GetComponentCount() const {
  if (paintType != 2 || !state) return -1;
  const LPDFColorSpace* space = stroke ? state->GetStrokeColorSpace() : state->GetFillColorSpace();
  return space ? space->GetComponentCount() : -1;
}

void LPDFTilingPattern::SetUncolouredColor(const LPDFColor& colour, int operandCount) {
  uncoloured = colour;
  uncolouredCount = operandCount;
}

LDrawingPaint* LPDFTilingPattern::CreatePaint() const {
  if (family != kPDFFamilyPattern || patternType != 1 || !cell.IsValid()) return nullptr;
  auto* paint = new (std::nothrow) LDrawingPaint;
  if (!paint) return nullptr;
  paint->kind = LDrawingPaint::kImagePattern;
  const double* m = cellMatrix;
  const double sx = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  const double sy = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
  const double h = cell.GetHeight();
  double s[16], p[16], t[16];
  SetPDFMatrixIdentity(s);
  if (sx > 0 && sy > 0) {
    s[0] = 1 / sx;
    s[5] = -1 / sy;
    s[13] = -h / sy;
  }
  SetPDFMatrixIdentity(p);
  p[12] = bbox[0];
  p[13] = bbox[3];
  MultiplyPDFMatrix(t, s, p);
  MultiplyPDFMatrix(t, t, m);
  StorePaintTransform(paint, t);
  if (!paint->patternImage.CopyFrom(cell)) {
    delete paint;
    return nullptr;
  }
  return paint;
}

// ---------------------------------------------------------------------------------------------
// Shading patterns

LPDFShadingPattern::LPDFShadingPattern(LPDFDictionary* dict, const double base[16]) {
  memcpy(baseMatrix, base, sizeof baseMatrix);
  if (!dict) return;
  ReadDictionary(dict);
  if (patternType != 2) return;
  LPDFObject* value = dict->GetNoRef("Shading");
  if (!value) return;
  if (value->GetKind() == kPDFKindReference) {
    // Mesh shadings are streams; their dictionary is what the pattern keeps.
    LPDFObject* loaded = static_cast<LPDFReference*>(value)->Resolve();
    LPDFHolder<LPDFObject> keep(loaded);
    if (LPDFDictionary* d = PDFDictionaryOf(loaded)) {
      if (AsPDFStream(loaded)) {
        // The stream itself is kept (its data belongs to the shading).
        shadingObject = keep.Release();
        AddRef(d);
        shading = d;
      } else {
        AddRef(d);
        shading = d;
      }
    }
  } else if (LPDFDictionary* d = PDFDictionaryOf(value)) {
    AddRef(d);
    shading = d;
    if (AsPDFStream(value)) {
      AddRef(value);
      shadingObject = value;
    }
  }
}

LPDFShadingPattern::~LPDFShadingPattern() {
  ReleaseRef(&shading);
  ReleaseRef(&shadingObject);
}

LPDFShading* LPDFShadingPattern::CreateShading() const {
  if (shadingObject) return new (std::nothrow) LPDFShading(shadingObject);
  return shading ? new (std::nothrow) LPDFShading(shading) : nullptr;
}

LDrawingPaint* LPDFShadingPattern::CreatePaint() const {
  if (family != kPDFFamilyPattern || patternType != 2 || !shading) return nullptr;
  LPDFHolder<LPDFShading> s(CreateShading());
  if (!s || (s->GetType() != 2 && s->GetType() != 3 && s->GetType() != 0)) return nullptr;
  double t[16];
  MultiplyPDFMatrix(t, matrix, baseMatrix);
  return CreateShadingPaint(*s.Get(), t);
}
