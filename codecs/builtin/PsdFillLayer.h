// Solid colour fill layers of Photoshop documents, which hold no pixels: their colour comes from
// a descriptor ("SoCo") and their shape from an optional vector mask ("vmsk", "vsms"), a list of
// cubic Bezier knots in fractions of the document's size. They are drawn here into a layer image
// the size of the composite.
#pragma once

#include <cstdint>

#include "base/strings/LArray.h"

class LImageBuffer;
class LProgressHandler;

struct PsdPathKnot {
  // Fractions of the document's width (x) and height (y): the control point before the anchor,
  // the anchor, the control point after it.
  double before[2] = {};
  double anchor[2] = {};
  double after[2] = {};
  bool startsSubpath = false;
};

struct PsdFillLayer {
  bool hasColour = false;
  uint8_t red = 0, green = 0, blue = 0;
  bool hasMask = false;
  bool maskInverted = false;
  LArray<PsdPathKnot> knots;
  uint64_t knotCount = 0;
};

// Reads the colour of a "SoCo" block's data: version 16 and a descriptor whose "Clr " item is an
// RGB colour object. False for anything else (the layer then stays undrawn).
bool ReadPsdSolidColour(const uint8_t* data, uint64_t size, PsdFillLayer* fill);
// Reads the knots of a "vmsk" or "vsms" block's data. False when the records do not make paths;
// a disabled mask reads as no mask.
bool ReadPsdVectorMask(const uint8_t* data, uint64_t size, PsdFillLayer* fill);
// Draws the fill over a transparent image of width x height pixels (format 0), the document
// mapped onto it whole. False when memory runs out, the paths are too complex or the work is
// cancelled.
bool RenderPsdFillLayer(const PsdFillLayer& fill, int width, int height, LProgressHandler* progress,
                        LImageBuffer& out);
