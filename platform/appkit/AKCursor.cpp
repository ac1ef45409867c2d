/*
 * Remembers the cursor set last, holding a reference to it, and passes it to the host for display.
 * The system shapes are shared objects made on first use and kept for the life of the process.
 */
#include "platform/appkit/AKCursor.h"

#include <cairo.h>

#include "platform/appkit/AKHost.h"

namespace {
AKRef<AKCursor> currentCursor;  // main thread only
}

// Takes its own reference to the surface, which the destructor gives back.
AKCursor::AKCursor(cairo_surface_t* image, AKPoint hotSpot)
    : kind_(kImage), image_(image ? cairo_surface_reference(image) : nullptr), hotSpot_(hotSpot) {}

AKCursor::~AKCursor() {
  if (image_) cairo_surface_destroy(image_);
}

void AKCursor::Set() {
  currentCursor = this;
  AKGetHost()->SetCursor(this);
}

AKCursor* AKCursor::Arrow() {
  static AKCursor* cursor = new AKCursor(kArrow);
  return cursor;
}

AKCursor* AKCursor::IBeam() {
  static AKCursor* cursor = new AKCursor(kIBeam);
  return cursor;
}

AKCursor* AKCursor::PointingHand() {
  static AKCursor* cursor = new AKCursor(kPointingHand);
  return cursor;
}

AKCursor* AKCursor::Current() { return currentCursor ? currentCursor.Get() : Arrow(); }
