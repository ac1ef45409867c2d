// PGF (format id 15) through the "libpgf4x64" component: a library of our own over libpgf (built
// in codecs/pgfshim) that exports Load, GetImageSize, GetImage, Close and Save. The program
// binds them once and moves the coded bytes through stream objects the component calls back:
// over a buffered file reader, a memory reader, a file writer or a memory output.
//
// Results: 0 done, 1 cancelled, 2 failed, without messages.
#pragma once

#include <cstdint>

#include "codecs/ImageCodecDispatch.h"

class LBufferedFileReader;
class LFileWriter;
class LMemoryOutput;
struct LMemoryReader;

// The program's streams; the component reaches them through the plain functions of
// codecs/pgfshim/PgfStreamCalls.h.
class LPgfStream {
 public:
  virtual ~LPgfStream() {}
  // count in: bytes offered or wanted; out: bytes moved.
  virtual void Write(int32_t* count, void* data) = 0;
  virtual void Read(int32_t* count, void* data) = 0;
  // mode 0 from the start, 1 from the current position, 2 from the end.
  virtual void SetPos(int mode, int64_t offset) = 0;
  virtual uint64_t GetPos() const = 0;
  virtual bool IsValid() const = 0;
};

class LPgfFileReadStream : public LPgfStream {
 public:
  explicit LPgfFileReadStream(LBufferedFileReader* reader) : reader(reader) {}
  void Write(int32_t* count, void*) override { *count = 0; }
  void Read(int32_t* count, void* data) override;
  void SetPos(int mode, int64_t offset) override;
  uint64_t GetPos() const override;
  bool IsValid() const override;

 private:
  LBufferedFileReader* reader;
};

class LPgfMemoryReadStream : public LPgfStream {
 public:
  explicit LPgfMemoryReadStream(LMemoryReader* reader) : reader(reader) {}
  void Write(int32_t* count, void*) override { *count = 0; }
  void Read(int32_t* count, void* data) override;
  void SetPos(int mode, int64_t offset) override;
  uint64_t GetPos() const override;
  bool IsValid() const override;

 private:
  LMemoryReader* reader;
};

class LPgfFileWriteStream : public LPgfStream {
 public:
  explicit LPgfFileWriteStream(LFileWriter* writer) : writer(writer) {}
  void Write(int32_t* count, void* data) override;
  void Read(int32_t* count, void*) override { *count = 0; }
  void SetPos(int mode, int64_t offset) override;
  uint64_t GetPos() const override;
  bool IsValid() const override;

 private:
  LFileWriter* writer;
};

class LPgfMemoryWriteStream : public LPgfStream {
 public:
  explicit LPgfMemoryWriteStream(LMemoryOutput* output) : output(output) {}
  void Write(int32_t* count, void* data) override;
  void Read(int32_t* count, void*) override { *count = 0; }
  void SetPos(int mode, int64_t offset) override;
  uint64_t GetPos() const override;
  bool IsValid() const override;

 private:
  LMemoryOutput* output;
};

// Binds the component once per process (every entry point or none). True when bound.
bool BindPgfComponent(LProgressHandler* progress);
// The component's progress callback: reports percent (0..1) and answers whether to stop.
bool PgfProgressCallback(double percent, bool escapeAllowed, void* handler);

// Pixel format 0 with alpha, else 1; the source bits per pixel 32 or 24. Status "Decoding PGF
// image". The picture's size is checked against the memory it needs before the component reads
// it.
int DecodePgfFile(LProgressHandler* progress, LImageDecodeRequest* request);
int DecodePgfMemory(LProgressHandler* progress, LImageDecodeRequest* request);
// Mode 0 lossless, mode 1 at the settings' quality (1..15), any other mode fails. Images with
// alpha are written with it; every format but 0 and 1 is converted first.
int EncodePgfFile(LProgressHandler* progress, const LImageEncodeRequest* request);
int EncodePgfToMemory(LProgressHandler* progress, const LImageEncodeRequest* request);

bool RegisterPgfCodec();
