// The drawing surface handed to every painting routine: one cairo context (not owned) plus
// interface colours, brushes, line styles with dash patterns derived from the line width,
// integer primitives that hit pixel centres, a user transformation relative to a base transform
// with a stack of saved transformations, clip levels, vector paths, images and text.
//
// Coordinates are device pixels with y growing downwards. The context keeps its own copy of the
// current transformation, so that a transformation that cannot be inverted (a scale of 0) can
// be set: drawing then does nothing, as it would on the platform, instead of breaking the cairo
// context for good.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/LAffineTransform.h"
#include "graphics/LCairoTypes.h"
#include "graphics/LFontDescription.h"
#include "graphics/LGeometry.h"
#include "graphics/LGuiColor.h"
#include "graphics/desktop/LGuiFont.h"
#include "graphics/paint/LDrawTextFormat.h"

class LGuiCocoaImage;
class LGuiIcon;
class LGuiPath;
class LGuiSolidBrush;
class LImageBuffer;
class LPlatformPath;
struct LGuiLineStyle;

// The view being painted, supplied by the window layer: its size and backing scale factor.
class LPaintView {
 public:
  virtual ~LPaintView() = default;
  virtual void GetBoundsSize(double* width, double* height) const = 0;
  virtual double GetBackingScaleFactor() const = 0;
};

struct LPaintRect {
  double x = 0, y = 0, width = 0, height = 0;
};

using LTextBox = LBoundingBox2T<float>;

class LPaintContext {
 public:
  LPaintContext();
  virtual ~LPaintContext();
  LPaintContext(const LPaintContext&) = delete;
  LPaintContext& operator=(const LPaintContext&) = delete;

  // Set-up by the creator: the cairo context to draw into; its current matrix becomes both the
  // current and the base transformation.
  void AttachContext(cairo_t* cr);

  virtual void GetBounds(int* width, int* height);
  LRectangle GetPaintRect() const;

  // Transformations (the user transformation is the current one relative to the base).
  void Translate(float dx, float dy);
  void Concat(const float m[16]);
  void ConcatTransform(const float m[16]) { Concat(m); }
  void ResetTransform();
  void SetTransform(const float m[16]);
  // Writes elements 0, 1, 4, 5, 12 and 13; the others keep what the caller put there.
  void GetTransform(float m[16]) const;
  LAffineTransform GetUserTransform() const;
  LAffineTransform GetCurrentTransform() const { return state_.ctm; }
  // Saves the user transformation (nothing when it cannot be inverted).
  void PushTransform();
  void PopTransform();

  // Clipping. Clip levels are counted apart from the transformation; popping a level keeps the
  // transformation that is in force.
  void PushClip();
  void PopClip();
  void ResetClip();
  // Intersect the clip with the path by the even-odd rule, opening a level when none is open.
  void ClipToPath(const LGuiPath& path);
  void ClipToCGPath(const LPlatformPath* path);
  void UsePathCopy(const LPlatformPath* path) { ClipToCGPath(path); }
  // Keeps only what lies outside the path.
  void ClipOutPath(const LGuiPath& path);

  // Graphics state kept by the context for painting code that works on the cairo context.
  void SaveGState();
  void RestoreGState();
  void SetStrokeColor(const LGuiColorAlpha& color) { state_.strokeColor = color; }
  void SetFillColor(const LGuiColorAlpha& color) { state_.fillColor = color; }
  void SetLineWidth(double width);
  // Turns antialiasing of shapes on or off and keeps `antialias` in step.
  void SetShouldAntialias(bool on);

  // Fonts.
  void SetFont(const LFontDescription& description);
  void SelectFont(const LFontDescription& description) { SetFont(description); }
  void ApplyFont() {}
  bool HasFont() const { return true; }

  // Stroke settings; a null style sets only the width (0: one device pixel).
  void ApplyLineStyle(const LGuiLineStyle* style, float width);
  void SetLineStyle(const LGuiLineStyle* style, float width) { ApplyLineStyle(style, width); }

  // Fills.
  void FillRect(const LGuiSolidBrush* brush, float x, float y, float w, float h);
  void FillGradientRect(const LGuiColorAlpha* from, const LGuiColorAlpha* to, int vertical, int x,
                        int y, int w, int h);
  void FillCheckerboard(int x, int y, int w, int h, int cellSize, const LGuiColor* background,
                        const LGuiColor* squares, int phaseX, int phaseY);
  void FillTriangle(const LGuiSolidBrush* brush, int x0, int y0, int x1, int y1, int x2, int y2);
  void FillPolygon(const LGuiSolidBrush* brush, const int points[][2], uint64_t count);
  void FillPolygonWithColor(const LGuiColor* color, const float points[][2], uint64_t count);
  void FillEllipse(const LGuiSolidBrush* brush, float x, float y, float w, float h);
  void FillEllipseWithColor(const LGuiColor* color, float left, float top, float right,
                            float bottom);
  void FillRoundRect(const LGuiColor* color, bool topLeft, bool topRight, bool bottomLeft,
                     bool bottomRight, float x, float y, float w, float h, float radius);
  void FillPath(const LGuiSolidBrush* brush, const LGuiPath& path);
  void FillPathWithColor(const LGuiColor* color, const LGuiPath& path);

  // Strokes. DrawLine and DrawPolyline use the stroke colour, width and dash in force.
  void DrawLine(int x0, int y0, int x1, int y1);
  void DrawPolyline(const int points[][2], uint64_t count);
  void DrawStyledLine(const LGuiSolidBrush* brush, const LGuiLineStyle* style, float x0, float y0,
                      float x1, float y1, float width);
  void DrawStyledLine(const LGuiSolidBrush* brush, const LGuiLineStyle* style, const float p0[2],
                      const float p1[2], float width) {
    DrawStyledLine(brush, style, p0[0], p0[1], p1[0], p1[1], width);
  }
  void DrawLineWithColor(const LGuiColor* color, float x0, float y0, float x1, float y1,
                         float width);
  void DrawLineSegments(const LGuiColor* color, const float points[][2], uint64_t count,
                        float width);
  void StrokeRect(const LTextBox& box, const LGuiSolidBrush* brush, const LGuiLineStyle* style,
                  float width);
  void StrokeRect(float x, float y, float w, float h, const LGuiSolidBrush* brush,
                  const LGuiLineStyle* style, float width) {
    StrokeRect(LTextBox{x, y, x + w, y + h}, brush, style, width);
  }
  void StrokeRectWithColor(const LGuiColor* color, float x, float y, float w, float h, float width);
  void StrokePath(const LGuiSolidBrush* brush, const LGuiPath& path, const LGuiLineStyle* style,
                  float width);
  void StrokePath(const LGuiColor* color, const LGuiPath& path, const LGuiLineStyle* style,
                  float width);
  void StrokePathWithBrush(const LGuiSolidBrush* brush, const LGuiPath& path, float width);
  void StrokePathWithColor(const LGuiColor* color, const LGuiPath& path, float width);

  // Images.
  void DrawIcon(const LGuiIcon* icon, int x, int y);
  void DrawImageBuffer(const LImageBuffer* buffer, float x, float y, float w, float h, float alpha);
  // The same for a picture already made into a surface (of sourceW x sourceH pixels), which a
  // caller drawing one picture at every paint keeps instead of making it anew each time.
  void DrawImageSurface(cairo_surface_t* surface, int sourceW, int sourceH, float x, float y, float w, float h,
                        float alpha);
  // The form some callers use, with a flag that drawing does not read.
  void DrawImageBuffer(const LImageBuffer* buffer, int /*flag*/, float x, float y, float w, float h,
                       float alpha) {
    DrawImageBuffer(buffer, x, y, w, h, alpha);
  }
  void DrawImageStretched(const LGuiCocoaImage* image, float x, float y, float w, float h,
                          float alpha);

  // Text (the engine is the calling thread's own). Draw operations do nothing for an empty text
  // or a box without area.
  void DrawText(const char* text, int x, int y, int w, int h, int horizontalAlignment,
                int verticalAlignment, int wordWrap, int trimming);
  void DrawText(const char* text, int x, int y, int w, int h, const LDrawTextFormat* format,
                bool transparent);
  void DrawTextCentered(const char* text, int x, int y, int w, int h);
  void DrawTextAt(const char* text, const float point[2], const LGuiColorAlpha* color);
  void DrawTextInRect(const char* text, const LTextBox& box, const LDrawTextFormat* format,
                      const LGuiColorAlpha* color);
  // Returns the height of the text as laid out in the box.
  float DrawTextInBox(const char* text, const LTextBox& box, const LDrawTextFormat* format,
                      const LGuiSolidBrush* brush);
  float DrawTextInBoxW(const uint16_t* text, const LTextBox& box, const LDrawTextFormat* format,
                       const LGuiSolidBrush* brush);
  float DrawTextInBoxW(const uint16_t* text, const LTextBox& box, const LDrawTextFormat* format);
  void DrawTextWithColor(const LGuiColor* color, const char* text, const LDrawTextFormat* format,
                         const LTextBox& box);
  void DrawTextWithOutline(const char* text, const LTextBox& box, const LDrawTextFormat* format,
                           const LGuiSolidBrush* outline, const LGuiSolidBrush* textBrush,
                           float outlineWidth);
  void DrawTextWithOutline(const char* text, const LTextBox& box, const LDrawTextFormat* format,
                           const LGuiSolidBrush* outline, const LGuiSolidBrush* textBrush,
                           float outlineWidth, float reserved1, float reserved2,
                           const LGuiSolidBrush* reservedBrush);
  void DrawTextOutlined(const char* text, const LTextBox& box, const LDrawTextFormat* format,
                        const LGuiSolidBrush* outline, const LGuiSolidBrush* textBrush,
                        float outlineWidth) {
    DrawTextWithOutline(text, box, format, outline, textBrush, outlineWidth);
  }
  // Width and height of the text laid out in the box; a box without area measures without
  // limits. Both 0 for an empty text.
  void MeasureText(float* width, float* height, const char* text, const LDrawTextFormat* format,
                   const LTextBox& box);
  void MeasureTextW(float* width, float* height, const uint16_t* text,
                    const LDrawTextFormat* format, const LTextBox& box);

  // Public state, as painting code reads and sets it.
  cairo_t* context = nullptr;
  LPaintView* view = nullptr;
  LPaintRect paintRect;
  LGuiFont font;
  LGuiColorAlpha textColor;
  LGuiColorAlpha outlineColor;
  LGuiColorAlpha reservedColor;  // stored by the extended outline form, read by nothing
  float outlineWidth = 1.5f;     // text outline width in percent of the font size
  float reservedFloats[2] = {0, 0};
  bool textOutline = false;
  bool antialias = true;
  bool textAntialias = true;
  float opacity = 1.0f;
  bool exactCoordinates = false;  // false: integer primitives add 0.5 to hit pixel centres
  uint64_t clipDepth = 0;
  LGuiFont savedFont;
  LAffineTransform baseTransform;

  // Internal: a cairo context that may be drawn into now, or null (no context, a transformation
  // that cannot be inverted, or a context in an error state).
  cairo_t* DrawableContext() const;

 private:
  struct GState {
    LAffineTransform ctm;
    LGuiColorAlpha strokeColor;
    LGuiColorAlpha fillColor;
  };

  void SetCTM(const LAffineTransform& ctm);
  void ClipEvenOdd(const LPlatformPath* path, bool outside);
  // Paints the current path with the brush (fill by the rule, or stroke).
  void PaintCurrentPath(const LGuiSolidBrush* brush, bool stroke, bool evenOdd);
  void DrawPathTexts(const LGuiPath& path, bool stroke);
  void StrokeCurrentPath(const LGuiColorAlpha& color);
  // Adds a shape to the context's path.
  using AddGeometry = void (*)(cairo_t* cr, const float* values);
  // Strokes the shape with the brush's colour, the style and the width, in a saved state.
  void StrokeStyled(const LGuiSolidBrush* brush, const LGuiLineStyle* style, float width,
                    AddGeometry geometry, const float* values);
  // Strokes the shape opaque in the colour with the width, leaving both set.
  void StrokeWithColor(const LGuiColor* color, float width, AddGeometry geometry,
                       const float* values);
  double Offset() const { return exactCoordinates ? 0.0 : 0.5; }

  GState state_;
  std::vector<GState> savedStates_;
  std::vector<LAffineTransform> transformStack_;  // most recent last
};

// Appends a rectangle whose chosen corners are rounded with radius r to the path.
void AddRoundRectToPath(LGuiPath* path, bool topLeft, bool topRight, bool bottomLeft,
                        bool bottomRight, float x, float y, float w, float h, float r);
