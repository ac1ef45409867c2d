// The preview's picture scaled to the size the pane shows it at. Scaling a large picture down
// takes tens of milliseconds of processor time, more on a busy machine, which the main loop's
// paints cannot spare: the pane has the copy made on a thread of its own (LSurfaceThread) and
// paints only copies made.
#pragma once

typedef struct _cairo_surface cairo_surface_t;

// Where a picture lands in the pane: the rectangle it is fitted into (pane pixels, which are the
// screen's pixels) and the whole pixels that rectangle touches, which the copy covers.
struct FittedPlacement {
  float x = 0, y = 0, w = 0, h = 0;
  int left = 0, top = 0, width = 0, height = 0;
  static FittedPlacement Of(float x, float y, float w, float h);
  bool operator==(const FittedPlacement&) const = default;
};

// A new ARGB32 surface of the placement's whole pixels holding the picture source (sourceW x
// sourceH pixels, ARGB32) scaled into the placement's rectangle, its edge pixels stretched to the
// rectangle's edges; fast picks nearest-neighbour sampling over the picture's filtered scaling.
// Null when no surface could be made. Reads source only: safe while another thread reads it too.
cairo_surface_t* MakeFittedCopy(cairo_surface_t* source, int sourceW, int sourceH,
                                const FittedPlacement& placement, bool fast);
