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
#include "gui/layout/LControlTable.h"
#include "services/help/HelpLinks.h"

inline LStaticTextFlags TextAligned(int horizontal) {
  LStaticTextFlags f;
  f.horizontalAlign = horizontal;
  return f;
}

// A refusal shown at the control, its title above it: the window stays open.
inline void ShowRefusalTip(LWindow* w, int id, const char* text, const char* title = nullptr) {
  const std::string shown =
      title && *title ? std::string(title) + "\r\n" + text : std::string(text);
  // The keys go back to the field to mend, and a screen reader reads the refusal with it: the
  // balloon's words become the field's description (its tip).
  w->FocusControl(id);
  w->SetControlToolTip(
      id, (title && *title ? std::string(title) + ": " + text : std::string(text)).c_str(), nullptr,
      0);
  w->ShowBubbleTip(&w->bubbleTip, id, shown.c_str());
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
  // A 21-point label in the row at y, its text level with its control's.
  void Label(LWindow* w, int id, const char* text, int x, int width, int y,
             const LStaticTextFlags& flags = TextAligned(0)) const {
    w->CreateLabelBesideAt(id, text, flags, x, width, TopOf(y, first), Of(first));
  }

  static constexpr int kModelField = 21, kModelPopUp = 22;
};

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

// How many points the widest of these check boxes or radio buttons lacks for its caption whole,
// as the theme draws its mark and font; 0 when each fits its cell.
inline int CaptionShortfall(const LWindow* w, std::initializer_list<int> ids) {
  const double s = w->GetBackingScaleFactor();
  int lack = 0;
  for (int id : ids) {
    int x = 0, y = 0, width = 0, h = 0;
    w->GetControlRect(id, &x, &y, &width, &h);
    lack = std::max(lack, int(std::ceil((w->GetCheckBoxWidth(id) - width) / s)));
  }
  return lack;
}

// A separator line at the top of its cell.
inline LControlTable::Make SeparatorCell(LWindow* w, int id) {
  return [w, id](int x, int y, int width, int) { w->CreateSeparatorAt(id, x, y, width); };
}

// The separator and, 16 points under it, the help, Cancel and OK buttons at the theme's button
// height, as the last rows of a table width points wide. A lead cell (a check box) stands at the
// row's left end in place of the help button.
struct QVButtonRowLead {
  int width = 0;
  LControlTable::Make make;
};
inline void AddButtonRows(LControlTable& table, LWindow* w, int separatorId, int width,
                          const char* okCaption, bool help = true, const QVButtonRowLead& lead = {}) {
  table.Row().Control(width, 16, SeparatorCell(w, separatorId), LControlTable::Align::kTop);
  const int side = w->GetStandardButtonHeightInPoints();
  table.Row();
  if (help) table.Control(side, side, [w](int x, int y, int, int) { w->CreateHelpButtonAt(x, y); });
  if (lead.make) table.Control(lead.width, side, lead.make);
  const int leadWidth = help ? side : lead.make ? lead.width : 0;
  table.Gap(width - 214 - leadWidth).Control(100, side, [w](int x, int y, int cw, int) {
    w->CreateCancelButtonAt(x, y, cw);
  });
  table.Gap(14).Control(100, side, [w, okCaption](int x, int y, int cw, int) {
    w->CreateOKButtonWithTextAt(x, y, cw, okCaption);
  });
}

// The foot of a window's table made as a dialog (the separator, help, Cancel and OK) or as a part
// of another window (the separator alone).
inline void AddDialogFoot(LControlTable& table, LWindow* w, int width, bool asDialog) {
  if (asDialog) return AddButtonRows(table, w, kControlIdButtonSeparator, width, "OK");
  table.Row().Control(width, 16, SeparatorCell(w, kControlIdButtonSeparator),
                      LControlTable::Align::kTop);
}

// The separator at y and the button row 16 points under it; returns the window's height (points).
// The window ends 16 points under the row, whatever height it was made with: a window whose rows
// vary opens at kHeightFromTable and takes its height from here.
inline int CreateButtonRow(LWindow* w, int separatorId, int width, int y, const char* okCaption,
                           bool help = true, const QVButtonRowLead& lead = {}) {
  LControlTable table;
  AddButtonRows(table, w, separatorId, width - 36, okCaption, help, lead);
  table.Place(18, y);
  const int height = y + table.Height() + 16;
  const double s = w->GetBackingScaleFactor();
  int clientW = 0, clientH = 0;
  w->GetClientSize(&clientW, &clientH);
  if (clientH != int(std::lround(height * s))) w->SetSize(clientW, int(std::lround(height * s)));
  return height;
}
// The height a settings window is made with when its button row decides it.
constexpr int kHeightFromTable = 0;

// The compression windows' last row: a link to the maker's page of its archive program (a page in
// the browser, nothing downloaded), while its feature flag is on.
inline bool PromotionLinkOn() { return IsFeatureOn(Features::kPromotionLink); }
// Made in points as the rest of the window (the URL variant takes device pixels).
inline LControlTable::Make PromotionLinkCell(LWindow* w, int id) {
  return [w, id](int x, int y, int width, int h) {
    w->CreateHyperLinkAlignedAt(id, "Need smaller files to send? Try our free file archiver",
                                GetMakerPageUrl("+archiver").c_str(), 0, x, y, width, h);
  };
}

// Cells of a settings window's table: each makes its control where the table puts it.
inline LControlTable::Make TextCell(LWindow* w, int id, const char* text,
                                    LStaticTextFlags flags = TextAligned(0)) {
  return [w, id, text, flags](int x, int y, int width, int h) {
    w->CreateStaticTextAt(id, text, flags, x, y, width, h);
  };
}
// A label whose text stands level with that of the control beside it in a row as tall as the cell.
inline LControlTable::Make LabelCell(LWindow* w, int id, const char* text,
                                     LStaticTextFlags flags = TextAligned(0)) {
  return [w, id, text, flags](int x, int y, int width, int h) {
    w->CreateLabelBesideAt(id, text, flags, x, width, y, h);
  };
}
inline LControlTable::Make PopUpCell(LWindow* w, int id) {
  return [w, id](int x, int y, int width, int h) { w->CreatePullDownAt(id, x, y, width, h); };
}
inline LControlTable::Make StepperCell(LWindow* w, int id,
                                       LTextInputFlags flags = LTextInputFlags()) {
  return [w, id, flags](int x, int y, int width, int h) {
    w->CreateUpDownAt(id, flags, x, y, width, h);
  };
}
inline LControlTable::Make CheckCell(LWindow* w, int id, const char* caption) {
  return [w, id, caption](int x, int y, int width, int h) {
    w->CreateCheckBoxAt(id, caption, x, y, width, h);
  };
}
// A radio button; the first of a group opens it.
inline LControlTable::Make RadioCell(LWindow* w, int id, const char* caption,
                                     bool opensGroup = false) {
  return [w, id, caption, opensGroup](int x, int y, int width, int h) {
    if (opensGroup) w->BeginRadioGroup();
    w->CreateRadioButtonAt(id, caption, x, y, width, h);
  };
}
// A horizontal slider; its cell stands a little taller than the labels beside it, which the row
// centres so that the knob is level with their text.
constexpr int kSliderCellHeight = 25;
inline LControlTable::Make SliderCell(LWindow* w, int id, int min, int max) {
  return [w, id, min, max](int x, int y, int width, int) {
    w->CreateTrackBarAt(id, LTrackBarFlags{true}, x, y, width, min, max);
  };
}
// A slider's cells in the open row: its label, the Low and High ends of its scale and the slider
// between them.
inline void AddSliderCells(LControlTable& table, LWindow* w, int labelId, const char* label,
                           int labelWidth, int gap, int lowId, int sliderId, int sliderWidth,
                           int min, int max, int highId, int highWidth) {
  table.Control(labelWidth, 21, TextCell(w, labelId, label));
  table.Gap(gap).Control(48, 21, TextCell(w, lowId, "Low", TextAligned(2)));
  table.Gap(6).Control(sliderWidth, kSliderCellHeight, SliderCell(w, sliderId, min, max),
                       LControlTable::Align::kTop);
  table.Gap(6).Control(highWidth, 21, TextCell(w, highId, "High"));
}
// A label and, beside it, a pop-up at the theme's height, in the open row.
inline void AddPopUpCells(LControlTable& table, LWindow* w, int labelId, const char* label,
                          int labelWidth, int gap, int id, int width) {
  const int h = ThemePopUpHeightInPoints(w, QVThemedRow::kModelPopUp);
  table.Control(labelWidth, h, LabelCell(w, labelId, label))
      .Gap(gap)
      .Control(width, h, PopUpCell(w, id));
}
// A label and, beside it, a stepper as tall as the theme's text field, in the open row.
inline void AddStepperCells(LControlTable& table, LWindow* w, int labelId, const char* label,
                            int labelWidth, int gap, int id, int width) {
  const int h = ThemePartHeightInPoints(w, AKThemePart::kEntry, QVThemedRow::kModelField);
  table.Control(labelWidth, h, LabelCell(w, labelId, label))
      .Gap(gap)
      .Control(width, h, StepperCell(w, id));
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
