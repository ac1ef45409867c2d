#include "app/shell/QVInterfaceIcons.h"

#include "gui/framework/graphics/LGuiCocoaImage.h"
#include "platform/appkit/gtk/AKThemeIcons.h"

namespace {

constexpr AKIconTint kToolbarWhite{0.96, 0.96, 0.96};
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
    // The file list's row states: in progress, finished, not converted.
    {414, "media-playback-start", {0.21, 0.52, 0.89}, 32},
    {413, "emblem-ok", {0.18, 0.60, 0.25}, 32},
    {416, "dialog-error", {0.85, 0.20, 0.20}, 32},
};

}  // namespace

cairo_surface_t* LoadInterfaceIconStandIn(int id) {
  // The row state "none" keeps its place in the list's images as a clear picture.
  if (id == kNoStateImage) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
  for (const IconStandIn& icon : kIcons) {
    if (icon.id == id) return AKLoadSymbolicThemeIcon(icon.name, icon.pixels, icon.tint);
  }
  return nullptr;
}

void RegisterInterfaceIcons() { SetInterfaceImageStandIn(LoadInterfaceIconStandIn); }
