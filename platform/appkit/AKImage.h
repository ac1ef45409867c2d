// Images of the view model: one or more representations (cairo image surfaces of different pixel
// sizes) shown at a size in points. Drawing picks the representation with the most pixels.
#pragma once

#include <vector>

#include "platform/appkit/AKGeometry.h"
#include "platform/appkit/AKObject.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

class AKImage : public AKObject {
 public:
  AKImage() = default;
  // One representation (retained); the size in points is its pixel size unless given.
  explicit AKImage(cairo_surface_t* surface, AKSize size = AKSize());
  ~AKImage() override;

  void AddRepresentation(cairo_surface_t* surface);
  // The representation with the largest pixel area (the first of equal ones); null when none.
  cairo_surface_t* GetBestRepresentation() const;
  AKSize GetSize() const { return size_; }
  void SetSize(const AKSize& size) { size_ = size; }
  bool IsEmpty() const { return reps_.empty(); }
  // A deep copy (new surfaces).
  AKRef<AKImage> Copy() const;

  // Draws the whole image into the rectangle (in the context's current units) with an alpha.
  void DrawInRect(cairo_t* cr, const AKRect& rect, double alpha = 1.0) const;

 private:
  std::vector<cairo_surface_t*> reps_;
  AKSize size_;
};
