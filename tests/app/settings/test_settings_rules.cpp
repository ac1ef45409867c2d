// The settings windows' rules without a window: presets and slider positions, icon selections,
// PDF paper and margins, custom paper, frame delays, loading out-of-range records, the print
// layout and the preview's drags, and the Overwrite page's name patterns.
#include <gtest/gtest.h>

#include "tests/support/SanitizerBuild.h"
#if defined(QV_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include <cmath>

#include "app/settings/QVEncoderPresets.h"
#include "app/settings/QVHtml5Sizes.h"
#include "app/settings/QVNamingPatterns.h"
#include "app/settings/QVPdfPageRules.h"
#include "app/settings/QVPrintLayout.h"
#include "base/settings/LSettings.h"
#include "codecs/LImageCodec.h"
#include "codecs/PaperSizes.h"
#include "conversion/job/OutputNaming.h"
#include "options/ConversionOptions.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/support/MadeOnce.h"
#include "tests/support/TestSupport.h"

namespace {

using qvtest::SettingsTest;

// Each quality band includes its upper multiple of ten, so 90 belongs to item 1 and 91 to item 0.
// The cases sit on both sides of every border, because an off-by-one comparison shows there first.
TEST(EncoderPresets, SliderValuesSelectTheCoveringPreset) {
  // For the PNM rows, 232 * 100 / 255 truncates to 90 and gives item 1, while 233 gives 91 and
  // item 0. The integer division has to come before the band is chosen, or 232 (90.98) would round
  // into the band above.
  struct Case {
    QVSliderScale scale;
    int value;
    int item;
  } cases[] = {
      {QVSliderScale::Quality, 100, 0}, {QVSliderScale::Quality, 91, 0},
      {QVSliderScale::Quality, 90, 1},  {QVSliderScale::Quality, 71, 1},
      {QVSliderScale::Quality, 70, 2},  {QVSliderScale::Quality, 51, 2},
      {QVSliderScale::Quality, 50, 3},  {QVSliderScale::Quality, 31, 3},
      {QVSliderScale::Quality, 30, 4},  {QVSliderScale::Quality, 0, 4},
      // PNM: threshold * 100 / 255 with integer division.
      {QVSliderScale::PnmThreshold, 232, 1}, {QVSliderScale::PnmThreshold, 233, 0},
      {QVSliderScale::PnmThreshold, 76, 4},  {QVSliderScale::PnmThreshold, 255, 0},
      // PGF: rate * 100 / 15; lower rates are better.
      {QVSliderScale::PgfRate, 1, 0},  {QVSliderScale::PgfRate, 2, 1},
      {QVSliderScale::PgfRate, 5, 2},  {QVSliderScale::PgfRate, 8, 3},
      {QVSliderScale::PgfRate, 11, 4}, {QVSliderScale::PgfRate, 15, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.scale) << " " << c.value);
    EXPECT_EQ(PresetForSliderValue(c.scale, c.value), c.item);
  }
  EXPECT_STREQ(QualityPresetName(PresetForSliderValue(QVSliderScale::Quality, 71)),
               "Default Quality / Large Filesize");
  EXPECT_STREQ(QualityPresetName(PresetForSliderValue(QVSliderScale::Quality, 30)),
               "Very Low Quality / Smallest Filesize");
}

TEST(EncoderPresets, PresetsPutTheirValueOnTheSliderAndComeBack) {
  // The thresholds are 100, 90, 70, 50 and 30 percent of 255 rounded down (229.5 becomes 229).
  // Converted back they land just under the border, 229 giving 89, which still selects item 1.
  const int quality[] = {100, 90, 70, 50, 30};
  const int threshold[] = {255, 229, 178, 127, 76};
  // After the first, the rates equal 10, 30, 50 and 70 percent of 15 rounded up. Rounding down
  // would break the way back: 1.5 would become 1, and rate 1 selects item 0 instead of 1.
  const int rate[] = {0, 2, 5, 8, 11};
  // The three tables hold five entries each, so a larger kQualityPresetCount needs new entries
  // here, or the loop reads past their ends.
  for (int item = 0; item < kQualityPresetCount; ++item) {
    EXPECT_EQ(PresetSliderValue(QVSliderScale::Quality, item), quality[item]);
    EXPECT_EQ(PresetSliderValue(QVSliderScale::PnmThreshold, item), threshold[item]);
    EXPECT_EQ(PresetSliderValue(QVSliderScale::PgfRate, item), rate[item]);
    // A preset's value selects the preset again (PGF's 0 sits at the slider's minimum 1).
    EXPECT_EQ(PresetForSliderValue(QVSliderScale::Quality, quality[item]), item);
    EXPECT_EQ(PresetForSliderValue(QVSliderScale::PnmThreshold, threshold[item]), item);
    EXPECT_EQ(PresetForSliderValue(QVSliderScale::PgfRate, std::max(1, rate[item])), item);
  }
  EXPECT_EQ(PresetSliderValue(QVSliderScale::Quality, 2), 70);  // "Medium Quality"
  EXPECT_EQ(PresetSliderValue(QVSliderScale::Quality, -1), 30);  // no selection: the last item
  // The opening rule of PGF agrees with the slider rule for every rate.
  for (int r = 1; r <= 15; ++r) {
    // Two separate functions choose the PGF preset, one from the stored rate and one from the
    // slider. If they differed for some rate, the list would show another preset on opening than
    // after a touch of the slider.
    EXPECT_EQ(PgfPresetForStoredRate(r), PresetForSliderValue(QVSliderScale::PgfRate, r)) << r;
  }
}

TEST(EncoderPresets, IcoPresetListAndCheck) {
  // The argument is a bit mask of icon formats: 273 has bits 0, 4 and 8 set, and 785 has bit 9 as
  // well.
  QVIcoPresetList list = BuildIcoPresetList(273);
  ASSERT_EQ(list.count, 2);
  // The selected member is a row of the list and data turns that row into a preset number. The two
  // are not interchangeable: once the "Custom" row is present, row 0 holds -1.
  EXPECT_EQ(list.data[list.selected], 0);
  EXPECT_STREQ(IcoPresetName(list.data[0]), "Windows 2000");
  list = BuildIcoPresetList(785);
  EXPECT_EQ(list.data[list.selected], 1);
  EXPECT_STREQ(IcoPresetName(list.data[list.selected]), "Windows Vista");
  // One box unticked: "Custom" comes first and is selected.
  list = BuildIcoPresetList(273 & ~1);
  // 273 without bit 0 is 272, which matches neither preset, so the list grows from two rows to
  // three. Checking the count first keeps the row lookups below within the filled part.
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.data[0], -1);
  EXPECT_EQ(list.selected, 0);
  // The check answers with the message to show, or with a null pointer when the selection is
  // accepted, so callers have to test for null before using the text.
  EXPECT_STREQ(CheckIcoSelection(0), "Please enable one or more formats");
  EXPECT_EQ(CheckIcoSelection(1), nullptr);
}

TEST(EncoderPresets, IcnsAcceptsOneToTenFormats) {
  LCODEC_ICNS_EncodeSettings record;
  // The starting value has bits 12 to 15 and bit 9 set, so the refused calls below can be seen to
  // leave the record alone and the accepted one to keep the high bits.
  record.formats = 0xF200;
  // 0x7FF has eleven bits set, one more than allowed; 0x3FF further down has exactly ten. A
  // refusal returns before anything is written to the record.
  EXPECT_STREQ(ApplyIcnsSelection(0x7FF, record), "Please select at most 10 ICNS formats");
  EXPECT_EQ(record.formats, 0xF200);
  EXPECT_STREQ(ApplyIcnsSelection(0, record), "Please enable one or more formats");
  EXPECT_EQ(record.formats, 0xF200);
  EXPECT_EQ(ApplyIcnsSelection(0x3FF, record), nullptr);
  // The result is 0xF000 from the old value combined with the new selection 0x3FF. Writing the
  // selection straight into the field would lose the upper four bits.
  EXPECT_EQ(record.formats, 0xF3FF);  // bits 12..15 untouched
}

TEST(EncoderPresets, PnmTitlesAndFrameDelays) {
  EXPECT_EQ(PnmDialogTitle(kImageCodecPBM, true), "PBM Encoding Settings");
  EXPECT_EQ(PnmDialogTitle(kImageCodecPGM, false), "PGM Settings");
  EXPECT_EQ(PnmDialogTitle(kImageCodecPNM, true), "PNM Encoding Settings");
  // A codec outside the PNM family yields an empty string rather than a null pointer, so the
  // result can be put into a title without a check.
  EXPECT_STREQ(PnmFormatName(kImageCodecPSD), "");
  EXPECT_EQ(FrameDelaySecondsToMs(0.5), 500);
  EXPECT_DOUBLE_EQ(FrameDelayMsToSeconds(500), 0.5);
  // 0.29 has no exact binary form. The conversion has to deliver 290 even if a product falls a
  // hair short, where plain truncation would give 289.
  EXPECT_EQ(FrameDelaySecondsToMs(0.29), 290);
  // Delays are limited at both ends: 300 seconds is cut to 240000 ms, and zero is raised to 20 ms.
  EXPECT_EQ(FrameDelaySecondsToMs(300), 240000);
  EXPECT_EQ(FrameDelaySecondsToMs(0), 20);
}

// ---- PDF paper

TEST(PdfPageRules, PaperSizesAndIndexes) {
  // The starting values differ from the expected results, so a call that reports success without
  // writing its outputs fails the test.
  uint64_t w = 7, h = 7;
  ASSERT_TRUE(GetPaperSizeInDots(5, 150, &w, &h));
  // A4 at 150 dpi is 210 / 25.4 * 150 = 1240.2 by 297 / 25.4 * 150 = 1753.9 dots. The fraction is
  // dropped, not rounded, hence 1753 and not 1754.
  EXPECT_EQ(w, 1240u);
  EXPECT_EQ(h, 1753u);
  double mw = 1, mh = 1;
  // The numbering has gaps: 42 is refused while 43 is a valid A4. A range check on the index is
  // therefore not enough, and the return value decides whether the outputs may be used.
  EXPECT_FALSE(GetPaperSizeMm(0, &mw, &mh));
  EXPECT_FALSE(GetPaperSizeMm(42, &mw, &mh));
  EXPECT_TRUE(GetPaperSizeMm(43, &mw, &mh));
  EXPECT_EQ(mw, 210);
  EXPECT_EQ(mh, 297);
  // PDF paper indexes are a numbering of their own, ending at 82. A4 is index 0 there, but 5 or 43
  // in the two lookups above.
  EXPECT_FALSE(IsValidPdfPaperIndex(83));
  EXPECT_TRUE(IsValidPdfPaperIndex(82));
}

// The largest margin is (smaller side - 1) / 2, which leaves at least 1 mm of paper between the
// two margins. For A10 that is (26 - 1) / 2 = 12.5, so 12 passes and 13 does not; for A0 it is
// exactly 420. An index outside the list is refused whatever the margin.
TEST(PdfPageRules, MarginIsCheckedAgainstTheSelectedPapersSmallerSide) {
  struct Case {
    int32_t index;
    double margin;
    bool accepted;
  } cases[] = {
      {0, 104.0, true},   {0, 104.5, true},  {0, 105.0, false},  // A4: (210 - 1) / 2
      {37, 12.0, true},   {37, 13.0, false}, {37, 19.0, false},  // A10 26 x 37
      {80, 104.5, true},  {80, 148.0, false},                    // fit to image measures A4
      {12, 104.0, true},  {16, 420.0, true}, {16, 421.0, false}, // A4 turned; A0 841 wide
      {-1, 0.0, false},   {83, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.margin);
    EXPECT_EQ(IsPdfMarginAccepted(c.index, c.margin), c.accepted);
  }
  EXPECT_FALSE(IsPdfMarginAccepted(0, -1));
  // Every ordered comparison with NaN is false, so a check that merely rejects values that are too
  // small or too large would let it through.
  EXPECT_FALSE(IsPdfMarginAccepted(0, NAN));
  // The input's own maximum follows the larger side, at least 20.
  EXPECT_DOUBLE_EQ(PdfMarginInputMaximumMm(37), 20.0);
  // The input allows (297 - 1) / 2 = 148 on A4, and on A10 (37 - 1) / 2 = 18 raised to 20. Both
  // lie above what IsPdfMarginAccepted takes, so a value the input permits must still pass that
  // check.
  EXPECT_DOUBLE_EQ(PdfMarginInputMaximumMm(0), 148.0);
}

// Unit 1 is millimetres and 0 is inches. The upper limits are the same length, 3000 / 25.4 =
// 118.11, but the lower ones are not: 0.10 in is 2.54 mm, so 0.05 in (1.27 mm) is refused although
// 1.27 mm would be allowed.
TEST(PdfPageRules, CustomPaperLimitsInBothUnits) {
  struct Case {
    double w, h;
    int unit;
    bool accepted;
    // Tells which input to correct: 0 for the width, 1 for the height, -1 when both are accepted.
    // The corrected value is the limit that was crossed, in the unit being shown; NaN counts as
    // too small.
    int field;
    double corrected;
    const char* message;
  } cases[] = {
      {210, 297, 1, true, -1, 0, ""},
      {3001, 297, 1, false, 0, 3000, "The width and height cannot exceed 3000.00 mm"},
      {210, 10000, 1, false, 1, 3000, "The width and height cannot exceed 3000.00 mm"},
      {0, 297, 1, false, 0, 1, "The width and height cannot be below 1.00 mm"},
      {210, 0, 1, false, 1, 1, "The width and height cannot be below 1.00 mm"},
      {0.05, 5, 0, false, 0, 0.10, "The width and height cannot be below 0.10 in"},
      {394, 5, 0, false, 0, 118.11, "The width and height cannot exceed 118.11 in"},
      {NAN, 5, 0, false, 0, 0.10, "The width and height cannot be below 0.10 in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " unit " << c.unit);
    QVCustomPaperCheck check = CheckCustomPaperSize(c.w, c.h, c.unit);
    EXPECT_EQ(check.accepted, c.accepted);
    EXPECT_EQ(check.field, c.field);
    EXPECT_DOUBLE_EQ(check.correctedValue, c.corrected);
    EXPECT_STREQ(check.message, c.message);
  }
  // Switching the shown unit without editing keeps the stored millimetres exactly.
  const double mm = 215.9;
  // 215.9 mm is 8.5 in. The conversions have to carry full precision, since rounding to the two
  // decimals used in the messages would shift other sizes with each change of unit.
  EXPECT_DOUBLE_EQ(CustomPaperUnitToMm(CustomPaperMmToUnit(mm, 0), 0), mm);
}

TEST(PdfPageRules, PaperListsPlaceFitToImage) {
  // The caller owns the array and passes its capacity. The longer list needs 38 entries.
  QVPdfPaperItem items[64];
  int n = BuildPdfPaperList(false, false, items, 64);
  ASSERT_EQ(n, 9);
  EXPECT_STREQ(items[4].text, "A4");
  // An entry with a null text stands between the papers and the fit-to-image entry, index 80, at
  // whichever end of the list that is placed. Code walking the list has to test for null before
  // reading a text.
  EXPECT_EQ(items[7].text, nullptr);
  EXPECT_EQ(items[8].index, 80);
  n = BuildPdfPaperList(true, true, items, 64);
  ASSERT_EQ(n, 38);
  EXPECT_EQ(items[0].index, 80);
  EXPECT_EQ(items[1].text, nullptr);
  EXPECT_STREQ(items[n - 1].text, "Custom Size");
  // The position in the list is not the paper index: "Custom Size" sits at position 37 with index
  // 81, and A4 at position 4 of the short list has index 0.
  EXPECT_EQ(items[n - 1].index, 81);
}

// Adds nothing to its base but a suite name for the tests that store values and read them back.
class SettingsLoading : public SettingsTest {};

TEST_F(SettingsLoading, OutOfRangeValuesLoadClamped) {
  const struct {
    const char* key;
    const char* value;
  } stored[] = {{"JPEGQuality", "250"},       {"PDFPaperSize", "83"},
                {"PDFMargin", "9999"},        {"PDFImagePositionMode", "7"},
                {"PDFImageScalingMode", "-3"}, {"PDFImageRotation", "12"},
                {"PDFImageQuality", "1000"},  {"PNMBinThreshold", "900"},
                {"WebPQuality", "0"},         {"WebPCompressionMode", "5"},
                {"HEIFQuality", "-20"},       {"PDFPaperPortrait", ""}};
  // The values go in as text under the keys that Load reads, so they take the same path as a
  // settings store with bad contents.
  for (const auto& s : stored) SetSettingString("ImageEncode", s.key, s.value);
  LImageEncodeSettings settings;
  settings.Load();
  // Clamping follows loading, because it works on the values Load has put into the record.
  ClampEncodeSettings(settings);
  EXPECT_EQ(settings.jpeg.quality, 100);
  // Paper index 83 falls back to 0 instead of moving to the nearest valid index, 82. Numeric
  // settings such as the quality do go to the nearest limit, 250 becoming 100.
  EXPECT_EQ(settings.pdf.paperSize, 0);
  EXPECT_EQ(settings.pdf.landscape, 0);
  // 148 is the input maximum for A4, the paper that index 83 was replaced with. The margin limit
  // depends on the paper, so the paper has to be settled first.
  EXPECT_DOUBLE_EQ(settings.pdf.margin, 148.0);
  EXPECT_EQ(settings.pdf.positionMode, 2);
  EXPECT_EQ(settings.pdf.scalingMode, 0);
  EXPECT_EQ(settings.pdf.rotation, 3);
  EXPECT_EQ(settings.pdf.quality, 100);
  EXPECT_EQ(settings.pnm.threshold, 255);
  EXPECT_EQ(settings.webp.quality, 1);
  EXPECT_EQ(settings.webp.compressionMode, 1);
  EXPECT_EQ(settings.heif.quality, 1);
}

// ---- printing

QVPrintLayout FourR(float imageW, float imageH) {
  // Lengths are in inches, and the paper is 102 x 152 mm, about 4.016 x 5.984 in. The image height
  // must not be zero because the aspect is divided by it. Fields not set here, such as the margin
  // and the number of copies, keep their defaults.
  QVPrintLayout l;
  l.dpi = 300;
  l.paperWidth = 102 / 25.4f;
  l.paperHeight = 152 / 25.4f;
  l.imageWidth = imageW;
  l.imageHeight = imageH;
  l.aspect = imageW / imageH;
  return l;
}

TEST(PrintLayout, PhotoOnFourRIsFittedAndCentred) {
  // The picture is 10 x 6.667 in. The paper leaves 4.016 - 2 * 0.25 = 3.516 in between the
  // margins, the height follows as 3.516 / 1.5 = 2.344, and centring puts the top at (5.984 -
  // 2.344) / 2 = 1.82.
  QVPrintLayout l = FourR(3000 / 300.f, 2000 / 300.f);
  QVPrintLayoutContext c;
  ApplyPrintLayout(l, c, l.fitToPaper);
  EXPECT_NEAR(l.imageWidth, 3.516, 0.001);
  EXPECT_NEAR(l.imageHeight, 2.344, 0.001);
  EXPECT_NEAR(l.left, 0.25, 0.001);
  EXPECT_NEAR(l.top, 1.82, 0.001);
  // Two copies of a landscape picture on portrait paper stand one above the other.
  QVPrintLayout two = l;
  two.copiesPerPage = 2;
  EXPECT_FALSE(IsTwoAcross(two));
  EXPECT_TRUE(IsTwoDown(two));
  // A tall picture on landscape paper: side by side, each w * 0.5 - gap wide.
  QVPrintLayout tall = FourR(2, 3);
  tall.orientation = 1;
  // Setting the orientation field alone leaves the paper sides as FourR wrote them, so they are
  // put in order afterwards and before the layout is computed from them.
  OrderPaperForOrientation(tall);
  tall.copiesPerPage = 2;
  EXPECT_TRUE(IsTwoAcross(tall));
  ApplyPrintLayout(tall, c, true);
  // The pair fits the margins with one gap between the copies.
  EXPECT_LE(GroupWidth(tall), tall.paperWidth - 2 * tall.margin + 1e-5f);
  // The small allowance absorbs float rounding when the group exactly fills the space between the
  // margins.
  EXPECT_LE(GroupHeight(tall), tall.paperHeight - 2 * tall.margin + 1e-5f);
  EXPECT_NEAR(tall.imageWidth / tall.imageHeight, 2.0 / 3, 1e-5);
}

TEST(PrintLayout, PanelProposalsTakeTheFirstChange) {
  QVPrintLayout l = FourR(3, 2);
  l.fitToPaper = false;
  l.paperWidth = 8.5f;
  l.paperHeight = 11;
  QVPrintLayoutContext c;
  // Brings the layout to a settled state first, so that what changes later comes from the
  // proposals.
  ApplyPrintLayout(l, c, false);
  // A typed width keeps the proportions.
  QVPrintLayout p = l;
  p.imageWidth = 2;
  // A proposal is a copy of the current layout with one thing edited, and the edit is found by
  // comparing the two. The copy has to be renewed after each applied proposal, or old values would
  // count as further edits. Here the width 2 gives a height of 2 / 1.5 = 1.3333.
  ApplyPanelProposal(l, c, p);
  EXPECT_NEAR(l.imageWidth, 2, 1e-6);
  EXPECT_NEAR(l.imageHeight, 1.3333, 1e-4);
  // A new paper resets a larger margin to 0.25 inch; the orientation keeps it.
  l.margin = 0.5f;
  p = l;
  p.orientation = 1;
  ApplyPanelProposal(l, c, p);
  EXPECT_FLOAT_EQ(l.margin, 0.5f);
  // Turning the page exchanges the sides, 8.5 x 11 becoming 11 x 8.5.
  EXPECT_GT(l.paperWidth, l.paperHeight);
  p = l;
  p.paperWidth = 4;
  p.paperHeight = 6;
  // The result tells the caller that the margin has changed along with the paper, so its shown
  // value needs refreshing. The paper is proposed upright as 4 x 6 and stored turned, because the
  // orientation set above still holds.
  EXPECT_EQ(ApplyPanelProposal(l, c, p), QVProposalEffect::MarginRefreshed);
  EXPECT_FLOAT_EQ(l.margin, 0.25f);
  EXPECT_FLOAT_EQ(l.paperWidth, 6);  // still landscape
  // A top equal to the margin is dropped; above it moves the group.
  l.center = false;
  p = l;
  p.top = l.margin;
  const float before = l.top;
  EXPECT_EQ(ApplyPanelProposal(l, c, p), QVProposalEffect::None);
  EXPECT_FLOAT_EQ(l.top, before);
  // A width of zero asks for the alert and restores the shown image's natural size.
  int alerts = 0;
  // The callback has no captures and gets its state through the data pointer, so the counter must
  // outlive every call that may raise the alert.
  c.invalidSize = [](void* d) { ++*static_cast<int*>(d); };
  c.data = &alerts;
  c.shownImageWidth = 600;
  c.shownImageHeight = 300;
  p = l;
  p.imageWidth = 0;
  ApplyPanelProposal(l, c, p);
  EXPECT_EQ(alerts, 1);
  // The shown image is 600 x 300, an aspect of 2, while the layout had 1.5 until now. The new
  // value proves that the restored size comes from the context and not from the previous layout.
  EXPECT_NEAR(l.aspect, 2.0, 1e-6);
  EXPECT_TRUE(c.dragEnded);
}

TEST(PrintLayout, PreviewDragsMoveAndResizeAlongTheDiagonal) {
  QVPrintLayout l;
  l.dpi = 100;
  l.paperWidth = 10;
  l.paperHeight = 8;
  l.left = 1;
  l.top = 1;
  l.imageWidth = 4;
  l.imageHeight = 3;
  l.aspect = 4.f / 3;
  l.center = false;
  l.fitToPaper = true;
  const int cw = 1000, ch = 800;
  // The 10 in page is 700 pixels wide, so one inch is 70 pixels. The lambdas below turn page
  // inches into control pixels with this geometry, which stays valid through the test because
  // neither paper nor control changes size.
  QVPreviewGeometry g = ComputePreviewGeometry(l, cw, ch);
  // Landscape page in a control: its width takes 70 % of the control's width.
  EXPECT_EQ(g.pageWidth, 700);
  auto px = [&](double inchX) { return g.pageLeft + inchX * g.ppi; };
  auto py = [&](double inchY) { return g.pageTop + inchY * g.ppi; };
  // The picture covers 1 to 5 in across and 1 to 4 in down, so its bottom-right corner is at (5,
  // 4). The pointer is 6 and 3 pixels past it, a distance of about 6.7. Result 3 is that corner, 4
  // the inside of the picture and 5 the area outside it.
  EXPECT_EQ(PreviewHitTest(l, g, px(5) + 6, py(4) + 3), 3);  // within 7 px, outside the group
  EXPECT_EQ(PreviewHitTest(l, g, px(3), py(2)), 4);
  EXPECT_EQ(PreviewHitTest(l, g, px(8), py(7)), 5);
  double lastX = 0, lastY = 0;
  // Besides naming the part that was hit, this call records the pointer position from which the
  // first drag step is measured, so it has to come before PreviewDragProposal.
  ASSERT_EQ(PreviewHitTest(l, g, px(5), py(4), &lastX, &lastY), 3);
  // Bottom-right dragged right by one inch: 4 x 3 grows to 4.64 x 3.48.
  QVPrintLayout p;
  // The pointer moves by (1, 0) in and the diagonal's direction is (0.8, 0.6). The projection is
  // 0.8 in long, which adds 0.64 to the width and 0.48 to the height. Using the diagonal keeps 4:3
  // however the pointer wanders.
  ASSERT_TRUE(PreviewDragProposal(l, g, 3, px(6), py(4), &lastX, &lastY, &p));
  EXPECT_NEAR(p.imageWidth, 4.64, 1e-3);
  EXPECT_NEAR(p.imageHeight, 3.48, 1e-3);
  // The corner opposite the dragged one stays in place.
  EXPECT_NEAR(p.left, 1, 1e-5);
  QVPrintLayoutContext c;
  c.layoutReady = true;
  // A size set by hand contradicts fitting to the paper, so applying it clears that option and
  // reports the fact to the caller.
  EXPECT_EQ(ApplyPreviewProposal(l, c, p), QVProposalEffect::FitTurnedOff);
  EXPECT_FALSE(l.fitToPaper);
  EXPECT_NEAR(l.imageWidth / l.imageHeight, 4.0 / 3, 1e-4);
  // A move while centred turns centring off; a pointer beyond the paper counts as its edge.
  l.center = true;
  ASSERT_EQ(PreviewHitTest(l, g, px(l.left + 1), py(l.top + 1), &lastX, &lastY), 4);
  // The grab point is one inch inside the picture and the pointer ends at 0, so the move would
  // place the left edge at -1 in. That is off the paper, which is why the final position is the
  // margin.
  ASSERT_TRUE(PreviewDragProposal(l, g, 4, px(-5), py(l.top + 1), &lastX, &lastY, &p));
  EXPECT_EQ(lastX, 0);
  EXPECT_EQ(ApplyPreviewProposal(l, c, p), QVProposalEffect::CenterTurnedOff);
  EXPECT_FALSE(l.center);
  EXPECT_FLOAT_EQ(l.left, l.margin);  // clamped to the margin
}

TEST(PrintPaper, LabelsUnitsAndCustomSizes) {
  // The name is itself the format, with one %s for each side. Units are 0 for inches, 1 for
  // millimetres and 2 for centimetres; 210 mm is 8.27 in and shows as 8.3, while 21 cm shows
  // without a trailing zero.
  QVPaperSize a4{"A4 - %s x %s", 210, 297};
  EXPECT_EQ(FormatPaperLabel(a4, 0), "A4 - 8.3 x 11.7");
  EXPECT_EQ(FormatPaperLabel(a4, 1), "A4 - 210 x 297");
  EXPECT_EQ(FormatPaperLabel(a4, 2), "A4 - 21 x 29.7");
  QVPaperSize fourR;
  ASSERT_TRUE(GetPrintPaperSize(3, PaperCategoryDefaultSize(3), &fourR));
  // The sides are stored as whole millimetres, 102 x 152, or 4.02 x 5.98 in. Rounding to one
  // decimal brings back the familiar 4 x 6.
  EXPECT_EQ(FormatPaperLabel(fourR, 0), "4R - 4 x 6");
  EXPECT_EQ(FormatPaperLabel(fourR, 2), "4R - 10.2 x 15.2");
  // Conversion to millimetres rounds to a whole number (101.6 becomes 102) but conversion to
  // inches does not, so 4 in comes back as 4.0157.
  EXPECT_EQ(ConvertCustomPaperValue(4.0, 0, 1), 102);
  EXPECT_NEAR(ConvertCustomPaperValue(102, 1, 0), 4.0157, 1e-4);
  EXPECT_FALSE(GetPrintPaperSize(6, 0, &fourR));
  EXPECT_FALSE(GetPrintPaperSize(0, 9, &fourR));
}

TEST_F(SettingsLoading, CustomPrintPaperIsClampedWhenStoredAndRead) {
  // Width and height have separate limits: 10 mm is raised to 26 and 2000 mm is cut to 1189.
  StoreCustomPaperSize(10, 2000, 1);
  QVPaperSize s = GetCustomPaperSize();
  EXPECT_EQ(s.widthMm, 26);
  EXPECT_EQ(s.heightMm, 1189);
  // Writes the setting directly, past the clamping in StoreCustomPaperSize, so the limit of 841
  // has to come from the reading side.
  SetSettingString("Printing", "CustomWidthMM", "100000");
  EXPECT_EQ(GetCustomPaperSize().widthMm, 841);
}

// The print window opens on the paper of the locale's LC_PAPER, as the desktop's print dialog
// does, until the user's own choice is stored.
TEST_F(SettingsLoading, PrintPaperIsTheLocalesUntilOneIsStored) {
  struct Case {
    const char* locale;
    int category, size;
    const char* label;
  } cases[] = {{"en_US", 4, 1, "Letter - 8.5 x 11"}, {"de_DE", 0, 2, "A4 - 8.3 x 11.7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const std::string name = std::string(c.locale) + ".UTF-8";
    const std::string locales = qvtest::LocaleFolderOnce(c.locale, "UTF-8", name);
    // The locale is built on demand and may be unavailable. GTEST_SKIP returns from the whole
    // test, not just from this round of the loop.
    if (locales.empty()) GTEST_SKIP() << "localedef made no " << name;
    QVPaperChoice choice{};
    {
#if defined(QV_ADDRESS_SANITIZER)
      __lsan::ScopedDisabler keptByTheLibrary;  // the C library keeps the locale path it read
#endif
      qvtest::ScopedEnvironment path("LOCPATH", locales);
      // LC_ALL outranks LC_PAPER in the locale lookup, so it has to be overridden too, or the
      // machine's own setting could decide the paper.
      qvtest::ScopedEnvironment all("LC_ALL", "");
      qvtest::ScopedEnvironment paper("LC_PAPER", name);
      // Read while the overrides are in force and kept in a variable declared outside the block,
      // so the checks run after they have ended.
      choice = StoredPaperChoice();
    }
    EXPECT_EQ(choice.category, c.category);
    EXPECT_EQ(choice.size, c.size);
    QVPaperSize size{};
    ASSERT_TRUE(GetPrintPaperSize(choice.category, choice.size, &size));
    EXPECT_EQ(FormatPaperLabel(size, 0), c.label);
  }
  // The user's choice, once stored, holds in any locale.
  SetSettingString("Printing", "Category", "3");
  SetSettingString("Printing", "Size", "4");
  const QVPaperChoice stored = StoredPaperChoice();
  EXPECT_EQ(stored.category, 3);
  EXPECT_EQ(stored.size, 4);
}

// ---- Overwrite page

TEST(NamingPatterns, ExamplesChecksAndForbiddenCharacters) {
  // An empty refusal means the pattern is accepted. Appending needs both placeholders, since each
  // output keeps its source's name; replacing the name needs just the number. With replacement the
  // first name has no number, while appending starts at 1.
  struct Case {
    const char* pattern;
    bool append;
    const char* example;
    const char* refusal;
  } cases[] = {
      {"%filename%-%number%", true, "Example: photo-1.bmp, photo-2.bmp, photo-3.bmp, etc.", ""},
      {"%filename%_%number%", true, "Example: photo_1.bmp, photo_2.bmp, photo_3.bmp, etc.", ""},
      {"img%number%", true, "Example: INVALID FORMAT - requires both %filename% and %number%",
       "Format must contain both %filename% and %number%"},
      {"converted%number%", false, "Example: converted.bmp, converted1.bmp, converted2.bmp, etc.",
       ""},
      {"converted", false, "Example: INVALID FORMAT - requires %number%",
       "Format must contain %number%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(NamingPatternExample(c.pattern, c.append, true), c.example);
    EXPECT_EQ(CheckNamingPattern(c.pattern, c.append), c.refusal);
  }
  // The example names what a batch writes: three outputs with "Change filename" and with
  // "Append number" over taken names.
  qvtest::TempDir dir;
  for (const auto& [pattern, append] : {std::pair<const char*, bool>{"converted%number%", false},
                                        {"new%number%_x", false},
                                        {"%filename%_%number%", true}}) {
    SCOPED_TRACE(pattern);
    // The pattern is not passed to ResolveOutputFileName, which takes it from the settings, so the
    // key for the chosen mode has to be written before the loop.
    SetSettingString("Overwrite", append ? "EnumerateTEXT" : "ChangeFilenameTEXT", pattern);
    ConversionOptions options;
    options.overwrite = append ? kOverwriteEnumerate : kOverwriteChangeFileName;
    // One set of claims serves all three rounds. No file is written here, so the claims are what
    // makes the second round see the first name as taken and move on to the next number.
    QVOutputNameClaims claims;
    std::string written = "Example: ";
    for (int i = 0; i < 3; ++i) {
      // Appending numbers only where the source's own name is taken.
      std::string path = dir.file("photo.bmp");
      if (append) claims.Add(path);
      // The path is both input and output: it goes in as the wanted name and comes back as the one
      // to write.
      ResolveOutputFileName(path, options, &claims);
      written += path.substr(path.find_last_of('/') + 1) + ", ";
    }
    EXPECT_EQ(NamingPatternExample(pattern, append, true), written + "etc.");
  }
  // With the last argument false the names come one per line and without the leading "Example: ".
  EXPECT_EQ(NamingPatternExample("%filename%-%number%", true, false),
            "photo-1.bmp\nphoto-2.bmp\nphoto-3.bmp\netc.");
  const std::string longName(45, 'x');
  // A name over the limit is cut to 40 characters and marked with "(...)". The 60 characters
  // compared are 9 for the prefix, 40 for the name and 11 for the mark, the extension and the
  // separator.
  EXPECT_EQ(NamingPatternExample(longName + "%number%%filename%", true, true).substr(0, 60),
            "Example: " + std::string(40, 'x') + "(...).bmp, ");

  // The caret stands just behind the typed character, and that character decides the outcome. If
  // it is forbidden, all its occurrences go, so "a/b/c" becomes "abc", and the caret steps back by
  // one. Other forbidden characters stay: in " x:y*z " the colon is removed and the asterisk
  // remains, with the outer spaces trimmed. If it is allowed, as in the last case, text and caret
  // are left as they were.
  struct Typed {
    const char* text;
    int caret;
    bool removed;
    const char* cleaned;
    int newCaret;
  } typed[] = {{"a/b", 2, true, "ab", 1},       {"a/b/c", 4, true, "abc", 3},
               {"/ab", 1, true, "ab", 0},        {" x:y*z ", 3, true, "xy*z", 2},
               {"%filename%-%number%", 5, false, "%filename%-%number%", 5}};
  for (const Typed& t : typed) {
    std::string text = t.text;
    int caret = t.caret;
    EXPECT_EQ(RemoveForbiddenNameCharacter(&text, &caret), t.removed) << t.text;
    EXPECT_EQ(text, t.cleaned);
    EXPECT_EQ(caret, t.newCaret);
  }
}

}  // namespace

namespace {

TEST(Html5Sizes, PresetsFollowTheAspectRatio) {
  QVHtml5SizeList list = BuildHtml5SizeList(4000, 3000, 4000.0 / 3000);
  // The size is asserted before the rows are indexed. The sixth row exists because 4000 x 3000
  // equals none of the five presets, and it is the one selected.
  ASSERT_EQ(list.items.size(), 6u);
  const char* texts[] = {"320 x 240 - Very Low", "640 x 480 - Low", "1024 x 768 - Normal",
                         "1280 x 960 - High", "1920 x 1440 - Very High", "4000 x 3000 - Custom"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(list.items[i].text, texts[i]);
  EXPECT_EQ(list.selected, 5);
  list = BuildHtml5SizeList(1000, 2000, 0.5);
  // At 4:3 the two highest presets keep the widths 1280 and 1920; at 1:2 they keep the heights 720
  // and 1080, and the width follows as 720 * 0.5 = 360. The sizes therefore do not rise steadily:
  // 384 x 768 comes before 360 x 720.
  const int widths[] = {120, 240, 384, 360, 540}, heights[] = {240, 480, 768, 720, 1080};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(list.items[size_t(i)].width, widths[i]);
    EXPECT_EQ(list.items[size_t(i)].height, heights[i]);
  }
  list = BuildHtml5SizeList(640, 480, 640.0 / 480);
  // 640 x 480 equals the second preset, so no "Custom" row is added and that preset is selected.
  EXPECT_EQ(list.items.size(), 5u);
  EXPECT_EQ(list.selected, 1);
  int w = -1, h = -1;
  ParseHtml5SizeText("1280 x 960 - High", &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
  // Text without a size sets both outputs to zero instead of leaving the 1280 x 960 from the call
  // before, so a caller can recognise failure by the zeros.
  ParseHtml5SizeText("garbage", &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

}  // namespace
