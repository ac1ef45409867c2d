// The native classes that carry framework windows: the view base that turns view-model events
// into calls on the framework's handlers, the painted-control view, the window content view, the
// framework scroll view, the native window and panel, and the window manager that is the native
// window's delegate. Controls (buttons, text fields, lists...) derive from LCocoaViewBase and
// report their kind through GetKind, which the framework's typed look-ups test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/LRunLoop.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKView.h"
#include "platform/appkit/AKWindow.h"

class LWindow;
class LMouseHandler;
class LKeyHandler;
class LPaintControl;
class LScrollView;
class LResizable;
class LDragSource;
class LDropTarget;
class LDragDropHandler;
class LGuiFont;

// The application-wide dark-theme predicate: the desktop theme's light or dark (on without a
// desktop theme) unless pinned by SetDarkThemeEnabled; and the per-view dark flag.
bool IsDarkThemeEnabled();
void SetDarkThemeEnabled(bool on);
void EnableViewDarkTheme(AKView* view, bool on);
bool IsViewDarkThemed(const AKView* view);
// Whether a control is placed with the room the model's own bezels leave around its face (a push
// button's shadow, a pop-up's edge): not in the dark look, which draws flat, nor where the
// desktop's theme draws the control, which fills the frame.
bool TakesBezelMargins(bool darkLook);

// Command numbers kept with a view under a key of its own (-1: none).
void SetViewCommandId(AKView* view, int command, const void* key);
int GetViewCommandId(const AKView* view, const void* key);
// Sends the command (extra detail) to the window: its OnCommand and then UpdateControls, on the
// calling main thread. False for a null, closing or detached window; a negative command only
// refreshes the controls.
bool SendViewCommand(AKView* view, int command, int extraDetail, LWindow* window);
bool SendViewCommandWithKey(AKView* view, const void* key, LWindow* window);
bool PostViewCommand(AKView* view, int command, LWindow* window);

// What the framework asks of every view it creates: its kind (the platform tests classes there),
// its window and the hooks of the control classes. Controls that derive from a view-model control
// carry it beside their control base; plain framework views through LCocoaViewBase.
class LCocoaControlKind {
 public:
  // What a view is, for the framework's typed look-ups.
  enum Kind {
    kPlainView,
    kPaintControl,
    kWindowContent,
    kButton,
    kRadioButtonGroup,
    kInputUpDown,
    kTextStatic,
    kHyperlink,
    kTextField,
    kTextView,
    kEditView,
    kTabView,
    kOtherControl,
    kTrackBar,
    kProgressBar,
    kGroupBox,
    kSeparator,
    kImageControl,
    kPullDownList,
    kComboBox,
    kListView,
    kTreeView,
    kScrollBar,
    kDateTime,
  };

  explicit LCocoaControlKind(LWindow* window) : pWindow(window) {}
  virtual ~LCocoaControlKind() = default;

  virtual Kind GetKind() const { return kPlainView; }
  // The control's own text (static texts, hyperlinks, buttons).
  virtual bool GetControlText(std::string*) const { return false; }
  // The control's font; null for views that have none.
  virtual const LGuiFont* GetControlFont() const { return nullptr; }
  virtual bool HasControlFont() const { return false; }
  virtual void SetControlFont(const LGuiFont&) {}
  // Widens a placement rectangle (pixels) for the frame the control draws around itself.
  virtual void AdjustPlacementRect(double /*scale*/, const LWindow*, int*, int*, int*, int*) {}
  // A button drawn as a check box (its width is its text's and the box's).
  virtual bool IsCheckBox() const { return false; }
  // Becomes the window's default button (the Return key); false when the view is no button.
  virtual bool BecomeDefaultButton() { return false; }
  // A command-routing view takes commands for the windows below it.
  virtual bool CanRouteCommands() const { return false; }
  // The intrinsic size of the view in points (buttons measure their title).
  virtual AKSize GetControlIntrinsicSize() const { return AKSize{}; }

  LWindow* pWindow;  // not owned
};

// The kind side of a view; null for views the framework did not make.
LCocoaControlKind* GetControlKind(AKView* view);
const LCocoaControlKind* GetControlKind(const AKView* view);

// Ends text editing in the window before a control acts (once per pass of the loop).
void LoseEditControlFocusIn(AKWindow* window);

class LCocoaViewBase : public AKView, public LCocoaControlKind {
 public:
  LCocoaViewBase(const AKRect& frame, LWindow* window);
  ~LCocoaViewBase() override;

  bool IsFlipped() const override { return true; }
  bool IsOpaque() const override { return opaque; }
  AKSize GetControlIntrinsicSize() const override { return GetIntrinsicContentSize(); }
  void SetOpaque(bool on) { opaque = on; }

  LWindow* GetLlibWindow() const { return pWindow; }
  LMouseHandler* GetMouseHandler() const { return pMouseHandler; }
  void SetMouseHandler(LMouseHandler* handler);
  LKeyHandler* GetKeyHandler() const { return pKeyHandler; }
  void SetKeyHandler(LKeyHandler* handler) { pKeyHandler = handler; }

  // Event routing to the handlers.
  void MouseDown(AKEvent* e) override;
  void RightMouseDown(AKEvent* e) override;
  void MouseUp(AKEvent* e) override;
  void RightMouseUp(AKEvent* e) override;
  void MouseMoved(AKEvent* e) override;
  void MouseDragged(AKEvent* e) override;
  void RightMouseDragged(AKEvent* e) override;
  void MouseEntered(AKEvent* e) override;
  void MouseExited(AKEvent* e) override;
  void ScrollWheel(AKEvent* e) override;
  void KeyDown(AKEvent* e) override;
  void KeyUp(AKEvent* e) override;
  void FlagsChanged(AKEvent* e) override;
  // Drags go to the drop target, else to the drag-drop handler (which takes any drop of files).
  unsigned DraggingEntered(AKDraggingInfo* info) override;
  unsigned DraggingUpdated(AKDraggingInfo* info) override;
  void DraggingExited(AKDraggingInfo* info) override;
  bool PerformDragOperation(AKDraggingInfo* info) override;
  void DraggingEnded(AKDraggingInfo* info) override;
  bool HandleKeyDown(AKEvent* e);
  bool HandleKeyUp(AKEvent* e);
  bool MouseDraggedCommon(AKEvent* e);
  void HandleHoverTimer();
  void UpdateTrackingAreas() override;
  // Ends text editing in the window before a control acts (once per pass of the loop).
  void LoseEditControlFocus();

  static AKView* DraggedView();
  static void InvalidateHoverTimer();

  LMouseHandler* pMouseHandler = nullptr;
  LKeyHandler* pKeyHandler = nullptr;
  LDragSource* pDragSource = nullptr;
  LDropTarget* pDropTarget = nullptr;
  LDragDropHandler* pDragDropHandler = nullptr;
  AKRef<AKTrackingArea> trackingArea;
  bool bMouseDown = false;
  bool bMouseIn = false;
  bool bMouseDragging = false;
  bool opaque = false;

 protected:
  bool IsUsable() const;
  bool UnderModalGuard() const;
};

// Publishes what its painted control tells assistive tools.
class LCocoaPaintControlImpl : public LCocoaViewBase, public AKAccessibleParts {
 public:
  LCocoaPaintControlImpl(const AKRect& frame, int64_t controlId, LWindow* window);
  ~LCocoaPaintControlImpl() override;

  Kind GetKind() const override { return kPaintControl; }
  bool RespondsToEnabled() const override { return true; }
  bool IsEnabled() const override { return enabled; }
  void SetEnabled(bool on) override { enabled = on; }
  bool AcceptsFirstResponder() const override { return true; }
  bool CanBecomeKeyView() const override;
  bool MoveKeyStop(int direction) override;
  void EnterKeyStops(int direction) override;
  AKRect GetFocusRingRect() const override;
  AKThemePart GetFocusRingPart() const override;
  bool BecomeFirstResponder() override;
  bool ResignFirstResponder() override;
  void ViewDidHide() override;
  void ViewDidUnhide() override;
  void FrameDidChange(const AKRect& old) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  void UpdatePaintControlSize();
  // The cursor shown over the view (null: none of its own).
  void SetDefaultCursor(AKCursor* cursor) { SetCursorOverBounds(cursor); }

  bool DescribeAccessibleView(AKAccessibleInfo* info) const override;
  int GetAccessiblePartCount() const override;
  bool DescribeAccessiblePart(int part, AKAccessibleInfo* info) const override;
  bool PerformAccessiblePartAction(int part, const std::string& action) override;
  bool GetAccessiblePartText(int part, AKAccessibleTextState* state) const override;
  bool ReplaceAccessiblePartText(int part, int start, int end, const std::string& text) override;
  bool SelectAccessiblePartText(int part, int start, int end) override;
  bool GetAccessiblePartCharacterRect(int part, int offset, AKRect* rect) const override;
  bool SelectAccessiblePart(int part, bool selected) override;

  LPaintControl* pPaintControl = nullptr;
  bool enabled = true;
  bool ignoresMouseEvents = false;
};

// A painter of a content view's background (the window layer's background painter): when set,
// it draws the background instead of the plain window colour and hears of frame changes.
class LContentViewPainter {
 public:
  virtual ~LContentViewPainter() = default;
  virtual void OnContentViewDraw(AKGraphicsContext& context, const AKRect& bounds) = 0;
  virtual void OnContentViewFrameChanged() = 0;
};

class LCocoaWindowContentView : public LCocoaViewBase {
 public:
  LCocoaWindowContentView(const AKRect& frame, LWindow* window);

  Kind GetKind() const override { return kWindowContent; }
  bool RespondsToEnabled() const override { return true; }
  bool IsEnabled() const override;
  void SetEnabled(bool on) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  void FrameDidChange(const AKRect& old) override;

  std::vector<AKRef<AKView>> arrDisabledChildren;
  bool enabled = true;
  bool isParentEmbeddedWindow = false;
  bool hasDarkBackground = false;
  LContentViewPainter* backgroundPainter = nullptr;  // not owned
};

class LScrollerCornerView : public AKView {
 public:
  using AKView::AKView;
  bool IsFlipped() const override { return true; }
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
};

class LCustomCocoaScrollView : public AKScrollView {
 public:
  LCustomCocoaScrollView(const AKRect& frame, int64_t controlId);
  ~LCustomCocoaScrollView() override;

  bool IsFlipped() const override { return true; }
  void SetSubView(AKView* view);
  bool RespondsToEnabled() const override { return true; }
  bool IsEnabled() const override;
  void SetEnabled(bool on) override;
  void EnableDarkTheme(bool on);
  void ScrollWheel(AKEvent* e) override;
  void ReflectScrolledClipView() override;
  void FrameDidChange(const AKRect& old) override;
  void Tile();

  LScrollView* pScrollView = nullptr;
  AKRef<LScrollerCornerView> cornerView;
  bool hasSubView = false;
  bool ignoreScrollWheel = false;
};

class LCocoaWindowImpl : public AKWindow {
 public:
  LCocoaWindowImpl(const AKRect& contentRect, uint64_t styleMask)
      : AKWindow(contentRect, styleMask) {}
  bool IsOpaque() const override { return true; }
  bool CanBecomeKeyWindow() const override { return enabled && AKWindow::CanBecomeKeyWindow(); }
  bool CanBecomeMainWindow() const override { return enabled && AKWindow::CanBecomeMainWindow(); }
  bool PerformKeyEquivalent(AKEvent* e) override;
  void KeyDown(AKEvent* e) override;
  void KeyUp(AKEvent* e) override;

  bool enabled = true;
};

class LCocoaPanelImpl : public AKPanel {
 public:
  LCocoaPanelImpl(const AKRect& contentRect, uint64_t styleMask);
  ~LCocoaPanelImpl() override;
  bool IsOpaque() const override { return true; }
  bool CanBecomeKeyWindow() const override;
  bool WorksWhenModal() const override;
  bool PerformKeyEquivalent(AKEvent* e) override;
  void KeyDown(AKEvent* e) override;
  void KeyUp(AKEvent* e) override;
  void SetAutoCloseOnFocusLost(bool on);
  void SetFloating(bool on);

  uint64_t appDeactivationObserver = 0;
  uint64_t appActivationObserver = 0;
  int iNonAutoCloseLevel = 0;
  bool wasVisible = false;
  bool bAutoCloseOnFocusLost = false;
  bool enabled = true;
  bool isTopMost = false;
};

// The native window's delegate: activation, closing, resizing through the resizable handler,
// backing-scale changes, and the character metrics dialogs are measured in.
class LMacWindowManager : public AKWindowDelegate {
 public:
  LMacWindowManager(AKWindow* window, LWindow* llibWindow);
  ~LMacWindowManager() override;

  void CloseWindow();
  void RelayoutControls();
  void UpdateCharacterSize();
  void AddEmbeddedWindow(LWindow* window) { embeddedWindows.push_back(window); }
  void RemoveEmbeddedWindow(LWindow* window);
  bool IsWindowInFullScreen() const;
  bool IsWindowTogglingFullScreen() const { return bTogglingFullScreenOut; }
  void HideWindowOnExitingFullScreen() { bHideOnExitingFromFullScreen = true; }
  void CloseWindowOnExitingFullScreen() { bCloseOnExitingFromFullScreen = true; }
  void RedrawWindowOnExitingFullScreen() { bRedrawOnExitingFromFullScreen = true; }
  void SetWindowFrameOnExitingFullScreen(const AKRect& r) { rcFrameAfterFullScreenExiting = r; }
  // Shows the window (key and in front).
  void ShowWindow();

  // Delegate methods.
  bool WindowShouldClose(AKWindow* w) override;
  void WindowWillClose(AKWindow* w) override;
  void WindowDidBecomeKey(AKWindow* w) override;
  void WindowDidResignKey(AKWindow* w) override;
  void WindowWillMiniaturize(AKWindow* w) override;
  void WindowDidDeminiaturize(AKWindow* w) override;
  bool WindowShouldZoom(AKWindow* w, const AKRect& frame) override;
  AKSize WindowWillResize(AKWindow* w, AKSize proposed) override;
  void WindowDidResize(AKWindow* w) override;
  void WindowDidChangeBackingProperties(AKWindow* w, double oldScale) override;
  void WindowDidChangeOcclusionState(AKWindow* w) override;
  void WindowWillEnterFullScreen(AKWindow* w) override;
  void WindowDidEnterFullScreen(AKWindow* w) override;
  void WindowWillExitFullScreen(AKWindow* w) override;
  void WindowDidExitFullScreen(AKWindow* w) override;
  void Cancel(AKWindow* w) override;

  AKWindow* window;  // the native window (held by the framework window)
  LWindow* pWindow;
  LResizable* pResizableHandler = nullptr;
  float fCharWidthPixels = 8.0f;
  float fCharHeightPixels = 17.0f;
  float fCharWidthPoints = 8.0f;
  float fCharHeightPoints = 17.0f;
  std::vector<LWindow*> embeddedWindows;
  AKRect rcPreviousFrame;
  AKRect rcFrameAfterFullScreenExiting;
  bool bTogglingFullScreenOut = false;
  bool bCloseOnExitingFromFullScreen = false;
  bool bHideOnExitingFromFullScreen = false;
  bool bRedrawOnExitingFromFullScreen = false;
  bool closeWindowByEsc = false;
};

// The shared mouse capture: one mouse handler that gets the mouse wherever it goes.
class LCocoaMouseCaptureImpl {
 public:
  static LCocoaMouseCaptureImpl& Shared();
  void SetCapture(LMouseHandler* handler, AKView* view);
  void ReleaseCapture();
  LMouseHandler* GetCapture() const { return handler_; }
  // The events the capture takes: presses, releases, moves, drags, enter and exit, cursor update.
  static constexpr uint64_t kCaptureMask = 0x203FE;
  // Hands a captured event to the view; false for an event that goes on unchanged.
  static bool RouteCapturedEvent(AKView* view, AKEvent* e);

 private:
  LMouseHandler* handler_ = nullptr;
  AKRef<AKView> view_;
  uint64_t localMonitor_ = 0;
};

// The content of a tip window: the text in a light box, with an arrow on one side for balloon
// tips. Sizes are in points; a view without text has size zero and draws nothing.
class LCocoaTooltipView : public AKView {
 public:
  LCocoaTooltipView(const AKRect& frame, const char* text, bool bubbleTipShape);
  bool IsFlipped() const override { return true; }
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

  void SetText(const char* text);
  const std::string& GetText() const { return text_; }
  bool HasText() const { return hasText_; }
  AKSize SizeText() const;
  AKSize SizeTextContainer() const;
  AKSize GetSizeWithArrow(int side) const;
  AKSize GetSize() const { return hasText_ ? GetSizeWithArrow(arrowSide) : AKSize{}; }
  // Where windows cannot be see-through, the tip is a box its ground fills, without an arrow.
  bool IsBoxed() const;
  // The view takes its size for the arrow side, the text its place beside the arrow.
  void Relayout();
  void SetArrowSide(int side) { arrowSide = side; }
  void SetMaxWidthPts(float points);
  void SetFontSizePts(float points);
  AKRect GetTextRect() const { return textRect_; }

  int arrowSide;  // 0 none; 1 top, 2 top-right, 3 top-left, 4 bottom, 5 bottom-right,
                  // 6 bottom-left, 7 left, 8 right
  bool bubble;
  float arrowSize;
  float textMargin;
  float cornerRadius;
  float maxTextWidthPts = 290;

 private:
  std::string text_;
  bool hasText_ = false;
  AKFont font_;
  AKRect textRect_;
};

// A tip window: a borderless floating panel that never takes the mouse or the keyboard, placed
// so that it fits on the main screen, hidden after 10 seconds, on any mouse press and when its
// parent window stops being the key window.
class LCocoaTooltipImpl : public AKObject {
 public:
  LCocoaTooltipImpl(const char* text, int bubbleTipShape);
  ~LCocoaTooltipImpl() override;

  void SetText(const char* text);
  const std::string& GetText() const { return view_->GetText(); }
  void SetParentWindow(AKWindow* parent);
  // Anchors the tip at a screen point (points, y upwards), keeping the placement when it fits.
  void MoveToScreenPoint(AKPoint point);
  void MoveToScreenPixel(int x, int y);
  void MoveToControl(AKView* control);
  void MoveToPointAtControl(AKPoint point, AKView* control);
  void SetTooltipPlace(int place) { placement_ = place; }
  int GetTooltipPlace() const { return placement_; }
  static int GetArrowSideFor(int placement);
  AKRect OffsetTooltipRect(const AKRect& rect) const;
  bool IsTooltipFit() const;
  void UpdateTooltip();
  void ResizeContent();
  void Show();
  void Hide();
  void InvalidateTimer();
  bool IsShown() const { return shown_; }
  void SetFontSizePts(float points) { view_->SetFontSizePts(points); }
  void SetMaxWidthPts(float points) { view_->SetMaxWidthPts(points); }
  AKWindow* GetPanel() const { return panel_.Get(); }
  LCocoaTooltipView* GetView() const { return view_.Get(); }
  AKPoint GetAnchor() const { return anchor_; }

 private:
  static void OnTimer(void* context);
  void RemoveMonitors();

  AKRef<AKWindow> panel_;
  AKRef<LCocoaTooltipView> view_;
  AKView* control_ = nullptr;  // the control last moved to (not retained)
  LRunLoopTimer timer_;
  uint64_t localMonitor_ = 0;
  uint64_t parentObserver_ = 0;
  bool shown_ = true;
  uint64_t showings_ = 0;  // how often it was shown: a click's hide spares a later showing
  AKPoint anchor_;
  int placement_ = 0;
};

