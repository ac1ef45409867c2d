/*
 * Collects encoder output in a growing memory block owned by the caller. A writer is attached with
 * Open or OpenForAppend and keeps position <= size <= capacity from then on; its bounds checks
 * depend on that, so the block must not be changed elsewhere while attached. Write finds room
 * through Reserve, which alone replaces the array. ReadFileIntoMemoryOutput feeds a file through
 * the same path in chunks.
 */
#include "codecs/LMemoryOutput.h"

#include <cstring>

#include "base/files/LFile.h"
#include "base/files/LFileSystem.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"

namespace {
constexpr uint32_t kReadLockTimeoutMs = 3000;
constexpr uint64_t kChunkSize = 4096;
}  // namespace

bool LMemoryWriter::Open(LMemoryBlock* target) {
  if (!target) return false;
  target->Free();
  block = target;
  capacity = 0;
  position = 0;
  return true;
}

bool LMemoryWriter::OpenForAppend(LMemoryBlock* target) {
  if (!target) return false;
  block = target;
  // The block does not record how long its array is, so only the used bytes are counted on; the
  // first append therefore allocates anew.
  capacity = target->size;
  position = target->size;
  return true;
}

void LMemoryWriter::Close() {
  block = nullptr;
  capacity = 0;
  position = 0;
}

void LMemoryWriter::Skip(int64_t offset) {
  if (!block) return;
  if (offset < 0) {
    // Negated as unsigned, because the lowest int64_t has no positive counterpart. An offset of -3
    // gives 3, and a step back past the start is ignored.
    const uint64_t back = uint64_t{0} - static_cast<uint64_t>(offset);
    if (back <= position) position -= back;
  } else if (static_cast<uint64_t>(offset) <= block->size - position) {
    position += static_cast<uint64_t>(offset);
  }
}

void LMemoryWriter::Seek(uint64_t newPosition) {
  if (block && newPosition <= block->size) position = newPosition;
}

uint64_t LMemoryWriter::Write(const void* data, uint64_t length) {
  if (!data || !block) return 0;
  uint64_t end;
  // A sum that wrapped would look small, pass the capacity check and let the copy run past the
  // array.
  if (__builtin_add_overflow(position, length, &end)) return 0;
  if (end > capacity) {
    uint64_t grown = capacity + capacity / 2;
    // With capacity 1000, an end of 1010 grows to 1500 and an end of 5000 to 5000. The first
    // comparison catches a sum that wrapped.
    if (grown < capacity || grown < end) grown = end;
    if (!Reserve(grown)) return 0;
  }
  if (length) memcpy(block->bytes.Get() + position, data, length);
  position = end;
  // Overwriting inside the block leaves its size alone: 20 bytes at position 40 of 100 move the
  // position to 60 and the size stays 100.
  if (position > block->size) block->size = position;
  return length;
}

bool LMemoryWriter::Reserve(uint64_t total) {
  if (!block) return false;
  if (total <= capacity) return true;
  // The new array is filled before it replaces the old one, so refused memory leaves the block as
  // it was. Only the bytes in use are copied, and the size does not change.
  uint8_t* bytes = NewArrayChecked<uint8_t>(total);
  if (!bytes) return false;
  if (block->size) memcpy(bytes, block->bytes.Get(), block->size);
  block->bytes.Attach(bytes);
  capacity = total;
  return true;
}

int ReadFileIntoMemoryOutput(LProgressHandler* progress, LMemoryOutput* output, const char* path) {
  if (!output || !output->writer.IsOpen()) return 2;
  LFile file;
  if (!file.OpenForReading(path, kReadLockTimeoutMs)) return 2;
  // The size is read once: bytes added later are not read, and a file that shrinks meanwhile ends
  // in a short read and result 2.
  const uint64_t size = file.GetSize();
  if (size == 0) return 0;
  uint8_t chunk[kChunkSize];
  double fraction = 0;
  for (uint64_t done = 0; done < size;) {
    const uint64_t count = size - done < kChunkSize ? size - done : kChunkSize;
    // Chunks already written stay in the output when a later one fails or the user cancels.
    if (ReadFully(file.fd, chunk, count) != count || !output->Write(chunk, count)) return 2;
    done += count;
    if (progress) {
      if (progress->IsCancelled()) return 1;
      // For 10000 bytes the chunks are 4096, 4096 and 1808; the first adds 4096 * 0.2 / 10000,
      // about 0.082, and all three come to 0.2.
      fraction += static_cast<double>(count) * 0.2 / static_cast<double>(size);
      progress->SetProgress(fraction);
    }
  }
  return 0;
}
