// Shadings: the seven PDF shading types read from their dictionaries (or streams), and the
// evaluation that drawing needs: the colour at a parameter t (axial, radial), at a point of the
// domain (function-based), and the triangles and patches of the mesh types decoded into device-
// independent records. Rasterize paints any of them into a 32-bit image, so that an output
// device without gradients of its own can draw every type the same way.
//
// A shading is a reference-counted PDF object (kind 16), built completely by its constructor and
// only read afterwards.
#pragma once

#include <cstdint>

#include "base/strings/LVector.h"
#include "base/system/LRGBColor.h"
#include "pdf/colour/LPDFColorSpace.h"
#include "pdf/core/LPDFObject.h"

class LPDFFunction;
class LImageBuffer;

// A vertex of a mesh: its position in shading space and its colour, either colour components
// (0..1 for most spaces; L*a*b* numbers for Lab; the index for Indexed) or, with a function, the
// parametric value t in components[0].
struct LPDFShadingVertex {
  double x = 0;
  double y = 0;
  double components[LPDFColor::kMaxComponents] = {};
};

struct LPDFShadingTriangle {
  LPDFShadingVertex v[3];
};

// A Coons (type 6) or tensor-product (type 7) patch: 16 control points in the tensor layout
// points[row][column] (row along v, column along u; a Coons patch gets its four inner points
// computed), and the colours of its corners (0,0), (0,3), (3,3), (3,0) in this order.
struct LPDFShadingPatch {
  double x[4][4] = {};
  double y[4][4] = {};
  double colours[4][LPDFColor::kMaxComponents] = {};
};

class LPDFShading : public LPDFObject {
 public:
  // Mesh data beyond these counts is not read (a hostile stream cannot make the reader allocate
  // or loop without bound).
  static constexpr uint64_t kMaxTriangles = 1 << 20;
  static constexpr uint64_t kMaxPatches = 1 << 16;

  // From a dictionary, a stream (types 4 to 7 need one) or a reference to either; anything else
  // reads nothing (type 0).
  explicit LPDFShading(LPDFObject* object);
  ~LPDFShading() override;
  int GetKind() const override { return kPDFKindPattern; }

  int GetType() const { return type; }
  bool GetExtendStart() const { return extend[0] != 0; }
  bool GetExtendEnd() const { return extend[1] != 0; }
  // Borrowed: the first function (the only one unless the shading has one per component).
  const LPDFFunction* GetFunction() const { return functionCount > 0 ? functions[0] : nullptr; }
  int GetFunctionCount() const { return functionCount; }
  void GetCoords(double out[6]) const;
  // Added reference, or null.
  LPDFColorSpace* GetColorSpace() const;
  // Borrowed.
  const LPDFColorSpace* GetColorSpaceNoRef() const { return colorSpace; }
  // Domain of t (axial, radial) or of x and y (function-based: four values).
  const double* GetDomain() const { return domain; }
  const double* GetBBox() const { return bbox; }

  // Colour components (or t, for a shading with a function) to RGB; componentsOrT holds
  // LPDFColor::kMaxComponents values. False when the shading has
  // no colour space.
  bool ConvertColor(const double* componentsOrT, LRGBColor& out) const;
  // Types 2 and 3: the colour at parameter t of the domain (t outside it is clamped).
  bool GetColorAt(double t, LRGBColor& out) const;
  // Type 1: the colour at (x, y) of the domain.
  bool GetColorAtPoint(double x, double y, LRGBColor& out) const;
  // Types 2 and 3: the parameter t of the point (x, y) of shading space, with the Extend flags
  // applied; false where the shading paints nothing.
  bool GetParameterAt(double x, double y, double* t) const;

  // Types 4 and 5 (and 6 and 7, whose patches are cut into triangles, subdivisions x
  // subdivisions pairs each): the triangles. False when the shading is no mesh or its data could
  // not be read; a stream cut short gives the triangles read so far.
  bool GetTriangles(LVector<LPDFShadingTriangle>& out, int subdivisions = 8) const;
  // Types 6 and 7.
  bool GetPatches(LVector<LPDFShadingPatch>& out) const;

  // Paints the shading into a format-0 image (which keeps its size; pixels outside the shading
  // keep their value): toDevice maps shading space to pixel coordinates ([a b c d e f]). With
  // background, the background colour fills what the shading leaves (within its BBox). 0 done,
  // 1 cancelled, 2 nothing to paint (unknown type, missing colour space).
  int Rasterize(LImageBuffer& image, const double toDevice[6], bool useBackground,
                class LProgressHandler* progress = nullptr) const;

 private:
  void Read(LPDFDictionary* dict, LPDFStream* stream);
  bool ReadMeshParameters(LPDFDictionary* dict);
  void EvaluateFunctions(const double* in, double* out) const;
  int ColourCount() const;

  int32_t type = 0;
  LPDFColorSpace* colorSpace = nullptr;  // one reference
  double coords[6] = {};
  uint8_t extend[2] = {0, 0};
  double domain[4] = {0, 1, 0, 1};
  double matrix[6] = {1, 0, 0, 1, 0, 0};
  LPDFFunction* functions[LPDFColor::kMaxComponents] = {};
  int32_t functionCount = 0;
  bool hasBackground = false;
  LRGBColor background;
  bool hasBBox = false;
  double bbox[4] = {};
  // Mesh types.
  LByteBuffer data;
  int32_t bitsPerCoordinate = 0;
  int32_t bitsPerComponent = 0;
  int32_t bitsPerFlag = 0;
  int32_t verticesPerRow = 0;
  double decode[4 + 2 * LPDFColor::kMaxComponents] = {};
  int32_t decodeCount = 0;
};
