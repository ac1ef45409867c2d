/*
 * Keeps the main window's list of images and brings the list view into line with it. The list
 * itself is two parallel vectors, filePaths and rows, joined by index; shownPaths, shownRows and
 * shownEffects remember what the view was last given. Adding, removing, sorting and selecting
 * change only the vectors, and ShowChanges or ShowChangesInSteps must follow to make the result
 * visible. Both go through Sync, which compares the two states and touches only what differs. In
 * the other direction, TakeSelection copies the user's selection from the view into the rows.
 */
#include "app/main_window/QVFileList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window/MainWindowLayout.h"
#include "app/main_window/MainWindowPaintedAreas.h"
#include "app/main_window/MainWindowTables.h"
#include "app/settings/QVOutputFormats.h"
#include "app/shell/MainWindowCommands.h"
#include "base/files/LFolderTree.h"
#include "base/files/LPath.h"
#include "base/settings/LPreferences.h"
#include "base/settings/QVFeatures.h"
#include "codecs/LImageCodec.h"
#include "conversion/job/FileStatus.h"
#include "effects/EffectsLoading.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LListViewHandlers.h"
#include "gui/framework/LTimerHandler.h"
#include "gui/framework/LWindow.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "platform/appkit/AKScrollView.h"

namespace {

// Only the last extension goes: "/a/b.tar.gz" gives "b.tar". A name whose only dot comes first,
// such as ".hidden", stays whole instead of becoming empty.
std::string FileTitle(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

// "/x/y.png" gives "/x". A file directly under the root, and a path with no slash at all, both
// give "/".
std::string ListedFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// Fills only cells that are still empty, so a size already known from the screening costs no
// second look at the file. A name the codec does not recognise leaves the format empty, and a file
// that cannot be read is shown with size 0.
void QVFileList::FillRowCells(size_t index) {
  QVFileRow& row = rows[index];
  const std::string& path = filePaths[index];
  if (row.format.empty()) {
    LImageCodec codec;
    if (codec.SetFromFileName(path.c_str())) {
      const char* named = codec.GetNameInFile(path.c_str());
      row.format = named ? named : OutputFormatName(QVOutput::Format(codec.Get()));
    }
  }
  if (row.size.empty()) {
    struct stat st;
    char text[260];
    FormatFileSize(stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0, text);
    row.size = text;
  }
}

// With the names feature off, the cell is just a check mark. With it on, the names of the active
// effects follow in table order, joined by commas without spaces, as in "Resize,Flip,Crop".
std::string QVFileList::DescribeEffects(const EffectsOptions& e) const {
  if (!IsFeatureOn(Features::kAppliedEffectNames)) return "\u2713";
  const bool autoFixName = IsFeatureOn(Features::kAutoFixNameInFileList);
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
  // Each name brought a comma after it, so the last one goes. The test matters because pop_back on
  // an empty string is undefined.
  if (!text.empty()) text.pop_back();
  return text;
}

// A file's own effects win over the defaults. They come from effectsIndex while Sync has one set
// up, and otherwise from a lookup in the options; a row without any active effect gets an empty
// cell.
std::string QVFileList::EffectsCellText(size_t index) const {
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

// A row that is shown has its one cell written without comparing. Any other value, such as -1,
// goes through all shown rows and writes only the cells whose text has changed.
void QVFileList::UpdateEffectsColumn(int row) {
  if (row >= 0 && size_t(row) < shownEffects.size()) {
    shownEffects[size_t(row)] = EffectsCellText(size_t(row));
    window.SetListViewItemText(kMainFileList, row, kColumnEffects, shownEffects[size_t(row)].c_str());
    return;
  }
  const LPreferencesSnapshot snapshot(kPreferencesDomain);
  for (size_t i = 0; i < shownEffects.size(); ++i) {
    const std::string text = EffectsCellText(i);
    if (text == shownEffects[i]) continue;
    shownEffects[i] = text;
    window.SetListViewItemText(kMainFileList, int(i), kColumnEffects, text.c_str());
  }
}

// Shows at most maxNewRows further rows and returns the paths for the recent files, newest first
// and ten at most. Without a list view, or when called again from within itself, it changes
// nothing and returns an empty list.
std::vector<std::string> QVFileList::Sync(size_t maxNewRows) {
  LCocoaListViewImpl* list = window.GetListView(kMainFileList);
  if (!list || syncing) return {};
  // Each row's effects text asks the feature flags: one look at the settings file for all rows.
  const LPreferencesSnapshot snapshot(kPreferencesDomain);
  // Changing the view can report a new selection in the middle of the work. While this is set,
  // TakeSelection and ShowChanges return at once, so a half-built selection cannot overwrite the
  // flags in rows.
  syncing = true;
  // The shorter vector is filled up with empty entries, so that every index below is valid in
  // both.
  if (rows.size() < filePaths.size()) rows.resize(filePaths.size());
  if (filePaths.size() < rows.size()) filePaths.resize(rows.size());
  const size_t n = shownPaths.size(), N = filePaths.size();
  // k counts the leading rows whose paths already agree. With A B C D shown and A C D listed, k is
  // 1: the rows of B, C and D are deleted, then C and D are added again behind A.
  size_t k = 0;
  while (k < n && k < N && shownPaths[k] == filePaths[k]) ++k;
  list->BeginBatch();
  list->BeginSelectionBatch();
  const bool onlyAppended = k == n;
  if (k < n) {
    // A few trailing rows go one by one; anything larger is shown again from the start.
    if (n - k <= 8) {
      // From the last row backwards, since deleting a row shifts the indices of those after it.
      for (size_t i = n; i-- > k;) list->DeleteRow(int(i));
    } else {
      list->DeleteAllRows();
      // Nothing is shown any more, so the adding loop has to start at the first row.
      k = 0;
    }
    shownPaths.resize(k);
    shownRows.resize(k);
    shownEffects.resize(k);
  }
  // Many new rows: the per-file effects are looked up through one index, not a walk each.
  std::unordered_map<std::string, const EffectsOptions*> index;
  // k never exceeds N, so the subtraction cannot wrap, whereas adding first could overflow for a
  // very large maxNewRows. With k = 100, N = 1000 and a limit of 200, end is 300.
  const size_t end = N - k > maxNewRows ? k + maxNewRows : N;
  if (end - k > 16) {
    for (auto* node = options.fileEffects.First(); node; node = node->next) {
      index.emplace(node->key.CStr(), &*node->value);  // the first entry of a key wins
    }
    effectsIndex = &index;
  }
  for (size_t i = k; i < end; ++i) {
    FillRowCells(i);
    const QVFileRow& row = rows[i];
    const std::string& path = filePaths[i];
    std::string effects = EffectsCellText(i);
    list->AddRow({FileTitle(path), row.format, row.size, ListedFolderOf(path), effects, row.status}, int64_t(i),
                 row.image);
    shownPaths.push_back(path);
    shownRows.push_back(row);
    shownEffects.push_back(std::move(effects));
  }
  // The index is a local of this call: a pointer left behind would dangle, and the next
  // EffectsCellText would read through it.
  effectsIndex = nullptr;
  // Rows that stayed in the view get only the cells that changed since they were last shown. Their
  // effects cell is left to UpdateEffectsColumn.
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
  // Only rows the view already has can be selected there. Later ones keep their flag in rows until
  // the call that shows them.
  for (size_t i = 0; i < end; ++i) {
    if (rows[i].selected) selection.push_back(int(i));
  }
  // An unchanged selection is left alone, so a mere status update does not scroll the list away
  // from where the user is.
  if (selection != list->GetSelection()) {
    list->SelectRows(selection, false);
    if (!selection.empty()) list->ScrollRowToVisible(selection.front());
  }
  for (size_t i = 0; i < end; ++i) shownRows[i].selected = rows[i].selected;
  list->EndSelectionBatch();
  syncing = false;
  // The newest additions lead the recent files: one write however many were added.
  std::vector<std::string> added;
  // Only a list that grew purely at its end, and is now shown completely, reports additions; after
  // a removal or a sort, rows added again are not new. With 12 rows shown before and 15 now, the
  // paths at 14, 13 and 12 are returned.
  if (onlyAppended && N > n && end == N) {
    for (size_t i = N; i-- > n && added.size() < 10;) added.push_back(filePaths[i]);
  }
  return added;
}

// The view must hold exactly as many rows as the list. While rows are still being added in steps
// it holds fewer, and taking its selection then would clear the flags of rows it does not show
// yet.
void QVFileList::TakeSelection() {
  LCocoaListViewImpl* list = window.GetListView(kMainFileList);
  if (!list || syncing || list->GetRowCount() != int(rows.size())) return;
  for (QVFileRow& row : rows) row.selected = false;
  for (int i : list->GetSelection()) {
    if (i >= 0 && size_t(i) < rows.size()) rows[size_t(i)].selected = true;
  }
  for (size_t i = 0; i < rows.size() && i < shownRows.size(); ++i) shownRows[i].selected = rows[i].selected;
}

// Sorts a vector of indices by keys worked out once per row, then moves paths and rows into that
// order together. A column without a key gives equal keys, so the order stays as it was, though
// the direction still flips.
void QVFileList::Sort(int column) {
  if (rows.empty()) return;
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto key = [&](size_t i) -> std::string {
    switch (column) {
      case kColumnImage: return FileTitle(filePaths[i]);
      case kColumnFormat: return rows[i].format;
      case kColumnFolder: return ListedFolderOf(filePaths[i]);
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
      // Sizes are compared as byte counts, because the cell's text with its unit would not sort by
      // magnitude. A file that cannot be read counts as 0.
      sizes[i] = stat(filePaths[i].c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
    } else {
      keys[i] = key(i);
    }
  }
  const bool ascending = sortAscending;
  // Stable, so rows with equal keys keep their present order in both directions; sorting by format
  // and then by folder leaves the formats grouped within each folder.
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
    // order names each index exactly once, so nothing is moved from twice. The keys are copies,
    // and the comparisons are over by now.
    paths.push_back(std::move(filePaths[i]));
    sorted.push_back(std::move(rows[i]));
  }
  filePaths = std::move(paths);
  rows = std::move(sorted);
}


// Screens a single path itself and then takes the same way as files screened in bulk. Duplicates
// are not looked for here; Add does that.
bool QVFileList::Append(const std::string& path) {
  QVScreenedPath image;
  image.path = path;
  image.kind = QVFileKind::kImage;
  image.listable = IsListableImageFile(path, &image.size);
  return AppendScreened(image);
}

bool QVFileList::AppendScreened(const QVScreenedPath& image) {
  if (!image.listable) return false;
  const std::string ready = kReadyStatusPrefix + OutputFormatName(options.outputFormat.output);
  QVFileRow row(ready, 0, true);
  // The size the screening read: the row is shown without looking at the file again.
  char text[260];
  FormatFileSize(image.size, text);
  row.size = text;
  AppendRow(image.path, std::move(row));
  return true;
}

// True means the path was already listed and is now selected. False covers a missing file, a file
// that cannot be listed and one just appended, so it does not tell whether a row was added.
bool QVFileList::Add(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (SelectPath(path)) return true;
  Append(path);
  return false;
}

// Returns true in the same sense as Add: already listed. The listed set spares a walk through the
// whole list for every new file, and it must take in each appended path so that a second
// occurrence in the same batch is recognised.
bool QVFileListAddTarget::AddImageFile(const QVScreenedPath& image) {
  const std::string& path = image.path;
  if (listed.count(path)) return list.Add(path);
  if (!list.AppendScreened(image)) return false;
  listed.insert(path);
  ++added;
  return false;
}

// Screening expands the paths first, and only if it succeeds are rows added; otherwise the result
// carries just what the screening noted as unreadable.
QVAddFilesResult QVFileList::AddPaths(const std::vector<std::string>& paths, LProgressHandler& progress,
                                      QVAddFilesQuestions* questions) {
  std::vector<QVScreenedPath> expanded;
  QVAddFilesResult result;
  if (ScreenAddedPaths(paths, progress, expanded, &result.unreadable)) {
    QVFileListAddTarget target(*this);
    // The task's result replaces the whole struct, so the screening's unreadable count is kept
    // aside and put back afterwards.
    const uint64_t unreadable = result.unreadable;
    result = RunAddFilesTask(progress, expanded, expanded.size() > 1, target, questions);
    result.unreadable = unreadable;
    result.added = target.added;
  }
  return result;
}

void QVFileList::SelectAll(bool selected) {
  for (QVFileRow& row : rows) row.selected = selected;
}

size_t QVFileList::SelectedCount() const {
  size_t n = 0;
  for (const QVFileRow& row : rows) n += row.selected;
  return n;
}

std::vector<std::string> QVFileList::SelectedPaths() const {
  std::vector<std::string> paths;
  for (size_t i = 0; i < rows.size() && i < filePaths.size(); ++i) {
    if (rows[i].selected) paths.push_back(filePaths[i]);
  }
  return paths;
}

std::string QVFileList::FirstSelectedPath() const {
  for (size_t i = 0; i < rows.size() && i < filePaths.size(); ++i) {
    if (rows[i].selected) return filePaths[i];
  }
  return {};
}

// Adds the row to the selection and leaves the other rows' flags alone, unlike SelectOnly.
bool QVFileList::SelectPath(const std::string& path) {
  for (size_t i = 0; i < filePaths.size(); ++i) {
    if (filePaths[i] != path) continue;
    rows[i].selected = true;
    return true;
  }
  return false;
}

// Paths that are not listed are ignored, and an empty vector clears the selection. The set keeps
// the work to one pass over the rows however many paths are given.
void QVFileList::SelectOnly(const std::vector<std::string>& paths) {
  const std::unordered_set<std::string> chosen(paths.begin(), paths.end());
  for (size_t i = 0; i < rows.size() && i < filePaths.size(); ++i)
    rows[i].selected = chosen.count(filePaths[i]) != 0;
}

bool QVFileList::RemovePath(const std::string& path) {
  for (size_t i = 0; i < filePaths.size(); ++i) {
    if (filePaths[i] != path) continue;
    filePaths.erase(filePaths.begin() + long(i));
    rows.erase(rows.begin() + long(i));
    return true;
  }
  return false;
}

// Closes the gaps in one pass instead of erasing row by row. With rows 1 and 3 of five selected,
// row 2 moves to 1 and row 4 to 2, both vectors shrink to three and 2 is returned.
size_t QVFileList::RemoveSelected() {
  size_t kept = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].selected) continue;
    // Until the first gap a row would be moved onto itself, which may leave its strings in an
    // unspecified state.
    if (kept != i) {
      rows[kept] = std::move(rows[i]);
      filePaths[kept] = std::move(filePaths[i]);
    }
    ++kept;
  }
  const size_t removed = rows.size() - kept;
  rows.resize(kept);
  filePaths.resize(kept);
  return removed;
}

// Also drops the effects set for single files, which RemovePath and RemoveSelected leave in the
// options.
void QVFileList::Clear() {
  filePaths.clear();
  rows.clear();
  options.fileEffects.RemoveAll();
}

// Finds the row a status record belongs to. Not found is reported as rows.size(), so the result
// must be checked before it is used as an index.
size_t QVFileList::FindStatusRow(const char* recordPath) const {
  const size_t count = std::min(filePaths.size(), rows.size());
  for (size_t i = 0; i < count; ++i) {
    if (filePaths[i] == recordPath) return i;
  }
  // The record holds 259 bytes at most, cut between characters: a longer path is known by its
  // beginning when no other listed path shares it.
  const size_t length = std::strlen(recordPath);
  // A cut between characters loses at most three bytes of a four-byte UTF-8 character. With room
  // for 259 bytes, a record of 254 or fewer was therefore not cut, and the exact comparison above
  // has already settled it.
  if (length + 4 < sizeof(FileStatusRecord::sourcePath) - 1) return rows.size();
  size_t found = rows.size();
  for (size_t i = 0; i < count; ++i) {
    if (filePaths[i].size() <= length || filePaths[i].compare(0, length, recordPath) != 0) continue;
    // A second path with the same beginning makes the record ambiguous: no row is better than a
    // status on the wrong one.
    if (found != rows.size()) return rows.size();
    found = i;
  }
  return found;
}

// ---- the list view

QVFileList::QVFileList(LWindow& window, ConversionOptions& options) : window(window), options(options) {}

QVFileList::~QVFileList() = default;

void QVFileList::CreateView(bool withEmptyArea, LListviewMouseHoverHandler& hover) {
  LListFlags listFlags;
  listFlags.sortable = false;  // sorting is the "Sort by" commands: rows stay in list order
  window.CreateListView(kMainFileList, listFlags);
  window.InitListView(kMainFileList, MainFileListColumns());
  if (window.UsesDarkTheme()) {
    // The header sits in the list's scroll view, beside the rows: both take the dark look.
    for (AKView* v = window.GetListView(kMainFileList); v && v != window.view; v = v->GetSuperview()) {
      v->SetAppearanceName(kAKAppearanceNameDarkAqua);
    }
  }
  static const int kRowImages[] = {417, 414, 413, 416, 0};
  window.SetListViewImages(kMainFileList, kRowImages);
  window.SetListViewSelectionChangeCommand(kMainFileList, kCmdSelectionChanged);
  window.SetListViewClickCommand(kMainFileList, kCmdListClick);
  window.SetRightClickCommand(kMainFileList, kCmdListRightClick);
  window.SetListViewDoubleClickCommand(kMainFileList, kCmdPreview);
  hover.Attach(&window, kMainFileList);
  viewCreated = true;
  // An empty list invites files either through a painted area of its own or through the list
  // view's empty text, never both. The other methods tell the two cases apart by whether emptyArea
  // is set.
  if (withEmptyArea) {
    window.CreatePaintControl(kMainEmptyListArea);
    emptyArea = std::make_unique<QVAddDragFilePaintControl>();
    emptyArea->dark = window.UsesDarkTheme();
    emptyArea->Attach(&window, kMainEmptyListArea);
  } else {
    window.SetListViewEmptyText(kMainFileList,
                                "Click the \"Add File(s)\" button to add an image to the list\n"
                                "or drag and drop image files here");
  }
}

void QVFileList::PlaceView(const QVLayoutRect& list, const QVLayoutRect& area) {
  PlaceControl(window, kMainFileList, list);
  if (emptyArea) {
    PlaceControl(window, kMainEmptyListArea, area);
    FollowEmptiness();
    emptyArea->UpdateSizeFromView();
    emptyArea->Invalidate();
  }
  // FitColumns comes last so that its widths stand over the ones set here.
  window.AdjustListViewColumns(kMainFileList, MainFileListColumns());
  FitColumns();
}

void QVFileList::ShowView(bool listShown, bool areaShown) {
  if (!emptyArea) return;
  window.ShowControl(kMainFileList, listShown);
  window.ShowControl(kMainEmptyListArea, areaShown);
}

void QVFileList::FollowEmptiness() {
  if (emptyArea) window.ShowControl(kMainEmptyListArea, rows.empty());
}

// Works out all widths first and applies them in the last loop, so a missing column or scroll view
// ends the method before anything has been resized.
void QVFileList::FitColumns() {
  LCocoaListViewImpl* list = window.GetListView(kMainFileList);
  AKScrollView* scroll = list ? list->GetEnclosingScrollView() : nullptr;
  if (!scroll) return;
  // Format and Size stand as wide as what they hold (their titles, the formats listed, a size of
  // four digits); the columns of names (Image, Folder, Effects, Status) share the rest of the
  // list's width in proportion to their own, so that a name is cut only when the list has no room
  // left. A narrow list takes from Folder first, down to ten characters.
  const double charWidth = window.charWidthPoints > 0 ? window.charWidthPoints : 8.0;
  const double scale = std::max(1.0, window.GetBackingScaleFactor());
  // Measured widths are divided by the backing scale, and a character's width is left on each
  // side. At scale 2 with 8-point characters, a text measured at 120 gets 60 + 16 = 76.
  auto fit = [&](std::initializer_list<const std::string*> texts) {
    double widest = 0;
    for (const std::string* text : texts)
      widest = std::max(widest, double(window.MeasureTextWidth(text->c_str())));
    return std::ceil(widest / scale) + 2 * charWidth;
  };
  struct Stretching {
    AKTableColumn* column;
    double natural;
    bool givesFirst;
  };
  std::vector<Stretching> stretching;
  std::vector<std::pair<AKTableColumn*, double>> fitted;
  double others = 0;
  for (const LVColDynamicGlobal* c = MainFileListColumns(); c->pszTitle; ++c) {
    const int index = int(c - MainFileListColumns());
    AKTableColumn* column = list->TableColumnWithIdentifier(std::to_string(index));
    if (!column) return;
    others += list->GetIntercellSpacing().width;
    const std::string title = c->pszTitle;
    if (index == kColumnFormat) {
      double width = fit({&title});
      std::vector<std::string> formats;
      for (const QVFileRow& row : rows) {
        if (std::find(formats.begin(), formats.end(), row.format) == formats.end())
          formats.push_back(row.format);
      }
      for (const std::string& format : formats) width = std::max(width, fit({&format}));
      fitted.emplace_back(column, width);
      others += width;
    } else if (index == kColumnSize) {
      static const std::string kWidest = "8888.8 MB";
      const double width = fit({&title, &kWidest});
      fitted.emplace_back(column, width);
      others += width;
    } else {
      stretching.push_back({column, std::max(double(c->nWidth) * charWidth, column->GetMinWidth()),
                            index == kColumnFolder});
    }
  }
  // Room is kept for the vertical scroller that a long list brings.
  const double room = scroll->GetContentSize().width - others - 18;
  double naturals = 0;
  for (const Stretching& s : stretching) naturals += s.natural;
  const double least = 10 * charWidth;
  // Say the natural widths are 200, 300 for Folder, 100 and 100, together 700. With room for 840
  // each grows by 1.2, to 240, 360, 120 and 120. With room for 600 Folder alone gives up the
  // missing 100 and gets 200. Once Folder is down to its least width, the columns together may be
  // wider than the list.
  for (const Stretching& s : stretching) {
    double width = s.natural;
    if (room >= naturals)
      width = std::floor(s.natural * room / naturals);
    else if (s.givesFirst)
      width = std::max(least, s.natural - (naturals - room));
    fitted.emplace_back(s.column, width);
  }
  for (const auto& [column, width] : fitted) {
    // Differences below half a point are ignored, so repeated calls do not keep resizing the
    // columns.
    if (std::abs(column->GetWidth() - width) < 0.5) continue;
    // The minimum has to come down first, as a table column does not go narrower than its minimum.
    // The identifier read below is the column's index written as text.
    column->SetMinWidth(std::min(column->GetMinWidth(), width));
    list->SetColumnWidth(int(width), std::stoi(column->GetIdentifier()));
  }
}

// Success is judged by the image that comes out: it must be valid and have a width and a height
// above zero.
bool QVFileList::LoadImage(LProgressHandler& progress, const std::string& path, LImageBuffer& image) const {
  LoadImageWithEffects(progress, path.c_str(), image, options, true);
  return image.IsValid() && image.GetWidth() > 0 && image.GetHeight() > 0;
}

// Shows everything at once. The columns are fitted again only when files were added, as their
// formats may need more width.
void QVFileList::ShowChanges() {
  if (!window.GetListView(kMainFileList) || syncing) return;
  const std::vector<std::string> added = Sync();
  FollowEmptiness();
  if (!added.empty()) FitColumns();
  recent.Record(added);
}

// Shows at most kRowsPerRefresh new rows and asks the timer for another round until the view is
// complete, so a large addition does not hold up the window in one long call.
void QVFileList::ShowChangesInSteps() {
  if (!window.GetListView(kMainFileList) || syncing) return;
  const std::vector<std::string> added = Sync(kRowsPerRefresh);
  FollowEmptiness();
  recent.Record(added);
  if (!ViewComplete()) RequestRefresh();
}

// Until this is called, RequestRefresh and RefreshNow do nothing. The handler is kept as a plain
// pointer and not owned, so it must live as long as refreshes can be asked for.
void QVFileList::AttachRefreshTimer(LTimerHandler& timers, int32_t id) {
  refreshTimers = &timers;
  refreshTimer = id;
}

// Any number of requests share one timer. Further ones are dropped while refreshPending is set, so
// handling the timer has to clear it before a new refresh can be requested.
void QVFileList::RequestRefresh() {
  if (refreshPending || !refreshTimers) return;
  refreshPending = true;
  refreshTimers->SetTimer(refreshTimer, 31);
}

// Stops the waiting timer and runs its handler directly, so the refresh happens before this
// returns and the same timer does not bring it a second time.
void QVFileList::RefreshNow() {
  if (!refreshTimers) return;
  refreshTimers->KillTimer(refreshTimer);
  refreshTimers->OnTimer(refreshTimer);
}

// A row's own detail text comes first. Without one, only rows with image 3 get a tip, worded by
// their status code or else by the status text; an index past the end gives no tip.
std::string QVFileList::RowTipText(size_t index) const {
  if (index >= rows.size()) return {};
  const QVFileRow& row = rows[index];
  const std::string name = GetPathFileName(filePaths[index]);
  if (!row.detail.empty()) return name + ": " + row.detail;
  if (row.image != 3) return {};
  switch (row.statusCode) {
    case kFileStatusFolderNotWritable:
      return name + ": not converted, the output folder cannot be written (it is read-only or protected).";
    case kFileStatusNoDiskSpace:
    case kFileStatusDiskFullNotReached:
      return name + ": not converted, the disk of the output folder is full.";
    default:
      return name + ": " + row.status;
  }
}
