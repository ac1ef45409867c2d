// What assistive tools (screen readers, test tools) are told about a window's views: each visible
// control becomes one accessible element with a role, a name, states, a frame and the actions,
// value, text or table it offers. Views that paint parts of their own (a toolbar's buttons, a tab
// bar's tabs) publish those parts through AKAccessibleParts. A host turns the elements into its
// platform's accessibility objects; nothing here runs unless a host asks. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/AKGeometry.h"

class AKView;
class AKWindow;

enum class AKAccessibleRole : uint8_t {
  kNone,  // not published: its children take its place
  kPanel,
  kPushButton,
  kToggleButton,
  kCheckBox,
  kRadioButton,
  kComboBox,
  kMenuBar,
  kMenu,
  kMenuItem,
  kText,
  kPasswordText,
  kSpinButton,
  kSlider,
  kScrollBar,
  kPageTabList,
  kPageTab,
  kTable,
  kTableCell,
  kTree,
  kList,
  kListItem,
  kProgressBar,
  kImage,
  kLabel,
  kToolBar,
  kStatusBar,
  kSeparator,
  kDateEditor,
  kDialog,
  kAlert,
  kFrame,
  kTableColumnHeader,
  kWindow,  // a window without a frame of its own: an open menu's
  kInfoBar,  // a message strip with its buttons
};

// A name for logs and tests ("push button", "combo box", ...).
const char* AKAccessibleRoleName(AKAccessibleRole role);

enum : uint32_t {
  kAKAccessibleEnabled = 1u << 0,
  kAKAccessibleFocusable = 1u << 1,
  kAKAccessibleFocused = 1u << 2,
  kAKAccessibleCheckable = 1u << 3,
  kAKAccessibleChecked = 1u << 4,
  kAKAccessibleSelectable = 1u << 5,
  kAKAccessibleSelected = 1u << 6,
  kAKAccessibleExpandable = 1u << 7,
  kAKAccessibleExpanded = 1u << 8,
  kAKAccessibleEditable = 1u << 9,
  kAKAccessibleMultiLine = 1u << 10,
  kAKAccessibleDefault = 1u << 11,
  kAKAccessibleMixed = 1u << 12,
  // On screen: not hidden, and not wholly outside the window or the views that clip it (a
  // button kept off the edge for its key alone is not).
  kAKAccessibleShowing = 1u << 13,
};

struct AKAccessibleInfo {
  AKAccessibleRole role = AKAccessibleRole::kNone;
  std::string name;
  std::string description;
  uint32_t states = 0;
  // In the window's client area: points from its top-left corner.
  AKRect frame;
};

// One element: a view, or a part that a view paints (a table cell, a tab, a menu item).
constexpr int kAKAccessibleWhole = -1;
// The text entry of an editable combo box, published beside its menu as the toolkit's own do.
constexpr int kAKAccessibleEntry = -2;
// A table's column headers: part kAKAccessibleColumnHeader - column.
constexpr int kAKAccessibleColumnHeader = -1000;
struct AKAccessibleNode {
  AKView* view = nullptr;
  int part = kAKAccessibleWhole;
  bool operator==(const AKAccessibleNode& o) const { return view == o.view && part == o.part; }
  bool operator!=(const AKAccessibleNode& o) const { return !(*this == o); }
};

// The text of a field; offsets count characters (code points). Nothing is selected when the
// selection's ends are equal.
struct AKAccessibleTextState {
  std::string text;
  int caret = 0;
  int selectionStart = 0, selectionEnd = 0;
};

// The keys that reach a menu element without the pointer, as the desktop's menus tell screen
// readers: its own mnemonic key (with Alt on a menu bar), the mnemonic keys from the bar's title
// down to it (empty unless each menu on the way has one), and its shortcut: the key, a character
// or the desktop's name of a key without one ("F3", "Page_Up"), with the platform's modifier bits.
struct AKAccessibleKeys {
  char mnemonic = 0;
  bool onBar = false;
  std::string path;  // one key per menu, the bar's first
  std::string shortcutKey;
  uint64_t shortcutModifiers = 0;
};

// Implemented by a view that paints parts of its own, or that is something else than its class
// says. Part frames are in the view's coordinates.
class AKAccessibleParts {
 public:
  virtual ~AKAccessibleParts() = default;
  // The view's own role and name; false: as its class says.
  virtual bool DescribeAccessibleView(AKAccessibleInfo*) const { return false; }
  virtual int GetAccessiblePartCount() const { return 0; }
  virtual bool DescribeAccessiblePart(int part, AKAccessibleInfo* info) const = 0;
  // Acts on the part as a click on it would (a press for "expand"); false when it cannot.
  virtual bool PerformAccessiblePartAction(int part, const std::string& action) = 0;
  // A part that is a text field: its text; editing and selecting as the user would (false when
  // the part has no such text or refuses); a character's rectangle in the view's coordinates.
  virtual bool GetAccessiblePartText(int, AKAccessibleTextState*) const { return false; }
  virtual bool ReplaceAccessiblePartText(int, int /*start*/, int /*end*/, const std::string&) { return false; }
  // Selects [start, end) with the caret at end.
  virtual bool SelectAccessiblePartText(int, int /*start*/, int /*end*/) { return false; }
  virtual bool GetAccessiblePartCharacterRect(int, int /*offset*/, AKRect*) const { return false; }
  // A part that is an item of a list: selected or deselected as a click on it would (false when
  // it is no such item or cannot be).
  virtual bool SelectAccessiblePart(int, bool /*selected*/) { return false; }
  // A part that is a menu item: the keys that reach it; false when it has none.
  virtual bool GetAccessiblePartKeys(int, AKAccessibleKeys*) const { return false; }
};

// The role that the view's class has (the one table of classes and roles).
AKAccessibleRole AKAccessibleRoleOfView(const AKView* view);
// The elements a window publishes at its top, and the children of an element.
std::vector<AKAccessibleNode> AKAccessibleWindowChildren(AKWindow* window);
std::vector<AKAccessibleNode> AKAccessibleChildren(const AKAccessibleNode& node);
// False when the element is gone (its view left the window, its part no longer exists).
bool AKAccessibleNodeIsLive(const AKAccessibleNode& node, AKWindow* window);
bool AKDescribeAccessible(const AKAccessibleNode& node, AKAccessibleInfo* info);
// The window's own element: a frame, a dialog or an alert, named by its title.
AKAccessibleInfo AKDescribeAccessibleWindow(AKWindow* window);

// The label (or check box) beside an element that gives it its name; a null view when the
// element is named otherwise. And the elements a label names, the other way round.
AKAccessibleNode AKAccessibleLabelOf(const AKAccessibleNode& node);
std::vector<AKAccessibleNode> AKAccessibleLabelTargets(const AKAccessibleNode& label);

// Actions: "click", "press", "activate", "expand". Performing one acts as the user would; it may
// run a modal loop, so hosts call it outside their platform's request.
std::vector<std::string> AKAccessibleActions(const AKAccessibleNode& node);
bool AKPerformAccessibleAction(const AKAccessibleNode& node, const std::string& action);

// The keys of a menu element (a menu bar's titles and items, an open menu's items); false for
// other elements and for items that no key reaches.
bool AKGetAccessibleKeys(const AKAccessibleNode& node, AKAccessibleKeys* keys);

// Values of sliders, spin fields, progress bars and scroll bars.
struct AKAccessibleValue {
  double current = 0, minimum = 0, maximum = 0, step = 0;
};
bool AKGetAccessibleValue(const AKAccessibleNode& node, AKAccessibleValue* value);
bool AKSetAccessibleValue(const AKAccessibleNode& node, double value);

// Text of text fields, text views and the fields a view paints; offsets count characters.
bool AKGetAccessibleText(const AKAccessibleNode& node, std::string* text, int* caret);
bool AKGetAccessibleTextState(const AKAccessibleNode& node, AKAccessibleTextState* state);
// Replaces characters [start, end) as typing would (the field takes the focus first); false when
// the element has no editable text or the change was refused.
bool AKReplaceAccessibleText(const AKAccessibleNode& node, int start, int end, const std::string& text);
// Puts the caret at a character offset.
bool AKSetAccessibleCaret(const AKAccessibleNode& node, int offset);
// Selects characters [start, end) (the caret at end); start == end selects nothing.
bool AKSelectAccessibleText(const AKAccessibleNode& node, int start, int end);
// A character's rectangle in the window's client area (points), as laid out; false past the text.
bool AKGetAccessibleCharacterRect(const AKAccessibleNode& node, int offset, AKRect* rect);
// The character under a point of the client area; -1 when none.
int AKAccessibleOffsetAtPoint(const AKAccessibleNode& node, const AKPoint& point);

// Tables: their cells are the parts row * columns + column.
bool AKGetAccessibleTableShape(const AKAccessibleNode& node, int* rows, int* columns);
std::string AKAccessibleColumnName(const AKAccessibleNode& node, int column);
// A row's name: the text of its first column.
std::string AKAccessibleRowName(const AKAccessibleNode& node, int row);
bool AKAccessibleRowIsSelected(const AKAccessibleNode& node, int row);
bool AKSelectAccessibleRow(const AKAccessibleNode& node, int row, bool selected);
// A column's header element (kAKAccessibleColumnHeader - column); describing it gives its title
// and its frame, and fails when the table shows no header.
AKAccessibleNode AKAccessibleColumnHeader(const AKAccessibleNode& table, int column);

// Lists whose items are parts of a view (kListItem): selects or deselects the item as the user
// would; false when the element is no such item. Its state says whether it is selected.
bool AKSelectAccessibleItem(const AKAccessibleNode& item, bool selected);

// Gives the element the keyboard focus; false when it takes none.
bool AKFocusAccessible(const AKAccessibleNode& node);
