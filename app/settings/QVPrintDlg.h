// The print window: the page preview on the left, where the picture group is moved and resized
// with the mouse, and the paper options on the right; "Print" hands the layout to the desktop's
// print operation.
#pragma once

#include <string>
#include <vector>

#include "app/settings/QVPrintLayout.h"
#include "gui/framework/LDialog.h"
#include "gui/framework/LPaintControl.h"

class LImageBuffer;
class QVPrintDlg;

class QVPrintPreviewControl : public LCustomPaintControl {
 public:
  explicit QVPrintPreviewControl(QVPrintDlg* owner) : owner_(owner) {}
  void OnPaint(LPaintContext* context) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;

  const LImageBuffer* image = nullptr;
  int handle = 5;
  bool hover = false;

 private:
  QVPreviewGeometry Geometry() const;
  QVPrintDlg* owner_;
  double lastX_ = 0, lastY_ = 0;
};

class QVPrintDlg : public LDialog {
 public:
  enum : int {
    kPreviewId = 1801, kPaperGroupId, kCategoryLabelId, kCategoryId, kSizeLabelId, kSizeId,
    kUnitsLabelId, kUnitsId, kOrientationLabelId, kPortraitId, kLandscapeId = 1811, kMarginLabelId,
    kMarginId, kLayoutGroupId = 1815, kLayoutListId, kPositionGroupId = 1819, kCenterId,
    kTopLabelId, kTopId, kLeftLabelId = 1824, kLeftId, kSizeGroupId = 1827, kFitId, kWidthLabelId,
    kWidthId, kHeightLabelId = 1832, kHeightId, kPreviousId = 1835, kNextId, kSeparatorId = 1838,
    kColumnScrollId,
    kCategoryCommand = 0x70636174, kSizeCommand = 0x7073697A, kUnitsCommand = 0x70756E69,
    kFieldCommand = 0x70666C64, kLayoutCommand = 0x706C6179, kColumnScrollCommand = 0x7073636C,
  };

  // images: the caller's pictures (all valid, at least one); several print one to a page.
  QVPrintDlg(const LImageBuffer* images, int count, bool multiImage, float dpi);

  int Run(AKView* parentView);
  // Writes a PDF file instead of showing the print panel (tests and screenshots).
  std::string exportPath;

  void OnInitDialog() override;
  void OnDestroy() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void OnHelp() override;
  void OnSize(int x, int y, int width, int height) override;

  void OnPreviewProposal(const QVPrintLayout& proposal);
  void OnPanelProposal(const QVPrintLayout& proposal);
  const QVPrintLayout& Layout() const { return layout_; }
  int ShownImage() const { return shown_; }

 private:
  // The "1x", "2x", "4x" icons of the layout list, their copies per page as item data.
  void FillLayoutList();
  int LayoutIconSide() const;
  bool fillingLayouts_ = false;
  int columnOffset_ = 0;  // how far the right column is scrolled, in pixels
  void FillSizes(bool keepSelection);
  void ApplyPaperSize();
  void ApplyUnits();
  void RefreshFields();
  void SyncChecks();
  void AfterLayout();
  void StoreSettings(bool withFit);
  double ShownValue(int id) const;

  const LImageBuffer* images_;
  int count_;
  bool multiImage_;
  int shown_ = 0;
  QVPrintLayout layout_;
  // The stored paper (or the locale's where none is stored), read once as the window is made.
  QVPaperChoice paper_{3, 2};
  QVPrintLayoutContext context_;
  QVPrintPreviewControl preview_;
  bool refreshing_ = false;
};

// The print window for pictures already loaded; true when a print job finished.
bool RunPrintDialog(AKView* parentView, const LImageBuffer* images, int count, bool multiImage,
                    float dpi = 300);
// The same for files: each is decoded first; files that cannot be read are left out. False when
// none could be read or the window was cancelled.
bool RunPrintDialog(AKView* parentView, const std::vector<std::string>& paths, float dpi = 300);
