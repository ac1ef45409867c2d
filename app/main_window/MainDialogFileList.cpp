// The file list as the window shows it: the list view kept in line with the listed paths and
// rows, the cells of each row, sorting, the context menu, the add dialogs and recent files.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "app/dialogs/QVFormatFilters.h"
#include "app/main_window/MainDialog.h"
#include "app/main_window/MainWindowControlState.h"
#include "app/main_window/QVOutputFormats.h"
#include "base/files/LFolderTree.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LPreferences.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/system/LLaunch.h"
#include "codecs/LImageCodecFilter.h"
#include "gui/framework/LMenu.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/windows/LFilePanels.h"
#include "platform/appkit/AKWindow.h"

namespace {

std::string FileTitle(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

bool HasHeicExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(tolower(static_cast<unsigned char>(c)));
  return ext == "heic";
}

}  // namespace

void MainDialog::FillRowCells(size_t index) {
  QVFileRow& row = rows[index];
  const std::string& path = filePaths[index];
  if (row.format.empty()) {
    LImageCodec codec;
    if (codec.SetFromFileName(path.c_str())) {
      row.format = codec.Get() == kImageCodecHEIF && HasHeicExtension(path) ? "HEIC" : OutputFormatName(codec.Get());
    }
  }
  if (row.size.empty()) {
    struct stat st;
    char text[260];
    FormatFileSize(stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0, text);
    row.size = text;
  }
}

std::string MainDialog::DescribeEffects(const EffectsOptions& e) const {
  if (!IsSVarOn("QUORVANTAAppliedefxnameon", "QUORVANTAAppliedefxnameoff")) return "\u2713";
  const bool autoFixName = IsSVarCodeOn("OZyW");
  const struct {
    bool on;
    const char* name;
  } kNames[] = {
      {e.resize.enabled, "Resize"},
      {e.filterEnabled, "Filter"},
      {e.flip != 0, "Flip"},
      {e.rotation != 0, "Rotate"},
      {e.textEnabled || e.bold || e.italic || e.underline || e.showTextBackground || e.textOutline, "Watermark Text"},
      {e.showImage, "Watermark Image"},
      {e.cropAspectRatio != -1.0f, "Crop"},
      {e.oilPaintEnabled && e.oilPaintBrush > 0, "Oil Paint"},
      {e.vignetteEnabled && e.vignetteStrength > 0, "Vignette"},
      {e.autoFixEnabled && e.autoFixAmount > 0, autoFixName ? "Auto Fix" : "Auto Color and Contrast"},
      {e.brickEnabled, "Brick"},
      {e.borderEnabled, "Border"},
      {e.cartoonEnabled, "Cartoon"},
      {e.sharpenEnabled, "Sharpen"},
      {e.temperature.IsActive(), "Temperature"},
      {e.brightness.IsActive(), "Brightness"},
      {e.contrast.IsActive(), "Contrast"},
      {e.exposure.IsActive(), "Exposure"},
      {e.saturation.IsActive(), "Saturation"},
      {e.colorCurves.IsActive(), "Color Curves"},
      {e.blackAndWhite.IsActive(), "Black and White"},
      {e.sepia.IsActive(), "Sepia"},
      {e.negative.IsActive(), "Negative"},
      {e.autoLevels.enabled, "Auto Levels"},
      {e.sunglow.IsActive(), "Sunglow"},
      {e.redwood.IsActive(), "Redwood"},
      {e.electric.IsActive(), "Electric"},
      {e.aqua.IsActive(), "Aqua"},
      {e.orchidLight.IsActive(), "Orchid Light"},
      {e.colorBoost.enabled, "Color Boost"},
      {e.amber.IsActive(), "Amber"},
      {e.nocturnal.IsActive(), "Nocturnal"},
      {e.vintage.IsActive(), "Vintage"},
      {e.oldPhoto.enabled, "Old Photo"},
      {e.pixelate.IsActive(), "Pixelate"},
      {e.unblur.enabled, "Unblur"},
      {e.noiseReduction.enabled, "Noise Reduction"},
  };
  std::string text;
  for (const auto& n : kNames) {
    if (!n.on) continue;
    text += n.name;
    text += ',';
  }
  if (!text.empty()) text.pop_back();
  return text;
}

std::string MainDialog::EffectsCellText(size_t index) const {
  const EffectsOptions* e = nullptr;
  if (effectsIndex) {
    auto it = effectsIndex->find(filePaths[index]);
    if (it != effectsIndex->end()) e = it->second;
  } else if (options.HasFileEffects(filePaths[index].c_str())) {
    e = &options.GetFileEffects(filePaths[index].c_str());
  }
  if (!e) e = &options.defaultEffects;
  return e->HasAnyEffect() ? DescribeEffects(*e) : std::string();
}

void MainDialog::UpdateEffectsColumn(int row) {
  if (row >= 0 && size_t(row) < shownEffects.size()) {
    shownEffects[size_t(row)] = EffectsCellText(size_t(row));
    SetListViewItemText(kMainFileList, row, kColumnEffects, shownEffects[size_t(row)].c_str());
    return;
  }
  for (size_t i = 0; i < shownEffects.size(); ++i) {
    const std::string text = EffectsCellText(i);
    if (text == shownEffects[i]) continue;
    shownEffects[i] = text;
    SetListViewItemText(kMainFileList, int(i), kColumnEffects, text.c_str());
  }
}

void MainDialog::SyncFileList() {
  LCocoaListViewImpl* list = GetListView(kMainFileList);
  if (!list || syncing) return;
  syncing = true;
  if (rows.size() < filePaths.size()) rows.resize(filePaths.size());
  if (filePaths.size() < rows.size()) filePaths.resize(rows.size());
  const size_t n = shownPaths.size(), N = filePaths.size();
  size_t k = 0;
  while (k < n && k < N && shownPaths[k] == filePaths[k]) ++k;
  list->BeginBatch();
  list->BeginSelectionBatch();
  const bool onlyAppended = k == n;
  if (k < n) {
    // A few trailing rows go one by one; anything larger is shown again from the start.
    if (n - k <= 8) {
      for (size_t i = n; i-- > k;) list->DeleteRow(int(i));
    } else {
      list->DeleteAllRows();
      k = 0;
    }
    shownPaths.resize(k);
    shownRows.resize(k);
    shownEffects.resize(k);
  }
  // Many new rows: the per-file effects are looked up through one index, not a walk each.
  std::unordered_map<std::string, const EffectsOptions*> index;
  if (N - k > 16) {
    for (auto* node = options.fileEffects.First(); node; node = node->next) {
      index.emplace(node->key.CStr(), &node->value);  // the first entry of a key wins
    }
    effectsIndex = &index;
  }
  for (size_t i = k; i < N; ++i) {
    FillRowCells(i);
    const QVFileRow& row = rows[i];
    const std::string& path = filePaths[i];
    std::string effects = EffectsCellText(i);
    list->AddRow({FileTitle(path), row.format, row.size, FolderOf(path), effects, row.status}, int64_t(i),
                 row.image);
    shownPaths.push_back(path);
    shownRows.push_back(row);
    shownEffects.push_back(std::move(effects));
  }
  effectsIndex = nullptr;
  for (size_t i = 0; i < k; ++i) {
    QVFileRow& shown = shownRows[i];
    const QVFileRow& row = rows[i];
    if (shown.status != row.status) {
      list->SetCellText(int(i), kColumnStatus, row.status.c_str());
      shown.status = row.status;
    }
    if (shown.image != row.image) {
      list->SetCellImage(int(i), 0, row.image);
      shown.image = row.image;
    }
    if (shown.format != row.format) {
      list->SetCellText(int(i), kColumnFormat, row.format.c_str());
      shown.format = row.format;
    }
  }
  list->EndBatch();
  // The rows exist in the view only after the batch: the selection follows them.
  std::vector<int> selection;
  for (size_t i = 0; i < N; ++i) {
    if (rows[i].selected) selection.push_back(int(i));
  }
  if (selection != list->GetSelection()) {
    list->SelectRows(selection, false);
    if (!selection.empty()) list->ScrollRowToVisible(selection.front());
  }
  for (size_t i = 0; i < N; ++i) shownRows[i].selected = rows[i].selected;
  list->EndSelectionBatch();
  if (emptyArea) ShowControl(kMainEmptyListArea, rows.empty());
  syncing = false;
  // The newest additions lead the recent files: one write however many were added.
  if (recentFilesOn && onlyAppended && N > n) {
    std::vector<std::string> added;
    for (size_t i = N; i-- > n && added.size() < 10;) added.push_back(filePaths[i]);
    RecordRecentFiles(added);
  }
}

void MainDialog::TakeListSelection() {
  LCocoaListViewImpl* list = GetListView(kMainFileList);
  if (!list || syncing || list->GetRowCount() != int(rows.size())) return;
  for (QVFileRow& row : rows) row.selected = false;
  for (int i : list->GetSelection()) {
    if (i >= 0 && size_t(i) < rows.size()) rows[size_t(i)].selected = true;
  }
  for (size_t i = 0; i < rows.size() && i < shownRows.size(); ++i) shownRows[i].selected = rows[i].selected;
}

void MainDialog::SortFileList(int column) {
  if (rows.empty()) return;
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto key = [&](size_t i) -> std::string {
    switch (column) {
      case kColumnImage: return FileTitle(filePaths[i]);
      case kColumnFormat: return rows[i].format;
      case kColumnFolder: return FolderOf(filePaths[i]);
      case kColumnEffects: return EffectsCellText(i);
      case kColumnStatus: return rows[i].status;
      default: return {};
    }
  };
  std::vector<std::string> keys(rows.size());
  std::vector<int64_t> sizes(rows.size(), 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (column == kColumnSize) {
      struct stat st;
      sizes[i] = stat(filePaths[i].c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
    } else {
      keys[i] = key(i);
    }
  }
  const bool ascending = sortAscending;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int c = column == kColumnSize ? (sizes[a] < sizes[b] ? -1 : sizes[a] > sizes[b])
                                        : CompareNatural(keys[a], keys[b]);
    return ascending ? c < 0 : c > 0;
  });
  // Every use flips the one direction shared by all columns.
  sortAscending = !sortAscending;
  std::vector<std::string> paths;
  std::vector<QVFileRow> sorted;
  paths.reserve(order.size());
  sorted.reserve(order.size());
  for (size_t i : order) {
    paths.push_back(std::move(filePaths[i]));
    sorted.push_back(std::move(rows[i]));
  }
  filePaths = std::move(paths);
  rows = std::move(sorted);
}

void MainDialog::RemoveAllFiles() {
  filePaths.clear();
  rows.clear();
  options.fileEffects.RemoveAll();
  ArmRefresh();
}

void MainDialog::ShowFileListMenu() {
  const size_t S = SelectedCount();
  const char* removeTitle = S == 1 ? "Re&move file" : "Re&move selected files";
  LMenu menu;
  menu.Create(this, "");
  LMenu sortMenu;
  if (IsSVarCodeOn("A01b") && S == 0) {
    // Nothing selected: adding, selecting and the order of the rows.
    menu.AddItem(kCmdAddFiles, "&Add file(s)...");
    menu.AddItem(kCmdAddFolder, "Add &folder...");
    menu.AddItem(kCmdSelectAll, "Select all files");
    menu.AddItem(kCmdRemoveAll, "Remove all files");
    menu.AddItem(kCmdOpenOutputFolder, "&Open output folder");
    menu.AddSeparator();
    sortMenu.Create(this, "Sort by");
    const char* kColumns[] = {"Name", "Format", "Size", "Folder", "Effects", "Status"};
    for (int i = 0; i < 6; ++i) sortMenu.AddItem(kCmdSortFirst + i, kColumns[i]);
    menu.AddSubmenu(&sortMenu, "Sort by");
  } else if (IsSVarCodeOn("A01b")) {
    menu.AddItem(kCmdPreview, "Open");
    menu.AddItem(kCmdRemoveSelected, removeTitle);
    menu.AddItem(kCmdRemoveAll, "Remove all files");
    menu.AddItem(kCmdSelectAll, "Select all files");
    menu.AddItem(kCmdOpenSourceFolder, "Open folder");
    menu.AddSeparator();
    menu.AddItem(kCmdConvert, "Convert");
    menu.AddItem(kCmdCombine, "Combine..");
    if (asciiArtOn) {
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
    if (asciiArtOn) menu.AddItem(kCmdAsciiArt, "Convert image to ASCII art...");
    menu.AddSeparator();
    menu.AddItem(kCmdConvert, "Con&vert");
    menu.AddItem(kCmdCombine, "Combine...");
  }
  const QVControlStates states = ComputeStates();
  for (int32_t id : {kCmdOpenSourceFolder, kCmdOpenOutputFolder, kCmdSelectAll, kCmdAsciiArt, kCmdConvert})
    menu.EnableItem(id, states.MenuEnabled(id));
  // Nothing leaves the list while the effects window edits it.
  for (int32_t id : {kCmdRemoveAll, kCmdRemoveSelected}) menu.EnableItem(id, states.MenuEnabled(id) && !effectsDialogOpen);
  menu.EnableItem(kCmdPreview, false);  // the viewer window is not part of this build yet
  menu.EnableItem(kCmdCombine, false);
  int point[2] = {0, 0};
  if (nsWindow && LWindow::view) {
    // The window's coordinates run upwards; the menu is placed in the content view's.
    const AKPoint mouse = LWindow::view->ConvertPointFromView(nsWindow->GetMouseLocationOutsideOfEventStream(), nullptr);
    const double s = GetBackingScaleFactor();
    point[0] = int(mouse.x * s);
    point[1] = int(mouse.y * s);
  }
  const int command = menu.Popup(this, LWindow::view, false, point[0], point[1]);
  if (command > 0) PostCommand(command);
}

void MainDialog::OpenSourceFolder() {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].selected) continue;
    const std::string folder = FolderOf(filePaths[i]);
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const std::string name = filePaths[i].substr(filePaths[i].find_last_of('/') + 1);
      const char* names[] = {name.c_str()};
      RevealItemsInFinder(folder.c_str(), names, 1);
    } else {
      ShowBubbleTip(&bubbleTip, kMainFileList, "Folder is invalid or no longer available");
    }
    return;
  }
}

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
  const bool allFilesFirst = IsSVarOn("QUORVANTAAllfilesfilteron", "QUORVANTAAllfilesfilteroff");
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

}  // namespace

void MainDialog::OnAddFilesCommand() {
  std::string folder = ReadSetting(OptionsKeys::kInputFolder, GetPicturesFolder());
  const std::string filter = BuildOpenFilterText();
  std::vector<std::string> paths;
  int group = 1;
  AKView* parent = nsWindow ? nsWindow->GetContentView() : nullptr;
  if (BrowseForFilesOnly(parent, paths, "Locate image files", folder, filter.c_str(), nullptr, nullptr, &group)) {
    WriteSetting(OptionsKeys::kInputFolder, folder);
    if (paths.size() > 255) paths.resize(255);
    // Each chosen path goes in front of the ones before it (the adder lists them in order).
    AddFiles(std::vector<std::string>(paths.rbegin(), paths.rend()));
  }
  ArmRefresh();
}

void MainDialog::OnAddFolderCommand() {
  char folderText[4096];
  std::string folder = ReadSetting(OptionsKeys::kInputFolder, GetPicturesFolder());
  AKView* parent = nsWindow ? nsWindow->GetContentView() : nullptr;
  if (BrowseForFolder(parent, folder, "Locate image files", nullptr, folderText)) {
    AddFiles({folder});
    WriteSetting(OptionsKeys::kInputFolder, folder);
  }
  ArmRefresh();
}

// ---- recent files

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

void MainDialog::BuildRecentFilesMenu() {
  if (!recentFilesOn) return;
  const std::vector<std::string> kept = MergeRecentFiles(ReadRecentFiles(), {}, -1);
  WriteRecentFiles(kept);
  // Once it holds a submenu the item is no longer found by its command: it is kept.
  if (!recentMenuItem) recentMenuItem = FindMainMenuItem(kCmdRecentFiles);
  AKMenuItem* item = recentMenuItem.Get();
  if (!item) return;
  LMenu submenu;
  submenu.Create(this, "Recent Files");
  for (size_t i = 0; i < kept.size(); ++i) submenu.AddItem(kCmdRecentFirst + int(i), kept[i].c_str());
  item->SetSubmenu(submenu.menu.Get());
  AssociateMenuWithWindow(submenu.menu.Get(), this);
  item->SetEnabled(!kept.empty());
}

void MainDialog::RecordRecentFiles(const std::vector<std::string>& newestFirst) {
  if (!recentFilesOn || newestFirst.empty()) return;
  WriteRecentFiles(MergeRecentFiles(ReadRecentFiles(), newestFirst, recentClicked));
  recentClicked = -1;
  BuildRecentFilesMenu();
}

void MainDialog::OpenRecentFile(int index) {
  const std::vector<std::string> stored = ReadRecentFiles();
  if (index < 0 || index >= kRecentCount) return;
  const std::string path = stored[size_t(index)];
  if (!IsExistingFile(path)) {
    BuildRecentFilesMenu();
    return;
  }
  recentClicked = index;
  SelectAll(false);
  AddFileToList(path);
  ArmRefresh();
}
