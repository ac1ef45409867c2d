/*
 * Moves the effect settings records between memory and a named settings section, and puts them
 * back to their defaults. Load and Save run the same visitor template over a record, once with a
 * reader and once with a writer, so a key added to a visitor takes part in both directions. The
 * record base class picks the visitor from its derived type at compile time, while the resize
 * record also range-checks two indexes after loading. Colour curves go another way: each channel
 * is stored as a point count followed by numbered coordinate keys, and its table is computed again
 * from the points on loading.
 */
#include "options/EffectsProperties.h"

#include <concepts>
#include <type_traits>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LFormat.h"
#include "options/SettingsFields.h"

namespace {

// The record fields' absent values, which the settings keys cannot name.
static_assert(EffectsRecordKeys::kUpscale.absent == kUpscaleSuperResolution);
static_assert(EffectsRecordKeys::kScaleUnits.absent == SizeUnitPixels);
static_assert(EffectsRecordKeys::kScaleOptions.absent == ResizeModePercentage);
static_assert(EffectsRecordKeys::kCurveChannel.absent == CurveChannelRGB);

// Dropping const lets one VisitKeys overload take both the mutable record from Load and the const
// record from Save. The constraint is also what tells the overloads apart, since their parameter
// lists are otherwise identical.
template <class R, class Record>
concept RecordOf = std::same_as<std::remove_const_t<R>, Record>;

// One list of keys per record serves loading (QVSettingsReader, members written) and saving
// (QVSettingsWriter, members read); the keys are visited in the order they are written.

template <class IO, class Enabled, class Strength>
void VisitStrength(const IO& io, const QVEffectsStrengthKeys& keys, Enabled& enabled,
                   Strength& strength) {
  io.Flag(keys.enabled, enabled);
  io.Double(keys.strength, strength);
}

template <class IO, class Enabled, class Amount>
void VisitTone(const IO& io, const QVEffectsToneKeys& keys, Enabled& enabled, Amount& strength,
               Amount& brightness) {
  io.Flag(keys.enabled, enabled);
  // Brightness is visited before strength although the parameters come the other way round. Both
  // have the type Amount, so swapping them would still compile and would store each value under
  // the other's key.
  io.Double(keys.brightness, brightness);
  io.Double(keys.strength, strength);
}

template <class IO, RecordOf<QVEffectsVintageProperties> Record>
void VisitKeys(const IO& io, Record& r) {
  io.Flag(EffectsRecordKeys::kVintageEnabled, r.enabled);
  io.Double(EffectsRecordKeys::kVintageStrength, r.strength);
  io.Flag(EffectsRecordKeys::kVintageBleachEnabled, r.bleachEnabled);
  io.Double(EffectsRecordKeys::kVintageBleachStrength, r.bleachStrength);
  io.Flag(EffectsRecordKeys::kVintageVignetteEnabled, r.vignetteEnabled);
  io.Double(EffectsRecordKeys::kVintageVignetteSize, r.vignetteSize);
  io.Double(EffectsRecordKeys::kVintageVignetteStrength, r.vignetteStrength);
}

template <class IO, RecordOf<QVEffectsOldPhotoProperties> Record>
void VisitKeys(const IO& io, Record& r) {
  io.Flag(EffectsRecordKeys::kOldPhotoEnabled, r.enabled);
  io.Double(EffectsRecordKeys::kOldPhotoGrayscaleStrength, r.grayscaleStrength);
  io.Int(EffectsRecordKeys::kOldPhotoGrayscaleFilter, r.grayscaleFilter);
  io.Double(EffectsRecordKeys::kOldPhotoVignetteSize, r.vignetteSize);
  io.Double(EffectsRecordKeys::kOldPhotoVignetteStrength, r.vignetteStrength);
  io.Double(EffectsRecordKeys::kOldPhotoSepiaStrength, r.sepiaStrength);
  io.Double(EffectsRecordKeys::kOldPhotoDustStrength, r.dustStrength);
  io.Double(EffectsRecordKeys::kOldPhotoBleachStrength, r.bleachStrength);
}

template <class IO, RecordOf<QVEffectsUnblurProperties> Record>
void VisitKeys(const IO& io, Record& r) {
  // The record's strength has no key here, so Load leaves it at whatever it held and only
  // SetDefaults brings back 1.0.
  io.Flag(EffectsRecordKeys::kUnblurEnabled, r.enabled);
  io.Flag(EffectsRecordKeys::kUnblurDeblurEnabled, r.deblurEnabled);
  io.Int(EffectsRecordKeys::kUnblurDeblurAmount, r.deblurAmount);
  io.Flag(EffectsRecordKeys::kUnblurSharpenSimpleEnabled, r.sharpenSimpleEnabled);
  io.Int(EffectsRecordKeys::kUnblurSharpenSimpleAmount, r.sharpenSimpleAmount);
  io.Int(EffectsRecordKeys::kUnblurSharpenNoiseSuppress, r.sharpenNoiseSuppress);
  io.Double(EffectsRecordKeys::kUnblurSharpenRadius, r.sharpenRadius);
  io.Double(EffectsRecordKeys::kUnblurSharpenAmount, r.sharpenAmount);
}

template <class IO, RecordOf<QVEffectsNoiseReductionProperties> Record>
void VisitKeys(const IO& io, Record& r) {
  io.Flag(EffectsRecordKeys::kNoiseReductionEnabled, r.enabled);
  // These two fields are float, where the other records' fractional amounts are double, hence a
  // call of their own.
  io.FloatShort(EffectsRecordKeys::kNoiseReductionStrength, r.noiseStrength);
  io.FloatShort(EffectsRecordKeys::kNoiseReductionSmoothing, r.smoothing);
}

// Has its own name because the saturation record does not derive from QVEffectsRecordProperties;
// its Load and Save call this directly.
template <class IO, class Record>
void VisitSaturation(const IO& io, Record& r) {
  io.Flag(EffectsRecordKeys::kSaturationEnabled, r.enabled);
  io.Double(EffectsRecordKeys::kSaturation, r.value);
  io.Flag(EffectsRecordKeys::kPreventOversaturation, r.preventOversaturation);
}

template <class IO, RecordOf<QVEffectsPixelateProperties> Record>
void VisitKeys(const IO& io, Record& r) {
  io.Flag(EffectsRecordKeys::kPixelateEnabled, r.enabled);
  io.Double(EffectsRecordKeys::kPixelateStrength, r.strength);
  io.Int(EffectsRecordKeys::kPixelateBlockSize, r.blockSize);
}

// Only the first request, resize, is visited. Load therefore leaves effectsResize untouched, and
// Save does not write it.
template <class IO, class Record>
void VisitResize(const IO& io, Record& r) {
  io.Flag(EffectsRecordKeys::kResizeEnabled, r.enabled);
  io.Double(EffectsRecordKeys::kResizeStrength, r.strength);
  io.Flag(EffectsRecordKeys::kScaleApplyEffects, r.scaleApplyEffects);
  io.Int(EffectsRecordKeys::kDownscale, r.resize.downscale);
  io.Int(EffectsRecordKeys::kUpscale, r.resize.upscale);
  io.Int(EffectsRecordKeys::kPercent, r.resize.percent);
  io.Int(EffectsRecordKeys::kLongSide, r.resize.longSide);
  io.Int(EffectsRecordKeys::kWidth, r.resize.width);
  io.Int(EffectsRecordKeys::kHeight, r.resize.height);
  io.Int(EffectsRecordKeys::kPredefinedFrame, r.resize.predefinedFrame);
  io.Int(EffectsRecordKeys::kNewDpi, r.resize.newDpi);
  io.Int(EffectsRecordKeys::kScaleUnits, r.resize.scaleUnits);
  io.Flag(EffectsRecordKeys::kKeepAspectRatio, r.resize.keepAspectRatio);
  io.Flag(EffectsRecordKeys::kAutoHeight, r.resize.autoHeight);
  io.Int(EffectsRecordKeys::kScaleOptions, r.resize.scaleOptions);
}

// Indexes outside the tables that use them read as the first entry.
constexpr uint32_t kPredefinedFrameCount = 42;
// One more than ResizeModeCustomSize (4). A mode added to the enum needs this raised too, or Load
// would turn its stored number back into ResizeModePercentage.
constexpr uint32_t kResizeModeCount = 5;

}  // namespace

// This and the three functions below are plain entry points for the header's strength and tone
// templates, which keeps the visitors and the reader and writer types out of the header.
void LoadStrengthProperties(const char* section, const QVEffectsStrengthKeys& keys, bool& enabled,
                            double& strength) {
  VisitStrength(QVSettingsReader{section}, keys, enabled, strength);
}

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

template <class Derived>
void QVEffectsRecordProperties<Derived>::SetDefaults() {
  // Assigning a fresh object makes the member initialisers the single source of the defaults, so a
  // new field needs no line here.
  static_cast<Derived&>(*this) = Derived();
}

template <class Derived>
void QVEffectsRecordProperties<Derived>::Load(const char* section) {
  // The cast restores the concrete type, without which no VisitKeys overload would match. In Save
  // the type is const, so the writer gets const fields.
  VisitKeys(QVSettingsReader{section}, static_cast<Derived&>(*this));
}

template <class Derived>
void QVEffectsRecordProperties<Derived>::Save(const char* section) const {
  VisitKeys(QVSettingsWriter{section}, static_cast<const Derived&>(*this));
}

// The member definitions above are visible only in this file, so each derived class must be
// instantiated here. A new record class without such a line would fail to link.
template class QVEffectsRecordProperties<QVEffectsVintageProperties>;
template class QVEffectsRecordProperties<QVEffectsOldPhotoProperties>;
template class QVEffectsRecordProperties<QVEffectsPixelateProperties>;
template class QVEffectsRecordProperties<QVEffectsUnblurProperties>;
template class QVEffectsRecordProperties<QVEffectsNoiseReductionProperties>;

QVEffectsResizeProperties::QVEffectsResizeProperties() {
  // QVEffectsResizeData itself starts with upscale 2, so the 0 has to be set after the members are
  // built. A new object thus differs from one that went through SetDefaults.
  resize.upscale = 0;
  effectsResize.upscale = 0;
}

void QVEffectsResizeProperties::SetDefaults() {
  enabled = false;
  strength = 1.0;
  // The fields are reset one by one because assigning a fresh QVEffectsResizeProperties would run
  // the constructor and leave upscale at 0 instead of kUpscaleSuperResolution.
  resize = QVEffectsResizeData();
  effectsResize = QVEffectsResizeData();
  scaleApplyEffects = false;
}

void QVEffectsResizeProperties::Load(const char* section) {
  VisitResize(QVSettingsReader{section}, *this);
  // Both index tables; negative values compare as large unsigned numbers.
  if (static_cast<uint32_t>(resize.predefinedFrame) >= kPredefinedFrameCount) {
    // A stored -1 becomes 4294967295 in the unsigned comparison and is reset like 42 would be; 41
    // is the highest index kept.
    resize.predefinedFrame = 0;
  }
  if (static_cast<uint32_t>(resize.scaleOptions) >= kResizeModeCount) {
    resize.scaleOptions = ResizeModePercentage;
  }
}

void QVEffectsResizeProperties::Save(const char* section) const {
  VisitResize(QVSettingsWriter{section}, *this);
}

void QVEffectsResizeProperties::SetScaleApplyEffects(bool on) {
  scaleApplyEffects = on;
  if (on) {
    // Runs on every call with true, so repeating the call while the flag is already set discards
    // the second request's values.
    effectsResize = QVEffectsResizeData();
    effectsResize.upscale = 0;
  } else {
    // This is a copy made once: later changes to resize reach effectsResize only when this method
    // is called with false again.
    effectsResize = resize;
  }
}

void QVEffectsSaturationProperties::Load(const char* section) {
  VisitSaturation(QVSettingsReader{section}, *this);
}
void QVEffectsSaturationProperties::Save(const char* section) const {
  VisitSaturation(QVSettingsWriter{section}, *this);
}

bool HasSamePoints(const LCurveSettings& a, const LCurveSettings& b) {
  const LCurvePoint* p = a.points.First();
  const LCurvePoint* q = b.points.First();
  for (; p && q; p = p->next, q = q->next) {
    if (p->x != q->x || p->y != q->y) return false;
  }
  // The loop stops at the end of the shorter list. With two points against three that match so
  // far, one pointer is null and the other is not, so the curves differ.
  return !p && !q;
}

namespace {

struct CurveChannelKeys {
  const char* sizeKey;
  const char* pointsKey;
};

// The order must follow CurveChannelRGB to CurveChannelBlue, because Load and Save use one number
// both as index here and as argument of Channel. Exchanged rows would file one colour's curve
// under another's keys.
constexpr CurveChannelKeys kCurveChannelKeys[4] = {
    {EffectsRecordKeys::kRgbCurveSize.key, EffectsRecordKeys::kRgbCurvePoints.prefix},
    {EffectsRecordKeys::kRedCurveSize.key, EffectsRecordKeys::kRedCurvePoints.prefix},
    {EffectsRecordKeys::kGreenCurveSize.key, EffectsRecordKeys::kGreenCurvePoints.prefix},
    {EffectsRecordKeys::kBlueCurveSize.key, EffectsRecordKeys::kBlueCurvePoints.prefix},
};

// Both callers pass a buffer of kShortStringSize characters. With pointsKey "P", axis 'X' and n 3
// the key reads "P_X_3".
void FormatPointKey(char* out, const char* pointsKey, char axis, int32_t n) {
  FormatShortString(out, "%s_%c_%d", pointsKey, axis, n);
}

}  // namespace

void QVEffectsColorCurvesProperties::SetDefaults() {
  enabled = false;
  selectedChannel = CurveChannelRGB;
  for (int channel = 0; channel < 4; ++channel) Channel(channel) = LCurveSettings();
}

bool QVEffectsColorCurvesProperties::IsIdentity() const {
  static const LCurveSettings identity;
  for (int channel = 0; channel < 4; ++channel) {
    // Control points are compared, not the resulting shape: a curve with an extra point at (128,
    // 128) counts as changed even though it lies on the diagonal.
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
    // Also catches stray numbers. Load does not range-check selectedChannel, so a stored 7 passed
    // in here selects the RGB curve.
    default:
      return rgb;
  }
}

const LCurveSettings& QVEffectsColorCurvesProperties::Channel(int channel) const {
  // The other overload only picks a member and modifies nothing, so casting const away changes no
  // object and the switch is written once.
  return const_cast<QVEffectsColorCurvesProperties*>(this)->Channel(channel);
}

void QVEffectsColorCurvesProperties::Load(const char* section) {
  const QVSettingsReader reader{section};
  reader.Flag(EffectsRecordKeys::kColorCurvesEnabled, enabled);
  reader.Int(EffectsRecordKeys::kCurveChannel, selectedChannel);
  for (int channel = 0; channel < 4; ++channel) {
    LoadCurveChannel(section, kCurveChannelKeys[channel].sizeKey,
                     kCurveChannelKeys[channel].pointsKey, Channel(channel));
  }
}

void QVEffectsColorCurvesProperties::Save(const char* section) const {
  const QVSettingsWriter writer{section};
  writer.Flag(EffectsRecordKeys::kColorCurvesEnabled, enabled);
  writer.Int(EffectsRecordKeys::kCurveChannel, selectedChannel);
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
  // A new curve already holds its two identity points, which would otherwise mix with the loaded
  // ones. Clearing comes after the count check, so a refused count leaves the old curve whole.
  channel.points.RemoveAll();
  for (int32_t n = 0; n < count; ++n) {
    char key[kShortStringSize];
    FormatPointKey(key, pointsKey, 'X', n);
    const int32_t x = GetSettingInt(section, key, 0);
    // The buffer is reused, so X has to be read before this overwrites its key. A coordinate whose
    // key is missing reads as 0.
    FormatPointKey(key, pointsKey, 'Y', n);
    const int32_t y = GetSettingInt(section, key, 0);
    channel.InsertPoint(x, y);
  }
  // Runs after the last insertion so that the table reflects the complete list of points.
  channel.ComputeTable();
}

void SaveCurveChannel(const char* section, const char* sizeKey, const char* pointsKey,
                      const LCurveSettings& channel) {
  const QVSettingsWriter writer{section};
  writer.Int({sizeKey, 0}, static_cast<int32_t>(channel.points.Count()));
  int32_t n = 0;
  // Points are numbered from 0 in list order. Keys left by a longer curve are not removed here;
  // after four points and then two, LoadCurveChannel reads a count of 2 and ignores numbers 2 and
  // 3.
  for (const LCurvePoint* point = channel.points.First(); point; point = point->next, ++n) {
    char key[kShortStringSize];
    FormatPointKey(key, pointsKey, 'X', n);
    writer.Int({key, 0}, point->x);
    FormatPointKey(key, pointsKey, 'Y', n);
    writer.Int({key, 0}, point->y);
  }
}
