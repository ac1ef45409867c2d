#include "app/main_window/MainDialog.h"

#include <cstdio>

#include "gui/framework/native/LCocoaViews.h"
#include "platform/appkit/AKWindow.h"

void MainDialog::OnInitDialog() {
  // The Window and Help menus follow the window's own menus (none yet).
  CreateMenus(nullptr, 0, nullptr, 0);
}

void MainDialog::OnWindowReady() {
  if (welcomeChecked) return;
  welcomeChecked = true;
  if (nsWindow && nsWindow->IsMiniaturized()) return;
  if (contentWidth <= 0 || contentHeight <= 0 || !ShouldShowWelcomeOverlay()) return;
  welcome.Show(this, contentX, contentY, contentWidth, contentHeight);
}

void MainDialog::OnCommand(int command, int extra) {
  if (command == kCommandWindowReady) OnWindowReady();
  LMainWindow::OnCommand(command, extra);
}

void MainDialog::OnCommandLine(const std::vector<std::string>& args) {
  // Options come with the conversion's command line; plain arguments are files.
  for (size_t i = 1; i < args.size(); ++i) {
    if (!args[i].empty() && args[i][0] != '-') HandleCommandLineText(args[i].c_str());
  }
}

void MainDialog::HandleCommandLineText(const char* path) {
  files.push_back(path);
  SetMainTitle(path);
  char text[260];
  std::snprintf(text, sizeof text, "%zu file(s) received from the command line", files.size());
  infoBar.ShowMessage(text, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1);
}

void MainDialog::OnResized(int width, int height) {
  LMainWindow::OnResized(width, height);
  if (welcome.IsShown()) MoveControl(kWelcomeOverlayControlId, contentX, contentY, contentWidth, contentHeight);
}
