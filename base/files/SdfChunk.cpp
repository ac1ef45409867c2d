#include "base/files/SdfChunk.h"

#include <unistd.h>

#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/files/LFileSystem.h"
#include "base/files/LFileWriter.h"

namespace {

constexpr uint64_t kHeaderSize = 12;

int Descriptor(const SdfWriter& writer) { return writer.output ? writer.output->fd : -1; }

uint64_t CurrentOffset(int fd) {
  off_t position = fd == -1 ? -1 : lseek(fd, 0, SEEK_CUR);
  return position < 0 ? 0 : static_cast<uint64_t>(position);
}

bool WriteOrFail(SdfWriter& writer, const void* data, uint64_t size) {
  int fd = Descriptor(writer);
  if (fd == -1 || WriteFully(fd, data, size) != size) writer.ok = false;
  return writer.ok;
}

void FreePending(SdfPendingChunk* record) {
  delete[] record->bytes;
  delete record;
}

}  // namespace

SdfOpenChunk::~SdfOpenChunk() {
  while (SdfPendingChunk* record = pending) {
    pending = record->next;
    FreePending(record);
  }
}

void SdfOpenChunk::AddPending(SdfPendingChunk* record) {
  SdfPendingChunk** slot = &pending;
  while (*slot && (*slot)->order <= record->order) slot = &(*slot)->next;
  record->next = *slot;
  *slot = record;
}

SdfWriter::~SdfWriter() {
  while (SdfOpenChunk* chunk = top) {
    top = chunk->link;
    delete chunk;
  }
}

bool BeginSdfChunk(SdfWriter& writer, uint16_t tag, uint16_t version, int32_t order) {
  if (!writer.ok) return false;
  if (order != -1 && writer.top) {
    SdfOpenChunk* parent = writer.top;
    while (parent->pending && parent->pending->order < order) {
      SdfPendingChunk* record = parent->pending;
      parent->pending = record->next;
      WritePendingSdfChunk(writer, *record);
      FreePending(record);
    }
    if (!writer.ok) return false;
  }
  uint8_t header[kHeaderSize] = {};
  StoreLE(header, tag, 2);
  StoreLE(header + 2, version, 2);
  if (!WriteOrFail(writer, header, sizeof header)) return false;
  SdfOpenChunk* chunk = new SdfOpenChunk;
  chunk->link = writer.top;
  chunk->tag = tag;
  chunk->version = version;
  chunk->bodyStart = CurrentOffset(Descriptor(writer));
  writer.top = chunk;
  return true;
}

bool EndSdfChunk(SdfWriter& writer) {
  SdfOpenChunk* chunk = writer.top;
  if (!chunk) return false;
  writer.top = chunk->link;
  bool written = false;
  if (writer.ok) {
    int fd = Descriptor(writer);
    uint64_t end = CurrentOffset(fd);
    // The length field can only be filled in on a file that seeks.
    if (fd == -1 || chunk->bodyStart < 8 || end < chunk->bodyStart ||
        lseek(fd, static_cast<off_t>(chunk->bodyStart - 8), SEEK_SET) < 0) {
      writer.ok = false;
    } else {
      uint8_t length[8];
      StoreLE(length, end - chunk->bodyStart, 8);
      written = WriteOrFail(writer, length, sizeof length) &&
                lseek(fd, static_cast<off_t>(end), SEEK_SET) >= 0;
      if (!written) writer.ok = false;
    }
  }
  delete chunk;
  return written;
}

void WritePendingSdfChunk(SdfWriter& writer, const SdfPendingChunk& record) {
  if (!writer.ok || record.count == 0) return;
  if (!BeginSdfChunk(writer, record.tag, record.version, record.order)) return;
  WriteOrFail(writer, record.bytes, record.count);
  EndSdfChunk(writer);
}
