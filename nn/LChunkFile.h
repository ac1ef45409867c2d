// The chunked container of network files. A file is a 12-byte header {magic "lsdf", version u16
// = 1, kind u32, subversion u16}, one root chunk (tag 0, type 0) and the magic again as a
// trailer. A chunk is {tag u16, type u16, payload length u64} and its payload; a type-0 payload
// is a sequence of child chunks. All numbers are little-endian.
//
// The reader takes every length from the file as a claim to be checked: a chunk must lie inside
// its parent, and the root inside the file, so a damaged file ends the walk instead of sending
// reads or seeks anywhere the lengths say.
#pragma once

#include <cstdint>

#include "base/files/SdfChunk.h"

class LBufferedFileReader;
class LFileWriter;

constexpr uint32_t kChunkFileMagic = 0x6664736C;  // "lsdf"
constexpr uint16_t kChunkFileVersion = 1;
constexpr uint32_t kNetworkFileKind = 45;

enum LChunkType : uint16_t { kChunkContainer = 0, kChunkFloat = 4, kChunkDoubles = 7 };

enum LNetworkChunkTag : uint16_t {
  kTagRoot = 0,
  kTagWeights = 1006,
  kTagBias = 1007,
  kTagRunningMean = 1101,
  kTagRunningVariance = 1102,
  kTagScale = 1103,
  kTagShift = 1104,
  kTagLayer = 2000,
  kTagNeuron = 2001,
  // A layer of a convolution chain that reads the chain's input (FloatConvChain.h).
  kTagInputSkipLayer = 2002,
  kTagSubLayer = 3000,
};

class LChunkWriter {
 public:
  LChunkWriter() = default;
  LChunkWriter(const LChunkWriter&) = delete;
  LChunkWriter& operator=(const LChunkWriter&) = delete;

  // Writes the file header and opens the root chunk. False (and inactive) without a descriptor
  // or when a write fails.
  bool BeginFile(LFileWriter* file, uint32_t kind, uint16_t subversion);
  // The operations below do nothing and answer false once the writer is inactive; any failed
  // write makes it inactive. The id is -1 throughout the network files.
  bool BeginChunk(uint16_t tag, uint16_t type, int32_t id);
  bool EndChunk(uint16_t tag);
  // EndChunk, false when no chunk is open.
  bool CloseChunk(uint16_t tag);
  bool WriteFloatChunk(uint16_t tag, int32_t id, double value);
  bool WriteBytes(const void* data, uint64_t length);
  // Closes the root and writes the trailer; true when the whole file was written (also when the
  // writer was never active).
  bool EndFile();
  bool IsActive() const { return active_; }

 private:
  SdfWriter sdf_;
  bool active_ = false;
  uint16_t subversion_ = 0;
};

struct LChunkHeader {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint64_t start = 0;   // file offset of the payload
  uint64_t length = 0;  // payload bytes
  uint64_t End() const { return start + length; }
};

class LChunkReader {
 public:
  explicit LChunkReader(LBufferedFileReader& file) : file_(file) {}
  LChunkReader(const LChunkReader&) = delete;
  LChunkReader& operator=(const LChunkReader&) = delete;

  // Reads and checks the file header (magic, version 1, the kind) and the root chunk header
  // (tag 0, type 0, inside the file). False, and inactive, otherwise.
  bool Open(uint32_t kind);
  // Exactly length bytes of the current chunk's payload; a short read makes the reader inactive.
  bool ReadBytes(void* out, uint64_t length);
  // A float chunk's value widened to double; a payload other than 4 bytes is damage.
  bool ReadFloat(const LChunkHeader& chunk, double& value);
  // Moves to an offset inside the file (no move when already there).
  bool MoveTo(uint64_t offset);
  // Marks the file as damaged: every walk ends and the load fails.
  void Fail() { active_ = false; }
  bool IsActive() const { return active_; }

  uint64_t Position() const { return position_; }
  const LChunkHeader& Root() const { return root_; }

 private:
  friend class LChunkIterator;
  // A header at the current position; false (inactive) when fewer than 12 bytes come.
  bool ReadChunkHeader(LChunkHeader& header);

  LBufferedFileReader& file_;
  bool active_ = false;
  uint16_t subversion_ = 0;
  uint64_t position_ = 0;
  uint64_t fileSize_ = 0;
  LChunkHeader root_;
};

// Walks the children of a container chunk. A child's handler may consume any part of its
// payload: Next moves on to the end of the child the header announced.
class LChunkIterator {
 public:
  LChunkIterator(LChunkReader& reader, const LChunkHeader& parent);

  bool IsValid() const { return valid_; }
  const LChunkHeader& Current() const { return current_; }
  void Next();

 private:
  void ReadChild();

  LChunkReader& reader_;
  uint64_t parentEnd_;
  LChunkHeader current_;
  bool valid_ = false;
};
