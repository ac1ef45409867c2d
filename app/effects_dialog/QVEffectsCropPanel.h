// The Crop panel: the aspect ratio (none, free, the source's own, square or a print format), the
// orientation of a locked ratio, the unit of the shown size (pixels, or inches, cm and mm at 300
// dpi), the crop width and height, the ratio lock and the anchor cell. Sizes are stored in pixels
// of the picture after resize and rotation; the crop rectangle dragged on the preview reaches
// the panel through OnCropRectChanged.
#pragma once

#include "app/effects_dialog/QVEffectSettingsPanel.h"

// The print formats of the aspect list (items 4 to 12) and their ratios.
constexpr int kCropPrintFormatCount = 9;
float CropPrintFormatRatio(int format);
// Equal within 2^-23; a ratio matches a format by it or its reciprocal.
bool CropRatiosEqual(float a, float b);

class QVEffectsCropPanel : public QVEffectSettingsPanel {
 public:
  enum : int {
    kAspectListId = 1518, kAspectCommand = 1519, kPortraitId = 1521, kLandscapeId = 1522,
    kUnitsId = 1524, kUnitsCommand = 1525, kWidthId = 1527, kWidthCommand = 1529,
    kHeightId = 1531, kHeightCommand = 1533, kLockId = 1534, kFirstAnchorId = 1536,
    kResetId = 1545,
  };
  QVEffectsCropPanel(EffectsOptions* options, QVCropTrackerControl* preview);

  void CreateControls() override;
  void LayoutBody(int x, int y, int width, int height) override;
  void ResetToDefaults() override;
  void ShowValues() override;
  void UpdateControls() override;
  void OnCommand(int command, int code) override;

  void OnCropRectChanged();
  int AspectRatioToIndex() const;
  void RefreshSizeInputs();
  bool ValidateSizeInput(int inputId, double previous);

  // The picture's size after resize and rotation (0 x 0 without a source).
  void PictureSize(int* W, int* H);

 private:
  bool UnitCheck();
  bool AspectChanged();
  bool OrientationChanged(int radio);
  bool WidthChanged();
  bool HeightChanged();
  bool LockToggled();
  void ShowSize(int id, int pixels);
  void PressAnchor(int anchor);
};
