// The stored form of the effect settings: every key with its text form, what an empty store
// loads, the keys with rules of their own (filter switch, font, watermark text, table indexes,
// curve channels), and stores edited by hand with values no dialog would write.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../base/SettingsTestSupport.h"
#include "base/settings/LPreferences.h"
#include "base/settings/LPropertyList.h"
#include "base/settings/LSettings.h"
#include "options/EffectsOptions.h"

namespace {

using EffectSettingsStore = qvtest::SettingsTest;

// Collects the top-level entries of the preferences into a map of key to text. The map holds its
// own strings, so it can still be read once the callback has returned. Keys keep their section, as
// in "Options/Sepia", which is why the tests add "Options/" to the names they expect.
std::map<std::string, std::string> StoredValues() {
  std::map<std::string, std::string> values;
  ReadPreferencesWith(kPreferencesDomain, [&](const LPlistValue& d) {
    for (uint64_t i = 0; i < d.entries.size; ++i) {
      values[d.entries[i].key.CStr()] = d.entries[i].value->text.CStr();
    }
  });
  return values;
}

// The keys whose values differ between the two maps, with both values ("-" where absent).
std::vector<std::string> Differences(const std::map<std::string, std::string>& expected,
                                     const std::map<std::string, std::string>& actual) {
  // Both maps are merged into pairs first, so a key missing on either side still gets a line.
  // Expected {A: 1, B: 2} against actual {B: 3, C: 4} gives "A: 1 / -", "B: 2 / 3" and "C: - / 4".
  // An empty result means the stores agree.
  std::vector<std::string> out;
  std::map<std::string, std::pair<std::string, std::string>> both;
  for (const auto& [key, value] : expected) both[key] = {value, "-"};
  for (const auto& [key, value] : actual) {
    auto it = both.find(key);
    if (it == both.end()) {
      both[key] = {"-", value};
    } else {
      it->second.second = value;
    }
  }
  for (const auto& [key, values] : both) {
    if (values.first != values.second)
      out.push_back(key + ": " + values.first + " / " + values.second);
  }
  return out;
}

// Reads one key of section "Options" as raw text, past any conversion done by EffectsOptions. The
// marker "<absent>" keeps a missing key apart from one stored with an empty text, a difference the
// font checks depend on.
std::string Stored(const char* key) {
  char text[260];
  return GetSettingString("Options", key, "<absent>", text) ? text : "<absent>";
}

// How a key's value is written as text. The doubles take 16 decimals, kFloatShort takes 8, and
// kFloatWide is a float widened to double and then given 16. The two switch forms differ in what a
// missing key means: off for kBoolOnlyWhenOn, on for kBoolUnlessOff.
enum Form { kInt, kDouble, kFloatShort, kFloatWide, kBoolOnlyWhenOn, kBoolUnlessOff, kText };

// Ties a key, named without its section, to its text form. The position in kKeys matters too,
// because the round trip test derives the value it stores from the index.
struct KeyForm {
  const char* key;
  Form form;
};

// Every persisted key of section "Options" apart from the curve points.
constexpr KeyForm kKeys[] = {
    {"Filter", kInt},
    {"Enable Black And White", kBoolOnlyWhenOn},
    {"Black And White", kDouble},
    {"Enable Sepia", kBoolOnlyWhenOn},
    {"Sepia", kDouble},
    {"Enable Negative", kBoolOnlyWhenOn},
    {"Negative", kDouble},
    {"OilPaintBrush", kDouble},
    {"Enable Auto Levels", kBoolOnlyWhenOn},
    {"Strength Auto Levels", kDouble},
    {"Enable Vintage", kBoolOnlyWhenOn},
    {"Vintage Strength", kDouble},
    {"Vintage Bleach Enable", kBoolUnlessOff},
    {"Vintage Bleach Strength", kDouble},
    {"Vintage Vignette Enable", kBoolUnlessOff},
    {"Vintage Vignette Size", kDouble},
    {"Vintage Vignette Strength", kDouble},
    {"Enable Color Boost", kBoolOnlyWhenOn},
    {"Color Boost Brightness", kDouble},
    {"Color Boost Strength", kDouble},
    {"Enable Sunglow", kBoolOnlyWhenOn},
    {"Sunglow Strength", kDouble},
    {"Enable Redwood", kBoolOnlyWhenOn},
    {"Redwood Strength", kDouble},
    {"Enable Electric", kBoolOnlyWhenOn},
    {"Electric Strength", kDouble},
    {"Enable Aqua", kBoolOnlyWhenOn},
    {"Aqua Strength", kDouble},
    {"Enable Orchid Light", kBoolOnlyWhenOn},
    {"OrchidLight Strength", kDouble},
    {"Enable Amber", kBoolOnlyWhenOn},
    {"Amber Brightness", kDouble},
    {"Amber Strength", kDouble},
    {"Enable Nocturnal", kBoolOnlyWhenOn},
    {"Nocturnal Brightness", kDouble},
    {"Nocturnal Strength", kDouble},
    {"Enable Old Photo", kBoolOnlyWhenOn},
    {"Old Photo Grayscale Strength", kDouble},
    {"Old Photo Grayscale Filter", kInt},
    {"Old Photo Vignette Size", kDouble},
    {"Old Photo Vignette Strength", kDouble},
    {"Old Photo Sepia Strength", kDouble},
    {"Old Photo Dust Strength", kDouble},
    {"Old Photo Bleach Strength", kDouble},
    {"Enable Unblur", kBoolOnlyWhenOn},
    {"Unblur Deblur Enable", kBoolUnlessOff},
    {"Unblur Deblur Slider", kInt},
    {"Unblur SharpenSimple Enable", kBoolUnlessOff},
    {"Unblur SharpenSimple Amount", kInt},
    {"Unblur SharpenAdv NoiseSuppress", kInt},
    {"Unblur SharpenAdv Radius", kDouble},
    {"Unblur SharpenAdv Amount", kDouble},
    {"Enable Noise Reduction", kBoolOnlyWhenOn},
    {"Noise Reduction Strength", kFloatShort},
    {"Noise Reduction Smoothing", kFloatShort},
    {"OilPaintPastel", kBoolOnlyWhenOn},
    {"Enable OilPaint", kBoolOnlyWhenOn},
    {"VignetteSize", kDouble},
    {"VignetteStrength", kDouble},
    {"VignetteColor", kInt},
    {"Enable Vignette", kBoolOnlyWhenOn},
    {"AutoFixAmount", kDouble},
    {"Enable AutoFix", kBoolOnlyWhenOn},
    {"BrickCount", kInt},
    {"BrickPadding", kFloatWide},
    {"BrickShape", kBoolOnlyWhenOn},
    {"Enable Brick", kBoolOnlyWhenOn},
    {"BrickMainBorderWidth", kInt},
    {"BrickMainBorderColor", kInt},
    {"BrickInnerBorder", kBoolOnlyWhenOn},
    {"BrickInnerBorderWidth", kInt},
    {"BrickInnerBorderColor", kInt},
    {"BrickRoundedCorners", kBoolOnlyWhenOn},
    {"BrickRoundedCornersSize", kInt},
    {"BrickDisplayShadow", kBoolOnlyWhenOn},
    {"Enable Border", kBoolOnlyWhenOn},
    {"CartoonGNColorPalette", kText},
    {"CartoonPosterColors", kInt},
    {"CartoonPosterEnable", kBoolUnlessOff},
    {"CartoonSaturation", kInt},
    {"CartoonEdgeStrength", kInt},
    {"CartoonDetail", kInt},
    {"Enable Cartoon", kBoolOnlyWhenOn},
    {"SharpenSimpleEnable", kBoolUnlessOff},
    {"SharpenSimpleAmount", kInt},
    {"SharpenAdvancedAmount", kFloatWide},
    {"SharpenAdvancedRadius", kFloatWide},
    {"SharpenAdvancedNoiseSuppress", kInt},
    {"Enable Sharpen", kBoolOnlyWhenOn},
    {"Enable Temperature", kBoolOnlyWhenOn},
    {"TemperatureValue", kDouble},
    {"Enable Brightness", kBoolOnlyWhenOn},
    {"BrightnessValue", kDouble},
    {"Enable Contrast", kBoolOnlyWhenOn},
    {"ContrastValue", kDouble},
    {"Enable Exposure", kBoolOnlyWhenOn},
    {"ExposureValue", kDouble},
    {"Enable Saturation", kBoolOnlyWhenOn},
    {"SaturationValue", kDouble},
    {"PreventOversaturation", kBoolOnlyWhenOn},
    {"Enable Color Curves", kBoolOnlyWhenOn},
    {"ColorCurve_SelectedChannel", kInt},
    {"Enable Pixelate", kBoolOnlyWhenOn},
    {"Pixelate Value", kDouble},
    {"Pixelate Block Size", kInt},
    {"Enable Scaling Or Resize", kBoolOnlyWhenOn},
    {"ScaleStrengthValue", kDouble},
    {"ScaleApplyEfxEnable", kBoolOnlyWhenOn},
    {"Downscale", kInt},
    {"Upscale", kInt},
    {"Percent", kInt},
    {"LongSide", kInt},
    {"Width", kInt},
    {"Height", kInt},
    {"PredefinedFrame", kInt},
    {"NewDPIOfRasterImage", kInt},
    {"ScaleUnits", kInt},
    {"ScaleKAREnable", kBoolUnlessOff},
    {"ScaleAutoHeightEnable", kBoolUnlessOff},
    {"ScaleOptions", kInt},
    {"Rotation", kInt},
    {"Flip", kInt},
    {"Text size mode", kInt},
    {"Text size dimension", kInt},
    {"Text color", kInt},
    {"Text background", kInt},
    {"Text alignment", kInt},
    {"Text size absolute", kInt},
    {"Text size", kInt},
    {"Text opacity", kInt},
    {"Text rotate", kDouble},
    {"Image alignment", kInt},
    {"Image size", kInt},
    {"Image opacity", kInt},
    {"Image filter", kInt},
    {"Image rotate", kDouble},
    {"Bold", kBoolOnlyWhenOn},
    {"Italic", kBoolOnlyWhenOn},
    {"Underline", kBoolOnlyWhenOn},
    {"Show text background", kBoolOnlyWhenOn},
    {"Watermark Text X", kInt},
    {"Watermark Text Y", kInt},
    {"Watermark Image X", kInt},
    {"Watermark Image Y", kInt},
    {"Show image", kBoolOnlyWhenOn},
    {"Text Enabled", kBoolOnlyWhenOn},
    {"Font", kText},
    {"Text", kText},
    {"Image path", kText},
    {"Crop X1", kInt},
    {"Crop Y1", kInt},
    {"Crop width", kInt},
    {"Crop height", kInt},
    {"Crop aspect ratio", kFloatShort},
    {"Crop landscape", kBoolUnlessOff},
    {"Crop units", kInt},
    {"Crop anchor point", kInt},
};

// The start of the point keys, one per channel. Axis and point number are appended, as in
// "ColorCurve_Setting_Red_Points_X_0". The channel number indexes this array and kCurveSizeKeys
// alike, so both must keep the order RGB, red, green, blue.
constexpr const char* kCurvePointKeys[] = {
    "ColorCurve_Setting_RGB_Points", "ColorCurve_Setting_Red_Points",
    "ColorCurve_Setting_Green_Points", "ColorCurve_Setting_Blue_Points"};
constexpr const char* kCurveSizeKeys[] = {
    "ColorCurve_Setting_RGB_Size", "ColorCurve_Setting_Red_Size", "ColorCurve_Setting_Green_Size",
    "ColorCurve_Setting_Blue_Size"};

// A value for key number i that differs from every default and survives the round trip in its
// text form (values that Load corrects are kept inside their tables).
std::string DistinctValue(const KeyForm& k, int i) {
  // Room enough for the longest number made here: three digits, a point and 16 decimals are 20
  // characters.
  char text[64];
  const std::string key = k.key;
  switch (k.form) {
    case kInt:
      // 1000 + i gives the integer keys different values, so two keys mixed up in Load or Save
      // would show. The two table indexes can't take such a number: frames end at 41 and scale
      // options at 4, and anything beyond loads as 0, which would break the round trip.
      snprintf(text, sizeof text, "%d",
               key == "PredefinedFrame" ? 17
               : key == "ScaleOptions"  ? 3
                                        : 1000 + i);
      return text;
    case kDouble:
      // A quarter is exact in binary, so the text has no rounding tail: i = 2 gives
      // "2.2500000000000000".
      snprintf(text, sizeof text, "%.16f", i + 0.25);
      return text;
    case kFloatWide:
      // A tenth is not exact in binary, so the number goes through float before printing. The text
      // then holds just what a float can carry, as 0.15 becomes 0.1500000059604645. Without the
      // cast, Load would round the value and Save would write other digits.
      snprintf(text, sizeof text, "%.16f", double(float(i + 0.1)));
      return text;
    case kFloatShort:
      // A half is exact in a float, so eight decimals bring it back unchanged: i = 3 gives
      // "3.50000000".
      snprintf(text, sizeof text, "%.8f", i + 0.5);
      return text;
    // A switch has two values, so each form gets the one a missing key would not give: "1" here
    // and "0" for kBoolUnlessOff. A switch that Load ignored would come back as its default and be
    // noticed.
    case kBoolOnlyWhenOn:
      return "1";
    case kBoolUnlessOff:
      return "0";
    case kText:
      // The text ends in a two-byte UTF-8 character, so the round trip covers more than ASCII. It
      // stays far below the 50 characters at which the watermark text is cut.
      return "text " + std::to_string(i) + " \xC3\xA9";
  }
  return "";
}

// Writes the keys directly, loads them into a record, saves that record to a second, empty store
// and compares the two as text. A key that Save drops shows up as "value / -", one it adds as "- /
// value".
TEST_F(EffectSettingsStore, EveryKeyComesBackInItsOwnTextForm) {
  std::map<std::string, std::string> written;
  // Counts positions in kKeys, and the values follow from it. Inserting or moving a key changes
  // the values of those after it, and with them the digest at the end of this test.
  int i = 0;
  for (const KeyForm& k : kKeys) {
    const std::string value = DistinctValue(k, i++);
    SetSettingString("Options", k.key, value.c_str());
    written[std::string("Options/") + k.key] = value;
  }
  for (int channel = 0; channel < 4; ++channel) {
    SetSettingString("Options", kCurveSizeKeys[channel], "3");
    written[std::string("Options/") + kCurveSizeKeys[channel]] = "3";
    for (int n = 0; n < 3; ++n) {
      // Channel 0 gets (0,255), (100,165), (200,75) and channel 3 gets (3,252), (103,162),
      // (203,72). The channels differ, all coordinates stay within 0 to 255, and x rises with n,
      // so sorting on load leaves the point numbers as they were.
      const int x = n * 100 + channel, y = 255 - n * 90 - channel;
      for (auto [axis, v] : {std::pair{"X", x}, std::pair{"Y", y}}) {
        const std::string key =
            std::string(kCurvePointKeys[channel]) + "_" + axis + "_" + std::to_string(n);
        SetSettingString("Options", key.c_str(), std::to_string(v).c_str());
        written["Options/" + key] = std::to_string(v);
      }
    }
  }

  EffectsOptions loaded;
  loaded.Load();
  EXPECT_FALSE(loaded.filterEnabled);  // stored "1", never loaded on

  // Saved into an empty store, the record writes back exactly what was read, and nothing else.
  qvtest::TempDir second;
  // Must come after Load and before Save. In the first store the keys set above would still be
  // present, and a key that Save forgets would go unnoticed.
  setenv("XDG_CONFIG_HOME", second.path().c_str(), 1);
  loaded.Save();
  // This key is not in kKeys, so nothing above stored it, yet Save writes it. The switch is off
  // after Load, hence "0".
  written["Options/Enable Filter"] = "0";
  EXPECT_EQ(Differences(written, StoredValues()), std::vector<std::string>{});
  // As settings files already hold them: a digest of every key and its text.
  const std::string stored = qvtest::StoredInFileOrder({"Options"});
  EXPECT_EQ(qvtest::Md5Hex(stored), "7a92fc88ad2c8380d301dc9a1465a2be") << stored;
}

// The two texts are set before Load to show that a missing key leaves them as they were.
TEST_F(EffectSettingsStore, AnEmptyStoreLoadsTheDefaults) {
  EffectsOptions o;
  o.watermarkText = "kept";
  o.watermarkImagePath = "/kept.png";
  o.Load();
  EXPECT_STREQ(o.font, "Arial");
  EXPECT_EQ(Stored("Font"), "<absent>");  // only an empty stored font is repaired
  EXPECT_EQ(o.textOpacity, -1);
  EXPECT_EQ(o.imageOpacity, -1);
  EXPECT_EQ(o.textSizeMode, 1);
  EXPECT_EQ(o.vignetteSize, 25.0);
  EXPECT_EQ(o.vignetteStrength, 100.0);
  EXPECT_EQ(o.autoFixAmount, 100.0);
  EXPECT_EQ(o.brickCount, 82);
  // Compared with a float literal on purpose: 0.15 as a double is a different number, and the
  // check would fail.
  EXPECT_EQ(o.brickPadding, 0.15f);
  EXPECT_STREQ(o.cartoonPalette, "Colorful");
  EXPECT_STREQ(o.watermarkText, "kept");
  EXPECT_EQ(o.watermarkImagePath, "/kept.png");
  EXPECT_EQ(o.resize.resize.upscale, 2);
  // This is 0.65 rounded to float and widened to double, so a comparison with plain 0.65 would
  // fail.
  EXPECT_EQ(o.electric.strength, 0.6499999761581421);
  EXPECT_EQ(o.cropAspectRatio, -1.0f);
  // Only the keys read "unless off" come up true.
  EXPECT_TRUE(o.cartoonPosterEnabled && o.sharpenSimpleEnabled && o.vintage.bleachEnabled &&
              o.vintage.vignetteEnabled && o.unblur.deblurEnabled &&
              o.unblur.sharpenSimpleEnabled && o.resize.resize.keepAspectRatio &&
              o.resize.resize.autoHeight && o.cropLandscape);
  EXPECT_FALSE(o.filterEnabled || o.oilPaintEnabled || o.vignetteEnabled || o.autoFixEnabled ||
               o.brickEnabled || o.borderEnabled || o.cartoonEnabled || o.sharpenEnabled ||
               o.resize.enabled || o.sepia.enabled || o.vintage.enabled || o.colorCurves.enabled ||
               o.showImage || o.textEnabled || o.bold);
  // Absent curve keys keep each curve the identity (not two points at (0, 0), a black table).
  for (int channel = 0; channel < 4; ++channel) {
    const LCurveSettings& curve = o.colorCurves.Channel(channel);
    // Stops the test here if the count is wrong, since the next check follows the first point's
    // link to the second.
    ASSERT_EQ(curve.points.Count(), 2u);
    EXPECT_EQ(curve.points.First()->next->x, 255);
    EXPECT_EQ(curve.table[200], 200);
  }
}

TEST_F(EffectSettingsStore, TextFormsOfNumbersAndSwitches) {
  EffectsOptions o;
  o.SetDefaults();
  o.filterEnabled = true;
  o.cropAspectRatio = 1.5f;
  o.Save();
  EXPECT_EQ(Stored("Vintage Strength"), "0.5000000000000000");
  EXPECT_EQ(Stored("Noise Reduction Strength"), "0.50000000");
  EXPECT_EQ(Stored("Crop aspect ratio"), "1.50000000");
  EXPECT_EQ(Stored("BrickPadding"), "0.1500000059604645");
  EXPECT_EQ(Stored("Electric Strength"), "0.6499999761581421");
  EXPECT_EQ(Stored("CartoonPosterEnable"), "1");
  EXPECT_EQ(Stored("Enable Filter"), "1");
  EXPECT_EQ(Stored("Enable Sepia"), "0");
  EXPECT_EQ(Stored("BrickInnerBorderColor"), "1048575");
  // The switch of the colour filter is written but never read back on.
  o.Load();
  // The switch was on in this same record before Load, so Load turns it off and doesn't just leave
  // it alone.
  EXPECT_FALSE(o.filterEnabled);
  EXPECT_EQ(o.cropAspectRatio, 1.5f);
}

TEST_F(EffectSettingsStore, TextsWithRulesOfTheirOwn) {
  SetSettingString("Options", "Font", "");
  // Longer than the 50 characters a watermark text may have, so Load has to cut it.
  const std::string eighty(80, 'w');
  SetSettingString("Options", "Text", eighty.c_str());
  SetSettingString("Options", "Image path", "");
  EffectsOptions o;
  o.watermarkImagePath = "/mine.png";
  o.Load();
  EXPECT_STREQ(o.font, "Arial");
  EXPECT_EQ(Stored("Font"), "Arial");  // the empty font is repaired in the store
  EXPECT_EQ(std::string(o.watermarkText), eighty.substr(0, 50));
  // An empty stored path counts like a missing one: the path already in the record stays.
  EXPECT_EQ(o.watermarkImagePath, "/mine.png");

  // The cut counts characters and never splits one.
  std::string accents;
  for (int i = 0; i < 60; ++i) accents += "\xC3\xA9";
  SetSettingString("Options", "Text", accents.c_str());
  o.Load();
  // The 60 letters take 120 bytes, and 50 of them, or 100 bytes, remain. A cut at 50 bytes would
  // have kept just 25.
  EXPECT_EQ(std::string(o.watermarkText), accents.substr(0, 100));

  SetSettingString("Options", "Text", "");
  o.Load();
  // The record still holds the text from the load before, and an empty stored text does not clear
  // it.
  EXPECT_EQ(std::string(o.watermarkText), accents.substr(0, 100));
}

TEST_F(EffectSettingsStore, TableIndexesOutsideTheirTablesReadAsZero) {
  for (const char* frame : {"42", "-1", "2147483647"}) {
    SetSettingString("Options", "PredefinedFrame", frame);
    // In the first round both keys get the index just past their table, 42 and 5. The other rounds
    // give both the same value, -1 or the largest 32-bit integer.
    SetSettingString("Options", "ScaleOptions", frame[0] == '4' ? "5" : frame);
    EffectsOptions o;
    o.Load();
    EXPECT_EQ(o.resize.resize.predefinedFrame, 0) << frame;
    EXPECT_EQ(o.resize.resize.scaleOptions, 0) << frame;
  }
  // The last valid indexes must load unchanged. Without this half, a Load that turned all indexes
  // into 0 would pass.
  SetSettingString("Options", "PredefinedFrame", "41");
  SetSettingString("Options", "ScaleOptions", "4");
  EffectsOptions o;
  o.Load();
  EXPECT_EQ(o.resize.resize.predefinedFrame, 41);
  EXPECT_EQ(o.resize.resize.scaleOptions, 4);
}

TEST_F(EffectSettingsStore, CurveChannelsKeepTheirPointsUnlessTheStoreNamesEnough) {
  EffectsOptions o;
  o.colorCurves.red.InsertPoint(128, 64);
  // The table is computed after the insert because it is compared with the loaded one below.
  o.colorCurves.red.ComputeTable();
  o.Save();

  EffectsOptions loaded;
  loaded.Load();
  std::string points;
  // Joining the points into one string lets a single comparison check their number, order and
  // coordinates.
  for (const LCurvePoint* p = loaded.colorCurves.red.points.First(); p; p = p->next) {
    points += std::to_string(p->x) + "," + std::to_string(p->y) + " ";
  }
  EXPECT_EQ(points, "0,0 128,64 255,255 ");
  EXPECT_EQ(loaded.colorCurves.red.table[128], o.colorCurves.red.table[128]);
  // Checks the value itself, since two tables that were wrong in the same way would still equal
  // each other.
  EXPECT_EQ(loaded.colorCurves.red.table[128], 64);

  // Stored points come in any order and are sorted by x, equal x after the ones before.
  SetSettingString("Options", "ColorCurve_Setting_Green_Size", "3");
  SetSettingString("Options", "ColorCurve_Setting_Green_Points_X_0", "200");
  SetSettingString("Options", "ColorCurve_Setting_Green_Points_X_1", "10");
  SetSettingString("Options", "ColorCurve_Setting_Green_Points_Y_1", "1");
  SetSettingString("Options", "ColorCurve_Setting_Green_Points_X_2", "10");
  SetSettingString("Options", "ColorCurve_Setting_Green_Points_Y_2", "2");
  // Counts below 2 and counts beyond any curve leave the channel as it was.
  SetSettingString("Options", "ColorCurve_Setting_Red_Size", "1");
  SetSettingString("Options", "ColorCurve_Setting_Blue_Size", "2000000000");
  loaded.Load();
  points.clear();
  for (const LCurvePoint* p = loaded.colorCurves.green.points.First(); p; p = p->next) {
    points += std::to_string(p->x) + "," + std::to_string(p->y) + " ";
  }
  // Stored as x 200, 10, 10, the points come out by rising x. The two at 10 keep their stored
  // order, y 1 before y 2.
  EXPECT_EQ(points, "10,1 10,2 200,0 ");
  // The same record is loaded a second time, so these are the three points from the first load.
  // Blue likewise keeps its two.
  EXPECT_EQ(loaded.colorCurves.red.points.Count(), 3u);
  EXPECT_EQ(loaded.colorCurves.blue.points.Count(), 2u);
}

// What a hand-edited store may hold: numbers beyond every range, NaN, infinities, garbage.
TEST_F(EffectSettingsStore, HandEditedValuesLoadClampAndSaveWithoutHarm) {
  // Besides plain garbage, "1e999" overflows a double, the 20-digit number exceeds 64 bits, and
  // the smallest 32-bit integer has no positive counterpart.
  const char* const hostile[] = {"nan",         "-inf", "1e999", "99999999999999999999",
                                 "-2147483648", "abc",  "-0"};
  for (const char* value : hostile) {
    SCOPED_TRACE(value);
    for (const KeyForm& k : kKeys) {
      // Text keys are left out because these strings would be ordinary texts there.
      if (k.form != kText) SetSettingString("Options", k.key, value);
    }
    for (int channel = 0; channel < 4; ++channel) {
      // The count stays valid so that the bad coordinates are really read; a bad count would leave
      // the channel as it was.
      SetSettingString("Options", kCurveSizeKeys[channel], "3");
      for (const char* axis : {"_X_", "_Y_"}) {
        for (int n = 0; n < 3; ++n) {
          const std::string key = kCurvePointKeys[channel] + std::string(axis) + std::to_string(n);
          SetSettingString("Options", key.c_str(), value);
        }
      }
    }
    EffectsOptions o;
    o.Load();
    // From here to Clamp the results are ignored. The calls have to cope with the values as
    // loaded, before Clamp brings them into range.
    o.HasAnyEffect();
    int32_t w = 640, h = 480;
    o.GetResizeTarget(w, h, 300);
    float sx = 0, sy = 0;
    o.GetResizeScale(640, 480, sx, sy, 300);
    o.GetUpscaleTarget(w, h, 0xFFFFFFFFu);
    o.ScaleByPercent(37);
    o.Clamp();
    // These bounds must hold after Clamp for all the strings in the list, whatever number each was
    // read as.
    EXPECT_GE(o.cropWidth, 5);
    EXPECT_LE(o.textSize, 100);
    EXPECT_GE(o.resize.resize.percent, 1);
    o.Save();
    EffectsOptions again;
    again.Load();
    // A clamped value must survive saving and loading unchanged, or the settings would drift from
    // one run to the next.
    EXPECT_EQ(again.cropWidth, o.cropWidth);
  }
}

}  // namespace
