// Which of the main window's commands and controls are enabled, shown or retitled for the
// list's row and selection counts and the output options: the command table's enabled rules
// (MainWindowCommandTable.h) applied to them. Pure, so the rules are tested without a window;
// the window applies the result after every command.
#pragma once

#include <cstdint>
#include <vector>

struct QVControlStateInput {
  int rows = 0;
  int selected = 0;
  bool conversionRunning = false;
  bool emptyAreaFlag = false;        // the painted area shows over an empty list
  bool compressButton = false;       // the toolbar offers Compress
  bool selectionAllPdf = false;      // every selected file is a PDF (by its extension)
  bool outputToSource = false;
  bool outputFolderEmpty = false;
  bool selectionHasSvg = false;
  bool asciiArt = false;             // the ASCII-art item exists
  bool vectorization = false;        // the Vectorization item exists
  bool convertToVector = false;      // the Vectorize item exists
  bool multiFilePreview = false;
  bool refreshDeferred = false;
  int previewIndex = -1;
};

struct QVCommandState {
  int32_t id;
  bool enabled;
};

struct QVControlStates {
  bool convertEnabled = false;
  bool listShown = true, emptyAreaShown = false;
  const char* removeTitle = "Re&move selected files";
  bool compressShown = false;
  bool compressPdf = false;          // "Compress PDFs" with image 467
  bool previewNavShown = false;
  // Menu items (by command) and toolbar buttons and controls (by id), in rule order.
  std::vector<QVCommandState> menu;
  std::vector<QVCommandState> toolbar;
  std::vector<QVCommandState> controls;

  bool MenuEnabled(int32_t id) const;
  bool ToolbarEnabled(int32_t id) const;
  bool ControlEnabled(int32_t id) const;
};

