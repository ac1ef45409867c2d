#include "app/main_window/QVPreviewController.h"

#include <sys/stat.h>

#include <cairo.h>

#include <algorithm>

#include "app/main_window/MainWindowLayout.h"
#include "app/main_window/MainWindowPaintedAreas.h"
#include "app/shell/MainWindowCommands.h"
#include "app/preview/PreviewPane.h"
#include "base/files/LFolderTree.h"
#include "gui/framework/LControlFlags.h"
#include "gui/framework/LWindow.h"
#include "graphics/LGuiCocoaImage.h"
#include "gui/windows/LTabBar.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKImage.h"

namespace {

std::string SizeText(const std::string& path) {
  struct stat st {};
  char text[64] = {};
  if (stat(path.c_str(), &st) == 0) FormatFileSize(uint64_t(st.st_size), text);
  return text;
}

}  // namespace

QVPreviewController::QVPreviewController() = default;
QVPreviewController::~QVPreviewController() = default;

void QVPreviewController::CreateControls(LWindow& w, bool withTabs) {
  window = &w;
  // The preview's place; the preview pane takes it over when it is attached.
  w.CreatePaintControl(kMainPreviewPane);
  AttachPlaceholder(&w, kMainPreviewPane, w.UsesDarkTheme());
  if (withTabs) {
    w.CreatePaintControl(kMainPreviewTabs);
    auto bar = std::make_unique<LTabBar>();
    bar->Attach(&w, kMainPreviewTabs);
    bar->AddTab("Output Preview")->closable = false;
    bar->AddTab("Original File")->closable = false;
    bar->SelectTabByIndex(0);
    bar->afterChangeCommand = kCmdPreviewTabChanged;
    AttachTabs(std::move(bar));
  }
  if (!steps) return;
  const double s = w.GetBackingScaleFactor();
  const int side = RoundHalfUp(4 * w.charWidthPixels);
  LButtonFlags flags;
  flags.imageMode = 1;
  const struct {
    int id, image;
    bool right;
    const char* tip;
  } buttons[] = {{kMainPreviewNext, 438, true, "Next"}, {kMainPreviewPrevious, 437, false, "Previous"}};
  for (const auto& b : buttons) {
    AKView* view = w.CreateButtonWithFlags(b.id, "", flags);
    w.SetControlToolTip(b.id, b.tip, nullptr, 0);
    auto* button = dynamic_cast<AKButton*>(view);
    if (!button) continue;
    LGuiCocoaImage image;
    if (image.LoadResourceId(b.image)) image.ScaleTo(side, side);
    else if (cairo_surface_t* chevron = DrawChevronImage(side, b.right, w.UsesDarkTheme())) {
      image.SetSurface(chevron);
      cairo_surface_destroy(chevron);
    }
    if (image.GetSurface()) button->SetImage(AKMake<AKImage>(image.GetSurface(), AKSize{side / s, side / s}).Get());
    w.ShowControl(b.id, false);
  }
}

void QVPreviewController::Place(const QVLayoutRect& tabBar, const QVLayoutRect& paneRect,
                                const QVLayoutRect& previous, const QVLayoutRect& next) {
  if (!window) return;
  PlaceControl(*window, kMainPreviewTabs, tabBar);
  PlaceControl(*window, kMainPreviewPane, paneRect);
  PlaceControl(*window, kMainPreviewPrevious, previous);
  PlaceControl(*window, kMainPreviewNext, next);
}

void QVPreviewController::ShowWithList(bool shown) {
  if (!window) return;
  window->ShowControl(kMainPreviewPane, shown);
  if (tabs) window->ShowControl(kMainPreviewTabs, shown);
}

void QVPreviewController::ShowNavigation(bool shown) {
  if (!window || !steps) return;
  window->ShowControl(kMainPreviewNext, shown);
  window->ShowControl(kMainPreviewPrevious, shown);
}

void QVPreviewController::AttachPlaceholder(LWindow* window, int controlId, bool dark) {
  placeholder = std::make_unique<QVPanePlaceholder>();
  placeholder->dark = dark;
  placeholder->Attach(window, controlId);
}

void QVPreviewController::AttachPane(QVPreviewHost* host, LWindow* window, int controlId) {
  pane = std::make_unique<PreviewPane>(host);
  if (placeholder) placeholder->Detach();
  placeholder.reset();
  if (window) pane->Attach(window, controlId);
}

void QVPreviewController::DetachPane() { pane.reset(); }

void QVPreviewController::AttachTabs(std::unique_ptr<LTabBar> bar) { tabs = std::move(bar); }

void QVPreviewController::FollowTabs() {
  if (pane && tabs) pane->SetShowAfter(tabs->GetSelectedIndex() == 0);
}

void QVPreviewController::FollowViewSize() {
  if (placeholder) placeholder->UpdateSizeFromView();
  if (pane) pane->UpdateSizeFromView();
}

void QVPreviewController::Reset() {
  if (pane) pane->ResetPreview(true);
}

bool QVPreviewController::Show(const std::string& path) {
  if (!pane->HasPreviewParameters(path)) pane->SetPreviewParameters(path, {});
  return pane->ShowFile(path, SizeText(path));
}

bool QVPreviewController::ShowAt(int at) {
  if (!pane || at < 0 || size_t(at) >= paths.size() || paths[size_t(at)].empty()) return true;
  pane->Clear(false);
  return Show(paths[size_t(at)]);
}

bool QVPreviewController::Next() {
  const int count = int(paths.size());
  if (count == 0 || count < index) return true;
  return StepTo(index < 0 ? 0 : std::min(index + 1, count - 1));
}

bool QVPreviewController::Previous() {
  const int count = int(paths.size());
  if (index < 0 || count == 0) return true;
  return StepTo(index >= 2 ? std::min(count - 1, index - 1) : 0);
}

bool QVPreviewController::StepTo(int to) {
  // Loading the shown file again would only start one more loader, and the pane refuses new
  // ones while too many are still ending.
  if (to == index && pane && size_t(to) < paths.size() && pane->path == paths[size_t(to)]) return true;
  index = to;
  return ShowAt(index);
}

bool QVPreviewController::ShowSelection(const std::vector<std::string>& selected) {
  if (!pane) return true;
  if (selected.empty()) {
    paths.clear();
    index = -1;
    pane->Clear(true);
    return true;
  }
  if (steps) {
    if (selected != paths || index < 0) {
      paths = selected;
      index = 0;
    }
    // Not cleared first: when the file to show stays the same, the pane keeps what it shows or
    // found rather than decoding it again.
    return Show(paths[size_t(index)]);
  }
  return Show(selected.front());
}
