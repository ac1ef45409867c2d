// An ordered map from text to text (XML attributes, query strings): a red-black tree ordered by
// byte comparison of the keys, smaller keys to the left.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"

struct LStringMapNode {
  LStringLongTemplate<char> key;
  LStringLongTemplate<char>* value = nullptr;  // owned; null reads as absent
  int32_t colour = 1;                          // 1 red, 0 black
  LStringMapNode* left = nullptr;
  LStringMapNode* right = nullptr;
  LStringMapNode* parent = nullptr;
  LStringMapNode* nextInserted = nullptr;  // the node inserted after this one
};

class LStringMap {
 public:
  using Node = LStringMapNode;

  LStringMap() = default;
  // Copies rebuild the tree by inserting (key, copy of value) in the source's insertion order.
  LStringMap(const LStringMap& other);
  LStringMap& operator=(const LStringMap& other);
  LStringMap(LStringMap&& other) noexcept
      : root(other.root), firstInserted(other.firstInserted), lastInserted(other.lastInserted) {
    other.root = other.firstInserted = other.lastInserted = nullptr;
  }
  LStringMap& operator=(LStringMap&& other) noexcept;
  ~LStringMap();

  // Gives the key value (a heap string the map now owns; null is allowed and reads as absent).
  // An equal key has its old value freed and replaced; otherwise a node is inserted with a copy
  // of the key. False when memory ran out (value is then freed).
  bool Set(const char* key, LStringLongTemplate<char>* value);
  // Set with a copy of the text as value.
  bool SetText(const char* key, const char* value);
  // Inserts without looking for an equal key (equal keys go right, so duplicates stay, in the
  // order they were inserted). The key's buffer moves into the node and the source is left
  // without buffer. False when memory ran out (value is then freed, the key left as it was).
  bool InsertPair(LStringLongTemplate<char>& key, LStringLongTemplate<char>* value);

  // The node with an equal key (the first met on the path from the root), else null.
  Node* Find(const char* key) const;
  // The value text of the key (empty text for a value without buffer), or def when the key is
  // absent or has no value.
  const char* GetString(const char* key, const char* def) const;
  bool Contains(const char* key) const { return Find(key) != nullptr; }

  // In-order walk: First, then Next until null (ascending keys).
  Node* First() const;
  static Node* Next(const Node* node);
  // Walk in the order the keys were first inserted (an XML element's attributes as written):
  // FirstInserted, then NextInserted until null.
  Node* FirstInserted() const { return firstInserted; }
  static Node* NextInserted(const Node* node) { return node ? node->nextInserted : nullptr; }

  uint64_t Count() const;
  bool IsEmpty() const { return root == nullptr; }
  void Clear();

  // The tree steps, on a root slot.
  static void InsertNode(Node*& root, Node* node);
  // InsertNode, and the node becomes the last in insertion order.
  void Append(Node* node);
  static void InsertFixup(Node*& root, Node* node);
  static void RotateLeft(Node*& root, Node* node);
  static void RotateRight(Node*& root, Node* node);
  // Frees a subtree in post-order (children, then the value, the key and the node). The
  // insertion order is left to the caller (Clear resets it).
  static void FreeSubtree(Node* node);

  Node* root = nullptr;
  Node* firstInserted = nullptr;
  Node* lastInserted = nullptr;
};
