// "Combine": the user orders the files that become one document and picks the output file,
// watching the selected file in a preview pane.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/preview/PreviewPane.h"
#include "conversion/combine/CombineImageList.h"
#include "gui/framework/LTimerHandler.h"
#include "gui/windows/LResizableDialog.h"

class ConversionOptions;
struct QVImageCodec;

// The save dialog's file types: every document a combine writes (whatever the batch's format),
// one group each, as the file panels' filter text; the batch's format is proposed when it is one
// of them, else PDF.
struct QVCombineSaveTypes {
  std::string filter;
  std::string extension;                // the proposed one, without a dot
  std::vector<std::string> extensions;  // each group's, in order
};
QVCombineSaveTypes CombineSaveTypes(const QVImageCodec& batchFormat);
// The dialog's line that says which documents it writes.
std::string CombineFormatsLine();
// The chosen path, given the extension of the type chosen (group, from 1) when its own names no
// document a combine writes.
std::string CombineOutputPath(const std::string& path, const QVCombineSaveTypes& types, int group);

class QVCombineImagesDlg : public LResizableDialog, public LTimerHandler {
 public:
  enum : int { kListId = 101, kUpId = 102, kDownId = 103, kPreviewId = 104, kPdfSettingsId = 105, kHintId = 106,
               kFormatsId = 107, kSelectionCommand = 1001, kPreviewTimer = 1001, kInitTimer = 1002 };

  QVCombineImagesDlg(std::vector<std::string> files, ConversionOptions* options);
  ~QVCombineImagesDlg() override;
  // True when the user chose an output file; outputPath and result (the files in the chosen
  // order) are then set.
  bool Run(LWindow* parent);

  void OnInitDialog() override;
  void OnDestroy() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(int command, int extra) override;
  void OnSize(int x, int y, int width, int height) override;
  void OnTimer(int32_t id) override;

  std::vector<std::string> files;
  ConversionOptions* options;
  std::vector<QVCombineImageRow> rows;  // in the list's order
  std::vector<std::string> result;
  std::string outputPath;
  bool initialised = false;
  bool refreshPending = false;
  bool pdfSettings = false;  // the "PDF Settings..." button is there
  // The save panel; tests answer it in code.
  std::function<bool(std::string& path, std::string& folder)> chooseOutput;
  PreviewPane preview{nullptr};

 private:
  void FillList();
  void ShowSelection();
  void MoveSelected(int offset);
};
