// The two watermark panels. Watermark Text: the text (at most 49 bytes of UTF-8), its font and
// style, its size in pixels or percent, opacity, anchor cell and offsets, background box and
// outline, and rotation. Watermark Image: the file (loaded at once behind a progress window into
// the preview's watermark image, fitted to the screen; huge or damaged files are refused), its
// size, opacity, resampling, anchor cell, offsets and rotation.
#pragma once

#include <functional>
#include <string>

#include "app/settings/QVColourSwatch.h"
#include "app/effects_dialog/QVEffectSettingsPanel.h"
#include "base/settings/LTypedSettings.h"

class LImageBuffer;

// The rotate buttons' step: (angle + delta) mod 360 rounded up to a multiple of 90.
int RotateWatermarkStep(double angle, int delta);

// What both watermark panels have, each at its own ids and fields: the Enable box, the anchor
// grid with its offsets, the rotation row and Reset, the commands they give, and which controls
// follow Enable.
class QVWatermarkPanel : public QVEffectSettingsPanel {
 public:
  // The Alignment group is firstAlign - 1, each offset's label its id - 1, the rotation's label
  // rotateCw - 1; Enable turns the controls firstOwn..lastOwn on and off.
  struct Ids {
    int enable, firstAlign, offsetX, offsetY, rotateCw, rotateCcw, rotate, reset, firstOwn, lastOwn;
  };
  // The panel's option fields and its opacity's setting and slider.
  struct Fields {
    bool& enabled;
    int32_t &alignment, &offsetX, &offsetY;
    double& rotate;
    int32_t& opacity;
    const LIntSetting& opacityKey;
    int opacityId;
  };

  void UpdateControls() override;
  void OnCommand(int command, int code) override;

  bool rotationShown;

 protected:
  QVWatermarkPanel(int headerId, const char* title, EffectsOptions* options,
                   QVCropTrackerControl* preview, const char* collapsedKey, const Ids& ids);
  virtual Fields Own() = 0;
  // The panel's own commands: true when the command was one; changed tells whether a value moved.
  virtual bool OnOwnCommand(int command, bool& changed) = 0;
  // What ticking or unticking Enable does besides storing it.
  virtual void OnEnableChanged() {}
  // The panel's own controls whose state depends on more than Enable.
  virtual void UpdateOwnControls(bool /*on*/) {}

  void CreateAlignmentControls();
  void CreateRotationAndReset();
  void ShowPlacement();
  // The rotation row, its second button cwX from the row's start.
  void AddRotationRow(LControlTable& table, int width, int cwX);
  void AddAlignmentGroup(LControlTable& table, int width);

  Ids ids;
};

class QVEffectsWatermarkTextPanel : public QVWatermarkPanel, public QVEffectPanelPreview::Owner {
 public:
  enum : int {
    kEnableId = 1438,
    kTextId = 1439,
    kTextCommand = 1440,
    kFontId = 1441,
    kBoldId = 1442,
    kItalicId = 1443,
    kUnderlineId = 1444,
    kDimensionId = 1447,
    kPixelsId = 1448,
    kPercentId = 1449,
    kPixelSizeId = 1450,
    kPercentSizeId = 1452,
    kOpacityId = 1454,
    kFirstAlignId = 1456,
    kOffsetXId = 1466,
    kOffsetYId = 1469,
    kBackgroundId = 1474,
    kOutlineId = 1475,
    kTextColourId = 1473,
    kBackgroundColourId = 1476,
    kOutlineColourId = 1477,
    kRotateCwId = 1479,
    kRotateCcwId = 1480,
    kRotateId = 1481,
    kResetId = 1483,
    kTextLabelId = 1537,
    kFontLabelId = 1538,
  };
  QVEffectsWatermarkTextPanel(EffectsOptions* options, QVCropTrackerControl* preview);

  void CreateControls() override;
  void LayoutBody(int x, int y, int width, int height) override;
  void ResetToDefaults() override;
  void ShowValues() override;
  void DetachControls() override;
  void OnColourChanged(QVEffectPanelPreview* swatch) override;

  QVEffectPanelPreview textColour, backgroundColour, outlineColour;
  int suggestedPixelSize = 10;
  bool suggestedSizeApplied = false;

 protected:
  Fields Own() override;
  bool OnOwnCommand(int command, bool& changed) override;
  void OnEnableChanged() override;
  void UpdateOwnControls(bool on) override;
};

class QVEffectsWatermarkImagePanel : public QVWatermarkPanel {
 public:
  enum : int {
    kEnableId = 1485, kPathId = 1486, kBrowseId = 1487, kSizeId = 1489, kOpacityId = 1491,
    kFilterId = 1493, kFirstAlignId = 1495, kOffsetXId = 1505, kOffsetYId = 1508,
    kRotateCwId = 1511, kRotateCcwId = 1512, kRotateId = 1513, kResetId = 1515,
  };
  QVEffectsWatermarkImagePanel(EffectsOptions* options, QVCropTrackerControl* preview);

  void CreateControls() override;
  void LayoutBody(int x, int y, int width, int height) override;
  void ResetToDefaults() override;
  void ShowValues() override;

  // Loads the file into the preview's watermark image; false after telling the user why not.
  bool LoadWatermarkImage(const std::string& path);

  // Replaced by tests: the file chooser's answer (empty: cancelled), the load, the messages.
  std::function<std::string()> chooseFile;
  std::function<int(const std::string&, LImageBuffer&)> loadImage;
  std::function<void(const char*)> showMessage;
  int screenWidth = 0, screenHeight = 0;  // 0: the main screen's

 protected:
  Fields Own() override;
  bool OnOwnCommand(int command, bool& changed) override;
  void OnEnableChanged() override;

 private:
  void Tell(const char* text);
  void ShowPath();
};

// Pixels above which a watermark image is refused.
constexpr uint64_t kMaxWatermarkPixels = 550000000;
