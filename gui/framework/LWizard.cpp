/*
 * Runs a dialog that leads through a row of pages. Pages are added before the window opens,
 * because Open sizes the window from the largest page seen so far. OnInitDialog settles which
 * buttons the first and last page show and creates the controls; OnWindowReady then selects page
 * 0. After that, button commands go to Next, Back or Finish, which leave the current page and
 * either select another or end the dialog. A page's own window is built when it is first selected,
 * and the index of the current page is -1 while none is selected.
 */
#include "gui/framework/LWizard.h"

#include <algorithm>
#include <cmath>

#include "gui/framework/LWindowMessages.h"
#include "gui/cocoa/LCocoaControls.h"
#include "platform/appkit/AKWindow.h"

namespace {

// Adds a half and truncates, which rounds to the nearest only from zero upward: 2.4 gives 2 and
// 2.5 gives 3.
int Round(double v) { return int(v + 0.5); }

// The tab view of the pages: tabless, and it selects only while the wizard's window exists.
class LWizardTabViewImpl : public LCocoaTabViewImpl {
 public:
  LWizardTabViewImpl(const AKRect& frame, LWizard* wizard) : LCocoaTabViewImpl(frame, wizard) {
    SetTabViewType(kAKNoTabsNoBorder);
  }
  bool TabViewShouldSelect(AKTabView*, AKTabViewItem*) override {
    // AddPage fills the tab view before Open has made a content view, so a selection tried that
    // early is refused.
    return pWindow && pWindow->view != nullptr;
  }
};

// The page's place: a flipped view with the page's title and subtitle above the page window.
class LWizardPageViewItemImpl : public LCocoaViewBase {
 public:
  LWizardPageViewItemImpl(LWizardPage* page, LWindow* wizard)
      : LCocoaViewBase(AKRect(), wizard), page_(page) {
    // Both labels start with empty frames; BuildPage places them once the tab view has its size.
    title = AKMake<LCocoaTextFieldImpl>(AKRect(), wizard, LCocoaTextFieldImpl::kStatic);
    subtitle = AKMake<LCocoaTextFieldImpl>(AKRect(), wizard, LCocoaTextFieldImpl::kStatic);
    title->SetFont(AKFont::BoldSystemFont());
    subtitle->SetFont(AKFont::SystemFont(kAKSmallSystemFontSize));
    AddSubview(title.Get());
    AddSubview(subtitle.Get());
  }
  LWizardPage* page_;
  AKRef<LCocoaTextFieldImpl> title, subtitle;
};

}  // namespace

// ---- page

LWizardPage::~LWizardPage() = default;

// Turns a page's cancel into the wizard's cancel command, so it concerns the whole dialog and not
// just the embedded page.
void LWizardPage::CancelDialog() {
  if (wizard && wizard->IsValid()) wizard->PostCommand(kCommandCancel);
}

// Sets both buttons, as SetBackEnabled does, so the last call wins: SetNextEnabled(false) followed
// by SetBackEnabled(false) leaves Next enabled and Back disabled.
void LWizardPage::SetNextEnabled(bool enable) {
  if (!wizard || !wizard->IsValid()) return;
  wizard->EnableControl(kCommandWizardBack, true);
  wizard->EnableControl(kCommandOK, enable);
}

void LWizardPage::SetBackEnabled(bool enable) {
  if (!wizard || !wizard->IsValid()) return;
  wizard->EnableControl(kCommandWizardBack, enable);
  wizard->EnableControl(kCommandOK, true);
}

// Changes only the buttons, not the page's show flags. RequestNext still goes by the flags, and
// the next SelectPage sets the buttons from them again.
void LWizardPage::ShowFinishOnly() {
  if (!wizard || !wizard->IsValid()) return;
  wizard->ShowControl(kCommandWizardFinish, true);
  wizard->EnableControl(kCommandWizardFinish, true);
  wizard->ShowControl(kCommandWizardBack, false);
  wizard->ShowControl(kCommandOK, false);
  wizard->LayoutButtons();
}

void LWizardPage::RequestNext() {
  if (!wizard || !wizard->IsValid()) return;
  if (showNext) wizard->Next();
  else if (showFinish) wizard->Finish();
}

// ---- wizard

LWizard::LWizard() {
  darkTheme = false;
  // Made here rather than with the window, since AddPage needs it before Open.
  tabView = AKMake<LWizardTabViewImpl>(AKRect(), this);
}

LWizard::~LWizard() = default;

// Keeps the bare pointer and never deletes it, so the caller must keep the page alive as long as
// the wizard uses it.
void LWizard::AddPage(LWizardPage* page, const char* pageTitle, const char* subtitle, int width,
                      int height, bool showHelp) {
  if (!page) return;
  page->wizard = this;
  page->showHelp = showHelp;
  const double s = GetBackingScaleFactor();
  // A unit is two points, turned into pixels by the scale: a width of 100 at scale 2 gives 400.
  page->pageWidth = int(width * 2 * s);
  page->pageHeight = int(height * 2 * s);
  // Provisional values that suit a middle page; OnInitDialog corrects the first and last.
  page->showBack = page->showNext = true;
  page->pageTitle = pageTitle ? pageTitle : "";
  page->pageSubtitle = subtitle ? subtitle : "";
  auto container = AKMake<LWizardPageViewItemImpl>(page, this);
  container->title->SetStringValue(page->pageTitle);
  container->subtitle->SetStringValue(page->pageSubtitle);
  page->container = container;
  auto item = AKMake<AKTabViewItem>();
  item->SetLabel(page->pageTitle);
  item->SetView(container.Get());
  tabView->AddTabViewItem(item.Get());
  pages.push_back(page);
  maxPageWidth = std::max(maxPageWidth, page->pageWidth);
  maxPageHeight = std::max(maxPageHeight, page->pageHeight);
}

bool LWizard::Open(const char* text) {
  title = text ? text : "";
  const float cw = charWidthPixels, ch = charHeightPixels;
  // One margin on each side of the widest page: with a character width of 8 and a page of 400
  // pixels, 2 * 16 + 400 = 432.
  clientWidth = 2 * Round(2 * cw) + maxPageWidth;
  clientHeight = Round(1.23 * ch) + maxPageHeight + Round(3.13 * ch) + 6 * Round(0.94 * ch) + GetStandardButtonGrowth();
  return CreateDialogWindow(clientWidth, clientHeight, nullptr);
}

int LWizard::Run(LWindow* parent, const char* text) {
  if (!Open(text)) return kCommandCancel;
  // Preset so that a loop ending without EndDialog answers cancel.
  result = kCommandCancel;
  RunModalLoop(parent, 1);
  return result;
}

void LWizard::OnInitDialog() {
  const size_t n = pages.size();
  if (n > 0) {
    LWizardPage* last = pages.back();
    // With three pages the first gets Next, the second keeps Back and Next, and the last gets Back
    // and Finish. A single page gets Finish alone.
    last->showBack = n > 1;
    last->showNext = false;
    last->showFinish = true;
    if (n > 1) {
      pages.front()->showBack = false;
      pages.front()->showNext = true;
      pages.front()->showFinish = false;
    }
  }
  SetTitle(title.c_str());
  const float cw = charWidthPixels, ch = charHeightPixels;
  const double s = GetBackingScaleFactor();
  if (view) view->AddSubview(tabView.Get());
  // View frames are in points, hence the division by the scale; the MoveControl calls below take
  // pixels.
  tabView->SetFrame(AKRect(Round(2 * cw) / s, Round(0.94 * ch) / s, maxPageWidth / s,
                           (Round(3.13 * ch) + maxPageHeight + Round(0.94 * ch)) / s));
  CreateSeparator(kControlIdWizardHeaderLine);
  CreateSeparator(kControlIdWizardButtonLine);
  MoveControl(kControlIdWizardHeaderLine, 0, Round(3.13 * ch) + Round(0.94 * ch), clientWidth, Round(0.11 * ch));
  MoveControl(kControlIdWizardButtonLine, 0, Round(3.13 * ch) + maxPageHeight + 4 * Round(0.94 * ch),
              clientWidth, Round(0.11 * ch));
  CreatePushButton(kCommandOK, "Next");
  MakeDefaultButton(kCommandOK);
  CreatePushButton(kCommandCancel, "Cancel");
  MakeCancelButton(kCommandCancel);
  CreateButton(kCommandHelp, "");
  CreatePushButton(kCommandWizardBack, "Back");
  ShowControl(kCommandWizardBack, false);
  CreatePushButton(kCommandWizardFinish, "Finish");
  MakeDefaultButton(kCommandWizardFinish);
  LayoutButtons();
}

// Places the row from the right edge inward: Next and Finish in one slot, then Back, then Cancel.
// Hidden buttons are placed too, so hiding Back leaves its gap and Cancel stays put.
void LWizard::LayoutButtons() {
  const float cw = charWidthPixels, ch = charHeightPixels;
  const double s = GetBackingScaleFactor();
  int x = 0, w = clientWidth;
  const int buttonHeight = GetStandardButtonHeight();
  const int rowTop = clientHeight - buttonHeight - Round(0.94 * ch);
  const int m = int(2 * cw + 0.5);
  if (FindControl(kCommandHelp)) {
    MoveControl(kCommandHelp, x + m, rowTop, buttonHeight, buttonHeight);
    x += m + buttonHeight;
    w -= 2 * m + buttonHeight;
  } else {
    x += m;
    w -= 2 * m;
  }
  const int o = Round(12 * cw);
  auto preferred = [&](int id) { return GetButtonWidth(id); };
  // The shared slot fits the wider of Next and Finish, so swapping them moves nothing else. With a
  // client width of 1000, a margin of 16, a slot and Back of 96 and a gap of 10, Next starts at
  // 888 and Back at 782.
  const int slot = std::max({preferred(kCommandOK), preferred(kCommandWizardFinish), o});
  const int gap = Round(1.25 * cw);
  MoveControl(kCommandOK, x + w - slot, rowTop, slot, buttonHeight);
  MoveControl(kCommandWizardFinish, x + w - slot, rowTop, slot, buttonHeight);
  const int back = std::max(preferred(kCommandWizardBack), o);
  const int backX = x + w - slot - gap - back;
  MoveControl(kCommandWizardBack, backX, rowTop, back, buttonHeight);
  const int cancel = std::max(preferred(kCommandCancel), int(96 * s));
  MoveControl(kCommandCancel, backX - gap - cancel, rowTop, cancel, buttonHeight);
}

LWizardPage* LWizard::GetCurrentPage() const {
  // Null before the first selection and after OnDestroy, so callers test the result.
  return current >= 0 && current < int(pages.size()) ? pages[size_t(current)] : nullptr;
}

void LWizard::BuildPage(LWizardPage* page) {
  // A page already built is reused, so what was entered is still there when the user comes back.
  if (page->view && page->IsValid()) return;
  auto* container = static_cast<LWizardPageViewItemImpl*>(page->container.Get());
  AKView* content = page->CreateChildView(this, false, false);
  if (!content) return;
  // The handle holds its own reference, which keeps the view alive between its removal from the
  // old parent and its adding to the container.
  SetWindowHandle(page, content);
  page->AssociateView(page);
  page->SetParent(this);
  content->RemoveFromSuperview();
  const double s = GetBackingScaleFactor();
  const float cw = page->charWidthPixels, ch = page->charHeightPixels;
  container->SetFrame(tabView->GetContentRect());
  const double width = container->GetFrame().Width();
  container->title->SetFrame(AKRect(int(Round(2.5 * cw) / s), int(Round(0.5 * ch) / s), width, int(Round(1.17 * ch) / s)));
  container->subtitle->SetFrame(AKRect(int(Round(5 * cw) / s), int(Round(1.67 * ch) / s), width, int(Round(1.17 * ch) / s)));
  content->SetFrame(AKRect(0, int(Round(3.13 * ch) / s + 16), page->pageWidth / s, page->pageHeight / s));
  container->AddSubview(content);
  page->ready = true;
  page->OnInitDialog();
  container->SetNeedsDisplay(true);
}

void LWizard::SelectPage(int index) {
  if (index < 0 || index >= int(pages.size()) || !view) return;
  LWizardPage* page = pages[size_t(index)];
  // Must come before the index changes, while GetCurrentPage still answers the page being left.
  if (LWizardPage* old = GetCurrentPage(); old && old->view) old->view->SetHidden(true);
  auto show = [&](int id, bool on) {
    ShowControl(id, on);
    EnableControl(id, on);
  };
  show(kCommandWizardBack, page->showBack);
  show(kCommandOK, page->showNext);
  show(kCommandWizardFinish, page->showFinish);
  ShowControl(kCommandHelp, page->showHelp);
  BuildPage(page);
  if (page->view) page->view->SetHidden(false);
  // Set before activation, so a page that asks for the current page in OnPageActivate finds
  // itself.
  current = index;
  tabView->SelectTabViewItemAtIndex(index);
  page->OnPageActivate();
  page->UpdateControls();
  // Runs after activation because the page may have disabled Back there; on a finishing page such
  // a button is hidden instead of shown greyed.
  if (page->showFinish) {
    AKView* back = FindControl(kCommandWizardBack);
    if (back && back->RespondsToEnabled() && !back->IsEnabled()) ShowControl(kCommandWizardBack, false);
  }
  LayoutButtons();
  // A page that set the flag, for instance while activating, is passed as if Next had been
  // pressed, its OnOK included. The flag is cleared first so that the step is taken once.
  if (page->nextPending && page->IsValid()) {
    page->nextPending = false;
    Next();
  }
  page->nextPending = false;
}

void LWizard::Leave(LWizardPage* page) {
  if (page) page->OnPageDeactivate();
}

// OnOK may refuse, and then nothing changes. Later pages are asked whether they are enabled only
// after OnOK and deactivation, so choices stored there can steer the path: from page 1 with page 2
// disabled, page 3 is next.
void LWizard::Next() {
  LWizardPage* page = GetCurrentPage();
  if (page && !page->OnOK()) return;
  Leave(page);
  for (int i = current + 1; i < int(pages.size()); ++i) {
    if (pages[size_t(i)]->IsPageEnabled()) {
      SelectPage(i);
      return;
    }
  }
  EndDialog(kCommandOK);
}

void LWizard::Back() {
  for (int i = current - 1; i >= 0; --i) {
    if (pages[size_t(i)]->IsPageEnabled()) {
      // Back does not ask OnOK, and the page is deactivated only once an enabled earlier page is
      // found.
      Leave(GetCurrentPage());
      SelectPage(i);
      return;
    }
  }
}

void LWizard::Finish() {
  LWizardPage* page = GetCurrentPage();
  if (page && !page->OnOK()) return;
  Leave(page);
  EndDialog(kCommandOK);
}

void LWizard::OnWindowReady() {
  if (!pages.empty()) SelectPage(0);
}

void LWizard::OnCommand(int command, int extra) {
  switch (command) {
    // OK is the Next button here and must not reach LDialog's own handling; cancel and the rest
    // do.
    case kCommandOK: Next(); return;
    case kCommandWizardFinish: Finish(); return;
    case kCommandWizardBack: Back(); return;
    default: LDialog::OnCommand(command, extra);
  }
}

bool LWizard::OnCancel() {
  LWizardPage* page = GetCurrentPage();
  return !page || page->OnCancel();
}

void LWizard::EndDialog(int code) {
  // Stored as well as passed on, because Run returns this field after the modal loop.
  result = code;
  LDialog::EndDialog(code);
}

void LWizard::OnDestroy() {
  for (LWizardPage* page : pages) {
    // Pages that were never selected have no window to destroy.
    if (page->view && page->IsValid()) page->Destroy();
  }
  current = -1;
}

void LWizard::UpdateControls() {
  if (LWizardPage* page = GetCurrentPage()) page->UpdateControls();
}
