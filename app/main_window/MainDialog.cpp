#include "app/main_window/MainDialog.h"

#include "app/main_window/QVCommandLine.h"
#include "platform/LRunLoop.h"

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
  bool exit = false;
  for (const QVCommandItem& item : ParseConversionCommandLine(args)) {
    if (item.command == kCommandLineAdd || item.command == kCommandLineFile) {
      HandleCommandLineText(item.text.c_str());
    } else if (item.command == kCommandLineExit) {
      exit = true;
    }
    // The conversion's options and the Convert command come with the file list.
  }
  if (exit) {
    LRunLoop::Post([] {
      if (LMainWindow* main = GetMain(); main && main->IsValid() && !main->shutDown) main->RequestQuit();
    });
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

LMainWindow* CreateMainDialog() { return new MainDialog(); }
