// A singly linked list headed by one pointer. Each element type begins with its own `next`
// pointer (`T* next`); the list owns its nodes and deletes them when it is emptied or destroyed.
#pragma once

#include <cstdint>
#include <new>

// Frees every node of a singly linked list, taking the next pointer before each node is deleted,
// and leaves the head null.
template <class T>
void DeleteListNodes(T*& head) {
  T* node = head;
  head = nullptr;
  while (node) {
    T* next = static_cast<T*>(node->next);
    delete node;
    node = next;
  }
}

template <class T>
class LList {
 public:
  LList() = default;
  LList(const LList&) = delete;
  LList& operator=(const LList&) = delete;
  LList(LList&& other) noexcept : head(other.head) { other.head = nullptr; }
  LList& operator=(LList&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      head = other.head;
      other.head = nullptr;
    }
    return *this;
  }
  ~LList() { RemoveAll(); }

  T* First() const { return head; }
  bool IsEmpty() const { return head == nullptr; }
  uint64_t Count() const {
    uint64_t n = 0;
    for (T* node = head; node; node = static_cast<T*>(node->next)) ++n;
    return n;
  }

  // Links a node (its next pointer is overwritten) at the head or after the last node.
  void AddHead(T* node) {
    node->next = head;
    head = node;
  }
  void AddTail(T* node) {
    node->next = nullptr;
    T** slot = &head;
    while (*slot) slot = &(*slot)->next;
    *slot = node;
  }
  // Unlinks a node without deleting it; false when it is not in the list.
  bool Unlink(T* node) {
    for (T** slot = &head; *slot; slot = &(*slot)->next) {
      if (*slot == node) {
        *slot = static_cast<T*>(node->next);
        node->next = nullptr;
        return true;
      }
    }
    return false;
  }
  // Unlinks and deletes a node; false when it is not in the list.
  bool Remove(T* node) {
    if (!Unlink(node)) return false;
    delete node;
    return true;
  }
  // Deletes every node, head first.
  void RemoveAll() { DeleteListNodes(head); }
  // Gives up the nodes: returns the head and leaves the list empty.
  T* Release() {
    T* first = head;
    head = nullptr;
    return first;
  }
  // Replaces the list by copies of the other list's nodes, in the same order. False when memory
  // ran out (the list then holds the nodes copied so far).
  bool Assign(const LList& other) {
    if (this == &other) return true;
    RemoveAll();
    T** slot = &head;
    for (const T* node = other.head; node; node = static_cast<const T*>(node->next)) {
      T* copy = new (std::nothrow) T(*node);
      if (!copy) return false;
      copy->next = nullptr;
      *slot = copy;
      slot = &copy->next;
    }
    return true;
  }

  T* head = nullptr;
};
