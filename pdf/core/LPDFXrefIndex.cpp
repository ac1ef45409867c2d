/*
 * Keeps the cross-reference entries of a PDF in blocks of buckets and finds the one for an object
 * number and generation. The convenience inserts build an entry and hand it to Insert, which drops
 * numbers found in freed, picks or appends a block and files the entry there. Lookups go through
 * FindBucket, which bisects sorted while disjoint holds and walks blocks otherwise. Sections must
 * be fed newest first, because between an entry and a free mark for the same number the earlier
 * arrival wins.
 */
#include "pdf/core/LPDFXrefIndex.h"

#include <new>
#include <utility>

// An entry hangs either in a bucket node or on its block's duplicates list, so it is deleted once.
// sorted only points at the same blocks, so just the array is freed.
void LPDFXrefIndex::Clear() {
  while (blocks) {
    LPDFXrefIndexBlock* block = blocks;
    blocks = block->next;
    for (LPDFXrefIndexBlock::Node*& head : block->buckets) {
      while (head) {
        LPDFXrefIndexBlock::Node* node = head;
        head = node->next;
        delete node->entry;
        delete node;
      }
    }
    while (block->duplicates) {
      LPDFXrefIndexEntry* e = block->duplicates;
      block->duplicates = e->next;
      delete e;
    }
    delete block;
  }
  tail = nullptr;
  openBlocks = nullptr;
  freed.Clear();
  delete[] sorted;
  sorted = nullptr;
  sortedCount = sortedCapacity = 0;
  disjoint = true;
}

// A block reserves first to first + 99 whatever it holds so far. Blocks at 0 and 100 fit together,
// since 0 + 100 > 100 is false; one at 249 beside one at 250 does not, as 249 + 100 > 250, and
// disjoint turns false until Clear or Swap.
void LPDFXrefIndex::AddSorted(LPDFXrefIndexBlock* block) {
  if (!disjoint) return;
  if (sortedCount == sortedCapacity) {
    const uint64_t grown = sortedCapacity ? sortedCapacity * 2 : 16;
    LPDFXrefIndexBlock** fresh = new (std::nothrow) LPDFXrefIndexBlock*[grown];
    if (!fresh) {
      disjoint = false;  // the walk still answers
      return;
    }
    for (uint64_t i = 0; i < sortedCount; ++i) fresh[i] = sorted[i];
    delete[] sorted;
    sorted = fresh;
    sortedCapacity = grown;
  }
  uint64_t at = sortedCount;
  while (at > 0 && sorted[at - 1]->first > block->first) --at;
  const uint64_t span = LPDFXrefIndexBlock::kBucketCount;
  if ((at > 0 && uint64_t{sorted[at - 1]->first} + span > block->first) ||
      (at < sortedCount && uint64_t{block->first} + span > sorted[at]->first)) {
    disjoint = false;
    return;
  }
  for (uint64_t i = sortedCount; i > at; --i) sorted[i] = sorted[i - 1];
  sorted[at] = block;
  ++sortedCount;
}

bool LPDFXrefIndex::Insert(LPDFXrefIndexEntry* entry) {
  if (!entry) return false;
  const uint32_t n = static_cast<uint32_t>(entry->objectNumber);
  // A newer section deleted the number: this older entry names what is gone.
  if (freed.Count() && freed.Find(n)) {
    delete entry;
    return true;
  }

  // The first block in list order that covers n and still has room. Full blocks never take an
  // entry again, so only the open ones need a look.
  LPDFXrefIndexBlock* block = nullptr;
  LPDFXrefIndexBlock** openSlot = &openBlocks;
  for (LPDFXrefIndexBlock* b = openBlocks; b; openSlot = &b->nextOpen, b = b->nextOpen) {
    // The b->first <= n test has to come first, as the unsigned difference would wrap for a
    // smaller n.
    if (b->count == 0 || (b->first <= n && n - b->first < LPDFXrefIndexBlock::kBucketCount)) {
      block = b;
      break;
    }
  }
  if (!block) {
    block = new (std::nothrow) LPDFXrefIndexBlock;
    if (!block) {
      delete entry;
      return false;
    }
    if (tail)
      tail->next = block;
    else
      blocks = block;
    tail = block;
    // New blocks come last in list order, so they go last among the open ones too.
    *openSlot = block;
  }
  if (block->count == 0) {
    // A block starts at the first number put in it, not at a multiple of 100; AddSorted reads
    // first, so it is set before the call.
    block->first = n;
    AddSorted(block);
  }
  const uint32_t bucket = n - block->first;
  for (LPDFXrefIndexBlock::Node* node = block->buckets[bucket]; node; node = node->next) {
    if (node->generation == entry->generation) {
      // Parked only so that Clear can free it: Find does not look here and count leaves it out.
      entry->next = block->duplicates;
      block->duplicates = entry;
      return true;
    }
  }
  LPDFXrefIndexBlock::Node* node = new (std::nothrow) LPDFXrefIndexBlock::Node;
  if (!node) {
    delete entry;
    return false;
  }
  node->generation = entry->generation;
  node->entry = entry;
  node->next = block->buckets[bucket];
  block->buckets[bucket] = node;
  if (block->count == 0 || n > block->highest) block->highest = n;
  // count is of nodes, not of used buckets: two generations of one number add two, so a block can
  // fill while some buckets are still empty.
  if (++block->count >= block->capacity) {
    // Full: off the open list (openSlot points at the link that leads to this block when the
    // walk found it; a new block was linked through it as well).
    for (LPDFXrefIndexBlock** slot = &openBlocks; *slot; slot = &(*slot)->nextOpen) {
      if (*slot == block) {
        *slot = block->nextOpen;
        break;
      }
    }
  }
  return true;
}

bool LPDFXrefIndex::InsertUncompressed(int32_t number, int32_t generation, uint64_t offset) {
  LPDFXrefIndexEntry* e = new (std::nothrow) LPDFXrefIndexEntry;
  if (!e) return false;
  e->objectNumber = number;
  e->generation = generation;
  e->offset = offset;
  e->type = LPDFXrefIndexEntry::kUncompressed;
  // Insert frees e itself when it fails, so nothing is left to release here.
  return Insert(e);
}

bool LPDFXrefIndex::InsertCompressed(int32_t number, int32_t streamNumber, int32_t streamIndex) {
  LPDFXrefIndexEntry* e = new (std::nothrow) LPDFXrefIndexEntry;
  if (!e) return false;
  e->objectNumber = number;
  e->generation = 0;
  e->streamNumber = streamNumber;
  e->streamIndex = streamIndex;
  e->type = LPDFXrefIndexEntry::kCompressed;
  return Insert(e);
}

bool LPDFXrefIndex::InsertFree(int32_t number) {
  const uint32_t n = static_cast<uint32_t>(number);
  // An entry already held, of whatever generation, came from a newer section and outranks this
  // free mark. Numbers of zero or less are ignored and reported as success.
  if (number <= 0 || FindBucket(n)) return true;
  return freed.Insert(n) >= 0;
}

const LPDFXrefIndexBlock::Node* LPDFXrefIndex::FindBucket(uint32_t n) const {
  if (disjoint) {
    uint64_t lo = 0, hi = sortedCount;  // the last block whose first number is <= n
    while (lo < hi) {
      const uint64_t mid = (lo + hi) / 2;
      if (sorted[mid]->first <= n)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == 0) return nullptr;
    const LPDFXrefIndexBlock* b = sorted[lo - 1];
    // This also keeps the index below within the buckets: in a block from 250 with highest 260,
    // asking for 300 stops here.
    if (b->count == 0 || b->highest < n) return nullptr;
    return b->buckets[n - b->first];
  }
  for (const LPDFXrefIndexBlock* b = blocks; b; b = b->next) {
    if (b->count == 0 || b->first > n || b->highest < n) continue;
    return b->buckets[n - b->first];
  }
  return nullptr;
}

const LPDFXrefIndexEntry* LPDFXrefIndex::Find(int32_t number, int32_t generation) const {
  for (const LPDFXrefIndexBlock::Node* node = FindBucket(static_cast<uint32_t>(number)); node;
       node = node->next) {
    if (node->generation == generation) return node->entry;
  }
  return nullptr;
}

int32_t LPDFXrefIndex::GetMaxObjectNumber() const {
  uint32_t highest = 0;
  for (const LPDFXrefIndexBlock* b = blocks; b; b = b->next) {
    // Numbers known only as free are in no block, so they do not raise the result.
    if (b->count && b->highest > highest) highest = b->highest;
  }
  return static_cast<int32_t>(highest);
}

uint64_t LPDFXrefIndex::GetEntryCount() const {
  uint64_t n = 0;
  for (const LPDFXrefIndexBlock* b = blocks; b; b = b->next) n += b->count;
  return n;
}

void LPDFXrefIndex::Swap(LPDFXrefIndex& other) {
  std::swap(blocks, other.blocks);
  std::swap(tail, other.tail);
  std::swap(openBlocks, other.openBlocks);
  std::swap(sorted, other.sorted);
  std::swap(sortedCount, other.sortedCount);
  std::swap(sortedCapacity, other.sortedCapacity);
  std::swap(disjoint, other.disjoint);
  freed.Swap(other.freed);
}
