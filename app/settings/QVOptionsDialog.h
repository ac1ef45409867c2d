// The "Quorvanta Settings" sheet: overwrite rules and name patterns, rasterising vector input,
// the background of transparent pictures, metadata and the other choices. Each page stores its
// part into the conversion options and saves them when it accepts.
#pragma once

#include <functional>

#include "app/settings/QVColourSwatch.h"
#include "gui/windows/LPropertySheet.h"

class ConversionOptions;

class QVOptionsPage : public LPropertyPage {
 public:
  explicit QVOptionsPage(ConversionOptions* options) : options_(options) {}
  void OnHelp() override;

 protected:
  ConversionOptions* options_;
};

class QVOverwriteOptionsPage : public QVOptionsPage {
 public:
  enum : int {
    kGroupId = 1301, kSkipId, kReplaceId, kAppendId, kFormatLabelId, kFormatId, kFormatResetId,
    kFormatExampleId, kChangeId, kNameLabelId, kNameId, kNameResetId, kNameExampleId,
    kFormatEditCommand = 0x6F666D74, kNameEditCommand = 0x6F6E6D65,
  };
  explicit QVOverwriteOptionsPage(ConversionOptions* options);
  void OnInitDialog() override;
  void OnCommand(int command, int extraDetail) override;
  bool OnOK() override;
  void UpdateControls() override;

  bool newLayout;

 private:
  void PatternEdited(int inputId, int exampleId, bool appendPattern);
};

class QVDpiOptionsPage : public QVOptionsPage {
 public:
  enum : int { kNoteId = 1401, kByDpiId, kDpiLabelId, kDpiId, kDpiNoteId, kByWidthId,
               kWidthLabelId, kWidthId, kWidthNoteId = 1410, kPromptId };
  using QVOptionsPage::QVOptionsPage;
  void OnInitDialog() override;
  bool OnOK() override;
  void UpdateControls() override;
};

class QVBackgroundOptionsPage : public QVOptionsPage, private QVEffectPanelPreview::Owner {
 public:
  enum : int { kNoteId = 1501, kSolidId, kColourId, kCheckerId, kImageId, kPathId, kBrowseId,
               kPromptId };
  using QVOptionsPage::QVOptionsPage;
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnCommand(int command, int extraDetail) override;
  bool OnOK() override;
  void UpdateControls() override;

  // The swatch of the solid colour: it shows the colour and opens the chooser when clicked.
  QVEffectPanelPreview& ColourSwatch() { return swatch_; }
  // Replaced by tests: the image chooser's answer for the folder it opens in (empty: cancelled).
  std::function<std::string(const std::string& folder)> chooseFile;

 private:
  void OnColourChanged(QVEffectPanelPreview* swatch) override;

  QVEffectPanelPreview swatch_;
};

class QVMetadataOptionsPage : public QVOptionsPage {
 public:
  enum : int { kPreserveId = 1601 };
  using QVOptionsPage::QVOptionsPage;
  void OnInitDialog() override;
  bool OnOK() override;
};

class QVOtherOptionsPage : public QVOptionsPage {
 public:
  enum : int { kGroupId = 1701, kFirstBoxId };
  using QVOptionsPage::QVOptionsPage;
  void OnInitDialog() override;
  bool OnOK() override;
};

// Builds the sheet with the pages asked for, in their order, and runs it; true after OK. The
// e-mail page (the e-mail service's own) joins only while the e-mail feature is on.
bool ShowOptionsDialog(AKView* parentView, ConversionOptions* options, bool overwrite, bool dpi,
                       bool background, bool metadata, bool email, bool other);
