// Fonts resolve as fontconfig does (checked against fc-match), with the metric aliases of the
// tests' configuration; colours and gradient stops keep their documented forms.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiFont.h"
#include "platform/appkit/AKTextEngine.h"
#include "tests/gui/PaintTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

// The family of the face the text engine loads for the font.
std::string LoadedFamily(const LGuiFont& font) { return font.GetDrawnFamily(); }

class GuiFont : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no family is compared unless the
  // fonts are pinned.
  void SetUp() override { ASSERT_TRUE(painttest::kFontsPinned); }
};

TEST_F(GuiFont, FamiliesResolveLikeFcMatch) {
  QV_REQUIRE_TOOL(fcMatch, "fc-match");
  for (const char* family : {"Arial", "Helvetica", "Times New Roman", "DejaVu Serif", "Sans"}) {
    // The format asks for the first family name only, since a face may list several, and it ends
    // without a newline, so the output can be compared as it stands.
    qvtest::ToolResult r = qvtest::RunTool({fcMatch, "-f", "%{family[0]}", family});
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    LGuiFont font;
    font.CreateFont(family, false, false, 0, 12);
    EXPECT_EQ(LoadedFamily(font), r.output) << family;
  }
}

TEST_F(GuiFont, UnknownFamiliesAndNamesFallBackOrResolve) {
  LGuiFont font;
  // An alias is not a fallback: Arial is drawn with Liberation Sans here and still does not count
  // as the system font.
  font.CreateFont("Arial", true, true, 0, 12);
  EXPECT_FALSE(font.IsSystemFont());
  EXPECT_TRUE(font.IsBold());
  EXPECT_TRUE(font.IsItalic());
  EXPECT_EQ(LoadedFamily(font), "Liberation Sans");

  // The same object is created again and again, so each CreateFont has to replace what the last
  // one left: the system-font answer turns true here and false again below.
  font.CreateFont("No Such Family 42", false, false, 0, 12);
  EXPECT_TRUE(font.IsSystemFont());

  // With the bold flag false and the weight 0, boldness can only come from the named face.
  font.CreateFont("LiberationSerif-Bold", false, false, 0, 12);  // a PostScript name
  EXPECT_FALSE(font.IsSystemFont());
  EXPECT_TRUE(font.IsBold());
  EXPECT_EQ(LoadedFamily(font), "Liberation Serif");

  font.CreateFont("DejaVu Sans", false, false, 700, 12);  // a weight wins over the bold flag
  EXPECT_TRUE(font.IsBold());
  font.CreateFont("DejaVu Sans", true, false, 300, 12);
  EXPECT_FALSE(font.IsBold());
  // A later SetBold overrides the weight of 300 given at creation.
  font.SetBold(true);
  EXPECT_TRUE(font.IsBold());
  EXPECT_FLOAT_EQ(font.GetPointSize(), 12);
  EXPECT_GT(font.GetAscender(), 8);

  // The copy takes over the boldness set just above, but its underline does not reach the
  // original.
  LGuiFont copy(font);
  copy.SetUnderline(true);
  EXPECT_FALSE(font.IsUnderline());
  EXPECT_TRUE(copy.IsBold());
}

TEST_F(GuiFont, HeightsAndPointSizes) {
  float perPoint = FontHeightPerPoint();
  EXPECT_GT(perPoint, 1.0f);
  EXPECT_LT(perPoint, 1.6f);
  EXPECT_FLOAT_EQ(FontHeightToPointSize(26), 26 / perPoint);
  // The round trip has to end on exactly 26, although the point size between is a fraction.
  EXPECT_EQ(PointSizeToFontHeight(FontHeightToPointSize(26)), 26);
  LGuiFont fromHeight(26, false, true, false, "DejaVu Sans", true);
  EXPECT_NEAR(fromHeight.GetPointSize(), 26 / perPoint, 1e-3);
  EXPECT_TRUE(fromHeight.IsUnderline());
  EXPECT_TRUE(fromHeight.IsStrikeOut());
}

TEST(GuiColour, ChannelsAndStops) {
  // The 8-bit channel goes into the high byte and the low byte stays zero: 173 is 0xAD, giving
  // 0xAD00 and not 0xADAD.
  EXPECT_EQ(MakeGuiColor(173, 0, 0).red, 0xAD00);
  EXPECT_DOUBLE_EQ(MakeGuiColorAlpha(255, 0, 0, 51).AlphaComponent(), 0.2);

  LGuiLinearGradientBrush brush;
  LGuiColorAlpha colours[21];
  // Both arrays hold 21 entries so that the refused call with 21 stops still passes real memory.
  float positions[21] = {};
  ASSERT_TRUE(brush.SetStops(colours, positions, 2));
  EXPECT_FALSE(brush.SetStops(colours, positions, 21));  // too many: nothing changes
  EXPECT_FALSE(brush.SetStops(colours, positions, 0));
  EXPECT_FALSE(brush.SetStops(nullptr, positions, 2));
  // Still the 2 of the first call, after three refused ones.
  EXPECT_EQ(brush.stops.stopCount, 2u);
  EXPECT_TRUE(brush.SetStops(colours, positions, 20));
  EXPECT_EQ(brush.kind, LGuiSolidBrush::kLinearGradient);
}

}  // namespace
