// The tabbed toolbar's model, handle and mouse handling; its layout and painting are in
// LTabbedToolBarPaint.cpp.
#include "gui/windows/LTabbedToolBar.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gui/framework/LAssociatedData.h"
#include "gui/framework/LMenu.h"
#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKTheme.h"

namespace {

// Turns tables of tabs and buttons into a bar, and mouse, keyboard and assistive input into
// commands for the owner window. Init builds the tabs; from then on the work centres on the
// current tab and the flags in its items. Hit tests read the positions and painted flags held in
// the items, and the press, move and release handlers change the flags, ask for redraws and send
// or post commands. Keys that press a button are replayed as clicks, so they share the mouse path.
// LTabbedToolBar is a thin handle: Create must come before Init, and Destroy frees the private
// object.
const char kToolBarKey = 0;
constexpr int kHelpImageId = 363;
// How long a drop-down button keeps its pressed look after its command is posted; OnResetTimer
// then clears it.
constexpr uint32_t kResetDelayMs = 300;

// Cut to 259 bytes on a character boundary; a null text is empty.
void CopyText(char* out, const char* text) { CopyUtf8Bounded(text ? text : "", out, 260); }

// Only the low 16 bits of the icon number are kept, read as signed: -327 becomes 65209 after the
// mask and -327 again in iconId. Null texts become empty ones through CopyText.
LTabbedToolBarItem MakeItem(int command, int icon, const char* label, const char* tip, int style) {
  LTabbedToolBarItem item;
  item.command = command;
  item.iconId = int16_t(icon & 0xFFFF);
  CopyText(item.label, label);
  CopyText(item.tooltip, tip);
  item.style = style;
  return item;
}

uint64_t NowMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000;
}

}  // namespace

// ---- construction

LTabbedToolBarPrivate::LTabbedToolBarPrivate()
    : shareStrip(std::make_unique<LShareButtonStrip>()), resetTimer([this] { OnResetTimer(); }) {}

// The timer goes first because its callback uses this object and reaches the share strip through
// OnMouseLeave. The strip goes next, while the bar it was initialised with is still whole.
LTabbedToolBarPrivate::~LTabbedToolBarPrivate() {
  resetTimer.Cancel();
  shareStrip.reset();
  Detach();
}

// Clearing imagesTried along with the pictures matters: an item whose pictures were freed but
// still counted as tried would not look like one that needs loading.
void LTabbedToolBarPrivate::OnThemeChanged() {
  for (LTabbedToolBarTab& tab : tabs) {
    for (LTabbedToolBarItem& item : tab.items) {
      item.images.Free();
      item.imagesTried = false;
    }
  }
  helpImages.LoadResource(kHelpImageId);
  labelWidths_[0].clear();
  labelWidths_[1].clear();
}

// Never below 1, and 1 without a window, so sizes multiplied by it cannot shrink to nothing.
double LTabbedToolBarPrivate::Scale() const {
  return owner ? std::max(1.0, owner->GetBackingScaleFactor()) : 1.0;
}

// The order matters. The metrics need the owner, the control must exist before Attach, and the
// shortcuts come last because ApplyShortcuts looks for their commands in the items BuildTabs has
// made.
void LTabbedToolBarPrivate::Init(LTabbedToolBar* h, LWindow* window,
                                 const LTabbedToolBarTabDef* table,
                                 const LAcceleratorEntry* shortcuts, int shortcutCount, int id) {
  handle = h;
  owner = window;
  controlId = id;
  helpImages.LoadResource(kHelpImageId);
  ComputeMetrics();
  BuildTabs(table);
  if (owner) {
    owner->CreatePaintControlWithFlags(controlId, LPaintControlFlags());
    Attach(owner, controlId);
  }
  OnBackingScaleChanged(Scale());
  shareStrip->Init(this);
  if (shortcuts) ApplyShortcuts(shortcuts, shortcutCount);
}

// Every size is in scaled pixels, cut to whole numbers. At scale 1 the tab row is 26, the button
// row 32 + 26 + 1 = 59 and a tab 24 high; at scale 1.5 they are 39, 88 and 36. Without an owner
// the old sizes stay.
void LTabbedToolBarPrivate::ComputeMetrics() {
  if (!owner) return;
  const double s = Scale();
  tabRowHeight = int(26 * s);
  buttonRowHeight = int(32 * s + int(26 * s) + 1);
  tabTopMargin = int(2 * s);
  tabHeight = tabRowHeight - int(2 * s);
  minTabWidth = int(74 * s);
  tabGap = int(4 * s);
  iconSize = int(32 * s);
}

// The table ends at the first entry without a name. The result has a placeholder at index 0 and an
// unnamed end record at the back, so the real tabs are 1 to size - 2: three entries give five
// records, with the real ones at 1, 2 and 3. The loops over tabs elsewhere rely on this. Pointers
// to earlier items, such as capturedButton, do not survive a rebuild.
void LTabbedToolBarPrivate::BuildTabs(const LTabbedToolBarTabDef* table) {
  int count = 0;
  while (table && table[count].name) ++count;
  tabs.clear();
  tabs.reserve(size_t(count) + 2);
  LTabbedToolBarTab placeholder;
  placeholder.name = "File";
  placeholder.named = true;
  placeholder.flags = LTabbedToolBarTab::kPlaceholder;
  tabs.push_back(std::move(placeholder));
  for (int i = 0; i < count; ++i) {
    const LTabbedToolBarTabDef& def = table[i];
    LTabbedToolBarTab tab;
    tab.id = def.id;
    tab.name = std::string(def.name, strnlen(def.name, 259));
    tab.named = true;
    // A tab without an item table, or with a negative count, still gets the three items added
    // below.
    const int n = def.items ? std::max(0, def.count) : 0;
    // Room for the table's items plus the suite button, the flexible space and the overflow
    // button.
    tab.items.reserve(size_t(n) + 3);
    for (int k = 0; k < n; ++k) {
      const LToolBar::ToolBarItem& d = def.items[k];
      tab.items.push_back(MakeItem(d.command, d.iconId, d.label, d.tooltip,
                                   ToolbarItemStyleFromKind(d.kind)));
    }
    tab.items.push_back(MakeItem(98, -327, "Ostrel Suite",
                                 "Browse the other products that Ostrel produces", kToolItemPlain));
    tab.items.push_back(MakeItem(0, 0, "", "", kToolItemFlexibleSpace));
    LTabbedToolBarItem overflow = MakeItem(0, 0, "", "Show the hidden options", kToolItemPlain);
    // Starts out hidden, so hit tests and key stops pass over it until that flag is cleared. It
    // has to stay the last item: ShowBubbleTip takes items.back() for the overflow button.
    overflow.hidden = true;
    overflow.overflow = true;
    tab.items.push_back(std::move(overflow));
    tabs.push_back(std::move(tab));
  }
  tabs.emplace_back();  // the end record: no name
  // The first real tab. With an empty table, index 1 is the end record and CurrentTab returns
  // null.
  currentTab = 1;
}

// Goes through the table backwards so that the first entry for a command wins: if entries 0 and 2
// both name it, 2 is written first and 0 then replaces it. Each item with the command gets the
// shortcut, on whatever tab it sits.
void LTabbedToolBarPrivate::ApplyShortcuts(const LAcceleratorEntry* table, int count) {
  for (int i = count - 1; i >= 0; --i) {
    for (LTabbedToolBarTab& tab : tabs) {
      for (LTabbedToolBarItem& item : tab.items) {
        if (item.command != table[i].command) continue;
        item.shortcut = LKey(table[i].key, false);
        LKey::GetShortcutText(item.shortcut, item.shortcutText);
      }
    }
  }
}

void LTabbedToolBarPrivate::OnBackingScaleChanged(double scale) {
  shareStrip->Rescale(scale);
  ComputeMetrics();
  tabFont = LFontDescription();
  tabFont.size = float(kAKSystemFontSize * std::max(1.0, scale));
  buttonFont = tabFont;
  buttonFont.size = float(kAKSystemFontSize * 0.9 * std::max(1.0, scale));
  // The cached label widths belong to the old font sizes.
  for (auto& cache : labelWidths_) cache.clear();
  Invalidate();
}

// Null for the placeholder and the end record, which have no buttons to work with. The pointer is
// into the tabs vector and lasts only until the tabs are rebuilt.
LTabbedToolBarTab* LTabbedToolBarPrivate::CurrentTab() {
  if (currentTab <= 0 || currentTab >= int(tabs.size()) - 1) return nullptr;
  return &tabs[size_t(currentTab)];
}

// The owner is told through the tab's id, sent as a command, and only when the tab really changes.
// currentTab is set before sending, so a handler that asks for the current tab gets the new one.
// Without an owner the selection stays as it is.
void LTabbedToolBarPrivate::SelectTab(int index) {
  if (index < 0 || index >= int(tabs.size())) return;
  if (owner && index != currentTab) {
    currentTab = index;
    owner->SendCommand(tabs[size_t(index)].id);
  }
  Invalidate();
}

// ---- hit tests

int LTabbedToolBarPrivate::TabAt(int x, int y, bool release) const {
  // A release may miss the tab by one character width on each side, so a small slip of the hand
  // still selects it. With a slack of 8, a tab at x 100 that is 80 wide takes a press from 100 to
  // 179 and a release from 92 to 187.
  const int s = release ? CharWidthsToPixels(1.0f) : 0;
  for (int i = 1; i + 1 < int(tabs.size()); ++i) {
    const LTabbedToolBarTab& tab = tabs[size_t(i)];
    if (tab.flags & LTabbedToolBarTab::kPlaceholder) continue;
    // A press at or beyond rightLimit does not count as a tab, even where a tab's rectangle
    // reaches that far. A release is not limited, since it is only compared with the tab already
    // pressed.
    if (!release && x >= rightLimit) continue;
    if (x >= tab.x - s && x < tab.x + tab.width + s && y >= tabRowHeight - tabHeight - s &&
        y < tabRowHeight + s) {
      return i;
    }
  }
  return -1;
}

// Both edges count, so a button of size 16 at x 10 takes 10 to 26, which is 17 pixels.
// OnMouseLeave redraws helpSize + 1 for the same reason.
bool LTabbedToolBarPrivate::HelpHit(int x, int y) const {
  return x >= helpX && x <= helpX + helpSize && y >= helpY && y <= helpY + helpSize;
}

// Vertically the whole button row counts, not the item's own height, so a click just above or
// below a button still finds it. Items that did not fit are not painted and cannot be hit.
LTabbedToolBarItem* LTabbedToolBarPrivate::ButtonAt(int x, int y) {
  LTabbedToolBarTab* tab = CurrentTab();
  if (!tab || y < tabRowHeight || y > tabRowHeight + buttonRowHeight) return nullptr;
  for (LTabbedToolBarItem& item : tab->items) {
    if (item.painted && !item.hidden && !item.IsDivider() && x >= item.x && x < item.x + item.width) {
      return &item;
    }
  }
  return nullptr;
}

// The buttons the keyboard can reach, in order. Key stop 0 is the selected tab and stop k is entry
// k - 1 of this list. The list changes as items are hidden, greyed or no longer fit, so callers
// fetch it anew and must check keyStop against its size.
std::vector<LTabbedToolBarItem*> LTabbedToolBarPrivate::KeyStopItems() const {
  std::vector<LTabbedToolBarItem*> items;
  if (currentTab <= 0 || currentTab >= int(tabs.size()) - 1) return items;
  for (const LTabbedToolBarItem& item : tabs[size_t(currentTab)].items) {
    if (item.painted && !item.hidden && !item.greyed && !item.IsDivider())
      items.push_back(const_cast<LTabbedToolBarItem*>(&item));
  }
  return items;
}

// ---- keyboard

bool LTabbedToolBarPrivate::MoveKeyStop(int direction) {
  const int next = keyStop + direction;
  // With four reachable buttons the stops run from 0 to 4. A step beyond either end returns false
  // and leaves keyStop alone.
  if (next < 0 || next > int(KeyStopItems().size())) return false;
  keyStop = next;
  Invalidate();
  return true;
}

// Coming in backwards starts at the last button, or at the tab if no button can be reached.
void LTabbedToolBarPrivate::EnterKeyStops(int direction) {
  keyStop = direction < 0 ? int(KeyStopItems().size()) : 0;
  Invalidate();
}

bool LTabbedToolBarPrivate::GetFocusRect(LRectangle* r) const {
  const std::vector<LTabbedToolBarItem*> items = KeyStopItems();
  // A stop beyond the list, left over from when more buttons were reachable, falls through to the
  // selected tab's rectangle.
  if (keyStop > 0 && keyStop <= int(items.size())) {
    const LTabbedToolBarItem& item = *items[size_t(keyStop - 1)];
    *r = {item.x, item.y, item.x + item.width, item.y + item.height};
    return true;
  }
  if (currentTab <= 0 || currentTab >= int(tabs.size()) - 1) return false;
  const LTabbedToolBarTab& tab = tabs[size_t(currentTab)];
  *r = {tab.x, tabRowHeight - tabHeight, tab.x + tab.width, tabRowHeight};
  return true;
}

int LTabbedToolBarPrivate::GetFocusRingPart() const {
  return int(keyStop > 0 ? AKThemePart::kFlatButton : AKThemePart::kTab);
}

// The top byte of the code is the key and the low 16 bits its character. Combinations with a
// modifier are left to others. On the tab, left and right change tabs; on a button they move
// between buttons, and space, return, enter or the down arrow press it.
bool LTabbedToolBarPrivate::OnKeyDown(LKey key) {
  if (!owner || (key.code & kLKeyModifierMask)) return false;
  const uint32_t vk = key.code >> 24;
  const std::vector<LTabbedToolBarItem*> items = KeyStopItems();
  // Buttons may have gone since the last key, and the index below needs a stop that exists.
  if (keyStop > int(items.size())) keyStop = int(items.size());
  const bool left = vk == kAKKeyLeftArrow, right = vk == kAKKeyRightArrow;
  if (keyStop == 0) {
    if (!left && !right) return false;
    // Looks for the next real tab and stops at the ends without wrapping round. The key counts as
    // handled even if there was no tab to go to.
    for (int i = currentTab + (right ? 1 : -1); i > 0 && i + 1 < int(tabs.size()); i += right ? 1 : -1) {
      if (tabs[size_t(i)].flags & LTabbedToolBarTab::kPlaceholder) continue;
      SelectTab(i);
      break;
    }
    return true;
  }
  if (left || right) {
    MoveKeyStop(right ? 1 : -1);
    // Left on the first button stays there: MoveKeyStop has gone from 1 to 0, the tab, and this
    // puts it back.
    if (keyStop == 0) keyStop = 1;
    return true;
  }
  // keyStop is at least 1 here and was cut to the list's size above, so the index is valid.
  const LTabbedToolBarItem& item = *items[size_t(keyStop - 1)];
  const bool press = (key.code & 0xFFFF) == ' ' || vk == kAKKeyReturn || vk == kAKKeyKeypadEnter;
  // The down arrow works only on a button that has a menu; on others the key is not handled.
  const bool menu = vk == kAKKeyDownArrow && (item.IsSplit() || item.IsDropDown());
  if (!press && !menu) return false;
  // A click where the mouse would give it: the main part, or the arrow part of a split button.
  const int x = menu && item.IsSplit() ? item.x + item.width - 2 : item.x + std::min(item.width / 4, 10);
  const int y = item.y + item.height / 2;
  // In a split button 80 wide, the arrow part starts 59 pixels in. The down arrow clicks at 78 and
  // opens the menu, while space clicks at 10 and presses the main part.
  OnLButtonDown(x, y);
  OnLButtonUp(x, y);
  return true;
}

// ---- redraws and tooltips

void LTabbedToolBarPrivate::RedrawItem(const LTabbedToolBarItem& item) {
  InvalidateRect(item.x, item.y, item.width, item.height);
}

void LTabbedToolBarPrivate::RedrawTab(int index) {
  // Callers pass -1 when no tab was hovered, and nothing is redrawn then.
  if (index < 0 || index >= int(tabs.size())) return;
  const LTabbedToolBarTab& tab = tabs[size_t(index)];
  InvalidateRect(tab.x, 0, tab.width + 1, tabRowHeight + 1);
}

void LTabbedToolBarPrivate::SetToolTip(const char* text) {
  if (owner) owner->SetControlToolTip(controlId, text ? text : "", nullptr, 0);
}

// ---- mouse

void LTabbedToolBarPrivate::OnLButtonDown(int x, int y) {
  if (!owner) return;
  if (hoveredTab != -1) RedrawTab(hoveredTab);
  hoveredTab = -1;
  helpHover = 0;
  // A press on a tab only marks it; OnLButtonUp selects it if the release is on the same tab.
  // Nothing else on the bar sees this press.
  const int tab = TabAt(x, y, false);
  if (tab != -1) {
    pressedTab = tab;
    tabs[size_t(tab)].flags |= LTabbedToolBarTab::kPressed;
    return;
  }
  const bool onHelp = HelpHit(x, y);
  helpPressed = onHelp ? 1 : 0;
  helpMouseInside = onHelp;
  if (onHelp) Invalidate();

  LTabbedToolBarTab* current = CurrentTab();
  LTabbedToolBarItem* hit = ButtonAt(x, y);
  if (current) {
    for (LTabbedToolBarItem& item : current->items) {
      // The pressed button becomes the only one that may stay lit.
      if (&item != hit && item.hot) {
        item.hot = false;
        RedrawItem(item);
      }
    }
  }
  if (hit) {
    LTabbedToolBarItem& item = *hit;
    bool dropAction = false;
    // Three kinds of press open something at once: a drop-down button, the arrow part of a split
    // button and the overflow button. Any other press waits for the release.
    if (item.IsDropDown()) {
      (item.IsSplit() ? item.dropPressed : item.pressed) = true;
      dropAction = true;
    } else if (item.IsSplit()) {
      // The arrow part begins 19 pixels right of the middle: for a button at x 100 that is 80
      // wide, at 159. OnLButtonUp uses the same limit, so the two must change together.
      if (x >= item.x + 19 + item.width / 2 || item.overflow) {
        item.dropPressed = true;
        dropAction = true;
      }
    } else if (item.overflow) {
      item.pressed = true;
      dropAction = true;
    }
    if (dropAction) {
      // While busy is set, OnMouseMove and OnMouseLeave leave the pressed look alone, so it holds
      // while the menu is opened.
      item.busy = true;
      Redraw();
      if (item.overflow) {
        ShowHiddenItemsMenu();
      } else {
        // A pure drop-down button posts its own command. A split button has that one for its main
        // part, so its arrow posts dropDownCommand.
        owner->PostCommand(item.IsDropDown() && !item.IsSplit() ? item.command : item.dropDownCommand);
        // By the time the timer fires, busy is false again, and OnMouseLeave can clear the pressed
        // look.
        resetTimer.Arm(kResetDelayMs);
      }
      item.busy = false;
    } else if (!item.overflow) {
      // With the mouse captured, OnMouseMove follows the pointer outside the bar too, showing the
      // button pressed only while the pointer is over it.
      SetCapture();
      item.hot = false;
      item.pressed = true;
      capturedButton = &item;
      RedrawItem(item);
    }
  }
  // The strip is offered each press that did not hit a tab, and the mouse is captured if it takes
  // it.
  if (shareStrip->OnMouseDown(x, y)) {
    SetCapture();
    InvalidateRect(shareStrip->GetRect());
  }
}

void LTabbedToolBarPrivate::OnLButtonUp(int x, int y) {
  // Capture is given up before any command goes out, so a handler does not start with the mouse
  // still held by the bar.
  ReleaseCapture();
  if (!owner) return;
  if (pressedTab != -1) {
    const int pressed = pressedTab;
    tabs[size_t(pressed)].flags &= uint8_t(~LTabbedToolBarTab::kPressed);
    if (TabAt(x, y, true) == pressed) {
      // Cleared before SelectTab sends its command, so the press is over by the time the owner
      // reacts. If the release was elsewhere, the tab is dropped without being selected.
      pressedTab = -1;
      SelectTab(pressed);
      return;
    }
    pressedTab = -1;
  }
  const int shareCommand = shareStrip->OnMouseUp(x, y);
  // -1 means that the strip has no command for this release.
  if (shareCommand != -1) {
    owner->SendCommand(shareCommand);
    InvalidateRect(shareStrip->GetRect());
  }
  if (helpPressed) {
    if (HelpHit(x, y)) owner->OnHelp();
    helpPressed = 0;
    helpMouseInside = false;
    Invalidate();
  }
  LTabbedToolBarTab* current = CurrentTab();
  if (current && y >= tabRowHeight && y <= tabRowHeight + buttonRowHeight) {
    for (LTabbedToolBarItem& item : current->items) {
      // Drop-down buttons posted their command on the press already; here only items still shown
      // as pressed count. OnMouseMove clears that flag when the pointer leaves, so sliding off a
      // button cancels it.
      if (!item.painted || item.IsDivider() || item.IsDropDown() || !item.pressed) continue;
      const bool inside = x >= item.x && x < item.x + item.width;
      // Pressed on the main part but released on the arrow: neither command runs, and the
      // capturedButton step below takes the pressed look away.
      if (item.IsSplit() && inside && x >= item.x + 19 + item.width / 2) continue;
      if (inside) {
        // Items with both styles form one group across the whole tab: choosing one unchecks the
        // tab's other radio items, whether or not they stand next to it. Check alone makes an
        // independent switch.
        if ((item.style & kToolItemRadio) && (item.style & kToolItemCheck)) {
          for (LTabbedToolBarItem& other : current->items) {
            if (&other != &item && (other.style & kToolItemRadio)) {
              other.checked = false;
              other.busy = false;
              RedrawItem(other);
            }
          }
          item.checked = true;
        } else if (item.style & kToolItemCheck) {
          item.checked = !item.checked;
        }
        item.pressed = false;
        item.busy = true;
        // Posted, not sent as the tab and share commands are. Items with command 0 have nothing to
        // run.
        if (item.command > 0) owner->PostCommand(item.command);
      }
      if (!((item.style & kToolItemCheck) && item.checked)) {
        item.pressed = false;
        item.dropPressed = false;
        RedrawItem(item);
      }
      if (inside) break;
    }
  }
  // Whatever the loop did, a captured button ends up released and forgotten, including when the
  // mouse came up outside the button row.
  if (capturedButton) {
    if (capturedButton->pressed) {
      capturedButton->pressed = false;
      RedrawItem(*capturedButton);
    }
    capturedButton = nullptr;
  }
  Invalidate();
}

void LTabbedToolBarPrivate::OnMouseMove(int x, int y) {
  LTabbedToolBarTab* current = CurrentTab();
  if (capturedButton) {
    // The capture can be lost without a release reaching the bar. The press is then dropped, and
    // the move goes on as an ordinary one.
    if (!HasCapture()) {
      capturedButton->pressed = false;
      capturedButton = nullptr;
    } else {
      LTabbedToolBarItem& b = *capturedButton;
      b.pressed = x >= b.x && x < b.x + b.width && y >= tabRowHeight && y <= tabRowHeight + buttonRowHeight;
      RedrawItem(b);
      return;
    }
  }
  if (current) {
    for (LTabbedToolBarItem& item : current->items) {
      const bool inside = x >= item.x && x < item.x + item.width && y >= item.y && y < item.y + item.height;
      // Items that are not pressed only lose their light here; it is given further down. If the
      // pointer is still inside the lit item nothing has changed, and the whole move ends here.
      if (!item.pressed && !item.dropPressed) {
        if (item.hot && !inside) {
          item.hot = false;
          RedrawItem(item);
        } else if (item.hot && inside) {
          return;
        }
        continue;
      }
      item.hot = false;
      if (inside) return;
      // A pressed item left by the pointer is reset, unless it is busy.
      if (!item.busy) {
        item.pressed = false;
        item.dropPressed = false;
        RedrawItem(item);
      }
    }
  }
  if (y >= tabRowHeight - tabHeight && y <= tabRowHeight) {
    if (current) {
      for (LTabbedToolBarItem& item : current->items) {
        if (item.tooltipShown) {
          // Forgetting that the tip was shown lets it appear again when the pointer comes back to
          // the button.
          item.tooltipShown = false;
          break;
        }
      }
    }
    for (int i = 1; i + 1 < int(tabs.size()); ++i) {
      const LTabbedToolBarTab& tab = tabs[size_t(i)];
      if (x < tab.x || x > tab.x + tab.width) continue;
      // The selected tab has no hover look. Leaving the loop reaches the code below, which clears
      // the hover of another tab.
      if (i == currentTab) break;
      if (i == hoveredTab) return;
      const int old = hoveredTab;
      hoveredTab = i;
      // The old index may be -1, which RedrawTab ignores.
      RedrawTab(old);
      RedrawTab(i);
      SetToolTip("");
      return;
    }
  }
  // While the help button is held, moves only record whether the pointer is still on it.
  if (helpPressed) {
    helpMouseInside = HelpHit(x, y);
    Invalidate();
    return;
  }
  const int hover = HelpHit(x, y) ? 1 : 0;
  if (hover != helpHover) {
    helpHover = hover;
    Invalidate();
  }
  if (hoveredTab != -1) {
    RedrawTab(hoveredTab);
    hoveredTab = -1;
    SetToolTip("");
  }
  bool buttonTip = false;
  // tooltipTarget is 1 while the help tip is set and 0 otherwise, so the text is built once on
  // entry, not at every move. buttonTip records that some tip is in use and keeps the end of this
  // method from clearing it.
  if (helpHover && tooltipTarget == 0) {
    tooltipTarget = 1;
    const LKey helpKey(kLKeyCommand | kLKeyShift | '/', false);
    char shortcut[260];
    LKey::GetShortcutText(helpKey, shortcut);
    char text[600];
    snprintf(text, sizeof text, "%s (%s)", "Show the program help pages", shortcut);
    SetToolTip(text);
    buttonTip = true;
  } else if (!helpHover && tooltipTarget == 1) {
    tooltipTarget = 0;
    SetToolTip("");
  } else if (tooltipTarget == 1) {
    buttonTip = true;
  }
  if (tooltipTarget == 0 && current && y >= tabRowHeight && y <= tabRowHeight + buttonRowHeight) {
    const bool buttonDown = IsMouseButtonDown(1);
    for (LTabbedToolBarItem& item : current->items) {
      const bool under = item.painted && !item.hidden && !(item.style & kToolItemSeparator) &&
                         x >= item.x && x < item.x + item.width;
      if (!under) {
        item.tooltipShown = false;
        continue;
      }
      // Nothing lights up while a mouse button is held, so dragging across the bar does not light
      // its buttons one after another.
      if (!buttonDown && !item.pressed && !item.hot) {
        item.hot = true;
        RedrawItem(item);
      }
      // The tip is set once per visit, in the same move that lights the button; later moves inside
      // it usually return early at the lit item. The shortcut is added in brackets when there is
      // one.
      if (!item.tooltipShown && !buttonTip) {
        item.tooltipShown = true;
        if (item.shortcutText[0]) {
          char text[600];
          snprintf(text, sizeof text, "%s (%s)", item.tooltip, item.shortcutText);
          SetToolTip(text);
        } else {
          SetToolTip(item.tooltip);
        }
      }
      buttonTip = true;
    }
  }
  // No button or help tip applies, so the share strip may supply one if it is expanded. If it is
  // collapsed, the tip is cleared.
  if (!buttonTip) {
    if (shareStrip->expanded) {
      if (shareStrip->OnMouseMove(x, y)) InvalidateRect(shareStrip->GetRect());
      std::string text;
      LRectangle rect{};
      if (shareStrip->TakeTooltip(&text, &rect)) SetToolTip(text.c_str());
    } else {
      SetToolTip("");
    }
  }
}

// Also called by the reset timer, with the pointer possibly still on the bar. Busy items keep
// their pressed look. pressedTab is not touched, so a release back on the pressed tab still
// selects it.
void LTabbedToolBarPrivate::OnMouseLeave() {
  if (hoveredTab != -1) RedrawTab(hoveredTab);
  hoveredTab = -1;
  for (LTabbedToolBarTab& tab : tabs) tab.flags &= uint8_t(~LTabbedToolBarTab::kPressed);
  if (LTabbedToolBarTab* current = CurrentTab()) {
    for (LTabbedToolBarItem& item : current->items) {
      bool changed = item.hot;
      item.hot = false;
      if (!item.busy && (item.pressed || item.dropPressed)) {
        item.pressed = item.dropPressed = false;
        changed = true;
      }
      if (item.tooltipShown) {
        SetToolTip("");
        item.tooltipShown = false;
      }
      if (changed) RedrawItem(item);
    }
  }
  if (helpHover) {
    helpHover = 0;
    tooltipTarget = 0;
    helpMouseInside = false;
    helpPressed = 0;
    InvalidateRect(helpX, helpY, helpSize + 1, helpSize + 1);
  }
  if (shareStrip->OnMouseLeave()) InvalidateRect(shareStrip->GetRect());
}

void LTabbedToolBarPrivate::OnMouseEnter() {
  for (LTabbedToolBarTab& tab : tabs) tab.flags &= uint8_t(~LTabbedToolBarTab::kPressed);
}

void LTabbedToolBarPrivate::OnRButtonDown(int, int) {
  if (shareStrip->OnRightButtonDown()) SetToolTip("");
}

// Handled as if the pointer had left: this clears the look of the drop-down button, and the next
// move lights what is under the pointer again.
void LTabbedToolBarPrivate::OnResetTimer() {
  OnMouseLeave();
  Invalidate();
}

// ---- the menu of buttons that did not fit

std::vector<LTabbedToolBarPrivate::MenuEntry> LTabbedToolBarPrivate::HiddenItemsMenuEntries() {
  std::vector<MenuEntry> entries;
  LTabbedToolBarTab* current = CurrentTab();
  if (!current) return entries;
  bool pendingSeparator = false;
  for (const LTabbedToolBarItem& item : current->items) {
    // Not painted and not hidden means the item had no room; those are the ones the menu offers.
    if (item.painted || item.hidden) continue;
    if (item.IsDivider()) {
      // A separator is only noted here and added when another entry follows, so none comes first,
      // last or twice in a row. Unpainted divider, A, divider, divider, B, divider gives A,
      // separator, B.
      pendingSeparator = !entries.empty();
      continue;
    }
    if (item.overflow) continue;
    MenuEntry entry;
    // A split button gets one entry, which stands for its arrow: "Export" is listed as "Export..."
    // and runs dropDownCommand.
    const bool splitOnly = item.IsSplit() && !item.IsDropDown();
    entry.command = splitOnly ? item.dropDownCommand : item.command;
    entry.text = splitOnly ? std::string(item.label) + "..." : std::string(item.label);
    entry.shortcut = item.shortcut;
    entry.checked = item.checked;
    entry.separatorBefore = pendingSeparator;
    pendingSeparator = false;
    entries.push_back(std::move(entry));
  }
  return entries;
}

void LTabbedToolBarPrivate::ShowHiddenItemsMenu() {
  std::vector<MenuEntry> entries = HiddenItemsMenuEntries();
  if (entries.empty() || !owner) return;
  const uint64_t now = NowMs();
  // lastMenuTimeMs is taken after Popup returns, so a call less than 2 ms after that is ignored
  // and does not open the menu again.
  if (now - lastMenuTimeMs < 2) return;
  LMenu menu;
  menu.Create(owner, "");
  for (const MenuEntry& e : entries) {
    if (e.separatorBefore) menu.AddSeparator();
    if (e.shortcut.code) menu.AddItemWithShortcut(e.command, e.text.c_str(), e.shortcut);
    else menu.AddItem(e.command, e.text.c_str());
    menu.EnableItem(e.command, true);
    if (e.checked) menu.CheckItem(e.command, true);
  }
  menu.Popup(owner, GetTargetView(), false, menuAnchor.right, menuAnchor.bottom);
  lastMenuTimeMs = NowMs();
}

void LTabbedToolBarPrivate::ShowBubbleTipAt(const LTabbedToolBarItem& item, const char* text) {
  if (!owner) return;
  AKView* control = FindControlViewByID(owner->view, controlId);
  int sx = 0, sy = 0;
  owner->GetViewScreenPosition(control, &sx, &sy);
  const int x = std::min(sx + item.x + item.width / 2,
                         sx + int(Scale() * (control ? control->GetFrame().Width() : 0)) -
                             CharWidthsToPixels(1.25f));
  owner->HideBubbleTip();
  owner->ShowWindowBubbleTip(text, x, sy + tabRowHeight + buttonRowHeight);
}

// Exactly one of the two commands is enabled: 9301 while the strip is expanded, 9302 while it is
// collapsed.
void LTabbedToolBarPrivate::UpdateShareStripMenu() {
  shareStrip->EnableMenuCommand(9301, shareStrip->expanded);
  shareStrip->EnableMenuCommand(9302, !shareStrip->expanded);
}

// ---- handle

void LTabbedToolBar::Create() {
  // A second call keeps the existing object and its state.
  if (!p) p = new LTabbedToolBarPrivate();
}

void LTabbedToolBar::Init(LWindow* owner, const LTabbedToolBarTabDef* table,
                          const LAcceleratorEntry* shortcuts, int shortcutCount, int controlId) {
  if (p) p->Init(this, owner, table, shortcuts, shortcutCount, controlId);
  if (owner && owner->view) {
    // The address of kToolBarKey is the key; its value does not matter. The view is given this
    // handle's address, so the handle must stay where it is for as long as FromView may be asked.
    LAssociatedData::SetData(reinterpret_cast<uint64_t>(this), owner->view, &kToolBarKey);
  }
}

LTabbedToolBar* LTabbedToolBar::FromView(const AKView* contentView) {
  return contentView ? reinterpret_cast<LTabbedToolBar*>(LAssociatedData::GetData(contentView, &kToolBarKey))
                     : nullptr;
}

// With p null, later calls on the handle find no bar and do nothing, and Create can start afresh.
void LTabbedToolBar::Destroy() {
  delete p;
  p = nullptr;
}

// Places the bar at *y and moves *y below it, ready for the next control. At scale 1 the height is
// 26 + 59 = 85, so 0 becomes 85. The metrics are computed first because the height comes from
// them.
void LTabbedToolBar::Layout(int* y, int width) {
  if (!p) return;
  p->ComputeMetrics();
  const int height = p->tabRowHeight + p->buttonRowHeight;
  if (p->owner && y) {
    p->owner->MoveControl(p->controlId, 0, *y, width, height);
    p->UpdateSizeFromView();
    *y += height;
  }
  p->Invalidate();
}

// Visits each item with the command on all tabs, since a command may occur on several, as 98 does.
// The second argument tells fn whether the item is on the current tab, the only one whose items
// need a redraw. Command 0 also matches the flexible spaces and overflow buttons.
template <class Fn>
void LTabbedToolBar::ForEachItem(int command, Fn fn) {
  if (!p) return;
  for (size_t t = 0; t < p->tabs.size(); ++t) {
    for (LTabbedToolBarItem& item : p->tabs[t].items) {
      if (item.command == command) fn(item, int(t) == p->currentTab);
    }
  }
}

void LTabbedToolBar::SetItemHidden(int command, bool hidden) {
  ForEachItem(command, [&](LTabbedToolBarItem& item, bool current) {
    if (item.hidden == hidden) return;
    item.hidden = hidden;
    if (current) p->RedrawItem(item);
  });
  if (p) p->Invalidate();
}

void LTabbedToolBar::SetItemDisabled(int command, bool greyed) {
  ForEachItem(command, [&](LTabbedToolBarItem& item, bool current) {
    if (item.greyed == greyed) return;
    item.greyed = greyed;
    if (current) p->RedrawItem(item);
  });
}

// The first match in tab order answers for the command; an unknown command counts as not enabled.
bool LTabbedToolBar::IsItemEnabled(int command) const {
  if (!p) return false;
  for (const LTabbedToolBarTab& tab : p->tabs) {
    for (const LTabbedToolBarItem& item : tab.items) {
      if (item.command == command) return !item.greyed;
    }
  }
  return false;
}

void LTabbedToolBar::SetItemText(int command, const char* text) {
  const char* t = text ? text : "";
  ForEachItem(command, [&](LTabbedToolBarItem& item, bool current) {
    if (strcmp(item.label, t) == 0) return;
    CopyText(item.label, t);
    // Redraws from the item to the bar's right end, not just the item, because a label of another
    // length can move what follows it.
    if (current) p->InvalidateRect(item.x, item.y, p->width - item.x, item.height);
  });
}

void LTabbedToolBar::SetItemIcon(int command, int iconId) {
  // The bar redraws only for a picture that changed: windows set their items' pictures at every
  // refresh of their controls.
  bool changed = false;
  ForEachItem(command, [&](LTabbedToolBarItem& item, bool) {
    if (item.iconId == int16_t(iconId & 0xFFFF)) return;
    item.iconId = int16_t(iconId & 0xFFFF);
    item.images.Free();
    // Without this the item would keep counting as loaded after its pictures were freed.
    item.imagesTried = false;
    changed = true;
  });
  if (p && changed) p->Invalidate();
}

void LTabbedToolBar::SetDropDownCommand(int command, int dropDownCommand) {
  ForEachItem(command, [&](LTabbedToolBarItem& item, bool) { item.dropDownCommand = dropDownCommand; });
}

bool LTabbedToolBar::GetItemRect(int command, int* x, int* y, int* w, int* h) const {
  // Fewer than three records means there are only the placeholder and the end record, so no real
  // tab.
  if (!p || !p->owner || p->tabs.size() < 3) return false;
  LTabbedToolBarTab* current = p->CurrentTab();
  if (!current) return false;
  for (const LTabbedToolBarItem& item : current->items) {
    // Only the current tab is searched: a command found solely on another tab gives false and
    // leaves the outputs untouched.
    if (item.command != command) continue;
    int cx = 0, cy = 0, cw = 0, ch = 0;
    p->owner->GetControlRect(p->controlId, &cx, &cy, &cw, &ch);
    if (x) *x = item.x + int(p->Scale());
    if (y) *y = cy + p->tabRowHeight;
    if (w) *w = item.width;
    if (h) *h = p->buttonRowHeight;
    return true;
  }
  return false;
}

bool LTabbedToolBar::GetTabRect(int tabId, LRectangle* client) const {
  if (!p || !p->owner || !client) return false;
  for (const LTabbedToolBarTab& tab : p->tabs) {
    // Skips the unnamed end record and tabs that have no width. With the bar at y 40 and scale 1,
    // a tab's rectangle runs from 40 + 26 - 24 = 42 to 66.
    if (!tab.named || tab.id != tabId || tab.width <= 0) continue;
    int cx = 0, cy = 0, cw = 0, ch = 0;
    p->owner->GetControlRect(p->controlId, &cx, &cy, &cw, &ch);
    *client = {cx + tab.x, cy + p->tabRowHeight - p->tabHeight, cx + tab.x + tab.width, cy + p->tabRowHeight};
    return true;
  }
  return false;
}

void LTabbedToolBar::ShowBubbleTip(int command, const char* text, const char* caption) {
  static_cast<void>(caption);  // the bubble has no caption line
  if (!p || !p->owner || p->tabs.size() < 3) return;
  LTabbedToolBarTab* current = p->CurrentTab();
  if (!current) return;
  for (const LTabbedToolBarItem& item : current->items) {
    if (item.command != command) continue;
    if (item.painted) {
      p->ShowBubbleTipAt(item, text);
    } else if (!item.hidden) {
      // The item did not fit and is in the overflow menu, so the bubble points at the overflow
      // button, if that is shown.
      const LTabbedToolBarItem& overflow = current->items.back();
      if (overflow.painted) p->ShowBubbleTipAt(overflow, text);
    }
    return;
  }
}

void LTabbedToolBar::Collapse() { SetShareStripExpanded(false); }
void LTabbedToolBar::Expand() { SetShareStripExpanded(true); }

void LTabbedToolBar::SetShareStripExpanded(bool expanded) {
  if (!p) return;
  p->shareStrip->expanded = expanded;
  p->shareStripWanted = expanded;
  p->UpdateShareStripMenu();
  p->InvalidateRect(p->shareStrip->GetRect());
}

// Takes ownership and frees the strip it replaces. A null strip is ignored, because the handlers
// use shareStrip without checking it. The new strip needs Init before it gets any input.
void LTabbedToolBar::SetShareStrip(std::unique_ptr<LShareButtonStrip> strip) {
  if (!p || !strip) return;
  p->shareStrip = std::move(strip);
  p->shareStrip->Init(p);
}

// ---- what assistive tools are told

namespace {

// A published part: a tab (by index), a button of the current tab (by index) or the help button.
struct ToolBarPart {
  // At most one of the two is set; with both at -1 the part is the help button.
  int tab = -1;
  int item = -1;
};

// The order is tabs, then the current tab's visible buttons, then help. Part numbers are positions
// in this list, which is built anew for each call, so a number holds only until the tab or the
// visible buttons change.
std::vector<ToolBarPart> ToolBarParts(const LTabbedToolBarPrivate& bar) {
  std::vector<ToolBarPart> parts;
  for (int i = 1; i + 1 < int(bar.tabs.size()); ++i) {
    if (!(bar.tabs[size_t(i)].flags & LTabbedToolBarTab::kPlaceholder)) parts.push_back({i, -1});
  }
  if (bar.currentTab > 0 && bar.currentTab + 1 < int(bar.tabs.size())) {
    const std::vector<LTabbedToolBarItem>& items = bar.tabs[size_t(bar.currentTab)].items;
    for (int i = 0; i < int(items.size()); ++i) {
      const LTabbedToolBarItem& item = items[size_t(i)];
      if (item.painted && !item.hidden && !item.IsDivider() && item.width > 0) parts.push_back({-1, i});
    }
  }
  if (bar.helpSize > 0) parts.push_back({});
  return parts;
}

}  // namespace

bool LTabbedToolBarPrivate::DescribeAccessibleControl(AKAccessibleInfo* info) const {
  info->role = AKAccessibleRole::kToolBar;
  return true;
}

// Counts the same list that DescribeAccessiblePart indexes, so the two agree.
int LTabbedToolBarPrivate::GetAccessiblePartCount() const { return int(ToolBarParts(*this).size()); }

bool LTabbedToolBarPrivate::DescribeAccessiblePart(int index, AKAccessibleInfo* info, LRectangle* pixels) const {
  const std::vector<ToolBarPart> parts = ToolBarParts(*this);
  if (index < 0 || index >= int(parts.size())) return false;
  const ToolBarPart part = parts[size_t(index)];
  // A disabled bar makes each of its parts report as disabled, whatever the items say.
  const uint32_t enabled = IsEnabled() ? uint32_t(kAKAccessibleEnabled) : 0u;
  if (part.tab >= 0) {
    const LTabbedToolBarTab& tab = tabs[size_t(part.tab)];
    info->role = AKAccessibleRole::kPageTab;
    info->name = tab.name;
    info->states = enabled | kAKAccessibleSelectable | (part.tab == currentTab ? kAKAccessibleSelected : 0u);
    *pixels = {tab.x, tabRowHeight - tabHeight, tab.x + tab.width, tabRowHeight};
    return true;
  }
  if (part.item >= 0) {
    const LTabbedToolBarItem& item = tabs[size_t(currentTab)].items[size_t(part.item)];
    const bool check = (item.style & (kToolItemCheck | kToolItemRadio)) != 0;
    info->role = check ? AKAccessibleRole::kToggleButton : AKAccessibleRole::kPushButton;
    // A button without a label is named by its tooltip; with a label, the tooltip becomes the
    // description.
    info->name = item.label[0] ? item.label : item.tooltip;
    if (item.label[0]) info->description = item.tooltip;
    info->states = (item.greyed ? 0u : enabled);
    if (check) info->states |= kAKAccessibleCheckable | (item.checked ? kAKAccessibleChecked : 0u);
    if (item.IsDropDown() || item.IsSplit() || item.overflow) info->states |= kAKAccessibleExpandable;
    // A split button's main half: the left part of it.
    const int width = item.IsSplit() ? std::min(item.width, 19 + item.width / 2) : item.width;
    *pixels = {item.x, item.y, item.x + width, item.y + item.height};
    return true;
  }
  info->role = AKAccessibleRole::kPushButton;
  info->name = "Help";
  info->states = enabled;
  *pixels = {helpX, helpY, helpX + helpSize, helpY + helpSize};
  return true;
}

bool LTabbedToolBarPrivate::PerformAccessiblePartAction(int index, const std::string& action) {
  const std::vector<ToolBarPart> parts = ToolBarParts(*this);
  if (action == "expand" && index >= 0 && index < int(parts.size()) && parts[size_t(index)].item >= 0 && IsEnabled()) {
    // A split button's menu opens from its arrow at the right end.
    const LTabbedToolBarItem& item = tabs[size_t(currentTab)].items[size_t(parts[size_t(index)].item)];
    if (item.IsSplit()) {
      // In a split button at x 100 that is 80 wide, this clicks at 176, beyond the arrow part's
      // start at 159, so OnLButtonDown posts dropDownCommand. The release finds the main part
      // unpressed and posts nothing more.
      const int x = item.x + item.width - 4, y = item.y + item.height / 2;
      OnLButtonDown(x, y);
      OnLButtonUp(x, y);
      return true;
    }
  }
  // Other actions, and "expand" on anything but a split button, are left to the base class.
  return LCustomPaintControl::PerformAccessiblePartAction(index, action);
}
