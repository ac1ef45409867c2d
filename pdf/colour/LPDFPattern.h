// Pattern colour spaces: the Pattern family with no pattern selected, tiling patterns and
// shading patterns (pdf/drawing makes paints of the drawing model of them).
//
// The interpreter creates the pattern objects when "scn"/"SCN" names a pattern and keeps what it
// needs of its graphics state in them (LPDFPatternState); it renders a tiling pattern's cell and
// hands the image over with SetTileImage before asking for the paint.
#pragma once

#include <cstdint>

#include "image/model/LImageBuffer.h"
#include "pdf/colour/LPDFColorSpace.h"
#include "pdf/core/LPDFMatrixValues.h"

class LPDFShading;

// What a pattern keeps of the graphics state it was selected in: the interpreter's own state
// copy derives from this.
class LPDFPatternState {
 public:
  virtual ~LPDFPatternState() = default;
  // Borrowed.
  virtual LPDFColorSpace* GetFillColorSpace() const = 0;
  virtual LPDFColorSpace* GetStrokeColorSpace() const = 0;
};

class LPDFPattern : public LPDFColorSpace {
 public:
  LPDFPattern() : LPDFColorSpace(kPDFFamilyPattern) { SetPDFMatrixIdentity(matrix); }
  ~LPDFPattern() override;

  void GetRGB(LRGBColor& out, const LPDFColor&) const override { out = LRGBColor(); }
  int GetComponentCount() const override { return -1; }
  int GetPatternType() const override { return patternType; }

  // The pattern dictionary of a "Pattern" resource value: a dictionary itself, a stream's
  // dictionary, or what a reference resolves to (added reference in *out, or null).
  static void ResolveDictionary(LPDFDictionary** out, LPDFObject* value);
  // "PatternType" and "Matrix" (six numbers, else the identity stays).
  void ReadDictionary(LPDFDictionary* dict);

  // Borrowed: the base of a [/Pattern base] space (uncoloured tiling patterns), or null.
  LPDFColorSpace* GetUnderlyingSpace() const { return underlying; }
  const LPDFPatternState* GetGraphicsState() const { return state; }
  // Takes ownership, deleting an earlier state.
  void SetGraphicsState(LPDFPatternState* newState);
  const double* GetPatternMatrix() const { return matrix; }

  int32_t patternType = 0;
  double matrix[16];
  LPDFPatternState* state = nullptr;
  LPDFColorSpace* underlying = nullptr;  // one reference
};

class LPDFTilingPattern final : public LPDFPattern {
 public:
  // *pattern: the pattern stream or a reference to it (replaced by the loaded stream).
  // baseMatrix: the device's base matrix (16 values) at selection time.
  LPDFTilingPattern(LPDFObject** pattern, const double baseMatrix[16], bool forStroke);
  ~LPDFTilingPattern() override;

  // For PaintType 2 the component count of the saved state's stroke or fill colour space (the
  // colour given with the pattern); -1 otherwise.
  int GetComponentCount() const override;

  // Borrowed: the pattern's own "Resources" dictionary, or null (the interpreter then uses the
  // resources the pattern was selected with).
  LPDFDictionary* GetResourcesDictionary() const { return resources; }
  // The decoded content stream (null and 0 when it could not be decoded).
  const uint8_t* GetContent(uint64_t* length) const {
    *length = contentLength;
    return content;
  }
  const double* GetMatrix() const { return cellMatrix; }
  int GetPaintType() const { return paintType; }
  // {left, top, right, bottom}.
  const double* GetBBox() const { return bbox; }
  double GetXStep() const { return xStep; }
  double GetYStep() const { return yStep; }
  bool IsForStroke() const { return stroke != 0; }
  void SetUncolouredColor(const LPDFColor& colour, int operandCount);
  // Null when no colour was given.
  const LPDFColor* GetUncolouredColor() const {
    return uncolouredCount ? &uncoloured : nullptr;
  }
  // The number of colour operands given with the pattern.
  int GetUncolouredCount() const { return uncolouredCount; }
  // Moves the rendered cell into the pattern (SetTileImage of the image decoder).
  void SetCellImage(LImageBuffer& image) { cell.MoveFrom(image); }
  const LImageBuffer& GetCellImage() const { return cell; }

 private:
  int32_t paintType = 0;
  int32_t tilingType = 0;
  double bbox[4] = {};
  double xStep = 0;
  double yStep = 0;
  LImageBuffer cell;
  LPDFDictionary* resources = nullptr;  // one reference
  double cellMatrix[16];
  uint8_t* content = nullptr;
  uint64_t contentLength = 0;
  int32_t uncolouredCount = 0;
  LPDFColor uncoloured;
  uint8_t stroke = 0;
};

class LPDFShadingPattern final : public LPDFPattern {
 public:
  LPDFShadingPattern(LPDFDictionary* pattern, const double baseMatrix[16]);
  ~LPDFShadingPattern() override;
  int GetKind() const override { return kPDFKindPattern; }

  // Borrowed; null when the pattern has none.
  LPDFDictionary* GetShadingDictionary() const { return shading; }
  // A new shading read from the dictionary (count 0), or null.
  LPDFShading* CreateShading() const;
  const double* GetBaseMatrix() const { return baseMatrix; }

 private:
  double baseMatrix[16];
  LPDFDictionary* shading = nullptr;  // one reference
  // The shading's stream, for mesh shadings whose data lives there (one reference, or null).
  LPDFObject* shadingObject = nullptr;
};

// Moves an image into a tiling pattern's cell.
void SetTileImage(LPDFTilingPattern* pattern, LImageBuffer& image);

// The position (0...1 of the domain d0...d1) of stop k of n evenly spread ones; 0 when n is 0 or
// the axis (x1, y1, x2, y2) has no length, so that such a gradient is one colour.
double ShadingSamplePosition(const float axis[4], uint64_t n, uint64_t k, double d0, double d1);
