// The Color Curves panel and its curve editor. The editor draws the source's histogram behind a
// grid, the curve and its points; a click adds a point (or picks the one within 10 pixels), a drag
// moves it between its neighbours, a right click or forward delete removes it while more than two
// are left. The editor works on a copy of the channel's curve; the panel stores it into the
// settings when a drag ends or a point goes.
#pragma once

#include <vector>

#include "app/effects_dialog/QVEffectSettingsPanel.h"
#include "gui/framework/LPaintControl.h"
#include "image/filters/CurveApply.h"
#include "image/model/LImageBuffer.h"

// Four histograms of 256 counts over every pixel: the average (R + G + B) / 3, red, green, blue.
bool CountHistograms(const LImageBuffer& image, std::vector<int>& average, std::vector<int>& red,
                     std::vector<int>& green, std::vector<int>& blue);

class QVCurveEditControl : public LCustomPaintControl {
 public:
  class Owner {
   public:
    virtual ~Owner() = default;
    virtual void OnCurveChanged() = 0;
  };

  QVCurveEditControl();

  void SetHistograms(const std::vector<int>& average, const std::vector<int>& red,
                     const std::vector<int>& green, const std::vector<int>& blue);
  void SetCurve(const LCurveSettings& curve);
  int HitTest(int a, int b) const;  // index of the point, -1 for none
  void ComputeDragLimits();
  bool DeletePoint(LCurvePoint* point);
  LCurvePoint* PointAt(int index) const;

  void OnLButtonDown(int a, int b) override;
  void OnMouseMove(int a, int b) override;
  void OnLButtonUp(int a, int b) override;
  void OnRButtonUp(int a, int b) override;
  bool OnKeyDown(LKey key) override;
  void OnPaint(LPaintContext* context) override;

  // Size used when no view is attached (tests).
  int Width() const { return width > 0 ? width : 255; }
  int Height() const { return height > 0 ? height : 255; }

  LImageBuffer histogramImage;
  LCurveSettings curve;
  LCurvePoint* selected = nullptr;
  bool dragging = false;
  int dragMinX = 0, dragMaxX = 255;
  std::vector<int> histograms[4];
  bool histogramChanged = false;
  Owner* owner = nullptr;
  bool dark = false;

 private:
  void RenderHistogram();
};

class QVEffectsColorCurvesPanel : public QVEffectSettingsPanel, public QVCurveEditControl::Owner {
 public:
  enum : int {
    kEnableId = 1343, kChannelId = 1345, kEditorId = 1346, kResetCurveId = 1347,
    kResetEffectId = 1348, kResetId = 1349,
  };
  QVEffectsColorCurvesPanel(EffectsOptions* options, QVCropTrackerControl* preview);

  void CreateControls() override;
  void LayoutBody(int x, int y, int width, int height) override;
  void DetachControls() override;
  void ResetToDefaults() override;
  void ShowValues() override;
  void UpdateControls() override;
  void OnCommand(int command, int code) override;
  void OnCurveChanged() override;
  void LoadChannelCurve(int channel);

  QVCurveEditControl editor;
};
