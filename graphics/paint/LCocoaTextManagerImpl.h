// The text engine: lays out one text at a time in a rectangle with an LDrawTextFormat, takes
// font, colours and outline settings from a paint context, and measures or draws it. The main
// thread reuses one shared engine; other threads make a private engine per operation. Every
// engine works through its thread's own pango context.
#pragma once

#include <string>
#include <vector>

#include "graphics/paint/LDrawTextFormat.h"

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoLayoutLine PangoLayoutLine;
class LPaintContext;

class LCocoaTextManagerImpl {
 public:
  explicit LCocoaTextManagerImpl(LPaintContext* paintData = nullptr);
  ~LCocoaTextManagerImpl();
  LCocoaTextManagerImpl(const LCocoaTextManagerImpl&) = delete;
  LCocoaTextManagerImpl& operator=(const LCocoaTextManagerImpl&) = delete;

  // The engine of the main thread, created on first use.
  static LCocoaTextManagerImpl* SharedTextManager();

  // Used size of the text in the box {left, top, right, bottom}.
  void MeasureText(const char* text, LPaintContext* paintData, const LDrawTextFormat* format,
                   double left, double top, double right, double bottom, double* width,
                   double* height);
  // Draws and returns the used height.
  double DrawText(const char* text, LPaintContext* paintData, const LDrawTextFormat* format,
                  double left, double top, double right, double bottom, bool transparent);

  // Steps of the two operations.
  void SetPaintData(LPaintContext* paintData) { ppd_ = paintData; }
  void SetText(const char* text);
  void SetBoundingRect(double x, double y, double width, double height);
  void SetFormat(const LDrawTextFormat* format);
  void SetTransparentBackground(bool transparent) { transparent_ = transparent; }
  void UpdateFont();
  void Measure(double* width, double* height);
  void Draw();
  // Cuts the text where it leaves the rectangle: 1 by character, 2 by word, 3 with "...".
  void TrimText(int mode);
  const std::string& GetText() const { return text_; }

 private:
  enum LineBreak { kWordWrap, kCharWrap, kClip, kTruncateTail };
  struct Line {
    PangoLayoutLine* line;
    double top, baseline, bottom;  // from the top of the text
    double x, width;               // logical extent within the line
    int startIndex, length;        // bytes of the text
  };

  void ApplyParagraph();
  void CollectLines(std::vector<Line>* lines) const;
  bool Fits(const Line& line) const;
  double AlignmentOffset(double lineWidth, double blockWidth) const;
  double DefaultLineHeight() const;

  PangoLayout* layout_ = nullptr;
  LPaintContext* ppd_ = nullptr;
  std::string text_;
  double originX_ = 0, originY_ = 0, originOffset_ = 0;
  double containerWidth_ = 0, containerHeight_ = 0;
  bool transparent_ = false;
  int alignment_ = LDrawTextFormat::kAlignLeft;
  LineBreak lineBreak_ = kWordWrap;  // a new engine wraps at words
  int appliedDecorations_ = -1;      // underline and strike-out attributes on the layout
};
