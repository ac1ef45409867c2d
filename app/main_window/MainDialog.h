// The program's main window: the files to convert, the conversion options they are converted
// with, and the commands and command lines that act on them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <memory>

#include "app/dialogs/LWelcomeOverlay.h"
#include "app/shell/LMainWindow.h"
#include "base/threads/LQueuedNotifyDataHandler.h"
#include "conversion/options/ConversionOptions.h"

class MainDialog;
class QVConversionJob;
struct FileStatusRecord;

// One listed file's row state; the row's path is filePaths at the same index.
struct QVFileRow {
  std::string status;  // the "Status" cell
  int32_t image = 0;   // 0 none, 1 in progress, 2 finished, 3 not converted
  int32_t statusCode = -1;  // the last conversion status shown (FileStatus), -1 none yet
  bool selected = false;
};

// Conversion workers' notifications, delivered on the main thread.
class QVMainStatusReceiver final : public LQueuedNotifyDataHandler {
 public:
  explicit QVMainStatusReceiver(MainDialog* owner) : owner(owner) {}
  void OnQueuedNotify(uint32_t code, const void* bytes, uint64_t length) override;
  MainDialog* owner;
};

class MainDialog final : public LMainWindow {
 public:
  MainDialog();
  ~MainDialog() override;

  void OnInitDialog() override;
  void OnWindowReady() override;
  void OnOptions() override {}
  void OnCommandLine(const std::vector<std::string>& args) override;
  void HandleCommandLineText(const char* path) override;
  void OnResized(int width, int height) override;
  void OnCommand(int command, int extra) override;
  void OnActivate() override;
  LRectangle WelcomeFrame() const;
  // Saves the conversion options and stops the workers' notifications.
  void OnDestroy() override;

  // A command-line item delivered as window message 0: value is the item's command id.
  void OnWindowMessage(int32_t message, int32_t value, const char* text);
  void OnConversionStatus(uint32_t code, const FileStatusRecord& record);

  // Files and folders (walked recursively) in the given order; the added rows end selected.
  void AddFiles(const std::vector<std::string>& paths);
  // True when the path was listed already (its row is selected again).
  bool AddFileToList(const std::string& path);
  // The selected rows leave the list, after the confirmation question when ask is set.
  void RemoveSelectedFiles(bool ask);
  void SelectAll(bool selected);
  size_t SelectedCount() const;
  void StoreOutputFolder(const std::string& folder);
  void ApplyOutputFormat(int32_t outputValue);
  void StartConversion();
  // The conversion of the selected rows (all rows after asking when none is selected); false
  // when it stopped before the batch ran.
  bool RunConversion(bool compressMode = false);

  // ---- Conversion flow and its outcome (MainDialogConversion.cpp, MainDialogOutcome.cpp)
  // Whether the file's output fits the free space of the folder's own file system (asks when it
  // does not); false leaves the file out.
  bool EnsureDiskSpace(uint64_t fileSize, const std::string& folder, bool outputToSource);
  // Asks for an encrypted PDF's password; true when the file is a PDF that can now be opened.
  bool EnsurePdfPassword(const std::string& path);
  void ShowConversionOutcome(const QVConversionJob& job, const std::vector<std::string>& outputs,
                             size_t fileCount, bool compressMode);
  void CollectConvertedOriginals(const std::vector<std::string>& outputs);
  void DeleteConvertedOriginals();
  // The info bar's and the outcome's commands (open file or folder, close the bar); false for
  // other commands.
  bool HandleConversionCommand(int command);
  std::vector<std::string> originalsToDelete;
  std::vector<std::string> emailAttachments;
  std::vector<std::string> writtenOutputs;        // newest first, of the running batch
  std::vector<std::string> metadataDroppedFiles;
  std::vector<std::pair<std::string, std::string>> outputNameMap;  // source title, output title
  std::vector<std::pair<std::string, std::string>> convertedOutputs;  // source path, output path
  std::string lastOutputFolder;
  bool quitAfterCommandLine = false;  // nobody reads a box: the rows tell the outcome

  ConversionOptions options;
  std::vector<std::string> filePaths;
  std::vector<QVFileRow> rows;
  bool conversionRunning = false;
  bool effectsUntouched = true;
  std::string lastOutputFile;
  std::unique_ptr<LHelpOverlayWindow> welcome;
  bool welcomeChecked = false;
  QVMainStatusReceiver statusReceiver{this};
};

// The row text and image of a conversion status code; false for codes that leave a row as it is.
bool GetFileStatusRow(int32_t status, const char** text, int32_t* image);

// A new main window for the program's start.
LMainWindow* CreateMainDialog();
