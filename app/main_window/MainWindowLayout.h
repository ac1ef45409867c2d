// Where the main window's controls go for a client size: the file list, the preview column,
// the output panel, and the output area along the bottom (folder and format rows and the
// Convert button). Pure arithmetic over measured sizes, so it is tested without a window.
#pragma once

struct QVLayoutRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool shown = true;
};

class LWindow;

// The control shown at the rectangle, or hidden when the rectangle is; no control, nothing.
void PlaceControl(LWindow& window, int id, const QVLayoutRect& r);

struct QVMainLayoutInput {
  // The area below the toolbar: left x, top y, width W; bottom is the lowest row the area may use.
  int x = 0, y = 0, width = 0, bottom = 0;
  float cw = 8, ch = 17;  // average character width and height (pixels)
  int scrollBarWidth = 15;
  bool compact = false;        // no room for the output panel
  bool outputPanel = false;    // an output panel exists to place
  bool oneRow = false;         // group boxes and the output controls in one row
  bool checkBoxes = true;      // "Save to original folder" and "Copy original folder structure"
  bool formatRowOnTop = false;
  bool wideFormatBox = false;  // descriptive format texts need a wider box
  bool previewTabs = false;
  bool navigation = false;     // stepping through several selected files
  bool emptyArea = false;      // the painted area over an empty list
  // Measured widths (pixels): static texts of the two labels and the Convert caption, the wider
  // check box, and the push buttons by caption.
  int folderLabelText = 0, formatLabelText = 0, convertText = 0, checkBoxText = 0;
  int openOutputButton = 0, encoderButton = 0, folderButton = 0, effectsButton = 0;
  // The width (pixels) at which the format box shows each of its entries whole; 0 when unknown.
  int formatBoxItems = 0;
  // The heights (pixels) the desktop's theme gives a text field (the folder box), a pop-up (the
  // format box) and a push button; 0 where no theme draws the controls. A row of the output area
  // is as tall as its tallest control, the others and the labels centred on it.
  int fieldHeight = 0, popUpHeight = 0, buttonHeight = 0;
};

struct QVMainLayout {
  QVLayoutRect list, separator, previewTabs, preview, previous, next, emptyArea, outputPanel;
  QVLayoutRect folderLabel, folderBox, browse, openOutput, saveToSource, copyStructure;
  QVLayoutRect formatLabel, formatBox, encoder, effects, convert;
};

// r(v): v rounded half up.
inline int RoundHalfUp(double v) { return int(v + 0.5); }
// The narrowest client width that keeps the output panel beside the list.
int MainWindowMinimumWidth(float cw, int scrollBarWidth);
// The compact layout after a resize to width: flips only when the width passes the minimum.
bool NextCompactLayout(int width, int minimumWidth, bool compact);
QVMainLayout LayoutMainWindow(const QVMainLayoutInput& in);
