/*
 * Draws plain rectangles through a cairo context and keeps the pointer to the current drawing
 * context. Constructing an object remembers the current one without replacing it; SetCurrent does
 * that, and the destructor puts the remembered one back, so nested contexts must end in reverse
 * order.
 */
#include "platform/appkit/AKGraphicsContext.h"

#include <cairo.h>

namespace {
AKGraphicsContext* currentContext = nullptr;  // main thread only
}

AKGraphicsContext::AKGraphicsContext(cairo_t* cr, bool flipped, double backingScale)
    : cr_(cr), flipped_(flipped), scale_(backingScale > 0 ? backingScale : 1.0),
      previous_(currentContext) {}

AKGraphicsContext::~AKGraphicsContext() {
  if (currentContext == this) currentContext = previous_;
}

void AKGraphicsContext::FillRect(const AKRect& rect, double r, double g, double b, double a) {
  if (!cr_ || rect.IsEmpty()) return;
  cairo_save(cr_);
  cairo_set_source_rgba(cr_, r, g, b, a);
  cairo_rectangle(cr_, rect.MinX(), rect.MinY(), rect.Width(), rect.Height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void AKGraphicsContext::StrokeRect(const AKRect& rect, double r, double g, double b, double a,
                                   double width) {
  if (!cr_ || rect.IsEmpty()) return;
  cairo_save(cr_);
  cairo_set_source_rgba(cr_, r, g, b, a);
  cairo_set_line_width(cr_, width);
  // Cairo centres a stroke on its path, so half the width is inset: a 10-point side stroked 2 wide
  // has its path from 1 to 9 and its ink from 0 to 10.
  cairo_rectangle(cr_, rect.MinX() + width / 2, rect.MinY() + width / 2, rect.Width() - width,
                  rect.Height() - width);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

AKGraphicsContext* AKGraphicsContext::GetCurrent() { return currentContext; }

void AKGraphicsContext::SetCurrent(AKGraphicsContext* context) { currentContext = context; }
