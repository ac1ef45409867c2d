/*
 * Writes and reads a tree of length-prefixed chunks. On the writing side, BeginFile opens the
 * root, BeginChunk and EndChunk calls nest inside it with WriteBytes between them, and EndFile
 * comes last. On the reading side, Open must succeed first, and then LChunkIterator steps through
 * a container's children, with nested iterators sharing one reader and its position. Both sides
 * keep an active_ flag that a failure clears, so callers can run a series of calls and test the
 * outcome once.
 */
#include "nn/LChunkFile.h"

#include <sys/stat.h>

#include <cstring>

#include "base/files/LBufferedFileReader.h"
#include "base/files/LByteOrder.h"
#include "base/files/LFileWriter.h"

namespace {

constexpr uint64_t kFileHeaderSize = 12;
constexpr uint64_t kChunkHeaderSize = 12;

}  // namespace

// ---- Writer ------------------------------------------------------------------------------------

bool LChunkWriter::BeginFile(LFileWriter* file, uint32_t kind, uint16_t subversion) {
  // Frees chunks still open from an earlier file that stopped midway, so the new root does not
  // nest under them.
  while (SdfOpenChunk* chunk = sdf_.top) {
    sdf_.top = chunk->link;
    delete chunk;
  }
  sdf_.output = file;
  sdf_.ok = true;
  subversion_ = subversion;
  active_ = file != nullptr && file->IsOpen();
  if (!active_) return false;
  uint8_t header[kFileHeaderSize];
  StoreLE(header, kChunkFileMagic, 4);
  StoreLE(header + 4, kChunkFileVersion, 2);
  StoreLE(header + 6, kind, 4);
  StoreLE(header + 10, subversion, 2);
  return WriteBytes(header, sizeof header) && BeginChunk(kTagRoot, kChunkContainer, -1);
}

bool LChunkWriter::BeginChunk(uint16_t tag, uint16_t type, int32_t id) {
  if (!active_) return false;
  active_ = BeginSdfChunk(sdf_, tag, type, id);
  return active_;
}

// The tag is not checked: the innermost open chunk is the one that ends, so calls must pair up in
// nesting order.
bool LChunkWriter::EndChunk(uint16_t) {
  if (!active_) return false;
  active_ = EndSdfChunk(sdf_);
  return active_;
}

bool LChunkWriter::CloseChunk(uint16_t tag) {
  if (!active_ || sdf_.top == nullptr) return false;
  return EndChunk(tag);
}

bool LChunkWriter::WriteFloatChunk(uint16_t tag, int32_t id, double value) {
  // Precision is lost here: 0.1 reads back as about 0.10000000149.
  const float narrow = static_cast<float>(value);
  uint32_t bits;
  memcpy(&bits, &narrow, sizeof bits);
  uint8_t bytes[4];
  StoreLE(bytes, bits, 4);
  return BeginChunk(tag, kChunkFloat, id) && WriteBytes(bytes, sizeof bytes) && EndChunk(tag);
}

bool LChunkWriter::WriteBytes(const void* data, uint64_t length) {
  if (!active_) return false;
  if (sdf_.output->Write(data, length) != length) {
    active_ = false;
    sdf_.ok = false;
  }
  return active_;
}

bool LChunkWriter::EndFile() {
  if (!active_) return true;
  if (!CloseChunk(kTagRoot)) return false;
  uint8_t trailer[4];
  StoreLE(trailer, kChunkFileMagic, 4);
  const bool written = WriteBytes(trailer, sizeof trailer);
  active_ = false;
  return written;
}

// ---- Reader ------------------------------------------------------------------------------------

bool LChunkReader::Open(uint32_t kind) {
  active_ = false;
  position_ = 0;
  struct stat info;
  if (file_.fd == -1 || fstat(file_.fd, &info) != 0 || info.st_size < 0) return false;
  fileSize_ = static_cast<uint64_t>(info.st_size);
  file_.Seek(0);
  active_ = true;
  uint8_t header[kFileHeaderSize];
  if (!ReadBytes(header, sizeof header) || LoadLE(header, 4) != kChunkFileMagic ||
      LoadLE(header + 4, 2) != kChunkFileVersion || LoadLE(header + 6, 4) != kind) {
    active_ = false;
    return false;
  }
  subversion_ = static_cast<uint16_t>(LoadLE(header + 10, 2));
  // After both headers start is 24, so in a 100-byte file the root may claim at most 76 bytes.
  // Comparing with the remainder avoids start + length, which a huge length could wrap.
  if (!ReadChunkHeader(root_) || root_.tag != kTagRoot || root_.type != kChunkContainer ||
      root_.length > fileSize_ - root_.start) {
    active_ = false;
    return false;
  }
  return true;
}

bool LChunkReader::ReadBytes(void* out, uint64_t length) {
  if (!active_) return false;
  uint8_t* target = static_cast<uint8_t*>(out);
  uint64_t done = 0;
  // One Read may deliver less than asked, so it repeats until the length is reached or nothing
  // more comes.
  while (done < length) {
    const uint64_t got = file_.Read(target + done, length - done);
    if (got == 0) break;
    done += got;
  }
  position_ += done;
  if (done != length) active_ = false;
  return active_;
}

bool LChunkReader::ReadFloat(const LChunkHeader& chunk, double& value) {
  uint8_t bytes[4];
  if (chunk.length != sizeof bytes) {
    Fail();
    return false;
  }
  if (!ReadBytes(bytes, sizeof bytes)) return false;
  const uint32_t bits = static_cast<uint32_t>(LoadLE(bytes, 4));
  float narrow;
  memcpy(&narrow, &bits, sizeof narrow);
  value = narrow;
  return true;
}

bool LChunkReader::MoveTo(uint64_t offset) {
  if (!active_) return false;
  if (offset == position_) return true;
  // An offset equal to the file size is accepted; only one beyond it deactivates the reader.
  if (offset > fileSize_) {
    active_ = false;
    return false;
  }
  file_.Seek(static_cast<int64_t>(offset));
  position_ = offset;
  return true;
}

bool LChunkReader::ReadChunkHeader(LChunkHeader& header) {
  uint8_t bytes[kChunkHeaderSize];
  if (!ReadBytes(bytes, sizeof bytes)) return false;
  header.tag = static_cast<uint16_t>(LoadLE(bytes, 2));
  header.type = static_cast<uint16_t>(LoadLE(bytes + 2, 2));
  header.length = LoadLE(bytes + 4, 8);
  header.start = position_;
  return true;
}

// ---- Iterator ----------------------------------------------------------------------------------

LChunkIterator::LChunkIterator(LChunkReader& reader, const LChunkHeader& parent)
    : reader_(reader), parentEnd_(parent.End()) {
  if (!reader_.IsActive() || parent.type != kChunkContainer) return;
  if (reader_.MoveTo(parent.start)) ReadChild();
}

void LChunkIterator::Next() {
  if (!valid_) return;
  valid_ = false;
  // Seeks from the header's end offset, not from where the handler stopped, so unread payload and
  // unknown tags are skipped. After a failure MoveTo refuses and the walk ends.
  if (reader_.MoveTo(current_.End())) ReadChild();
}

void LChunkIterator::ReadChild() {
  const uint64_t at = reader_.Position();
  if (at >= parentEnd_) return;  // the children are exhausted
  // Whatever follows must be a whole header and a payload that ends inside the parent.
  if (parentEnd_ - at < kChunkHeaderSize || !reader_.ReadChunkHeader(current_) ||
      current_.length > parentEnd_ - current_.start) {
    reader_.Fail();
    return;
  }
  valid_ = true;
}
