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
  // Both rows share their columns: Convert, the check boxes, the two button columns from the
  // right; the labels from the left, and the boxes between.
  LControlRow row(x, x + in.width);
  out->convert = Rect(row.FromRight(Cv, m), T + Bh - 3, Cv, 2 * Rh + Bh + 6);
  const int Bo = in.openOutputButton;
  const int Bm = std::max(in.encoderButton, in.folderButton);
  const int Lw = std::max(in.folderLabelText, in.formatLabelText);
  // The boxes keep room for twenty characters of a path: in a narrower window the check boxes go,
  // as in the one-row form, instead of squeezing the boxes away under the labels and buttons.
  const int fixed = Cv + m + Cb + 2 * m + Bo + 2 * m + Bm + m + Lw + m + 2 * m;
  const bool checks = in.checkBoxes && in.width - fixed >= RoundHalfUp(20.0 * in.cw);
  if (checks) {
    const int Xk = row.FromRight(Cb, 2 * m);
    out->saveToSource = Rect(Xk, Centred(Yu, Rh, A) + 3, Cb, A);
    out->copyStructure = Rect(Xk, Centred(Yl, Rh, A) - 3, Cb, A);
  } else {
    out->saveToSource.shown = out->copyStructure.shown = false;
  }
  const int Xo = row.FromRight(Bo, 2 * m);
  out->openOutput = Rect(Xo, Centred(folderY, Rh, H.button), Bo, H.button);
  out->effects = Rect(Xo, Centred(formatY, Rh, H.button), Bo, H.button);
  const int Xs = row.FromRight(Bm, m);
  out->browse = Rect(Xs, Centred(folderY, Rh, H.button), Bm, H.button);
  out->encoder = Rect(Xs, Centred(formatY, Rh, H.button), Bm, H.button);
  const int Xl = row.FromLeft(Lw, m);
  const int folderDrop = themed ? 0 : folderOnTop ? 3 : 2, formatDrop = themed ? 0 : folderOnTop ? 2 : 3;
  out->folderLabel = Rect(Xl, Centred(folderY, Rh, A) + folderDrop, Lw, A);
  out->formatLabel = Rect(Xl, Centred(formatY, Rh, A) + formatDrop, Lw, A);
  const int X1 = row.Left() + m;
  const int folderBoxY = folderOnTop && !themed ? T + Bh + 1 : Centred(folderY, Rh, H.field);
  out->folderBox = Rect(X1, folderBoxY, row.Room(m), H.field);
  int formatW = in.wideFormatBox ? RoundHalfUp(30.0 * in.cw) : Bm;
  if (Xs < X1 + formatW) formatW = row.Room(m);
  out->formatBox = Rect(X1, Centred(formatY, Rh, H.popUp), formatW, H.popUp);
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
  if (r.shown) window.MoveControl(id, r.x, r.y, std::max(r.w, 0), std::max(r.h, 0));
}
