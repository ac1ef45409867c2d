// Memory figures, the checked allocation rule, and the vectors and arrays built on it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/strings/LArray.h"
#include "base/strings/LString.h"
#include "base/strings/LVector.h"
#include "base/threads/LMemory.h"

namespace {

// Far above half of any machine's memory: the rule refuses it without trying.
constexpr uint64_t kHugeBytes = uint64_t(1) << 50;

uint64_t VirtualSize() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Lowers the soft data-size limit for one scope.
class ScopedDataLimit {
 public:
  explicit ScopedDataLimit(uint64_t limit) {
    getrlimit(RLIMIT_DATA, &saved_);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ok_ = setrlimit(RLIMIT_DATA, &lowered) == 0;
  }
  ~ScopedDataLimit() { setrlimit(RLIMIT_DATA, &saved_); }
  bool ok() const { return ok_; }

 private:
  struct rlimit saved_;
  bool ok_ = false;
};

}  // namespace

TEST(Memory, FiguresAreConsistent) {
  const uint64_t physical = GetPhysicalMemorySize();
  const uint64_t total = GetTotalVMMemory();
  const uint64_t freeMemory = GetFreeMemory();
  const uint64_t available = GetFreeAndInactiveMemory();
  ASSERT_GT(total, 0u);
  EXPECT_GT(available, 0u);
  EXPECT_LE(total, physical);
  EXPECT_LE(freeMemory, total);
  EXPECT_LE(available, total);
  EXPECT_LE(GetAvailableMemory(), total);
  EXPECT_LE(GetUsableMemory(), total);
}

TEST(Memory, DataLimitBoundsTheAvailableMemory) {
  const uint64_t headroom = 64u << 20;
  ScopedDataLimit limit(VirtualSize() + headroom);
  if (!limit.ok()) GTEST_SKIP() << "cannot lower RLIMIT_DATA here";
  const uint64_t available = GetAvailableMemory();
  EXPECT_LE(available, headroom);
  if (GetFreeAndInactiveMemory() > headroom) {
    EXPECT_GT(available, headroom / 2);  // the test itself maps little in between
  }
  EXPECT_LE(GetUsableMemory(), VirtualSize() + headroom);

  // 250,000 four-byte elements (1,000,000 bytes) are always tried; more than half the headroom
  // is refused without trying.
  uint32_t* small = NewArrayChecked32(250000);
  EXPECT_NE(small, nullptr);
  delete[] small;
  EXPECT_EQ(NewArrayChecked32(headroom / 4), nullptr);
  EXPECT_EQ(AllocatePixelMemory(headroom), nullptr);
}

TEST(Memory, CheckedRule) {
  struct Case {
    uint64_t bytes;
    uint64_t available;
    bool allowed;
  };
  const Case cases[] = {
      {1000000, 0, true},  // small requests are always tried
      {1000001, 2000001, false},
      {1000001, 2000002, true},
      {1u << 30, UINT64_MAX, true},  // an unreadable limit refuses nothing
      {UINT64_MAX, UINT64_MAX, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCheckedAllocationAllowed(c.bytes, c.available), c.allowed)
        << c.bytes << " of " << c.available;
  }
  EXPECT_EQ(CheckedByteCount(UINT64_MAX / 2, 4), UINT64_MAX);
  EXPECT_EQ(NewArrayChecked<uint64_t>(UINT64_MAX / 4), nullptr);  // overflowing size
  EXPECT_EQ(NewArrayChecked(kHugeBytes), nullptr);

  uint32_t* slot = NewArrayChecked32(8);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(ReallocArrayChecked32(slot, kHugeBytes), nullptr);
  EXPECT_EQ(slot, nullptr);
  ASSERT_NE(ReallocArrayChecked32(slot, 16), nullptr);
  delete[] slot;

  void* block = CodecMalloc(100, 64);
  EXPECT_NE(block, nullptr);
  CodecFree(block);
  FreePixelMemory(nullptr);
}

uint64_t ResidentSize() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Page-sized and larger pixel blocks, while freed ones are not kept (each test runs in a process
// of its own): every byte usable, 16-byte aligned, and the memory handed back to the system
// when freed, though small allocations made after the block still live (a heap block would
// stay under them, and the next page's block would go above it).
TEST(Memory, LargePixelBlocksGoBackWhenFreed) {
  constexpr uint64_t MiB = 1ull << 20;
  const uint64_t sizes[] = {1000, 4 * MiB - 17, 4 * MiB, 8415000, 24 * MiB + 5};
  for (const uint64_t bytes : sizes) {
    const uint64_t before = ResidentSize();
    unsigned char* block = AllocatePixelMemory(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << bytes;
    std::memset(block, 0xFF, bytes);
    std::vector<std::unique_ptr<char[]>> later;
    for (int i = 0; i < 64; ++i) later.emplace_back(new char[4096]());
    EXPECT_GE(ResidentSize(), before + bytes / 2) << bytes;
    FreePixelMemory(block);
    if (bytes >= 4 * MiB) {
      EXPECT_LT(ResidentSize(), before + bytes / 4) << bytes << " stayed";
    }
  }
}

// Each case frees a block of `kept` MiB filled with a picture's bytes, then asks for `asked` MiB.
TEST(Memory, LargeFreedPixelBlocksComeBackZeroedForRequestsThatFitThem) {
  constexpr uint64_t MiB = 1ull << 20;
  struct Case {
    uint64_t kept, asked;
    bool reused;
  };
  const Case cases[] = {
      {40, 40, true},
      {40, 32, true},   // three quarters or more of the block
      {40, 29, false},  // a smaller request leaves the block kept
      {40, 41, false},  // a larger one cannot use it
  };
  KeepFreedBlocksForReuse();
  for (const Case& c : cases) {
    unsigned char* block = AllocatePixelMemory(c.kept * MiB);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, c.kept * MiB);
    FreePixelMemory(block);
    unsigned char* again = AllocatePixelMemory(c.asked * MiB);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again == block, c.reused) << c.kept << " then " << c.asked;
    bool zero = true;
    for (uint64_t i = 0; i < c.asked * MiB && zero; i += 4093) zero = again[i] == 0;
    if (c.reused) {
      EXPECT_TRUE(zero) << "an earlier picture shows through";
      EXPECT_EQ(again[c.asked * MiB - 1], 0);
    }
    std::memset(again, 0xCD, c.asked * MiB);
    FreePixelMemory(again);
  }
  // Several kept at once, as several workers free theirs, each come back once.
  std::vector<unsigned char*> blocks;
  for (int i = 0; i < 3; ++i) blocks.push_back(AllocatePixelMemory(36 * MiB));
  const std::set<unsigned char*> freed(blocks.begin(), blocks.end());
  for (unsigned char* block : blocks) FreePixelMemory(block);
  std::set<unsigned char*> again;
  for (int i = 0; i < 3; ++i) again.insert(AllocatePixelMemory(36 * MiB));
  EXPECT_EQ(again, freed);
  for (unsigned char* block : again) FreePixelMemory(block);
}

// In a batch, blocks below the kept size come from the heap, which hands freed ones to the next
// picture; each block from 4 MiB on asks for its whole huge pages as such, so that the heap's
// fresh pages fault in 2 MiB at a time, not 4 KiB. Comes after the tests that need freed blocks
// given back (reuse lasts for the process).
TEST(Memory, HeapPixelBlocksInABatchAskForHugePages) {
  constexpr uint64_t MiB = 1ull << 20;
  KeepFreedBlocksForReuse();
  for (const uint64_t bytes : {4 * MiB, 9 * MiB + 5, 24 * MiB}) {
    unsigned char* block = AllocatePixelMemory(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (address + 2 * MiB - 1) & ~uintptr_t(2 * MiB - 1);
    const uint64_t whole = (address + bytes - first) & ~uint64_t(2 * MiB - 1);
    ASSERT_GE(whole, 2 * MiB) << bytes;
    EXPECT_TRUE(qvtest::AsksForHugePages(reinterpret_cast<void*>(first), whole)) << bytes;
    std::memset(block, 0x5A, bytes);
    FreePixelMemory(block);
  }
}

// A picture's block takes its last huge page whole where the page's 4 KiB tail would be larger
// than what the whole page adds (and that is at most an eighth more): Letter and A4 pages at 72
// dpi fault in once; Letter at 300 dpi, whose tail is 104 KiB, keeps it in small pages instead
// of 1.9 MiB more; a block under a huge page stays small.
TEST(Memory, PixelBlocksTakeTheirLastHugePageWholeWhereTheTailIsMostOfIt) {
  constexpr uint64_t KiB = 1024, MiB = KiB * KiB;
  struct Case {
    const char* what;
    uint64_t bytes, length;
  };
  const Case cases[] = {
      {"Letter at 72 dpi", 612 * 792 * 4, 2 * MiB},
      {"A4 at 72 dpi", 595 * 842 * 4, 2 * MiB},
      {"Letter at 300 dpi", 2550 * 3300 * 4, 32 * MiB + 104 * KiB},
      {"A4 at 300 dpi", 2480 * 3508 * 4, 34 * MiB},
      {"a tail of half a huge page", 5 * MiB, 5 * MiB},
      {"an eighth more at most", 15 * MiB + 4095, 16 * MiB},
      {"more than an eighth more", 7 * MiB + 4095, 7 * MiB + 4 * KiB},
      {"under a huge page", 1 * MiB + 1, 1 * MiB + 4 * KiB},
      {"whole huge pages", 4 * MiB, 4 * MiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t length = 0;
    unsigned char* block = MapPixelBlock(c.bytes, &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (2 * MiB), 0u);
    const uint64_t huge = length / (2 * MiB) * (2 * MiB);
    if (huge > 0) {
      EXPECT_TRUE(qvtest::AsksForHugePages(block, huge));
    }
    block[0] = block[c.bytes - 1] = 0x5A;
    munmap(block, length);
  }
  uint64_t length = 1;
  EXPECT_EQ(MapPixelBlock(0, &length), nullptr);
  EXPECT_EQ(MapPixelBlock(kHugeBytes, &length), nullptr);
  EXPECT_EQ(length, 0u);
}

namespace {

// How many of the 4 KiB pages inside [block, block + bytes) are resident.
uint64_t ResidentPagesInside(const void* block, uint64_t bytes, uint64_t* pages) {
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + 4095) & ~uintptr_t{4095};
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~uintptr_t{4095};
  *pages = end > start ? (end - start) / 4096 : 0;
  std::vector<unsigned char> vector(*pages + 1);
  if (*pages == 0 || mincore(reinterpret_cast<void*>(start), end - start, vector.data()) != 0)
    return 0;
  uint64_t resident = 0;
  for (uint64_t i = 0; i < *pages; ++i) resident += vector[i] & 1;
  return resident;
}

}  // namespace

TEST(Memory, MidSizedPixelBlocksArePresentBeforeTheirFirstWrite) {
  // A VGA picture: its pages would otherwise fault in one by one as it is decoded.
  const uint64_t bytes = 640 * 480 * 4;
  unsigned char* block = AllocatePixelMemory(bytes);
  ASSERT_NE(block, nullptr);
  uint64_t pages = 0;
  EXPECT_EQ(ResidentPagesInside(block, bytes, &pages), pages);
  EXPECT_GT(pages, 0u);
  // Made present again, what the block holds stays.
  for (uint64_t i = 0; i < bytes; i += 4093) block[i] = uint8_t(i * 7);
  PopulatePages(block, bytes);
  uint64_t changed = 0;
  for (uint64_t i = 0; i < bytes; i += 4093) changed += block[i] != uint8_t(i * 7);
  EXPECT_EQ(changed, 0u);
  FreePixelMemory(block);
}

TEST(Memory, StringArraysStartEmpty) {
  LArray<LStringLongTemplate<char>> strings;
  ASSERT_NE(strings.Allocate(0), nullptr);
  ASSERT_NE(strings.Allocate(3), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(strings[i].data, nullptr);
  strings[1].AssignCString("kept until the array goes");
  strings[2].Append("x");

  LArray<unsigned char> bytes;
  EXPECT_EQ(bytes.Allocate(kHugeBytes), nullptr);
  ASSERT_NE(bytes.Allocate(10), nullptr);
  LArray<unsigned char> moved(std::move(bytes));
  EXPECT_TRUE(bytes.IsNull());
  EXPECT_FALSE(moved.IsNull());
}

TEST(Memory, VectorGrowth) {
  LVector<unsigned char> v;
  ASSERT_TRUE(v.SetSize(10));
  EXPECT_EQ(v.capacity, 10u);
  memcpy(v.data, "0123456789", 10);
  ASSERT_TRUE(v.SetSize(11));
  EXPECT_EQ(v.capacity, 20u);
  EXPECT_EQ(memcmp(v.data, "0123456789", 10), 0);
  ASSERT_TRUE(v.SetSize(3));
  EXPECT_EQ(v.capacity, 20u);
  ASSERT_TRUE(v.SetCapacity(2));  // the size follows a smaller capacity
  EXPECT_EQ(v.size, 2u);
  EXPECT_EQ(memcmp(v.data, "01", 2), 0);
  ASSERT_TRUE(v.SetCapacity(0));
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.size, 0u);

  LVector<uint32_t> words;
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_TRUE(words.Add(i * 7));
  EXPECT_EQ(words.Size(), 1000u);
  EXPECT_EQ(words.capacity, 1024u);
  words.RemoveAt(0);
  EXPECT_EQ(words[0], 7u);
  EXPECT_EQ(words[998], 999u * 7);
}

// Adding one of the vector's own elements when the block is full: the growth frees the block
// the value lies in.
TEST(Memory, VectorAddsItsOwnElementAcrossGrowth) {
  LVector<uint64_t> words;
  ASSERT_TRUE(words.Add(0x0123456789ABCDEFu));
  LVector<LStringLongTemplate<char>> texts;
  ASSERT_TRUE(texts.Add(LStringLongTemplate<char>("kept")));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(words.Add(words[words.Size() - 1]));
    ASSERT_TRUE(texts.Add(texts[texts.Size() - 1]));
  }
  ASSERT_EQ(words.Size(), 21u);
  for (uint64_t word : words) EXPECT_EQ(word, 0x0123456789ABCDEFu);
  for (const auto& text : texts) EXPECT_STREQ(text.CStr(), "kept");
}

TEST(Memory, RefusedVectorGrowthKeepsContents) {
  LVector<unsigned char> v;
  ASSERT_TRUE(v.SetSize(5));
  memcpy(v.data, "abcde", 5);
  unsigned char* block = v.data;
  EXPECT_FALSE(v.SetCapacity(kHugeBytes));
  EXPECT_FALSE(v.SetSize(kHugeBytes));
  EXPECT_EQ(v.data, block);
  EXPECT_EQ(v.size, 5u);
  EXPECT_EQ(v.capacity, 5u);
  EXPECT_EQ(memcmp(v.data, "abcde", 5), 0);

  LVector<uint64_t> wide;
  ASSERT_TRUE(wide.Add(42));
  EXPECT_FALSE(wide.SetSize(kHugeBytes));
  EXPECT_EQ(wide.Size(), 1u);
  EXPECT_EQ(wide[0], 42u);
}
