/*
 * Writes nested tagged chunks through an SdfWriter, reads the file back with an independent Python
 * parser, then drives the same writer into failures. Open chunks form a stack with the innermost
 * at writer.top, so each begin that succeeds needs its own end. Children queued with AddPending
 * wait on their chunk until a later begin carries a higher order, which fixes their place among
 * the nested chunks.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "TestSupport.h"
#include "base/files/LFileWriter.h"
#include "base/files/SdfChunk.h"

namespace {

// Lists the chunk tree of a file as "tag/version:length{children}" with an independent parser.
constexpr char kChunkLister[] = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
def walk(at, end, nested):
    out = []
    while at < end:
        tag, version, length = struct.unpack_from('<HHQ', data, at)
        body = at + 12
        text = '%d/%d:%d' % (tag, version, length)
        if tag in nested:
            text += '{' + walk(body, body + length, nested) + '}'
        out.append(text)
        at = body + length
    if at != end:
        out.append('overrun')
    return ','.join(out)
print(walk(0, len(data), {int(t) for t in sys.argv[2].split(',')}))
)";

// The array is one byte longer than count says and that last byte stays unset: "seven" gives count
// 5 in a 6-byte array. Callers keep no pointer after AddPending, so from then on the record and
// its array are the chunk's to free.
SdfPendingChunk* Pending(uint16_t tag, const std::string& bytes, int32_t order) {
  auto* record = new SdfPendingChunk;
  record->tag = tag;
  record->version = 1;
  record->count = bytes.size();
  record->bytes = new uint8_t[bytes.size() + 1];
  memcpy(record->bytes, bytes.data(), bytes.size());
  record->order = order;
  return record;
}

TEST(SdfChunks, NestedChunksAndPendingChildrenInOrder) {
  QV_REQUIRE_TOOL(python, "python3");
  qvtest::TempDir dir;
  std::string path = dir.file("net.sdf");
  {
    LFileWriter file(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    SdfWriter writer(&file);
    ASSERT_TRUE(BeginSdfChunk(writer, 100, 2, -1));
    writer.top->AddPending(Pending(7, "seven", 7));
    writer.top->AddPending(Pending(3, "three", 3));
    writer.top->AddPending(Pending(9, "", 1));  // holds no bytes: never written
    writer.top->AddPending(Pending(5, "five!", 5));
    ASSERT_TRUE(BeginSdfChunk(writer, 200, 1, 5));  // writes 3 first; 5 is not lower
    ASSERT_EQ(file.Write("abcd", 4), 4u);
    ASSERT_TRUE(EndSdfChunk(writer));
    ASSERT_TRUE(BeginSdfChunk(writer, 201, 1, 8));  // writes 5 and 7
    ASSERT_TRUE(EndSdfChunk(writer));
    ASSERT_TRUE(EndSdfChunk(writer));
    EXPECT_EQ(writer.top, nullptr);
  }
  auto listed = qvtest::RunTool({python, "-c", kChunkLister, path, "100"});
  ASSERT_EQ(listed.exitCode, 0) << listed.errorOutput;
  // A length covers the children's 12-byte headers as well as their bytes: 17 + 16 + 17 + 17 + 12
  // = 79. Tag 9 has no entry at all, not even an empty one like 201.
  EXPECT_EQ(listed.output, "100/2:79{3/1:5,200/1:4,5/1:5,7/1:5,201/1:0}\n");
}

TEST(SdfChunks, AFailedWriteFailsTheWholeWriter) {
  qvtest::TempDir dir;
  LFileWriter closed;  // no descriptor
  SdfWriter writer(&closed);
  EXPECT_FALSE(BeginSdfChunk(writer, 1, 1, -1));
  EXPECT_FALSE(writer.ok);
  EXPECT_FALSE(BeginSdfChunk(writer, 1, 1, -1));
  // The failed begins opened no chunk, so this end has nothing to close and still reports failure.
  EXPECT_FALSE(EndSdfChunk(writer));

  // A chunk left open when the file goes bad is still closed (and freed) by its end.
  std::string path = dir.file("f");
  LFileWriter file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  SdfWriter second(&file);
  ASSERT_TRUE(BeginSdfChunk(second, 1, 1, -1));
  second.top->AddPending(Pending(2, "xy", 0));
  ASSERT_TRUE(BeginSdfChunk(second, 3, 1, -1));
  file.Close();
  EXPECT_FALSE(EndSdfChunk(second));
  EXPECT_FALSE(second.ok);
  EXPECT_FALSE(BeginSdfChunk(second, 4, 1, 5));
  // Two chunks were open when the file closed and the refused begin of 4 added none, so this
  // second end empties the stack.
  EXPECT_FALSE(EndSdfChunk(second));
  EXPECT_EQ(second.top, nullptr);

  // A descriptor that cannot seek back cannot have its lengths filled in.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  LFileWriter pipeWriter(pipeEnds[1]);
  SdfWriter third(&pipeWriter);
  // Writing a header needs no seek, so the begin succeeds; the failure appears at the end, which
  // must go back to the length field.
  EXPECT_TRUE(BeginSdfChunk(third, 1, 1, -1));
  EXPECT_FALSE(EndSdfChunk(third));
  close(pipeEnds[0]);
}

}  // namespace
