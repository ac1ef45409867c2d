/*
 * Runs the modal print window: it shows a page preview, collects paper and picture choices, and
 * prints the pictures. One layout record, kept in inches, is the shared state. Controls and mouse
 * drags each copy it, change the copy and hand it over as a proposal; the layout functions update
 * the record, then the fields, check boxes and preview are refreshed from it. Two flags stop such
 * refreshes from coming back as new proposals. Choices are read from the settings when the window
 * opens and written on Print and on closing. The caller's pictures are only pointed to, so they
 * must outlive the window.
 */
#include "app/settings/QVPrintDlg.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVPrintJob.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageFileIO.h"
#include "graphics/LGuiCocoaImage.h"
#include "graphics/LGuiColor.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LIconList.h"
#include "gui/framework/LInterfaceResources.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/layout/LControlTable.h"
#include "gui/layout/LMovedControlCell.h"
#include "gui/windows/LMessageBox.h"
#include "image/model/LImageBuffer.h"
#include "platform/appkit/AKScreen.h"

namespace {

constexpr int kPanelWidth = 330;  // points

// A sheet of paper with one, two or four pictures on it, for the layout list.
LGuiCocoaImage PrintLayoutIcon(int copies, int side) {
  // The paper is 0.9 of the icon's height and 0.74 as wide as it is high: side 40 gives a sheet of
  // 26.6 by 36, centred.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(surface);
  const double h = side * 0.9, w = h * 0.74, x = (side - w) / 2, y = (side - h) / 2;
  const double line = std::max(1.0, side / 40.0);
  // A stroke straddles its path, so the path is pulled in by half the line width to keep the
  // outline inside the sheet.
  cairo_rectangle(cr, x + line / 2, y + line / 2, w - line, h - line);
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.98);
  // The path is preserved so that the stroke below outlines this same rectangle; a plain fill
  // would clear it.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.55, 0.58, 0.62);
  cairo_set_line_width(cr, line);
  cairo_stroke(cr);
  // One copy gives a 1 by 1 grid, two copies stand one above the other, and four make 2 by 2.
  const int columns = copies == 4 ? 2 : 1, rows = copies == 1 ? 1 : 2;
  const double pad = w * 0.12, cellW = (w - 2 * pad) / columns, cellH = (h - 2 * pad) / rows;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const double inset = std::max(1.0, side / 24.0);
      cairo_rectangle(cr, x + pad + c * cellW + inset, y + pad + r * cellH + inset, cellW - 2 * inset,
                      cellH - 2 * inset);
      cairo_set_source_rgb(cr, 0.29, 0.56, 0.85);
      cairo_fill(cr);
    }
  }
  cairo_destroy(cr);
  LGuiCocoaImage image;
  image.SetSurface(surface);
  // Cairo surfaces are reference counted: this drops the reference taken at creation, and must
  // come after the surface is handed to the image.
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace

// ---- preview

QVPreviewGeometry QVPrintPreviewControl::Geometry() const {
  // Worked out afresh at each call, so painting and mouse handling agree on where the page lies
  // even after a resize or a change of paper.
  return ComputePreviewGeometry(owner_->Layout(), width, height);
}

// Paints back to front: background, paper, size labels, margin marks, pictures, then the hover
// frame. Each early return leaves what is already painted, so a missing picture still shows an
// empty page.
void QVPrintPreviewControl::OnPaint(LPaintContext* c) {
  const QVPrintLayout& l = owner_->Layout();
  const QVPreviewGeometry g = Geometry();
  // Under the desktop's theme the paper lies on the window's background, outlined.
  const bool themed = AKGetThemePainter() != nullptr;
  LGuiSolidBrush grey(ThemeColorOr(&AKThemeColors::windowBackground, MakeGuiColorAlpha(128, 128, 128)));
  LGuiSolidBrush white(MakeGuiColor(255, 255, 255));
  c->FillRect(&grey, 0, 0, float(width), float(height));
  // Written as a negated comparison so that a NaN scale stops here too, not just zero or a
  // negative one.
  if (!(g.ppi > 0)) return;
  c->FillRect(&white, float(g.pageLeft), float(g.pageTop), float(g.pageWidth), float(g.pageHeight));
  if (themed) {
    const LGuiColor line = ThemeColorOr(&AKThemeColors::border, MakeGuiColorAlpha(128, 128, 128));
    // Moved half a pixel out and made one pixel larger, so the one-pixel outline lies just outside
    // the paper and does not cover its edge.
    c->StrokeRectWithColor(&line, float(g.pageLeft) - 0.5f, float(g.pageTop) - 0.5f, float(g.pageWidth) + 1,
                           float(g.pageHeight) + 1, 1.0f);
  }
  // The paper's size in the display unit above and left of the page.
  const double f = UnitFactorFromInches(l.units);
  const std::string w = FormatPaperNumber(l.paperWidth * f) + " " + UnitAbbreviation(l.units);
  const std::string h = FormatPaperNumber(l.paperHeight * f) + " " + UnitAbbreviation(l.units);
  // The width label is centred in a strip this high above the page; the smaller of the two outer
  // spaces keeps it close to the paper.
  const int band = std::min(g.pageTop, g.pageLeft);
  // The control paints in device pixels: the label font grows with the screen's scale.
  LFontDescription font;
  font.SetFaceName("Sans");
  font.size = float(12 * 1.2 * owner_->GetBackingScaleFactor());
  c->SetFont(font);
  LGuiColorAlpha textColour = ThemeColorOr(&AKThemeColors::windowText, MakeGuiColorAlpha(255, 255, 255));
  LDrawTextFormat centred;
  centred.horizontalAlignment = 1;
  centred.verticalAlignment = 1;
  c->DrawTextInRect(w.c_str(), LTextBox{float(g.pageLeft), float(g.pageTop - band),
                                        float(g.pageLeft + g.pageWidth), float(g.pageTop)},
                    &centred, &textColour);
  c->DrawTextInRect(h.c_str(), LTextBox{0, float(g.pageTop), float(g.pageLeft), float(g.pageTop + g.pageHeight)},
                    &centred, &textColour);
  // Margin corners in light grey.
  const LGuiColor marks = MakeGuiColor(192, 192, 192);
  const float mp = float(std::round(l.margin * g.ppi));
  const float x0 = g.pageLeft + mp, x1 = g.pageLeft + g.pageWidth - mp;
  const float y0 = g.pageTop + mp, y1 = g.pageTop + g.pageHeight - mp;
  for (float x : {x0, x1}) {
    for (float y : {y0, y1}) {
      // The signs point outwards from the page's middle. At the left margin sx is -1, so the mark
      // runs from 5 pixels outside the margin to 10 inside it, and the right side mirrors this.
      const float sx = x == x0 ? -1.f : 1.f, sy = y == y0 ? -1.f : 1.f;
      c->DrawLineWithColor(&marks, x + 5 * sx, y, x - 10 * sx, y, 1);
      c->DrawLineWithColor(&marks, x, y + 5 * sy, x, y - 10 * sy, 1);
    }
  }
  if (!image || !image->IsValid()) return;
  const float ix = float(l.left * g.ppi + g.pageLeft), iy = float(l.top * g.ppi + g.pageTop);
  const float iw = float(std::round(l.imageWidth * g.ppi)), ih = float(std::round(l.imageHeight * g.ppi));
  // A picture that rounds to less than one pixel either way is not drawn, nor is its hover frame.
  if (iw < 1 || ih < 1) return;
  // The step from one copy to the next includes the gap: a 4 inch picture with a 0.25 inch gap at
  // 50 pixels per inch steps 212.5 pixels.
  const float dx = float((l.imageWidth + l.gap) * g.ppi), dy = float((l.imageHeight + l.gap) * g.ppi);
  std::vector<std::pair<float, float>> at = {{ix, iy}};
  // The first copy is already in the list, so this adds three more for four copies, or one for
  // two, placed beside or below it as the layout decides.
  if (l.copiesPerPage == 4) at.insert(at.end(), {{ix + dx, iy}, {ix, iy + dy}, {ix + dx, iy + dy}});
  else if (l.copiesPerPage == 2) at.push_back(IsTwoAcross(l) ? std::pair{ix + dx, iy} : std::pair{ix, iy + dy});
  for (auto [x, y] : at) c->DrawImageBuffer(image, x, y, iw, ih, 1.0f);
  if (!hover) return;
  const float gw = float(GroupWidth(l) * g.ppi), gh = float(GroupHeight(l) * g.ppi);
  const LGuiColor black = MakeGuiColor(0, 0, 0), whiteLine = MakeGuiColor(255, 255, 255);
  // The thin white line on top of the thick black one leaves a white frame with black edges,
  // visible on both light and dark pictures.
  c->StrokeRectWithColor(&black, ix, iy, gw, gh, 3);
  c->StrokeRectWithColor(&whiteLine, ix, iy, gw, gh, 1);
  LGuiSolidBrush blackBrush(black);
  for (float x : {ix, ix + gw}) {
    for (float y : {iy, iy + gh}) {
      // Grips are cut to whole pixels for sharp edges: a 7 pixel black square under a 5 pixel
      // white one leaves a one-pixel black border.
      c->FillRect(&blackBrush, std::trunc(x) - 3, std::trunc(y) - 3, 7, 7);
      c->FillRect(&white, std::trunc(x) - 2, std::trunc(y) - 2, 5, 5);
    }
  }
}

void QVPrintPreviewControl::OnMouseEnter() {
  hover = true;
  Invalidate();
}

void QVPrintPreviewControl::OnMouseLeave() {
  // 5 means that nothing is being dragged. Leaving the control ends a drag, so coming back without
  // the button cannot go on moving the picture.
  handle = 5;
  hover = false;
  Invalidate();
}

void QVPrintPreviewControl::OnLButtonDown(int x, int y) {
  // The hit test also records the starting point in lastX_ and lastY_, which the drag steps in
  // OnMouseMove continue from.
  handle = PreviewHitTest(owner_->Layout(), Geometry(), x, y, &lastX_, &lastY_);
}

void QVPrintPreviewControl::OnLButtonUp(int, int) { handle = 5; }

void QVPrintPreviewControl::OnMouseMove(int x, int y) {
  const QVPreviewGeometry g = Geometry();
  // During a drag the grabbed handle stays in charge even when the pointer slips off it. The idle
  // hit test is not given lastX_ and lastY_, so hovering cannot disturb them.
  const int hit = handle == 5 ? PreviewHitTest(owner_->Layout(), g, x, y) : handle;
  if (hit == 0 || hit == 3) SetSizeNWSECursor();
  else if (hit == 1 || hit == 2) SetSizeNESWCursor();
  else if (hit == 4) SetMoveCursor();
  else SetArrowCursor();
  if (handle == 5) return;
  QVPrintLayout proposal;
  // A move that yields no proposal changes nothing. Otherwise the dialog settles the new layout,
  // and it may end the drag by setting the handle back to 5.
  if (PreviewDragProposal(owner_->Layout(), g, handle, x, y, &lastX_, &lastY_, &proposal)) {
    owner_->OnPreviewProposal(proposal);
  }
}

// ---- dialog

QVPrintDlg::QVPrintDlg(const LImageBuffer* images, int count, bool multiImage, float dpi)
    : images_(images), count_(count), multiImage_(multiImage), preview_(this) {
  layout_.dpi = dpi;
  // Read once: the stored choice, or the locale's paper where none is stored.
  paper_ = StoredPaperChoice();
  QVPaperSize paper{};
  GetPrintPaperSize(paper_.category, paper_.size, &paper);
  // Paper sizes come in millimetres and the layout works in inches: 210 by 297 mm becomes about
  // 8.27 by 11.69.
  layout_.paperWidth = paper.widthMm / 25.4f;
  layout_.paperHeight = paper.heightMm / 25.4f;
  const double margin = ReadSetting(PrintingKeys::kMargin);
  // A stored margin that is infinite or not a number becomes 0.25 inch, and smaller ones are
  // raised to it. The finite test comes first because comparisons with NaN are no use for
  // clamping.
  layout_.margin = float(std::isfinite(margin) ? std::max(margin, 0.25) : 0.25);
  // Pixels divided by dots per inch give the natural printed size: 3000 pixels at 300 dpi are 10
  // inches.
  layout_.imageWidth = images[0].GetWidth() / dpi;
  layout_.imageHeight = images[0].GetHeight() / dpi;
  // A picture without height gets the ratio 1, which avoids dividing by zero.
  layout_.aspect = layout_.imageHeight > 0 ? layout_.imageWidth / layout_.imageHeight : 1;
  layout_.top = std::fabs(layout_.paperHeight - layout_.imageHeight) / 2;
  layout_.left = std::fabs(layout_.paperWidth - layout_.imageWidth) / 2;
  context_.shownImageWidth = images[0].GetWidth();
  context_.shownImageHeight = images[0].GetHeight();
  // The callback captures nothing and gets the dialog through its data argument, which is set to
  // this object below.
  context_.invalidSize = [](void* data) {
    auto* dialog = static_cast<QVPrintDlg*>(data);
    LMessageBox box(dialog->view, "Invalid Image Dimension", "Invalid Image");
    box.style = 2;
    box.DoModal();
  };
  // The context now holds this object's address, as the preview does, so the dialog must stay
  // where it was constructed.
  context_.data = this;
}

int QVPrintDlg::Run(AKView* parentView) {
  // 120 x 48 characters, or less where the screen is smaller: the layout follows the window's
  // real size (the column scrolls), and a window larger than the screen would be cut by it, its
  // buttons out of reach.
  float columns = 120, rows = 48;
  // Without a main screen the full 120 by 48 is asked for.
  if (AKScreen* screen = AKScreen::GetMainScreen()) {
    const AKRect visible = screen->GetVisibleFrame();
    const double scale = GetBackingScaleFactor();
    if (charWidthPixels > 0 && charHeightPixels > 0 && visible.Width() > 0) {
      // Points times scale give pixels, and dividing by the character size gives characters. A
      // screen 800 points wide at scale 1 with 8 pixel characters allows 95 columns.
      columns = std::min(columns, float(0.95 * visible.Width() * scale / charWidthPixels));
      rows = std::min(rows, float(0.9 * visible.Height() * scale / charHeightPixels));
    }
  }
  // The floor of 20 by 12 characters keeps a tiny screen from giving a window of no useful size.
  return DoModalWithCharSize(parentView, std::max(columns, 20.f), std::max(rows, 12.f));
}

// Creates the controls first, then loads the stored choices in dependency order, and lays
// everything out last. Later steps read earlier selections, so the order matters.
void QVPrintDlg::OnInitDialog() {
  SetTitle("Print");
  CreatePaintControl(kPreviewId);
  preview_.Attach(this, kPreviewId);
  preview_.image = &images_[0];
  const LStaticTextFlags left = TextAligned(0);
  auto label = [&](int id, const char* text) { CreateStaticTextWithFlags(id, text, left); };
  CreateGroupBox(kPaperGroupId, "Paper Options");
  label(kCategoryLabelId, "Size Category:");
  CreatePullDown(kCategoryId);
  for (int c = 0; c < kPaperCategoryCount; ++c) AddPullDownItem(kCategoryId, PaperCategoryName(c));
  SetPullDownChangeCommand(kCategoryId, kCategoryCommand);
  label(kSizeLabelId, "Paper Size:");
  CreatePullDown(kSizeId);
  SetPullDownChangeCommand(kSizeId, kSizeCommand);
  label(kUnitsLabelId, "Units:");
  CreatePullDown(kUnitsId);
  for (const char* u : {"Inches", "Millimeters", "Centimeters"}) AddPullDownItem(kUnitsId, u);
  SetPullDownChangeCommand(kUnitsId, kUnitsCommand);
  label(kOrientationLabelId, "Orientation:");
  BeginRadioGroup();
  CreateRadioButton(kPortraitId, "Portrait");
  CreateRadioButton(kLandscapeId, "Landscape");
  label(kMarginLabelId, "Margins (in):");
  CreateUpDown(kMarginId, LTextInputFlags());
  CreateGroupBox(kLayoutGroupId, "Image Layout");
  CreateIconList(kLayoutListId, LIconListParams{});
  CreateGroupBox(kPositionGroupId, "Image Position");
  CreateCheckBox(kCenterId, "Center Image");
  label(kTopLabelId, "Top (in):");
  CreateUpDown(kTopId, LTextInputFlags());
  label(kLeftLabelId, "Left (in):");
  CreateUpDown(kLeftId, LTextInputFlags());
  CreateGroupBox(kSizeGroupId, "Image Size");
  CreateCheckBox(kFitId, "Scale to Fit Paper");
  label(kWidthLabelId, "Width (in):");
  CreateUpDown(kWidthId, LTextInputFlags());
  label(kHeightLabelId, "Height (in):");
  CreateUpDown(kHeightId, LTextInputFlags());
  // The five number fields share one command; OnCommand finds out which changed by comparing them
  // all with the layout.
  for (int id : {kMarginId, kTopId, kLeftId, kWidthId, kHeightId}) {
    SetUpDownDecimals(id, 2);
    SetUpDownRange(id, 0, 10000, 1);
    SetUpDownChangeCommand(id, kFieldCommand);
  }
  CreateVerticalScrollBar(kColumnScrollId);
  SetScrollBarChangeCommand(kColumnScrollId, kColumnScrollCommand);
  CreateSeparator(kSeparatorId);
  // These two buttons exist only for several pictures, so code that touches them must make the
  // same count test, as SyncChecks and OnSize do.
  if (count_ > 1) {
    CreatePushButton(kPreviousId, "<<<");
    CreatePushButton(kNextId, ">>>");
  }
  CreateOKCancelHelpButtonsWithText("Print");

  // The stored choices.
  SelectPullDownItem(kCategoryId, paper_.category);
  // Needs the category selected above, because it reads it back. It picks the category's default
  // size, which the stored size then replaces.
  FillSizes(false);
  SelectPullDownItem(kSizeId, paper_.size);
  layout_.orientation = ReadSetting(PrintingKeys::kPortrait) ? 0 : 1;
  SetButtonCheck(kPortraitId, layout_.orientation == 0);
  SetButtonCheck(kLandscapeId, layout_.orientation == 1);
  FillLayoutList();
  const int units = ReadSetting(PrintingKeys::kUnits);
  // A stored unit outside 0 to 2 falls back to the first entry, inches.
  SelectPullDownItem(kUnitsId, units >= 0 && units <= 2 ? units : 0);
  layout_.fitToPaper = ReadSetting(PrintingKeys::kFitToPaper);
  layout_.units = GetPullDownSelection(kUnitsId);
  ApplyPaperSize();
  ApplyPrintLayout(layout_, context_, layout_.fitToPaper);
  // Fills the size list a second time, because its first filling came before the stored unit was
  // known.
  ApplyUnits();
  SyncChecks();
  UpdateControls();
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  // Places the controls now that they exist; an earlier size event would have returned without
  // doing anything.
  OnSize(0, 0, w, h);
  CenterOnParent();
}

void QVPrintDlg::FillSizes(bool keepSelection) {
  const int category = std::max(0, GetPullDownSelection(kCategoryId));
  // The selection has to be read before the list is emptied, or there would be nothing left to
  // keep.
  const int keep = keepSelection ? GetPullDownSelection(kSizeId) : PaperCategoryDefaultSize(category);
  DeleteAllPullDownItems(kSizeId);
  for (int s = 0; s < PaperCategorySizeCount(category); ++s) {
    QVPaperSize paper{};
    GetPrintPaperSize(category, s, &paper);
    AddPullDownItem(kSizeId, FormatPaperLabel(paper, layout_.units).c_str());
  }
  // An index past the end goes to the last size: 7 in a list of 5 becomes 4. The clamp needs a
  // category with at least one size.
  SelectPullDownItem(kSizeId, std::clamp(keep, 0, PaperCategorySizeCount(category) - 1));
}

void QVPrintDlg::ApplyPaperSize() {
  QVPaperSize paper{};
  // An unknown category or size leaves the current paper as it is.
  if (!GetPrintPaperSize(GetPullDownSelection(kCategoryId), GetPullDownSelection(kSizeId), &paper)) return;
  QVPrintLayout p = layout_;
  p.paperWidth = paper.widthMm / 25.4f;
  p.paperHeight = paper.heightMm / 25.4f;
  // Where the proposal has no effect of its own, the record's paper sides are still put in order
  // for the chosen orientation.
  if (ApplyPanelProposal(layout_, context_, p) == QVProposalEffect::None) {
    OrderPaperForOrientation(layout_);
  }
  AfterLayout();
}

void QVPrintDlg::ApplyUnits() {
  // The record takes the unit first, since the size list, labels and fields below are all written
  // from it.
  layout_.units = std::max(0, GetPullDownSelection(kUnitsId));
  // The entries name paper sizes in the display unit, so they are rebuilt with the same size still
  // selected.
  FillSizes(true);
  const char* u = UnitAbbreviation(layout_.units);
  const struct {
    int id;
    const char* format;
  } labels[] = {{kMarginLabelId, "Margins (%s):"}, {kTopLabelId, "Top (%s):"},
                {kLeftLabelId, "Left (%s):"},     {kWidthLabelId, "Width (%s):"},
                {kHeightLabelId, "Height (%s):"}};
  char text[64];
  for (const auto& l : labels) {
    std::snprintf(text, sizeof text, l.format, u);
    SetStaticText(l.id, text);
  }
  RefreshFields();
}

void QVPrintDlg::RefreshFields() {
  // While this is set, OnCommand ignores field changes, so writing rounded values here cannot feed
  // back into the layout.
  refreshing_ = true;
  const double f = UnitFactorFromInches(layout_.units);
  // The record stays in inches and only the shown number is converted: a margin of 0.5 shows as
  // 12.70 in millimetres.
  SetUpDownValue(kMarginId, layout_.margin * f);
  // A picture reaching past the paper's edge can have a negative offset, which is shown as 0, the
  // lowest value the fields accept.
  SetUpDownValue(kTopId, std::max(0.0, layout_.top * f));
  SetUpDownValue(kLeftId, std::max(0.0, layout_.left * f));
  SetUpDownValue(kWidthId, std::max(0.0, layout_.imageWidth * f));
  SetUpDownValue(kHeightId, std::max(0.0, layout_.imageHeight * f));
  refreshing_ = false;
}

void QVPrintDlg::SyncChecks() {
  SetButtonCheck(kCenterId, layout_.center);
  SetButtonCheck(kFitId, layout_.fitToPaper);
  // Centring fixes the position and fitting fixes the size, so the fields that would contradict
  // them are disabled.
  for (int id : {kTopLabelId, kTopId, kLeftLabelId, kLeftId}) EnableControl(id, !layout_.center);
  for (int id : {kWidthLabelId, kWidthId, kHeightLabelId, kHeightId}) EnableControl(id, !layout_.fitToPaper);
  // The layout list is off only when the window was opened for several pictures but holds just
  // one.
  for (int id : {kLayoutGroupId, kLayoutListId}) EnableControl(id, !multiImage_ || count_ > 1);
  if (count_ > 1) {
    EnableControl(kPreviousId, shown_ > 0);
    EnableControl(kNextId, shown_ + 1 < count_);
  }
}

// Common last step after a layout change: it brings the controls and the preview back in line with
// the record. Without a window there is nothing to update.
void QVPrintDlg::AfterLayout() {
  if (!IsValid()) return;
  // The layout functions can ask for a drag to stop; the request is cleared here so that it does
  // not also stop the next drag.
  if (context_.dragEnded) {
    preview_.handle = 5;
    context_.dragEnded = false;
  }
  RefreshFields();
  SyncChecks();
  preview_.Invalidate();
}

// The reverse of the conversion in RefreshFields: 12.70 shown in millimetres gives 0.5 inch.
double QVPrintDlg::ShownValue(int id) const {
  return GetUpDownValueDouble(id) / UnitFactorFromInches(layout_.units);
}

void QVPrintDlg::OnPreviewProposal(const QVPrintLayout& proposal) {
  ApplyPreviewProposal(layout_, context_, proposal);
  AfterLayout();
}

void QVPrintDlg::OnPanelProposal(const QVPrintLayout& proposal) {
  ApplyPanelProposal(layout_, context_, proposal);
  AfterLayout();
}

void QVPrintDlg::OnCommand(int command, int extraDetail) {
  // Cases change this copy, not the record, so that the layout functions can compare old with new
  // and decide what follows.
  QVPrintLayout p = layout_;
  switch (command) {
    case kColumnScrollCommand: {
      columnOffset_ = GetScrollBarPos(kColumnScrollId);
      int w = 0, h = 0;
      GetClientSize(&w, &h);
      OnSize(0, 0, w, h);
      return;
    }
    case kCategoryCommand:
      // The old size index means nothing in another category, so the new category's default is
      // chosen before the paper is applied.
      FillSizes(false);
      ApplyPaperSize();
      return;
    case kSizeCommand:
      ApplyPaperSize();
      return;
    case kUnitsCommand:
      p.units = std::max(0, GetPullDownSelection(kUnitsId));
      // The unit goes through the layout first; ApplyUnits then rewrites the list, the labels and
      // the fields.
      OnPanelProposal(p);
      ApplyUnits();
      return;
    case kPortraitId:
    case kLandscapeId:
      LDialog::OnCommand(command, extraDetail);
      p.orientation = command == kLandscapeId ? 1 : 0;
      OnPanelProposal(p);
      return;
    case kLayoutCommand: {
      // Selecting the first icon while the list is being filled must not count as the user's
      // choice.
      if (fillingLayouts_) return;
      const int n = GetIconListItemCount(kLayoutListId);
      for (int i = 0; i < n; ++i) {
        if (!IsIconListItemSelected(kLayoutListId, i)) continue;
        // The copies per page travel as item data, so the order of the icons does not matter here.
        p.copiesPerPage = int(GetIconListItemData(kLayoutListId, i));
        OnPanelProposal(p);
        return;
      }
      return;
    }
    case kCenterId:
      p.center = IsButtonChecked(kCenterId);
      OnPanelProposal(p);
      return;
    case kFitId:
      p.fitToPaper = IsButtonChecked(kFitId);
      OnPanelProposal(p);
      return;
    case kFieldCommand: {
      if (refreshing_) return;
      // Whichever field changed proposes its value; the others equal the record.
      p.margin = float(ShownValue(kMarginId));
      // Fields show two decimals, so reading one back can differ slightly from the record. A width
      // of 3.3333 inches shows as 3.33; the difference of 0.0033 is within 0.006, so the exact
      // value is kept and the width does not count as edited.
      if (std::fabs(p.margin - layout_.margin) <= 0.006f) p.margin = layout_.margin;
      for (auto [id, field] : {std::pair{int(kTopId), &p.top}, std::pair{int(kLeftId), &p.left},
                               std::pair{int(kWidthId), &p.imageWidth},
                               std::pair{int(kHeightId), &p.imageHeight}}) {
        const float v = float(ShownValue(id));
        if (std::fabs(v - *field) > 0.006f) *field = v;
      }
      OnPanelProposal(p);
      return;
    }
    case kPreviousId:
    case kNextId:
      // Clamping stops at the first and last picture; it does not wrap around.
      shown_ = std::clamp(shown_ + (command == kNextId ? 1 : -1), 0, count_ - 1);
      preview_.image = &images_[shown_];
      // The context must describe the new picture before the layout is applied, or it would be
      // worked out from the previous one's pixels.
      context_.shownImageWidth = images_[shown_].GetWidth();
      context_.shownImageHeight = images_[shown_].GetHeight();
      ApplyPrintLayout(layout_, context_, false);
      AfterLayout();
      return;
    default:
      LDialog::OnCommand(command, extraDetail);
  }
}

// The window ends only after a finished print job; a cancelled print panel keeps it open.
bool QVPrintDlg::OnOK() {
  // Saved before printing, so the choices are kept even if the print panel is cancelled. The job
  // gets all the pictures, not only the one in the preview.
  StoreSettings(true);
  return RunPrintJob(GetNSWindow(), images_, count_, layout_, nullptr, exportPath);
}

// Pull-down choices are stored as list indexes, with a missing selection written as 0. The fit
// choice is stored only when asked for, which happens on Print and not on mere closing.
void QVPrintDlg::StoreSettings(bool withFit) {
  char text[64];
  std::snprintf(text, sizeof text, "%d", std::max(0, GetPullDownSelection(kCategoryId)));
  WriteSettingText(PrintingKeys::kCategory, text);
  std::snprintf(text, sizeof text, "%d", std::max(0, GetPullDownSelection(kSizeId)));
  WriteSettingText(PrintingKeys::kSize, text);
  std::snprintf(text, sizeof text, "%d", std::max(0, GetPullDownSelection(kUnitsId)));
  WriteSettingText(PrintingKeys::kUnits, text);
  WriteSetting(PrintingKeys::kPortrait, IsButtonChecked(kPortraitId));
  // Taken from the record and not from the field: it is in inches whatever the display unit, and
  // has more decimals than the field shows.
  std::snprintf(text, sizeof text, "%.8f", double(layout_.margin));
  WriteSettingText(PrintingKeys::kMargin, text);
  if (withFit) WriteSetting(PrintingKeys::kFitToPaper, layout_.fitToPaper);
}

void QVPrintDlg::OnDestroy() {
  // A window that goes away before its controls were made has no choices to save, and saving would
  // overwrite the stored ones.
  if (FindControl(kCategoryId)) StoreSettings(false);
  preview_.Detach();
  if (FindControl(kLayoutListId)) DestroyIconList(kLayoutListId);
}

void QVPrintDlg::FillLayoutList() {
  AttachIconList(kLayoutListId);
  // Marks the selection below as the program's own, for the layout command in OnCommand.
  fillingLayouts_ = true;
  const int side = LayoutIconSide();
  for (int copies : {1, 2, 4}) {
    const LGuiCocoaImage icon = PrintLayoutIcon(copies, side);
    const std::string caption = std::to_string(copies) + "x";
    AddIconListItem(kLayoutListId, caption.c_str(), &icon, uint64_t(copies), side, side, LIconList::kDefaultGroup);
  }
  SelectIconListItem(kLayoutListId, 0);
  SetIconListCommand(kLayoutListId, kLayoutCommand);
  fillingLayouts_ = false;
}

// Four character widths, so the icons grow with the font: 8 pixel characters give 32.
int QVPrintDlg::LayoutIconSide() const { return int(std::lround(4 * charWidthPixels)); }

void QVPrintDlg::OnHelp() { OpenHelpTopic(view, multiImage_ ? "printmulti" : "print"); }

// Laid out again at every size: the preview takes what the window's size leaves, and the right
// column scrolls, its controls shown only while whole in view.
void QVPrintDlg::OnSize(int, int, int W, int H) {
  if (!FindControl(kPreviewId)) return;
  const float cw = charWidthPixels, ch = charHeightPixels;
  // Spacing follows the font. With characters of 8 by 16 pixels the margin m is 10, the gap f is 9
  // and a row is 20.
  const int m = int(std::lround(1.25f * cw)), f = int(std::lround(0.59f * ch));
  const int row = int(std::lround(1.23f * ch)), gap = f;
  // Pop-ups and steppers at the heights the desktop's theme gives its combo boxes and spin buttons.
  const int popUpH = ThemePartHeight(this, AKThemePart::kButton, row);
  const int stepperH = ThemePartHeight(this, AKThemePart::kEntry, row);
  const int P = int(std::lround(kPanelWidth * GetBackingScaleFactor()));
  // The standard buttons are placed first, because everything else is measured upwards from where
  // Cancel ends up.
  LayoutStandardButtons(0, 0, W, H);
  int okX = 0, okY = 0, okW = 0, okH = 0;
  GetControlRect(kCommandCancel, &okX, &okY, &okW, &okH);
  const int buttonW = okW;
  // With the buttons at 500 and a gap of 9, the separator is at 489 and the preview is 471 high.
  // Stacked again below, 9 + 471 + 9 gives 489, and 2 + 9 more leads back to 500.
  const int separatorY = okY - f - 2;
  const int previewH = separatorY - f - f;
  // The right column: groups of label-and-field rows, laid out first in column coordinates. Where
  // the window is too short for them (a small screen at scale 2) the column scrolls by a bar of
  // its own, and a control that is not wholly in view is hidden.
  const int bandTop = f, bandBottom = separatorY - f;
  const int bar = GetScrollBarWidth();
  const auto kTop = LControlTable::Align::kTop;
  // Where the column's table put each control, and the row it stands in (-1 for a group's frame).
  struct Placement {
    int id, x, y, w, h, row;
  };
  std::vector<Placement> placed;
  int rowCount = 0;
  // The row number is copied when the cell is made, so rowCount must be raised before a row's
  // cells are created. The placement itself is only noted, since scrolling and visibility are
  // settled later.
  auto cell = [&placed, &rowCount](int id) -> LControlTable::Make {
    return [&placed, id, r = rowCount](int x, int y, int w, int h) { placed.push_back({id, x, y, w, h, r}); };
  };
  auto frame = [&placed](int id) -> LControlTable::Make {
    return [&placed, id](int x, int y, int w, int h) { placed.push_back({id, x, y, w, h, -1}); };
  };
  // A label beside a field of height h, its text level with the field's.
  auto label = [&placed, &rowCount, this, row](int id, int h) -> LControlTable::Make {
    return [&placed, this, id, h, row, r = rowCount](int x, int y, int w, int) {
      placed.push_back({id, x, int(std::lround(LabelTopBeside(this, y, h, true))), w, row, r});
    };
  };
  int columnHeight = 0;
  // Can run twice in one pass, for two widths, so it starts by clearing what the earlier run
  // noted.
  auto layoutColumn = [&](int right) {
    placed.clear();
    rowCount = 0;
    const int half = m / 2, inner = W - P + m, labelW = int(std::lround(110 * GetBackingScaleFactor()));
    LControlTable column;
    // A group's frame spans the column, an odd margin's last pixel inside its right edge; its
    // rows stand a half margin in from its left, a field ending half a margin short of the
    // frame and a control of its own row a margin less half.
    auto group = [&](int id, auto body) {
      column.Frame(2 * half, row, m - 2 * half, gap / 2, frame(id));
      body();
      column.EndFrame();
    };
    auto line = [&](int labelId, int fieldId, int h) {
      ++rowCount;
      column.Row();
      // A label id of 0 means a control with the row to itself, such as a check box.
      if (labelId) column.Control(labelW - half, h, label(labelId, h), kTop);
      column.Control(0, h, cell(fieldId), kTop).Stretch(1).Gap(labelId ? half : m - half);
      column.Space(gap / 2);
    };
    group(kPaperGroupId, [&] {
      line(kCategoryLabelId, kCategoryId, popUpH);
      line(kSizeLabelId, kSizeId, popUpH);
      line(kUnitsLabelId, kUnitsId, popUpH);
      // Portrait takes two fifths of the field's width.
      ++rowCount;
      column.Row()
          .Control(labelW - half, row, cell(kOrientationLabelId), kTop)
          .Control(0, row, cell(kPortraitId), kTop)
          .Stretch(2)
          .Control(0, row, cell(kLandscapeId), kTop)
          .Stretch(3);
      column.Space(gap / 2);
      line(kMarginLabelId, kMarginId, stepperH);
    });
    column.Space(gap);
    group(kLayoutGroupId, [&] {
      // One row of three cells, clear of a scroll bar: the list's own cell height (icon, caption
      // and spacing) with its top gap fits the height.
      const double s = GetBackingScaleFactor();
      // With 32 pixel icons, rows of 20 and scale 1 this is 32 + 40 + 12 = 84.
      const int listH = LayoutIconSide() + 2 * row + int(std::lround(12 * s));
      ++rowCount;
      column.Row().Control(0, listH, cell(kLayoutListId), kTop).Stretch(1).Gap(m - half);
      column.Space(gap / 2);
    });
    column.Space(gap);
    group(kPositionGroupId, [&] {
      line(0, kCenterId, row);
      line(kTopLabelId, kTopId, stepperH);
      line(kLeftLabelId, kLeftId, stepperH);
    });
    column.Space(gap);
    group(kSizeGroupId, [&] {
      line(0, kFitId, row);
      line(kWidthLabelId, kWidthId, stepperH);
      line(kHeightLabelId, kHeightId, stepperH);
    });
    column.Place(inner - half, bandTop, right - inner - half);
    columnHeight = column.Height();
  };
  layoutColumn(W);
  // The column is measured at full width first. Only if it is too tall is it laid out again,
  // narrower, to make room for the scroll bar.
  const bool scrolls = columnHeight > bandBottom - bandTop;
  int offset = 0;
  if (scrolls) {
    layoutColumn(W - bar - m / 2);
    const int visible = bandBottom - bandTop;
    SetScrollBarRange(kColumnScrollId, 0, columnHeight);
    SetScrollBarThumbSize(kColumnScrollId, visible);
    // The offset stops where the column's end meets the band's foot: 700 high with 500 visible
    // scrolls 200 at most. A window made taller thus pulls an old offset back.
    SetScrollBarPos(kColumnScrollId, std::clamp(columnOffset_, 0, columnHeight - visible));
    // The position is read back, so that the controls are shifted by exactly what the bar shows.
    offset = columnOffset_ = GetScrollBarPos(kColumnScrollId);
  } else {
    // Forgets the old offset, so a window made smaller again starts at the top of the column.
    columnOffset_ = 0;
  }
  ShowControl(kColumnScrollId, scrolls);
  // The preview with the column's bar a quarter margin in from the window's right edge, the
  // separator over the buttons and, for several pictures, Previous and Next about the middle of
  // the preview's width on the buttons' row.
  auto at = [this](int id) { return MovedControlCell(this, id); };
  LControlTable window;
  window.Row().Gap(m).Control(0, previewH, at(kPreviewId), kTop).Stretch(1);
  // Both branches use up P + m in all, so the preview keeps its width whether the bar shows or
  // not. With P 330, m 10 and a bar of 15 the parts are 323, 15 and 2.
  if (scrolls) window.Gap(P + m - bar - m / 4).Control(bar, previewH, at(kColumnScrollId), kTop).Gap(m / 4);
  else window.Gap(P + m);
  window.Space(f).Row().Gap(m).Control(0, 2, at(kSeparatorId), kTop).Stretch(1).Gap(m);
  if (count_ > 1) {
    // Previous ends and Next begins a margin apart at the middle of the preview's width.
    window.Space(okY - separatorY - 2).Row().Gap(2 * m).Spring();
    window.Control(buttonW, okH, at(kPreviousId), kTop).Gap(m).Control(buttonW, okH, at(kNextId), kTop);
    window.Spring().Gap(P + m);
  }
  window.Place(0, f, W);
  // The preview takes its new size after its view has moved and before the repaint below, which
  // depends on it.
  preview_.UpdateSizeFromView();
  // A row shows while all of it is in view; a group's frame while its title is, cut at the band's
  // foot.
  std::vector<bool> whole(size_t(rowCount) + 1, true);
  // This first pass finds rows with any part out of view. It must finish before anything is shown,
  // as a field can rule out the label noted before it. Rows count from 1, so entry 0 goes unused.
  for (const Placement& p : placed) {
    const int top = p.y - offset;
    if (p.row >= 0 && (top < bandTop || top + p.h > bandBottom)) whole[size_t(p.row)] = false;
  }
  for (const Placement& p : placed) {
    int top = p.y - offset, bottom = top + p.h;
    // Only frames are cut at the foot. A frame shows if its top is in view and more than one row's
    // height remains, enough for its title.
    if (p.row < 0) bottom = std::min(bottom, bandBottom);
    const bool shown = p.row < 0 ? top >= bandTop && bottom - top > row : whole[size_t(p.row)];
    ShowControl(p.id, shown);
    if (shown) MovedControlCell(this, p.id)(p.x, top, p.w, bottom - top);
    if (p.id == kLayoutListId) {
      // A third of the width left beside a scroll bar, so three icons fit in one row: 300 wide
      // with a bar of 15 gives cells of 94.
      SetIconListCellSize(kLayoutListId, (p.w - int(GetScrollBarWidth()) - 2) / 3, 0);
      if (LIconList* list = GetIconList(kLayoutListId)) list->Refresh();
    }
  }
  preview_.Invalidate();
}

bool RunPrintDialog(AKView* parentView, const LImageBuffer* images, int count, bool multiImage,
                    float dpi) {
  // The dialog's constructor reads the first picture at once, so null or an empty set has to be
  // turned away here.
  if (!images || count <= 0) return false;
  QVPrintDlg dialog(images, count, multiImage, dpi);
  return dialog.Run(parentView) != 0;
}

bool RunPrintDialog(AKView* parentView, const std::vector<std::string>& paths, float dpi) {
  // Owns the decoded pictures while the modal window, which only points at them, is running.
  std::vector<LImageBuffer> images;
  images.reserve(paths.size());
  LDefaultProgressHandler nobody;
  for (const std::string& path : paths) {
    LImageBuffer image;
    // A non-zero result means success here, and the picture must be valid as well; a file failing
    // either test is skipped.
    if (LoadImageFileThroughCodecs(&nobody, &image, path.c_str(), 5000) != 0 && image.IsValid()) {
      images.push_back(std::move(image));
    }
  }
  if (images.empty()) return false;
  // The multi-picture choice follows what was decoded, not what was asked for: three paths with
  // one readable file open the window for a single picture.
  return RunPrintDialog(parentView, images.data(), int(images.size()), images.size() > 1, dpi);
}
