// A drawing context over a working copy of an image buffer. The copy is drawn into through a
// premultiplied cairo surface; Flush and destruction bring the drawing back into the target in
// its own pixel format. Pixels that drawing did not change keep their exact bytes, so straight
// alpha survives the round trip through premultiplied alpha without drift.
#pragma once

#include <cstdint>

#include "gui/framework/graphics/LCairoTypes.h"
#include "gui/windows/paint/LPaintContext.h"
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
  // Brings the drawing into the straight working copy.
  void MergeDrawing();

  LImageBuffer* target_ = nullptr;
  LImageBuffer working_;                // pixel format 0, straight alpha
  cairo_surface_t* surface_ = nullptr;  // premultiplied twin of the working copy
};
