// The graphics state that content interpretation keeps inside the output device: transformation,
// text state, line style, colours and their spaces, shadings, opacities and the clip count. The
// device holds the current state and a stack of saved ones ("q" pushes, "Q" pops).
//
// Matrices are 4 x 4 doubles of row vectors: the PDF matrix [a b c d e f] sits in elements 0, 1,
// 4, 5, 12 and 13, and a product A x B applies A first.
#pragma once

#include <cstdint>
#include <memory>

#include "base/strings/LVector.h"
#include "base/system/LRGBColor.h"
#include "pdf/colour/LPDFColorSpace.h"
#include "pdf/colour/LPDFPattern.h"

class LPDFFont;

// The separable and non-separable blend modes, in the order the ExtGState's BM names them.
enum LPDFBlendMode : int32_t {
  kPDFBlendNormal,
  kPDFBlendMultiply,
  kPDFBlendScreen,
  kPDFBlendOverlay,
  kPDFBlendDarken,
  kPDFBlendLighten,
  kPDFBlendColorDodge,
  kPDFBlendColorBurn,
  kPDFBlendHardLight,
  kPDFBlendSoftLight,
  kPDFBlendDifference,
  kPDFBlendExclusion,
  kPDFBlendHue,
  kPDFBlendSaturation,
  kPDFBlendColor,
  kPDFBlendLuminosity,
};

// The width in pixels (or page units) a line deviceWidth wide is drawn at: a line of width 0
// is the thinnest the device draws, one pixel; both peers draw a line thinner than a quarter of
// a pixel about as strongly as one a quarter wide.
inline double PDFDrawnLineWidth(double deviceWidth) {
  if (!(deviceWidth >= 1.0 / 1024)) return 1;
  return deviceWidth < 0.25 ? 0.25 : deviceWidth;
}

// A soft mask as a device made it (its own coverage image); shared by the states that copy it.
class LPDFSoftMask {
 public:
  virtual ~LPDFSoftMask() = default;
};

struct LPDFMatrix {
  LPDFMatrix() { SetPDFMatrixIdentity(m); }
  explicit LPDFMatrix(const double abcdef[6]) { SetPDFMatrix(m, abcdef); }
  LPDFMatrix(double a, double b, double c, double d, double e, double f) {
    const double v[6] = {a, b, c, d, e, f};
    SetPDFMatrix(m, v);
  }
  double A() const { return m[0]; }
  double B() const { return m[1]; }
  double C() const { return m[4]; }
  double D() const { return m[5]; }
  double E() const { return m[12]; }
  double F() const { return m[13]; }
  void GetAffine(double out[6]) const {
    out[0] = m[0], out[1] = m[1], out[2] = m[4], out[3] = m[5], out[4] = m[12], out[5] = m[13];
  }
  void SetAffine(const double v[6]) {
    m[0] = v[0], m[1] = v[1], m[4] = v[2], m[5] = v[3], m[12] = v[4], m[13] = v[5];
  }
  // This x other (this applied first).
  LPDFMatrix Then(const LPDFMatrix& other) const {
    LPDFMatrix r;
    MultiplyPDFMatrix(r.m, m, other.m);
    return r;
  }
  void Apply(double x, double y, double* ox, double* oy) const {
    *ox = x * m[0] + y * m[4] + m[12];
    *oy = x * m[1] + y * m[5] + m[13];
  }
  // False (and this unchanged) for a singular matrix.
  bool Invert();
  bool IsIdentity() const;
  bool SameAffine(const LPDFMatrix& other) const;
  // The larger of the lengths of the first two rows: how much the matrix magnifies.
  double GetScale() const;

  double m[16];
};

struct LPDFTextMatrices {
  LPDFMatrix textMatrix;
  LPDFMatrix lineMatrix;
};

class LPDFGraphicsState final : public LPDFPatternState {
 public:
  // Both colour spaces DeviceRGB, black, everything else at its PDF default.
  LPDFGraphicsState();
  ~LPDFGraphicsState() override;
  LPDFGraphicsState(const LPDFGraphicsState&) = delete;
  LPDFGraphicsState& operator=(const LPDFGraphicsState&) = delete;
  // A full copy (references added, the link left null), or null when memory ran out.
  LPDFGraphicsState* Clone() const;

  LPDFColorSpace* GetFillColorSpace() const override { return fillSpace; }
  LPDFColorSpace* GetStrokeColorSpace() const override { return strokeSpace; }
  const LRGBColor& GetFillColorRGB() const { return fillColour; }
  const LRGBColor& GetStrokeColorRGB() const { return strokeColour; }
  LPDFObject* GetFillShading() const { return fillShading; }
  void SetFillColorSpace(LPDFColorSpace* space) { SetRef(&fillSpace, space); }
  void SetStrokeColorSpace(LPDFColorSpace* space) { SetRef(&strokeSpace, space); }
  void SetFillColorRGB(const LRGBColor& c) { fillColour = c; }
  void SetStrokeColorRGB(const LRGBColor& c) { strokeColour = c; }
  void SetFillShading(LPDFObject* shading) { SetRef(&fillShading, shading); }
  void SetStrokeShading(LPDFObject* shading) { SetRef(&strokeShading, shading); }

  static void Push(LPDFGraphicsState** head, LPDFGraphicsState* state) {
    state->link = *head;
    *head = state;
  }
  static LPDFGraphicsState* Pop(LPDFGraphicsState** head) {
    LPDFGraphicsState* top = *head;
    if (top) {
      *head = top->link;
      top->link = nullptr;
    }
    return top;
  }

  LPDFGraphicsState* link = nullptr;
  LPDFMatrix ctm;
  LPDFFont* font = nullptr;  // borrowed from the document's font list
  double fontSize = 0;
  double charSpacing = 0;
  double wordSpacing = 0;
  double leading = 0;
  double rise = 0;
  double horizontalScaling = 1.0;
  int32_t flatness = 0;
  double lineWidth = 1.0;
  int32_t lineCap = 0;
  int32_t lineJoin = 0;
  double miterLimit = 10.0;
  LPDFColorSpace* fillSpace = nullptr;    // one reference
  LPDFColorSpace* strokeSpace = nullptr;  // one reference
  LRGBColor fillColour;
  LRGBColor strokeColour;
  // The components last given with the colours (uncoloured tiling patterns take theirs here).
  LPDFColor fillComponents;
  LPDFColor strokeComponents;
  LPDFObject* fillShading = nullptr;    // one reference
  LPDFObject* strokeShading = nullptr;  // one reference
  double strokeAlpha = 1.0;
  double fillAlpha = 1.0;
  int32_t blendMode = kPDFBlendNormal;  // LPDFBlendMode
  int32_t renderMode = 0;
  LPDFTextMatrices text;
  uint64_t clipCount = 0;
  // The soft mask of the ExtGState in effect (null: none).
  std::shared_ptr<LPDFSoftMask> softMask;
  // Dash lengths in user space (none: solid) and the phase.
  static constexpr int kMaxDashes = 16;
  double dashes[kMaxDashes] = {};
  int32_t dashCount = 0;
  double dashPhase = 0;

 private:
  struct NoSpaces {};
  explicit LPDFGraphicsState(NoSpaces) {}
  static void SetRef(LPDFColorSpace** slot, LPDFColorSpace* object);
  static void SetRef(LPDFObject** slot, LPDFObject* object);
};

// True when two doubles differ by more than the smallest positive normal double: the test for a
// state value worth storing and notifying.
bool PDFValueChanged(double a, double b);
