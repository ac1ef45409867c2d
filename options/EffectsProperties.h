// The settings records of the individual effects that EffectsOptions holds. Most effects keep a
// small properties object with four operations (defaults, load, save, "is it on"); the simple
// adjustments and the colour curves are plain records. Every record starts switched off.
#pragma once

#include <cstdint>

#include "base/settings/QVSettingKeys.h"
#include "image/filters/CurveApply.h"

class QVEffectsProperties {
 public:
  virtual void SetDefaults() = 0;
  virtual void Load(const char* section) = 0;
  virtual void Save(const char* section) const = 0;
  virtual bool IsActive() const = 0;

 protected:
  QVEffectsProperties() = default;
  QVEffectsProperties(const QVEffectsProperties&) = default;
  QVEffectsProperties& operator=(const QVEffectsProperties&) = default;
  // Properties objects live inside their records and are never deleted through this base.
  ~QVEffectsProperties() = default;
};

// Defaults, loading and saving of a properties class whose keys are listed once (in
// EffectsProperties.cpp): the defaults are the class's initial member values.
template <class Derived>
class QVEffectsRecordProperties : public QVEffectsProperties {
 public:
  void SetDefaults() override;
  void Load(const char* section) override;
  void Save(const char* section) const override;
};

// The keys and defaults of an effect that has only a switch and a strength.
struct QVEffectsStrengthKeys {
  LSectionSetting<bool> enabled;
  LSectionSetting<double> strength;
  bool activeNeedsStrength;  // on only while the strength is above 0
};

void LoadStrengthProperties(const char* section, const QVEffectsStrengthKeys& keys, bool& enabled,
                            double& strength);
void SaveStrengthProperties(const char* section, const QVEffectsStrengthKeys& keys, bool enabled,
                            double strength);

template <const QVEffectsStrengthKeys& Keys>
class QVEffectsStrengthProperties : public QVEffectsProperties {
 public:
  void SetDefaults() override {
    enabled = false;
    strength = Keys.strength.absent;
  }
  void Load(const char* section) override {
    LoadStrengthProperties(section, Keys, enabled, strength);
  }
  void Save(const char* section) const override {
    SaveStrengthProperties(section, Keys, enabled, strength);
  }
  bool IsActive() const override { return enabled && (!Keys.activeNeedsStrength || strength > 0); }

  bool enabled = false;
  double strength = Keys.strength.absent;
};

// The colour presets that add a brightness to their strength.
struct QVEffectsToneKeys {
  LSectionSetting<bool> enabled;
  LSectionSetting<double> brightness;
  LSectionSetting<double> strength;
  bool activeNeedsAmount;  // on only while the brightness or the strength is above 0
};

void LoadToneProperties(const char* section, const QVEffectsToneKeys& keys, bool& enabled,
                        double& strength, double& brightness);
void SaveToneProperties(const char* section, const QVEffectsToneKeys& keys, bool enabled,
                        double strength, double brightness);

template <const QVEffectsToneKeys& Keys>
class QVEffectsToneProperties : public QVEffectsProperties {
 public:
  void SetDefaults() override {
    enabled = false;
    strength = Keys.strength.absent;
    brightness = Keys.brightness.absent;
  }
  void Load(const char* section) override {
    LoadToneProperties(section, Keys, enabled, strength, brightness);
  }
  void Save(const char* section) const override {
    SaveToneProperties(section, Keys, enabled, strength, brightness);
  }
  bool IsActive() const override {
    return enabled && (!Keys.activeNeedsAmount || brightness > 0 || strength > 0);
  }

  bool enabled = false;
  double strength = Keys.strength.absent;
  double brightness = Keys.brightness.absent;
};

inline constexpr QVEffectsStrengthKeys kBlackAndWhiteKeys{
    EffectsRecordKeys::kBlackAndWhiteEnabled, EffectsRecordKeys::kBlackAndWhite, true};
inline constexpr QVEffectsStrengthKeys kSepiaKeys{EffectsRecordKeys::kSepiaEnabled,
                                                  EffectsRecordKeys::kSepia, true};
inline constexpr QVEffectsStrengthKeys kNegativeKeys{EffectsRecordKeys::kNegativeEnabled,
                                                     EffectsRecordKeys::kNegative, true};
inline constexpr QVEffectsStrengthKeys kAutoLevelsKeys{EffectsRecordKeys::kAutoLevelsEnabled,
                                                       EffectsRecordKeys::kAutoLevels, false};
inline constexpr QVEffectsStrengthKeys kSunglowKeys{EffectsRecordKeys::kSunglowEnabled,
                                                    EffectsRecordKeys::kSunglow, true};
inline constexpr QVEffectsStrengthKeys kRedwoodKeys{EffectsRecordKeys::kRedwoodEnabled,
                                                    EffectsRecordKeys::kRedwood, true};
inline constexpr QVEffectsStrengthKeys kElectricKeys{EffectsRecordKeys::kElectricEnabled,
                                                     EffectsRecordKeys::kElectric, true};
inline constexpr QVEffectsStrengthKeys kAquaKeys{EffectsRecordKeys::kAquaEnabled,
                                                 EffectsRecordKeys::kAqua, true};
inline constexpr QVEffectsStrengthKeys kOrchidLightKeys{EffectsRecordKeys::kOrchidLightEnabled,
                                                        EffectsRecordKeys::kOrchidLight, true};
inline constexpr QVEffectsToneKeys kColorBoostKeys{EffectsRecordKeys::kColorBoostEnabled,
                                                   EffectsRecordKeys::kColorBoostBrightness,
                                                   EffectsRecordKeys::kColorBoost, false};
inline constexpr QVEffectsToneKeys kAmberKeys{EffectsRecordKeys::kAmberEnabled,
                                              EffectsRecordKeys::kAmberBrightness,
                                              EffectsRecordKeys::kAmber, true};
inline constexpr QVEffectsToneKeys kNocturnalKeys{EffectsRecordKeys::kNocturnalEnabled,
                                                  EffectsRecordKeys::kNocturnalBrightness,
                                                  EffectsRecordKeys::kNocturnal, true};

class QVEffectsBlackAndWhiteProperties final
    : public QVEffectsStrengthProperties<kBlackAndWhiteKeys> {};
class QVEffectsSepiaProperties final : public QVEffectsStrengthProperties<kSepiaKeys> {};
class QVEffectsNegativeProperties final : public QVEffectsStrengthProperties<kNegativeKeys> {};
class QVEffectsAutoLevelsProperties final : public QVEffectsStrengthProperties<kAutoLevelsKeys> {};
class QVEffectsSunglowProperties final : public QVEffectsStrengthProperties<kSunglowKeys> {};
class QVEffectsRedwoodProperties final : public QVEffectsStrengthProperties<kRedwoodKeys> {};
// The "Electric" effect.
class QVEffectsBlueifyProperties final : public QVEffectsStrengthProperties<kElectricKeys> {};
class QVEffectsAquaProperties final : public QVEffectsStrengthProperties<kAquaKeys> {};
// The "Orchid Light" effect.
class QVEffectsOrchidProperties final : public QVEffectsStrengthProperties<kOrchidLightKeys> {};
class QVEffectsColorBoostProperties final : public QVEffectsToneProperties<kColorBoostKeys> {};
class QVEffectsAmberProperties final : public QVEffectsToneProperties<kAmberKeys> {};
class QVEffectsNocturnalProperties final : public QVEffectsToneProperties<kNocturnalKeys> {};

class QVEffectsVintageProperties final
    : public QVEffectsRecordProperties<QVEffectsVintageProperties> {
 public:
  // The strength alone does not make the effect do anything.
  bool IsActive() const override { return enabled && (bleachEnabled || vignetteEnabled); }

  bool enabled = false;
  double strength = 0.5;
  bool bleachEnabled = true;
  double bleachStrength = 0.75;
  bool vignetteEnabled = true;
  double vignetteSize = double{0.2f};
  double vignetteStrength = double{0.4f};
};

class QVEffectsOldPhotoProperties final
    : public QVEffectsRecordProperties<QVEffectsOldPhotoProperties> {
 public:
  bool IsActive() const override { return enabled; }

  bool enabled = false;
  double grayscaleStrength = 0.5;  // stands where the other effects keep their strength
  int32_t grayscaleFilter = 0;
  double vignetteSize = 0.25;
  double vignetteStrength = 1.0;
  double sepiaStrength = 0.75;
  double dustStrength = double{0.3f};
  double bleachStrength = double{0.2f};
};

// Resize modes (scaleOptions), in the order the effects dialog offers them.
enum : int32_t {
  ResizeModePercentage = 0,
  ResizeModeLongSide = 1,
  ResizeModeOriginalAspectRatio = 2,
  ResizeModePredefinedSize = 3,
  ResizeModeCustomSize = 4,
};

// Units of the resize and crop settings.
enum : int32_t {
  SizeUnitPixels = 0,
  SizeUnitInches = 1,
  SizeUnitCentimetres = 2,
  SizeUnitMillimetres = 3,
};

// The upscale method that runs the super-resolution network; 0 and 1 go to the resampler.
constexpr int32_t kUpscaleSuperResolution = 2;

// The resampling methods by number, as the resize panel lists them (a downscale and a watermark
// image take the first two).
inline constexpr const char* kResampleMethodNames[] = {"Sharp square pixels", "Smooth blurry pixels",
                                                       "Super Resolution"};

// One resize request.
struct QVEffectsResizeData {
  int32_t width = 0;
  int32_t height = 0;
  int32_t percent = 100;
  int32_t longSide = 0;
  int32_t predefinedFrame = 0;                // index into the predefined print sizes
  int32_t newDpi = 0;                         // above 0: the output's resolution in dots per inch
  int32_t upscale = kUpscaleSuperResolution;  // kResampleMethodNames
  int32_t downscale = 0;                      // kResampleMethodNames, the first two
  int32_t scaleOptions = ResizeModePercentage;
  int32_t scaleUnits = SizeUnitPixels;
  bool keepAspectRatio = true;
  bool autoHeight = true;
  bool operator==(const QVEffectsResizeData&) const = default;
};

class QVEffectsResizeProperties final : public QVEffectsProperties {
 public:
  // As the defaults, except that neither request asks for an upscale method yet.
  QVEffectsResizeProperties();

  void SetDefaults() override;
  void Load(const char* section) override;
  void Save(const char* section) const override;
  bool IsActive() const override { return enabled; }

  // Turning the second request on starts it from nothing (no size, 100 %, both flags
  // set); turning it off makes it follow the first.
  void SetScaleApplyEffects(bool on);

  // Replaces width and height (the current size) by the target of the first request;
  // dpi serves the predefined print sizes.
  void GetTargetSize(int32_t& width, int32_t& height, int32_t dpi) const;

  bool enabled = false;
  double strength = 1.0;
  QVEffectsResizeData resize;
  QVEffectsResizeData effectsResize;  // used while scaleApplyEffects is set
  bool scaleApplyEffects = false;
};

class QVEffectsPixelateProperties final
    : public QVEffectsRecordProperties<QVEffectsPixelateProperties> {
 public:
  bool IsActive() const override { return enabled && blockSize > 0; }

  bool enabled = false;
  double strength = 1.0;
  int32_t blockSize = 25;
};

class QVEffectsUnblurProperties final
    : public QVEffectsRecordProperties<QVEffectsUnblurProperties> {
 public:
  bool IsActive() const override { return enabled; }

  bool enabled = false;
  double strength = 1.0;  // not persisted
  bool deblurEnabled = true;
  int32_t deblurAmount = 50;
  bool sharpenSimpleEnabled = true;
  int32_t sharpenSimpleAmount = 50;
  int32_t sharpenNoiseSuppress = 5;
  double sharpenRadius = 5.0;
  double sharpenAmount = 5.0;
};

class QVEffectsNoiseReductionProperties final
    : public QVEffectsRecordProperties<QVEffectsNoiseReductionProperties> {
 public:
  bool IsActive() const override { return enabled; }

  bool enabled = false;
  double strength = 1.0;  // not persisted
  float noiseStrength = 0.5f;
  float smoothing = 0.5f;
};

// Temperature, brightness, contrast and exposure: a switch and one signed value.
struct QVEffectsValueProperties {
  void SetDefaults() {
    enabled = false;
    value = 0.0;
  }
  // A NaN value counts as a change.
  bool IsActive() const { return enabled && value != 0.0; }

  bool enabled = false;
  double value = 0.0;
};

struct QVEffectsTemperatureProperties : QVEffectsValueProperties {};
struct QVEffectsBrightnessProperties : QVEffectsValueProperties {};
struct QVEffectsContrastProperties : QVEffectsValueProperties {};
struct QVEffectsExposureProperties : QVEffectsValueProperties {};

struct QVEffectsSaturationProperties {
  void SetDefaults() {
    enabled = false;
    value = 0.0;
    preventOversaturation = false;
  }
  bool IsActive() const { return enabled && value != 0.0; }
  void Load(const char* section);
  void Save(const char* section) const;

  bool enabled = false;
  double value = 0.0;
  bool preventOversaturation = false;
};

enum : int32_t {
  CurveChannelRGB = 0,
  CurveChannelRed = 1,
  CurveChannelGreen = 2,
  CurveChannelBlue = 3,
};

// True when both curves hold the same control points in the same order (tables not compared).
bool HasSamePoints(const LCurveSettings& a, const LCurveSettings& b);

// Copies are deep: tables and point lists.
struct QVEffectsColorCurvesProperties {
  // Disabled, channel 0, four identity curves.
  void SetDefaults();
  // Every channel has exactly the points (0, 0) and (255, 255).
  bool IsIdentity() const;
  bool IsActive() const { return enabled && !IsIdentity(); }
  void Load(const char* section);
  void Save(const char* section) const;

  // Channel 0..3 (CurveChannelRGB...); any other index gives the RGB curve.
  LCurveSettings& Channel(int channel);
  const LCurveSettings& Channel(int channel) const;

  bool enabled = false;
  int32_t selectedChannel = CurveChannelRGB;
  LCurveSettings rgb;
  LCurveSettings red;
  LCurveSettings green;
  LCurveSettings blue;
};

// A channel's points stored as "<sizeKey>" = count and "<pointsKey>_X_<n>", "<pointsKey>_Y_<n>".
// Reading a count below 2, or above what a curve can use, leaves the channel as it was.
void LoadCurveChannel(const char* section, const char* sizeKey, const char* pointsKey,
                      LCurveSettings& channel);
void SaveCurveChannel(const char* section, const char* sizeKey, const char* pointsKey,
                      const LCurveSettings& channel);

// The most control points a stored channel may name.
constexpr int32_t kMaxCurvePoints = 256;
