/*
 * Lets the user pick the canvas size from a pop-up whose item texts carry the sizes. The list is
 * built from a proposed size and a fixed aspect ratio, and both the custom question and OK read
 * the selected text back into numbers. The public width and height change only on OK, while the
 * PNG settings are edited in place by their own dialog.
 */
#include "app/settings/QVHtml5ResolutionDlg.h"

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVHtml5Sizes.h"
#include "app/settings/QVSettingsDispatch.h"
#include "codecs/LImageCodec.h"
#include "gui/cocoa/LCocoaViews.h"

namespace {
constexpr int kWidth = 480;
}

// The ratio is taken once from the proposed size and stays the same after a custom size is
// entered. A height of 0 or less gives 0.0, which BuildHtml5SizeList takes as no usable ratio.
QVHtml5ResolutionDlg::QVHtml5ResolutionDlg(int w, int h, CustomSizeQuestion askCustomSize)
    : width(w), height(h), aspect_(h > 0 ? double(w) / double(h) : 0.0), askCustomSize_(askCustomSize) {}

int QVHtml5ResolutionDlg::Run(AKView* parentView) {
  const LDialogGenData data("HTML5 Conversion Parameters", kWidth, kHeightFromTable, nullptr, true);
  return DoModal(parentView, data);
}

void QVHtml5ResolutionDlg::OnInitDialog() {
  // The list is wider than its labels need so that "4000 x 3000 - Custom" is shown whole.
  // The pop-up and the buttons at the theme's heights, each row below moving down by what those
  // above it grew.
  const QVThemedRow sizeRow(this, {AKThemePart::kPopUp, AKThemePart::kButton});
  LControlTable table;
  table.Row().Control(96, sizeRow.popUp, LabelCell(this, kResolutionLabelId, "Resolution:"));
  table.Gap(2).Control(244, sizeRow.popUp, PopUpCell(this, kSizeId));
  table.Gap(6).Control(96, sizeRow.button, [this](int x, int y, int w, int h) {
    CreatePushButtonAt(kCustomId, "Custom...", x, y, w, h);
  });
  table.Space(10).Row().Control(444, sizeRow.button, [this](int x, int y, int w, int h) {
    CreatePushButtonAt(kCompressionId, "Compression Settings", x, y, w, h);
  });
  table.Place(18, 14);
  CreateButtonRow(this, kSeparatorId, kWidth, 14 + table.Height() + 11, "Save HTML5", false);
  FillSizeList(width, height);
  CenterOnParent();
  FocusControl(kCommandOK);
}

// Rebuilds the whole pop-up, so a size entered earlier as "Custom" disappears unless it is the one
// passed in.
void QVHtml5ResolutionDlg::FillSizeList(int w, int h) {
  const QVHtml5SizeList list = BuildHtml5SizeList(w, h, aspect_);
  DeleteAllPullDownItems(kSizeId);
  for (const QVHtml5SizeItem& item : list.items) AddPullDownItem(kSizeId, item.text.c_str());
  SelectPullDownItem(kSizeId, list.selected);
}

void QVHtml5ResolutionDlg::OnCommand(int command, int extraDetail) {
  if (command == kCustomId) {
    char text[260] = {};
    GetPullDownItemText(kSizeId, GetPullDownSelection(kSizeId), text);
    // The question starts from the selected size. Its answer only refills the list, where it
    // selects a fitting preset or becomes the "Custom" item; when the question is declined the
    // list stays as it was.
    int w = 0, h = 0;
    ParseHtml5SizeText(text, &w, &h);
    if (askCustomSize_ && askCustomSize_(this, &w, &h)) FillSizeList(w, h);
    return;
  }
  if (command == kCompressionId) {
    ShowEncodeSettingsDialog(view, kImageCodecPNG, &encodeSettings);
    return;
  }
  LDialog::OnCommand(command, extraDetail);
}

bool QVHtml5ResolutionDlg::OnOK() {
  char text[260] = {};
  GetPullDownItemText(kSizeId, GetPullDownSelection(kSizeId), text);
  ParseHtml5SizeText(text, &width, &height);
  return true;
}
