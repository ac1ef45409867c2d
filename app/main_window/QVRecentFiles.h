// The main window's recent files: the ten last listed files that still exist, kept in the
// settings newest first, and the "Recent Files" submenu that offers them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/AKMenu.h"

class LWindow;

class QVRecentFiles {
 public:
  explicit QVRecentFiles(LWindow& window) : window(window) {}
  QVRecentFiles(const QVRecentFiles&) = delete;
  QVRecentFiles& operator=(const QVRecentFiles&) = delete;

  // Whether the window offers them (a feature read with its first flags).
  void SetOffered(bool on) { offered = on; }
  bool Offered() const { return offered; }
  // The submenu from the stored list, of which the files gone are dropped.
  void BuildMenu();
  // Paths newly listed, the newest first; a recent entry the user chose moves to the top.
  void Record(const std::vector<std::string>& newestFirst);
  // The stored entry the user chose, while its file exists (the menu is built again when it is
  // gone); nothing for none.
  std::optional<std::string> Choose(int index);
  // "Recent Files", the holder of the submenu; null until the menu was built.
  AKMenuItem* MenuItem() const { return menuItem.Get(); }

 private:
  LWindow& window;
  bool offered = false;
  AKRef<AKMenuItem> menuItem;
  int chosen = -1;  // the entry the user chose, recorded with the paths it listed
};

// The recent files after recording paths (first, newest first) over the stored ten: existing
// files only, no repeats, at most ten; skipIndex is the stored entry the user chose (-1 none).
std::vector<std::string> MergeRecentFiles(const std::vector<std::string>& stored,
                                          const std::vector<std::string>& first, int skipIndex);
