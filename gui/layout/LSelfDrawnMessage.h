// The self-drawn controls: light controls drawn by the program inside one painted view. They talk
// through typed messages and input events of one record shape, address each other by handles into
// one process-wide registry, and ask their parent for everything that needs the host window
// (scaling, capture, focus, repaint, tooltips, commands): each container passes such a request up,
// converting coordinates, until the root answers it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/LGuiColor.h"
#include "gui/framework/LTimerHandler.h"

class LPaintContext;
class LSelfDrawnContainer;

// A message or input event: the code, the parameter itself or a pointer to it, the byte size of a
// pointed-to structure, and a status that starts at 2 (not handled). Message codes carry the
// parameter kind in bits 26-31, the direction in bit 25 (1: a value goes in) and the id below.
struct LSelfDrawnMessage {
  LSelfDrawnMessage(int32_t code, uint64_t value, uint64_t size) : code(code), value(value), size(size) {}
  int32_t GetCode() const { return code; }
  // The kind bits (mask 0xFC000000) and the direction bit (mask 0x02000000) both match.
  bool IsType(uint32_t kindBits, uint32_t directionBit) const {
    return (uint32_t(code) & 0xFC000000u) == kindBits && (uint32_t(code) & 0x02000000u) == directionBit;
  }
  // Readers and writers: a parameter of another kind sets status 3 and gives the default.
  int32_t GetInt();
  bool GetBool();
  float GetFloatValue();
  const char* GetString();                        // string in; "" when missing
  void GetLongString(std::string* out);           // long string in
  void SetLongStringResult(const std::string& text);  // long string out
  void SetIntResult(int32_t v);
  void SetBoolResult(bool v);
  LGuiColor GetColor();  // white when missing
  // A struct parameter of exactly `bytes` in the direction: the pointer, or null with status 4
  // (size), 3 (kind) or unchanged (null pointer).
  void* GetStruct(uint64_t bytes, bool in);
  // Point of a mouse event (packed, or ints behind a pointer); false with status 3 otherwise.
  bool GetPoint(int* x, int* y);

  int32_t code;
  uint64_t value;
  uint64_t size;
  int32_t status = 2;
};
static_assert(sizeof(LSelfDrawnMessage) == 32);

// Parameter kinds (the code masked with 0xFE000000).
enum : uint32_t {
  kSDKindCommand = 0x06000000,
  kSDKindStringIn = 0x0A000000,
  kSDKindIntIn = 0x0E000000,
  kSDKindStructOut = 0x10000000,
  kSDKindStructIn = 0x12000000,
  kSDKindColorIn = 0x16000000,
  kSDKindBoolOut = 0x18000000,
  kSDKindBoolIn = 0x1A000000,
  kSDKindFloatValueIn = 0x22000000,
  kSDKindLongStringOut = 0x24000000,
  kSDKindLongStringIn = 0x26000000,
};

enum : int32_t {
  SDM_UpdateCursor = 0x06000103,
  SDM_KillFocus = 0x06000401,
  SDM_SetFocus = 0x06000402,
  SDM_Cut = 0x06000A41,
  SDM_Copy = 0x06000A42,
  SDM_Paste = 0x06000A43,
  SDM_Undo = 0x06000A44,
  SDM_Redo = 0x06000A45,
  SDM_SetScrollY = 0x0E000102,
  SDM_SetScrollX = 0x0E000103,
  SDM_SetPageHeight = 0x0E000A47,
  SDM_GetBounds = 0x10000102,
  SDM_GetHandle = 0x10000104,
  SDM_GetFirstChild = 0x10000107,
  SDM_GetLastChild = 0x10000108,
  SDM_GetClientRect = 0x10000109,
  SDM_GetFocusedChildBounds = 0x1000010A,
  SDM_GetCaretRect = 0x1000010B,
  SDM_GetHostWindow = 0x1000010C,
  SDM_GetCanvas = 0x1000010D,
  SDM_GetTextBounds = 0x10000A46,
  SDM_SetBounds = 0x12000101,
  SDM_SetFont = 0x12000401,
  SDM_SetBackColor = 0x16000101,
  SDM_SetBorderColor = 0x16000104,
  SDM_SetTextColor = 0x16000402,
  SDM_IsVisible = 0x18000101,
  SDM_CanFocus = 0x18000102,
  SDM_HasToolTip = 0x18000401,
  SDM_IsFocused = 0x1800006F,
  SDM_SetVisible = 0x1A000101,
  SDM_SetFontFlag = 0x1A000403,
  SDM_Enable = 0x1A000405,
  SDM_SetSingleLine = 0x1A000A48,
  SDM_SetMaxLength = 0x0E000A49,
  SDM_GetLongText = 0x24000401,
  SDM_SetLongText = 0x26000401,
  // Input events: class in bits 14-19, parameter form in bits 10-13, number below.
  SDE_LButtonDown = 0x4401,
  SDE_LButtonUp = 0x4402,
  SDE_LButtonDblClk = 0x4403,
  SDE_RButtonDown = 0x4404,
  SDE_RButtonUp = 0x4405,
  SDE_MouseMove = 0x4406,
  SDE_MouseEnter = 0x4407,
  SDE_MouseWheel = 0x5C09,
  SDE_MouseHWheel = 0x5C20,
  SDE_KeyDown = 0x980C,
  SDE_KeyUp = 0x980D,
  SDE_KeyRepeat = 0x980E,
  SDE_Char = 0x980F,
  SDE_MouseLeave = 0x11408,
  SDE_KillFocus = 0x11410,
  SDE_Size = 0x1100A,
};

// Message codes used by the notification bar.
enum : int32_t {
  kSelfDrawnSetBounds = SDM_SetBounds,          // struct in: four floats left, top, right, bottom
  kSelfDrawnSetNotification = 0x12000E8D,       // struct in: LNotificationBarContent
  kSelfDrawnIsNotificationShown = 0x18000E8F,   // bool out: one byte
};

// The tooltip delay timer of containers.
constexpr int32_t kSelfDrawnToolTipTimer = 1000;
constexpr int32_t kSelfDrawnHideToolTipTimer = 1001;

class LSelfDrawnControl {
 public:
  // A control whose parent is the null container until a container adopts it.
  explicit LSelfDrawnControl(int id);
  LSelfDrawnControl(LSelfDrawnContainer* parent, int id);
  // Clears the control's registry slot, so that its handle leads to the null control.
  virtual ~LSelfDrawnControl();
  LSelfDrawnControl(const LSelfDrawnControl&) = delete;
  LSelfDrawnControl& operator=(const LSelfDrawnControl&) = delete;

  // Draws in the parent's coordinates (at the control's bounds).
  virtual void Paint(LPaintContext*) {}
  // The keyboard focus ring, which lies outside the bounds: the parent draws it after the
  // control's clipped paint.
  virtual void PaintFocus(LPaintContext*) {}
  virtual void Notify();
  virtual void NotifyWithArg(int64_t argument);
  // Lengths in average character widths and heights to whole pixels, and a size in points to
  // pixels at the backing scale: answered by the root (0 without a host window).
  virtual int ScaleX(float units) const;
  virtual int ScaleY(float units) const;
  virtual float ScaleSize(double value) const;
  // The control's rectangle in global pixels (left, top, right, bottom).
  virtual void GetGlobalRect(float out[4]) const;
  // A point in the control's coordinates to the canvas's.
  virtual void PointToCanvas(int* x, int* y) const;
  virtual bool SetMouseCapture(uint64_t handle);
  virtual void ReleaseMouseCapture();
  virtual bool HasMouseCapture(uint64_t handle) const;
  virtual void SetFocus(uint64_t handle, bool focus);
  // 0 not this control's message, 1 handled, other values malformed.
  virtual int HandleMessage(LSelfDrawnMessage& message);
  virtual int DispatchInputEvent(LSelfDrawnMessage& event) { (void)event; return 0; }
  virtual void OnCreate() {}
  virtual void OnDestroy() {}
  virtual void Invalidate();
  // A rectangle in the parent's coordinates.
  virtual void InvalidateRect(const float rect[4]);
  // A rectangle in the control's own coordinates.
  virtual void InvalidateChildRect(const float rect[4]);
  // The same, not clipped and not moved by a scroll offset (scroll bars over scrolled content).
  virtual void InvalidateChildRectUnclipped(const float rect[4]) { InvalidateChildRect(rect); }
  // How far the control's content is moved from its origin (scroll containers).
  virtual void GetContentOffset(int* dx, int* dy) const { *dx = *dy = 0; }
  // Tooltips at a point in the control's coordinates, through the root's host window.
  virtual void ShowToolTip(const char* text, int x, int y);
  virtual void HideToolTip();

  bool IsNull() const;
  float Width() const { return bounds[2] - bounds[0]; }
  float Height() const { return bounds[3] - bounds[1]; }

  uint64_t handle = 0;
  float bounds[4] = {};  // left, top, right, bottom in the parent's coordinates
  int id;
  LSelfDrawnContainer* parent;
  bool hover = false;
  bool visible = true;
  LGuiColor backColor{0xFF00, 0xFF00, 0xFF00};
  LGuiColor borderColor{0xFF00, 0xFF00, 0xFF00};
};

class LSelfDrawnContainer : public LSelfDrawnControl, public LTimerHandler {
 public:
  explicit LSelfDrawnContainer(int id) : LSelfDrawnControl(id) {}
  LSelfDrawnContainer(LSelfDrawnContainer* parent, int id) : LSelfDrawnControl(parent, id) {}
  // Deletes every child and deferred child.
  ~LSelfDrawnContainer() override;

  // Appends, registers and creates the child (the factories' steps); returns it.
  LSelfDrawnControl* AddChild(std::unique_ptr<LSelfDrawnControl> child);
  template <class T, class... Args>
  T* CreateChild(Args&&... args) {
    return static_cast<T*>(AddChild(std::make_unique<T>(this, std::forward<Args>(args)...)));
  }
  LSelfDrawnControl* FindChild(int childId) const;
  // The result of the first child with the id; 0 when there is none.
  int SendMessageToChildById(int childId, LSelfDrawnMessage& message);
  // Delivers an event to a child by handle with its point made child-relative: 0 for handle 0,
  // 6 for a sentinel, else the child's result. Children deleted meanwhile are deleted when the
  // outermost delivery returns.
  int DispatchToChild(uint64_t childHandle, LSelfDrawnMessage& event);
  // Deletes one child, or every child; deferred while an event is being delivered.
  void DeleteChild(LSelfDrawnControl* child);
  void DeleteChildren();
  uint64_t ChildAtPoint(int x, int y) const;

  void Paint(LPaintContext* context) override;
  // The children, with their content moved by (dx, dy) from the container's origin.
  void PaintChildren(LPaintContext* context, float dx, float dy);
  bool SetMouseCapture(uint64_t handle) override;
  void ReleaseMouseCapture() override;
  bool HasMouseCapture(uint64_t handle) const override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  void OnDestroy() override;
  void InvalidateChildRect(const float rect[4]) override;
  void InvalidateChildRectUnclipped(const float rect[4]) override;
  // Scroll offsets of this container and its ancestors together.
  virtual int GetTotalScrollX() const;
  virtual int GetTotalScrollY() const;
  void PointToCanvas(int* x, int* y) const override;

  virtual void OnChildCommand(int childId, int64_t argument);
  virtual void OnTimer(int32_t timerId) override;
  virtual void OnLayout() {}
  virtual int OnKeyEvent(LSelfDrawnMessage& event);
  // Kills the tooltip timer here and along the ancestors.
  void HideToolTip() override;
  // Shows the text as a tip at the centre of the child with the id.
  void ShowBubbleTipForChild(int childId, const char* text);

  std::vector<std::unique_ptr<LSelfDrawnControl>> children;  // paint order; hits prefer the last
  std::vector<std::unique_ptr<LSelfDrawnControl>> deferred;
  int dispatchDepth = 0;
  uint64_t captureChild = 0;
  bool captureOn = false;
  uint64_t focusChild = 0;
  bool focusRing = false;
  bool clipChildren = true;
  int tooltipOwner = -1;
  uint64_t overlayChild = 0;
  uint64_t popupList = 0;  // a hidden suggestion list lent to edit children
  int lastMouse[2] = {0, 0};
  bool fontFlag = true;
  std::string tooltipText;

 protected:
  void ClearHover();
  int TrackMouseMove(LSelfDrawnMessage& event);
  void ProcessDeferredDeletions();
  // Unregisters and deletes a child taken off the list (or defers it).
  void Dispose(std::unique_ptr<LSelfDrawnControl> child);
};

// The registry: slot i holds the control with handle i, or the null control when free.
struct LSelfDrawnControlRegistry {
  std::vector<LSelfDrawnControl*> slots;
  uint64_t next = 1;
  uint64_t highest = 1;
  uint64_t scanStart = 1;
  uint64_t capacity = 1024;
};

LSelfDrawnControlRegistry* GetSelfDrawnControlRegistry();
LSelfDrawnControl* GetNullSelfDrawnControl();
LSelfDrawnContainer* GetNullSelfDrawnContainer();
bool IsNullSelfDrawnControl(const LSelfDrawnControl* control);
// Stores the control in a free slot (doubling the table when all are live) and sets its handle.
void RegisterSelfDrawnControl(LSelfDrawnControl* control);
// Frees the control's slot when it still holds the control.
void UnregisterSelfDrawnControl(LSelfDrawnControl* control);
// The control with the handle; the null control for a free or never-issued handle.
LSelfDrawnControl* LookupSelfDrawnControl(uint64_t handle);

int SendMessageToChildById(LSelfDrawnContainer* container, int childId, LSelfDrawnMessage& message);
// Sends SDM_GetCanvas up from the control; the first answer, or null at a sentinel.
void* QuerySelfDrawnAncestors(LSelfDrawnControl* control);
void* GetSelfDrawnHostWindow(LSelfDrawnControl* control);
