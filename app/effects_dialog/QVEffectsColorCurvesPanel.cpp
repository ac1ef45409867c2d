/*
 * Turns edits on a curve graph into the colour curve settings and counts the histogram drawn
 * behind it. The editor keeps its own copy of one channel's curve: mouse and key events change
 * that copy and recompute its table, and the owner callback then makes the panel store the copy
 * into the selected channel. Loading goes the other way, so whenever the channel or the settings
 * change the panel must hand the editor the matching curve, or the next edit writes a stale one
 * back. Points are linked in ascending x, which picking, inserting and drag limits rely on. A busy
 * flag keeps the panel's own writes to its controls from being taken for user commands.
 */
#include "app/effects_dialog/QVEffectsColorCurvesPanel.h"

#include <algorithm>
#include <cmath>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LInterfaceResources.h"
#include "gui/framework/LWindow.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsOptions.h"

namespace {

int RoundHalfAway(double v) { return int(std::lround(v)); }
constexpr uint32_t kForwardDeleteKey = 0x75;

}  // namespace

// False leaves the four vectors as they were; success replaces their contents, so counts don't add
// up over several calls.
bool CountHistograms(const LImageBuffer& image, std::vector<int>& avg, std::vector<int>& r,
                     std::vector<int>& g, std::vector<int>& b) {
  if (!image.IsValid()) return false;
  LImageBuffer converted;
  const LImageBuffer* source = &image;
  // The loop below reads four bytes a pixel, blue first, so an image of another format is counted
  // from a converted copy that lives until the function returns.
  if (image.GetPixelFormat() != 0) {
    if (!converted.Create(image.GetWidth(), image.GetHeight(), 0) || !converted.ConvertFrom(image)) return false;
    source = &converted;
  }
  avg.assign(256, 0);
  r.assign(256, 0);
  g.assign(256, 0);
  b.assign(256, 0);
  const uint8_t* pixels = source->GetPixels();
  const uint64_t stride = source->GetStride();
  for (int y = 0; y < source->GetHeight(); ++y) {
    const uint8_t* p = pixels + stride * uint64_t(y);
    for (int x = 0; x < source->GetWidth(); ++x, p += 4) {
      // Integer division keeps the index within 0 to 255: 10, 20 and 31 give 61 / 3 = 20, and
      // three times 255 gives 255.
      ++avg[(p[0] + p[1] + p[2]) / 3];
      ++b[p[0]];
      ++g[p[1]];
      ++r[p[2]];
    }
  }
  return true;
}

QVCurveEditControl::QVCurveEditControl() {
  for (auto& h : histograms) h.assign(256, 0);
}

// One vector of a wrong length rejects the whole set, because drawing indexes the counts without
// checking. The image itself is redrawn at the next paint.
void QVCurveEditControl::SetHistograms(const std::vector<int>& a, const std::vector<int>& r,
                                       const std::vector<int>& g, const std::vector<int>& b) {
  if (a.size() != 256 || r.size() != 256 || g.size() != 256 || b.size() != 256) return;
  histograms[0] = a;
  histograms[1] = r;
  histograms[2] = g;
  histograms[3] = b;
  histogramChanged = true;
}

void QVCurveEditControl::SetCurve(const LCurveSettings& c) {
  curve = c;
  // The selection points into the list that was just replaced, so it must not outlive the
  // assignment.
  selected = nullptr;
  dragging = false;
  Invalidate();
}

LCurvePoint* QVCurveEditControl::PointAt(int index) const {
  LCurvePoint* p = curve.points.First();
  for (int i = 0; p && i < index; ++i) p = p->next;
  return p;
}

// Compares squared distances in control pixels, with y turned over because the curve's 0 lies at
// the bottom. In a 255 by 255 control the point (128, 128) sits at (128, 127): a click at (133,
// 119) gives 25 + 64 = 89 and hits, one at (134, 119) gives 100 and misses. Of equally near points
// the first wins.
int QVCurveEditControl::HitTest(int a, int b) const {
  const int w = Width(), h = Height();
  int best = -1, index = 0;
  long bestDistance = 0;
  for (const LCurvePoint* p = curve.points.First(); p; p = p->next, ++index) {
    const int cx = RoundHalfAway(p->x / 255.0 * w), cy = h - RoundHalfAway(h * p->y / 255.0);
    const long d = long(a - cx) * (a - cx) + long(b - cy) * (b - cy);
    if (best < 0 || d < bestDistance) {
      best = index;
      bestDistance = d;
    }
  }
  return best >= 0 && bestDistance < 100 ? best : -1;
}

// Leaves at least one step to each neighbour, so a drag can't reorder the list: between points at
// 40 and 90 the range is 41 to 89. The first point may go down to 0, the last up to 255.
void QVCurveEditControl::ComputeDragLimits() {
  if (!selected) return;
  LCurvePoint* previous = nullptr;
  for (LCurvePoint* p = curve.points.First(); p && p != selected; p = p->next) previous = p;
  dragMinX = previous ? previous->x + 1 : 0;
  dragMaxX = selected->next ? selected->next->x - 1 : 255;
}

void QVCurveEditControl::OnLButtonDown(int a, int b) {
  // Keyboard focus comes with the click, so that forward delete reaches OnKeyDown; the capture
  // keeps the drag going outside the control.
  if (window && view) window->MakeFirstResponder(view.Get());
  if (view) SetCapture();
  SetMoveCursor();
  const int hit = HitTest(a, b);
  selected = hit >= 0 ? PointAt(hit) : nullptr;
  if (selected) {
    dragging = true;
  } else {
    const int w = Width(), h = Height();
    // Pixels to curve units, y counted from the bottom: in a 510 by 510 control a click at (102,
    // 102) becomes x 51 and y 204.
    const int x = RoundHalfAway(double(a) / w * 255), y = RoundHalfAway(double(h - b) * 255 / h);
    // The new point goes after the last one whose x is not larger.
    LCurvePoint* point = new LCurvePoint;
    point->x = x;
    point->y = y;
    // The walk holds the address of the link to rewrite, so inserting before the first point needs
    // no case of its own.
    LCurvePoint** slot = &curve.points.head;
    while (*slot && (*slot)->x <= x) slot = &(*slot)->next;
    point->next = *slot;
    *slot = point;
    curve.ComputeTable();
    dragging = true;
    selected = point;
  }
  // Needed for a picked point as well as a new one, since OnMouseMove clamps to these limits.
  ComputeDragLimits();
  Invalidate();
}

// The table follows each move so that the repaint shows the new curve, but the owner hears nothing
// until the button is released.
void QVCurveEditControl::OnMouseMove(int a, int b) {
  if (dragging && selected) {
    const int w = Width(), h = Height();
    selected->x = std::clamp(RoundHalfAway(double(a) / w * 255), dragMinX, dragMaxX);
    selected->y = std::clamp(RoundHalfAway(double(h - b) * 255 / h), 0, 255);
    curve.ComputeTable();
    Invalidate();
  } else if (HitTest(a, b) >= 0) {
    SetMoveCursor();
  }
}

void QVCurveEditControl::OnLButtonUp(int, int) {
  if (dragging) {
    // The position is saved before the owner is called: a SetCurve during that callback clears the
    // selection, and the point is then looked up again at the same place. A press that moved
    // nothing is reported too.
    const int x = selected ? selected->x : 0, y = selected ? selected->y : 0;
    dragging = false;
    if (view && HasCapture()) ReleaseCapture();
    if (owner) owner->OnCurveChanged();
    if (!selected) {
      const int hit = HitTest(RoundHalfAway(x / 255.0 * Width()), Height() - RoundHalfAway(Height() * y / 255.0));
      selected = hit >= 0 ? PointAt(hit) : nullptr;
    }
  }
  Invalidate();
}

void QVCurveEditControl::OnRButtonUp(int a, int b) {
  const int hit = HitTest(a, b);
  if (hit < 0) return;
  selected = PointAt(hit);
  DeletePoint(selected);
}

bool QVCurveEditControl::OnKeyDown(LKey key) {
  // The key is taken even with no point selected, so it isn't passed on.
  if ((key.code >> 24) != kForwardDeleteKey) return false;
  if (selected) DeletePoint(selected);
  return true;
}

// Keeps at least two points. Ending the drag here also stops a later button release from reporting
// the change a second time.
bool QVCurveEditControl::DeletePoint(LCurvePoint* point) {
  if (!point || curve.points.Count() <= 2) return false;
  if (!curve.points.Remove(point)) return false;
  selected = nullptr;
  dragging = false;
  curve.ComputeTable();
  if (owner) owner->OnCurveChanged();
  Invalidate();
  return true;
}

void QVCurveEditControl::RenderHistogram() {
  if (!histogramChanged) return;
  const int h = Height();
  // The image is created once, at the height the control then has; OnPaint stretches it to later
  // sizes.
  if (!histogramImage.IsValid() && h > 0) histogramImage.Create(255, h, 0);
  if (!histogramImage.IsValid()) return;
  const uint8_t background = dark ? 48 : 255;
  // The grey level is repeated in the three colour bytes under full alpha: 48 gives 0xFF303030.
  const uint32_t fill = 0xFF000000u | background * 0x010101u;
  histogramImage.Fill(&fill);
  const std::vector<int>& counts = histograms[0];
  const int m = *std::max_element(counts.begin(), counts.end());
  // With all counts zero only the background remains, and the division by the maximum is avoided.
  if (m == 0) return;
  const int e = dark ? 128 : 0;
  // A quarter of the background mixed with three quarters of e: 108 in the dark theme, 64 in the
  // light one.
  const uint8_t bar = uint8_t(std::floor(0.75 * e + 0.25 * background + 0.5));
  const int ih = histogramImage.GetHeight();
  uint8_t* pixels = histogramImage.GetWritablePixels();
  const uint64_t stride = histogramImage.GetStride();
  for (int i = 0; i < 255; ++i) {
    // The largest count fills the height: with a maximum of 200 and 100 rows, a count of 50
    // becomes 25 rows, drawn upwards from the bottom.
    const int n = std::min(ih, RoundHalfAway(double(counts[size_t(i)]) * ih / m));
    for (int k = 0; k < n; ++k) {
      uint8_t* p = pixels + stride * uint64_t(ih - 1 - k) + uint64_t(i) * 4;
      p[0] = p[1] = p[2] = bar;
      p[3] = 255;
    }
  }
  histogramChanged = false;
}

void QVCurveEditControl::OnPaint(LPaintContext* context) {
  const int w = width, h = height;
  if (w <= 0 || h <= 0) return;
  // Set before RenderHistogram, which picks its colours by it. What is drawn later covers what
  // came before, so the curve and its points stay above histogram and grid.
  dark = window && window->UsesDarkTheme();
  const uint8_t bg = dark ? 48 : 255;
  const LGuiSolidBrush background(MakeGuiColor(bg, bg, bg));
  context->FillRect(&background, 0, 0, float(w), float(h));
  RenderHistogram();
  if (histogramImage.IsValid()) context->DrawImageBuffer(&histogramImage, 0, 0, float(w), float(h), 1.0f);
  const uint8_t gridLevel = dark ? 64 : 200;
  const LGuiColor grid = MakeGuiColor(gridLevel, gridLevel, gridLevel);
  for (double f : {0.25, 0.5, 0.75}) {
    context->DrawLineWithColor(&grid, float(f * w), 0, float(f * w), float(h), 1.0f);
    context->DrawLineWithColor(&grid, 0, float(f * h), float(w), float(f * h), 1.0f);
  }
  // The diagonal from bottom left to top right is the curve that changes nothing, for comparison.
  context->DrawLineWithColor(&grid, 0, float(h), float(w), 0, 1.5f);
  const LGuiColor line = dark ? MakeGuiColor(255, 255, 255) : MakeGuiColor(0, 0, 0);
  float previousX = 0, previousY = float(h - curve.table[0] / 256.0 * h);
  for (int i = 1; i < 256; ++i) {
    const float x = float(i / 256.0 * w), y = float(h - curve.table[i] / 256.0 * h);
    context->DrawLineWithColor(&line, previousX, previousY, x, y, 1.0f);
    previousX = x;
    previousY = y;
  }
  const LGuiColor black = MakeGuiColor(0, 0, 0);
  for (const LCurvePoint* p = curve.points.First(); p; p = p->next) {
    const float x = float(p->x / 255.0 * w), y = float(h - p->y / 255.0 * h);
    // The larger black disc leaves a rim one pixel wide around the point, which sets it off where
    // the curve is white.
    context->FillEllipseWithColor(&black, x - 4, y - 4, x + 4, y + 4);
    context->FillEllipseWithColor(&line, x - 3, y - 3, x + 3, y + 3);
  }
  const LGuiColor frame = dark ? MakeGuiColor(32, 32, 32) : black;
  context->StrokeRectWithColor(&frame, 0.5f, 0.5f, float(w - 2), float(h - 2), 1.0f);
}

// ---- the panel

QVEffectsColorCurvesPanel::QVEffectsColorCurvesPanel(EffectsOptions* options, QVCropTrackerControl* preview)
    : QVEffectSettingsPanel(1342, "Color Curves", options, preview, "Collapsed Color Curves") {
  editor.owner = this;
  editor.SetCurve(options->colorCurves.Channel(options->colorCurves.selectedChannel));
}

void QVEffectsColorCurvesPanel::CreateControls() {
  LStaticTextFlags left;
  left.horizontalAlign = 0;
  if (!wara) CreateCheckBox(kEnableId, "Enable");
  CreateStaticTextWithFlags(1344, "Channel:", left);
  CreatePullDown(kChannelId);
  // The order is the channel index: the selected position goes straight to Channel().
  for (const char* name : {"RGB", "Red", "Green", "Blue"}) AddPullDownItem(kChannelId, name);
  SetPullDownChangeCommand(kChannelId, kChannelId);
  CreatePaintControl(kEditorId);
  editor.Attach(this, kEditorId);
  for (int id : {kResetCurveId, kResetEffectId, kResetId}) {
    CreateCoolTextButton(id, id == kResetCurveId ? "Reset Curve" : id == kResetEffectId ? "Reset Effect" : "Reset");
    buttons.SetBorderOnlyOnHover(id, false);
  }
  LoadChannelCurve(options->colorCurves.selectedChannel);
  FinishCreateControls(0);
}

// Replaces the base method, which detaches only the buttons, so those must be detached here as
// well.
void QVEffectsColorCurvesPanel::DetachControls() {
  editor.Detach();
  buttons.Detach();
}

void QVEffectsColorCurvesPanel::LayoutBody(int, int top, int width, int) {
  const int g = CH(0.59), t = CH(1.23), M = CW(2);
  LControlTable table;
  table.Space(CH(0.94));
  if (!wara) AddCheckRow(table, kEnableId);
  // The channel pop-up at the theme's height, its label centred on it.
  const int popUpH = PopUpHeight();
  table.Row().Control(MeasureTextWidth("Channel:") + 4, popUpH, LabelAt(1344),
                      LControlTable::Align::kTop);
  // Label and gap together end at half the width: at width 400 and margin 16 they take 184, so the
  // pop-up runs from 200 to 384.
  table.Gap(width / 2 - M - MeasureTextWidth("Channel:") - 4);
  table.Control(width / 2 - M, popUpH, At(kChannelId), LControlTable::Align::kTop).Space(g);
  table.Row().Control(width - 2 * M, CH(22), At(kEditorId), LControlTable::Align::kTop).Space(g);
  const int half = (width - 2 * M) / 2 - CW(1.25) / 2;
  table.Row().Control(half, 2 * t, At(kResetCurveId), LControlTable::Align::kTop);
  // The gap takes whatever the two halves leave, rounding included, so the right button ends at
  // the margin.
  table.Gap(width - 2 * M - 2 * half)
      .Control(half, 2 * t, At(kResetEffectId), LControlTable::Align::kTop);
  table.Space(g);
  AddResetRow(table, kResetId, width);
  PlaceBody(table, top, BodyFit::kExact);
}

void QVEffectsColorCurvesPanel::LoadChannelCurve(int channel) {
  if (channel < 0 || channel > 3) return;
  editor.SetCurve(options->colorCurves.Channel(channel));
}

void QVEffectsColorCurvesPanel::ResetToDefaults() {
  options->colorCurves.SetDefaults();
  // Without this the editor would keep the old curve, and the next drag would store it over the
  // defaults.
  LoadChannelCurve(0);
}

void QVEffectsColorCurvesPanel::ShowValues() {
  busy = true;
  if (!wara) SetButtonCheck(kEnableId, options->colorCurves.enabled);
  SelectPullDownItem(kChannelId, options->colorCurves.selectedChannel);
  busy = false;
  // Must follow the check box, whose state decides what is enabled. The curve isn't loaded here;
  // callers do that themselves.
  UpdateControls();
  if (listener) listener->OnPanelChanged();
}

void QVEffectsColorCurvesPanel::UpdateControls() {
  if (!ready || wara) return;
  const bool on = IsButtonChecked(kEnableId);
  // Covers the channel label, pop-up, editor and both curve resets, whose ids are consecutive;
  // Enable and Reset stay usable.
  for (int id = 1344; id <= kResetEffectId; ++id) EnableControl(id, on);
}

void QVEffectsColorCurvesPanel::OnCurveChanged() {
  // Relies on the editor showing the selected channel, which is why a channel switch changes the
  // index and loads the curve together.
  options->colorCurves.Channel(options->colorCurves.selectedChannel) = editor.curve;
  if (listener) listener->OnPanelChanged();
}

void QVEffectsColorCurvesPanel::OnCommand(int command, int code) {
  if (!ready) return LWindow::OnCommand(command, code);
  if (busy) return;
  QVEffectsColorCurvesProperties& c = options->colorCurves;
  switch (command) {
    case kEnableId:
      c.enabled = IsButtonChecked(kEnableId);
      Changed();
      break;
    case kChannelId: {
      const int channel = GetPullDownSelection(kChannelId);
      // Choosing the same channel again is ignored, so it doesn't drop the selected point.
      if (channel < 0 || channel == c.selectedChannel) break;
      c.selectedChannel = channel;
      LoadChannelCurve(channel);
      Changed();
      break;
    }
    case kResetCurveId:
      if (c.selectedChannel < 0 || c.selectedChannel > 3) break;
      c.Channel(c.selectedChannel) = LCurveSettings();
      LoadChannelCurve(c.selectedChannel);
      Changed();
      break;
    case kResetEffectId: {
      const bool enabled = c.enabled;
      c.SetDefaults();
      c.enabled = enabled;
      LoadChannelCurve(0);
      // ShowValues tells the listener, so no Changed() follows.
      ShowValues();
      break;
    }
    case kResetId:
      ResetPanel(c.enabled);
      break;
    default:
      LWindow::OnCommand(command, code);
      break;
  }
}
