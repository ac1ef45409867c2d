#include "app/preview/QVImageViewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/files/LPath.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "codecs/ColourConversion.h"
#include "effects/EffectsPipeline.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LControlFlags.h"
#include "gui/framework/LMouseHandler.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/layout/LMovedControlCell.h"
#include "options/ConversionOptions.h"
#include "platform/appkit/AKHost.h"

namespace {

constexpr const char* kPlacement = WindowPlacementKeys::kImageViewerName;
constexpr int kZoomStops[] = {10, 25, 50, 100, 150, 200, 300, 400, 500};

int R(double v) { return int(std::floor(v + 0.5)); }

}  // namespace

// ---- loader thread

void QVImageViewerLoadThread::Post(uint32_t code) {
  LQueuedNotifyDataHandler* target = notify.load();
  const QVImageViewerLoadThread* self = this;
  PostBytes(target, code, &self, sizeof self);
}

void QVImageViewerLoadThread::SetProgress(double fraction) {
  const double value = rangeStart + fraction * rangeScale;
  if (value < lastProgress + 0.01) return;
  lastProgress = value;
  progress = value;
  Post(1005);
}

void QVImageViewerLoadThread::Run() {
  if (!reader) return Post(1003);
  if (!path.empty()) {
    rangeStart = 0;
    rangeScale = page ? 0.5 : 1;
    int r;
    if (formatId < 0)
      r = reader->Open(this, path.c_str(), lockTimeoutMs);
    else
      r = reader->CreateSource(this, path.c_str(), lockTimeoutMs, formatId,
                               password.empty() ? nullptr : password.c_str());
    if (r == 1) return Post(1002);
    if (r != 0) return Post(1003);
    rangeStart = 0.5;
    rangeScale = 0.5;
  }
  if (page == 0 || page > reader->GetFrameCount()) return Post(1003);
  const LImageFormat info = reader->source->GetFrameInfo(page);
  if (pixelLimit && uint64_t(info.GetWidth()) * uint64_t(info.GetHeight()) > pixelLimit)
    return Post(1004);
  int r = reader->DecodeFrame(this, &image, page);
  // The screen shows sRGB: a picture in another space is shown as its file means it.
  if (r == 0) ConvertToSRGB(image);
  if (r == 0 && prepare) {
    prepare(image, *this);
    if (IsCancelled()) r = 1;
  }
  Post(r == 0 ? 1001 : r == 1 ? 1002 : 1003);
}

// ---- navigator

void QVPageNavigator::OnInitDialog() {
  struct Button { int id; const char* caption; const char* tip; };
  static const Button buttons[] = {{kFirst, "\xC2\xAB", "Go to the first page"},
                                   {kPrevious, "\xE2\x80\xB9", "Go to the previous page"},
                                   {kNext, "\xE2\x80\xBA", "Go to the next page"},
                                   {kLast, "\xC2\xBB", "Go to the last page"}};
  for (const Button& b : buttons) {
    CreatePushButton(b.id, b.caption);
    SetControlToolTip(b.id, b.tip, nullptr, 0);
  }
  LStaticTextFlags centred;
  centred.horizontalAlign = 1;
  centred.verticalAlign = 1;
  CreateStaticTextWithFlags(kLabel, "", centred);
}

void QVPageNavigator::SetPages(uint64_t page, uint64_t pages) {
  current = page;
  count = pages;
  char text[64];
  snprintf(text, sizeof text, "%s %llu / %llu", "Page", static_cast<unsigned long long>(current),
           static_cast<unsigned long long>(count));
  if (FindControl(kLabel)) SetStaticText(kLabel, text);
  UpdateControls();
}

void QVPageNavigator::UpdateControls() {
  if (!FindControl(kFirst)) return;
  EnableControl(kFirst, current != 1);
  EnableControl(kPrevious, current > 1);
  EnableControl(kNext, current < count);
  EnableControl(kLast, current != count);
}

void QVPageNavigator::OnCommand(int command, int extra) {
  if (command < kFirst || command > kLast) return LEmbeddedWindow::OnCommand(command, extra);
  if (!count || !viewer) return;
  uint64_t page = current;
  if (command == kFirst) page = 1;
  if (command == kPrevious) page = current > 1 ? current - 1 : 1;
  if (command == kNext) page = std::min(current + 1, count);
  if (command == kLast) page = count;
  SetPages(page, count);
  viewer->GoToPage(page);
}

int QVPageNavigator::ButtonHeight() const {
  return ThemePartHeight(this, AKThemePart::kButton, R(1.42 * charHeightPixels));
}

int QVPageNavigator::StripHeight() const {
  return ButtonHeight() + R(0.24 * charHeightPixels);
}

void QVPageNavigator::OnSize(int x, int y, int W, int H) {
  const float cw = charWidthPixels;
  // Wide enough for the theme's button padding around one glyph, and as tall as its buttons.
  const int bw = R(4 * cw), bh = ButtonHeight(), L = R(12.5 * cw), s = R(4.5 * cw);
  LControlTable row;
  row.Row().Control(bw, bh, MovedControlCell(this, kFirst)).Gap(s - bw);
  row.Control(bw, bh, MovedControlCell(this, kPrevious)).Gap(s - bw);
  // The label's text on the line the buttons centre their captions on.
  row.Control(L, bh, [this](int lx, int ly, int lw, int lh) {
    const int top = int(std::lround(LabelTopBeside(this, ly, lh, true)));
    MovedControlCell(this, kLabel)(lx, top, lw, std::max(1, ly + lh - top));
  });
  row.Control(bw, bh, MovedControlCell(this, kNext)).Gap(s - bw);
  row.Control(bw, bh, MovedControlCell(this, kLast));
  row.Place(x + (W - row.Width()) / 2, y + (H - bh) / 2);
}

// ---- zoom view

bool QVViewerKeys::OnKeyDown(LKey key) {
  if (key.code == kLKeyCommand) {
    wheelZoomMode = true;
    return false;
  }
  if (viewer && viewer->HandleKey(key)) return true;
  return key.code == kLKeyReturn;  // Return is taken without action
}

bool QVViewerKeys::OnKeyRepeat(LKey key) { return viewer && viewer->HandleKey(key); }

bool QVViewerKeys::OnKeyUp(LKey key) {
  if (key.code == kLKeyCommand) wheelZoomMode = false;
  return false;
}

void QVViewerZoomView::OnMouseWheel(int x, int y, int delta) {
  AKHost* h = AKGetHost();
  const bool held = viewer && (viewer->viewKeys.wheelZoomMode || viewer->windowKeys.wheelZoomMode);
  if (viewer && (held || (h && (h->GetModifierFlags() & kAKEventModifierCommand)))) {
    viewer->WheelZoom(delta);
    return;
  }
  LZoomScrollView::OnMouseWheel(x, y, delta);
}

bool QVViewerZoomView::OnKeyDown(LKey key) { return viewer && viewer->HandleKey(key); }

bool QVViewerZoomView::OnKeyRepeat(LKey key) { return viewer && viewer->HandleKey(key); }

bool QVViewerZoomView::DescribeAccessibleControl(AKAccessibleInfo* info) const {
  if (!viewer) return false;
  info->role = AKAccessibleRole::kImage;
  info->name = GetPathFileName(viewer->path);
  if (viewer->state == QVImageViewer::kLoadedState) {
    info->description = std::to_string(viewer->ZoomPercent()) + "%";
    if (viewer->multiPage) info->description += ", page " + std::to_string(viewer->currentPage);
  }
  return true;
}

// ---- viewer

QVImageViewer::QVImageViewer(std::string p, int32_t id, std::string pw, uint32_t lockMs,
                             uint64_t limit, bool zoomBar)
    : path(std::move(p)), formatId(id), password(std::move(pw)), lockTimeoutMs(lockMs),
      pixelLimit(limit), showZoomBar(zoomBar) {
  placementName = kPlacement;
}

QVImageViewer::~QVImageViewer() {
  if (loader) {
    loader->notify = nullptr;
    loader->StopAndWait();
  }
  DestroyNotify();
}

void QVImageViewer::Show(LWindow* parent) {
  AKView* parentView = parent ? static_cast<AKView*>(parent->view) : nullptr;
  if (ReadSetting(WindowPlacementKeys::kImageViewerWidth) == 0 || ReadSetting(WindowPlacementKeys::kImageViewerHeight) == 0) {
    LRectangle area{};
    GetViewScreenWorkArea(parentView, &area);
    WriteSetting(WindowPlacementKeys::kImageViewerWidth, (area.right - area.left) * 8 / 10);
    WriteSetting(WindowPlacementKeys::kImageViewerHeight, (area.bottom - area.top) * 8 / 10);
  }
  DoModalResizable(parentView, kPlacement, 125, 15, 125, 15);
}

void QVImageViewer::OnInitDialog() {
  SetTitle(path.c_str());
  if (showZoomBar) {
    statusBar.Create(view);
    statusBar.SetupZoom(this, 1, kSliderCommand, kZoomStops, 9, kAutoCommand, 0);
    statusBar.SetZoom(100, true);
  }
  navigator.viewer = this;
  navigator.Create(this);
  navigator.ShowWindow(false);
  CreateStaticText(kMessageId, "Open image file ...");
  CreateProgressBar(kProgressId);
  CreateCancelButtonAt(int(-100 / GetBackingScaleFactor()), int(-100 / GetBackingScaleFactor()),
                       int(100 / GetBackingScaleFactor()));
  const bool dark = IsDarkThemeEnabled();
  zoomView.background = dark ? MakeGuiColor(75, 75, 75) : MakeGuiColor(180, 180, 180);
  zoomView.viewer = this;
  zoomView.host = &zoomHost;
  zoomHost.painter = &zoomView;
  zoomHost.zoom = -1;
  zoomHost.CreateWithSize(this, 100, 100);
  Relayout();
  SetProgressBarPos(kProgressId, 0);
  currentPage = 1;
  StartLoad(1, true);
}

void QVImageViewer::OnWindowReady() {
  // The modifier reaches whichever view has the focus: the picture or the window.
  viewKeys.viewer = windowKeys.viewer = this;
  viewKeys.InstallOnView(this, zoomView.view.Get());
  windowKeys.Install(this);
}

void QVImageViewer::OnDestroy() {
  viewKeys.Uninstall();
  windowKeys.Uninstall();
  if (loader) {
    loader->notify = nullptr;
    loader->StopAndWait();
  }
  zoomView.image = nullptr;
  zoomHost.Destroy();
  navigator.Destroy();
  DestroyNotify();
  reader.Close();
  LResizableDialog::OnDestroy();
}

void QVImageViewer::StartLoad(uint64_t page, bool first) {
  state = kLoadingState;
  UpdateControls();
  char text[64];
  if (reader.IsOpen())
    snprintf(text, sizeof text, "Loading page %llu ...", static_cast<unsigned long long>(page));
  else
    snprintf(text, sizeof text, "Loading image ...");
  SetStaticText(kMessageId, text);
  loader = std::make_unique<QVImageViewerLoadThread>();
  loader->path = first ? path : std::string();
  loader->formatId = formatId;
  loader->password = password;
  loader->lockTimeoutMs = lockTimeoutMs;
  loader->reader = &reader;
  loader->page = page;
  loader->pixelLimit = pixelLimit;
  loader->notify = this;
  loader->prepare = MakePagePreparer();
  if (first) reader.SetResolution(96, 96);
  loader->Start(4);
}

void QVImageViewer::GoToPage(uint64_t page) {
  if (page == 0 || page > reader.GetFrameCount() || page == currentPage) return;
  if (loader) {
    pendingPage = page;
    loader->RequestStop();
    return;
  }
  SetProgressBarPos(kProgressId, 0);
  currentPage = page;
  StartLoad(page, false);
}

void QVImageViewer::OnQueuedNotify(uint32_t code, const void* bytes, uint64_t length) {
  QVImageViewerLoadThread* thread = nullptr;
  if (bytes && length >= sizeof thread) memcpy(&thread, bytes, sizeof thread);
  if (!thread || thread != loader.get()) return;
  if (code == 1005) {
    state = kLoadingState;
    SetProgressBarPos(kProgressId, thread->progress.load());
    return;
  }
  thread->notify = nullptr;
  thread->StopAndWait();
  const bool pages = reader.IsOpen() && reader.GetFrameCount() > 1;
  char text[96];
  if (code == 1001) {
    OnPageDecoded(thread);
  } else if (code == 1002) {
    if (pages)
      snprintf(text, sizeof text, "Stopped loading page %llu.", static_cast<unsigned long long>(currentPage));
    else
      snprintf(text, sizeof text, "Stopped loading image.");
    SetStaticText(kMessageId, text);
  } else if (code == 1003 || code == 1004) {
    state = code == 1003 ? kFailedState : kTooLargeState;
    if (pages)
      snprintf(text, sizeof text, code == 1004 ? "Page %llu is too large." : "Failed to load page %llu.",
               static_cast<unsigned long long>(currentPage));
    else
      snprintf(text, sizeof text, "%s", code == 1004 ? "Image dimensions are too large." : "Failed to load image.");
    SetStaticText(kMessageId, text);
  }
  loader.reset();
  if (pendingPage) {
    SetProgressBarPos(kProgressId, 0);
    currentPage = pendingPage;
    pendingPage = 0;
    StartLoad(currentPage, false);
  }
  UpdateControls();
}

void QVImageViewer::OnPageDecoded(QVImageViewerLoadThread* thread) {
  state = kLoadedState;
  if (!multiPage && reader.GetFrameCount() > 1) {
    multiPage = true;
    navigator.ShowWindow(true);
  }
  if (multiPage) navigator.SetPages(currentPage, reader.GetFrameCount());
  zoomView.image = nullptr;
  shown.MoveFrom(thread->image);
  if (shown.IsValid()) {
    zoomView.image = &shown;
    zoomHost.SetDocumentSize(shown.GetWidth(), shown.GetHeight());
    if (zoomChosen) {
      zoomHost.zoom = fitMode ? -1 : ZoomPercent() / 100.0;
    } else {
      fitMode = true;
      zoomHost.zoom = -1;
    }
    zoomChosen = true;
  }
  Relayout();
  zoomView.Invalidate();
  // Keys (Ctrl for wheel zoom) go to the picture from the start.
  if (zoomView.view) MakeFirstResponder(zoomView.view.Get());
}

int QVImageViewer::ZoomPercent() const {
  if (showZoomBar) return statusBar.GetZoom();
  return R(zoomHost.EffectiveZoom() * 100);
}

void QVImageViewer::SetZoomPercent(int percent) {
  percent = std::clamp(percent, 10, 500);
  zoomChosen = true;
  fitMode = false;
  if (showZoomBar) statusBar.SetZoom(percent, false);
  zoomHost.zoom = percent / 100.0;
  zoomHost.Relayout();
  zoomView.Invalidate();
}

void QVImageViewer::WheelZoom(int delta) { ZoomBySteps(double(delta) / kWheelDeltaPerNotch); }

void QVImageViewer::ZoomBySteps(double steps) {
  if (steps == 0) return;
  const int current = fitMode ? R(zoomHost.EffectiveZoom() * 100) : ZoomPercent();
  // Clamped before it becomes a whole number: a fast wheel's power of the step may be huge.
  int next = R(std::clamp(current * std::pow(kZoomStep, steps), 10.0, 500.0));
  // Small zooms and a touchpad's small deltas still move.
  if (next == current) next += steps > 0 ? 1 : -1;
  SetZoomPercent(next);
}

void QVImageViewer::FitToWindow() {
  zoomChosen = true;
  fitMode = true;
  zoomHost.zoom = -1;
  Relayout();
}

std::string QVImageViewer::KeysHint(bool multiPage) {
  std::string hint = "Zoom: + and - keys, Ctrl+0 fits, Ctrl + mouse wheel or the slider. ";
  if (multiPage) hint += "Pages: Page Up, Page Down, Home, End. ";
  return hint + "Close: Esc or Ctrl+W";
}

bool QVImageViewer::HandleKey(LKey key) {
  const uint32_t mods = key.code & kLKeyModifierMask;
  const uint32_t bare = key.code & ~kLKeyModifierMask;
  // The picture takes the keys before the window: it closes the window itself, as a document
  // window does.
  if (key.code == kLKeyEscape || key.code == ('W' | kLKeyCommand)) {
    EndDialog(kCommandCancel);
    return true;
  }
  if (bare > 0xFFFFFF) {
    if (mods & ~kLKeyShift) return false;
    uint64_t page = 0;
    const uint64_t count = reader.IsOpen() ? reader.GetFrameCount() : 0;
    switch (bare >> 24) {
      case kAKKeyPageDown: page = std::min(currentPage + 1, count); break;
      case kAKKeyPageUp: page = currentPage > 1 ? currentPage - 1 : 1; break;
      case kAKKeyHome: page = 1; break;
      case kAKKeyEnd: page = count; break;
      default: return false;
    }
    // Only a file of pages turns them; the picture's own scrolling is by mouse and bars.
    if (!multiPage || count == 0) return true;
    if (page != currentPage) {
      navigator.SetPages(page, count);
      GoToPage(page);
    }
    return true;
  }
  // The character the key types on the keyboard's layout: '+' is a shifted key on many.
  char typed[7] = {};
  LKey::GetCharacterUtf8(key, typed);
  const bool command = (mods & kLKeyCommand) != 0;
  if (mods & (kLKeyOption | kLKeyControl)) return false;
  if (command && bare == '0') {
    if (state == kLoadedState) FitToWindow();
    return true;
  }
  int direction = 0;
  if (std::strcmp(typed, "+") == 0 || (command && bare == '=')) direction = 1;
  if (std::strcmp(typed, "-") == 0) direction = -1;
  if (!direction) return false;
  if (state == kLoadedState) ZoomBySteps(direction);
  return true;
}

void QVImageViewer::OnCommand(int command, int extra) {
  if (command == kSliderCommand) {
    zoomChosen = true;
    fitMode = false;
    zoomHost.zoom = ZoomPercent() / 100.0;
    zoomHost.Relayout();
    zoomView.Invalidate();
    return;
  }
  if (command == kAutoCommand) {
    FitToWindow();
    return;
  }
  LResizableDialog::OnCommand(command, extra);
}

void QVImageViewer::UpdateControls() {
  const bool loaded = state == kLoadedState && shown.IsValid();
  ShowControl(kMessageId, !loaded);
  ShowControl(kProgressId, !loaded && state == kLoadingState);
  zoomHost.ShowWindow(loaded);
}

void QVImageViewer::Relayout() {
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  OnSize(0, 0, w, h);
}

void QVImageViewer::OnSize(int x, int y, int w, int h) {
  if (!FindControl(kMessageId)) return;
  const float cw = charWidthPixels, ch = charHeightPixels;
  int c = h;
  if (showZoomBar) {
    statusBar.LayoutInWindow(w, &c);
    const int buttonW = std::max(R(2.25 * ch), statusBar.ThemeZoomButtonSide());
    const int zoomW = R(12 * cw) + 2 * buttonW + 3 * R(1.25 * cw) + statusBar.ZoomMenuWidth();
    const int edges[2] = {std::max(0, w - zoomW), -1};
    statusBar.SetParts(2, edges);
    statusBar.SetPartText(KeysHint(multiPage).c_str(), 0);
  }
  const int e = multiPage ? navigator.StripHeight() : 0;
  c -= e;
  const int top = y + GetToolbarHeight();
  const int mw = R(35 * cw), mh = R(1.23 * ch);
  // The message over its progress bar, the two centred on the picture's room.
  LControlTable centre;
  centre.Row().Control(mw, mh, MovedControlCell(this, kMessageId));
  centre.Row().Control(mw, mh, MovedControlCell(this, kProgressId));
  centre.Place(x + (w - mw) / 2, top + c / 2 - mh);
  zoomHost.Move(x, top, w, std::max(c, 0));
  if (multiPage) navigator.Move(x, top + c, w, e);
  if (showZoomBar && fitMode) statusBar.SetZoom(R(zoomHost.EffectiveZoom() * 100), true);
}

std::function<void(LImageBuffer&, LProgressHandler&)> QVImageViewerWithEffects::MakePagePreparer() {
  if (!options) return {};
  // Copied here: the window's options may change while the loader runs.
  EffectsOptions effects = options->GetFileEffects(path.c_str());
  // The preview never runs the slow super-resolution upscale.
  if (effects.resize.enabled && effects.resize.resize.upscale == kUpscaleSuperResolution)
    effects.resize.resize.upscale = 1;
  return [effects, output = options->outputFormat](LImageBuffer& page, LProgressHandler& progress) {
    if (!page.IsValid()) return;
    LImageBuffer noWatermark;
    ApplyEffectsToImage(progress, page, effects, output, noWatermark, 1.0f);
  };
}
