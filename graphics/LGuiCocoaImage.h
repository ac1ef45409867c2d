// An interface image: one cairo image surface (premultiplied ARGB32), the stand-in of the
// platform image object.
#pragma once

#include <string>

#include "graphics/LCairoTypes.h"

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

  // ---- loading (interface resources). Every loader answers false and leaves the image empty
  // when no file exists or the file gives no image.
  bool LoadFile(const char* path);
  // The first existing file of "<resources>/<ext>/<name>.<ext>" for cur, icns, tiff, png, jpg.
  bool LoadResource(const char* name);
  // By number: tiff, icns and png only.
  bool LoadResourceId(int id);
  bool LoadResourceScaled(int id, int width, int height);
  // Redraws the image into a width x height bitmap (both at least 1).
  void ScaleTo(int width, int height);
  // Keeps the larger of two representations (the second when they are of one size).
  void SetFromCGImages(cairo_surface_t* first, cairo_surface_t* second);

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
  bool LoadResource(int id);
  bool LoadByName(const char* name);
};

// A list of images (newest first), as icon lists keep them.
class LGuiImageList {
 public:
  LGuiImageList() = default;
  ~LGuiImageList();
  LGuiImageList(const LGuiImageList&) = delete;
  LGuiImageList& operator=(const LGuiImageList&) = delete;

  struct Item {
    Item* next;
    LGuiCocoaImage image;
  };
  void Add(const LGuiCocoaImage& image);
  int GetCount() const;

  Item* head = nullptr;
};

// Images with a greyed and a dimmed variant, for controls in their disabled and inactive states.
class LGuiStateImageSet {
 public:
  bool LoadResource(int id);
  bool SetImage(cairo_surface_t* image);
  void Free();
  bool IsLoaded() const { return !source.IsEmpty(); }

  LGuiCocoaImage source;
  LGuiCocoaImage greyed;
  LGuiCocoaImage normal;
  LGuiCocoaImage dimmed;

 private:
  void CreateStateImages();
};

// A new image: each pixel's colour through the matrix rows (r, g, b) = weights and its alpha
// times alpha (the greyscale variant), or through saturation, brightness and contrast controls.
cairo_surface_t* MakeGreyscaleImage(cairo_surface_t* image, double alpha, double r, double g,
                                    double b);
cairo_surface_t* MakeColorControlsImage(cairo_surface_t* image, double saturation,
                                        double brightness, double contrast);

// The folder interface resources are read from (the program's resources folder unless set).
void SetInterfaceResourcesFolder(const char* folder);
std::string GetInterfaceResourcesFolder();
// The image of a file by its kind: PNG through cairo, icons and cursors by their own reader, other
// kinds through the codec framework. Null when it gives none.
cairo_surface_t* LoadInterfaceImageFile(const char* path);

// The program's stand-in for numbered interface images that its resource folders lack: a new
// surface (the caller's) or null. The numbered loaders ask it once no file was found.
using LInterfaceImageStandIn = cairo_surface_t* (*)(int id);
void SetInterfaceImageStandIn(LInterfaceImageStandIn standIn);
