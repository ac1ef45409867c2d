/*
 * Turns a stored resize request into pixels: the size a picture ends up with, or the factors to
 * scale it by. GetTargetSize holds the rule for each mode, and the step, upscale and
 * rotated-target methods call it and add their own conditions. Sizes pass by reference as in-out
 * values, so a method that finds nothing to do leaves the caller's numbers as they were. Side
 * lengths computed in floating point are saturated as they become integers.
 */
#include "options/ResizeGeometry.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "base/settings/QVFeatures.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsOptions.h"
#include "options/SettingsFields.h"

namespace {

// Inches, in single precision as the sizes have always been kept.
constexpr QVPredefinedSize kPredefinedSizes[kPredefinedSizeCount] = {
    {8.4f, 14},    {8.5f, 11},   {33.1f, 46.8f}, {23.4f, 33.1f}, {16.5f, 23.4f}, {11.7f, 16.5f},
    {8.3f, 11.7f}, {5.8f, 8.3f}, {4.1f, 5.8f},   {2.9f, 4.1f},   {4, 6},         {4, 7},
    {4, 12},       {5, 5},       {5, 7},         {7, 7},         {8, 8},         {8, 10},
    {8.5f, 11},    {8, 12},      {9, 12},        {10, 13},       {10, 20},       {11, 14},
    {11, 17},      {12, 12},     {12, 16},       {12, 18},       {13, 19},       {14, 18},
    {12, 36},      {16, 20},     {18, 24},       {20, 24},       {20, 28},       {22, 28},
    {20, 30},      {24, 30},     {24, 36},       {27, 39},       {27, 40},       {27, 41},
};

// Indexed directly by the mode number, so the order of the names must follow the mode values.
constexpr const char* kResizeModeNames[] = {"Percentage", "Long side", "Original aspect ratio",
                                            "Predefined size", "Custom size"};

constexpr double kInchesPerMetre = 39.37007874015748;

// A cast from a double outside the target range is undefined, so both ends are settled before it.
// The upper limit is 2 to the 64th, which a double holds exactly.
uint64_t SaturateToUint64(double value) {
  if (!(value > 0)) return 0;  // NaN too
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

// 2.5 gives 3 and -2.5 gives -3; a plain floor(value + 0.5) would turn the latter into -2.
double RoundHalfAwayFromZero(double value) {
  return value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
}

// Completes a size of which one side is 0 from the image's aspect ratio (w and h above 0).
// False when both are 0.
bool CompleteFromAspect(int32_t& W, int32_t& H, int32_t w, int32_t h) {
  if (W == 0 && H == 0) return false;
  if (H == 0) {
    // Rounded up, so a thin picture still gets at least one pixel: width 500 for a 1000 x 667
    // picture gives 333.5, hence 334.
    H = SaturateToInt32(std::ceil(W * (double(h) / w)));
  } else if (W == 0) {
    W = SaturateToInt32(std::ceil(H * (double(w) / h)));
  }
  return true;
}

}  // namespace

QVPredefinedSize GetPredefinedSize(int32_t index) {
  // The unsigned comparison covers both ends at once, as a negative index becomes a huge number.
  return static_cast<uint32_t>(index) < uint32_t(kPredefinedSizeCount) ? kPredefinedSizes[index]
                                                                       : kPredefinedSizes[0];
}

const char* GetResizeModeName(int32_t mode) {
  return static_cast<uint32_t>(mode) < std::size(kResizeModeNames) ? kResizeModeNames[mode]
                                                                   : nullptr;
}

int32_t DpiFromPixelsPerMetre(uint32_t pixelsPerMetre) {
  if (pixelsPerMetre == 0) return 72;
  // 11811 pixels per metre is 299.9994 per inch and gives 300. Values from 1 to 19 round to 0, not
  // to the default 72.
  return static_cast<int32_t>(std::floor(pixelsPerMetre / kInchesPerMetre + 0.5));
}

uint64_t ConvertUnitsToPixels(int32_t unit, uint64_t dpi, double value) {
  switch (unit) {
    case SizeUnitInches:
      return SaturateToUint64(value * double(dpi));
    case SizeUnitCentimetres:
      if (dpi == 0) return 0;
      // Centimetres go through millimetres, 25.4 to the inch: 2.54 cm at 300 dpi is 300 pixels.
      return SaturateToUint64(RoundHalfAwayFromZero(value * 10 / 25.4 * double(dpi)));
    case SizeUnitMillimetres:
      if (dpi == 0) return 0;
      return SaturateToUint64(RoundHalfAwayFromZero(value / 25.4 * double(dpi)));
    default:
      return SaturateToUint64(value);
  }
}

double ConvertPixelsToUnits(int32_t unit, int32_t pixels, uint64_t dpi) {
  switch (unit) {
    case SizeUnitInches:
      return dpi ? pixels / double(dpi) : 0.0;
    case SizeUnitCentimetres:
      return dpi ? pixels / double(dpi) * 25.4 / 10 : 0.0;
    case SizeUnitMillimetres:
      return dpi ? pixels / double(dpi) * 25.4 : 0.0;
    default:
      return pixels;
  }
}

bool GetResizeStepTarget(const QVEffectsResizeProperties& resize, int32_t& width, int32_t& height,
                         int32_t dpi) {
  // The separate effects size counts as set only when both of its sides are given.
  const bool overrideSize = resize.effectsResize.width != 0 && resize.effectsResize.height != 0;
  if (!resize.enabled || !(resize.scaleApplyEffects || overrideSize) || width <= 0 || height <= 0)
    return false;
  QVEffectsResizeProperties request = resize;
  // GetTargetSize reads only the resize member, so the effects size is put there in a copy and the
  // caller's record stays unchanged.
  if (!resize.scaleApplyEffects) request.resize = resize.effectsResize;
  int32_t w = width, h = height;
  request.GetTargetSize(w, h, dpi);
  if (w <= 0 || h <= 0 || (w == width && h == height)) return false;
  width = w;
  height = h;
  return true;
}

void PinResizeStep(QVEffectsResizeProperties& resize, int32_t width, int32_t height) {
  // The same choice as in GetResizeStepTarget; pinning the other record would leave the step
  // resizing.
  QVEffectsResizeData& pinned = resize.scaleApplyEffects ? resize.resize : resize.effectsResize;
  pinned.scaleOptions = ResizeModeCustomSize;
  pinned.scaleUnits = SizeUnitPixels;
  // With the aspect flag off, custom mode takes both sides literally, so a later
  // GetResizeStepTarget for this size finds no change and returns false.
  pinned.keepAspectRatio = false;
  pinned.width = width;
  pinned.height = height;
}

void QVEffectsResizeProperties::GetTargetSize(int32_t& width, int32_t& height, int32_t dpi) const {
  const int32_t w = width, h = height;
  if (w <= 0 || h <= 0) return;
  const int32_t mode = resize.scaleOptions;
  // The flag is asked only where it can matter, so that other modes draw no flag.
  const bool fill = mode == ResizeModeCustomSize && resize.keepAspectRatio &&
                    IsFeatureOn(Features::kResizeAspectControls);
  // A mode that matches no branch below keeps these stored sides, with the zero guard on.
  int32_t W = resize.width, H = resize.height;
  bool zeroGuard = true;
  if (fill || mode == ResizeModeOriginalAspectRatio) {
    // With both sides given nothing is completed and they are taken as they stand, even if their
    // ratio differs from the picture's.
    if (!CompleteFromAspect(W, H, w, h)) return;
  } else if (mode == ResizeModePredefinedSize) {
    const QVPredefinedSize size = GetPredefinedSize(resize.predefinedFrame);
    const int32_t longSide = SaturateToInt32(double(size.longSide) * dpi);
    const int32_t shortSide = SaturateToInt32(double(size.shortSide) * dpi);
    // The print is turned to match the picture: 4 x 6 inches at 300 dpi gives 1800 x 1200 for a
    // landscape picture and 1200 x 1800 for a portrait or square one.
    W = w > h ? longSide : shortSide;
    H = w > h ? shortSide : longSide;
    zeroGuard = false;
  } else if (mode == ResizeModeLongSide) {
    if (resize.longSide == 0) return;
    // In whole numbers: the long side is what was asked, never a pixel short by rounding (1600
    // over 2576 times 2576 is 1599.99... in doubles), and the short side its exact share.
    const int64_t longest = std::max(w, h), asked = resize.longSide;
    // The product is formed in 64 bits, as asked is int64_t. A 2576 x 1449 picture with 1600 asked
    // gives 1600 x 900.
    W = SaturateToInt32(double(w * asked / longest));
    H = SaturateToInt32(double(h * asked / longest));
  } else if (mode == ResizeModePercentage) {
    const double scale = resize.percent * 0.01;
    // Fractions are dropped: 50 percent of 101 is 50.
    W = SaturateToInt32(w * scale);
    H = SaturateToInt32(h * scale);
  } else if (mode == ResizeModeCustomSize) {
    // Here a zero side means "leave as it is", handled at the end: 800 x 0 on a 1600 x 900 picture
    // gives 800 x 900.
    zeroGuard = false;
  }
  // A side that shrank to nothing becomes one pixel, the other following the aspect ratio.
  if (zeroGuard) {
    // At 1 percent 50 x 150 truncates to 0 x 1 and becomes 1 x 3. For 90 x 30 both sides are 0:
    // this step gives 1 x 0, and the next one turns that into 3 x 1, so the order matters.
    if (W == 0) {
      W = 1;
      H = h / w;
    }
    if (H == 0) {
      W = w / h;
      H = 1;
    }
  }
  if (W != 0) width = W;
  if (H != 0) height = H;
}

void EffectsOptions::GetResizeTarget(int32_t& width, int32_t& height, int32_t dpi) const {
  resize.GetTargetSize(width, height, dpi);
  // The swap comes after sizing because the modes work on the unrotated picture; predefined sizes
  // in particular are oriented by its own sides.
  if (rotation == 2 || rotation == 6) std::swap(width, height);
}

void EffectsOptions::GetResizeTargetForImage(const LImageBuffer& image, int32_t& width,
                                             int32_t& height) const {
  if (!image.IsValid()) return;
  width = image.GetWidth();
  height = image.GetHeight();
  GetResizeTarget(width, height, DpiFromPixelsPerMetre(image.GetFormat().GetResolutionX()));
}

bool EffectsOptions::GetUpscaleTarget(int32_t& width, int32_t& height,
                                      uint32_t pixelsPerMetre) const {
  if (!resize.enabled || resize.resize.upscale != kUpscaleSuperResolution) return false;
  int32_t targetWidth = width, targetHeight = height;
  resize.GetTargetSize(targetWidth, targetHeight, DpiFromPixelsPerMetre(pixelsPerMetre));
  // Both sides must grow: 1000 x 1000 to 2000 x 1000 is refused and leaves the arguments alone.
  if (targetWidth <= width || targetHeight <= height) return false;
  width = targetWidth;
  height = targetHeight;
  return true;
}

// Gives factors instead of a size, without the one-pixel guard. Where it returns early, scaleX and
// scaleY keep what the caller put in them.
void EffectsOptions::GetResizeScale(int32_t width, int32_t height, float& scaleX, float& scaleY,
                                    int32_t dpi) const {
  const QVEffectsResizeData& r = resize.resize;
  const int32_t w = width, h = height;
  if (w <= 0 || h <= 0) return;
  double scale;
  switch (r.scaleOptions) {
    case ResizeModePercentage:
      scale = r.percent * 0.01;
      break;
    case ResizeModeLongSide:
      if (r.longSide == 0) return;
      scale = double(r.longSide) / std::max(w, h);
      break;
    case ResizeModeOriginalAspectRatio: {
      int32_t W = r.width, H = r.height;
      if (!CompleteFromAspect(W, H, w, h)) return;
      // The smaller ratio makes the picture fit inside the box: 800 x 800 for a 1600 x 900 picture
      // gives 0.5, not 0.89.
      scale = std::min(double(W) / w, double(H) / h);
      break;
    }
    case ResizeModePredefinedSize: {
      // Orientation is not matched here: the short side scales the width.
      const QVPredefinedSize size = GetPredefinedSize(r.predefinedFrame);
      scaleX = float(SaturateToInt32(size.shortSide * float(dpi))) / float(w);
      scaleY = float(SaturateToInt32(size.longSide * float(dpi))) / float(h);
      return;
    }
    default:
      scaleX = float(r.width) / float(w);
      scaleY = float(r.height) / float(h);
      return;
  }
  scaleX = NarrowToFloat(scale);
  scaleY = scaleX;
}
