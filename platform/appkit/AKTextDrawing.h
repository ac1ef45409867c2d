// Drawing and measuring short texts of controls (titles, labels, cell texts) with pango, and a
// cached layout that controls keep so that repainting does not shape their text again.
#pragma once

#include <string>

#include "platform/appkit/AKColor.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKGeometry.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

// Text alignment, as the platform numbers it.
enum AKTextAlignment : int {
  kAKTextAlignmentLeft = 0,
  kAKTextAlignmentRight = 1,
  kAKTextAlignmentCenter = 2,
  kAKTextAlignmentJustified = 3,
  kAKTextAlignmentNatural = 4,
};

enum AKLineBreakMode : int {
  kAKLineBreakByWordWrapping = 0,
  kAKLineBreakByCharWrapping = 1,
  kAKLineBreakByClipping = 2,
  kAKLineBreakByTruncatingHead = 3,
  kAKLineBreakByTruncatingTail = 4,
  kAKLineBreakByTruncatingMiddle = 5,
};

enum AKVerticalAlignment : int { kAKVerticalTop = 0, kAKVerticalCenter = 1, kAKVerticalBottom = 2 };

struct AKTextStyle {
  AKFont font;
  AKColor color = AKColor::Black();
  int alignment = kAKTextAlignmentLeft;
  int lineBreakMode = kAKLineBreakByClipping;
  int verticalAlignment = kAKVerticalTop;
  bool wraps = false;  // several lines at word boundaries; otherwise one line per paragraph
  bool underline = false;
  bool strikethrough = false;
  // The byte where the one character that is underlined begins (a menu's mnemonic); -1: none.
  int underlinedByte = -1;
};

// A layout of one text kept between paints; Update shapes again only when something changed.
class AKTextLayoutCache {
 public:
  AKTextLayoutCache() = default;
  ~AKTextLayoutCache();
  AKTextLayoutCache(const AKTextLayoutCache&) = delete;
  AKTextLayoutCache& operator=(const AKTextLayoutCache&) = delete;

  // The layout of the text in the style for that width (width <= 0: unlimited).
  PangoLayout* Get(const std::string& text, const AKTextStyle& style, double width);
  // Size of the laid-out text in points.
  AKSize GetSize(const std::string& text, const AKTextStyle& style, double width);
  // Draws the text in the rectangle as the style says.
  void Draw(cairo_t* cr, const std::string& text, const AKTextStyle& style, const AKRect& rect);
  // Where Draw puts the character that starts at a byte of the text.
  AKRect CharacterRect(const std::string& text, const AKTextStyle& style, const AKRect& rect, size_t byte);
  void Clear();

 private:
  PangoLayout* layout_ = nullptr;
  std::string text_;
  AKFont font_;
  double width_ = -2;
  int alignment_ = -1, lineBreak_ = -1;
  bool wraps_ = false, underline_ = false, strike_ = false;
  int underlinedByte_ = -1;
};

// Where a control puts its one line of text in a box of that height (points) taller than the line:
// centred, on whole device pixels of scale; the offset of the line's top from the box's top. A
// label beside the control, its text at its frame's top, stands level with it at that offset.
double AKCentredLineOffset(double boxHeight, const AKFont& font, double scale);
// That line's rectangle in the box (the box itself where the line fills it).
AKRect AKCentredLine(const AKRect& box, const AKFont& font, double scale);

// One-off measuring and drawing (a layout made for the call).
AKSize AKMeasureText(const std::string& text, const AKFont& font, double maxWidth = 0,
                     bool wraps = false);
void AKDrawText(cairo_t* cr, const std::string& text, const AKTextStyle& style, const AKRect& rect);
// Sets the cairo source colour.
void AKSetSourceColor(cairo_t* cr, const AKColor& color);
// Appends a rectangle with rounded corners to the cairo path.
void AKAddRoundedRect(cairo_t* cr, const AKRect& r, double radius);
