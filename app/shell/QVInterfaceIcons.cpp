#include "app/shell/QVInterfaceIcons.h"

#include "graphics/LGuiCocoaImage.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKThemeIcons.h"

namespace {

constexpr AKIconTint kToolbarWhite{0.96, 0.96, 0.96};
// Clear on white and on the dark look's grey alike.
constexpr AKIconTint kLinkBlue{0.21, 0.52, 0.89};
constexpr AKIconTint kMidGrey{0.50, 0.50, 0.52};
constexpr int kNoStateImage = 417;

struct IconStandIn {
  int id;
  const char* name;
  AKIconTint tint;
  int pixels;  // twice the points it is shown at, so that it stays sharp at scale 2
};

const IconStandIn kIcons[] = {
    // Home
    {405, "document-open", kToolbarWhite, 64}, {470, "folder-new", kToolbarWhite, 64},
    {407, "edit-select-all", kToolbarWhite, 64}, {408, "edit-delete", kToolbarWhite, 64},
    {409, "zoom-fit-best", kToolbarWhite, 64}, {459, "package-x-generic", kToolbarWhite, 64},
    {467, "package-x-generic", kToolbarWhite, 64}, {460, "insert-object", kToolbarWhite, 64},
    {410, "view-paged", kToolbarWhite, 64}, {463, "document-print", kToolbarWhite, 64},
    {446, "view-more", kToolbarWhite, 64}, {462, "mail-send", kToolbarWhite, 64},
    {399, "image-x-generic", kToolbarWhite, 64}, {471, "preferences-system", kToolbarWhite, 64},
    // Edit
    {389, "edit-cut", kToolbarWhite, 64}, {388, "object-flip-horizontal", kToolbarWhite, 64},
    {390, "object-rotate-right", kToolbarWhite, 64}, {394, "insert-text", kToolbarWhite, 64},
    {395, "applications-graphics", kToolbarWhite, 64}, {472, "document-edit", kToolbarWhite, 64},
    // Effects
    {439, "emblem-photos", kToolbarWhite, 64}, {440, "insert-image", kToolbarWhite, 64},
    {441, "view-grid", kToolbarWhite, 64}, {442, "display-brightness", kToolbarWhite, 64},
    {444, "preferences-color", kToolbarWhite, 64}, {445, "night-light", kToolbarWhite, 64},
    {447, "camera-photo", kToolbarWhite, 64}, {448, "applications-graphics", kToolbarWhite, 64},
    {461, "edit-clear", kToolbarWhite, 64}, {453, "view-grid", kToolbarWhite, 64},
    {449, "preferences-color", kToolbarWhite, 64}, {450, "zoom-in", kToolbarWhite, 64},
    {451, "weather-clear", kToolbarWhite, 64}, {434, "view-reveal", kToolbarWhite, 64},
    {452, "media-record", kToolbarWhite, 64},
    // Help and the other programs
    {387, "help-browser", kToolbarWhite, 64}, {396, "system-users", kToolbarWhite, 64},
    {397, "help-faq", kToolbarWhite, 64}, {381, "image-x-generic", kToolbarWhite, 64},
    {382, "image-x-generic", kToolbarWhite, 64}, {383, "image-x-generic", kToolbarWhite, 64},
    {384, "image-x-generic", kToolbarWhite, 64}, {385, "image-x-generic", kToolbarWhite, 64},
    {386, "image-x-generic", kToolbarWhite, 64}, {400, "image-x-generic", kToolbarWhite, 64},
    {401, "image-x-generic", kToolbarWhite, 64},
    // The suite launcher's button and pictures: bullet, search, site, more programs, newsletter,
    // discounts (light and dark look).
    {327, "view-app-grid", kToolbarWhite, 64}, {328, "media-record", kLinkBlue, 32},
    {329, "system-search", kMidGrey, 64}, {330, "web-browser", kLinkBlue, 128},
    {331, "view-app-grid", kLinkBlue, 64}, {334, "mail-unread", kLinkBlue, 64},
    {332, "starred", {0.90, 0.47, 0.0}, 64}, {333, "starred", {1.0, 0.72, 0.25}, 64},
    // Convert
    {415, "emblem-synchronizing", kToolbarWhite, 96},
    // The file list's row states: in progress, finished, not converted.
    {414, "media-playback-start", {0.21, 0.52, 0.89}, 32},
    {413, "emblem-ok", {0.18, 0.60, 0.25}, 32},
    {416, "dialog-error", {0.85, 0.20, 0.20}, 32},
};

// The welcome's full-window picture: a dark veil through which the window shows, deeper at the
// foot where the tips of the bottom row stand.
cairo_surface_t* MakeWelcomeVeil() {
  cairo_surface_t* veil = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_t* cr = cairo_create(veil);
  cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, 64);
  cairo_pattern_add_color_stop_rgba(shade, 0, 0.05, 0.06, 0.09, 0.62);
  cairo_pattern_add_color_stop_rgba(shade, 1, 0.05, 0.06, 0.09, 0.80);
  cairo_set_source(cr, shade);
  cairo_paint(cr);
  cairo_pattern_destroy(shade);
  cairo_destroy(cr);
  return veil;
}

constexpr int kWelcomePicture = 376, kWelcomePictureAlternative = 402;

}  // namespace

cairo_surface_t* LoadInterfaceIconStandIn(int id) {
  if (id == kWelcomePicture || id == kWelcomePictureAlternative) return MakeWelcomeVeil();
  // The row state "none" keeps its place in the list's images as a clear picture.
  if (id == kNoStateImage) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
  for (const IconStandIn& icon : kIcons) {
    if (icon.id != id) continue;
    AKIconTint tint = icon.tint;
    // Under the desktop's theme the toolbar's pictures take the theme's foreground colour.
    if (AKGetThemePainter() && tint.red == kToolbarWhite.red &&
        tint.green == kToolbarWhite.green && tint.blue == kToolbarWhite.blue) {
      const AKColor& text = AKGetThemeColors().windowText;
      tint = {text.red, text.green, text.blue};
    }
    return AKLoadSymbolicThemeIcon(icon.name, icon.pixels, tint);
  }
  return nullptr;
}

void RegisterInterfaceIcons() { SetInterfaceImageStandIn(LoadInterfaceIconStandIn); }
