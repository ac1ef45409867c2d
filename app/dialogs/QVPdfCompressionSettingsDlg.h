// "PDF Compression Settings": lossy (with a quality) or lossless image compression, where the
// compressed files go, and whether their names get a number so that the originals stay.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/tools/QVCompressTools.h"
#include "gui/framework/LDialog.h"

class QVPdfCompressionSettingsDlg : public LDialog {
 public:
  enum : int {
    kImageGroup = 1000, kLossy = 1101, kQualityLabel = 1102, kLow = 1103, kQuality = 1104,
    kHigh = 1105, kLossless = 1106, kSaveGroup = 1200, kSameAsSource = 1301, kFolder = 1303,
    kFolderPath = 1304, kBrowse = 1305, kAppendNumber = 1306, kSeparator = 1400,
  };

  QVPdfCompressionSettingsDlg(const std::vector<std::string>* files, const std::string& defaultFolder);
  // True when "Compress" was pressed; choices then holds what to do.
  bool Run(LWindow* parent);

  void OnInitDialog() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(int command, int extra) override;
  void OnHelp() override;

  QVPdfCompressionChoices choices;
  const std::vector<std::string>* files;
  std::function<bool(std::string& folder)> chooseFolder;  // tests answer it in code
  bool warningShown = false;
};
