#include "gui/framework/LInterfaceResources.h"

#include <cairo.h>
#include <pango/pango.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

#include "base/files/LFile.h"
#include "gui/framework/LWindow.h"
#include "gui/framework/graphics/LGuiCocoaImage.h"
#include "gui/framework/graphics/LGuiFont.h"
#include "gui/framework/graphics/LIconCursorFile.h"
#include "gui/framework/native/LCocoaViews.h"
#include "platform/appkit/AKCursor.h"
#include "platform/appkit/AKHost.h"

namespace {

std::map<int, AKRef<AKCursor>>& CursorCache() {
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
  return n == ssize_t(sizeof header) && ReadCursorHotSpot(header, sizeof header, x, y);
}

}  // namespace

void SetArrowCursor() { AKCursor::Arrow()->Set(); }
void SetMoveCursor() { SetCursorResource(374, -1, -1); }
void SetSizeNESWCursor() { SetCursorResource(373, -1, -1); }
void SetSizeNWSECursor() {}
void SetWaitCursor() { SetCursorResource(375, -1, -1); }

bool SetCursorResource(int id, int hotX, int hotY) {
  auto& cache = CursorCache();
  if (auto it = cache.find(id); it != cache.end()) {
    it->second->Set();
    return true;
  }
  int fx = -1, fy = -1;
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
    hotX = std::max(0, int(w * 0.5) - 1);
    hotY = std::max(0, int(h * 0.5) - 1);
  }
  auto cursor = AKMake<AKCursor>(image.GetSurface(), AKPoint{double(hotX), double(hotY)});
  cursor->Set();
  cache[id] = cursor;
  return true;
}

void ForgetCursorResources() { CursorCache().clear(); }

// ---- fonts from views

void CreateFontFromViewFont(LGuiFont* font, const AKView* view, const char* face, int bold,
                            int italic, int underline, float factor, int strikeOut) {
  if (!font) return;
  const auto* base = dynamic_cast<const LCocoaViewBase*>(view);
  const LGuiFont* viewFont = base ? base->GetControlFont() : nullptr;
  auto pick = [](int tri, bool from) { return tri == 0 ? from : tri == 2; };
  float size = (viewFont ? viewFont->GetPointSize() : kSystemFontSize) * factor;
  font->CreateFont(face, pick(bold, viewFont && viewFont->IsBold()),
                   pick(italic, viewFont && viewFont->IsItalic()), 0, size);
  font->SetUnderline(pick(underline, viewFont && viewFont->IsUnderline()));
  font->SetStrikeOut(pick(strikeOut, viewFont && viewFont->IsStrikeOut()));
}

void CreateFontForView(LGuiFont* font, const AKView* view, const char* face, int bold, int italic,
                       int underline, float factor, int strikeOut) {
  CreateFontFromViewFont(font, nullptr, face, bold, italic, underline,
                         factor * float(GetViewBackingScale(view)), strikeOut);
}

void CreateSystemFontForView(LGuiFont* font, const AKView* view, int extraHeight, bool bold,
                             bool underline) {
  if (!font) return;
  float size = kSystemFontSize * float(GetViewBackingScale(view)) + extraHeight / FontHeightPerPoint();
  font->CreateSystemFont(size, bold);
  font->SetUnderline(underline);
}

void CreateFontFromViewFamily(LGuiFont* font, const AKView* view, int extraHeight, bool bold,
                              bool underline) {
  if (!font) return;
  const auto* base = dynamic_cast<const LCocoaViewBase*>(view);
  const LGuiFont* viewFont = base ? base->GetControlFont() : nullptr;
  std::string family;
  float size = kSystemFontSize;
  if (viewFont && !viewFont->IsSystemFont()) {
    family = pango_font_description_get_family(viewFont->GetDescription())
                 ? pango_font_description_get_family(viewFont->GetDescription())
                 : "";
    size = viewFont->GetPointSize();
  }
  font->CreateFont(family.c_str(), bold, false, 0, size + extraHeight / FontHeightPerPoint());
  font->SetUnderline(underline);
}

// ---- colour choice

bool ChooseColor(LGuiColor* colour, AKView* windowOrView) {
  if (!colour) return false;
  AKColor c{colour->red / 65535.0, colour->green / 65535.0, colour->blue / 65535.0, 1.0};
  AKWindow* parent = windowOrView ? windowOrView->GetWindow() : nullptr;
  if (!AKGetHost()->RunColorPanel(&c, parent, "Colors")) return false;
  auto channel = [](double v) {
    return uint16_t(std::lround(std::max(0.0, std::min(1.0, v)) * 255) << 8);
  };
  colour->red = channel(c.red);
  colour->green = channel(c.green);
  colour->blue = channel(c.blue);
  return true;
}
