/*
 * Creates dialog windows and runs them modally. A template dialog takes the larger of its layout
 * table's measured size and the template's size, then creates its window and controls; the other
 * DoModal forms compute the size from their arguments. Once the window exists, each goes through
 * RunModal, which empties the layout when the loop ends. The dialog owns its layout table, and
 * SetLayoutTable ignores null, so the methods use it unchecked.
 */
#include "gui/framework/LDialog.h"

#include <cmath>

#include "gui/cocoa/LCocoaViews.h"

namespace {
int Round(float v) { return int(v + 0.5f); }
}  // namespace

double LayoutWidthClass(int charWidthPixels, int widthPixels) {
  if (charWidthPixels == 0) return 0.3;
  // Partial characters are dropped: at 8 pixels each, 247 pixels are 30 characters (0.3) and 248
  // are 31 (0.6).
  int n = widthPixels / charWidthPixels;
  if (n <= 30) return 0.3;
  if (n <= 60) return 0.6;
  if (n <= 100) return 1.0;
  if (n <= 125) return 1.25;
  return 1.5;
}

float LayoutElementWidthFactor(const LWindow* owner, int widthPixels) {
  return float(LayoutWidthClass(owner ? Round(owner->charWidthPixels) : 8, widthPixels));
}

LDialog::LDialog() : layout(new LDialogLayoutTable) { layout->mode = 1; }

LDialog::~LDialog() {
  if (isPanelDialog && IsValid()) Destroy();
  delete layout;
}

void LDialog::SetLayoutTable(LDialogLayoutTable* table) {
  // Passing the table already held must change nothing, or the delete below would free it just
  // before it is stored again.
  if (!table || table == layout) return;
  delete layout;
  layout = table;
  layout->mode = 1;
}

int LDialog::GetButtonAreaHeight() const {
  return Round(0.94f * charHeightPixels) + GetStandardButtonHeight();
}

bool LDialog::CreateFromTemplate(const LDialogGenData& data) {
  created = true;
  // A dialog that still has its window is only centred and shown again; the template is not
  // applied a second time.
  if (IsValid()) {
    CenterOnParent();
    ShowWindow(true);
    return true;
  }
  int layoutWidth = 0, layoutHeight = 0;
  if (layout->HasRows()) {
    // Measure must come first, because the height is computed for the width it leaves in
    // computedWidth.
    layout->Measure(this, 2.0f);
    layout->ComputeHeightForWidth(this, layout->computedWidth);
    layoutWidth = layout->computedWidth;
    layoutHeight = layout->computedHeight;
  }
  // The dialog has no view yet: the main screen's scale applies.
  double s = GetBackingScaleFactor();
  int templateWidth = int(data.GetWidth() * s);
  int templateHeight = int(data.GetHeight() * s);
  int width = std::max(layoutWidth, templateWidth);
  // The button area is added to the layout's height only. A layout of 300 with a 60 pixel button
  // area beats a template of 320, giving 360.
  int height = std::max(layoutHeight + GetButtonAreaHeight(), templateHeight);
  bool ok = isPanelDialog ? CreateDialogPanel(width, height, nullptr)
                          : CreateDialogWindow(width, height, nullptr);
  if (!ok) return false;
  SetClosable(data.IsClosable());
  data.CreateControls(this);
  // A template sized round the model's buttons grows by what the theme adds to them.
  if ((FindControl(kCommandOK) || FindControl(kCommandCancel)) && templateHeight + GetStandardButtonGrowth() > height) {
    height = templateHeight + GetStandardButtonGrowth();
    SetWindowSize(width, height);
  }
  if (IsDarkThemeEnabled()) EnableDarkTheme();
  SetTitle(data.GetTitle());
  LayoutStandardButtons(0, 0, width, height);
  return true;
}

int LDialog::DoModal(AKView* parentView, const LDialogGenData& data) {
  if (!CreateFromTemplate(data)) return 0;
  return RunModal(GetLWindowForView(parentView), 2);
}

int LDialog::DoModalWithSize(AKView* parentView, int width, int height) {
  double s = GetBackingScaleFactor();
  // Sizes are doubled before scaling: a width of 100 at a backing scale of 2 makes 400 pixels.
  int w = int(width * 2 * s), h = int(height * 2 * s);
  bool ok = isPanelDialog ? CreateDialogPanel(w, h, nullptr) : CreateDialogWindow(w, h, nullptr);
  if (!ok) return 0;
  return RunModal(GetLWindowForView(parentView), 2);
}

int LDialog::DoModalWithCharSize(AKView* parentView, float columns, float rows) {
  int w = int(columns * charWidthPixels + 0.5f), h = int(rows * charHeightPixels + 0.5f);
  bool ok = isPanelDialog ? CreateDialogPanel(w, h, nullptr) : CreateDialogWindow(w, h, nullptr);
  if (!ok) return 0;
  return RunModal(GetLWindowForView(parentView), 2);
}

int LDialog::DoModalBorderless(AKView* parentView, int width, int height) {
  double s = GetBackingScaleFactor();
  if (!CreateBorderlessWindow(int(width * 2 * s), int(height * 2 * s), isPanelDialog, parentView)) {
    return 0;
  }
  return RunModal(GetLWindowForView(parentView), 2);
}

int LDialog::RunModal(LWindow* parent, int placement) {
  // The result is 1 or 0, and 0 is also what the DoModal methods return when no window could be
  // created.
  int result = RunModalLoop(parent, placement) ? 1 : 0;
  layout->DeleteRows();
  return result;
}

void LDialog::OnSize(int x, int y, int width, int height) {
  if (layout->HasRows()) layout->Layout(this, x, y, width, height);
}
