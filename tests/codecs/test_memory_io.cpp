/*
 * Tests a writer that appends to and overwrites a growing memory block, a reader over a fixed run
 * of bytes, and the loading of a file into a memory output. The writer tests write and move, then
 * compare the writer's capacity, size and position with the block's own bytes. The file test works
 * in a temporary folder with a handler that records progress, and tells apart three results: 0 for
 * success, 1 for a cancel, and 2 for a missing file or an output with no block.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "../image/ImageTestUtil.h"
#include "TestSupport.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "image/support/LMemoryReader.h"

namespace {

std::string Contents(const LMemoryBlock& block) {
  return std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
}

TEST(MemoryWriter, GrowthAndPositions) {
  LMemoryBlock block;
  LMemoryWriter writer;
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(writer.Write("x", 1), 0u);
  EXPECT_FALSE(writer.Open(nullptr));
  ASSERT_TRUE(writer.Open(&block));

  EXPECT_EQ(writer.Write("0123456789", 10), 10u);
  EXPECT_EQ(writer.capacity, 10u);
  EXPECT_EQ(writer.Write("a", 1), 1u);
  EXPECT_EQ(writer.capacity, 15u);  // one and a half times the old capacity
  EXPECT_EQ(writer.Write("bcde", 4), 4u);
  EXPECT_EQ(writer.capacity, 15u);
  // The position is 15, so the write ends at 40; one and a half times the capacity of 15 would
  // give only 22.
  EXPECT_EQ(writer.Write("0123456789012345678901234", 25), 25u);
  EXPECT_EQ(writer.capacity, 40u);  // the end when that is more than 1.5 x
  EXPECT_EQ(writer.GetSize(), 40u);
  EXPECT_EQ(writer.Write(nullptr, 3), 0u);

  // Positions move only within the bytes written; a write then overwrites in place.
  writer.Seek(41);
  EXPECT_EQ(writer.GetPosition(), 40u);
  writer.Seek(2);
  // A move outside the written bytes is ignored, not clamped: from 2, a skip of -3 would reach -1,
  // so the position stays 2 instead of becoming 0.
  writer.Skip(-3);
  EXPECT_EQ(writer.GetPosition(), 2u);
  writer.Skip(int64_t{1} << 40);
  EXPECT_EQ(writer.GetPosition(), 2u);
  // INT64_MIN has no positive counterpart in 64 bits, so a bounds check that negates the offset
  // would overflow here.
  writer.Skip(INT64_MIN);
  EXPECT_EQ(writer.GetPosition(), 2u);
  writer.Skip(3);
  EXPECT_EQ(writer.GetPosition(), 5u);
  writer.Skip(-5);
  EXPECT_EQ(writer.GetPosition(), 0u);
  writer.Seek(8);
  EXPECT_EQ(writer.Write("XYZ", 3), 3u);
  EXPECT_EQ(writer.GetSize(), 40u);
  writer.Seek(40);
  // The end itself is a legal position, and the next write there appends: 40 bytes become 41.
  writer.Skip(0);
  EXPECT_EQ(writer.Write("!", 1), 1u);
  EXPECT_EQ(Contents(block), "01234567XYZbcde0123456789012345678901234!");

  writer.Close();
  EXPECT_EQ(writer.GetSize(), 0u);
  EXPECT_EQ(writer.GetPosition(), 0u);
  EXPECT_EQ(block.GetSize(), 41u);  // the block keeps what was written
}

TEST(MemoryWriter, OpenEmptiesAndAppendKeeps) {
  LMemoryBlock block;
  LMemoryWriter writer;
  writer.Open(&block);
  std::vector<char> hundred(100, 'h');
  writer.Write(hundred.data(), hundred.size());
  writer.Close();

  ASSERT_TRUE(writer.OpenForAppend(&block));
  EXPECT_EQ(writer.GetPosition(), 100u);
  EXPECT_EQ(writer.Write("end", 3), 3u);
  EXPECT_EQ(Contents(block), std::string(100, 'h') + "end");
  writer.Close();

  ASSERT_TRUE(writer.Open(&block));
  EXPECT_EQ(block.GetSize(), 0u);
  EXPECT_EQ(block.GetData(), nullptr);
}

TEST(MemoryWriter, RefusedGrowthChangesNothing) {
  LMemoryBlock block;
  LMemoryWriter writer;
  writer.Open(&block);
  writer.Write("abc", 3);
  const char small[4] = "xyz";
  // Far beyond any memory: the checked allocation refuses, nothing is read from the source.
  EXPECT_EQ(writer.Write(small, uint64_t{1} << 62), 0u);
  // The position is 3, and 3 + UINT64_MAX wraps to 2, which would look like a write that already
  // fits. The overflow has to be caught before the end is compared with the capacity.
  EXPECT_EQ(writer.Write(small, UINT64_MAX), 0u);
  EXPECT_EQ(writer.capacity, 3u);
  EXPECT_EQ(writer.GetPosition(), 3u);
  EXPECT_EQ(Contents(block), "abc");
}

TEST(MemoryReader, ReadsStopAtTheEnd) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  LMemoryReader reader(data, 5);
  uint8_t out[8] = {};
  EXPECT_EQ(reader.Read(out, 3), 3u);
  EXPECT_EQ(reader.remaining, 2u);
  EXPECT_EQ(reader.Read(out, 8), 2u);  // a short read: the decoder fails on it
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(reader.Read(out, 1), 0u);
  EXPECT_EQ(reader.cursor, data + 5);
  EXPECT_EQ(reader.Skip(1), 0u);
}

class Counter : public imagetest::CancellingHandler {
 public:
  explicit Counter(int cancelFromPoll = INT_MAX) : CancellingHandler(cancelFromPoll) {}
  void SetProgress(double f) override { progress.push_back(f); }

  std::vector<double> progress;
};

TEST(ReadFileIntoMemoryOutput, AppendsTheWholeFile) {
  qvtest::TempDir dir;
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes.push_back(char(i * 7));
  const std::string path = dir.file("file.bin");
  ASSERT_TRUE(qvtest::WriteFile(path, bytes));
  ASSERT_TRUE(qvtest::WriteFile(dir.file("empty"), ""));

  LMemoryBlock block;
  LMemoryOutput output(&block);
  output.Write("head", 4);
  Counter counter;
  EXPECT_EQ(ReadFileIntoMemoryOutput(&counter, &output, path.c_str()), 0);
  EXPECT_EQ(Contents(block), "head" + bytes);
  ASSERT_EQ(counter.progress.size(), 3u);  // 4096, 4096, 1808
  EXPECT_NEAR(counter.progress.back(), 0.2, 1e-12);
  // Progress fills only the first fifth of the bar, in proportion to the bytes read: 4096 * 0.2 /
  // 10000 = 0.08192 after the first chunk.
  EXPECT_NEAR(counter.progress.front(), 4096 * 0.2 / 10000, 1e-12);

  EXPECT_EQ(ReadFileIntoMemoryOutput(&counter, &output, dir.file("empty").c_str()), 0);
  EXPECT_EQ(block.GetSize(), 10004u);
  EXPECT_EQ(ReadFileIntoMemoryOutput(&counter, &output, dir.file("missing").c_str()), 2);
  LMemoryOutput unattached;
  EXPECT_EQ(ReadFileIntoMemoryOutput(&counter, &unattached, path.c_str()), 2);

  Counter stop(1);
  EXPECT_EQ(ReadFileIntoMemoryOutput(&stop, &output, path.c_str()), 1);
  // A cancel doesn't roll back: the two chunks appended before it was noticed stay in the block,
  // after the 4 + 10000 bytes already there.
  EXPECT_EQ(block.GetSize(), 10004u + 2 * 4096);
}

}  // namespace
