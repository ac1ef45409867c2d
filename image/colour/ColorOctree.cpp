#include "image/colour/ColorOctree.h"

#include <algorithm>
#include <new>

#include "base/threads/LMemory.h"

struct ColorOctree::NodeBlock {
  static constexpr int kNodes = 1024;
  NodeBlock* next = nullptr;
  ColorOctreeNode nodes[kNodes];
};

ColorOctree::~ColorOctree() {
  delete[] candidates;
  while (blocks) {
    NodeBlock* next = blocks->next;
    delete blocks;
    blocks = next;
  }
}

ColorOctreeNode* ColorOctree::CreateNode() {
  if (!freeNodes) {
    // A huge colour count lets the tree grow with the image: it stops at the checked limit.
    if (!IsCheckedAllocationAllowed(sizeof(NodeBlock) * (blockCount + 1))) return nullptr;
    NodeBlock* block = new (std::nothrow) NodeBlock;
    if (!block) return nullptr;
    block->next = blocks;
    blocks = block;
    ++blockCount;
    for (ColorOctreeNode& node : block->nodes) {
      node.next = freeNodes;
      freeNodes = &node;
    }
  }
  // Free nodes keep no children, so only the counts need clearing.
  ColorOctreeNode* node = freeNodes;
  freeNodes = node->next;
  node->next = nullptr;
  node->pixelCount = 0;
  return node;
}

void ColorOctree::DestroyNode(ColorOctreeNode* node) {
  if (node->childCount > 0) {
    for (ColorOctreeNode*& child : node->children) {
      if (child) DestroyNode(child);
      child = nullptr;
    }
    node->childCount = 0;
  }
  node->next = freeNodes;
  freeNodes = node;
}

ColorOctreeNode* ColorOctree::Insert(OctreeColorKey colour, bool* newLeaf) {
  *newLeaf = false;
  ColorOctreeNode* node = &root;
  for (int depth = 0;; ++depth) {
    // Eight levels fix all 24 bits: the node already has this colour.
    if (depth == 8) {
      node->color = colour;
      ++node->pixelCount;
      return node;
    }
    if (node->pixelCount > 0) {
      if (node->color == colour) {
        ++node->pixelCount;
        return node;
      }
      // A leaf of another colour moves one level down to make room.
      ColorOctreeNode* moved = CreateNode();
      if (!moved) return nullptr;
      moved->color = node->color;
      moved->pixelCount = node->pixelCount;
      ColorOctreeNode*& slot = node->children[node->color.ChildIndex(depth)];
      if (slot) {
        DestroyNode(slot);
      } else {
        ++node->childCount;
      }
      slot = moved;
      node->pixelCount = 0;
    }
    if (!node->HasChildren()) {
      node->color = colour;
      node->pixelCount = 1;
      *newLeaf = true;
      return node;
    }
    ColorOctreeNode*& child = node->children[colour.ChildIndex(depth)];
    if (!child) {
      child = CreateNode();
      if (!child) return nullptr;
      ++node->childCount;
      child->color = colour;
      child->pixelCount = 1;
      *newLeaf = true;
      return child;
    }
    node = child;
  }
}

bool ColorOctree::AddColor(OctreeColorKey colour, uint64_t repeat) {
  while (repeat > 0) {
    bool newLeaf = false;
    ColorOctreeNode* leaf = Insert(colour, &newLeaf);
    if (!leaf) return false;
    --repeat;
    if (newLeaf && ++leafCount > 256 && leafCount - 256 > maxColors) {
      // The merge may have moved this colour into an averaged leaf: add the rest one by one.
      if (!Reduce()) return false;
      continue;
    }
    // Until the next merge, more pixels of this colour only count up its leaf.
    leaf->pixelCount += repeat;
    return true;
  }
  return true;
}

uint64_t ColorOctree::CountLeaves(const ColorOctreeNode* node) {
  if (node->pixelCount > 0) return 1;
  uint64_t n = 0;
  for (const ColorOctreeNode* child : node->children) {
    if (child) n += CountLeaves(child);
  }
  return n;
}

// The node becomes a leaf of the unweighted mean colour of its (merged) children. Returns the
// leaves it replaces (1 for a leaf).
uint64_t ColorOctree::Collapse(ColorOctreeNode* node) {
  if (node->pixelCount > 0) return 1;
  uint64_t leaves = 0;
  uint32_t sum[3] = {}, n = 0;
  for (ColorOctreeNode*& child : node->children) {
    if (!child) continue;
    leaves += Collapse(child);
    node->pixelCount += child->pixelCount;
    sum[0] += child->color.c0;
    sum[1] += child->color.c1;
    sum[2] += child->color.c2;
    ++n;
    DestroyNode(child);
    child = nullptr;
  }
  node->childCount = 0;
  if (n > 0) {
    node->color = {static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n),
                   static_cast<uint8_t>(sum[2] / n)};
  }
  return leaves;
}

// Appends the inner nodes below node depth first, each before its children, and sets their
// weights. Returns the pixels below node, or UINT64_MAX when the list cannot grow.
uint64_t ColorOctree::CollectCandidates(ColorOctreeNode* node, uint64_t depth) {
  uint64_t weight = 0;
  for (ColorOctreeNode* child : node->children) {
    if (!child) continue;
    if (child->pixelCount > 0) {
      weight += child->pixelCount;
      continue;
    }
    if (candidateCount == candidateCapacity) {
      const uint64_t capacity = candidateCapacity ? candidateCapacity * 2 : 256;
      ReductionCandidate* grown = NewArrayChecked<ReductionCandidate>(capacity);
      if (!grown) return UINT64_MAX;
      std::copy(candidates, candidates + candidateCount, grown);
      delete[] candidates;
      candidates = grown;
      candidateCapacity = capacity;
    }
    const uint64_t slot = candidateCount++;
    const uint64_t below = CollectCandidates(child, depth + 1);
    if (below == UINT64_MAX) return UINT64_MAX;
    candidates[slot] = {child, ReductionCandidate::MakeOrder(below, depth + 1, slot)};
    weight += below;
  }
  return weight;
}

bool ColorOctree::Reduce() {
  if (leafCount <= maxColors) return true;
  candidateCount = 0;
  if (CollectCandidates(&root, 0) == UINT64_MAX) return false;
  std::sort(candidates, candidates + candidateCount,
            [](const ReductionCandidate& a, const ReductionCandidate& b) {
              return a.mergeOrder < b.mergeOrder;
            });
  for (uint64_t i = 0; i < candidateCount && leafCount > maxColors; ++i) {
    leafCount = leafCount - Collapse(candidates[i].node) + 1;
  }
  return true;
}

uint8_t* ColorOctree::WriteLeaves(const ColorOctreeNode* node, uint8_t* out) {
  if (node->pixelCount > 0) {
    out[0] = node->color.c0;
    out[1] = node->color.c1;
    out[2] = node->color.c2;
    return out + 3;
  }
  for (const ColorOctreeNode* child : node->children) {
    if (child) out = WriteLeaves(child, out);
  }
  return out;
}

bool ColorOctree::BuildPalette(ColorPalette& palette, const TransparentColourSums& transparent) {
  if (!Reduce()) return false;
  const uint64_t leaves = CountLeaves(&root);
  uint8_t* entries = NewPaletteEntries(leaves);
  if (!entries) return false;
  WriteLeaves(&root, entries);
  AdoptPaletteEntries(palette, entries, leaves, transparent);
  return true;
}
