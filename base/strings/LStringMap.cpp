/*
 * Stores text pairs in nodes that belong to two structures at once: a red-black tree for lookup
 * and sorted walks, and a singly linked list that remembers insertion order. Append is where a
 * node enters both, and Set and InsertPair end there once a new node is filled. The tree owns the
 * nodes, so freeing goes through it and the list ends are reset afterwards. Nodes hold no pointer
 * to their map, which lets assignment hand over a whole tree by moving three pointers.
 */
#include "base/strings/LStringMap.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t kRed = 1;
constexpr int32_t kBlack = 0;

// A missing child counts as black, so InsertFixup can ask about an uncle that does not exist.
bool IsRed(const LStringMapNode* node) { return node && node->colour == kRed; }

}  // namespace

// A pair that finds no memory is left out and the copy goes on with the next, so the copy can hold
// fewer pairs than its source.
LStringMap::LStringMap(const LStringMap& other) {
  // Inserted in the source's insertion order: duplicates (query strings) are copied too, in
  // their order.
  for (const Node* node = other.FirstInserted(); node; node = NextInserted(node)) {
    Node* copy = new (std::nothrow) Node;
    if (!copy || !copy->key.CopyFrom(node->key)) {
      delete copy;
      continue;
    }
    if (node->value) {
      copy->value = new (std::nothrow) LStringLongTemplate<char>(*node->value);
      if (!copy->value) {
        delete copy;
        continue;
      }
    }
    Append(copy);
  }
}

LStringMap& LStringMap::operator=(const LStringMap& other) {
  if (this == &other) return *this;
  // The copy is complete before the old nodes are freed. Its pointers must be nulled after the
  // handover, or its destructor would free the nodes this map has just taken.
  LStringMap copy(other);
  Clear();
  root = copy.root;
  firstInserted = copy.firstInserted;
  lastInserted = copy.lastInserted;
  copy.root = copy.firstInserted = copy.lastInserted = nullptr;
  return *this;
}

LStringMap& LStringMap::operator=(LStringMap&& other) noexcept {
  // Without this test a self-move would free the nodes it is about to take over.
  if (this != &other) {
    Clear();
    root = other.root;
    firstInserted = other.firstInserted;
    lastInserted = other.lastInserted;
    other.root = other.firstInserted = other.lastInserted = nullptr;
  }
  return *this;
}

LStringMap::~LStringMap() { Clear(); }

void LStringMap::Clear() {
  FreeSubtree(root);
  root = firstInserted = lastInserted = nullptr;
}

void LStringMap::FreeSubtree(Node* node) {
  // Post-order without recursion, so that a degenerate tree cannot exhaust the stack. The walk
  // ends where it entered: the nodes above a subtree stay (their link to it is cleared).
  Node* const above = node ? node->parent : nullptr;
  // Each round goes down one level or deletes a leaf and returns to its parent. For a root with
  // two children the left goes first, then the right, then the root, whose null parent ends the
  // loop.
  while (node && node != above) {
    if (node->left) {
      node = node->left;
    } else if (node->right) {
      node = node->right;
    } else {
      Node* parent = node->parent;
      // The link must be cleared before the walk returns to the parent, or it would descend into
      // the deleted node again.
      if (parent) (parent->left == node ? parent->left : parent->right) = nullptr;
      delete node->value;
      delete node;
      node = parent;
    }
  }
}

LStringMap::Node* LStringMap::Find(const char* key) const {
  if (!key) key = "";
  Node* node = root;
  while (node) {
    // A negative result means that this node's key is the smaller one, so the search goes right.
    // Among duplicates the topmost node wins, which need not be the oldest: three equal keys
    // inserted in a row leave the second at the root.
    const int order = strcmp(node->key.CStr(), key);
    if (order == 0) return node;
    node = order < 0 ? node->right : node->left;
  }
  return nullptr;
}

const char* LStringMap::GetString(const char* key, const char* def) const {
  const Node* node = Find(key);
  return node && node->value ? node->value->CStr() : def;
}

LStringMap::Node* LStringMap::First() const {
  Node* node = root;
  while (node && node->left) node = node->left;
  return node;
}

LStringMap::Node* LStringMap::Next(const Node* node) {
  if (!node) return nullptr;
  if (node->right) {
    Node* next = node->right;
    while (next->left) next = next->left;
    return next;
  }
  // Climb until we arrive from a left child.
  const Node* child = node;
  Node* parent = node->parent;
  // Arriving from a right child means that the parent was already visited. From the largest key
  // the climb runs past the root and returns null.
  while (parent && parent->right == child) {
    child = parent;
    parent = parent->parent;
  }
  return parent;
}

// Walks the whole tree, so IsEmpty is the cheaper test for emptiness.
uint64_t LStringMap::Count() const {
  uint64_t n = 0;
  for (const Node* node = First(); node; node = Next(node)) ++n;
  return n;
}

bool LStringMap::Set(const char* key, LStringLongTemplate<char>* value) {
  if (Node* node = Find(key)) {
    // Setting the pointer the node already holds must not free it. The node keeps its place in the
    // insertion order, and other nodes with the same key stay unchanged.
    if (node->value != value) delete node->value;
    node->value = value;
    return true;
  }
  Node* node = new (std::nothrow) Node;
  if (!node || !node->key.AssignCString(key)) {
    delete node;
    delete value;
    return false;
  }
  node->value = value;
  Append(node);
  return true;
}

bool LStringMap::SetText(const char* key, const char* value) {
  auto* text = new (std::nothrow) LStringLongTemplate<char>;
  if (!text || !text->AssignCString(value)) {
    delete text;
    return false;
  }
  // Set owns the text from here and frees it on failure, so it must not be deleted again.
  return Set(key, text);
}

bool LStringMap::InsertPair(LStringLongTemplate<char>& key, LStringLongTemplate<char>* value) {
  Node* node = new (std::nothrow) Node;
  if (!node) {
    delete value;
    return false;
  }
  node->key = static_cast<LStringLongTemplate<char>&&>(key);
  node->value = value;
  Append(node);
  return true;
}

void LStringMap::Append(Node* node) {
  InsertNode(root, node);
  // InsertNode resets the tree links but not this one. The node is then linked behind the last
  // one, or becomes the first when the list is empty.
  node->nextInserted = nullptr;
  (lastInserted ? lastInserted->nextInserted : firstInserted) = node;
  lastInserted = node;
}

void LStringMap::InsertNode(Node*& root, Node* node) {
  node->left = node->right = node->parent = nullptr;
  // A red node leaves the number of black nodes on each path unchanged, so the one rule it can
  // break is that a red node has no red parent.
  node->colour = kRed;
  const char* key = node->key.CStr();
  Node* parent = nullptr;
  // slot points at the link to fill, so an empty tree and a free child link are handled by the
  // same assignment.
  Node** slot = &root;
  while (*slot) {
    parent = *slot;
    // Equal keys go right, so duplicates keep their insertion order in a walk.
    slot = strcmp(parent->key.CStr(), key) <= 0 ? &parent->right : &parent->left;
  }
  node->parent = parent;
  *slot = node;
  InsertFixup(root, node);
}

void LStringMap::InsertFixup(Node*& root, Node* node) {
  while (IsRed(node->parent)) {
    Node* parent = node->parent;
    Node* grandparent = parent->parent;  // a red parent is never the root
    const bool parentIsLeft = grandparent->left == parent;
    Node* uncle = parentIsLeft ? grandparent->right : grandparent->left;
    // With a red uncle, recolouring is enough here, but the grandparent is now red and may clash
    // with its own parent, so the check repeats two levels up.
    if (IsRed(uncle)) {
      parent->colour = kBlack;
      uncle->colour = kBlack;
      grandparent->colour = kRed;
      node = grandparent;
      continue;
    }
    if (parentIsLeft) {
      // An inner grandchild is first turned into an outer one, since the rotation at the
      // grandparent mends only that shape. Inserting a, b, c needs just the second rotation: b
      // turns black, a red, and b rises above both.
      if (node == parent->right) {
        RotateLeft(root, parent);
        node = parent;
        parent = node->parent;
      }
      parent->colour = kBlack;
      grandparent->colour = kRed;
      RotateRight(root, grandparent);
    } else {
      if (node == parent->left) {
        RotateRight(root, parent);
        node = parent;
        parent = node->parent;
      }
      parent->colour = kBlack;
      grandparent->colour = kRed;
      RotateLeft(root, grandparent);
    }
  }
  // Recolouring can leave the root red. Making it black adds one to every path alike, and it
  // ensures that a red parent always has a grandparent.
  root->colour = kBlack;
  root->parent = nullptr;
}

// Needs a right child, which rises into the node's place. The child's left subtree sorts between
// the two and so becomes the node's right subtree; the order of a walk does not change.
void LStringMap::RotateLeft(Node*& root, Node* node) {
  Node* pivot = node->right;
  node->right = pivot->left;
  if (pivot->left) pivot->left->parent = node;
  pivot->parent = node->parent;
  if (!node->parent)
    root = pivot;
  else if (node->parent->left == node)
    node->parent->left = pivot;
  else
    node->parent->right = pivot;
  pivot->left = node;
  node->parent = pivot;
}

// The mirror of RotateLeft: it needs a left child, whose right subtree moves under the node.
void LStringMap::RotateRight(Node*& root, Node* node) {
  Node* pivot = node->left;
  node->left = pivot->right;
  if (pivot->right) pivot->right->parent = node;
  pivot->parent = node->parent;
  if (!node->parent)
    root = pivot;
  else if (node->parent->right == node)
    node->parent->right = pivot;
  else
    node->parent->left = pivot;
  pivot->right = node;
  node->parent = pivot;
}
