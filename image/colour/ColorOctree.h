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

// An inner node. Leaves live in the child slots of their parent, so that a leaf costs no node
// of its own and a merge reads one node: a slot holds 0 for nothing, the index of an inner node
// (index 0 is the root, which is nobody's child), or kLeaf | a colour (blue | green << 8 |
// red << 16) whose pixels are in pixelCount. A descent reads the first cache line only.
struct alignas(64) ColorOctreeNode {
  static constexpr uint32_t kLeaf = 0x80000000;

  uint32_t child[8];
  uint64_t weight;  // while weighing the candidates: what the inner children passed up
  uint32_t parent;
  // Where the node sits, so that sorting on it puts deeper nodes first and, among nodes of one
  // depth, follows the depth-first order: (15 - depth) << 24, then the child indices from the
  // top, three bits per level, in bits 23..0.
  uint32_t order;
  uint32_t link;  // a free node: the next free one; else its place among the candidates
  uint8_t slotInParent;
  uint8_t childCount;
  uint64_t pixelCount[8];  // 0 unless the slot holds a leaf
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
  // The pixels of a row of colour words (0xAARRGGBB, alpha playing no part), left to right.
  bool AddRow(const uint32_t* words, int count);
  // Merges the lightest subtrees until at most maxColors leaves remain (the root never merges,
  // so up to eight can stay). False when memory for the candidate list is refused.
  bool Reduce();
  // Reduce, then the leaves' colours in depth-first order (children 0..7) into the palette,
  // with the transparent entry after them when transparent pixels were counted. False, with
  // the palette unchanged, when the memory is refused.
  bool BuildPalette(ColorPalette& palette, const TransparentColourSums& transparent);

  uint64_t GetLeafCount() const { return leafCount; }

  uint64_t maxColors;
  uint64_t leafCount = 0;

 private:
  enum { kFailed, kAdded, kNewLeaf };

  // Room for count more nodes, so that one insertion cannot fail halfway.
  bool Reserve(uint32_t count);
  // Pixels of one colour (blue | green << 8 | red << 16): kNewLeaf when they made a leaf,
  // kFailed when memory ran out (the tree is unchanged then).
  int Insert(uint32_t colour, uint64_t pixels);
  bool Add(uint32_t colour, uint64_t repeat);
  // Turns the leaf in a slot of parent (at depth) into a node that holds it one level down.
  uint32_t MoveLeafDown(uint32_t parent, int depth, int slot);
  void Collapse(uint32_t index);
  uint64_t CountLeaves(uint32_t index) const;
  uint8_t* WriteLeaves(uint32_t index, uint8_t* out) const;

  ColorOctreeNode* nodes = nullptr;  // [0] is the root
  uint32_t nodeCapacity = 0;
  uint32_t nodesUsed = 0;  // nodes ever handed out; below them, freed ones wait in a list
  uint32_t freeNodes = 0;  // first free node, 0 for none
  uint32_t freeCount = 0;
  // The nodes below the root: the subtrees that may merge.
  uint32_t* candidates = nullptr;
  uint32_t candidateCount = 0;
  // Reused by every reduction: a key per candidate, room to partition them, and nodes by depth.
  unsigned __int128* mergeKeys = nullptr;
  unsigned __int128* mergeScratch = nullptr;
  uint32_t* mergeNodes = nullptr;
  uint32_t mergeCapacity = 0;
  // The nodes the last insertion passed, by depth: neighbouring pixels share the top of their
  // paths, and an insertion starts below the part it shares. Emptied by a merge.
  uint32_t path[8] = {};
  int pathDepth = 0;
  uint32_t lastColour = 0;
};
