// The stored form of EffectsOptions: every persisted member under its key in section "Options",
// written in one fixed order.
#include <type_traits>

#include "base/settings/LPreferences.h"
#include "base/settings/LSettings.h"
#include "base/strings/LUnicode.h"
#include "conversion/options/EffectsOptions.h"
#include "conversion/options/SettingsFields.h"

namespace {

// Nested records receive this section through io.section, so their keys share one namespace with
// the keys listed here and must not repeat them.
constexpr char kEffectsSection[] = "Options";
// Serves both as the answer for an absent font key and as the value written back over an empty
// one.
constexpr char kDefaultFont[] = "Arial";
// The watermark text keeps at most this many characters when read back.
constexpr uint64_t kWatermarkTextChars = 50;

// Lets a visitor tell saving from loading at compile time, for the few members that the two treat
// differently.
template <class IO>
constexpr bool kWriting = std::is_same_v<IO, QVSettingsWriter>;

// Passes a member that stores itself on to its own Save or Load. The branch not taken is discarded
// during instantiation, which is what lets the const members seen while saving compile, since Load
// could not be called on them.
template <class IO, class Object>
void VisitObject(const IO& io, Object& object) {
  if constexpr (kWriting<IO>) {
    object.Save(io.section);
  } else {
    object.Load(io.section);
  }
}

// One list serves both directions: R is deduced as const EffectsOptions from Save and as
// EffectsOptions from Load. A key, its type and its default therefore cannot drift apart between
// writing and reading. The sequence of calls is the stored order, so moving a line changes the
// order of the file.
template <class IO, class R>
void VisitFiltersAndPresets(const IO& io, R& r) {
  io.Int("Filter", r.filter, 0);
  VisitObject(io, r.blackAndWhite);
  VisitObject(io, r.sepia);
  VisitObject(io, r.negative);
  io.Double("OilPaintBrush", r.oilPaintBrush, 0.0);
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

// Amounts are visited whether or not their effect is switched on, so an effect that is turned off
// keeps its settings for the next time.
template <class IO, class R>
void VisitArtistic(const IO& io, R& r) {
  io.BoolOnlyWhenOn("OilPaintPastel", r.oilPaintPastel);
  // The colour filter's switch is kept for other readers, but a loaded record never starts
  // with the filter on.
  if constexpr (kWriting<IO>) {
    io.BoolOnlyWhenOn("Enable Filter", r.filterEnabled);
  } else {
    // Assigned rather than skipped, so loading over a record in use also turns the filter off.
    r.filterEnabled = false;
  }
  io.BoolOnlyWhenOn("Enable OilPaint", r.oilPaintEnabled);
  io.Double("VignetteSize", r.vignetteSize, 25.0);
  io.Double("VignetteStrength", r.vignetteStrength, 100.0);
  io.Int("VignetteColor", r.vignetteColor, 0);
  io.BoolOnlyWhenOn("Enable Vignette", r.vignetteEnabled);
  io.Double("AutoFixAmount", r.autoFixAmount, 100.0);
  io.BoolOnlyWhenOn("Enable AutoFix", r.autoFixEnabled);
  io.Int("BrickCount", r.brickCount, 82);
  io.FloatWide("BrickPadding", r.brickPadding, 0.15f);
  io.BoolOnlyWhenOn("BrickShape", r.brickShape);
  io.BoolOnlyWhenOn("Enable Brick", r.brickEnabled);
  io.Int("BrickMainBorderWidth", r.borderWidth, 75);
  io.Int("BrickMainBorderColor", r.borderColor, 0);
  io.BoolOnlyWhenOn("BrickInnerBorder", r.innerBorderEnabled);
  io.Int("BrickInnerBorderWidth", r.innerBorderWidth, 75);
  io.Int("BrickInnerBorderColor", r.innerBorderColor, 0xFFFFF);
  io.BoolOnlyWhenOn("BrickRoundedCorners", r.roundedCorners);
  io.Int("BrickRoundedCornersSize", r.roundedCornersSize, 75);
  io.BoolOnlyWhenOn("BrickDisplayShadow", r.borderShadow);
  io.BoolOnlyWhenOn("Enable Border", r.borderEnabled);
  io.Text("CartoonGNColorPalette", r.cartoonPalette, "Colorful");
  io.Int("CartoonPosterColors", r.cartoonPosterColors, 100);
  io.BoolUnlessOff("CartoonPosterEnable", r.cartoonPosterEnabled);
  io.Int("CartoonSaturation", r.cartoonSaturation, 0);
  io.Int("CartoonEdgeStrength", r.cartoonEdgeStrength, 50);
  io.Int("CartoonDetail", r.cartoonDetail, 50);
  io.BoolOnlyWhenOn("Enable Cartoon", r.cartoonEnabled);
  io.BoolUnlessOff("SharpenSimpleEnable", r.sharpenSimpleEnabled);
  io.Int("SharpenSimpleAmount", r.sharpenSimpleAmount, 50);
  io.FloatWide("SharpenAdvancedAmount", r.sharpenAdvancedAmount, 1.0f);
  io.FloatWide("SharpenAdvancedRadius", r.sharpenAdvancedRadius, 5.0f);
  io.Int("SharpenAdvancedNoiseSuppress", r.sharpenAdvancedNoiseSuppress, 5);
  io.BoolOnlyWhenOn("Enable Sharpen", r.sharpenEnabled);
}

// The first four adjustments are plain pairs of switch and value and are visited member by member;
// the rest bring their own keys and are passed to VisitObject.
template <class IO, class R>
void VisitAdjustments(const IO& io, R& r) {
  io.BoolOnlyWhenOn("Enable Temperature", r.temperature.enabled);
  io.Double("TemperatureValue", r.temperature.value, 0.0);
  io.BoolOnlyWhenOn("Enable Brightness", r.brightness.enabled);
  io.Double("BrightnessValue", r.brightness.value, 0.0);
  io.BoolOnlyWhenOn("Enable Contrast", r.contrast.enabled);
  io.Double("ContrastValue", r.contrast.value, 0.0);
  io.BoolOnlyWhenOn("Enable Exposure", r.exposure.enabled);
  io.Double("ExposureValue", r.exposure.value, 0.0);
  VisitObject(io, r.saturation);
  VisitObject(io, r.colorCurves);
  VisitObject(io, r.pixelate);
  VisitObject(io, r.resize);
}

// Font, watermark text and image path are missing from this list because reading them takes more
// than a plain lookup; Save and Load handle them beside it.
template <class IO, class R>
void VisitGeometryAndWatermarks(const IO& io, R& r) {
  io.Int("Rotation", r.rotation, 0);
  io.Int("Flip", r.flip, 0);
  io.Int("Text size mode", r.textSizeMode, 1);
  io.Int("Text size dimension", r.textSizeDimension, 1);
  io.Int("Text color", r.textColor, 0);
  io.Int("Text background", r.textBackground, 0xFFFFFF);
  io.Int("Text alignment", r.textAlignment, 4);
  io.Int("Text size absolute", r.textSizeAbsolute, 10);
  io.Int("Text size", r.textSize, 10);
  io.Int("Text opacity", r.textOpacity, -1);
  io.Double("Text rotate", r.textRotate, 0.0);
  io.Int("Image alignment", r.imageAlignment, 4);
  io.Int("Image size", r.imageSize, 50);
  io.Int("Image opacity", r.imageOpacity, -1);
  io.Int("Image filter", r.imageFilter, 0);
  io.Double("Image rotate", r.imageRotate, 0.0);
  io.BoolOnlyWhenOn("Bold", r.bold);
  io.BoolOnlyWhenOn("Italic", r.italic);
  io.BoolOnlyWhenOn("Underline", r.underline);
  io.BoolOnlyWhenOn("Show text background", r.showTextBackground);
  io.Int("Watermark Text X", r.watermarkTextX, 0);
  io.Int("Watermark Text Y", r.watermarkTextY, 0);
  io.Int("Watermark Image X", r.watermarkImageX, 0);
  io.Int("Watermark Image Y", r.watermarkImageY, 0);
  io.BoolOnlyWhenOn("Show image", r.showImage);
  io.BoolOnlyWhenOn("Text Enabled", r.textEnabled);
}

// Visited last, apart from the geometry above, because the three text keys are written between the
// two. The fallback is a 1 x 1 rectangle at 0, 0, so absent keys do not give a crop of zero size.
template <class IO, class R>
void VisitCrop(const IO& io, R& r) {
  io.Int("Crop X1", r.cropX1, 0);
  io.Int("Crop Y1", r.cropY1, 0);
  io.Int("Crop width", r.cropWidth, 1);
  io.Int("Crop height", r.cropHeight, 1);
  io.FloatShort("Crop aspect ratio", r.cropAspectRatio, -1.0f);
  io.BoolUnlessOff("Crop landscape", r.cropLandscape);
  io.Int("Crop units", r.cropUnits, SizeUnitPixels);
  io.Int("Crop anchor point", r.cropAnchorPoint, 0);
}

// A stored font that is empty is repaired in the store as well.
void LoadFont(LStringShortTemplate<char>& font) {
  std::string text;
  // The default answers for a key that is absent; a key stored with an empty value still arrives
  // empty and is caught by the test below.
  QVSettingsReader{kEffectsSection}.Text("Font", text, kDefaultFont);
  if (text.empty()) {
    text = kDefaultFont;
    // This makes loading write to the settings, but only in this one case; the next load then
    // finds a usable name.
    QVSettingsWriter{kEffectsSection}.Text("Font", text);
  }
  font = text.c_str();
}

// An absent or empty stored text leaves the member as it was.
void LoadWatermarkTexts(EffectsOptions& r) {
  std::string text;
  QVSettingsReader{kEffectsSection}.Text("Text", text);
  // The limit counts characters while resize takes bytes, hence the conversion: 50 letters of two
  // bytes each keep 100 bytes, where a cut at 50 bytes would lose half of them.
  if (!text.empty()) {
    // Cut after whole characters, never inside one.
    text.resize(Utf8CharsToBytes(text.c_str(), kWatermarkTextChars));
    r.watermarkText = text.c_str();
  }
  std::string path;
  QVSettingsReader{kEffectsSection}.Text("Image path", path);
  // The path is taken whole, since a shortened path would name another file.
  if (!path.empty()) r.watermarkImagePath = path;
}

}  // namespace

// The batch has to be created before the first write and live to the end of the method, because
// the nested records write through their own Save calls and are to be covered by it too.
void EffectsOptions::Save() const {
  // One store of the settings file for the whole record.
  LPreferencesBatch batch(kPreferencesDomain);
  const QVSettingsWriter writer{kEffectsSection};
  VisitFiltersAndPresets(writer, *this);
  VisitArtistic(writer, *this);
  VisitAdjustments(writer, *this);
  VisitGeometryAndWatermarks(writer, *this);
  // These three stand here, between watermark and crop keys, to hold the fixed order. They are
  // written as they are; repair and shortening happen only on reading.
  writer.Text("Font", font);
  writer.Text("Text", watermarkText);
  writer.Text("Image path", watermarkImagePath);
  VisitCrop(writer, *this);
}

// Visits the groups in the order Save uses, with the two helpers in the place of its three text
// lines. Members that have no key are left untouched, so a caller that wants a wholly fresh record
// has to start from a new one.
void EffectsOptions::Load() {
  const QVSettingsReader reader{kEffectsSection};
  VisitFiltersAndPresets(reader, *this);
  VisitArtistic(reader, *this);
  VisitAdjustments(reader, *this);
  VisitGeometryAndWatermarks(reader, *this);
  LoadFont(font);
  LoadWatermarkTexts(*this);
  VisitCrop(reader, *this);
}
