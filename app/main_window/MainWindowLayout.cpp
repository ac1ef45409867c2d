#include "app/main_window/MainWindowLayout.h"

#include <algorithm>

#include "gui/framework/LWindow.h"
#include "gui/layout/LControlRow.h"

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

// A control of height h centred on a row at y of height rowH.
int Centred(int y, int rowH, int h) { return y + (rowH - h) / 2; }

// Where the two-row form's columns go, from the right: Convert and the check boxes span both
// rows; each row has its two buttons and, left of them, the room its box may take.
struct TwoRowColumns {
  int convertW = 0, checkX = 0, openX = 0, effectsX = 0, browseX = 0, encoderX = 0;
  int browseW = 0, encoderW = 0, effectsW = 0;
  int folderRoom = 0, formatRoom = 0;
  bool checks = false;
};

// shared: the rows' buttons in common columns, as wide as the wider of each pair; otherwise each
// button as wide as its own caption needs.
TwoRowColumns TwoRowColumnsFor(const QVMainLayoutInput& in, int m, int Cb, int X1, bool checks, bool shared,
                               int convertW) {
  TwoRowColumns c;
  c.checks = checks;
  c.convertW = convertW;
  const int Xc = in.x + in.width - m - convertW;
  const int Xk = checks ? Xc - 2 * m - Cb : Xc;
  c.checkX = Xk;
  const int Bm = std::max(in.encoderButton, in.folderButton);
  const int Bo = in.openOutputButton;
  c.effectsW = shared ? Bo : in.effectsButton;
  c.browseW = shared ? Bm : in.folderButton;
  c.encoderW = shared ? Bm : in.encoderButton;
  c.openX = Xk - 2 * m - Bo;
  c.effectsX = Xk - 2 * m - c.effectsW;
  c.browseX = c.openX - m - c.browseW;
  c.encoderX = c.effectsX - m - c.encoderW;
  c.folderRoom = c.browseX - m - X1;
  c.formatRoom = c.encoderX - m - X1;
  return c;
}

void LayoutTwoRows(const QVMainLayoutInput& in, int A, int Bh, int m, int Cv, int Cb, int OA,
                   QVMainLayout* out) {
  const int x = in.x, bottom = in.bottom;
  const RowHeights H = HeightsOf(in, A);
  const int Rh = H.row;
  // Rows taller than a character row are the theme's: labels centred on their boxes. The model's
  // labels stand a little lower instead, level with the text inside its bezelled boxes.
  const bool themed = Rh > A;
  const int T = bottom - OA;
  const int Yu = T + Bh, Yl = bottom - Rh - Bh;
  const bool folderOnTop = !in.formatRowOnTop;
  const int folderY = folderOnTop ? Yu : Yl, formatY = folderOnTop ? Yl : Yu;
  const int Lw = std::max(in.folderLabelText, in.formatLabelText);
  const int X1 = x + 2 * m + Lw;
  // What each box needs: the folder box twenty characters of a path, the format box its own
  // width (thirty characters for the descriptive texts, else the buttons' column) and at least
  // what shows every entry whole.
  const int folderNeed = RoundHalfUp(20.0 * in.cw);
  const int formatNeed = std::max(in.wideFormatBox ? RoundHalfUp(30.0 * in.cw) : std::max(in.encoderButton, in.folderButton),
                                  in.formatBoxItems);
  // A narrower window gives way in turn, until both boxes get what they need: the rows' buttons
  // leave their common columns for their own widths, then Convert narrows down to its caption
  // with a character each side; only then do the check boxes go, and the same steps follow.
  const int Cleast = std::min(Cv, in.convertText + RoundHalfUp(2.0 * in.cw));
  auto fits = [&](const TwoRowColumns& c) { return c.folderRoom >= folderNeed && c.formatRoom >= formatNeed; };
  TwoRowColumns c;
  for (const bool checks : {in.checkBoxes, false}) {
    c = TwoRowColumnsFor(in, m, Cb, X1, checks, true, Cv);
    if (!fits(c)) c = TwoRowColumnsFor(in, m, Cb, X1, checks, false, Cv);
    if (!fits(c)) {
      const int shortfall = std::max(folderNeed - c.folderRoom, formatNeed - c.formatRoom);
      c = TwoRowColumnsFor(in, m, Cb, X1, checks, false, std::max(Cleast, Cv - shortfall));
    }
    if (fits(c)) break;
  }
  out->convert = Rect(x + in.width - m - c.convertW, T + Bh - 3, c.convertW, 2 * Rh + Bh + 6);
  if (c.checks) {
    out->saveToSource = Rect(c.checkX, Centred(Yu, Rh, A) + 3, Cb, A);
    out->copyStructure = Rect(c.checkX, Centred(Yl, Rh, A) - 3, Cb, A);
  } else {
    out->saveToSource.shown = out->copyStructure.shown = false;
  }
  const int Bo = in.openOutputButton;
  out->openOutput = Rect(c.openX, Centred(folderY, Rh, H.button), Bo, H.button);
  out->effects = Rect(c.effectsX, Centred(formatY, Rh, H.button), c.effectsW, H.button);
  out->browse = Rect(c.browseX, Centred(folderY, Rh, H.button), c.browseW, H.button);
  out->encoder = Rect(c.encoderX, Centred(formatY, Rh, H.button), c.encoderW, H.button);
  const int Xl = x + m;
  const int folderDrop = themed ? 0 : folderOnTop ? 3 : 2, formatDrop = themed ? 0 : folderOnTop ? 2 : 3;
  out->folderLabel = Rect(Xl, Centred(folderY, Rh, A) + folderDrop, Lw, A);
  out->formatLabel = Rect(Xl, Centred(formatY, Rh, A) + formatDrop, Lw, A);
  const int folderBoxY = folderOnTop && !themed ? T + Bh + 1 : Centred(folderY, Rh, H.field);
  out->folderBox = Rect(X1, folderBoxY, std::max(0, c.folderRoom), H.field);
  out->formatBox = Rect(X1, Centred(formatY, Rh, H.popUp), std::clamp(c.formatRoom, 0, formatNeed), H.popUp);
}

void LayoutOneRow(const QVMainLayoutInput& in, int A, int Bh, int m, int Cv, int Cb,
                  QVMainLayout* out) {
  const int x = in.x, bottom = in.bottom;
  const RowHeights H = HeightsOf(in, A);
  const int Rh = H.row;
  // Convert and the check boxes from the right; the two groups (a title row and two rows of
  // controls each) from the left.
  LControlRow row(x, x + in.width);
  const int E = in.encoderButton, Ew = in.effectsButton;
  const int S = in.folderButton, O = in.openOutputButton;
  const int Wmin = S + 2 * m + O;
  // A window too narrow for both groups at their least widths (800 points, a 1600-pixel screen at
  // scale 2) takes room from what may give it, in turn, rather than let Convert stand over the
  // folder group: Convert's width, down to its caption with a character each side; the margin
  // left of the format group, down to one gap; last the "Open Output Folder" button, whose
  // command stays in the File menu.
  const int Cleast = std::min(Cv, in.convertText + RoundHalfUp(2.0 * in.cw));
  const int right = x + in.width - m;  // Convert's right edge
  auto groupLeft = [&](int X0) { return X0 + E + Ew + 2 * RoundHalfUp(2.0 * in.cw); };
  // The folder group's frame ends m before Convert, its box m inside the frame.
  auto fits = [&](int X0, int least, int C) { return groupLeft(X0) + least + 3 * m <= right - C; };
  int X0 = x + 2 * RoundHalfUp(2.0 * in.cw);
  if (!fits(X0, Wmin, Cleast)) X0 = std::min(X0, x + 2 * m);
  const bool openShown = fits(X0, Wmin, Cleast);
  const int Xg = groupLeft(X0);
  const int least = openShown ? Wmin : S + m;
  const int Cf = std::clamp(right - 3 * m - least - Xg, Cleast, Cv);
  const int Xc = row.FromRight(Cf, m);
  const int T0 = bottom - A - 2 * Rh - 4 * Bh;
  const int Y1 = bottom - 2 * Rh - 3 * Bh;
  const int Y2 = bottom - Rh - 5 * (Bh / 2);
  const int Gh = A + 2 * Rh + 8 * (Bh / 2);
  out->formatLabel = Rect(X0 - m, Y1 - Bh - A, E + Ew + 4 * m, Gh);
  out->formatBox = Rect(X0, Centred(Y1, Rh, H.popUp), E + Ew + m, H.popUp);
  out->encoder = Rect(X0, Centred(Y2, Rh, H.button), E, H.button);
  out->effects = Rect(X0 + E + m, Centred(Y2, Rh, H.button), Ew, H.button);
  out->convert = Rect(Xc, T0 + Bh - 3, Cf, A + 2 * Rh + 2 * Bh + 6);
  const int Xk = in.checkBoxes ? row.FromRight(Cb, 2 * m) : Xc;
  // Without "Open Output Folder" the box takes the group's width over "Browse..." alone.
  const int Wf = std::max((openShown ? Xk : Xc) - Xg - 3 * m, least);
  bool checksShown = in.checkBoxes;
  if (in.checkBoxes && Xk < Xg + 2 * m + Wf) checksShown = false;
  int K = 0;
  if (in.checkBoxes) K = checksShown ? Cb + 2 * m : Xc - m - (Xg + 2 * m + Wf);
  out->folderLabel = Rect(Xg, Y1 - Bh - A, Wf + 2 * m + K, Gh);
  out->folderBox = Rect(Xg + m, Centred(Y1, Rh, H.field), Wf, H.field);
  out->browse = Rect(Xg + m, Centred(Y2, Rh, H.button), S, H.button);
  out->openOutput = Rect(Xg + 2 * m + S, Centred(Y2, Rh, H.button), O, H.button);
  out->openOutput.shown = openShown;
  if (checksShown) {
    out->saveToSource = Rect(Xk, Centred(Y1, Rh, A) + 3, Cb, A);
    out->copyStructure = Rect(Xk, Centred(Y2, Rh, A) - 3, Cb, A);
  } else {
    out->saveToSource.shown = out->copyStructure.shown = false;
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

  // The list, the preview column and the output panel, from the right.
  const int P = std::max(300, W / 3);
  const int R = (in.compact || !in.outputPanel) ? 0 : RoundHalfUp(16.0 * in.cw) + in.scrollBarWidth;
  const int Lh = std::max(0, Hs - OA);
  LControlRow columns(x, x + W);
  const int Xr = columns.FromRight(R, 0);
  const int Xp = columns.FromRight(P, 0);
  out.list = Rect(x, y, columns.Room(0), Lh);
  out.separator = Rect(x, y + Lh, W, 1);
  int Tb = 0;
  if (in.previewTabs) {
    Tb = A + RoundHalfUp(in.ch);
    out.previewTabs = Rect(Xp, y, P, Tb);
  } else {
    out.previewTabs.shown = false;
  }
  const int N = in.navigation ? A + Bh : 0;
  out.preview = Rect(Xp, y + Tb, P, std::max(0, Lh - N - Tb));
  if (in.navigation) {
    const int g = RoundHalfUp(1.25 * in.cw), yb = y + Lh - (A + Bh / 2);
    out.previous = Rect(Xp + g, yb, A, A);
    out.next = Rect(Xp + A + 2 * g, yb, A, A);
  } else {
    out.previous.shown = out.next.shown = false;
  }
  // The painted area over an empty list covers the list and the preview column.
  out.emptyArea = Rect(x, y, Xr - x, Lh);
  out.emptyArea.shown = in.emptyArea;
  out.outputPanel = Rect(Xr, y, R, Lh);
  out.outputPanel.shown = R > 0;
  return out;
}

void PlaceControl(LWindow& window, int id, const QVLayoutRect& r) {
  if (!window.FindControl(id)) return;
  window.ShowControl(id, r.shown);
  // The one place the main window's computed rectangles reach their controls.
  if (r.shown) window.MoveControl(id, r.x, r.y, std::max(r.w, 0), std::max(r.h, 0));
}
