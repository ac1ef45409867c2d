#include "app/main_window/QVFileCommands.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowCommandTable.h"
#include "app/settings/QVFormatFilters.h"
#include "app/shell/MainWindowCommands.h"
#include "base/files/LFolderTree.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/system/LLaunch.h"
#include "codecs/LImageCodecFilter.h"
#include "gui/framework/LMenu.h"
#include "gui/windows/LFilePanels.h"
#include "platform/appkit/AKWindow.h"

namespace {

// The open dialog's groups: every readable image, then each format, then the sidecars.
std::string BuildOpenFilterText() {
  QVConvertibleFormatFilter filter;
  std::string text;
  auto add = [&](const std::string& name, const std::string& pattern) {
    text += name;
    text.push_back('\0');
    text += pattern;
    text.push_back('\0');
  };
  const bool allFilesFirst = IsFeatureOn(Features::kAllFilesFilterFirst);
  if (allFilesFirst) add("All Files (*.*)", "*.*");
  LStringLongTemplate<char> all;
  BuildFormatFilterListAll(all, 2, &filter);
  if (all.Length() > 259) {
    QVPopularFormatFilter popular;
    LStringLongTemplate<char> some;
    BuildFormatFilterListAll(some, 2, &popular);
    add("Popular images", some.CStr());
  } else {
    add("All images", all.CStr());
  }
  if (!allFilesFirst) add("All Files (*.*)", "*.*");
  FormatFilterEntry* list = nullptr;
  if (BuildFormatFilterList(list, 2, &filter)) {
    for (const FormatFilterEntry* e = list; e; e = e->next) {
      if (e->pattern.Length() == 0) continue;
      add(e->text.CStr(), e->pattern.CStr());
    }
  }
  FreeFileTypeList(list);
  add("Apple Photos sidecar files(*.aae)", "*.aae");
  return text;
}

// The toolbar's Remove buttons: a tip when there is nothing (selected) to remove.
void RemoveSelected(MainDialog& w, int command) {
  if (w.EffectsDialogOpen()) return;
  if (w.Files().Rows().empty()) {
    w.ToolBar().ShowBubbleTip(command == kCmdRemoveDropDown ? kCmdRemoveDropDown : kCmdRemoveSelected,
                              "No file(s) to remove", nullptr);
  } else if (w.Files().SelectedCount() == 0) {
    w.ToolBar().ShowBubbleTip(command, "Please select file(s) to remove", nullptr);
  } else {
    w.RemoveSelectedFiles(true);
  }
}

void RemoveAll(MainDialog& w, int) {
  if (w.EffectsDialogOpen() || w.Files().Rows().empty()) return;
  w.Files().Clear();
  w.ArmRefresh();
}

void SelectAllFiles(MainDialog& w, int) {
  if (w.Files().Rows().empty()) {
    w.ToolBar().ShowBubbleTip(kCmdSelectAll, "Add file(s) to select", nullptr);
  } else if (w.Files().SelectedCount() == w.Files().Rows().size()) {
    w.ToolBar().ShowBubbleTip(kCmdSelectAll, "All file(s) are already selected", nullptr);
  } else {
    w.FocusControl(kMainFileList);
    w.Files().SelectAll(true);
    w.ArmRefresh();
  }
}

// A click in the list ends a refresh held back while the pointer was over it.
void ListClicked(MainDialog& w, int command) {
  QVFileList& files = w.Files();
  if (files.RefreshDeferred()) w.ArmRefresh();
  files.SetRefreshDeferred(false);
  files.SetPointerOver(false);
  if (command == kCmdListRightClick) QVFileCommands::ShowFileListMenu(w);
}

void SelectionChanged(MainDialog& w, int) {
  QVFileList& files = w.Files();
  files.TakeSelection();
  if (files.PointerOver() && !files.RefreshDeferred() && files.SelectedCount() > 0) {
    files.SetRefreshDeferred(true);
    return;
  }
  files.SetRefreshDeferred(false);
  // The user's change of the selection ends the bar; the window's own (rows leaving the list
  // after their originals went to the Trash) must not end the bar that tells of it.
  if (w.infoBar.shown && !files.Syncing()) w.infoBar.Hide();
  w.ArmRefresh();
}

void ShowRemoveMenu(MainDialog& w, int command) {
  if (!w.EffectsDialogOpen()) w.ToolBar().ShowMenu(w, command, int(w.Files().Rows().size()), int(w.Files().SelectedCount()));
}

void OpenRecentFile(MainDialog& w, int command) {
  if (const std::optional<std::string> path = w.Files().Recent().Choose(command - kCmdRecentFirst)) {
    w.Files().SelectAll(false);
    w.Files().Add(*path);
    w.ArmRefresh();
  }
}


const QVMainCommand kFileCommands[] = {
    {kCmdAddFolder, kCmdAddFolder, [](MainDialog& w, int) { QVFileCommands::AddFolderFromPanel(w); }, nullptr, 0, nullptr},
    {kCmdAddFiles, kCmdAddFiles, [](MainDialog& w, int) { QVFileCommands::AddFilesFromPanel(w); }, nullptr, 0, nullptr},
    {kCmdOpenSourceFolder, kCmdOpenSourceFolder, [](MainDialog& w, int) { QVFileCommands::OpenSourceFolder(w); },
     QVEnabled::OneSelected, kPlaceMenu, nullptr},
    {kCmdRemoveAll, kCmdRemoveAll, RemoveAll, QVEnabled::HasRows, kPlaceMenu, nullptr},
    {kCmdSelectAll, kCmdSelectAll, SelectAllFiles, QVEnabled::NotAllSelected, kPlaceMenu, nullptr},
    {kCmdRemoveSelected, kCmdRemoveSelected, RemoveSelected, QVEnabled::AnySelected, kPlaceMenu, nullptr},
    {kCmdRemoveDropDown, kCmdRemoveDropDown, RemoveSelected, nullptr, 0, nullptr},
    {kCmdSelectNone, kCmdSelectNone, [](MainDialog& w, int) { w.Files().SelectAll(false); }, nullptr, 0, nullptr},
    {kCmdListRightClick, kCmdListRightClick, ListClicked, nullptr, 0, nullptr},
    {kCmdListClick, kCmdListClick, ListClicked, nullptr, 0, nullptr},
    {kCmdSelectionChanged, kCmdSelectionChanged, SelectionChanged, nullptr, 0, nullptr},
    {kCmdRemoveMenu, kCmdRemoveMenu, ShowRemoveMenu, nullptr, 0, nullptr},
    {kCmdRecentFirst, kCmdRecentLast, OpenRecentFile, nullptr, 0, nullptr},
    {kCmdSortFirst, kCmdSortLast, [](MainDialog& w, int command) { w.Files().Sort(command - kCmdSortFirst); },
     nullptr, 0, nullptr},
};

}  // namespace

const QVCommandFamily& QVFileCommands::Family() {
  static const QVCommandFamily family{"files", kFileCommands};
  return family;
}

void QVFileCommands::ShowFileListMenu(MainDialog& w) {
  const QVFileList& files = w.Files();
  const size_t S = files.SelectedCount();
  const char* removeTitle = S == 1 ? "Re&move file" : "Re&move selected files";
  LMenu menu;
  menu.Create(&w, "");
  LMenu sortMenu;
  if (IsFeatureOn(Features::kFileListContextMenus) && S == 0) {
    // Nothing selected: adding, selecting and the order of the rows.
    menu.AddItem(kCmdAddFiles, "&Add file(s)...");
    menu.AddItem(kCmdAddFolder, "Add &folder...");
    menu.AddItem(kCmdSelectAll, "Select all files");
    menu.AddItem(kCmdRemoveAll, "Remove all files");
    menu.AddItem(kCmdOpenOutputFolder, "&Open output folder");
    menu.AddSeparator();
    sortMenu.Create(&w, "Sort by");
    const char* kColumns[] = {"Name", "Format", "Size", "Folder", "Effects", "Status"};
    for (int i = 0; i < 6; ++i) sortMenu.AddItem(kCmdSortFirst + i, kColumns[i]);
    menu.AddSubmenu(&sortMenu, "Sort by");
  } else if (IsFeatureOn(Features::kFileListContextMenus)) {
    menu.AddItem(kCmdPreview, "Open");
    menu.AddItem(kCmdRemoveSelected, removeTitle);
    menu.AddItem(kCmdRemoveAll, "Remove all files");
    menu.AddItem(kCmdSelectAll, "Select all files");
    menu.AddItem(kCmdOpenSourceFolder, "Open folder");
    menu.AddSeparator();
    menu.AddItem(kCmdConvert, "Convert");
    menu.AddItem(kCmdCombine, "Combine..");
    if (w.AsciiArt().Offered()) {
      menu.AddSeparator();
      menu.AddItem(kCmdAsciiArt, "Convert image to ASCII art...");
    }
  } else {
    menu.AddItem(kCmdAddFiles, "&Add file(s)...");
    menu.AddItem(kCmdAddFolder, "Add &folder...");
    menu.AddItem(kCmdOpenSourceFolder, "Open folder of the selected image");
    menu.AddItem(kCmdOpenOutputFolder, "&Open output folder");
    menu.AddItem(kCmdPreview, "Preview selected image...");
    menu.AddItem(kCmdSelectAll, "&Select all files");
    menu.AddItem(kCmdRemoveAll, "&Remove all files");
    if (S >= 1) menu.AddItem(kCmdRemoveSelected, removeTitle);
    menu.AddSeparator();
    if (w.AsciiArt().Offered()) menu.AddItem(kCmdAsciiArt, "Convert image to ASCII art...");
    menu.AddSeparator();
    menu.AddItem(kCmdConvert, "Con&vert");
    menu.AddItem(kCmdCombine, "Combine...");
  }
  const QVControlStates states = w.ControlStates();
  for (int32_t id : {kCmdOpenSourceFolder, kCmdOpenOutputFolder, kCmdSelectAll, kCmdAsciiArt, kCmdConvert})
    menu.EnableItem(id, states.MenuEnabled(id));
  // Nothing leaves the list while the effects window edits it.
  for (int32_t id : {kCmdRemoveAll, kCmdRemoveSelected}) menu.EnableItem(id, states.MenuEnabled(id) && !w.EffectsDialogOpen());
  menu.EnableItem(kCmdPreview, false);  // the viewer window is not part of this build yet
  menu.EnableItem(kCmdCombine, false);
  int point[2] = {0, 0};
  if (w.nsWindow && w.LWindow::view) {
    // The window's coordinates run upwards; the menu is placed in the content view's.
    const AKPoint mouse = w.LWindow::view->ConvertPointFromView(w.nsWindow->GetMouseLocationOutsideOfEventStream(), nullptr);
    const double s = w.GetBackingScaleFactor();
    point[0] = int(mouse.x * s);
    point[1] = int(mouse.y * s);
  }
  const int command = menu.Popup(&w, w.LWindow::view, false, point[0], point[1]);
  if (command > 0) w.PostCommand(command);
}

void QVFileCommands::OpenSourceFolder(MainDialog& w) {
  const QVFileList& files = w.Files();
  for (size_t i = 0; i < files.Rows().size(); ++i) {
    if (!files.Rows()[i].selected) continue;
    const std::string folder = ListedFolderOf(files.Paths()[i]);
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const std::string name = files.Paths()[i].substr(files.Paths()[i].find_last_of('/') + 1);
      const char* names[] = {name.c_str()};
      RevealItemsInFinder(folder.c_str(), names, 1);
    } else {
      w.ShowBubbleTip(&w.bubbleTip, kMainFileList, "Folder is invalid or no longer available");
    }
    return;
  }
}

void QVFileCommands::AddFilesFromPanel(MainDialog& w) {
  std::string folder = ReadSetting(OptionsKeys::kInputFolder, GetPicturesFolder());
  const std::string filter = BuildOpenFilterText();
  std::vector<std::string> paths;
  int group = 1;
  AKView* parent = w.nsWindow ? w.nsWindow->GetContentView() : nullptr;
  if (BrowseForFilesOnly(parent, paths, "Locate image files", folder, filter.c_str(), nullptr, nullptr, &group)) {
    WriteSetting(OptionsKeys::kInputFolder, folder);
    if (paths.size() > 255) paths.resize(255);
    // Each chosen path goes in front of the ones before it (the adder lists them in order).
    w.AddFiles(std::vector<std::string>(paths.rbegin(), paths.rend()));
  }
  w.ArmRefresh();
}

void QVFileCommands::AddFolderFromPanel(MainDialog& w) {
  char folderText[4096];
  std::string folder = ReadSetting(OptionsKeys::kInputFolder, GetPicturesFolder());
  AKView* parent = w.nsWindow ? w.nsWindow->GetContentView() : nullptr;
  if (BrowseForFolder(parent, folder, "Locate image files", nullptr, folderText)) {
    w.AddFiles({folder});
    WriteSetting(OptionsKeys::kInputFolder, folder);
  }
  w.ArmRefresh();
}
