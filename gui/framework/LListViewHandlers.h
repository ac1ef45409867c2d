// The owner-side handlers a list view reports to: dragging rows (reordering a list), drop-down
// cells, in-place label editing and mouse hovering. The owner derives from them and overrides
// what it needs; the list keeps plain pointers, so each handler also remembers the list it is set
// on, and whichever of the two goes first unhooks the other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/appkit/AKObject.h"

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

// The order of a list's rows: the list asks Compare for every pair of cell texts of the sort
// column (with the two rows' data values in dataA and dataB), in display order.
class LListViewSorter : public LListViewHandlerLink {
 public:
  // Natural order (numbers by value, letters without case), reversed while sorting descending.
  virtual int Compare(int column, const char* a, const char* b);
  virtual void OnBeforeSort(int /*column*/, bool /*ascending*/) {}

  // Becomes the list's sorter (its header then sorts).
  void Attach(LWindow* window, int id);
  int GetSortColumn() const;
  bool IsSortAscending() const;
  // Applies the current order again.
  void Sort();
  void SortByColumn(int column, bool ascending);

  LCocoaListViewImpl* manager = nullptr;  // the list it is set on
  uint64_t word = 0;
  uint64_t dataA = 0, dataB = 0;
};

// The rows of a list in order: while IsValid, GetIndex is the row; Next moves on (-1 at the end).
class LVIterator {
 public:
  LVIterator(const LWindow* window, int id);
  virtual ~LVIterator() = default;
  LVIterator(const LVIterator&) = delete;
  LVIterator& operator=(const LVIterator&) = delete;

  virtual bool IsValid() const;
  virtual int Next();
  virtual int GetIndex() const { return list ? std::max(index, -1) : -1; }

  LCocoaListViewImpl* list = nullptr;
  int index = 0;
};

// The selected rows as they were when the iteration began; rows deleted meanwhile are skipped,
// and the window hears of the changed selection once, when the iteration ends.
class LVSelectionIterator : public LVIterator {
 public:
  LVSelectionIterator(const LWindow* window, int id);
  ~LVSelectionIterator() override;

  bool IsValid() const override;
  int Next() override;
  int GetIndex() const override;

  std::vector<AKRef<AKObject>> rows;
};

// One drop-down column (a view column position); a list of them ends at a negative column.
struct LVDropDownCol {
  int column = -1;
  bool unused = false;
};
