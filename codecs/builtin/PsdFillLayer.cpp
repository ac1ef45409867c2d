#include "codecs/builtin/PsdFillLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

constexpr uint32_t kDescriptorVersion = 16;
// Descriptors nest objects in objects; real fill descriptors go two deep.
constexpr int kDeepestDescriptor = 16;
constexpr uint64_t kPathRecordBytes = 26;
// Sub-rows per pixel row: coverage is exact across a row and counted in these steps down it.
constexpr int kSubRows = 16;
// Line segments the knots of a mask may flatten to, over all their curves.
constexpr uint64_t kMostSegments = uint64_t{1} << 20;
// Crossings of segments with sub-rows the drawing may work out: a mask whose segments would span
// more (a hostile file's thousands of page-high zigzags) is left undrawn rather than take minutes.
constexpr uint64_t kMostCrossings = uint64_t{1} << 30;
constexpr int kMostSegmentsPerCurve = 128;
// Shapes a mask may combine, and their coverage rows' cells in all.
constexpr uint64_t kMostShapes = 4096;
constexpr uint64_t kMostShapeCells = uint64_t{1} << 26;

class DescriptorReader {
 public:
  DescriptorReader(const uint8_t* data, uint64_t size) : p(data), end(data + size) {}

  bool Skip(uint64_t n) {
    if (n > static_cast<uint64_t>(end - p)) return false;
    p += n;
    return true;
  }
  bool U32(uint32_t* v) {
    if (end - p < 4) return false;
    *v = LoadBE32(p);
    p += 4;
    return true;
  }
  bool Byte(uint8_t* v) {
    if (end - p < 1) return false;
    *v = *p++;
    return true;
  }
  // A versioned descriptor's head: the version, its name and class, then the count of its items.
  bool BeginDescriptor(uint32_t* count) {
    uint32_t version;
    char classId[4];
    return U32(&version) && version == kDescriptorVersion && UnicodeString() && Id(classId) &&
           U32(count);
  }
  bool Double(double* v) {
    if (end - p < 8) return false;
    const uint64_t bits = LoadBE64(p);
    memcpy(v, &bits, sizeof *v);
    p += 8;
    return true;
  }
  // A class or key id: a length and that many bytes, or length 0 and four bytes. key gets the
  // four-byte form, blank otherwise.
  bool Id(char key[4]) {
    uint32_t length;
    if (!U32(&length)) return false;
    memset(key, 0, 4);
    if (length == 0) length = 4;
    if (length == 4 && end - p >= 4) memcpy(key, p, 4);
    lastId = p, lastIdLength = length;
    return Skip(length);
  }
  // Whether the id read last is the given name (of any length).
  bool LastIdIs(const char* name) const {
    return lastId && lastIdLength == strlen(name) && memcmp(lastId, name, lastIdLength) == 0;
  }
  // An id that is the given name (of any length), read whole.
  bool IdNamed(const char* name, bool* matches) {
    uint32_t length;
    if (!U32(&length)) return false;
    if (length == 0) length = 4;
    const size_t n = strlen(name);
    *matches = length == n && static_cast<uint64_t>(end - p) >= n && memcmp(p, name, n) == 0;
    return Skip(length);
  }
  bool UnicodeString() {
    uint32_t count;
    return U32(&count) && Skip(uint64_t{count} * 2);
  }
  // A Unicode string of ASCII characters (an id) into out, its ending zero dropped; others
  // become '?'.
  bool AsciiText(std::string* out) {
    uint32_t count;
    if (!U32(&count) || uint64_t{count} * 2 > static_cast<uint64_t>(end - p)) return false;
    out->clear();
    for (uint32_t i = 0; i < count; ++i, p += 2) {
      const uint16_t unit = LoadBE16(p);
      if (unit != 0) out->push_back(unit < 128 ? static_cast<char>(unit) : '?');
    }
    return true;
  }
  bool Type(char type[4]) {
    if (end - p < 4) return false;
    memcpy(type, p, 4);
    p += 4;
    return true;
  }

  // Passes over a value of the given type; false for a type this reader cannot measure.
  bool SkipValue(const char* type, int depth) {
    if (depth > kDeepestDescriptor) return false;
    char key[4];
    if (Is(type, "doub") || Is(type, "comp")) return Skip(8);
    if (Is(type, "long")) return Skip(4);
    if (Is(type, "bool")) return Skip(1);
    if (Is(type, "UntF")) return Skip(12);
    if (Is(type, "enum")) return Id(key) && Id(key);
    if (Is(type, "TEXT")) return UnicodeString();
    if (Is(type, "type") || Is(type, "GlbC")) return UnicodeString() && Id(key);
    if (Is(type, "tdta") || Is(type, "alis")) {
      uint32_t length;
      return U32(&length) && Skip(length);
    }
    if (Is(type, "Objc") || Is(type, "GlbO")) return SkipDescriptor(depth + 1);
    if (Is(type, "VlLs")) {
      uint32_t count;
      if (!U32(&count)) return false;
      for (uint32_t i = 0; i < count; ++i) {
        char itemType[4];
        if (!Type(itemType) || !SkipValue(itemType, depth + 1)) return false;
      }
      return true;
    }
    return false;
  }
  bool SkipDescriptor(int depth) {
    char key[4];
    uint32_t count;
    if (!UnicodeString() || !Id(key) || !U32(&count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      char type[4];
      if (!Id(key) || !Type(type) || !SkipValue(type, depth)) return false;
    }
    return true;
  }

  static bool Is(const char* a, const char* b) { return memcmp(a, b, 4) == 0; }

 private:
  const uint8_t* p;
  const uint8_t* end;
  const uint8_t* lastId = nullptr;
  uint64_t lastIdLength = 0;
};

uint8_t ColourByte(double v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

// Walks the items of an object whose class name and id are next: item(key, type) reads the
// value and returns 1, leaves it to be passed over with 0, or fails the walk with -1. classId
// gets the object's class.
template <typename ItemReader>
bool ReadObject(DescriptorReader& in, int depth, char classId[4], ItemReader&& item) {
  uint32_t count;
  if (depth > kDeepestDescriptor || !in.UnicodeString() || !in.Id(classId) || !in.U32(&count))
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    char key[4], type[4];
    if (!in.Id(key) || !in.Type(type)) return false;
    const int read = item(key, type);
    if (read < 0 || (read == 0 && !in.SkipValue(type, depth))) return false;
  }
  return true;
}

// Walks a list whose count is next: item(type) as for the items of an object.
template <typename ItemReader>
bool ReadList(DescriptorReader& in, int depth, ItemReader&& item) {
  uint32_t count;
  if (!in.U32(&count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    char type[4];
    if (!in.Type(type)) return false;
    const int read = item(type);
    if (read < 0 || (read == 0 && !in.SkipValue(type, depth))) return false;
  }
  return true;
}

bool Is(const char* a, const char* b) { return DescriptorReader::Is(a, b); }

// Reads an "RGBC" colour object: doubles 0..255 keyed "Rd  ", "Grn ", "Bl  ".
bool ReadRgbObject(DescriptorReader& in, int depth, double rgb[3]) {
  char classId[4];
  int found = 0;
  const bool read = ReadObject(in, depth, classId, [&](const char* key, const char* type) {
    if (!Is(type, "doub")) return 0;
    const int which = Is(key, "Rd  ") ? 0 : Is(key, "Grn ") ? 1 : Is(key, "Bl  ") ? 2 : -1;
    if (which < 0) return 0;
    double v;
    if (!in.Double(&v)) return -1;
    rgb[which] = std::isfinite(v) ? std::clamp(v, 0.0, 255.0) : 0.0;
    found |= 1 << which;
    return 1;
  });
  return read && Is(classId, "RGBC") && found == 7;
}

// A unit float ("UntF": a unit and a double).
bool ReadUnitFloat(DescriptorReader& in, double* v) {
  return in.Skip(4) && in.Double(v) && std::isfinite(*v);
}

// Stops kept from one gradient: more are met in no document.
constexpr size_t kMostStops = 256;

// A list of stop objects: the location ("Lctn", 0..4096) of each and its value, read by value.
template <typename ValueReader>
bool ReadStops(DescriptorReader& in, int depth, std::vector<PsdGradientStop>* stops,
               ValueReader&& value) {
  return ReadList(in, depth, [&](const char* type) {
    if (!Is(type, "Objc") || stops->size() >= kMostStops) return -1;
    PsdGradientStop stop;
    bool located = false, valued = false;
    char classId[4];
    const bool read = ReadObject(in, depth + 1, classId, [&](const char* key, const char* itemType) {
      if (Is(key, "Lctn") && Is(itemType, "long")) {
        uint32_t location;
        if (!in.U32(&location)) return -1;
        stop.location = std::clamp(static_cast<int32_t>(location) / 4096.0, 0.0, 1.0);
        located = true;
        return 1;
      }
      const int r = value(key, itemType, &stop, depth + 2);
      valued |= r > 0;
      return r;
    });
    if (!read || !located || !valued) return -1;
    stops->push_back(stop);
    return 1;
  });
}

// The gradient object ("Grdn"): custom stops only.
bool ReadGradientObject(DescriptorReader& in, int depth, PsdFillLayer* fill) {
  char classId[4];
  bool custom = false;
  const bool read = ReadObject(in, depth, classId, [&](const char* key, const char* type) {
    if (Is(key, "GrdF") && Is(type, "enum")) {
      char enumType[4], value[4];
      if (!in.Id(enumType) || !in.Id(value)) return -1;
      custom = Is(value, "CstS");
      return 1;
    }
    if (Is(key, "Clrs") && Is(type, "VlLs")) {
      const bool stops = ReadStops(in, depth + 1, &fill->colourStops,
                                   [&](const char* k, const char* t, PsdGradientStop* stop, int d) {
                                     if (!Is(k, "Clr ") || !Is(t, "Objc")) return 0;
                                     return ReadRgbObject(in, d, stop->value) ? 1 : -1;
                                   });
      return stops ? 1 : -1;
    }
    if (Is(key, "Trns") && Is(type, "VlLs")) {
      const bool stops = ReadStops(in, depth + 1, &fill->opacityStops,
                                   [&](const char* k, const char* t, PsdGradientStop* stop, int) {
                                     if (!Is(k, "Opct") || !Is(t, "UntF")) return 0;
                                     double percent;
                                     if (!ReadUnitFloat(in, &percent)) return -1;
                                     stop->value[0] = std::clamp(percent / 100.0, 0.0, 1.0);
                                     return 1;
                                   });
      return stops ? 1 : -1;
    }
    return 0;
  });
  return read && custom && !fill->colourStops.empty();
}

// Sorts the stops by location; of stops at one location the last given stands.
void OrderStops(std::vector<PsdGradientStop>& stops) {
  std::stable_sort(stops.begin(), stops.end(),
                   [](const PsdGradientStop& a, const PsdGradientStop& b) {
                     return a.location < b.location;
                   });
  std::vector<PsdGradientStop> kept;
  for (const PsdGradientStop& stop : stops) {
    if (!kept.empty() && kept.back().location == stop.location) kept.pop_back();
    kept.push_back(stop);
  }
  stops.swap(kept);
}

// The value of the stops at t (0..1): between the two stops about it, linearly; the end stops'
// values beyond them.
void StopValueAt(const std::vector<PsdGradientStop>& stops, double t, int channels, double* out) {
  size_t next = 0;
  while (next < stops.size() && stops[next].location < t) ++next;
  if (next == 0 || next == stops.size()) {
    const PsdGradientStop& end = stops[next == 0 ? 0 : stops.size() - 1];
    for (int c = 0; c < channels; ++c) out[c] = end.value[c];
    return;
  }
  const PsdGradientStop& a = stops[next - 1];
  const PsdGradientStop& b = stops[next];
  const double span = b.location - a.location;
  const double f = span > 0 ? (t - a.location) / span : 1;
  for (int c = 0; c < channels; ++c) out[c] = a.value[c] + (b.value[c] - a.value[c]) * f;
}

int32_t Fixed824(const uint8_t* p) { return static_cast<int32_t>(LoadBE32(p)); }

void ReadPoint(const uint8_t* p, double point[2]) {
  // Vertical first, then horizontal.
  point[1] = Fixed824(p) / 16777216.0;
  point[0] = Fixed824(p + 4) / 16777216.0;
}

// Where a sub-row crosses an edge of one of the shapes.
struct Crossing {
  double x;
  uint32_t shape;
};

struct Edge {
  double x0, y0, x1, y1;  // y0 < y1
  uint32_t component;     // of the mask's shapes, each filled on its own
};

class EdgeList {
 public:
  bool Reserve(uint64_t count) {
    capacity = count;
    return count == 0 || edges.Allocate(count);
  }
  void Line(double x0, double y0, double x1, double y1, uint32_t component) {
    if (y0 == y1 || count == capacity) return;
    if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
    edges[count++] = {x0, y0, x1, y1, component};
  }
  LArray<Edge> edges;
  uint64_t count = 0;
  uint64_t capacity = 0;
};

int CurveSegments(const double* p0, const double* c1, const double* c2, const double* p3) {
  // The second differences bound how far the flattened curve strays: a tenth of a pixel here.
  const double ax = p0[0] - 2 * c1[0] + c2[0], ay = p0[1] - 2 * c1[1] + c2[1];
  const double bx = c1[0] - 2 * c2[0] + p3[0], by = c1[1] - 2 * c2[1] + p3[1];
  const double dd = std::max(std::hypot(ax, ay), std::hypot(bx, by));
  if (!(dd < 1e12)) return kMostSegmentsPerCurve;
  const int n = static_cast<int>(std::ceil(std::sqrt(dd * 0.75 / 0.1)));
  return std::clamp(n, 1, kMostSegmentsPerCurve);
}

// A gradient's paint at each pixel: its colour and opacity along it, from a table, at the place
// the pixel has in the gradient's box; nothing outside the box.
class GradientPaint {
 public:
  bool Prepare(const PsdFillLayer& fill, const PsdFillBox& box) {
    if (fill.colourStops.empty()) return false;
    ramp.resize(kSteps + 1);
    for (int i = 0; i <= kSteps; ++i) {
      const double t = static_cast<double>(i) / kSteps;
      double rgb[3], opacity = 1;
      StopValueAt(fill.colourStops, t, 3, rgb);
      if (!fill.opacityStops.empty()) StopValueAt(fill.opacityStops, t, 1, &opacity);
      ramp[static_cast<size_t>(i)] =
          uint32_t{ColourByte(rgb[2])} | uint32_t{ColourByte(rgb[1])} << 8 |
          uint32_t{ColourByte(rgb[0])} << 16 | uint32_t{ColourByte(opacity * 255)} << 24;
    }
    x0 = box.left, y0 = box.top;
    boxW = box.right - box.left, boxH = box.bottom - box.top;
    // The length the gradient spans: the box's width when level, its height when upright.
    double turn = std::fmod(fill.angle, 90.0);
    if (turn < 0) turn += 90;
    span = fill.scale * ((90 - turn) / 90 * boxW + turn / 90 * boxH);
    if (!(span > 0) || !std::isfinite(span)) return false;
    const double theta = std::fmod(fill.angle, 360.0) * M_PI / 180;
    cosine = std::cos(theta), sine = std::sin(theta);
    angle = fill.angle;
    style = fill.style;
    reverse = fill.reverse;
    return true;
  }

  // 0xAARRGGBB, straight.
  uint32_t At(int x, int y) const {
    const int i = x - x0, j = y - y0;
    if (i < 0 || j < 0 || i >= boxW || j >= boxH) return 0;
    // Evenly from -size / span at the first pixel to size / span at the last.
    auto along = [this](int k, int size) {
      return size > 1 ? (-1 + 2.0 * k / (size - 1)) * size / span : -size / span;
    };
    const double u = along(i, boxW), v = along(j, boxH);
    double z;
    switch (style) {
      case PsdGradientStyle::kRadial:
        z = std::sqrt(u * u + v * v);
        break;
      case PsdGradientStyle::kReflected:
        z = std::fabs(cosine * u - sine * v);
        break;
      case PsdGradientStyle::kAngle:
        z = std::fmod(std::atan2(v, u) * 180 / M_PI + angle, 360.0) / 360;
        if (z < 0) z += 1;
        break;
      case PsdGradientStyle::kDiamond:
        z = std::fabs(cosine * u - sine * v) + std::fabs(sine * u + cosine * v);
        break;
      default:
        z = 0.5 * (cosine * u - sine * v + 1);
        break;
    }
    // A span that is tiny beside the box makes the positions infinite, and their products with a
    // zero sine or cosine not a number, which would index far outside the table.
    z = std::isnan(z) ? 0.0 : std::clamp(z, 0.0, 1.0);
    if (reverse) z = 1 - z;
    return ramp[static_cast<size_t>(std::lround(z * kSteps))];
  }

 private:
  static constexpr int kSteps = 4096;
  std::vector<uint32_t> ramp;
  int x0 = 0, y0 = 0, boxW = 0, boxH = 0;
  double span = 1, cosine = 1, sine = 0, angle = 0;
  PsdGradientStyle style = PsdGradientStyle::kLinear;
  bool reverse = false;
};

}  // namespace

PsdFillBox PsdVectorMaskBox(const PsdFillLayer& fill, int width, int height) {
  double left = 0, top = 0, right = 1, bottom = 1;
  if (fill.hasMask && fill.knotCount > 0) {
    left = top = 1e300, right = bottom = -1e300;
    for (uint64_t k = 0; k < fill.knotCount; ++k) {
      const double* a = fill.knots[k].anchor;
      left = std::min(left, a[0]), right = std::max(right, a[0]);
      top = std::min(top, a[1]), bottom = std::max(bottom, a[1]);
    }
  }
  auto pixel = [](double f, int size) {
    return static_cast<int>(std::clamp(std::round(f * size), 0.0, static_cast<double>(size)));
  };
  return {pixel(left, width), pixel(top, height), pixel(right, width), pixel(bottom, height)};
}

bool ReadPsdColourOverlay(const uint8_t* data, uint64_t size, PsdColourOverlay* overlay) {
  *overlay = PsdColourOverlay();
  DescriptorReader in(data, size);
  uint32_t count;
  // The effects' own version comes before the descriptor's.
  if (!in.Skip(4) || !in.BeginDescriptor(&count)) return false;
  bool switchedOn = false;
  PsdColourOverlay found;
  for (uint32_t i = 0; i < count; ++i) {
    char key[4], type[4];
    if (!in.Id(key) || !in.Type(type)) return false;
    if (in.LastIdIs("masterFXSwitch") && Is(type, "bool")) {
      uint8_t on;
      if (!in.Byte(&on)) return false;
      switchedOn = on != 0;
      continue;
    }
    if (!Is(key, "SoFi") || !Is(type, "Objc")) {
      if (!in.SkipValue(type, 1)) return false;
      continue;
    }
    char classId[4];
    const bool read = ReadObject(in, 1, classId, [&](const char* k, const char* t) {
      if (Is(k, "enab") && Is(t, "bool")) {
        uint8_t on;
        if (!in.Byte(&on)) return -1;
        found.enabled = on != 0;
        return 1;
      }
      if (Is(k, "Clr ") && Is(t, "Objc")) {
        double rgb[3];
        if (!ReadRgbObject(in, 2, rgb)) return -1;
        found.red = ColourByte(rgb[0]), found.green = ColourByte(rgb[1]);
        found.blue = ColourByte(rgb[2]);
        return 1;
      }
      if (Is(k, "Opct") && Is(t, "UntF")) {
        double percent;
        if (!ReadUnitFloat(in, &percent)) return -1;
        found.opacity = std::clamp(percent / 100.0, 0.0, 1.0);
        return 1;
      }
      if (Is(k, "Md  ") && Is(t, "enum")) {
        char enumType[4], value[4];
        if (!in.Id(enumType) || !in.Id(value)) return -1;
        // Effects name their modes as descriptors do, some in long ids.
        static const struct {
          const char* name;
          PsdBlendMode mode;
        } kModes[] = {{"Mltp", PsdBlendMode::kMultiply},
                      {"Scrn", PsdBlendMode::kScreen},
                      {"Ovrl", PsdBlendMode::kOverlay},
                      {"Drkn", PsdBlendMode::kDarken},
                      {"Lghn", PsdBlendMode::kLighten},
                      {"CDdg", PsdBlendMode::kColourDodge},
                      {"CBrn", PsdBlendMode::kColourBurn},
                      {"linearDodge", PsdBlendMode::kLinearDodge},
                      {"linearBurn", PsdBlendMode::kLinearBurn},
                      {"HrdL", PsdBlendMode::kHardLight},
                      {"SftL", PsdBlendMode::kSoftLight},
                      {"vividLight", PsdBlendMode::kVividLight},
                      {"linearLight", PsdBlendMode::kLinearLight},
                      {"pinLight", PsdBlendMode::kPinLight},
                      {"hardMix", PsdBlendMode::kHardMix},
                      {"Dfrn", PsdBlendMode::kDifference},
                      {"Xclu", PsdBlendMode::kExclusion},
                      {"blendSubtraction", PsdBlendMode::kSubtract},
                      {"blendDivide", PsdBlendMode::kDivide},
                      {"darkerColor", PsdBlendMode::kDarkerColour},
                      {"lighterColor", PsdBlendMode::kLighterColour},
                      {"H   ", PsdBlendMode::kHue},
                      {"Strt", PsdBlendMode::kSaturation},
                      {"Clr ", PsdBlendMode::kColour},
                      {"Lmns", PsdBlendMode::kLuminosity}};
        found.mode = PsdBlendMode::kNormal;
        for (const auto& m : kModes) {
          if (in.LastIdIs(m.name)) found.mode = m.mode;
        }
        return 1;
      }
      return 0;
    });
    if (!read) return false;
  }
  *overlay = found;
  overlay->enabled = found.enabled && switchedOn;
  return true;
}

void ApplyPsdColourOverlay(const PsdColourOverlay& overlay, LImageBuffer& image) {
  uint8_t* pixels = image.GetWritablePixels();
  if (!overlay.enabled || !pixels || image.GetPixelFormat() != PixelFormatBGRA32) return;
  const uint8_t colour[3] = {overlay.blue, overlay.green, overlay.red};
  const float share = static_cast<float>(overlay.opacity);
  const uint64_t stride = image.GetStride();
  const int width = image.GetWidth();
  LParallelBands::Run(
      image.GetHeight(), LParallelBands::MinRowsForBytes(stride), 1, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
          uint8_t* p = pixels + static_cast<uint64_t>(y) * stride;
          for (int x = 0; x < width; ++x, p += 4) {
            float mixed[3];
            MixPsdPixel(overlay.mode, p, colour, mixed);
            for (int c = 0; c < 3; ++c)
              p[c] = static_cast<uint8_t>(
                  std::clamp(p[c] + share * (mixed[c] - p[c]) + 0.5f, 0.0f, 255.0f));
          }
        }
      });
}

bool ReadPsdSolidColour(const uint8_t* data, uint64_t size, PsdFillLayer* fill) {
  DescriptorReader in(data, size);
  uint32_t count;
  if (!in.BeginDescriptor(&count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    char key[4], type[4];
    if (!in.Id(key) || !in.Type(type)) return false;
    if (DescriptorReader::Is(key, "Clr ") && DescriptorReader::Is(type, "Objc")) {
      double rgb[3];
      fill->hasColour = ReadRgbObject(in, 1, rgb);
      fill->red = ColourByte(rgb[0]), fill->green = ColourByte(rgb[1]);
      fill->blue = ColourByte(rgb[2]);
      return fill->hasColour;
    }
    if (!in.SkipValue(type, 1)) return false;
  }
  return false;
}

bool ReadPsdGradientFill(const uint8_t* data, uint64_t size, PsdFillLayer* fill) {
  DescriptorReader in(data, size);
  uint32_t version;
  if (!in.U32(&version) || version != kDescriptorVersion) return false;
  fill->colourStops.clear();
  fill->opacityStops.clear();
  bool gradient = false, styled = false;
  char classId[4];
  const bool read = ReadObject(in, 0, classId, [&](const char* key, const char* type) {
    if (Is(key, "Grad") && Is(type, "Objc")) {
      gradient = ReadGradientObject(in, 1, fill);
      return gradient ? 1 : -1;
    }
    if (Is(key, "Type") && Is(type, "enum")) {
      char enumType[4], value[4];
      if (!in.Id(enumType) || !in.Id(value)) return -1;
      static const struct {
        const char* key;
        PsdGradientStyle style;
      } kStyles[] = {{"Lnr ", PsdGradientStyle::kLinear},
                     {"Rdl ", PsdGradientStyle::kRadial},
                     {"Rflc", PsdGradientStyle::kReflected},
                     {"Angl", PsdGradientStyle::kAngle},
                     {"Dmnd", PsdGradientStyle::kDiamond}};
      for (const auto& s : kStyles) {
        if (Is(value, s.key)) fill->style = s.style, styled = true;
      }
      return styled ? 1 : -1;
    }
    if (Is(key, "Angl") && Is(type, "UntF")) return ReadUnitFloat(in, &fill->angle) ? 1 : -1;
    if (Is(key, "Scl ") && Is(type, "UntF")) {
      double percent;
      if (!ReadUnitFloat(in, &percent) || !(percent > 0)) return -1;
      fill->scale = percent / 100.0;
      return 1;
    }
    if (Is(key, "Rvrs") && Is(type, "bool")) {
      uint8_t on;
      if (!in.Byte(&on)) return -1;
      fill->reverse = on != 0;
      return 1;
    }
    return 0;
  });
  fill->gradient = read && gradient;
  OrderStops(fill->colourStops);
  OrderStops(fill->opacityStops);
  fill->hasColour = fill->gradient;
  return fill->hasColour;
}

bool ReadPsdPatternFill(const uint8_t* data, uint64_t size, PsdFillLayer* fill) {
  DescriptorReader in(data, size);
  uint32_t version;
  if (!in.U32(&version) || version != kDescriptorVersion) return false;
  fill->patternId.clear();
  fill->patternScale = 1;
  fill->patternPhase[0] = fill->patternPhase[1] = 0;
  char classId[4];
  const bool read = ReadObject(in, 0, classId, [&](const char* key, const char* type) {
    if (Is(key, "Ptrn") && Is(type, "Objc")) {
      char patternClass[4];
      const bool named = ReadObject(in, 1, patternClass, [&](const char* k, const char* t) {
        if (!Is(k, "Idnt") || !Is(t, "TEXT")) return 0;
        return in.AsciiText(&fill->patternId) ? 1 : -1;
      });
      return named ? 1 : -1;
    }
    if (Is(key, "Scl ") && Is(type, "UntF")) {
      double percent;
      if (!ReadUnitFloat(in, &percent) || !(percent > 0)) return -1;
      fill->patternScale = percent / 100.0;
      return 1;
    }
    if (in.LastIdIs("phase") && Is(type, "Objc")) {
      // The pattern's origin in the document's pixels, doubles or pixel unit floats.
      char pointClass[4];
      const bool point = ReadObject(in, 1, pointClass, [&](const char* k, const char* t) {
        const int axis = Is(k, "Hrzn") ? 0 : Is(k, "Vrtc") ? 1 : -1;
        if (axis < 0 || !(Is(t, "doub") || Is(t, "UntF"))) return 0;
        double v;
        if (!(Is(t, "doub") ? in.Double(&v) && std::isfinite(v) : ReadUnitFloat(in, &v))) return -1;
        fill->patternPhase[axis] = std::clamp(v, -1e7, 1e7);
        return 1;
      });
      return point ? 1 : -1;
    }
    return 0;
  });
  fill->pattern = read && !fill->patternId.empty();
  fill->gradient = false;
  fill->hasColour = fill->pattern;
  return fill->hasColour;
}

bool ReadPsdShapeContent(const uint8_t* data, uint64_t size, PsdFillLayer* fill) {
  if (size < 4) return false;
  if (memcmp(data, "SoCo", 4) == 0) return ReadPsdSolidColour(data + 4, size - 4, fill);
  if (memcmp(data, "GdFl", 4) == 0) return ReadPsdGradientFill(data + 4, size - 4, fill);
  if (memcmp(data, "PtFl", 4) == 0) return ReadPsdPatternFill(data + 4, size - 4, fill);
  return false;
}

bool ReadPsdShapeFillEnabled(const uint8_t* data, uint64_t size, bool* enabled) {
  DescriptorReader in(data, size);
  uint32_t count;
  if (!in.BeginDescriptor(&count)) return false;
  *enabled = true;
  for (uint32_t i = 0; i < count; ++i) {
    bool fillEnabled;
    char type[4];
    if (!in.IdNamed("fillEnabled", &fillEnabled) || !in.Type(type)) return false;
    if (fillEnabled && DescriptorReader::Is(type, "bool")) {
      uint8_t on;
      if (!in.Byte(&on)) return false;
      *enabled = on != 0;
    } else if (!in.SkipValue(type, 1)) {
      return false;
    }
  }
  return true;
}

bool ReadPsdVectorMask(const uint8_t* data, uint64_t size, PsdFillLayer* fill) {
  fill->hasMask = false;
  fill->knotCount = 0;
  if (size < 8) return false;
  const uint32_t flags = LoadBE32(data + 4);
  // Bit 2 of the flags disables the mask (the fill then covers the layer); bit 1 only says that
  // the mask does not move with the layer.
  if (flags & 4) return true;
  fill->maskInverted = (flags & 1) != 0;
  const uint64_t records = (size - 8) / kPathRecordBytes;
  if (records && !fill->knots.Allocate(records)) return false;
  uint64_t left = 0;  // knots still due to the current subpath
  for (uint64_t r = 0; r < records; ++r) {
    const uint8_t* record = data + 8 + r * kPathRecordBytes;
    const uint16_t selector = LoadBE16(record);
    if (selector == 0 || selector == 3) {
      left = LoadBE16(record + 2);
      if (left) {
        fill->knots[fill->knotCount].startsSubpath = true;
        fill->knots[fill->knotCount].operation = static_cast<int16_t>(LoadBE16(record + 4));
      }
      continue;
    }
    if (selector == 1 || selector == 2 || selector == 4 || selector == 5) {
      if (left == 0) return false;  // a knot outside any subpath
      --left;
      PsdPathKnot& knot = fill->knots[fill->knotCount++];
      ReadPoint(record + 2, knot.before);
      ReadPoint(record + 10, knot.anchor);
      ReadPoint(record + 18, knot.after);
      continue;
    }
    // An initial fill of 1 starts from everything, which the paths then take away.
    if (selector == 8 && LoadBE16(record + 2) == 1) fill->maskInverted = !fill->maskInverted;
    // Fill rule (6) and clipboard (7) records say nothing about the shape.
  }
  fill->hasMask = true;
  return true;
}

namespace {

// The fill in its paint, or (shapeOnly) opaque white inside its mask: the mask's coverage.
bool RenderFill(const PsdFillLayer& fill, bool shapeOnly, const LImageBuffer* pattern, int width,
                int height, const PsdFillBox& box, LProgressHandler* progress, LImageBuffer& out) {
  if ((!fill.hasColour && !shapeOnly) || width <= 0 || height <= 0) return false;
  // A pattern fill without its pattern's pixels has nothing to draw.
  const bool patternPaint = fill.pattern && !shapeOnly;
  if (patternPaint && (!pattern || !pattern->IsValid() ||
                       pattern->GetPixelFormat() != PixelFormatBGRA32 || !(fill.patternScale > 0)))
    return false;
  if (!out.Create(width, height, PixelFormatBGRA32) || !out.GetWritablePixels()) return false;
  uint8_t* pixels = out.GetWritablePixels();
  const uint64_t stride = out.GetStride();
  const uint32_t colour =
      shapeOnly ? 0xFFFFFFu
                : uint32_t{fill.blue} | uint32_t{fill.green} << 8 | uint32_t{fill.red} << 16;
  const bool gradientPaint = fill.gradient && !shapeOnly;
  GradientPaint gradient;
  if (gradientPaint && !gradient.Prepare(fill, box)) return false;
  auto setRow = [&](int y, const float* coverage) {
    uint8_t* row = pixels + static_cast<uint64_t>(y) * stride;
    const bool rowInside = y >= box.top && y < box.bottom;
    for (int x = 0; x < width; ++x, row += 4) {
      if (!rowInside || x < box.left || x >= box.right) {
        memset(row, 0, 4);
        continue;
      }
      float c = coverage ? coverage[x] : 1.0f;
      if (fill.maskInverted && fill.hasMask) c = 1.0f - c;
      c = std::clamp(c, 0.0f, 1.0f);
      uint32_t paint = colour | 0xFF000000u;
      if (gradientPaint) paint = gradient.At(x, y);
      if (patternPaint) {
        // Tiled from the document's corner moved by the phase, at its scale, the nearest
        // pattern pixel.
        // A vanishing scale puts pixels beyond any integer, or beyond any number: those wrap
        // as others do, these take the pattern's first.
        auto tile = [](double at, int64_t size) {
          const double wrapped = std::fmod(std::floor(at), static_cast<double>(size));
          if (!std::isfinite(wrapped)) return int64_t{0};
          return static_cast<int64_t>(wrapped < 0 ? wrapped + static_cast<double>(size) : wrapped);
        };
        const int64_t px =
            tile((x + 0.5 - fill.patternPhase[0]) / fill.patternScale, pattern->GetWidth());
        const int64_t py =
            tile((y + 0.5 - fill.patternPhase[1]) / fill.patternScale, pattern->GetHeight());
        memcpy(&paint,
               pattern->GetPixels() + static_cast<uint64_t>(py) * pattern->GetStride() +
                   static_cast<uint64_t>(px) * 4,
               4);
      }
      const uint32_t alpha = static_cast<uint32_t>(std::lround(c * static_cast<float>(paint >> 24)));
      const uint32_t word = alpha ? (paint & 0xFFFFFFu) | alpha << 24 : 0;
      memcpy(row, &word, 4);
    }
  };
  if (!fill.hasMask) {
    for (int y = 0; y < height; ++y) setRow(y, nullptr);
    return true;
  }

  // The shapes the mask combines: each begins at a subpath whose operation is not -1 (one
  // filled together with the shape before it), and joins what the shapes before it made by its
  // operation. A mask of one shape, or of shapes that each exclude the rest, is filled whole by
  // the even-odd rule.
  std::vector<int> operations;
  for (uint64_t k = 0; k < fill.knotCount; ++k)
    if (fill.knots[k].startsSubpath && (operations.empty() || fill.knots[k].operation != -1))
      operations.push_back(fill.knots[k].operation);
  const bool allExclude =
      std::all_of(operations.begin(), operations.end(), [](int op) { return op == 0; });
  const bool whole =
      allExclude || (operations.size() == 1 && operations[0] != 2 && operations[0] != 3);
  const uint64_t shapes = whole ? 1 : operations.size();
  if (shapes > kMostShapes || (static_cast<uint64_t>(width) + 2) * shapes > kMostShapeCells)
    return false;

  // The subpaths, closed, as line segments in pixels.
  uint64_t segments = 0;
  const double sx = width, sy = height;
  auto forEachCurve = [&](auto&& curve) {
    uint32_t shape = 0;
    for (uint64_t first = 0; first < fill.knotCount;) {
      uint64_t last = first + 1;
      while (last < fill.knotCount && !fill.knots[last].startsSubpath) ++last;
      if (!whole && first > 0 && fill.knots[first].operation != -1) ++shape;
      for (uint64_t k = first; k < last; ++k) {
        const PsdPathKnot& a = fill.knots[k];
        const PsdPathKnot& b = fill.knots[k + 1 < last ? k + 1 : first];
        const double p0[2] = {a.anchor[0] * sx, a.anchor[1] * sy};
        const double c1[2] = {a.after[0] * sx, a.after[1] * sy};
        const double c2[2] = {b.before[0] * sx, b.before[1] * sy};
        const double p3[2] = {b.anchor[0] * sx, b.anchor[1] * sy};
        curve(p0, c1, c2, p3, shape);
      }
      first = last;
    }
  };
  forEachCurve([&](const double* p0, const double* c1, const double* c2, const double* p3,
                   uint32_t) { segments += static_cast<uint64_t>(CurveSegments(p0, c1, c2, p3)); });
  if (segments > kMostSegments) return false;
  EdgeList list;
  if (!list.Reserve(segments)) return false;
  forEachCurve(
      [&](const double* p0, const double* c1, const double* c2, const double* p3, uint32_t shape) {
        const int n = CurveSegments(p0, c1, c2, p3);
        double px = p0[0], py = p0[1];
        for (int i = 1; i <= n; ++i) {
          const double t = static_cast<double>(i) / n, u = 1 - t;
          const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
          const double x = w0 * p0[0] + w1 * c1[0] + w2 * c2[0] + w3 * p3[0];
          const double y = w0 * p0[1] + w1 * c1[1] + w2 * c2[1] + w3 * p3[1];
          if (std::isfinite(x) && std::isfinite(y)) list.Line(px, py, x, y, shape);
          px = x, py = y;
        }
      });
  Edge* edges = list.edges.Get();
  uint64_t crossingWork = 0;
  for (uint64_t i = 0; i < list.count; ++i) {
    const double top = std::max(edges[i].y0, 0.0), bottom = std::min(edges[i].y1, sy);
    if (bottom > top) crossingWork += uint64_t((bottom - top + 1) * kSubRows);
    if (crossingWork > kMostCrossings) return false;
  }
  std::sort(edges, edges + list.count, [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });

  // Per row and shape: coverage whole pixels take from a span (as differences, summed across
  // the row), and what the pixels at its two ends take directly.
  const uint64_t cells = static_cast<uint64_t>(width) + 2;
  LArray<float> direct, steps, combined;
  LArray<Crossing> crossings;
  LArray<uint64_t> active;
  if (!direct.Allocate(cells * shapes) || !steps.Allocate(cells * shapes) ||
      (!whole && !combined.Allocate(cells)) ||
      (list.count && (!crossings.Allocate(list.count) || !active.Allocate(list.count)))) {
    return false;
  }
  uint64_t next = 0, activeCount = 0;
  const float share = 1.0f / kSubRows;
  for (int y = 0; y < height; ++y) {
    if (progress && (y & 63) == 0) {
      if (progress->IsCancelled()) return false;
      progress->SetProgress(static_cast<double>(y) / height);
    }
    std::fill(direct.Get(), direct.Get() + cells * shapes, 0.0f);
    std::fill(steps.Get(), steps.Get() + cells * shapes, 0.0f);
    for (int s = 0; s < kSubRows; ++s) {
      const double sampleY = y + (s + 0.5) / kSubRows;
      while (next < list.count && edges[next].y0 <= sampleY) active[activeCount++] = next++;
      uint64_t found = 0;
      for (uint64_t i = 0; i < activeCount;) {
        const Edge& e = edges[active[i]];
        if (e.y1 <= sampleY) {
          active[i] = active[--activeCount];
          continue;
        }
        if (e.y0 <= sampleY)
          crossings[found++] = {e.x0 + (sampleY - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0),
                                e.component};
        ++i;
      }
      std::sort(crossings.Get(), crossings.Get() + found, [](const Crossing& a, const Crossing& b) {
        return a.shape != b.shape ? a.shape < b.shape : a.x < b.x;
      });
      // Even-odd within a shape: its nested subpaths cut holes in it.
      for (uint64_t i = 0; i + 1 < found;) {
        // A shape's odd crossing count leaves its last crossing closing nothing.
        if (crossings[i].shape != crossings[i + 1].shape) {
          ++i;
          continue;
        }
        float* shapeDirect = direct.Get() + cells * crossings[i].shape;
        float* shapeSteps = steps.Get() + cells * crossings[i].shape;
        const double a = std::clamp(crossings[i].x, 0.0, sx);
        const double b = std::clamp(crossings[i + 1].x, 0.0, sx);
        i += 2;
        if (b <= a) continue;
        const int ia = static_cast<int>(a), ib = static_cast<int>(b);
        if (ia == ib) {
          shapeDirect[ia] += static_cast<float>(b - a) * share;
          continue;
        }
        shapeDirect[ia] += static_cast<float>(ia + 1 - a) * share;
        shapeSteps[ia + 1] += share;
        shapeSteps[ib] -= share;
        shapeDirect[ib] += static_cast<float>(b - ib) * share;
      }
    }
    for (uint64_t shape = 0; shape < shapes; ++shape) {
      float* shapeDirect = direct.Get() + cells * shape;
      const float* shapeSteps = steps.Get() + cells * shape;
      float run = 0;
      for (int x = 0; x < width; ++x) {
        run += shapeSteps[x];
        shapeDirect[x] = std::clamp(shapeDirect[x] + run, 0.0f, 1.0f);
      }
    }
    if (whole) {
      setRow(y, direct.Get());
      continue;
    }
    // The shapes joined in order, from nothing: a first shape that subtracts or intersects
    // starts from everything.
    float* m = combined.Get();
    std::fill(m, m + width, 0.0f);
    for (uint64_t shape = 0; shape < shapes; ++shape) {
      const float* p = direct.Get() + cells * shape;
      const int op = operations[shape];
      if (shape == 0 && (op == 2 || op == 3))
        for (int x = 0; x < width; ++x) m[x] = 1 - m[x];
      for (int x = 0; x < width; ++x) {
        if (op == 0)
          m[x] = m[x] + p[x] - 2 * m[x] * p[x];
        else if (op == 1)
          m[x] = m[x] + p[x] - m[x] * p[x];
        else if (op == 2)
          m[x] = std::max(0.0f, m[x] - p[x]);
        else if (op == 3)
          m[x] *= p[x];
      }
    }
    setRow(y, m);
  }
  return true;
}

}  // namespace

bool RenderPsdFillLayer(const PsdFillLayer& fill, int width, int height, const PsdFillBox& box,
                        LProgressHandler* progress, LImageBuffer& out,
                        const LImageBuffer* pattern) {
  return RenderFill(fill, false, pattern, width, height, box, progress, out);
}

bool RenderPsdVectorMask(const PsdFillLayer& fill, int width, int height,
                         LProgressHandler* progress, LImageBuffer& out) {
  return fill.hasMask &&
         RenderFill(fill, true, nullptr, width, height, {0, 0, width, height}, progress, out);
}
