/*
 * Carries out the commands that fill, empty, select, sort and reveal the main window's file list.
 * kFileCommands ties command ranges to handlers, which get the window's parts and the command that
 * came. Both choosers end in AddFiles, which adds behind a progress window, gives effects to files
 * that lack them and reports in the info bar. The list's menu runs nothing itself: it posts the
 * chosen command to the window. Removing waits until the effects dialog is closed, because the
 * dialog works on the list's own paths.
 */
#include "app/main_window/QVFileCommands.h"

#include <sys/stat.h>

#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/main_window/MainWindowCommandTable.h"
#include "app/main_window/QVAsciiArtTool.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/main_window/QVDesktopOpen.h"
#include "app/main_window/QVEffectsChoice.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVInfoBarCommands.h"
#include "app/main_window/QVMainToolBar.h"
#include "app/main_window/QVMainWindowParts.h"
#include "app/settings/QVFormatFilters.h"
#include "app/shell/LInfoBar.h"
#include "app/shell/LMainWindow.h"
#include "app/shell/MainWindowCommands.h"
#include "base/files/LFileSystem.h"
#include "base/files/LFolderTree.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/system/LLaunch.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodecFilter.h"
#include "gui/framework/LMenu.h"
#include "gui/windows/LFilePanels.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "options/ConversionOptions.h"
#include "platform/appkit/AKWindow.h"
#include "services/help/EffectsInfoBar.h"

namespace {

// The open dialog's groups: every readable image, then each format, then the sidecars.
std::string BuildOpenFilterText() {
  QVConvertibleFormatFilter filter;
  std::string text;
  // Each group is a name and a pattern, each closed by a NUL pushed by hand, because appending a C
  // string leaves its terminator out. The text therefore has to travel as a std::string until the
  // panel call, where c_str() puts one more NUL after the last pair.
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
  // A joined pattern of up to 259 characters is offered whole; from 260 on the first image group
  // holds the popular formats only. The single-format groups below still come from the full
  // filter, so no format is lost from the dialog.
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
      // A format without a pattern gets no group: its empty string would put two NULs in a row,
      // which in a list of this form reads as the end.
      if (e->pattern.Length() == 0) continue;
      add(e->text.CStr(), e->pattern.CStr());
    }
  }
  FreeFileTypeList(list);
  add("Apple Photos sidecar files(*.aae)", "*.aae");
  return text;
}

// The toolbar's Remove buttons: a tip when there is nothing (selected) to remove.
void RemoveSelected(QVMainParts& parts, int command) {
  // The open dialog holds the list's paths by pointer, and the selected row indices are used again
  // when it closes, so a row removed meanwhile would leave them pointing at the wrong file or past
  // the end.
  if (parts.effects.DialogOpen()) return;
  if (parts.files.Rows().empty()) {
    parts.toolBar.ShowBubbleTip(
        command == kCmdRemoveDropDown ? kCmdRemoveDropDown : kCmdRemoveSelected,
        "No file(s) to remove", nullptr);
  } else if (parts.files.SelectedCount() == 0) {
    parts.toolBar.ShowBubbleTip(command, "Please select file(s) to remove", nullptr);
  } else {
    QVFileCommands::RemoveSelected(parts, true);
  }
}

void RemoveAll(QVMainParts& parts, int) {
  // Unlike removing the selection from the toolbar, this asks for no confirmation.
  if (parts.effects.DialogOpen() || parts.files.Rows().empty()) return;
  parts.files.Clear();
  parts.files.RequestRefresh();
}

void SelectAllFiles(QVMainParts& parts, int) {
  // The empty list is tested first: with 0 rows and 0 selected the next test would also hold, and
  // the tip would claim that all files are already selected.
  if (parts.files.Rows().empty()) {
    parts.toolBar.ShowBubbleTip(kCmdSelectAll, "Add file(s) to select", nullptr);
  } else if (parts.files.SelectedCount() == parts.files.Rows().size()) {
    parts.toolBar.ShowBubbleTip(kCmdSelectAll, "All file(s) are already selected", nullptr);
  } else {
    parts.window.Window().FocusControl(kMainFileList);
    parts.files.SelectAll(true);
    parts.files.RequestRefresh();
  }
}

// A click in the list ends a refresh held back while the pointer was over it.
void ListClicked(QVMainParts& parts, int command) {
  QVFileList& files = parts.files;
  // The flag has to be read before the next line clears it, or the refresh held back by
  // SelectionChanged would be lost. Clearing the pointer state as well lets the next selection
  // change refresh at once.
  if (files.RefreshDeferred()) files.RequestRefresh();
  files.SetRefreshDeferred(false);
  files.SetPointerOver(false);
  if (command == kCmdListRightClick) QVFileCommands::ShowFileListMenu(parts);
}

void SelectionChanged(QVMainParts& parts, int) {
  QVFileList& files = parts.files;
  // The selection is taken over first, because the count tested below must be the one after this
  // change.
  files.TakeSelection();
  // Only one change is held back at a time. With the pointer over the list, a first change that
  // leaves rows selected sets the flag and returns, with the info bar still up; a second one finds
  // the flag set, falls through, clears it and refreshes. A change that leaves nothing selected is
  // never held back.
  if (files.PointerOver() && !files.RefreshDeferred() && files.SelectedCount() > 0) {
    files.SetRefreshDeferred(true);
    return;
  }
  files.SetRefreshDeferred(false);
  // The user's change of the selection ends the bar; the window's own (rows leaving the list
  // after their originals went to the Trash) must not end the bar that tells of it.
  if (parts.infoBar.shown && !files.Syncing()) parts.infoBar.Hide();
  parts.files.RequestRefresh();
}

void ShowRemoveMenu(QVMainParts& parts, int command) {
  if (!parts.effects.DialogOpen())
    parts.toolBar.ShowMenu(parts.window.Window(), command, int(parts.files.Rows().size()),
                           int(parts.files.SelectedCount()));
}

void OpenRecentFile(QVMainParts& parts, int command) {
  // The command's distance from kCmdRecentFirst is the entry's index, so the third recent command
  // asks for entry 2. When Choose yields no path, the list and its selection stay as they were.
  if (const std::optional<std::string> path =
          parts.files.Recent().Choose(command - kCmdRecentFirst)) {
    parts.files.SelectAll(false);
    parts.files.Add(*path);
    parts.files.RequestRefresh();
  }
}

// A row covers every command from its first to its last id. The recent and sort rows span real
// ranges, and their handlers subtract the first id to get an index. Rows without an enabling rule
// also name no place to enable. The two Remove buttons share a handler, which tells them apart by
// the command.
const QVMainCommand kFileCommands[] = {
    {kCmdAddFolder, kCmdAddFolder,
     [](QVMainParts& parts, int) { QVFileCommands::AddFolderFromPanel(parts); }, nullptr, 0,
     nullptr},
    {kCmdAddFiles, kCmdAddFiles,
     [](QVMainParts& parts, int) { QVFileCommands::AddFilesFromPanel(parts); }, nullptr, 0,
     nullptr},
    {kCmdOpenSourceFolder, kCmdOpenSourceFolder,
     [](QVMainParts& parts, int) { QVFileCommands::OpenSourceFolder(parts); },
     QVEnabled::OneSelected, kPlaceMenu, nullptr},
    {kCmdRemoveAll, kCmdRemoveAll, RemoveAll, QVEnabled::HasRows, kPlaceMenu, nullptr},
    {kCmdSelectAll, kCmdSelectAll, SelectAllFiles, QVEnabled::NotAllSelected, kPlaceMenu, nullptr},
    {kCmdRemoveSelected, kCmdRemoveSelected, RemoveSelected, QVEnabled::AnySelected, kPlaceMenu,
     nullptr},
    {kCmdRemoveDropDown, kCmdRemoveDropDown, RemoveSelected, nullptr, 0, nullptr},
    {kCmdSelectNone, kCmdSelectNone, [](QVMainParts& parts, int) { parts.files.SelectAll(false); },
     nullptr, 0, nullptr},
    {kCmdListRightClick, kCmdListRightClick, ListClicked, nullptr, 0, nullptr},
    {kCmdListClick, kCmdListClick, ListClicked, nullptr, 0, nullptr},
    {kCmdSelectionChanged, kCmdSelectionChanged, SelectionChanged, nullptr, 0, nullptr},
    {kCmdRemoveMenu, kCmdRemoveMenu, ShowRemoveMenu, nullptr, 0, nullptr},
    {kCmdRecentFirst, kCmdRecentLast, OpenRecentFile, nullptr, 0, nullptr},
    {kCmdSortFirst, kCmdSortLast,
     [](QVMainParts& parts, int command) { parts.files.Sort(command - kCmdSortFirst); }, nullptr, 0,
     nullptr},
};

}  // namespace

const QVCommandFamily& QVFileCommands::Family() {
  static const QVCommandFamily family{"files", kFileCommands};
  return family;
}

// Builds one of three menus, depending on the context menu feature and on whether anything is
// selected, then sets the items' states, shows the menu at the pointer and posts the choice.
void QVFileCommands::ShowFileListMenu(QVMainParts& parts) {
  const QVFileList& files = parts.files;
  const size_t S = files.SelectedCount();
  const char* removeTitle = S == 1 ? "Re&move file" : "Re&move selected files";
  LMenu menu;
  menu.Create(&parts.window.Window(), "");
  // Declared out here because the menu is given its address: it has to live until the popup has
  // closed, not just to the end of the branch that fills it.
  LMenu sortMenu;
  if (IsFeatureOn(Features::kFileListContextMenus) && S == 0) {
    // Nothing selected: adding, selecting and the order of the rows.
    menu.AddItem(kCmdAddFiles, "&Add file(s)...");
    menu.AddItem(kCmdAddFolder, "Add &folder...");
    menu.AddItem(kCmdSelectAll, "Select all files");
    menu.AddItem(kCmdRemoveAll, "Remove all files");
    menu.AddItem(kCmdOpenOutputFolder, "&Open output folder");
    menu.AddSeparator();
    sortMenu.Create(&parts.window.Window(), "Sort by");
    const char* kColumns[] = {"Name", "Format", "Size", "Folder", "Effects", "Status"};
    // The position of a title is its sort index: "Size" becomes kCmdSortFirst + 2, which the sort
    // handler turns back into 2. A new column therefore needs its title in the right place, a
    // higher loop bound and a command within the sort range.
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
    if (parts.asciiArt.Offered()) {
      menu.AddSeparator();
      menu.AddItem(kCmdAsciiArt, "Convert image to ASCII art...");
    }
  } else {
    // With the feature off one menu serves both cases, and only the remove item depends on the
    // selection.
    menu.AddItem(kCmdAddFiles, "&Add file(s)...");
    menu.AddItem(kCmdAddFolder, "Add &folder...");
    menu.AddItem(kCmdOpenSourceFolder, "Open folder of the selected image");
    menu.AddItem(kCmdOpenOutputFolder, "&Open output folder");
    menu.AddItem(kCmdPreview, "Preview selected image...");
    menu.AddItem(kCmdSelectAll, "&Select all files");
    menu.AddItem(kCmdRemoveAll, "&Remove all files");
    if (S >= 1) menu.AddItem(kCmdRemoveSelected, removeTitle);
    menu.AddSeparator();
    if (parts.asciiArt.Offered()) menu.AddItem(kCmdAsciiArt, "Convert image to ASCII art...");
    menu.AddSeparator();
    menu.AddItem(kCmdConvert, "Con&vert");
    menu.AddItem(kCmdCombine, "Combine...");
  }
  // The items are enabled as the window's menu shows them once it follows the selection.
  parts.window.Window().UpdateControls();
  // The adding and sorting items are left out of both loops and keep the state they were created
  // with.
  for (int32_t id : {kCmdOpenSourceFolder, kCmdOpenOutputFolder, kCmdPreview, kCmdSelectAll, kCmdAsciiArt, kCmdConvert})
    menu.EnableItem(id, IsMainMenuItemEnabled(id));
  // Nothing leaves the list while the effects window edits it.
  for (int32_t id : {kCmdRemoveAll, kCmdRemoveSelected})
    menu.EnableItem(id, IsMainMenuItemEnabled(id) && !parts.effects.DialogOpen());
  menu.EnableItem(kCmdCombine, false);
  int point[2] = {0, 0};
  parts.window.PointerInView(&point[0], &point[1]);
  const int command =
      menu.Popup(&parts.window.Window(), parts.window.View(), false, point[0], point[1]);
  // The command is posted, not called, so that it is handled apart from this function and its
  // local menus. A result of 0 or less means no choice, and nothing is posted.
  if (command > 0) parts.window.Window().PostCommand(command);
}

void QVFileCommands::OpenSourceFolder(QVMainParts& parts) {
  const QVFileList& files = parts.files;
  // Only the first selected row counts: the loop returns after it, whether or not its folder could
  // be shown.
  for (size_t i = 0; i < files.Rows().size(); ++i) {
    if (!files.Rows()[i].selected) continue;
    const std::string folder = ListedFolderOf(files.Paths()[i]);
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // For "/pics/a.png" this gives "a.png". Without a slash the search returns npos, and adding
      // 1 wraps it to 0, so the whole path is taken as the name.
      const std::string name = files.Paths()[i].substr(files.Paths()[i].find_last_of('/') + 1);
      // The folder and name are captured by copy, since the work runs on another thread after this
      // function has returned and the list may have changed. The pointer array is built inside for
      // the same reason: it must point into the lambda's own copy.
      ShowFolderInBackground(parts, folder, [folder, name] {
        const char* names[] = {name.c_str()};
        return RevealItemsInFinder(folder.c_str(), names, 1);
      });
    } else {
      parts.window.ShowControlTip(kMainFileList, "Folder is invalid or no longer available");
    }
    return;
  }
}

namespace {

// The chooser had the keyboard: it comes back to the list, which shows the files added, or with
// nothing added to where it was (the list when nothing had it), so that the first key reaches a
// control and a screen reader has one to read.
void FocusAfterChooser(QVMainParts& parts, bool added) {
  AKWindow* window = parts.window.Window().GetNSWindow();
  // A window that is its own first responder means that no control has the keyboard, so this
  // counts as not kept, as does a missing window.
  const bool kept = window && window->GetFirstResponder() && window->GetFirstResponder() != window;
  if (added || !kept) parts.window.Window().FocusControl(kMainFileList);
}

}  // namespace

void QVFileCommands::AddFilesFromPanel(QVMainParts& parts) {
  std::string folder = ReadSetting(OptionsKeys::kInputFolder, GetPicturesFolder());
  const std::string filter = BuildOpenFilterText();
  std::vector<std::string> paths;
  int group = 1;
  AKView* parent = parts.window.ContentView();
  if (BrowseForFilesOnly(parent, paths, "Locate image files", folder, filter.c_str(), nullptr, nullptr, &group)) {
    WriteSetting(OptionsKeys::kInputFolder, folder);
    // The cut comes before the reversal below, so with 300 files chosen the first 255 in the
    // chooser's order are kept and the last 45 dropped.
    if (paths.size() > 255) paths.resize(255);
    // Each chosen path goes in front of the ones before it (the adder lists them in order).
    AddFiles(parts, std::vector<std::string>(paths.rbegin(), paths.rend()));
    FocusAfterChooser(parts, true);
  } else {
    FocusAfterChooser(parts, false);
  }
  parts.files.RequestRefresh();
}

void QVFileCommands::AddFolderFromPanel(QVMainParts& parts) {
  char folderText[4096];
  std::string folder = ReadSetting(OptionsKeys::kInputFolder, GetPicturesFolder());
  AKView* parent = parts.window.ContentView();
  if (BrowseForFolder(parent, folder, "Locate image files", nullptr, folderText)) {
    // The folder goes in as a single path; AddFiles recognises it as a folder and so still offers
    // the progress window. A cancelled chooser leaves both the list and the stored input folder
    // alone.
    AddFiles(parts, {folder});
    WriteSetting(OptionsKeys::kInputFolder, folder);
    FocusAfterChooser(parts, true);
  } else {
    FocusAfterChooser(parts, false);
  }
  parts.files.RequestRefresh();
}

void QVFileCommands::AddFiles(QVMainParts& parts, const std::vector<std::string>& paths) {
  // Returning here, before the selection is cleared below, leaves the user's selection alone when
  // there is nothing to add.
  if (paths.empty()) return;
  QVFileList& fileList = parts.files;
  ConversionOptions& options = parts.options;
  fileList.SelectAll(false);
  // A folder may hold thousands of files: the walk and the add run behind the progress window,
  // whose passes keep this window painting and whose Cancel ends the add.
  bool several = paths.size() > 1;
  // The disk is looked at only for a single path: two or more have already set the flag. One plain
  // file thus gets no progress window, while one folder does.
  for (size_t i = 0; i < paths.size() && !several; ++i) several = FolderExists(paths[i].c_str());
  LProgressDialog dialog("Adding Image File(s)");
  dialog.showAfterMs = ProgressShowDelayMs(parts.window.Window());
  AKView* parent = parts.window.ContentView();
  // When the window is not wanted, has no parent or fails to show, the silent handler takes its
  // place and the add runs all the same. Both handlers are locals of this function, so the
  // reference chosen below holds for the whole add.
  const bool shown = several && parent && dialog.Show(parent);
  LDefaultProgressHandler silent;
  LProgressHandler& progress = shown ? static_cast<LProgressHandler&>(dialog) : silent;

  // Unattended, an unsupported file is skipped without asking, and named at the end.
  const QVAddFilesResult result = fileList.AddPaths(
      paths, progress,
      parent && !parts.window.Unattended() ? &GetWindowConversionPrompts() : nullptr);

  // Every listed file without effects of its own takes the current ones. The map is a list:
  // its keys are read once, not searched once per file.
  std::unordered_set<std::string> withEffects;
  for (auto* node = options.fileEffects.First(); node; node = node->next) withEffects.insert(node->key.CStr());
  std::vector<std::string> needed;
  // The insert succeeds only for a path not yet in the set, which both skips files with effects
  // and drops repeats. With effects stored for a.png and a list of a.png and b.png, only b.png is
  // needed. The whole list is walked, not just the new files.
  for (const std::string& path : fileList.Paths()) {
    if (withEffects.insert(path).second) needed.push_back(path);
  }
  // One record serves them all until one of them is changed.
  options.SetFilesEffects(needed, options.defaultEffects);
  if (shown) dialog.Close();
  const std::string leftOut = DescribeLeftOutFiles(result);
  // The bar shows one message, so the first case that holds wins: duplicates, then files left out,
  // then unreadable folders, and an offer only when there is nothing to report. An add with both a
  // duplicate and an unreadable folder tells of the duplicate alone.
  if (result.duplicate) {
    parts.infoBar.ShowMessage(
        "There are duplications in file(s) added. The same file(s) are added only once.", nullptr,
        0, nullptr, 0, nullptr, 0, kCommandCloseInfoBar, 0);
  } else if (!leftOut.empty()) {
    parts.infoBar.ShowMessage(leftOut.c_str(), nullptr, 0, nullptr, 0, nullptr, 0,
                              kCommandCloseInfoBar, 0);
  } else if (result.unreadable) {
    parts.infoBar.ShowMessage("Some folders could not be read and their files were not added.",
                              nullptr, 0, nullptr, 0, nullptr, 0, kCommandCloseInfoBar, 0);
  } else if (!parts.window.Unattended()) {
    // Nobody sees a run's hidden window: it neither offers nor counts its chances.
    ShowInfoBarOffer(parts.infoBar, ShowMultiImageInfoBar(fileList.Paths().size()));
  }
  fileList.RequestRefresh();
}

// Does not check for an open effects dialog; the toolbar's handler does that before calling, and
// other callers must do the same. Passing false for ask removes the rows without a question.
void QVFileCommands::RemoveSelected(QVMainParts& parts, bool ask) {
  QVFileList& fileList = parts.files;
  const size_t selected = fileList.SelectedCount();
  // Checked before asking, so that nobody has to confirm the removal of nothing.
  if (selected == 0) return;
  if (ask) {
    const char* text = selected > 1 ? "Are you sure you want to remove selected files?"
                                    : "Are you sure you want to remove selected file?";
    AKView* parent = parts.window.ContentView();
    if (!AskOkCancelWithLabels(parent, text, "Confirm Remove", "Remove", "Cancel")) return;
  }
  fileList.RemoveSelected();
}
