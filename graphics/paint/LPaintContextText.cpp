// Text operations of the paint context: they build the format and box and hand the text to the
// engine of the calling thread.
#include <memory>

#include "base/strings/LString.h"
#include "base/threads/LThread.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LCocoaTextManagerImpl.h"
#include "graphics/paint/LPaintContext.h"
#include "platform/appkit/AKTextEngine.h"

namespace {

// The largest finite float, used as a box edge that stands for no limit. Adding an ordinary
// coordinate rounds back to the same value (100 + kHuge is kHuge), so the sum stays finite.
constexpr float kHuge = 3.4028235e38f;

// The shared engine on the main thread, a private one elsewhere.
class EngineForThread {
 public:
  // Off the main thread an engine is built for each of these objects and dies with it. On the main
  // thread owned_ stays null, so the shared engine is not freed here.
  EngineForThread() {
    if (IsMainThread()) {
      engine_ = LCocoaTextManagerImpl::SharedTextManager();
    } else {
      owned_ = std::make_unique<LCocoaTextManagerImpl>();
      engine_ = owned_.get();
    }
  }
  LCocoaTextManagerImpl* operator->() { return engine_; }

 private:
  LCocoaTextManagerImpl* engine_ = nullptr;
  std::unique_ptr<LCocoaTextManagerImpl> owned_;
};

// The common end of the drawing forms below. It returns the engine's result as a float, or 0 when
// the text is null or empty or the box has no area.
float DrawInBox(LPaintContext* pc, const char* text, const LTextBox& box,
                const LDrawTextFormat* format, bool transparent) {
  // Written as !(size > 0) rather than size <= 0, so that a box with a NaN edge is refused too.
  if (!text || !*text || !(box.right - box.left > 0) || !(box.bottom - box.top > 0)) return 0;
  EndNominalWindowText();
  EngineForThread engine;
  return float(
      engine->DrawText(text, pc, format, box.left, box.top, box.right, box.bottom, transparent));
}

// True only for a non-null text that converts and gives at least one character, so callers can
// treat null, failed and empty text alike. The null test comes first because AssignWide gets the
// pointer as it is.
bool WideToUtf8(const uint16_t* text, LStringLongTemplate<char>* out) {
  return text && out->AssignWide(text) && out->CStr() && *out->CStr();
}

}  // namespace

void LPaintContext::DrawText(const char* text, int x, int y, int w, int h, int horizontalAlignment,
                             int verticalAlignment, int wordWrap, int trimming) {
  LDrawTextFormat format;
  format.horizontalAlignment = horizontalAlignment;
  format.verticalAlignment = verticalAlignment;
  format.wordWrap = wordWrap;
  format.trimming = trimming;
  DrawText(text, x, y, w, h, &format, false);
}

void LPaintContext::DrawText(const char* text, int x, int y, int w, int h,
                             const LDrawTextFormat* format, bool transparent) {
  // The far edges are added as floats, so a large x plus w cannot overflow int.
  DrawInBox(this, text, LTextBox{float(x), float(y), float(x) + w, float(y) + h}, format,
            transparent);
}

void LPaintContext::DrawTextCentered(const char* text, int x, int y, int w, int h) {
  DrawText(text, x, y, w, h, LDrawTextFormat::kAlignCentre, LDrawTextFormat::kAlignMiddle, 1,
           LDrawTextFormat::kTrimCharacter);
}

void LPaintContext::DrawTextAt(const char* text, const float point[2],
                               const LGuiColorAlpha* color) {
  // The colour stays in textColor after the call; a null colour draws with the one already there.
  if (color) textColor = *color;
  LDrawTextFormat format;
  DrawInBox(this, text, LTextBox{point[0], point[1], point[0] + kHuge, point[1] + kHuge}, &format,
            true);
}

void LPaintContext::DrawTextInRect(const char* text, const LTextBox& box,
                                   const LDrawTextFormat* format, const LGuiColorAlpha* color) {
  if (color) textColor = *color;
  DrawInBox(this, text, box, format, true);
}

float LPaintContext::DrawTextInBox(const char* text, const LTextBox& box,
                                   const LDrawTextFormat* format, const LGuiSolidBrush* brush) {
  if (brush) textColor = brush->color;
  return DrawInBox(this, text, box, format, true);
}

float LPaintContext::DrawTextInBoxW(const uint16_t* text, const LTextBox& box,
                                    const LDrawTextFormat* format, const LGuiSolidBrush* brush) {
  // Set before the text is looked at, so the brush's colour stays in force even when the text
  // turns out empty and nothing is drawn.
  if (brush) textColor = brush->color;
  return DrawTextInBoxW(text, box, format);
}

float LPaintContext::DrawTextInBoxW(const uint16_t* text, const LTextBox& box,
                                    const LDrawTextFormat* format) {
  LStringLongTemplate<char> utf8;
  if (!WideToUtf8(text, &utf8)) return 0;
  return DrawInBox(this, utf8.CStr(), box, format, true);
}

void LPaintContext::DrawTextWithColor(const LGuiColor* color, const char* text,
                                      const LDrawTextFormat* format, const LTextBox& box) {
  // The colour brings no alpha of its own and is made opaque.
  if (color) textColor = WithAlpha(*color, 255);
  DrawInBox(this, text, box, format, true);
}

void LPaintContext::DrawTextWithOutline(const char* text, const LTextBox& box,
                                        const LDrawTextFormat* format,
                                        const LGuiSolidBrush* outline,
                                        const LGuiSolidBrush* textBrush, float width) {
  SaveGState();
  // The outline fields change only for a positive width together with a brush; the text itself
  // goes the same way as without an outline.
  if (width > 0 && outline) {
    outlineColor = outline->color;
    textOutline = true;
    outlineWidth = width;
  }
  DrawTextInBox(text, box, format, textBrush);
  RestoreGState();
}

void LPaintContext::DrawTextWithOutline(const char* text, const LTextBox& box,
                                        const LDrawTextFormat* format,
                                        const LGuiSolidBrush* outline,
                                        const LGuiSolidBrush* textBrush, float width,
                                        float reserved1, float reserved2,
                                        const LGuiSolidBrush* reservedBrush) {
  // One positive value is enough to store both. The drawing goes through the shorter overload,
  // which receives none of the three.
  if (reserved1 > 0 || reserved2 > 0) {
    reservedFloats[0] = reserved1;
    reservedFloats[1] = reserved2;
    if (reservedBrush) reservedColor = reservedBrush->color;
  }
  DrawTextWithOutline(text, box, format, outline, textBrush, width);
}

void LPaintContext::MeasureText(float* width, float* height, const char* text,
                                const LDrawTextFormat* format, const LTextBox& box) {
  // Cleared before any early return, so a null or empty text measures 0 by 0. Either pointer may
  // be null.
  if (width) *width = 0;
  if (height) *height = 0;
  if (!text || !*text) return;
  double w = 0, h = 0;
  // Here the size is worked out from the font's point size and no engine is made. The box width is
  // passed only when a format asks for wrapping, otherwise 0.
  if (WindowTextIsNominal()) {
    const double boxWidth = box.right - box.left;
    NominalTextSize(font.GetPointSize(), text, format && format->wordWrap ? boxWidth : 0, &w, &h);
  } else {
    EngineForThread engine;
    engine->MeasureText(text, this, format, box.left, box.top, box.right, box.bottom, &w, &h);
  }
  if (width) *width = float(w);
  if (height) *height = float(h);
}

void LPaintContext::MeasureTextW(float* width, float* height, const uint16_t* text,
                                 const LDrawTextFormat* format, const LTextBox& box) {
  // Cleared here as well, because MeasureText is not reached when the conversion fails.
  if (width) *width = 0;
  if (height) *height = 0;
  LStringLongTemplate<char> utf8;
  if (!WideToUtf8(text, &utf8)) return;
  MeasureText(width, height, utf8.CStr(), format, box);
}
