#include "app/main_window/MainWindowLayout.h"

#include <algorithm>
#include <vector>

#include "gui/framework/LWindow.h"
#include "gui/layout/LControlTable.h"

int MainWindowMinimumWidth(float cw, int scrollBarWidth) {
  return RoundHalfUp(125.0 * cw) + RoundHalfUp(16.0 * cw) + scrollBarWidth;
}

bool NextCompactLayout(int width, int minimumWidth, bool compact) {
  if (width < minimumWidth) return true;
  if (width > minimumWidth) return false;
  return compact;
}

namespace {

QVLayoutRect Rect(int x, int y, int w, int h) { return {x, y, w, h, true}; }

// A table cell that records where the table puts it.
LControlTable::Make At(QVLayoutRect* r) {
  return [r](int x, int y, int w, int h) { *r = Rect(x, y, w, h); };
}

// The heights of the output area's rows: a control's own at least a character row (A), the row
// as tall as the tallest of them.
struct RowHeights {
  int field, popUp, button, row;
};

RowHeights HeightsOf(const QVMainLayoutInput& in, int A) {
  RowHeights h{std::max(A, in.fieldHeight), std::max(A, in.popUpHeight), std::max(A, in.buttonHeight), 0};
  h.row = std::max({h.field, h.popUp, h.button});
  return h;
}

void LayoutTwoRows(const QVMainLayoutInput& in, int A, int Bh, int m, int Cv, int Cb, int OA,
                   QVMainLayout* out) {
  const RowHeights H = HeightsOf(in, A);
  const int Rh = H.row;
  // Rows taller than a character row are the theme's: labels centred on their boxes. The model's
  // labels stand a little lower instead, level with the text inside its bezelled boxes.
  const bool themed = Rh > A;
  const bool folderOnTop = !in.formatRowOnTop;
  const int Lw = std::max(in.folderLabelText, in.formatLabelText);
  // What each box needs: the folder box twenty characters of a path, the format box its own
  // width (thirty characters for the descriptive texts, else the buttons' column) and at least
  // what shows every entry whole.
  const int folderNeed = RoundHalfUp(20.0 * in.cw);
  const int formatNeed = std::max(in.wideFormatBox ? RoundHalfUp(30.0 * in.cw) : std::max(in.encoderButton, in.folderButton),
                                  in.formatBoxItems);
  const int Cleast = std::min(Cv, in.convertText + RoundHalfUp(2.0 * in.cw));
  const int Bo = in.openOutputButton, Bm = std::max(in.encoderButton, in.folderButton);
  // shared: the rows' buttons in common columns, as wide as the wider of each pair; otherwise each
  // button as wide as its own caption needs. narrow: Convert gives way down to its caption with a
  // character each side.
  auto declare = [&](LControlTable& t, bool checks, bool shared, bool narrow, bool last) {
    auto folderRow = [&] {
      t.Row().Gap(m).Control(Lw, A, At(&out->folderLabel)).Shift(0, themed ? 0 : folderOnTop ? 3 : 2).Gap(m);
      t.Control(folderNeed, H.field, At(&out->folderBox)).Stretch(1).Shift(0, folderOnTop && !themed ? 1 : 0);
      if (last) t.GiveWay(0);
      t.Gap(m).Control(shared ? Bm : in.folderButton, H.button, At(&out->browse));
      t.Gap(m).Control(Bo, H.button, At(&out->openOutput)).Gap(2 * m).Strut(Rh);
    };
    auto formatRow = [&] {
      t.Row().Gap(m).Control(Lw, A, At(&out->formatLabel)).Shift(0, themed ? 0 : folderOnTop ? 2 : 3).Gap(m);
      t.Control(formatNeed, H.popUp, At(&out->formatBox));
      if (last) t.GiveWay(0);
      t.Spring();
      t.Gap(m).Control(shared ? Bm : in.encoderButton, H.button, At(&out->encoder));
      t.Gap(m).Control(shared ? Bo : in.effectsButton, H.button, At(&out->effects)).Gap(2 * m).Strut(Rh);
    };
    t.Row().Stack().Space(Bh);
    if (folderOnTop) folderRow();
    else formatRow();
    t.Space(Bh);
    if (folderOnTop) formatRow();
    else folderRow();
    t.Space(Bh).EndStack();
    if (checks) {
      // The check boxes stand a little apart, toward the rows' outer edges.
      t.Stack().Space(Bh).Row().Control(Cb, A, At(&out->saveToSource)).Shift(0, 3).Strut(Rh);
      t.Space(Bh).Row().Control(Cb, A, At(&out->copyStructure)).Shift(0, -3).Strut(Rh).EndStack().Gap(2 * m);
    }
    // Convert spans both rows, its bezel over their outer edges.
    t.Stack().Space(Bh).Row().Control(Cv, 2 * Rh + Bh, At(&out->convert), LControlTable::Align::kTop);
    t.Shift(0, -3, 0, 6);
    if (narrow) t.GiveWay(Cleast);
    t.EndStack().Gap(m);
  };
  // A narrower window gives way in turn, until both boxes get what they need: the rows' buttons
  // leave their common columns for their own widths, then Convert narrows down to its caption
  // with a character each side; only then do the check boxes go, and the same steps follow.
  struct Step {
    bool checks, shared, narrow;
  };
  std::vector<Step> steps;
  for (const bool checks : {in.checkBoxes, false})
    for (const Step s : {Step{checks, true, false}, Step{checks, false, false}, Step{checks, false, true}})
      steps.push_back(s);
  for (size_t i = 0; i < steps.size(); ++i) {
    LControlTable t;
    declare(t, steps[i].checks, steps[i].shared, steps[i].narrow, i + 1 == steps.size());
    if (i + 1 < steps.size() && !t.Fits(in.width)) continue;
    t.Place(in.x, in.bottom - OA, in.width);
    if (!steps[i].checks) out->saveToSource.shown = out->copyStructure.shown = false;
    break;
  }
}

void LayoutOneRow(const QVMainLayoutInput& in, int A, int Bh, int m, int Cv, int Cb,
                  QVMainLayout* out) {
  const RowHeights H = HeightsOf(in, A);
  const int Rh = H.row;
  // Convert and the check boxes from the right; the two groups (a title row and two rows of
  // controls each) from the left.
  const int E = in.encoderButton, Ew = in.effectsButton;
  const int S = in.folderButton, O = in.openOutputButton;
  const int c2 = RoundHalfUp(2.0 * in.cw);
  const int Cleast = std::min(Cv, in.convertText + RoundHalfUp(2.0 * in.cw));
  // The groups' frames: their titles over the first row, the rows a little apart.
  const int frameTop = A + Bh, rowGap = 3 * Bh - 5 * (Bh / 2), frameBottom = 13 * (Bh / 2) - 4 * Bh;
  enum class Checks { kShown, kHidden, kNone };
  // wide: the format group keeps its margin; open: "Open Output Folder" beside "Browse...".
  auto declare = [&](LControlTable& t, bool wide, bool open, Checks checks, bool narrow) {
    t.Row().Gap((wide ? 2 * c2 : std::min(2 * c2, 2 * m)) - m).Stack();
    t.Frame(m, frameTop, 2 * m, frameBottom, At(&out->formatLabel));
    t.Row().Control(E + Ew + m, H.popUp, At(&out->formatBox)).Strut(Rh);
    t.Space(rowGap).Row().Control(E, H.button, At(&out->encoder)).Gap(m);
    t.Control(Ew, H.button, At(&out->effects)).Strut(Rh);
    t.EndFrame().EndStack().Gap(2 * c2 - 3 * m).Stack();
    // The frame reaches round the check boxes beside it, which keep to Convert.
    const int around = checks == Checks::kShown ? Cb + 2 * m : 0;
    // Without "Open Output Folder", a frame that would hold the check boxes keeps to Convert and
    // gives up its margin beside the box first.
    const bool marginGives = !open && in.checkBoxes;
    t.Frame(m, frameTop, marginGives ? 0 : m, frameBottom,
            [r = &out->folderLabel, around](int x, int y, int w, int h) { *r = Rect(x, y, w + around, h); });
    // The box needs the width of the buttons under it; with the check boxes given way it keeps
    // that width.
    t.Row().Control(open ? S + 2 * m + O : S + m, H.field, At(&out->folderBox));
    if (checks == Checks::kHidden) t.Spring();
    else t.Stretch(1);
    if (marginGives) t.Gap(m).GiveWay(0);
    t.Strut(Rh).Space(rowGap).Row().Control(S, H.button, At(&out->browse));
    if (open) t.Gap(m).Control(O, H.button, At(&out->openOutput));
    t.Strut(Rh).EndFrame().EndStack();
    if (checks == Checks::kShown) {
      t.Gap(m).GiveWay(0).Stack().Space(frameTop).Row().Control(Cb, A, At(&out->saveToSource)).Shift(0, 3).Strut(Rh);
      t.Space(rowGap).Row().Control(Cb, A, At(&out->copyStructure)).Shift(0, -3).Strut(Rh).EndStack().Gap(2 * m);
    } else {
      // Without them the frame keeps to its box, and the gap before Convert gives way.
      t.Gap(m);
      if (!open && !in.checkBoxes) t.GiveWay(0);
    }
    t.Stack().Space(Bh).Row().Control(Cv, A + 2 * Rh + 2 * Bh, At(&out->convert), LControlTable::Align::kTop);
    t.Shift(0, -3, 0, 6);
    if (narrow) t.GiveWay(Cleast);
    t.EndStack().Gap(m);
  };
  // A window too narrow for both groups at their least widths (800 points, a 1600-pixel screen at
  // scale 2) takes room from what may give it, in turn, rather than let Convert stand over the
  // folder group: the check boxes; Convert's width, down to its caption with a character each
  // side; the margin left of the format group, down to one gap; last the "Open Output Folder"
  // button, whose command stays in the File menu.
  struct Step {
    bool wide, open;
    Checks checks;
    bool narrow;
  };
  const Checks given = in.checkBoxes ? Checks::kHidden : Checks::kNone;
  std::vector<Step> steps;
  if (in.checkBoxes) steps.push_back({true, true, Checks::kShown, false});
  steps.insert(steps.end(),
               {{true, true, given, true}, {false, true, given, true}, {false, false, Checks::kNone, true}});
  for (size_t i = 0; i < steps.size(); ++i) {
    LControlTable t;
    declare(t, steps[i].wide, steps[i].open, steps[i].checks, steps[i].narrow);
    if (i + 1 < steps.size() && !t.Fits(in.width)) continue;
    t.Place(in.x, in.bottom - A - 2 * Rh - 4 * Bh, in.width);
    if (steps[i].checks != Checks::kShown) out->saveToSource.shown = out->copyStructure.shown = false;
    out->openOutput.shown = steps[i].open;
    break;
  }
}

}  // namespace

QVMainLayout LayoutMainWindow(const QVMainLayoutInput& in) {
  QVMainLayout out;
  const int A = RoundHalfUp(1.23 * in.ch), Bh = RoundHalfUp(0.59 * in.ch),
            m = RoundHalfUp(1.25 * in.cw);
  const int W = in.width, x = in.x, y = in.y;
  int Hs = in.bottom - y;
  if (in.oneRow) Hs -= A + 2 * Bh;
  const int OA = 2 * HeightsOf(in, A).row + 3 * Bh;
  const int Cv = int(1.75 * std::min(RoundHalfUp(11.0 * in.cw), in.convertText)) + RoundHalfUp(4.0 * in.cw);
  const int Cb = in.checkBoxText + RoundHalfUp(3.0 * in.cw);
  if (in.oneRow) LayoutOneRow(in, A, Bh, m, Cv, Cb, &out);
  else LayoutTwoRows(in, A, Bh, m, Cv, Cb, OA, &out);

  // The list takes the width the preview column and the output panel leave; the preview's tabs
  // over it and its stepping buttons under it; the separator along the foot of the three.
  const int P = std::max(300, W / 3);
  const int R = (in.compact || !in.outputPanel) ? 0 : RoundHalfUp(16.0 * in.cw) + in.scrollBarWidth;
  const int Lh = std::max(0, Hs - OA);
  const int Tb = in.previewTabs ? A + RoundHalfUp(in.ch) : 0;
  const int N = in.navigation ? A + Bh : 0;
  const auto kTop = LControlTable::Align::kTop;
  LControlTable columns;
  columns.Row().Control(0, Lh, At(&out.list), kTop).Stretch(1).Stack();
  if (in.previewTabs) columns.Row().Control(P, Tb, At(&out.previewTabs), kTop);
  columns.Row().Control(P, std::max(0, Lh - N - Tb), At(&out.preview), kTop);
  if (in.navigation) {
    const int g = RoundHalfUp(1.25 * in.cw);
    columns.Space(Bh - Bh / 2).Row().Gap(g).Control(A, A, At(&out.previous), kTop);
    columns.Gap(g).Control(A, A, At(&out.next), kTop);
  }
  columns.EndStack().Control(R, Lh, At(&out.outputPanel), kTop);
  columns.Row().Control(0, 1, At(&out.separator), kTop).Stretch(1);
  columns.Place(x, y, W);
  out.previewTabs.shown = in.previewTabs;
  out.previous.shown = out.next.shown = in.navigation;
  out.outputPanel.shown = R > 0;
  // The painted area over an empty list covers the list and the preview column.
  out.emptyArea = Rect(x, y, out.outputPanel.x - x, Lh);
  out.emptyArea.shown = in.emptyArea;
  return out;
}

void PlaceControl(LWindow& window, int id, const QVLayoutRect& r) {
  if (!window.FindControl(id)) return;
  window.ShowControl(id, r.shown);
  // The one place the main window's computed rectangles reach their controls.
  if (r.shown) window.MoveControl(id, r.x, r.y, std::max(r.w, 0), std::max(r.h, 0));
}
