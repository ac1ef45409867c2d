// The program's main window: the files to convert, the conversion options they are converted
// with, and the commands and command lines that act on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "app/dialogs/LWelcomeOverlay.h"
#include "app/shell/LMainWindow.h"
#include "base/threads/LQueuedNotifyDataHandler.h"
#include "conversion/options/ConversionOptions.h"

class LImageBuffer;
class LProgressHandler;
class MainDialog;
class QVASCIIImageDialog;
struct FileStatusRecord;

// One listed file's row state; the row's path is filePaths at the same index.
struct QVFileRow {
  std::string status;  // the "Status" cell
  int32_t image = 0;   // 0 none, 1 in progress, 2 finished, 3 not converted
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
  bool RunConversion();

  // The ASCII-art tool (MainDialogAscii.cpp): its commands, opening it on the selected files and
  // the save menu of its Save As button; asciiDialog is set only while it runs.
  enum : int { kCommandAsciiArt = 2045, kCommandSaveAsciiText = 2270, kCommandSaveAsciiRtf = 2271 };
  bool OnAsciiArtCommand(int command);
  void OpenAsciiArtTool();
  bool LoadListedImage(LProgressHandler& progress, const std::string& path, LImageBuffer& image);
  void ShowAsciiSaveMenu(int x, int y);
  void SaveAsciiArt(bool rtf);
  std::vector<std::string> SelectedPaths() const;
  QVASCIIImageDialog* asciiDialog = nullptr;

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
