// The settings windows over the headless host: the quality window's presets, projected size and
// record handling.
#include <gtest/gtest.h>

#include "app/settings/QVQualityCompressDlg.h"
#include "base/settings/LSettings.h"
#include "codecs/LImageCodec.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "platform/LRunLoop.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"

namespace {

class SettingsDialogs : public wintest::SettingsWindowTest {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    // Presets on, as most installations have them.
    SetSettingString("Software", "SVar", "QUORVANTAQualitypdlon");
  }
  void TearDown() override {
    unsetenv("XDG_CACHE_HOME");
    SettingsWindowTest::TearDown();
  }
  std::string LabelText(LWindow& w, int id) {
    char text[260] = {};
    w.GetControlText(id, text);
    return text;
  }
};

void Gradient(LImageBuffer* image) {
  ASSERT_TRUE(image->Create(320, 240, PixelFormatBGRA32));
  uint8_t* p = image->GetWritablePixels();
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t* px = p + uint64_t(y) * image->GetStride() + 4 * x;
      px[0] = uint8_t(x), px[1] = uint8_t(y), px[2] = uint8_t((x * y) >> 6), px[3] = 255;
    }
  }
}

TEST_F(SettingsDialogs, JpegSliderSelectsPresetsAndCancelKeepsTheRecord) {
  LImageBuffer image;
  Gradient(&image);
  LImageEncodeSettings record;
  record.jpeg.quality = 100;
  using D = QVQualityCompressDlg;
  QVQualityCompressDlg dialog(*FindQualityFormat(kImageCodecJPEG), &image, &record, true);
  int presetAt71 = -1, presetAt30 = -1, sliderAfterMedium = -1;
  std::string sizeAt100, sizeAt30, okCaption;
  LRunLoop::Post([&] {
    okCaption = LabelText(dialog, kCommandOK);
    sizeAt100 = dialog.GetSizeText();
    dialog.SetTrackBarPos(D::kSliderId, 71);
    dialog.OnCommand(D::kSliderCommand, 0);
    presetAt71 = dialog.GetPullDownSelection(D::kPresetId);
    dialog.SetTrackBarPos(D::kSliderId, 30);
    dialog.OnCommand(D::kSliderCommand, 0);
    presetAt30 = dialog.GetPullDownSelection(D::kPresetId);
    sizeAt30 = LabelText(dialog, D::kSizeLabelId);
    dialog.SelectPullDownItem(D::kPresetId, 2);
    dialog.OnCommand(D::kPresetCommand, 0);
    sliderAfterMedium = dialog.GetTrackBarPos(D::kSliderId);
    dialog.SendCommand(kCommandCancel);
  });
  EXPECT_FALSE(dialog.Run(nullptr));
  EXPECT_EQ(okCaption, "Compress");
  EXPECT_EQ(presetAt71, 1);
  EXPECT_EQ(presetAt30, 4);
  EXPECT_EQ(sliderAfterMedium, 70);
  EXPECT_EQ(sizeAt100.rfind("Projected File Size: ", 0), 0u) << sizeAt100;
  EXPECT_EQ(sizeAt30.rfind("Projected File Size: ", 0), 0u) << sizeAt30;
  EXPECT_NE(sizeAt30, sizeAt100);
  EXPECT_EQ(record.jpeg.quality, 100);  // estimates ran, the record stayed

  QVQualityCompressDlg again(*FindQualityFormat(kImageCodecJPEG), &image, &record, false);
  LRunLoop::Post([&] {
    okCaption = LabelText(again, kCommandOK);
    again.SetTrackBarPos(D::kSliderId, 71);
    again.OnCommand(D::kSliderCommand, 0);
    again.SendCommand(kCommandOK);
  });
  EXPECT_TRUE(again.Run(nullptr));
  EXPECT_EQ(okCaption, "Save");
  EXPECT_EQ(record.jpeg.quality, 71);
}

TEST_F(SettingsDialogs, WithoutAPictureThereIsNoSizeAndLosslessDisablesTheQuality) {
  LImageEncodeSettings record;
  record.jpeg2000.mode = 1;
  record.jpeg2000.quality = 55;
  LImageBuffer none;
  using D = QVQualityCompressDlg;
  QVQualityCompressDlg dialog(*FindQualityFormat(kImageCodecJPEG2000), &none, &record, false);
  bool sizeRow = true, sliderEnabled = true;
  LRunLoop::Post([&] {
    sizeRow = dialog.FindControl(D::kSizeLabelId) != nullptr;
    dialog.SetButtonCheck(D::kLosslessId, true);
    dialog.SetButtonCheck(D::kLossyId, false);
    dialog.OnCommand(D::kLosslessId, 0);
    sliderEnabled = IsViewEnabled(dialog.FindControl(D::kSliderId));
    dialog.SendCommand(kCommandOK);
  });
  EXPECT_TRUE(dialog.Run(nullptr));
  EXPECT_FALSE(sizeRow);
  EXPECT_FALSE(sliderEnabled);
  EXPECT_EQ(record.jpeg2000.mode, 0);
  EXPECT_EQ(record.jpeg2000.quality, 55);  // lossless keeps the old quality
}

TEST_F(SettingsDialogs, WebPEstimateOfAnOversizedPictureFailsOnceAndStops) {
  LImageBuffer wide(LImageFormat(PixelFormatBGRA32, 10001, 200), false);
  ASSERT_TRUE(wide.EnsurePixelStore());
  LImageEncodeSettings record;
  using D = QVQualityCompressDlg;
  QVQualityCompressDlg dialog(*FindQualityFormat(kImageCodecWEBP), &wide, &record, true);
  bool disabled = false;
  std::string boxText;
  int boxes = 0;
  // The failure box of the first estimate comes up while the window opens: read and dismiss it.
  LRunLoop::Post([&] {
    if (LWindow* box = boxtest::ModalBox(); box && box != &dialog) {
      ++boxes;
      boxtest::ClickButtonLater("OK");
    }
    LRunLoop::Post([&] {
      disabled = dialog.EstimatesDisabled();
      dialog.SetTrackBarPos(D::kSliderId, 40);
      dialog.OnCommand(D::kSliderCommand, 0);  // a second box would block here
      dialog.SendCommand(kCommandCancel);
    });
  });
  dialog.Run(nullptr);
  EXPECT_TRUE(disabled);
  EXPECT_EQ(boxes, 1);
}

}  // namespace
