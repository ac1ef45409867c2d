// The byte sink of the memory-side encoders: a growable writer into a block that the caller owns.
#pragma once

#include <cstdint>

#include "base/strings/LArray.h"

class LProgressHandler;

// An owned byte array and the count of its bytes in use (the array may be larger).
struct LMemoryBlock {
  const uint8_t* GetData() const { return bytes.Get(); }
  uint64_t GetSize() const { return size; }
  void Free() {
    bytes.Free();
    size = 0;
  }

  LArray<uint8_t> bytes;
  uint64_t size = 0;
};

class LMemoryWriter {
 public:
  LMemoryWriter() = default;
  LMemoryWriter(const LMemoryWriter&) = delete;
  LMemoryWriter& operator=(const LMemoryWriter&) = delete;

  // Attaches the block and empties it. False for a null block.
  bool Open(LMemoryBlock* target);
  // Attaches the block keeping its bytes; writing goes on at its end.
  bool OpenForAppend(LMemoryBlock* target);
  // Detaches; the block keeps what was written.
  void Close();
  bool IsOpen() const { return block != nullptr; }

  uint64_t GetSize() const { return block ? block->size : 0; }
  uint64_t GetPosition() const { return block ? position : 0; }
  // Both move only within 0..size; anything else leaves the position alone.
  void Skip(int64_t offset);
  void Seek(uint64_t newPosition);
  // Writes at the position, growing the block to max(1.5 x capacity, end) when needed. Returns
  // length, or 0 (nothing changed) for null data, no block or refused memory.
  uint64_t Write(const void* data, uint64_t length);
  // Makes room for total bytes in all, so that a writer that knows its size grows the block once
  // instead of step by step. False (nothing changed) without a block or when memory is refused.
  bool Reserve(uint64_t total);

  LMemoryBlock* block = nullptr;
  uint64_t capacity = 0;
  uint64_t position = 0;
};

class LMemoryOutput {
 public:
  LMemoryOutput() = default;
  explicit LMemoryOutput(LMemoryBlock* target) { writer.Open(target); }
  // The block belongs to the caller.
  virtual ~LMemoryOutput() = default;
  LMemoryOutput(const LMemoryOutput&) = delete;
  LMemoryOutput& operator=(const LMemoryOutput&) = delete;

  // True when the whole length was taken.
  bool Write(const void* data, uint64_t length) { return writer.Write(data, length) == length; }
  bool Reserve(uint64_t total) { return writer.Reserve(total); }

  LMemoryWriter writer;
};

// Appends a whole file (read under a shared lock) to the output, moving the progress from 0 by
// 0.2 over the file. 0 done, 1 cancelled, 2 failed.
int ReadFileIntoMemoryOutput(LProgressHandler* progress, LMemoryOutput* output, const char* path);
