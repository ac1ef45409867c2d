#include "app/effects_dialog/EffectsDlg.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/effects_dialog/EffectPanelFactory.h"
#include "app/effects_dialog/EffectsDialogTables.h"
#include "app/effects_dialog/QVAddEffectDlg.h"
#include "app/effects_dialog/QVEffectsCropPanel.h"
#include "app/effects_dialog/QVEffectsResizePanel.h"
#include "app/effects_dialog/QVImageEditorLaunch.h"
#include "base/files/LPath.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/threads/LMemory.h"
#include "base/threads/LQueuedNotifyDataHandler.h"
#include "base/threads/LSourceTurn.h"
#include "codecs/ImageHeaderSize.h"
#include "effects/EffectsImageThread.h"
#include "effects/EffectsLoading.h"
#include "effects/EffectsPipeline.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/layout/LMovedControlCell.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "image/support/ExifOrientation.h"
#include "nn/NetworkMemory.h"
#include "options/EffectNames.h"
#include "options/ResizeGeometry.h"
#include "platform/appkit/AKButton.h"

namespace {

constexpr int kPhotoEditorCommand = 1546;
constexpr int kPreviewTabCommand = 1007;
constexpr double kPixelsPerMetrePerDpi = 39.37007874015748;

class QVLoadSourceImageTask final : public LProgressDialog {
 public:
  QVLoadSourceImageTask(const std::string& path, const std::string& password, LImageBuffer* out)
      : LProgressDialog("Load Source Image"), path(path), password(password), out(out) {}
  bool DoWork() override {
    SetStatusText("Loading source image", 0);
    BeginIndeterminateProgress();
    // The first page of a document (PDF, Illustrator, SVG) as the preview shows it.
    QVSourceLoadRequest request;
    request.out = out;
    request.path = path.c_str();
    request.password = password.empty() ? nullptr : password.c_str();
    const int r = LoadEffectsSourceImage(*this, request);
    result = r == 0 && out->IsValid() ? 0 : (IsCancelled() ? 1 : 2);
    return true;
  }
  std::string path;
  std::string password;
  LImageBuffer* out;
  int result = 2;
};

// A drawing's new size is drawn once it has stayed put this long (a slider dragged, a number
// typed digit by digit), and no larger than this many pixels.
constexpr int32_t kDrawTimer = 1;
constexpr uint32_t kDrawSettleMs = 120;
constexpr uint64_t kDrawnSourcePixelLimit = 64u << 20;
// A fitted drawing is drawn again for the view's size once the window has stopped changing it.
constexpr int32_t kViewTimer = 2;
constexpr uint32_t kViewSettleMs = 200;
// The drawing thread's notification, apart from the effects threads' codes.
constexpr uint32_t kSourceDrawn = 10020;

}  // namespace

// Draws the dialog's drawing source at a size of its own, on a thread, and says when done.
class QVSourceDrawThread final : public LThread {
 public:
  QVSourceDrawThread(std::string path, std::string password, int width, int height)
      : LThread("Effects drawing"),
        path(std::move(path)),
        password(std::move(password)),
        width(width),
        height(height) {}
  ~QVSourceDrawThread() override { StopAndWait(); }
  void Run() override {
    // A file the batch or Combine is reading now is drawn once they are done with it.
    const LSourceTurn turn(path, this);
    if (turn.Held()) {
      QVSourceLoadRequest request;
      request.out = &image;
      request.path = path.c_str();
      request.password = password.empty() ? nullptr : password.c_str();
      request.width = width;
      request.height = height;
      result = LoadEffectsSourceImage(*this, request);
    } else {
      result = 1;
    }
    const uint64_t self = uint64_t(reinterpret_cast<uintptr_t>(this));
    PostBytes(notifyHandler.load(), kSourceDrawn, &self, sizeof self);
  }
  const std::string path, password;
  const int width, height;
  std::atomic<LQueuedNotifyDataHandler*> notifyHandler{nullptr};
  LImageBuffer image;
  int result = 2;
};

namespace {

std::string RecentSection(const EffectsOptions& o, bool perFile) {
  return perFile ? EffectsKeys::kRecentSection + ("_" + o.sourceFileName) : std::string(EffectsKeys::kRecentSection);
}

// The panel's place in the order, in the section of the effects edited.
LIntSetting OpenOrderSetting(const std::string& section, const std::string& key) {
  return {section.c_str(), key.c_str(), EffectsKeys::kOpenOrder.absent};
}

std::string OrderKey(const char* name) { return SettingFamilyKey(EffectsKeys::kOpenOrder, name) + ")"; }

// The previous/next arrows, drawn at the screen's pixel density so that they stay sharp.
AKRef<AKImage> MakeArrowImage(bool pointsLeft, int sizePoints, double scale, bool dark) {
  const int px = std::max(1, int(std::lround(sizePoints * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
  cairo_t* cr = cairo_create(surface);
  const double grey = dark ? 0.88 : 0.22;
  cairo_set_source_rgb(cr, grey, grey, grey);
  const double h = px * 0.8, w = h * 0.62, x0 = (px - w) / 2, y0 = (px - h) / 2;
  if (pointsLeft) {
    cairo_move_to(cr, x0 + w, y0);
    cairo_line_to(cr, x0, px / 2.0);
    cairo_line_to(cr, x0 + w, y0 + h);
  } else {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x0 + w, px / 2.0);
    cairo_line_to(cr, x0, y0 + h);
  }
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  auto image = AKMake<AKImage>(surface, AKSize{double(sizePoints), double(sizePoints)});
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace

int PreviewReductionPercent(const EffectsOptions& o, int w, int h, int dpi, int sw, int sh) {
  int W = 0, H = 0;
  GetSizeAfterResizeAndRotate(o, w, h, dpi, &W, &H);
  if (o.cropAspectRatio != -1.0f && o.cropWidth > 0 && o.cropHeight > 0 && !IsCropWidgetShown()) {
    W = std::min(W, o.cropWidth);
    H = std::min(H, o.cropHeight);
  }
  if (W <= 0 || H <= 0 || sw <= 0 || sh <= 0) return 0;
  const int percent = std::min(int(int64_t(sw) * 100 / W), int(int64_t(sh) * 100 / H));
  return percent <= 49 ? std::max(percent, 1) : 0;
}

void ScalePreviewSettings(EffectsOptions& o, int percent) {
  o.ScaleByPercent(percent);
  auto scale = [percent](int32_t& v) { v = std::max(1, int(int64_t(v) * percent / 100)); };
  scale(o.cropWidth);
  scale(o.cropHeight);
  o.cropX1 = int(int64_t(o.cropX1) * percent / 100);
  o.cropY1 = int(int64_t(o.cropY1) * percent / 100);
  o.borderWidth = int(int64_t(o.borderWidth) * percent / 100);
  o.innerBorderWidth = int(int64_t(o.innerBorderWidth) * percent / 100);
}

EffectsDlg::EffectsDlg(EffectsOptions* options, const QVImageCodec* output,
                       const std::vector<std::string>* files, QVFileEffectsMap* fileEffects,
                       int* currentFile, bool freshStart)
    : options(options),
      output(output),
      files(files),
      fileEffects(fileEffects),
      currentFile(currentFile),
      freshStart(freshStart),
      fileStepping(IsFeatureOn(Features::kPreviewStepsThroughSelection)),
      autoFixNaming(IsFeatureOn(Features::kAutoFixNamedEnhance)),
      previewChoice(IsFeatureOn(Features::kEffectsPreviewChoice)),
      applyChoice(IsFeatureOn(Features::kApplyEffectsChoice)),
      cropFollowsResize(IsFeatureOn(Features::kCropFollowsResize)),
      panels(false),
      preview(options, &tracker) {
  applyToAll = ReadSetting(EffectsKeys::kApplyAll);
  // The panel column scrolls when its panels are taller than the window.
  panels.vScroll = true;
  preview.beforeImageChange = [this] { StopPreviewThread(); };
  preview.pictureSize = [this](int* W, int* H) {
    GetSizeAfterResizeAndRotate(*this->options, sourceWidth, sourceHeight, sourceDpi, W, H);
  };
}

EffectsDlg::~EffectsDlg() {
  DestroyNotify();
  KillAllTimers();
  StopDrawing();
  if (thread) {
    thread->notifyHandler.store(nullptr);
    thread->StopAndWait();
  }
}

void FitDialogToWorkArea(int areaWidth, int areaHeight, float cw, float ch, float* w, float* h) {
  // The window's frame and the desktop's panels take a little more than the client area.
  if (areaWidth > 0 && cw > 0) *w = std::min(*w, float(areaWidth) * 0.96f / cw);
  if (areaHeight > 0 && ch > 0) *h = std::min(*h, (float(areaHeight) * 0.96f - 2 * ch) / ch);
}

int EffectsDlg::Run(AKView* parentView) {
  // 126 x 42 characters, unless a small screen at a large scale holds fewer: the dialog and its
  // minimum then take the work area, so that nothing lies off the screen.
  float w = 126, h = 42;
  LRectangle area{};
  GetViewScreenWorkArea(parentView, &area);
  FitDialogToWorkArea(area.right - area.left, area.bottom - area.top, charWidthPixels, charHeightPixels, &w, &h);
  const bool ok = DoModalResizable(parentView, WindowPlacementKeys::kEffectsName, w, h, w, h);
  return ok ? kCommandOK : kCommandCancel;
}

void EffectsDlg::Message(const char* text, const char* title) {
  if (showMessage) return showMessage(text, title);
  LMessageBox box(view, text, title);
  box.DoModal();
}

void EffectsDlg::OnInitDialog() {
  SetTitle("Image Effects");
  CreatePaintControl(kEffectsCaptionId);
  effectsCaption.Attach(this, kEffectsCaptionId);
  panels.Create(this);
  CreateCheckBox(kFitId, "Fit to Window");
  SetButtonCheck(kFitId, true);
  CreateProgressBar(kProgressId);
  EnableProgressBarIndeterminate(kProgressId);
  tracker.owner = this;
  if (options->cropAnchorPoint == 9) {
    tracker.x1 = options->cropX1;
    tracker.y1 = options->cropY1;
    tracker.x2 = options->cropX1 + options->cropWidth;
    tracker.y2 = options->cropY1 + options->cropHeight;
  }
  LPaintControlFlags scrolled;
  scrolled.horizontalScroller = scrolled.verticalScroller = true;
  CreatePaintControlWithFlags(kPreviewId, scrolled);
  preview.AttachScrolled(this, kPreviewId);
  if (previewChoice) {
    CreatePaintControl(kTabsId);
    previewTabs.Attach(this, kTabsId);
    previewTabs.AddTab("Output Preview");
    previewTabs.AddTab("Original File");
    previewTabs.SelectTabByIndex(0);
    previewTabs.afterChangeCommand = kPreviewTabCommand;
  } else {
    CreatePaintControl(kPreviewCaptionId);
    previewCaption.Attach(this, kPreviewCaptionId);
  }
  CreateOKButtonWithTextAt(0, 0, MeasurePushButtonWidth("Close"), "Close");
  Register(this, 0);
  const bool newName = IsFeatureOn(Features::kNewAddEffectsButtonName);
  CreatePushButton(kAddEffectId, newName ? "Open Effects List..." : "Add Effect...");
  flatButtons.Attach(this);
  if (fileStepping) {
    // The arrows are drawn here: the interface images are not part of the resources.
    const int K = int(1.23 * charHeightPixels + 0.5);
    const double scale = std::max(1.0, GetBackingScaleFactor());
    // The button draws its picture inset by 4 points on each side.
    const int size = std::max(6, int(K / scale) - 8);
    for (int id : {kNextId, kPreviousId}) {
      CreateCoolImageButton(id);
      flatButtons.SetBorderOnlyOnHover(id, false);
      if (auto* button = dynamic_cast<AKButton*>(FindControl(id))) {
        button->SetImage(MakeArrowImage(id == kPreviousId, size, scale, IsDarkThemeEnabled()).Get());
        // Under the desktop's theme its own arrows, as its image buttons show them.
        button->SetThemeIconName(id == kPreviousId ? "go-previous-symbolic" : "go-next-symbolic");
      }
    }
    SetControlToolTip(kPreviousId, "Previous file", nullptr, 0);
    SetControlToolTip(kNextId, "Next file", nullptr, 0);
  }
  panels.SetEndButtons(true);
  if (applyChoice) {
    CreateRadioButtonNewGroup(kApplyAllId, "Apply to all files");
    CreateRadioButton(kApplySelectedId, "Apply to selected file(s)");
    SetButtonCheck(kApplyAllId, applyToAll);
    SetButtonCheck(kApplySelectedId, !applyToAll);
  }
  // Tab reads the window column by column: the effects' column (its caption, the panels one after
  // another, the apply choice and Add Effect), then the preview's (its tabs, the picture, the
  // file arrows and Fit to Window), then Close.
  auto inWindow = [&](AKView* v) {
    while (v && v->GetSuperview() && v->GetSuperview() != view) v = v->GetSuperview();
    return v;
  };
  for (AKView* v : std::initializer_list<AKView*>{
           FindControl(kEffectsCaptionId), panels.view, FindControl(kApplyAllId),
           FindControl(kApplySelectedId), FindControl(kAddEffectId)}) {
    if (AKView* placed = inWindow(v)) placed->SetReadingGroup(kEffectsColumnGroup);
  }
  for (int id :
       {kTabsId, kPreviewCaptionId, kPreviewId, kPreviousId, kNextId, kFitId, kProgressId}) {
    if (AKView* placed = inWindow(FindControl(id))) placed->SetReadingGroup(kPreviewColumnGroup);
  }
}

int EffectsDlg::LoadPicture(const std::string& path, LImageBuffer& out) {
  if (loadImage) return loadImage(path, out);
  QVLoadSourceImageTask task(path, options->password.CStr(), &out);
  task.Run(view);
  return task.result;
}

bool EffectsDlg::LoadSource(const std::string& path) {
  StopPreviewThread();
  preview.StopShrinking();
  thread.reset();
  StopDrawing();
  drawnSource.Clear();
  drawnForWidth = drawnForHeight = drawWidth = drawHeight = 0;
  drawFailedWidth = drawFailedHeight = 0;
  sourceIsDrawing = false;
  sourceWidth = sourceHeight = 0;
  sourceDpi = 72;
  LImageBuffer image;
  const int result = LoadPicture(path, image);
  if (result != 0 || !image.IsValid()) {
    preview.source.Clear();
    preview.sourceLoaded = false;
    preview.emptyReason = "\"" + GetPathFileName(path) + "\" " +
                          (result == 2 ? "could not be loaded for the preview."
                                       : "was not loaded: the loading was cancelled.");
    preview.Repaint();
    if (result == 2) Message("Source image failed to load.", "Effects");
    return false;
  }
  preview.emptyReason.clear();
  sourcePath = path;
  sourceIsDrawing = IsEffectsSourceDrawing(path.c_str());
  sourceWidth = image.GetWidth();
  sourceHeight = image.GetHeight();
  const uint32_t ppm = image.GetResolutionX();
  sourceDpi = ppm ? std::max(1, int(std::lround(ppm / kPixelsPerMetrePerDpi))) : 72;
  preview.source.Clear();
  preview.source.MoveFrom(image);
  reducedSource.Clear();
  reducedPercent = 0;
  preview.fullStale = preview.reducedStale = true;
  preview.fullPreview.Clear();
  preview.reducedPreview.Clear();
  ShowResult();
  preview.Repaint();
  return true;
}

void EffectsDlg::OnWindowReady() {
  bool available;
  std::string path;
  if (fileStepping) {
    available = files && !files->empty();
    if (available) {
      const int i = std::clamp(currentFile ? *currentFile : 0, 0, int(files->size()) - 1);
      path = (*files)[size_t(i)];
    }
  } else {
    available = !options->sourceFolder.empty() && !options->sourceFileName.empty();
    if (available) {
      path = JoinPath(options->sourceFolder.c_str(), options->sourceFileName.c_str());
    } else if (files && !files->empty()) {
      // Several files selected: the first of them.
      available = true;
      path = files->front();
    }
  }
  if (!available) preview.emptyReason = "No file to preview: add a picture to the list.";
  if (available && firstLoadPending) {
    firstLoadPending = false;
    if (!preview.source.IsValid()) LoadSource(path);
  }
  preview.reducedStale = true;
  if (IsButtonChecked(kFitId) && preview.fullStale && preview.reducedStale) {
    if (PreviewRunning()) previewCurrent = false;
    else StartPreviewRun();
  }
  // A fresh start's defaults are the owner's to store with the rest when the window closes.
  if (freshStart) {
    for (int i = 0; i < PanelCount(); ++i) {
      PanelAt(i)->ResetToDefaults();
      PanelAt(i)->ShowValues();
    }
  }
  RestoreEffectPanels();
  if (PanelCount() == 0 && selectedEffect == kNoDialogEffectIndex &&
      !(applyChoice && options->HasAnyEffect())) {
    OpenEffectPicker();
  }
  windowReadyDone = true;
  UpdateControls();
}

QVEffectSettingsPanel* EffectsDlg::PanelAt(int index) const {
  return static_cast<QVEffectSettingsPanel*>(panels.GetPanel(index));
}

QVEffectSettingsPanel* EffectsDlg::FindPanel(const char* name) const {
  for (int i = 0; i < PanelCount(); ++i) {
    if (std::strcmp(PanelAt(i)->name, name) == 0) return PanelAt(i);
  }
  return nullptr;
}

void EffectsDlg::AddEffectPanel(int index, int position, bool expanded) {
  const char* name = DialogEffectName(index, autoFixNaming);
  if (!name) return;
  if (QVEffectSettingsPanel* existing = FindPanel(name)) {
    panels.ExpandById(existing->panelId, false);
    panels.Relayout();
    int w = 0, h = 0;
    GetClientSize(&w, &h);
    Layout(w, h);
    existing->UpdateControls();
    return;
  }
  QVEffectSettingsPanel* panel = CreateEffectPanel(index, options, &preview, autoFixNaming);
  if (!panel) return;
  panel->listener = this;
  panel->SetCollapsible(true);
  const DialogEffectRow& row = *GetDialogEffectRow(index);
  if (expanded) {
    panel->SetCollapsed(false);
  } else if (row.dialogReadsCollapsed) {
    panel->SetCollapsed(ReadSetting(EffectsKeys::kPanelCollapsed, row.collapsedKey));
  } else {
    panel->SetCollapsed(panel->LoadCollapsedState());
  }
  SetDialogEffectEnabled(*options, index);
  if (position == kNoDialogEffectIndex) panels.AddPanel(panel, true);
  else panels.InsertPanel(panel, position);
  panel->SetActive(true);
  if (index == DlgResize) panel->UpdateControls();
  if (index == DlgCrop && cropFollowsResize) {
    WriteSetting(EffectsKeys::kShowCropWidget, 1);
    preview.showCropWidget = true;
    preview.Repaint();
  }
  if (index == DlgWatermarkText && preview.source.IsValid()) {
    SetSuggestedTextSize(panel, sourceHeight / 10);
  }
  if (index == DlgColorCurves && preview.source.IsValid()) GiveHistograms(panel, preview.source);
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  Layout(w, h);
}

void EffectsDlg::SelectEffect(int index) {
  if (index != kNoDialogEffectIndex) AddEffectPanel(index, kNoDialogEffectIndex, true);
  const char* name = DialogEffectName(index, autoFixNaming);
  for (int i = 0; i < PanelCount(); ++i) {
    PanelAt(i)->SetActive(name && std::strcmp(PanelAt(i)->name, name) == 0);
  }
}

void EffectsDlg::RestoreEffectPanels() {
  if (!freshStart && !(applyChoice && !options->HasAnyEffect())) {
    const std::string section = RecentSection(*options, applyChoice);
    // Each panel goes before the restored ones stored later, so that gaps in the stored numbers
    // (an effect no longer in use) keep the order; one without a number goes to the top.
    std::vector<int> restored;
    for (int i = 0; i < kDialogEffectCount; ++i) {
      if (!IsDialogEffectInUse(*options, i)) continue;
      const char* name = DialogEffectName(i, autoFixNaming);
      const int order = ReadSetting(OpenOrderSetting(section, OrderKey(name)));
      const int position = order < 0 ? 0 : int(std::count_if(restored.begin(), restored.end(),
                                                             [order](int o) { return o >= 0 && o < order; }));
      const int before = PanelCount();
      AddEffectPanel(i, position, false);
      if (PanelCount() > before) restored.insert(restored.begin() + std::min(position, int(restored.size())), order);
    }
  }
  SelectEffect(selectedEffect);
}

void EffectsDlg::SaveEffectPanelOrder() {
  ForgetSettingsSection(EffectsKeys::kRecentSection);
  const std::string section = RecentSection(*options, applyChoice);
  for (int i = 0; i < PanelCount(); ++i) {
    WriteSetting(OpenOrderSetting(section, OrderKey(PanelAt(i)->name)), 100 + i);
  }
}

void EffectsDlg::OpenEffectPicker() {
  std::vector<int> excluded;
  for (int i = 0; i < PanelCount(); ++i) {
    // The auto-fix panel's title follows the naming flag; the table answers under that flag.
    const int index = FindDialogEffect(PanelAt(i)->name, autoFixNaming);
    if (index >= 0 && std::find(excluded.begin(), excluded.end(), index) == excluded.end())
      excluded.push_back(index);
  }
  QVAddEffectDlg picker(this, excluded, autoFixNaming);
  picker.DoModalWithSize(view, 240, 154);
}

void EffectsDlg::DeletePanel(int headerId) {
  const int index = panels.IndexOfPanel(headerId);
  if (index < 0) return;
  QVEffectSettingsPanel* panel = PanelAt(index);
  panel->ResetToDefaults();
  panel->ShowValues();
  if (std::strcmp(panel->name, "Crop") == 0) {
    WriteSetting(EffectsKeys::kShowCropWidget, 0);
    preview.showCropWidget = false;
    preview.Repaint();
  }
  panels.RemovePanel(headerId);
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  Layout(w, h);
}

// ---- the live preview

bool EffectsDlg::PreviewRunning() const { return thread && thread->notifyHandler.load() != nullptr; }

void EffectsDlg::StopPreviewThread() {
  if (!thread) return;
  thread->notifyHandler.store(nullptr);
  thread->StopAndWait();
  thread.reset();
  previewCurrent = false;
  UpdateControls();
}

void EffectsDlg::StartPreviewRun() {
  if (!preview.source.IsValid()) return;
  previewCurrent = true;
  EffectsOptions copy = *options;
  bool full = true;
  const LImageBuffer* source = &preview.source;
  int reducedBy = 0;
  if (IsButtonChecked(kFitId)) {
    int sw = screenWidth, sh = screenHeight;
    if (sw <= 0 || sh <= 0) GetMonitorSize(0, &sw, &sh);
    const int percent = PreviewReductionPercent(copy, sourceWidth, sourceHeight, sourceDpi, sw, sh);
    if (percent > 0) {
      full = false;
      reducedBy = percent;
      ScalePreviewSettings(copy, percent);
      // The resize step comes first: with it on, it makes the picture small by itself.
      if (!copy.resize.enabled) {
        if (reducedPercent != percent || !reducedSource.IsValid()) {
          reducedSource.Clear();
          preview.source.ResizeInto(reducedSource, std::max(1, sourceWidth * percent / 100),
                                    std::max(1, sourceHeight * percent / 100), false, 1);
          reducedSource.SetResolutionX(preview.source.GetResolutionX());
          reducedSource.SetResolutionY(preview.source.GetResolutionY());
          reducedPercent = percent;
        }
        if (reducedSource.IsValid()) source = &reducedSource;
      }
    }
  }
  if (sourceIsDrawing)
    source = DrawnSourceFor(copy, IsButtonChecked(kFitId), reducedBy, &full, source);
  // The previous run has ended (its final notification reaped it, or it was stopped).
  if (thread) {
    thread->notifyHandler.store(nullptr);
    thread->StopAndWait();
  }
  thread = std::make_unique<QVEffectsPreviewThread>(copy, output, source, &preview.watermark, full, false);
  thread->viewWidth = preview.GetViewWidth();
  thread->viewHeight = preview.GetViewHeight();
  thread->fit = IsButtonChecked(kFitId);
  lastRunFull = full;
  thread->notifyHandler.store(this);
  ++runsStarted;
  thread->Start(4);
  UpdateControls();
}

const LImageBuffer* EffectsDlg::DrawnSourceFor(EffectsOptions& copy, bool fit, int reducedBy,
                                               bool* full, const LImageBuffer* fallback) {
  int32_t wantW = sourceWidth, wantH = sourceHeight;
  // The batch's own rule: a resize that asks a size draws the drawing at it, and is pinned there.
  bool pin = GetResizeStepTarget(copy.resize, wantW, wantH, sourceDpi);
  if (!pin && reducedBy > 0) {
    wantW = std::max(1, sourceWidth * reducedBy / 100);
    wantH = std::max(1, sourceHeight * reducedBy / 100);
  }
  // The size the fitted view shows the picture at, the settings scaled alike once it is drawn.
  int fitPercent = 0;
  if (!pin && !reducedBy && fit) {
    int W = 0, H = 0;
    GetSizeAfterResizeAndRotate(copy, sourceWidth, sourceHeight, sourceDpi, &W, &H);
    if (copy.cropAspectRatio != -1.0f && copy.cropWidth > 0 && copy.cropHeight > 0) {
      W = std::min(W, copy.cropWidth);
      H = std::min(H, copy.cropHeight);
    }
    const int vw = preview.GetViewWidth(), vh = preview.GetViewHeight();
    if (W > 0 && H > 0 && vw > 0 && vh > 0) {
      int cw = 0, ch = 0, dw = 0, dh = 0;
      FitPreviewPicture(vw, vh, W, H, true, &cw, &ch, &dw, &dh);
      const double s = double(dw) / W;
      const int percent = int(std::lround(s * 100));
      if (dw != W && percent > 0) {
        fitPercent = percent;
        wantW = std::max(1, int(std::lround(sourceWidth * s)));
        wantH = std::max(1, int(std::lround(sourceHeight * s)));
      }
    }
  }
  const bool own = wantW == sourceWidth && wantH == sourceHeight;
  if (own || wantW <= 0 || wantH <= 0 ||
      uint64_t(wantW) * uint64_t(wantH) > kDrawnSourcePixelLimit ||
      (wantW == drawFailedWidth && wantH == drawFailedHeight)) {
    drawWidth = drawHeight = 0;
    return fallback;
  }
  if (drawnSource.IsValid() && wantW == drawnForWidth && wantH == drawnForHeight) {
    drawWidth = drawHeight = 0;
    if (pin) PinResizeStep(copy.resize, wantW, wantH);
    if (fitPercent > 0) {
      // The drawing itself comes at the new size: the resize, which asks none, stays as it is.
      const QVEffectsResizeProperties resize = copy.resize;
      ScalePreviewSettings(copy, fitPercent);
      copy.resize = resize;
      *full = false;
    }
    return &drawnSource;
  }
  if (wantW != drawWidth || wantH != drawHeight) {
    drawWidth = wantW, drawHeight = wantH;
    if (!drawThread) SetTimer(kDrawTimer, kDrawSettleMs);
  }
  return fallback;
}

void EffectsDlg::StartDrawing() {
  if (drawThread || drawWidth <= 0 || drawHeight <= 0 || sourcePath.empty()) return;
  drawThread = std::make_unique<QVSourceDrawThread>(sourcePath, options->password.CStr(), drawWidth,
                                                    drawHeight);
  drawThread->notifyHandler.store(this);
  ++drawsStarted;
  if (!drawThread->Start(4)) drawThread.reset();
}

void EffectsDlg::StopDrawing() {
  if (!drawThread) return;
  drawThread->notifyHandler.store(nullptr);
  drawThread->StopAndWait();
  drawThread.reset();
}

void EffectsDlg::OnTimer(int32_t id) {
  if (id == kDrawTimer) StartDrawing();
  if (id != kViewTimer || !sourceIsDrawing || OriginalShown() || !IsButtonChecked(kFitId)) return;
  previewCurrent = false;
  preview.fullStale = preview.reducedStale = true;
  if (PreviewRunning())
    thread->RequestStop();
  else
    StartPreviewRun();
}

void EffectsDlg::TakeDrawing() {
  std::unique_ptr<QVSourceDrawThread> done = std::move(drawThread);
  done->notifyHandler.store(nullptr);
  done->StopAndWait();
  const bool wanted = done->width == drawWidth && done->height == drawHeight;
  if (!wanted) {
    // The size moved on while it was drawn: the latest one is drawn next.
    if (drawWidth > 0 && drawHeight > 0) SetTimer(kDrawTimer, kDrawSettleMs);
    return;
  }
  if (done->result != 0 || !done->image.IsValid()) {
    if (done->result == 2) drawFailedWidth = done->width, drawFailedHeight = done->height;
    return;
  }
  // A run reads the drawn source: it ends before the source changes, and starts again on it.
  StopPreviewThread();
  drawnSource.Clear();
  drawnSource.MoveFrom(done->image);
  drawnSource.SetResolutionX(preview.source.GetResolutionX());
  drawnSource.SetResolutionY(preview.source.GetResolutionY());
  drawnForWidth = done->width, drawnForHeight = done->height;
  preview.fullStale = preview.reducedStale = true;
  if (!OriginalShown()) StartPreviewRun();
}

void EffectsDlg::OnPanelChanged() {
  previewCurrent = false;
  preview.fullStale = preview.reducedStale = true;
  tracker.ResetFromSettings(*options);
  if (thread && PreviewRunning()) thread->RequestStop();
  else StartPreviewRun();
  preview.Repaint();
}

void EffectsDlg::OnPanelCommand(int command, int code) { OnCommand(command, code); }

void EffectsDlg::OnPanelResized() {
  panels.UpdateHeight();
  panels.Relayout();
}

void EffectsDlg::OnResizeChanged() {
  if (!cropFollowsResize || options->cropAspectRatio == -1.0f || !options->resize.enabled) return;
  int W = 0, H = 0;
  GetSizeAfterResizeAndRotate(*options, sourceWidth, sourceHeight, sourceDpi, &W, &H);
  if (tracker.FollowResize(*options, W, H)) {
    if (auto* crop = dynamic_cast<QVEffectsCropPanel*>(FindPanel("Crop"))) crop->OnCropRectChanged();
  }
}

void EffectsDlg::GetSourceImageInfo(int& width, int& height, int& dpi) {
  width = sourceWidth;
  height = sourceHeight;
  dpi = sourceDpi;
}

bool EffectsDlg::FindEnlargedFiles(const EffectsOptions& o, std::vector<std::string>* names,
                                   int32_t* width, int32_t* height) {
  std::vector<std::string> single;
  const std::vector<std::string>* list = runFiles && !runFiles->empty() ? runFiles : files;
  if (!list || list->empty()) {
    if (sourcePath.empty()) return false;
    single.push_back(sourcePath);
    list = &single;
  }
  for (const std::string& path : *list) {
    int32_t w = 0, h = 0;
    double dpi = 72;
    if (path == sourcePath && sourceWidth > 0 && sourceHeight > 0) {
      w = sourceWidth, h = sourceHeight, dpi = sourceDpi;
    } else {
      // The size the batch turns the picture to: upright as its Exif orientation says. A file
      // whose header tells no size (a document, a drawing) is drawn at its output size.
      uint32_t W = 0, H = 0;
      if (!ReadImageFileHeaderSize(path.c_str(), &W, &H) || W == 0 || H == 0 || W > INT32_MAX ||
          H > INT32_MAX)
        continue;
      w = int32_t(W), h = int32_t(H);
      if (ReadExifOrientation(path.c_str()) >= 5) std::swap(w, h);
    }
    if (!o.GetUpscaleTarget(w, h, uint32_t(std::lround(dpi * kPixelsPerMetrePerDpi)))) continue;
    names->push_back(GetPathFileName(path));
    if (int64_t(w) * h > int64_t(*width) * *height) *width = w, *height = h;
  }
  return true;
}

bool EffectsDlg::OriginalShown() const { return previewChoice && previewTabs.GetSelectedIndex() == 1; }

void EffectsDlg::ShowResult() {
  preview.StopShrinking();  // it may be reading the images replaced here
  LImageBuffer shown;
  const bool original = OriginalShown();
  // The unprocessed picture: the source itself, shrunk for drawing on a thread (a copy of a
  // large one made here held the main loop for tens of milliseconds), or the file itself when
  // none is loaded.
  preview.showSource = original && preview.source.IsValid();
  if (original) {
    if (preview.showSource) {
      ++resultsShown;
    } else if (!options->sourceFolder.empty() && !options->sourceFileName.empty()) {
      const std::string path = JoinPath(options->sourceFolder.c_str(), options->sourceFileName.c_str());
      if (LoadPicture(path, shown) != 0) shown.Clear();
    }
    preview.showCropWidget = false;
    originalOnShow = true;
  } else {
    if (originalOnShow) {
      // Back from the original (which the preview images hold when no source is loaded): the
      // output is made again.
      originalOnShow = false;
      preview.fullPreview.Clear();
      preview.reducedPreview.Clear();
      preview.fullStale = preview.reducedStale = true;
      if (PreviewRunning()) previewCurrent = false;
    }
    if (thread && thread->result.IsValid()) shown.MoveFrom(thread->result);
    else if (!thread && preview.source.IsValid() && !PreviewRunning()) StartPreviewRun();
    preview.showCropWidget = ReadSetting(EffectsKeys::kShowCropWidget) == 1 && FindPanel("Crop");
  }
  const LImageBuffer* holder = nullptr;
  if (shown.IsValid()) {
    ++resultsShown;
    if (original || !thread || lastRunFull) {
      preview.fullPreview.Clear();
      preview.fullPreview.MoveFrom(shown);
      preview.fullStale = original;
      if (lastShownFitted || original) preview.reducedPreview.Clear();
      holder = &preview.fullPreview;
    } else {
      preview.reducedPreview.Clear();
      preview.reducedPreview.MoveFrom(shown);
      preview.reducedStale = false;
      holder = &preview.reducedPreview;
    }
  }
  preview.ImagesChanged();
  if (holder && !original && thread) preview.AdoptDrawnSurface(*thread, *holder);
  preview.fitToWindow = IsButtonChecked(kFitId);
  lastShownFitted = preview.fitToWindow;
  preview.sourceLoaded = preview.source.IsValid() || (original && preview.fullPreview.IsValid());
  preview.Repaint();
}

void EffectsDlg::ShowAllValues() {
  for (int i = 0; i < PanelCount(); ++i) PanelAt(i)->ShowValues();
}

void EffectsDlg::ResetResizeToNeutral(bool failure) {
  QVEffectsResizeData& r = options->resize.resize;
  if (failure) {
    options->resize.enabled = false;
    options->resize.strength = 1.0;
    options->resize.scaleApplyEffects = false;
    QVEffectsResizeData neutral;
    neutral.upscale = kUpscaleSuperResolution;
    options->resize.resize = neutral;
    options->resize.effectsResize = neutral;
    return;
  }
  switch (r.scaleOptions) {
    case ResizeModePercentage: r.percent = 100; break;
    case ResizeModeLongSide: r.longSide = 0; break;
    case ResizeModePredefinedSize:
      r.predefinedFrame = 0;
      if (r.newDpi > 0) r.newDpi = 0;
      break;
    default: r.width = r.height = 0; break;
  }
}

void EffectsDlg::OnQueuedNotify(uint32_t code, const void* bytes, uint64_t length) {
  uint64_t address = 0;
  if (bytes && length == sizeof(uint64_t)) std::memcpy(&address, bytes, sizeof address);
  if (code == kSourceDrawn) {
    if (drawThread && address == uint64_t(reinterpret_cast<uintptr_t>(drawThread.get())))
      TakeDrawing();
    return;
  }
  QVEffectsImageThread* sender = reinterpret_cast<QVEffectsImageThread*>(uintptr_t(address));
  // Only the running thread speaks; a stopped one was detached before it could.
  if (!thread || sender != thread.get()) return;
  if (code == kEffectsImageProgress) {
    SetProgressBarPos(kProgressId, thread->lastProgress.load());
    return;
  }
  thread->notifyHandler.store(nullptr);
  thread->StopAndWait();
  switch (code) {
    case kEffectsImageDone:
      // A result of settings that have changed since is dropped: the next run follows.
      if (previewCurrent) ShowResult();
      else ++staleResultsDropped;
      [[fallthrough]];
    case kEffectsImageCancelled: {
      const bool fit = IsButtonChecked(kFitId);
      thread.reset();
      // Output is made again when its tab is chosen; while the original shows (its images
      // marked stale), a run started here would start the next one at its end, endlessly.
      if (OriginalShown()) break;
      if (!previewCurrent) StartPreviewRun();
      else if (!fit && preview.fullStale) StartPreviewRun();
      else if (fit && preview.fullStale && preview.reducedStale) StartPreviewRun();
      break;
    }
    case kEffectsImageFailed:
      thread.reset();
      ResetResizeToNeutral(true);
      options->flip = 0;
      options->rotation = 0;
      if (options->showImage) options->watermarkImagePath.clear();
      ShowAllValues();
      Message("Failed to do image effects", "Effects");
      break;
    case kEffectsImageTooLarge:
      ResetResizeToNeutral(false);
      ShowAllValues();
      Message("Destination image dimensions are too large", "Effects");
      thread.reset();
      break;
    default:
      break;
  }
  UpdateControls();
}

// ---- messages and commands

void EffectsDlg::ApplyCropRect() {
  int W = 0, H = 0;
  GetSizeAfterResizeAndRotate(*options, sourceWidth, sourceHeight, sourceDpi, &W, &H);
  const bool changed = tracker.ApplyToSettings(*options, W, H);
  preview.Invalidate();
  if (changed) {
    if (auto* crop = dynamic_cast<QVEffectsCropPanel*>(FindPanel("Crop"))) crop->OnCropRectChanged();
  }
}

void EffectsDlg::OnWindowMessage(int id, uint64_t a, uint64_t b) {
  switch (id) {
    case kPanelMessageCollapse: {
      panels.ExpandById(int(a), b == 1);
      int w = 0, h = 0;
      GetClientSize(&w, &h);
      Layout(w, h);
      break;
    }
    case kPanelMessageEndButton:
      DeletePanel(int(a));
      break;
    case kCropMessageEnded:
    case kCropMessageStep:
    case kCropMessageChanged:
      ApplyCropRect();
      break;
    case kMessageSelectEffect:
      SelectEffect(int(a));
      break;
    default:
      break;
  }
}

void EffectsDlg::OnCommand(int command, int code) {
  switch (command) {
    case kResetAllId:
      ShowAllValues();
      for (int i = 0; i < PanelCount(); ++i) {
        PanelAt(i)->ResetToDefaults();
        PanelAt(i)->ShowValues();
      }
      break;
    case kPreviousId:
    case kNextId: {
      if (!files || files->empty() || !currentFile) break;
      const int count = int(files->size());
      int i = *currentFile;
      if (command == kPreviousId) i = i < 2 ? 0 : std::min(i - 1, count - 1);
      else i = i < 0 ? 0 : std::min(i + 1, count - 1);
      *currentFile = i;
      LoadSource((*files)[size_t(i)]);
      if (QVEffectSettingsPanel* curves = FindPanel("Color Curves")) GiveHistograms(curves, preview.source);
      break;
    }
    case kPreviewTabCommand:
      ShowResult();
      break;
    case kPhotoEditorCommand:
      if (!OpenSourceInImageEditor()) Message("The picture could not be opened in an image editor.", "Effects");
      break;
    case kFitId: {
      const bool fit = IsButtonChecked(kFitId);
      if (OriginalShown()) {
        // The original is at hand: a run would only make output that is not shown.
        preview.fitToWindow = fit;
        preview.Repaint();
        break;
      }
      const bool fresh = fit ? (!preview.fullStale || !preview.reducedStale) : !preview.fullStale;
      if (previewCurrent && fresh) {
        if (PreviewRunning()) thread->RequestStop();
        preview.fitToWindow = fit;
        preview.Repaint();
      } else if (PreviewRunning()) {
        previewCurrent = false;
        thread->RequestStop();
      } else {
        StartPreviewRun();
      }
      break;
    }
    case kAddEffectId:
      OpenEffectPicker();
      break;
    case kApplyAllId:
      WriteSetting(EffectsKeys::kApplyAll, IsButtonChecked(kApplyAllId));
      break;
    case kApplySelectedId:
      WriteSetting(EffectsKeys::kApplyAll, !IsButtonChecked(kApplySelectedId));
      break;
    default:
      LResizableDialog::OnCommand(command, code);
      return;
  }
  UpdateControls();
}

bool EffectsDlg::OpenSourceInImageEditor() {
  std::string path;
  if (!options->sourceFolder.empty() && !options->sourceFileName.empty()) {
    path = options->sourceFolder + "/" + options->sourceFileName;
  } else if (files && !files->empty()) {
    const int i = std::clamp(currentFile ? *currentFile : 0, 0, int(files->size()) - 1);
    path = (*files)[size_t(i)];
  }
  if (path.empty()) return false;
  return openInEditor ? openInEditor(path) : OpenInImageEditor(path);
}

void EffectsDlg::OnHelp() { OpenHelpTopic(view, "effects"); }

void EffectsDlg::TurnOffEmptyWatermarks() {
  if (options->showImage && options->watermarkImagePath.empty()) options->showImage = false;
  if (options->textEnabled && options->watermarkText.CStr()[0] == 0) options->textEnabled = false;
}

bool EffectsDlg::OnCancel() {
  TurnOffEmptyWatermarks();
  // A Resize left without Apply, and with no size kept from before an edit, resizes nothing: it
  // is not left on as an effect the files carry (opening on Resize, then Escape, adds nothing).
  QVEffectsResizeProperties& resize = options->resize;
  const bool keptSize = resize.effectsResize.width != 0 && resize.effectsResize.height != 0;
  if (resize.enabled && !resize.scaleApplyEffects && !keptSize) resize.enabled = false;
  return true;
}

bool EffectsDlg::OnOK() {
  // Values the user changed and left unapplied are applied by Close, after the question Apply
  // asks; a Resize panel only looked at adds nothing, as with Escape.
  auto* resize = dynamic_cast<QVEffectsResizePanel*>(FindPanel("Resize"));
  if (options->resize.enabled && !options->resize.scaleApplyEffects && resize &&
      resize->ValuesEdited()) {
    if (!resize->ApplyWithPrompt()) return false;
  }
  return OnCancel();
}

void EffectsDlg::OnDestroy() {
  KillAllTimers();
  StopDrawing();
  StopPreviewThread();
  DestroyNotify();
  Unregister();
  panels.Destroy();
  LResizableDialog::OnDestroy();
  WriteSetting(EffectsKeys::kShowCropWidget, 0);
  SaveEffectPanelOrder();
  flatButtons.Detach();
}

void EffectsDlg::UpdateControls() {
  EnableControl(kFitId, !sourcePath.empty());
  ShowControl(kProgressId, PreviewRunning());
  if (fileStepping) {
    const int count = files ? int(files->size()) : 0;
    const int i = currentFile ? *currentFile : 0;
    ShowControl(kPreviousId, count > 1);
    ShowControl(kNextId, count > 1);
    EnableControl(kPreviousId, i > 0);
    EnableControl(kNextId, i < count - 1);
  }
}

void EffectsDlg::OnSize(int, int, int width, int height) {
  Layout(width, height);
  if (sourceIsDrawing && windowReadyDone) SetTimer(kViewTimer, kViewSettleMs);
}

int EffectsDlg::PanelColumnWidth(int A) const {
  auto R = [](double x) { return int(x + 0.5); };
  const int margins = 2 * R(2 * charWidthPixels);
  char caption[64] = {};
  GetControlText(kAddEffectId, caption);
  // 40 characters at least, so that the column keeps its width while panels come and go.
  int need = std::max(R(40 * charWidthPixels), MeasurePushButtonWidth(caption) + margins);
  if (applyChoice) need = std::max(need, GetCheckBoxWidth(kApplySelectedId) + margins);
  for (int i = 0; i < PanelCount(); ++i) need = std::max(need, PanelAt(i)->ContentWidth());
  // The preview keeps two fifths of the dialog whatever the panels ask.
  return std::max(0, std::min(need, A - (A * 2 + 4) / 5));
}

void EffectsDlg::Layout(int A, int B) {
  if (!view || A <= 0 || B <= 0) return;
  // The panels measure themselves as placed: a column that changes places them again.
  for (int pass = 0; pass < 3; ++pass) {
    const int T = PanelColumnWidth(A);
    LayoutColumns(A, B, T);
    if (PanelColumnWidth(A) == T) break;
  }
}

void EffectsDlg::LayoutColumns(int A, int B, int T) {
  const float cw = charWidthPixels, ch = charHeightPixels;
  auto R = [](double x) { return int(x + 0.5); };
  const int K = R(1.23 * ch), E1 = R(0.94 * ch), E2 = R(0.59 * ch), G = R(1.25 * cw);
  const int count = files ? int(files->size()) : 0;
  const bool stepping = fileStepping && count > 1, empty = PanelCount() == 0;
  // The foot row's buttons stand at least as tall as the theme's push button; Add Effect's bottom
  // is level with Close's.
  const int okW = MeasurePushButtonWidth("Close");
  const int closeH = std::max(K + 4, GetStandardButtonHeight()),
            addH = std::max(K + 2, GetStandardButtonHeight());
  char caption[64] = {};
  GetControlText(kAddEffectId, caption);
  const int W1 = MeasurePushButtonWidth(caption);
  const int W2 = R(3 * cw) + MeasureTextWidth("Fit to Window");
  const int W3 = std::max(MeasurePushButtonWidth("Show source image"),
                          MeasurePushButtonWidth("Fit to Window"));
  // Fit to Window gives up its margin before it would crowd the dialog's buttons.
  const int fitGap =
      std::min(R(2 * cw), A - T - W2 - MeasureTextWidth("OK") - MeasureTextWidth("Cancel") -
                              MeasureTextWidth("Help") - R(2 * cw) - 3 * G + 2);
  auto at = [this](int id) { return MovedControlCell(this, id); };
  const auto kTop = LControlTable::Align::kTop;
  LControlTable table;
  table.Row()
      .Control(T, K + 8, at(kEffectsCaptionId))
      .Control(0, K + 8, at(previewChoice ? kTabsId : kPreviewCaptionId))
      .Stretch(1);
  // The effects column: the panels as tall as the preview, the apply choice and Add Effect at
  // the foot, or over the empty list.
  table.Row().Stack();
  if (empty) {
    // The list begins inside the foot of the button's bezel.
    table.Space(5).Row().Gap((T - W1) / 2).Control(W1, addH - 2, at(kAddEffectId), kTop);
    table.Shift(0, 0, 0, 2);
  }
  table.Row()
      .Control(T, 0, [this](int x, int y, int w, int h) { panels.Move(x, y, w, h); }, kTop)
      .Stretch(0, 1);
  table.Space((stepping ? K + E2 : 0) + E1 - 2 + closeH - addH - (applyChoice ? E2 : 0));
  if (applyChoice) {
    // As wide as the theme's mark and spacing beside the title need: given less, a title ends
    // in "...".
    table.Row().Gap(R(2 * cw)).Control(GetCheckBoxWidth(kApplyAllId), K, at(kApplyAllId), kTop);
    table.Space(E2 / 2).Row().Gap(R(2 * cw)).Control(GetCheckBoxWidth(kApplySelectedId), K,
                                                     at(kApplySelectedId), kTop);
    table.Space(2 * E2 - E2 / 2);
  }
  if (empty) table.Space(addH);
  else table.Row().Gap((T - W1) / 2).Control(W1, addH, at(kAddEffectId));
  table.Space(E1 - 2).EndStack();
  // The preview column: the picture (the progress note over its middle), the file steppers and
  // the foot row.
  table.Stack();
  table.Row()
      .Control(
          0, 0,
          [this, place = at(kPreviewId)](int x, int y, int w, int h) {
            place(x, y, w, h);
            preview.Move(x, y, w, h);
          },
          kTop)
      .Stretch(1, 1)
      .Over(W3, K, at(kProgressId));
  if (stepping) {
    table.Space(E2 / 2).Row().Gap(G).Control(K, K, at(kPreviousId), kTop).Gap(G).Control(
        K, K, at(kNextId), kTop);
    table.Space(E2 - E2 / 2);
  }
  table.Space(E1 - 2).Row().Gap(std::max(0, fitGap)).Control(W2, K, at(kFitId)).Spring();
  table.Control(okW, closeH, at(kCommandOK), kTop).Gap(R(2 * cw));
  table.Space(E1 - 2).EndStack();
  table.Place(0, GetToolbarHeightInPixels(view), A, B);
}
