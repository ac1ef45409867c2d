#include "app/main_window/MainWindowLayout.h"

#include <algorithm>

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

void LayoutTwoRows(const QVMainLayoutInput& in, int A, int Bh, int m, int Cv, int Cb, int OA,
                   QVMainLayout* out) {
  const int x = in.x, bottom = in.bottom;
  const int T = bottom - OA;
  const int Yu = T + Bh, Yl = bottom - A - Bh;
  const bool folderOnTop = !in.formatRowOnTop;
  const int folderY = folderOnTop ? Yu : Yl, formatY = folderOnTop ? Yl : Yu;
  // Both rows share their columns: Convert, the check boxes, the two button columns from the
  // right; the labels from the left, and the boxes between.
  LControlRow row(x, x + in.width);
  out->convert = Rect(row.FromRight(Cv, m), T + Bh - 3, Cv, 2 * A + Bh + 6);
  if (in.checkBoxes) {
    const int Xk = row.FromRight(Cb, 2 * m);
    out->saveToSource = Rect(Xk, Yu + 3, Cb, A);
    out->copyStructure = Rect(Xk, Yl - 3, Cb, A);
  } else {
    out->saveToSource.shown = out->copyStructure.shown = false;
  }
  const int Bo = in.openOutputButton;
  const int Xo = row.FromRight(Bo, 2 * m);
  out->openOutput = Rect(Xo, folderY, Bo, A);
  out->effects = Rect(Xo, formatY, Bo, A);
  const int Bm = std::max(in.encoderButton, in.folderButton);
  const int Xs = row.FromRight(Bm, m);
  out->browse = Rect(Xs, folderY, Bm, A);
  out->encoder = Rect(Xs, formatY, Bm, A);
  const int Lw = std::max(in.folderLabelText, in.formatLabelText);
  const int Xl = row.FromLeft(Lw, m);
  out->folderLabel = Rect(Xl, folderY + (folderOnTop ? 3 : 2), Lw, A);
  out->formatLabel = Rect(Xl, formatY + (folderOnTop ? 2 : 3), Lw, A);
  const int X1 = row.Left() + m;
  const int folderBoxY = folderOnTop ? T + Bh + 1 : folderY;
  out->folderBox = Rect(X1, folderBoxY, row.Room(m), A);
  int formatW = in.wideFormatBox ? RoundHalfUp(30.0 * in.cw) : Bm;
  if (Xs < X1 + formatW) formatW = row.Room(m);
  out->formatBox = Rect(X1, formatY, formatW, A);
}

void LayoutOneRow(const QVMainLayoutInput& in, int A, int Bh, int m, int Cv, int Cb,
                  QVMainLayout* out) {
  const int x = in.x, bottom = in.bottom;
  // Convert and the check boxes from the right; the two groups from the left.
  LControlRow row(x, x + in.width);
  const int Xc = row.FromRight(Cv, m);
  const int T0 = bottom - 3 * A - 4 * Bh;
  const int Y1 = bottom - 2 * A - 3 * Bh;
  const int Y2 = bottom - A - 5 * (Bh / 2);
  const int X0 = x + 2 * RoundHalfUp(2.0 * in.cw);
  const int Gh = 3 * A + 8 * (Bh / 2);
  const int E = in.encoderButton, Ew = in.effectsButton;
  out->formatLabel = Rect(X0 - m, Y1 - Bh - A, E + Ew + 4 * m, Gh);
  out->formatBox = Rect(X0, Y1, E + Ew + m, A);
  out->encoder = Rect(X0, Y2, E, A);
  out->effects = Rect(X0 + E + m, Y2, Ew, A);
  out->convert = Rect(Xc, T0 + Bh - 3, Cv, 3 * A + 2 * Bh + 6);
  const int Xk = in.checkBoxes ? row.FromRight(Cb, 2 * m) : Xc;
  const int Xg = X0 + E + Ew + 2 * RoundHalfUp(2.0 * in.cw);
  const int S = in.folderButton, O = in.openOutputButton;
  const int Wf = std::max(Xk - Xg - 3 * m, S + 2 * m + O);
  bool checksShown = in.checkBoxes;
  if (in.checkBoxes && Xk < Xg + 2 * m + Wf) checksShown = false;
  int K = 0;
  if (in.checkBoxes) K = checksShown ? Cb + 2 * m : Xc - m - (Xg + 2 * m + Wf);
  out->folderLabel = Rect(Xg, Y1 - Bh - A, Wf + 2 * m + K, Gh);
  out->folderBox = Rect(Xg + m, Y1, Wf, A);
  out->browse = Rect(Xg + m, Y2, S, A);
  out->openOutput = Rect(Xg + 2 * m + S, Y2, O, A);
  if (checksShown) {
    out->saveToSource = Rect(Xk, Y1 + 3, Cb, A);
    out->copyStructure = Rect(Xk, Y2 - 3, Cb, A);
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
  const int OA = 2 * A + 3 * Bh;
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
