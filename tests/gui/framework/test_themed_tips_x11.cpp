// Under the desktop's GTK theme, light and dark, a tip is drawn as the theme draws its tooltips
// (on an opaque window): its ground and its text take the tooltip node's colours.
#include <cairo.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/framework/ThemedWindowTest.h"

namespace {

using gtktheme::Near;

class ThemedTips : public wintest::ThemedWindowTest {};

TEST_F(ThemedTips, BalloonsTakeTheThemesTooltipGroundAndText) {
  Build(1.0);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    AKGtkThemeSetPreferDark(dark);
    // GTK's own tooltip over the black of an opaque window, and its label's colour.
    const uint32_t ground = gtktheme::DrawnPixel({"window.background", "tooltip.background"},
                                                 GTK_STATE_FLAG_NORMAL, 80, 40, 40, 20, 0x000000);
    const uint32_t text = gtktheme::Foreground({"tooltip.background", "label"});
    ASSERT_FALSE(Near(ground, text, 80)) << "the theme's tooltip text does not stand out";

    auto tip = AKMake<LCocoaTooltipImpl>("Click here to add image file(s) for conversion", 1);
    tip->SetTooltipPlace(0);
    tip->MoveToScreenPoint({300, 600});
    LCocoaTooltipView* view = tip->GetView();
    const AKSize size = view->GetSize();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(size.width), int(size.height));
    cairo_t* cr = cairo_create(s);
    AKGraphicsContext context(cr, true, 1.0);
    view->DrawRect(context, view->GetBounds());
    cairo_destroy(cr);
    cairo_surface_flush(s);
    auto pixel = [&](int x, int y) {
      uint32_t p;
      memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
      return p & 0xFFFFFF;
    };
    const AKRect box = view->GetTextRect();
    // Inside the frame, in the margin before the text.
    const uint32_t fill = pixel(int(box.MinX()) + 3, int(box.MaxY()) - 3);
    EXPECT_TRUE(Near(fill, ground, 3)) << std::hex << fill << " " << ground;
    // The text's strongest pixel is the label's colour.
    uint32_t farthest = fill;
    int distance = 0;
    for (int y = int(box.MinY()) + 5; y < int(box.MaxY()) - 5; ++y) {
      for (int x = int(box.MinX()) + 5; x < int(box.MaxX()) - 5; ++x) {
        const uint32_t p = pixel(x, y);
        int d = 0;
        for (int shift : {0, 8, 16}) d += std::abs(int(p >> shift & 255) - int(fill >> shift & 255));
        if (d > distance) distance = d, farthest = p;
      }
    }
    EXPECT_TRUE(Near(farthest, text, 40)) << std::hex << farthest << " " << text;
    cairo_surface_destroy(s);
  }
}

}  // namespace
