// Chunks of SDF files: a 12-byte header {tag u16, version u16, body length u64} in little-endian
// order, the body right after it; chunks nest inside bodies. The writer leaves the length 0 when
// it begins a chunk and fills it in when the chunk ends.
#pragma once

#include <cstdint>

class LFileWriter;

// A child chunk handed to an open chunk to be written later, ahead of the first chunk begun
// with a higher order. The open chunk owns the record and its bytes (allocated with new[]).
struct SdfPendingChunk {
  SdfPendingChunk* next = nullptr;
  uint16_t tag = 0;
  uint16_t version = 0;
  uint8_t* bytes = nullptr;
  uint64_t count = 0;
  int32_t order = 0;
};

// A chunk that has been begun and not yet ended.
struct SdfOpenChunk {
  SdfOpenChunk* link = nullptr;  // the enclosing open chunk
  uint16_t tag = 0;
  uint16_t version = 0;
  uint64_t bodyStart = 0;  // file offset just after the header
  int64_t reserved64 = 0;
  int32_t reserved32 = -1;
  SdfPendingChunk* pending = nullptr;  // in ascending order

  SdfOpenChunk() = default;
  ~SdfOpenChunk();
  SdfOpenChunk(const SdfOpenChunk&) = delete;
  SdfOpenChunk& operator=(const SdfOpenChunk&) = delete;

  // Takes the record over, keeping the list in ascending order (equal orders stay in the order
  // they were added).
  void AddPending(SdfPendingChunk* record);
};

// The state that the chunk operations share with the SDF file writer.
struct SdfWriter {
  LFileWriter* output = nullptr;
  bool ok = true;               // cleared by the first failed write
  SdfOpenChunk* top = nullptr;  // the innermost open chunk

  SdfWriter() = default;
  explicit SdfWriter(LFileWriter* file) : output(file) {}
  ~SdfWriter();
  SdfWriter(const SdfWriter&) = delete;
  SdfWriter& operator=(const SdfWriter&) = delete;
};

// Writes a chunk header and opens the chunk. With an order other than -1, the pending children
// of the enclosing chunk whose order is lower are written first. False once the writer failed.
bool BeginSdfChunk(SdfWriter& writer, uint16_t tag, uint16_t version, int32_t order);
// Closes the innermost chunk and fills in its length. False once the writer failed (the chunk
// is closed all the same, so begins and ends stay paired).
bool EndSdfChunk(SdfWriter& writer);
// Writes a pending record as one whole chunk when it holds bytes and the writer has not failed.
// The record stays the caller's.
void WritePendingSdfChunk(SdfWriter& writer, const SdfPendingChunk& record);
