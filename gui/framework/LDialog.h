// The window class every dialog derives from: a layout table that sizes and places the dialog's
// controls, creation from a static template, modal runs, and a relayout on every size change.
#pragma once

#include "base/system/LDialogGenData.h"
#include "gui/framework/LWindow.h"

// The part of a layout table the dialog drives. The layout engine's root table derives from it;
// the base is an empty table (no rows).
class LDialogLayoutTable {
 public:
  virtual ~LDialogLayoutTable() = default;
  virtual bool HasRows() const { return false; }
  // Measures the rows at a width factor, filling computedWidth.
  virtual void Measure(LWindow*, float /*widthFactor*/) {}
  // Fills computedHeight for the width.
  virtual void ComputeHeightForWidth(LWindow*, int /*width*/) {}
  // Places every control of the rows.
  virtual void Layout(LWindow*, int /*x*/, int /*y*/, int /*w*/, int /*h*/) {}
  // Deletes every row (from the head), so that the next run builds them afresh.
  virtual void DeleteRows() {}
  // The table's minimum size in pixels as its last measuring or placing left it.
  virtual int MinimumWidth() const { return computedWidth; }
  virtual int MinimumHeight() const { return computedHeight; }

  int computedWidth = 0;
  int computedHeight = 0;
  int mode = 1;
};

// The width factor of cells and inner tables for a width in pixels, by whole characters of the
// owner window; the root table's factor is 2.0 unless its mode is 1.
// The width class of a width in whole characters: under 31 characters 0.3, then 0.6, 1.0, 1.25
// and from 126 characters 1.5; 0.3 when the character width is 0.
double LayoutWidthClass(int charWidthPixels, int widthPixels);
float LayoutElementWidthFactor(const LWindow* owner, int widthPixels);

class LDialog : public LWindow {
 public:
  LDialog();
  ~LDialog() override;

  virtual int RunModal(LWindow* parent, int placement);
  virtual void OnSize(int x, int y, int width, int height);
  virtual int GetButtonAreaHeight() const;

  bool CreateFromTemplate(const LDialogGenData& data);
  int DoModal(AKView* parentView, const LDialogGenData& data);
  int DoModalWithSize(AKView* parentView, int width, int height);
  int DoModalWithCharSize(AKView* parentView, float columns, float rows);
  int DoModalBorderless(AKView* parentView, int width, int height);

  // Takes a layout table (owned); the empty table stays when none is given.
  void SetLayoutTable(LDialogLayoutTable* table);
  LDialogLayoutTable* GetLayout() const { return layout; }

  bool isPanelDialog = false;
  LDialogLayoutTable* layout;
};
