/*
 * Loads and saves the settings records of the single effects, each under fixed keys in a section
 * the caller names. A visitor function lists the keys, fields and defaults of a record once, and
 * the public Load and Save methods run it with a reader or a writer. Resize adds a range check
 * after reading and keeps a second set of sizes in step with its switch. Colour curves have a
 * variable number of points, so they are stored as a size key followed by numbered keys, and their
 * lookup table is computed again after loading.
 */
#include "conversion/options/EffectsProperties.h"

#include <concepts>
#include <type_traits>

#include "base/settings/LSettings.h"
#include "base/strings/LFormat.h"
#include "conversion/options/SettingsFields.h"

namespace {

// Ignores const, so one VisitKeys overload accepts the record both when loading and when saving.
// It also keeps the overloads apart: without the constraint they would all have the same
// signature.
template <class R, class Record>
concept RecordOf = std::same_as<std::remove_const_t<R>, Record>;

// One list of keys per record serves loading (QVSettingsReader, members written) and saving
// (QVSettingsWriter, members read); the keys are visited in the order they are written.

template <class IO, class Enabled, class Strength>
void VisitStrength(const IO& io, const QVEffectsStrengthKeys& keys, Enabled& enabled,
                   Strength& strength) {
  // Keys and default come from the caller's table, which lets effects that have just a switch and
  // a strength share this function.
  io.BoolOnlyWhenOn(keys.enableKey, enabled);
  io.Double(keys.strengthKey, strength, keys.defaultStrength);
}

// Brightness is stored before strength although the parameters come the other way round. Both have
// the same type, so swapped arguments would compile without a warning.
template <class IO, class Enabled, class Amount>
void VisitTone(const IO& io, const QVEffectsToneKeys& keys, Enabled& enabled, Amount& strength,
               Amount& brightness) {
  io.BoolOnlyWhenOn(keys.enableKey, enabled);
  io.Double(keys.brightnessKey, brightness, keys.defaultBrightness);
  io.Double(keys.strengthKey, strength, keys.defaultStrength);
}

template <class IO, RecordOf<QVEffectsVintageProperties> Record>
void VisitKeys(const IO& io, Record& r) {
  io.BoolOnlyWhenOn("Enable Vintage", r.enabled);
  io.Double("Vintage Strength", r.strength, 0.5);
  io.BoolUnlessOff("Vintage Bleach Enable", r.bleachEnabled);
  io.Double("Vintage Bleach Strength", r.bleachStrength, 0.75);
  io.BoolUnlessOff("Vintage Vignette Enable", r.vignetteEnabled);
  // The default is the float 0.2 widened to double, about 0.200000003, which does not compare
  // equal to the double 0.2. The same holds for 0.4 below.
  io.Double("Vintage Vignette Size", r.vignetteSize, double{0.2f});
  io.Double("Vintage Vignette Strength", r.vignetteStrength, double{0.4f});
}

template <class IO, RecordOf<QVEffectsOldPhotoProperties> Record>
void VisitKeys(const IO& io, Record& r) {
  io.BoolOnlyWhenOn("Enable Old Photo", r.enabled);
  io.Double("Old Photo Grayscale Strength", r.grayscaleStrength, 0.5);
  io.Int("Old Photo Grayscale Filter", r.grayscaleFilter, 0);
  io.Double("Old Photo Vignette Size", r.vignetteSize, 0.25);
  io.Double("Old Photo Vignette Strength", r.vignetteStrength, 1.0);
  io.Double("Old Photo Sepia Strength", r.sepiaStrength, 0.75);
  // Float values widened to double again, unlike the exact 0.25, 0.5 and 0.75 above.
  io.Double("Old Photo Dust Strength", r.dustStrength, double{0.3f});
  io.Double("Old Photo Bleach Strength", r.bleachStrength, double{0.2f});
}

// The deblur and sharpen parts have switches of their own below the main one, and their amounts
// are visited whatever the switches say.
template <class IO, RecordOf<QVEffectsUnblurProperties> Record>
void VisitKeys(const IO& io, Record& r) {
  io.BoolOnlyWhenOn("Enable Unblur", r.enabled);
  io.BoolUnlessOff("Unblur Deblur Enable", r.deblurEnabled);
  io.Int("Unblur Deblur Slider", r.deblurAmount, 50);
  io.BoolUnlessOff("Unblur SharpenSimple Enable", r.sharpenSimpleEnabled);
  io.Int("Unblur SharpenSimple Amount", r.sharpenSimpleAmount, 50);
  io.Int("Unblur SharpenAdv NoiseSuppress", r.sharpenNoiseSuppress, 5);
  io.Double("Unblur SharpenAdv Radius", r.sharpenRadius, 5.0);
  io.Double("Unblur SharpenAdv Amount", r.sharpenAmount, 5.0);
}

template <class IO, RecordOf<QVEffectsNoiseReductionProperties> Record>
void VisitKeys(const IO& io, Record& r) {
  io.BoolOnlyWhenOn("Enable Noise Reduction", r.enabled);
  io.FloatShort("Noise Reduction Strength", r.noiseStrength, 0.5f);
  io.FloatShort("Noise Reduction Smoothing", r.smoothing, 0.5f);
}

// Not a VisitKeys overload, because the saturation record defines its own Load and Save at the end
// of this group instead of using the shared template.
template <class IO, class Record>
void VisitSaturation(const IO& io, Record& r) {
  io.BoolOnlyWhenOn("Enable Saturation", r.enabled);
  io.Double("SaturationValue", r.value, 0.0);
  io.BoolOnlyWhenOn("PreventOversaturation", r.preventOversaturation);
}

template <class IO, RecordOf<QVEffectsPixelateProperties> Record>
void VisitKeys(const IO& io, Record& r) {
  io.BoolOnlyWhenOn("Enable Pixelate", r.enabled);
  io.Double("Pixelate Value", r.strength, 1.0);
  io.Int("Pixelate Block Size", r.blockSize, 25);
}

// Stores the switches, the strength and the sizes in resize; effectsResize has no keys. Names such
// as Width and Percent carry no prefix, so a new key in the same section must avoid them.
template <class IO, class Record>
void VisitResize(const IO& io, Record& r) {
  io.BoolOnlyWhenOn("Enable Scaling Or Resize", r.enabled);
  io.Double("ScaleStrengthValue", r.strength, 1.0);
  io.BoolOnlyWhenOn("ScaleApplyEfxEnable", r.scaleApplyEffects);
  io.Int("Downscale", r.resize.downscale, 0);
  io.Int("Upscale", r.resize.upscale, kUpscaleSuperResolution);
  io.Int("Percent", r.resize.percent, 100);
  io.Int("LongSide", r.resize.longSide, 0);
  io.Int("Width", r.resize.width, 0);
  io.Int("Height", r.resize.height, 0);
  io.Int("PredefinedFrame", r.resize.predefinedFrame, 0);
  io.Int("NewDPIOfRasterImage", r.resize.newDpi, 0);
  io.Int("ScaleUnits", r.resize.scaleUnits, SizeUnitPixels);
  io.BoolUnlessOff("ScaleKAREnable", r.resize.keepAspectRatio);
  io.BoolUnlessOff("ScaleAutoHeightEnable", r.resize.autoHeight);
  io.Int("ScaleOptions", r.resize.scaleOptions, ResizeModePercentage);
}

// Indexes outside the tables that use them read as the first entry.
constexpr uint32_t kPredefinedFrameCount = 42;
// Valid indexes run from 0 to 41 for the frames and from 0 to 4 for the modes. Both counts must
// follow the tables when entries are added, or Load will reset the new ones.
constexpr uint32_t kResizeModeCount = 5;

}  // namespace

void LoadStrengthProperties(const char* section, const QVEffectsStrengthKeys& keys, bool& enabled,
                            double& strength) {
  VisitStrength(QVSettingsReader{section}, keys, enabled, strength);
}

// Takes the values by copy, as the writer only reads them; the key table must be the one used for
// loading.
void SaveStrengthProperties(const char* section, const QVEffectsStrengthKeys& keys, bool enabled,
                            double strength) {
  VisitStrength(QVSettingsWriter{section}, keys, enabled, strength);
}

void LoadToneProperties(const char* section, const QVEffectsToneKeys& keys, bool& enabled,
                        double& strength, double& brightness) {
  VisitTone(QVSettingsReader{section}, keys, enabled, strength, brightness);
}

void SaveToneProperties(const char* section, const QVEffectsToneKeys& keys, bool enabled,
                        double strength, double brightness) {
  VisitTone(QVSettingsWriter{section}, keys, enabled, strength, brightness);
}

// The cast to Derived is valid only when a record inherits from this template with itself as the
// argument. Assigning a fresh Derived resets every field, including one added later, to its
// initial value.
template <class Derived>
void QVEffectsRecordProperties<Derived>::SetDefaults() {
  static_cast<Derived&>(*this) = Derived();
}

template <class Derived>
void QVEffectsRecordProperties<Derived>::Load(const char* section) {
  VisitKeys(QVSettingsReader{section}, static_cast<Derived&>(*this));
}

// The const cast makes VisitKeys see a const record, the case for which RecordOf strips the const.
template <class Derived>
void QVEffectsRecordProperties<Derived>::Save(const char* section) const {
  VisitKeys(QVSettingsWriter{section}, static_cast<const Derived&>(*this));
}

// The template bodies exist only in this source file, so a record must be listed here or its
// methods will be missing at link time. Its VisitKeys overload has to be declared above those
// bodies to be found.
template class QVEffectsRecordProperties<QVEffectsVintageProperties>;
template class QVEffectsRecordProperties<QVEffectsOldPhotoProperties>;
template class QVEffectsRecordProperties<QVEffectsPixelateProperties>;
template class QVEffectsRecordProperties<QVEffectsUnblurProperties>;
template class QVEffectsRecordProperties<QVEffectsNoiseReductionProperties>;

// Replaces the upscale value that QVEffectsResizeData starts with by 0. SetDefaults keeps the
// value of the data type, so the two ways to a fresh record are not interchangeable.
QVEffectsResizeProperties::QVEffectsResizeProperties() {
  resize.upscale = 0;
  effectsResize.upscale = 0;
}

void QVEffectsResizeProperties::SetDefaults() {
  enabled = false;
  strength = 1.0;
  resize = QVEffectsResizeData();
  effectsResize = QVEffectsResizeData();
  scaleApplyEffects = false;
}

void QVEffectsResizeProperties::Load(const char* section) {
  VisitResize(QVSettingsReader{section}, *this);
  // Both index tables; negative values compare as large unsigned numbers.
  if (static_cast<uint32_t>(resize.predefinedFrame) >= kPredefinedFrameCount) {
    // A stored 42 lands here, and so does -1, which compares as 4294967295.
    resize.predefinedFrame = 0;
  }
  if (static_cast<uint32_t>(resize.scaleOptions) >= kResizeModeCount) {
    resize.scaleOptions = ResizeModePercentage;
  }
}

void QVEffectsResizeProperties::Save(const char* section) const {
  VisitResize(QVSettingsWriter{section}, *this);
}

// Switching on gives effectsResize fresh sizes; switching off copies resize as it is now. With
// resize.percent at 50, off leaves 50 in both. The copy is made once, so a later change to resize
// does not reach effectsResize until this is called again.
void QVEffectsResizeProperties::SetScaleApplyEffects(bool on) {
  scaleApplyEffects = on;
  if (on) {
    effectsResize = QVEffectsResizeData();
    effectsResize.upscale = 0;
  } else {
    effectsResize = resize;
  }
}

void QVEffectsSaturationProperties::Load(const char* section) {
  VisitSaturation(QVSettingsReader{section}, *this);
}
void QVEffectsSaturationProperties::Save(const char* section) const {
  VisitSaturation(QVSettingsWriter{section}, *this);
}

// Compares the points in list order and not the computed tables. A curve that is merely the
// beginning of the other is different, because one pointer is then still set when the loop ends.
bool HasSamePoints(const LCurveSettings& a, const LCurveSettings& b) {
  const LCurvePoint* p = a.points.First();
  const LCurvePoint* q = b.points.First();
  for (; p && q; p = p->next, q = q->next) {
    if (p->x != q->x || p->y != q->y) return false;
  }
  return !p && !q;
}

namespace {

struct CurveChannelKeys {
  const char* sizeKey;
  const char* pointsKey;
};

// Row n must belong to the curve that Channel(n) returns, since Load and Save use one index for
// both.
constexpr CurveChannelKeys kCurveChannelKeys[4] = {
    {"ColorCurve_Setting_RGB_Size", "ColorCurve_Setting_RGB_Points"},
    {"ColorCurve_Setting_Red_Size", "ColorCurve_Setting_Red_Points"},
    {"ColorCurve_Setting_Green_Size", "ColorCurve_Setting_Green_Points"},
    {"ColorCurve_Setting_Blue_Size", "ColorCurve_Setting_Blue_Points"},
};

// For the red curve, axis X and n 0 this gives ColorCurve_Setting_Red_Points_X_0. Changing the
// pattern would orphan curves already stored.
void FormatPointKey(char* out, const char* pointsKey, char axis, int32_t n) {
  FormatShortString(out, "%s_%c_%d", pointsKey, axis, n);
}

}  // namespace

void QVEffectsColorCurvesProperties::SetDefaults() {
  enabled = false;
  selectedChannel = CurveChannelRGB;
  for (int channel = 0; channel < 4; ++channel) Channel(channel) = LCurveSettings();
}

// Looks at the curves only and not at enabled. It relies on a new LCurveSettings holding the
// identity points, and one such object is built on the first call and kept.
bool QVEffectsColorCurvesProperties::IsIdentity() const {
  static const LCurveSettings identity;
  for (int channel = 0; channel < 4; ++channel) {
    if (!HasSamePoints(Channel(channel), identity)) return false;
  }
  return true;
}

LCurveSettings& QVEffectsColorCurvesProperties::Channel(int channel) {
  switch (channel) {
    case CurveChannelRed:
      return red;
    case CurveChannelGreen:
      return green;
    case CurveChannelBlue:
      return blue;
    // Any other number selects the combined curve, so an unexpected selectedChannel read from the
    // store still yields a valid reference.
    default:
      return rgb;
  }
}

const LCurveSettings& QVEffectsColorCurvesProperties::Channel(int channel) const {
  // The cast only reuses the switch above: the other overload changes nothing, and its result goes
  // out as const again.
  return const_cast<QVEffectsColorCurvesProperties*>(this)->Channel(channel);
}

void QVEffectsColorCurvesProperties::Load(const char* section) {
  const QVSettingsReader reader{section};
  reader.BoolOnlyWhenOn("Enable Color Curves", enabled);
  reader.Int("ColorCurve_SelectedChannel", selectedChannel, CurveChannelRGB);
  for (int channel = 0; channel < 4; ++channel) {
    LoadCurveChannel(section, kCurveChannelKeys[channel].sizeKey,
                     kCurveChannelKeys[channel].pointsKey, Channel(channel));
  }
}

void QVEffectsColorCurvesProperties::Save(const char* section) const {
  const QVSettingsWriter writer{section};
  writer.BoolOnlyWhenOn("Enable Color Curves", enabled);
  writer.Int("ColorCurve_SelectedChannel", selectedChannel);
  for (int channel = 0; channel < 4; ++channel) {
    SaveCurveChannel(section, kCurveChannelKeys[channel].sizeKey,
                     kCurveChannelKeys[channel].pointsKey, Channel(channel));
  }
}

void LoadCurveChannel(const char* section, const char* sizeKey, const char* pointsKey,
                      LCurveSettings& channel) {
  // A store without the curve's keys keeps the curve as it is (the identity of a new record):
  // reading an absent size as 2 would make both points (0, 0) and the table all black.
  const int32_t count = GetSettingInt(section, sizeKey, 0);
  // An edited count in the millions would otherwise read keys for as long.
  if (count < 2 || count > kMaxCurvePoints) return;
  // The old points go only after the count has been accepted, so a refused count leaves the curve
  // whole.
  channel.points.RemoveAll();
  for (int32_t n = 0; n < count; ++n) {
    char key[kShortStringSize];
    FormatPointKey(key, pointsKey, 'X', n);
    const int32_t x = GetSettingInt(section, key, 0);
    FormatPointKey(key, pointsKey, 'Y', n);
    const int32_t y = GetSettingInt(section, key, 0);
    // A single missing key reads as 0 and its point is still inserted; only the count is checked
    // beforehand.
    channel.InsertPoint(x, y);
  }
  // The table is derived from the points and would still describe the old curve without this call.
  channel.ComputeTable();
}

// Writes the count first and then the points, numbered from 0. Nothing is deleted: saving 3 points
// over an earlier 5 leaves the keys numbered 3 and 4 in the store, and they do no harm because
// loading stops at the count.
void SaveCurveChannel(const char* section, const char* sizeKey, const char* pointsKey,
                      const LCurveSettings& channel) {
  const QVSettingsWriter writer{section};
  writer.Int(sizeKey, static_cast<int32_t>(channel.points.Count()));
  int32_t n = 0;
  for (const LCurvePoint* point = channel.points.First(); point; point = point->next, ++n) {
    char key[kShortStringSize];
    FormatPointKey(key, pointsKey, 'X', n);
    writer.Int(key, point->x);
    FormatPointKey(key, pointsKey, 'Y', n);
    writer.Int(key, point->y);
  }
}
