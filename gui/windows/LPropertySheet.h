// A modal dialog of pages behind the tabs of a tab view, with OK, Cancel and Help. The sheet
// takes the size of the page shown; OK asks only the pages that were ever shown. Main thread only.
#pragma once

#include "gui/framework/LEmbeddedWindow.h"

class LPropertySheet;
class LPropertyTabViewImpl;

class LPropertyPage : public LEmbeddedWindow {
 public:
  LPropertyPage();
  ~LPropertyPage() override;

  // Joins the sheet: the page window is made from its template inside the sheet and its size
  // taken from the template, or from its layout when that needs more room.
  void AttachToSheet(const LDialogGenData& data, LPropertySheet* owner);
  void EndDialog(int code) override;
  void CancelDialog() override;
  virtual void OnPageActivate() {}
  virtual void OnPageDeactivate() {}

  LPropertySheet* sheet = nullptr;
  int pageWidth = 0;   // points
  int pageHeight = 0;  // points
  bool activated = false;
};

class LPropertySheet : public LDialog {
 public:
  LPropertySheet();
  ~LPropertySheet() override;

  // A page with its template; a null label takes the template's title.
  void AddPage(LPropertyPage* page, const LDialogGenData& data, const char* label);
  // Selects initialTab and runs the sheet over the parent's window; true when it ended with OK.
  int DoModal(AKView* parentView, const char* title, int initialTab);

  void OnInitDialog() override;
  void OnWindowReady() override;
  void OnDestroy() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnHelp() override;

  LPropertyPage* GetPage(int index) const;
  LPropertyPage* GetCurrentPage() const;
  int GetPageCount() const;
  const char* GetTabLabel(int index) const;
  void SelectPage(int index);
  void ResizeToPage(LPropertyPage* page);

  LPropertyTabViewImpl* tabView = nullptr;  // retained
  char sheetTitle[260] = {};
};
