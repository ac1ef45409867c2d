// Every setting the program keeps in its settings store, one section after another: its key,
// its type and the value it has while absent. Code reads and writes settings only through these
// (LTypedSettings.h); a section or key is spelled nowhere else.
#pragma once

#include "base/settings/LTypedSettings.h"

// ---- records kept in a section their owner names: the effects record and its effects' records
// (in "Options"), the conversion record ("Options") and the multi-frame answers (one section per
// format). Read and written with QVSettingsReader/QVSettingsWriter, one field after another in
// the order listed. A flag whose absent value is on reads as on unless stored off; an absent or
// empty stored value reads as the absent one.
namespace EffectsRecordKeys {
using Flag = LSectionSetting<bool>;
using Int = LSectionSetting<int32_t>;
using Real = LSectionSetting<double>;
using Float = LSectionSetting<float>;
using ShortFloat = LSectionShortFloatSetting;
using Text = LSectionSetting<const char*>;

inline constexpr Int kFilter{"Filter", 0};
// The presets with a switch and a strength (and a brightness).
inline constexpr Flag kBlackAndWhiteEnabled{"Enable Black And White", false};
inline constexpr Real kBlackAndWhite{"Black And White", 1.0};
inline constexpr Flag kSepiaEnabled{"Enable Sepia", false};
inline constexpr Real kSepia{"Sepia", 1.0};
inline constexpr Flag kNegativeEnabled{"Enable Negative", false};
inline constexpr Real kNegative{"Negative", 1.0};
inline constexpr Flag kAutoLevelsEnabled{"Enable Auto Levels", false};
inline constexpr Real kAutoLevels{"Strength Auto Levels", 100.0};
inline constexpr Flag kColorBoostEnabled{"Enable Color Boost", false};
inline constexpr Real kColorBoostBrightness{"Color Boost Brightness", 0.5};
inline constexpr Real kColorBoost{"Color Boost Strength", double{0.33f}};
inline constexpr Flag kSunglowEnabled{"Enable Sunglow", false};
inline constexpr Real kSunglow{"Sunglow Strength", 1.0};
inline constexpr Flag kRedwoodEnabled{"Enable Redwood", false};
inline constexpr Real kRedwood{"Redwood Strength", 1.0};
inline constexpr Flag kElectricEnabled{"Enable Electric", false};
inline constexpr Real kElectric{"Electric Strength", double{0.65f}};
inline constexpr Flag kAquaEnabled{"Enable Aqua", false};
inline constexpr Real kAqua{"Aqua Strength", 0.5};
inline constexpr Flag kOrchidLightEnabled{"Enable Orchid Light", false};
inline constexpr Real kOrchidLight{"OrchidLight Strength", 1.0};
inline constexpr Flag kAmberEnabled{"Enable Amber", false};
inline constexpr Real kAmberBrightness{"Amber Brightness", 0.5};
inline constexpr Real kAmber{"Amber Strength", 1.0};
inline constexpr Flag kNocturnalEnabled{"Enable Nocturnal", false};
inline constexpr Real kNocturnalBrightness{"Nocturnal Brightness", 0.5};
inline constexpr Real kNocturnal{"Nocturnal Strength", 1.0};
inline constexpr Real kOilPaintBrush{"OilPaintBrush", 0.0};
inline constexpr Flag kOilPaintPastel{"OilPaintPastel", false};
// Written for other readers; a loaded record never starts with the colour filter on.
inline constexpr Flag kFilterEnabled{"Enable Filter", false};
inline constexpr Flag kOilPaintEnabled{"Enable OilPaint", false};
inline constexpr Real kVignetteSize{"VignetteSize", 25.0};
inline constexpr Real kVignetteStrength{"VignetteStrength", 100.0};
inline constexpr Int kVignetteColor{"VignetteColor", 0};
inline constexpr Flag kVignetteEnabled{"Enable Vignette", false};
inline constexpr Real kAutoFixAmount{"AutoFixAmount", 100.0};
inline constexpr Flag kAutoFixEnabled{"Enable AutoFix", false};
inline constexpr Int kBrickCount{"BrickCount", 82};
inline constexpr Float kBrickPadding{"BrickPadding", 0.15f};
inline constexpr Flag kBrickShape{"BrickShape", false};
inline constexpr Flag kBrickEnabled{"Enable Brick", false};
inline constexpr Int kBorderWidth{"BrickMainBorderWidth", 75};
inline constexpr Int kBorderColor{"BrickMainBorderColor", 0};
inline constexpr Flag kInnerBorderEnabled{"BrickInnerBorder", false};
inline constexpr Int kInnerBorderWidth{"BrickInnerBorderWidth", 75};
inline constexpr Int kInnerBorderColor{"BrickInnerBorderColor", 0xFFFFF};
inline constexpr Flag kRoundedCorners{"BrickRoundedCorners", false};
inline constexpr Int kRoundedCornersSize{"BrickRoundedCornersSize", 75};
inline constexpr Flag kBorderShadow{"BrickDisplayShadow", false};
inline constexpr Flag kBorderEnabled{"Enable Border", false};
inline constexpr Text kCartoonPalette{"CartoonGNColorPalette", "Colorful"};
inline constexpr Int kCartoonPosterColors{"CartoonPosterColors", 100};
inline constexpr Flag kCartoonPosterEnabled{"CartoonPosterEnable", true};
inline constexpr Int kCartoonSaturation{"CartoonSaturation", 0};
inline constexpr Int kCartoonEdgeStrength{"CartoonEdgeStrength", 50};
inline constexpr Int kCartoonDetail{"CartoonDetail", 50};
inline constexpr Flag kCartoonEnabled{"Enable Cartoon", false};
inline constexpr Flag kSharpenSimpleEnabled{"SharpenSimpleEnable", true};
inline constexpr Int kSharpenSimpleAmount{"SharpenSimpleAmount", 50};
inline constexpr Float kSharpenAdvancedAmount{"SharpenAdvancedAmount", 1.0f};
inline constexpr Float kSharpenAdvancedRadius{"SharpenAdvancedRadius", 5.0f};
inline constexpr Int kSharpenAdvancedNoiseSuppress{"SharpenAdvancedNoiseSuppress", 5};
inline constexpr Flag kSharpenEnabled{"Enable Sharpen", false};

inline constexpr Flag kTemperatureEnabled{"Enable Temperature", false};
inline constexpr Real kTemperature{"TemperatureValue", 0.0};
inline constexpr Flag kBrightnessEnabled{"Enable Brightness", false};
inline constexpr Real kBrightness{"BrightnessValue", 0.0};
inline constexpr Flag kContrastEnabled{"Enable Contrast", false};
inline constexpr Real kContrast{"ContrastValue", 0.0};
inline constexpr Flag kExposureEnabled{"Enable Exposure", false};
inline constexpr Real kExposure{"ExposureValue", 0.0};

inline constexpr Int kRotation{"Rotation", 0};
inline constexpr Int kFlip{"Flip", 0};
inline constexpr Int kTextSizeMode{"Text size mode", 1};
inline constexpr Int kTextSizeDimension{"Text size dimension", 1};
inline constexpr Int kTextColor{"Text color", 0};
inline constexpr Int kTextBackground{"Text background", 0xFFFFFF};
inline constexpr Int kTextAlignment{"Text alignment", 4};
inline constexpr Int kTextSizeAbsolute{"Text size absolute", 10};
inline constexpr Int kTextSize{"Text size", 10};
// -1 (absent): not chosen yet.
inline constexpr Int kTextOpacity{"Text opacity", -1};
inline constexpr Real kTextRotate{"Text rotate", 0.0};
inline constexpr Int kImageAlignment{"Image alignment", 4};
inline constexpr Int kImageSize{"Image size", 50};
// -1 (absent): not chosen yet.
inline constexpr Int kImageOpacity{"Image opacity", -1};
inline constexpr Int kImageFilter{"Image filter", 0};
inline constexpr Real kImageRotate{"Image rotate", 0.0};
inline constexpr Flag kBold{"Bold", false};
inline constexpr Flag kItalic{"Italic", false};
inline constexpr Flag kUnderline{"Underline", false};
inline constexpr Flag kShowTextBackground{"Show text background", false};
inline constexpr Int kWatermarkTextX{"Watermark Text X", 0};
inline constexpr Int kWatermarkTextY{"Watermark Text Y", 0};
inline constexpr Int kWatermarkImageX{"Watermark Image X", 0};
inline constexpr Int kWatermarkImageY{"Watermark Image Y", 0};
inline constexpr Flag kShowImage{"Show image", false};
inline constexpr Flag kTextEnabled{"Text Enabled", false};
// A stored empty font is repaired to the absent one.
inline constexpr Text kFont{"Font", "Arial"};
// The watermark's text and image; absent or empty: the record's own.
inline constexpr Text kWatermarkText{"Text", ""};
inline constexpr Text kWatermarkImagePath{"Image path", ""};

inline constexpr Int kCropX1{"Crop X1", 0};
inline constexpr Int kCropY1{"Crop Y1", 0};
inline constexpr Int kCropWidth{"Crop width", 1};
inline constexpr Int kCropHeight{"Crop height", 1};
inline constexpr ShortFloat kCropAspectRatio{"Crop aspect ratio", -1.0f};
inline constexpr Flag kCropLandscape{"Crop landscape", true};
// Absent: pixels.
inline constexpr Int kCropUnits{"Crop units", 0};
inline constexpr Int kCropAnchorPoint{"Crop anchor point", 0};

inline constexpr Flag kVintageEnabled{"Enable Vintage", false};
inline constexpr Real kVintageStrength{"Vintage Strength", 0.5};
inline constexpr Flag kVintageBleachEnabled{"Vintage Bleach Enable", true};
inline constexpr Real kVintageBleachStrength{"Vintage Bleach Strength", 0.75};
inline constexpr Flag kVintageVignetteEnabled{"Vintage Vignette Enable", true};
inline constexpr Real kVintageVignetteSize{"Vintage Vignette Size", double{0.2f}};
inline constexpr Real kVintageVignetteStrength{"Vintage Vignette Strength", double{0.4f}};

inline constexpr Flag kOldPhotoEnabled{"Enable Old Photo", false};
inline constexpr Real kOldPhotoGrayscaleStrength{"Old Photo Grayscale Strength", 0.5};
inline constexpr Int kOldPhotoGrayscaleFilter{"Old Photo Grayscale Filter", 0};
inline constexpr Real kOldPhotoVignetteSize{"Old Photo Vignette Size", 0.25};
inline constexpr Real kOldPhotoVignetteStrength{"Old Photo Vignette Strength", 1.0};
inline constexpr Real kOldPhotoSepiaStrength{"Old Photo Sepia Strength", 0.75};
inline constexpr Real kOldPhotoDustStrength{"Old Photo Dust Strength", double{0.3f}};
inline constexpr Real kOldPhotoBleachStrength{"Old Photo Bleach Strength", double{0.2f}};

inline constexpr Flag kUnblurEnabled{"Enable Unblur", false};
inline constexpr Flag kUnblurDeblurEnabled{"Unblur Deblur Enable", true};
inline constexpr Int kUnblurDeblurAmount{"Unblur Deblur Slider", 50};
inline constexpr Flag kUnblurSharpenSimpleEnabled{"Unblur SharpenSimple Enable", true};
inline constexpr Int kUnblurSharpenSimpleAmount{"Unblur SharpenSimple Amount", 50};
inline constexpr Int kUnblurSharpenNoiseSuppress{"Unblur SharpenAdv NoiseSuppress", 5};
inline constexpr Real kUnblurSharpenRadius{"Unblur SharpenAdv Radius", 5.0};
inline constexpr Real kUnblurSharpenAmount{"Unblur SharpenAdv Amount", 5.0};

inline constexpr Flag kNoiseReductionEnabled{"Enable Noise Reduction", false};
inline constexpr ShortFloat kNoiseReductionStrength{"Noise Reduction Strength", 0.5f};
inline constexpr ShortFloat kNoiseReductionSmoothing{"Noise Reduction Smoothing", 0.5f};

inline constexpr Flag kSaturationEnabled{"Enable Saturation", false};
inline constexpr Real kSaturation{"SaturationValue", 0.0};
inline constexpr Flag kPreventOversaturation{"PreventOversaturation", false};

inline constexpr Flag kPixelateEnabled{"Enable Pixelate", false};
inline constexpr Real kPixelateStrength{"Pixelate Value", 1.0};
inline constexpr Int kPixelateBlockSize{"Pixelate Block Size", 25};

inline constexpr Flag kResizeEnabled{"Enable Scaling Or Resize", false};
inline constexpr Real kResizeStrength{"ScaleStrengthValue", 1.0};
inline constexpr Flag kScaleApplyEffects{"ScaleApplyEfxEnable", false};
inline constexpr Int kDownscale{"Downscale", 0};
// Absent: the super-resolution network.
inline constexpr Int kUpscale{"Upscale", 2};
inline constexpr Int kPercent{"Percent", 100};
inline constexpr Int kLongSide{"LongSide", 0};
inline constexpr Int kWidth{"Width", 0};
inline constexpr Int kHeight{"Height", 0};
inline constexpr Int kPredefinedFrame{"PredefinedFrame", 0};
inline constexpr Int kNewDpi{"NewDPIOfRasterImage", 0};
// Absent: pixels.
inline constexpr Int kScaleUnits{"ScaleUnits", 0};
inline constexpr Flag kKeepAspectRatio{"ScaleKAREnable", true};
inline constexpr Flag kAutoHeight{"ScaleAutoHeightEnable", true};
// Absent: a percentage.
inline constexpr Int kScaleOptions{"ScaleOptions", 0};

inline constexpr Flag kColorCurvesEnabled{"Enable Color Curves", false};
// Absent: the RGB curve.
inline constexpr Int kCurveChannel{"ColorCurve_SelectedChannel", 0};
// Each curve's point count (absent: the curve as it is) and its points, "<prefix>_X_<n>" and
// "<prefix>_Y_<n>".
inline constexpr Int kRgbCurveSize{"ColorCurve_Setting_RGB_Size", 0};
inline constexpr LSectionSettingFamily<int32_t> kRgbCurvePoints{"ColorCurve_Setting_RGB_Points", 0};
inline constexpr Int kRedCurveSize{"ColorCurve_Setting_Red_Size", 0};
inline constexpr LSectionSettingFamily<int32_t> kRedCurvePoints{"ColorCurve_Setting_Red_Points", 0};
inline constexpr Int kGreenCurveSize{"ColorCurve_Setting_Green_Size", 0};
inline constexpr LSectionSettingFamily<int32_t> kGreenCurvePoints{"ColorCurve_Setting_Green_Points",
                                                                  0};
inline constexpr Int kBlueCurveSize{"ColorCurve_Setting_Blue_Size", 0};
inline constexpr LSectionSettingFamily<int32_t> kBlueCurvePoints{"ColorCurve_Setting_Blue_Points",
                                                                 0};
}  // namespace EffectsRecordKeys

namespace ConversionRecordKeys {
inline constexpr LSectionSetting<int32_t> kOverwrite{"Overwrite", 2};
// The format's stored name; absent: JPEG.
inline constexpr LSectionSetting<const char*> kOutputFormat{"Output format", ""};
// Absent: a solid colour.
inline constexpr LSectionSetting<int32_t> kBackground{"Background", 0};
inline constexpr LSectionSetting<int32_t> kBackgroundColor{"Bg color", 0};
// Absent or empty: the record's own.
inline constexpr LSectionSetting<const char*> kBackgroundImagePath{"Bg image path", ""};
inline constexpr LSectionSetting<bool> kPromptBackground{"Prompt bg option", false};
// Absent: by resolution.
inline constexpr LSectionSetting<int32_t> kVectorConversion{"Vector conversion", 0};
inline constexpr LSectionSetting<int32_t> kDpi{"DPI", 72};
inline constexpr LSectionSetting<int32_t> kPixelWidth{"Pixel width", 595};
inline constexpr LSectionSetting<bool> kPromptDpi{"Prompt dpi option", true};
// Absent: the Pictures folder.
inline constexpr LSectionSetting<const char*> kOutputFolder{"Output folder", ""};
inline constexpr LSectionSetting<bool> kPreserveMetadata{"Preserve Metadata", true};
inline constexpr LSectionSetting<bool> kOutputToSourceFolder{"OutputToSourceFolder", false};
}  // namespace ConversionRecordKeys

namespace MultiFrameKeys {
inline constexpr char kWebPSection[] = "WebPMultiOpt";
inline constexpr char kGifSection[] = "GIFMultiOpt";
inline constexpr LSectionSetting<bool> kAnimated{"Animated", true};
inline constexpr LSectionSetting<bool> kSetDuration{"SetDuration", false};
inline constexpr LSectionSetting<int32_t> kFrameDuration{"FrameDuration", 0};
inline constexpr LSectionSetting<bool> kPrompt{"Prompt", true};
}  // namespace MultiFrameKeys

// ---- "Options": conversion options and the questions around a conversion
namespace OptionsKeys {
inline constexpr char kSection[] = "Options";
// Absent: the Pictures folder.
inline constexpr LTextSetting kInputFolder{kSection, "Input folder", ""};
// Where the background image's chooser opens; absent: the Pictures folder.
inline constexpr LTextSetting kBackgroundImageFolder{kSection, "Bg image folder", ""};
inline constexpr LFlagSetting kFirstDpi{kSection, "First DPI", true};
inline constexpr LFlagSetting kHideReuseEffectsPrompt{kSection, "HideReuseEfxPrmpt", false};
inline constexpr LFlagSetting kReuseLastEffects{kSection, "ReuseLastEfx", false};
inline constexpr LFlagSetting kOfferOpenAfterConversion{kSection, "OfferOpenAfterConversion", true};
inline constexpr LFlagSetting kCopyFolderStructure{kSection, "Copyfolderstructsource", false};
inline constexpr LFlagSetting kProhibitLargerOutput{kSection, "ProhibitLargerOutput", true};
inline constexpr LFlagSetting kPromptLargerOutput{kSection, "PromptConvertOutputLarger", true};
inline constexpr LFlagSetting kDeleteOriginals{kSection, "DeleteOrig", false};
inline constexpr LFlagSetting kSvgOutputPrompt{kSection, "SVGOutputPrompt", true};
inline constexpr LFlagSetting kSvgReduceSize{kSection, "SVGReduceSize", false};
inline constexpr LFlagSetting kTraceColour{kSection, "ATraceImage", false};
inline constexpr LFlagSetting kTraceOutline{kSection, "TraceSVGOutput", false};
inline constexpr LFlagSetting kVectorArt{kSection, "VectorizeImage", false};
inline constexpr LIntSetting kTraceDetail{kSection, "ATraceImageDetail", 100};
// The encoder reads an absent smoothness as 100, the SVG options window shows it as 80.
inline constexpr LIntSetting kTraceSmoothness{kSection, "ATraceImageSmooth", 100};
inline constexpr int32_t kTraceSmoothnessShown = 80;
inline constexpr LIntSetting kVectorArtQuality{kSection, "VectorizeImageQuality", 100};
// The effects record's fields, read alone.
inline constexpr LIntSetting kTextWatermarkOpacity =
    InSection(EffectsRecordKeys::kTextOpacity, kSection);
inline constexpr LIntSetting kImageWatermarkOpacity =
    InSection(EffectsRecordKeys::kImageOpacity, kSection);
}  // namespace OptionsKeys

// ---- "Convert": the answer to the multi-page question of a multi-frame source
namespace ConvertKeys {
inline constexpr char kSection[] = "Convert";
// Off: every page or frame to a file of its own.
inline constexpr LFlagSetting kMultiPage{kSection, "IsMultiPage", true};
// Off: the answer above applies to all and is not asked again.
inline constexpr LFlagSetting kMultiPagePrompt{kSection, "MultiPagePrompt", true};
}  // namespace ConvertKeys

// ---- "Settings": the program's own state, counters and e-mail defaults
namespace SettingsKeys {
inline constexpr char kSection[] = "Settings";
inline constexpr LIntSetting kRuns{kSection, "Runs", 0};
inline constexpr LIntSetting kRunsSinceLastInstall{kSection, "RunsSinceLastInstall", 0};
inline constexpr LIntSetting kMinutesRunSinceLastInstall{kSection, "MinutesRunSinceLastInstall", 0};
inline constexpr LIntSetting kFirstRunDurationSeconds{kSection, "FirstRunDurationSeconds", 0};
inline constexpr LIntSetting kFirstRunActive10sec{kSection, "FirstRunActive10sec", 0};
inline constexpr LIntSetting kDaysUsedProgram{kSection, "DaysUsedProgram", 0};
// Seconds since the epoch of the last day counted in kDaysUsedProgram.
inline constexpr LInt64Setting kDayFirstRunDate{kSection, "DayFirstRunDate", 0};
inline constexpr LIntSetting kLongTermDays{kSection, "LongTermDays", 0};
// Megabytes of free space below which a conversion asks first.
inline constexpr LIntSetting kSpaceWarningThreshold{kSection, "SpaceWarningThreshold", 1024};
// Seconds since the epoch, recorded by an installation's first start; absent: never installed.
inline constexpr LInt64Setting kInstallDate{kSection, "InstallDate", -1};
inline constexpr LInt64Setting kInstallDateFirst{kSection, "InstallDateFirst", 0};
inline constexpr LTextSetting kCurrentVersion{kSection, "CurrentVersion", ""};
inline constexpr LTextSetting kPreviousVersion{kSection, "PreviousVersion", ""};
inline constexpr LFlagSetting kFirstRun{kSection, "FirstRun", false};
inline constexpr LFlagSetting kContinueInstallAtExit{kSection, "ContinueInstallAtExit", false};
inline constexpr LFlagSetting kOsCheckRequired{kSection, "OSCheckRequired", false};
inline constexpr LIntSetting kOsCheck{kSection, "OSCheck", 0};
inline constexpr LFlagSetting kMainWindowShownAtStartup{kSection, "MainWindowShownAtStartup", true};
inline constexpr LFlagSetting kThanks{kSection, "Thanks", false};
inline constexpr LFlagSetting kThanksWeekShown{kSection, "ThanksWeekShown", false};
inline constexpr LFlagSetting kLaunchAtLogin{kSection, "MacLaunchAtLogin", false};
// Asked for by the login unit's removal: done (and forgotten) at exit.
inline constexpr LFlagSetting kDisableLaunchAtLogin{kSection, "DisableLaunchAtLogin", false};
inline constexpr LFlagSetting kWelcomeDismissed{kSection, "WelcomeDismissed", false};
inline constexpr LFlagSetting kPromptUpdateDisabled{kSection, "PromptUpdateDisabled", false};
inline constexpr LTextSetting kNewerVersion{kSection, "NewerVersion", ""};
inline constexpr LFlagSetting kVersionCheckAfterCrash{kSection, "VersionCheckAfterCrash", false};
inline constexpr LInt64Setting kLastCrashCheck{kSection, "LastCrashCheck", 0};
inline constexpr LTextSetting kSelectedSuiteTab{kSection, "SelectedTab", "Graphics"};
// The e-mail windows' defaults.
inline constexpr LFlagSetting kEmailSet{kSection, "EmailSet", false};
inline constexpr LFlagSetting kEmailDefaultRecipientOn{kSection, "EmailDefSend", false};
inline constexpr LTextSetting kEmailDefaultRecipient{kSection, "EmailDefSendAdr", ""};
inline constexpr LFlagSetting kEmailDefaultMessageOn{kSection, "EmailDefMsg", false};
inline constexpr LTextSetting kEmailDefaultSubject{kSection, "EmailDefSubject", ""};
inline constexpr LFlagSetting kEmailUseLastAddress{kSection, "EmailUseLastAddress", false};
inline constexpr LTextSetting kEmailLastAddress{kSection, "EmailLastAddress", ""};
inline constexpr LFlagSetting kEmailKeepDefaults{kSection, "KeepTheseSettingsSet", false};
}  // namespace SettingsKeys

// ---- "Software": the installation and how it came to be
namespace SoftwareKeys {
inline constexpr char kSection[] = "Software";
inline constexpr LTextSetting kInstallationId{kSection, "IID", ""};
// The key that enciphers stored secrets; absent or empty: the phrase of every earlier version, so
// that values they stored still read.
inline constexpr LTextSetting kCipherPassPhrase{kSection, "CipherPassPhrase", "tidalmoonkitex907"};
inline constexpr LTextSetting kReferral{kSection, "Ref", ""};
inline constexpr LTextSetting kReferralData{kSection, "RefData", ""};
inline constexpr LTextSetting kInstallCountry{kSection, "InstCountry", ""};
// Absent: downloaded ("dl") where a page names how the program came.
inline constexpr LTextSetting kInstalledBy{kSection, "InstalledBy", ""};
inline constexpr LTextSetting kInstalledByVersion{kSection, "InstalledByVersion", ""};
// The feature flags (LFeatureFlags.h keeps them).
inline constexpr LTextSetting kFeatureFlags{kSection, "SVar", ""};
inline constexpr LTextSetting kInstallerFeatureFlags{kSection, "InstallerSVar", ""};
inline constexpr LFlagSetting kShowSurvey{kSection, "ShowSurvey", false};
inline constexpr LFlagSetting kShowSurveyNow{kSection, "ShowSurveyNow", false};
inline constexpr LIntSetting kHelpOpens{kSection, "HelpOpens", 0};
}  // namespace SoftwareKeys

// ---- "Email": how mail is sent (EmailSettings.h reads and writes them together)
namespace EmailKeys {
inline constexpr char kSection[] = "Email";
inline constexpr LFlagSetting kUseMailApp{kSection, "UseAppleMail", true};
inline constexpr LFlagSetting kUseSendmail{kSection, "UseSendMail", false};
// The fall-back flag: when the SMTP server cannot be reached, send directly.
inline constexpr LFlagSetting kSendDirect{kSection, "SendDirect", true};
inline constexpr LFlagSetting kUseSmtpHost{kSection, "UseSMTPHost", true};
// Older versions' twin of kSendDirect written by the settings dialog.
inline constexpr LFlagSetting kSmtpDownSend{kSection, "SMTPDownSend", false};
inline constexpr LFlagSetting kUseSsl{kSection, "UseSSL", false};
inline constexpr LFlagSetting kViewed{kSection, "SetViewed", false};
inline constexpr LFlagSetting kDefaultsSet{kSection, "DefaultsSet", false};
inline constexpr LFlagSetting kUseMapi{kSection, "UseMAPI", false};
inline constexpr LFlagSetting kSmtpAuthOn{kSection, "SMTPAuthOn", false};
inline constexpr LTextSetting kSmtpHost{kSection, "MailSMTPHost", ""};
inline constexpr LTextSetting kSmtpUserName{kSection, "SMTPUserName", ""};
// Written enciphered by older versions; only ever removed now.
inline constexpr LTextSetting kSmtpPassword{kSection, "SMTPPassword", ""};
inline constexpr LTextSetting kReplyTo{kSection, "ReplyToEmail", ""};
}  // namespace EmailKeys

// ---- "EmailRecipients": the send window's address history, "Item 1" ... and their count
namespace EmailRecipientKeys {
inline constexpr char kSection[] = "EmailRecipients";
inline constexpr LIntSetting kCount{kSection, "Count", 0};
inline constexpr LSettingFamily<const char*> kItem{kSection, "Item ", ""};
}  // namespace EmailRecipientKeys

// ---- "Printing"
namespace PrintingKeys {
inline constexpr char kSection[] = "Printing";
inline constexpr LIntSetting kCategory{kSection, "Category", 3};
// Absent: the category's own default size.
inline constexpr LIntSetting kSize{kSection, "Size", -1};
inline constexpr LFlagSetting kPortrait{kSection, "Portrait", true};
inline constexpr LIntSetting kUnits{kSection, "Units", 0};
inline constexpr LFlagSetting kFitToPaper{kSection, "FitToPaper", true};
inline constexpr LRealSetting kMargin{kSection, "Margin", 0.25};
inline constexpr LIntSetting kCustomUnit{kSection, "CustomUnit", 0};
inline constexpr LRealSetting kCustomWidthMm{kSection, "CustomWidthMM", 100};
inline constexpr LRealSetting kCustomHeightMm{kSection, "CustomHeightMM", 100};
}  // namespace PrintingKeys

// ---- "PDFPage": the PDF compression window's page size
namespace PdfPageKeys {
inline constexpr char kSection[] = "PDFPage";
inline constexpr LIntSetting kUnit{kSection, "SelectedUnitType", 0};
inline constexpr LRealSetting kWidthMm{kSection, "WidthInMillimeter", 210};
inline constexpr LRealSetting kHeightMm{kSection, "HeightInMillimeter", 297};
}  // namespace PdfPageKeys

// ---- "ImageEncode": every output format's encoder settings
// The numbered encoder options' keys, ranges and absent values; their command-line names and
// help lines are codecs' LEncoderOptions.h, which reads these. Those ending in true read a stored
// value outside their range as its nearer end (older versions kept such a value as stored).
namespace ImageEncodeKeys {
inline constexpr char kSection[] = "ImageEncode";
inline constexpr LIntSetting kIcnsFormats{kSection, "ICNSFormat", 512};
// One flag per icon entry kind, keyed by the kind's name (codecs' GetIcoEntryKindName); absent:
// the kind's bit of the icon encoder's default set, not this family's absent value.
inline constexpr LSettingFamily<bool> kIcoEntryKind{kSection, "", false};
inline constexpr LIntRangeSetting kJpegQuality{kSection, "JPEGQuality", 100, 0, 100};
// 1: lossless.
inline constexpr LIntRangeSetting kJpeg2000Mode{kSection, "JPEG2000Mode", 1, 0, 1};
inline constexpr LIntRangeSetting kJpeg2000Quality{kSection, "JPEG2000Quality", 90, 0, 100};
inline constexpr LIntRangeSetting kPgfMode{kSection, "PGFMode", 0, 0, 1};
inline constexpr LIntRangeSetting kPgfQuality{kSection, "PGFQuality", 1, 1, 15};
// The BMP and PNM encoders index their tables by these two.
inline constexpr LIntRangeSetting kBmpDepth{kSection, "BMPPixelFormat", 3, 0, 3};
inline constexpr LIntRangeSetting kPnmType{kSection, "PNMType", 5, 0, 5};
inline constexpr LIntRangeSetting kPnmThreshold{kSection, "PNMBinThreshold", 32, 0, 255, true};
inline constexpr LIntRangeSetting kWebPCompressionMode{kSection, "WebPCompressionMode", 0, 0, 1, true};
inline constexpr LIntRangeSetting kWebPQuality{kSection, "WebPQuality", 90, 0, 100, true};
inline constexpr LIntRangeSetting kHeifCompressionMode{kSection, "HEIFCompressionMode", 0, 0, 1, true};
inline constexpr LIntRangeSetting kHeifQuality{kSection, "HEIFQuality", 90, 1, 100, true};
// Images laid out on PDF pages; the paper size indexes the paper table (83 entries).
inline constexpr LIntRangeSetting kPdfPaperSize{kSection, "PDFPaperSize", 0, 0, 82};
// Whole millimetres.
inline constexpr LIntSetting kPdfMargin{kSection, "PDFMargin", 0};
inline constexpr LFlagSetting kPdfPortrait{kSection, "PDFPaperPortrait", true};
inline constexpr LIntRangeSetting kPdfPositionMode{kSection, "PDFImagePositionMode", 1, 0, 2, true};
inline constexpr LIntRangeSetting kPdfScalingMode{kSection, "PDFImageScalingMode", 3, 0, 3, true};
inline constexpr LIntRangeSetting kPdfRotation{kSection, "PDFImageRotation", 0, 0, 3, true};
inline constexpr LIntRangeSetting kPdfQuality{kSection, "PDFImageQuality", 100, 0, 100, true};
}  // namespace ImageEncodeKeys

// ---- "Effects" and "EffectsDlg": the effects window
namespace EffectsKeys {
inline constexpr char kSection[] = "Effects";
// Its placement and its panels' states.
inline constexpr char kWindowSection[] = "EffectsDlg";
// Whether effects apply to every file (absent: yes) rather than the selected one.
inline constexpr LFlagSetting kApplyAll{kSection, "ApplyAll", true};
// Read as on only when it is exactly 1.
inline constexpr LIntSetting kShowCropWidget{kSection, "Show Crop Widget", 0};
// One key per effect panel (the panel's own key name): whether it is shown collapsed.
inline constexpr LSettingFamily<bool> kPanelCollapsed{kWindowSection, "", false};
// The order the panels were open in, one key "OpenOrder (<effect>)" per panel, in the section
// "RecentEffect" (or "RecentEffect_<file>" for one file's effects).
inline constexpr char kRecentSection[] = "RecentEffect";
inline constexpr LSettingFamily<int32_t> kOpenOrder{kRecentSection, "OpenOrder (", -1};
}  // namespace EffectsKeys

// ---- windows' placements: one section per window, named after it
namespace WindowPlacementKeys {
inline constexpr LSectionSetting<bool> kMaximized{"Maximized", false};
inline constexpr LSectionSetting<int32_t> kX{"X", 200};
inline constexpr LSectionSetting<int32_t> kY{"Y", 200};
// Absent: the window's own default size.
inline constexpr LSectionSetting<int32_t> kWidth{"Width", 0};
inline constexpr LSectionSetting<int32_t> kHeight{"Height", 0};

inline constexpr char kMainName[] = "MainWindow";
inline constexpr LIntSetting kMainWidth = InSection(kWidth, kMainName);
inline constexpr LIntSetting kMainHeight = InSection(kHeight, kMainName);
inline constexpr char kImageViewerName[] = "LIMAGEVIEWER";
inline constexpr LIntSetting kImageViewerWidth = InSection(kWidth, kImageViewerName);
inline constexpr LIntSetting kImageViewerHeight = InSection(kHeight, kImageViewerName);
inline constexpr const char* kEffectsName = EffectsKeys::kWindowSection;
inline constexpr char kAsciiToolName[] = "asciiimagetool";
inline constexpr char kCombineImagesName[] = "QVCombineImagesDlg";
}  // namespace WindowPlacementKeys

// ---- list views' column widths (points), in the section their window names: "ColumnWidth1" ...
namespace ListColumnKeys {
inline constexpr LSectionSettingFamily<double> kWidth{"ColumnWidth", 0};
}  // namespace ListColumnKeys

// ---- history boxes, in the section their window names: "Item 1" ... and their count
namespace HistoryKeys {
inline constexpr LSectionSetting<int32_t> kCount{"Count", 0};
inline constexpr LSectionSettingFamily<const char*> kItem{"Item ", ""};
}  // namespace HistoryKeys

// ---- "Contacts": the e-mail window's recipient box, "Item 0" ... (numbered from 0)
namespace EmailContactKeys {
inline constexpr LSettingFamily<const char*> kItem{"Contacts", "Item ", ""};
}  // namespace EmailContactKeys

// ---- "Output folder": the folder box's history, "Item 1" ... and their count
namespace OutputFolderKeys {
inline constexpr char kSection[] = "Output folder";
inline constexpr LIntSetting kCount = InSection(HistoryKeys::kCount, kSection);
inline constexpr LSettingFamily<const char*> kItem = InSection(HistoryKeys::kItem, kSection);
// What older versions kept under a plural name; cleared when the history is stored.
inline constexpr char kOldSection[] = "Output folders";
}  // namespace OutputFolderKeys

// ---- "RecentFiles": "0" ... "9", the newest first
namespace RecentFileKeys {
inline constexpr LSettingFamily<const char*> kEntry{"RecentFiles", "", ""};
}  // namespace RecentFileKeys

// ---- "Overwrite": how an output that exists is renamed
namespace OverwriteKeys {
// Absent: the options window's built-in pattern.
inline constexpr LTextSetting kNumberFormat{"Overwrite", "EnumerateTEXT", ""};
inline constexpr LTextSetting kNewName{"Overwrite", "ChangeFilenameTEXT", ""};
}  // namespace OverwriteKeys

// ---- "Compression": the compress tools' window
namespace CompressionKeys {
inline constexpr char kSection[] = "Compression";
inline constexpr LIntSetting kType{kSection, "Type", 0};
inline constexpr LIntSetting kSaveLocation{kSection, "SaveLocation", 2};
inline constexpr LFlagSetting kAppendName{kSection, "AppendName", true};
inline constexpr LIntSetting kQuality{kSection, "Quality", 70};
// Absent: the tool's default folder.
inline constexpr LTextSetting kFolderPath{kSection, "FolderPath", ""};
}  // namespace CompressionKeys

// ---- "SaveDocumentSettingsText": the page margins of written documents
namespace DocumentKeys {
inline constexpr char kSection[] = "SaveDocumentSettingsText";
inline constexpr LFlagSetting kOverwriteMargin{kSection, "OverwriteMargin", false};
inline constexpr LFlagSetting kMetric{kSection, "Metric", false};
// Inches, or centimetres with kMetric.
inline constexpr LIntSetting kLeftMargin{kSection, "LeftMargin", 1};
inline constexpr LIntSetting kRightMargin{kSection, "RightMargin", 1};
inline constexpr LIntSetting kTopMargin{kSection, "TopMargin", 1};
inline constexpr LIntSetting kBottomMargin{kSection, "BottomMargin", 1};
}  // namespace DocumentKeys

// ---- "RDF": the last crash's record
namespace CrashRecordKeys {
inline constexpr LInt64Setting kTime{"RDF", "Time", 0};
inline constexpr LTextSetting kId{"RDF", "ID", ""};
inline constexpr LTextSetting kThread{"RDF", "Thread", ""};
}  // namespace CrashRecordKeys

// ---- the maker's servers: each service's address in its own section, key "Server"
namespace ServerKeys {
inline constexpr char kServerKey[] = "Server";
inline constexpr char kUpdates[] = "Updates";
inline constexpr char kCrashReports[] = "CrashReports";
inline constexpr char kFeedback[] = "Feedback";
inline constexpr char kMakerPages[] = "MakerPages";
inline constexpr char kPushNotifications[] = "PushNotifications";
}  // namespace ServerKeys

// ---- "PushNotifications": when the list was polled, and per notification when it was seen
namespace NotificationKeys {
inline constexpr char kSection[] = "PushNotifications";
inline constexpr LInt64Setting kPolled{kSection, "Polled", 0};
inline constexpr LIntSetting kDelaySeconds{kSection, "DelaySeconds", 300};
inline constexpr LSettingRecordField<int64_t> kViewed{kSection, "Viewed", 0};
inline constexpr LSettingRecordField<int64_t> kRemindLater{kSection, "RemindLater", 0};
}  // namespace NotificationKeys

// ---- "SuiteUsage": counts of the suite launcher's use, and one record per link followed
namespace SuiteUsageKeys {
inline constexpr char kSection[] = "SuiteUsage";
inline constexpr LIntSetting kLinksRunInstalled{kSection, "ar", 0};
inline constexpr LIntSetting kLinksToInstall{kSection, "ai", 0};
inline constexpr LIntSetting kOpenedFromProgram{kSection, "oi", 0};
inline constexpr LIntSetting kOpenedAlone{kSection, "oe", 0};
inline constexpr LIntSetting kSecondsOpen{kSection, "os", 0};
inline constexpr char kLinksSection[] = "SuiteUsage/Links";
inline constexpr LSettingRecordField<const char*> kLinkKey{kLinksSection, "lk", ""};
inline constexpr LSettingRecordField<const char*> kLinkTab{kLinksSection, "lt", ""};
inline constexpr LSettingRecordField<const char*> kLinkTask{kLinksSection, "lf", ""};
inline constexpr LSettingRecordField<int32_t> kLinkCount{kLinksSection, "lc", 0};
}  // namespace SuiteUsageKeys

// ---- "InfoBar": how often each offer had its chance
namespace InfoBarKeys {
inline constexpr LSettingFamily<int32_t> kChances{"InfoBar", "", 0};
}  // namespace InfoBarKeys

// ---- the shared settings file that every program of the maker reads ("Distributor")
namespace DistributorKeys {
inline constexpr LTextSetting kName{"Distributor", "Name", "Ostrel Software"};
inline constexpr LTextSetting kUrl{"Distributor", "URL", "www.ostrelsoftware.example/quorvanta/"};
}  // namespace DistributorKeys

// ---- another of the maker's programs' settings, written when this one installed it
namespace RelatedProgramKeys {
inline constexpr LFlagSetting kInstalled{"Settings", "RelatedProgramsInstalled", false};
}  // namespace RelatedProgramKeys
