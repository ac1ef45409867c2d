#include "app/main_window/QVPreviewController.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/main_window/MainWindowPaintedAreas.h"
#include "app/preview/PreviewPane.h"
#include "base/files/LFolderTree.h"
#include "gui/windows/LTabBar.h"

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
