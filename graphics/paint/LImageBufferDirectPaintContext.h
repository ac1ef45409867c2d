// A drawing context straight over a format-0 target: no converted copy lies between, and what
// is drawn reaches the target's own pixels when the context ends (or is flushed). Targets of
// other pixel formats get no drawing surface, so drawing on them does nothing.
#pragma once

#include "graphics/paint/LImageBufferPaintContext.h"

class LImageBufferDirectPaintContext : public LImageBufferPaintContext {
 public:
  explicit LImageBufferDirectPaintContext(LImageBuffer* target);
};
