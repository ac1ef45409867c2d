/*
 * Carries typed messages to self-drawn controls, gives controls numeric handles and passes their
 * requests upwards. The top seven bits of a message code name the kind of its argument; the
 * accessors for single values check them and report a mismatch as status 3. Handles index one
 * process-wide registry whose unused slots hold a null control, so a failed lookup still gives an
 * object to call. Scaling, capture, focus, tooltips and repaint requests climb the parent chain,
 * which ends at a null container that is its own parent; the tests for that self-link keep the
 * climb finite.
 */
#include "gui/layout/LSelfDrawnMessage.h"

#include <cstring>

#include "gui/framework/LPaintControl.h"

// ---- message record

int32_t LSelfDrawnMessage::GetInt() {
  // A mismatch is recorded but the low 32 bits still come back, so a caller that cares must look
  // at status. 0xFFFFFFFF reads as -1.
  if ((uint32_t(code) & 0xFE000000u) != kSDKindIntIn) status = 3;
  return int32_t(uint32_t(value));
}

bool LSelfDrawnMessage::GetBool() {
  if ((uint32_t(code) & 0xFE000000u) != kSDKindBoolIn) status = 3;
  return value != 0;
}

float LSelfDrawnMessage::GetFloatValue() {
  if ((uint32_t(code) & 0xFE000000u) != kSDKindFloatValueIn) status = 3;
  // The float travels as its bit pattern in the low half of value, not as a converted number:
  // 0x3F800000 gives 1.0.
  uint32_t bits = uint32_t(value);
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

// The result is never null: a wrong kind gives status 3 and an empty text, a null value just the
// empty text.
const char* LSelfDrawnMessage::GetString() {
  if ((uint32_t(code) & 0xFE000000u) != kSDKindStringIn) {
    status = 3;
    return "";
  }
  return value ? reinterpret_cast<const char*>(value) : "";
}

// Here value points at characters, whereas SetLongStringResult takes it as the address of a
// std::string to assign to. A null value under the right kind clears the output without an error.
void LSelfDrawnMessage::GetLongString(std::string* out) {
  if ((uint32_t(code) & 0xFE000000u) != kSDKindLongStringIn || !value) {
    if ((uint32_t(code) & 0xFE000000u) != kSDKindLongStringIn) status = 3;
    out->clear();
    return;
  }
  out->assign(reinterpret_cast<const char*>(value));
}

void LSelfDrawnMessage::SetLongStringResult(const std::string& text) {
  if ((uint32_t(code) & 0xFE000000u) != kSDKindLongStringOut) {
    status = 3;
    return;
  }
  // A null destination skips the write and leaves status alone, as in the other result setters.
  if (value) *reinterpret_cast<std::string*>(value) = text;
}

void LSelfDrawnMessage::SetIntResult(int32_t v) {
  if ((uint32_t(code) & 0xFE000000u) != 0x0C000000u) {
    status = 3;
    return;
  }
  if (value) memcpy(reinterpret_cast<void*>(value), &v, sizeof v);
}

void LSelfDrawnMessage::SetBoolResult(bool v) {
  if ((uint32_t(code) & 0xFE000000u) != kSDKindBoolOut) {
    status = 3;
    return;
  }
  if (value) *reinterpret_cast<uint8_t*>(value) = v ? 1 : 0;
}

LGuiColor LSelfDrawnMessage::GetColor() {
  // This colour is the answer when the kind is wrong or the pointer is null; only the wrong kind
  // sets status.
  LGuiColor c{0xFF00, 0xFF00, 0xFF00};
  if ((uint32_t(code) & 0xFE000000u) != kSDKindColorIn) {
    status = 3;
    return c;
  }
  if (value) memcpy(&c, reinterpret_cast<const void*>(value), sizeof c);
  return c;
}

// Gives the sender's own buffer, not a copy, once the size matches exactly (else status 4) and the
// kind fits the direction (else status 3). A null value also comes out as null, with status
// untouched.
void* LSelfDrawnMessage::GetStruct(uint64_t bytes, bool in) {
  if (size != bytes) {
    status = 4;
    return nullptr;
  }
  if (!IsType(kSDKindStructOut, in ? 0x02000000u : 0u)) {
    status = 3;
    return nullptr;
  }
  return reinterpret_cast<void*>(value);
}

bool LSelfDrawnMessage::GetPoint(int* x, int* y) {
  // Four bits of the code choose how the point travels: 0x0400 puts x in value and y in size,
  // 0x1C00 makes value the address of two ints. Any other form, or a null address, yields 0, 0 and
  // false.
  const int form = code & 0x3C00;
  if (form == 0x0400) {
    *x = int32_t(uint32_t(value));
    *y = int32_t(uint32_t(size));
    return true;
  }
  if (form == 0x1C00 && value) {
    const auto* p = reinterpret_cast<const int32_t*>(value);
    *x = p[0];
    *y = p[1];
    return true;
  }
  status = 3;
  *x = *y = 0;
  return false;
}

// ---- registry and sentinels

namespace {

// The null container: the parent of every root; it answers no request and ignores notifications.
class LSelfDrawnNullContainer final : public LSelfDrawnContainer {
 public:
  // Uses the constructor that takes a parent: the one taking just an id asks for the null
  // container and would re-enter TheSentinels while it is still being built.
  LSelfDrawnNullContainer() : LSelfDrawnContainer(nullptr, 0) { parent = this; }
  int ScaleX(float) const override { return 0; }
  int ScaleY(float) const override { return 0; }
  float ScaleSize(double) const override { return 0; }
  void GetGlobalRect(float out[4]) const override { out[0] = out[1] = out[2] = out[3] = 0; }
  void PointToCanvas(int*, int*) const override {}
  bool SetMouseCapture(uint64_t) override { return false; }
  void ReleaseMouseCapture() override {}
  bool HasMouseCapture(uint64_t) const override { return false; }
  void SetFocus(uint64_t, bool) override {}
  void Invalidate() override {}
  void InvalidateRect(const float*) override {}
  void InvalidateChildRect(const float*) override {}
  void OnChildCommand(int, int64_t) override {}
  void ShowToolTip(const char*, int, int) override {}
  void HideToolTip() override {}
};

// Fills empty slots and answers failed lookups, so repainting or notifying through it simply does
// nothing.
class LSelfDrawnNullControl final : public LSelfDrawnControl {
 public:
  explicit LSelfDrawnNullControl(LSelfDrawnContainer* nullParent) : LSelfDrawnControl(nullParent, 0) {}
  void Invalidate() override {}
  void Notify() override {}
  void NotifyWithArg(int64_t) override {}
};

// Declaration order matters: the container must exist before the control that takes it as parent,
// and the slots are filled once both are built.
struct Sentinels {
  LSelfDrawnControlRegistry registry;
  LSelfDrawnNullContainer container;
  LSelfDrawnNullControl control{&container};
  Sentinels() {
    registry.slots.assign(registry.capacity, &control);
  }
};

// Built on first use and kept for the whole process: controls in static storage may still ask
// for their slot while the process ends.
Sentinels& TheSentinels() {
  static Sentinels* s = new Sentinels;
  return *s;
}

}  // namespace

LSelfDrawnControlRegistry* GetSelfDrawnControlRegistry() { return &TheSentinels().registry; }
LSelfDrawnControl* GetNullSelfDrawnControl() { return &TheSentinels().control; }
LSelfDrawnContainer* GetNullSelfDrawnContainer() { return &TheSentinels().container; }

// Matches a null pointer as well as both sentinels, so the climbs through the parents need one
// test to stop.
bool IsNullSelfDrawnControl(const LSelfDrawnControl* control) {
  return !control || control == GetNullSelfDrawnControl() || control == GetNullSelfDrawnContainer();
}

// Hands out fresh slots first and looks for freed ones only when the next number reaches the
// capacity. With capacity 8 and slots up to 7 used, a freed slot 3 is taken again; with none free,
// the capacity doubles to 16 and the control gets 8.
void RegisterSelfDrawnControl(LSelfDrawnControl* control) {
  LSelfDrawnControlRegistry& r = *GetSelfDrawnControlRegistry();
  LSelfDrawnControl* const free = GetNullSelfDrawnControl();
  uint64_t i = r.next;
  if (i >= r.capacity) {
    // Full up to the end: reuse a freed slot, searching on from where the last reuse happened.
    uint64_t found = 0;
    for (uint64_t j = r.scanStart; j <= r.highest && !found; ++j) {
      if (r.slots[j] == free) found = j;
    }
    for (uint64_t j = 1; j < r.scanStart && !found; ++j) {
      if (r.slots[j] == free) found = j;
    }
    // 0 means nothing was found, so slot 0 is never reused; handle 0 stands for an unregistered
    // control.
    if (found) {
      r.scanStart = found;
      i = found;
    } else {
      r.capacity *= 2;
      r.slots.resize(r.capacity, free);
    }
  }
  r.slots[i] = control;
  if (i > r.highest) r.highest = i;
  // Reusing a slot does not move highest, so next stays at the capacity and the following
  // registration searches again.
  r.next = r.highest + 1;
  control->handle = i;
}

void UnregisterSelfDrawnControl(LSelfDrawnControl* control) {
  LSelfDrawnControlRegistry& r = *GetSelfDrawnControlRegistry();
  const uint64_t h = control->handle;
  // The identity test makes a repeated call harmless and keeps a control from clearing a slot that
  // has since gone to another one.
  if (h == 0 || h > r.highest || r.slots[h] != control) return;
  r.slots[h] = GetNullSelfDrawnControl();
}

LSelfDrawnControl* LookupSelfDrawnControl(uint64_t handle) {
  LSelfDrawnControlRegistry& r = *GetSelfDrawnControlRegistry();
  // A handle out of range and a freed slot give the same answer, the null control.
  if (handle > r.highest || handle >= r.slots.size()) return GetNullSelfDrawnControl();
  return r.slots[handle];
}

// ---- control base

LSelfDrawnControl::LSelfDrawnControl(int id) : id(id), parent(GetNullSelfDrawnContainer()) {}

LSelfDrawnControl::LSelfDrawnControl(LSelfDrawnContainer* parent, int id) : id(id), parent(parent) {}

LSelfDrawnControl::~LSelfDrawnControl() {
  if (handle) UnregisterSelfDrawnControl(this);
}

bool LSelfDrawnControl::IsNull() const { return IsNullSelfDrawnControl(this); }

void LSelfDrawnControl::Notify() { NotifyWithArg(0); }

void LSelfDrawnControl::NotifyWithArg(int64_t argument) {
  if (parent && parent != this) parent->OnChildCommand(id, argument);
}

// Without a parent to ask there is no scale, so lengths come out as 0.
int LSelfDrawnControl::ScaleX(float units) const { return parent && parent != this ? parent->ScaleX(units) : 0; }
int LSelfDrawnControl::ScaleY(float units) const { return parent && parent != this ? parent->ScaleY(units) : 0; }
float LSelfDrawnControl::ScaleSize(double v) const { return parent && parent != this ? parent->ScaleSize(v) : 0; }

void LSelfDrawnControl::GetGlobalRect(float out[4]) const {
  float p[4] = {0, 0, 0, 0};
  int dx = 0, dy = 0;
  if (parent && parent != this) {
    parent->GetGlobalRect(p);
    parent->GetContentOffset(&dx, &dy);
  }
  // Bounds are relative to the parent's content: 10, 20, 30, 40 under a parent at 100, 200 with a
  // content offset of 0, -5 gives 110, 215, 130, 235.
  out[0] = bounds[0] + p[0] + float(dx);
  out[1] = bounds[1] + p[1] + float(dy);
  out[2] = bounds[2] + p[0] + float(dx);
  out[3] = bounds[3] + p[1] + float(dy);
}

void LSelfDrawnControl::PointToCanvas(int* x, int* y) const {
  *x += int(bounds[0]);
  *y += int(bounds[1]);
  if (parent && parent != this) parent->PointToCanvas(x, y);
}

bool LSelfDrawnControl::SetMouseCapture(uint64_t h) { return parent && parent != this && parent->SetMouseCapture(h); }
void LSelfDrawnControl::ReleaseMouseCapture() {
  if (parent && parent != this) parent->ReleaseMouseCapture();
}
bool LSelfDrawnControl::HasMouseCapture(uint64_t h) const {
  return parent && parent != this && parent->HasMouseCapture(h);
}
void LSelfDrawnControl::SetFocus(uint64_t h, bool focus) {
  if (parent && parent != this) parent->SetFocus(h, focus);
}

void LSelfDrawnControl::Invalidate() { InvalidateRect(bounds); }

// Expects the rectangle in the parent's coordinates, the same ones bounds uses.
void LSelfDrawnControl::InvalidateRect(const float rect[4]) {
  if (parent && !IsNullSelfDrawnControl(parent)) parent->InvalidateChildRect(rect);
}

// Turns a child's rectangle into this control's parent's coordinates before passing it up: 5, 5,
// 15, 15 inside a control at 100, 50 becomes 105, 55, 115, 65.
void LSelfDrawnControl::InvalidateChildRect(const float rect[4]) {
  float r[4] = {rect[0] + bounds[0], rect[1] + bounds[1], rect[2] + bounds[0], rect[3] + bounds[1]};
  InvalidateRect(r);
}

void LSelfDrawnControl::ShowToolTip(const char* text, int x, int y) {
  if (parent && parent != this) parent->ShowToolTip(text, x + int(bounds[0]), y + int(bounds[1]));
}

void LSelfDrawnControl::HideToolTip() {
  if (parent && parent != this) parent->HideToolTip();
}

namespace {
bool HasArea(const float r[4]) { return r[2] > r[0] && r[3] > r[1]; }
}  // namespace

// Answers 1 for a handled message and 0 for an unknown one. The ancestor searches below rely on
// that 0 to go on to the parent, so derived controls should end here for codes they don't know.
int LSelfDrawnControl::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_UpdateCursor:
      // The cursor changes only when the control or an ancestor supplies a canvas.
      if (QuerySelfDrawnAncestors(this)) LPaintControl::SetArrowCursor();
      return 1;
    case SDM_GetBounds:
    case SDM_GetClientRect: {
      void* p = m.GetStruct(sizeof bounds, false);
      if (!p) return m.code == SDM_GetBounds ? 6 : 5;
      memcpy(p, bounds, sizeof bounds);
      return 1;
    }
    case SDM_GetHandle: {
      void* p = m.GetStruct(sizeof handle, false);
      if (!p) return 6;
      memcpy(p, &handle, sizeof handle);
      return 1;
    }
    case SDM_SetBounds: {
      const void* p = m.GetStruct(sizeof bounds, true);
      if (!p) return 6;
      float b[4];
      memcpy(b, p, sizeof b);
      if (memcmp(b, bounds, sizeof b) == 0) return 1;
      // Invalidate reads bounds, so the old place must be repainted before they are overwritten
      // and the new one after; otherwise the control's former picture could remain. Empty
      // rectangles are skipped.
      if (HasArea(bounds)) Invalidate();
      memcpy(bounds, b, sizeof b);
      if (HasArea(bounds)) Invalidate();
      return 1;
    }
    case SDM_SetBackColor:
      backColor = m.GetColor();
      Invalidate();
      return 1;
    case SDM_SetBorderColor: borderColor = m.GetColor(); return 1;
    case SDM_IsVisible: m.SetBoolResult(visible); return 1;
    case SDM_HasToolTip: m.SetBoolResult(false); return 1;
    case SDM_SetVisible: {
      bool v = m.GetBool();
      if (v == visible) return 1;
      // Hiding asks for the repaint while the control still counts as visible, showing once it
      // does again; an unchanged state returned earlier.
      if (visible) Invalidate();
      visible = v;
      if (visible) Invalidate();
      return 1;
    }
    default: return 0;
  }
}

// Asks the control itself first, then each parent, until one answers 1, and gives what that one
// wrote, which may be null.
void* QuerySelfDrawnAncestors(LSelfDrawnControl* control) {
  for (LSelfDrawnControl* c = control; c && !IsNullSelfDrawnControl(c); c = c->parent) {
    void* canvas = nullptr;
    LSelfDrawnMessage m(SDM_GetCanvas, reinterpret_cast<uint64_t>(&canvas), sizeof canvas);
    if (c->HandleMessage(m) == 1) return canvas;
    // A control that is its own parent would otherwise be asked forever.
    if (c->parent == c) break;
  }
  return nullptr;
}

// Climbs in the same way for the host window; null means that nobody on the way up answered.
void* GetSelfDrawnHostWindow(LSelfDrawnControl* control) {
  for (LSelfDrawnControl* c = control; c && !IsNullSelfDrawnControl(c); c = c->parent) {
    void* window = nullptr;
    LSelfDrawnMessage m(SDM_GetHostWindow, reinterpret_cast<uint64_t>(&window), sizeof window);
    if (c->HandleMessage(m) == 1) return window;
    if (c->parent == c) break;
  }
  return nullptr;
}

// A null container gives 0, the same result as a message nobody handled.
int SendMessageToChildById(LSelfDrawnContainer* container, int childId, LSelfDrawnMessage& message) {
  return container ? container->SendMessageToChildById(childId, message) : 0;
}
