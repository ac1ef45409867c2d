/*
 * Passes bytes to a file or a memory block while counting them and remembering the first failure.
 * Text and formatted output go through Write, which hands the bytes to the Put of the concrete
 * sink and advances the offset only once they are accepted. For the file sink accepted can mean
 * buffered, so a disk error may surface only at a later Flush.
 */
#include "pdf/write/LPDFOutputSink.h"

#include <cstdarg>
#include <cstring>

#include "base/files/LFileWriter.h"
#include "base/threads/LMemory.h"

bool LPDFOutputSink::Write(const void* data, uint64_t length) {
  if (failed) return false;
  if (length == 0) return true;
  if (!data || !Put(data, length)) {
    failed = true;
    return false;
  }
  offset += length;
  return true;
}

bool LPDFOutputSink::WriteText(const char* text) {
  // Null text becomes a null write of length 1, which marks the sink failed; length 0 would pass
  // as success.
  return text ? Write(text, strlen(text)) : Write(nullptr, 1);
}

bool LPDFOutputSink::WriteFormat(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const uint64_t n = FormatIntoBufferV(text, 0, sizeof text - 1, format, args);
  va_end(args);
  return Write(text, n);
}

LPDFFileSink::LPDFFileSink(LFileWriter* target) : file(target) {
  if (!file || !file->IsOpen()) {
    failed = true;
    return;
  }
  const int64_t at = file->Tell();
  offset = at > 0 ? static_cast<uint64_t>(at) : 0;
  buffer = NewArrayChecked<uint8_t>(kBufferSize);
}

LPDFFileSink::~LPDFFileSink() {
  // The result is lost here, so a caller that must know calls Flush first.
  Flush();
  delete[] buffer;
}

bool LPDFFileSink::Flush() {
  if (failed) return false;
  if (used == 0) return true;
  const uint64_t n = used;
  used = 0;
  if (file->Write(buffer, n) != n) failed = true;
  return !failed;
}

bool LPDFFileSink::Put(const void* data, uint64_t length) {
  if (buffer && length < kBufferSize) {
    // With 65,000 bytes held, 600 more would pass 65,536, so the buffer is emptied first.
    if (used + length > kBufferSize && !Flush()) return false;
    memcpy(buffer + used, data, length);
    used += length;
    return true;
  }
  // Large pieces (stream data), or no buffer could be had: straight to the file, in order.
  if (!Flush()) return false;
  return file->Write(data, length) == length;
}

void LPDFMemorySink::Reset() {
  bytes.Clear();
  offset = 0;
  failed = false;
}

void LPDFMemorySink::MoveTo(LVector<uint8_t>& out) {
  out = static_cast<LVector<uint8_t>&&>(bytes);
  Reset();
}

bool LPDFMemorySink::Put(const void* data, uint64_t length) {
  const uint64_t at = bytes.size;
  // The first test catches a sum that wraps around 64 bits.
  if (at + length < at || !bytes.SetSize(at + length)) return false;
  memcpy(bytes.data + at, data, length);
  return true;
}
