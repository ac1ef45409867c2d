/*
 * Builds colour spaces from PDF objects and converts their colours to RGB. Create picks a class
 * from the family name, and that class's constructor reads the parameter array; Indexed, ICCBased,
 * Separation and DeviceN come back into Create through CreateFromObject for their base or
 * alternate space. A constructor that meets bad parameters returns early and leaves an object with
 * defaults or one that paints black. GetRGB converts one colour to 16-bit channels, ConvertLevels
 * turns runs of 8-bit samples into packed RGB, and GetDefaultDecode gives the low end and width
 * for mapping raw samples. Nested spaces are reference counted.
 */
#include "pdf/colour/LPDFColorSpace.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/threads/LMemory.h"
#include "pdf/colour/LICCTransform.h"
#include "pdf/colour/LPDFFunction.h"
#include "pdf/colour/LPDFPattern.h"
#include "pdf/core/LPDFValues.h"

namespace {

// Spaces nest (an Indexed base, an alternate, a Pattern's underlying space); a space that names
// itself through a reference stops here.
constexpr int kMaxNesting = 8;
// Counted per thread, so spaces being built on different threads do not use up each other's
// nesting allowance.
thread_local int createDepth = 0;

// Counts one level for as long as it lives, so each return path out of Create gives the level
// back. The count goes up before TooDeep is asked: eight nested calls pass and the ninth fails.
struct DepthGuard {
  DepthGuard() { ++createDepth; }
  ~DepthGuard() { --createDepth; }
  bool TooDeep() const { return createDepth > kMaxNesting; }
};

// The dictionary in element 1 of a parameter array (a reference resolved into keep).
LPDFDictionary* ParameterDictionary(LPDFArray* array, LPDFHolder<LPDFObject>& keep) {
  // The returned dictionary may be held only by keep, so keep has to outlive each use of the
  // result.
  if (!array || array->GetCount() < 2) return nullptr;
  return AsPDFDictionary(ResolvePDFValue(array->GetAtNoRef(1), keep));
}

// Exactly count numbers from the array under key into out; nothing changes otherwise.
bool ReadExactNumbers(LPDFDictionary* dict, const char* key, double* out, uint64_t count) {
  // The count must not exceed 9, the size of the local buffer; the largest request here is the
  // nine-number Matrix.
  LPDFHolder<LPDFObject> keep;
  LPDFArray* a = AsPDFArray(ResolvePDFValue(dict->GetNoRef(key), keep));
  if (!a || a->GetCount() != count) return false;
  double values[9];
  for (uint64_t i = 0; i < count; ++i) {
    if (!ReadPDFNumber(a->GetAtNoRef(static_cast<int64_t>(i)), &values[i])) return false;
  }
  // Copying waits until each element has been read as a number, so one bad element leaves the
  // caller's defaults whole instead of half replaced.
  for (uint64_t i = 0; i < count; ++i) out[i] = values[i];
  return true;
}

// The in and out arrays must be different: out[0] is written before rows 1 and 2 read in[0].
void MultiplyMatrix(const double m[3][3], const double in[3], double out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2];
}

// The Bradford matrix takes XYZ to cone responses, the space in which white points are adapted.
constexpr double kBradford[3][3] = {
    {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
// Inverse of kBradford, rounded to seven decimals, so a trip there and back is close but not
// exact.
constexpr double kInverseBradford[3][3] = {{0.9869929, -0.1470543, 0.1599627},
                                           {0.4323053, 0.5183603, 0.0492912},
                                           {-0.0085287, 0.0400428, 0.9684867}};
// Takes XYZ relative to D65 white to linear sRGB; the transfer curve is applied afterwards in
// StoreLinearRGB.
constexpr double kXYZToSRGB[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                                     {-0.969266, 1.8760108, 0.041556},
                                     {0.0556434, -0.2040259, 1.0572252}};
// Lab goes to sRGB (from D50 through the Bradford adaptation), and colours outside sRGB are
// clipped there, as other readers show them: a wider space shown as sRGB washes them out.
constexpr double kLabD50[3][3] = {{3.1338561, -1.6168667, -0.4906146},
                                  {-0.9787684, 1.9161415, 0.033454},
                                  {0.0719453, -0.2289914, 1.4052427}};
constexpr const double (&kLabD65)[3][3] = kXYZToSRGB;

// Turns an L* lightness into relative luminance, mirrored for negative input. The two branches
// meet at 8: the cube gives (24/116)^3 = 0.008856, and the straight part gives 8 * 0.008856 / 8,
// the same value.
double DecodeL(double v) {
  if (v < 0) return -DecodeL(-v);
  if (v > 8) {
    const double t = (v + 16) / 116;
    return t * t * t;
  }
  return v * 0.008856451679035631 / 8;
}

// Linear light to the sRGB curve. Negative input takes the straight branch and so never reaches
// pow with a negative base; it stays negative until PDFChannelFromUnit clips it to 0.
double SRGBTransfer(double v) {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Out-of-gamut values are clipped one channel at a time, after the transfer curve has been
// applied.
void StoreLinearRGB(LRGBColor& out, const double rgb[3]) {
  out.red = PDFChannelFromUnit(SRGBTransfer(rgb[0]));
  out.green = PDFChannelFromUnit(SRGBTransfer(rgb[1]));
  out.blue = PDFChannelFromUnit(SRGBTransfer(rgb[2]));
}

void Black(LRGBColor& out) { out.red = out.green = out.blue = 0; }

// Fractions are dropped, not rounded: 127.9 becomes 127. NaN is caught first because it fails both
// comparisons and converting it to an integer is undefined.
int16_t ClampLevel(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The alternate space of Separation and DeviceN (a failure leaves none).
LPDFColorSpace* CreateElementSpace(LPDFArray* array, int64_t index) {
  // CreateFromObject may release the element and put the resolved object in its place, so the
  // release afterwards goes through the same variable and drops whichever object it now holds.
  LPDFObject* element = array->GetAt(index);
  LPDFColorSpace* space = LPDFColorSpace::CreateFromObject(&element);
  ReleaseRef(&element);
  if (space) TakeFirstRef(space);
  return space;
}

}  // namespace

uint16_t PDFChannelFromUnit(double v) {
  if (std::isnan(v)) return 0;
  if (v < 0) v = 0;
  if (v > 1) v = 1;
  return static_cast<uint16_t>(static_cast<int>(v * 255) << 8);
}

// ---------------------------------------------------------------------------------------------
// Base

int LPDFColorSpace::GetDefaultDecode(double* lows, double* ranges, int) const {
  // Writes at most kMaxComponents entries but returns the full component count, so a caller must
  // not take the result as the number of entries filled.
  const int count = GetComponentCount();
  for (int i = 0; i < count && i < LPDFColor::kMaxComponents; ++i) {
    lows[i] = 0;
    ranges[i] = 1.0;
  }
  return count;
}

void LPDFColorSpace::ConvertLevels(const uint8_t* levels, uint64_t pixels, uint8_t* rgb) const {
  // The clamped count is also the stride through the levels, so it must be at least 1 for the
  // input to advance and must fit the components array.
  int count = GetComponentCount();
  if (count < 1) count = 1;
  if (count > LPDFColor::kMaxComponents) count = LPDFColor::kMaxComponents;
  LPDFColor colour;
  LRGBColor out;
  for (uint64_t p = 0; p < pixels; ++p, levels += count, rgb += 3) {
    // Bytes go in as components without any decoding; a subclass that has a quicker route for
    // whole runs overrides this method.
    for (int i = 0; i < count; ++i) colour.components[i] = levels[i];
    GetRGB(out, colour);
    rgb[0] = static_cast<uint8_t>(out.red >> 8);
    rgb[1] = static_cast<uint8_t>(out.green >> 8);
    rgb[2] = static_cast<uint8_t>(out.blue >> 8);
  }
}

// These are the names Create accepts without a parameter array; the comparison is exact and
// case-sensitive, and a null name is not a device name.
bool LPDFColorSpace::IsDeviceName(const char* name) {
  if (!name) return false;
  for (const char* known : {"DeviceGray", "G", "DeviceRGB", "RGB", "DeviceCMYK", "CMYK", "Pattern"}) {
    if (strcmp(name, known) == 0) return true;
  }
  return false;
}

LPDFColorSpace* LPDFColorSpace::CreateFromObject(LPDFObject** object) {
  if (!object || !*object) return nullptr;
  if ((*object)->GetKind() == kPDFKindReference) {
    const auto* reference = static_cast<LPDFReference*>(*object);
    // An array is tried first because most families are written as arrays; ResolveWord is the
    // second try for a reference that leads to something else.
    LPDFObject* resolved = reference->ResolveArray();
    if (!resolved) resolved = reference->ResolveWord();
    if (!resolved) return nullptr;
    // The caller's pointer is changed here: its reference on the old object is released and it
    // holds one on the resolved object instead. A caller with a borrowed pointer must therefore
    // add a reference before the call.
    TakeFirstRef(resolved);
    ReleaseRef(object);
    *object = resolved;
  }
  return Create(*object);
}

LPDFColorSpace* LPDFColorSpace::Create(LPDFObject* object) {
  if (!object) return nullptr;
  // The guard sits in Create because nested spaces reach this point through CreateFromObject, so a
  // space that contains itself ends in a null result instead of endless recursion.
  DepthGuard guard;
  if (guard.TooDeep()) return nullptr;
  LPDFHolder<LPDFObject> keep;
  if (object->GetKind() == kPDFKindReference) {
    // The holder keeps the resolved array alive until the function returns, since the constructors
    // below still read from it.
    keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(object)->ResolveArray());
    object = keep.Get();
    if (!object) return nullptr;
  }
  // Zero-filled so that an array whose first element is not a name leaves the family empty, which
  // is refused below.
  char family[260] = {0};
  LPDFArray* array = nullptr;
  if (object->GetKind() == kPDFKindName) {
    snprintf(family, 128, "%s", static_cast<LPDFString*>(object)->GetText());
  } else if (object->GetKind() == kPDFKindString) {
    LByteBuffer bytes;
    static_cast<LPDFString*>(object)->GetBytes(bytes);
    if (bytes.data.Get()) snprintf(family, 260, "%s", reinterpret_cast<char*>(bytes.data.Get()));
  } else if (object->GetKind() == kPDFKindArray) {
    array = static_cast<LPDFArray*>(object);
    // This holder ends with the branch, which is why the name is copied into family instead of
    // being kept as a pointer.
    LPDFHolder<LPDFObject> keepFirst;
    LPDFObject* first = ResolvePDFValue(array->GetAtNoRef(0), keepFirst);
    if (first && first->GetKind() == kPDFKindName)
      snprintf(family, 128, "%s", static_cast<LPDFString*>(first)->GetText());
  } else {
    return nullptr;
  }
  if (!family[0]) return nullptr;
  auto is = [&](const char* name) { return strcmp(family, name) == 0; };
  // Spaces are returned before anyone has taken a reference; the callers here that keep one call
  // TakeFirstRef on it. When memory runs out the result is null, as for an unknown family.
  if (is("DeviceGray") || is("G")) return new (std::nothrow) LPDFDeviceGrayColorSpace;
  if (is("DeviceRGB") || is("RGB")) return new (std::nothrow) LPDFDeviceRGBColorSpace;
  if (is("DeviceCMYK") || is("CMYK")) return new (std::nothrow) LPDFDeviceCMYKColorSpace;
  if (is("Pattern")) {
    auto* pattern = new (std::nothrow) LPDFPattern;
    if (pattern && array && array->GetCount() > 1) {
      LPDFObject* element = array->GetAt(1);
      LPDFColorSpace* under = CreateFromObject(&element);
      ReleaseRef(&element);
      // An underlying space that cannot be built does not fail the pattern, which is then returned
      // without one.
      if (under) {
        TakeFirstRef(under);
        pattern->underlying = under;
      }
    }
    return pattern;
  }
  // The families from here on take their parameters from the array, so a bare name is not enough
  // for them.
  if (!array) return nullptr;
  if (is("CalGray")) return new (std::nothrow) LPDFCalGrayColorSpace(array);
  if (is("CalRGB")) return new (std::nothrow) LPDFCalRGBColorSpace(array);
  if (is("Lab")) return new (std::nothrow) LPDFLabColorSpace(array);
  if (is("ICCBased")) return new (std::nothrow) LPDFICCBasedColorSpace(array);
  if (is("Indexed") || is("I")) return new (std::nothrow) LPDFIndexedColorSpace(array);
  if (is("Separation")) return new (std::nothrow) LPDFSeparationColorSpace(array);
  if (is("DeviceN")) return new (std::nothrow) LPDFDeviceNColorSpace(array);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Device spaces

void LPDFDeviceGrayColorSpace::GetRGB(LRGBColor& out, const LPDFColor& colour) const {
  out.red = out.green = out.blue = PDFChannelFromLevel(colour.components[0]);
}

void LPDFDeviceGrayColorSpace::ConvertLevels(const uint8_t* levels, uint64_t pixels,
                                             uint8_t* rgb) const {
  for (uint64_t p = 0; p < pixels; ++p, rgb += 3) rgb[0] = rgb[1] = rgb[2] = levels[p];
}

void LPDFDeviceRGBColorSpace::GetRGB(LRGBColor& out, const LPDFColor& colour) const {
  out.red = PDFChannelFromLevel(colour.components[0]);
  out.green = PDFChannelFromLevel(colour.components[1]);
  out.blue = PDFChannelFromLevel(colour.components[2]);
}

void LPDFDeviceRGBColorSpace::ConvertLevels(const uint8_t* levels, uint64_t pixels,
                                            uint8_t* rgb) const {
  // Device RGB samples already have the output layout, three bytes a pixel, so they are copied as
  // they are.
  memcpy(rgb, levels, pixels * 3);
}

void LPDFDeviceCMYKColorSpace::ConvertUnit(double c, double m, double y, double k,
                                           double rgb[3]) {
  // The corner colours, in the order of the bits C M Y K (C the most significant).
  static constexpr double kCorners[16][3] = {
      {1, 1, 1},                {0.1373, 0.1216, 0.1255}, {1, 0.949, 0},
      {0.1098, 0.102, 0},       {0.9255, 0, 0.549},       {0.1412, 0, 0},
      {0.9294, 0.1098, 0.1412}, {0.1333, 0, 0},           {0, 0.6784, 0.9373},
      {0, 0.0588, 0.1412},      {0, 0.651, 0.3137},       {0, 0.0745, 0},
      {0.1804, 0.1922, 0.5725}, {0, 0, 0.0078},           {0.2118, 0.2119, 0.2235},
      {0, 0, 0}};
  // Each pair holds the weight for ink absent and ink present, indexed by the corner's bit. Inputs
  // have to lie in 0 to 1, which both callers ensure; outside that range weights would turn
  // negative.
  const double wc[2] = {1 - c, c}, wm[2] = {1 - m, m}, wy[2] = {1 - y, y}, wk[2] = {1 - k, k};
  double r = 0, g = 0, b = 0;
  for (int corner = 0; corner < 16; ++corner) {
    // Interpolates between the 16 corners, with weights that add up to 1. Full cyan alone gives
    // corner 8 (binary 1000) weight 1, hence 0, 0.6784, 0.9373. Black at 0.5 alone splits evenly
    // between corners 0 and 1, so red is (1 + 0.1373) / 2 = 0.5687.
    const double w =
        wc[corner >> 3 & 1] * wm[corner >> 2 & 1] * wy[corner >> 1 & 1] * wk[corner & 1];
    r += w * kCorners[corner][0];
    g += w * kCorners[corner][1];
    b += w * kCorners[corner][2];
  }
  rgb[0] = r;
  rgb[1] = g;
  rgb[2] = b;
}

void LPDFDeviceCMYKColorSpace::GetRGB(LRGBColor& out, const LPDFColor& colour) const {
  double rgb[3];
  const int16_t* c = colour.components;
  // Components are signed 16-bit values, so they are clamped to 0 to 255 before scaling to keep
  // the corner weights valid.
  auto unit = [](int16_t level) { return (level < 0 ? 0 : level > 255 ? 255 : level) / 255.0; };
  ConvertUnit(unit(c[0]), unit(c[1]), unit(c[2]), unit(c[3]), rgb);
  out.red = PDFChannelFromUnit(rgb[0]);
  out.green = PDFChannelFromUnit(rgb[1]);
  out.blue = PDFChannelFromUnit(rgb[2]);
}

void LPDFDeviceCMYKColorSpace::ConvertLevels(const uint8_t* levels, uint64_t pixels,
                                             uint8_t* rgb) const {
  // Runs of one colour are common in CMYK artwork: the last conversion is reused.
  uint32_t last = 0;
  // White is what four zero levels convert to, so it matches the starting key of 0; a first pixel
  // without ink is right without a conversion.
  uint8_t lastRGB[3] = {255, 255, 255};
  for (uint64_t p = 0; p < pixels; ++p, levels += 4, rgb += 3) {
    uint32_t key;
    // The four bytes are copied because levels need not be aligned for a 32-bit read. The key is
    // only compared for equality, so byte order does not matter.
    memcpy(&key, levels, 4);
    if (key != last) {
      double out[3];
      ConvertUnit(levels[0] / 255.0, levels[1] / 255.0, levels[2] / 255.0, levels[3] / 255.0,
                  out);
      for (int i = 0; i < 3; ++i) lastRGB[i] = static_cast<uint8_t>(PDFChannelFromUnit(out[i]) >> 8);
      last = key;
    }
    rgb[0] = lastRGB[0];
    rgb[1] = lastRGB[1];
    rgb[2] = lastRGB[2];
  }
}

// ---------------------------------------------------------------------------------------------
// Calibrated spaces

LPDFCalGrayColorSpace::LPDFCalGrayColorSpace(LPDFArray* array, int32_t familyCode)
    : LPDFColorSpace(familyCode) {
  // Runs for CalRGB and Lab too, which derive from this class and rely on it for the white and
  // black points. Entries that are absent or malformed keep their defaults.
  LPDFHolder<LPDFObject> keep;
  LPDFDictionary* dict = ParameterDictionary(array, keep);
  if (!dict) return;
  ReadExactNumbers(dict, "WhitePoint", whitePoint, 3);
  ReadExactNumbers(dict, "BlackPoint", blackPoint, 3);
  LPDFObject* g = dict->GetNoRef("Gamma");
  // An array here is the per-channel form, which the CalRGB constructor reads into gammaRGB.
  if (g && g->GetKind() != kPDFKindArray) ReadPDFNumber(g, &gamma);
}

void LPDFCalGrayColorSpace::GetRGB(LRGBColor& out, const LPDFColor& colour) const {
  out.red = out.green = out.blue = PDFChannelFromLevel(colour.components[0]);
}

LPDFCalRGBColorSpace::LPDFCalRGBColorSpace(LPDFArray* array, int32_t familyCode)
    : LPDFCalGrayColorSpace(array, familyCode) {
  LPDFHolder<LPDFObject> keep;
  LPDFDictionary* dict = ParameterDictionary(array, keep);
  if (!dict) return;
  // Gamma and Matrix are read independently, so a bad one keeps its default without affecting the
  // other.
  ReadExactNumbers(dict, "Gamma", gammaRGB, 3);
  ReadExactNumbers(dict, "Matrix", matrix, 9);
}

void LPDFCalRGBColorSpace::CompensateBlackPoint(double xyz[3]) const {
  for (int i = 0; i < 3; ++i) {
    // The scale and offset form a straight line that keeps 1 at 1 and takes DecodeL(blackPoint[i])
    // to 0. A black point of 0 gives s = 1 and changes nothing.
    const double s = 1 / (1 - DecodeL(blackPoint[i]));
    xyz[i] = (1 - s) + s * xyz[i];
  }
}

void LPDFCalRGBColorSpace::GetRGB(LRGBColor& out, const LPDFColor& colour) const {
  double abc[3];
  for (int i = 0; i < 3; ++i) {
    const int16_t level = colour.components[i];
    // Clamping comes before pow because a negative base with a fractional exponent gives NaN. With
    // gamma 2.2, level 128 becomes 0.502^2.2, about 0.22.
    abc[i] = std::pow((level < 0 ? 0 : level > 255 ? 255 : level) / 255.0, gammaRGB[i]);
  }
  // Matrix in PDF order: XA YA ZA XB YB ZB XC YC ZC.
  double xyz[3];
  for (int r = 0; r < 3; ++r)
    xyz[r] = matrix[r] * abc[0] + matrix[3 + r] * abc[1] + matrix[6 + r] * abc[2];
  double lms[3];
  MultiplyMatrix(kBradford, xyz, lms);
  for (int i = 0; i < 3; ++i) lms[i] /= whitePoint[i];
  MultiplyMatrix(kInverseBradford, lms, xyz);
  CompensateBlackPoint(xyz);
  MultiplyMatrix(kBradford, xyz, lms);
  lms[0] *= 0.95047;
  lms[2] *= 1.08883;
  MultiplyMatrix(kInverseBradford, lms, xyz);
  double rgb[3];
  MultiplyMatrix(kXYZToSRGB, xyz, rgb);
  StoreLinearRGB(out, rgb);
}

LPDFLabColorSpace::LPDFLabColorSpace(LPDFArray* array)
    : LPDFCalRGBColorSpace(array, kPDFFamilyLab) {
  LPDFHolder<LPDFObject> keep;
  LPDFDictionary* dict = ParameterDictionary(array, keep);
  if (!dict) return;
  double r[4];
  // The array runs a minimum, a maximum, b minimum, b maximum, and it is taken whole or not at
  // all.
  if (ReadExactNumbers(dict, "Range", r, 4)) {
    aRange[0] = r[0];
    aRange[1] = r[1];
    bRange[0] = r[2];
    bRange[1] = r[3];
  }
}

int LPDFLabColorSpace::GetDefaultDecode(double* lows, double* ranges, int) const {
  // L* spans 0 to 100, while a* and b* span their Range. Both arrays need room for three entries.
  lows[0] = 0;
  ranges[0] = 100;
  lows[1] = aRange[0];
  ranges[1] = aRange[1] - aRange[0];
  lows[2] = bRange[0];
  ranges[2] = bRange[1] - bRange[0];
  return 3;
}

void LPDFLabColorSpace::GetRGB(LRGBColor& out, const LPDFColor& colour) const {
  // Components are L*, a* and b* themselves, not 0 to 255 levels, so a* and b* may be negative.
  // ConvertThroughTint and GetEntry make the same exception for a Lab space.
  const double l = colour.components[0];
  double a = colour.components[1], b = colour.components[2];
  // L* is held to 0 to 100: 50 gives 66/116 = 0.569, and zero or less gives 16/116.
  const double fy = l > 0 ? ((l < 100 ? l : 100) + 16) / 116 : 16.0 / 116;
  if (a < aRange[0]) a = aRange[0];
  if (a > aRange[1]) a = aRange[1];
  if (b < bRange[0]) b = bRange[0];
  if (b > bRange[1]) b = bRange[1];
  const double fx = fy + a / 500, fz = fy - b / 200;
  // Inverse of the CIE Lab curve. Its branches meet at 6/29, where both give 0.008856, and 4/29
  // (the same as 16/116) gives 0, so L* = a* = b* = 0 yields zero XYZ before the black point step.
  auto g = [](double t) { return t >= 6.0 / 29 ? t * t * t : (t - 4.0 / 29) * 108.0 / 841; };
  double xyz[3] = {whitePoint[0] * g(fx), whitePoint[1] * g(fy), whitePoint[2] * g(fz)};
  CompensateBlackPoint(xyz);
  const double xw = whitePoint[0], zw = whitePoint[2];
  const double(*m)[3] = nullptr;
  // The matrix is chosen by the white point's X and Z within 0.009, D50 first and then D65. The X
  // windows overlap, as the two whites differ by only 0.01375 there, so it is Z that tells them
  // apart. A white point near neither has no matrix and paints black.
  if (std::fabs(xw - 0.96422) < 0.009 && std::fabs(zw - 0.82521) < 0.009)
    m = kLabD50;
  else if (std::fabs(xw - 0.95047) < 0.009 && std::fabs(zw - 1.08883) < 0.009)
    m = kLabD65;
  if (!m) {
    Black(out);
    return;
  }
  double rgb[3];
  MultiplyMatrix(m, xyz, rgb);
  StoreLinearRGB(out, rgb);
}

// ---------------------------------------------------------------------------------------------
// ICC-based

namespace {

// The component count of an ICC profile's data colour space (its header's signature), 0 for
// any other space.
int ProfileComponentCount(const uint8_t* signature) {
  // The signature is four bytes with no terminator, hence memcmp, and the space after RGB is part
  // of it.
  if (memcmp(signature, "GRAY", 4) == 0) return 1;
  if (memcmp(signature, "RGB ", 4) == 0) return 3;
  if (memcmp(signature, "CMYK", 4) == 0) return 4;
  return 0;
}

}  // namespace

LPDFICCBasedColorSpace::LPDFICCBasedColorSpace(LPDFArray* array)
    : LPDFColorSpace(kPDFFamilyICCBased) {
  if (array->GetCount() < 2) return;
  LPDFObject* element = array->GetAtNoRef(1);
  LPDFHolder<LPDFObject> keep;
  if (element && element->GetKind() == kPDFKindReference) {
    // The holder keeps the loaded stream alive while its dictionary and profile bytes are used
    // below.
    keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(element)->LoadStream());
    element = keep.Get();
  }
  LPDFStream* stream = AsPDFStream(element);
  if (!stream || !stream->dictionary) return;
  LPDFDictionary* dict = stream->dictionary;
  const uint8_t* profile = nullptr;
  uint64_t length = 0;
  // An unreadable profile counts as an empty one: no transform is made and the alternate does the
  // converting.
  if (!GetPDFStreamBytes(stream, &profile, &length)) length = 0;
  int components = 0;
  if (!dict->GetInt("N", &components) || (components != 1 && components != 3 && components != 4)) {
    // Producers that leave N out are read by the profile's own colour space, as a peer reads
    // them, or else by the alternate's component count.
    components = length >= 20 ? ProfileComponentCount(profile + 16) : 0;
  }
  n = components;
  if (dict->HasKey("Alternate")) {
    LPDFObject* value = dict->GetNoRef("Alternate");
    if (value) {
      // The dictionary lends this pointer, and CreateFromObject may release what it is given; the
      // added reference keeps the dictionary's own one intact.
      AddRef(value);
      LPDFColorSpace* space = CreateFromObject(&value);
      ReleaseRef(&value);
      if (space) {
        TakeFirstRef(space);
        alternate = space;
      }
    }
  }
  // The alternate decides only when neither N nor the profile did. An alternate with three
  // components gives 3; one with two, or more than four, is not used and n becomes 1.
  if (n == 0)
    n = alternate && alternate->GetComponentCount() <= 4 && alternate->GetComponentCount() != 2
            ? alternate->GetComponentCount()
            : 1;
  // A profile without a usable alternate still converts like the device space of its
  // component count when the colour-management component cannot help; black would lose the
  // image entirely.
  if (!alternate || alternate->GetComponentCount() != n) {
    ReleaseRef(&alternate);
    LPDFColorSpace* device = n == 3   ? static_cast<LPDFColorSpace*>(new (std::nothrow)
                                                                      LPDFDeviceRGBColorSpace)
                             : n == 4 ? static_cast<LPDFColorSpace*>(new (std::nothrow)
                                                                      LPDFDeviceCMYKColorSpace)
                                      : static_cast<LPDFColorSpace*>(new (std::nothrow)
                                                                      LPDFDeviceGrayColorSpace);
    if (device) {
      TakeFirstRef(device);
      alternate = device;
    }
  }
  double r[8];
  // The array must hold a minimum and maximum for each component, 2 * n numbers; n is at most 4,
  // so they fit in r.
  if (ReadExactNumbers(dict, "Range", r, 2 * static_cast<uint64_t>(n))) {
    for (int i = 0; i < 2 * n; ++i) ranges[i] = r[i];
  }
  if (length > 0) {
    transform = new (std::nothrow) LICCTransform(profile, length, n);
  }
}

LPDFICCBasedColorSpace::~LPDFICCBasedColorSpace() {
  // The transform is owned outright and deleted, while the alternate is reference counted and only
  // released.
  delete transform;
  ReleaseRef(&alternate);
}

// A transform object may exist and still be unusable, so conversions ask here instead of testing
// the pointer.
bool LPDFICCBasedColorSpace::HasTransform() const { return transform && transform->IsValid(); }

void LPDFICCBasedColorSpace::GetRGB(LRGBColor& out, const LPDFColor& colour) const {
  if (HasTransform()) {
    // The transform takes 8-bit levels, so components are clamped and truncated first, and its
    // bytes go back into the high half of the channels.
    uint8_t in[4] = {0, 0, 0, 0}, rgb[3];
    for (int i = 0; i < n && i < 4; ++i) in[i] = static_cast<uint8_t>(ClampLevel(colour.components[i]));
    transform->Convert(in, rgb, 1);
    out.red = static_cast<uint16_t>(rgb[0] << 8);
    out.green = static_cast<uint16_t>(rgb[1] << 8);
    out.blue = static_cast<uint16_t>(rgb[2] << 8);
  } else if (alternate) {
    alternate->GetRGB(out, colour);
  } else {
    Black(out);
  }
}

void LPDFICCBasedColorSpace::ConvertLevels(const uint8_t* levels, uint64_t pixels,
                                           uint8_t* rgb) const {
  // The whole run goes to the transform in one call. Its Convert takes the output before the pixel
  // count, the reverse of ConvertLevels.
  if (HasTransform())
    transform->Convert(levels, rgb, pixels);
  else if (alternate)
    alternate->ConvertLevels(levels, pixels, rgb);
  else
    memset(rgb, 0, pixels * 3);
}

int LPDFICCBasedColorSpace::GetDefaultDecode(double* lows, double* widths, int) const {
  // The ranges array holds minimum and maximum pairs: component 1 takes entries 2 and 3.
  for (int i = 0; i < n; ++i) {
    lows[i] = ranges[2 * i];
    widths[i] = ranges[2 * i + 1] - ranges[2 * i];
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// Indexed

LPDFIndexedColorSpace::LPDFIndexedColorSpace(LPDFArray* array)
    : LPDFColorSpace(kPDFFamilyIndexed) {
  // Each early return below leaves lookup null, which GetRGB takes as the sign to paint black.
  if (array->GetCount() != 4) return;
  base = CreateElementSpace(array, 1);
  if (!base) return;
  LPDFHolder<LPDFObject> keepHival;
  LPDFObject* h = ResolvePDFValue(array->GetAtNoRef(2), keepHival);
  if (!h || h->GetKind() != kPDFKindInteger) return;
  hival = static_cast<LPDFInteger*>(h)->value;
  if (hival < 0 || hival > 255) return;
  const int components = base->GetComponentCount();
  if (components < 1 || components > LPDFColor::kMaxComponents) return;
  // The highest index is inclusive, so there are hival + 1 rows: 255 with a three-component base
  // needs 256 * 3 = 768 bytes.
  const uint64_t size = static_cast<uint64_t>(hival + 1) * components;
  LPDFObject* value = array->GetAtNoRef(3);
  LPDFHolder<LPDFObject> keep;
  if (value && value->GetKind() == kPDFKindReference) {
    const auto* reference = static_cast<LPDFReference*>(value);
    // The table may be a stream or a string; the stream is tried first and ResolveWord covers the
    // string.
    keep = LPDFHolder<LPDFObject>(reference->LoadStream());
    if (!keep) keep = LPDFHolder<LPDFObject>(reference->ResolveWord());
    value = keep.Get();
  }
  if (!value) return;
  if (LPDFStream* stream = AsPDFStream(value)) {
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    if (!GetPDFStreamBytes(stream, &data, &length)) return;
    lookup = NewArrayChecked<uint8_t>(size);
    if (!lookup) return;
    // Entries the data does not cover are black in every base (zero levels).
    memset(lookup, 0, size);
    memcpy(lookup, data, length < size ? length : size);
    lookupSize = size;
  } else if (value->GetKind() == kPDFKindString) {
    LByteBuffer bytes;
    static_cast<LPDFString*>(value)->GetBytes(bytes);
    // Unlike a stream, a string has to cover the whole table; bytes beyond it are ignored.
    if (bytes.length < size || !bytes.data.Get()) return;
    lookup = NewArrayChecked<uint8_t>(size);
    if (!lookup) return;
    memcpy(lookup, bytes.data.Get(), size);
    lookupSize = size;
  }
}

LPDFIndexedColorSpace::~LPDFIndexedColorSpace() {
  delete[] lookup;
  ReleaseRef(&base);
}

int LPDFIndexedColorSpace::GetDefaultDecode(double* lows, double* ranges, int maxValue) const {
  // With this range a sample decodes to itself, which makes it an index: at 4 bits maxValue is 15,
  // and sample 7 gives 7 * 15 / 15 = 7.
  lows[0] = 0;
  ranges[0] = maxValue;
  return 1;
}

void LPDFIndexedColorSpace::GetRGB(LRGBColor& out, const LPDFColor& colour) const {
  if (!base || !lookup) {
    Black(out);
    return;
  }
  LPDFColor entry;
  GetEntry(colour.components[0], entry);
  base->GetRGB(out, entry);
}

void LPDFIndexedColorSpace::GetEntry(int index, LPDFColor& out) const {
  if (!base || !lookup) return;
  // An index outside the table uses the nearest end, so the row read below stays inside lookup.
  if (index < 0) index = 0;
  if (index > hival) index = hival;
  const int components = base->GetComponentCount();
  const uint8_t* row = lookup + static_cast<uint64_t>(index) * components;
  // Table bytes serve directly as levels for each base except Lab, whose components are real L*,
  // a* and b* values.
  if (base->GetFamily() != kPDFFamilyLab) {
    for (int i = 0; i < components; ++i) out.components[i] = row[i];
    return;
  }
  double lows[LPDFColor::kMaxComponents] = {}, ranges[LPDFColor::kMaxComponents] = {};
  // Spreads each byte over the Lab ranges and rounds to nearest. For L*, byte 128 gives 128 * 100
  // / 255 = 50.2, stored as 50; for an a* range of -128 to 127 it gives 0.
  base->GetDefaultDecode(lows, ranges, 255);
  for (int i = 0; i < components && i < 3; ++i)
    out.components[i] = static_cast<int16_t>(std::lround(lows[i] + row[i] * ranges[i] / 255));
}

// ---------------------------------------------------------------------------------------------
// Separation and DeviceN

void ConvertThroughTint(const LPDFFunction* tint, const LPDFColorSpace* alternate,
                        const double* inputs, LRGBColor& out) {
  // Both pointers must be non-null, which the callers check first. The outputs start at zero, so a
  // component the function does not write is passed on as 0.
  double outputs[LPDFFunction::kMaxOutputs] = {};
  tint->Evaluate(inputs, outputs);
  LPDFColor colour;
  int count = alternate->GetComponentCount();
  if (count > LPDFColor::kMaxComponents) count = LPDFColor::kMaxComponents;
  const bool lab = alternate->GetFamily() == kPDFFamilyLab;
  for (int i = 0; i < count; ++i) {
    // A Lab alternate takes L*, a*, b* themselves; every other space takes levels.
    if (lab) {
      const double v = outputs[i];
      // Limited to what int16_t can hold before the cast, which then drops the fraction towards
      // zero: -12.7 becomes -12.
      colour.components[i] = static_cast<int16_t>(std::isnan(v) ? 0 : v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    } else {
      colour.components[i] = ClampLevel(outputs[i] * 255);
    }
  }
  alternate->GetRGB(out, colour);
}

LPDFSeparationColorSpace::LPDFSeparationColorSpace(LPDFArray* array)
    : LPDFColorSpace(kPDFFamilySeparation) {
  // The array holds the family, colorant name, alternate space and tint function. If either of the
  // last two cannot be built, GetRGB paints black.
  if (array->GetCount() <= 3) return;
  LPDFHolder<LPDFObject> keepName;
  if (LPDFString* name = AsPDFText(ResolvePDFValue(array->GetAtNoRef(1), keepName)))
    snprintf(colorant, sizeof colorant, "%s", name->GetText() ? name->GetText() : "");
  alternate = CreateElementSpace(array, 2);
  tint = LPDFFunction::Create(array->GetAtNoRef(3));
}

LPDFSeparationColorSpace::~LPDFSeparationColorSpace() {
  delete tint;
  ReleaseRef(&alternate);
}

void LPDFSeparationColorSpace::GetRGB(LRGBColor& out, const LPDFColor& colour) const {
  if (!alternate || !tint) {
    Black(out);
    return;
  }
  // A tint transform that wrongly takes more inputs reads zeros, not past the value.
  double inputs[LPDFFunction::kMaxInputs] = {ClampLevel(colour.components[0]) / 255.0};
  ConvertThroughTint(tint, alternate, inputs, out);
}

LPDFDeviceNColorSpace::LPDFDeviceNColorSpace(LPDFObject* object)
    : LPDFColorSpace(kPDFFamilyDeviceN) {
  // Takes any object, so it checks for an array itself before reading the elements.
  LPDFArray* array = AsPDFArray(object);
  if (!array || array->GetCount() < 4) {
    SetError("Invalid DeviceN color space");
    return;
  }
  LPDFHolder<LPDFObject> keepNames;
  LPDFArray* names = AsPDFArray(ResolvePDFValue(array->GetAtNoRef(1), keepNames));
  if (names) {
    const uint64_t count = names->GetCount();
    // Limited because colorants sets how many components GetRGB compares, copies and reads.
    colorants = static_cast<int32_t>(count > LPDFColor::kMaxComponents
                                         ? LPDFColor::kMaxComponents
                                         : count);
  } else {
    SetError("Invalid DeviceN color space");
  }
  alternate = CreateElementSpace(array, 2);
  tint = LPDFFunction::Create(array->GetAtNoRef(3));
}

LPDFDeviceNColorSpace::~LPDFDeviceNColorSpace() {
  // The tint function belongs to this object alone; the alternate may have other holders and is
  // only released.
  delete tint;
  ReleaseRef(&alternate);
}

void LPDFDeviceNColorSpace::GetRGB(LRGBColor& out, const LPDFColor& colour) const {
  if (!alternate || !tint) {
    Black(out);
    return;
  }
  // Remembers the last colour, so a run of equal pixels evaluates the tint function once. Only the
  // first colorants components are compared, as later ones do not affect the result. The cache is
  // written even though the method is const, so calls on one object share it.
  if (cacheValid &&
      memcmp(cacheInput, colour.components, sizeof(int16_t) * static_cast<size_t>(colorants)) == 0) {
    out = cacheResult;
    return;
  }
  memcpy(cacheInput, colour.components, sizeof(int16_t) * static_cast<size_t>(colorants));
  double inputs[LPDFFunction::kMaxInputs] = {};
  for (int i = 0; i < colorants; ++i) inputs[i] = ClampLevel(colour.components[i]) / 255.0;
  ConvertThroughTint(tint, alternate, inputs, out);
  cacheResult = out;
  // Set only once a result is stored, so the first call can never match an unfilled cache.
  cacheValid = 1;
}
