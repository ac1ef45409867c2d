// The base records of the drawing model: an item of a page (its kind, id, transform to page
// space and clip path) and a shape, an item painted with a stroke and a fill.
//
// The model is plain data: producers (the PDF page converter, the SVG reader) fill the public
// fields, consumers (renderers and writers) dispatch on `kind`. Items are owned by their page
// and are neither copied nor assigned.
#pragma once

#include <cstdint>

#include "base/strings/LArray.h"
#include "graphics/desktop/LGuiPath.h"
#include "vector/LDrawingPaint.h"

// A coordinate or size of a shape.
struct LDrawingLength {
  float value = 0;
  bool isFraction = false;  // a fraction of the reference size (a percentage in SVG output)
};

// Copies text into a fixed 260-byte field, cut at 259 bytes before an unfinished UTF-8
// character; null gives the empty text.
void CopyDrawingText(char (&field)[260], const char* text);

class LDrawingItem {
 public:
  enum : int {
    kTextSpan = -1,  // never stands in a page's list
    kCircle = 0,
    kEllipse = 1,
    kLine = 2,
    kPolygon = 3,
    kPolyline = 4,
    kRectangle = 5,
    kPath = 6,
    kImage = 7,
    kText = 8,
    kGroup = 9,
  };

  LDrawingItem(int itemKind, const char* itemId);
  virtual ~LDrawingItem();
  LDrawingItem(const LDrawingItem&) = delete;
  LDrawingItem& operator=(const LDrawingItem&) = delete;

  void SetId(const char* text) { CopyDrawingText(id, text); }
  bool IsShape() const { return kind != kImage && kind != kGroup; }

  LDrawingItem* next = nullptr;  // the page's next item
  LGuiPath clip;                 // in item space; no segments: unclipped
  int clipRule = 0;
  // Left, top, right, bottom of the shape's own geometry in item space, where the SVG reader
  // knows it (lines, rectangles, circles, ellipses); zeros otherwise.
  float bounds[4] = {};
  // x, y, width, height as fractions of the bounds.
  float maskRegion[4] = {-0.1f, -0.1f, 1.2f, 1.2f};
  int kind;
  char id[260] = {};
  float transform[16];  // item space to page space; identity
};

class LDrawingShape : public LDrawingItem {
 public:
  enum : int { kMiterJoin = 0, kBevelJoin = 1, kRoundJoin = 2 };
  enum : int { kButtCap = 0, kSquareCap = 1, kRoundCap = 2 };
  // 1 to 4 are preset patterns; 5 takes its lengths from dashes.
  enum : int { kSolidLine = 0, kCustomDashes = 5 };
  enum : int { kSpreadPad = 0, kSpreadReflect = 1, kSpreadRepeat = 2 };
  enum : int { kNonZeroRule = 0, kEvenOddRule = 1 };

  // An empty id, a 1-unit solid black stroke and no fill.
  explicit LDrawingShape(int shapeKind);
  ~LDrawingShape() override;

  // Replaces the dash lengths by a copy of count values; null values or a count of 0 leave no
  // dashes. False (no dashes) when the array cannot be allocated.
  bool SetDashes(const float* values, uint64_t count);
  // Copies a paint into the fill (LDrawingPaint::CopyFrom) and takes its spread hint as the
  // shape's spreadMethod.
  bool SetFillFromPaint(const LDrawingPaint& paint);

  LDrawingPaint stroke;
  float strokeWidth = 1.0f;  // item units
  bool strokeWidthIsFraction = false;
  int lineJoin = kMiterJoin;
  float miterLimit = 4.0f;
  int lineCap = kButtCap;
  int dashStyle = kSolidLine;
  LArray<float> dashes;  // dash and gap lengths
  uint64_t dashCount = 0;
  float dashOffset = 0;  // where in the dash pattern the stroke starts
  // The stroke painted first and the fill over it, instead of the fill first.
  bool strokeBeforeFill = false;
  float strokeOpacity = 1.0f;
  LDrawingPaint fill;
  int spreadMethod = kSpreadPad;  // for the gradients of both paints
  int fillRule = kNonZeroRule;
  float fillOpacity = 1.0f;
};

// Runs the shape's two painters in its paint order: the fill, then the stroke over it, unless
// the stroke goes first.
template <class Fill, class Stroke>
void PaintInShapeOrder(const LDrawingShape& shape, Fill&& paintFill, Stroke&& paintStroke) {
  if (shape.strokeBeforeFill) {
    paintStroke();
    paintFill();
  } else {
    paintFill();
    paintStroke();
  }
}
