// The main window's file list: the listed paths and their rows (the model), what adding,
// selecting, removing and sorting do to them, and the list view kept in line with them (its
// cells, the selection, the Effects column). The window owns the list view; the part owns the
// model and what the view shows of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/main_window/QVAddFiles.h"
#include "app/main_window/QVFileRow.h"
#include "app/main_window/QVRecentFiles.h"

class ConversionOptions;
class LImageBuffer;
class LListviewMouseHoverHandler;
class LProgressHandler;
class LTimerHandler;
class LWindow;
class QVAddDragFilePaintControl;
class EffectsOptions;
struct QVLayoutRect;

class QVFileList {
 public:
  QVFileList(LWindow& window, ConversionOptions& options);
  ~QVFileList();
  QVFileList(const QVFileList&) = delete;
  QVFileList& operator=(const QVFileList&) = delete;

  // The model, in shown order: change it (never the list view itself) through the methods below,
  // then Sync() shows the change. Cells a row leaves empty (format, size) are filled from the
  // path when shown.
  const std::vector<std::string>& Paths() const { return filePaths; }
  const std::vector<QVFileRow>& Rows() const { return rows; }

  // ---- a row's state
  void SetSelected(size_t row, bool selected) { rows[row].selected = selected; }
  void SetStatus(size_t row, std::string text) { rows[row].status = std::move(text); }
  // The status text with its picture (0 none, 1 in progress, 2 finished, 3 not converted).
  void SetStatus(size_t row, std::string text, int32_t image) {
    rows[row].status = std::move(text);
    rows[row].image = image;
  }
  // The conversion status the row shows now (FileStatus), which later statuses are read against.
  void SetStatusCode(size_t row, int32_t code) { rows[row].statusCode = code; }
  // What the row's tip adds to its status (why an original was kept); empty for nothing.
  void SetDetail(size_t row, std::string detail) { rows[row].detail = std::move(detail); }
  // Every row whose status reads from reads to instead.
  void ReplaceStatus(const std::string& from, const std::string& to) {
    for (QVFileRow& row : rows) {
      if (row.status == from) row.status = to;
    }
  }

  // ---- adding
  // True when the path was listed already (its row is selected again); an existing path not
  // listed yet gets a new selected row when it is an image the converter reads.
  bool Add(const std::string& path);
  // A new selected row for a file known not to be listed; false when it is no image to list.
  bool Append(const std::string& path);
  // The same for a path an add screened already (QVScreenedPath::listable), without looking at
  // the file again.
  bool AppendScreened(const QVScreenedPath& image);
  // A row for a path taken as it is, without looking at the file.
  void AppendRow(const std::string& path, QVFileRow row) {
    filePaths.push_back(path);
    rows.push_back(std::move(row));
  }
  // Folders walked and every path screened and added (as RunAddFilesTask); result.added counts
  // the paths newly listed. A walk cancelled lists nothing.
  QVAddFilesResult AddPaths(const std::vector<std::string>& paths, LProgressHandler& progress,
                            QVAddFilesQuestions* questions);

  // ---- selecting and removing
  void SelectAll(bool selected);
  size_t SelectedCount() const;
  std::vector<std::string> SelectedPaths() const;
  // The first selected row's path (the file the preview shows first); empty for none.
  std::string FirstSelectedPath() const;
  // The row of a listed path is selected / leaves the list; false when it is not listed.
  bool SelectPath(const std::string& path);
  bool RemovePath(const std::string& path);
  // Selects the listed ones of paths and no other row, in one pass however many they are.
  void SelectOnly(const std::vector<std::string>& paths);
  // The selected rows leave the list; the rows kept stay unselected. The count removed.
  size_t RemoveSelected();
  // Every row leaves the list, and every file's own effects are forgotten.
  void Clear();
  // The row a status record names (its path cut to fit the record: the one listed path it
  // begins); Rows().size() for none.
  size_t FindStatusRow(const char* recordPath) const;

  // A listed file's picture with the effects it will be converted with; false when it gives
  // no picture.
  bool LoadImage(LProgressHandler& progress, const std::string& path, LImageBuffer& image) const;

  // ---- sorting: by a column's text (the size column by bytes); each use flips the direction
  void Sort(int column);

  // ---- the list view and the area that stands in for it
  // Makes the list view (its columns, row pictures and commands; its hovering reaches hover)
  // and, with emptyArea, the painted area that invites files while none is listed; without it
  // the empty list shows the same invitation as text.
  void CreateView(bool emptyArea, LListviewMouseHoverHandler& hover);
  bool ViewCreated() const { return viewCreated; }
  bool HasEmptyArea() const { return emptyArea != nullptr; }
  // Puts the list view and the empty area in their places, and lets the Folder column give up
  // what the Status column needs to show in the list's width.
  void PlaceView(const QVLayoutRect& list, const QVLayoutRect& area);
  // The list view, or the empty area in its place, as the window's state asks.
  void ShowView(bool listShown, bool areaShown);
  // The empty area shows exactly while no file is listed.
  void FollowEmptiness();
  // Brings the list view in line with the model: new rows appended, changed cells and the
  // selection rewritten. Cheap when nothing changed. Returns the paths newly appended at the
  // end (newest first, at most ten) when nothing else changed: the recent files to record.
  // At most maxNewRows rows are appended to the view; the others wait for the next call
  // (ViewComplete tells).
  std::vector<std::string> Sync(size_t maxNewRows = SIZE_MAX);
  // Whether the view shows every row of the model.
  bool ViewComplete() const { return shownPaths.size() == filePaths.size(); }
  // Whether Sync() is rewriting the view (its selection changes are not the user's).
  bool Syncing() const { return syncing; }
  // Sync() once the list view exists and no Sync() is under way; the empty area and the recent
  // files follow. Cheap when nothing changed: every command of the window ends with it.
  void ShowChanges();
  // ShowChanges for the window's refresh: a list that grew by thousands of rows (a large folder
  // added) is shown kRowsPerRefresh rows a refresh, another refresh asked for until all are,
  // so that the window answers in between.
  static constexpr size_t kRowsPerRefresh = 1000;
  void ShowChangesInSteps();
  // The recent files, to which ShowChanges() adds the newly listed paths.
  QVRecentFiles& Recent() { return recent; }

  // ---- the window's refresh of what follows the selection (its counts, preview and controls)
  // The window's timer that refreshes: id fires on timers when a refresh is asked for.
  void AttachRefreshTimer(LTimerHandler& timers, int32_t id);
  // A refresh comes at the timer, once however often it was asked for meanwhile.
  void RequestRefresh();
  // The timer fired: no refresh is pending any more.
  void EndRefreshRequest() { refreshPending = false; }
  // The refresh runs now rather than at the timer.
  void RefreshNow();
  // The pointer over the list, and a selection change under it whose refresh waits for the click
  // that ends it (a drag over the rows would otherwise load a preview at every row).
  void SetPointerOver(bool over) { pointerOver = over; }
  bool PointerOver() const { return pointerOver; }
  void SetRefreshDeferred(bool deferred) { refreshDeferred = deferred; }
  bool RefreshDeferred() const { return refreshDeferred; }
  // The list view's selection becomes the rows' selection.
  void TakeSelection();
  // The Effects cell of a row as shown, or of every shown row for -1.
  void UpdateEffectsColumn(int row);
  // The Effects cell's text for a set of effects: the names of the effects used, or a tick.
  std::string DescribeEffects(const EffectsOptions& effects) const;
  std::string EffectsCellText(size_t index) const;
  // The row's tip: the file and why it was not converted (or why its original was kept); empty
  // for a row that has nothing to say.
  std::string RowTipText(size_t index) const;

 private:
  void FillRowCells(size_t index);
  void FitColumns();

  LWindow& window;
  ConversionOptions& options;
  QVRecentFiles recent{window};
  std::vector<std::string> filePaths;
  std::vector<QVFileRow> rows;
  // What the list view shows now, to find what changed.
  std::vector<std::string> shownPaths;
  std::vector<QVFileRow> shownRows;
  std::vector<std::string> shownEffects;
  bool syncing = false;
  bool pointerOver = false;
  bool refreshDeferred = false;
  bool sortAscending = true;
  bool viewCreated = false;
  LTimerHandler* refreshTimers = nullptr;
  int32_t refreshTimer = -1;
  bool refreshPending = false;
  std::unique_ptr<QVAddDragFilePaintControl> emptyArea;
  // While many rows are added: the per-file effects by path (null otherwise).
  const std::unordered_map<std::string, const EffectsOptions*>* effectsIndex = nullptr;
};

// The list seen by one add: listed paths are looked up once, not by a scan per file.
class QVFileListAddTarget final : public QVAddFilesTarget {
 public:
  explicit QVFileListAddTarget(QVFileList& list)
      : list(list), listed(list.Paths().begin(), list.Paths().end()) {}
  bool AddImageFile(const QVScreenedPath& image) override;
  uint64_t added = 0;

 private:
  QVFileList& list;
  std::unordered_set<std::string> listed;
};

// The Folder cell of a listed path: the folder that holds it ("/" for the root's files).
std::string ListedFolderOf(const std::string& path);
