// The window core: creation of the native window, the ready sequence, the command handler,
// closing, modal and modeless runs, visibility and the title.
#include "gui/framework/LWindow.h"

#include <algorithm>
#include <cmath>

#include "gui/framework/LAssociatedData.h"
#include "gui/framework/LMouseHandler.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LScrollView.h"
#include "gui/framework/LWindowMessages.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKTabView.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKScreen.h"
#include "platform/appkit/AKWindow.h"

// Posted by Destroy with the content view as its object, after OnDestroy and while the view can
// still be traced to its LWindow.
const char* const kLMacWindowDestroyNotification = "LMacWindowDestroyNotification";

namespace {

LOpenHelpTopicFunction openHelpTopic = nullptr;
int modalMenuDepth = 0;

// The enabled flag lives in the program's own window and panel classes. A native window of another
// class counts as enabled, a null one as disabled.
bool NativeEnabled(const AKWindow* w) {
  if (auto* win = dynamic_cast<const LCocoaWindowImpl*>(w)) return win->enabled;
  if (auto* panel = dynamic_cast<const LCocoaPanelImpl*>(w)) return panel->enabled;
  return w != nullptr;
}

void SetNativeEnabled(AKWindow* w, bool on) {
  if (auto* win = dynamic_cast<LCocoaWindowImpl*>(w)) win->enabled = on;
  if (auto* panel = dynamic_cast<LCocoaPanelImpl*>(w)) panel->enabled = on;
}

// Paint controls of a view tree forget their views before the tree goes.
void DetachPaintControls(AKView* v) {
  if (!v) return;
  if (auto* paint = dynamic_cast<LCocoaPaintControlImpl*>(v)) {
    if (paint->pPaintControl) paint->pPaintControl->Detach();
  }
  if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(v)) {
    if (LPaintControl* control = LPaintControl::GetPaintControlForView(scroll)) control->Detach();
  }
  // Holds references to the subviews, so they stay alive while the recursion detaches their
  // controls.
  std::vector<AKRef<AKView>> subs = v->GetSubviews();
  // The pages of the tabs that are not shown are no subviews, yet they go with the window.
  if (auto* tabs = dynamic_cast<AKTabView*>(v)) {
    for (int i = 0; i < tabs->GetNumberOfTabViewItems(); ++i) {
      AKView* page = tabs->GetTabViewItemAtIndex(i)->GetView();
      // A page that has a superview is left out here, as it is reached through the view tree.
      if (page && !page->GetSuperview()) subs.emplace_back(page);
    }
  }
  for (AKRef<AKView>& sub : subs) DetachPaintControls(sub.Get());
}

// The window managers are released on a later pass of the loop: a delegate method that ends in
// the window's destruction is still running when its manager is let go.
void ReleaseManagerLater(LMacWindowManager* manager) {
  if (!manager) return;
  // Captures the bare pointer, so the caller must drop its own copy at once, as Destroy does by
  // clearing windowManager.
  LRunLoop::Post([manager] { delete manager; });
}

}  // namespace

// Menus of the application count modal levels: the main menu is off while one runs.
void DisableMainMenuForModal() { ++modalMenuDepth; }
void RestoreMainMenuAfterModal() {
  // A restore without a matching disable leaves the depth at 0 instead of going negative.
  if (modalMenuDepth > 0) --modalMenuDepth;
}
int GetModalMenuDepth() { return modalMenuDepth; }

void SetOpenHelpTopicFunction(LOpenHelpTopicFunction function) { openHelpTopic = function; }

void OpenHelpTopic(AKView* view, const char* topic) {
  if (openHelpTopic) openHelpTopic(view, topic);
}

// ---- base

LWindowBase::~LWindowBase() { DeleteChildItems(); }

// The window owns the item from here on. The link is stored in the item itself, so an item can be
// in one window's list at a time; the last one added is deleted first.
void LWindowBase::AddDeleteWithWindow(LWindowDeleteChildSafeListItemBase* item) {
  if (!item) return;
  item->next = deleteList;
  deleteList = item;
}

void LWindowBase::DeleteChildItems() {
  // The head is unlinked before it is deleted, so the list is whole while the item's destructor
  // runs. Destroy empties the list too, and the later call from the base destructor then finds
  // nothing.
  while (LWindowDeleteChildSafeListItemBase* item = deleteList) {
    deleteList = item->next;
    delete item;
  }
}

// ---- construction

LWindow::LWindow() {
  AKScreen* main = AKScreen::GetMainScreen();
  if (main) {
    // Starting metrics in device pixels until the window manager measures them: at scale 2 a
    // character counts as 16 by 34. A scale below 1 is taken as 1.
    double s = std::max(1.0, main->GetBackingScaleFactor());
    charWidthPixels = float(8.0 * s);
    charHeightPixels = float(17.0 * s);
  }
}

LWindow::~LWindow() {
  // A window deleted while its native window is still there must not leave that window and its
  // views pointing at freed memory.
  if (view || nsWindow) Destroy();
  bubbleTip.tipView.Reset();
}

// ---- views and validity

LWindow* GetLWindowForView(const AKView* view) {
  // The window pointer is stored on the view as an integer. Destroy stores 0 there, so a view that
  // outlives its window gives null.
  return reinterpret_cast<LWindow*>(LAssociatedData::GetData(view, &kLWindowKey));
}

bool ViewIsInSuperview(const AKView* view) {
  if (!view) return false;
  if (view->GetSuperview()) return true;
  AKWindow* w = view->GetWindow();
  // A content view counts as placed even with no superview, as long as its native window is open.
  return w && !w->IsClosed() && w->GetContentView() == view;
}

AKView* GetParentWindowView(const AKView* view) {
  if (!view) return nullptr;
  // The explicit link comes first because it can lead to a view in another native window, which a
  // walk up the superviews would not reach. Without a link, the nearest ancestor that has an
  // LWindow or can route commands is taken.
  if (auto* parent = dynamic_cast<AKView*>(LAssociatedData::GetDataDirect(view, &kLParentViewKey))) {
    return parent;
  }
  for (AKView* v = view->GetSuperview(); v; v = v->GetSuperview()) {
    if (GetLWindowForView(v)) return v;
    LCocoaControlKind* base = GetControlKind(v);
    if (base && base->CanRouteCommands()) return v;
  }
  return nullptr;
}

LWindow* LWindow::GetParentWindow() const {
  return reinterpret_cast<LWindow*>(LAssociatedData::GetData(view, &kLParentWindowKey));
}

void LWindow::AssociateView(LWindow* owner) {
  if (view) LAssociatedData::SetData(reinterpret_cast<uint64_t>(owner), view, &kLWindowKey);
}

// Turns false as soon as EndDialog sets closing, although the native window of a modal run is
// still there until its loop returns.
bool LWindow::IsValid() const { return view && ViewIsInSuperview(view) && !closing; }

bool LWindow::WaitForClose(int timeoutMs) {
  struct Context {
    const LWindow* window;
  } context{this};
  LRunLoop::RunUntil(
      [](void* c) {
        const LWindow* w = static_cast<Context*>(c)->window;
        return !w->view || !ViewIsInSuperview(w->view) || w->closing;
      },
      &context, uint32_t(std::max(0, timeoutMs)));
  // True means the time ran out with the window still open, false that it has closed. A negative
  // timeout is treated as 0.
  return IsValid();
}

// ---- commands

bool LWindow::SendCommand(int command) {
  // Found through the view and not taken from this, so once the association is cleared the command
  // is dropped and the call returns false.
  LWindow* target = GetLWindowForView(view);
  if (!target) return false;
  SendCommandToWindow(command, 0, target);
  return true;
}

bool LWindow::SendCommandToParent(int command) {
  AKView* parentView = GetParentWindowView(view);
  // The parent view may be a control that routes commands but has no LWindow of its own; nothing
  // is sent then and the result is false.
  LWindow* target = GetLWindowForView(parentView);
  if (!target) return false;
  SendCommandToWindow(command, 0, target);
  return true;
}

bool LWindow::PostCommand(int command) {
  LWindow* target = GetLWindowForView(view);
  if (!target) return false;
  PostCommandToWindow(command, 0, target);
  return true;
}

bool LWindow::PostCommandToParent(int command) {
  AKView* parentView = GetParentWindowView(view);
  LWindow* target = GetLWindowForView(parentView);
  if (!target) return false;
  PostCommandToWindow(command, 0, target);
  return true;
}

void LWindow::OnCommand(int command, int) {
  switch (command) {
    case kCommandOK:
      // Focus is taken away before OnOK runs, so whatever a control does on losing focus comes
      // before the dialog's own check.
      if (nsWindow) nsWindow->MakeFirstResponder(nullptr);
      if (OnOK()) EndDialog(kCommandOK);
      break;
    case kCommandCancel:
      if (OnCancel()) EndDialog(kCommandCancel);
      break;
    // Returns directly, so a help request does not lead to UpdateControls like the other commands.
    case kCommandHelp: OnHelp(); return;
    case kCommandWindowReady: OnWindowReady(); break;
    case kCommandToggleToolbar:
      if (AKWindow* w = view ? view->GetWindow() : nullptr) {
        // A visible toolbar gets height 0. One being shown gets its previous height, but at least
        // 1, so a stored height of 0 cannot keep it hidden.
        w->SetToolbar(w->IsToolbarVisible() ? 0 : std::max(1.0, w->GetToolbarHeight()),
                      !w->IsToolbarVisible());
      }
      break;
    default: break;
  }
  // EndDialog above may have destroyed the window or marked it as closing. Destroy sets closing
  // back to false, so the view has to be tested as well.
  if (view && ViewIsInSuperview(view) && !closing && IsVisible()) UpdateControls();
}

void LWindow::OnHelp() { OpenHelpTopic(view, "index"); }

// ---- native window creation

bool LWindow::CreateNativeWindow(int width, int height, uint64_t styleMask, bool panel,
                                 AKView* parentView) {
  AKScreen* screen = parentView && parentView->GetWindow() ? parentView->GetWindow()->GetScreen()
                                                           : nullptr;
  if (!screen) screen = AKScreen::GetMainScreen();
  double scale = screen ? screen->GetBackingScaleFactor() : 1.0;
  if (!(scale > 0)) scale = 1.0;
  // The sizes come in device pixels and the native window takes points: 600 wide at scale 2
  // becomes 300. Zero or negative sizes become one pixel.
  double w = (width > 0 ? width : 1) / scale;
  double h = (height > 0 ? height : 1) / scale;
  AKRect rect(0, 0, w, h);
  if (screen) {
    // Centres the window in the visible frame. In a frame of 1440 by 900 at the origin, a window
    // of 300 by 200 starts at 570, 350; the result is then aligned to device pixels.
    const AKRect& v = screen->GetVisibleFrame();
    rect = screen->BackingAlignedRect(
        AKRect(v.MinX() + v.Width() / 2 - w / 2, v.MinY() + v.Height() / 2 - h / 2, w, h),
        kAKAlignAllEdgesNearest);
  }
  // Dark needs both the program's theme and this window's own flag, which DisableDarkTheme clears
  // for good.
  const bool dark = IsDarkThemeEnabled() && darkTheme;
  if (dark) styleMask |= kAKWindowStyleTexturedBackground;
  isPanel = panel;
  AKRef<AKWindow> native;
  if (panel)
    native = AKMake<LCocoaPanelImpl>(rect, styleMask);
  else
    native = AKMake<LCocoaWindowImpl>(rect, styleMask);
  nsWindow = native;
  // Owned through a bare pointer; Destroy closes the window through it and has it deleted on a
  // later pass of the loop.
  windowManager = new LMacWindowManager(native.Get(), this);
  native->SetDelegate(windowManager);
  native->SetReleasedWhenClosed(true);
  auto content = AKMake<LCocoaWindowContentView>(AKRect(0, 0, rect.Width(), rect.Height()), this);
  native->SetContentView(content.Get());
  // The window may join another window's full-screen space but does not become a full-screen
  // window itself.
  native->SetCollectionBehavior((native->GetCollectionBehavior() &
                                 ~uint64_t(kAKWindowCollectionBehaviorFullScreenPrimary)) |
                                kAKWindowCollectionBehaviorFullScreenAuxiliary);
  SetWindowHandle(this, content.Get());
  LAssociatedData::SetData(reinterpret_cast<uint64_t>(this), content.Get(), &kLWindowKey);
  isTopLevel = true;
  // Lets GetParentWindowView reach the parent from this separate window. A later SetParent
  // overwrites the link, also with null.
  LAssociatedData::SetDataDirect(parentView, content.Get(), &kLParentViewKey);
  if (dark) {
    native->SetBackgroundColor(75 / 255.0, 75 / 255.0, 75 / 255.0);
    content->hasDarkBackground = true;
    EnableViewDarkTheme(content.Get(), true);
  }
  // The manager measured the character metrics before the window had its screen settled.
  windowManager->UpdateCharacterSize();
  return true;
}

bool LWindow::CreateDialogWindow(int width, int height, AKView* parentView) {
  return CreateNativeWindow(width, height, kAKWindowStyleTitled | kAKWindowStyleClosable, false,
                            parentView);
}

bool LWindow::CreateSizableWindow(int width, int height, AKView* parentView) {
  return CreateNativeWindow(width, height,
                            kAKWindowStyleTitled | kAKWindowStyleClosable |
                                kAKWindowStyleResizable | kAKWindowStyleMiniaturizable,
                            false, parentView);
}

bool LWindow::CreateDialogPanel(int width, int height, AKView* parentView) {
  return CreateNativeWindow(width, height, kAKWindowStyleTitled | kAKWindowStyleClosable, true,
                            parentView);
}

bool LWindow::CreateBorderlessWindow(int width, int height, bool panel, AKView* parentView) {
  return CreateNativeWindow(width, height, kAKWindowStyleBorderless, panel, parentView);
}

// Returns the inner content view even when a scroll view is put around it. The parent must already
// have its view, otherwise null is returned and nothing is created.
AKView* LWindow::CreateChildView(LWindow* parent, bool hScroller, bool vScroller) {
  if (!parent || !parent->view) return nullptr;
  AKRef<LCocoaWindowContentView> content;
  const bool dark = IsDarkThemeEnabled() && parent->darkTheme && darkTheme;
  if (!hScroller && !vScroller) {
    content = AKMake<LCocoaWindowContentView>(AKRect(), this);
    parent->view->AddSubview(content.Get());
  } else {
    // The tag -1 marks a scroll view made here; Destroy looks for it to remove the scroll view
    // together with the content.
    auto scroll = AKMake<LCustomCocoaScrollView>(AKRect(), -1);
    scroll->SetHasHorizontalScroller(hScroller);
    scroll->SetHasVerticalScroller(vScroller);
    AKSize size = scroll->GetContentSize();
    content = AKMake<LCocoaWindowContentView>(AKRect(0, 0, size.width, size.height), this);
    scroll->SetSubView(content.Get());
    scroll->GetContentView()->SetCopiesOnScroll(false);
    parent->view->AddSubview(scroll.Get());
    if (dark) scroll->EnableDarkTheme(true);
  }
  if (dark) {
    content->hasDarkBackground = true;
    EnableViewDarkTheme(content.Get(), true);
  } else {
    // Clears this window's own flag when the child is built light, so that UsesDarkTheme agrees
    // with what is drawn.
    DisableDarkTheme();
  }
  return content.Get();
}

// ---- ready sequence, modal and modeless runs

void LWindow::InitAndShow(int placement, bool show) {
  // OnInitDialog can place the window itself. A non-zero mode afterwards means that has happened,
  // and the placement argument is ignored; otherwise 2 centres on the screen, 1 on the parent, and
  // other values leave the window where it is.
  placementMode = 0;
  if (nsWindow) {
    nsWindow->SetCollectionBehavior(nsWindow->GetCollectionBehavior() |
                                    kAKWindowCollectionBehaviorMoveToActiveSpace |
                                    kAKWindowCollectionBehaviorManaged);
  }
  OnInitDialog();
  PostCommand(kCommandWindowReady);
  if (placementMode == 0) {
    if (placement == 2)
      CenterOnScreen();
    else if (placement == 1)
      CenterOnParent();
  }
  UpdateControls();
  // Set after the first UpdateControls and before the relayout; Destroy clears it again.
  ready = true;
  if (windowManager && isTopLevel) windowManager->RelayoutControls();
  if (!IsVisible()) ShowWindow(show);
}

// Shows the window, blocks in a nested loop until EndDialog stops it, then destroys the window.
// True is returned for kCommandOK alone; any other result, or a loop that never ran, gives false.
bool LWindow::RunModalLoop(LWindow* parent, int placement) {
  SetParent(parent);
  // A reference of its own, because a handler may call Destroy, which resets nsWindow while this
  // method still needs the native window.
  AKRef<AKWindow> native = nsWindow;
  if (native) native->SetLevel(AKWindowLevelForKey(kAKModalPanelWindowLevelKey));
  InitAndShow(placement, true);
  if (parent && parent->nsWindow && native) {
    if (!parent->IsWindowEnabled() || !parent->IsVisible()) parent->ShowWindow(true);
    parent->nsWindow->AddChildWindow(native.Get(), kAKWindowAbove);
  }
  if (windowManager) windowManager->closeWindowByEsc = true;
  int result = kCommandCancel;
  // OnInitDialog may already have ended the dialog. With no modal run yet, EndDialog destroys at
  // once and closing is false again, so the native window's closed state is checked too; the
  // result then stays kCommandCancel.
  if (!closing && native && !native->IsClosed()) {
    modalRunning = true;
    DisableMainMenuForModal();
    result = AKApplication::GetShared()->RunModalForWindow(native.Get());
    RestoreMainMenuAfterModal();
    modalRunning = false;
  }
  // Unlinked from whatever window is the parent now, before Destroy closes it.
  if (native && native->GetParentWindow()) native->GetParentWindow()->RemoveChildWindow(native.Get());
  Destroy();
  return result == kCommandOK;
}

bool LWindow::ShowModeless(LWindow* parent, int placement, bool show) {
  SetParent(parent);
  if (auto* panel = dynamic_cast<LCocoaPanelImpl*>(nsWindow.Get())) {
    panel->SetFloating(true);
    panel->SetHidesOnDeactivate(false);
  }
  InitAndShow(placement, show);
  if (parent && parent->nsWindow && nsWindow) {
    AKWindow* p = parent->nsWindow.Get();
    // Attached as a child when the parent sits at the modal level, where a window of a lower level
    // would end up behind it, or when the parent is not the main window. Beside an ordinary main
    // window it stays independent.
    if (p->GetLevel() == AKWindowLevelForKey(kAKModalPanelWindowLevelKey) ||
        AKApplication::GetShared()->GetMainWindow() != p) {
      p->AddChildWindow(nsWindow.Get(), kAKWindowAbove);
    }
  }
  if (windowManager) windowManager->closeWindowByEsc = true;
  return !closing;
}

void LWindow::SetNormalLevel() {
  if (!nsWindow) return;
  nsWindow->SetLevel(AKWindowLevelForKey(kAKNormalWindowLevelKey));
  nsWindow->SetHidesOnDeactivate(false);
}

void LWindow::SetModalPanelLevel() {
  if (nsWindow) nsWindow->SetLevel(AKWindowLevelForKey(kAKModalPanelWindowLevelKey));
}

void LWindow::EndDialog(int result) {
  // Set first, so that IsValid already fails while a modal loop unwinds.
  closing = true;
  // A window living in another window's view has no loop of its own, so ending it ends the modal
  // run of its top-level window, with this result.
  LWindow* runner = isTopLevel ? this : GetTopLevelWindow();
  if (!runner || !runner->modalRunning) {
    Destroy();
    return;
  }
  // The loop run for that window ends (nested loops above it end first); the runner destroys
  // the window when its loop has returned.
  if (runner->nsWindow) AKApplication::GetShared()->StopModalForWindow(runner->nsWindow.Get(), result);
  runner->modalRunning = false;
  modalRunning = false;
}

// Tears down in a fixed order: focus and mouse capture go first, then OnDestroy and the
// notification run while the view is still in place, then paint controls and associations are cut,
// and last the native window closes or the view leaves its host. A repeated call finds no view and
// no native window and skips those steps.
void LWindow::Destroy() {
  ready = false;
  // These references keep the view and the native window alive to the end of the method, after the
  // members are cleared.
  AKRef<LCocoaWindowContentView> content(view);
  AKRef<AKWindow> native = nsWindow;
  LWindow* parent = nullptr;
  if (content) {
    if (native) native->MakeFirstResponder(nullptr);
    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::Shared();
    // Capture held by another view's handler is left alone.
    if (capture.GetCapture() && capture.GetCapture() == content->GetMouseHandler()) {
      capture.ReleaseCapture();
    }
    OnDestroy();
    AKNotificationCenter::GetDefault().Post(kLMacWindowDestroyNotification, content.Get());
    DetachPaintControls(content.Get());
    if (auto* panel = dynamic_cast<LCocoaPanelImpl*>(native.Get())) {
      auto* parentPanel = dynamic_cast<LCocoaPanelImpl*>(panel->GetParentWindow());
      // Key status returns to the parent panel, except from a panel that closes itself on losing
      // focus.
      if (parentPanel && !panel->bAutoCloseOnFocusLost) parentPanel->MakeKeyWindow();
    }
    // Read before SetParent(nullptr) below cuts the link; it is needed at the end to enable the
    // parent again.
    parent = GetParentWindow();
  }
  DeleteChildItems();
  // Cleared after OnDestroy and the notification, whose receivers can still look up the window
  // from its view.
  if (content) LAssociatedData::SetData(0, content.Get(), &kLWindowKey);
  SetParent(nullptr);
  bubbleTip.controlView = nullptr;
  if (bubbleTip.tipView) {
    bubbleTip.tipView->Hide();
    bubbleTip.tipView->SetParentWindow(nullptr);
  }
  if (isTopLevel && windowManager) {
    windowManager->CloseWindow();
    ReleaseManagerLater(windowManager);
  } else if (content) {
    // A window that lives in another window's view only leaves that view.
    AKView* target = content.Get();
    auto* host = dynamic_cast<LCustomCocoaScrollView*>(content->GetEnclosingScrollView());
    // The scroll view is removed in place of the content if CreateChildView made it (tag -1) and
    // this content is its document. Any other enclosing scroll view stays, and only the content
    // leaves it.
    if (host && host->GetDocumentView() == content.Get() && host->GetTag() == -1) target = host;
    target->RemoveFromSuperview();
  }
  SetWindowHandle(this, nullptr);
  windowManager = nullptr;
  nsWindow.Reset();
  titleLabel = nullptr;
  closing = false;
  if (parent && parent->IsValid() && parent->nsWindow) SetNativeEnabled(parent->nsWindow.Get(), true);
}

// Stores two links: the LWindow for GetParentWindow and its view for GetParentWindowView. They
// hang on this window's view, so a call before the view exists has no effect; null clears both.
void LWindow::SetParent(LWindow* parent) {
  if (!view) return;
  LAssociatedData::SetData(reinterpret_cast<uint64_t>(parent), view, &kLParentWindowKey);
  LAssociatedData::SetDataDirect(parent ? parent->view : nullptr, view, &kLParentViewKey);
}

// ---- visibility and enabling

AKView* LWindow::ScrollTarget() const {
  // With scrollers the outer scroll view is what must be hidden or redrawn; hiding just the
  // content would leave the scrollers standing.
  if (hasHScroller || hasVScroller) {
    if (scrollView && scrollView->scrollView) return scrollView->scrollView.Get();
  }
  return view;
}

void LWindow::ShowWindow(bool show) {
  if (!isTopLevel && scrollView) {
    AKView* target = ScrollTarget();
    if (!target) return;
    bool wasHidden = target->IsHidden();
    target->SetHidden(!show);
    // The whole tree is marked for drawing when it comes out of hiding; a view that was already
    // shown just gets itself marked.
    if (show && wasHidden) RedisplayViewTree(view);
    if (show) target->SetNeedsDisplay(true);
    return;
  }
  if (!nsWindow) return;
  if (show) {
    if (windowManager)
      windowManager->ShowWindow();
    else
      nsWindow->MakeKeyAndOrderFront();
    return;
  }
  // In the middle of a full-screen change the hiding is left to the manager, to be done on
  // leaving. A window settled in full screen leaves that mode first and is then ordered out.
  if (windowManager && windowManager->IsWindowTogglingFullScreen()) {
    windowManager->HideWindowOnExitingFullScreen();
  } else if (nsWindow->IsFullScreen()) {
    nsWindow->ToggleFullScreen();
    nsWindow->OrderOut();
  } else {
    nsWindow->OrderOut();
  }
}

bool LWindow::IsVisible() const {
  if (!isTopLevel && scrollView) {
    if (hasHScroller || hasVScroller) {
      AKView* target = scrollView->scrollView.Get();
      return target && ViewIsInSuperview(target) && !target->IsHiddenOrHasHiddenAncestor();
    }
    return view && ViewIsInSuperview(view) && !view->IsHiddenOrHasHiddenAncestor();
  }
  // Without a native window of its own, the window holding the view answers.
  AKWindow* w = nsWindow ? nsWindow.Get() : (view ? view->GetWindow() : nullptr);
  return w && w->IsVisible();
}

bool LWindow::IsWindowEnabled() const {
  if (!isTopLevel && scrollView) {
    AKView* target = ScrollTarget();
    return !target || !target->RespondsToEnabled() || target->IsEnabled();
  }
  if (!nsWindow || !NativeEnabled(nsWindow.Get())) return false;
  // While the application is active, only the key window counts as enabled, so RunModalLoop shows
  // a parent that is not key again. While it is inactive, a window counts as enabled if it has no
  // child windows.
  if (AKApplication::GetShared()->IsActive()) return nsWindow->IsKeyWindow();
  return nsWindow->GetChildWindows().empty();
}

void SetViewWindowEnabled(AKView* view, bool enabled) {
  if (view && view->GetWindow()) SetNativeEnabled(view->GetWindow(), enabled);
}

// A null view, or one without an enabled state, counts as enabled.
bool IsViewEnabled(const AKView* view) {
  return !view || !view->RespondsToEnabled() || view->IsEnabled();
}

void LWindow::SetClosable(bool closable) {
  if (!nsWindow) return;
  uint64_t style = nsWindow->GetStyleMask();
  nsWindow->SetStyleMask(closable ? style | kAKWindowStyleClosable
                                  : style & ~uint64_t(kAKWindowStyleClosable));
}

bool LWindow::IsFullScreen() const { return windowManager && windowManager->IsWindowInFullScreen(); }

bool LWindow::HasMouseCapture() const {
  LMouseHandler* held = LCocoaMouseCaptureImpl::Shared().GetCapture();
  return held && view && held == view->GetMouseHandler();
}

bool IsViewWindowVisible(const AKView* view) {
  // Asks by way of the native window's content view, so any view inside it will do. A native
  // window without an LWindow gives false.
  LWindow* w = view && view->GetWindow() ? GetLWindowForView(view->GetWindow()->GetContentView())
                                         : nullptr;
  return w && w->IsVisible();
}

bool IsViewInVisibleHierarchy(const AKView* view) {
  return ViewIsInSuperview(view) && !view->IsHiddenOrHasHiddenAncestor();
}

bool IsViewShownOnScreen(AKView* view) {
  if (!view) return false;
  AKWindow* w = view->GetWindow();
  if (LWindow* owner = w ? GetLWindowForView(w->GetContentView()) : nullptr) {
    if (owner->nsWindow && owner->nsWindow->IsMiniaturized()) return false;
  }
  if (w && w->GetContentView() == view) {
    // The address serves as the key, so it must be static to be the same on each call.
    static const char kSeenVisibleKey = 0;
    if (w->GetOcclusionState() & kAKWindowOcclusionStateVisible) {
      view->SetAssociatedValue(&kSeenVisibleKey, 1);
      return true;
    }
    // Until the content view has been seen visible once, it is reported as shown even if the
    // desktop says it is covered. After that, a covered window gives false.
    return view->GetAssociatedValue(&kSeenVisibleKey) == 0;
  }
  return IsViewWindowVisible(view);
}

void LWindow::HideBubbleTip() {
  if (!IsValid() || !bubbleTip.tipView) return;
  bubbleTip.controlView = nullptr;
  bubbleTip.tipView->Hide();
}

void LWindow::HandleAppWillHide() {
  HideBubbleTip();
  OnHide();
}

// ---- title and dark theme

void LWindow::SetTitle(const char* text) {
  // Without a title bar the stored title stays unchanged too.
  if (!nsWindow || !nsWindow->HasTitleBar()) return;
  // The desktop draws the title bar, dark or not: the title always goes to the native window.
  title = text ? text : "";
  nsWindow->SetTitle(title);
}

void GetViewWindowTitle(const AKView* view, char* buffer, uint64_t size) {
  if (!buffer || size == 0) return;
  // Ended here already, so the early return below leaves an empty string.
  buffer[0] = 0;
  AKWindow* w = view ? view->GetWindow() : nullptr;
  if (!w || !w->HasTitleBar() || !GetLWindowForView(view)) return;
  const std::string& t = w->GetTitle();
  // Room is kept for the closing zero. With size 2 and a title starting with a two-byte character,
  // n starts at 1, lands on the second byte and steps back to 0, so the result is empty.
  size_t n = std::min<size_t>(t.size(), size - 1);
  // Never a partial UTF-8 character at the cut.
  while (n > 0 && n < t.size() && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
  t.copy(buffer, n);
  buffer[n] = 0;
}

bool LWindow::UsesDarkTheme() const { return IsDarkThemeEnabled() && darkTheme; }

void LWindow::DisableDarkTheme() {
  // Also ends the climb to the top-level window below: the flag is cleared before that call, so a
  // window already light returns at once.
  if (!darkTheme) return;
  if (isTopLevel && nsWindow) nsWindow->SetBackgroundColor(0.925, 0.925, 0.925);
  if (view) view->hasDarkBackground = false;
  darkTheme = false;
  // Every view of the tree draws light from now on.
  std::vector<AKView*> stack;
  if (view) stack.push_back(view);
  while (!stack.empty()) {
    AKView* v = stack.back();
    stack.pop_back();
    EnableViewDarkTheme(v, false);
    for (const AKRef<AKView>& sub : v->GetSubviews()) stack.push_back(sub.Get());
  }
  LWindow* top = GetTopLevelWindow();
  // One light child turns the whole native window light, because the top-level window repeats the
  // walk over its own tree.
  if (top && top != this) top->DisableDarkTheme();
}

void LWindow::Redraw() {
  if (!isTopLevel && scrollView) {
    if (AKView* target = ScrollTarget()) target->SetNeedsDisplay(true);
    return;
  }
  // During a full-screen change the redraw is handed to the manager, to be done on leaving that
  // mode.
  if (windowManager && windowManager->IsWindowTogglingFullScreen()) {
    windowManager->RedrawWindowOnExitingFullScreen();
    return;
  }
  if (view) view->SetNeedsDisplay(true);
}

// For a window inside another's view this gives the hosting window, for a top-level window itself,
// and null while the view is in no native window.
LWindow* LWindow::GetTopLevelWindow() const {
  if (!view) return nullptr;
  AKWindow* w = view->GetWindow();
  return w ? GetLWindowForView(w->GetContentView()) : nullptr;
}

void RedisplayViewTree(AKView* view) {
  if (!view) return;
  view->SetNeedsDisplay(true);
  std::vector<AKRef<AKView>> subs = view->GetSubviews();
  for (AKRef<AKView>& sub : subs) RedisplayViewTree(sub.Get());
}

void BringViewWindowToFront(AKView* view) {
  AKWindow* w = view ? view->GetWindow() : nullptr;
  if (!w) return;
  if (auto* panel = dynamic_cast<LCocoaPanelImpl*>(w)) {
    // A topmost panel loses that state for good here, while other panels keep their level. Windows
    // that are not panels are set back to the normal level, which also undoes SetModalPanelLevel.
    if (panel->isTopMost) {
      panel->SetLevel(AKWindowLevelForKey(kAKNormalWindowLevelKey));
      panel->isTopMost = false;
    }
  } else if (!w->IsPanel()) {
    w->SetLevel(AKWindowLevelForKey(kAKNormalWindowLevelKey));
  }
  w->MakeKeyAndOrderFront();
}
