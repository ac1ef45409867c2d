// The main window's output panel: the output-format box, the output-folder box with its history,
// the folder's Browse button and check boxes, and what a choice in them does to the conversion
// options, the rows' "Ready" status and the Convert button. The panel creates, places, fills,
// reads and enables these controls of its window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "options/OutputKinds.h"

class LWindow;
class ConversionOptions;
class QVConvertButton;
class QVFileList;
class QVOutputWindow;
struct QVMainLayout;

class QVOutputPanel {
 public:
  QVOutputPanel(LWindow& window, ConversionOptions& options, QVFileList& files, QVConvertButton& convertButton)
      : window(window), options(options), files(files), convertButton(convertButton) {}
  QVOutputPanel(const QVOutputPanel&) = delete;
  QVOutputPanel& operator=(const QVOutputPanel&) = delete;

  // Whether "same as source" is an entry of the folder box rather than a check box.
  void SetSameAsSourceInBox(bool on) { sameAsSourceInBox = on; }
  bool SameAsSourceInBox() const { return sameAsSourceInBox; }

  // ---- the panel's controls, which it creates, places and enables itself
  // The folder's label (a group box's title with groupLabels), box, Browse button and, with
  // checkBoxes, its two check boxes, filled and set from the options.
  void CreateFolderControls(bool groupLabels, bool checkBoxes);
  // The format's label and box, filled.
  void CreateFormatControls(bool groupLabels);
  void Place(const QVMainLayout& layout);
  void EnableFormatBox(bool enable);
  // A bubble tip at the format box.
  void ShowFormatTip(const char* text);
  // Whether the box lists every format ("--- ALL ---") beside its popular section.
  bool ListsAllFormats() const;

  // ---- the output format, chosen in the box, the icon grid, a command line or a referral
  // The output becomes the options': the options, the rows that were
  // ready for the old format, the box, the grid, the encoder button and the Convert button follow.
  // A heading, separator or "no format" puts the box back on the format chosen before.
  void ApplyFormat(QVOutput output);
  // The box's choice, as the box's handler reads it.
  void ApplySelectedFormat();
  // The entry the referral keyword names, when there is one, becomes the output's.
  void ApplyReferralFormat();

  // ---- the format box
  void FillFormats();
  // The entry the referral keyword names, selected in the box; its value, or nothing for none.
  std::optional<QVOutput> SelectReferralFormat();
  // The output of the entry selected in the box (none for a heading); nothing when none is.
  std::optional<QVOutput> SelectedFormat() const;
  // A heading, separator or "no format" chosen: the box goes back to the format chosen before.
  void RevertFormat();
  // The box shows the format whichever way it was chosen; false when there is no box.
  bool ShowFormat(QVOutput output);
  // The encoder button's caption and, for a document, the tip on combining; once shown.
  void FollowFormat(QVOutput output);
  // The icon grid beside the list shows the same choice (null: none is attached).
  void AttachGrid(QVOutputWindow* formatGrid) { grid = formatGrid; }
  void FollowFormatInGrid();
  // The selected entry's text in the format box.
  const std::string& FormatName() const { return formatName; }

  // ---- the folder box, its history and check boxes
  void FillFolders();
  void OnFolderBoxChanged();
  void StoreFolder(const std::string& folder);
  void UpdateFolderControls();
  void OnSaveToSourceChanged();
  void OnCopyStructureChanged();
  void BrowseFolder();
  // The folder in use first, then the box's other folders; at most ten are stored.
  void SaveFolderHistory();
  // The folders the box offers, as filled.
  std::vector<std::string>& FolderChoices() { return folderChoices; }

 private:
  LWindow& window;
  ConversionOptions& options;
  QVFileList& files;
  QVConvertButton& convertButton;
  bool sameAsSourceInBox = false;
  std::string formatName;
  QVOutputWindow* grid = nullptr;
  std::vector<std::string> folderChoices;
};
