// The effect panels write exactly their fields: one table per family (strength filters,
// adjustments, the artistic panels, Flip and Rotate, the Filter panel), with the slider rule
// (positions truncate, a move to the stored value within the double epsilon announces nothing),
// Reset with and without the "Wara" flag, and the collapsed state kept under each panel's key.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "app/effects_dialog/EffectPanelRecipes.h"
#include "app/effects_dialog/EffectsDialogTables.h"
#include "app/effects_dialog/QVEffectsResizePanel.h"
#include "app/effects_dialog/QVEffectsRowPanel.h"
#include "app/effects_dialog/QVEffectsWatermarkPanels.h"
#include "app/effects_dialog/QVPaletteSamples.h"
#include "app/settings/QVColourSwatch.h"
#include "effects/SharedPixelRoutines.h"
#include "graphics/desktop/LGuiFont.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKChoiceControls.h"
#include "tests/app/effects_dialog/EffectsDialogTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"

namespace {

using efxtest::PanelHostTest;
using EO = EffectsOptions;

TEST(EffectPanelTables, NamesIdsAndKeysFollowTheAlphabeticalTable) {
  EXPECT_STREQ(DialogEffectName(0, false), "Amber");
  EXPECT_STREQ(DialogEffectName(2, false), "Auto Color & Contrast");
  EXPECT_STREQ(DialogEffectName(2, true), "Auto Fix");
  EXPECT_STREQ(DialogEffectName(36, false), "Watermark Text");
  EXPECT_EQ(DialogEffectName(37, false), nullptr);
  EXPECT_EQ(FindDialogEffect("Sunglow", false), 30);
  EXPECT_EQ(FindDialogEffect("sunglow", false), -1);
  EXPECT_EQ(FindDialogEffect("Auto Fix", false), -1);
  EXPECT_EQ(FindDialogEffect("Auto Fix", true), 2);
  for (int i = 0; i < kDialogEffectCount; ++i) {
    EffectsOptions o;
    o.SetDefaults();
    SetDialogEffectEnabled(o, i);
    // Every panel's effect is known to the settings record by the same name.
    EXPECT_GE(DialogEffectToOptionsIndex(i), 0) << i;
  }
}

struct SliderCase {
  int effect;
  int slider;
  int position;
  std::function<double(const EO&)> field;
  double expected;
};

// Strength filters and adjustments: the slider stores position / factor; the same position again
// announces nothing.
TEST_F(PanelHostTest, SlidersStoreTheirPositionScaledIntoTheirField) {
  const SliderCase cases[] = {
      {DlgSepia, 1097, 40, [](const EO& o) { return o.sepia.strength; }, 0.40},
      {DlgAmber, 1161, 70, [](const EO& o) { return o.amber.brightness; }, 0.70},
      {DlgAmber, 1164, 15, [](const EO& o) { return o.amber.strength; }, 0.15},
      {DlgColorBoost, 1151, 60, [](const EO& o) { return o.colorBoost.brightness; }, 0.60},
      {DlgElectric, 1130, 99, [](const EO& o) { return o.electric.strength; }, 0.99},
      {DlgPixelate, 1353, 0, [](const EO& o) { return double(o.pixelate.blockSize); }, 0},
      {DlgNoiseReduction, 1385, 53, [](const EO& o) { return double(o.noiseReduction.noiseStrength); }, double(0.53f)},
      {DlgBrightness, 1320, -30, [](const EO& o) { return o.brightness.value; }, -0.30},
      {DlgContrast, 1326, 100, [](const EO& o) { return o.contrast.value; }, 1.0},
      {DlgTemperature, 1313, 100, [](const EO& o) { return o.temperature.value; }, 0.5},
      {DlgTemperature, 1313, -100, [](const EO& o) { return o.temperature.value; }, -0.5},
      {DlgSaturation, 1338, 25, [](const EO& o) { return o.saturation.value; }, 0.25},
      {DlgOilPaint, 1220, 25, [](const EO& o) { return o.oilPaintBrush; }, 25},
      {DlgVignette, 1230, 200, [](const EO& o) { return o.vignetteStrength; }, 200},
      {DlgAutoFix, 1238, 35, [](const EO& o) { return o.autoFixAmount; }, 35},
      {DlgVintage, 1186, 50, [](const EO& o) { return o.vintage.vignetteSize; }, 0.5},
      {DlgOldPhoto, 1210, 150, [](const EO& o) { return o.oldPhoto.dustStrength; }, 1.5},
      {DlgCartoon, 1283, -50, [](const EO& o) { return double(o.cartoonSaturation); }, -50},
      {DlgBorder, 1255, 150, [](const EO& o) { return double(o.borderWidth); }, 150},
      {DlgSharpen, 1298, 80, [](const EO& o) { return double(o.sharpenSimpleAmount); }, 80},
      {DlgUnblur, 1366, 90, [](const EO& o) { return double(o.unblur.deblurAmount); }, 90},
  };
  options.SetDefaults();
  for (const SliderCase& c : cases) {
    SCOPED_TRACE(DialogEffectName(c.effect, false));
    QVEffectSettingsPanel* p = Add(c.effect);
    Slide(p, c.slider, c.position);
    EXPECT_DOUBLE_EQ(c.field(options), c.expected);
    EXPECT_EQ(listener.changes, 1);
    Slide(p, c.slider, c.position);
    EXPECT_EQ(listener.changes, 1) << "the stored value again announces nothing";
    stack->RemovePanel(p->panelId);
  }
}

// Positions truncate: 0.57 x 100 is 56.999..., so the slider shows 56; Electric's single-precision
// 0.65 shows 64; the Brick size runs opposite to the count.
TEST_F(PanelHostTest, ShownPositionsTruncateAndBrickCountsBackwards) {
  options.SetDefaults();
  options.sepia.strength = 0.57;
  options.electric.strength = double(0.65f);
  options.brightness.value = -0.29;
  options.brickCount = 82;
  options.brickPadding = 0.15f;
  EXPECT_EQ(Add(DlgSepia)->GetTrackBarPos(1097), 56);
  EXPECT_EQ(Add(DlgElectric)->GetTrackBarPos(1130), 64);
  EXPECT_EQ(Add(DlgBrightness)->GetTrackBarPos(1320), -28);
  QVEffectSettingsPanel* brick = Add(DlgBrick);
  EXPECT_EQ(brick->GetTrackBarPos(1246), 20);
  EXPECT_EQ(brick->GetTrackBarPos(1249), 15);
  char text[32] = {};
  brick->GetControlText(1247, text);
  EXPECT_STREQ(text, "20");
  for (int position : {2, 100, 57}) {
    Slide(brick, 1246, position);
    EXPECT_EQ(options.brickCount, 102 - position);
  }
  // A stored 0.57 shown at 56 becomes 0.56 once the slider reports its position.
  QVEffectSettingsPanel* sepia = PanelAt(0);
  listener.changes = 0;
  Slide(sepia, 1097, 56);
  EXPECT_DOUBLE_EQ(options.sepia.strength, 0.56);
  EXPECT_EQ(listener.changes, 1);
}

struct ResetCase {
  int effect;
  int resetId;
  std::function<void(EO&)> spoil;
  std::function<bool(const EO&)> isDefault;
  std::function<bool&(EO&)> enable;
};

// Reset writes the defaults; under "Wara" the effect stays on, without it Reset turns it off.
TEST_F(PanelHostTest, ResetRestoresDefaultsAndKeepsTheSwitchOnlyUnderWara) {
  const ResetCase cases[] = {
      {DlgBrick, 1251, [](EO& o) { o.brickCount = 10; o.brickShape = true; },
       [](const EO& o) { return o.brickCount == 82 && o.brickPadding == 0.15f && !o.brickShape; },
       [](EO& o) -> bool& { return o.brickEnabled; }},
      {DlgBorder, 1272, [](EO& o) { o.innerBorderColor = 0xFFFFFF; o.borderWidth = 3; },
       [](const EO& o) { return o.innerBorderColor == 0x0FFFFF && o.borderWidth == 75 && o.borderColor == 0; },
       [](EO& o) -> bool& { return o.borderEnabled; }},
      {DlgVignette, 1234, [](EO& o) { o.vignetteSize = 3; },
       [](const EO& o) { return o.vignetteSize == 25 && o.vignetteStrength == 100; },
       [](EO& o) -> bool& { return o.vignetteEnabled; }},
      {DlgSharpen, 1310, [](EO& o) { o.sharpenSimpleEnabled = false; o.sharpenAdvancedAmount = 7; },
       [](const EO& o) { return o.sharpenSimpleEnabled && o.sharpenAdvancedAmount == 1.0f; },
       [](EO& o) -> bool& { return o.sharpenEnabled; }},
      {DlgAmber, 1167, [](EO& o) { o.amber.strength = 0.2; },
       [](const EO& o) { return o.amber.strength == 1.0 && o.amber.brightness == 0.5; },
       [](EO& o) -> bool& { return o.amber.enabled; }},
      {DlgVintage, 1192, [](EO& o) { o.vintage.bleachEnabled = false; },
       [](const EO& o) { return o.vintage.bleachEnabled && o.vintage.bleachStrength == 0.75; },
       [](EO& o) -> bool& { return o.vintage.enabled; }},
      {DlgSaturation, 1341, [](EO& o) { o.saturation.preventOversaturation = true; o.saturation.value = 0.3; },
       [](const EO& o) { return !o.saturation.preventOversaturation && o.saturation.value == 0; },
       [](EO& o) -> bool& { return o.saturation.enabled; }},
      {DlgCartoon, 1291, [](EO& o) { o.cartoonPalette = "Icy"; o.cartoonDetail = 1; },
       [](const EO& o) { return std::string(o.cartoonPalette.CStr()) == "Colorful" && o.cartoonDetail == 50; },
       [](EO& o) -> bool& { return o.cartoonEnabled; }},
  };
  for (bool wara : {false, true}) {
    efxtest::PinFlags(wara);
    for (const ResetCase& c : cases) {
      SCOPED_TRACE(std::string(DialogEffectName(c.effect, false)) + (wara ? " with Wara" : ""));
      options.SetDefaults();
      QVEffectSettingsPanel* p = Add(c.effect);
      EXPECT_EQ(p->FindControl(p->panelId + 1) != nullptr, !wara) << "the Enable box exists only without Wara";
      c.enable(options) = true;
      c.spoil(options);
      p->OnCommand(c.resetId, 0);
      EXPECT_TRUE(c.isDefault(options));
      EXPECT_EQ(c.enable(options), wara);
      EXPECT_GE(listener.changes, 1);
      stack->RemovePanel(p->panelId);
    }
  }
}

TEST_F(PanelHostTest, RotateAndFlipStepFromTheStoredValue) {
  options.SetDefaults();
  QVEffectSettingsPanel* rotate = Add(DlgRotate);
  const struct {
    int start, button, expected;
  } turns[] = {{0, 1430, 6}, {0, 1431, 2}, {0, 1432, 4}, {6, 1432, 2}, {2, 1430, 0}, {6, 1431, 0}};
  for (const auto& t : turns) {
    options.rotation = t.start;
    rotate->OnCommand(t.button, 0);
    EXPECT_EQ(options.rotation, t.expected) << t.start << " via " << t.button;
  }
  QVEffectSettingsPanel* flip = Add(DlgFlip);
  options.flip = 0;
  Tick(flip, 1434, true);
  Tick(flip, 1435, true);
  EXPECT_EQ(options.flip, 3);
  Tick(flip, 1434, false);
  EXPECT_EQ(options.flip, 2);
  listener.changes = 0;
  Tick(flip, 1435, true);
  EXPECT_EQ(listener.changes, 0) << "no change, no announcement";
  flip->OnCommand(1436, 0);
  EXPECT_EQ(options.flip, 0);
}

TEST_F(PanelHostTest, RotateListLayoutStoresTwiceTheIndex) {
  ResetSVar();
  SetSettingString("Software", "SVar", std::string(efxtest::PinnedFlags()).replace(4, 4, "Poeu").c_str());
  options.SetDefaults();
  QVEffectSettingsPanel* rotate = Add(DlgRotate);
  ASSERT_NE(rotate->FindControl(1428), nullptr);
  Pick(rotate, 1428, 3);
  EXPECT_EQ(options.rotation, 6);
  listener.changes = 0;
  Pick(rotate, 1428, 3);
  EXPECT_EQ(listener.changes, 0);
}

TEST_F(PanelHostTest, FilterPanelShowsTheRowsOfItsFilterAndFollowsItsSwitch) {
  options.SetDefaults();
  options.filterEnabled = true;
  options.filter = 0;
  QVEffectSettingsPanel* p = Add(DlgFilter);
  EXPECT_FALSE(IsViewHidden(p, 1015));
  EXPECT_TRUE(IsViewHidden(p, 1036));
  // "Color Boost" is the fifth item: its rows appear, the strength rows of code 0 go.
  Pick(p, 1011, 4);
  EXPECT_EQ(options.filter, 6);
  EXPECT_TRUE(IsViewHidden(p, 1015));
  EXPECT_FALSE(IsViewHidden(p, 1036));
  Slide(p, 1033, 40);
  EXPECT_DOUBLE_EQ(options.colorBoost.brightness, 0.40);
  // "Auto Levels" keeps only the filter row; the body shrinks and the dialog hears of it.
  const int before = p->bodyHeight;
  listener.resizes = 0;
  Pick(p, 1011, 2);
  EXPECT_EQ(options.filter, 3);
  EXPECT_LT(p->bodyHeight, before);
  EXPECT_GE(listener.resizes, 1);
  Tick(p, 1009, false);
  EXPECT_FALSE(options.filterEnabled);
  EXPECT_FALSE(IsViewEnabled(p->FindControl(1011)));
  // Reset turns every preset of the panel off and chooses Black and White.
  options.sepia.enabled = true;
  p->OnCommand(1086, 0);
  EXPECT_EQ(options.filter, 0);
  EXPECT_FALSE(options.sepia.enabled);
  EXPECT_DOUBLE_EQ(options.electric.strength, double(0.65f));
}

TEST_F(PanelHostTest, EnableBoxTurnsTheRowsOnAndOff) {
  options.SetDefaults();
  QVEffectSettingsPanel* p = Add(DlgSepia);
  options.sepia.enabled = true;
  p->ShowValues();
  EXPECT_TRUE(p->IsButtonChecked(1095));
  Tick(p, 1095, false);
  EXPECT_FALSE(options.sepia.enabled);
  p->UpdateControls();
  EXPECT_FALSE(IsViewEnabled(p->FindControl(1097)));
  // The hyperlink forwards the photo-editor command and changes nothing.
  listener.changes = 0;
  p->OnCommand(1099, 7);
  ASSERT_EQ(listener.commands.size(), 1u);
  EXPECT_EQ(listener.commands[0], 1546);
  EXPECT_EQ(listener.changes, 0);
}

TEST_F(PanelHostTest, CollapsedStateIsKeptUnderThePanelsKey) {
  options.SetDefaults();
  QVEffectSettingsPanel* p = Add(DlgSepia);
  p->SetCollapsed(true);
  stack->RemovePanel(p->panelId);
  stack->Destroy();
  delete stack;
  stack = nullptr;
  char value[16] = {};
  GetSettingString("EffectsDlg", "Collapsed PanelSepia", "", value);
  EXPECT_STREQ(value, "1");
  QVEffectSettingsPanel* again = CreateEffectPanel(DlgSepia, &options, nullptr, false);
  EXPECT_TRUE(again->LoadCollapsedState());
  SetSettingString("EffectsDlg", "Collapsed PanelSepia", "0");
  EXPECT_FALSE(again->LoadCollapsedState());
  again->SetCollapsed(false);
  delete again;
}

}  // namespace

namespace {

bool PickTeal(LGuiColor* colour, AKView*) {
  *colour = ColourFromField(0x008080);
  return true;
}

TEST_F(PanelHostTest, ColourSwatchesStoreTheChosenColourOnce) {
  const LGuiColor c = ColourFromField(0x123456);
  EXPECT_EQ(c.red, 0x1200);
  EXPECT_EQ(c.green, 0x3400);
  EXPECT_EQ(c.blue, 0x5600);
  EXPECT_EQ(FieldFromColour(c), 0x123456);
  options.SetDefaults();
  options.vignetteEnabled = true;
  auto* vignette = static_cast<QVEffectsRowPanel*>(Add(DlgVignette));
  QVEffectPanelPreview* swatch = vignette->SwatchOf(1233);
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(FieldFromColour(swatch->colour), options.vignetteColor);
  swatch->chooser = PickTeal;
  swatch->Choose();
  EXPECT_EQ(options.vignetteColor, 0x008080);
  EXPECT_EQ(listener.changes, 1);
  swatch->Choose();
  EXPECT_EQ(listener.changes, 1) << "the colour already shown changes nothing";
  // The Border panel's two swatches write their own fields.
  auto* border = static_cast<QVEffectsRowPanel*>(Add(DlgBorder));
  border->SwatchOf(1265)->chooser = PickTeal;
  border->SwatchOf(1265)->Choose();
  EXPECT_EQ(options.innerBorderColor, 0x008080);
  EXPECT_NE(options.borderColor, 0x008080);
}

}  // namespace

namespace {

// Text typed into a number input: its text part takes it, then reports the change once.
// Text typed into a number input and left there, never entered.
void TypeOnly(QVEffectSettingsPanel* p, int input, const char* text) {
  p->busy = true;
  p->SetControlText(input + 1, text);
  p->busy = false;
}

void Type(QVEffectSettingsPanel* p, int input, const char* text) {
  TypeOnly(p, input, text);
  p->SendCommand(input + 1);
}

struct NumberCase {
  int effect;
  int input;
  const char* typed;
  std::function<double(const EO&)> field;
  double expected;
  const char* tip;  // null: none
  int changes;
};

// The number inputs of Cartoon, Sharpen and Unblur: what is typed into the text part is checked
// as each panel says (bubble tips, silent clamps), stored once, and the same value again is quiet.
TEST_F(PanelHostTest, NumberInputsCheckWhatIsTypedAndStoreItOnce) {
  const NumberCase cases[] = {
      {DlgSharpen, 1302, "12", [](const EO& o) { return double(o.sharpenAdvancedAmount); }, 1.0,
       "Enter value from 0.1 to 10.0 inclusive", 0},
      {DlgSharpen, 1302, "abc", [](const EO& o) { return double(o.sharpenAdvancedAmount); }, 1.0,
       "Enter value from 0.1 to 10.0 inclusive", 0},
      {DlgSharpen, 1302, "2.5", [](const EO& o) { return double(o.sharpenAdvancedAmount); }, 2.5, nullptr, 1},
      {DlgSharpen, 1305, "0.3", [](const EO& o) { return double(o.sharpenAdvancedRadius); }, 5.0,
       "Please input a valid number.", 0},
      {DlgSharpen, 1305, "7.5", [](const EO& o) { return double(o.sharpenAdvancedRadius); }, 7.5, nullptr, 1},
      {DlgSharpen, 1308, "150", [](const EO& o) { return double(o.sharpenAdvancedNoiseSuppress); }, 100, nullptr, 1},
      {DlgUnblur, 1373, "12", [](const EO& o) { return o.unblur.sharpenAmount; }, 5.0,
       "Enter value from 0.1 to 10.0 inclusive", 0},
      {DlgUnblur, 1373, "0.4", [](const EO& o) { return o.unblur.sharpenAmount; }, 0.4, nullptr, 1},
      {DlgUnblur, 1376, "12", [](const EO& o) { return o.unblur.sharpenRadius; }, 10.0, nullptr, 1},
      {DlgUnblur, 1379, "0", [](const EO& o) { return double(o.unblur.sharpenNoiseSuppress); }, 1, nullptr, 1},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string(DialogEffectName(c.effect, false)) + " " + c.typed);
    options.SetDefaults();
    QVEffectSettingsPanel* p = Add(c.effect);
    ASSERT_NE(p->GetInputUpDownControl(c.input), nullptr) << "a number input, not a slider";
    p->lastTip.clear();
    Type(p, c.input, c.typed);
    EXPECT_NEAR(c.field(options), c.expected, 1e-6);
    EXPECT_EQ(p->lastTip, c.tip ? c.tip : "");
    EXPECT_EQ(listener.changes, c.changes);
    p->SendCommand(c.input + 1);
    EXPECT_EQ(listener.changes, c.changes) << "the stored value again announces nothing";
    stack->RemovePanel(p->panelId);
  }
}

// Cartoon's colour count: the first number out of range is only told; typed again it stores the
// nearest allowed count.
TEST_F(PanelHostTest, CartoonColourCountTellsOnceThenClamps) {
  options.SetDefaults();
  options.cartoonPosterColors = 20;
  options.cartoonEnabled = true;
  QVEffectSettingsPanel* p = Add(DlgCartoon);
  EXPECT_DOUBLE_EQ(p->GetUpDownValueDouble(1280), 20);
  Type(p, 1280, "150");
  EXPECT_EQ(p->lastTip, "Enter a number between 2 and 100");
  EXPECT_EQ(options.cartoonPosterColors, 20);
  EXPECT_EQ(listener.changes, 0);
  p->lastTip.clear();
  p->SendCommand(1281);
  EXPECT_EQ(p->lastTip, "");
  EXPECT_EQ(options.cartoonPosterColors, 100);
  EXPECT_EQ(listener.changes, 1);
  Type(p, 1280, "1");
  EXPECT_EQ(p->lastTip, "Enter a number between 2 and 100");
  EXPECT_EQ(options.cartoonPosterColors, 100);
  // Poster and Graphic Novel enable either the count or the palette.
  Tick(p, 1275, true);
  p->UpdateControls();
  EXPECT_FALSE(IsViewEnabled(p->FindControl(1280)));
  EXPECT_TRUE(IsViewEnabled(p->FindControl(1277)));
}

// Choosing "Poster" takes the count typed into the input even when it was never entered;
// "Graphic Novel" leaves the count alone; a change of style is announced once.
TEST_F(PanelHostTest, PosterTakesTheTypedColourCount) {
  struct Case {
    const char* typed;
    int expected;
  };
  const Case cases[] = {{"37", 37}, {"150", 100}, {"1", 2}, {"abc", 20}, {"", 20}, {"20", 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    options.SetDefaults();
    options.cartoonEnabled = true;
    options.cartoonPosterEnabled = false;
    options.cartoonPosterColors = 20;
    QVEffectSettingsPanel* p = Add(DlgCartoon);
    TypeOnly(p, 1280, c.typed);
    p->SetButtonCheck(1275, false);
    Tick(p, 1278, true);
    EXPECT_TRUE(options.cartoonPosterEnabled);
    EXPECT_EQ(options.cartoonPosterColors, c.expected);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_DOUBLE_EQ(p->GetUpDownValueDouble(1280), c.expected) << "the input shows what is stored";
    // Back to "Graphic Novel" with another count typed: the count stays.
    TypeOnly(p, 1280, "9");
    p->SetButtonCheck(1278, false);
    Tick(p, 1275, true);
    EXPECT_FALSE(options.cartoonPosterEnabled);
    EXPECT_EQ(options.cartoonPosterColors, c.expected);
    EXPECT_EQ(listener.changes, 2);
    stack->RemovePanel(p->panelId);
  }
}

// Cartoon's colour count is a short number: half the control column, starting where the palette
// list above it starts, and still wide enough for "100" beside its arrows. Sharpen's inputs keep
// the whole column.
void ExpectShortCountInput(QVEffectSettingsPanel* cartoon, QVEffectSettingsPanel* sharpen) {
  const double s = cartoon->GetBackingScaleFactor();
  const AKRect count = cartoon->FindControl(1280)->GetFrame(), list = cartoon->FindControl(1277)->GetFrame();
  const AKRect full = sharpen->FindControl(1308)->GetFrame();
  EXPECT_NEAR(count.MinX(), full.MinX(), 1.0);
  EXPECT_NEAR(count.MinX(), list.MinX(), 4.0);
  EXPECT_NEAR(count.Width(), full.Width() / 2, 4.0);
  EXPECT_GT(full.Width(), list.Width() * 0.9);
  EXPECT_GE(count.Width() * s, cartoon->MeasureTextWidth("100") + cartoon->CW(3));
}

TEST_F(PanelHostTest, CartoonColourCountIsAShortInputInLineWithThePalette) {
  options.SetDefaults();
  ExpectShortCountInput(Add(DlgCartoon), Add(DlgSharpen));
}

TEST_F(PanelHostTest, CartoonColourCountIsAShortInputAtScaleTwo) {
  hostScale = 2.0;
  options.SetDefaults();
  ExpectShortCountInput(Add(DlgCartoon), Add(DlgSharpen));
}

// The palette samples: at most the first five colours, each in its own band with a black line at
// its right edge, a black frame around all; every palette item of the list carries its sample.
TEST_F(PanelHostTest, CartoonPaletteSamplesShowTheFirstFiveColours) {
  for (int palette : {0, 3, 9}) {
    SCOPED_TRACE(palette);
    int64_t count = 0;
    const LRGBColor* colours = GetCartoonPalette(palette, &count);
    ASSERT_NE(colours, nullptr);
    const int w = 100, h = 8, n = int(std::min<int64_t>(count, 5)), d = w / n;
    const std::vector<uint32_t> px = PaletteSamplePixels(palette, w, h);
    ASSERT_EQ(px.size(), size_t(w * h));
    for (int i = 0; i < n; ++i) {
      const uint32_t rgb = uint32_t(colours[i].red >> 8) << 16 | uint32_t(colours[i].green >> 8) << 8 |
                           uint32_t(colours[i].blue >> 8);
      EXPECT_EQ(px[size_t(h / 2 * w + i * d + d / 2)], rgb) << "colour " << i;
      if (i < n - 1) {
        EXPECT_EQ(px[size_t(h / 2 * w + i * d + d - 1)], 0u) << "line after colour " << i;
      }
    }
    for (int x = 0; x < w; ++x) EXPECT_EQ(px[size_t(x)] | px[size_t((h - 1) * w + x)], 0u);
    EXPECT_EQ(px[size_t(h / 2 * w)] | px[size_t(h / 2 * w + w - 1)], 0u);
  }
  EXPECT_TRUE(PaletteSamplePixels(10, 50, 5).empty());
  options.SetDefaults();
  QVEffectSettingsPanel* p = Add(DlgCartoon);
  auto* list = dynamic_cast<AKPopUpButton*>(p->FindControl(1277));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetNumberOfItems(), 10);
  for (int i = 0; i < 10; ++i) {
    AKImage* image = list->GetItemAtIndex(i)->GetImage();
    ASSERT_NE(image, nullptr) << i;
    EXPECT_EQ(cairo_image_surface_get_width(image->GetBestRepresentation()), p->CW(2.33) * 5);
  }
}

bool Inside(AKView* inner, AKView* outer) {
  const AKRect a = inner->GetFrame(), b = outer->GetFrame();
  return a.MinX() >= b.MinX() && a.MaxX() <= b.MaxX() && a.MinY() >= b.MinY() && a.MaxY() <= b.MaxY();
}

// The Border panel frames its inner-border and rounded-corner options in two group boxes, one
// under the other, with "Display Shadow" below them.
TEST_F(PanelHostTest, BorderGroupsFrameTheirOptions) {
  options.SetDefaults();
  QVEffectSettingsPanel* p = Add(DlgBorder);
  AKView* inner = p->FindControl(1259);
  AKView* corners = p->FindControl(1266);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(corners, nullptr);
  for (int id : {1260, 1262, 1265}) EXPECT_TRUE(Inside(p->FindControl(id), inner)) << id;
  for (int id : {1267, 1269}) EXPECT_TRUE(Inside(p->FindControl(id), corners)) << id;
  EXPECT_FALSE(Inside(p->FindControl(1255), inner));
  // A row in a group keeps as far from the frame's right side as its label from the left: the
  // slider's end text ("Wide", "Round") does not touch the frame.
  for (const auto& [group, label, end] : {std::tuple{inner, 1261, 1263}, std::tuple{corners, 1268, 1270}}) {
    const AKRect frame = group->GetFrame();
    const double left = p->FindControl(label)->GetFrame().MinX() - frame.MinX();
    EXPECT_GE(frame.MaxX() - p->FindControl(end)->GetFrame().MaxX(), left - 1) << end;
  }
  const AKRect a = inner->GetFrame(), b = corners->GetFrame(), shadow = p->FindControl(1271)->GetFrame();
  // Flipped or not, the three stand apart in one order.
  EXPECT_TRUE((a.MaxY() <= b.MinY() && b.MaxY() <= shadow.MinY()) || (a.MinY() >= b.MaxY() && b.MinY() >= shadow.MaxY()));
  // The groups follow the panel's switch: the inner border's rows also its own box.
  options.borderEnabled = true;
  options.innerBorderEnabled = false;
  p->ShowValues();
  EXPECT_TRUE(IsViewEnabled(p->FindControl(1260)));
  EXPECT_FALSE(IsViewEnabled(p->FindControl(1262)));
}

}  // namespace

namespace {

// The flags with "Qt7i" and "VJwh" on, and the hide flag as asked.
void PinAspectFlags(bool hide) {
  std::string flags = efxtest::PinnedFlags();
  flags.replace(flags.find("Qt7u"), 4, "Qt7i");
  flags += "VJwh";
  if (hide) flags.replace(flags.find("QUORVANTAHideefxscalectrlsoff"), 29, "QUORVANTAHideefxscalectrlson");
  ResetSVar();
  ASSERT_TRUE(SetSettingString("Software", "SVar", flags.c_str()));
}

void PickMode(QVEffectSettingsPanel* p, int code) {
  for (int i = 0; i < p->GetPullDownItemCount(1393); ++i) {
    if (p->GetPullDownItemData(1393, i) == code) {
      p->SelectPullDownItem(1393, i);
      p->SendCommand(1393);
      return;
    }
  }
  ADD_FAILURE() << "no mode " << code;
}

bool Enabled(QVEffectSettingsPanel* p, int id) { return IsViewEnabled(p->FindControl(id)); }

// "Keep Aspect Ratio" with "Auto Height"/"Auto Width": only the typed side is open, the other
// follows the source's proportions; without keeping, both are open and the radios are not.
TEST_F(PanelHostTest, ResizeAspectControlsOpenOneSideAndDeriveTheOther) {
  PinAspectFlags(false);
  options.SetDefaults();
  options.resize.enabled = true;
  QVEffectSettingsPanel* p = Add(DlgResize);
  for (int id : {1421, 1422, 1423}) ASSERT_NE(p->FindControl(id), nullptr) << id;
  EXPECT_EQ(p->FindPullDownItem(1393, "Original aspect ratio"), -1);
  EXPECT_GE(p->FindPullDownItem(1393, "Custom Aspect Ratio"), 0);
  PickMode(p, 4);
  QVEffectsResizeData& r = options.resize.resize;
  EXPECT_TRUE(r.keepAspectRatio);
  EXPECT_TRUE(Enabled(p, 1398));
  EXPECT_FALSE(Enabled(p, 1402));
  Type(p, 1398, "1500");
  EXPECT_EQ(r.width, 1500);
  EXPECT_EQ(r.height, 1000) << "3000 x 2000 source";
  Tick(p, 1423, true);
  p->SetButtonCheck(1422, false);
  p->SendCommand(1423);
  EXPECT_FALSE(r.autoHeight);
  EXPECT_FALSE(Enabled(p, 1398));
  EXPECT_TRUE(Enabled(p, 1402));
  Tick(p, 1421, false);
  EXPECT_FALSE(r.keepAspectRatio);
  EXPECT_TRUE(Enabled(p, 1398));
  EXPECT_TRUE(Enabled(p, 1402));
  EXPECT_FALSE(Enabled(p, 1422));
  Type(p, 1398, "1200");
  EXPECT_EQ(r.width, 1200);
  EXPECT_EQ(r.height, 1000) << "without keeping, the height stays";
  EXPECT_EQ(listener.changes, 0) << "edits wait for Apply";
  PickMode(p, 0);
  EXPECT_FALSE(Enabled(p, 1421));
}

// With the hide flag the rows a mode does not use go away and the body shrinks to what is left.
TEST_F(PanelHostTest, ResizeHidesTheRowsTheModeDoesNotUse) {
  PinAspectFlags(true);
  options.SetDefaults();
  options.resize.enabled = true;
  QVEffectSettingsPanel* p = Add(DlgResize);
  PickMode(p, 4);
  const int custom = p->bodyHeight;
  EXPECT_FALSE(IsViewHidden(p, 1398));
  EXPECT_FALSE(IsViewHidden(p, 1421));
  EXPECT_TRUE(IsViewHidden(p, 1406));
  listener.resizes = 0;
  PickMode(p, 0);
  EXPECT_FALSE(IsViewHidden(p, 1406));
  for (int id : {1398, 1402, 1409, 1412, 1421, 1422, 1395}) EXPECT_TRUE(IsViewHidden(p, id)) << id;
  for (int id : {1414, 1416, 1419}) EXPECT_FALSE(IsViewHidden(p, id)) << id;
  EXPECT_LT(p->bodyHeight, custom);
  EXPECT_GE(listener.resizes, 1);
  // Unticking "Keep Aspect Ratio" hides the radios.
  PickMode(p, 4);
  EXPECT_FALSE(IsViewHidden(p, 1422));
  Tick(p, 1421, false);
  EXPECT_TRUE(IsViewHidden(p, 1422));
}

}  // namespace

namespace {

// The Watermark Text panel's fields and pop-ups each have a name of their own for a screen
// reader: the text field "Text", the font pop-up "Font", never one name for two of them.
TEST_F(PanelHostTest, WatermarkTextFieldsAreNamedApart) {
  options.SetDefaults();
  QVEffectSettingsPanel* panel = Add(DlgWatermarkText);
  std::map<std::string, int> names;
  std::vector<AKAccessibleNode> pending = AKAccessibleWindowChildren(dialog.GetNSWindow());
  std::string fontName, textName;
  while (!pending.empty()) {
    const AKAccessibleNode node = pending.back();
    pending.pop_back();
    const std::vector<AKAccessibleNode> children = AKAccessibleChildren(node);
    pending.insert(pending.end(), children.begin(), children.end());
    AKAccessibleInfo info;
    if (node.part != kAKAccessibleWhole || !AKDescribeAccessible(node, &info)) continue;
    if (info.role != AKAccessibleRole::kText && info.role != AKAccessibleRole::kComboBox) continue;
    if (node.view == panel->GetControlView(QVEffectsWatermarkTextPanel::kFontId))
      fontName = info.name;
    if (node.view == panel->GetControlView(QVEffectsWatermarkTextPanel::kTextId))
      textName = info.name;
    EXPECT_EQ(++names[info.name], 1) << "two fields are named \"" << info.name << "\"";
  }
  EXPECT_EQ(textName, "Text");
  EXPECT_EQ(fontName, "Font");
}

// A font name no installed family has (the default "Arial", or one of a settings file from another
// machine) is drawn in the face fontconfig resolves it to: the Font box names that face, not the
// list's first family.
TEST_F(PanelHostTest, WatermarkFontBoxNamesTheFaceThatIsDrawn) {
  for (const char* name : {"Arial", "No Such Family 7"}) {
    SCOPED_TRACE(name);
    options.SetDefaults();
    options.font = name;
    QVEffectSettingsPanel* panel = Add(DlgWatermarkText);
    const std::string drawn = LGuiFont(40, false, false, false, name, false).GetDrawnFamily();
    ASSERT_FALSE(drawn.empty());
    char shown[256] = {};
    ASSERT_NE(panel->GetPullDownItemText(
                  QVEffectsWatermarkTextPanel::kFontId,
                  panel->GetPullDownSelection(QVEffectsWatermarkTextPanel::kFontId), shown),
              nullptr);
    EXPECT_EQ(std::string(shown), drawn);
    EXPECT_STREQ(options.font.CStr(), name) << "showing the face stores nothing";
  }
}

}  // namespace

namespace {

// Where the mode makes the size (a percentage, the long side, a paper), the greyed Width and
// Height show the size it makes of the 3000 x 2000 source, before and after Apply.
TEST_F(PanelHostTest, ResizeShowsTheSizeTheModeMakesInItsGreyedInputs) {
  options.SetDefaults();
  options.resize.enabled = true;
  QVEffectSettingsPanel* p = Add(DlgResize);
  PickMode(p, 0);
  // Typed into the field, then the stepper's change.
  TypeOnly(p, 1406, "50");
  p->SendCommand(1406);
  ASSERT_EQ(options.resize.resize.percent, 50);
  EXPECT_FALSE(Enabled(p, 1398));
  EXPECT_DOUBLE_EQ(p->GetUpDownValueDouble(1398), 1500);
  EXPECT_DOUBLE_EQ(p->GetUpDownValueDouble(1402), 1000);
  p->SendCommand(1424);  // Apply
  EXPECT_TRUE(options.resize.scaleApplyEffects);
  EXPECT_DOUBLE_EQ(p->GetUpDownValueDouble(1398), 1500);
  EXPECT_DOUBLE_EQ(p->GetUpDownValueDouble(1402), 1000);
  p->SendCommand(1424);  // Edit
  PickMode(p, 1);
  TypeOnly(p, 1409, "600");
  p->SendCommand(1409);
  ASSERT_EQ(options.resize.resize.longSide, 600);
  EXPECT_DOUBLE_EQ(p->GetUpDownValueDouble(1398), 600);
  EXPECT_DOUBLE_EQ(p->GetUpDownValueDouble(1402), 400);
}

// "Long side" starts at the picture's own (3000 of 3000 x 2000), never at 0, which would make no
// picture: 0 typed is refused with the range and the long side stays; a 0 left in the values
// (the dialog's neutral resize after a failed run) is told at Apply and not applied. An applied
// long side is in force and is never changed by showing it.
TEST_F(PanelHostTest, ResizeLongSideStartsAtThePicturesAndRefusesZero) {
  options.SetDefaults();
  options.resize.enabled = true;
  auto* p = static_cast<QVEffectsResizePanel*>(Add(DlgResize));
  QVEffectsResizeData& r = options.resize.resize;
  EXPECT_EQ(r.longSide, 3000);
  PickMode(p, 1);
  EXPECT_DOUBLE_EQ(p->GetUpDownValueDouble(1409), 3000);
  std::string told;
  boxtest::AnswerWhenUp(1001, [&](LWindow* box) {
    told = box->GetNSWindow()->GetAlertMessage() + ": " + box->GetNSWindow()->GetAlertDetail();
    boxtest::ClickControl(box, 1001);
  });
  TypeOnly(p, 1409, "0");
  p->SendCommand(1409);
  EXPECT_EQ(told, "Out of range: Please input number between 1 and 10000");
  EXPECT_EQ(r.longSide, 3000);
  EXPECT_DOUBLE_EQ(p->GetUpDownValueDouble(1409), 3000);
  std::vector<std::string> messages;
  p->showMessage = [&](const char* text) { messages.push_back(text); };
  r.longSide = 0;
  p->SendCommand(QVEffectsResizePanel::kApplyId);
  EXPECT_FALSE(options.resize.scaleApplyEffects);
  EXPECT_EQ(messages, std::vector<std::string>{"Please input number between 1 and 10000"});
  TypeOnly(p, 1409, "1600");
  p->SendCommand(1409);
  p->SendCommand(QVEffectsResizePanel::kApplyId);
  EXPECT_TRUE(options.resize.scaleApplyEffects);
  EXPECT_EQ(r.longSide, 1600);
  p->SendCommand(QVEffectsResizePanel::kResetId);
  EXPECT_EQ(r.longSide, 3000);
  stack->RemovePanel(p->panelId);

  options.resize.scaleApplyEffects = true;
  r.longSide = 0;
  Add(DlgResize);
  EXPECT_EQ(r.longSide, 0);
}

}  // namespace

namespace {

bool Within(const AKRect& a, const AKRect& b) {
  return a.MinX() >= b.MinX() && a.MaxX() <= b.MaxX() && a.MinY() >= b.MinY() &&
         a.MaxY() <= b.MaxY();
}

// Both watermark panels, with and without their Enable box: every control stands inside the
// panel's body, the anchor grid and the offsets inside the Alignment group, Reset last; both take
// Enable, an anchor, an offset and a rotation through the one handling they share.
TEST_F(PanelHostTest, WatermarkPanelsHoldTheirRowsAndShareTheirHandling) {
  struct Case {
    int effect, enable, firstAlign, offsetX, rotateCw, reset;
    bool EffectsOptions::*enabled;
    int32_t EffectsOptions::*alignment;
    int32_t EffectsOptions::*offset;
    double EffectsOptions::*rotate;
  };
  using T = QVEffectsWatermarkTextPanel;
  using I = QVEffectsWatermarkImagePanel;
  const Case cases[] = {
      {DlgWatermarkText, T::kEnableId, T::kFirstAlignId, T::kOffsetXId, T::kRotateCwId, T::kResetId,
       &EffectsOptions::textEnabled, &EffectsOptions::textAlignment,
       &EffectsOptions::watermarkTextX, &EffectsOptions::textRotate},
      {DlgWatermarkImage, I::kEnableId, I::kFirstAlignId, I::kOffsetXId, I::kRotateCwId,
       I::kResetId, &EffectsOptions::showImage, &EffectsOptions::imageAlignment,
       &EffectsOptions::watermarkImageX, &EffectsOptions::imageRotate},
  };
  for (bool wara : {false, true}) {
    efxtest::PinFlags(wara);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(DialogEffectName(c.effect, false)) + (wara ? " with Wara" : ""));
      options.SetDefaults();
      auto* p = dynamic_cast<QVWatermarkPanel*>(Add(c.effect));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->FindControl(c.enable) != nullptr, !wara);
      const double s = p->GetBackingScaleFactor();
      const AKRect body{0, p->headerHeight / s, p->view->GetFrame().Width(), p->bodyHeight / s};
      const AKRect reset = p->FindControl(c.reset)->GetFrame();
      for (const AKRef<AKView>& child : p->view->GetSubviews()) {
        AKView* v = child.Get();
        if (v->IsHidden() || v->GetTag() == p->panelId || v->GetTag() <= 0) continue;
        const AKRect frame = v->GetFrame();
        if (frame.Height() <= 0 || frame.MaxY() <= body.MinY()) continue;
        EXPECT_TRUE(Within(frame, body)) << v->GetTag();
        if (v->GetTag() != c.reset) {
          EXPECT_LE(frame.MaxY(), reset.MinY() + 1) << v->GetTag();
        }
      }
      const AKRect group = p->FindControl(c.firstAlign - 1)->GetFrame();
      for (int id = c.firstAlign; id < c.firstAlign + 9; ++id) {
        EXPECT_TRUE(Within(p->FindControl(id)->GetFrame(), group)) << id;
      }
      EXPECT_TRUE(Within(p->FindControl(c.offsetX)->GetFrame(), group));
      if (!wara) {
        p->SetButtonCheck(c.enable, true);
        p->OnCommand(c.enable, 0);
        EXPECT_TRUE(options.*c.enabled);
      }
      p->OnCommand(c.firstAlign + 2, 0);
      EXPECT_EQ(options.*c.alignment, 2);
      p->SetUpDownValue(c.offsetX, 7);
      p->OnCommand(c.offsetX, 0);
      EXPECT_EQ(options.*c.offset, 700);
      if (p->rotationShown) {
        p->OnCommand(c.rotateCw, 0);
        EXPECT_EQ(options.*c.rotate, 90);
      }
      // Under "Wara" the switch, on, survives Reset; otherwise Reset turns it off.
      if (wara) options.*c.enabled = true;
      p->OnCommand(c.reset, 0);
      EXPECT_EQ(options.*c.alignment, 4);
      EXPECT_EQ(options.*c.offset, 0);
      EXPECT_EQ(options.*c.enabled, wara);
      stack->RemovePanel(p->panelId);
    }
  }
}

// The Resize panel's Apply and Reset share its last row inside the body: Apply at the labels'
// edge, Reset ending where the pop-ups do, a margin between them.
TEST_F(PanelHostTest, ResizeButtonsStandWholeInTheBody) {
  for (bool hide : {false, true}) {
    PinAspectFlags(hide);
    options.SetDefaults();
    options.resize.enabled = true;
    QVEffectSettingsPanel* p = Add(DlgResize);
    for (int mode : {0, 4}) {
      SCOPED_TRACE(std::to_string(mode) + (hide ? " hiding rows" : ""));
      PickMode(p, mode);
      const double s = p->GetBackingScaleFactor();
      const AKRect apply = p->FindControl(1424)->GetFrame(),
                   reset = p->FindControl(1425)->GetFrame();
      const AKRect modes = p->FindControl(1393)->GetFrame(),
                   label = p->FindControl(1392)->GetFrame();
      EXPECT_EQ(apply.MinY(), reset.MinY());
      EXPECT_LE(reset.MaxY(), (p->headerHeight + p->bodyHeight) / s);
      // A push button's frame takes the theme's bezel margins: within a few points.
      EXPECT_NEAR(apply.MinX(), label.MinX(), 3);
      EXPECT_NEAR(reset.MaxX(), modes.MaxX(), 3);
      EXPECT_GE(reset.MinX() - apply.MaxX(), p->CW(1) / s);
    }
    stack->RemovePanel(p->panelId);
  }
}

}  // namespace
