// The top of a tree of self-drawn controls: the root container with the painted control that shows
// it (the canvas) in a framework window, and the self-drawn dialog that a framework window hosts and
// runs modally. The root answers what its controls ask of the window system; the canvas turns the
// view's mouse, key, focus and size callbacks into input events for the root.
#pragma once

#include <memory>

#include "gui/framework/LDialog.h"
#include "gui/framework/LPaintControl.h"
#include "gui/layout/LSelfDrawnMessage.h"
#include "gui/layout/selfdrawn/LSelfDrawnScrollContainer.h"

class LSelfDrawnRoot;

class LSelfDrawnCanvas : public LPaintControl {
 public:
  explicit LSelfDrawnCanvas(LSelfDrawnRoot* root);
  ~LSelfDrawnCanvas() override;

  // Attaches like any painted control, then takes the keyboard when the view is in a window.
  void Attach(LWindow* window, int controlId) override;
  void Paint(LPaintContext* context) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnMouseWheel(int x, int y, int delta) override;
  void OnMouseHWheel(int x, int y, int delta) override;
  // A key the root does not take as a key becomes the character it types (the event's own text
  // where there is one, so that input-method text arrives whole).
  bool OnKeyDown(LKey key) override;
  bool OnKeyRepeat(LKey key) override;
  bool OnKeyUp(LKey key) override;
  bool OnSetFocus() override;
  bool OnKillFocus() override;
  void OnSize() override;
  // Assistive tools see the root's controls (its containers' too) as the canvas's parts.
  bool DescribeAccessibleControl(AKAccessibleInfo* info) const override;
  int GetAccessiblePartCount() const override;
  bool DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const override;
  bool GetAccessiblePartText(int part, AKAccessibleTextState* state) const override;
  bool ReplaceAccessiblePartText(int part, int start, int end, const std::string& text) override;
  bool SelectAccessiblePartText(int part, int start, int end) override;
  bool GetAccessiblePartCharacterRect(int part, int offset, LRectangle* pixels) const override;

  LSelfDrawnRoot* root;

 private:
  int Send(int32_t code, uint64_t value, uint64_t size);
  bool SendTypedCharacter(LKey key);
};

class LSelfDrawnRoot : public LSelfDrawnScrollContainer {
 public:
  // Registers itself; its parent is the null container.
  explicit LSelfDrawnRoot(int id);
  // Destroys the canvas first.
  ~LSelfDrawnRoot() override;

  // Shows the root in the painted control with the id of the window.
  void BindHost(LWindow* window, int canvasControlId);
  void UnbindHost();

  void Paint(LPaintContext* context) override;
  void Notify() override { NotifyWithArg(0); }
  void NotifyWithArg(int64_t argument) override;
  int ScaleX(float units) const override;
  int ScaleY(float units) const override;
  float ScaleSize(double value) const override;
  void GetGlobalRect(float out[4]) const override;
  void PointToCanvas(int* x, int* y) const override;
  // One capture at a time: a second request is refused and the first key kept.
  bool SetMouseCapture(uint64_t key) override;
  void ReleaseMouseCapture() override;
  void SetFocus(uint64_t handle, bool focus) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  void Invalidate() override;
  void InvalidateRect(const float rect[4]) override { InvalidateChildRect(rect); }
  void InvalidateChildRect(const float rect[4]) override;
  void InvalidateChildRectUnclipped(const float rect[4]) override;
  int GetTotalScrollX() const override { return scrollX; }
  int GetTotalScrollY() const override { return scrollY; }
  void OnChildCommand(int childId, int64_t argument) override;
  void ShowToolTip(const char* text, int x, int y) override;
  void HideToolTip() override;

  std::unique_ptr<LSelfDrawnCanvas> canvas;
  LWindow* hostWindow = nullptr;  // not owned
  int canvasId = 0;
};

class LSelfDrawnWindow;

// The framework window that hosts a self-drawn dialog: one painted control (id 1) over its whole
// client area shows the dialog.
class LSelfDrawnHostWindow : public LDialog {
 public:
  explicit LSelfDrawnHostWindow(LSelfDrawnWindow* dialog) : dialog(dialog) {}
  ~LSelfDrawnHostWindow() override;
  void OnInitDialog() override;
  void OnSize(int x, int y, int width, int height) override;
  void OnCommand(int command, int extraDetail) override;
  bool OnOK() override;
  bool OnCancel() override;
  void OnHelp() override;
  void OnDestroy() override;

  LSelfDrawnWindow* dialog;
};

// A self-drawn dialog: a root whose "ok  ", "not!" and "ahlp" commands end or help the dialog.
class LSelfDrawnWindow : public LSelfDrawnRoot {
 public:
  explicit LSelfDrawnWindow(int id) : LSelfDrawnRoot(id) {}
  // Destroys a host window that still exists.
  ~LSelfDrawnWindow() override;

  // Runs the dialog in a host window sized in characters; true exactly when it ended with "ok  ".
  bool RunModal(LWindow* parentWindow, float columns, float rows);
  void End(int32_t code);
  void SetTitle(const char* text);
  // Creates the controls and gives the focus to the first child that can take it.
  void Initialise();
  // The union of the visible, non-empty child rectangles from (0, 0), with the bottom margin.
  void GetContentExtent(float out[4]) const;

  virtual void CreateControls() {}
  virtual bool CanAccept() { return true; }
  virtual bool CanCancel() { return true; }
  virtual void OnHelp() {}
  // Commands of the host and of the children.
  virtual void OnCommand(int command, int64_t argument);
  void OnChildCommand(int childId, int64_t argument) override { OnCommand(childId, argument); }

  std::unique_ptr<LSelfDrawnHostWindow> host;
  int32_t result = kCommandCancel;
  float bottomMargin = 0;
  // A resizable host no smaller than its first size, its placement kept under this name.
  bool resizable = false;
  const char* placementName = nullptr;
};
