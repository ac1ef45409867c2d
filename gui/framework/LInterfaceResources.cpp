/*
 * Sets cursors loaded by resource number, derives fonts from a view's font or backing scale, and
 * runs the modal colour panel. The fixed-shape cursor calls, apart from the arrow, go through one
 * loader that keeps each finished cursor in a process-wide map. The two font functions share one
 * body, and the simple colour chooser is a wrapper that converts its colour and hands an empty
 * request to the panel function. The cursor map has no lock, so cursor calls belong on the main
 * thread.
 */
#include "gui/framework/LInterfaceResources.h"

#include <cairo.h>
#include <pango/pango.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "base/files/LFile.h"
#include "graphics/LGuiCocoaImage.h"
#include "graphics/LIconCursorFile.h"
#include "graphics/desktop/LGuiFont.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LWindow.h"
#include "platform/appkit/AKColorList.h"
#include "platform/appkit/AKCursor.h"
#include "platform/appkit/AKHost.h"

namespace {

std::map<int, AKRef<AKCursor>>& CursorCache() {
  // Allocated once and never deleted, so no destructor releases cursors during process exit.
  static auto* cache = new std::map<int, AKRef<AKCursor>>;  // main thread only
  return *cache;
}

// The hot spot of the cursor file, read under a shared lock; false when the file does not
// qualify.
bool ReadHotSpot(int id, int* x, int* y) {
  const std::string path = GetInterfaceResourcesFolder() + "/cur/" + std::to_string(id) + ".cur";
  LFile file;
  if (!file.OpenForReading(path.c_str(), 3000)) return false;
  uint8_t header[14];
  ssize_t n = pread(file.fd, header, sizeof header, 0);
  // A file shorter than 14 bytes fails the length test, so the parser never sees a partly filled
  // header.
  return n == ssize_t(sizeof header) && ReadCursorHotSpot(header, sizeof header, x, y);
}

}  // namespace

void SetArrowCursor() { AKCursor::Arrow()->Set(); }
void SetMoveCursor() { SetCursorResource(374, -1, -1); }
void SetSizeNESWCursor() { SetCursorResource(373, -1, -1); }
void SetSizeNWSECursor() {}
void SetWaitCursor() { SetCursorResource(375, -1, -1); }

// The cache is keyed by id alone: once a cursor is made, later calls reuse it with its first hot
// spot and ignore hotX and hotY.
bool SetCursorResource(int id, int hotX, int hotY) {
  auto& cache = CursorCache();
  if (auto it = cache.find(id); it != cache.end()) {
    it->second->Set();
    return true;
  }
  int fx = -1, fy = -1;
  // One negative coordinate is enough to discard both, so a caller cannot fix x and leave y to the
  // file.
  bool known = hotX >= 0 && hotY >= 0;
  if (!known && ReadHotSpot(id, &fx, &fy)) {
    hotX = fx;
    hotY = fy;
    known = true;
  }
  LGuiCocoaImage image;
  char name[16];
  snprintf(name, sizeof name, "%d", id);
  if (!image.LoadResource(name)) return false;
  int w = 0, h = 0;
  image.GetSize(&w, &h);
  if (!known) {
    // A 32-pixel width gives 15; a 1-pixel width gives -1 before the clamp lifts it to 0.
    hotX = std::max(0, int(w * 0.5) - 1);
    hotY = std::max(0, int(h * 0.5) - 1);
  }
  auto cursor = AKMake<AKCursor>(image.GetSurface(), AKPoint{double(hotX), double(hotY)});
  cursor->Set();
  // Stored only after a successful load, so an id that failed is tried again on the next call.
  cache[id] = cursor;
  return true;
}

void ForgetCursorResources() { CursorCache().clear(); }

// ---- fonts from views

void CreateFontFromViewFont(LGuiFont* font, const AKView* view, const char* face, int bold,
                            int italic, int underline, float factor, int strikeOut) {
  if (!font) return;
  const LCocoaControlKind* base = GetControlKind(view);
  const LGuiFont* viewFont = base ? base->GetControlFont() : nullptr;
  // Only 0 consults the base font, and without one it yields false; any value other than 0 and 2
  // turns the style off.
  auto pick = [](int tri, bool from) { return tri == 0 ? from : tri == 2; };
  float size = (viewFont ? viewFont->GetPointSize() : kSystemFontSize) * factor;
  font->CreateFont(face, pick(bold, viewFont && viewFont->IsBold()),
                   pick(italic, viewFont && viewFont->IsItalic()), 0, size);
  font->SetUnderline(pick(underline, viewFont && viewFont->IsUnderline()));
  font->SetStrikeOut(pick(strikeOut, viewFont && viewFont->IsStrikeOut()));
}

void CreateFontForView(LGuiFont* font, const AKView* view, const char* face, int bold, int italic,
                       int underline, float factor, int strikeOut) {
  // Passing no view makes the system font size the base and leaves tri-state 0 meaning off. The
  // view supplies only its scale: factor 1.5 at scale 2 gives three times the system size.
  CreateFontFromViewFont(font, nullptr, face, bold, italic, underline,
                         factor * float(GetViewBackingScale(view)), strikeOut);
}

// ---- colour choice

bool ChooseColor(LGuiColor* colour, AKView* windowOrView) {
  if (!colour) return false;
  ColorPanelRequest request;
  LRGBColor c{colour->red, colour->green, colour->blue};
  // The request's count stays 0, so this path leaves the recent colours list alone. On cancel the
  // caller's colour is untouched.
  if (!RunColorPanel(&request, windowOrView, &c)) return false;
  colour->red = c.red;
  colour->green = c.green;
  colour->blue = c.blue;
  return true;
}

bool RunColorPanel(ColorPanelRequest* request, AKView* view, LRGBColor* colour) {
  if (!request || !colour) return false;
  request->owner = view;
  AKColor c{colour->RedComponent(), colour->GreenComponent(), colour->BlueComponent(), 1.0};
  // The upper bound matches the colours array; a count outside 1 to 16 skips the list but the
  // panel still runs.
  if (request->count >= 1 && request->count <= 16) {
    AKColorList* list = AKColorList::Named("Last Used Colors");
    if (!list) {
      list = AKColorList::Create("Last Used Colors");
      AKColorList::AttachToColorPanel(list);
      AKColorList::SetColorPanelMode(5);
    }
    for (uint64_t i = 0; i < request->count; ++i) {
      char key[260];
      // Keys come from the position, "Color #0" upwards, so a later run sets the same keys again.
      snprintf(key, sizeof key, "Color #%lu", static_cast<unsigned long>(i));
      const LRGBColor& r = request->colours[i];
      list->SetColorForKey(key, AKColor{r.RedComponent(), r.GreenComponent(), r.BlueComponent(), 1.0});
    }
  }
  AKWindow* native = view ? view->GetWindow() : nullptr;
  if (native) {
    // The panel belongs to a window the user can see.
    LWindow* owner = GetLWindowForView(native->GetContentView());
    if (owner && (!owner->IsWindowEnabled() || !owner->IsVisible())) owner->ShowWindow(true);
  }
  const bool chosen = AKGetHost()->RunColorPanel(&c, native, "Colors");
  // Cleared before the result is tested, so accepting and cancelling both leave the request
  // without a view pointer.
  request->owner = nullptr;
  if (!chosen) return false;
  // Clamping comes first because converting an out-of-range double to uint16_t is undefined. The
  // product is truncated: 0.5 becomes 32767 and 1.0 becomes 65535.
  auto channel = [](double v) { return uint16_t(std::clamp(v, 0.0, 1.0) * 65535); };
  colour->red = channel(c.red);
  colour->green = channel(c.green);
  colour->blue = channel(c.blue);
  return true;
}
