// A drawing context over a working copy of an image buffer. The copy is drawn into through a
// premultiplied cairo surface; Flush and destruction bring the drawing back into the target in
// its own pixel format. Pixels that drawing did not change keep their exact bytes, so straight
// alpha survives the round trip through premultiplied alpha without drift.
#pragma once

#include <cstdint>

#include "graphics/LCairoTypes.h"
#include "graphics/paint/LPaintContext.h"
#include "image/model/LImageBuffer.h"

class LImageBufferPaintContext {
 public:
  explicit LImageBufferPaintContext(LImageBuffer* target);
  virtual ~LImageBufferPaintContext();
  LImageBufferPaintContext(const LImageBufferPaintContext&) = delete;
  LImageBufferPaintContext& operator=(const LImageBufferPaintContext&) = delete;

  // Copies what has been drawn into the target; drawing can go on afterwards.
  bool Flush();
  // False when no drawing surface could be made (drawing then does nothing).
  bool IsReady() const { return surface_ != nullptr; }

  virtual int GetScrollX() const { return 0; }
  virtual int GetScrollY() const { return 0; }

  LPaintContext* GetPaintContext() { return &paintContext; }
  LPaintContext* operator->() { return &paintContext; }

  void* viewHandle = nullptr;  // always null over an image
  LPaintContext paintContext;

 private:
  // Brings the drawing into straight pixels of the surface's size and format 0.
  void MergeDrawing(LImageBuffer* straight);

  LImageBuffer* target_ = nullptr;
  // Pixel format 0, straight alpha: the target converted, for targets of other formats. A
  // format-0 target is its own straight original, since it changes only when flushed.
  LImageBuffer working_;
  cairo_surface_t* surface_ = nullptr;  // premultiplied twin of the straight pixels
};
