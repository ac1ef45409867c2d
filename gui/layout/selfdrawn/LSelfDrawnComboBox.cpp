/*
 * Implements a drop-down choice control, the borderless window that shows its entries, and a
 * variant filled with the installed font families. Opening places a window below or above the box
 * and builds a scroller with an entry list in it; the list reads the combo box's own item vector
 * through a pointer, so it must be gone before that vector is. A picked entry travels from the
 * list through the scroller to the drop-down root, which sends the owner SDE_PopupClosed; the
 * owner then reads the pick, closes the drop-down and notifies. Two file-wide variables keep at
 * most one drop-down open and remember whose list a press has just closed.
 */
#include "gui/layout/selfdrawn/LSelfDrawnComboBox.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LFontFamilyList.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LKey.h"
#include "platform/appkit/AKWindow.h"

namespace {

// The scroller treats commands from its id + 1 and id + 2 as its bars, here 102 and 103, so the
// list's id must stay clear of those two.
constexpr int kListId = 100;
constexpr int kScrollerId = 101;
constexpr uint32_t kKeyUp = 0x7E000000u, kKeyDown = 0x7D000000u, kKeyReturn = 0x24000000u,
                   kKeyEnter = 0x4C000000u, kKeyEscape = 0x35000000u;

// Set by ShowDropDown and cleared by CloseDropDown; null while no drop-down is open.
LSelfDrawnDropDownRoot* openDropDown = nullptr;
// Handle of the box whose list an outside press closed, 0 for none. It is valid for one query, as
// TakeClosedByPress clears it.
uint64_t closedByPressOwner = 0;

// The line's band of 0.4 units plus a 0.2 margin on both sides, which the list's Paint takes off
// again to centre the line. The 8 stands in when scaling gives nothing, so that a separator never
// has zero height.
float SelfDrawnSeparatorHeight(const LSelfDrawnControl* c) {
  const float h = float(c->ScaleY(0.4f) + 2 * c->ScaleY(0.2f));
  return h > 0 ? h : 8.0f;
}

// Sends the bounds as a message rather than writing the field, so the control's own handler sees
// the change. The message carries a plain address, hence the local copy of the caller's const
// array.
void SetBounds(LSelfDrawnControl* c, const float b[4]) {
  float bb[4] = {b[0], b[1], b[2], b[3]};
  LSelfDrawnMessage m(SDM_SetBounds, reinterpret_cast<uint64_t>(bb), sizeof bb);
  c->HandleMessage(m);
}

LTextBox Box(float l, float t, float r, float b) { return SelfDrawnTextBox(l, t, r, b); }

void FillRect(LPaintContext* pc, const LGuiColor& c, float l, float t, float r, float b) {
  FillSelfDrawnRect(pc, c, l, t, r, b);
}

// The scroller that fills the drop-down: its bars scroll the list without telling anyone.
class LSelfDrawnDropDownScroller : public LSelfDrawnScrollContainer {
 public:
  LSelfDrawnDropDownScroller(LSelfDrawnContainer* parent, int id) : LSelfDrawnScrollContainer(parent, id) {
    scrollingEnabled = true;
  }
  // The list's id 100 is neither bar, so its command goes on to the drop-down root, with argument
  // 0 because the root ignores 1 and 2.
  void OnChildCommand(int childId, int64_t) override {
    if (childId == id + 1) {
      OnVerticalBar();
    } else if (childId == id + 2) {
      OnHorizontalBar();
    } else if (parent && parent != this) {
      parent->OnChildCommand(childId, 0);
    }
  }
  void OnLayout() override {
    LSelfDrawnControl* list = FindChild(kListId);
    if (!list) return;
    // UpdateScrollBars can change the client area that the list was just fitted to, so the second
    // pass fits it again to the area that results.
    for (int pass = 0; pass < 2; ++pass) {
      float client[4];
      GetClientRect(client);
      float r[4];
      memcpy(r, list->bounds, sizeof r);
      r[2] = r[0] + (client[2] - client[0]);
      // The list grows to fill a taller client area but is never shrunk here, so its full height
      // must have been set before.
      if (client[3] - client[1] > r[3] - r[1]) r[3] = r[1] + (client[3] - client[1]);
      SetBounds(list, r);
      UpdateScrollBars();
    }
  }
  // Brings an entry's rows into view.
  void Reveal(float top, float bottom) {
    // scrollY is zero or negative while scrolled down. In a client area 100 high, an entry ending
    // at 130 with scrollY 0 gives -30, which puts its end on the lower edge; an entry starting at
    // 40 with scrollY -60 gives -40, which puts its start at the top. An entry already in view
    // moves nothing.
    float client[4];
    GetClientRect(client);
    const float h = client[3] - client[1];
    if (top + float(scrollY) < 0) {
      SetScrollY(-int(top));
    } else if (bottom + float(scrollY) > h) {
      SetScrollY(-int(std::ceil(bottom - h)));
    }
  }
};

}  // namespace

// Keeps at most 259 bytes and a terminator, the size of the 260-byte text buffers that the
// messages copy. A null string gives an empty text.
void LSelfDrawnListItem::SetText(const char* utf8) {
  size_t n = utf8 ? strnlen(utf8, 259) : 0;
  while (n > 0 && n == 259 && utf8[259] && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  if (n) memcpy(text, utf8, n);
  text[n] = 0;
}

// Returns true when the list goes below the owner. With the owner at 300 to 320 and a work area
// from 0 to 400, there is 79 below and 300 above: a height of 100 goes above, at 200 to 300. A
// height of 350 fits neither side, so it takes the larger one and is cut to 300. Below wins
// whenever the full height fits there.
bool PlaceSelfDrawnDropDown(const float owner[4], const LRectangle& work, float height, float out[4]) {
  out[0] = owner[0];
  out[2] = owner[2];
  // The extra 1 is the gap left between the owner and a list below it; a list above touches the
  // owner's top edge.
  const float below = float(work.bottom) - (owner[3] + 1);
  const float above = owner[1] - float(work.top);
  bool down = true;
  float h = height;
  if (height <= below) {
    down = true;
  } else if (height <= above) {
    down = false;
  } else {
    down = below >= above;
    h = std::max(0.0f, down ? below : above);
  }
  if (down) {
    out[1] = owner[3] + 1;
    out[3] = out[1] + h;
  } else {
    out[3] = owner[1];
    out[1] = out[3] - h;
  }
  return down;
}

// ---- the drop-down window

bool LSelfDrawnDropDownWindow::Open(LWindow* host, const float r[4]) {
  // Rounded to whole pixels and kept at 1 or more, so that an empty rectangle still gives a window
  // that can be created.
  const int w = std::max(1, int(std::lround(r[2] - r[0]))), h = std::max(1, int(std::lround(r[3] - r[1])));
  if (!CreateBorderlessWindow(w, h, true, host->view)) return false;
  parent = host;
  CreatePaintControl(1);
  MoveControl(1, 0, 0, w, h);
  root->BindHost(this, 1);
  const bool dark = UsesDarkTheme();
  const LGuiColor back = dark ? MakeGuiColor(75, 75, 75) : MakeGuiColor(255, 255, 255);
  LSelfDrawnMessage color(SDM_SetBackColor, reinterpret_cast<uint64_t>(&back), 0);
  root->HandleMessage(color);
  MoveWindow(int(std::lround(r[0])), int(std::lround(r[1])), w, h);
  ready = true;
  // As a child window it moves with the host and stays ordered above it; Close takes it off the
  // host again before destroying it.
  if (host->nsWindow && nsWindow) host->nsWindow->AddChildWindow(nsWindow.Get(), kAKWindowAbove);
  // Shown without taking the keyboard: the box keeps it, and the dialog stays active.
  if (nsWindow) nsWindow->OrderFront();
  return true;
}

// A null root marks the window as closed already, so a second call does nothing. The root is
// unbound first, while the window it is bound to still exists.
void LSelfDrawnDropDownWindow::Close() {
  if (!root) return;
  root->UnbindHost();
  if (parent && parent->nsWindow && nsWindow) parent->nsWindow->RemoveChildWindow(nsWindow.Get());
  if (IsValid()) Destroy();
  root = nullptr;
}

// ---- drop-down root

LSelfDrawnDropDownRoot::LSelfDrawnDropDownRoot() : LSelfDrawnRoot(0) {}

LSelfDrawnDropDownRoot::~LSelfDrawnDropDownRoot() {
  CloseDropDown();
  if (openDropDown == this) openDropDown = nullptr;
}

LSelfDrawnDropDownRoot* LSelfDrawnDropDownRoot::Current() { return openDropDown; }

// Answers once: the record is cleared whether or not it matches, so an old press can't keep a
// later one from opening the list.
bool LSelfDrawnDropDownRoot::TakeClosedByPress(uint64_t ownerHandle) {
  const bool hit = ownerHandle && closedByPressOwner == ownerHandle;
  closedByPressOwner = 0;
  return hit;
}

// A press in the open drop-down itself is left to its own controls. The owner is recorded for the
// press that follows on the box: without it, pressing an open box would close the list and open it
// again at once.
void LSelfDrawnDropDownRoot::CloseOnPressOutside(const LSelfDrawnRoot* pressedRoot) {
  if (!openDropDown || pressedRoot == openDropDown) return;
  closedByPressOwner = openDropDown->owner;
  openDropDown->CloseDropDown();
}

void LSelfDrawnDropDownRoot::ShowDropDown(uint64_t ownerHandle, const float screenRect[4]) {
  if (openDropDown && openDropDown != this) openDropDown->CloseDropDown();
  owner = ownerHandle;
  // Marked open before the host is looked up: without a host window, or when the window can't be
  // created, the drop-down still counts as open and its list can be filled and queried.
  open = true;
  openDropDown = this;
  bounds[0] = bounds[1] = 0;
  bounds[2] = screenRect[2] - screenRect[0];
  bounds[3] = screenRect[3] - screenRect[1];
  auto* host = static_cast<LWindow*>(GetSelfDrawnHostWindow(LookupSelfDrawnControl(owner)));
  if (!host) return;
  window = std::make_unique<LSelfDrawnDropDownWindow>(this);
  if (!window->Open(host, screenRect)) window.reset();
  // Bind may have sized the root from the canvas: keep the asked size.
  bounds[2] = screenRect[2] - screenRect[0];
  bounds[3] = screenRect[3] - screenRect[1];
}

void LSelfDrawnDropDownRoot::CloseDropDown() {
  if (!open) return;
  // Cleared before anything is torn down, so that a nested call, such as one from a focus change
  // on the way, returns at the top.
  open = false;
  if (openDropDown == this) openDropDown = nullptr;
  if (captureOn) ReleaseMouseCapture();
  // The list goes here, so pointers to it are dead after this call; callers read what they need
  // from it first.
  DeleteChildren();
  if (window) {
    window->Close();
    window.reset();
  }
  hostWindow = nullptr;
}

int LSelfDrawnDropDownRoot::DispatchInputEvent(LSelfDrawnMessage& e) {
  if (e.code == SDE_KillFocus) {
    CloseDropDown();
    return 1;
  }
  if (e.code == SDE_LButtonDown) {
    int x = 0, y = 0;
    e.GetPoint(&x, &y);
    // The root starts at 0, 0, so its bounds are also the window's area; a press beyond them
    // closes the drop-down and goes no further.
    if (x < bounds[0] || x > bounds[2] || y < bounds[1] || y > bounds[3]) {
      CloseDropDown();
      return 1;
    }
  }
  return LSelfDrawnRoot::DispatchInputEvent(e);
}

// Only a completed pick gets past the two arguments ignored here. The owner is found by its
// handle, and its answer to SDE_PopupClosed closes this drop-down, so nothing may touch the
// children afterwards.
void LSelfDrawnDropDownRoot::OnChildCommand(int, int64_t argument) {
  if (argument == 1 || argument == 2) return;
  LSelfDrawnMessage closed(SDE_PopupClosed, 0, 0);
  LookupSelfDrawnControl(owner)->DispatchInputEvent(closed);
}

void LSelfDrawnDropDownRoot::OnLayout() {
  if (LSelfDrawnControl* s = FindChild(kScrollerId)) {
    const float b[4] = {0, 0, Width(), Height()};
    SetBounds(s, b);
  }
}

// ---- item list

LSelfDrawnItemList::LSelfDrawnItemList(LSelfDrawnContainer* parent, int id) : LSelfDrawnTextControl(parent, id) {
  hoverColor = SelfDrawnThemeColor(200, 100);
  separatorColor = SelfDrawnThemeColor(200, 75);
}

// The index isn't checked against the vector, so callers must pass a valid one. Without entries it
// gives the height of a text entry.
float LSelfDrawnItemList::EntryHeight(int i) const {
  return entries && (*entries)[size_t(i)].IsSeparator() ? heights[1] : heights[0];
}

// Adds up the entries before the index: with heights 20 and 8, the entry after one text and one
// separator starts at 28. An index past the end gives the full height of the list.
float LSelfDrawnItemList::EntryTop(int index) const {
  float y = 0;
  for (int i = 0; i < index && entries && size_t(i) < entries->size(); ++i) y += EntryHeight(i);
  return y;
}

// An entry includes its lower edge: with entries 20 high, y = 20 is still entry 0 and 20.5 is
// entry 1. Below the last entry the last one is given; -1 comes only from an empty or absent list.
int LSelfDrawnItemList::IndexAt(float y) const {
  if (!entries || entries->empty()) return -1;
  float sum = 0;
  for (size_t i = 0; i < entries->size(); ++i) {
    sum += EntryHeight(int(i));
    if (sum >= y) return int(i);
  }
  return int(entries->size()) - 1;
}

void LSelfDrawnItemList::SetHot(int index) {
  if (index == hot) return;
  hot = index;
  Invalidate();
}

// Steps over separators and stops at the ends without wrapping. When no text entry lies in that
// direction the highlight stays and the result is false.
bool LSelfDrawnItemList::MoveHot(int direction) {
  if (!entries) return false;
  for (int i = hot + direction; i >= 0 && size_t(i) < entries->size(); i += direction) {
    if ((*entries)[size_t(i)].IsSeparator()) continue;
    SetHot(i);
    return true;
  }
  return false;
}

// A release on a separator, or with nothing highlighted, tells nobody, so the drop-down stays
// open.
void LSelfDrawnItemList::OnRelease() {
  selected = hot;
  if (!entries || hot < 0 || size_t(hot) >= entries->size() || (*entries)[size_t(hot)].IsSeparator()) return;
  if (parent) parent->OnChildCommand(id, 0);
}

int LSelfDrawnItemList::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_GetText: {
      if (!entries) return 5;
      if ((uint32_t(m.code) & 0xFE000000u) != 0x08000000u || !m.value) return 6;
      // The caller's buffer must hold 260 bytes. Without a valid selection it is left as it was,
      // and the result is still 1.
      if (selected >= 0 && size_t(selected) < entries->size()) {
        memcpy(reinterpret_cast<char*>(m.value), (*entries)[size_t(selected)].text, 260);
      }
      return 1;
    }
    case SDM_GetSelectedIndex: m.SetIntResult(selected); return 1;
    // Stored without a range check, so the code that uses either index tests it against the vector
    // first.
    case SDM_SetSelectedIndex: selected = hot = m.GetInt(); return 1;
    // The payload is the address of a pointer to the vector, and only that pointer is kept: later
    // changes to the owner's items show up here without a copy. No payload detaches the list.
    case SDM_SetItemList: {
      const void* p = m.GetStruct(sizeof(void*), true);
      entries = nullptr;
      if (p) memcpy(&entries, p, sizeof entries);
      return 1;
    }
    default: return LSelfDrawnTextControl::HandleMessage(m);
  }
}

int LSelfDrawnItemList::DispatchInputEvent(LSelfDrawnMessage& e) {
  int x = 0, y = 0;
  switch (e.code) {
    case SDE_LButtonDown:
    case SDE_LButtonDblClk:
      pressed = true;
      e.GetPoint(&x, &y);
      if (entries && heights[0] > 0) SetHot(IndexAt(float(y)));
      return 1;
    case SDE_MouseMove:
      e.GetPoint(&x, &y);
      if (entries && heights[0] > 0) {
        const int i = IndexAt(float(y));
        // Over a separator the highlight stays on the entry the pointer came from.
        if (i < 0 || !(*entries)[size_t(i)].IsSeparator()) SetHot(i);
      }
      return 1;
    case SDE_LButtonUp:
      if (pressed) {
        // Cleared before OnRelease, since a pick makes the owner close the drop-down, and that
        // deletes the children, this list included.
        pressed = false;
        OnRelease();
      }
      return 1;
    default:
      PressReleaseInput(e);
      return 1;
  }
}

void LSelfDrawnItemList::Paint(LPaintContext* pc) {
  pc->SetShouldAntialias(false);
  FillRect(pc, backColor, bounds[0], bounds[1], bounds[2], bounds[3]);
  pc->SetShouldAntialias(true);
  const float indent = float(ScaleX(2.0f)), pad = float(ScaleY(0.4f));
  // Refreshes the heights that IndexAt and EntryTop use, so that hit testing agrees with what is
  // drawn. When scaling gives nothing, the heights set by the combo box stay.
  if (ScaleY(1.4f) > 0) heights[0] = float(ScaleY(1.4f)) + pad;
  heights[1] = SelfDrawnSeparatorHeight(this);
  if (!entries) return;
  LGuiSolidBrush brush(WithAlpha(textColor, 255));
  const LDrawTextFormat f = SelfDrawnLineFormat();
  const LRectangle area = pc->GetPaintRect();
  const float hx = float(ScaleX(1.0f)), sy = float(ScaleY(0.2f));
  float top = bounds[1];
  for (size_t i = 0; i < entries->size(); ++i) {
    const LSelfDrawnListItem& item = (*entries)[i];
    const float h = item.IsSeparator() ? heights[1] : heights[0];
    // Only the entries that meet the area being painted: long lists stay cheap to show.
    if (top + h >= float(area.top) && top <= float(area.bottom)) {
      if (item.IsSeparator()) {
        pc->SetShouldAntialias(false);
        // One pixel high at the middle of the separator: with a height of 8 and a margin of 2 it
        // starts at top + 2 + 2.
        FillRect(pc, separatorColor, bounds[0] + hx, top + sy + (heights[1] - 2 * sy) / 2, bounds[2] - hx,
                 top + sy + (heights[1] - 2 * sy) / 2 + 1);
        pc->SetShouldAntialias(true);
      } else {
        if (int(i) == hot) {
          pc->SetShouldAntialias(false);
          FillRect(pc, hoverColor, bounds[0], top, bounds[2], top + h);
          pc->SetShouldAntialias(true);
        }
        pc->SetFont(EntryFont(item));
        pc->DrawTextInBox(item.text, Box(bounds[0] + indent, top, bounds[2] - indent, top + h), &f, &brush);
      }
    }
    top += h;
    if (top > float(area.bottom)) break;
  }
}

// ---- combo box

LSelfDrawnComboBox::LSelfDrawnComboBox(LSelfDrawnContainer* parent, int id) : LSelfDrawnTextControl(parent, id) {
  arrowColor = SelfDrawnThemeColor(16, 235);
  disabledArrowColor = SelfDrawnThemeColor(128, 135);
  showsFocus = true;
}

// Closed here, while the items still exist, because the open list reads them through a pointer.
LSelfDrawnComboBox::~LSelfDrawnComboBox() { dropDown.CloseDropDown(); }

void LSelfDrawnComboBox::OnDestroy() { dropDown.CloseDropDown(); }

void LSelfDrawnComboBox::AddItem(const char* utf8, uint64_t data) {
  LSelfDrawnListItem item;
  item.SetText(utf8);
  item.data = data;
  // The open list reads the vector: keep it in step.
  items.push_back(item);
  if (LSelfDrawnItemList* l = List()) {
    LSelfDrawnItems* p = &items;
    LSelfDrawnMessage m(SDM_SetItemList, reinterpret_cast<uint64_t>(&p), sizeof p);
    l->HandleMessage(m);
  }
}

// The same 1.4 + 0.4 units as in the list's Paint. The two must match, or the popup's height and
// the entries drawn in it would differ.
float LSelfDrawnComboBox::EntryHeight() const {
  const float h = float(ScaleY(1.4f) + ScaleY(0.4f));
  return h > 0 ? h : 20.0f;
}

float LSelfDrawnComboBox::FullListHeight() const {
  const float sep = SelfDrawnSeparatorHeight(this), entry = EntryHeight();
  float h = 0;
  for (const LSelfDrawnListItem& i : items) h += i.IsSeparator() ? sep : entry;
  return h;
}

// Looked up by handle each time instead of keeping a pointer, because the list lives only as long
// as the open drop-down; null when it is closed or the handle no longer finds a control.
LSelfDrawnItemList* LSelfDrawnComboBox::List() const {
  if (!dropDown.IsOpen()) return nullptr;
  LSelfDrawnControl* c = LookupSelfDrawnControl(listHandle);
  return IsNullSelfDrawnControl(c) ? nullptr : static_cast<LSelfDrawnItemList*>(c);
}

void LSelfDrawnComboBox::OpenPopup() {
  if (items.empty()) return;
  dropDown.CloseDropDown();
  const float full = FullListHeight();
  // Owner and work area both in screen pixels.
  float owner[4];
  GetGlobalRect(owner);
  LRectangle work{0, 0, 0, 0};
  auto* host = static_cast<LWindow*>(GetSelfDrawnHostWindow(this));
  if (host && host->view) {
    GetViewScreenWorkArea(host->view, &work);
  } else {
    // Without a screen: the owner's own coordinates, with room below for the whole list.
    work = LRectangle{int(owner[0]), int(owner[1]) - int(full) - 1, int(owner[2]), int(owner[3] + full) + 2};
  }
  const float workW = float(work.right - work.left), workH = float(work.bottom - work.top);
  // A roomy work area, over 60 units wide and 35 high, lends the list at most 40% of its height, a
  // small one 90%. On a roomy one 1000 high, a list of 600 is shown 400 high and scrolls; one of
  // 300 is shown whole.
  const float factor = workW > float(ScaleX(60.0f)) && workH > float(ScaleY(35.0f)) ? 0.4f : 0.9f;
  const float visible = std::min(full, factor * workH);
  float r[4];
  PlaceSelfDrawnDropDown(owner, work, visible, r);
  // Comes before the children are made, since List() finds nothing until the drop-down is open.
  dropDown.ShowDropDown(handle, r);
  const float w = r[2] - r[0], h = r[3] - r[1];
  auto scroller = std::make_unique<LSelfDrawnDropDownScroller>(&dropDown, kScrollerId);
  auto* s = static_cast<LSelfDrawnDropDownScroller*>(dropDown.AddChild(std::move(scroller)));
  LSelfDrawnItemList* list = CreatePopupList(s);
  listHandle = list->handle;
  list->backColor = backColor;
  list->textColor = textColor;
  list->font = font;
  // Given now because Reveal below needs the heights before the list has been painted once.
  list->heights[0] = EntryHeight();
  list->heights[1] = SelfDrawnSeparatorHeight(this);
  // The full height is what makes scrolling possible: the scroller's layout keeps it and changes
  // only the width, or the height of a list shorter than the client area.
  const float fullRect[4] = {0, 0, w, full};
  SetBounds(list, fullRect);
  LSelfDrawnMessage sel(SDM_SetSelectedIndex, uint64_t(uint32_t(selected)), 0);
  list->HandleMessage(sel);
  LSelfDrawnItems* p = &items;
  LSelfDrawnMessage set(SDM_SetItemList, reinterpret_cast<uint64_t>(&p), sizeof p);
  list->HandleMessage(set);
  const float visibleRect[4] = {0, 0, w, h};
  SetBounds(s, visibleRect);
  s->OnLayout();
  if (selected >= 0 && size_t(selected) < items.size()) s->Reveal(list->EntryTop(selected), list->EntryTop(selected) + list->EntryHeight(selected));
  dropDown.Invalidate();
}

// OpenPopup calls this, so a derived box can supply its own list. It must use kListId, by which
// the scroller finds the list to lay it out. The null bounds are filled in by OpenPopup.
LSelfDrawnItemList* LSelfDrawnComboBox::CreatePopupList(LSelfDrawnContainer* scroller) {
  return CreateSelfDrawnItemList(scroller, kListId, nullptr);
}

void LSelfDrawnComboBox::ClosePopup() { dropDown.CloseDropDown(); }

// Repaints only on a change, but with notify set it reports even when the same entry is chosen
// again. The index isn't checked; painting and the text query ignore one out of range.
void LSelfDrawnComboBox::Select(int index, bool notify) {
  if (index != selected) {
    selected = index;
    Invalidate();
  }
  if (notify) Notify();
}

void LSelfDrawnComboBox::OnPopupClosed() {
  LSelfDrawnItemList* list = List();
  if (!list) return;
  // Read before closing, which deletes the list. The notification comes last, when the box already
  // has its new selection and no open popup.
  const int picked = list->selected;
  dropDown.CloseDropDown();
  selected = picked;
  Invalidate();
  Notify();
}

int LSelfDrawnComboBox::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_ClearItems:
      // Closed before the vector is emptied, because the open list reads it.
      ClosePopup();
      items.clear();
      selected = 0;
      Invalidate();
      return 1;
    case SDM_AddSeparator: AddItem(""); return 1;
    case SDM_ClosePopup: ClosePopup(); return 1;
    case SDM_OpenPopup:
      if (!IsPopupOpen()) OpenPopup();
      return 1;
    case SDM_GetText:
      if ((uint32_t(m.code) & 0xFE000000u) != 0x08000000u || !m.value) return 6;
      if (selected >= 0 && size_t(selected) < items.size()) {
        memcpy(reinterpret_cast<char*>(m.value), items[size_t(selected)].text, 260);
      }
      return 1;
    case SDM_SetText: {
      LSelfDrawnListItem probe;
      // Cut to the same length as the stored texts, so that a long string still finds its entry.
      // The match ignores case, the first one wins, and the selection changes without a
      // notification; 0 means no entry matched.
      probe.SetText(m.GetString());
      for (size_t i = 0; i < items.size(); ++i) {
        if (strcasecmp(items[i].text, probe.text) == 0) {
          Select(int(i), false);
          return 1;
        }
      }
      return 0;
    }
    case SDM_AddItem: AddItem(m.GetString()); return 1;
    case SDM_GetSelectedIndex: m.SetIntResult(selected); return 1;
    case SDM_GetItemCount: m.SetIntResult(int32_t(std::min<size_t>(items.size(), INT32_MAX))); return 1;
    case SDM_SetSelectedIndex: Select(m.GetInt(), false); return 1;
    case SDM_InsertSeparatorAfter: {
      const int32_t i = m.GetInt();
      if (i < 0 || size_t(i) >= items.size()) return 6;
      items.insert(items.begin() + i + 1, LSelfDrawnListItem{});
      return 1;
    }
    case SDM_GetSelectedItemData:
    case SDM_GetItemData: {
      // The item's index: the selected one, or an int32 that the size field points to.
      int32_t index = selected;
      if (m.code == SDM_GetItemData) {
        if (!m.size) return 5;
        memcpy(&index, reinterpret_cast<const void*>(m.size), sizeof index);
      }
      if (index < 0 || size_t(index) >= items.size()) return 5;
      if (m.code == SDM_GetSelectedItemData) {
        void* p = m.GetStruct(8, false);
        if (!p) return 5;
        memcpy(p, &items[size_t(index)].data, 8);
      } else {
        if ((uint32_t(m.code) & 0xFE000000u) != 0x10000000u || !m.value) return 5;
        memcpy(reinterpret_cast<void*>(m.value), &items[size_t(index)].data, 8);
      }
      return 1;
    }
    case SDM_AddItems: {
      // The payload holds the address of an array of strings that must end with a null pointer.
      const void* p = m.GetStruct(8, true);
      if (!p) return 0;
      const char* const* list = nullptr;
      memcpy(&list, p, sizeof list);
      for (; list && *list; ++list) AddItem(*list);
      return 1;
    }
    case SDM_SetItem: {
      // Sets the data of the first entry with exactly this text, case included, or appends a new
      // entry. Separators are never matched, only appended.
      const void* p = m.GetStruct(sizeof(LSelfDrawnListItem), true);
      if (!p) return 4;
      LSelfDrawnListItem r;
      memcpy(&r, p, sizeof r);
      // The record comes from the sender as raw bytes, so its text is terminated here before being
      // compared.
      r.text[259] = 0;
      r.next = nullptr;
      if (!r.IsSeparator()) {
        for (LSelfDrawnListItem& i : items) {
          if (strcmp(i.text, r.text) == 0) {
            i.data = r.data;
            return 1;
          }
        }
      }
      AddItem(r.text, r.data);
      return 1;
    }
    case SDM_IsPopupOpen: m.SetBoolResult(IsPopupOpen()); return 1;
    case SDM_CanFocus: m.SetBoolResult(enabled && visible); return 1;
    case SDM_KillFocus:
      // The popup goes with the focus: the open list gets its keys from this box, which no longer
      // receives them.
      ClosePopup();
      return LSelfDrawnTextControl::HandleMessage(m);
    default: return LSelfDrawnTextControl::HandleMessage(m);
  }
}

int LSelfDrawnComboBox::DispatchInputEvent(LSelfDrawnMessage& e) {
  switch (e.code) {
    case SDE_LButtonDown:
      // A disabled box still notifies its parent of the press, but takes no focus and opens
      // nothing.
      if (!enabled) {
        Notify();
        return 1;
      }
      SetFocus(handle, true);
      // A press on the box that closed its own list leaves it closed.
      if (LSelfDrawnDropDownRoot::TakeClosedByPress(handle)) return 1;
      OpenPopup();
      return 1;
    case SDE_PopupClosed: OnPopupClosed(); return 1;
    case SDE_KillFocus: ClosePopup(); return 1;
    case SDE_KeyDown:
    case SDE_KeyRepeat: {
      if (!enabled) return 0;
      const uint32_t key = uint32_t(e.value);
      // While the list is open the keys drive its highlight and the box's selection stays as it is
      // until Return, Enter or Space takes the highlighted entry; Escape drops it.
      if (LSelfDrawnItemList* list = List()) {
        if (key == kKeyUp || key == kKeyDown) {
          list->MoveHot(key == kKeyUp ? -1 : 1);
          if (auto* s = dynamic_cast<LSelfDrawnDropDownScroller*>(list->parent)) {
            s->Reveal(list->EntryTop(list->hot), list->EntryTop(list->hot) + list->EntryHeight(list->hot));
          }
          return 1;
        }
        if (key == kKeyReturn || key == kKeyEnter || key == ' ') {
          if (list->hot >= 0 && size_t(list->hot) < items.size() && !items[size_t(list->hot)].IsSeparator()) {
            // Leaves the pick where a mouse release would, so that OnPopupClosed serves both ways
            // of choosing.
            list->selected = list->hot;
            OnPopupClosed();
          }
          return 1;
        }
        if (key == kKeyEscape) {
          ClosePopup();
          return 1;
        }
        return 0;
      }
      if (key == ' ' || key == (kKeyDown | kLKeyOption)) {
        OpenPopup();
        return 1;
      }
      if (key == kKeyUp || key == kKeyDown) {
        // Closed: the arrows pick the neighbouring entry, skipping separators.
        for (int i = selected + (key == kKeyUp ? -1 : 1); i >= 0 && size_t(i) < items.size(); i += key == kKeyUp ? -1 : 1) {
          if (items[size_t(i)].IsSeparator()) continue;
          Select(i, true);
          break;
        }
        return 1;
      }
      return 0;
    }
    default: return PressReleaseInput(e);
  }
}

// False means nothing was drawn and Paint must go on with the box's own look. An open popup shows
// as pressed, and disabled takes precedence over it.
bool LSelfDrawnComboBox::PaintThemed(LPaintContext* pc) {
  if (!themed) return false;
  const unsigned state = !enabled ? kAKThemeDisabled : IsPopupOpen() ? kAKThemePressed : 0u;
  LGuiColor color;
  float label[4];
  if (!DrawSelfDrawnThemePart(pc, AKThemePart::kPopUp, bounds, state, BackingScale(), &color, label)) return false;
  PaintSelection(pc, color, label[0], label[2]);
  return true;
}

// Shared by the themed and the plain look, which differ only in colour and horizontal limits. With
// no valid selection, or a separator selected, the box stays empty.
void LSelfDrawnComboBox::PaintSelection(LPaintContext* pc, const LGuiColor& color, float left, float right) {
  if (selected < 0 || size_t(selected) >= items.size() || items[size_t(selected)].IsSeparator()) return;
  pc->SetFont(EntryFont(items[size_t(selected)]));
  LGuiSolidBrush brush(WithAlpha(color, 255));
  const LDrawTextFormat f = SelfDrawnLineFormat();
  pc->DrawTextInBox(items[size_t(selected)].text, Box(left, bounds[1], right, bounds[3]), &f, &brush);
}

void LSelfDrawnComboBox::Paint(LPaintContext* pc) {
  if (PaintThemed(pc)) return;
  pc->SetShouldAntialias(false);
  FillRect(pc, enabled ? backColor : disabledBackColor, bounds[0], bounds[1], bounds[2], bounds[3]);
  pc->SetShouldAntialias(true);
  const LGuiColor frame = enabled ? borderColor : disabledBorderColor;
  StrokeSelfDrawnFrame(pc, bounds, frame);
  // Width of the arrow's part at the right, 24 when scaling gives nothing. The arrow is centred in
  // it, and the dividing line stands at its left edge.
  const int a = ScaleX(3.0f) > 0 ? ScaleX(3.0f) : 24;
  const float cx = bounds[2] - float(a / 2), cy = bounds[1] + (bounds[3] - bounds[1]) * 0.5f;
  const int n = std::max(2, ScaleY(0.4f));
  pc->SetShouldAntialias(false);
  const float y0 = std::ceil(cy + float(n / 2));
  const float x0 = std::round(cx);
  // Draws the arrow from its tip upwards, row i being 2i + 1 pixels wide. With n = 4 and a centre
  // at y = 10 the tip is on row 12 and the widest row, 7 pixels, on row 9.
  for (int i = 0; i < n; ++i) {
    FillRect(pc, enabled ? arrowColor : disabledArrowColor, x0 - float(i), y0 - float(i), x0 + float(i) + 1,
             y0 - float(i) + 1);
  }
  const float sx = bounds[2] - float(a);
  FillRect(pc, frame, std::trunc(sx), bounds[1], std::trunc(sx) + 1, bounds[3]);
  pc->SetShouldAntialias(true);
  const float pad = float(ScaleX(2.0f) > 0 ? ScaleX(2.0f) : 4);
  // The text ends half a pad before the dividing line, so that a long entry is cut before it
  // reaches the arrow.
  PaintSelection(pc, enabled ? textColor : disabledTextColor, bounds[0] + pad, sx - pad / 2);
}

LSelfDrawnComboBox* CreateSelfDrawnComboBox(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  LSelfDrawnComboBox* c = CreateSelfDrawnChild<LSelfDrawnComboBox>(parent, bounds, id);
  // Themed only when made here; a box constructed directly keeps the default set by its class. The
  // result is null when there is no parent.
  if (c) c->themed = true;
  return c;
}

LSelfDrawnItemList* CreateSelfDrawnItemList(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnItemList>(parent, bounds, id);
}

// ---- font combo box

LFontDescription SelfDrawnFamilyFont(LFontDescription base, const LSelfDrawnListItem& entry) {
  base.SetFaceName(entry.text);
  return base;
}

LSelfDrawnFontComboBox::LSelfDrawnFontComboBox(LSelfDrawnContainer* parent, int id) : LSelfDrawnComboBox(parent, id) {
  // The family names are read once, at construction, so fonts installed later don't appear in this
  // box.
  for (LFontFamilyList families; families.HasCurrent(); families.MoveNext()) AddItem(families.GetCurrent());
}

// Swaps in the font list while the opening, selection and closing of the base class stay in use,
// with the same id for the scroller to find.
LSelfDrawnItemList* LSelfDrawnFontComboBox::CreatePopupList(LSelfDrawnContainer* scroller) {
  return CreateSelfDrawnFontItemList(scroller, kListId, nullptr);
}

LSelfDrawnFontComboBox* CreateSelfDrawnFontComboBox(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  LSelfDrawnFontComboBox* c = CreateSelfDrawnChild<LSelfDrawnFontComboBox>(parent, bounds, id);
  if (c) c->themed = true;
  return c;
}

LSelfDrawnFontItemList* CreateSelfDrawnFontItemList(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnFontItemList>(parent, bounds, id);
}
