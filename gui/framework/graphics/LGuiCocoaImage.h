// An interface image: one cairo image surface (premultiplied ARGB32), the stand-in of the
// platform image object.
#pragma once

#include "gui/framework/graphics/LCairoTypes.h"

class LImageBuffer;

class LGuiCocoaImage {
 public:
  LGuiCocoaImage() = default;
  LGuiCocoaImage(const LGuiCocoaImage& other);
  LGuiCocoaImage& operator=(const LGuiCocoaImage& other);
  ~LGuiCocoaImage();

  // Takes a reference to the surface (which may be null); releases the old one.
  void SetSurface(cairo_surface_t* surface);
  cairo_surface_t* GetSurface() const { return surface_; }
  // Replaces the image by one made from the buffer; false when the buffer gives no image.
  bool SetFromImageBuffer(const LImageBuffer* buffer, bool ignoreAlpha);
  bool IsEmpty() const { return surface_ == nullptr; }
  // Size in pixels; false and (0, 0) when empty.
  bool GetSize(int* width, int* height) const;
  void Free();

  // Drawing in the context's current units; nothing when empty.
  void Draw(cairo_t* cr, int x, int y) const { DrawStretchedAlpha(cr, x, y, -1, -1, 1.0); }
  void DrawStretched(cairo_t* cr, int x, int y, int w, int h) const {
    DrawStretchedAlpha(cr, x, y, w, h, 1.0);
  }
  void DrawAlpha(cairo_t* cr, int x, int y, double alpha) const {
    DrawStretchedAlpha(cr, x, y, -1, -1, alpha);
  }
  // w or h below 0 draws at the natural size.
  void DrawStretchedAlpha(cairo_t* cr, int x, int y, int w, int h, double alpha) const;
  // The source rectangle {x, y, w, h} of the image drawn into the destination rectangle.
  void DrawPart(cairo_t* cr, const int dest[4], const int source[4]) const;

 private:
  cairo_surface_t* surface_ = nullptr;
};

// An image with a cached size (its width), used for icons.
class LGuiIcon {
 public:
  LGuiCocoaImage image;
  int size = 0;

  void SetImage(const LGuiCocoaImage& source);
  bool GetSize(int* width, int* height) const;
};
