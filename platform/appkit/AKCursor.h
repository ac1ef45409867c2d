// Mouse cursors: the system's shapes, or an image with a hot spot. Setting a cursor makes it the
// current one; the host shows it over the application's windows.
#pragma once

#include "platform/appkit/AKGeometry.h"
#include "platform/appkit/AKObject.h"

typedef struct _cairo_surface cairo_surface_t;

class AKCursor : public AKObject {
 public:
  enum Kind {
    kArrow,
    kIBeam,
    kPointingHand,
    kCrosshair,
    kOpenHand,
    kClosedHand,
    kResizeLeftRight,
    kResizeUpDown,
    kOperationNotAllowed,
    kImage,
  };

  explicit AKCursor(Kind kind) : kind_(kind) {}
  // A cursor of a premultiplied ARGB32 image surface (retained) with its hot spot in pixels.
  AKCursor(cairo_surface_t* image, AKPoint hotSpot);
  ~AKCursor() override;

  Kind GetKind() const { return kind_; }
  cairo_surface_t* GetImage() const { return image_; }
  AKPoint GetHotSpot() const { return hotSpot_; }

  void Set();

  static AKCursor* Arrow();
  static AKCursor* IBeam();
  static AKCursor* PointingHand();
  // The cursor set last (the arrow at start).
  static AKCursor* Current();

 private:
  Kind kind_;
  cairo_surface_t* image_ = nullptr;
  AKPoint hotSpot_;
};
