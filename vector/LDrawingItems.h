// The kinds of drawing items: circles, ellipses, lines, polygons, polylines, rectangles, paths
// and texts (all shapes), and images.
#pragma once

#include <cstdint>
#include <memory>

#include "base/strings/LArray.h"
#include "codecs/LMemoryOutput.h"
#include "graphics/LFontDescription.h"
#include "vector/LDrawingItem.h"
#include "vector/LDrawingList.h"
#include "vector/render/LDrawingTextLayout.h"

class LDrawingCircle : public LDrawingShape {
 public:
  LDrawingCircle() : LDrawingShape(kCircle) {}
  LDrawingLength cx, cy, r;
};

class LDrawingEllipse : public LDrawingShape {
 public:
  LDrawingEllipse() : LDrawingShape(kEllipse) {}
  LDrawingLength cx, cy, rx, ry;
};

class LDrawingLine : public LDrawingShape {
 public:
  LDrawingLine() : LDrawingShape(kLine) {}
  LDrawingLength x1, y1, x2, y2;
};

class LDrawingRectangle : public LDrawingShape {
 public:
  LDrawingRectangle() : LDrawingShape(kRectangle) {}
  LDrawingLength x, y, width, height;
  LDrawingLength rx, ry;  // corner radii
};

struct LDrawingPoint {
  float x = 0;
  float y = 0;
  LDrawingPoint* next = nullptr;
};

using LDrawingPointList = LDrawingList<LDrawingPoint>;

// Polygons (closed) and polylines (open) share their point list.
class LDrawingPointShape : public LDrawingShape {
 public:
  // False when memory ran out (the points appended so far stay).
  bool AppendPoint(float x, float y);

  LDrawingPointList points;

 protected:
  // Takes copies of the nodes in order.
  LDrawingPointShape(int shapeKind, const LDrawingPointList* source);
};

class LDrawingPolygon : public LDrawingPointShape {
 public:
  explicit LDrawingPolygon(const LDrawingPointList* source = nullptr)
      : LDrawingPointShape(kPolygon, source) {}
};

class LDrawingPolyline : public LDrawingPointShape {
 public:
  explicit LDrawingPolyline(const LDrawingPointList* source = nullptr)
      : LDrawingPointShape(kPolyline, source) {}
};

// The points of a list as x, y pairs: with no points nothing changes; otherwise the previous
// array is freed and replaced. False (array freed, count 0) when memory ran out.
bool PointListToArray(const LDrawingPointList& list, LArray<float>* out, uint64_t* count);

// One command of a path item. The type is the index of its letter in "MmLlCcQqSsTtAaZz"; odd
// types are relative. Coordinates are stored flat as the command takes them.
struct LDrawingPathCommand {
  enum : int {
    kMoveTo = 0,
    kLineTo = 2,
    kCubicTo = 4,
    kQuadraticTo = 6,
    kSmoothCubicTo = 8,
    kSmoothQuadraticTo = 10,
    kArcTo = 12,
    kClose = 14,
    kRelative = 1,  // added to an absolute type
  };
  static constexpr char kLetters[] = "MmLlCcQqSsTtAaZz";

  LDrawingPathCommand* next = nullptr;
  int type = kMoveTo;
  LArray<float> coordinates;
  uint64_t coordinateCount = 0;
};

class LDrawingPath : public LDrawingShape {
 public:
  LDrawingPath() : LDrawingShape(kPath) {}

  // Appends a command with a copy of count coordinates. False (nothing appended) for a type
  // outside 0...15 or when memory ran out.
  bool AppendCommand(int type, const float* coordinates, uint64_t count);
  // Appends the path's figures as commands: starts as move-tos, lines and polylines as
  // line-tos, cubic and poly-cubic segments as cubics, closes as closes; text and other segments
  // are skipped. False when memory ran out (the commands appended so far stay).
  bool AppendGuiPath(const LGuiPath& path);

  LDrawingList<LDrawingPathCommand> commands;
};

// One run of a text item, anchored at (x, y) in the text item's space.
struct LDrawingTextSpan {
  LDrawingTextSpan* next = nullptr;
  char text[260] = {};  // UTF-8
  float x = 0;
  float y = 0;
  float rotate = 0;  // degrees
  float scaleX = 1;  // glyphs stretched along the line about the span's start (1: as designed)
};

class LDrawingText : public LDrawingShape {
 public:
  enum : int { kAnchorStart = 0, kAnchorMiddle = 1, kAnchorEnd = 2 };

  LDrawingText() : LDrawingShape(kText) {}

  // Appends a span with the text cut at 259 bytes. False when memory ran out.
  bool AppendSpan(const char* spanText, float x, float y, float rotate = 0);
  void SetFontFamily(const char* family) { CopyDrawingText(font.faceName, family); }

  // Handed to the paint context as it stands: the family in faceName, the size in item units,
  // style bits bold 1, italic 2, underline 4, line-through 8.
  LDrawingFontSpec font;
  LDrawingTextExtras extras;
  int anchor = kAnchorStart;
  LDrawingList<LDrawingTextSpan> spans;
};

// Items painted together into one layer that is then laid on the page with an opacity (an SVG
// group's opacity, which overlapping members do not show through one another). The members'
// transforms map to page space like any item's; the group's own transform stays the identity.
class LDrawingGroup : public LDrawingItem {
 public:
  LDrawingGroup() : LDrawingItem(kGroup, nullptr) {}
  float opacity = 1;
  LDrawingList<LDrawingItem> items;
  // Items whose luminance (or, with maskByAlpha, whose alpha) the layer is multiplied by before
  // it is laid on the page (an SVG mask), in page space like the members; its clip is the mask's
  // region. Null: no mask.
  std::unique_ptr<LDrawingGroup> mask;
  bool maskByAlpha = false;
};

// An image placed into the rectangle (x, y, width, height) of item space.
class LDrawingImage : public LDrawingItem {
 public:
  LDrawingImage() : LDrawingItem(kImage, nullptr) {}

  // Replaces the encoded data by a copy of size bytes. False (no data) when memory ran out.
  bool SetData(const void* bytes, uint64_t size);

  LMemoryBlock data;  // the image as a PNG file
  LDrawingLength x, y, width, height;
};
