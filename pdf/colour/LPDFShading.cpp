/*
 * Reads a shading dictionary and paints it into a pixel image. Read collects geometry, colour
 * space, functions and, for mesh types, a copy of the packed vertex data, which GetPatches and
 * GetTriangles decode later. Rasterize takes one of two ways: for function, axial and radial
 * shadings it maps pixel centres back into shading space and looks up a colour there, and for
 * meshes it fills triangles in device space. Colours on both ways end in ConvertColor, which runs
 * the functions, if there are any, and then the colour space.
 */
#include "pdf/colour/LPDFShading.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "pdf/colour/LPDFFunction.h"
#include "pdf/core/LPDFValues.h"

namespace {

// MSB-first bits of mesh data, up to 32 at a time; Align moves to the next byte.
class MeshBitReader {
 public:
  MeshBitReader(const uint8_t* bytes, uint64_t count) : data(bytes), size(count) {}
  // Takes as many bits as the current byte still has, then goes on with the next. From bit 4 of
  // the bytes AB CD (hex), a 12-bit read takes B, then CD, and gives BCD. A read past the end
  // fails without moving the position or touching *out.
  bool Read(int bits, uint32_t* out) {
    if (bits < 1 || bits > 32) return false;
    const uint64_t end = position + static_cast<uint64_t>(bits);
    if (end > size * 8) return false;
    uint64_t value = 0;
    for (uint64_t p = position; p < end;) {
      const uint64_t byte = p / 8;
      const int offset = static_cast<int>(p % 8);
      const int take = static_cast<int>(end - p < static_cast<uint64_t>(8 - offset) ? end - p
                                                                                    : 8 - offset);
      value = value << take | ((data[byte] >> (8 - offset - take)) & ((1u << take) - 1));
      p += static_cast<uint64_t>(take);
    }
    position = end;
    *out = static_cast<uint32_t>(value);
    return true;
  }
  // Rounds up to a multiple of 8: position 9 becomes 16, while 16 stays.
  void Align() { position = (position + 7) / 8 * 8; }
  bool AtEnd() const { return position >= size * 8; }

 private:
  const uint8_t* data;
  uint64_t size;
  uint64_t position = 0;
};

double Interpolate(uint32_t value, int bits, double lo, double hi) {
  // The maximum is worked out as a double, so 32 bits need no special case. An 8-bit value of 51
  // between 0 and 10 gives 0 + 10 * 51 / 255 = 2.
  const double max = std::ldexp(1.0, bits) - 1;
  return lo + (hi - lo) * static_cast<double>(value) / max;
}

// Inverts the mapping x' = m[0]x + m[2]y + m[4], y' = m[1]x + m[3]y + m[5]. The translation is
// computed last because it uses the four inverted coefficients. A singular matrix fails and leaves
// out unwritten.
bool Invert(const double m[6], double out[6]) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0 || !std::isfinite(det)) return false;
  out[0] = m[3] / det;
  out[1] = -m[1] / det;
  out[2] = -m[2] / det;
  out[3] = m[0] / det;
  out[4] = -(m[4] * out[0] + m[5] * out[2]);
  out[5] = -(m[4] * out[1] + m[5] * out[3]);
  return true;
}

uint32_t PackPixel(const LRGBColor& c) {
  // Opaque alpha in the top byte, then the high byte of each 16-bit channel: red FFFF, green 8000,
  // blue 0 (hex) packs to FFFF8000.
  return 0xFF000000u | uint32_t{static_cast<uint8_t>(c.red >> 8)} << 16 |
         uint32_t{static_cast<uint8_t>(c.green >> 8)} << 8 |
         static_cast<uint8_t>(c.blue >> 8);
}

}  // namespace

LPDFShading::LPDFShading(LPDFObject* object) {
  valid = 1;
  LPDFHolder<LPDFObject> keep;
  object = ResolvePDFValue(object, keep);
  if (LPDFStream* stream = AsPDFStream(object))
    Read(stream->dictionary, stream);
  else if (LPDFDictionary* dict = AsPDFDictionary(object))
    Read(dict, nullptr);
}

LPDFShading::~LPDFShading() {
  for (int i = 0; i < functionCount; ++i) delete functions[i];
  ReleaseRef(&colorSpace);
}

void LPDFShading::GetCoords(double out[6]) const { memcpy(out, coords, sizeof coords); }

LPDFColorSpace* LPDFShading::GetColorSpace() const {
  // The caller receives a reference of its own and has to release it.
  AddRef(colorSpace);
  return colorSpace;
}

int LPDFShading::ColourCount() const {
  // With functions, a mesh vertex carries a single parameter value instead of colour components,
  // whatever the colour space has. Decode lengths and vertex reads depend on this count.
  if (functionCount > 0) return 1;
  const int n = colorSpace ? colorSpace->GetComponentCount() : 0;
  return n < 1 ? 0 : n > LPDFColor::kMaxComponents ? LPDFColor::kMaxComponents : n;
}

// The order matters: the type decides which keys are read, and ColorSpace and Function must be in
// place before ReadMeshParameters, whose ColourCount depends on both. An early return leaves the
// later fields at their defaults.
void LPDFShading::Read(LPDFDictionary* dict, LPDFStream* stream) {
  if (!dict) return;
  LPDFObject* value = dict->GetNoRef("ShadingType");
  if (value && value->GetKind() == kPDFKindInteger) {
    const int t = static_cast<LPDFInteger*>(value)->value;
    if (t < 1 || t > 7) return;
    type = t;
  }
  LPDFHolder<LPDFObject> keep;
  if (type == 0 || type == 2 || type == 3) {
    if (LPDFArray* c = AsPDFArray(ResolvePDFValue(dict->GetNoRef("Coords"), keep))) {
      const uint64_t count = c->GetCount();
      // Two points for an axial shading, two circles (x, y, r each) for a radial one. A wrong
      // count ends the whole read, before the colour space is set.
      if ((type == 2 && count != 4) || (type == 3 && count != 6)) return;
      for (uint64_t i = 0; i < count && i < 6; ++i) {
        if (!ReadPDFNumber(c->GetAtNoRef(static_cast<int64_t>(i)), &coords[i])) break;
      }
    }
    if (LPDFArray* e = AsPDFArray(ResolvePDFValue(dict->GetNoRef("Extend"), keep))) {
      if (e->GetCount() != 2) return;
      for (int i = 0; i < 2; ++i) {
        bool b = false;
        if (!e->GetBoolAt(i, &b)) break;
        extend[i] = b ? 1 : 0;
      }
    }
  }
  if (LPDFObject* cs = dict->GetNoRef("ColorSpace")) {
    // The extra reference covers cs while its address is handed over; ReleaseRef then gives back
    // whatever cs points to.
    AddRef(cs);
    LPDFColorSpace* space = LPDFColorSpace::CreateFromObject(&cs);
    ReleaseRef(&cs);
    if (space) {
      TakeFirstRef(space);
      colorSpace = space;
    }
  }
  if (LPDFObject* f = dict->GetNoRef("Function")) {
    LPDFHolder<LPDFObject> keepF;
    LPDFArray* list = f->GetKind() == kPDFKindArray ? static_cast<LPDFArray*>(f) : nullptr;
    if (!list && f->GetKind() == kPDFKindReference) {
      // A reference may name an array of functions as well as one function.
      LPDFHolder<LPDFArray> array(static_cast<LPDFReference*>(f)->ResolveArray());
      if (array) {
        keepF = LPDFHolder<LPDFObject>::Adopt(array.Release());
        list = static_cast<LPDFArray*>(keepF.Get());
      }
    }
    if (list) {
      const uint64_t count = list->GetCount();
      for (uint64_t i = 0; i < count && i < LPDFColor::kMaxComponents; ++i) {
        LPDFFunction* one = LPDFFunction::Create(list->GetAtNoRef(static_cast<int64_t>(i)));
        // Stops at the first entry that makes no function, so functions holds no gaps and
        // functionCount covers only usable ones.
        if (!one) break;
        functions[functionCount++] = one;
      }
    } else if (LPDFFunction* one = LPDFFunction::Create(f)) {
      functions[functionCount++] = one;
    }
  }
  // A function-based shading has a two-dimensional domain (x range, then y range) and its own
  // matrix; the gradients have one range of t.
  if (type == 1) {
    dict->GetNumberArray(domain, 4, "Domain");
    dict->GetNumberArray(matrix, 6, "Matrix");
  } else if (type == 0 || type == 2 || type == 3) {
    dict->GetNumberArray(domain, 2, "Domain");
  }
  if (colorSpace) {
    LPDFHolder<LPDFObject> keepB;
    if (LPDFArray* b = AsPDFArray(ResolvePDFValue(dict->GetNoRef("Background"), keepB))) {
      const int n = colorSpace->GetComponentCount();
      double comps[LPDFColor::kMaxComponents] = {};
      if (n >= 1 && b->GetCount() == static_cast<uint64_t>(n)) {
        bool numbers = true;
        for (int i = 0; i < n && i < LPDFColor::kMaxComponents; ++i)
          numbers = numbers && b->GetNumberAt(i, &comps[i]);
        if (numbers) {
          // The background is given in the colour space itself, never through the function.
          LPDFColor colour;
          const bool lab = colorSpace->GetFamily() == kPDFFamilyLab;
          const bool indexed = colorSpace->GetFamily() == kPDFFamilyIndexed;
          for (int i = 0; i < n && i < LPDFColor::kMaxComponents; ++i) {
            // Components of 0...1 become levels of 0...255, so 0.5 gives 127.5 and rounds to 128.
            // Lab numbers and palette indexes are already in the units the colour space takes.
            const double v = lab || indexed ? comps[i] : comps[i] * 255;
            colour.components[i] = static_cast<int16_t>(std::isnan(v) ? 0 : v < -32768 ? -32768
                                                                         : v > 32767 ? 32767 : std::lround(v));
          }
          colorSpace->GetRGB(background, colour);
          hasBackground = true;
        }
      }
    }
  }
  hasBBox = dict->GetNumberArray(bbox, 4, "BBox");
  if (hasBBox) {
    // Put in ascending order, since the test in Rasterize compares against a lower and an upper
    // bound.
    if (bbox[0] > bbox[2]) std::swap(bbox[0], bbox[2]);
    if (bbox[1] > bbox[3]) std::swap(bbox[1], bbox[3]);
  }
  // Vertex data is copied only when its layout could be read. Without a layout or without bytes,
  // GetPatches and GetTriangles return false.
  if (type >= 4 && stream && ReadMeshParameters(dict)) {
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    if (GetPDFStreamBytes(stream, &bytes, &length) && length > 0) {
      uint8_t* copy = data.data.Allocate(length);
      if (copy) {
        memcpy(copy, bytes, length);
        data.length = length;
      }
    }
  }
}

// Reads how the packed vertices are laid out. decodeCount is set last, once everything else has
// been accepted, and so doubles as the sign that the layout is complete; the mesh readers refuse
// to run while it is 0.
bool LPDFShading::ReadMeshParameters(LPDFDictionary* dict) {
  int v = 0;
  if (!dict->GetInt("BitsPerCoordinate", &v) ||
      (v != 1 && v != 2 && v != 4 && v != 8 && v != 12 && v != 16 && v != 24 && v != 32))
    return false;
  bitsPerCoordinate = v;
  if (!dict->GetInt("BitsPerComponent", &v) ||
      (v != 1 && v != 2 && v != 4 && v != 8 && v != 12 && v != 16))
    return false;
  bitsPerComponent = v;
  // Lattice meshes have no edge flags: their vertices are joined by their place in rows, which
  // takes at least two vertices per row.
  if (type != 5) {
    if (!dict->GetInt("BitsPerFlag", &v) || (v != 2 && v != 4 && v != 8)) return false;
    bitsPerFlag = v;
  } else {
    if (!dict->GetInt("VerticesPerRow", &v) || v < 2) return false;
    verticesPerRow = v;
  }
  const int colours = ColourCount();
  if (colours < 1) return false;
  LPDFHolder<LPDFObject> keep;
  LPDFArray* d = AsPDFArray(ResolvePDFValue(dict->GetNoRef("Decode"), keep));
  // A minimum and a maximum for x, for y and for each colour value: three components need 4 + 6 =
  // 10 numbers, a function's single parameter 4 + 2 = 6. Surplus entries are ignored.
  const uint64_t needed = 4 + 2 * static_cast<uint64_t>(colours);
  if (!d || d->GetCount() < needed) return false;
  for (uint64_t i = 0; i < needed; ++i) {
    if (!d->GetNumberAt(static_cast<int64_t>(i), &decode[i])) return false;
  }
  decodeCount = static_cast<int32_t>(needed);
  return true;
}

void LPDFShading::EvaluateFunctions(const double* in, double* out) const {
  // A single function receives both inputs and delivers the components together, so it writes
  // straight into out.
  if (functionCount == 1) {
    double inputs[LPDFFunction::kMaxInputs] = {in[0], in[1]};
    functions[0]->Evaluate(inputs, out);
    return;
  }
  // One function of one input per colour component.
  for (int i = 0; i < functionCount; ++i) {
    double inputs[LPDFFunction::kMaxInputs] = {in[0]};
    double outputs[LPDFFunction::kMaxOutputs] = {};
    functions[i]->Evaluate(inputs, outputs);
    out[i] = outputs[0];
  }
}

// componentsOrT must point to LPDFColor::kMaxComponents values even if fewer count, because
// without functions the whole array is copied. Returns false, with out at its default colour, when
// there is no colour space.
bool LPDFShading::ConvertColor(const double* componentsOrT, LRGBColor& out) const {
  out = LRGBColor();
  if (!colorSpace) return false;
  double comps[LPDFColor::kMaxComponents] = {};
  if (functionCount > 0) {
    const double in[2] = {componentsOrT[0], componentsOrT[1]};
    EvaluateFunctions(in, comps);
  } else {
    memcpy(comps, componentsOrT, sizeof comps);
  }
  LPDFColor colour;
  const int n = colorSpace->GetComponentCount();
  const bool numbers =
      colorSpace->GetFamily() == kPDFFamilyLab || colorSpace->GetFamily() == kPDFFamilyIndexed;
  for (int i = 0; i < n && i < LPDFColor::kMaxComponents; ++i) {
    // Function results may stray outside 0...1, so levels are clamped to 0...255, and NaN is
    // replaced first because it would pass through the comparisons. Lab and Indexed values keep
    // their own units and are held only to the 16-bit range.
    double v = numbers ? comps[i] : comps[i] * 255;
    if (std::isnan(v)) v = 0;
    if (!numbers) v = v < 0 ? 0 : v > 255 ? 255 : v;
    colour.components[i] =
        static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : std::lround(v));
  }
  colorSpace->GetRGB(out, colour);
  return true;
}

bool LPDFShading::GetColorAt(double t, LRGBColor& out) const {
  const double lo = domain[0], hi = domain[1];
  // NaN has to go first: it compares false with both limits and would survive the clamp.
  if (std::isnan(t)) t = lo;
  if (lo <= hi) t = t < lo ? lo : t > hi ? hi : t;
  // Without a function the input is read as a whole colour: the rest stays zero.
  const double in[LPDFColor::kMaxComponents] = {t, 0};
  return ConvertColor(in, out);
}

// Does not clamp to the domain; Rasterize checks that the point lies inside before it calls this.
bool LPDFShading::GetColorAtPoint(double x, double y, LRGBColor& out) const {
  const double in[LPDFColor::kMaxComponents] = {x, y};
  return ConvertColor(in, out);
}

// Finds the gradient position s (0 at the start, 1 at the end) for a point in shading space and
// maps it onto the domain. False means the gradient does not paint there, and the caller may put
// the background instead.
bool LPDFShading::GetParameterAt(double x, double y, double* t) const {
  const double t0 = domain[0], t1 = domain[1];
  double s;
  if (type == 2) {
    const double dx = coords[2] - coords[0], dy = coords[3] - coords[1];
    const double d2 = dx * dx + dy * dy;
    if (d2 == 0) return false;
    // Projects the point onto the axis. For an axis from (0, 0) to (10, 0), the point (3, 5) gives
    // 30 / 100 = 0.3; the distance from the axis plays no part.
    s = ((x - coords[0]) * dx + (y - coords[1]) * dy) / d2;
    if (s < 0) {
      if (!extend[0]) return false;
      s = 0;
    } else if (s > 1) {
      if (!extend[1]) return false;
      s = 1;
    }
  } else if (type == 3 || type == 0) {
    const double x0 = coords[0], y0 = coords[1], r0 = coords[2];
    const double dx = coords[3] - x0, dy = coords[4] - y0, dr = coords[5] - r0;
    const double px = x - x0, py = y - y0;
    // The circle at s has centre (x0 + s*dx, y0 + s*dy) and radius r0 + s*dr. Requiring the point
    // to lie on it gives a*s*s - 2*b*s + c = 0, with b already halved.
    const double a = dx * dx + dy * dy - dr * dr;
    const double b = px * dx + py * dy + r0 * dr;
    const double c = px * px + py * py - r0 * r0;
    double roots[2];
    int count = 0;
    // The quadratic term vanishes when the centres are as far apart as the radii differ; the
    // equation is then linear with one root.
    if (std::fabs(a) < 1e-12) {
      if (b == 0) return false;
      roots[count++] = c / (2 * b);
    } else {
      const double disc = b * b - a * c;
      if (disc < 0) return false;
      const double root = std::sqrt(disc);
      const double s1 = (b + root) / a, s2 = (b - root) / a;
      // The larger root goes first because later circles cover earlier ones. Sorting is needed
      // since a may be negative: concentric radii 0 and 10 with a point 5 away give a = -100, b =
      // 0, c = 25, so s1 = -0.5 and s2 = 0.5.
      roots[count++] = s1 > s2 ? s1 : s2;
      roots[count++] = s1 > s2 ? s2 : s1;
    }
    bool found = false;
    s = 0;
    for (int i = 0; i < count && !found; ++i) {
      const double candidate = roots[i];
      // A negative radius is no circle, so the other root gets its turn.
      if (r0 + candidate * dr < 0) continue;
      if (candidate >= 0 && candidate <= 1) {
        s = candidate;
        found = true;
      } else if (candidate > 1 && extend[1]) {
        // Beyond an extended end the colour is that of the end itself, hence s is pinned to 1 here
        // and to 0 below.
        s = 1;
        found = true;
      } else if (candidate < 0 && extend[0]) {
        s = 0;
        found = true;
      }
    }
    if (!found) return false;
  } else {
    return false;
  }
  *t = t0 + s * (t1 - t0);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Meshes

namespace {

struct MeshLayout {
  int coordinateBits;
  int componentBits;
  int colours;
  // Borrowed from the shading: minimum and maximum of x, of y, then of each colour value.
  const double* decode;
};

// Reads coordinates, then colours, in stream order. If the data runs out midway, v is left partly
// filled, so callers must drop it on false.
bool ReadVertex(MeshBitReader& reader, const MeshLayout& layout, LPDFShadingVertex& v) {
  uint32_t x, y;
  if (!reader.Read(layout.coordinateBits, &x) || !reader.Read(layout.coordinateBits, &y))
    return false;
  v.x = Interpolate(x, layout.coordinateBits, layout.decode[0], layout.decode[1]);
  v.y = Interpolate(y, layout.coordinateBits, layout.decode[2], layout.decode[3]);
  for (int i = 0; i < layout.colours; ++i) {
    uint32_t c;
    if (!reader.Read(layout.componentBits, &c)) return false;
    v.components[i] =
        Interpolate(c, layout.componentBits, layout.decode[4 + 2 * i], layout.decode[5 + 2 * i]);
  }
  return true;
}

bool ReadColour(MeshBitReader& reader, const MeshLayout& layout, double* out) {
  for (int i = 0; i < layout.colours; ++i) {
    uint32_t c;
    if (!reader.Read(layout.componentBits, &c)) return false;
    out[i] = Interpolate(c, layout.componentBits, layout.decode[4 + 2 * i], layout.decode[5 + 2 * i]);
  }
  return true;
}

// The four cubic weights add up to 1 for any t. At t = 0 only weight 0 is left and at t = 1 only
// weight 3, so a patch passes through its corner points.
double Bernstein(int i, double t) {
  const double s = 1 - t;
  switch (i) {
    case 0:
      return s * s * s;
    case 1:
      return 3 * t * s * s;
    case 2:
      return 3 * t * t * s;
    default:
      return t * t * t;
  }
}

// Positions follow the bicubic surface of all sixteen control points, whereas colours are blended
// bilinearly from the four corners only.
void EvaluatePatch(const LPDFShadingPatch& p, int colours, double u, double v,
                   LPDFShadingVertex& out) {
  double x = 0, y = 0;
  for (int i = 0; i < 4; ++i) {
    const double bu = Bernstein(i, u);
    for (int j = 0; j < 4; ++j) {
      const double w = bu * Bernstein(j, v);
      x += w * p.x[i][j];
      y += w * p.y[i][j];
    }
  }
  out.x = x;
  out.y = y;
  // Corners in the order (0,0), (0,3), (3,3), (3,0): u picks the first index, v the second.
  const double w00 = (1 - u) * (1 - v), w03 = (1 - u) * v, w33 = u * v, w30 = u * (1 - v);
  for (int c = 0; c < colours; ++c)
    out.components[c] = w00 * p.colours[0][c] + w03 * p.colours[1][c] + w33 * p.colours[2][c] +
                        w30 * p.colours[3][c];
}

}  // namespace

// Decodes Coons and tensor patches into one form with sixteen control points. Data that ends early
// or carries a bad flag ends the loop, and the patches decoded so far still count as success; only
// a failed Add returns false after reading has begun.
bool LPDFShading::GetPatches(LVector<LPDFShadingPatch>& out) const {
  out.Clear();
  if ((type != 6 && type != 7) || decodeCount == 0 || !data.data.Get()) return false;
  const MeshLayout layout{bitsPerCoordinate, bitsPerComponent, ColourCount(), decode};
  MeshBitReader reader(data.data.Get(), data.length);
  // The order the points come in: the boundary clockwise from (0,0), then the four inner ones.
  static constexpr int kOrder[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                                        {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0},
                                        {1, 1}, {1, 2}, {2, 2}, {2, 1}};
  const int points = type == 6 ? 12 : 16;
  LPDFShadingPatch previous;
  bool havePrevious = false;
  while (!reader.AtEnd() && out.size < kMaxPatches) {
    uint32_t flag;
    if (!reader.Read(bitsPerFlag, &flag)) break;
    LPDFShadingPatch p;
    int first = 0, firstColour = 0;
    if (flag != 0) {
      // A patch that continues another needs a predecessor, and the edge tables cover flags 1 to 3
      // only.
      if (!havePrevious || flag > 3) break;
      // The shared edge of the previous patch becomes this patch's first edge.
      static constexpr int kEdges[3][4] = {{3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
      static constexpr int kColours[3][2] = {{1, 2}, {2, 3}, {3, 0}};
      for (int k = 0; k < 4; ++k) {
        const int* from = kOrder[kEdges[flag - 1][k]];
        p.x[kOrder[k][0]][kOrder[k][1]] = previous.x[from[0]][from[1]];
        p.y[kOrder[k][0]][kOrder[k][1]] = previous.y[from[0]][from[1]];
      }
      memcpy(p.colours[0], previous.colours[kColours[flag - 1][0]], sizeof p.colours[0]);
      memcpy(p.colours[1], previous.colours[kColours[flag - 1][1]], sizeof p.colours[1]);
      // Four points and two colours are inherited, so a continuing Coons patch reads 8 points and
      // 2 colours instead of 12 and 4.
      first = 4;
      firstColour = 2;
    }
    bool ok = true;
    for (int k = first; k < points && ok; ++k) {
      uint32_t x, y;
      ok = reader.Read(bitsPerCoordinate, &x) && reader.Read(bitsPerCoordinate, &y);
      if (ok) {
        p.x[kOrder[k][0]][kOrder[k][1]] = Interpolate(x, bitsPerCoordinate, decode[0], decode[1]);
        p.y[kOrder[k][0]][kOrder[k][1]] = Interpolate(y, bitsPerCoordinate, decode[2], decode[3]);
      }
    }
    for (int c = firstColour; c < 4 && ok; ++c) ok = ReadColour(reader, layout, p.colours[c]);
    if (!ok) break;
    // The next patch's flag starts on a byte boundary.
    reader.Align();
    if (type == 6) {
      // The inner points of the Coons patch as a tensor patch.
      auto inner = [](double(*q)[4]) {
        // Each inner point is computed from boundary points only, so the four can be worked out in
        // any order. On a flat, evenly spaced patch with q[i][j] = i this gives (0 + 6 - 6 + 12 -
        // 3) / 9 = 1, as it should for row 1.
        q[1][1] = (-4 * q[0][0] + 6 * (q[0][1] + q[1][0]) - 2 * (q[0][3] + q[3][0]) +
                   3 * (q[3][1] + q[1][3]) - q[3][3]) / 9;
        q[1][2] = (-4 * q[0][3] + 6 * (q[0][2] + q[1][3]) - 2 * (q[0][0] + q[3][3]) +
                   3 * (q[3][2] + q[1][0]) - q[3][0]) / 9;
        q[2][1] = (-4 * q[3][0] + 6 * (q[3][1] + q[2][0]) - 2 * (q[3][3] + q[0][0]) +
                   3 * (q[0][1] + q[2][3]) - q[0][3]) / 9;
        q[2][2] = (-4 * q[3][3] + 6 * (q[3][2] + q[2][3]) - 2 * (q[3][0] + q[0][3]) +
                   3 * (q[0][2] + q[2][0]) - q[0][0]) / 9;
      };
      inner(p.x);
      inner(p.y);
    }
    if (!out.Add(p)) return false;
    previous = p;
    havePrevious = true;
  }
  return true;
}

// Brings the mesh types to one list of separate triangles. Patches are cut into a grid of
// subdivisions by subdivisions cells, held to 1...64; free-form and lattice meshes are read
// directly. As with patches, data that stops early keeps what was complete.
bool LPDFShading::GetTriangles(LVector<LPDFShadingTriangle>& out, int subdivisions) const {
  out.Clear();
  if (type < 4 || decodeCount == 0 || !data.data.Get()) return false;
  const MeshLayout layout{bitsPerCoordinate, bitsPerComponent, ColourCount(), decode};
  if (type == 6 || type == 7) {
    LVector<LPDFShadingPatch> patches;
    if (!GetPatches(patches)) return false;
    if (subdivisions < 1) subdivisions = 1;
    if (subdivisions > 64) subdivisions = 64;
    const int n = subdivisions;
    for (const LPDFShadingPatch& p : patches) {
      // The limit is tested once per strip of n cells, so the last strip can go past it by fewer
      // than 2 * n triangles.
      for (int i = 0; i < n && out.size < kMaxTriangles; ++i) {
        for (int j = 0; j < n; ++j) {
          LPDFShadingVertex a, b, c, d;
          // Neighbouring cells compute a shared corner from the same fractions, so their edges
          // meet exactly. Each cell is then split along the diagonal from a to c.
          EvaluatePatch(p, layout.colours, double(i) / n, double(j) / n, a);
          EvaluatePatch(p, layout.colours, double(i + 1) / n, double(j) / n, b);
          EvaluatePatch(p, layout.colours, double(i + 1) / n, double(j + 1) / n, c);
          EvaluatePatch(p, layout.colours, double(i) / n, double(j + 1) / n, d);
          LPDFShadingTriangle t1{{a, b, c}}, t2{{a, c, d}};
          if (!out.Add(t1) || !out.Add(t2)) return false;
        }
      }
    }
    return true;
  }
  MeshBitReader reader(data.data.Get(), data.length);
  if (type == 4) {
    LPDFShadingVertex va, vb, vc;
    // Counts the vertices gathered for a new triangle. It stays at 3 afterwards, which is when the
    // flags start to choose how the next vertex is joined.
    int have = 0;
    while (!reader.AtEnd() && out.size < kMaxTriangles) {
      uint32_t flag;
      LPDFShadingVertex v;
      if (!reader.Read(bitsPerFlag, &flag) || !ReadVertex(reader, layout, v)) break;
      reader.Align();
      if (have < 3) {
        // A new triangle takes three vertices; flags after the first are ignored.
        if (have == 0 && flag != 0) continue;
        (have == 0 ? va : have == 1 ? vb : vc) = v;
        if (++have < 3) continue;
      } else if (flag == 0) {
        // Flag 0 starts afresh: this vertex is the first of three, and nothing is added until the
        // other two have come.
        va = v;
        have = 1;
        continue;
      } else if (flag == 1) {
        // Flag 1 continues from the edge vb-vc of the last triangle.
        va = vb;
        vb = vc;
        vc = v;
      } else if (flag == 2) {
        // Flag 2 continues from the edge va-vc, so va stays in place.
        vb = vc;
        vc = v;
      } else {
        break;
      }
      LPDFShadingTriangle t{{va, vb, vc}};
      if (!out.Add(t)) return false;
    }
    return true;
  }
  // Type 5: rows of vertices.
  LVector<LPDFShadingVertex> above, row;
  while (!reader.AtEnd() && out.size < kMaxTriangles) {
    row.Clear();
    for (int k = 0; k < verticesPerRow; ++k) {
      LPDFShadingVertex v;
      if (!ReadVertex(reader, layout, v)) break;
      reader.Align();
      if (!row.Add(v)) return false;
    }
    // An incomplete last row is dropped as a whole.
    if (row.size < static_cast<uint64_t>(verticesPerRow)) break;
    // The first row finds above empty and only becomes the upper row of the next pass. After that,
    // two rows of 3 vertices give 2 cells, hence 4 triangles.
    if (above.size == row.size) {
      for (uint64_t k = 0; k + 1 < row.size; ++k) {
        LPDFShadingTriangle t1{{above.data[k], above.data[k + 1], row.data[k]}};
        LPDFShadingTriangle t2{{above.data[k + 1], row.data[k + 1], row.data[k]}};
        if (!out.Add(t1) || !out.Add(t2)) return false;
      }
    }
    above.Clear();
    for (const LPDFShadingVertex& v : row) {
      if (!above.Add(v)) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Rasterizing

int LPDFShading::Rasterize(LImageBuffer& image, const double toDevice[6], bool useBackground,
                           LProgressHandler* progress) const {
  // Returns 0 when painted, 1 when cancelled and 2 when the shading or the image cannot be used.
  // Rows or triangles painted before a cancellation stay in the image.
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  if (!colorSpace || image.GetPixelFormat() != 0 || !image.EnsurePixelStore()) return 2;
  double inverse[6];
  // The gradients need the way back from device to shading space for each pixel, and the bounding
  // box test needs it for meshes too.
  if (!Invert(toDevice, inverse)) return 2;
  const int width = image.GetWidth(), height = image.GetHeight();
  uint8_t* pixels = image.GetWritablePixels();
  const uint64_t stride = image.GetStride();
  auto put = [&](int x, int y, uint32_t colour) {
    // Stored as a native 32-bit value; memcpy asks for no alignment of the row start.
    memcpy(pixels + stride * static_cast<uint64_t>(y) + 4 * static_cast<uint64_t>(x), &colour, 4);
  };
  const bool clipToBBox = hasBBox;
  auto inBBox = [&](double sx, double sy) {
    return !clipToBBox || (sx >= bbox[0] && sx <= bbox[2] && sy >= bbox[1] && sy <= bbox[3]);
  };
  const uint32_t backgroundPixel = PackPixel(background);
  const bool paintBackground = useBackground && hasBackground;

  if (type == 1 || type == 2 || type == 3 || (type == 0 && functionCount > 0)) {
    if (functionCount == 0) return 2;
    // Colours along t come from a table: a function per pixel would cost far more than the
    // difference it makes.
    constexpr int kSteps = 1024;
    // One entry more than there are steps, so that both ends of the domain have an exact colour.
    uint32_t table[kSteps + 1];
    if (type != 1) {
      for (int i = 0; i <= kSteps; ++i) {
        LRGBColor c;
        GetColorAt(domain[0] + (domain[1] - domain[0]) * i / kSteps, c);
        table[i] = PackPixel(c);
      }
    }
    double toDomain[6] = {1, 0, 0, 1, 0, 0};
    // The shading's own matrix leads from its domain to shading space, so its inverse finds the
    // function inputs for a point.
    if (type == 1 && !Invert(matrix, toDomain)) return 2;
    for (int y = 0; y < height; ++y) {
      if (progress->IsCancelled()) return 1;
      for (int x = 0; x < width; ++x) {
        // Pixels are sampled at their centres.
        const double px = x + 0.5, py = y + 0.5;
        const double sx = inverse[0] * px + inverse[2] * py + inverse[4];
        const double sy = inverse[1] * px + inverse[3] * py + inverse[5];
        // Outside the bounding box the pixel stays untouched, without even the background.
        if (!inBBox(sx, sy)) continue;
        if (type == 1) {
          const double u = toDomain[0] * sx + toDomain[2] * sy + toDomain[4];
          const double v = toDomain[1] * sx + toDomain[3] * sy + toDomain[5];
          if (u >= domain[0] && u <= domain[1] && v >= domain[2] && v <= domain[3]) {
            LRGBColor c;
            GetColorAtPoint(u, v, c);
            put(x, y, PackPixel(c));
          } else if (paintBackground) {
            put(x, y, backgroundPixel);
          }
          continue;
        }
        double t;
        if (GetParameterAt(sx, sy, &t)) {
          const double span = domain[1] - domain[0];
          // A domain of zero length would divide by zero; the first table entry is taken instead.
          double f = span != 0 ? (t - domain[0]) / span : 0;
          f = f < 0 ? 0 : f > 1 ? 1 : f;
          // Rounds to the nearest entry: f = 0.3 gives 307.2 + 0.5, hence entry 307, and f = 1
          // gives the last one, 1024.
          put(x, y, table[static_cast<int>(f * kSteps + 0.5)]);
        } else if (paintBackground) {
          put(x, y, backgroundPixel);
        }
      }
      progress->SetProgress(static_cast<double>(y + 1) / height);
    }
    return 0;
  }
  if (type < 4) return 2;
  LVector<LPDFShadingTriangle> triangles;
  if (!GetTriangles(triangles)) return 2;
  // Mesh triangles are drawn over the background, so it has to be laid down first; the gradients
  // above choose between the two per pixel.
  if (paintBackground) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        if (inBBox(inverse[0] * px + inverse[2] * py + inverse[4],
                   inverse[1] * px + inverse[3] * py + inverse[5]))
          put(x, y, backgroundPixel);
      }
    }
  }
  const bool parametric = functionCount > 0;
  const int colours = ColourCount();
  uint64_t done = 0;
  for (const LPDFShadingTriangle& t : triangles) {
    // Cancellation and progress are looked at once in 256 triangles, which keeps the cost low for
    // meshes of many tiny ones.
    if ((++done & 255) == 0) {
      if (progress->IsCancelled()) return 1;
      progress->SetProgress(static_cast<double>(done) / triangles.size);
    }
    // Corner positions in device space, not differences.
    double dx[3], dy[3];
    double rgb[3][3];
    for (int k = 0; k < 3; ++k) {
      dx[k] = toDevice[0] * t.v[k].x + toDevice[2] * t.v[k].y + toDevice[4];
      dy[k] = toDevice[1] * t.v[k].x + toDevice[3] * t.v[k].y + toDevice[5];
      // Without functions the corner colours are converted once and blended as RGB. With functions
      // the parameter has to be blended and converted per pixel, because the colours between two
      // parameter values need not lie between the corner colours.
      if (!parametric) {
        LRGBColor c;
        ConvertColor(t.v[k].components, c);
        rgb[k][0] = c.red >> 8;
        rgb[k][1] = c.green >> 8;
        rgb[k][2] = c.blue >> 8;
      }
    }
    // Twice the signed area. Its sign depends on the winding, and dividing by it below makes the
    // weights of inside points positive either way. Triangles collapsed to a line are skipped.
    const double area = (dx[1] - dx[0]) * (dy[2] - dy[0]) - (dx[2] - dx[0]) * (dy[1] - dy[0]);
    if (area == 0 || !std::isfinite(area)) continue;
    double minX = std::fmin(dx[0], std::fmin(dx[1], dx[2]));
    double maxX = std::fmax(dx[0], std::fmax(dx[1], dx[2]));
    double minY = std::fmin(dy[0], std::fmin(dy[1], dy[2]));
    double maxY = std::fmax(dy[0], std::fmax(dy[1], dy[2]));
    // Off the image (or not a number): nothing to paint, and no coordinate to convert.
    if (!(maxX >= 0) || !(minX <= width - 1) || !(maxY >= 0) || !(minY <= height - 1)) continue;
    // The test above has removed triangles off the image and NaN bounds; the clamp keeps the rest
    // within the image, so the conversion to int stays in range.
    const int x0 = static_cast<int>(std::fmax(0, std::floor(minX)));
    const int x1 = static_cast<int>(std::fmin(width - 1, std::ceil(maxX)));
    const int y0 = static_cast<int>(std::fmax(0, std::floor(minY)));
    const int y1 = static_cast<int>(std::fmin(height - 1, std::ceil(maxY)));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        // Weights of the three corners, adding up to 1. For corners (0,0), (4,0), (0,4) and pixel
        // (1, 0), the centre (1.5, 0.5) gives 8/16 = 0.5, 6/16 = 0.375 and 0.125.
        const double w0 = ((dx[1] - px) * (dy[2] - py) - (dx[2] - px) * (dy[1] - py)) / area;
        const double w1 = ((dx[2] - px) * (dy[0] - py) - (dx[0] - px) * (dy[2] - py)) / area;
        const double w2 = 1 - w0 - w1;
        // A little slack keeps rounding from leaving gaps along shared edges. A centre on such an
        // edge may be painted by both triangles, and the later one wins.
        const double eps = -1e-9;
        if (w0 < eps || w1 < eps || w2 < eps) continue;
        if (clipToBBox) {
          if (!inBBox(inverse[0] * px + inverse[2] * py + inverse[4],
                      inverse[1] * px + inverse[3] * py + inverse[5]))
            continue;
        }
        LRGBColor c;
        if (parametric) {
          const double value[LPDFColor::kMaxComponents] = {
              w0 * t.v[0].components[0] + w1 * t.v[1].components[0] + w2 * t.v[2].components[0],
              0};
          ConvertColor(value, c);
          put(x, y, PackPixel(c));
        } else {
          uint32_t packed = 0xFF000000u;
          for (int ch = 0; ch < 3; ++ch) {
            // The added 0.5 makes the truncation below round to nearest; the clamp catches weights
            // slightly outside 0...1.
            const double v = w0 * rgb[0][ch] + w1 * rgb[1][ch] + w2 * rgb[2][ch] + 0.5;
            const uint32_t level = static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            // Shifts of 16, 8 and 0 put red, green and blue where PackPixel puts them.
            packed |= level << (16 - 8 * ch);
          }
          put(x, y, packed);
        }
      }
    }
  }
  (void)colours;
  return 0;
}
