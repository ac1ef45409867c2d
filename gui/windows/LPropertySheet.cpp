/*
 * Runs a modal window of tabbed pages. Pages are added first: each gets its own embedded window,
 * made from a template, and becomes the view of one tab item. From then on the tab view is the
 * sheet's record of its pages, so page lookups go from a tab's view back to the window associated
 * with it. Selecting a tab hides the old page, activates the new one and resizes the sheet around
 * it. OK goes through the activated pages in tab order and stops at the first that refuses.
 */
#include "gui/windows/LPropertySheet.h"

#include <cmath>
#include <cstdio>

#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKTabView.h"

namespace {
int Round(float v) { return int(v + 0.5f); }
// The least room (points) the templates keep below a page's lowest control.
constexpr int kPageFootRoom = 5;
}  // namespace

// The sheet's tab view, its own delegate (through the tab view's): it hides the page being left and tells the pages when
// they are left and entered.
class LPropertyTabViewImpl final : public LCocoaTabViewImpl {
 public:
  explicit LPropertyTabViewImpl(LPropertySheet* sheet)
      : LCocoaTabViewImpl(AKRect(), sheet), pSheet(sheet) {
    SetDelegate(this);
  }

  // Null when no tab is selected, which is the case until the first selection.
  AKView* GetWindowHandleForCurrentPage() const {
    AKTabViewItem* item = GetSelectedTabViewItem();
    return item ? item->GetView() : nullptr;
  }
  AKView* GetWindowHandleForPageAtIndex(int index) const {
    AKTabViewItem* item = GetTabViewItemAtIndex(index);
    return item ? item->GetView() : nullptr;
  }

  // Once the sheet's destructor has cleared pSheet, or when its window is gone, a tab change is
  // refused, so no page is activated without a sheet around it.
  bool TabViewShouldSelect(AKTabView*, AKTabViewItem*) override {
    return pSheet && pSheet->IsValid();
  }
  // The current selection is read here as the page being left, so this must run before the tab
  // view moves its selection. The page hears of its deactivation while its view is still visible.
  void TabViewWillSelect(AKTabView*, AKTabViewItem* item) override {
    if (AKView* shown = GetWindowHandleForCurrentPage()) {
      if (auto* page = dynamic_cast<LPropertyPage*>(GetLWindowForView(shown))) page->OnPageDeactivate();
      shown->SetHidden(true);
    }
    if (item && item->GetView()) item->GetView()->SetHidden(false);
  }
  // The page is looked up through its view's associated window; a tab whose view belongs to no
  // LPropertyPage gets the base handling and nothing more.
  void TabViewDidSelect(AKTabView* view, AKTabViewItem* item) override {
    LCocoaTabViewImpl::TabViewDidSelect(view, item);
    auto* page = item ? dynamic_cast<LPropertyPage*>(GetLWindowForView(item->GetView())) : nullptr;
    if (!page) return;
    page->OnPageActivate();
    // Set after OnPageActivate, so during a page's first activation the flag is still false. From
    // here on OnOK asks this page.
    page->activated = true;
    page->UpdateControls();
    if (pSheet) pSheet->ResizeToPage(page);
  }

  LPropertySheet* pSheet;
};

// ---- pages

LPropertyPage::LPropertyPage() : LEmbeddedWindow(false, false) {}

LPropertyPage::~LPropertyPage() = default;

// AddPage needs the view made here, so this runs before the tab item is filled. The association
// with the view is what later lets GetPage find the page again.
void LPropertyPage::AttachToSheet(const LDialogGenData& data, LPropertySheet* owner) {
  sheet = owner;
  CreateFromTemplate(owner, &data);
  if (view) {
    AssociateView(this);
    view->SetHidden(true);  // shown when its tab is selected
  }
  // The template's creation measured the layout (widest width class, minimum width).
  const int layoutW = layout->HasRows() ? layout->MinimumWidth() : 0;
  const int layoutH = layout->HasRows() ? layout->MinimumHeight() : 0;
  const float s = float(GetBackingScaleFactor());
  // The layout measures in pixels and the page size is kept in points, hence the division. At
  // scale 2 a layout 700 pixels wide needs 350 points, which wins over a template of 320.
  pageWidth = std::max(data.GetWidth(), Round(float(layoutW) / s));
  pageHeight = std::max(data.GetHeight(), Round(float(layoutH) / s));
  // A page whose rows grew past its template (the theme's taller fields) keeps the template's
  // smallest room below its lowest control.
  if (view) {
    // Subview frames are compared in points. With a page height of 200 and a lowest edge at 206.4,
    // the height becomes 207 + 5 = 212; an edge at exactly 200 changes nothing.
    double lowest = 0;
    for (const AKRef<AKView>& v : view->GetSubviews()) lowest = std::max(lowest, v->GetFrame().MaxY());
    if (lowest > pageHeight) pageHeight = int(std::ceil(lowest)) + kPageFootRoom;
  }
}

// A page has no modal run of its own, so ending it ends the sheet. Before AttachToSheet there is
// no sheet and the call does nothing.
void LPropertyPage::EndDialog(int code) {
  if (sheet) sheet->EndDialog(code);
}

void LPropertyPage::CancelDialog() {
  if (sheet) sheet->EndDialog(kCommandCancel);
}

// ---- the sheet

LPropertySheet::LPropertySheet() {
  // The extra Retain keeps the tab view alive after the local reference goes; the destructor's
  // Release balances it. The window is made here at a token 1 by 1 size so that pages can be
  // created inside it before DoModal; ResizeToPage gives it the real size.
  auto tabs = AKMake<LPropertyTabViewImpl>(this);
  tabView = tabs.Get();
  tabView->Retain();
  darkTheme = true;
  CreateDialogWindow(1, 1, nullptr);
}

// The window goes first, while tabView still leads to the pages that OnDestroy walks. The back
// pointer is cleared before the release because another holder may keep the tab view alive, and
// its delegate methods test pSheet.
LPropertySheet::~LPropertySheet() {
  if (IsValid()) Destroy();
  if (tabView) {
    tabView->pSheet = nullptr;
    tabView->Release();
  }
}

// The page object stays the caller's: nothing here deletes it, so it must outlive the sheet's use
// of it.
void LPropertySheet::AddPage(LPropertyPage* page, const LDialogGenData& data, const char* label) {
  if (!page) return;
  page->AttachToSheet(data, this);
  auto item = AKMake<AKTabViewItem>();
  item->SetLabel(label ? label : data.GetTitle());
  item->SetView(page->view);
  tabView->AddTabViewItem(item.Get());
}

int LPropertySheet::DoModal(AKView* parentView, const char* title, int initialTab) {
  // A longer title is cut to 259 bytes; a null one becomes empty.
  snprintf(sheetTitle, sizeof sheetTitle, "%s", title ? title : "");
  LWindow* parent = GetLWindowForView(parentView);
  // Selecting before the modal run lets OnInitDialog find a current page.
  SelectPage(initialTab);
  for (int i = 0; i < GetPageCount(); ++i) {
    if (LPropertyPage* page = GetPage(i)) page->SetParent(parent);
  }
  return RunModal(parent, 2);
}

LPropertyPage* LPropertySheet::GetPage(int index) const {
  return dynamic_cast<LPropertyPage*>(GetLWindowForView(tabView->GetWindowHandleForPageAtIndex(index)));
}

LPropertyPage* LPropertySheet::GetCurrentPage() const {
  return dynamic_cast<LPropertyPage*>(GetLWindowForView(tabView->GetWindowHandleForCurrentPage()));
}

const char* LPropertySheet::GetTabLabel(int index) const {
  AKTabViewItem* item = tabView->GetTabViewItemAtIndex(index);
  return item ? item->GetLabel().c_str() : "";
}

int LPropertySheet::GetPageCount() const { return tabView->GetNumberOfTabViewItems(); }

void LPropertySheet::SelectPage(int index) { tabView->SelectTabViewItemAtIndex(index); }

void LPropertySheet::OnInitDialog() {
  SetClosable(false);
  SetTitle(sheetTitle);
  if (UsesDarkTheme()) EnableViewDarkTheme(tabView, true);
  view->AddSubview(tabView);
  // The buttons must exist before ResizeToPage, which lays them out and adds their area to the
  // height.
  CreateOKCancelHelpButtons();
  if (LPropertyPage* page = GetCurrentPage()) {
    ResizeToPage(page);
  } else {
    // This selection reaches ResizeToPage through TabViewDidSelect, so no direct call is needed.
    SelectPage(0);
  }
}

void LPropertySheet::ResizeToPage(LPropertyPage* page) {
  if (!page || !view) return;
  const float scale = float(GetBackingScaleFactor());
  const float cw = charWidthPixels, ch = charHeightPixels;
  int tabsW = 0;
  for (int i = 0; i < GetPageCount(); ++i) {
    // Each tab takes its label's whole points plus 24. At scale 2, labels of 40.6 and 55.2 points
    // give 128 + 158 = 286 pixels, the least content width.
    tabsW += int(scale * (std::floor(float(tabView->GetTabViewItemAtIndex(i)->SizeOfLabel().width)) + 24));
  }
  const int contentW = std::max(int(scale * float(page->pageWidth)), tabsW);
  const int pageH = int(scale * float(page->pageHeight));
  const int margin = Round(2 * cw), top = Round(0.94f * ch);
  const int inset = int(14 * scale);
  // With a character height of 16 pixels, top is 15, so a page of 300 pixels gets a tab view of
  // 360. The dark sheet adds just the button area; the other adds 15 more and starts the tabs at
  // 7.
  const int tabH = pageH + 4 * top;
  const int W = contentW + 2 * margin;
  int H, tabY;
  if (UsesDarkTheme()) {
    tabY = 0;
    H = GetButtonAreaHeight() + tabH;
  } else {
    H = GetButtonAreaHeight() + tabH + top;
    tabY = top / 2;
  }
  // The tab view reaches half the inset past the content on both sides. At scale 1 with margin 14
  // and content 400, it starts at 7 and is 414 wide in a window of 428.
  SetViewFrame(tabView, margin - inset / 2, tabY, contentW + inset, tabH);
  LayoutStandardButtons(0, 0, W, H);
  SetTopLevelWindowSize(W, H, true);
}

// Pages never activated are passed over, since the user saw nothing there to change. Pages before
// the refusing one have already run their OnOK by then, so a page's OnOK must bear being called
// again on the next try.
bool LPropertySheet::OnOK() {
  for (int i = 0; i < GetPageCount(); ++i) {
    LPropertyPage* page = GetPage(i);
    if (!page) return false;
    if (page->activated && !page->OnOK()) {
      // The page says why at one of its controls: shown once the page is.
      SelectPage(i);
      page->ShowBubbleTipAtControl(&page->bubbleTip);
      return false;
    }
  }
  return true;
}

void LPropertySheet::OnWindowReady() {
  for (int i = 0; i < GetPageCount(); ++i) {
    if (LPropertyPage* page = GetPage(i)) page->OnWindowReady();
  }
}

// Takes down the page windows, shown or not; the page objects remain.
void LPropertySheet::OnDestroy() {
  for (int i = 0; i < GetPageCount(); ++i) {
    if (LPropertyPage* page = GetPage(i)) page->Destroy();
  }
}

// Hidden pages are left out; TabViewDidSelect updates them when they are entered.
void LPropertySheet::UpdateControls() {
  if (LPropertyPage* page = GetCurrentPage()) page->UpdateControls();
}

void LPropertySheet::OnHelp() {
  if (LPropertyPage* page = GetCurrentPage()) page->OnHelp();
}
