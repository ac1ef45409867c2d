// Every effect setting of one source file: the geometric steps (resize, crop, flip, rotate),
// the text and image watermarks, the colour filter and photo presets, the artistic filters,
// the adjustments, colour curves and enhancement effects, each with its switch. One record is
// the conversion's default; files edited on their own carry a copy in the per-file map.
//
// A new record holds construction values, which are not the user's defaults (no font, opacities
// -1, vignette, auto-fix and brick values 0): it is meant to be filled by Load or by assignment.
// Records copy by value; the colour curves are copied deeply.
#pragma once

#include <cstdint>
#include <string>

#include "base/strings/LString.h"
#include "options/EffectsProperties.h"

class LImageBuffer;

// The names of the numbered choices below, by number, as the effects panels show them.
inline constexpr const char* kFlipNames[] = {"none", "horizontal", "vertical", "horizontal and vertical"};
inline constexpr const char* kTextSizeModeNames[] = {"pixels", "percent of the picture"};
inline constexpr const char* kTextSizeDimensionNames[] = {"Width", "Height"};
// The anchor cells of a watermark, row by row from the top left.
inline constexpr const char* kWatermarkAnchorNames[] = {"top left",    "top center", "top right",
                                                        "center left", "center",     "center right",
                                                        "bottom left", "bottom center", "bottom right"};

class EffectsOptions {
 public:
  EffectsOptions() = default;
  EffectsOptions(const EffectsOptions&) = default;
  EffectsOptions& operator=(const EffectsOptions&) = default;

  // Every member to the user's defaults (context texts and password emptied, curves back to
  // identity), except textOutline and textOutlineColor; then the record is saved.
  void SetDefaultsAndSave();
  // The same without saving.
  void SetDefaults();
  void ResetTextWatermark();
  // A watermark that is on with an opacity never chosen (below 1) would draw nothing: it takes
  // the default opacity. Every way of turning a watermark on ends here.
  void GiveWatermarksOpacity();

  // True when some effect of the name list is active.
  bool HasAnyEffect() const;
  // True when an effect other than the resize is active: one that may change what the values
  // are, where a resize only mixes neighbours.
  bool HasEffectBesidesResize() const;
  // Brings the ranged members into range; effect strengths and effectsResize are left alone.
  void Clamp();
  // Scales the absolute sizes (resize size, long side and percentage, absolute text size) to
  // percent of themselves, for a preview drawn at a reduced size.
  void ScaleByPercent(int32_t percent);

  // Section "Options" of the settings store. Loading validates nothing beyond the resize
  // object's two table indexes; the colour filter always comes back switched off.
  void Save() const;
  void Load();

  // By effect name (EffectNames.h); an unknown name is inactive and resets nothing.
  bool IsEffectActive(const char* effectName) const;
  void ResetEffect(const char* effectName);
  // The same by index in the name list (EffectNames.h); indexes outside do nothing.
  bool IsEffectIndexActive(int index) const;
  void ResetEffectIndex(int index);

  // The resize target for an image of width x height at dpi, exchanged for the rotations that
  // turn the image on its side (2 and 6).
  void GetResizeTarget(int32_t& width, int32_t& height, int32_t dpi) const;
  // The same for the image's size and resolution; outputs untouched for an invalid image.
  void GetResizeTargetForImage(const LImageBuffer& image, int32_t& width, int32_t& height) const;
  // True, with the target size, when the super-resolution upscaler applies: resize on with
  // upscale method 2 and a target larger in both directions.
  bool GetUpscaleTarget(int32_t& width, int32_t& height, uint32_t pixelsPerMetre) const;
  // The resize's scale factors for an image of width x height; outputs untouched when the
  // settings give none.
  void GetResizeScale(int32_t width, int32_t height, float& scaleX, float& scaleY,
                      int32_t dpi) const;

  LStringShortTemplate<char> font;
  LStringShortTemplate<char> watermarkText;
  std::string watermarkImagePath;
  // Context of the file being converted, set by the per-file conversion; not persisted.
  std::string sourceFolder;
  std::string sourceFileName;
  std::string outputFolder;
  std::string outputFileName;
  LStringShortTemplate<char> password;  // of an encrypted source document; not persisted
  int32_t filter = 0;
  int32_t flip = 0;      // kFlipNames: bit 0 horizontal, bit 1 vertical
  int32_t rotation = 0;  // eighths of a turn clockwise, 0 none; 2 and 6 exchange width and height
  int32_t textSizeMode = 0;       // kTextSizeModeNames
  int32_t textSizeDimension = 1;  // kTextSizeDimensionNames
  QVEffectsBlackAndWhiteProperties blackAndWhite;
  QVEffectsSepiaProperties sepia;
  QVEffectsNegativeProperties negative;
  QVEffectsAutoLevelsProperties autoLevels;
  QVEffectsVintageProperties vintage;
  QVEffectsColorBoostProperties colorBoost;
  QVEffectsSunglowProperties sunglow;
  QVEffectsRedwoodProperties redwood;
  QVEffectsBlueifyProperties electric;
  QVEffectsAquaProperties aqua;
  QVEffectsOrchidProperties orchidLight;
  QVEffectsAmberProperties amber;
  QVEffectsNocturnalProperties nocturnal;
  QVEffectsOldPhotoProperties oldPhoto;
  bool filterEnabled = false;
  double oilPaintBrush = 0.0;
  bool oilPaintPastel = false;
  bool oilPaintEnabled = false;
  double vignetteSize = 0.0;
  double vignetteStrength = 0.0;
  int32_t vignetteColor = 0;  // 0xRRGGBB
  bool vignetteEnabled = false;
  double autoFixAmount = 0.0;
  bool autoFixEnabled = false;
  int32_t brickCount = 0;
  float brickPadding = 0.0f;
  bool brickShape = false;
  bool brickEnabled = false;
  int32_t borderWidth = 75;
  int32_t borderColor = 0;
  bool innerBorderEnabled = false;
  int32_t innerBorderWidth = 75;
  int32_t innerBorderColor = 0xFFFFF;
  bool roundedCorners = false;
  int32_t roundedCornersSize = 75;
  bool borderShadow = false;
  bool borderEnabled = false;
  LStringShortTemplate<char> cartoonPalette;
  int32_t cartoonPosterColors = 100;
  bool cartoonPosterEnabled = true;
  int32_t cartoonSaturation = 0;
  int32_t cartoonEdgeStrength = 0;
  int32_t cartoonDetail = 0;
  bool cartoonEnabled = false;
  bool sharpenSimpleEnabled = true;  // simple, else advanced sharpening
  int32_t sharpenSimpleAmount = 50;
  float sharpenAdvancedAmount = 1.0f;
  float sharpenAdvancedRadius = 5.0f;
  int32_t sharpenAdvancedNoiseSuppress = 5;
  bool sharpenEnabled = false;
  QVEffectsResizeProperties resize;
  int32_t textColor = 0;
  int32_t textBackground = 0xFFFFFF;  // 0xRRGGBB, or -1
  int32_t textOutlineColor = 0;
  int32_t textAlignment = 4;  // kWatermarkAnchorNames
  int32_t textSizeAbsolute = 10;
  int32_t textSize = 10;     // 1..100
  int32_t textOpacity = -1;  // percent
  double textRotate = 0.0;
  int32_t imageAlignment = 4;  // kWatermarkAnchorNames
  int32_t imageSize = 50;  // 5..100
  int32_t imageOpacity = -1;
  int32_t imageFilter = 0;  // kResampleMethodNames, the first two
  double imageRotate = 0.0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool showTextBackground = false;
  bool textOutline = false;  // not persisted
  bool showImage = false;    // the image watermark is on
  bool textEnabled = false;  // the text watermark is on
  int32_t watermarkTextX = 0;
  int32_t watermarkTextY = 0;
  int32_t watermarkImageX = 0;
  int32_t watermarkImageY = 0;
  int32_t cropX1 = 0;
  int32_t cropY1 = 0;
  int32_t cropWidth = 1;
  int32_t cropHeight = 1;
  float cropAspectRatio = -1.0f;  // -1: no crop
  bool cropLandscape = true;
  int32_t cropUnits = SizeUnitPixels;
  int32_t cropAnchorPoint = 0;
  QVEffectsTemperatureProperties temperature;
  QVEffectsBrightnessProperties brightness;
  QVEffectsContrastProperties contrast;
  QVEffectsExposureProperties exposure;
  QVEffectsSaturationProperties saturation;
  QVEffectsColorCurvesProperties colorCurves;
  QVEffectsPixelateProperties pixelate;
  QVEffectsUnblurProperties unblur;
  QVEffectsNoiseReductionProperties noiseReduction;
};

// The watermark opacity that a reset gives: 50 when the feature flag "MBNe" is on, else 100.
int32_t DefaultWatermarkOpacity();
