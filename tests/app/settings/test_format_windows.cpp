// The settings windows of BMP, ICO, ICNS, PNG and the PNM family, the WebP window's multi-frame
// rows, the HTML5 canvas size window and the Options sheet's e-mail page and colour swatch, over
// the headless host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "app/settings/QVBmpSettingsDlg.h"
#include "app/settings/QVHtml5ResolutionDlg.h"
#include "app/settings/QVIconSettingsDlg.h"
#include "app/settings/QVOptionsDialog.h"
#include "app/settings/QVPngSettingsDlg.h"
#include "app/settings/QVPnmCompressDlg.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "app/settings/QVSettingsDispatch.h"
#include "base/settings/LSettings.h"
#include "codecs/LImageCodec.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "options/ConversionOptions.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKWindow.h"
#include "services/email/QVEmailSettingsPage.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"
#include "tests/support/FreshHome.h"

namespace {

// Drives settings windows through their modal loops with no user present. A test builds a window
// over a settings record, posts a lambda to LRunLoop, then enters the blocking Run, DoModal or
// Show call; the lambda works the controls and sends OK or Cancel, which lets that call return.
// The lambda copies what it sees into locals, and the expectations compare these and the record
// after the window has closed. The post has to come before the blocking call, or nothing would be
// left to close the window. The fixture's helpers write the flag string that selects features and
// read control texts back.
class FormatWindows : public wintest::SettingsWindowTest {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    Flags("");
  }
  // Presets on, the promotion link off, and the flags given.
  static void Flags(const std::string& more) {
    // Replaces the whole stored string, so flags from an earlier loop pass do not linger. The
    // flags run together without separators, and the extra ones go at the end of the base string.
    SetSettingString("Software", "SVar", ("QUORVANTAQualitypdlonQUORVANTABrondelziplinkoff" + more).c_str());
  }
  static std::string Text(const LWindow& w, int id) {
    // Zero-filled, so a call that writes nothing yields an empty string instead of stray bytes.
    char text[260] = {};
    w.GetControlText(id, text);
    return text;
  }
  static std::string ItemText(const LWindow& w, int id, int index) {
    char text[260] = {};
    w.GetPullDownItemText(id, index, text);
    return text;
  }
  static std::vector<std::string> Items(const LWindow& w, int id) {
    std::vector<std::string> items;
    // Items are collected in list order, so comparing the vectors checks order and count as well
    // as wording.
    for (int i = 0; i < w.GetPullDownItemCount(id); ++i) items.push_back(ItemText(w, id, i));
    return items;
  }
  static std::string Title(const LWindow& w) { return w.GetNSWindow() ? w.GetNSWindow()->GetTitle() : ""; }
  // A click on a box: its new state and the command it sends.
  static void Click(LWindow& w, int id, bool on) {
    // The state is set before the command goes out, so the handler sees the new state. Only this
    // one box is set; a test that switches between radio buttons clears the old one itself.
    w.SetButtonCheck(id, on);
    w.OnCommand(id, 0);
  }
};

// Fills the image with a fixed opaque pattern, so measured sizes do not depend on chance. The
// casts wrap each channel at 256: at x = 40, y = 10 the first byte is 290 - 256 = 34, the second
// is 30 and the third is 400 >> 5 = 12.
void Photo(LImageBuffer* image, int width = 320, int height = 240) {
  // A failed assertion here returns from this helper only; the calling test carries on, marked as
  // failed.
  ASSERT_TRUE(image->Create(width, height, PixelFormatBGRA32));
  for (int y = 0; y < height; ++y) {
    // The row offset goes by the stride, since rows may be padded, and is widened to 64 bits
    // before the multiplication so that it cannot overflow 32 bits.
    uint8_t* row = image->GetWritablePixels() + uint64_t(y) * image->GetStride();
    for (int x = 0; x < width; ++x) {
      row[4 * x] = uint8_t(x * 7 + y), row[4 * x + 1] = uint8_t(y * 3), row[4 * x + 2] = uint8_t((x * y) >> 5);
      row[4 * x + 3] = 255;
    }
  }
}

// List indexes 0 and 1 stand for depths 2 and 3, index 2 is the separator, and indexes 3 and 4
// stand for depths 0 and 1. A stored 7 has no item, so index 0 is shown and a plain OK turns the
// record into 2.
TEST_F(FormatWindows, BmpListMapsPixelFormatsAroundItsSeparator) {
  struct Case {
    int32_t stored;     // the record on entry
    int shownIndex;     // list index selected on opening
    int chosenIndex;    // list index chosen before OK (-1: keep)
    int32_t afterOk;    // the record after OK
  } cases[] = {
      {0, 3, -1, 0},  // 8-bit: the first item after the separator
      {1, 4, -1, 1}, {2, 0, -1, 2}, {3, 1, -1, 3},
      {7, 0, -1, 2},  // outside 0..3 selects the first item
      {3, 1, 2, 3},   // the separator stores nothing
      {3, 1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored << " chosen " << c.chosenIndex);
    LCODEC_BMP_EncodeSettings record;
    record.depth = c.stored;
    QVBmpSettingsDlg dialog(&record, false);
    // Starts at a value that no case expects, so a lambda that never ran cannot pass for a right
    // answer.
    int shown = -2;
    std::string shownText, ok;
    LRunLoop::Post([&] {
      shown = dialog.GetPullDownSelection(QVBmpSettingsDlg::kListId);
      shownText = ItemText(dialog, QVBmpSettingsDlg::kListId, shown);
      ok = Text(dialog, kCommandOK);
      // No list command follows the selection, unlike with the ICO presets below: choosing and
      // pressing OK has to be enough for the record to change.
      if (c.chosenIndex >= 0) dialog.SelectPullDownItem(QVBmpSettingsDlg::kListId, c.chosenIndex);
      dialog.SendCommand(kCommandOK);
    });
    EXPECT_TRUE(dialog.Run(nullptr));
    EXPECT_EQ(shown, c.shownIndex);
    // The wording is checked for depth 0 because that item sits just after the separator, where an
    // index that is off by one would show a different text.
    if (c.stored == 0) {
      EXPECT_EQ(shownText, "8 bits (256 colors)");
    }
    EXPECT_EQ(ok, "Save");
    EXPECT_EQ(record.depth, c.afterOk);
  }
}

// The link needs both conditions: the first row has flag and mode on, and each of the others takes
// one away.
TEST_F(FormatWindows, PromotionLinkOnlyInCompressModeWithItsFlag) {
  struct Case {
    bool flagOn, compressMode, link;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.flagOn << " compress " << c.compressMode);
    // Written in full instead of through Flags, whose base string already holds the "off" form of
    // this flag.
    SetSettingString("Software", "SVar", c.flagOn ? "QUORVANTAQualitypdlonQUORVANTABrondelziplinkon"
                                                  : "QUORVANTAQualitypdlonQUORVANTABrondelziplinkoff");
    LCODEC_BMP_EncodeSettings bmp;
    LCODEC_ICO_EncodeSettings ico;
    QVBmpSettingsDlg bmpWindow(&bmp, c.compressMode);
    QVIcoSettingsDlg icoWindow(&ico, c.compressMode);
    // The casts give the list a single element type. The two windows run one after the other, each
    // with its own posted lambda.
    for (LDialog* w : {static_cast<LDialog*>(&bmpWindow), static_cast<LDialog*>(&icoWindow)}) {
      // The ids come from two different classes, so both are made int to give the conditional one
      // type.
      const int linkId = w == &bmpWindow ? int(QVBmpSettingsDlg::kPromotionId) : int(QVIcoSettingsDlg::kPromotionId);
      // Starts as the opposite of the expected answer, so the check fails if the lambda does not
      // run.
      bool link = !c.link;
      LRunLoop::Post([&] {
        link = w->FindControl(linkId) != nullptr;
        w->SendCommand(kCommandCancel);
      });
      if (w == &bmpWindow) bmpWindow.Run(nullptr); else icoWindow.Run(nullptr);
      EXPECT_EQ(link, c.link);
    }
  }
}

// Walks the link between the boxes and the preset list in both directions. Ticked boxes that match
// no preset put "Custom" first in the list and select it, and a match takes it away again.
// Choosing a preset sets the boxes, and OK with no box ticked keeps the window open.
TEST_F(FormatWindows, IcoPresetListFollowsTheBoxesAndOkRefusesNoFormat) {
  // 273 is 256 + 16 + 1, so boxes 8, 4 and 0 are ticked on opening.
  LCODEC_ICO_EncodeSettings record;  // 273, "Windows 2000"
  using I = QVIcoSettingsDlg;
  QVIcoSettingsDlg dialog(&record, true);
  std::vector<std::string> opened, unticked, reticked;
  int untickedSelection = -1, retickedSelection = -1, boxesAfterCustom = -1, vistaMask = -1;
  bool refusedOpen = false;
  std::string tip, ok;
  LRunLoop::Post([&] {
    ok = Text(dialog, kCommandOK);
    opened = Items(dialog, I::kPresetId);
    // Leaves 272, which matches neither preset, so "Custom" has to appear at index 0.
    Click(dialog, I::kBoxBase + 0, false);
    unticked = Items(dialog, I::kPresetId);
    untickedSelection = dialog.GetPullDownSelection(I::kPresetId);
    Click(dialog, I::kBoxBase + 0, true);
    reticked = Items(dialog, I::kPresetId);
    retickedSelection = dialog.GetPullDownSelection(I::kPresetId);
    // Index 1 is this preset only while "Custom" is absent; with "Custom" in front, index 1 would
    // be "Windows 2000". The tick just before has restored 273 and so removed "Custom".
    dialog.SelectPullDownItem(I::kPresetId, 1);  // "Windows Vista"
    // Selecting the item only moves the selection; this command makes the window apply the preset
    // to its boxes, so it has to come before the mask is read.
    dialog.OnCommand(I::kPresetCommand, 0);
    vistaMask = dialog.TickedMask();
    Click(dialog, I::kBoxBase + 9, false);  // back to 273: "Windows 2000" again, no "Custom"
    Click(dialog, I::kBoxBase + 4, false);  // "Custom" first
    // Choosing "Custom" by hand clears all the boxes, which sets up the refused OK that follows.
    dialog.SelectPullDownItem(I::kPresetId, 0);
    dialog.OnCommand(I::kPresetCommand, 0);
    boxesAfterCustom = dialog.TickedMask();
    dialog.SendCommand(kCommandOK);
    // Posted from inside the first lambda, so it runs on a later turn of the loop, once the
    // refused OK has been dealt with and its tip is up.
    LRunLoop::Post([&] {
      refusedOpen = dialog.IsValid() && dialog.IsVisible();
      tip = dialog.bubbleTip.controlView ? "shown" : "";
      Click(dialog, I::kBoxBase + 12, true);  // 24 x 24, 32 bpp
      dialog.SendCommand(kCommandOK);
    });
  });
  EXPECT_TRUE(dialog.Run(nullptr));
  EXPECT_EQ(ok, "Compress");
  EXPECT_EQ(opened, (std::vector<std::string>{"Windows 2000", "Windows Vista"}));
  EXPECT_EQ(unticked, (std::vector<std::string>{"Custom", "Windows 2000", "Windows Vista"}));
  EXPECT_EQ(untickedSelection, 0);
  EXPECT_EQ(reticked, (std::vector<std::string>{"Windows 2000", "Windows Vista"}));
  EXPECT_EQ(retickedSelection, 0);
  // 785 is 273 + 512: the first preset's boxes plus box 9. Unticking box 9 therefore leads
  // straight back to the first preset.
  EXPECT_EQ(vistaMask, 785);
  EXPECT_EQ(boxesAfterCustom, 0);
  EXPECT_TRUE(refusedOpen);
  EXPECT_EQ(tip, "shown");
  // Only bit 12 is stored, so nothing of the opening 273 survives the cleared boxes.
  EXPECT_EQ(record.value, 1 << 12);
}

// The window has eleven boxes, for bits 0 to 10, and OK accepts at most ten of them. A refused OK
// writes nothing, and an accepted one replaces the window's own bits while keeping bits 12 to 15.
TEST_F(FormatWindows, IcnsRefusesElevenFormatsAndStoresTen) {
  LCODEC_ICNS_EncodeSettings record;
  // Besides the four high bits, 0xF200 has bit 9 set, the one unticked later, so the test also
  // shows that a bit is cleared on OK and not merely added to.
  record.formats = 0xF200;  // bits 12..15 are not the window's
  QVIcnsSettingsDlg dialog(&record);
  bool stayed = false;
  uint16_t duringRefusal = 0;
  LRunLoop::Post([&] {
    // The limit is tested at OK, so all eleven boxes can be ticked first without a command for
    // each.
    for (int bit = 0; bit < 11; ++bit) dialog.SetButtonCheck(QVIcnsSettingsDlg::kBoxBase + bit, true);
    dialog.SendCommand(kCommandOK);
    LRunLoop::Post([&] {
      stayed = dialog.IsValid() && dialog.IsVisible();
      duringRefusal = record.formats;
      dialog.SetButtonCheck(QVIcnsSettingsDlg::kBoxBase + 9, false);  // 32 bpp 128 x 128: ten left
      dialog.SendCommand(kCommandOK);
    });
  });
  EXPECT_TRUE(dialog.Run(nullptr));
  EXPECT_TRUE(stayed);
  EXPECT_EQ(duringRefusal, 0xF200);
  // 0x05FF is bits 0 to 8 (0x01FF) plus bit 10 (0x0400), ten formats in all. With the high bits
  // kept, the record becomes 0xF5FF.
  EXPECT_EQ(record.formats, 0xF000 | 0x05FF);
}

// The newer layout offers three radio buttons, the older one a single palette box. A palette size
// other than zero wins over the lossless flag when the window opens, as the second row shows.
// Choosing the palette stores 256 and leaves the lossless flag as it was, while the other two
// radio buttons store size 0 and set the flag themselves.
TEST_F(FormatWindows, PngChoicesLoadAndStoreInBothLayouts) {
  struct Case {
    bool newCompression;
    uint32_t paletteSize;
    bool lossless;
    int shownId;     // the radio or box that is on after opening
    int chosenId;    // clicked before OK (0: none)
    uint32_t storedPalette;
    bool storedLossless;
  } cases[] = {
      {true, 256, false, QVPngSettingsDlg::kPaletteId, 0, 256, false},
      {true, 256, true, QVPngSettingsDlg::kPaletteId, QVPngSettingsDlg::kNoneId, 0, false},
      {true, 0, true, QVPngSettingsDlg::kLosslessId, QVPngSettingsDlg::kPaletteId, 256, true},
      {true, 0, false, QVPngSettingsDlg::kNoneId, QVPngSettingsDlg::kLosslessId, 0, true},
      {false, 256, true, QVPngSettingsDlg::kPaletteBoxId, QVPngSettingsDlg::kPaletteBoxId, 0, true},
      {false, 0, false, 0, QVPngSettingsDlg::kPaletteBoxId, 256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "new " << c.newCompression << " palette " << c.paletteSize
                                    << " lossless " << c.lossless);
    // The flag has to be in place before the window is built and run, since it decides which of
    // the two layouts appears.
    Flags(c.newCompression ? "QUORVANTAPngnewcompressiontxtv2on" : "QUORVANTAPngnewcompressiontxtv2off");
    LImageEncodeSettings record;
    record.png.paletteSize = c.paletteSize;
    record.png.lossless = c.lossless;
    QVPngSettingsDlg dialog(&record, false, nullptr, false);
    bool shownOn = false, paletteBox = false;
    std::string title;
    LRunLoop::Post([&] {
      title = Title(dialog);
      // An id of 0 means that no control is expected to be on, so there is nothing to look up.
      shownOn = c.shownId == 0 || dialog.IsButtonChecked(c.shownId);
      paletteBox = dialog.FindControl(QVPngSettingsDlg::kPaletteBoxId) != nullptr;
      if (c.chosenId == QVPngSettingsDlg::kPaletteBoxId) {
        // The box is flipped from its present state, so one branch serves both older-layout rows:
        // 256 goes to 0, and 0 goes to 256.
        Click(dialog, c.chosenId, !dialog.IsButtonChecked(c.chosenId));
      } else if (c.chosenId) {
        // All three buttons are set, so that exactly the chosen one is on when the command and OK
        // are handled.
        for (int id : {QVPngSettingsDlg::kNoneId, QVPngSettingsDlg::kLosslessId, QVPngSettingsDlg::kPaletteId}) {
          dialog.SetButtonCheck(id, id == c.chosenId);
        }
        dialog.OnCommand(c.chosenId, 0);
      }
      dialog.SendCommand(kCommandOK);
    });
    EXPECT_TRUE(dialog.Run(nullptr));
    EXPECT_EQ(title, "PNG Encoding Settings");
    EXPECT_TRUE(shownOn);
    EXPECT_EQ(paletteBox, !c.newCompression);
    EXPECT_EQ(record.png.paletteSize, c.storedPalette);
    EXPECT_EQ(record.png.lossless, c.storedLossless);
  }
}

TEST_F(FormatWindows, PngConversionWindowMeasuresEachChoiceAndCancelKeepsTheRecord) {
  Flags("QUORVANTAPngnewcompressiontxtv2on");
  LImageBuffer image;
  Photo(&image);
  LImageEncodeSettings record;
  QVPngSettingsDlg dialog(&record, true, &image, true);
  std::string title, ok, lossless, stored;
  bool interlacedOffered = true;
  // The window measures on a thread and keeps its events flowing meanwhile: this waits until
  // it is up with its first size.
  std::function<void()> drive = [&] {
    // While the window is not ready the function posts itself again and returns, which lets the
    // loop handle other events in between. It is a std::function because a lambda held in an auto
    // variable could not name itself.
    if (!dialog.IsReady()) return LRunLoop::Post(drive);
    title = Title(dialog);
    ok = Text(dialog, kCommandOK);
    // Read before any click, so this is the size for the choice a default record opens with, which
    // is lossless.
    lossless = dialog.GetSizeText();
    interlacedOffered = IsViewEnabled(dialog.FindControl(QVPngSettingsDlg::kInterlacedId));
    dialog.SetButtonCheck(QVPngSettingsDlg::kLosslessId, false);
    dialog.SetButtonCheck(QVPngSettingsDlg::kNoneId, true);
    // The command measures the new choice before it returns, so the size text can be read on the
    // next line without waiting again.
    dialog.OnCommand(QVPngSettingsDlg::kNoneId, 0);
    stored = dialog.GetSizeText();
    dialog.SendCommand(kCommandCancel);
  };
  LRunLoop::Post(drive);
  EXPECT_FALSE(dialog.Run(nullptr));
  EXPECT_EQ(title, "PNG Conversion Settings");
  EXPECT_EQ(ok, "Compress");
  EXPECT_FALSE(interlacedOffered);
  // rfind from position 0 is a test for how the text starts. The figure itself is not compared, as
  // it depends on the encoder.
  EXPECT_EQ(lossless.rfind("Projected File Size: ", 0), 0u) << lossless;
  EXPECT_EQ(stored.rfind("Projected File Size: ", 0), 0u) << stored;
  EXPECT_NE(lossless, stored);  // stored rows are larger than deflated ones
  // "None" was chosen in the window, yet the record still has its default, because Cancel stores
  // nothing.
  EXPECT_TRUE(record.png.lossless);
}

TEST_F(FormatWindows, PnmTitlesThresholdRowAndPresets) {
  struct Case {
    int32_t format;
    bool compressMode;
    const char* title;
  } titles[] = {{kImageCodecPGM, true, "PGM Encoding Settings"},
                {kImageCodecPGM, false, "PGM Settings"},
                {kImageCodecPBM, true, "PBM Encoding Settings"}};
  for (const Case& c : titles) {
    LImageEncodeSettings record;
    // An image that was never created is enough here, since only the title is read before Cancel.
    const LImageBuffer none;
    QVPnmCompressDlg dialog(c.format, &record, true, &none, c.compressMode);
    std::string title;
    LRunLoop::Post([&] {
      title = Title(dialog);
      dialog.SendCommand(kCommandCancel);
    });
    dialog.Run(nullptr);
    EXPECT_EQ(title, c.title);
  }

  LImageBuffer image;
  Photo(&image);
  LImageEncodeSettings record;
  record.pnm.type = 3;
  record.pnm.threshold = 232;
  using P = QVPnmCompressDlg;
  QVPnmCompressDlg dialog(kImageCodecPNM, &record, true, &image, true);
  // Types 2 and 4 make no use of the threshold, so their slider is greyed; types 3 and 0 do. Type
  // 0 comes last so that OK stores it, which the final check on the record relies on.
  struct TypeCase {
    int type;
    bool sliderOn;
  } types[] = {{2, false}, {4, false}, {3, true}, {0, true}};
  std::vector<bool> sliderOn;
  int presetAt232 = -1, presetAt233 = -1, sliderAfterLow = -1;
  std::string binarySize, rgbSize;
  LRunLoop::Post([&] {
    presetAt232 = dialog.GetPullDownSelection(P::kPresetId);
    binarySize = dialog.GetSizeText();
    // 233 x 100 / 255 is 91.4, cut to 91. No preset has that value, so the list falls back to item
    // 0, while 232 still comes out as 90 and matches item 1.
    dialog.SetTrackBarPos(P::kSliderId, 233);
    dialog.OnCommand(P::kSliderCommand, 0);
    presetAt233 = dialog.GetPullDownSelection(P::kPresetId);
    dialog.SelectPullDownItem(P::kPresetId, 3);
    // Here the influence runs the other way: the preset moves the slider, to 127.
    dialog.OnCommand(P::kPresetCommand, 0);
    sliderAfterLow = dialog.GetTrackBarPos(P::kSliderId);
    for (const TypeCase& t : types) {
      dialog.SelectPullDownItem(P::kFormatId, t.type);
      dialog.OnCommand(P::kFormatCommand, 0);
      sliderOn.push_back(IsViewEnabled(dialog.FindControl(P::kSliderId)));
      if (t.type == 2) rgbSize = dialog.GetSizeText();
    }
    dialog.SendCommand(kCommandOK);
  });
  EXPECT_TRUE(dialog.Run(nullptr));
  EXPECT_EQ(presetAt232, 1);  // 232 x 100 / 255 = 90
  EXPECT_EQ(presetAt233, 0);
  EXPECT_EQ(sliderAfterLow, 127);
  for (size_t i = 0; i < std::size(types); ++i) EXPECT_EQ(sliderOn[i], types[i].sliderOn) << types[i].type;
  EXPECT_EQ(binarySize.rfind("Projected File Size: ", 0), 0u) << binarySize;
  EXPECT_NE(binarySize, rgbSize);  // plain RGB text is far larger than a bitmap
  EXPECT_EQ(record.pnm.type, 0);
  // The threshold set through the preset outlasts the visits to types 2 and 4, where the slider
  // was disabled.
  EXPECT_EQ(record.pnm.threshold, 127);
}

TEST_F(FormatWindows, DispatchOpensEachFormatsWindow) {
  struct Case {
    int32_t format;
    bool formatOptions;  // ShowFormatOptionsDialog, else ShowEncodeSettingsDialog
    const char* title;   // "" when nothing opens
  } cases[] = {
      {kImageCodecBMP, true, "BMP Encoding Settings"},   {kImageCodecICO, true, "ICO Encoding Settings"},
      {kImageCodecICNS, true, "ICNS Encoding Settings"}, {kImageCodecPPM, true, "PPM Settings"},
      {kImageCodecPNG, true, ""},                        {kImageCodecPNG, false, "PNG Encoding Settings"},
      {kImageCodecPGM, false, "PNM Encoding Settings"},  {kImageCodecBMP, false, "BMP Encoding Settings"},
      {kImageCodecTIFF, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << (c.formatOptions ? " options" : " encode"));
    std::string title;
    // The lambda is posted only where a window is expected. Otherwise it would stay queued and run
    // in a later case's loop, when the title it refers to is gone.
    if (*c.title) {
      LRunLoop::Post([&] {
        if (LWindow* w = boxtest::ModalBox()) {
          title = Title(*w);
          w->SendCommand(kCommandCancel);
        }
      });
    }
    LImageEncodeSettings settings;
    const bool result = c.formatOptions ? ShowFormatOptionsDialog(nullptr, c.format, &settings, nullptr, false)
                                        : ShowEncodeSettingsDialog(nullptr, c.format, &settings);
    // Where nothing opens the title stays empty, which matches the empty string in the table. The
    // table also shows PGM opening the window titled for PNM by the encode route.
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(result, !*c.title);  // Cancel answers false; no window answers true
  }
}

// The delay field works in seconds and the stored duration in milliseconds, so 0.5 is read back as
// 500. A delay of 0 is raised to 0.02 as soon as the field's command is handled.
TEST_F(FormatWindows, WebPWindowStoresItsFrameDelayRows) {
  QVImageMultiEncodeSettings multi;
  multi.webp.Init("WebPMultiOpt", "WEBP");
  using B = QVMultiFrameOptionsBlock;
  std::string animated, perFrame;
  bool delayEnabled = true;
  double corrected = 0;
  LRunLoop::Post([&] {
    LWindow* w = boxtest::ModalBox();
    ASSERT_NE(w, nullptr);
    animated = Text(*w, B::kAnimatedId);
    perFrame = Text(*w, B::kPerFrameId);
    // Read before the box is ticked: the delay field is disabled until a delay is asked for.
    delayEnabled = IsViewEnabled(w->FindControl(B::kDelayId));
    Click(*w, B::kSetDelayId, true);
    w->SetUpDownValue(B::kDelayId, 0);
    w->OnCommand(B::kDelayCommand, 0);
    corrected = w->GetUpDownValueDouble(B::kDelayId);
    w->SetUpDownValue(B::kDelayId, 0.5);
    w->SetTrackBarPos(QVQualityCompressDlg::kSliderId, 60);
    w->SendCommand(kCommandOK);
  });
  LImageEncodeSettings settings;
  EXPECT_TRUE(ShowFormatOptionsDialog(nullptr, kImageCodecWEBP, &settings, &multi, false));
  EXPECT_EQ(animated, "Multi-page WEBP (animated WEBP)");
  EXPECT_EQ(perFrame, "Multiple WEBP files");
  EXPECT_FALSE(delayEnabled);
  EXPECT_DOUBLE_EQ(corrected, 0.02);
  EXPECT_EQ(settings.webp.quality, 60);
  // A fresh object initialised with the same two names finds the values, so OK has put them in the
  // stored settings and not just in the object the window was given.
  MultiFrameOptions reread;
  reread.Init("WebPMultiOpt", "WEBP");
  EXPECT_TRUE(reread.setDuration);
  EXPECT_EQ(reread.frameDuration, 500);
}

// Stands in for the custom size question and answers with a size that the list already offers.
bool AskSixForty(LWindow*, int* width, int* height) {
  *width = 640, *height = 480;
  return true;
}
// Leaves both sizes alone, as a cancelled question does.
bool AskAndCancel(LWindow*, int*, int*) { return false; }

// A 4000 x 3000 canvas matches no fixed size, so it has a sixth item of its own, which a cancelled
// question leaves selected. The answer 640 x 480 equals the second fixed size, so that item is
// selected and the list has no custom item.
TEST_F(FormatWindows, Html5SizesCustomSizeAndPngSettings) {
  struct Case {
    QVHtml5ResolutionDlg::CustomSizeQuestion ask;
    std::vector<std::string> items;
    int selected;
    int width, height;
  } cases[] = {
      {AskAndCancel,
       {"320 x 240 - Very Low", "640 x 480 - Low", "1024 x 768 - Normal", "1280 x 960 - High",
        "1920 x 1440 - Very High", "4000 x 3000 - Custom"},
       5, 4000, 3000},
      {AskSixForty,
       {"320 x 240 - Very Low", "640 x 480 - Low", "1024 x 768 - Normal", "1280 x 960 - High",
        "1920 x 1440 - Very High"},
       1, 640, 480},
  };
  for (const Case& c : cases) {
    QVHtml5ResolutionDlg dialog(4000, 3000, c.ask);
    std::vector<std::string> items;
    int selected = -1;
    std::string ok, pngTitle;
    LRunLoop::Post([&] {
      ok = Text(dialog, kCommandOK);
      dialog.OnCommand(QVHtml5ResolutionDlg::kCustomId, 0);
      items = Items(dialog, QVHtml5ResolutionDlg::kSizeId);
      selected = dialog.GetPullDownSelection(QVHtml5ResolutionDlg::kSizeId);
      // Queued before the PNG window is opened, because the command that opens it blocks until
      // this inner lambda has closed it. Only then does the outer lambda press OK in the HTML5
      // window.
      LRunLoop::Post([&] {
        LWindow* png = boxtest::ModalBox();
        // If the PNG window did not open, the topmost modal window could be the HTML5 window
        // itself, and OK must not be sent there from here.
        if (png && png != &dialog) {
          pngTitle = Title(*png);
          png->SetButtonCheck(QVPngSettingsDlg::kPaletteId, true);
          png->SetButtonCheck(QVPngSettingsDlg::kLosslessId, false);
          png->SetButtonCheck(QVPngSettingsDlg::kNoneId, false);
          png->SendCommand(kCommandOK);
        }
      });
      dialog.OnCommand(QVHtml5ResolutionDlg::kCompressionId, 0);
      dialog.SendCommand(kCommandOK);
    });
    // Set before Run, during which the PNG window is opened, so that it appears with the three
    // radio buttons the lambda sets.
    Flags("QUORVANTAPngnewcompressiontxtv2on");
    EXPECT_TRUE(dialog.Run(nullptr));
    EXPECT_EQ(ok, "Save HTML5");
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(pngTitle, "PNG Encoding Settings");
    EXPECT_EQ(dialog.encodeSettings.png.paletteSize, 256u);
    EXPECT_EQ(dialog.width, c.width);
    EXPECT_EQ(dialog.height, c.height);
  }
}

// The two cases differ only in the flag, so the e-mail page between "Metadata" and "Other" can be
// put down to it alone.
TEST_F(FormatWindows, OptionsSheetOffersTheEmailPageWithItsFeature) {
  struct Case {
    const char* flag;
    std::vector<std::string> tabs;
  } cases[] = {{"DFWk", {"Overwrite", "DPI", "Background", "Metadata", "Email Settings", "Other"}},
               {"DFWw", {"Overwrite", "DPI", "Background", "Metadata", "Other"}}};
  for (const Case& c : cases) {
    Flags(c.flag);
    std::vector<std::string> tabs;
    LRunLoop::Post([&] {
      // The cast yields null if some other kind of window is on top, and the assertion then leaves
      // the lambda before the pointer is used.
      auto* sheet = dynamic_cast<LPropertySheet*>(boxtest::ModalBox());
      ASSERT_NE(sheet, nullptr);
      for (int i = 0; i < sheet->GetPageCount(); ++i) tabs.push_back(sheet->GetTabLabel(i));
      sheet->SendCommand(kCommandCancel);
    });
    ConversionOptions options;
    EXPECT_FALSE(ShowOptionsDialog(nullptr, &options, true, true, true, true, true, true));
    EXPECT_EQ(tabs, c.tabs) << c.flag;
  }
}

// Stands in for the colour chooser: it writes the new colour and answers true for a choice that
// was made.
bool ChooseTeal(LGuiColor* colour, AKView*) {
  *colour = ColourFromField(0x008080);
  return true;
}

TEST_F(FormatWindows, BackgroundSwatchShowsAndStoresTheColour) {
  ConversionOptions options;
  // Background 1 is the checker pattern, for which the swatch is disabled. Solid is stored as 0
  // and an image as 2, as the checks in this test and the next one show.
  options.background = 1;
  // Reversed, these bytes would read 0x0080FF, so a swap of channels on the way to the swatch
  // would be noticed.
  options.backgroundColor = 0xFF8000;
  LPropertySheet sheet;
  QVBackgroundOptionsPage page(&options);
  // The sheet holds this one page, so OK goes through the sheet's usual route without the other
  // option pages.
  sheet.AddPage(&page, LDialogGenData("Background", 652, 274, nullptr, false), nullptr);
  int32_t shown = -1;
  bool enabledWithChecker = true, enabledWithSolid = false;
  LRunLoop::Post([&] {
    shown = FieldFromColour(page.ColourSwatch().colour);
    enabledWithChecker = page.ColourSwatch().IsEnabled();
    // Cleared by hand because Click sets only the button it is given.
    page.SetButtonCheck(QVBackgroundOptionsPage::kCheckerId, false);
    Click(page, QVBackgroundOptionsPage::kSolidId, true);
    enabledWithSolid = page.ColourSwatch().IsEnabled();
    page.ColourSwatch().chooser = ChooseTeal;
    page.ColourSwatch().Choose();
    sheet.SendCommand(kCommandOK);
  });
  EXPECT_TRUE(sheet.DoModal(nullptr, "Quorvanta Settings", 0));
  EXPECT_EQ(shown, 0xFF8000);
  EXPECT_FALSE(enabledWithChecker);
  EXPECT_TRUE(enabledWithSolid);
  EXPECT_EQ(options.background, 0);
  EXPECT_EQ(options.backgroundColor, 0x008080);
}

// "..." beside the background image's field chooses the file: the chooser opens in the folder
// chosen from last (the Pictures folder at first), and the page accepts the file it puts there.
TEST_F(FormatWindows, BackgroundImageButtonChoosesTheFileInTheFolderChosenFromLast) {
  // The desktop's Pictures folder, named in the private configuration the fixture points at.
  FILE* dirs = fopen((home.config() + "/user-dirs.dirs").c_str(), "w");
  ASSERT_NE(dirs, nullptr);
  fprintf(dirs, "XDG_PICTURES_DIR=\"%s\"\n", dir.file("pictures").c_str());
  // Closed before the window opens, so the buffered line is on disk when the Pictures folder is
  // looked up.
  fclose(dirs);
  const std::string picture = dir.file("backdrop.png");
  FILE* f = fopen(picture.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The file stays empty; it only has to exist, as its content plays no part in what is checked.
  fclose(f);
  ConversionOptions options;
  options.background = 1;
  std::vector<std::string> openedIn;
  std::string shown, browseName;
  bool enabled = false;
  LPropertySheet sheet;
  QVBackgroundOptionsPage page(&options);
  sheet.AddPage(&page, LDialogGenData("Background", 652, 274, nullptr, false), nullptr);
  page.chooseFile = [&](const std::string& folder) {
    openedIn.push_back(folder);
    // The folder has been recorded by now, so the first call sees a size of 1 and returns the
    // picture. Later calls return an empty path, which means cancelled.
    return openedIn.size() == 1 ? picture : std::string();  // then cancelled
  };
  LRunLoop::Post([&] {
    page.SetButtonCheck(QVBackgroundOptionsPage::kCheckerId, false);
    Click(page, QVBackgroundOptionsPage::kImageId, true);
    enabled = page.FindControl(QVBackgroundOptionsPage::kBrowseId)->IsEnabled();
    page.OnCommand(QVBackgroundOptionsPage::kBrowseId, 0);
    // The second press shows that the chooser now starts in the folder of the picture just
    // accepted, and its empty answer must not disturb the path field, which is read afterwards.
    page.OnCommand(QVBackgroundOptionsPage::kBrowseId, 0);
    page.GetControlTextLong(QVBackgroundOptionsPage::kPathId, &shown);
    AKAccessibleInfo info;
    if (AKDescribeAccessible({page.FindControl(QVBackgroundOptionsPage::kBrowseId)}, &info)) browseName = info.name;
    sheet.SendCommand(kCommandOK);
  });
  EXPECT_TRUE(sheet.DoModal(nullptr, "Quorvanta Settings", 0));
  EXPECT_TRUE(enabled);
  // Stops the test if the count is wrong, since the next lines index both entries.
  ASSERT_EQ(openedIn.size(), 2u);
  EXPECT_EQ(openedIn[0], dir.file("pictures"));
  EXPECT_EQ(openedIn[1], dir.path());
  EXPECT_EQ(shown, picture) << "a cancelled chooser leaves the field as it was";
  EXPECT_EQ(options.background, 2);
  EXPECT_EQ(options.backgroundImagePath, picture);
  // Its "..." is named for a screen reader in words.
  EXPECT_EQ(browseName, "Choose the background image file");
}

}  // namespace
