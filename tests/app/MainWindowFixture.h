// The main window of a headless test: made on a screen of the given scale, and shut down and
// deleted as the program does at exit.
#pragma once

#include <gtest/gtest.h>

#include "app/main_window/MainDialog.h"
#include "platform/LRunLoop.h"

namespace qvtest {

inline MainDialog* OpenMainWindow() {
  auto* window = new MainDialog();
  window->CreateMainWindow();
  EXPECT_TRUE(window->IsValid());
  LRunLoop::RunPending();
  return window;
}

inline void CloseMainWindow(MainDialog*& window) {
  if (!window) return;
  window->Shutdown();
  LRunLoop::RunPending();
  delete window;
  window = nullptr;
}

}  // namespace qvtest
