// The owner-side handlers a list view reports to: dragging rows (reordering a list), drop-down
// cells, in-place label editing and mouse hovering. The owner derives from them and overrides
// what it needs; the list keeps plain pointers, so each handler also remembers the list it is set
// on, and whichever of the two goes first unhooks the other.
#pragma once

#include <cstdint>

#include "gui/framework/LDragDrop.h"

class LCocoaListViewImpl;
class LIconList;
class LWindow;

// What ties a handler to the list it is set on (cleared by the list when it goes away).
class LListViewHandlerLink {
 public:
  LListViewHandlerLink() = default;
  virtual ~LListViewHandlerLink();
  LListViewHandlerLink(const LListViewHandlerLink&) = delete;
  LListViewHandlerLink& operator=(const LListViewHandlerLink&) = delete;

  LCocoaListViewImpl* attachedList = nullptr;  // not owned
  LIconList* attachedIconList = nullptr;       // not owned (hover handlers of icon lists)
};

// Rows dragged inside a list; x and y are pixels of the owning window's content view.
class LListViewDragHandler : public LListViewHandlerLink {
 public:
  virtual void OnDropRow(int /*listId*/, int /*row*/) {}
  virtual void OnDragStart(int /*listId*/) {}
  virtual void OnDragEnd(int /*listId*/, int /*x*/, int /*y*/) {}
  virtual void OnDragMove(int /*listId*/, int /*x*/, int /*y*/) {}

  // Sets the handler on the window's list view (the identifier goes back to -1 without one).
  void Attach(LWindow* window, int id);
  void Detach();

  int listId = -1;
  LCocoaListViewImpl* manager = nullptr;  // the list it is set on, null when detached
  LDragSource* dragSource = nullptr;      // told when a row drag ends
};

// Drop-down cells: filled when their menu opens, reported when an item is chosen.
class LListViewDropDownHandler : public LListViewHandlerLink {
 public:
  virtual void FillDropDown(int /*listId*/, int /*dataColumn*/, int /*row*/) {}
  virtual void OnDropDownSelect(int /*listId*/, int /*row*/, int /*dataColumn*/, int /*item*/,
                                const char* /*title*/) {}

  int id = -1;
};

// In-place editing of cell texts; the edited row is the selected one.
class LListViewLabelEditHandler : public LListViewHandlerLink {
 public:
  virtual void OnBeginLabelEdit(int /*listId*/) {}
  // The text the user confirmed (Return or leaving the cell); Escape cancels without a call.
  virtual void OnEndLabelEdit(int /*listId*/, const char* /*text*/) {}
};

// The pointer over a list view's cells (or an icon list's items).
class LListviewMouseHoverHandler : public LListViewHandlerLink {
 public:
  virtual void OnHoverNone() {}
  virtual void OnHoverLeave() {}
  // point: window pixels of the content view.
  virtual void OnHoverItem(int /*row*/, int /*column*/, const LPoint* /*point*/) {}

  // Sets the handler on the window's list view or icon list; nothing when it already serves
  // another window.
  void Attach(LWindow* window, int id);

  int reserved = -1;
  int controlId = -1;
  LWindow* window = nullptr;  // not owned
};

// One drop-down column (a view column position); a list of them ends at a negative column.
struct LVDropDownCol {
  int column = -1;
  bool unused = false;
};
