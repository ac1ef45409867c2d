/*
 * Keeps one print layout record consistent while two sources propose changes to it. A proposal is
 * compared with the record, the accepted change is written, and ApplyPrintLayout then refits,
 * centres and clamps the image group. The paper tables and the stored settings supply sizes in
 * millimetres, while the record itself is in inches. For the preview, ComputePreviewGeometry maps
 * inches to control pixels; the hit test and the drag step use that mapping backwards, and a drag
 * step yields a new proposal rather than changing the record.
 */
#include "app/settings/QVPrintLayout.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/settings/LSettings.h"
#include "base/settings/LTypedSettings.h"
#include "base/settings/QVSettingKeys.h"

namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;  // 2^-23

// The tolerance is absolute, so from 2 inches up, where neighbouring floats lie further apart than
// it, this is plain inequality. A NaN on either side counts as no difference.
bool Differs(float a, float b) { return std::fabs(a - b) > kFloatEpsilon; }

double RoundHalfAway(double v) { return std::round(v); }

}  // namespace

// Compares the image's ratio with the paper's: on 8.5 x 11 (0.773) an image of ratio 0.667 goes
// side by side and one of 1.5 goes one above the other. Two copies on paper without a height are
// neither across nor down.
bool IsTwoAcross(const QVPrintLayout& l) {
  if (l.copiesPerPage == 4) return true;
  return l.copiesPerPage == 2 && l.paperHeight > 0 && l.aspect < l.paperWidth / l.paperHeight;
}

bool IsTwoDown(const QVPrintLayout& l) {
  if (l.copiesPerPage == 4) return true;
  return l.copiesPerPage == 2 && l.paperHeight > 0 && !(l.aspect < l.paperWidth / l.paperHeight);
}

// The gap counts only between two images: two of 4 inches with a gap of 0.1 make 8.1.
float GroupWidth(const QVPrintLayout& l) {
  return IsTwoAcross(l) ? 2 * l.imageWidth + l.gap : l.imageWidth;
}

float GroupHeight(const QVPrintLayout& l) {
  return IsTwoDown(l) ? 2 * l.imageHeight + l.gap : l.imageHeight;
}

void OrderPaperForOrientation(QVPrintLayout& l) {
  const bool swap = l.orientation == 0 ? l.paperWidth > l.paperHeight : l.paperHeight > l.paperWidth;
  if (swap) std::swap(l.paperWidth, l.paperHeight);
}

void ApplyPrintLayout(QVPrintLayout& l, QVPrintLayoutContext& context, bool forceFit) {
  if (l.imageWidth <= 0.0001f || l.imageHeight <= 0.0001f) {
    if (context.invalidSize) context.invalidSize(context.data);
    l.imageWidth = std::max(l.imageWidth, 0.0001f);
    l.imageHeight = std::max(l.imageHeight, 0.0001f);
    if (l.dpi > 0) {
      // The shown image's pixels give the size back: 3000 pixels at 300 dpi are 10 inches.
      l.imageWidth = context.shownImageWidth / l.dpi;
      l.imageHeight = context.shownImageHeight / l.dpi;
    }
    // Guards the division below, since a shown image height of 0 gives 0 here; the negated test
    // also stops a NaN.
    if (!(l.imageHeight > 0)) return;
    l.aspect = l.imageWidth / l.imageHeight;
    context.dragEnded = true;
  }
  if (!(l.paperHeight > 0)) return;
  // Taken once for both fits: they depend on the aspect, the paper and the copy count, none of
  // which changes below.
  const bool across = IsTwoAcross(l), down = IsTwoDown(l);
  float gw = GroupWidth(l), gh = GroupHeight(l);
  const float aw = l.paperWidth - 2 * l.margin;
  if (gw > aw || forceFit) {
    // Each of two images across gives up a whole gap: with 8 inches available and a gap of 0.1
    // each is 3.9 wide and the group 7.9.
    l.imageWidth = across ? aw * 0.5f - l.gap : aw;
    if (!(l.aspect > 0)) return;
    l.imageHeight = l.imageWidth / l.aspect;
    gw = GroupWidth(l);
    gh = GroupHeight(l);
  }
  const float ah = l.paperHeight - 2 * l.margin;
  if (gh > ah) {
    l.imageHeight = down ? ah * 0.5f - l.gap : ah;
    l.imageWidth = l.aspect * l.imageHeight;
    gw = GroupWidth(l);
    gh = GroupHeight(l);
  }
  if (l.center) {
    l.left = (l.paperWidth - gw) / 2;
    l.top = (l.paperHeight - gh) / 2;
  }
  // Pulls the group back from the far margin first, then holds it at the near one, so the near
  // margin wins if the group cannot satisfy both. With a width of 8 on 8.5 inch paper and margins
  // of 0.25, a left of 1 becomes 0.25.
  if (gw + l.left > l.paperWidth - l.margin) l.left = std::max(l.margin, l.paperWidth - l.margin - gw);
  l.left = std::max(l.left, l.margin);
  if (gh + l.top > l.paperHeight - l.margin) l.top = std::max(l.margin, l.paperHeight - l.margin - gh);
  l.top = std::max(l.top, l.margin);
  context.layoutReady = true;
}

// Takes one change per call and returns, so the order of the tests is the priority and later
// differences in the same proposal are dropped. Orientation comes first because it may swap the
// record's paper sides, which would otherwise look like a paper change.
QVProposalEffect ApplyPanelProposal(QVPrintLayout& l, QVPrintLayoutContext& c,
                                    const QVPrintLayout& p) {
  if (p.orientation != l.orientation) {
    l.orientation = p.orientation;
    OrderPaperForOrientation(l);
    ApplyPrintLayout(l, c, l.fitToPaper);
    return QVProposalEffect::Applied;
  }
  // Takes one field and lays out again with the record's fit flag.
  auto take = [&](auto& field, auto value) {
    field = value;
    ApplyPrintLayout(l, c, l.fitToPaper);
    return QVProposalEffect::Applied;
  };
  if (Differs(p.margin, l.margin)) return take(l.margin, p.margin);
  if (p.copiesPerPage != l.copiesPerPage) return take(l.copiesPerPage, p.copiesPerPage);
  if (p.center != l.center) return take(l.center, p.center);
  if (Differs(p.top, l.top) || Differs(p.left, l.left)) {
    // When both differ, top is taken and left is ignored. A value at or below the margin is
    // refused with the record untouched.
    const bool isTop = Differs(p.top, l.top);
    const float value = isTop ? p.top : p.left;
    if (!(value > l.margin)) return QVProposalEffect::None;
    (isTop ? l.top : l.left) = value;
    if (c.layoutReady) ApplyPrintLayout(l, c, l.fitToPaper);
    return QVProposalEffect::Applied;
  }
  if (p.fitToPaper != l.fitToPaper) return take(l.fitToPaper, p.fitToPaper);
  if (p.units != l.units) return take(l.units, p.units);
  if (Differs(p.imageWidth, l.imageWidth) || Differs(p.imageHeight, l.imageHeight)) {
    // The other side follows the old ratio: a 4 x 3 image given a width of 6 becomes 4.5 high. The
    // old sizes are saved first because the record is overwritten before the ratio is used; an old
    // side of 0 has no ratio, so the proposal's own value is used.
    const float oldW = l.imageWidth, oldH = l.imageHeight;
    if (Differs(p.imageWidth, l.imageWidth)) {
      l.imageWidth = p.imageWidth;
      l.imageHeight = oldW != 0 ? p.imageWidth * (oldH / oldW) : p.imageHeight;
    } else {
      l.imageHeight = p.imageHeight;
      l.imageWidth = oldH != 0 ? p.imageHeight * (oldW / oldH) : p.imageWidth;
    }
    // Not forced to fit, even with fitToPaper set, or a size smaller than the paper would be
    // stretched straight back.
    if (c.layoutReady) ApplyPrintLayout(l, c, false);
    return QVProposalEffect::Applied;
  }
  if (Differs(p.paperWidth, l.paperWidth) || Differs(p.paperHeight, l.paperHeight)) {
    l.paperWidth = p.paperWidth;
    l.paperHeight = p.paperHeight;
    // The proposed paper may come in either order; 11 x 8.5 in portrait is stored as 8.5 x 11.
    OrderPaperForOrientation(l);
    l.margin = std::min(l.margin, 0.25f);
    ApplyPrintLayout(l, c, l.fitToPaper);
    return QVProposalEffect::MarginRefreshed;
  }
  return QVProposalEffect::None;
}

QVProposalEffect ApplyPreviewProposal(QVPrintLayout& l, QVPrintLayoutContext& c,
                                      const QVPrintLayout& p) {
  // A corner drag changes position and size together, so a changed position counts as a move only
  // while the paired side is unchanged.
  const bool move = (Differs(p.top, l.top) && !Differs(p.imageWidth, l.imageWidth)) ||
                    (Differs(p.left, l.left) && !Differs(p.imageHeight, l.imageHeight));
  if (move) {
    const bool wasCentered = l.center;
    // Cleared before the layout runs, which would otherwise centre the group again and lose the
    // dropped position.
    l.center = false;
    l.top = p.top;
    l.left = p.left;
    ApplyPrintLayout(l, c, l.fitToPaper);
    return wasCentered ? QVProposalEffect::CenterTurnedOff : QVProposalEffect::Applied;
  }
  if (!Differs(p.imageWidth, l.imageWidth) && !Differs(p.imageHeight, l.imageHeight)) {
    return QVProposalEffect::None;
  }
  const bool wasFit = l.fitToPaper;
  // The flag must go too, not just the argument below: later panel changes pass it as forceFit and
  // would enlarge the image again. Only the size is taken from the proposal; the position follows
  // from the record.
  l.fitToPaper = false;
  l.imageWidth = p.imageWidth;
  l.imageHeight = p.imageHeight;
  ApplyPrintLayout(l, c, false);
  return wasFit ? QVProposalEffect::FitTurnedOff : QVProposalEffect::Applied;
}

// ---- paper tables

namespace {

// Millimetres, narrower side first. Row positions are what StoredPaperChoice reads back as the
// size, so reordering rows changes what a stored choice means.
constexpr QVPaperSize kA[] = {{"A2 - %s x %s", 420, 594}, {"A3 - %s x %s", 297, 420},
                              {"A4 - %s x %s", 210, 297}, {"A5 - %s x %s", 148, 210},
                              {"A6 - %s x %s", 105, 148}, {"A7 - %s x %s", 74, 105},
                              {"A8 - %s x %s", 52, 74},   {"A9 - %s x %s", 37, 52},
                              {"A10 - %s x %s", 26, 37}};
constexpr QVPaperSize kB[] = {{"B2 - %s x %s", 500, 707}, {"B3 - %s x %s", 353, 500},
                              {"B4 - %s x %s", 250, 353}, {"B5 - %s x %s", 176, 250},
                              {"B6 - %s x %s", 125, 176}, {"B7 - %s x %s", 88, 125},
                              {"B8 - %s x %s", 62, 88},   {"B9 - %s x %s", 44, 62},
                              {"B10 - %s x %s", 31, 44}};
constexpr QVPaperSize kC[] = {{"C2 - %s x %s", 458, 648}, {"C3 - %s x %s", 324, 458},
                              {"C4 - %s x %s", 229, 324}, {"C5 - %s x %s", 162, 229},
                              {"C6 - %s x %s", 114, 162}, {"C7 - %s x %s", 81, 114},
                              {"C8 - %s x %s", 57, 81},   {"C9 - %s x %s", 40, 57},
                              {"C10 - %s x %s", 28, 40}};
constexpr QVPaperSize kPhoto[] = {
    {"2R - %s x %s", 63.5f, 89},   {"3R - %s x %s", 89, 127},    {"4R - %s x %s", 102, 152},
    {"4D - %s x %s", 114, 152},    {"5R - %s x %s", 127, 178},   {"6R - %s x %s", 152, 203},
    {"8R - %s x %s", 203, 254},    {"S8R - %s x %s", 203, 305},  {"10R - %s x %s", 254, 305},
    {"S10R - %s x %s", 254, 381},  {"11R - %s x %s", 279, 356},  {"S11R - %s x %s", 279, 432},
    {"12R - %s x %s", 305, 381},   {"S12R - %s x %s", 305, 457}, {"20R - %s x %s", 508, 610}};
constexpr QVPaperSize kUs[] = {{"Half Letter - %s x %s", 140, 216}, {"Letter - %s x %s", 216, 279},
                               {"Legal - %s x %s", 216, 356},       {"Junior Legal - %s x %s", 127, 203},
                               {"Tabloid - %s x %s", 279, 432}};

// The count must match the table's length, since it is the only bound checked before indexing. The
// custom entry has no table but a count of 1, so size 0 passes the check and GetPrintPaperSize
// reads the settings instead.
struct Category {
  const char* name;
  const QVPaperSize* sizes;
  int count;
  int defaultSize;
};
constexpr Category kCategories[kPaperCategoryCount] = {
    {"A Paper Sizes", kA, 9, 2},       {"B Paper Sizes", kB, 9, 2},
    {"C Envelope Sizes", kC, 9, 2},    {"Photo Paper Sizes", kPhoto, 15, 2},
    {"US Paper Sizes", kUs, 5, 1},     {"Custom Size", nullptr, 1, 0}};

}  // namespace

const char* PaperCategoryName(int c) {
  return c >= 0 && c < kPaperCategoryCount ? kCategories[c].name : "";
}
int PaperCategorySizeCount(int c) { return c >= 0 && c < kPaperCategoryCount ? kCategories[c].count : 0; }
int PaperCategoryDefaultSize(int c) {
  return c >= 0 && c < kPaperCategoryCount ? kCategories[c].defaultSize : 0;
}

bool GetPrintPaperSize(int category, int size, QVPaperSize* out) {
  if (category < 0 || category >= kPaperCategoryCount) return false;
  // On failure out is left unwritten.
  if (size < 0 || size >= kCategories[category].count) return false;
  *out = category == kCustomPaperCategory ? GetCustomPaperSize() : kCategories[category].sizes[size];
  return true;
}

QVPaperChoice LocalePaperChoice() {
  QVPaperChoice choice{0, PaperCategoryDefaultSize(0)};
  // Read from the environment's locale, not the process's: a scripted run never sets it.
  const locale_t paper = newlocale(LC_PAPER_MASK, "", nullptr);
  if (paper == nullptr) return choice;
  // glibc answers these two items with the number itself in place of the pointer.
  const auto widthMm = int(reinterpret_cast<intptr_t>(nl_langinfo_l(_NL_PAPER_WIDTH, paper)));
  const auto heightMm = int(reinterpret_cast<intptr_t>(nl_langinfo_l(_NL_PAPER_HEIGHT, paper)));
  freelocale(paper);
  // Stops before the custom category, whose table pointer is null. A difference of 1 mm on each
  // side is accepted and the first match wins: 210 x 297 gives category 0, size 2.
  for (int c = 0; c < kCustomPaperCategory; ++c) {
    for (int s = 0; s < kCategories[c].count; ++s) {
      const QVPaperSize& size = kCategories[c].sizes[s];
      if (std::abs(size.widthMm - float(widthMm)) <= 1 &&
          std::abs(size.heightMm - float(heightMm)) <= 1)
        return {c, s};
    }
  }
  return choice;
}

QVPaperChoice StoredPaperChoice() {
  // Each read once; a category or size never stored reads as -1 (a stored category is always
  // one of the table's).
  int category = ReadSetting(LIntSetting{PrintingKeys::kCategory.section, PrintingKeys::kCategory.key, -1});
  int size = ReadSetting(PrintingKeys::kSize);
  if (category == -1) return LocalePaperChoice();
  // The size is checked after the category is settled, because the limit depends on it; a size of
  // -1 becomes that category's default.
  if (category < 0 || category >= kPaperCategoryCount) category = 3;
  if (size < 0 || size >= PaperCategorySizeCount(category))
    size = PaperCategoryDefaultSize(category);
  return {category, size};
}

QVPaperSize GetCustomPaperSize() {
  const double w = ReadSetting(PrintingKeys::kCustomWidthMm);
  const double h = ReadSetting(PrintingKeys::kCustomHeightMm);
  // A stored size that is no number falls back to the default rather than to a limit.
  return {"Custom Size - %s x %s", float(std::isfinite(w) ? std::clamp(w, 26.0, 841.0) : 100.0),
          float(std::isfinite(h) ? std::clamp(h, 37.0, 1189.0) : 100.0)};
}

void StoreCustomPaperSize(double widthMm, double heightMm, int unit) {
  // Tested before clamping, because a NaN passes through std::clamp unchanged and an infinity
  // would become a limit.
  if (!std::isfinite(widthMm)) widthMm = 100;
  if (!std::isfinite(heightMm)) heightMm = 100;
  char text[64];
  std::snprintf(text, sizeof text, "%d", unit);
  WriteSettingText(PrintingKeys::kCustomUnit, text);
  std::snprintf(text, sizeof text, "%.16f", std::clamp(widthMm, 26.0, 841.0));
  WriteSettingText(PrintingKeys::kCustomWidthMm, text);
  std::snprintf(text, sizeof text, "%.16f", std::clamp(heightMm, 37.0, 1189.0));
  WriteSettingText(PrintingKeys::kCustomHeightMm, text);
}

double UnitFactorFromInches(int units) { return units == 1 ? 25.4 : units == 2 ? 2.54 : 1.0; }
const char* UnitAbbreviation(int units) { return units == 1 ? "mm" : units == 2 ? "cm" : "in"; }

std::string FormatPaperNumber(double v) {
  // Decides on the rounded tenths so that no ".0" is printed: 8.504 gives 85 and "8.5", 10.984
  // gives 110 and "11".
  const long long n = std::llround(10 * v);
  char text[64];
  std::snprintf(text, sizeof text, n % 10 != 0 ? "%.1lf" : "%.0lf", v);
  return text;
}

// Letter, 216 x 279 mm, reads "Letter - 8.5 x 11" in inches. The second search starts after the
// inserted width, so only the format's own placeholder is replaced.
std::string FormatPaperLabel(const QVPaperSize& size, int units) {
  const double f = units == 1 ? 1.0 : units == 2 ? 0.1 : 1.0 / 25.4;
  const std::string w = FormatPaperNumber(size.widthMm * f), h = FormatPaperNumber(size.heightMm * f);
  std::string out = size.labelFormat;
  size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, w);
  at = out.find("%s", at == std::string::npos ? 0 : at + w.size());
  if (at != std::string::npos) out.replace(at, 2, h);
  return out;
}

// Only inches to millimetres rounds, so a round trip can drift: 8.5 inches become 216 mm, which go
// back as 8.504.
double ConvertCustomPaperValue(double v, int from, int to) {
  if (from == to) return v;
  if (from == 0) return to == 1 ? RoundHalfAway(v * 25.4) : v * 2.54;
  if (from == 1) return to == 0 ? v / 25.4 : v / 10;
  return to == 0 ? v * 10 / 25.4 : v * 10;
}

// ---- preview

QVPreviewGeometry ComputePreviewGeometry(const QVPrintLayout& l, int cw, int ch) {
  // The page's longer side takes 0.7 of the control's matching side. For 8.5 x 11 at 300 dpi in a
  // 400 x 600 control, 420 / 3300 gives a scale of 0.127, a page of 325 x 420 pixels and 38.2
  // pixels to the inch. Paper without a size returns the zeroed geometry, which the hit test and
  // the drag refuse.
  QVPreviewGeometry g;
  const double pw = RoundHalfAway(double(l.dpi) * l.paperWidth);
  const double ph = RoundHalfAway(double(l.dpi) * l.paperHeight);
  if ((pw == 0 && ph == 0) || !(std::max(pw, ph) > 0)) return g;
  g.scale = RoundHalfAway(ph < pw ? 0.7 * cw : 0.7 * ch) / std::max(pw, ph);
  g.ppi = l.dpi * g.scale;
  g.pageWidth = int(RoundHalfAway(pw * g.scale));
  g.pageHeight = int(RoundHalfAway(ph * g.scale));
  g.pageLeft = (cw - g.pageWidth) / 2;
  g.pageTop = (ch - g.pageHeight) / 2;
  return g;
}

int PreviewHitTest(const QVPrintLayout& l, const QVPreviewGeometry& g, double x, double y,
                   double* xiOut, double* yiOut) {
  if (!(g.scale > 0) || !(g.ppi > 0)) return 5;
  const double xi = (x - g.pageLeft) / g.ppi, yi = (y - g.pageTop) / g.ppi;
  if (l.copiesPerPage == 2 && !(l.paperHeight > 0)) return 5;
  const double L = l.left, T = l.top, R = L + GroupWidth(l), B = T + GroupHeight(l);
  // The reach is 7 pixels at any zoom, turned into inches to match the pointer.
  const double t = 7 / g.ppi;
  auto near = [&](double px, double py) { return std::hypot(xi - px, yi - py) <= t; };
  int hit = 5;
  // Corners come before the inside, since their reach overlaps it; on a tiny group the earlier
  // corner wins.
  if (near(L, T)) hit = 0;
  else if (near(R, T)) hit = 1;
  else if (near(L, B)) hit = 2;
  else if (near(R, B)) hit = 3;
  else if (L < xi && xi < R && T < yi && yi < B) hit = 4;
  if (hit != 5) {
    if (xiOut) *xiOut = xi;
    if (yiOut) *yiOut = yi;
  }
  return hit;
}

// Works from the record as the last step left it: a move adds only the pointer's travel since
// lastX and lastY, so the grabbed point stays under the pointer. A false return leaves those two
// unchanged, though the proposal may already hold a copy of the record.
bool PreviewDragProposal(const QVPrintLayout& l, const QVPreviewGeometry& g, int handle, double x,
                         double y, double* lastX, double* lastY, QVPrintLayout* proposal) {
  if (!(g.ppi > 0) || handle < 0 || handle > 4) return false;
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
  const double xi = std::clamp((x - g.pageLeft) / g.ppi, 0.0, double(std::max(0.0f, l.paperWidth)));
  const double yi = std::clamp((y - g.pageTop) / g.ppi, 0.0, double(std::max(0.0f, l.paperHeight)));
  *proposal = l;
  if (handle == 4) {
    proposal->left = float(l.left + (xi - *lastX));
    proposal->top = float(l.top + (yi - *lastY));
  } else {
    double L = l.left, T = l.top, R = L + GroupWidth(l), B = T + GroupHeight(l);
    if ((l.copiesPerPage == 2 && !(l.paperHeight > 0)) || !(B - T > 0)) return false;
    // Projects the pointer onto the group's diagonal so the dragged corner keeps the group's ratio
    // k, gap included; s is the vertical part of the step and k * s the horizontal. Dragging the
    // bottom-right corner of a 6 x 3 group 1 inch to the right gives k = 2, d = 5 and s = 0.4, so
    // the group becomes 6.8 x 3.4. The opposite corner stays put.
    const double k = (R - L) / (B - T), d = 1 + k * k;
    double s = 0;
    switch (handle) {
      case 0: s = ((yi - T) + k * (xi - L)) / d; T += s; L += k * s; break;
      case 1: s = ((yi - T) - k * (xi - R)) / d; T += s; R -= k * s; break;
      case 2: s = ((yi - B) - k * (xi - L)) / d; B += s; L -= k * s; break;
      default: s = ((yi - B) + k * (xi - R)) / d; B += s; R += k * s; break;
    }
    proposal->top = float(T);
    proposal->left = float(L);
    // Reverses GroupWidth and GroupHeight: a group 8.1 wide with a gap of 0.1 gives two images of
    // 4.
    proposal->imageWidth = float(IsTwoAcross(l) ? (R - L - l.gap) * 0.5 : R - L);
    proposal->imageHeight = float(IsTwoDown(l) ? (B - T - l.gap) * 0.5 : B - T);
  }
  *lastX = xi;
  *lastY = yi;
  return true;
}
