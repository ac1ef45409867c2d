// The program's main window. This stage holds the window's frame: the files a command line or
// a second launch names are taken in and reported; the file list and its conversion come next.
#pragma once

#include <string>
#include <vector>

#include "app/dialogs/LWelcomeOverlay.h"
#include "app/shell/LMainWindow.h"

class MainDialog final : public LMainWindow {
 public:
  void OnInitDialog() override;
  void OnWindowReady() override;
  void OnOptions() override {}
  void OnCommandLine(const std::vector<std::string>& args) override;
  void HandleCommandLineText(const char* path) override;
  void OnResized(int width, int height) override;
  void OnCommand(int command, int extra) override;

  std::vector<std::string> files;
  QVWelcomePanel welcome;
  bool welcomeChecked = false;
};

// A new main window for the program's start.
LMainWindow* CreateMainDialog();
