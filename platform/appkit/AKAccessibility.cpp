/*
 * Presents a window's views as a tree of accessible elements and answers for them: role, name,
 * states, frame, text, value and actions. An element is a view and a part number, which means the
 * whole view or a piece such as a table cell, a tab, a menu item or a painted control. The tree is
 * worked out from the live views at every call, so a part number means something only while the
 * view keeps its rows, columns and items. Views that implement AKAccessibleParts are asked before
 * the class rules apply. Actions pass through the description first: what the role and states do
 * not offer is refused.
 */
#include "platform/appkit/AKAccessibility.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKChoiceControls.h"
#include "platform/appkit/AKDatePicker.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKOutlineView.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKSimpleControls.h"
#include "platform/appkit/AKTabView.h"
#include "platform/appkit/AKTextField.h"
#include "platform/appkit/AKTextView.h"
#include "platform/appkit/AKWindow.h"

using Role = AKAccessibleRole;

namespace {

// A dynamic_cast, so subclasses match too, which is why the order of kClassRoles matters. A null
// view gives false.
template <class T>
bool Is(const AKView* v) {
  return dynamic_cast<const T*>(v) != nullptr;
}

// Such a text view gets no element of its own: the text typed into it is read and changed through
// the field it edits.
bool IsFieldEditor(const AKView* v) {
  auto* t = dynamic_cast<const AKTextView*>(v);
  return t && t->IsFieldEditor();
}

// Every class of the model and its role, most derived first; the kind of a button, the
// editability of a field and the look of a box refine it in RoleOf.
struct ClassRole {
  // A plain function pointer, so that both the instances of Is and IsFieldEditor fit into one
  // table.
  bool (*matches)(const AKView*);
  Role role;
};
// The first row that matches wins. A row placed below one that also matches its views is never
// reached: with IsFieldEditor under AKTextView, a field's editor would be published as a second
// text beside its field. A class without a row gets kNone and is looked through for its subviews.
const ClassRole kClassRoles[] = {
    {Is<AKPopUpButton>, Role::kComboBox},
    {Is<AKComboBox>, Role::kComboBox},
    {Is<AKSecureTextField>, Role::kPasswordText},
    {Is<AKTextField>, Role::kText},
    {Is<AKButton>, Role::kPushButton},
    {Is<AKSlider>, Role::kSlider},
    {Is<AKStepper>, Role::kSpinButton},
    {Is<AKProgressIndicator>, Role::kProgressBar},
    {Is<AKImageView>, Role::kImage},
    {Is<AKDatePicker>, Role::kDateEditor},
    {Is<AKOutlineView>, Role::kTable},
    {Is<AKScroller>, Role::kScrollBar},
    {Is<AKTabView>, Role::kPageTabList},
    {Is<AKMenuBarView>, Role::kMenuBar},
    {IsFieldEditor, Role::kNone},
    {Is<AKTextView>, Role::kText},
    {Is<AKBox>, Role::kPanel},
    {Is<AKTableHeaderView>, Role::kNone},
};

// The check box and radio tests come before the button type, so such a button keeps its own role
// even when its type is one of the on/off types below. The bezel is asked last: a disclosure
// button of any other type still counts as a toggle.
Role ButtonRole(const AKButton* b) {
  if (b->IsCheckBoxLike()) return Role::kCheckBox;
  if (b->IsRadio()) return Role::kRadioButton;
  switch (b->GetButtonType()) {
    case kAKButtonTypePushOnPushOff:
    case kAKButtonTypeToggle:
    case kAKButtonTypeOnOff: return Role::kToggleButton;
    default: break;
  }
  return b->GetBezelStyle() == kAKBezelStyleDisclosure ? Role::kToggleButton : Role::kPushButton;
}

// The role by class alone, without asking AKAccessibleParts. The search for labels uses this one,
// while the published tree uses RoleOf.
Role ClassRoleOf(const AKView* v) {
  for (const ClassRole& r : kClassRoles) {
    if (!r.matches(v)) continue;
    // The cast needs no check because the AKButton row is the one row with kPushButton; a new row
    // with that role would have to be a button too.
    if (r.role == Role::kPushButton) return ButtonRole(static_cast<const AKButton*>(v));
    // Two rows carry kText, so the class is tested before the cast. A secure field has a role of
    // its own and stays a password text even when it cannot be edited.
    if (r.role == Role::kText && Is<AKTextField>(v) && !static_cast<const AKTextField*>(v)->IsEditable())
      return Role::kLabel;
    if (r.role == Role::kText && Is<AKTextView>(v) && !static_cast<const AKTextView*>(v)->IsEditable())
      return Role::kLabel;
    if (r.role == Role::kPanel) {
      auto* box = static_cast<const AKBox*>(v);
      if (box->GetBoxType() == kAKBoxSeparator) return Role::kSeparator;
      // A box without a title becomes kNone, so CollectPublished lifts what it holds into the
      // parent's children instead of showing a nameless panel.
      return box->GetTitle().empty() ? Role::kNone : Role::kPanel;
    }
    return r.role;
  }
  return Role::kNone;
}

// Null for a view that does not implement the interface; callers then go by the view's class.
AKAccessibleParts* PartsOf(AKView* v) { return dynamic_cast<AKAccessibleParts*>(v); }

// When the view describes itself its role is taken as it stands, kNone included, and the class
// table is not consulted.
Role RoleOf(AKView* v) {
  if (AKAccessibleParts* parts = PartsOf(v)) {
    AKAccessibleInfo own;
    if (parts->DescribeAccessibleView(&own)) return own.role;
  }
  return ClassRoleOf(v);
}

// Whether an element's subviews are published beneath it (controls hide their inner views).
bool PublishesSubviews(Role role) {
  // A table is missing here on purpose of the model: its cells are parts, and the views it holds
  // inside stay out of the tree. kNone is included because children can be asked of a view that
  // has no element itself.
  switch (role) {
    case Role::kNone:
    case Role::kPanel:
    case Role::kPageTabList:
    case Role::kToolBar:
    case Role::kStatusBar:
    case Role::kDialog:
    case Role::kList:
      return true;
    default: return false;
  }
}

// Looks at the view's own hidden flag, not at its ancestors'. The walks below stop at a view that
// is not shown, so whatever lies under a hidden one is not reached. A view without width or height
// counts as hidden.
bool IsShown(const AKView* v) {
  return !v->IsHidden() && v->GetFrame().size.width > 0 && v->GetFrame().size.height > 0;
}

// Adds the published views under parent in subview order. A view without a role is replaced by
// what is published beneath it: a button and a plain container holding a label come out as button,
// label on one level.
void CollectPublished(AKView* parent, std::vector<AKAccessibleNode>* out) {
  for (const AKRef<AKView>& sub : parent->GetSubviews()) {
    AKView* v = sub.Get();
    if (!IsShown(v)) continue;
    const Role role = RoleOf(v);
    // Table headers and field editors have no role either, but they fall through both branches and
    // are dropped with everything beneath them. Headers are reached through
    // AKAccessibleColumnHeader, an editor's text through its field.
    if (role == Role::kNone && !Is<AKTableHeaderView>(v) && !IsFieldEditor(v)) {
      CollectPublished(v, out);
    } else if (role != Role::kNone) {
      out->push_back({v, kAKAccessibleWhole});
    }
  }
}

// The parts a view publishes of its own, before its subviews.
int OwnPartCount(AKView* v) {
  // A view with AKAccessibleParts numbers its own parts, whatever its class, so this test must
  // stay first, as it does in DescribePart.
  if (AKAccessibleParts* parts = PartsOf(v)) return parts->GetAccessiblePartCount();
  // Cells are numbered row by row, part = row * columns + column, and DescribePart divides back.
  // With 3 columns, part 7 is row 2, column 1. Adding a column therefore changes what an old
  // number stands for.
  if (auto* table = dynamic_cast<AKOutlineView*>(v)) return table->GetNumberOfRows() * table->GetNumberOfColumns();
  if (auto* tabs = dynamic_cast<AKTabView*>(v)) return tabs->GetNumberOfTabViewItems();
  if (auto* bar = dynamic_cast<AKMenuBarView*>(v)) return bar->GetMenu() ? bar->GetMenu()->GetNumberOfItems() : 0;
  if (Is<AKPopUpButton>(v) || Is<AKComboBox>(v)) return 1;  // the menu of its items
  return 0;
}

// The 0 for other views makes DescribePart refuse every item part of them.
int ChoiceCount(AKView* v) {
  if (auto* p = dynamic_cast<AKPopUpButton*>(v)) return p->GetNumberOfItems();
  if (auto* c = dynamic_cast<AKComboBox*>(v)) return c->GetNumberOfItems();
  return 0;
}

// The item parts of a choice control: 1 + index (part 0 is their menu).
std::string ChoiceTitle(AKView* v, int index) {
  // The index must be in range, as the item is used without a test; DescribePart compares the part
  // with ChoiceCount before it calls this.
  if (auto* p = dynamic_cast<AKPopUpButton*>(v)) return p->GetItemAtIndex(index)->GetTitle();
  if (auto* c = dynamic_cast<AKComboBox*>(v)) return c->GetItemAtIndex(index);
  return {};
}

// The items of a menu bar's menus are parts of the bar beside its top menus (parts 0..n-1): the
// path of top menu, item and item of its submenu, packed into one part number.
constexpr int kBarItemFlag = 1 << 29, kBarIndexBits = 10, kBarIndexLimit = (1 << kBarIndexBits) - 1;
// A position on each menu level, with -1 where the path ends.
struct BarPath {
  int top = -1, item = -1, sub = -1;
};
// Item and sub are stored plus one, so that 0 can mean that the path ends there. Top 2, item 0
// without a sub gives 2^29 + (2 << 20) + (1 << 10) = 538969088. Item and sub must stay below 1023,
// and top below 512 to keep clear of the flag bit.
int BarItemPart(int top, int item, int sub = -1) {
  return kBarItemFlag | top << (2 * kBarIndexBits) | (item + 1) << kBarIndexBits | (sub + 1);
}
// The comparison is enough because the flag is a higher bit than the fields under it, and the
// numbers of the top menus stay far below it.
bool IsBarItemPart(int part) { return part >= kBarItemFlag; }
BarPath BarPathOf(int part) {
  // The reverse of BarItemPart: the flag is cleared before top is shifted down, and the two lower
  // fields are masked to ten bits and lowered by one. 538969088 gives top 2, item 0, sub -1.
  return {(part & ~kBarItemFlag) >> (2 * kBarIndexBits), ((part >> kBarIndexBits) & kBarIndexLimit) - 1,
          (part & kBarIndexLimit) - 1};
}

// The item a bar part stands for (a top menu's item for parts below the flag); null when gone.
AKMenuItem* BarItem(AKMenuBarView* bar, int part) {
  AKMenu* menu = bar->GetMenu();
  if (!menu || part < 0) return nullptr;
  // A top menu's item is returned whether or not it is hidden; the hidden test at the end applies
  // to items on the levels below.
  if (!IsBarItemPart(part)) return menu->GetItemAtIndex(part);
  const BarPath path = BarPathOf(part);
  AKMenuItem* item = menu->GetItemAtIndex(path.top);
  // Goes down one submenu per index and stops at the first -1. Once a level has no item or no
  // submenu, null is carried through to the end, so a path left over from a menu that has changed
  // yields null.
  for (int index : {path.item, path.sub}) {
    if (index < 0) break;
    AKMenu* submenu = item ? item->GetSubmenu() : nullptr;
    item = submenu ? submenu->GetItemAtIndex(index) : nullptr;
  }
  return item && !item->IsHidden() ? item : nullptr;
}

// The items shown in the submenu of a bar part: two levels below the bar's top menus.
std::vector<AKAccessibleNode> BarMenuItems(AKMenuBarView* bar, int part) {
  std::vector<AKAccessibleNode> out;
  AKMenuItem* owner = BarItem(bar, part);
  AKMenu* submenu = owner ? owner->GetSubmenu() : nullptr;
  // For a top menu the part is the top index itself, and item and sub keep their -1.
  const BarPath path = IsBarItemPart(part) ? BarPathOf(part) : BarPath{part};
  // A part number has room for two levels below the bar, so an item on the lower one reports no
  // children even if it has a submenu.
  if (!submenu || path.sub >= 0) return out;
  // Index plus one has to fit into ten bits: at most 1022 items are listed, and the last of them
  // is stored as 1022.
  const int n = std::min(submenu->GetNumberOfItems(), kBarIndexLimit - 1);
  for (int i = 0; i < n; ++i) {
    // Hidden items are left out but still counted, so a part number keeps the item's real position
    // in the menu: with item 1 hidden, the numbers hold 0, 2, 3.
    if (submenu->GetItemAtIndex(i)->IsHidden()) continue;
    out.push_back({bar, path.item < 0 ? BarItemPart(path.top, i) : BarItemPart(path.top, path.item, i)});
  }
  return out;
}

// A rectangle of a view in the window's client area, top-left origin.
AKRect ToClient(AKView* v, const AKRect& r) {
  // Converts to the window's base coordinates, whose y grows upwards, and then flips y against the
  // height of the content view. In a content view 400 high, a rectangle at y 30 with height 20
  // comes out at 400 - 30 - 20 = 350.
  AKWindow* w = v->GetWindow();
  AKRect base = v->ConvertRectToView(r, nullptr);
  const double height = w && w->GetContentView() ? w->GetContentView()->GetFrame().size.height : 0;
  return AKRect(base.origin.x, height - base.origin.y - base.size.height, base.size.width, base.size.height);
}

// Strips any mix of trailing spaces, colons and line ends: "Width : " becomes "Width". A text made
// of nothing else becomes empty.
std::string WithoutColon(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == ':' || text.back() == '\n')) text.pop_back();
  return text;
}

// A check box's or radio button's caption names the field after it on its line
// ("Change DPI: [ 300 ]").
bool LabelsOnItsLine(const AKView* v) {
  const Role role = ClassRoleOf(v);
  return role == Role::kCheckBox || role == Role::kRadioButton;
}

// Gathers everything under parent that could name a control: labels, titled boxes, check boxes and
// radio buttons. It goes on into the views it has collected, so a box comes before the labels and
// boxes inside it; LabelViewBeside depends on that order for ties.
void CollectLabels(AKView* parent, std::vector<AKView*>* out) {
  for (const AKRef<AKView>& sub : parent->GetSubviews()) {
    AKView* v = sub.Get();
    if (!IsShown(v)) continue;
    const Role role = ClassRoleOf(v);
    if (role == Role::kLabel || (role == Role::kPanel && Is<AKBox>(v)) || LabelsOnItsLine(v)) out->push_back(v);
    // The texts of a table's cells label nothing outside it.
    if (!Is<AKOutlineView>(v) && !Is<AKTableHeaderView>(v)) CollectLabels(v, out);
  }
}

// A box gives an empty text here, which is why LabelViewBeside reads box titles itself.
std::string LabelText(const AKView* label) {
  if (auto* f = dynamic_cast<const AKTextField*>(label)) return f->GetStringValue();
  if (auto* t = dynamic_cast<const AKTextView*>(label)) return t->GetString();
  if (auto* b = dynamic_cast<const AKButton*>(label)) return b->GetTitle();
  return {};
}

// How far a label's frame may reach into the control it names: layouts size labels to their
// column, a few points into the control beside them.
constexpr double kLabelOverlap = 8;

// How near a label's frame lies to a control's for naming it: at its left on its line, or (not
// for labels only of their line) just above it; 1e9 when it names nothing there.
double LabelDistance(const AKRect& r, const AKRect& me, bool onItsLineOnly) {
  // Both frames must be in the same coordinates, with y growing downwards, or "above" would mean
  // below.
  const double middle = me.MinY() + me.Height() / 2;
  // A label on the line has to cross the control's middle, end less than 80 before it, and reach
  // into it by no more than 8 or a quarter of its width. For a control at x 100 that is 20 wide,
  // the label may end at 105 at most; from a width of 32 on, at 108.
  if (r.MinX() < me.MinX() && r.MaxX() <= me.MinX() + std::min(kLabelOverlap, me.Width() / 4) &&
      me.MinX() - r.MaxX() < 80 && r.MinY() <= middle && r.MaxY() >= middle)
    return std::max(0.0, me.MinX() - r.MaxX());
  // A label above may overlap by 2 or stand less than 24 away, with left edges less than 40 apart.
  // Its score runs from 98 to below 124, while a label on the line scores below 80, so a label at
  // the left wins over one above.
  if (!onItsLineOnly && r.MaxY() <= me.MinY() + 2 && me.MinY() - r.MaxY() < 24 && std::fabs(r.MinX() - me.MinX()) < 40)
    return 100 + me.MinY() - r.MaxY();
  // The same value the callers start their best distance with; as they compare with a strict
  // less-than, it is never chosen.
  return 1e9;
}

// The label beside a control: a label (or check box) at its left on its line, a label just
// above it, or a box around it; its text without the colon. Null when none.
AKView* LabelViewBeside(AKView* v, std::string* text) {
  AKWindow* w = v->GetWindow();
  if (!w || !w->GetContentView()) return nullptr;
  std::vector<AKView*> labels;
  // Every call walks the whole window again, so naming many elements costs a walk for each of
  // them.
  CollectLabels(w->GetContentView(), &labels);
  const AKRect me = ToClient(v, v->GetBounds());
  AKView* best = nullptr;
  double bestDistance = 1e9;
  for (AKView* label : labels) {
    // A check box is in the list as well and must not name itself.
    if (label == v) continue;
    if (auto* box = dynamic_cast<AKBox*>(label)) {
      const AKRect r = ToClient(label, label->GetBounds());
      // A box has to enclose the control entirely. It scores 500, behind any label beside or
      // above, so it names the control only when no such label does. Outer boxes are listed before
      // inner ones and an equal score does not replace, so the outermost titled box stays.
      if (!box->GetTitle().empty() && r.MinX() <= me.MinX() && r.MaxX() >= me.MaxX() && r.MinY() <= me.MinY() &&
          r.MaxY() >= me.MaxY() && bestDistance > 500) {
        best = box;
        bestDistance = 500;
      }
      continue;
    }
    if (LabelText(label).empty()) continue;
    const double distance = LabelDistance(ToClient(label, label->GetBounds()), me, LabelsOnItsLine(label));
    // On equal distances the label met first in the walk is kept.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = label;
    }
  }
  // The text is written only when something was found; otherwise the caller's string stays as it
  // was.
  if (best) *text = WithoutColon(Is<AKBox>(best) ? static_cast<AKBox*>(best)->GetTitle() : LabelText(best));
  return best;
}

std::string LabelBeside(AKView* v) {
  std::string text;
  LabelViewBeside(v, &text);
  return text;
}

// Roles whose own content is a value rather than a caption. DescribeView and DescribePart both go
// by this list, so a painted field is named like a real one.
bool IsNamedByLabel(Role role) {
  switch (role) {
    case Role::kText:
    case Role::kPasswordText:
    case Role::kComboBox:
    case Role::kSlider:
    case Role::kSpinButton:
    case Role::kDateEditor:
    case Role::kProgressBar:
    case Role::kTable:
      return true;
    default: return false;
  }
}

// A part that a view paints is named, as a view is, by the part labelling it beside it.
std::string PartLabelBeside(AKAccessibleParts* parts, int part, const AKRect& frame) {
  // Applies the rule of LabelDistance among the parts of one view. The frames are compared as the
  // view reports them, so the caller must pass a frame that has not been through ToClient yet.
  std::string best;
  double bestDistance = 1e9;
  for (int i = 0, n = parts->GetAccessiblePartCount(); i < n; ++i) {
    AKAccessibleInfo label;
    // Skips the part itself, parts the view does not describe and parts without a name, as none of
    // these can name another.
    if (i == part || !parts->DescribeAccessiblePart(i, &label) || label.name.empty()) continue;
    if (label.role != Role::kLabel && label.role != Role::kCheckBox && label.role != Role::kRadioButton) continue;
    // Check boxes and radio buttons name what follows on their line, not what lies below them.
    const double distance = LabelDistance(label.frame, frame, label.role != Role::kLabel);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = WithoutColon(label.name);
    }
  }
  return best;
}

// The editable field that a stepper steps: the one just at its left on its line.
AKTextField* SteppedField(AKView* stepper) {
  // Looks among the stepper's siblings and takes the first that fits: an editable, shown field
  // that crosses the stepper's middle. For a stepper at x 200 the field's right edge must lie
  // above 188 and at most at 208.
  AKView* parent = stepper->GetSuperview();
  if (!parent) return nullptr;
  const AKRect me = ToClient(stepper, stepper->GetBounds());
  for (const AKRef<AKView>& sub : parent->GetSubviews()) {
    auto* field = dynamic_cast<AKTextField*>(sub.Get());
    if (!field || !field->IsEditable() || !IsShown(field)) continue;
    const AKRect r = ToClient(field, field->GetBounds());
    if (r.MaxX() <= me.MinX() + kLabelOverlap && me.MinX() - r.MaxX() < 12 && r.MinY() <= me.MidY() &&
        r.MaxY() >= me.MidY())
      return field;
  }
  return nullptr;
}

bool HasFocus(AKView* v) {
  AKWindow* w = v->GetWindow();
  if (!w) return false;
  AKResponder* first = w->GetFirstResponder();
  // While a field is edited the first responder is its editor, not the field, so the test below
  // credits the field with the editor's focus.
  if (first == v) return true;
  auto* field = dynamic_cast<AKTextField*>(v);
  return field && field->IsEditing() && first == field->GetCurrentEditor();
}

// Whether a caption holds a letter or digit of any script.
bool SaysAWord(const std::string& text) {
  // Text that is not valid UTF-8 cannot be walked character by character; unless empty, it passes
  // as a word, so that the caption is kept.
  if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return !text.empty();
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    // "..." holds no letter or digit and fails, "3D" passes.
    if (g_unichar_isalnum(g_utf8_get_char(p))) return true;
  }
  return false;
}

// Describes a whole view. The name is settled in steps, each filling it only if it is still empty,
// so their order is the order of preference; what the view says of itself through
// AKAccessibleParts comes after them and replaces it.
void DescribeView(AKView* v, AKAccessibleInfo* info) {
  info->role = RoleOf(v);
  info->frame = ToClient(v, v->GetBounds());
  uint32_t s = v->IsEnabled() ? uint32_t(kAKAccessibleEnabled) : 0u;
  // A disabled view is not focusable even if it could take the keys, which agrees with the test in
  // AKFocusAccessible.
  if (v->CanBecomeKeyView() && v->IsEnabled()) s |= kAKAccessibleFocusable;
  if (HasFocus(v)) s |= kAKAccessibleFocused;
  std::string caption;
  // A pop-up button is left out of this branch: it has the role of a combo box and is named by the
  // label beside it.
  if (auto* b = dynamic_cast<AKButton*>(v); b && !Is<AKPopUpButton>(v)) {
    caption = b->GetTitle();
    // Goes by the role worked out above, so a plain push button reports no checked state even if
    // it has one.
    if (info->role == Role::kCheckBox || info->role == Role::kRadioButton || info->role == Role::kToggleButton) {
      s |= kAKAccessibleCheckable;
      if (b->GetState() == kAKOnState) s |= kAKAccessibleChecked;
      if (b->GetState() == kAKMixedState) s |= kAKAccessibleMixed;
    }
    if (b->GetKeyEquivalent() == "\r") s |= kAKAccessibleDefault;
  } else if (auto* box = dynamic_cast<AKBox*>(v)) {
    caption = box->GetTitle();
  } else if (info->role == Role::kLabel) {
    // Labels come from two classes, and the text of either serves as the caption.
    if (auto* f = dynamic_cast<AKTextField*>(v)) caption = f->GetStringValue();
    if (auto* t = dynamic_cast<AKTextView*>(v)) caption = t->GetString();
  }
  if (auto* p = dynamic_cast<AKPopUpButton*>(v)) {
    s |= kAKAccessibleExpandable;
    if (p->IsMenuOpen()) s |= kAKAccessibleExpanded;
  }
  if (auto* c = dynamic_cast<AKComboBox*>(v)) {
    s |= kAKAccessibleExpandable;
    if (c->IsListOpen()) s |= kAKAccessibleExpanded;
  }
  if (auto* f = dynamic_cast<AKTextField*>(v); f && f->IsEditable()) {
    s |= kAKAccessibleEditable;
    // A combo box is kept out whatever its wrapping, since its entry is a single line.
    if (!f->UsesSingleLineMode() && f->Wraps() && !Is<AKComboBox>(v)) s |= kAKAccessibleMultiLine;
  }
  if (auto* t = dynamic_cast<AKTextView*>(v); t && t->IsEditable()) s |= kAKAccessibleEditable | kAKAccessibleMultiLine;
  info->states = s;
  const std::string& tip = v->GetToolTip();
  // Fields are named by the labels beside them before their tips; buttons by their captions,
  // then their tips, then a label beside them; other elements by their tips alone.
  const bool field = IsNamedByLabel(info->role);
  if (field) {
    info->name = LabelBeside(v);
    if (info->name.empty()) {
      if (auto* f = dynamic_cast<AKTextField*>(v)) info->name = f->GetPlaceholder();
    }
    // A stepper beside a field is named as the field it steps, as a spin button's entry is.
    if (Is<AKStepper>(v)) {
      if (AKTextField* field = SteppedField(v)) {
        AKAccessibleInfo stepped;
        // Runs the same rules for the field, placeholder and tip included. If the field ends up
        // without a name, the stepper keeps the one from its own label.
        DescribeView(field, &stepped);
        if (!stepped.name.empty()) info->name = stepped.name;
      }
    }
  } else {
    info->name = caption;
  }
  // A caption without a word ("...", an arrow a button draws where no theme icon stands in its
  // place) tells a listener nothing: the tip or the label beside says what the button does.
  std::string wordless;
  // Moves the caption aside and leaves the name empty, so that the following steps look for a
  // better one. A "..." button with the tip "Choose a folder" takes the tip; without a tip it
  // takes the label beside it; with neither it gets "..." back.
  if (!field && dynamic_cast<AKButton*>(v) && !SaysAWord(caption)) wordless.swap(info->name);
  // The tip is used once: as the name when there is none, otherwise as the description, so a
  // reader does not speak it twice.
  if (info->name.empty() && !tip.empty()) {
    info->name = tip;
  } else {
    info->description = tip;
  }
  const bool button = info->role == Role::kPushButton || info->role == Role::kToggleButton ||
                      info->role == Role::kCheckBox || info->role == Role::kRadioButton;
  // The round help button shows only a question mark, whatever lies beside it.
  auto* help = dynamic_cast<AKButton*>(v);
  if (info->name.empty() && help && help->GetBezelStyle() == kAKBezelStyleHelpButton) info->name = "Help";
  // Other elements, such as images, stay without a name here: the label beside an element is tried
  // for fields above and for buttons at this point.
  if (info->name.empty() && button) info->name = LabelBeside(v);
  if (info->name.empty()) info->name = wordless;
  if (AKAccessibleParts* parts = PartsOf(v)) {
    AKAccessibleInfo own;
    if (parts->DescribeAccessibleView(&own)) {
      // The view's own name and description win where they are not empty, but its states are only
      // added, so a state found above cannot be taken away by the view. The role was already
      // settled by RoleOf.
      if (!own.name.empty()) info->name = own.name;
      if (!own.description.empty()) info->description = own.description;
      info->states |= own.states;
    }
  }
  // The focus of a tab row, a tool bar or a painted panel is on the tab, button or field inside
  // that the keys are on.
  if (info->role == Role::kPageTabList || info->role == Role::kToolBar || info->role == Role::kPanel)
    info->states &= ~(kAKAccessibleFocusable | kAKAccessibleFocused);
  // A table nothing names is named by its columns, which are all a reader sees of it first.
  if (info->name.empty() && info->role == Role::kTable) {
    if (auto* table = dynamic_cast<AKOutlineView*>(v); table && table->GetHeaderView()) {
      for (int c = 0; c < table->GetNumberOfColumns(); ++c) {
        const std::string title = AKAccessibleColumnName({v, kAKAccessibleWhole}, c);
        // Columns titled "Name" and "Size" give "Name, Size"; a column without a title adds
        // neither text nor comma.
        if (!title.empty()) info->name += (info->name.empty() ? "" : ", ") + title;
      }
    }
  }
}

// Needed ahead of DescribePart; the definition stands further down, in the same unnamed namespace
// opened again.
bool DescribeColumnHeader(AKView* view, int column, AKAccessibleInfo* info);

// Describes one part of a view, or returns false when the view has no such part now.
// AKAccessibleNodeIsLive relies on that answer to tell whether a part still exists. Header numbers
// are tested first, then views that number their own parts, then the classes.
bool DescribePart(const AKAccessibleNode& node, AKAccessibleInfo* info) {
  AKView* v = node.view;
  const int part = node.part;
  // Header numbers run downwards from kAKAccessibleColumnHeader, so the difference is the column:
  // the constant itself is column 0, two below it is column 2.
  if (part <= kAKAccessibleColumnHeader) return DescribeColumnHeader(v, kAKAccessibleColumnHeader - part, info);
  if (AKAccessibleParts* parts = PartsOf(v)) {
    if (part >= parts->GetAccessiblePartCount() || !parts->DescribeAccessiblePart(part, info)) return false;
    // Must come before the conversion below: the name is found by comparing this frame with those
    // of the other parts, which are still in the view's coordinates.
    if (info->name.empty() && IsNamedByLabel(info->role)) info->name = PartLabelBeside(parts, part, info->frame);
    info->frame = ToClient(v, info->frame);
    return true;
  }
  if (auto* table = dynamic_cast<AKOutlineView*>(v)) {
    const int columns = table->GetNumberOfColumns();
    // A table without columns has no cells, and the division below needs a divisor other than 0.
    if (columns == 0) return false;
    const int row = part / columns, column = part % columns;
    // The row may be gone since the number was handed out; the column is a remainder and so within
    // range.
    if (row >= table->GetNumberOfRows()) return false;
    info->role = Role::kTableCell;
    info->name = table->TextOfCell(column, row);
    info->frame = ToClient(v, table->FrameOfCell(column, row));
    info->states = kAKAccessibleEnabled | kAKAccessibleSelectable;
    if (table->IsRowSelected(row)) info->states |= kAKAccessibleSelected;
    return true;
  }
  if (auto* tabs = dynamic_cast<AKTabView*>(v)) {
    AKTabViewItem* item = tabs->GetTabViewItemAtIndex(part);
    if (!item) return false;
    info->role = Role::kPageTab;
    info->name = item->GetLabel();
    info->frame = ToClient(v, tabs->TabRect(part));
    info->states = kAKAccessibleEnabled | kAKAccessibleSelectable;
    // The keyboard stops at the tab row on its selected tab, as the toolkit's notebooks do.
    if (tabs->CanBecomeKeyView() && tabs->IsEnabled()) info->states |= kAKAccessibleFocusable;
    if (item == tabs->GetSelectedTabViewItem()) {
      info->states |= kAKAccessibleSelected;
      // The tab view takes the keys as a whole; its focus is reported on the selected tab, as
      // DescribeView removes it from the tab list.
      if (HasFocus(tabs)) info->states |= kAKAccessibleFocused;
    }
    return true;
  }
  if (auto* bar = dynamic_cast<AKMenuBarView*>(v)) {
    AKMenuItem* item = BarItem(bar, part);
    if (!item) return false;
    // Items on the lower levels use the title of their top menu for the frame.
    const int top = IsBarItemPart(part) ? BarPathOf(part).top : part;
    // A separator is tested first, then the submenu, so an item that opens a submenu is a menu and
    // not a menu item.
    info->role = item->IsSeparator() ? Role::kSeparator : item->HasSubmenu() ? Role::kMenu : Role::kMenuItem;
    info->name = item->GetTitle();
    // A closed menu's items lie where it opens, under its title.
    info->frame = ToClient(v, bar->TitleRect(top));
    info->states = item->IsEnabled() ? uint32_t(kAKAccessibleEnabled) : 0u;
    if (info->role == Role::kMenu) info->states |= kAKAccessibleExpandable;
    if (info->role == Role::kMenuItem) info->states |= kAKAccessibleSelectable;
    // Any state other than 0 counts as checked; an item with state 0 does not show that it could
    // be checked.
    if (item->GetState() != 0) info->states |= kAKAccessibleCheckable | kAKAccessibleChecked;
    // A title that opens no menu is reported as disabled even if its item is enabled.
    if (!IsBarItemPart(part) && !bar->OpensMenu(part)) info->states &= ~kAKAccessibleEnabled;
    return true;
  }
  // The entry of a combo box takes its name, frame and states from the combo box. The mask drops
  // the expandable and expanded states, which belong to the box and not to its text.
  if (part == kAKAccessibleEntry) {
    if (!Is<AKComboBox>(v)) return false;
    AKAccessibleInfo owner;
    DescribeView(v, &owner);
    info->role = Role::kText;
    info->name = owner.name;
    info->frame = owner.frame;
    info->states = owner.states & (kAKAccessibleEnabled | kAKAccessibleFocusable | kAKAccessibleFocused |
                                   kAKAccessibleEditable);
    return true;
  }
  const int choices = ChoiceCount(v);
  // Part 0 is the menu that holds the items; of the owner's states it takes over whether it is
  // enabled.
  if (part == 0) {
    AKAccessibleInfo owner;
    DescribeView(v, &owner);
    info->role = Role::kMenu;
    info->name = owner.name;
    info->frame = owner.frame;
    info->states = owner.states & kAKAccessibleEnabled;
    return true;
  }
  // Items start at part 1, so the upper bound is included: 3 items are parts 1 to 3.
  if (part < 1 || part > choices) return false;
  info->role = Role::kMenuItem;
  info->name = ChoiceTitle(v, part - 1);
  // Items have no place of their own here and are given the frame of the control.
  info->frame = ToClient(v, v->GetBounds());
  info->states = kAKAccessibleEnabled | kAKAccessibleSelectable;
  if (auto* p = dynamic_cast<AKPopUpButton*>(v)) {
    AKMenuItem* item = p->GetItemAtIndex(part - 1);
    if (item->IsSeparator()) info->role = Role::kSeparator;
    if (!item->IsEnabled()) info->states &= ~kAKAccessibleEnabled;
    // A pull-down button reports none of its items as selected.
    if (p->GetIndexOfSelectedItem() == part - 1 && !p->PullsDown()) info->states |= kAKAccessibleSelected;
  } else if (auto* c = dynamic_cast<AKComboBox*>(v); c && c->GetIndexOfSelectedItem() == part - 1) {
    info->states |= kAKAccessibleSelected;
  }
  return true;
}

// Whether the element's text is a field's: a text field or view, or a combo box's entry.
bool HasOwnText(const AKAccessibleNode& node) {
  // A combo box has its text on the entry and not on the whole, so the same text is not offered
  // twice. Other whole views pass here whatever their class; the callers still test for a field or
  // text view.
  if (!node.view) return false;
  if (node.part == kAKAccessibleEntry) return Is<AKComboBox>(node.view);
  return node.part == kAKAccessibleWhole && !Is<AKComboBox>(node.view);
}

// Walks a UTF-16 text a character (code point) at a time until either limit is reached:
// the characters passed and the UTF-16 index reached.
std::pair<int, size_t> WalkCharacters(const std::u16string& text, int maxChars, size_t maxIndex) {
  int chars = 0;
  size_t i = 0;
  while (chars < maxChars && i < maxIndex && i < text.size()) {
    // A high surrogate followed by another unit counts as one character of two units; at the very
    // end of the text it counts as one unit.
    const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size();
    i += pair ? 2 : 1;
    ++chars;
  }
  return {chars, i};
}

// Offsets beyond the end stop at the text's size, and a negative one gives 0. In "a", an emoji of
// two units and "b", character 2 is at index 3.
size_t Utf16Index(const std::u16string& text, int chars) { return WalkCharacters(text, chars, SIZE_MAX).second; }
// An index in the middle of a surrogate pair counts the whole pair: in the same text, index 2
// gives 2 characters, as index 3 does.
int CharOffset(const std::u16string& text, size_t index) { return WalkCharacters(text, INT_MAX, index).first; }

// The text view that edits the element, starting the editing of a field; null when none.
AKTextView* EditorFor(AKView* v) {
  // Asking for the editor has an effect: it starts the editing of a field or makes a text view the
  // first responder, so it suits changes and selections, not plain reading.
  // AKGetAccessibleTextState therefore looks at the current editor instead.
  if (auto* f = dynamic_cast<AKTextField*>(v)) {
    if (!f->IsEditable() || !f->IsEnabled() || !f->GetWindow()) return nullptr;
    // Called only when the field is not being edited, so a selection made during editing is left
    // alone.
    if (!f->IsEditing()) f->SelectText();
    return f->GetCurrentEditor();
  }
  auto* t = dynamic_cast<AKTextView*>(v);
  if (!t || !t->IsEditable() || !t->GetWindow()) return nullptr;
  if (t->GetWindow()->GetFirstResponder() != t) t->GetWindow()->MakeFirstResponder(t);
  return t;
}

// Whether a menu element opens when clicked: a menu bar's top menus and the menus that views
// paint do; a choice control's menu of items and a submenu inside a menu do not.
bool OpensOnClick(const AKAccessibleNode& node) {
  if (PartsOf(node.view)) return true;
  return Is<AKMenuBarView>(node.view) && node.part >= 0 && !IsBarItemPart(node.part);
}

}  // namespace

// The names are indexed by the enum's value, so the list must follow the order of
// AKAccessibleRole: a role inserted in its middle shifts every later name, and one added at its
// end without a name reads "unknown".
const char* AKAccessibleRoleName(AKAccessibleRole role) {
  static const char* const kNames[] = {
      "none",       "panel",      "push button", "toggle button", "check box",     "radio button", "combo box",
      "menu bar",   "menu",       "menu item",   "text",          "password text", "spin button",  "slider",
      "scroll bar", "page tab list", "page tab", "table",         "table cell",    "tree",         "list",
      "list item",  "progress bar", "image",     "label",         "tool bar",      "status bar",   "separator",
      "date editor", "dialog",    "alert",       "frame",         "table column header", "window",
      "info bar",
  };
  const size_t i = size_t(role);
  return i < std::size(kNames) ? kNames[i] : "unknown";
}

// The const is cast away because the view's parts are asked through a pointer that is not const.
AKAccessibleRole AKAccessibleRoleOfView(const AKView* view) {
  return view ? RoleOf(const_cast<AKView*>(view)) : Role::kNone;
}

std::vector<AKAccessibleNode> AKAccessibleWindowChildren(AKWindow* window) {
  std::vector<AKAccessibleNode> out;
  AKView* content = window ? window->GetContentView() : nullptr;
  if (!content) return out;
  // A content view that is a control of its own (an open menu's) is the window's one element.
  if (RoleOf(content) != Role::kNone) out.push_back({content, kAKAccessibleWhole});
  else CollectPublished(content, &out);
  return out;
}

// Own parts come first, then the entry of an editable combo box, then published subviews. The
// order decides the index under which a child is found.
std::vector<AKAccessibleNode> AKAccessibleChildren(const AKAccessibleNode& node) {
  std::vector<AKAccessibleNode> out;
  AKView* v = node.view;
  if (!v) return out;
  if (node.part != kAKAccessibleWhole) {
    // The bar lists the items of a part's submenu even while that menu is closed.
    if (auto* bar = dynamic_cast<AKMenuBarView*>(v)) return BarMenuItems(bar, node.part);
    // The menu of a choice control holds its items.
    if (node.part == 0 && !PartsOf(v) && (Is<AKPopUpButton>(v) || Is<AKComboBox>(v))) {
      const int n = ChoiceCount(v);
      for (int i = 0; i < n; ++i) out.push_back({v, i + 1});
    }
    return out;
  }
  const int parts = OwnPartCount(v);
  // Makes a node for each cell of a table, shown or not: 1000 rows of 5 columns give 5000 nodes.
  for (int i = 0; i < parts; ++i) out.push_back({v, i});
  if (auto* combo = dynamic_cast<AKComboBox*>(v); combo && combo->IsEditable()) out.push_back({v, kAKAccessibleEntry});
  if (PublishesSubviews(RoleOf(v))) CollectPublished(v, &out);
  return out;
}

// The view is used straight away, so it must still exist: this tells whether it still belongs to
// the window's visible tree, not whether the pointer is valid.
bool AKAccessibleNodeIsLive(const AKAccessibleNode& node, AKWindow* window) {
  if (!node.view || !window || node.view->GetWindow() != window || !window->GetContentView()) return false;
  if (!node.view->IsDescendantOf(window->GetContentView()) || node.view->IsHiddenOrHasHiddenAncestor()) return false;
  if (node.part == kAKAccessibleWhole) return true;
  AKAccessibleInfo info;
  // A part lives as long as it can be described; a cell whose row has been removed fails here.
  return DescribePart(node, &info);
}

bool AKDescribeAccessible(const AKAccessibleNode& node, AKAccessibleInfo* info) {
  if (!node.view || !node.view->GetWindow()) return false;
  *info = AKAccessibleInfo();
  if (node.part == kAKAccessibleWhole) DescribeView(node.view, info);
  else if (!DescribePart(node, info)) return false;
  // Clears whatever a view may have set for itself, so that the tests below alone decide about
  // showing.
  info->states &= ~kAKAccessibleShowing;
  // Hidden elements are still described, and true is returned; they just lack the showing state.
  if (node.view->IsHiddenOrHasHiddenAncestor()) return true;
  const AKRect visible = node.view->GetVisibleRect();
  if (visible.IsEmpty()) return true;
  // A part (a table cell scrolled away) shows where it lies inside what its view shows; one
  // without a place of its own shows with its view.
  const bool partShown = node.part == kAKAccessibleWhole || info->frame.IsEmpty() ||
                         !ToClient(node.view, visible).Intersection(info->frame).IsEmpty();
  if (partShown) info->states |= kAKAccessibleShowing;
  return true;
}

AKAccessibleInfo AKDescribeAccessibleWindow(AKWindow* window) {
  AKAccessibleInfo info;
  if (!window) return info;
  // A window raised to the modal level (the progress window, which stands over its owner without
  // being its child) is a dialog as much as one with a parent.
  const bool modal = window->GetLevel() == AKWindowLevelForKey(kAKModalPanelWindowLevelKey);
  // The later tests override this one: the level of a pop-up menu makes it a plain window, and an
  // alert is an alert at any level.
  info.role =
      window->GetParentWindow() || window->IsPanel() || modal ? Role::kDialog : Role::kFrame;
  if (window->GetLevel() >= AKWindowLevelForKey(kAKPopUpMenuWindowLevelKey)) info.role = Role::kWindow;
  info.name = window->GetTitle();
  if (window->IsAlert()) {
    info.role = Role::kAlert;
    // An alert is named by its message, with the title standing in when the message is empty.
    info.name = window->GetAlertMessage().empty() ? window->GetTitle() : window->GetAlertMessage();
    info.description = window->GetAlertDetail();
  }
  info.states = kAKAccessibleEnabled;
  if (window->IsKeyWindow()) info.states |= kAKAccessibleFocused;
  // The frame starts at 0, 0 because frames here are relative to the window's client area, the
  // same as those from ToClient.
  if (window->GetContentView()) info.frame = AKRect(0, 0, window->GetContentView()->GetFrame().size.width, window->GetContentView()->GetFrame().size.height);
  return info;
}

// Returns the label only when it really gave the element its name, so that a reader is not told of
// a relation the name does not show. An empty node means none.
AKAccessibleNode AKAccessibleLabelOf(const AKAccessibleNode& node) {
  AKView* v = node.view;
  if (!v || node.part != kAKAccessibleWhole || !v->GetWindow()) return {};
  // A stepper is named by the label of the field it steps.
  if (Is<AKStepper>(v)) {
    if (AKTextField* field = SteppedField(v)) v = field;
  }
  AKAccessibleInfo info;
  DescribeView(v, &info);
  std::string text;
  AKView* label = LabelViewBeside(v, &text);
  // A button named by its caption may have a label beside it too; the names then differ and
  // nothing is returned. Boxes are containers and do not count as labels.
  if (!label || Is<AKBox>(label) || text.empty() || info.name != text) return {};
  return {label, kAKAccessibleWhole};
}

// The reverse of AKAccessibleLabelOf: walks the window's tree and asks every whole view for its
// label. As each question searches the window for labels, this is costly in large windows.
std::vector<AKAccessibleNode> AKAccessibleLabelTargets(const AKAccessibleNode& label) {
  std::vector<AKAccessibleNode> out;
  AKView* v = label.view;
  if (!v || label.part != kAKAccessibleWhole || !(ClassRoleOf(v) == Role::kLabel || LabelsOnItsLine(v))) return out;
  std::vector<AKAccessibleNode> pending = AKAccessibleWindowChildren(v->GetWindow());
  while (!pending.empty()) {
    // Taking from the back makes the walk visit later siblings first, so the result is not in
    // reading order.
    const AKAccessibleNode node = pending.back();
    pending.pop_back();
    // Parts have no label relation of their own and are not followed further.
    if (node.part != kAKAccessibleWhole) continue;
    if (node.view != v && AKAccessibleLabelOf(node) == label) out.push_back(node);
    for (const AKAccessibleNode& kid : AKAccessibleChildren(node)) pending.push_back(kid);
  }
  return out;
}

std::vector<std::string> AKAccessibleActions(const AKAccessibleNode& node) {
  AKAccessibleInfo info;
  if (!AKDescribeAccessible(node, &info)) return {};
  std::vector<std::string> actions;
  switch (info.role) {
    case Role::kPushButton:
    case Role::kToggleButton:
    case Role::kCheckBox:
    case Role::kRadioButton:
    case Role::kPageTab:
    case Role::kMenuItem:
    case Role::kMenu:
      // The test concerns menus alone; the other roles of this group offer the click as they are.
      if (info.role != Role::kMenu || OpensOnClick(node)) actions.push_back("click");
      break;
    case Role::kText:
    case Role::kPasswordText:
      if (info.states & kAKAccessibleEditable) actions.push_back("activate");
      break;
    default: break;
  }
  // A menu carries the expandable state as well, but it opens by the click above and gets no
  // second action.
  if ((info.states & kAKAccessibleExpandable) && info.role != Role::kMenu) actions.push_back("expand");
  return actions;
}

// Whole views have no keys here. On false the caller should not read keys.
bool AKGetAccessibleKeys(const AKAccessibleNode& node, AKAccessibleKeys* keys) {
  if (!node.view || node.part == kAKAccessibleWhole) return false;
  if (AKAccessibleParts* parts = PartsOf(node.view)) return parts->GetAccessiblePartKeys(node.part, keys);
  auto* bar = dynamic_cast<AKMenuBarView*>(node.view);
  AKMenuItem* item = bar ? BarItem(bar, node.part) : nullptr;
  if (!item || item->IsSeparator()) return false;
  *keys = item->GetAccessibleKeys(true);
  return true;
}

bool AKPerformAccessibleAction(const AKAccessibleNode& node, const std::string& action) {
  AKView* v = node.view;
  if (!v || !v->GetWindow() || !v->IsEnabled()) return false;
  // Checks against the actions offered now, so a request that no longer fits the element is
  // refused. The branches below count on it: the menu of a choice control offers nothing, so part
  // 0 does not get as far as the index part - 1.
  const std::vector<std::string> offered = AKAccessibleActions(node);
  if (std::find(offered.begin(), offered.end(), action) == offered.end()) return false;
  // The action may run code that removes the view; the reference keeps it alive until this
  // function returns.
  AKRef<AKView> keep(v);
  if (action == "activate" && HasOwnText(node)) {
    auto* f = dynamic_cast<AKTextField*>(v);
    // A text view counts as having its own text but is no field with an action to send.
    if (!f) return false;
    if (f->IsEditing()) f->ValidateEditing();
    return f->SendAction();
  }
  if (AKAccessibleParts* parts = PartsOf(v); parts && node.part != kAKAccessibleWhole)
    return parts->PerformAccessiblePartAction(node.part, action);
  if (node.part == kAKAccessibleWhole) {
    if (action == "expand") {
      // Opens the choices through the control itself; a view of another class gets the request
      // through its parts.
      if (auto* p = dynamic_cast<AKPopUpButton*>(v)) p->PopUpMenu();
      else if (auto* c = dynamic_cast<AKComboBox*>(v)) c->PopUpList();
      else if (AKAccessibleParts* parts = PartsOf(v)) return parts->PerformAccessiblePartAction(kAKAccessibleWhole, action);
      return true;
    }
    // Buttons are clicked through PerformClick before a view's own parts are asked.
    if (auto* b = dynamic_cast<AKButton*>(v)) {
      b->PerformClick();
      return true;
    }
    if (AKAccessibleParts* parts = PartsOf(v)) return parts->PerformAccessiblePartAction(kAKAccessibleWhole, action);
    return false;
  }
  if (auto* tabs = dynamic_cast<AKTabView*>(v)) return tabs->SelectTabViewItemAtIndex(node.part);
  if (auto* bar = dynamic_cast<AKMenuBarView*>(v)) {
    if (!IsBarItemPart(node.part)) return bar->OpenMenuAtIndex(node.part), true;
    // An item acts as when chosen from its open menu; a submenu's title does nothing of its own.
    AKMenuItem* item = BarItem(bar, node.part);
    if (!item || !item->IsEnabled() || item->HasSubmenu() || item->IsSeparator()) return false;
    // The action may rebuild the menu that holds the item, so the item is kept until it has
    // returned.
    AKRef<AKMenuItem> keepItem(item);
    item->PerformAction();
    return true;
  }
  if (auto* p = dynamic_cast<AKPopUpButton*>(v)) {
    p->ChooseItemAtIndex(node.part - 1);
    return true;
  }
  if (auto* c = dynamic_cast<AKComboBox*>(v)) {
    const std::string text = c->GetItemAtIndex(node.part - 1);
    // An end of -1 means up to the end of the text, so the whole entry is replaced. The item is
    // selected afterwards, and the result tells whether the entry took the text.
    const bool done = AKReplaceAccessibleText({v, kAKAccessibleEntry}, 0, -1, text);
    c->SelectItemAtIndex(node.part - 1);
    return done;
  }
  return false;
}

// Fills in the current value, minimum, maximum and step. The step is 0 where the control gives
// none, and a scroller's range is always 0 to 1.
bool AKGetAccessibleValue(const AKAccessibleNode& node, AKAccessibleValue* value) {
  if (node.part != kAKAccessibleWhole || !node.view) return false;
  AKView* v = node.view;
  if (auto* s = dynamic_cast<AKSlider*>(v)) {
    *value = {s->GetDoubleValue(), s->GetMinValue(), s->GetMaxValue(), 0};
  } else if (auto* st = dynamic_cast<AKStepper*>(v)) {
    *value = {st->GetDoubleValue(), st->GetMinValue(), st->GetMaxValue(), st->GetIncrement()};
  } else if (auto* p = dynamic_cast<AKProgressIndicator*>(v)) {
    *value = {p->GetDoubleValue(), p->GetMinValue(), p->GetMaxValue(), 0};
  } else if (auto* sc = dynamic_cast<AKScroller*>(v)) {
    *value = {sc->GetDoubleValue(), 0, 1, 0};
  } else {
    return false;
  }
  return true;
}

bool AKSetAccessibleValue(const AKAccessibleNode& node, double value) {
  if (node.part != kAKAccessibleWhole || !node.view || !node.view->IsEnabled()) return false;
  auto* control = dynamic_cast<AKControl*>(node.view);
  // Progress bars and scrollers have a value to read but none to set.
  if (!control || !(Is<AKSlider>(control) || Is<AKStepper>(control))) return false;
  AKAccessibleValue range;
  AKGetAccessibleValue(node, &range);
  // Values outside the range are pulled to its nearer end: 150 in a range of 0 to 100 sets 100.
  // The minimum must not exceed the maximum, as std::clamp requires.
  control->SetDoubleValue(std::clamp(value, range.minimum, range.maximum));
  // Sent so that the program reacts as it does to a change by the user, even when the value comes
  // out the same.
  control->SendAction();
  return true;
}

bool AKGetAccessibleTextState(const AKAccessibleNode& node, AKAccessibleTextState* state) {
  AKView* v = node.view;
  if (!v) return false;
  // Parts numbered from 0 up are the view's own to answer for; special negative numbers go on to
  // the rules for fields.
  if (AKAccessibleParts* parts = PartsOf(v); parts && node.part >= 0) {
    *state = AKAccessibleTextState();
    return parts->GetAccessiblePartText(node.part, state);
  }
  if (!HasOwnText(node)) return false;
  *state = AKAccessibleTextState();
  const AKTextView* editor = nullptr;
  if (auto* f = dynamic_cast<AKTextField*>(v)) {
    // While the field is edited the editor holds the newest text, so it is preferred to the
    // field's value. Outside of editing there is no editor, and caret and selection keep their
    // defaults.
    editor = f->GetCurrentEditor();
    if (Is<AKSecureTextField>(v)) {
      // Bullets, as the field shows them: a secret is never read out.
      const size_t n = AKUtf16FromUtf8(editor ? editor->GetString() : f->GetStringValue()).size();
      for (size_t i = 0; i < n; ++i) state->text += "\u2022";
    } else {
      state->text = editor ? editor->GetString() : f->GetStringValue();
    }
  } else if (auto* t = dynamic_cast<AKTextView*>(v)) {
    editor = t;
    state->text = t->GetString();
  } else {
    return false;
  }
  if (editor) {
    // The editor counts in UTF-16 units and the callers in characters, so both ends of the
    // selection are converted.
    const std::u16string& units = editor->GetString16();
    const AKRange selected = editor->GetSelectedRange();
    state->selectionStart = CharOffset(units, selected.location);
    state->selectionEnd = CharOffset(units, selected.End());
    // The caret is where the selection was extended to; a fresh selection ends at its end.
    state->caret = selected.length ? state->selectionEnd : state->selectionStart;
  }
  return true;
}

// A short form for callers that need no selection; caret may be null.
bool AKGetAccessibleText(const AKAccessibleNode& node, std::string* text, int* caret) {
  AKAccessibleTextState state;
  if (!AKGetAccessibleTextState(node, &state)) return false;
  *text = std::move(state.text);
  if (caret) *caret = state.caret;
  return true;
}

// Replaces the characters from start up to end, end not included; a negative end means the end of
// the text. "Hello" with 1, 3 and "ipp" becomes "Hipplo".
bool AKReplaceAccessibleText(const AKAccessibleNode& node, int start, int end, const std::string& text) {
  if (!node.view || start < 0) return false;
  AKRef<AKView> keep(node.view);
  if (AKAccessibleParts* parts = PartsOf(node.view); parts && node.part >= 0)
    return parts->ReplaceAccessiblePartText(node.part, start, end, text);
  if (!HasOwnText(node)) return false;
  AKTextView* editor = EditorFor(node.view);
  if (!editor) return false;
  const std::u16string& current = editor->GetString16();
  const size_t from = Utf16Index(current, start);
  // An end before start gives an empty range, so the text is inserted at start and nothing is
  // removed.
  const size_t to = std::max(from, end < 0 ? current.size() : Utf16Index(current, end));
  // The range is selected first so that the insertion takes its place, as typing over a selection
  // does.
  editor->SetSelectedRange(AKRange{from, to - from});
  return editor->InsertText(AKUtf16FromUtf8(text));
}

bool AKSelectAccessibleText(const AKAccessibleNode& node, int start, int end) {
  if (!node.view) return false;
  // Negative offsets are taken as 0, also for parts that a view paints.
  start = std::max(0, start);
  end = std::max(0, end);
  if (AKAccessibleParts* parts = PartsOf(node.view); parts && node.part >= 0)
    return parts->SelectAccessiblePartText(node.part, start, end);
  if (!HasOwnText(node)) return false;
  AKTextView* editor = EditorFor(node.view);
  if (!editor) return false;
  const std::u16string& units = editor->GetString16();
  // For fields the ends may come in either order: 5 and 2 select from 2 to 5. Parts get them in
  // the order given.
  const size_t from = Utf16Index(units, std::min(start, end)), to = Utf16Index(units, std::max(start, end));
  editor->SetSelectedRange(AKRange{from, to - from});
  return true;
}

// An empty selection is the caret.
bool AKSetAccessibleCaret(const AKAccessibleNode& node, int offset) { return AKSelectAccessibleText(node, offset, offset); }

bool AKGetAccessibleCharacterRect(const AKAccessibleNode& node, int offset, AKRect* rect) {
  AKView* v = node.view;
  if (!v || offset < 0) return false;
  AKRect box;
  if (AKAccessibleParts* parts = PartsOf(v); parts && node.part >= 0) {
    if (!parts->GetAccessiblePartCharacterRect(node.part, offset, &box)) return false;
  } else {
    AKAccessibleTextState state;
    if (!AKGetAccessibleTextState(node, &state)) return false;
    if (auto* f = dynamic_cast<AKTextField*>(v)) {
      const AKTextView* editor = f->GetCurrentEditor();
      // Takes the text from the editor while there is one, so that the index belongs to the text
      // the field is showing.
      box = f->CharacterRect(Utf16Index(editor ? editor->GetString16() : AKUtf16FromUtf8(f->GetStringValue()), offset));
    } else if (auto* t = dynamic_cast<AKTextView*>(v)) {
      box = t->CharacterRect(Utf16Index(t->GetString16(), offset));
    }
    // A box without height means the character has no place, which is also how a view that is
    // neither field nor text view would end up.
    if (box.size.height <= 0) return false;
  }
  *rect = ToClient(v, box);
  return true;
}

// Tries the characters one after the other and returns -1 when the point is on none. For fields
// each try reads the whole text again, so the cost grows with the square of its length.
int AKAccessibleOffsetAtPoint(const AKAccessibleNode& node, const AKPoint& point) {
  AKAccessibleTextState state;
  if (!AKGetAccessibleTextState(node, &state)) return -1;
  const std::u16string units = AKUtf16FromUtf8(state.text);
  const int length = CharOffset(units, units.size());
  AKRect box;
  for (int i = 0; i < length; ++i) {
    // Right and lower edges are excluded, so a point on the border of two neighbouring characters
    // belongs to the second.
    if (AKGetAccessibleCharacterRect(node, i, &box) && point.x >= box.MinX() && point.x < box.MaxX() &&
        point.y >= box.MinY() && point.y < box.MaxY())
      return i;
  }
  return -1;
}

bool AKGetAccessibleTableShape(const AKAccessibleNode& node, int* rows, int* columns) {
  auto* table = node.part == kAKAccessibleWhole ? dynamic_cast<AKOutlineView*>(node.view) : nullptr;
  if (!table) return false;
  *rows = table->GetNumberOfRows();
  *columns = table->GetNumberOfColumns();
  return true;
}

// The part of the node is not looked at, so a cell or header of the table will do as well. A
// column out of range or without a header cell gives an empty name.
std::string AKAccessibleColumnName(const AKAccessibleNode& node, int column) {
  auto* table = dynamic_cast<AKOutlineView*>(node.view);
  if (!table || column < 0 || column >= table->GetNumberOfColumns()) return {};
  AKTableHeaderCell* header = table->GetTableColumns()[size_t(column)]->GetHeaderCell();
  return header ? header->GetTitle() : std::string();
}

// A row goes by the text of its first column; the row number is passed on unchecked.
std::string AKAccessibleRowName(const AKAccessibleNode& node, int row) {
  auto* table = dynamic_cast<AKOutlineView*>(node.view);
  return table ? table->TextOfCell(0, row) : std::string();
}

bool AKAccessibleRowIsSelected(const AKAccessibleNode& node, int row) {
  auto* table = dynamic_cast<AKOutlineView*>(node.view);
  return table && table->IsRowSelected(row);
}

// Builds the number that DescribePart takes apart again. A negative column is taken as 0; one
// beyond the last is noticed when the header is described.
AKAccessibleNode AKAccessibleColumnHeader(const AKAccessibleNode& table, int column) {
  return {table.view, kAKAccessibleColumnHeader - std::max(0, column)};
}

namespace {

bool DescribeColumnHeader(AKView* view, int column, AKAccessibleInfo* info) {
  auto* table = dynamic_cast<AKOutlineView*>(view);
  if (!table || column < 0 || column >= table->GetNumberOfColumns()) return false;
  AKTableHeaderView* header = table->GetHeaderView();
  // A header that is hidden or in no window has no elements, though the columns keep their names.
  if (!header || !header->GetWindow() || header->IsHiddenOrHasHiddenAncestor()) return false;
  *info = AKAccessibleInfo();
  info->role = Role::kTableColumnHeader;
  info->name = AKAccessibleColumnName({view, kAKAccessibleWhole}, column);
  const AKRect across = ToClient(table, table->RectOfColumn(column));
  const AKRect strip = ToClient(header, header->GetBounds());
  // The column gives the horizontal extent and the header view the vertical one: a column from x
  // 120 to 200 under a strip from y 0 to 20 gives 120, 0 with a size of 80 by 20.
  info->frame = AKRect(across.MinX(), strip.MinY(), across.Width(), strip.Height());
  info->states = kAKAccessibleEnabled;
  return true;
}

}  // namespace

bool AKSelectAccessibleRow(const AKAccessibleNode& node, int row, bool selected) {
  auto* table = dynamic_cast<AKOutlineView*>(node.view);
  if (!table || row < 0 || row >= table->GetNumberOfRows() || !table->IsEnabled()) return false;
  // Where several rows may be selected the new row is added to the selection; otherwise it takes
  // the place of the old one.
  if (selected) table->SelectRows({row}, table->AllowsMultipleSelection());
  else table->DeselectRow(row);
  return true;
}

bool AKSelectAccessibleItem(const AKAccessibleNode& item, bool selected) {
  AKAccessibleParts* parts = item.view ? PartsOf(item.view) : nullptr;
  AKAccessibleInfo info;
  // Works for list items that a view paints as parts; table rows go through AKSelectAccessibleRow.
  // The description comes last but one because the role test after it needs its result.
  if (!parts || item.part < 0 || !item.view->IsEnabled() || !AKDescribeAccessible(item, &info) ||
      info.role != Role::kListItem)
    return false;
  // Selecting may run code that drops the view, so it is kept until the call returns.
  AKRef<AKView> keep(item.view);
  return parts->SelectAccessiblePart(item.part, selected);
}

// Moves the keys to the whole view, whichever part the node names, and returns the window's
// answer.
bool AKFocusAccessible(const AKAccessibleNode& node) {
  AKView* v = node.view;
  if (!v || !v->GetWindow() || !v->CanBecomeKeyView() || !v->IsEnabled()) return false;
  return v->GetWindow()->MakeFirstResponder(v);
}
