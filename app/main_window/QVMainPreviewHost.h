// The main window as its preview pane sees it: the options and the preview file, the info bar
// for the pane's messages, and the click on the picture that opens the viewer.
#pragma once

#include <string>
#include <vector>

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVInfoBarCommands.h"
#include "app/main_window/QVToolCommands.h"
#include "app/preview/PreviewPane.h"
#include "gui/framework/LWindowMessages.h"

// What the pane asks of the main window, and the click on its picture.
class QVMainPreviewHost final : public QVPreviewHost, public LInterWinMessageHandler {
 public:
  explicit QVMainPreviewHost(MainDialog* owner) : owner(owner) {}
  ConversionOptions& GetPreviewConversionOptions() override { return owner->Options(); }
  std::string GetPreviewFilePath() override {
    const std::vector<std::string> paths = owner->Files().SelectedPaths();
    return paths.empty() ? std::string() : paths.front();
  }
  void ShowPreviewMessage(const char* text) override {
    owner->infoBar.ShowMessage(text, nullptr, 0, nullptr, 0, nullptr, 0, kCommandCloseInfoBar, 0);
  }
  // The window's one message handler: the picture's click and the welcome overlay's close.
  void OnWindowMessage(int id, uint64_t, uint64_t) override {
    if (id == PreviewPane::kOpenViewerMessage) QVToolCommands::OpenImageViewer(owner->Parts());
    if (id == kWelcomeClosedMessage) owner->Effects().OfferReuseLast();
  }
  MainDialog* owner;
};

