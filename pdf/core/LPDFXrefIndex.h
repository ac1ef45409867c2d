// Where each indirect object of a file lives: a byte offset, or an object stream and an index in
// it. Blocks of up to 100 consecutive object numbers, one bucket per number; the first entry
// recorded for a number and generation stays.
//
// Sections are read newest first, so an object number that a newer section lists as free is
// deleted: the entries older sections give it are not taken, and a reference to it is null.
#pragma once

#include <cstdint>

#include "pdf/core/LPDFKeyMap.h"

struct LPDFXrefIndexEntry {
  enum : int { kUncompressed = 0, kCompressed = 1 };

  LPDFXrefIndexEntry* next = nullptr;
  uint64_t offset = 0;  // relative to the file's header offset; 0 when compressed
  int32_t objectNumber = 0;
  int32_t generation = 0;
  int32_t streamIndex = 0;
  int32_t streamNumber = 0;
  int32_t type = kUncompressed;

  uint64_t GetOffset() const { return offset; }
};

struct LPDFXrefIndexBlock {
  static constexpr uint32_t kBucketCount = 100;
  struct Node {
    Node* next;
    int32_t generation;
    LPDFXrefIndexEntry* entry;
  };

  LPDFXrefIndexBlock* next = nullptr;
  LPDFXrefIndexBlock* nextOpen = nullptr;  // next block, in list order, that is not full
  uint32_t first = 0;
  uint32_t highest = 0;
  Node* buckets[kBucketCount] = {};
  uint64_t capacity = kBucketCount;
  uint64_t count = 0;
  LPDFXrefIndexEntry* duplicates = nullptr;
};

class LPDFXrefIndex {
 public:
  LPDFXrefIndex() = default;
  LPDFXrefIndex(const LPDFXrefIndex&) = delete;
  LPDFXrefIndex& operator=(const LPDFXrefIndex&) = delete;
  ~LPDFXrefIndex() { Clear(); }

  // Takes ownership of an entry made with new; false (entry freed) only when memory ran out.
  bool Insert(LPDFXrefIndexEntry* entry);
  // Convenience forms that make the entry.
  bool InsertUncompressed(int32_t number, int32_t generation, uint64_t offset);
  bool InsertCompressed(int32_t number, int32_t streamNumber, int32_t streamIndex);
  // A free entry: the number is deleted unless a newer section already gave it an entry.
  bool InsertFree(int32_t number);
  const LPDFXrefIndexEntry* Find(int32_t number, int32_t generation) const;
  // True when the newest section that mentions the number lists it as free.
  bool IsFree(int32_t number) const { return freed.Find(static_cast<uint32_t>(number)); }
  static uint32_t GetHighest(const LPDFXrefIndexBlock* block) { return block->highest; }
  // The largest object number held; 0 when empty.
  int32_t GetMaxObjectNumber() const;
  uint64_t GetEntryCount() const;
  void Clear();
  // Exchanges the whole contents with other.
  void Swap(LPDFXrefIndex& other);

  LPDFXrefIndexBlock* blocks = nullptr;

 private:
  // The last block, so appending a new block does not walk the list; and the blocks that still
  // take entries, in list order, so a large table does not walk all the full ones per entry.
  LPDFXrefIndexBlock* tail = nullptr;
  // Object numbers deleted by a free entry of a newer section than any entry in use for them.
  LPDFKeyMap freed;
  // The chain of the bucket that answers for n (null when no block covers it).
  const LPDFXrefIndexBlock::Node* FindBucket(uint32_t n) const;
  LPDFXrefIndexBlock* openBlocks = nullptr;
  // While no two blocks can cover the same number (the usual case: one block per hundred
  // consecutive numbers), at most one block answers a Find, and the blocks sorted by first
  // number find it by bisection instead of a walk.
  LPDFXrefIndexBlock** sorted = nullptr;
  uint64_t sortedCount = 0;
  uint64_t sortedCapacity = 0;
  bool disjoint = true;
  void AddSorted(LPDFXrefIndexBlock* block);
};
