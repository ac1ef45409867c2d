// A small map kept as an LList of {next, key, value} nodes; look-ups walk the list comparing keys
// with ==. String keys use LMapStringKeyTemplate<char>, which compares byte for byte.
#pragma once

#include <new>

#include "base/strings/LList.h"
#include "base/strings/LString.h"

template <typename T>
class LMapStringKeyTemplate;

template <>
class LMapStringKeyTemplate<char> {
 public:
  LMapStringKeyTemplate() = default;
  LMapStringKeyTemplate(const char* source) : text(source) {}

  const char* CStr() const { return text.CStr(); }
  bool operator==(const char* other) const { return text.Compare(other) == 0; }
  bool operator==(const LMapStringKeyTemplate& other) const {
    return text.Compare(other.CStr()) == 0;
  }

  LStringLongTemplate<char> text;
};

template <class K, class V>
class LMap {
 public:
  struct Node {
    Node* next = nullptr;
    K key;
    V value;
  };

  Node* First() const { return list.head; }
  bool IsEmpty() const { return list.IsEmpty(); }
  uint64_t Count() const { return list.Count(); }

  template <class A>
  Node* FindNode(const A& key) const {
    for (Node* node = list.head; node; node = node->next) {
      if (node->key == key) return node;
    }
    return nullptr;
  }
  template <class A>
  bool Contains(const A& key) const {
    return FindNode(key) != nullptr;
  }
  // The value of the first entry whose key equals key, else def.
  template <class A>
  V* GetOr(const A& key, V* def) {
    Node* node = FindNode(key);
    return node ? &node->value : def;
  }
  template <class A>
  const V* GetOrConst(const A& key, const V* def) const {
    const Node* node = FindNode(key);
    return node ? &node->value : def;
  }
  // Replaces the entry's value, or adds an entry at the front. Returns the stored value, null
  // when memory ran out.
  template <class A>
  V* Set(const A& key, const V& value) {
    if (Node* node = FindNode(key)) {
      node->value = value;
      return &node->value;
    }
    Node* node = new (std::nothrow) Node{nullptr, K(key), value};
    if (!node) return nullptr;
    list.AddHead(node);
    return &node->value;
  }
  // Removes the first entry whose key equals key; false when there is none.
  template <class A>
  bool Remove(const A& key) {
    Node* node = FindNode(key);
    return node && list.Remove(node);
  }
  void RemoveAll() { list.RemoveAll(); }

  LList<Node> list;
};
