// The drawing context handed to views: one cairo context whose current transformation maps the
// drawing view's coordinates, the view's flippedness, and the backing scale of the surface (the
// number of device pixels per point). The context being drawn is the current one while a view
// draws, as the platform's current graphics context.
#pragma once

#include "platform/appkit/AKGeometry.h"

typedef struct _cairo cairo_t;

class AKGraphicsContext {
 public:
  AKGraphicsContext(cairo_t* cr, bool flipped, double backingScale);
  ~AKGraphicsContext();
  AKGraphicsContext(const AKGraphicsContext&) = delete;
  AKGraphicsContext& operator=(const AKGraphicsContext&) = delete;

  cairo_t* GetCairo() const { return cr_; }
  bool IsFlipped() const { return flipped_; }
  void SetFlipped(bool flipped) { flipped_ = flipped; }
  double GetBackingScaleFactor() const { return scale_; }

  // Fills in the current transformation with a colour of components 0...1.
  void FillRect(const AKRect& rect, double r, double g, double b, double a = 1.0);
  void StrokeRect(const AKRect& rect, double r, double g, double b, double a, double width);

  // The context views draw into now, or null outside drawing.
  static AKGraphicsContext* GetCurrent();
  static void SetCurrent(AKGraphicsContext* context);

 private:
  cairo_t* cr_;
  bool flipped_;
  double scale_;
  AKGraphicsContext* previous_;
};
