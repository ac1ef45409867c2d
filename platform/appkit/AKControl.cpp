/*
 * Holds the state and value handling that concrete controls share, runs their action, tracks a
 * mouse press, and draws the focus ring and the field box. Numbers pass through the string value:
 * SetDoubleValue formats into it and the getters parse it back. Setters mark the view for
 * redrawing and leave the drawing to the subclass.
 */
#include "platform/appkit/AKControl.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>

#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"

const char* const kAKAppearanceNameAqua = "NSAppearanceNameAqua";
const char* const kAKAppearanceNameDarkAqua = "NSAppearanceNameDarkAqua";
const char* const kAKAppearanceNameVibrantDark = "NSAppearanceNameVibrantDark";

AKControl::AKControl(const AKRect& frame) : AKView(frame) {}

unsigned AKControl::GetThemeState() const {
  unsigned state = 0;
  if (!IsEnabled()) state |= kAKThemeDisabled;
  if (highlighted_) state |= kAKThemePressed;
  return state;
}

void AKControl::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  SetNeedsDisplay(true);
}

bool AKControl::SendAction() {
  if (!action_) return false;
  // Holds the control while the action runs, since the action may drop the last other reference to
  // it.
  AKRef<AKView> keep(this);
  Action action = action_;  // the action may replace itself
  action(this);
  return true;
}

void AKControl::SetFont(const AKFont& font) {
  font_ = font;
  SetNeedsDisplay(true);
}

void AKControl::SetAlignment(int alignment) {
  alignment_ = alignment;
  SetNeedsDisplay(true);
}

void AKControl::SetLineBreakMode(int mode) {
  lineBreakMode_ = mode;
  SetNeedsDisplay(true);
}

void AKControl::SetHighlighted(bool on) {
  if (on == highlighted_) return;
  highlighted_ = on;
  SetNeedsDisplay(true);
}

void AKControl::SetStringValue(const std::string& value) {
  stringValue_ = value;
  SetNeedsDisplay(true);
}

double AKControl::GetDoubleValue() const { return std::strtod(GetStringValue().c_str(), nullptr); }

void AKControl::SetDoubleValue(double value) {
  char buffer[64];
  // Seventeen significant digits are enough for a double to be read back unchanged.
  snprintf(buffer, sizeof buffer, "%.17g", value);
  SetStringValue(buffer);
}

int AKControl::GetIntValue() const {
  double v = GetDoubleValue();
  // NaN is the one value unequal to itself. It is caught first because it fails both range tests
  // below, and converting it to int is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return int(v);
}

// Runs a nested event loop, so the caller stays blocked until the button is released. Both masks
// follow the button that went down: a right press ignores left drags and releases. A null result
// means that the queue gave no event and the press ended without a release.
AKRef<AKEvent> AKControl::TrackMouse(AKEvent* down, const std::function<void(AKEvent*)>& fn) {
  const bool right = down && down->type == kAKEventRightMouseDown;
  const int upType = right ? kAKEventRightMouseUp : kAKEventLeftMouseUp;
  const int dragType = right ? kAKEventRightMouseDragged : kAKEventLeftMouseDragged;
  const uint64_t mask = AKEventMaskFromType(upType) | AKEventMaskFromType(dragType);
  AKApplication* app = AKApplication::GetShared();
  for (;;) {
    AKRef<AKEvent> e =
        app->NextEventMatchingMask(mask, AKApplication::kForever, kAKRunLoopEventTrackingMode, true);
    if (!e) return AKRef<AKEvent>();
    fn(e.Get());
    if (e->type == upType) return e;
  }
}

void AKDrawFocusRing(cairo_t* cr, const AKRect& rect, double radius) {
  cairo_save(cr);
  AKColor c = AKColor::KeyboardFocusIndicator();
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, 0.6);
  cairo_set_line_width(cr, 3);
  // A line is centred on its path, so moving the path out by 1.5, half the line width, puts the
  // inner edge of the ring on the rectangle.
  AKAddRoundedRect(cr, rect.Inset(-1.5, -1.5), radius > 0 ? radius + 1.5 : 0);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void AKDrawFieldBox(cairo_t* cr, const AKRect& b, const AKColor* fill, bool framed, bool dark,
                    bool enabled, bool focused) {
  if (AKThemePainter* painter = AKGetThemePainter(); painter && framed) {
    // The theme's entry: its own face and frame, a fill of the caller's own over it.
    painter->DrawPart(cr, AKThemePart::kEntry, b, !enabled ? kAKThemeDisabled : focused ? kAKThemeFocused : 0u);
    // The fill is compared after its mapping to the theme. One that comes out as the plain view
    // background is skipped, so the theme's own face stays visible.
    if (fill && AKThemeBackgroundColor(*fill, true) != AKGetThemeColors().viewBackground) {
      AKSetSourceColor(cr, *fill);
      cairo_rectangle(cr, b.MinX() + 1, b.MinY() + 1, b.Width() - 2, b.Height() - 2);
      cairo_fill(cr);
    }
    return;
  }
  if (fill && AKGetThemePainter()) {
    AKSetSourceColor(cr, AKThemeBackgroundColor(*fill, true));
    cairo_rectangle(cr, b.MinX(), b.MinY(), b.Width(), b.Height());
    cairo_fill(cr);
    return;
  }
  if (fill) {
    AKSetSourceColor(cr, *fill);
    cairo_rectangle(cr, b.MinX(), b.MinY(), b.Width(), b.Height());
    cairo_fill(cr);
  }
  if (framed) {
    AKSetSourceColor(cr, dark ? AKColor::Grey(0.25) : AKColor::Grey(0.7));
    cairo_set_line_width(cr, 1);
    // With the path half a point inside, the one-point line covers whole pixels at scale 1 and
    // stays within the box.
    cairo_rectangle(cr, b.MinX() + 0.5, b.MinY() + 0.5, b.Width() - 1, b.Height() - 1);
    cairo_stroke(cr);
  }
}
