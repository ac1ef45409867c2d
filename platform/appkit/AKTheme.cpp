/*
 * Keeps the process-wide look (painter, interface font and backdrop flag) in plain globals without
 * locks, and turns the model's standard colours into the painter's. While no painter is installed,
 * the colour functions hand back the model's own values. The font may be set at once or by a
 * source that runs when a getter first needs it.
 */
#include "platform/appkit/AKTheme.h"

#include <cmath>
#include <string>
#include <utility>

#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKView.h"
#include "platform/appkit/AKWindow.h"

const char* const kAKThemeDidChangeNotification = "AKThemeDidChangeNotification";

namespace {

AKThemePainter* painter = nullptr;
cairo_user_data_key_t kWindowSurfaceKey;
void (*themeFontSource)() = nullptr;
const char* themeFontFamily = nullptr;
double themeFontScale = 1;
bool backdrop = false;

bool IsGrey(const AKColor& c, double v) {
  return c.red == v && c.green == v && c.blue == v;
}

}  // namespace

void AKMarkWindowSurface(cairo_t* cr) {
  cairo_surface_t* target = cairo_get_target(cr);
  // The key's own address is only a non-null marker. It needs no destroy function and lives as
  // long as the surface does.
  if (!cairo_surface_get_user_data(target, &kWindowSurfaceKey))
    cairo_surface_set_user_data(target, &kWindowSurfaceKey, &kWindowSurfaceKey, nullptr);
}

bool AKIsWindowSurface(cairo_t* cr) {
  return cr && cairo_surface_get_user_data(cairo_get_target(cr), &kWindowSurfaceKey) != nullptr;
}

AKThemePainter* AKGetThemePainter() { return painter; }

void AKSetThemeFont(const char* family, double size) {
  // A font set directly cancels a source that has not run yet. The static string keeps the
  // family's characters alive for the pointer the getter returns, which holds until the next call.
  themeFontSource = nullptr;
  static std::string kept;
  kept = family ? family : "";
  themeFontFamily = kept.empty() ? nullptr : kept.c_str();
  // Sizes far from any interface font are a misreading: the model's own sizes stay.
  themeFontScale = size >= 6 && size <= 40 ? size / kAKSystemFontSize : 1;
}

void AKSetThemeFontSource(void (*source)()) { themeFontSource = source; }

namespace {

void ReadThemeFont() {
  // The pointer is cleared before the call, so the source runs once and may itself ask for the
  // font without recursing.
  if (void (*source)() = std::exchange(themeFontSource, nullptr)) source();
}

}  // namespace

const char* AKGetThemeFontFamily() {
  ReadThemeFont();
  return themeFontFamily;
}

double AKGetThemeFontScale() {
  ReadThemeFont();
  return themeFontScale;
}

void AKSetThemeBackdrop(bool on) { backdrop = on; }

bool AKIsThemeBackdrop() { return backdrop; }

void AKSetThemePainter(AKThemePainter* p) { painter = p; }

const AKThemeColors& AKGetThemeColors() {
  static const AKThemeColors light;
  return painter ? painter->GetColors() : light;
}

void AKThemeDidChange() {
  for (AKWindow* window : AKApplication::GetShared()->GetOrderedWindows()) {
    if (AKView* content = window->GetContentView()) content->SetNeedsDisplay(true);
  }
  AKNotificationCenter::GetDefault().Post(kAKThemeDidChangeNotification, nullptr);
}

AKColor AKThemeBackgroundColor(const AKColor& color, bool onView) {
  if (!painter || color.alpha < 1) return color;
  const AKThemeColors& c = painter->GetColors();
  if (IsGrey(color, 1)) return c.viewBackground;
  // The red channel may differ from a listed grey by less than 0.002, but the three channels must
  // be exactly equal. So 0.926 matches 0.925, while 0.9275 lies 0.0025 from both light greys and
  // stays as it is.
  for (double g : {75 / 255.0, 48 / 255.0, 0.925, 0.93}) {
    if (std::fabs(color.red - g) < 0.002 && IsGrey(color, color.red))
      return onView ? c.viewBackground : c.windowBackground;
  }
  return color;
}

bool AKIsStandardTextColor(const AKColor& color) { return IsGrey(color, 0) || IsGrey(color, 1); }

AKColor AKThemeTextColor(const AKColor& color, bool onView) {
  if (!painter || !AKIsStandardTextColor(color)) return color;
  const AKThemeColors& c = painter->GetColors();
  const AKColor& text = onView ? c.viewText : c.windowText;
  // The two alphas multiply, so dimmed text stays dimmed: 0.5 on a theme text of 0.8 gives 0.4.
  return text.WithAlpha(text.alpha * color.alpha);
}
