// The colour tree of palette generation: each level splits on one bit of red, green and blue,
// and whenever the tree holds too many leaves its lightest subtrees merge into single leaves.
#pragma once

#include <cstdint>

#include "image/colour/ColorPalette.h"

// c0 blue, c1 green, c2 red.
struct OctreeColorKey {
  // With b = 7 - level: 4 x bit b of red + 2 x bit b of green + bit b of blue.
  int ChildIndex(int level) const {
    const int b = 7 - level;
    return (c2 >> b & 1) << 2 | (c1 >> b & 1) << 1 | (c0 >> b & 1);
  }
  bool operator==(const OctreeColorKey& other) const = default;

  uint8_t c0 = 0;
  uint8_t c1 = 0;
  uint8_t c2 = 0;
};

// A node with a pixel count above 0 is a leaf and its colour is meaningful; an inner node has 0.
struct ColorOctreeNode {
  bool HasChildren() const { return childCount > 0; }

  ColorOctreeNode* next = nullptr;  // chains free nodes
  OctreeColorKey color;
  uint8_t childCount = 0;
  uint64_t pixelCount = 0;
  ColorOctreeNode* children[8] = {};
};

// A subtree that may merge: lighter subtrees merge first, and among equal weights the deeper
// one, so every candidate below a node comes before the node itself.
struct ReductionCandidate {
  // Ascending: weight (pixels below the node), then depth (1 for the root's children)
  // descending, then the depth-first position, so equal candidates keep their visiting order.
  static unsigned __int128 MakeOrder(uint64_t weight, uint64_t depth, uint64_t position) {
    return static_cast<unsigned __int128>(weight) << 64 | (15 - depth) << 60 | position;
  }

  ColorOctreeNode* node;
  unsigned __int128 mergeOrder;
};

class ColorOctree {
 public:
  explicit ColorOctree(uint64_t maxColors) : maxColors(maxColors) {}
  ColorOctree(const ColorOctree&) = delete;
  ColorOctree& operator=(const ColorOctree&) = delete;
  ~ColorOctree();

  // Adds repeat pixels of one colour (the same as adding them one by one). False when memory
  // for a node is refused; the tree stays usable.
  bool AddColor(OctreeColorKey colour, uint64_t repeat = 1);
  // Merges the lightest subtrees until at most maxColors leaves remain (the root never merges,
  // so up to eight can stay). False when memory for the candidate list is refused.
  bool Reduce();
  // Reduce, then the leaves' colours in depth-first order (children 0..7) into the palette,
  // with the transparent entry after them when transparent pixels were counted. False, with
  // the palette unchanged, when the memory is refused.
  bool BuildPalette(ColorPalette& palette, const TransparentColourSums& transparent);

  uint64_t GetLeafCount() const { return leafCount; }

  ColorOctreeNode root;
  uint64_t maxColors;
  uint64_t leafCount = 0;

 private:
  struct NodeBlock;

  ColorOctreeNode* CreateNode();
  void DestroyNode(ColorOctreeNode* node);  // with every node below it
  // Inserts one pixel; the leaf that holds the colour afterwards, or null when memory ran out.
  ColorOctreeNode* Insert(OctreeColorKey colour, bool* newLeaf);
  uint64_t Collapse(ColorOctreeNode* node);
  uint64_t CollectCandidates(ColorOctreeNode* node, uint64_t depth);
  static uint64_t CountLeaves(const ColorOctreeNode* node);
  static uint8_t* WriteLeaves(const ColorOctreeNode* node, uint8_t* out);

  // Nodes come from blocks owned by the tree and return to a free list.
  NodeBlock* blocks = nullptr;
  uint64_t blockCount = 0;
  ColorOctreeNode* freeNodes = nullptr;
  // Reused by every reduction.
  ReductionCandidate* candidates = nullptr;
  uint64_t candidateCount = 0;
  uint64_t candidateCapacity = 0;
};
