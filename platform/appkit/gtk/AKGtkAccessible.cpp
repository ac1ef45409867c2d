/*
 * Publishes a window's view model as a tree of ATK objects under the accessible object of one
 * drawing area, for screen readers and similar tools. Objects are made when first asked for and
 * cached by view and part in a Tree that the canvas and its nodes share. Requests read the model
 * directly, after Live has confirmed that the node still stands for something. Changes travel the
 * other way: AKGtkAccessibleCanvasChanged queues one idle Refresh, which compares the model with
 * what was last published and emits signals for the differences. The Tree does not own its window,
 * so AKGtkAccessibleCanvasClosed has to run before the window is destroyed.
 */
#include "platform/appkit/gtk/AKGtkAccessible.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "platform/appkit/AKObject.h"
#include "platform/appkit/AKView.h"
#include "platform/appkit/AKWindow.h"

namespace {

using Role = AKAccessibleRole;

// With no default branch, a compiler can warn about a role that has no case here; a value that
// matches no case is published as unknown.
AtkRole AtkRoleOf(Role role) {
  switch (role) {
    case Role::kNone: return ATK_ROLE_FILLER;
    case Role::kPanel: return ATK_ROLE_PANEL;
    case Role::kPushButton: return ATK_ROLE_PUSH_BUTTON;
    case Role::kToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
    case Role::kCheckBox: return ATK_ROLE_CHECK_BOX;
    case Role::kRadioButton: return ATK_ROLE_RADIO_BUTTON;
    case Role::kComboBox: return ATK_ROLE_COMBO_BOX;
    case Role::kMenuBar: return ATK_ROLE_MENU_BAR;
    case Role::kMenu: return ATK_ROLE_MENU;
    case Role::kMenuItem: return ATK_ROLE_MENU_ITEM;
    case Role::kText: return ATK_ROLE_TEXT;
    case Role::kPasswordText: return ATK_ROLE_PASSWORD_TEXT;
    case Role::kSpinButton: return ATK_ROLE_SPIN_BUTTON;
    case Role::kSlider: return ATK_ROLE_SLIDER;
    case Role::kScrollBar: return ATK_ROLE_SCROLL_BAR;
    case Role::kPageTabList: return ATK_ROLE_PAGE_TAB_LIST;
    case Role::kPageTab: return ATK_ROLE_PAGE_TAB;
    case Role::kTable: return ATK_ROLE_TABLE;
    case Role::kTableCell: return ATK_ROLE_TABLE_CELL;
    case Role::kTree: return ATK_ROLE_TREE;
    case Role::kList: return ATK_ROLE_LIST;
    case Role::kListItem: return ATK_ROLE_LIST_ITEM;
    case Role::kProgressBar: return ATK_ROLE_PROGRESS_BAR;
    case Role::kImage: return ATK_ROLE_IMAGE;
    case Role::kLabel: return ATK_ROLE_LABEL;
    case Role::kToolBar: return ATK_ROLE_TOOL_BAR;
    case Role::kStatusBar: return ATK_ROLE_STATUSBAR;
    case Role::kSeparator: return ATK_ROLE_SEPARATOR;
    case Role::kDateEditor: return ATK_ROLE_DATE_EDITOR;
    case Role::kDialog: return ATK_ROLE_DIALOG;
    case Role::kAlert: return ATK_ROLE_ALERT;
    case Role::kFrame: return ATK_ROLE_FRAME;
    case Role::kTableColumnHeader: return ATK_ROLE_TABLE_COLUMN_HEADER;
    case Role::kInfoBar: return ATK_ROLE_INFO_BAR;
    case Role::kWindow: return ATK_ROLE_WINDOW;
  }
  return ATK_ROLE_UNKNOWN;
}

// A model bit may appear twice: enabled sets both ENABLED and SENSITIVE. The showing bit is left
// out on purpose of this plain mapping, because Update limits it to whole controls and NodeStates
// combines it with the visibility of the window.
const std::pair<uint32_t, AtkStateType> kStateMap[] = {
    {kAKAccessibleEnabled, ATK_STATE_ENABLED},       {kAKAccessibleEnabled, ATK_STATE_SENSITIVE},
    {kAKAccessibleFocusable, ATK_STATE_FOCUSABLE},   {kAKAccessibleFocused, ATK_STATE_FOCUSED},
    {kAKAccessibleCheckable, ATK_STATE_CHECKABLE},   {kAKAccessibleChecked, ATK_STATE_CHECKED},
    {kAKAccessibleSelectable, ATK_STATE_SELECTABLE}, {kAKAccessibleSelected, ATK_STATE_SELECTED},
    {kAKAccessibleExpandable, ATK_STATE_EXPANDABLE}, {kAKAccessibleExpanded, ATK_STATE_EXPANDED},
    {kAKAccessibleEditable, ATK_STATE_EDITABLE},     {kAKAccessibleMultiLine, ATK_STATE_MULTI_LINE},
    {kAKAccessibleDefault, ATK_STATE_DEFAULT},       {kAKAccessibleMixed, ATK_STATE_INDETERMINATE},
};

// The kinds of objects, by the interfaces they carry.
enum Kind { kPlain, kText, kEditable, kValue, kTable, kList, kKindCount };

struct Tree;

// The children of an element as last published. Their views are kept: a tool may ask for a child
// after its control went and before the next refresh drops it, and the view must still be there
// to tell that it is gone.
struct Kids {
  std::vector<AKAccessibleNode> nodes;
  std::vector<AKRef<AKView>> views;

  // The new references are taken before the old list is replaced, so a view that is in both lists
  // is held throughout the exchange.
  void Set(std::vector<AKAccessibleNode> now) {
    std::vector<AKRef<AKView>> kept;
    kept.reserve(now.size());
    for (const AKAccessibleNode& node : now) kept.emplace_back(node.view);
    nodes = std::move(now);
    views = std::move(kept);
  }
  void Clear() { Set({}); }
};

// What a node object knows; lives inside the GObject instance.
struct NodeData {
  std::shared_ptr<Tree> tree;
  AKRef<AKView> view;  // kept so that the pointer stays valid while the object exists
  AKAccessibleNode node;
  Kids kids;
  // False until a tool first asks for the children. Refresh passes over such a node's list, since
  // nothing was published that could have changed.
  bool kidsKnown = false;
  // Set by Drop and not cleared again. The object itself can live on for as long as a tool holds a
  // reference, and then answers as a defunct one.
  bool defunct = false;
  // The state bits as last announced. This field, the text, the caret, the selection and the value
  // below are the baseline Update compares with; answers to a tool's questions come from the model
  // instead.
  uint32_t states = 0;
  std::string text;
  int caret = 0, selectionStart = 0, selectionEnd = 0;
  double value = 0;
  std::string scratch;  // the last string handed out by pointer (table descriptions)
  std::string keyBinding;  // the last key binding handed out by pointer
};

// The parent instance has to be the first member, because GObject treats a pointer to this struct
// as a pointer to AtkObject. The C++ data sits behind a pointer since GObject allocates instances
// as raw zeroed memory and runs no constructors; NodeInit creates it and NodeFinalize deletes it.
struct QvNode {
  AtkObject parent;
  NodeData* d;
};
struct QvNodeClass {
  AtkObjectClass parent;
};

// The shared pointer is itself on the heap for the same reason as the data of QvNode. Its address
// also serves as the argument of the idle Refresh, so it must not be deleted while that source is
// queued.
struct QvCanvasAccessible {
  GtkWidgetAccessible parent;
  std::shared_ptr<Tree>* tree;
};
struct QvCanvasAccessibleClass {
  GtkWidgetAccessibleClass parent;
};

// Shared by the canvas's accessible object and the nodes that are not yet dropped. The window, the
// area and the canvas are plain pointers that own nothing.
struct Tree {
  AKWindow* window = nullptr;  // null once the window closed
  GtkWidget* area = nullptr;
  AtkObject* canvas = nullptr;
  Kids kids;
  bool kidsKnown = false;
  // The part tells the pieces of one view apart, so a table and its cells share the view pointer
  // and differ in the second half of the key.
  std::map<std::pair<AKView*, int>, AtkObject*> cache;  // one reference each
  // The source id of the queued Refresh, or 0 when none waits; it keeps a burst of changes down to
  // one pass.
  guint idle = 0;
};

GType NodeType(Kind kind);
GType CanvasAccessibleType();

NodeData* D(gpointer object) { return reinterpret_cast<QvNode*>(object)->d; }

// The order of the tests matters: Drop resets the tree of a defunct node, and the window is null
// after closing. The last test asks the model, because a control can leave the window before the
// next Refresh gets to drop its node.
bool Live(NodeData* d) {
  return d && !d->defunct && d->tree && d->tree->window && AKAccessibleNodeIsLive(d->node, d->tree->window);
}

// The first match wins: a control that offers both a value and a text becomes a value node and
// carries no AtkText. The choice is final, as a GObject cannot change its type; a later change of
// role or of the editable state alters what is reported but not the interfaces.
Kind KindOf(const AKAccessibleNode& node, const AKAccessibleInfo& info) {
  int rows, columns;
  AKAccessibleValue value;
  std::string text;
  if (AKGetAccessibleTableShape(node, &rows, &columns)) return kTable;
  if (info.role == Role::kList) return kList;
  if (AKGetAccessibleValue(node, &value)) return kValue;
  if (AKGetAccessibleText(node, &text, nullptr)) return (info.states & kAKAccessibleEditable) ? kEditable : kText;
  return kPlain;
}

// The comparisons keep a Refresh from announcing properties that stayed the same. A name or
// description never set is null, which differs from empty, so a new object gets both even when the
// model's strings are empty.
void Apply(AtkObject* object, const AKAccessibleInfo& info) {
  const AtkRole role = AtkRoleOf(info.role);
  if (atk_object_get_role(object) != role) atk_object_set_role(object, role);
  const char* name = object->name;
  if (!name || info.name != name) atk_object_set_name(object, info.name.c_str());
  const char* description = object->description;
  if (!description || info.description != description) atk_object_set_description(object, info.description.c_str());
}

// The cached object of a node, made on first request.
AtkObject* ObjectFor(const std::shared_ptr<Tree>& tree, const AKAccessibleNode& node, AtkObject* parent) {
  // The pointer returned is borrowed from the cache, which holds the one reference made here. A
  // caller that hands it to ATK as an owned result has to add a reference, as RefChild does.
  auto key = std::make_pair(node.view, node.part);
  auto found = tree->cache.find(key);
  // A cached object keeps the parent it was made with; the parent argument counts only for a new
  // one.
  if (found != tree->cache.end()) return found->second;
  AKAccessibleInfo info;
  AKDescribeAccessible(node, &info);
  auto* object = ATK_OBJECT(g_object_new(NodeType(KindOf(node, info)), nullptr));
  NodeData* d = D(object);
  d->tree = tree;
  d->view = node.view;
  d->node = node;
  d->states = info.states;
  AKAccessibleTextState text;
  // The present text and value become the baseline. Without this the first Update would announce
  // the whole content of a field as freshly inserted.
  if (AKGetAccessibleTextState(node, &text)) {
    d->text = text.text;
    d->caret = text.caret;
    d->selectionStart = text.selectionStart;
    d->selectionEnd = text.selectionEnd;
  }
  AKAccessibleValue value;
  if (AKGetAccessibleValue(node, &value)) d->value = value.current;
  atk_object_set_parent(object, parent);
  Apply(object, info);
  tree->cache[key] = object;
  return object;
}

// The mark is set before the signal, so a listener that calls back finds the node gone and a
// nested Drop returns at once. The cache entry goes while the node's key is still intact. The last
// line gives up the cache's reference and may free the object, so nothing may touch it afterwards.
void Drop(Tree* tree, AtkObject* object) {
  NodeData* d = D(object);
  if (d->defunct) return;
  d->defunct = true;
  tree->cache.erase(std::make_pair(d->node.view, d->node.part));
  atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
  d->view = nullptr;
  d->kids.Clear();
  d->kidsKnown = false;
  d->tree.reset();
  g_object_unref(object);
}

// Brings a parent's list of children up to date, telling the tool what came and went.
void DiffChildren(const std::shared_ptr<Tree>& tree, AtkObject* parent, Kids* kids,
                  std::vector<AKAccessibleNode> now) {
  // Removals run from the highest index down, so that each index is right for the list the tool
  // has at that moment. From A, B, C, D to A, C, E: D is removed at 3, B at 1, and then E is added
  // at 2. Children that merely change places cause no signal, though the stored order follows the
  // model.
  const std::vector<AKAccessibleNode>* old = &kids->nodes;
  if (*old == now) return;
  for (int i = int(old->size()) - 1; i >= 0; --i) {
    const AKAccessibleNode& gone = (*old)[size_t(i)];
    if (std::find(now.begin(), now.end(), gone) != now.end()) continue;
    auto found = tree->cache.find(std::make_pair(gone.view, gone.part));
    // A child that no tool asked for has no object; the signal then carries a null child and the
    // index alone has to do.
    AtkObject* child = found == tree->cache.end() ? nullptr : found->second;
    g_signal_emit_by_name(parent, "children-changed::remove", i, child);
    if (child) Drop(tree.get(), child);
  }
  // The copy serves the search for additions and holds on to the old views meanwhile. The new list
  // is stored before the first add signal, so a listener that asks for the child at the announced
  // index finds it there.
  const Kids before = *kids;
  kids->Set(now);
  for (size_t i = 0; i < now.size(); ++i) {
    if (std::find(before.nodes.begin(), before.nodes.end(), now[i]) != before.nodes.end()) continue;
    g_signal_emit_by_name(parent, "children-changed::add", int(i), ObjectFor(tree, now[i], parent));
  }
}

// The characters [start, end) of a UTF-8 text.
std::string Characters(const std::string& text, glong start, glong end) {
  // Offsets count characters, not bytes: in "aéb" the range [1, 2) yields the two bytes of "é".
  // Both offsets must lie within the text, since GLib's function does not stop at its end.
  const char* from = g_utf8_offset_to_pointer(text.c_str(), start);
  return std::string(from, size_t(g_utf8_offset_to_pointer(text.c_str(), end) - from));
}

// Tells the tool what changed in a field's text, as GTK's own fields do: the characters removed
// and inserted between the unchanged start and end, then the caret and the selection.
void NotifyText(AtkObject* object, NodeData* d, const AKAccessibleTextState& now) {
  // From "hello" to "help" the common start is 3 characters and the common end 0, so "lo" is
  // reported removed at 3 with length 2, then "p" inserted at 3 with length 1. Lengths and
  // positions are in characters, as ATK expects.
  if (now.text != d->text) {
    const glong oldLength = g_utf8_strlen(d->text.c_str(), -1), newLength = g_utf8_strlen(now.text.c_str(), -1);
    glong same = 0;
    const char *a = d->text.c_str(), *b = now.text.c_str();
    while (same < oldLength && same < newLength && g_utf8_get_char(a) == g_utf8_get_char(b)) {
      a = g_utf8_next_char(a);
      b = g_utf8_next_char(b);
      ++same;
    }
    glong tail = 0;
    // The end is limited to what the common start left over, or repeated characters would count
    // twice. From "aa" to "aaa" the start takes 2, the end may take none, and one "a" is reported
    // inserted at 2.
    while (tail < oldLength - same && tail < newLength - same &&
           g_utf8_get_char(g_utf8_offset_to_pointer(d->text.c_str(), oldLength - tail - 1)) ==
               g_utf8_get_char(g_utf8_offset_to_pointer(now.text.c_str(), newLength - tail - 1)))
      ++tail;
    const std::string removed = Characters(d->text, same, oldLength - tail);
    const std::string inserted = Characters(now.text, same, newLength - tail);
    // The baseline moves on before the signals, so a comparison made from inside a listener does
    // not report the same change again. The two pieces were copied out beforehand for that reason.
    d->text = now.text;
    if (!removed.empty())
      g_signal_emit_by_name(object, "text-remove", int(same), int(oldLength - tail - same), removed.c_str());
    if (!inserted.empty())
      g_signal_emit_by_name(object, "text-insert", int(same), int(newLength - tail - same), inserted.c_str());
  }
  // Caret and selection follow the text signals because their offsets refer to the new text.
  if (now.caret != d->caret) {
    d->caret = now.caret;
    g_signal_emit_by_name(object, "text-caret-moved", now.caret);
  }
  if (now.selectionStart != d->selectionStart || now.selectionEnd != d->selectionEnd) {
    d->selectionStart = now.selectionStart;
    d->selectionEnd = now.selectionEnd;
    g_signal_emit_by_name(object, "text-selection-changed");
  }
}

// One object's name, states, text and value against the model; false when it is gone.
bool Update(AtkObject* object) {
  // A false result leaves the object as it was; Refresh is the one that drops it.
  NodeData* d = D(object);
  AKAccessibleInfo info;
  if (!Live(d) || !AKDescribeAccessible(d->node, &info)) return false;
  Apply(object, info);
  // The exclusive or leaves just the bits that flipped. A bit set here but clear in the new states
  // was lost, one set in both was gained, which is how the loop below picks the value to announce.
  const uint32_t changed = info.states ^ d->states;
  d->states = info.states;
  for (const auto& [bit, state] : kStateMap) {
    if (changed & bit) atk_object_notify_state_change(object, state, (info.states & bit) != 0);
  }
  // A control moved into or out of sight says so; parts (cells scrolled by) stay quiet.
  if (changed & kAKAccessibleShowing && d->node.part == kAKAccessibleWhole) {
    for (AtkStateType state : {ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
      atk_object_notify_state_change(object, state, (info.states & kAKAccessibleShowing) != 0);
  }
  // A list tells of its selection as GTK's lists do, besides the items' own states.
  AtkObject* parent = object->accessible_parent;
  if (changed & kAKAccessibleSelected && parent && ATK_IS_SELECTION(parent))
    g_signal_emit_by_name(parent, "selection-changed");
  // The old focus tracker is told only of an element that gains the focus; the loss is covered by
  // the state change sent above.
  if (changed & kAKAccessibleFocused && info.states & kAKAccessibleFocused) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    atk_focus_tracker_notify(object);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  AKAccessibleTextState text;
  if (AKGetAccessibleTextState(d->node, &text)) NotifyText(object, d, text);
  AKAccessibleValue value;
  // The values are compared exactly, and the new one is stored before the notification so that it
  // is announced once.
  if (AKGetAccessibleValue(d->node, &value) && value.current != d->value) {
    d->value = value.current;
    g_object_notify(G_OBJECT(object), "accessible-value");
  }
  return true;
}

gboolean Refresh(gpointer data) {
  // A copy of the shared pointer keeps the Tree in memory for the whole pass, even if a listener
  // causes the canvas to be released.
  auto tree = *static_cast<std::shared_ptr<Tree>*>(data);
  // Cleared first: a change reported while this pass runs can then queue another one instead of
  // being taken for already covered.
  tree->idle = 0;
  if (!tree->window) return G_SOURCE_REMOVE;
  // Listeners run during the pass and may close the window; the reference keeps it from being
  // destroyed under the loop.
  AKRef<AKWindow> keep(tree->window);
  if (tree->kidsKnown) DiffChildren(tree, tree->canvas, &tree->kids, AKAccessibleWindowChildren(tree->window));
  // Updates and diffs add objects to the cache and erase others, which would upset a walk over the
  // map itself. The walk therefore uses a list with a reference on each object. Objects made
  // during the pass are not visited, as they have just been read from the model.
  std::vector<AtkObject*> objects;
  for (const auto& entry : tree->cache) objects.push_back(entry.second);
  for (AtkObject* object : objects) g_object_ref(object);
  for (AtkObject* object : objects) {
    NodeData* d = D(object);
    // The diff of a parent earlier in the list may have dropped this child already.
    if (d->defunct) continue;
    if (!Update(object)) {
      Drop(tree.get(), object);
      continue;
    }
    // Runs after the node's own update, and only when its children were published before.
    if (d->kidsKnown) DiffChildren(tree, object, &d->kids, AKAccessibleChildren(d->node));
  }
  for (AtkObject* object : objects) g_object_unref(object);
  return G_SOURCE_REMOVE;
}

std::shared_ptr<Tree>* TreeOfCanvas(AtkObject* canvas) { return reinterpret_cast<QvCanvasAccessible*>(canvas)->tree; }

// ---- the children of the canvas and of nodes

std::vector<AKAccessibleNode>* KidsOf(AtkObject* object, std::shared_ptr<Tree>* tree) {
  // Both the canvas and the nodes come through here, so the child functions below can serve either
  // class. The result points into the stored list and holds only until that list is set or
  // cleared; null means that the window or the node is gone.
  if (G_TYPE_CHECK_INSTANCE_TYPE(object, CanvasAccessibleType())) {
    *tree = *TreeOfCanvas(object);
    Tree* t = tree->get();
    if (!t->window) return nullptr;
    // After the first request the list stands as published until Refresh compares it. Reading the
    // model anew here would show a tool children whose arrival has not been announced, and indexes
    // would no longer match the signals.
    if (!t->kidsKnown) {
      t->kids.Set(AKAccessibleWindowChildren(t->window));
      t->kidsKnown = true;
    }
    return &t->kids.nodes;
  }
  NodeData* d = D(object);
  if (!Live(d)) return nullptr;
  *tree = d->tree;
  if (!d->kidsKnown) {
    d->kids.Set(AKAccessibleChildren(d->node));
    d->kidsKnown = true;
  }
  return &d->kids.nodes;
}

gint CountChildren(AtkObject* object) {
  std::shared_ptr<Tree> tree;
  std::vector<AKAccessibleNode>* kids = KidsOf(object, &tree);
  return kids ? gint(kids->size()) : 0;
}

AtkObject* RefChild(AtkObject* object, gint index) {
  std::shared_ptr<Tree> tree;
  std::vector<AKAccessibleNode>* kids = KidsOf(object, &tree);
  if (!kids || index < 0 || size_t(index) >= kids->size()) return nullptr;
  // ATK's ref_child hands the caller a reference of its own, hence the one added to the cached
  // object.
  return ATK_OBJECT(g_object_ref(ObjectFor(tree, (*kids)[size_t(index)], object)));
}

// ---- node objects: AtkObject

gint NodeIndexInParent(AtkObject* object) {
  NodeData* d = D(object);
  AtkObject* parent = object->accessible_parent;
  if (!Live(d) || !parent) return -1;
  std::shared_ptr<Tree> tree;
  // This loads the parent's list when nobody has asked for it yet. The answer refers to the
  // published list, so a control that joined since the last Refresh can still get -1.
  std::vector<AKAccessibleNode>* siblings = KidsOf(parent, &tree);
  if (!siblings) return -1;
  auto at = std::find(siblings->begin(), siblings->end(), d->node);
  return at == siblings->end() ? -1 : gint(at - siblings->begin());
}

// Built from the model on each request rather than from the stored bits, so it is right even while
// a Refresh is waiting. The set is new and belongs to the caller.
AtkStateSet* NodeStates(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  NodeData* d = D(object);
  AKAccessibleInfo info;
  if (!Live(d) || !AKDescribeAccessible(d->node, &info)) {
    // A node that is gone reports this one state and nothing else.
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  for (const auto& [bit, state] : kStateMap) {
    if (info.states & bit) atk_state_set_add_state(set, state);
  }
  // The model has no bit for a single line; it follows from a field being editable and not
  // multi-line.
  if (!(info.states & kAKAccessibleMultiLine) && (info.states & kAKAccessibleEditable))
    atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
  if (info.states & kAKAccessibleShowing) {
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    // An element in place inside a hidden window is visible but not showing; ATK keeps the two
    // apart.
    if (d->tree->window->IsVisible()) atk_state_set_add_state(set, ATK_STATE_SHOWING);
  }
  return set;
}

// The object of any element of the tree, made (with those above it) when not yet asked for.
AtkObject* FindObject(const std::shared_ptr<Tree>& tree, const AKAccessibleNode& target) {
  // A hit in the cache saves the walk. Otherwise the search goes down from the window, at each
  // level into the child whose view contains the target's, and makes the objects on the way so
  // that the new one gets its proper parent. It ends with null at the first level where no child
  // is the target or leads to it.
  auto found = tree->cache.find(std::make_pair(target.view, target.part));
  if (found != tree->cache.end()) return found->second;
  if (!tree->window || !target.view) return nullptr;
  AtkObject* parent = tree->canvas;
  std::vector<AKAccessibleNode> kids = AKAccessibleWindowChildren(tree->window);
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const AKAccessibleNode& kid : kids) {
      // Comes before the test for a container, so a target that is itself a whole view is returned
      // and not searched for among its own children.
      if (kid == target) return ObjectFor(tree, kid, parent);
      if (kid.part == kAKAccessibleWhole && target.view->IsDescendantOf(kid.view)) {
        parent = ObjectFor(tree, kid, parent);
        kids = AKAccessibleChildren(kid);
        deeper = true;
        // The list being walked has just been replaced, so its loop must be left at once and begun
        // afresh on the deeper level.
        break;
      }
    }
  }
  return nullptr;
}

// A target that cannot be found in the tree is left out; the others are still added.
void AddRelation(AtkRelationSet* set, AtkRelationType type, const std::shared_ptr<Tree>& tree,
                 const std::vector<AKAccessibleNode>& targets) {
  for (const AKAccessibleNode& target : targets) {
    if (AtkObject* object = FindObject(tree, target)) atk_relation_set_add_relation_by_type(set, type, object);
  }
}

// A field and the label beside it that names it point at each other, as a GTK label and its
// mnemonic widget do. Made anew on each request: labels come and go with the layout.
AtkRelationSet* NodeRelations(AtkObject* object) {
  AtkRelationSet* set = atk_relation_set_new();
  NodeData* d = D(object);
  if (!Live(d)) return set;
  const AKAccessibleNode label = AKAccessibleLabelOf(d->node);
  // A node without a view means that the field has no label.
  if (label.view) AddRelation(set, ATK_RELATION_LABELLED_BY, d->tree, {label});
  AddRelation(set, ATK_RELATION_LABEL_FOR, d->tree, AKAccessibleLabelTargets(d->node));
  return set;
}

// The same list for each node. The caller frees the entry and both strings through GLib, so they
// have to come from its allocator and not be literals.
AtkAttributeSet* NodeAttributes(AtkObject*) {
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup("toolkit");
  attribute->value = g_strdup("quorvanta");
  return g_slist_append(nullptr, attribute);
}

// ---- AtkComponent

// Where the client area's top-left corner is in the tool's coordinates (GTK's own widgets count
// in the desktop's logical pixels, as GDK does).
bool ClientOrigin(AtkObject* object, NodeData* d, AtkCoordType coords, gint* ox, gint* oy) {
  *ox = *oy = 0;
  GtkWidget* area = d->tree->area;
  GdkWindow* gdk = gtk_widget_get_window(area);
  // Before the area is realized it has no GDK window and therefore no place; callers then report
  // failure.
  if (!gdk) return false;
  if (coords == ATK_XY_SCREEN) {
    gdk_window_get_origin(gdk, ox, oy);
  } else {
    // Coordinates relative to the parent also begin here, counted from the top-level widget, and
    // are corrected below.
    GtkWidget* top = gtk_widget_get_toplevel(area);
    gtk_widget_translate_coordinates(area, top, 0, 0, ox, oy);
  }
  if (coords == ATK_XY_PARENT && ATK_IS_COMPONENT(object->accessible_parent)) {
    gint px, py, pw, ph;
    // The parent's extents are asked for in window coordinates to match the origin just found.
    // With the area at (0, 30) and the parent at (10, 50) the origin becomes (-10, -20), so an
    // element whose frame starts at (15, 40) lies at (5, 20) in its parent.
    atk_component_get_extents(ATK_COMPONENT(object->accessible_parent), &px, &py, &pw, &ph, ATK_XY_WINDOW);
    *ox -= px;
    *oy -= py;
  }
  return true;
}

void PlaceRect(AtkObject* object, NodeData* d, const AKRect& r, AtkCoordType coords, gint* x, gint* y, gint* width,
               gint* height) {
  *x = *y = *width = *height = -1;
  gint ox, oy;
  if (!ClientOrigin(object, d, coords, &ox, &oy)) return;
  *x = ox + int(std::floor(r.MinX()));
  *y = oy + int(std::floor(r.MinY()));
  *width = int(std::ceil(r.MaxX())) - int(std::floor(r.MinX()));
  *height = int(std::ceil(r.MaxY())) - int(std::floor(r.MinY()));
}

void Extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = -1;
  NodeData* d = D(component);
  AKAccessibleInfo info;
  if (!Live(d) || !AKDescribeAccessible(d->node, &info)) return;
  PlaceRect(ATK_OBJECT(component), d, info.frame, coords, x, y, width, height);
}

// The window is brought forward first, since focus on an element in a window behind others would
// not bring it the keyboard.
gboolean GrabFocus(AtkComponent* component) {
  NodeData* d = D(component);
  if (!Live(d)) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(d->tree->area);
  if (GTK_IS_WINDOW(top)) gtk_window_present(GTK_WINDOW(top));
  return AKFocusAccessible(d->node);
}

void ComponentInit(gpointer table, gpointer) {
  auto* iface = static_cast<AtkComponentIface*>(table);
  iface->get_extents = Extents;
  iface->grab_focus = GrabFocus;
}

// ---- AtkAction: performed from the main loop, as a click would be, since an action may run a
// modal loop (a menu, a file chooser) that must not hold up the tool's request.

std::vector<std::string> ActionsOf(AtkAction* action) {
  // A node that is gone has an empty list, so the range checks in DoAction and ActionName turn
  // away whatever index they are given.
  NodeData* d = D(action);
  return Live(d) ? AKAccessibleActions(d->node) : std::vector<std::string>();
}

// Holds a reference on the object until RunAction releases it. The action goes by name because the
// list of actions may have changed, and with it the indexes, by the time the main loop gets here.
struct PendingAction {
  AtkObject* object;
  std::string name;
};

gboolean RunAction(gpointer data) {
  std::unique_ptr<PendingAction> pending(static_cast<PendingAction*>(data));
  NodeData* d = D(pending->object);
  // Checked again, as the control may have gone between the request and this call.
  if (Live(d)) {
    // The action may remove its own control, and Drop then clears the node's reference; this one
    // keeps the view until the call returns.
    AKRef<AKView> keep(d->view);
    AKPerformAccessibleAction(d->node, pending->name);
  }
  g_object_unref(pending->object);
  return G_SOURCE_REMOVE;
}

// TRUE says that the action is queued, not that it has been carried out. The index is resolved to
// a name at once, and the added reference carries the object over to RunAction.
gboolean DoAction(AtkAction* action, gint index) {
  const std::vector<std::string> names = ActionsOf(action);
  if (index < 0 || size_t(index) >= names.size()) return FALSE;
  auto* pending = new PendingAction{ATK_OBJECT(g_object_ref(action)), names[size_t(index)]};
  g_idle_add(RunAction, pending);
  return TRUE;
}

gint ActionCount(AtkAction* action) { return gint(ActionsOf(action).size()); }

const gchar* ActionName(AtkAction* action, gint index) {
  const std::vector<std::string> names = ActionsOf(action);
  if (index < 0 || size_t(index) >= names.size()) return nullptr;
  // Interned: the caller keeps the pointer without owning it.
  return g_intern_string(names[size_t(index)].c_str());
}

std::string AcceleratorName(guint keyval, GdkModifierType mods) {
  // Both values mean that there is no key. The empty result leaves its place between the
  // semicolons of KeyBinding empty.
  if (keyval == 0 || keyval == GDK_KEY_VoidSymbol) return {};
  gchar* name = gtk_accelerator_name(keyval, mods);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

// As the toolkit's menu items publish theirs, "mnemonic;path from the bar;shortcut", e.g.
// "a;<Alt>i:a;<Primary>a", so that a screen reader announces the keys that reach the item.
const gchar* KeyBinding(AtkAction* action, gint index) {
  NodeData* d = D(action);
  AKAccessibleKeys keys;
  // The keys are reported for the first action alone; other indexes get null.
  if (index != 0 || !Live(d) || !AKGetAccessibleKeys(d->node, &keys)) return nullptr;
  const GdkModifierType alt = GDK_MOD1_MASK, none = GdkModifierType(0);
  // An item on the bar is reached with Alt, one inside an open menu by its bare letter: "f" gives
  // "<Alt>f" on the bar and "f" below it.
  const std::string own = keys.mnemonic ? AcceleratorName(gdk_unicode_to_keyval(guchar(keys.mnemonic)),
                                                          keys.onBar ? alt : none)
                                        : std::string();
  std::string path;
  // Only the first step needs Alt, as it opens the menu from the bar. A path of "f" and "o" gives
  // "<Alt>f:o".
  for (size_t i = 0; i < keys.path.size(); ++i) {
    if (i) path += ":";
    path += AcceleratorName(gdk_unicode_to_keyval(guchar(keys.path[i])), i == 0 ? alt : none);
  }
  guint keyval = 0;
  if (!keys.shortcutKey.empty()) {
    // One character is taken by its code point, a longer text such as "F5" as the name of a key.
    // The count is in characters, so a single accented letter still goes the first way. An unknown
    // name becomes the void symbol and so an empty shortcut.
    keyval = g_utf8_strlen(keys.shortcutKey.c_str(), -1) == 1
                 ? gdk_unicode_to_keyval(g_utf8_get_char(keys.shortcutKey.c_str()))
                 : gdk_keyval_from_name(keys.shortcutKey.c_str());
  }
  const std::string shortcut = AcceleratorName(keyval, GdkModifierType(AKGdkStateForModifiers(keys.shortcutModifiers)));
  if (own.empty() && path.empty() && shortcut.empty()) return nullptr;
  // Kept in the node because the caller gets a pointer it does not own; the pointer holds until
  // the next key binding is asked of the same node. With a lone shortcut the result still has both
  // semicolons, as in ";;<Primary>a".
  d->keyBinding = own + ";" + path + ";" + shortcut;
  return d->keyBinding.c_str();
}

void ActionInit(gpointer table, gpointer) {
  auto* iface = static_cast<AtkActionIface*>(table);
  iface->do_action = DoAction;
  iface->get_n_actions = ActionCount;
  iface->get_name = ActionName;
  iface->get_localized_name = ActionName;
  iface->get_keybinding = KeyBinding;
}

// ---- AtkText and AtkEditableText

std::string TextOf(AtkText* text, int* caret = nullptr) {
  // A node that is gone, or a failed read, counts as an empty text, which lets the functions below
  // do without checks of their own.
  std::string value;
  NodeData* d = D(text);
  if (!Live(d) || !AKGetAccessibleText(d->node, &value, caret)) value.clear();
  return value;
}

gchar* Substring(const std::string& text, gint start, gint end) {
  // A negative or too large end means the end of the text, and the start is then pulled into the
  // range up to it. For "hello" with start 7 and end -1 both become 5 and the result is empty, not
  // null. The caller frees it with g_free.
  const glong length = g_utf8_strlen(text.c_str(), -1);
  if (end < 0 || end > length) end = gint(length);
  start = std::clamp(start, 0, end);
  const char* from = g_utf8_offset_to_pointer(text.c_str(), start);
  const char* to = g_utf8_offset_to_pointer(text.c_str(), end);
  return g_strndup(from, gsize(to - from));
}

gchar* GetText(AtkText* text, gint start, gint end) { return Substring(TextOf(text), start, end); }

gint CharacterCount(AtkText* text) { return gint(g_utf8_strlen(TextOf(text).c_str(), -1)); }

gint CaretOffset(AtkText* text) {
  int caret = 0;
  TextOf(text, &caret);
  return caret;
}

gboolean SetCaret(AtkText* text, gint offset) {
  NodeData* d = D(text);
  return Live(d) && AKSetAccessibleCaret(d->node, offset);
}

gunichar CharacterAt(AtkText* text, gint offset) {
  const std::string value = TextOf(text);
  // The position just behind the last character is a valid caret place but holds no character, so
  // it gives 0.
  if (offset < 0 || offset >= g_utf8_strlen(value.c_str(), -1)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(value.c_str(), offset));
}

// Characters one by one, words between spaces, and the whole field as its one line.
gchar* StringAt(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  const std::string value = TextOf(text);
  const gint length = gint(g_utf8_strlen(value.c_str(), -1));
  // The offset is pulled into the text first, so the searches below start from a valid place; an
  // offset at the very end is allowed.
  offset = std::clamp(offset, 0, length);
  *start = 0;
  *end = length;
  if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
    *start = offset;
    *end = std::min(length, offset + 1);
  } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
    // A word includes the spaces behind it, so successive words cover the text without gaps. In
    // "one two" offset 1 gives [0, 4), "one " with its space. Offset 3, the space itself, gives
    // the same range, because the search backwards passes over the letters before it.
    auto at = [&](gint i) { return g_utf8_get_char(g_utf8_offset_to_pointer(value.c_str(), i)); };
    gint s = offset, e = offset;
    while (s > 0 && !g_unichar_isspace(at(s - 1))) --s;
    while (e < length && !g_unichar_isspace(at(e))) ++e;
    while (e < length && g_unichar_isspace(at(e))) ++e;
    *start = s;
    *end = e;
  }
  return Substring(value, *start, *end);
}

// Serves the older boundary interface through the newer one. Both word boundaries give the same
// stretch, and boundaries other than characters and words, such as sentences, give the whole
// field.
gchar* TextAtOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  const AtkTextGranularity granularity = boundary == ATK_TEXT_BOUNDARY_CHAR ? ATK_TEXT_GRANULARITY_CHAR
                                         : boundary == ATK_TEXT_BOUNDARY_WORD_START || boundary == ATK_TEXT_BOUNDARY_WORD_END
                                             ? ATK_TEXT_GRANULARITY_WORD
                                             : ATK_TEXT_GRANULARITY_LINE;
  return StringAt(text, offset, granularity, start, end);
}

// An offset for which the model has no rectangle leaves the four results at -1.
void CharacterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = -1;
  NodeData* d = D(text);
  AKRect box;
  if (Live(d) && AKGetAccessibleCharacterRect(d->node, offset, &box))
    PlaceRect(ATK_OBJECT(text), d, box, coords, x, y, width, height);
}

gint OffsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coords) {
  NodeData* d = D(text);
  gint ox, oy;
  if (!Live(d) || !ClientOrigin(ATK_OBJECT(text), d, coords, &ox, &oy)) return -1;
  // Taking off the origin undoes what PlaceRect adds, and the half aims at the middle of the pixel
  // rather than its edge: x 25 with an origin of 10 asks for 15.5.
  return AKAccessibleOffsetAtPoint(d->node, AKPoint{x - ox + 0.5, y - oy + 0.5});
}

AKAccessibleTextState TextStateOf(AtkText* text) {
  AKAccessibleTextState state;
  NodeData* d = D(text);
  // A failed read may have filled in a part of the state, so it is replaced by a fresh one.
  if (!Live(d) || !AKGetAccessibleTextState(d->node, &state)) state = AKAccessibleTextState();
  return state;
}

// Equal ends mean a bare caret. The two may come in either order, which is why GetSelection sorts
// them.
bool HasSelection(const AKAccessibleTextState& state) { return state.selectionStart != state.selectionEnd; }

// A field has one selection at most.
gint SelectionCount(AtkText* text) { return HasSelection(TextStateOf(text)) ? 1 : 0; }

gchar* GetSelection(AtkText* text, gint index, gint* start, gint* end) {
  const AKAccessibleTextState state = TextStateOf(text);
  *start = *end = 0;
  if (index != 0 || !HasSelection(state)) return nullptr;
  *start = std::min(state.selectionStart, state.selectionEnd);
  *end = std::max(state.selectionStart, state.selectionEnd);
  return Substring(state.text, *start, *end);
}

// Index 0 is the one selection a field can have; others are refused.
gboolean SetSelection(AtkText* text, gint index, gint start, gint end) {
  NodeData* d = D(text);
  return index == 0 && Live(d) && AKSelectAccessibleText(d->node, start, end);
}

// Refused while something is selected, since adding would replace the selection there is.
// SetSelection is the way to change it.
gboolean AddSelection(AtkText* text, gint start, gint end) {
  return !HasSelection(TextStateOf(text)) && SetSelection(text, 0, start, end);
}

gboolean RemoveSelection(AtkText* text, gint index) {
  const AKAccessibleTextState state = TextStateOf(text);
  if (index != 0 || !HasSelection(state)) return FALSE;
  // The selection is collapsed onto the caret, so the caret stays where it is.
  return SetSelection(text, 0, state.caret, state.caret);
}

void TextInit(gpointer table, gpointer) {
  auto* iface = static_cast<AtkTextIface*>(table);
  iface->get_text = GetText;
  iface->get_character_count = CharacterCount;
  iface->get_caret_offset = CaretOffset;
  iface->set_caret_offset = SetCaret;
  iface->get_character_at_offset = CharacterAt;
  iface->get_string_at_offset = StringAt;
  iface->get_text_at_offset = TextAtOffset;
  iface->get_character_extents = CharacterExtents;
  iface->get_offset_at_point = OffsetAtPoint;
  iface->get_n_selections = SelectionCount;
  iface->get_selection = GetSelection;
  iface->add_selection = AddSelection;
  iface->remove_selection = RemoveSelection;
  iface->set_selection = SetSelection;
}

// Null contents empty the field, just as an empty string does.
void SetContents(AtkEditableText* text, const gchar* contents) {
  NodeData* d = D(text);
  if (Live(d)) AKReplaceAccessibleText(d->node, 0, -1, contents ? contents : "");
}

void InsertText(AtkEditableText* text, const gchar* string, gint length, gint* position) {
  NodeData* d = D(text);
  if (!Live(d) || !string || !position) return;
  // The length counts bytes, with a negative one meaning up to the terminating zero, whereas the
  // position counts characters.
  const std::string inserted = length < 0 ? std::string(string) : std::string(string, size_t(length));
  // The position moves past the new text only when the model took it, and by characters: "é" is
  // two bytes long but moves a position of 4 to 5.
  if (AKReplaceAccessibleText(d->node, *position, *position, inserted))
    *position += gint(g_utf8_strlen(inserted.c_str(), -1));
}

void DeleteText(AtkEditableText* text, gint start, gint end) {
  NodeData* d = D(text);
  // An empty or reversed range changes nothing.
  if (Live(d) && start < end) AKReplaceAccessibleText(d->node, start, end, "");
}

void EditableInit(gpointer table, gpointer) {
  auto* iface = static_cast<AtkEditableTextIface*>(table);
  iface->set_text_contents = SetContents;
  iface->insert_text = InsertText;
  iface->delete_text = DeleteText;
}

// ---- AtkValue

AKAccessibleValue ValueOf(AtkValue* object) {
  AKAccessibleValue value;
  NodeData* d = D(object);
  if (Live(d)) AKGetAccessibleValue(d->node, &value);
  return value;
}

// Either pointer may be null when the caller wants only the other half. A null text says that the
// value has no wording of its own.
void ValueAndText(AtkValue* object, gdouble* value, gchar** text) {
  const AKAccessibleValue v = ValueOf(object);
  if (value) *value = v.current;
  if (text) *text = nullptr;
}

// The range is new and the caller frees it; it carries no description.
AtkRange* ValueRange(AtkValue* object) {
  const AKAccessibleValue v = ValueOf(object);
  return atk_range_new(v.minimum, v.maximum, nullptr);
}

gdouble ValueIncrement(AtkValue* object) { return ValueOf(object).step; }

void SetValue(AtkValue* object, gdouble value) {
  NodeData* d = D(object);
  if (Live(d)) AKSetAccessibleValue(d->node, value);
}

// GLib demands an unset GValue for this initialisation and treats one that already has a type as
// an error.
void GValueOf(GValue* out, double value) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, value);
}

void ValueInit(gpointer table, gpointer) {
  auto* iface = static_cast<AtkValueIface*>(table);
  iface->get_value_and_text = ValueAndText;
  iface->get_range = ValueRange;
  iface->get_increment = ValueIncrement;
  iface->set_value = SetValue;
  // The older accessors are filled in beside the newer ones for callers that still use them. Both
  // go through ValueOf and so agree with each other. The macros silence the warnings about
  // deprecated members.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  iface->get_current_value = [](AtkValue* o, GValue* v) { GValueOf(v, ValueOf(o).current); };
  iface->get_minimum_value = [](AtkValue* o, GValue* v) { GValueOf(v, ValueOf(o).minimum); };
  iface->get_maximum_value = [](AtkValue* o, GValue* v) { GValueOf(v, ValueOf(o).maximum); };
  iface->get_minimum_increment = [](AtkValue* o, GValue* v) { GValueOf(v, ValueOf(o).step); };
  iface->set_current_value = [](AtkValue* o, const GValue* v) -> gboolean {
    NodeData* d = D(o);
    // The type is tested first, because reading a double from a GValue of another type is an error
    // in GLib. Other number types are refused, not converted.
    return G_VALUE_HOLDS_DOUBLE(v) && Live(d) && AKSetAccessibleValue(d->node, g_value_get_double(v));
  };
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// ---- AtkTable and AtkSelection (rows are selected whole)

bool Shape(gpointer table, int* rows, int* columns) {
  // The sizes are zeroed before the check, so that TableRows and TableColumns report 0 for a table
  // that is gone without looking at the result.
  NodeData* d = D(table);
  *rows = *columns = 0;
  return Live(d) && AKGetAccessibleTableShape(d->node, rows, columns);
}

AtkObject* TableRefAt(AtkTable* table, gint row, gint column) {
  int rows, columns;
  if (!Shape(table, &rows, &columns) || row < 0 || row >= rows || column < 0 || column >= columns) return nullptr;
  NodeData* d = D(table);
  // Cells are numbered row by row, and this number is the part of the node: in a table with 4
  // columns the cell at row 2, column 1 is part 2 * 4 + 1 = 9. TableIndexAt uses the same formula
  // and has to stay in step with it.
  return ATK_OBJECT(g_object_ref(ObjectFor(d->tree, {d->node.view, row * columns + column}, ATK_OBJECT(table))));
}

gint TableIndexAt(AtkTable* table, gint row, gint column) {
  int rows, columns;
  if (!Shape(table, &rows, &columns) || row < 0 || row >= rows || column < 0 || column >= columns) return -1;
  return row * columns + column;
}

// Reverses the numbering of TableIndexAt: with 4 columns index 9 gives column 9 % 4 = 1, and
// TableRowAt gives row 9 / 4 = 2. The test for columns guards the division in a table that has
// none.
gint TableColumnAt(AtkTable* table, gint index) {
  int rows, columns;
  return Shape(table, &rows, &columns) && columns > 0 && index >= 0 ? index % columns : -1;
}

gint TableRowAt(AtkTable* table, gint index) {
  int rows, columns;
  return Shape(table, &rows, &columns) && columns > 0 && index >= 0 ? index / columns : -1;
}

gint TableColumns(AtkTable* table) {
  int rows, columns;
  Shape(table, &rows, &columns);
  return columns;
}

gint TableRows(AtkTable* table) {
  int rows, columns;
  Shape(table, &rows, &columns);
  return rows;
}

const gchar* TableColumnName(AtkTable* table, gint column) {
  NodeData* d = D(table);
  if (!Live(d)) return nullptr;
  // The string is held in the node since the caller does not own the pointer. Row names use the
  // same place, so the pointer holds only until the next name of a row or column is asked of this
  // table.
  d->scratch = AKAccessibleColumnName(d->node, column);
  return d->scratch.c_str();
}

const gchar* TableRowName(AtkTable* table, gint row) {
  NodeData* d = D(table);
  if (!Live(d)) return nullptr;
  d->scratch = AKAccessibleRowName(d->node, row);
  return d->scratch.c_str();
}

std::vector<gint> SelectedRows(gpointer table) {
  std::vector<gint> selected;
  int rows, columns;
  if (!Shape(table, &rows, &columns)) return selected;
  // Asks the model row by row, so the cost grows with the table, and the result is in ascending
  // order, which the functions that take an index into the selection rely on.
  for (int r = 0; r < rows; ++r) {
    if (AKAccessibleRowIsSelected(D(table)->node, r)) selected.push_back(r);
  }
  return selected;
}

gint TableSelectedRows(AtkTable* table, gint** out) {
  const std::vector<gint> rows = SelectedRows(table);
  // The caller may pass null to learn just the number. An array handed out is new and has to be
  // freed with g_free; with no selection it is null.
  if (out) {
    *out = rows.empty() ? nullptr : g_new(gint, rows.size());
    std::copy(rows.begin(), rows.end(), *out ? *out : nullptr);
  }
  return gint(rows.size());
}

gboolean TableRowSelected(AtkTable* table, gint row) {
  NodeData* d = D(table);
  return Live(d) && AKAccessibleRowIsSelected(d->node, row);
}

// The column is ignored, even one outside the table, because a row is selected as a whole.
gboolean TableCellSelected(AtkTable* table, gint row, gint) { return TableRowSelected(table, row); }

gboolean TableSelectRow(AtkTable* table, gint row) {
  NodeData* d = D(table);
  return Live(d) && AKSelectAccessibleRow(d->node, row, true);
}

gboolean TableDeselectRow(AtkTable* table, gint row) {
  NodeData* d = D(table);
  return Live(d) && AKSelectAccessibleRow(d->node, row, false);
}

// The header of a column, as GTK's lists publish theirs.
AtkObject* TableColumnHeader(AtkTable* table, gint column) {
  NodeData* d = D(table);
  // A table gone no longer holds its view: nothing of it is read.
  if (!Live(d) || column < 0) return nullptr;
  AKAccessibleInfo info;
  const AKAccessibleNode header = AKAccessibleColumnHeader(d->node, column);
  // A header that the model cannot describe counts as none. The object returned is borrowed from
  // the cache, since ATK's get_column_header passes no reference to the caller.
  if (!AKDescribeAccessible(header, &info)) return nullptr;
  return ObjectFor(d->tree, header, ATK_OBJECT(table));
}

// Rows are selected whole, so a column is selected when every row is.
gboolean TableColumnSelected(AtkTable* table, gint column) {
  int rows, columns;
  // An empty table has to be ruled out, or 0 selected of 0 rows would make its columns count as
  // selected.
  if (!Shape(table, &rows, &columns) || rows == 0 || column < 0 || column >= columns) return FALSE;
  return gint(SelectedRows(table).size()) == rows;
}

gint TableSelectedColumns(AtkTable* table, gint** out) {
  int rows, columns;
  // Either all columns are selected or none, as the selection consists of whole rows.
  const bool all = Shape(table, &rows, &columns) && rows > 0 && gint(SelectedRows(table).size()) == rows;
  const gint count = all ? columns : 0;
  if (out) {
    *out = count ? g_new(gint, count) : nullptr;
    for (gint c = 0; c < count; ++c) (*out)[c] = c;
  }
  return count;
}

gboolean TableSelectColumn(AtkTable* table, gint column) {
  int rows, columns;
  if (!Shape(table, &rows, &columns) || column < 0 || column >= columns) return FALSE;
  // A column is selected by selecting each row. The answer is then read back from the model, so a
  // table that keeps only one row selected at a time reports failure when it has several rows.
  for (gint r = 0; r < rows; ++r) TableSelectRow(table, r);
  return TableColumnSelected(table, column);
}

gboolean TableDeselectColumn(AtkTable* table, gint column) {
  int rows, columns;
  if (!Shape(table, &rows, &columns) || column < 0 || column >= columns) return FALSE;
  // The list of rows is complete before the first one is deselected, so the changes do not disturb
  // the loop.
  for (gint row : SelectedRows(table)) TableDeselectRow(table, row);
  return TRUE;
}

void TableInit(gpointer table, gpointer) {
  auto* iface = static_cast<AtkTableIface*>(table);
  iface->ref_at = TableRefAt;
  iface->get_index_at = TableIndexAt;
  iface->get_column_at_index = TableColumnAt;
  iface->get_row_at_index = TableRowAt;
  iface->get_n_columns = TableColumns;
  iface->get_n_rows = TableRows;
  iface->get_column_description = TableColumnName;
  iface->get_row_description = TableRowName;
  iface->get_selected_rows = TableSelectedRows;
  iface->is_row_selected = TableRowSelected;
  iface->is_selected = TableCellSelected;
  iface->add_row_selection = TableSelectRow;
  iface->remove_row_selection = TableDeselectRow;
  iface->get_column_header = TableColumnHeader;
  iface->is_column_selected = TableColumnSelected;
  iface->get_selected_columns = TableSelectedColumns;
  iface->add_column_selection = TableSelectColumn;
  iface->remove_column_selection = TableDeselectColumn;
}

gboolean SelectionAdd(AtkSelection* selection, gint child) {
  // The index is that of a child cell and stands for its row: child 9 in a table with 4 columns
  // selects row 2.
  return TableSelectRow(ATK_TABLE(selection), TableRowAt(ATK_TABLE(selection), child));
}

gboolean SelectionClear(AtkSelection* selection) {
  for (gint row : SelectedRows(selection)) TableDeselectRow(ATK_TABLE(selection), row);
  return TRUE;
}

// One selected child per selected row: its first cell.
AtkObject* SelectionRef(AtkSelection* selection, gint i) {
  // Here the index counts the selected rows, not the children. With rows 2 and 5 selected, index 1
  // gives the cell at row 5, column 0. SelectionRemove counts in the same way.
  const std::vector<gint> rows = SelectedRows(selection);
  if (i < 0 || size_t(i) >= rows.size()) return nullptr;
  return TableRefAt(ATK_TABLE(selection), rows[size_t(i)], 0);
}

gint SelectionCount(AtkSelection* selection) { return gint(SelectedRows(selection).size()); }

gboolean SelectionHas(AtkSelection* selection, gint child) {
  return TableRowSelected(ATK_TABLE(selection), TableRowAt(ATK_TABLE(selection), child));
}

gboolean SelectionRemove(AtkSelection* selection, gint i) {
  const std::vector<gint> rows = SelectedRows(selection);
  if (i < 0 || size_t(i) >= rows.size()) return FALSE;
  return TableDeselectRow(ATK_TABLE(selection), rows[size_t(i)]);
}

gboolean SelectionAll(AtkSelection* selection) {
  // The number of rows is read once, before the first selection.
  for (gint r = 0, n = TableRows(ATK_TABLE(selection)); r < n; ++r) TableSelectRow(ATK_TABLE(selection), r);
  return TRUE;
}

void SelectionInit(gpointer table, gpointer) {
  auto* iface = static_cast<AtkSelectionIface*>(table);
  iface->add_selection = SelectionAdd;
  iface->clear_selection = SelectionClear;
  iface->ref_selection = SelectionRef;
  // This name is overloaded for AtkText and AtkSelection; the type of the member being assigned
  // picks the right function.
  iface->get_selection_count = SelectionCount;
  iface->is_child_selected = SelectionHas;
  iface->remove_selection = SelectionRemove;
  iface->select_all_selection = SelectionAll;
}

// ---- AtkSelection of a list whose items are parts of a view

// The list's items, each with whether it is selected; empty when the list is gone.
std::vector<std::pair<AKAccessibleNode, bool>> ListItems(gpointer list) {
  std::vector<std::pair<AKAccessibleNode, bool>> items;
  std::shared_ptr<Tree> tree;
  std::vector<AKAccessibleNode>* kids = KidsOf(ATK_OBJECT(list), &tree);
  if (!kids) return items;
  for (const AKAccessibleNode& kid : *kids) {
    AKAccessibleInfo info;
    // Children with other roles are passed over, so a place in this list need not equal the index
    // among the children.
    if (AKDescribeAccessible(kid, &info) && info.role == Role::kListItem)
      items.emplace_back(kid, (info.states & kAKAccessibleSelected) != 0);
  }
  return items;
}

// Owns a reference on the list object until RunSelection has run. The items are stored as nodes
// rather than indexes, so children that come or go in the meantime do not shift the change onto
// another item.
struct PendingSelection {
  AtkObject* list;
  std::vector<std::pair<AKAccessibleNode, bool>> changes;
};

// Selecting an item acts as a click on it: the program may answer with a window of its own, so
// the change is made from the main loop, as actions are.
gboolean RunSelection(gpointer data) {
  std::unique_ptr<PendingSelection> pending(static_cast<PendingSelection*>(data));
  NodeData* d = D(pending->list);
  if (Live(d)) {
    // The items are parts of this view, and what a selection sets off may remove it; the reference
    // keeps it there until the loop is done.
    AKRef<AKView> keep(d->view);
    for (const auto& [item, selected] : pending->changes) {
      // An earlier change in the same batch may have closed the window or removed the list, and
      // the remaining ones are then given up.
      if (!Live(d)) break;
      AKSelectAccessibleItem(item, selected);
    }
  }
  g_object_unref(pending->list);
  return G_SOURCE_REMOVE;
}

gboolean ChangeSelection(AtkSelection* list,
                         std::vector<std::pair<AKAccessibleNode, bool>> changes) {
  // Nothing to change is a failure here. ListClear and ListSelectAll, for which it means that the
  // goal is already reached, test for it before they call.
  if (changes.empty()) return FALSE;
  g_idle_add(RunSelection,
             new PendingSelection{ATK_OBJECT(g_object_ref(list)), std::move(changes)});
  return TRUE;
}

// The child at an index of the list's children, when it is an item.
bool ListChild(AtkSelection* list, gint index, AKAccessibleNode* item) {
  std::shared_ptr<Tree> tree;
  std::vector<AKAccessibleNode>* kids = KidsOf(ATK_OBJECT(list), &tree);
  if (!kids || index < 0 || size_t(index) >= kids->size()) return false;
  AKAccessibleInfo info;
  *item = (*kids)[size_t(index)];
  // The node is filled in before its role is known, so a caller may use it only when the result is
  // true.
  return AKDescribeAccessible(*item, &info) && info.role == Role::kListItem;
}

gboolean ListSelect(AtkSelection* list, gint index) {
  AKAccessibleNode item;
  return ListChild(list, index, &item) && ChangeSelection(list, {{item, true}});
}

gboolean ListIsSelected(AtkSelection* list, gint index) {
  AKAccessibleNode item;
  AKAccessibleInfo info;
  // Read from the model, so a change still waiting in the main loop does not show yet.
  return ListChild(list, index, &item) && AKDescribeAccessible(item, &info) &&
         (info.states & kAKAccessibleSelected);
}

// Kept in the order of the children. The index that ListRefSelected and ListDeselect receive
// counts in this list.
std::vector<AKAccessibleNode> SelectedItems(AtkSelection* list) {
  std::vector<AKAccessibleNode> selected;
  for (const auto& [item, on] : ListItems(list)) {
    if (on) selected.push_back(item);
  }
  return selected;
}

AtkObject* ListRefSelected(AtkSelection* list, gint i) {
  const std::vector<AKAccessibleNode> selected = SelectedItems(list);
  if (i < 0 || size_t(i) >= selected.size()) return nullptr;
  // A selected item was found, so the list was live and its tree is set.
  return ATK_OBJECT(g_object_ref(ObjectFor(D(list)->tree, selected[size_t(i)], ATK_OBJECT(list))));
}

gint ListSelectedCount(AtkSelection* list) { return gint(SelectedItems(list).size()); }

gboolean ListDeselect(AtkSelection* list, gint i) {
  const std::vector<AKAccessibleNode> selected = SelectedItems(list);
  if (i < 0 || size_t(i) >= selected.size()) return FALSE;
  // The index is turned into a node now, because it could mean another item by the time the change
  // is made.
  return ChangeSelection(list, {{selected[size_t(i)], false}});
}

gboolean ListClear(AtkSelection* list) {
  std::vector<std::pair<AKAccessibleNode, bool>> changes;
  for (const AKAccessibleNode& item : SelectedItems(list)) changes.emplace_back(item, false);
  // With nothing selected there is nothing to queue, and the request counts as fulfilled.
  return changes.empty() || ChangeSelection(list, std::move(changes));
}

gboolean ListSelectAll(AtkSelection* list) {
  std::vector<std::pair<AKAccessibleNode, bool>> changes;
  for (const auto& [item, on] : ListItems(list)) {
    // Items already selected are left alone, since selecting acts as a click and would set off the
    // program's response once more.
    if (!on) changes.emplace_back(item, true);
  }
  return changes.empty() || ChangeSelection(list, std::move(changes));
}

void ListSelectionInit(gpointer table, gpointer) {
  auto* iface = static_cast<AtkSelectionIface*>(table);
  iface->add_selection = ListSelect;
  iface->clear_selection = ListClear;
  iface->ref_selection = ListRefSelected;
  iface->get_selection_count = ListSelectedCount;
  iface->is_child_selected = ListIsSelected;
  iface->remove_selection = ListDeselect;
  iface->select_all_selection = ListSelectAll;
}

// ---- the node types

void NodeInit(GTypeInstance* instance, gpointer) { reinterpret_cast<QvNode*>(instance)->d = new NodeData; }

// One variable serves the different node types because they all derive directly from AtkObject; a
// type with another parent would need its own.
GObjectClass* nodeParentClass = nullptr;

// The C++ data goes first, which releases the view and the share in the Tree, and the parent's
// finalizer runs last. The pointer is cleared so that Live answers false should anything still
// ask.
void NodeFinalize(GObject* object) {
  delete D(object);
  reinterpret_cast<QvNode*>(object)->d = nullptr;
  nodeParentClass->finalize(object);
}

// Runs once for each node type. The interfaces that set the kinds apart are added in NodeType.
void NodeClassInit(gpointer klass, gpointer) {
  nodeParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = NodeFinalize;
  auto* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = CountChildren;
  atk->ref_child = RefChild;
  atk->get_index_in_parent = NodeIndexInParent;
  atk->ref_state_set = NodeStates;
  atk->get_attributes = NodeAttributes;
  atk->ref_relation_set = NodeRelations;
}

void AddInterface(GType type, GType iface, GInterfaceInitFunc init) {
  const GInterfaceInfo info = {init, nullptr, nullptr};
  g_type_add_interface_static(type, iface, &info);
}

GType NodeType(Kind kind) {
  static GType types[kKindCount] = {};
  // A type name can be registered only once in a process, so each kind is registered on first use
  // and remembered.
  if (types[kind]) return types[kind];
  // Indexed by Kind: the names have to stay in the order of the enumerators.
  static const char* const kNames[kKindCount] = {
      "QvAccessibleNode",      "QvAccessibleTextNode",  "QvAccessibleEditableNode",
      "QvAccessibleValueNode", "QvAccessibleTableNode", "QvAccessibleListNode"};
  const GTypeInfo info = {sizeof(QvNodeClass), nullptr, nullptr, NodeClassInit, nullptr, nullptr,
                          sizeof(QvNode),      0,       NodeInit, nullptr};
  GType type = g_type_register_static(ATK_TYPE_OBJECT, kNames[kind], &info, GTypeFlags(0));
  // Every kind has a place on screen and may have actions; the other interfaces depend on the
  // kind. GObject wants static interfaces added before the first instance of the type is made, so
  // this happens right after registration.
  AddInterface(type, ATK_TYPE_COMPONENT, ComponentInit);
  AddInterface(type, ATK_TYPE_ACTION, ActionInit);
  if (kind == kText || kind == kEditable) AddInterface(type, ATK_TYPE_TEXT, TextInit);
  if (kind == kEditable) AddInterface(type, ATK_TYPE_EDITABLE_TEXT, EditableInit);
  if (kind == kValue) AddInterface(type, ATK_TYPE_VALUE, ValueInit);
  if (kind == kTable) {
    AddInterface(type, ATK_TYPE_TABLE, TableInit);
    AddInterface(type, ATK_TYPE_SELECTION, SelectionInit);
  }
  if (kind == kList) AddInterface(type, ATK_TYPE_SELECTION, ListSelectionInit);
  types[kind] = type;
  return type;
}

// ---- the canvas: a drawing area whose accessible object holds the tree

GObjectClass* canvasParentClass = nullptr;

// Runs when the instance is built, before it is tied to a widget. The window and the area stay
// null until CanvasAccessibleInitialize fills them in.
void CanvasAccessibleInit(GTypeInstance* instance, gpointer) {
  auto* self = reinterpret_cast<QvCanvasAccessible*>(instance);
  self->tree = new std::shared_ptr<Tree>(std::make_shared<Tree>());
  (*self->tree)->canvas = ATK_OBJECT(instance);
}

// Each Drop erases its own entry, so the loop takes the first one until the cache is empty. A
// second call finds nothing left to do, which matters because both closing the canvas and
// finalizing it come here.
void DropAll(Tree* tree) {
  while (!tree->cache.empty()) Drop(tree, tree->cache.begin()->second);
  // The queued source points at the canvas's shared pointer, so it has to go before that is
  // deleted.
  if (tree->idle) g_source_remove(tree->idle);
  tree->idle = 0;
  tree->window = nullptr;
  tree->kids.Clear();
}

void CanvasAccessibleFinalize(GObject* object) {
  auto* self = reinterpret_cast<QvCanvasAccessible*>(object);
  // The nodes are dropped before the Tree is released. One that a tool still holds has by then let
  // go of the Tree and answers as defunct.
  DropAll(self->tree->get());
  delete self->tree;
  canvasParentClass->finalize(object);
}

// The window is a frame, a dialog or an alert as the model says, whatever its type hint; an
// alert is named by its message.
void DescribeWindowFrame(Tree* tree) {
  GtkWidget* top = tree->area ? gtk_widget_get_toplevel(tree->area) : nullptr;
  // The area may not be inside a top-level window yet, in which case there is no frame to
  // describe. AKGtkAccessibleWindowChanged comes back here later.
  if (!tree->window || !top || !GTK_IS_WINDOW(top)) return;
  const AKAccessibleInfo window = AKDescribeAccessibleWindow(tree->window);
  AtkObject* frame = gtk_widget_get_accessible(top);
  if (atk_object_get_role(frame) != AtkRoleOf(window.role))
    atk_object_set_role(frame, AtkRoleOf(window.role));
  // Windows that are not alerts keep the name GTK gives their frame; only the role is set for
  // them.
  if (tree->window->IsAlert()) {
    atk_object_set_name(frame, window.name.c_str());
    atk_object_set_description(frame, window.description.c_str());
  }
}

void CanvasAccessibleInitialize(AtkObject* object, gpointer widget) {
  // The parent class goes first, as it ties the accessible object to its widget.
  ATK_OBJECT_CLASS(canvasParentClass)->initialize(object, widget);
  Tree* tree = TreeOfCanvas(object)->get();
  tree->area = GTK_WIDGET(widget);
  // Left on the widget by AKGtkNewAccessibleCanvas. It is null when the canvas was closed before a
  // tool first asked, and the tree then has no children.
  tree->window = static_cast<AKWindow*>(g_object_get_data(G_OBJECT(widget), "qv-window"));
  // The way back for PeekTree. Asking GTK for the accessible object instead would create it, and
  // with it work for windows no tool looks at.
  g_object_set_data(G_OBJECT(widget), "qv-accessible", object);
  atk_object_set_role(object, ATK_ROLE_PANEL);
  DescribeWindowFrame(tree);
}

// The drawing area takes the keyboard for the window, but the focus a tool follows is on the
// element inside that has it: the area itself is no stop of its own.
AtkStateSet* CanvasStates(AtkObject* object) {
  // The parent class returns a new set that belongs to this call, so states can be taken out of it
  // before it is passed on.
  AtkStateSet* set = ATK_OBJECT_CLASS(canvasParentClass)->ref_state_set(object);
  atk_state_set_remove_state(set, ATK_STATE_FOCUSABLE);
  atk_state_set_remove_state(set, ATK_STATE_FOCUSED);
  return set;
}

void CanvasAccessibleClassInit(gpointer klass, gpointer) {
  canvasParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = CanvasAccessibleFinalize;
  auto* atk = ATK_OBJECT_CLASS(klass);
  atk->initialize = CanvasAccessibleInitialize;
  atk->ref_state_set = CanvasStates;
  atk->get_n_children = CountChildren;
  atk->ref_child = RefChild;
}

GType CanvasAccessibleType() {
  static GType type = 0;
  if (type) return type;
  const GTypeInfo info = {sizeof(QvCanvasAccessibleClass), nullptr, nullptr, CanvasAccessibleClassInit, nullptr,
                          nullptr, sizeof(QvCanvasAccessible), 0, CanvasAccessibleInit, nullptr};
  type = g_type_register_static(GTK_TYPE_WIDGET_ACCESSIBLE, "QvCanvasAccessible", &info, GTypeFlags(0));
  return type;
}

void CanvasClassInit(gpointer klass, gpointer) {
  // GTK makes an object of this type when the accessible of a canvas is first asked for.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), CanvasAccessibleType());
}

GType CanvasType() {
  static GType type = 0;
  if (type) return type;
  GTypeQuery parent;
  // The canvas adds no members of its own, so it takes the instance and class sizes of the drawing
  // area as the running GTK reports them.
  g_type_query(GTK_TYPE_DRAWING_AREA, &parent);
  const GTypeInfo info = {guint16(parent.class_size), nullptr, nullptr, CanvasClassInit, nullptr, nullptr,
                          guint16(parent.instance_size), 0, nullptr, nullptr};
  type = g_type_register_static(GTK_TYPE_DRAWING_AREA, "QvCanvas", &info, GTypeFlags(0));
  return type;
}

// Null until a tool has asked for the accessible object, which lets the functions below return
// early for windows nobody inspects.
Tree* PeekTree(GtkWidget* canvas) {
  auto* object = static_cast<AtkObject*>(g_object_get_data(G_OBJECT(canvas), "qv-accessible"));
  return object ? TreeOfCanvas(object)->get() : nullptr;
}

}  // namespace

GtkWidget* AKGtkNewAccessibleCanvas(AKWindow* window) {
  GtkWidget* canvas = GTK_WIDGET(g_object_new(CanvasType(), nullptr));
  // Stored without a reference, and before anything can ask for the accessible object, which reads
  // it once when it is set up.
  g_object_set_data(G_OBJECT(canvas), "qv-window", window);
  return canvas;
}

void AKGtkAccessibleCanvasChanged(GtkWidget* canvas) {
  Tree* tree = canvas ? PeekTree(canvas) : nullptr;
  // Nothing to bring up to date until a tool has looked at the window's objects.
  if (!tree || !tree->window || tree->idle || (!tree->kidsKnown && tree->cache.empty())) return;
  auto* object = static_cast<AtkObject*>(g_object_get_data(G_OBJECT(canvas), "qv-accessible"));
  // The low priority lets input and drawing go first, and the changes made until then are covered
  // by one pass. The argument is the address of the shared pointer inside the canvas's object,
  // which is why DropAll has to remove the source.
  tree->idle = g_idle_add_full(G_PRIORITY_LOW, Refresh, TreeOfCanvas(object), nullptr);
}

void AKGtkAccessibleWindowChanged(GtkWidget* canvas) {
  if (Tree* tree = canvas ? PeekTree(canvas) : nullptr) DescribeWindowFrame(tree);
}

// The dropped nodes announce themselves as defunct while the canvas is still there. They hold
// references on their parents and through them on the canvas's object, so dropping them is also
// what allows that object to be freed.
void AKGtkAccessibleCanvasClosed(GtkWidget* canvas) {
  if (Tree* tree = canvas ? PeekTree(canvas) : nullptr) DropAll(tree);
  // An accessible object first made after this point then finds no window instead of a stale
  // pointer.
  if (canvas) g_object_set_data(G_OBJECT(canvas), "qv-window", nullptr);
}
