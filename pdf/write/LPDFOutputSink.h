// The byte sinks of the PDF writer: one interface with a file form (the target file) and a memory
// form (object-stream bodies, catalog and information texts). Every PDF text form is produced by
// one piece of code over this interface, whichever sink receives it.
#pragma once

#include <cstdint>

#include "base/strings/LFormat.h"
#include "base/strings/LVector.h"

class LFileWriter;

class LPDFOutputSink {
 public:
  LPDFOutputSink() = default;
  LPDFOutputSink(const LPDFOutputSink&) = delete;
  LPDFOutputSink& operator=(const LPDFOutputSink&) = delete;
  virtual ~LPDFOutputSink() = default;

  // True when every byte was taken. After the first short write every later write fails too, so
  // that the offsets handed out never describe bytes that are not there.
  bool Write(const void* data, uint64_t length);
  bool WriteText(const char* text);
  // printf-style through the project's formatter ("." whatever the locale); at most 511 bytes.
  bool WriteFormat(const char* format, ...) QV_PRINTF_FORMAT(2, 3);

  // The offset the next byte will have (for the file sink: in the target file).
  uint64_t GetOffset() const { return offset; }
  bool HasFailed() const { return failed; }
  // Pushes buffered bytes out; false when that (or an earlier write) failed.
  virtual bool Flush() { return !failed; }

 protected:
  // Takes all of length or reports false.
  virtual bool Put(const void* data, uint64_t length) = 0;
  uint64_t offset = 0;
  bool failed = false;
};

// The target file. Small pieces are gathered in a buffer so that a document of many thousand
// objects does not cost a system call per token; a piece larger than the buffer goes straight
// through. The sink does not own the file, which must outlive it (the destructor flushes).
class LPDFFileSink : public LPDFOutputSink {
 public:
  // Offsets count from the file's current position (0 for a file just created).
  explicit LPDFFileSink(LFileWriter* file);
  ~LPDFFileSink() override;
  bool Flush() override;

 protected:
  bool Put(const void* data, uint64_t length) override;

 private:
  static constexpr uint64_t kBufferSize = 64 * 1024;
  LFileWriter* file;
  uint8_t* buffer = nullptr;
  uint64_t used = 0;
};

// A growable block in memory.
class LPDFMemorySink : public LPDFOutputSink {
 public:
  LPDFMemorySink() = default;
  const uint8_t* GetData() const { return bytes.data; }
  uint64_t GetSize() const { return bytes.size; }
  // Empties the block (keeping its storage) and the failure state.
  void Reset();
  // Hands the bytes over to out (out's old storage is freed) and empties the sink.
  void MoveTo(LVector<uint8_t>& out);

  LVector<uint8_t> bytes;

 protected:
  bool Put(const void* data, uint64_t length) override;
};
