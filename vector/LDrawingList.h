// The owning node lists of the drawing model: an LList that also remembers its last node, so
// that producers appending hundreds of thousands of items, glyph spans or path commands do not
// walk the list for every append. Nodes carry their own `next` pointer and are deleted through
// their (possibly virtual) destructor when the list is emptied or destroyed.
#pragma once

#include <cstdint>

#include "base/strings/LList.h"

template <class T>
class LDrawingList {
 public:
  LDrawingList() = default;
  LDrawingList(const LDrawingList&) = delete;
  LDrawingList& operator=(const LDrawingList&) = delete;
  LDrawingList(LDrawingList&& other) noexcept : nodes_(static_cast<LList<T>&&>(other.nodes_)) {
    tail_ = other.tail_;
    other.tail_ = nullptr;
  }
  LDrawingList& operator=(LDrawingList&& other) noexcept {
    if (this != &other) {
      nodes_ = static_cast<LList<T>&&>(other.nodes_);
      tail_ = other.tail_;
      other.tail_ = nullptr;
    }
    return *this;
  }

  T* First() const { return nodes_.First(); }
  T* Last() const { return tail_; }
  bool IsEmpty() const { return nodes_.IsEmpty(); }
  uint64_t Count() const { return nodes_.Count(); }

  // Takes the node (its next pointer is overwritten) and links it after the last one.
  void Append(T* node) {
    if (!node) return;
    node->next = nullptr;
    if (tail_) {
      tail_->next = node;
    } else {
      nodes_.head = node;
    }
    tail_ = node;
  }
  // Unlinks and deletes one node; false when it is not in the list.
  bool Remove(T* node) {
    if (!node) return false;
    T* before = nullptr;
    for (T* n = nodes_.First(); n && n != node; n = static_cast<T*>(n->next)) before = n;
    if (!nodes_.Remove(node)) return false;
    if (tail_ == node) tail_ = before;
    return true;
  }
  // Unlinks the nodes after node (every node for null) and hands them over in order.
  LDrawingList TakeAfter(T* node) {
    LDrawingList rest;
    T* first = node ? static_cast<T*>(node->next) : nodes_.First();
    if (!first) return rest;
    rest.nodes_.head = first;
    rest.tail_ = tail_;
    if (node) {
      node->next = nullptr;
    } else {
      nodes_.head = nullptr;
    }
    tail_ = node;
    return rest;
  }
  // Links the other list's nodes after the last one, in order, and leaves the other empty.
  void AppendAll(LDrawingList& other) {
    T* first = other.nodes_.First();
    if (!first) return;
    if (tail_) {
      tail_->next = first;
    } else {
      nodes_.head = first;
    }
    tail_ = other.tail_;
    other.nodes_.head = nullptr;
    other.tail_ = nullptr;
  }
  // Deletes every node, head first.
  void RemoveAll() {
    nodes_.RemoveAll();
    tail_ = nullptr;
  }
  // Replaces the list by copies of the other list's nodes in order (T must be copyable). False
  // when memory ran out; the list then holds the nodes copied so far.
  bool Assign(const LDrawingList& other) {
    if (this == &other) return true;
    bool complete = nodes_.Assign(other.nodes_);
    tail_ = nullptr;
    for (T* n = nodes_.First(); n; n = static_cast<T*>(n->next)) tail_ = n;
    return complete;
  }

 private:
  LList<T> nodes_;
  T* tail_ = nullptr;
};
