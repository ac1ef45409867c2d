// Windows and panels. A window's frame is in screen points (bottom-left origin) and includes the
// title bar (and the toolbar); the content view fills the rest. The window's base coordinate
// system has its origin at the bottom left of the content area and y upwards; the host draws the
// client area (toolbar and content) and delivers its events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKGeometry.h"
#include "platform/appkit/AKResponder.h"
#include "platform/appkit/AKView.h"

typedef struct _cairo cairo_t;
class AKScreen;
class AKWindowPeer;
class AKCursor;
class AKTextView;

enum : uint64_t {
  kAKWindowStyleBorderless = 0,
  kAKWindowStyleTitled = 1u << 0,
  kAKWindowStyleClosable = 1u << 1,
  kAKWindowStyleMiniaturizable = 1u << 2,
  kAKWindowStyleResizable = 1u << 3,
  kAKWindowStyleTexturedBackground = 1u << 8,
  kAKWindowStyleUtility = 1u << 4,
  kAKWindowStyleNonactivatingPanel = 1u << 7,
  kAKWindowStyleFullScreen = 1u << 14,
  kAKWindowStyleFullSizeContentView = 1u << 15,
};

// Window level keys and the levels they give, as the platform numbers them.
enum AKWindowLevelKey : int {
  kAKBaseWindowLevelKey = 0,
  kAKNormalWindowLevelKey = 4,
  kAKFloatingWindowLevelKey = 5,
  kAKTornOffMenuWindowLevelKey = 6,
  kAKDockWindowLevelKey = 7,
  kAKMainMenuWindowLevelKey = 8,
  kAKStatusWindowLevelKey = 9,
  kAKModalPanelWindowLevelKey = 10,
  kAKPopUpMenuWindowLevelKey = 11,
  kAKDraggingWindowLevelKey = 12,
  kAKScreenSaverWindowLevelKey = 13,
  kAKOverlayWindowLevelKey = 15,
  kAKHelpWindowLevelKey = 16,
  kAKUtilityWindowLevelKey = 17,
};
int AKWindowLevelForKey(int key);

enum : uint64_t {
  kAKWindowCollectionBehaviorManaged = 1u << 2,
  kAKWindowCollectionBehaviorMoveToActiveSpace = 1u << 1,
  kAKWindowCollectionBehaviorFullScreenPrimary = 1u << 7,
  kAKWindowCollectionBehaviorFullScreenAuxiliary = 1u << 8,
};

enum : uint64_t { kAKWindowOcclusionStateVisible = 1u << 1 };

// The height the title bar adds to a titled window's frame, in points.
constexpr double kAKTitleBarHeight = 28.0;

class AKWindow;

// What a window tells and asks its delegate. Defaults answer as a window without delegate.
class AKWindowDelegate {
 public:
  virtual ~AKWindowDelegate() = default;
  virtual bool WindowShouldClose(AKWindow*) { return true; }
  virtual void WindowWillClose(AKWindow*) {}
  virtual void WindowDidBecomeKey(AKWindow*) {}
  virtual void WindowDidResignKey(AKWindow*) {}
  virtual void WindowDidBecomeMain(AKWindow*) {}
  virtual void WindowDidResignMain(AKWindow*) {}
  virtual AKSize WindowWillResize(AKWindow*, AKSize proposed) { return proposed; }
  virtual void WindowDidResize(AKWindow*) {}
  virtual void WindowDidMove(AKWindow*) {}
  virtual void WindowWillMiniaturize(AKWindow*) {}
  virtual void WindowDidMiniaturize(AKWindow*) {}
  virtual void WindowDidDeminiaturize(AKWindow*) {}
  virtual bool WindowShouldZoom(AKWindow*, const AKRect& /*newFrame*/) { return true; }
  virtual void WindowDidChangeBackingProperties(AKWindow*, double /*oldScale*/) {}
  virtual void WindowDidChangeOcclusionState(AKWindow*) {}
  virtual void WindowWillEnterFullScreen(AKWindow*) {}
  virtual void WindowDidEnterFullScreen(AKWindow*) {}
  virtual void WindowWillExitFullScreen(AKWindow*) {}
  virtual void WindowDidExitFullScreen(AKWindow*) {}
  // The cancel action (Escape) reached the end of the responder chain.
  virtual void Cancel(AKWindow*) {}
  // A key down nobody in the responder chain took.
  virtual bool WindowKeyDown(AKWindow*, AKEvent*) { return false; }
  // The field editor for a client (a text field that starts editing); null: the window's own.
  virtual AKTextView* WindowWillReturnFieldEditor(AKWindow*, AKObject* /*client*/) { return nullptr; }
};

class AKWindow : public AKResponder {
 public:
  AKWindow(const AKRect& contentRect, uint64_t styleMask);
  ~AKWindow() override;

  // ---- frame and style
  static AKRect FrameRectForContentRect(const AKRect& content, uint64_t styleMask);
  static AKRect ContentRectForFrameRect(const AKRect& frame, uint64_t styleMask);
  AKRect ContentRectForFrameRect(const AKRect& frame) const {
    return ContentRectForFrameRect(frame, styleMask_);
  }
  const AKRect& GetFrame() const { return frame_; }
  void SetFrame(const AKRect& frame, bool display, bool animate = false);
  void SetFrameOrigin(const AKPoint& origin);
  void SetContentSize(const AKSize& size);
  // The content area (the client area less the toolbar) in screen points.
  AKRect GetContentRectOnScreen() const;
  void Center();
  uint64_t GetStyleMask() const { return styleMask_; }
  void SetStyleMask(uint64_t mask);
  bool HasTitleBar() const { return styleMask_ & kAKWindowStyleTitled; }
  // The least content size the user can resize the window to; the host is told.
  AKSize GetMinSize() const { return minSize_; }
  void SetMinSize(const AKSize& size);
  // The frame inside the screen's visible area: a resizable window takes at most the area; one
  // still larger keeps its top left corner (the title bar) inside.
  AKRect ConstrainFrameRect(const AKRect& frame, AKScreen* screen) const;

  // ---- content
  AKView* GetContentView() const { return contentView_.Get(); }
  void SetContentView(AKView* view);
  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& title);
  // A message box tells assistive tools that it is an alert, and its message and detail.
  void SetAlertText(const std::string& message, const std::string& detail) {
    isAlert_ = true;
    alertMessage_ = message;
    alertDetail_ = detail;
  }
  bool IsAlert() const { return isAlert_; }
  const std::string& GetAlertMessage() const { return alertMessage_; }
  const std::string& GetAlertDetail() const { return alertDetail_; }
  // A toolbar strip between the title bar and the content view (points); 0 hides it.
  double GetToolbarHeight() const { return toolbarVisible_ ? toolbarHeight_ : 0; }
  void SetToolbar(double height, bool visible);
  // The view shown in the toolbar strip (a toolbar's item strip); null: none.
  void SetToolbarView(AKView* view);
  AKView* GetToolbarView() const { return toolbarView_.Get(); }
  bool IsToolbarVisible() const { return toolbarVisible_ && toolbarHeight_ > 0; }

  // ---- delegate, level, behaviour
  AKWindowDelegate* GetDelegate() const { return delegate_; }
  void SetDelegate(AKWindowDelegate* delegate) { delegate_ = delegate; }  // not retained
  int GetLevel() const { return level_; }
  void SetLevel(int level);
  uint64_t GetCollectionBehavior() const { return collectionBehavior_; }
  void SetCollectionBehavior(uint64_t b) { collectionBehavior_ = b; }
  void SetReleasedWhenClosed(bool on) { releasedWhenClosed_ = on; }
  void SetHidesOnDeactivate(bool on) { hidesOnDeactivate_ = on; }
  virtual bool IsOpaque() const { return true; }
  // Background colour (components 0...1) painted behind the content view.
  void SetBackgroundColor(double r, double g, double b, double a = 1.0);
  const double* GetBackgroundColor() const { return background_; }
  uint64_t GetOcclusionState() const;

  // ---- ordering and key state
  void OrderFront();
  void OrderOut();
  void MakeKeyAndOrderFront();
  void OrderWindow(AKWindowOrderingMode place, int64_t relativeTo);
  bool IsVisible() const { return visible_; }
  bool IsKeyWindow() const;
  void MakeKeyWindow();
  virtual bool CanBecomeKeyWindow() const { return HasTitleBar() || (styleMask_ & kAKWindowStyleResizable); }
  virtual bool CanBecomeMainWindow() const { return CanBecomeKeyWindow() && !IsPanel(); }
  virtual bool IsPanel() const { return false; }
  // A panel keeps working while another window is modal when it answers true.
  virtual bool WorksWhenModal() const { return false; }
  // Asks the delegate; closes when it agrees.
  void PerformClose();
  void Close();
  bool IsClosed() const { return closed_; }

  // ---- child windows
  void AddChildWindow(AKWindow* child, AKWindowOrderingMode place);
  void RemoveChildWindow(AKWindow* child);
  const std::vector<AKRef<AKWindow>>& GetChildWindows() const { return children_; }
  AKWindow* GetParentWindow() const { return parent_; }

  // ---- zoom, miniaturise, full screen
  void Zoom();
  bool IsZoomed() const;
  void Miniaturize();
  void Deminiaturize();
  bool IsMiniaturized() const { return miniaturized_; }
  void ToggleFullScreen();
  bool IsFullScreen() const { return styleMask_ & kAKWindowStyleFullScreen; }

  // ---- screens and conversion
  // The screen that holds the largest part of the frame; null when none does.
  AKScreen* GetScreen() const;
  double GetBackingScaleFactor() const;
  AKRect ConvertRectToScreen(const AKRect& r) const;
  AKRect ConvertRectFromScreen(const AKRect& r) const;
  AKPoint ConvertPointToScreen(const AKPoint& p) const;
  AKPoint ConvertPointFromScreen(const AKPoint& p) const;
  AKRect ConvertRectToBacking(const AKRect& r) const { return r.Scaled(GetBackingScaleFactor()); }
  AKRect BackingAlignedRect(const AKRect& r, unsigned long long options) const {
    return AKBackingAlignedRect(r, GetBackingScaleFactor(), options);
  }
  // The pointer in the window's base coordinates.
  AKPoint GetMouseLocationOutsideOfEventStream() const;

  // ---- responders and events
  AKResponder* GetFirstResponder() const { return firstResponder_; }
  // A responder that hands the focus on while becoming first responder (a text field giving it to
  // its field editor) leaves the one it handed to.
  bool MakeFirstResponder(AKResponder* responder);
  // The field editor for a client: the delegate's, or the window's own made on first use.
  AKTextView* GetFieldEditor(bool create, AKObject* client);
  // Ends the editing of a client's field editor even when the client would refuse.
  void EndEditingFor(AKObject* client);
  // Moves the focus to the next or previous view that can become the key view, in the order of
  // the view tree (wrapping round).
  void SelectKeyViewFollowingView(AKView* view);
  void SelectKeyViewPrecedingView(AKView* view);
  // The views Tab visits (toolbar strip and content), in reading order: rows from top to bottom,
  // each from left to right. A list's own rows and cells are not among them.
  std::vector<AKView*> GetKeyViewLoop() const;
  // The focus ring shows once the keyboard moved the focus, until the next click.
  bool IsFocusRingVisible() const { return focusRingVisible_; }
  void SetFocusRingVisible(bool on);
  virtual void SendEvent(AKEvent* event);
  void KeyDown(AKEvent* e) override;
  bool PerformKeyEquivalent(AKEvent* e) override;
  // Tracking areas and hit tests use the visible view tree.
  void UpdateTrackingAreasAt(AKEvent* event);
  void InvalidateCursorRectsForView(AKView*) { cursorRectsValid_ = false; }
  void CancelOperation();
  void SetEnabledForInput(bool on) { inputEnabled_ = on; }

  // ---- drawing
  // Marks a rectangle of the client area (points, top-left origin) for redraw.
  void InvalidateClientRect(const AKRect& rect);
  void DisplayIfNeeded();
  void Display();
  // Draws the client area into a cairo context whose user space is the client area in points
  // with a top-left origin, limited to dirty (same space). Hosts call it.
  void DrawClientArea(cairo_t* cr, const AKRect& dirty);
  // The rectangle drawn on the next pass (client points, top-left origin), and forgetting it.
  AKRect TakeDirtyRect();
  // Client-area height in points (content plus toolbar).
  double GetClientHeight() const;

  // ---- host side
  AKWindowPeer* GetPeer() const { return peer_.get(); }
  // The host reports: the client area moved or changed size on screen (window manager).
  void HostDidMoveOrResize(const AKRect& clientRectOnScreen);
  void HostDidChangeBackingScale(double oldScale);
  void HostDidChangeKey(bool key);
  // The desktop counts the window as its active one (drawn without the backdrop look). Until a
  // host reports it, the key window is the active one.
  void HostDidChangeActive(bool active);
  bool IsActiveOnDesktop() const;
  // Whether the theme draws the window in its backdrop (inactive) look now: a window that never
  // takes the keyboard (a panel, a pop-up) shows the state of the window it belongs to.
  bool DrawsInBackdrop() const;
  // The window whose focus state this one shows (itself, for a window that takes the keyboard).
  const AKWindow* FocusOwner() const;
  // The look it was last drawn in no longer matches its focus state.
  bool FocusLookIsStale() const { return drawnBackdrop_ != (DrawsInBackdrop() ? 1 : 0); }
  void HostDidChangeMinimized(bool minimized);
  void HostRequestsClose() { PerformClose(); }

 protected:
  void SetFrameInternal(const AKRect& frame, bool fromHost);
  // Titled windows that are neither full screen nor miniaturised are kept inside the screen.
  bool KeepsInsideScreen() const;
  void EnsurePeer();
  void LayoutContentView();
  void DeliverMouseEvent(AKEvent* event);
  // Tab and Shift+Tab move the focus; false for other keys.
  bool TabKeyMovesFocus(AKEvent* event);
  void DrawFocusRing(cairo_t* cr);

 private:
  friend class AKApplication;
  friend class AKView;
  friend class AKScreen;
  AKRect frame_;
  AKRect userFrame_;  // the frame before zooming
  AKRect dirty_;
  AKSize minSize_{1, 1};
  uint64_t styleMask_;
  uint64_t collectionBehavior_ = 0;
  AKRef<AKView> contentView_;
  AKRef<AKView> toolbarView_;
  std::string title_;
  bool isAlert_ = false;
  std::string alertMessage_, alertDetail_;
  AKWindowDelegate* delegate_ = nullptr;
  std::unique_ptr<AKWindowPeer> peer_;
  AKResponder* firstResponder_ = nullptr;  // not retained: always this window or one of its views
  AKRef<AKTextView> fieldEditor_;
  AKRef<AKView> mouseDownView_;
  std::vector<AKRef<AKTrackingArea>> trackedInside_;
  std::vector<AKRef<AKWindow>> children_;
  AKWindow* parent_ = nullptr;
  double background_[4] = {0.93, 0.93, 0.93, 1.0};
  double toolbarHeight_ = 0;
  double lastScale_ = 0;
  int level_ = 0;
  bool toolbarVisible_ = false;
  bool visible_ = false;
  bool closed_ = false;
  bool miniaturized_ = false;
  bool zoomed_ = false;
  enum class HostActive { kUnknown, kActive, kInactive } hostActive_ = HostActive::kUnknown;
  int8_t drawnBackdrop_ = -1;  // the look of the last drawing: 1 backdrop, 0 active, -1 none yet
  bool releasedWhenClosed_ = true;
  bool hidesOnDeactivate_ = false;
  bool cursorRectsValid_ = false;
  bool inputEnabled_ = true;
  bool inLayout_ = false;
  bool focusRingVisible_ = false;
};

class AKPanel : public AKWindow {
 public:
  AKPanel(const AKRect& contentRect, uint64_t styleMask) : AKWindow(contentRect, styleMask) {
    SetHidesOnDeactivate(true);
  }
  bool IsPanel() const override { return true; }
  bool IsFloatingPanel() const { return floating_; }
  void SetFloatingPanel(bool on) {
    floating_ = on;
    SetLevel(AKWindowLevelForKey(on ? kAKFloatingWindowLevelKey : kAKNormalWindowLevelKey));
  }
  bool CanBecomeKeyWindow() const override { return true; }

 private:
  bool floating_ = false;
};
