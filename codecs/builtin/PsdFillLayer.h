// Solid colour and gradient fill layers of Photoshop documents, which hold no pixels: their paint
// comes from a descriptor ("SoCo", "GdFl") and their shape from an optional vector mask ("vmsk",
// "vsms"), a list of cubic Bezier knots in fractions of the document's size. They are drawn here
// into a layer image the size of the composite.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/strings/LArray.h"
#include "codecs/builtin/PsdBlendModes.h"

class LImageBuffer;
class LProgressHandler;

struct PsdPathKnot {
  // Fractions of the document's width (x) and height (y): the control point before the anchor,
  // the anchor, the control point after it.
  double before[2] = {};
  double anchor[2] = {};
  double after[2] = {};
  bool startsSubpath = false;
  // On a subpath's first knot: how its shape joins those before it (0 exclude, 1 combine,
  // 2 subtract, 3 intersect; -1 filled with the shape before it).
  int16_t operation = 0;
};

// A stop of a gradient's colours or of its opacities, its location 0..1 along the gradient.
struct PsdGradientStop {
  double location = 0;
  double value[3] = {};  // red, green, blue 0..255; or the opacity 0..1 in the first
};

enum class PsdGradientStyle : uint8_t { kLinear, kRadial, kReflected, kAngle, kDiamond };

struct PsdFillLayer {
  // Set when the paint (a colour, or a gradient) was read and can be drawn.
  bool hasColour = false;
  uint8_t red = 0, green = 0, blue = 0;
  // A gradient of custom stops instead of the colour: its style, angle in degrees, scale (1 for
  // 100 %), and whether it runs backwards.
  bool gradient = false;
  PsdGradientStyle style = PsdGradientStyle::kLinear;
  double angle = 0, scale = 1;
  bool reverse = false;
  std::vector<PsdGradientStop> colourStops, opacityStops;
  // A pattern instead: the unique id of one of the document's patterns, its scale (1 for
  // 100 %), and where its origin lies from the document's corner (pixels across, down).
  bool pattern = false;
  std::string patternId;
  double patternScale = 1;
  double patternPhase[2] = {};
  bool hasMask = false;
  bool maskInverted = false;
  LArray<PsdPathKnot> knots;
  uint64_t knotCount = 0;
};

// A layer's colour overlay effect: its colour laid over the layer's own pixels in its blend mode
// at its opacity (0..1), the layer's transparency kept.
struct PsdColourOverlay {
  bool enabled = false;
  uint8_t red = 0, green = 0, blue = 0;
  PsdBlendMode mode = PsdBlendMode::kNormal;
  double opacity = 1;
};

// Reads the colour overlay of a layer's effects, an "lfx2" block's data (a version, then a
// descriptor): enabled when the effects are switched on and it is. False when the descriptor
// cannot be read (the overlay then stays off).
bool ReadPsdColourOverlay(const uint8_t* data, uint64_t size, PsdColourOverlay* overlay);
// Lays the overlay's colour over the colours of an image (format 0), its alpha kept.
void ApplyPsdColourOverlay(const PsdColourOverlay& overlay, LImageBuffer& image);

// Reads the colour of a "SoCo" block's data: version 16 and a descriptor whose "Clr " item is an
// RGB colour object. False for anything else (the layer then stays undrawn).
bool ReadPsdSolidColour(const uint8_t* data, uint64_t size, PsdFillLayer* fill);
// Reads a "GdFl" block's data: version 16 and a descriptor of a gradient of custom colour stops
// (RGB colours) and opacity stops. False for anything else (noise gradients, other colour
// spaces): the layer then stays undrawn.
bool ReadPsdGradientFill(const uint8_t* data, uint64_t size, PsdFillLayer* fill);
// Reads a "PtFl" block's data: version 16 and a descriptor naming a pattern ("Ptrn" with its
// "Idnt") and its scale. False for anything else.
bool ReadPsdPatternFill(const uint8_t* data, uint64_t size, PsdFillLayer* fill);
// Reads a shape layer's paint, a "vscg" block's data: the key of the paint ("SoCo", "GdFl",
// "PtFl"), then its data as in a fill layer's block. False for other paints.
bool ReadPsdShapeContent(const uint8_t* data, uint64_t size, PsdFillLayer* fill);
// Reads whether a shape layer's stroke style ("vstk") fills its shape. False when the descriptor
// cannot be read.
bool ReadPsdShapeFillEnabled(const uint8_t* data, uint64_t size, bool* enabled);
// Reads the knots of a "vmsk" or "vsms" block's data. False when the records do not make paths;
// a disabled mask reads as no mask.
bool ReadPsdVectorMask(const uint8_t* data, uint64_t size, PsdFillLayer* fill);
// A rectangle of pixels of the image a fill is drawn into: left, top, right, bottom.
struct PsdFillBox {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The box of the anchors of the fill's vector mask, over the document mapped onto width x height
// pixels, rounded to pixels; the whole image without a mask or knots.
PsdFillBox PsdVectorMaskBox(const PsdFillLayer& fill, int width, int height);
// Draws the fill over a transparent image of width x height pixels (format 0), the document
// mapped onto it whole, its paint inside the box only. A gradient spans the box: centred on it,
// its length the scale times the box's width, or its height, or in between as the angle turns
// from level to upright. False when memory runs out, the paths are too complex or the work is
// cancelled. A pattern fill draws its pattern (format 0), tiled from the document's corner moved
// by its phase, at its scale; it draws nothing without one.
bool RenderPsdFillLayer(const PsdFillLayer& fill, int width, int height, const PsdFillBox& box,
                        LProgressHandler* progress, LImageBuffer& out,
                        const LImageBuffer* pattern = nullptr);
// The coverage of the fill's vector mask over the document mapped onto width x height pixels,
// as the alpha of opaque white pixels (format 0). False without a mask, or as above.
bool RenderPsdVectorMask(const PsdFillLayer& fill, int width, int height,
                         LProgressHandler* progress, LImageBuffer& out);
