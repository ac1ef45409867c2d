// Small pieces the settings windows share: label alignment, the titled bubble tip at a control,
// the promotion link of the compression windows, the separator with the help, Cancel and OK row
// under the last row, and lifting that row.
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/settings/QVFeatures.h"
#include "gui/framework/LControlFlags.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/framework/LWindow.h"
#include "services/help/HelpLinks.h"

inline LStaticTextFlags TextAligned(int horizontal) {
  LStaticTextFlags f;
  f.horizontalAlign = horizontal;
  return f;
}

// A refusal shown at the control: the window stays open.
inline void ShowRefusalTip(LWindow* w, int id, const char* text, const char* title = nullptr) {
  w->ShowControlBubbleTipAt(&w->bubbleTip, w->FindControl(id), text, 0, 0, 0, title);
}

// A row of one-line controls in a window laid out in points, made for the model's 21-point
// controls: each control stands at the height the desktop's theme gives its kind (a stepper that
// of a text field), the row as tall as the tallest of them, and the rows below move down by what
// it grew. The row's label stands beside its first kind of control. An editable combo box is
// kComboEntry.
struct QVThemedRow {
  AKThemePart first;
  int field, popUp, button, combo;
  int height = 0, model = 0;  // the row's height, and the model's for the same controls
  QVThemedRow(const LWindow* w, std::initializer_list<AKThemePart> parts)
      : first(*parts.begin()),
        field(ThemePartHeightInPoints(w, AKThemePart::kEntry, kModelField)),
        popUp(ThemePopUpHeightInPoints(w, kModelPopUp)),
        button(ThemePartHeightInPoints(w, AKThemePart::kButton, kModelField)),
        combo(ThemeComboBoxHeightInPoints(w, kModelPopUp)) {
    for (AKThemePart p : parts) {
      height = std::max(height, Of(p));
      model = std::max(model, p == AKThemePart::kPopUp || p == AKThemePart::kComboEntry ? kModelPopUp : kModelField);
    }
  }
  int Of(AKThemePart part) const {
    switch (part) {
      case AKThemePart::kEntry: return field;
      case AKThemePart::kPopUp: return popUp;
      case AKThemePart::kComboEntry: return combo;
      default: return button;
    }
  }
  // How much taller than the model's row it stands.
  int Growth() const { return height - model; }
  // The top of a control of that part in the row at y.
  int TopOf(int y, AKThemePart part) const { return y + (height - Of(part)) / 2; }
  // The top of a control h points tall centred on the row at y.
  int CentredTop(int y, int h) const { return y + (height - h) / 2; }
  // A 21-point label in the row at y, its text level with its control's.
  void Label(LWindow* w, int id, const char* text, int x, int width, int y,
             const LStaticTextFlags& flags = TextAligned(0)) const {
    w->CreateLabelBesideAt(id, text, flags, x, width, TopOf(y, first), Of(first));
  }

  static constexpr int kModelField = 21, kModelPopUp = 22;
};

// A row at y of a label and, beside it at x, a pop-up at the theme's height; returns how much
// taller than the model's row it stands, which the rows below move down by.
inline int CreateLabelledPopUp(LWindow* w, int labelId, const char* label, int labelX, int labelWidth, int id,
                               int x, int width, int y) {
  const QVThemedRow row(w, {AKThemePart::kPopUp});
  row.Label(w, labelId, label, labelX, labelWidth, y);
  w->CreatePullDownAt(id, x, row.TopOf(y, AKThemePart::kPopUp), width, row.popUp);
  return row.Growth();
}

// Pop-ups in one column that ends at the window's right margin, each with its label on the left:
// where one would cut an item short, the column starts further left to show its longest item
// whole, taking the room from the labels but never from their texts.
inline void FitPopUpColumn(LWindow* w, const std::vector<std::pair<int, int>>& labelsAndPopUps) {
  const double s = w->GetBackingScaleFactor();
  int needed = 0, left = 0, right = 0;
  for (const auto& [labelId, popUpId] : labelsAndPopUps) {
    int lx = 0, ly = 0, lw = 0, lh = 0, x = 0, y = 0, width = 0, h = 0;
    w->GetControlRect(labelId, &lx, &ly, &lw, &lh);
    w->GetControlRect(popUpId, &x, &y, &width, &h);
    std::string text;
    w->GetControlTextLong(labelId, &text);
    needed = std::max({needed, width, int(std::ceil(w->GetPullDownItemsWidthInPoints(popUpId) * s))});
    left = std::max(left, lx + w->MeasureTextWidth(text.c_str()) + int(std::lround(6 * s)));
    right = x + width;
  }
  const int x = std::max(left, right - needed);
  for (const auto& [labelId, popUpId] : labelsAndPopUps) {
    int lx = 0, ly = 0, lw = 0, lh = 0, px = 0, y = 0, width = 0, h = 0;
    w->GetControlRect(labelId, &lx, &ly, &lw, &lh);
    w->GetControlRect(popUpId, &px, &y, &width, &h);
    w->SetViewFrame(w->FindControl(popUpId), x, y, right - x, h);
    if (lx + lw > x) w->SetViewFrame(w->FindControl(labelId), lx, ly, x - lx, lh);
  }
}

// Grows the controls in stretch by extra points to their right and moves those in shift right by
// as much: a column made wider for a long item keeps its left edge.
inline void GrowToTheRight(LWindow* w, int extra, std::initializer_list<int> stretch, std::initializer_list<int> shift) {
  if (extra <= 0) return;
  const int d = int(std::lround(extra * w->GetBackingScaleFactor()));
  for (const bool grow : {true, false}) {
    for (int id : grow ? stretch : shift) {
      int x = 0, y = 0, width = 0, h = 0;
      w->GetControlRect(id, &x, &y, &width, &h);
      w->SetViewFrame(w->FindControl(id), grow ? x : x + d, y, grow ? width + d : width, h);
    }
  }
}

// The same with a stepper, as tall as the theme's text field.
inline int CreateLabelledStepper(LWindow* w, int labelId, const char* label, int labelX, int labelWidth, int id,
                                 int x, int width, int y) {
  const QVThemedRow row(w, {AKThemePart::kEntry});
  row.Label(w, labelId, label, labelX, labelWidth, y);
  w->CreateUpDownAt(id, LTextInputFlags(), x, row.TopOf(y, AKThemePart::kEntry), width, row.field);
  return row.Growth();
}

// The separator at y and the button row 16 points under it; returns the window's height (points).
// The window grows where the theme's buttons are taller than the 21 points it was sized for.
inline int CreateButtonRow(LWindow* w, int separatorId, int width, int y, const char* okCaption,
                           bool help = true) {
  w->CreateSeparatorAt(separatorId, 18, y, width - 36);
  if (help) w->CreateHelpButtonAt(18, y + 16);
  w->CreateCancelButtonAt(width - 18 - 100 - 14 - 100, y + 16, 100);
  w->CreateOKButtonWithTextAt(width - 18 - 100, y + 16, 100, okCaption);
  const int height = y + 16 + w->GetStandardButtonHeightInPoints() + 16;
  const double s = w->GetBackingScaleFactor();
  int clientW = 0, clientH = 0;
  w->GetClientSize(&clientW, &clientH);
  if (clientH < int(std::lround(height * s))) w->SetSize(clientW, int(std::lround(height * s)));
  return height;
}

// The compression windows' last row: a link to the maker's page of its archive program (a page in
// the browser, nothing downloaded), while its feature flag is on.
constexpr int kPromotionRowHeight = 32;
inline bool PromotionLinkOn() { return IsFeatureOn(Features::kPromotionLink); }
// Placed in points as the rest of the window (the URL variant takes device pixels).
inline void CreatePromotionLink(LWindow* w, int id, int y, int windowWidth) {
  w->CreateHyperLinkAlignedAt(id, "Need smaller files to send? Try our free file archiver",
                              GetMakerPageUrl("+archiver").c_str(), 0, 18, y, windowWidth - 36, 21);
}

// An optional row above the button row stays hidden (its panel already shrunk by 2.25 character
// heights): the window loses 2.4 character heights and the separator (controlId) and the three
// buttons move up by 1.125, keeping their x, width and height. The content size is read and set
// as one measure, and the controls' frames are moved as they stand (placing them again would
// add the buttons' bezel margins a second time).
inline void LiftButtonRow(LWindow* w, int controlId) {
  const float ch = w->charHeightPixels;
  auto cu = [ch](double f) { return int(f * ch + 0.5); };
  int width = 0, height = 0;
  w->GetClientSize(&width, &height);
  w->SetSize(width, height - cu(2.4));
  const int lift = cu(1.125);
  for (int id : {controlId, kCommandOK, kCommandCancel, kCommandHelp}) {
    AKView* control = w->FindControl(id);
    if (!control) continue;
    int x = 0, y = 0, cw = 0, chh = 0;
    w->GetControlRect(id, &x, &y, &cw, &chh);
    w->SetViewFrame(control, x, y - lift, cw, chh);
  }
  for (int id : {kCommandHelp, kCommandCancel, kCommandOK}) w->FocusControl(id);
}
