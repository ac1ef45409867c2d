#include "app/main_window/QVRecentFiles.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/shell/MainWindowCommands.h"
#include "base/settings/LPreferences.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "gui/framework/LMenu.h"
#include "gui/framework/LWindow.h"

namespace {

constexpr int kRecentCount = 10;

bool IsExistingFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> ReadRecentFiles() {
  std::vector<std::string> list;
  for (int i = 0; i < kRecentCount; ++i) list.push_back(ReadSetting(RecentFileKeys::kEntry, std::to_string(i)));
  return list;
}

void WriteRecentFiles(const std::vector<std::string>& kept) {
  // One replacement of the settings file for the whole list, not one a key.
  LPreferencesBatch batch(kPreferencesDomain);
  for (int i = 0; i < kRecentCount; ++i)
    WriteSetting(RecentFileKeys::kEntry, std::to_string(i), size_t(i) < kept.size() ? kept[size_t(i)] : "");
}

}  // namespace

std::vector<std::string> MergeRecentFiles(const std::vector<std::string>& stored,
                                          const std::vector<std::string>& first, int skipIndex) {
  std::vector<std::string> kept;
  auto keep = [&](const std::string& path) {
    if (kept.size() >= size_t(kRecentCount) || !IsExistingFile(path)) return;
    if (std::find(kept.begin(), kept.end(), path) == kept.end()) kept.push_back(path);
  };
  for (const std::string& path : first) keep(path);
  for (size_t i = 0; i < stored.size(); ++i) {
    if (int(i) == skipIndex) continue;
    if (stored[i].empty()) {
      // A recorded list stops at its first gap; a rebuilt one only skips it.
      if (!first.empty()) break;
      continue;
    }
    keep(stored[i]);
  }
  return kept;
}

void QVRecentFiles::BuildMenu() {
  if (!offered) return;
  const std::vector<std::string> kept = MergeRecentFiles(ReadRecentFiles(), {}, -1);
  WriteRecentFiles(kept);
  // Once it holds a submenu the item is no longer found by its command: it is kept.
  if (!menuItem) menuItem = FindMainMenuItem(kCmdRecentFiles);
  AKMenuItem* item = menuItem.Get();
  if (!item) return;
  LMenu submenu;
  submenu.Create(&window, "Recent Files");
  for (size_t i = 0; i < kept.size(); ++i) submenu.AddItem(kCmdRecentFirst + int(i), kept[i].c_str());
  item->SetSubmenu(submenu.menu.Get());
  AssociateMenuWithWindow(submenu.menu.Get(), &window);
  item->SetEnabled(!kept.empty());
}

void QVRecentFiles::Record(const std::vector<std::string>& newestFirst) {
  if (!offered || newestFirst.empty()) return;
  WriteRecentFiles(MergeRecentFiles(ReadRecentFiles(), newestFirst, chosen));
  chosen = -1;
  BuildMenu();
}

std::optional<std::string> QVRecentFiles::Choose(int index) {
  const std::vector<std::string> stored = ReadRecentFiles();
  if (index < 0 || index >= kRecentCount) return std::nullopt;
  const std::string path = stored[size_t(index)];
  if (!IsExistingFile(path)) {
    BuildMenu();
    return std::nullopt;
  }
  chosen = index;
  return path;
}
