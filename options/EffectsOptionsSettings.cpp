// The stored form of EffectsOptions: every persisted member under its key in section "Options",
// written in one fixed order.
#include <type_traits>

#include "base/settings/LPreferences.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LUnicode.h"
#include "options/EffectsOptions.h"
#include "options/SettingsFields.h"

namespace {

constexpr const char* kEffectsSection = OptionsKeys::kSection;
// Ties the value that stands for a missing crop unit to the initialiser in EffectsOptions;
// changing only one of them stops the build.
static_assert(EffectsRecordKeys::kCropUnits.absent == SizeUnitPixels);
// The watermark text keeps at most this many characters when read back.
constexpr uint64_t kWatermarkTextChars = 50;

// Picks the direction at compile time: true for QVSettingsWriter, while every other IO type is
// treated as a reader.
template <class IO>
constexpr bool kWriting = std::is_same_v<IO, QVSettingsWriter>;

// For members that store themselves. They receive only the section name from io, so their keys are
// defined in their own classes and not in the lists below.
template <class IO, class Object>
void VisitObject(const IO& io, Object& object) {
  if constexpr (kWriting<IO>) {
    object.Save(io.section);
  } else {
    object.Load(io.section);
  }
}

// One list serves both directions: Save passes a writer and a const record, Load a reader and a
// mutable one. A member added to a list is therefore written and read under the same key, and
// cannot be saved without being loaded. The other Visit templates work the same way.
template <class IO, class R>
void VisitFiltersAndPresets(const IO& io, R& r) {
  io.Int(EffectsRecordKeys::kFilter, r.filter);
  VisitObject(io, r.blackAndWhite);
  VisitObject(io, r.sepia);
  VisitObject(io, r.negative);
  // Stands among the preset objects because the calls follow the stored order, not the grouping by
  // effect; the brush's pastel option and switch come in VisitArtistic. Moving a line changes the
  // order in which keys are written.
  io.Double(EffectsRecordKeys::kOilPaintBrush, r.oilPaintBrush);
  VisitObject(io, r.autoLevels);
  VisitObject(io, r.vintage);
  VisitObject(io, r.colorBoost);
  VisitObject(io, r.sunglow);
  VisitObject(io, r.redwood);
  VisitObject(io, r.electric);
  VisitObject(io, r.aqua);
  VisitObject(io, r.orchidLight);
  VisitObject(io, r.amber);
  VisitObject(io, r.nocturnal);
  VisitObject(io, r.oldPhoto);
  VisitObject(io, r.unblur);
  VisitObject(io, r.noiseReduction);
}

template <class IO, class R>
void VisitArtistic(const IO& io, R& r) {
  io.Flag(EffectsRecordKeys::kOilPaintPastel, r.oilPaintPastel);
  // The colour filter's switch is kept for other readers, but a loaded record never starts
  // with the filter on.
  if constexpr (kWriting<IO>) {
    // The branch has to be if constexpr: when saving, the record is const and the assignment in
    // the other branch would not compile.
    io.Flag(EffectsRecordKeys::kFilterEnabled, r.filterEnabled);
  } else {
    r.filterEnabled = false;
  }
  io.Flag(EffectsRecordKeys::kOilPaintEnabled, r.oilPaintEnabled);
  io.Double(EffectsRecordKeys::kVignetteSize, r.vignetteSize);
  io.Double(EffectsRecordKeys::kVignetteStrength, r.vignetteStrength);
  io.Int(EffectsRecordKeys::kVignetteColor, r.vignetteColor);
  io.Flag(EffectsRecordKeys::kVignetteEnabled, r.vignetteEnabled);
  io.Double(EffectsRecordKeys::kAutoFixAmount, r.autoFixAmount);
  io.Flag(EffectsRecordKeys::kAutoFixEnabled, r.autoFixEnabled);
  io.Int(EffectsRecordKeys::kBrickCount, r.brickCount);
  io.FloatWide(EffectsRecordKeys::kBrickPadding, r.brickPadding);
  io.Flag(EffectsRecordKeys::kBrickShape, r.brickShape);
  io.Flag(EffectsRecordKeys::kBrickEnabled, r.brickEnabled);
  io.Int(EffectsRecordKeys::kBorderWidth, r.borderWidth);
  io.Int(EffectsRecordKeys::kBorderColor, r.borderColor);
  io.Flag(EffectsRecordKeys::kInnerBorderEnabled, r.innerBorderEnabled);
  io.Int(EffectsRecordKeys::kInnerBorderWidth, r.innerBorderWidth);
  io.Int(EffectsRecordKeys::kInnerBorderColor, r.innerBorderColor);
  io.Flag(EffectsRecordKeys::kRoundedCorners, r.roundedCorners);
  io.Int(EffectsRecordKeys::kRoundedCornersSize, r.roundedCornersSize);
  io.Flag(EffectsRecordKeys::kBorderShadow, r.borderShadow);
  io.Flag(EffectsRecordKeys::kBorderEnabled, r.borderEnabled);
  io.Text(EffectsRecordKeys::kCartoonPalette, r.cartoonPalette);
  io.Int(EffectsRecordKeys::kCartoonPosterColors, r.cartoonPosterColors);
  io.Flag(EffectsRecordKeys::kCartoonPosterEnabled, r.cartoonPosterEnabled);
  io.Int(EffectsRecordKeys::kCartoonSaturation, r.cartoonSaturation);
  io.Int(EffectsRecordKeys::kCartoonEdgeStrength, r.cartoonEdgeStrength);
  io.Int(EffectsRecordKeys::kCartoonDetail, r.cartoonDetail);
  io.Flag(EffectsRecordKeys::kCartoonEnabled, r.cartoonEnabled);
  io.Flag(EffectsRecordKeys::kSharpenSimpleEnabled, r.sharpenSimpleEnabled);
  io.Int(EffectsRecordKeys::kSharpenSimpleAmount, r.sharpenSimpleAmount);
  io.FloatWide(EffectsRecordKeys::kSharpenAdvancedAmount, r.sharpenAdvancedAmount);
  io.FloatWide(EffectsRecordKeys::kSharpenAdvancedRadius, r.sharpenAdvancedRadius);
  io.Int(EffectsRecordKeys::kSharpenAdvancedNoiseSuppress, r.sharpenAdvancedNoiseSuppress);
  io.Flag(EffectsRecordKeys::kSharpenEnabled, r.sharpenEnabled);
}

template <class IO, class R>
void VisitAdjustments(const IO& io, R& r) {
  // Temperature, brightness, contrast and exposure are stored member by member, switch before
  // value, with their keys named here. Saturation, the curves, pixelate and resize go through
  // VisitObject instead, so a change to their stored form belongs in their classes.
  io.Flag(EffectsRecordKeys::kTemperatureEnabled, r.temperature.enabled);
  io.Double(EffectsRecordKeys::kTemperature, r.temperature.value);
  io.Flag(EffectsRecordKeys::kBrightnessEnabled, r.brightness.enabled);
  io.Double(EffectsRecordKeys::kBrightness, r.brightness.value);
  io.Flag(EffectsRecordKeys::kContrastEnabled, r.contrast.enabled);
  io.Double(EffectsRecordKeys::kContrast, r.contrast.value);
  io.Flag(EffectsRecordKeys::kExposureEnabled, r.exposure.enabled);
  io.Double(EffectsRecordKeys::kExposure, r.exposure.value);
  VisitObject(io, r.saturation);
  VisitObject(io, r.colorCurves);
  VisitObject(io, r.pixelate);
  VisitObject(io, r.resize);
}

// Values pass through as they are, with no range check. A stored rotation of 8 arrives in the
// record as 8 and becomes flip 1 only when Clamp runs. Neither outline member is listed, so Load
// leaves both as the record had them.
template <class IO, class R>
void VisitGeometryAndWatermarks(const IO& io, R& r) {
  io.Int(EffectsRecordKeys::kRotation, r.rotation);
  io.Int(EffectsRecordKeys::kFlip, r.flip);
  io.Int(EffectsRecordKeys::kTextSizeMode, r.textSizeMode);
  io.Int(EffectsRecordKeys::kTextSizeDimension, r.textSizeDimension);
  io.Int(EffectsRecordKeys::kTextColor, r.textColor);
  io.Int(EffectsRecordKeys::kTextBackground, r.textBackground);
  io.Int(EffectsRecordKeys::kTextAlignment, r.textAlignment);
  io.Int(EffectsRecordKeys::kTextSizeAbsolute, r.textSizeAbsolute);
  io.Int(EffectsRecordKeys::kTextSize, r.textSize);
  // An opacity of -1, not chosen yet, is written like any other number and so survives saving and
  // loading.
  io.Int(EffectsRecordKeys::kTextOpacity, r.textOpacity);
  io.Double(EffectsRecordKeys::kTextRotate, r.textRotate);
  io.Int(EffectsRecordKeys::kImageAlignment, r.imageAlignment);
  io.Int(EffectsRecordKeys::kImageSize, r.imageSize);
  io.Int(EffectsRecordKeys::kImageOpacity, r.imageOpacity);
  io.Int(EffectsRecordKeys::kImageFilter, r.imageFilter);
  io.Double(EffectsRecordKeys::kImageRotate, r.imageRotate);
  io.Flag(EffectsRecordKeys::kBold, r.bold);
  io.Flag(EffectsRecordKeys::kItalic, r.italic);
  io.Flag(EffectsRecordKeys::kUnderline, r.underline);
  io.Flag(EffectsRecordKeys::kShowTextBackground, r.showTextBackground);
  io.Int(EffectsRecordKeys::kWatermarkTextX, r.watermarkTextX);
  io.Int(EffectsRecordKeys::kWatermarkTextY, r.watermarkTextY);
  io.Int(EffectsRecordKeys::kWatermarkImageX, r.watermarkImageX);
  io.Int(EffectsRecordKeys::kWatermarkImageY, r.watermarkImageY);
  io.Flag(EffectsRecordKeys::kShowImage, r.showImage);
  io.Flag(EffectsRecordKeys::kTextEnabled, r.textEnabled);
}

template <class IO, class R>
void VisitCrop(const IO& io, R& r) {
  io.Int(EffectsRecordKeys::kCropX1, r.cropX1);
  io.Int(EffectsRecordKeys::kCropY1, r.cropY1);
  io.Int(EffectsRecordKeys::kCropWidth, r.cropWidth);
  io.Int(EffectsRecordKeys::kCropHeight, r.cropHeight);
  // Also carries the crop's on/off state, since -1 means no crop; that is why this list has no
  // separate switch. It goes through FloatShort, unlike the brick and sharpening floats. Changing
  // the method would also change how values stored earlier are read.
  io.FloatShort(EffectsRecordKeys::kCropAspectRatio, r.cropAspectRatio);
  io.Flag(EffectsRecordKeys::kCropLandscape, r.cropLandscape);
  io.Int(EffectsRecordKeys::kCropUnits, r.cropUnits);
  io.Int(EffectsRecordKeys::kCropAnchorPoint, r.cropAnchorPoint);
}

// A stored font that is empty is repaired in the store as well.
void LoadFont(LStringShortTemplate<char>& font) {
  // Read into a local string first, so the member is assigned once, with either the stored name or
  // the fallback.
  std::string text;
  QVSettingsReader{kEffectsSection}.Text(EffectsRecordKeys::kFont, text);
  if (text.empty()) {
    // The same fallback goes to the store and to the member, so the two agree afterwards. It also
    // means that Load can write to the settings, not just read them.
    text = EffectsRecordKeys::kFont.absent;
    QVSettingsWriter{kEffectsSection}.Text(EffectsRecordKeys::kFont, text);
  }
  font = text.c_str();
}

// An absent or empty stored text leaves the member as it was.
void LoadWatermarkTexts(EffectsOptions& r) {
  std::string text;
  QVSettingsReader{kEffectsSection}.Text(EffectsRecordKeys::kWatermarkText, text);
  // The limit counts characters, not bytes: 60 two-byte letters take 120 bytes and come back as 50
  // letters in 100 bytes. When the test fails, a record that already had a text keeps it, so
  // loading into a used record can mix old and stored values.
  if (!text.empty()) {
    // Cut after whole characters, never inside one.
    text.resize(Utf8CharsToBytes(text.c_str(), kWatermarkTextChars));
    r.watermarkText = text.c_str();
  }
  std::string path;
  QVSettingsReader{kEffectsSection}.Text(EffectsRecordKeys::kWatermarkImagePath, path);
  // Not shortened like the text above, since a cut path would name a different file.
  if (!path.empty()) r.watermarkImagePath = path;
}

}  // namespace

// The batch is declared before the first write and lives until the function returns, so it spans
// the nested objects' Save calls too. The strings are written between the visitor groups because
// that is their place in the stored order.
void EffectsOptions::Save() const {
  // One store of the settings file for the whole record.
  LPreferencesBatch batch(kPreferencesDomain);
  const QVSettingsWriter writer{kEffectsSection};
  VisitFiltersAndPresets(writer, *this);
  VisitArtistic(writer, *this);
  VisitAdjustments(writer, *this);
  VisitGeometryAndWatermarks(writer, *this);
  writer.Text(EffectsRecordKeys::kFont, font);
  // Written at full length; the limit of 50 characters applies only when the text is read back.
  writer.Text(EffectsRecordKeys::kWatermarkText, watermarkText);
  writer.Text(EffectsRecordKeys::kWatermarkImagePath, watermarkImagePath);
  VisitCrop(writer, *this);
}

// Overwrites only what is persisted: the source and output names, the password and the outline
// members keep their earlier values. The snapshot comes first so that it covers all the reads
// below.
void EffectsOptions::Load() {
  // One look at the settings file for the whole record.
  const LPreferencesSnapshot snapshot(kPreferencesDomain);
  const QVSettingsReader reader{kEffectsSection};
  VisitFiltersAndPresets(reader, *this);
  VisitArtistic(reader, *this);
  VisitAdjustments(reader, *this);
  VisitGeometryAndWatermarks(reader, *this);
  // The font and the watermark strings have rules for empty values that apply only to reading, so
  // they are handled outside the shared visitors. Their place in the sequence mirrors Save.
  LoadFont(font);
  LoadWatermarkTexts(*this);
  VisitCrop(reader, *this);
}
