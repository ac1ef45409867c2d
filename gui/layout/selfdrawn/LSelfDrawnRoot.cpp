/*
 * Hosts a tree of self-drawn controls in one native view and runs such a tree as a modal dialog.
 * View callbacks reach the canvas, which packs them into messages for the root's
 * DispatchInputEvent; painting, repaint requests, capture and focus go the other way, from the
 * controls through the root to the canvas and host window. Without a bound host the scale
 * functions give 0, so BindHost has to come before controls are created. The canvas also presents
 * the visible controls to assistive tools as a flat, numbered list. For a dialog, RunModal creates
 * the host window, whose OnInitDialog binds the root and fills it, and unbinds it again once the
 * loop ends.
 */
#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/layout/selfdrawn/LSelfDrawnButton.h"
#include "gui/layout/selfdrawn/LSelfDrawnComboBox.h"
#include "gui/layout/selfdrawn/LSelfDrawnEdit.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKColor.h"
#include "platform/appkit/AKEvent.h"

namespace {

// The framework's dialog background, so that a self-drawn dialog sits among native ones.
LGuiColor WindowBackgroundColor() {
  // The components are fractions from 0 to 1 and are rounded, not cut: 0.925 * 255 = 235.875 gives
  // 236.
  const AKColor c = AKColor::WindowBackground();
  return MakeGuiColor(uint8_t(std::lround(c.red * 255)), uint8_t(std::lround(c.green * 255)), uint8_t(std::lround(c.blue * 255)));
}

// Goes through 32 bits so that a negative coordinate is not sign-extended: -1 becomes
// 0x00000000FFFFFFFF. A receiver gets the sign back by casting to uint32_t and then int32_t, as
// the SDE_Size case of the root does.
uint64_t Packed(int v) { return uint64_t(uint32_t(int32_t(v))); }

}  // namespace

// ---- canvas

LSelfDrawnCanvas::LSelfDrawnCanvas(LSelfDrawnRoot* root) : root(root) { takesTextInput = true; }

LSelfDrawnCanvas::~LSelfDrawnCanvas() {
  // Capture is given up while the view is still attached; after Detach there would be no view to
  // release it from.
  if (HasCapture()) ReleaseCapture();
  Detach();
}

void LSelfDrawnCanvas::Attach(LWindow* w, int controlId) {
  LPaintControl::Attach(w, controlId);
  // Runs after the base call, because window and view are tested here as that call left them.
  if (window && view && view->GetWindow()) window->MakeFirstResponder(view.Get());
}

void LSelfDrawnCanvas::Paint(LPaintContext* context) { root->Paint(context); }

// ---- what assistive tools are told

namespace {

// The shown controls under a container, depth first; containers stand aside for their children.
void CollectShown(const LSelfDrawnContainer* container, std::vector<const LSelfDrawnControl*>* out) {
  // A hidden container hides its whole subtree, since the walk does not descend into it. A
  // container of zero size is still descended into; the size test applies to the leaves. A text
  // field is itself a container but counts as one leaf, so that its inner children do not become
  // parts.
  for (const auto& child : container->children) {
    if (!child || !child->visible || child->IsNull()) continue;
    if (auto* nested = dynamic_cast<const LSelfDrawnContainer*>(child.get());
        nested && !dynamic_cast<const LSelfDrawnTextField*>(child.get())) {
      CollectShown(nested, out);
    } else if (child->Width() > 0 && child->Height() > 0) {
      out->push_back(child.get());
    }
  }
}

// A part number is an index into this list, which is rebuilt on each call. It therefore stays
// valid only as long as no control is added, removed, shown, hidden or resized to or from nothing.
std::vector<const LSelfDrawnControl*> ShownControls(const LSelfDrawnRoot* root) {
  std::vector<const LSelfDrawnControl*> out;
  if (root) CollectShown(root, &out);
  return out;
}

// The text field that a part is; null when it is something else.
LSelfDrawnTextField* FieldOfPart(const LSelfDrawnRoot* root, int part) {
  // The range test covers stale part numbers that a tool kept from an earlier, longer list.
  const std::vector<const LSelfDrawnControl*> shown = ShownControls(root);
  if (part < 0 || part >= int(shown.size())) return nullptr;
  return dynamic_cast<LSelfDrawnTextField*>(const_cast<LSelfDrawnControl*>(shown[size_t(part)]));
}

// Where a control's top-left corner lies in the canvas's pixels: global rectangles count from the
// screen's corner once the root is shown.
void CanvasOrigin(const LSelfDrawnRoot* root, const LSelfDrawnControl* c, float* x, float* y) {
  // Subtracting the root's own global corner cancels the screen offset. With the root at 0 in the
  // canvas and at 300 on the screen, a control at global x 340 comes out as 340 - (300 - 0) = 40.
  float r[4], top[4];
  c->GetGlobalRect(r);
  root->GetGlobalRect(top);
  *x = r[0] - (top[0] - root->bounds[0]);
  *y = r[1] - (top[1] - root->bounds[1]);
}

// Byte positions of a field's text and character offsets.
uint64_t ByteAt(const std::string& text, int offset) {
  // Offsets count characters while the fields work in UTF-8 bytes. In "aéb" offset 2 is byte 3, as
  // é takes two bytes. The clamp keeps the pointer walk inside the text: -1 gives byte 0 and 99
  // gives the end.
  const glong length = g_utf8_strlen(text.c_str(), glong(text.size()));
  return uint64_t(g_utf8_offset_to_pointer(text.c_str(), std::clamp<glong>(offset, 0, length)) - text.c_str());
}

// The inverse of ByteAt: byte 3 of "aéb" gives offset 2. A byte position past the end counts as
// the end.
int OffsetAt(const std::string& text, uint64_t byte) {
  return int(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + std::min<uint64_t>(byte, text.size())));
}

}  // namespace

bool LSelfDrawnCanvas::DescribeAccessibleControl(AKAccessibleInfo* info) const {
  info->role = AKAccessibleRole::kPanel;
  return true;
}

int LSelfDrawnCanvas::GetAccessiblePartCount() const { return int(ShownControls(root).size()); }

bool LSelfDrawnCanvas::DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const {
  const std::vector<const LSelfDrawnControl*> shown = ShownControls(root);
  if (part < 0 || part >= int(shown.size())) return false;
  const LSelfDrawnControl* c = shown[size_t(part)];
  auto* text = dynamic_cast<const LSelfDrawnTextControl*>(c);
  // A control that is no text control has no enabled flag to read here and follows the canvas
  // alone.
  uint32_t states = (!text || text->enabled) && IsEnabled() ? uint32_t(kAKAccessibleEnabled) : 0u;
  if (text && text->hasFocus) states |= kAKAccessibleFocused;
  // The first matching cast decides the role, so a class derived from another one tested here must
  // come before its base; otherwise it would be reported as the base.
  if (auto* box = dynamic_cast<const LSelfDrawnCheckBox*>(c)) {
    info->role = AKAccessibleRole::kCheckBox;
    info->description = box->tooltip;
    states |= kAKAccessibleCheckable | (box->checked ? uint32_t(kAKAccessibleChecked) : 0u) | kAKAccessibleFocusable;
  } else if (auto* combo = dynamic_cast<const LSelfDrawnComboBox*>(c)) {
    info->role = AKAccessibleRole::kComboBox;
    states |= kAKAccessibleExpandable | kAKAccessibleFocusable |
              (combo->IsPopupOpen() ? uint32_t(kAKAccessibleExpanded) : 0u);
  } else if (auto* arrow = dynamic_cast<const LSelfDrawnSpinArrow*>(c)) {
    // A spin field's arrows show only their direction.
    info->role = AKAccessibleRole::kPushButton;
    info->name = arrow->direction == 0 ? "Up" : "Down";
  } else if (dynamic_cast<const LSelfDrawnButton*>(c)) {
    info->role = AKAccessibleRole::kPushButton;
    states |= kAKAccessibleFocusable;
  } else if (dynamic_cast<const LSelfDrawnLabel*>(c)) {
    info->role = AKAccessibleRole::kLabel;
  } else if (dynamic_cast<const LSelfDrawnSeparatorLine*>(c)) {
    info->role = AKAccessibleRole::kSeparator;
  } else if (auto* edit = dynamic_cast<const LSelfDrawnEdit*>(c)) {
    info->role = AKAccessibleRole::kText;
    // The placeholder names the field, then the tooltip; if both are empty, the fallback below the
    // branches uses the control's text.
    info->name = !edit->placeholder.empty() ? edit->placeholder : std::string(edit->tooltip);
    if (!edit->readOnly) states |= kAKAccessibleEditable;
    states |= kAKAccessibleFocusable;
  } else if (auto* field = dynamic_cast<const LSelfDrawnTextField*>(c)) {
    // A field the user types into is text; one that only shows its text reads as a label.
    if (field->readOnly) {
      info->role = AKAccessibleRole::kLabel;
      info->name = field->GetText();
    } else {
      info->role = AKAccessibleRole::kText;
      states |= kAKAccessibleEditable | kAKAccessibleFocusable;
      if (!field->singleLine) states |= kAKAccessibleMultiLine;
    }
  } else {
    info->role = AKAccessibleRole::kPanel;
  }
  // Fills in a name only where no branch has set one, so "Up" and "Down" or a placeholder win over
  // the text.
  if (text && info->name.empty()) info->name = text->text;
  // The test at the top reads the flag of a text control; a field's own flag is applied here,
  // after the branches have added their states.
  if (auto* field = dynamic_cast<const LSelfDrawnTextField*>(c); field && !field->enabled)
    states &= ~uint32_t(kAKAccessibleEnabled);
  info->states = states;
  float x, y;
  // Both edges are rounded from their own position rather than rounding the width, so neighbouring
  // controls keep a common edge. With x 10.4 and width 20.3 the rectangle runs from 10 to 31.
  CanvasOrigin(root, c, &x, &y);
  *pixels = {int(std::lround(x)), int(std::lround(y)), int(std::lround(x + c->Width())),
             int(std::lround(y + c->Height()))};
  return true;
}

bool LSelfDrawnCanvas::GetAccessiblePartText(int part, AKAccessibleTextState* state) const {
  const LSelfDrawnTextField* field = FieldOfPart(root, part);
  if (!field) return false;
  // The field keeps caret and selection as byte positions, so each is converted to a character
  // offset before it is handed out.
  const std::string& text = field->GetText();
  state->text = text;
  state->caret = OffsetAt(text, field->caret);
  state->selectionStart = OffsetAt(text, field->SelectionMin());
  state->selectionEnd = OffsetAt(text, field->SelectionMax());
  return true;
}

bool LSelfDrawnCanvas::ReplaceAccessiblePartText(int part, int start, int end, const std::string& text) {
  LSelfDrawnTextField* field = FieldOfPart(root, part);
  if (!field || !IsEnabled()) return false;
  const std::string& now = field->GetText();
  // A negative end means up to the end of the text. Both positions are worked out on the old text
  // before the field changes it.
  return field->ReplaceAsTyped(ByteAt(now, start), end < 0 ? now.size() : ByteAt(now, end), text);
}

bool LSelfDrawnCanvas::SelectAccessiblePartText(int part, int start, int end) {
  LSelfDrawnTextField* field = FieldOfPart(root, part);
  if (!field) return false;
  field->Select(ByteAt(field->GetText(), start), ByteAt(field->GetText(), end));
  return true;
}

bool LSelfDrawnCanvas::GetAccessiblePartCharacterRect(int part, int offset, LRectangle* pixels) const {
  LSelfDrawnTextField* field = FieldOfPart(root, part);
  float box[4], x, y;
  if (!field || offset < 0 || !field->CharacterBox(ByteAt(field->GetText(), offset), box)) return false;
  // The box is relative to the field, so the field's origin is added. Rounding down at the top
  // left and up at the bottom right makes the pixel rectangle cover the whole character.
  CanvasOrigin(root, field, &x, &y);
  *pixels = {int(std::floor(x + box[0])), int(std::floor(y + box[1])), int(std::ceil(x + box[2])),
             int(std::ceil(y + box[3]))};
  return true;
}

int LSelfDrawnCanvas::Send(int32_t code, uint64_t value, uint64_t size) {
  // The message lives on this stack frame and is dispatched at once. A result of 1 means that the
  // event was taken, which is what the key handlers test for.
  LSelfDrawnMessage m(code, value, size);
  return root->DispatchInputEvent(m);
}

void LSelfDrawnCanvas::OnLButtonDown(int x, int y) {
  // A click takes the keyboard for the canvas, as a click into a native field would.
  if (window && view && view->GetWindow() && view->GetWindow()->GetFirstResponder() != view.Get()) {
    window->MakeFirstResponder(view.Get());
  }
  Send(SDE_LButtonDown, Packed(x), Packed(y));
}
void LSelfDrawnCanvas::OnLButtonUp(int x, int y) { Send(SDE_LButtonUp, Packed(x), Packed(y)); }
void LSelfDrawnCanvas::OnLButtonDblClk(int x, int y) { Send(SDE_LButtonDblClk, Packed(x), Packed(y)); }
void LSelfDrawnCanvas::OnRButtonDown(int x, int y) { Send(SDE_RButtonDown, Packed(x), Packed(y)); }
void LSelfDrawnCanvas::OnRButtonUp(int x, int y) { Send(SDE_RButtonUp, Packed(x), Packed(y)); }
void LSelfDrawnCanvas::OnMouseMove(int x, int y) { Send(SDE_MouseMove, Packed(x), Packed(y)); }
void LSelfDrawnCanvas::OnMouseLeave() { Send(SDE_MouseLeave, 0, 0); }

void LSelfDrawnCanvas::OnMouseWheel(int x, int y, int delta) {
  // Three values do not fit the message's two, so their address and byte size travel instead. The
  // array dies with this call, so a receiver must not keep the pointer.
  int32_t p[3] = {x, y, delta};
  Send(SDE_MouseWheel, reinterpret_cast<uint64_t>(p), sizeof p);
}

void LSelfDrawnCanvas::OnMouseHWheel(int x, int y, int delta) {
  // The horizontal delta changes sign on its way to the root, unlike the vertical one: 3 arrives
  // as -3.
  int32_t p[3] = {x, y, -delta};
  Send(SDE_MouseHWheel, reinterpret_cast<uint64_t>(p), sizeof p);
}

bool LSelfDrawnCanvas::SendTypedCharacter(LKey key) {
  // Command and Control combinations are shortcuts, not text. Returning false leaves them to
  // whoever handles the key next.
  if (key.code & (kLKeyCommand | kLKeyControl)) return false;
  // Each character goes on its own, resolved already (shift and caps lock are in it); an input
  // method may hand over several at once.
  AKEvent* e = AKApplication::GetShared()->GetCurrentEvent();
  if (e && e->type == kAKEventKeyDown && !e->characters.empty()) {
    const std::string& text = e->characters;
    // The loop below steps with g_utf8_next_char, which presumes valid UTF-8; on a broken sequence
    // it could run past the end.
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return false;
    bool handled = false;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
      // Send stands before the || so that it runs for each character, even once an earlier one was
      // taken. The key counts as handled if at least one character was.
      handled = Send(SDE_Char, g_utf8_get_char(p), 0) == 1 || handled;
    }
    return handled;
  }
  // Reached when the current event is no key press or carries no text. The character then comes
  // from the key itself, and 0 means that it types none.
  const uint32_t c = DeriveKeyCharacter(key);
  return c != 0 && Send(SDE_Char, c, 0) == 1;
}

bool LSelfDrawnCanvas::OnKeyDown(LKey key) {
  // The key goes first and its character follows only if nobody took it, so a key used as a
  // command does not also type.
  if (Send(SDE_KeyDown, key.code, key.capsLock ? 1 : 0) == 1) return true;
  return SendTypedCharacter(key);
}

bool LSelfDrawnCanvas::OnKeyRepeat(LKey key) {
  if (Send(SDE_KeyRepeat, key.code, key.capsLock ? 1 : 0) == 1) return true;
  return SendTypedCharacter(key);
}

bool LSelfDrawnCanvas::OnKeyUp(LKey key) { return Send(SDE_KeyUp, key.code, key.capsLock ? 1 : 0) == 1; }

bool LSelfDrawnCanvas::OnSetFocus() {
  // The focused control shows its caret again when the canvas gets the keyboard back.
  LSelfDrawnControl* f = LookupSelfDrawnControl(root->focusChild);
  // focusChild is a handle, and the control behind it may be gone; the lookup then yields a null
  // control, which must not be sent the focus.
  if (!root->focusChild || IsNullSelfDrawnControl(f)) return false;
  LSelfDrawnMessage m(SDM_SetFocus, 0, 0);
  return f->HandleMessage(m) == 1;
}

bool LSelfDrawnCanvas::OnKillFocus() { return Send(SDE_KillFocus, 0, 0) == 1; }

void LSelfDrawnCanvas::OnSize() { Send(SDE_Size, Packed(width), Packed(height)); }

// ---- root

LSelfDrawnRoot::LSelfDrawnRoot(int id) : LSelfDrawnScrollContainer(id), canvas(std::make_unique<LSelfDrawnCanvas>(this)) {
  RegisterSelfDrawnControl(this);
  // The dark look of the program's windows.
  backColor = IsDarkThemeEnabled() ? MakeGuiColor(75, 75, 75) : MakeGuiColor(255, 255, 255);
}

LSelfDrawnRoot::~LSelfDrawnRoot() {
  // Children first: while they go they still ask the canvas to repaint where they were.
  DeleteChildren();
  canvas.reset();
}

void LSelfDrawnRoot::BindHost(LWindow* w, int canvasControlId) {
  hostWindow = w;
  canvasId = canvasControlId;
  // The host is stored before this call because attaching can take the keyboard and so call back
  // into the root. The bounds are read after it, from the size the canvas has once attached.
  canvas->Attach(w, canvasControlId);
  bounds[0] = bounds[1] = 0;
  bounds[2] = float(canvas->width);
  bounds[3] = float(canvas->height);
}

void LSelfDrawnRoot::UnbindHost() {
  // Needs the view, so it precedes Detach. The capture fields are cleared whether or not the
  // canvas held the mouse, or the next host would find SetMouseCapture refusing. This method can
  // run several times for one host: from its OnDestroy, its destructor and RunModal.
  if (canvas->HasCapture()) canvas->ReleaseCapture();
  captureOn = false;
  captureChild = 0;
  canvas->Detach();
  hostWindow = nullptr;
}

void LSelfDrawnRoot::Paint(LPaintContext* pc) {
  // The background is filled without antialiasing, for hard edges, and with full alpha, so that
  // nothing painted earlier shows through. Antialiasing is back on before the controls paint.
  pc->SetShouldAntialias(false);
  LGuiSolidBrush brush(WithAlpha(backColor, 255));
  pc->FillRect(&brush, bounds[0], bounds[1], Width(), Height());
  pc->SetShouldAntialias(true);
  LSelfDrawnScrollContainer::Paint(pc);
}

void LSelfDrawnRoot::NotifyWithArg(int64_t argument) {
  // The root reports under the id of its canvas in the host window. The argument is cut to an int
  // here, so a value beyond 32 bits does not survive.
  if (hostWindow) hostWindow->OnCommand(canvasId, int(argument));
}

void LSelfDrawnRoot::OnChildCommand(int childId, int64_t argument) {
  // A plain root passes its children's commands to the host window. LSelfDrawnWindow overrides
  // this and handles them itself.
  if (hostWindow) hostWindow->OnCommand(childId, int(argument));
}

int LSelfDrawnRoot::ScaleX(float units) const {
  // Adding 0.5 before the cut rounds sizes to the nearest pixel: 10 units at 7.3 pixels give 73.5,
  // so 73, and at 7.5 they give 75.5, so 75.
  return hostWindow ? int(units * hostWindow->charWidthPixels + 0.5f) : 0;
}

int LSelfDrawnRoot::ScaleY(float units) const {
  return hostWindow ? int(units * hostWindow->charHeightPixels + 0.5f) : 0;
}

float LSelfDrawnRoot::ScaleSize(double value) const {
  // Rounds to whole pixels but keeps the float type: 1.5 at a scale factor of 2 gives 3, at a
  // factor of 1 it gives 2.
  return hostWindow ? float(std::trunc(hostWindow->GetBackingScaleFactor() * value + 0.5)) : 0.0f;
}

void LSelfDrawnRoot::GetGlobalRect(float out[4]) const {
  memcpy(out, bounds, sizeof bounds);
  if (!hostWindow) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  // The root's corner is turned into a screen point, which is then added to all four edges.
  // BindHost puts that corner at 0, 0, so the sum is then the plain screen rectangle.
  int point[2] = {int(bounds[0]), int(bounds[1])};
  if (canvas->view) hostWindow->ClientToScreen(canvas->view.Get(), point);
  out[0] += float(point[0]);
  out[2] += float(point[0]);
  out[1] += float(point[1]);
  out[3] += float(point[1]);
}

void LSelfDrawnRoot::PointToCanvas(int* x, int* y) const {
  *x += scrollX;
  *y += scrollY;
}

bool LSelfDrawnRoot::SetMouseCapture(uint64_t key) {
  if (captureOn) return false;
  captureChild = key;
  // The flag is set even without a view, so captureOn, not the canvas's own state, tells who owns
  // the mouse.
  captureOn = true;
  if (canvas->view) canvas->SetCapture();
  return true;
}

void LSelfDrawnRoot::ReleaseMouseCapture() {
  if (!captureOn) return;
  // The fields are cleared before the canvas lets go, so a callback from the release already finds
  // no capture.
  captureOn = false;
  captureChild = 0;
  if (canvas->HasCapture()) canvas->ReleaseCapture();
}

void LSelfDrawnRoot::SetFocus(uint64_t h, bool focus) {
  // The old control hears of its loss first, while focusChild still names it. The handle may be
  // stale, hence the check for a null control.
  LSelfDrawnControl* old = LookupSelfDrawnControl(focusChild);
  if (focusChild && !IsNullSelfDrawnControl(old)) {
    LSelfDrawnMessage kill(SDM_KillFocus, 0, 0);
    old->HandleMessage(kill);
  }
  // No focused child while the canvas takes the keyboard: its focus callback would give the
  // focus back to the control that just lost it.
  focusChild = 0;
  if (hostWindow && canvas->view && canvas->view->GetWindow()) hostWindow->MakeFirstResponder(canvas->view.Get());
  focusChild = focus ? h : 0;
  LSelfDrawnMessage set(SDM_SetFocus, 0, 0);
  // Called without a test, also when focus is false and the handle is 0: this relies on the lookup
  // returning a null control object rather than a null pointer.
  LookupSelfDrawnControl(focusChild)->HandleMessage(set);
}

int LSelfDrawnRoot::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_GetHostWindow:
    case SDM_GetCanvas: {
      void* p = m.GetStruct(sizeof(void*), false);
      // The caller supplies room for one pointer; without it the answer is 6 and nothing is
      // written. The pointer handed out stays owned by the root or by whoever owns the host.
      if (!p) return 6;
      void* answer = m.code == SDM_GetCanvas ? static_cast<void*>(canvas.get()) : static_cast<void*>(hostWindow);
      memcpy(p, &answer, sizeof answer);
      return 1;
    }
    case SDM_SetBounds: {
      int r = LSelfDrawnScrollContainer::HandleMessage(m);
      // The native control follows only when the base class has accepted the new bounds, so view
      // and root keep the same rectangle.
      if (r == 1 && hostWindow) {
        hostWindow->MoveControl(canvasId, int(bounds[0]), int(bounds[1]), int(Width()), int(Height()));
      }
      return r;
    }
    default: return LSelfDrawnScrollContainer::HandleMessage(m);
  }
}

int LSelfDrawnRoot::DispatchInputEvent(LSelfDrawnMessage& event) {
  // Runs before the press is dispatched, so an open drop-down gets its chance to close before a
  // control acts on the click.
  if (event.code == SDE_LButtonDown || event.code == SDE_RButtonDown) LSelfDrawnDropDownRoot::CloseOnPressOutside(this);
  switch (event.code) {
    case SDE_KillFocus: {
      // The control is told that the keyboard is gone, but focusChild keeps its handle. OnSetFocus
      // of the canvas uses it to give the focus back when the keyboard returns.
      LSelfDrawnControl* f = LookupSelfDrawnControl(focusChild);
      if (focusChild && !IsNullSelfDrawnControl(f)) {
        LSelfDrawnMessage kill(SDM_KillFocus, 0, 0);
        f->HandleMessage(kill);
      }
      return 1;
    }
    case SDE_Size:
      // The top-left corner stays and the new size moves the other two edges. Layout runs before
      // the scroll bars are updated, so that these see the children where the new size puts them.
      bounds[2] = bounds[0] + float(int32_t(uint32_t(event.value)));
      bounds[3] = bounds[1] + float(int32_t(uint32_t(event.size)));
      OnLayout();
      UpdateScrollBars();
      Invalidate();
      return 1;
    default: return LSelfDrawnScrollContainer::DispatchInputEvent(event);
  }
}

void LSelfDrawnRoot::Invalidate() {
  // One extra pixel each way covers what the cut to int drops from fractional bounds.
  if (canvas) canvas->InvalidateRect(int(bounds[0]), int(bounds[1]), int(Width() + 1), int(Height() + 1));
}

void LSelfDrawnRoot::InvalidateChildRect(const float rect[4]) {
  // Content moves with the offsets; the bars over it do not.
  const float r[4] = {rect[0] + float(scrollX), rect[1] + float(scrollY), rect[2] + float(scrollX) + 1,
                      rect[3] + float(scrollY) + 1};
  // The last two arguments are width and height. A rectangle (10, 10, 50, 30) with scrollY at -20
  // becomes (10, -10, 51, 11) and repaints 42 by 22 pixels from (10, -10).
  if (canvas) canvas->InvalidateRect(int(r[0]), int(r[1]), int(r[2] - r[0] + 1), int(r[3] - r[1] + 1));
}

void LSelfDrawnRoot::InvalidateChildRectUnclipped(const float rect[4]) {
  // Takes the rectangle as it is, without the scroll offsets, which suits things that stay put
  // while the content scrolls.
  const float r[4] = {rect[0], rect[1], rect[2] + 1, rect[3] + 1};
  if (canvas) canvas->InvalidateRect(int(r[0]), int(r[1]), int(r[2] - r[0] + 1), int(r[3] - r[1] + 1));
}

void LSelfDrawnRoot::ShowToolTip(const char* text, int x, int y) {
  if (!hostWindow) return;
  // The tip is placed in screen coordinates, so the view's screen position is added to the point
  // in the canvas.
  int px = 0, py = 0;
  if (canvas->view && canvas->view->GetWindow() && canvas->window) {
    canvas->window->GetViewScreenPosition(canvas->view.Get(), &px, &py);
  }
  hostWindow->ShowWindowBubbleTip(text, px + x, py + y);
}

void LSelfDrawnRoot::HideToolTip() {
  // The timer is stopped even without a host, so that a tip still waiting does not appear later.
  KillTimer(kSelfDrawnToolTipTimer);
  if (hostWindow) hostWindow->HideBubbleTip();
}

// ---- self-drawn dialog and its host window

LSelfDrawnWindow::~LSelfDrawnWindow() {
  if (host) {
    // Done here and not left to the members: the host's destructor may call UnbindHost, which uses
    // the canvas, and ~LSelfDrawnRoot frees that afterwards.
    if (host->IsValid()) host->Destroy();
    host.reset();
  }
}

bool LSelfDrawnWindow::RunModal(LWindow* parentWindow, float columns, float rows) {
  if (host) return false;  // already running
  // Cancel is the outcome unless something says otherwise, so a window that could not be created
  // also returns false. OK arises either from a 1 returned by the host or from End having stored
  // kCommandOK.
  result = kCommandCancel;
  host = std::make_unique<LSelfDrawnHostWindow>(this);
  AKView* parentView = parentWindow ? parentWindow->view : nullptr;
  if (!resizable) {
    if (host->DoModalWithCharSize(parentView, columns, rows) == 1) result = kCommandOK;
  } else {
    const int w = int(columns * host->charWidthPixels + 0.5f), h = int(rows * host->charHeightPixels + 0.5f);
    if (host->CreateSizableWindow(w, h, nullptr)) {
      // The first size is also the smallest, so the user can enlarge the dialog but not squeeze
      // its controls.
      host->SetMinimumSize(w, h);
      if (host->RunModal(GetLWindowForView(parentView), 2) == 1) result = kCommandOK;
    }
  }
  UnbindHost();
  host.reset();
  return result == kCommandOK;
}

void LSelfDrawnWindow::End(int32_t code) {
  // Stored before the host ends its loop, since RunModal reads it as soon as the loop returns.
  result = code;
  if (host) host->EndDialog(code);
}

void LSelfDrawnWindow::SetTitle(const char* text) {
  if (host) host->SetTitle(text);
}

void LSelfDrawnWindow::OnCommand(int command, int64_t) {
  switch (command) {
    case kCommandHelp: OnHelp(); break;
    case kCommandOK:
      // A refusal from CanAccept leaves the dialog open; nothing is stored and the loop goes on.
      if (CanAccept()) End(kCommandOK);
      break;
    case kCommandCancel:
      if (CanCancel()) End(kCommandCancel);
      break;
    default: break;
  }
}

void LSelfDrawnWindow::Initialise() {
  // The window scrolls its controls when they do not fit: two bars and the box between them.
  CreateScrollChildren();
  scrollingEnabled = true;
  // A text view under the mouse scrolls itself before the window does.
  wheelToChildren = true;
  CreateControls();
  // Has to follow CreateControls, as the bars depend on the controls that now exist.
  UpdateScrollBars();
  const LGuiColor background = IsDarkThemeEnabled() ? MakeGuiColor(75, 75, 75) : WindowBackgroundColor();
  LSelfDrawnMessage back(SDM_SetBackColor, reinterpret_cast<uint64_t>(&background), 0);
  HandleMessage(back);
  for (auto& c : children) {
    uint8_t can = 0;
    // The answer is written through the address into can. A child must both return 1 and set it,
    // so one that does not know the message is passed over. Only direct children are asked, in
    // their order of creation.
    LSelfDrawnMessage ask(SDM_CanFocus, reinterpret_cast<uint64_t>(&can), 0);
    if (c->HandleMessage(ask) == 1 && can) {
      SetFocus(c->handle, true);
      break;
    }
  }
}

void LSelfDrawnWindow::GetContentExtent(float out[4]) const {
  bool any = false;
  out[0] = out[1] = out[2] = out[3] = 0;
  for (const auto& c : children) {
    // Hidden and empty children are left out, so they do not stretch the scroll range.
    if (!c->visible || !(c->bounds[2] > c->bounds[0]) || !(c->bounds[3] > c->bounds[1])) continue;
    if (!any) {
      memcpy(out, c->bounds, sizeof c->bounds);
      any = true;
      continue;
    }
    out[0] = std::min(out[0], c->bounds[0]);
    out[1] = std::min(out[1], c->bounds[1]);
    out[2] = std::max(out[2], c->bounds[2]);
    out[3] = std::max(out[3], c->bounds[3]);
  }
  // The extent starts at the origin whatever the children's left and top. Children (10, 20, 110,
  // 40) and (10, 50, 210, 70) with a margin of 8 give (0, 0, 210, 78); with no children only the
  // margin remains.
  out[0] = out[1] = 0;
  out[3] += bottomMargin;
}

LSelfDrawnHostWindow::~LSelfDrawnHostWindow() {
  // A dialog that outlives its host must not keep the host's address.
  if (dialog && dialog->hostWindow == this) dialog->UnbindHost();
}

void LSelfDrawnHostWindow::OnInitDialog() {
  CenterOnParent();
  // A stored placement replaces the centred one.
  if (dialog->placementName && ReadSetting(InSection(WindowPlacementKeys::kWidth, dialog->placementName)) > 0) {
    int w = 0, h = 0;
    GetWindowSize(&w, &h);
    RestorePlacement(dialog->placementName, w, h, w, h, false);
  }
  // The order matters: the control must exist and have its size before BindHost reads its bounds,
  // and the host must be bound before Initialise, or sizes scaled by the root would come out as 0.
  CreatePaintControl(1);
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  MoveControl(1, 0, 0, w, h);
  dialog->BindHost(this, 1);
  dialog->Initialise();
}

void LSelfDrawnHostWindow::OnSize(int x, int y, int width, int height) {
  LDialog::OnSize(x, y, width, height);
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  // Resizing the one control is enough here; the canvas's OnSize carries the new size on to the
  // root.
  MoveControl(1, 0, 0, w, h);
}

void LSelfDrawnHostWindow::OnCommand(int command, int extraDetail) {
  // These three go to the dialog alone, which asks CanAccept or CanCancel and ends the run itself.
  // Passing them to LDialog as well would handle them twice.
  if (command == kCommandOK || command == kCommandCancel || command == kCommandHelp) {
    dialog->OnCommand(command, extraDetail);
    return;
  }
  LDialog::OnCommand(command, extraDetail);
  // Other commands reach the framework first and then the dialog, except the window-ready one,
  // which stays with the framework.
  if (command != kCommandWindowReady) dialog->OnCommand(command, extraDetail);
}

bool LSelfDrawnHostWindow::OnOK() { return dialog->CanAccept(); }
bool LSelfDrawnHostWindow::OnCancel() { return dialog->CanCancel(); }
void LSelfDrawnHostWindow::OnHelp() { dialog->OnHelp(); }

void LSelfDrawnHostWindow::OnDestroy() {
  // Saved first, while the window still exists and has a position and size to store.
  if (dialog->placementName) SavePlacement(dialog->placementName);
  dialog->UnbindHost();
  LDialog::OnDestroy();
}
