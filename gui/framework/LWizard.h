// A modal dialog that shows pages one at a time with a header and the button row Back, Next,
// Finish, Cancel (and Help). Pages are windows embedded in a tabless tab view; Next and Back skip
// pages that are not enabled, and Next past the last enabled page ends the dialog with OK.
#pragma once

#include <string>
#include <vector>

#include "gui/framework/LDialog.h"

class LWizard;
class LCocoaTabViewImpl;

constexpr int32_t kCommandWizardBack = 0x4261636B;    // 'Back'
constexpr int32_t kCommandWizardFinish = 0x66696E21;  // 'fin!'
constexpr int kControlIdWizardHeaderLine = 76;
constexpr int kControlIdWizardButtonLine = 77;

class LWizardPage : public LDialog {
 public:
  LWizardPage() = default;
  ~LWizardPage() override;

  virtual void OnPageActivate() {}
  virtual void OnPageDeactivate() {}
  virtual bool IsPageEnabled() { return true; }
  virtual bool IsTaskPage() { return false; }
  void CancelDialog() override;

  // Page-side control of the wizard's buttons (nothing once the wizard is gone).
  void SetNextEnabled(bool enable);
  void SetBackEnabled(bool enable);
  void ShowFinishOnly();
  void RequestNext();

  LWizard* wizard = nullptr;
  std::string pageTitle, pageSubtitle;
  bool nextPending = false;
  bool showBack = false;
  bool showNext = true;
  bool showFinish = false;
  bool showHelp = false;
  int pageWidth = 0;   // pixels
  int pageHeight = 0;
  AKRef<AKView> container;  // the page's place in the tab view
};

class LWizard : public LDialog {
 public:
  LWizard();
  ~LWizard() override;

  // Sizes in units of two points, as page templates give them.
  void AddPage(LWizardPage* page, const char* title, const char* subtitle, int width, int height,
               bool showHelp);
  // Runs the wizard modally; kCommandOK after the last page or Finish, kCommandCancel otherwise.
  int Run(LWindow* parent, const char* title);
  // Builds the window and selects the first page without running modally (tests, embedding).
  bool Open(const char* title);

  int GetCurrentPageIndex() const { return current; }
  LWizardPage* GetCurrentPage() const;
  int GetPageCount() const { return int(pages.size()); }
  void Next();
  void Back();
  void Finish();
  void SelectPage(int index);
  void LayoutButtons();
  int GetResult() const { return result; }

  void OnInitDialog() override;
  void OnWindowReady() override;
  void OnCommand(int command, int extra) override;
  bool OnCancel() override;
  void OnDestroy() override;
  void UpdateControls() override;
  void EndDialog(int code) override;

  std::vector<LWizardPage*> pages;
  AKRef<LCocoaTabViewImpl> tabView;
  std::string title;
  int clientWidth = 0, clientHeight = 0;
  int maxPageWidth = 0, maxPageHeight = 0;
  int current = -1;
  int result = 0;

 private:
  void BuildPage(LWizardPage* page);
  void Leave(LWizardPage* page);
};
