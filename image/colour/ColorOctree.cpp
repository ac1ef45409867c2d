#include "image/colour/ColorOctree.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/threads/LMemory.h"

namespace {

static_assert(sizeof(ColorOctreeNode) == 128);

constexpr uint32_t kRootOrder = 15u << 24;
constexpr uint32_t kColourBits = 0xFFFFFF;

// Bit k of a byte moved to bit 3k.
struct SpreadTable {
  uint32_t bits[256] = {};
  constexpr SpreadTable() {
    for (int v = 0; v < 256; ++v) {
      for (int k = 0; k < 8; ++k) bits[v] |= static_cast<uint32_t>(v >> k & 1) << (3 * k);
    }
  }
};
constexpr SpreadTable kSpread;

// The child indices along a colour's path: level 0 in bits 21..23 down to level 7 in bits 0..2.
inline uint32_t Route(uint32_t colour) {
  return kSpread.bits[colour >> 16 & 0xFF] << 2 | kSpread.bits[colour >> 8 & 0xFF] << 1 |
         kSpread.bits[colour & 0xFF];
}
inline int SlotAt(uint32_t route, int depth) { return route >> (21 - 3 * depth) & 7; }

// x / n = x * kReciprocal[n] >> 16, exactly for sums of up to eight bytes.
constexpr uint32_t kReciprocal[9] = {0, 65536, 32768, 21846, 16384, 13108, 10923, 9363, 8192};

// A candidate as one number: its weight, then its order (deeper first, then depth first), then
// the leaves its merge removes (slots in use - 1) and its index. Orders are unique, so the last
// two never decide a comparison.
using MergeKey = unsigned __int128;
inline uint32_t KeyNode(MergeKey key) { return static_cast<uint32_t>(key) & 0x1FFFFFFF; }
inline uint32_t KeyRemoves(MergeKey key) { return static_cast<uint32_t>(key) >> 29; }
inline uint32_t KeyDepthRank(MergeKey key) { return static_cast<uint32_t>(key >> 56) & 15; }

// Reorders keys so that keys[0, end) are the shortest run of the ascending order whose merges
// remove at least `excess` leaves (all keys when they cannot), and returns end. Only which
// subtrees merge decides the result, not in what order: a merge removes as many leaves as its
// node has slots in use, less one, whatever merged before it. scratch holds as many keys.
uint32_t SelectMerges(MergeKey* keys, MergeKey* scratch, uint32_t count, uint64_t excess) {
  uint32_t lo = 0, hi = count;  // keys[0, lo) merge; the end lies in [lo, hi)
  while (lo < hi) {
    // The median of three as the pivot, moved to the end of the range.
    const uint32_t mid = lo + (hi - lo) / 2, last = hi - 1;
    if (keys[mid] < keys[lo]) std::swap(keys[mid], keys[lo]);
    if (keys[last] < keys[mid]) std::swap(keys[last], keys[mid]);
    if (keys[mid] < keys[lo]) std::swap(keys[mid], keys[lo]);
    std::swap(keys[mid], keys[last]);
    const MergeKey pivot = keys[last];
    // Lower keys fill scratch from lo up, the others from last down. Writing both places each
    // time keeps the loop free of branches; a stray write is overwritten before the end.
    uint32_t low = lo, high = last;
    uint64_t removes = 0;
    for (uint32_t i = lo; i < last; ++i) {
      const MergeKey key = keys[i];
      const uint32_t lower = key < pivot;
      scratch[low] = key;
      scratch[high - 1] = key;
      removes += KeyRemoves(key) & (0u - lower);
      low += lower;
      high -= 1 - lower;
    }
    memcpy(keys + lo, scratch + lo, sizeof(MergeKey) * (low - lo));
    memcpy(keys + low + 1, scratch + low, sizeof(MergeKey) * (last - low));
    keys[low] = pivot;
    if (removes >= excess) {
      hi = low;
      continue;
    }
    excess -= removes;
    if (KeyRemoves(pivot) >= excess) return low + 1;
    excess -= KeyRemoves(pivot);
    lo = low + 1;
  }
  return lo;
}

}  // namespace

ColorOctree::~ColorOctree() {
  delete[] nodes;
  delete[] candidates;
  delete[] mergeKeys;
  delete[] mergeScratch;
  delete[] mergeNodes;
}

bool ColorOctree::Reserve(uint32_t count) {
  if (freeCount + (nodeCapacity - nodesUsed) >= count) return true;
  // Node indices share a merge key's low word with three more bits.
  if (nodeCapacity >= (1u << 28)) return false;
  const uint32_t capacity = nodeCapacity ? nodeCapacity * 2 : 256;
  ColorOctreeNode* grownNodes = NewArrayChecked<ColorOctreeNode>(capacity);
  uint32_t* grownCandidates = NewArrayChecked<uint32_t>(capacity);
  if (!grownNodes || !grownCandidates) {
    delete[] grownNodes;
    delete[] grownCandidates;
    return false;
  }
  if (nodes) {
    memcpy(static_cast<void*>(grownNodes), nodes, sizeof(ColorOctreeNode) * nodesUsed);
    memcpy(grownCandidates, candidates, sizeof(uint32_t) * candidateCount);
  } else {
    memset(static_cast<void*>(grownNodes), 0, sizeof(ColorOctreeNode));
    grownNodes[0].order = kRootOrder;
    nodesUsed = 1;
  }
  delete[] nodes;
  delete[] candidates;
  nodes = grownNodes;
  candidates = grownCandidates;
  nodeCapacity = capacity;
  return true;
}

uint32_t ColorOctree::MoveLeafDown(uint32_t parentIndex, int depth, int slot) {
  uint32_t index;
  if (freeNodes) {
    index = freeNodes;
    freeNodes = nodes[index].link;
    --freeCount;
  } else {
    index = nodesUsed++;
  }
  ColorOctreeNode& parent = nodes[parentIndex];
  ColorOctreeNode& node = nodes[index];
  memset(node.child, 0, sizeof node.child);
  memset(node.pixelCount, 0, sizeof node.pixelCount);
  const uint32_t leaf = parent.child[slot];
  const int below = SlotAt(Route(leaf & kColourBits), depth + 1);
  node.child[below] = leaf;
  node.pixelCount[below] = parent.pixelCount[slot];
  node.childCount = 1;
  node.weight = 0;
  node.parent = parentIndex;
  node.slotInParent = static_cast<uint8_t>(slot);
  node.order = (parent.order & 0xFFFFFF) | static_cast<uint32_t>(slot) << (21 - 3 * depth) |
               static_cast<uint32_t>(15 - (depth + 1)) << 24;
  node.link = candidateCount;
  candidates[candidateCount++] = index;
  parent.pixelCount[slot] = 0;
  parent.child[slot] = index;
  return index;
}

int ColorOctree::Insert(uint32_t colour, uint64_t pixels) {
  // The slots of a node of depth 7 fix all 24 bits, so at most seven leaves move down.
  if (freeCount + (nodeCapacity - nodesUsed) < 7 && !Reserve(7)) return kFailed;
  const uint32_t leaf = colour | ColorOctreeNode::kLeaf;
  const uint32_t route = Route(colour);
  // Levels where the colour's bits agree with the last one's lead through the same nodes.
  const uint32_t differ = colour ^ lastColour;
  const int shared = std::countl_zero(static_cast<uint8_t>(differ | differ >> 8 | differ >> 16));
  int depth = std::min(shared, pathDepth);
  lastColour = colour;
  uint32_t index = path[depth];
  for (; depth < 8; ++depth) {
    path[depth] = index;
    pathDepth = depth;
    ColorOctreeNode& node = nodes[index];
    const int slot = SlotAt(route, depth);
    const uint32_t child = node.child[slot];
    if (child == leaf) {
      node.pixelCount[slot] += pixels;
      return kAdded;
    }
    if (child & ColorOctreeNode::kLeaf) {
      // A leaf of another colour moves one level down to make room (the slots of a node of
      // depth 7 fix all 24 bits: there it cannot differ).
      if (depth == 7) break;
      index = MoveLeafDown(index, depth, slot);
      continue;
    }
    if (child == 0) {
      node.pixelCount[slot] = pixels;
      node.child[slot] = leaf;
      ++node.childCount;
      return kNewLeaf;
    }
    index = child;
  }
  return kFailed;  // not reached: a leaf's colour always follows its path
}

bool ColorOctree::Add(uint32_t colour, uint64_t repeat) {
  while (repeat > 0) {
    // A pixel that would start a merge goes in alone: the merge sees the tree as it was then.
    const bool mergeOnNewLeaf = leafCount >= 256 && leafCount - 256 >= maxColors;
    const uint64_t pixels = mergeOnNewLeaf ? 1 : repeat;
    const int added = Insert(colour, pixels);
    if (added == kFailed) return false;
    repeat -= pixels;
    if (added == kNewLeaf && ++leafCount > 256 && leafCount - 256 > maxColors) {
      // The merge may have moved this colour into an averaged leaf: the rest goes in anew.
      if (!Reduce()) return false;
      continue;
    }
    // The colour has its own leaf now, until the next merge.
    return repeat == 0 || Insert(colour, repeat) != kFailed;
  }
  return true;
}

bool ColorOctree::AddColor(OctreeColorKey colour, uint64_t repeat) {
  return Add(colour.c0 | uint32_t{colour.c1} << 8 | uint32_t{colour.c2} << 16, repeat);
}

bool ColorOctree::AddRow(const uint32_t* words, int count) {
  for (int x = 0; x < count;) {
    // A run of one colour goes in at once.
    const uint32_t colour = words[x] & kColourBits;
    int end = x + 1;
    while (end < count && (words[end] & kColourBits) == colour) ++end;
    if (!Add(colour, static_cast<uint64_t>(end - x))) return false;
    x = end;
  }
  return true;
}

// Merges run deepest first, so every subtree below a node has merged before the node does: its
// slots hold leaves or nothing by then.
void ColorOctree::Collapse(uint32_t index) {
  ColorOctreeNode& node = nodes[index];
  uint32_t sum[3] = {};
  uint64_t pixels = 0;
  for (int i = 0; i < 8; ++i) {
    const uint32_t colour = node.child[i];
    pixels += node.pixelCount[i];
    sum[0] += colour & 0xFF;
    sum[1] += colour >> 8 & 0xFF;
    sum[2] += colour >> 16 & 0xFF;
  }
  // The mean is unweighted: a leaf of one pixel counts as much as a leaf of a million.
  const uint32_t n = node.childCount, reciprocal = kReciprocal[n];
  ColorOctreeNode& parent = nodes[node.parent];
  parent.pixelCount[node.slotInParent] = pixels;
  parent.child[node.slotInParent] = ColorOctreeNode::kLeaf | (sum[0] * reciprocal >> 16) |
                                    (sum[1] * reciprocal >> 16) << 8 |
                                    (sum[2] * reciprocal >> 16) << 16;
  const uint32_t last = candidates[--candidateCount];
  candidates[node.link] = last;
  nodes[last].link = node.link;
  node.link = freeNodes;
  freeNodes = index;
  ++freeCount;
  leafCount = leafCount - n + 1;
}

// The candidates merge lightest first, among equal weights deeper first, then in depth-first
// order, until at most maxColors leaves remain. A subtree never weighs more than its ancestor,
// so all candidates below a merging node merge too.
bool ColorOctree::Reduce() {
  if (leafCount <= maxColors) return true;
  const uint32_t count = candidateCount;
  if (mergeCapacity < count) {
    MergeKey* keys = NewArrayChecked<MergeKey>(nodeCapacity);
    MergeKey* scratch = NewArrayChecked<MergeKey>(nodeCapacity);
    uint32_t* byDepth = NewArrayChecked<uint32_t>(nodeCapacity);
    if (!keys || !scratch || !byDepth) {
      delete[] keys;
      delete[] scratch;
      delete[] byDepth;
      return false;
    }
    delete[] mergeKeys;
    delete[] mergeScratch;
    delete[] mergeNodes;
    mergeKeys = keys;
    mergeScratch = scratch;
    mergeNodes = byDepth;
    mergeCapacity = nodeCapacity;
  }
  // The candidates deepest first (counted by order >> 24 = 15 - depth), so that each weighs
  // its leaves, adds what its inner children passed up, and passes the sum to its parent.
  uint32_t first[17] = {};
  for (uint32_t i = 0; i < count; ++i) ++first[(nodes[candidates[i]].order >> 24) + 1];
  for (int d = 1; d < 17; ++d) first[d] += first[d - 1];
  for (uint32_t i = 0; i < count; ++i) {
    mergeNodes[first[nodes[candidates[i]].order >> 24]++] = candidates[i];
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t index = mergeNodes[i];
    ColorOctreeNode& node = nodes[index];
    uint64_t weight = node.weight;
    for (const uint64_t pixels : node.pixelCount) weight += pixels;
    node.weight = 0;
    nodes[node.parent].weight += weight;
    mergeKeys[i] = static_cast<MergeKey>(weight) << 64 | static_cast<uint64_t>(node.order) << 32 |
                   static_cast<uint32_t>(node.childCount - 1) << 29 | index;
  }
  nodes[0].weight = 0;
  const uint32_t merging = SelectMerges(mergeKeys, mergeScratch, count, leafCount - maxColors);
  // The merging ones deepest first too.
  memset(first, 0, sizeof first);
  for (uint32_t i = 0; i < merging; ++i) ++first[KeyDepthRank(mergeKeys[i]) + 1];
  for (int d = 1; d < 17; ++d) first[d] += first[d - 1];
  for (uint32_t i = 0; i < merging; ++i) {
    mergeNodes[first[KeyDepthRank(mergeKeys[i])]++] = KeyNode(mergeKeys[i]);
  }
  for (uint32_t i = 0; i < merging; ++i) Collapse(mergeNodes[i]);
  pathDepth = 0;
  return true;
}

uint64_t ColorOctree::CountLeaves(uint32_t index) const {
  uint64_t n = 0;
  for (const uint32_t child : nodes[index].child) {
    if (child & ColorOctreeNode::kLeaf) {
      ++n;
    } else if (child) {
      n += CountLeaves(child);
    }
  }
  return n;
}

uint8_t* ColorOctree::WriteLeaves(uint32_t index, uint8_t* out) const {
  for (const uint32_t child : nodes[index].child) {
    if (child & ColorOctreeNode::kLeaf) {
      out[0] = static_cast<uint8_t>(child);
      out[1] = static_cast<uint8_t>(child >> 8);
      out[2] = static_cast<uint8_t>(child >> 16);
      out += 3;
    } else if (child) {
      out = WriteLeaves(child, out);
    }
  }
  return out;
}

bool ColorOctree::BuildPalette(ColorPalette& palette, const TransparentColourSums& transparent) {
  if (!Reduce()) return false;
  const uint64_t leaves = nodes ? CountLeaves(0) : 0;
  uint8_t* entries = NewPaletteEntries(leaves);
  if (!entries) return false;
  if (nodes) WriteLeaves(0, entries);
  AdoptPaletteEntries(palette, entries, leaves, transparent);
  return true;
}
