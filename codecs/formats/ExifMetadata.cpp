/*
 * Carries Exif, XMP and PNG text between image files. TreeReader turns a TIFF structure into a
 * list of tags with values in host byte order, and BlockBuilder writes such a list back in the
 * output's order. Around them, finders locate the metadata in JPEG, PNG, WebP, TIFF and ISO media
 * files. The writers go through Rewrite, which builds a complete new file and moves it onto the
 * target, so the target keeps its old content until the last step. An entry whose count is 0 is
 * dropped, both when reading and when writing.
 */
#include "codecs/formats/ExifMetadata.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <set>

#include "base/files/LByteOrder.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/files/LPositionedBytes.h"
#include "base/files/LStandardFolders.h"
#include "codecs/LCrc32.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/ZlibStreams.h"

namespace {

// Milliseconds that opening a file or creating a temporary one waits for its lock before giving
// up.
constexpr uint32_t kExifLockTimeoutMs = 100;
// Longer entries are cut to this many values, not refused; the whole blobs below are exempt.
constexpr uint32_t kMaxValuesPerEntry = 16384;
// A whole tree: far above any camera's (an APP1 segment holds 64 KiB), far below harm.
constexpr uint64_t kMaxTreeBytes = 4 << 20;
// IFD0, Exif, Interoperability below Exif, and one level more for odd writers.
constexpr int kMaxDepth = 4;
// The TIFF structure an APP1 segment can hold after its length and "Exif\0\0".
constexpr uint64_t kMaxBlockBytes = 65535 - 2 - 6;

// Null until SetIsoMediaExifLocator sets it, and without it ISO media files yield no Exif.
std::atomic<LIsoMediaExifLocator> gIsoMediaLocator{nullptr};

// ---- Reading

using ByteSource = LPositionedBytes;

// Bytes per value. The 0 for an unknown type is what makes ReadEntry drop the entry and
// EncodeValue refuse it.
uint32_t TypeSize(uint16_t type) {
  switch (type) {
    case kExifByte:
    case kExifAscii:
    case kExifSByte:
    case kExifUndefined:
      return 1;
    case kExifShort:
    case kExifSShort:
      return 2;
    case kExifLong:
    case kExifSLong:
    case kExifFloat:
      return 4;
    case kExifRational:
    case kExifSRational:
    case kExifDouble:
      return 8;
    default:
      return 0;
  }
}

// The value of these tags is the offset of a further directory. It is meaningless in another file,
// so the reader stores the directory's entries as children and the writer computes a new offset.
bool IsPointerTag(uint16_t tag) {
  return tag == kExifTagExifIfd || tag == kExifTagGpsIfd || tag == kExifTagInteropIfd;
}

// Treated more strictly than other tags: a zero value field drops the entry on reading, and a
// value that finds no room fails the whole block on writing.
bool IsResolutionTag(uint16_t tag) {
  return tag == kExifTagXResolution || tag == kExifTagYResolution || tag == 0xBC82 ||
         tag == 0xBC83;
}

// Undefined tags whose values are text-like and read like bytes.
bool IsUndefinedReadAsBytes(uint16_t tag) {
  return tag == 2 || tag == 0x9000 || tag == 0x9101 || tag == 0xA000 || tag == 34675;
}
// The XMP packet and the colour profile are carried whole or not at all: a cut one is damage.
bool IsWholeBlob(uint16_t tag) { return tag == 700 || tag == 34675; }
constexpr uint32_t kMaxBlobBytes = 16u << 20;
// Undefined-typed tags that are carried as raw bytes even when they are longer than four.
bool IsUndefinedLong(uint16_t tag) { return tag == 27 || tag == 28 || tag == 0x9286; }

// Reads one tree. The byte total and the set of visited offsets are shared by its directories, so
// a reader must not be reused for a second structure.
class TreeReader {
 public:
  TreeReader(const ByteSource& source, uint64_t base, bool little, bool fromOutput)
      : source(source), base(base), little(little), fromOutput(fromOutput) {}

  // Reads the directory at base + offset. For IFD0 (depth 0) a failed entry is a failure and
  // nextIfd receives the offset stored after it.
  bool ReadDirectory(uint64_t offset, int depth, LExifTagList& out, uint32_t* nextIfd) {
    // Refusing an offset seen before ends loops in which a directory points back to itself or a
    // parent. Below IFD0 this is no error: the directory just stays empty.
    if (depth >= kMaxDepth || !visited.insert(offset).second) return depth > 0;
    uint8_t countBytes[2];
    if (!source.Read(base + offset, countBytes, 2)) return false;
    const uint32_t count = Load16(countBytes, little);
    for (uint32_t i = 0; i < count; ++i) {
      LExifTag tag;
      // Entries are 12 bytes after a 2-byte count: in a directory at offset 8, entry 2 starts at 8
      // + 2 + 24 = 34. In a sub-directory a bad entry ends the reading and keeps what came before
      // it.
      if (!ReadEntry(base + offset + 2 + 12 * uint64_t(i), tag)) return depth > 0;
      // ReadEntry's way of saying that the entry was understood but is not carried.
      if (tag.count == 0) continue;
      if (depth == 0 && tag.tag == 50706) continue;  // DNGVersion: the output is no DNG
      if (IsPointerTag(tag.tag) && tag.data.size() >= 4) {
        uint32_t child;
        std::memcpy(&child, tag.data.data(), 4);
        // The result is ignored on purpose: a damaged sub-directory leaves its parent valid, with
        // the children read so far.
        ReadDirectory(child, depth + 1, tag.children, nullptr);
      }
      out.push_back(std::move(tag));
    }
    if (nextIfd) {
      uint8_t next[4];
      // The link to the next directory follows the last entry. When it cannot be read the caller's
      // value stays, which is why callers start it at 0.
      if (source.Read(base + offset + 2 + 12 * uint64_t(count), next, 4)) *nextIfd = Load32(next, little);
    }
    return true;
  }

 private:
  // Has three outcomes: false for unreadable or damaged input, true with count 0 for an entry to
  // leave out, and true with data for one to keep.
  bool ReadEntry(uint64_t at, LExifTag& tag) {
    uint8_t e[12];
    if (!source.Read(at, e, 12)) return false;
    tag.tag = Load16(e, little);
    tag.type = Load16(e + 2, little);
    uint32_t count = Load32(e + 4, little);
    // The raw last field, which holds either the value itself or the offset of the value.
    tag.value = Load32(e + 8, little);
    tag.fromOutput = fromOutput;
    if (IsWholeBlob(tag.tag) && count > kMaxBlobBytes) {
      tag.count = 0;
      return true;
    }
    if (count > kMaxValuesPerEntry && !IsWholeBlob(tag.tag)) count = kMaxValuesPerEntry;
    // Decides how the bytes are read, while tag.type keeps the stored type so that the entry is
    // written back as it was.
    uint16_t type = tag.type;
    if (type == kExifUndefined) {
      // Listed tags and values of up to four bytes are read as plain bytes. The rest of the
      // undefined ones are dropped below, since they may hold offsets that break once moved.
      if (IsUndefinedReadAsBytes(tag.tag) || IsUndefinedLong(tag.tag) || count <= 4) {
        type = kExifByte;
      } else {
        tag.count = 0;  // maker notes and other opaque blobs are not carried
        return true;
      }
    }
    // Signed bytes, signed shorts and unknown types are not carried; EncodeValue refuses the same
    // ones.
    if (type == kExifSByte || type == kExifSShort || TypeSize(type) == 0) {
      tag.count = 0;
      return true;
    }
    // A rational without values counts as damage and fails, unlike other types, which are quietly
    // dropped further down.
    if ((type == kExifRational || type == kExifSRational) && count == 0) return false;
    if (IsResolutionTag(tag.tag) && tag.value == 0) {
      tag.count = 0;
      return true;
    }
    const uint32_t size = TypeSize(type);
    // Computed in 64 bits, so a large count cannot wrap into a small size.
    const uint64_t bytes = uint64_t{count} * size;
    // Counted over the whole tree, because many small entries may point at the same large area and
    // together ask for far more than the file holds.
    total += bytes;
    if (total > kMaxTreeBytes) return false;
    // An entry of no values has nothing to keep.
    if (bytes == 0) {
      tag.count = 0;
      return true;
    }
    std::vector<uint8_t> raw(bytes);
    // Values of up to four bytes sit in the entry itself; longer ones stand at an offset that
    // counts from the TIFF header and not from the file's start.
    if (bytes <= 4) {
      std::memcpy(raw.data(), e + 8, bytes);
    } else if (!source.Read(base + tag.value, raw.data(), bytes)) {
      return false;
    }
    tag.count = count;
    tag.data.resize(bytes);
    // Numbers to host order; bytes as stored.
    for (uint64_t i = 0; i < bytes; i += (size == 8 && type != kExifDouble ? 4 : size)) {
      // A rational is passed in steps of 4, so numerator and denominator are each put into host
      // order; a double goes as one unit of 8.
      const uint8_t* p = raw.data() + i;
      uint8_t* q = tag.data.data() + i;
      if (size == 1) {
        *q = *p;
      } else if (size == 2) {
        const uint16_t v = Load16(p, little);
        std::memcpy(q, &v, 2);
      } else if (size == 4 || type == kExifRational || type == kExifSRational) {
        const uint32_t v = Load32(p, little);
        std::memcpy(q, &v, 4);
      } else {
        const uint64_t v = little ? LoadLE64(p) : LoadBE64(p);
        std::memcpy(q, &v, 8);
      }
    }
    return true;
  }

  // Held by reference, so the source must outlive the reader.
  const ByteSource& source;
  // Where the TIFF header stands in the file; stored offsets are relative to it.
  uint64_t base;
  bool little;
  bool fromOutput;
  // Value bytes claimed so far by the whole tree, checked against kMaxTreeBytes.
  uint64_t total = 0;
  // Offsets of the directories already entered.
  std::set<uint64_t> visited;
};

// Needs four readable bytes. The number 42 after the order mark is compared in that order, and
// *little is left alone when neither form matches.
bool IsTiffHeader(const uint8_t* p, bool* little) {
  if (p[0] == 'I' && p[1] == 'I' && p[2] == 0x2A && p[3] == 0) {
    *little = true;
    return true;
  }
  if (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 0x2A) {
    *little = false;
    return true;
  }
  return false;
}

// Reads the tree of the TIFF structure at base.
bool ReadTreeAt(const ByteSource& source, uint64_t base, bool fromOutput, LExifTagList& tags,
                uint32_t* nextIfd) {
  // Eight bytes: the order mark, 42 and the offset of IFD0, which counts from base like the other
  // offsets.
  uint8_t header[8];
  bool little = true;
  if (!source.Read(base, header, 8) || !IsTiffHeader(header, &little)) return false;
  TreeReader reader(source, base, little, fromOutput);
  return reader.ReadDirectory(Load32(header + 4, little), 0, tags, nextIfd);
}

// The base of the TIFF structure of the first Exif APP1 segment before the picture, walking the
// segments by their lengths.
bool FindJpegExif(const ByteSource& source, uint64_t* base, uint64_t* length) {
  // Starts behind the two-byte start marker.
  uint64_t at = 2;
  uint8_t m[4];
  while (source.Read(at, m, 2)) {
    if (m[0] != 0xFF) return false;
    // Extra 0xFF bytes may stand as filling before a marker, so the walk moves on by one.
    if (m[1] == 0xFF) {
      ++at;
      continue;
    }
    // These markers stand alone without a length; reading one after them would take foreign bytes
    // for it.
    if (m[1] == 0x01 || (m[1] >= 0xD0 && m[1] <= 0xD8)) {
      at += 2;
      continue;
    }
    // End of image or start of scan: entropy-coded data follows, and lengths no longer lead from
    // marker to marker.
    if (m[1] == 0xD9 || m[1] == 0xDA) return false;
    if (!source.Read(at, m, 4)) return false;
    const uint32_t segment = LoadBE16(m + 2);
    // The length includes its own two bytes, so a smaller one is damage.
    if (segment < 2) return false;
    uint8_t id[6];
    // At least 16 bytes are wanted: 2 of length, 6 of identifier and 8 of TIFF header. The
    // structure begins 10 bytes after the marker, so a segment at 2 gives a base of 12.
    if (m[1] == 0xE1 && segment >= 2 + 6 + 8 && source.Read(at + 4, id, 6) &&
        std::memcmp(id, "Exif\0\0", 6) == 0) {
      *base = at + 10;
      *length = segment - 8;
      return true;
    }
    // The marker's two bytes are not part of the length: a segment at 2 with length 16 is followed
    // by the next at 20.
    at += 2 + uint64_t{segment};
  }
  return false;
}

// Camera files that embed a JPEG somewhere: the first APP1 "Exif" segment found byte by byte,
// before any frame marker.
bool ScanForExifSegment(const ByteSource& source, uint64_t* base) {
  constexpr uint64_t kScanLimit = 16 << 20;
  // The 10 extra bytes overlap with the next chunk. The loop advances by 65536 while reading up to
  // 65546, so a marker and identifier lying across the border are still seen whole.
  uint8_t chunk[64 * 1024 + 10];
  const uint64_t end = source.Size() < kScanLimit ? source.Size() : kScanLimit;
  for (uint64_t at = 0; at + 10 < end; at += sizeof chunk - 10) {
    const uint64_t n = end - at < sizeof chunk ? end - at : sizeof chunk;
    if (!source.Read(at, chunk, n)) return false;
    for (uint64_t i = 0; i + 10 < n; ++i) {
      if (chunk[i] != 0xFF) continue;
      const uint8_t marker = chunk[i + 1];
      // A frame marker or end marker means that the picture has begun, and Exif behind it would
      // not be its own. 0xC4 and 0xCC lie in the same range but hold coding tables, so they do not
      // stop the search.
      if (marker == 0xD9 || (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC))
        return false;
      if (marker == 0xE1 && std::memcmp(chunk + i + 4, "Exif\0\0", 6) == 0) {
        *base = at + i + 10;
        return true;
      }
    }
  }
  return false;
}

// Tries each byte position of the first 2048 for a TIFF header and takes the first match. Stopping
// 8 bytes short of the end leaves room for the whole header.
bool FindMinoltaExif(const ByteSource& source, uint64_t* base) {
  uint8_t head[2048];
  const uint64_t n = source.Size() < sizeof head ? source.Size() : sizeof head;
  if (n < 9 || !source.Read(0, head, n)) return false;
  for (uint64_t i = 0; i + 8 < n; ++i) {
    bool little;
    if (IsTiffHeader(head + i, &little)) {
      *base = i;
      return true;
    }
  }
  return false;
}

bool FindIsoMediaExif(int fd, const ByteSource& source, uint64_t* base) {
  // Acquire pairs with the release in SetIsoMediaExifLocator, so what the setting thread prepared
  // before is visible here.
  const LIsoMediaExifLocator locator = gIsoMediaLocator.load(std::memory_order_acquire);
  uint64_t offset = 0, length = 0;
  // The item must hold at least its 4-byte prefix and an 8-byte TIFF header.
  if (!locator || !locator(fd, &offset, &length) || length < 4 + 8) return false;
  uint8_t n[4];
  if (!source.Read(offset, n, 4)) return false;
  // The prefix tells how many bytes lie between it and the TIFF header. With 6, for an identifier
  // in between, the header is at offset + 10.
  const uint64_t header = offset + 4 + LoadBE32(n);
  // The 8-byte header has to lie inside the item and within 32-bit reach, so a false prefix cannot
  // lead into unrelated data.
  if (header > 0xFFFFFFFEu || header + 8 > offset + length) return false;
  uint8_t h[4];
  bool little;
  if (!source.Read(header, h, 4) || !IsTiffHeader(h, &little)) return false;
  *base = header;
  return true;
}

// ---- Building

bool IsImageStructureTag(uint16_t tag) {
  // The source's pixel layout, strips, tiles, sub-files and colour coding: an output keeps its
  // own, and one that lacks a tag must not take the source's (a predictor, colour map or extra
  // sample would change how its pixels read).
  static const uint16_t kTags[] = {254, 255, 256, 257, 258, 259, 262, 263, 264, 265, 266, 273,
                                   277, 278, 279, 280, 281, 284, 288, 289, 290, 291, 292, 293,
                                   317, 320, 322, 323, 324, 325, 330, 332, 338, 339, 340, 341,
                                   347, 512, 513, 514, 515, 517, 518, 519, 520, 521, 529, 530,
                                   531, 532, 37724,
                                   // The colour profile travels with the pixels: the source's
                                   // may no longer describe the output.
                                   34675};
  for (uint16_t t : kTags) {
    if (t == tag) return true;
  }
  return false;
}

// Exif fields that describe a compressed picture's own data: a TIFF's pixels are not that data,
// and its Exif directories may not hold them.
bool DescribesCompressedData(uint16_t directory, uint16_t tag) {
  // The directory is named by the pointer tag that leads to it; IFD0 has 0 and matches neither
  // case.
  if (directory == kExifTagExifIfd)
    return tag == 0x9101 || tag == 0x9102 || tag == 0xA002 || tag == 0xA003;
  return directory == kExifTagInteropIfd && tag == 1;
}

// Grows a byte vector holding directories and their values. Stored offsets are start plus the
// index in that vector, so the finished bytes must be placed exactly at start.
class BlockBuilder {
 public:
  BlockBuilder(bool little, bool pad, uint64_t start, uint64_t limit, bool intoTiff = false)
      : little(little), pad(pad), intoTiff(intoTiff), start(start), limit(limit) {}

  // Public so that BuildExifTiffBlock can put a TIFF header in before the first directory.
  std::vector<uint8_t> bytes;

  // Appends a directory (IFD0, or the one below the pointer tag kind) and everything below it;
  // its offset (from the file's start) in *at.
  bool WriteDirectory(const LExifTagList& entries, uint32_t nextIfd, bool filterStructure,
                      uint32_t* at, uint16_t kind = 0) {
    // The selection comes first, because the number of entries fixes the size of the table that
    // the values follow.
    const std::vector<const LExifTag*> kept = Kept(entries, filterStructure, kind);
    Align();
    // Kept as an index: the vector grows while values are added, which would invalidate a pointer.
    const uint64_t dir = bytes.size();
    *at = static_cast<uint32_t>(start + dir);
    // Count, 12 bytes per entry and the next link, filled with zeros: three entries take 2 + 36 +
    // 4 = 42 bytes. Values are added behind this table.
    bytes.resize(dir + 2 + 12 * kept.size() + 4, 0);
    Store16(dir, static_cast<uint16_t>(kept.size()));
    Store32(dir + 2 + 12 * kept.size(), nextIfd);
    std::vector<std::pair<uint64_t, const LExifTag*>> pointers;
    for (size_t i = 0; i < kept.size(); ++i) {
      const LExifTag& e = *kept[i];
      const uint64_t slot = dir + 2 + 12 * i;
      if (!WriteEntry(e, slot)) return false;
      // Sub-directories wait until this directory's own values are placed, and their slots are
      // remembered for patching.
      if (IsPointerTag(e.tag)) pointers.emplace_back(slot, &e);
    }
    // Exif, then Interoperability, then GPS.
    for (uint16_t order : {kExifTagExifIfd, kExifTagInteropIfd, kExifTagGpsIfd}) {
      for (const auto& [slot, e] : pointers) {
        if (e->tag != order) continue;
        uint32_t child = 0;
        // Passing the pointer tag as the kind lets the filter know which directory it is in. The
        // image-structure filter applies to IFD0 alone.
        if (!WriteDirectory(e->children, 0, false, &child, e->tag) || bytes.size() > limit)
          return false;
        // Replaces the zero that WriteEntry left in the slot with the place the child really got.
        Store32(slot + 8, child);
      }
    }
    return bytes.size() <= limit;
  }

 private:
  // The entries a directory writes: those whose values can be written, and a pointer only where
  // its sub-directory keeps an entry, as readers refuse a directory of none.
  std::vector<const LExifTag*> Kept(const LExifTagList& entries, bool filterStructure,
                                    uint16_t kind) const {
    std::vector<const LExifTag*> kept;
    std::vector<uint8_t> value;
    for (const LExifTag& e : entries) {
      // Entries that came from the output itself pass both filters, as they describe the pixels
      // the file really holds.
      if (e.count == 0 || (filterStructure && !e.fromOutput && IsImageStructureTag(e.tag)) ||
          (intoTiff && !e.fromOutput && DescribesCompressedData(kind, e.tag)))
        continue;
      // Encoding into a scratch vector serves as the test whether a value can be written; the
      // result is thrown away and made again in WriteEntry.
      if (IsPointerTag(e.tag) ? Kept(e.children, false, e.tag).empty() : !EncodeValue(e, value))
        continue;
      // The entry count is a 16-bit field.
      if (kept.size() == 65535) break;
      kept.push_back(&e);
    }
    return kept;
  }
  // TIFF wants directories and values at even offsets. Callers use an even start, so an even index
  // is enough.
  void Align() {
    if (bytes.size() & 1) bytes.push_back(0);
  }
  void Store16(uint64_t at, uint32_t v) {
    little ? StoreLE16(&bytes[at], v) : StoreBE16(&bytes[at], v);
  }
  void Store32(uint64_t at, uint32_t v) {
    little ? StoreLE32(&bytes[at], v) : StoreBE32(&bytes[at], v);
  }

  // The entry at slot with its value inline or in the data area that follows.
  bool WriteEntry(const LExifTag& e, uint64_t slot) {
    // Fills one 12-byte slot reserved by WriteDirectory; a value that does not fit in the slot is
    // appended behind.
    uint16_t type = e.type;
    uint32_t count = e.count;
    std::vector<uint8_t> value;
    const bool pointer = IsPointerTag(e.tag);
    if (pointer) {
      // A pointer is written as one 32-bit offset whatever type the source gave it.
      type = kExifLong;
      count = 1;
      value.assign(4, 0);  // patched once the sub-directory is placed
    } else if (!EncodeValue(e, value)) {
      count = 0;
    } else if (e.type == kExifAscii) {
      count = static_cast<uint32_t>(value.size());  // with the zero it may have gained
    }
    if (count == 0) value.clear();
    // The additional byte allows for alignment. An ordinary value without room leaves an entry of
    // count 0, so one long text does not cost the other fields.
    if (value.size() > 4 && bytes.size() + value.size() + 1 > limit) {
      if (IsResolutionTag(e.tag)) return false;
      count = 0;
      value.clear();
    }
    Store16(slot, e.tag);
    Store16(slot + 2, type);
    Store32(slot + 4, count);
    // Short values go straight into the slot from its first byte, in either byte order; the rest
    // of the field keeps its zeros.
    if (value.size() <= 4) {
      if (!value.empty()) std::memcpy(&bytes[slot + 8], value.data(), value.size());
      return true;
    }
    // Has to come before the offset is taken, or the offset would point at the filling byte.
    Align();
    Store32(slot + 8, static_cast<uint32_t>(start + bytes.size()));
    bytes.insert(bytes.end(), value.begin(), value.end());
    // An odd value gets a filling byte that its count does not include.
    if (pad) Align();
    return true;
  }

  // The entry's values in the output's byte order; false for values that cannot be written.
  bool EncodeValue(const LExifTag& e, std::vector<uint8_t>& out) const {
    const uint32_t size = TypeSize(e.type == kExifUndefined ? uint16_t{kExifByte} : e.type);
    if (size == 0 || e.type == kExifSByte || e.type == kExifSShort) return false;
    const uint64_t bytesNeeded = uint64_t{e.count} * size;
    // A count larger than the stored data would read past its end, so such an entry is refused.
    if (e.data.size() < bytesNeeded) return false;
    // Opaque data longer than four bytes is held back on writing too, for lists that were not
    // built by TreeReader.
    if (e.type == kExifUndefined && e.count > 4 && !IsUndefinedLong(e.tag) && e.tag != 2 &&
        !IsWholeBlob(e.tag))
      return false;
    out.resize(bytesNeeded);
    if (size == 1) {
      // Single bytes have no order and are copied. A longer text without an end zero gains one
      // below, which is why WriteEntry takes the count of texts from the encoded size.
      std::memcpy(out.data(), e.data.data(), bytesNeeded);
      // Text written out of line ends with a zero, as readers expect.
      if (e.type == kExifAscii && bytesNeeded > 4 && out.back() != 0 && e.tag != 0x9003 &&
          e.tag != 0x9004)
        out.push_back(0);
      return true;
    }
    for (uint64_t i = 0; i < bytesNeeded;) {
      uint8_t* q = out.data() + i;
      if (size == 2) {
        uint16_t v;
        std::memcpy(&v, e.data.data() + i, 2);
        little ? StoreLE16(q, v) : StoreBE16(q, v);
        i += 2;
      } else if (size == 4 || e.type != kExifDouble) {
        // Also handles rationals, whose two halves pass here one after the other.
        uint32_t v;
        std::memcpy(&v, e.data.data() + i, 4);
        little ? StoreLE32(q, v) : StoreBE32(q, v);
        i += 4;
      } else {
        uint64_t v;
        std::memcpy(&v, e.data.data() + i, 8);
        // Writes the lowest byte first for little-endian output and the highest first otherwise.
        for (int b = 0; b < 8; ++b) q[b] = uint8_t(v >> (little ? 8 * b : 56 - 8 * b));
        i += 8;
      }
    }
    return true;
  }

  bool little;
  // Whether a value placed behind the table is also filled up to an even length.
  bool pad;
  // Set for a TIFF output, where fields about compressed data are left out.
  bool intoTiff;
  // File offset, or offset within the block, at which bytes[0] will stand.
  uint64_t start;
  // Most bytes the vector may hold, checked after each sub-directory and at the end of a
  // directory.
  uint64_t limit;
};

// ---- Output files

// The output rebuilt in a temporary file of the caches folder (same suffix) and moved onto it.
class Rewrite {
 public:
  // Creates and locks the temporary file. When the lock is not obtained in time the file is
  // removed again, and IsOpen tells the caller.
  explicit Rewrite(const char* suffix) {
    std::string folder = GetCachesFolder();
    fd = CreateTemporaryFileIn(folder.c_str(), suffix, path);
    if (fd >= 0 && FlockWithTimeout(fd, LOCK_EX | LOCK_NB, kExifLockTimeoutMs) != 0) Abandon();
  }
  // A rewrite that did not reach Finish deletes its temporary file, so callers can return early at
  // any point.
  ~Rewrite() { Abandon(); }

  bool IsOpen() const { return fd >= 0; }
  bool Write(const void* data, uint64_t size) {
    // The first failure sticks: later writes, copies and patches do nothing and return false, and
    // Finish refuses.
    ok = ok && fd >= 0 && WriteFully(fd, data, size) == size;
    return ok;
  }
  // Copies count bytes of the source from offset.
  bool Copy(int source, uint64_t offset, uint64_t count) {
    uint8_t chunk[64 * 1024];
    while (ok && count) {
      const uint64_t n = count < sizeof chunk ? count : sizeof chunk;
      // Reads by offset, so the source's position does not matter. A short read is fine, as the
      // loop goes on from where it ended.
      const ssize_t got = pread(source, chunk, n, static_cast<off_t>(offset));
      // The source ending before count bytes is a failure here, since the output would lack data.
      if (got <= 0) return ok = false;
      Write(chunk, uint64_t(got));
      offset += uint64_t(got), count -= uint64_t(got);
    }
    return ok;
  }
  bool PatchAt(uint64_t offset, const void* data, uint64_t size) {
    // Overwrites bytes already written without moving the position at which Write appends.
    ok = ok && pwrite(fd, data, size, static_cast<off_t>(offset)) == ssize_t(size);
    return ok;
  }
  bool Finish(const char* target) {
    if (!ok || fd < 0) return false;
    // Closed before the move, since a delayed write error may show up at close and must keep the
    // target untouched.
    const bool closed = close(fd) == 0;
    fd = -1;
    if (!closed || !MoveFileOntoTarget(path.c_str(), target)) {
      unlink(path.c_str());
      path.clear();
      return false;
    }
    // Forgetting the path keeps the destructor from deleting a file that now belongs to the
    // target.
    path.clear();
    return true;
  }

 private:
  void Abandon() {
    if (fd >= 0) close(fd);
    fd = -1;
    if (!path.empty()) unlink(path.c_str());
    path.clear();
  }

  int fd = -1;
  bool ok = true;
  std::string path;
};

// An error and an empty file both give 0, and reads from a source of that size then fail.
uint64_t FileSize(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_size > 0 ? uint64_t(info.st_size) : 0;
}

// The APP1 segment whose payload starts with id (with its zero) is replaced, or the segment
// goes in after the leading APP0 (and, afterApp1, the leading APP1 segments: XMP after Exif).
bool WriteIntoJpeg(int fd, const std::vector<uint8_t>& segment, const char* path,
                   const char* id = "Exif", bool afterApp1 = false) {
  // Counts the closing zero, so "Exif" is compared as five bytes and a longer identifier with the
  // same start does not match.
  const uint64_t idLength = std::strlen(id) + 1;
  const ByteSource source(fd, FileSize(fd));
  // The range from insert to replacedEnd is what the new segment takes the place of; equal values
  // mean a pure insertion.
  uint64_t insert = 2, replacedEnd = 2;
  uint64_t at = 2;
  uint8_t m[4];
  while (source.Read(at, m, 2) && m[0] == 0xFF) {
    if (m[1] == 0xFF) {
      ++at;
      continue;
    }
    // A frame, a scan or the end of the image closes the header part, beyond which no segment is
    // looked for.
    if ((m[1] >= 0xC0 && m[1] <= 0xCF && m[1] != 0xC4 && m[1] != 0xCC) || m[1] == 0xDA ||
        m[1] == 0xD9 || !source.Read(at, m, 4))
      break;
    const uint64_t end = at + 2 + LoadBE16(m + 2);
    if (m[1] == 0xE1) {
      // A segment of the same kind is replaced; the others in APP1 stay.
      uint8_t found[64] = {};
      if (source.Read(at + 4, found, idLength) && std::memcmp(found, id, idLength) == 0) {
        insert = at;
        replacedEnd = end;
        break;
      }
    }
    if ((m[1] == 0xE0 || (afterApp1 && m[1] == 0xE1)) && replacedEnd == insert)
      insert = replacedEnd = end;
    // With an APP0 of length 16 at 2, end is 20: the insertion point moves there, and the walk
    // goes on to look for a segment to replace.
    at = end;
  }
  // The last length may claim more than the file holds; then the file is refused instead of being
  // cut.
  if (replacedEnd > source.Size()) return false;
  Rewrite out(".jpg");
  // Everything outside the replaced range is copied byte for byte, so the compressed picture does
  // not change.
  return out.IsOpen() && out.Copy(fd, 0, insert) && out.Write(segment.data(), segment.size()) &&
         out.Copy(fd, replacedEnd, source.Size() - replacedEnd) && out.Finish(path);
}

// type: eXIf (an earlier one replaced) or iTXt (added).
bool WriteIntoPng(int fd, const std::vector<uint8_t>& block, const char* path,
                  const char* type = "eXIf") {
  const uint64_t size = FileSize(fd);
  const ByteSource source(fd, size);
  // 33 bytes are the signature (8) and the whole IHDR chunk: 8 of header, 13 of data and 4 of
  // checksum.
  uint8_t head[33];
  if (!source.Read(0, head, 33) || std::memcmp(head + 12, "IHDR", 4) != 0 ||
      LoadBE32(head + 8) != 13)
    return false;
  // An eXIf chunk already there is left out.
  uint64_t skipFrom = size, skipTo = size;
  // A chunk is 12 bytes plus its data: length, type and checksum of 4 each.
  for (uint64_t at = 33; at + 12 <= size;) {
    uint8_t c[8];
    if (!source.Read(at, c, 8)) break;
    const uint64_t end = at + 12 + uint64_t{LoadBE32(c)};
    // Applies to eXIf alone, of which a PNG may have one. An iTXt chunk is added beside those
    // already there.
    if (std::memcmp(type, "eXIf", 4) == 0 && std::memcmp(c + 4, "eXIf", 4) == 0) {
      skipFrom = at;
      skipTo = end;
      break;
    }
    if (std::memcmp(c + 4, "IEND", 4) == 0) break;
    at = end;
  }
  std::vector<uint8_t> chunk(12 + block.size());
  StoreBE32(chunk.data(), static_cast<uint32_t>(block.size()));
  std::memcpy(&chunk[4], type, 4);
  std::memcpy(&chunk[8], block.data(), block.size());
  // PNG's checksum covers the type and the data but not the length.
  StoreBE32(&chunk[8 + block.size()], ComputeCrc32(&chunk[4], 4 + block.size()));
  Rewrite out(".png");
  // Placed directly after IHDR, which must stay first, and so ahead of the picture data.
  if (!out.IsOpen() || !out.Copy(fd, 0, 33) || !out.Write(chunk.data(), chunk.size())) return false;
  // skipFrom still equals the size when no old chunk was found, and then the rest is copied in one
  // piece.
  if (skipFrom < size) {
    if (!out.Copy(fd, 33, skipFrom - 33) || (skipTo < size && !out.Copy(fd, skipTo, size - skipTo)))
      return false;
  } else if (!out.Copy(fd, 33, size - 33)) {
    return false;
  }
  return out.Finish(path);
}

// chunk: a whole chunk (fourcc, size, even-padded data) that the container's flag announces.
bool WriteChunkIntoWebP(int fd, const std::vector<uint8_t>& exif, uint8_t flag, const char* path) {
  // Takes one of two ways: an extended file gets the chunk at its end and a flag set, while a
  // simple one is first wrapped with a VP8X header made from the picture's own size.
  const uint64_t size = FileSize(fd);
  const ByteSource source(fd, size);
  uint8_t head[30];
  // The lower bound covers the header fields read below; the upper one keeps sizes near the 32-bit
  // RIFF field's limit out.
  if (size < 30 || size > 0xFFFFFFF0u || !source.Read(0, head, 30) ||
      std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0)
    return false;
  uint8_t riffSize[4];
  if (std::memcmp(head + 12, "VP8X", 4) == 0) {
    // An extended container (one with a colour profile) says it has the chunk and ends with it.
    if (head[20] & flag) return false;
    const uint8_t flags = head[20] | flag;
    Rewrite out(("." + GetPathExtension(path)).c_str());
    // The RIFF size leaves out its own 8-byte header, hence the old file size minus 8 plus the new
    // chunk.
    StoreLE32(riffSize, static_cast<uint32_t>(size - 8 + exif.size()));
    return out.IsOpen() && out.Copy(fd, 0, size) && out.Write(exif.data(), exif.size()) &&
           out.PatchAt(4, riffSize, 4) && out.PatchAt(20, &flags, 1) && out.Finish(path);
  }
  uint32_t width = 0, height = 0;
  uint8_t flags = flag;
  if (std::memcmp(head + 12, "VP8 ", 4) == 0) {
    // Lossy pictures keep each side in 14 bits; the upper two bits are a scaling hint and are
    // masked off.
    width = LoadLE16(head + 26) & 0x3FFF;
    height = LoadLE16(head + 28) & 0x3FFF;
  } else if (std::memcmp(head + 12, "VP8L", 4) == 0 && head[20] == 0x2F) {
    // Lossless: 14 bits of width - 1, 14 of height - 1, then whether alpha is used.
    const uint32_t bits = LoadLE16(head + 21) | uint32_t(LoadLE16(head + 23)) << 16;
    width = (bits & 0x3FFF) + 1;
    height = ((bits >> 14) & 0x3FFF) + 1;
    // The alpha bit of the lossless header has to be repeated in VP8X, where 0x10 announces
    // transparency.
    if (bits & (1u << 28)) flags |= 0x10;
  }
  // A first chunk of another kind leaves both at 0, and the file is not touched.
  if (width == 0 || height == 0) return false;
  // 8 bytes of chunk header and 10 of payload: the flags, three reserved bytes and the two sides.
  uint8_t vp8x[18] = {'V', 'P', '8', 'X', 10, 0, 0, 0, flags, 0, 0, 0};
  // VP8X stores each side less one in 24 bits, lowest byte first.
  StoreLE(vp8x + 12, width - 1, 3);
  StoreLE(vp8x + 15, height - 1, 3);
  const std::string extension = GetPathExtension(path);
  Rewrite out(("." + extension).c_str());
  // VP8X has to be the first chunk after the 12-byte RIFF header; the picture follows unchanged
  // and the metadata comes last.
  if (!out.IsOpen() || !out.Copy(fd, 0, 12) || !out.Write(vp8x, sizeof vp8x) ||
      !out.Copy(fd, 12, size - 12) || !out.Write(exif.data(), exif.size()))
    return false;
  // The final file size minus 8. For 1000 bytes and a chunk of 100 it is 4 + 18 + 988 + 100 =
  // 1110, in a file of 1118.
  StoreLE32(riffSize, static_cast<uint32_t>(12 - 8 + sizeof vp8x + (size - 12) + exif.size()));
  return out.PatchAt(4, riffSize, 4) && out.Finish(path);
}

bool WriteIntoWebP(int fd, const std::vector<uint8_t>& block, const char* path) {
  static const uint8_t kHead[14] = {'E', 'X', 'I', 'F', 0, 0, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> exif(kHead, kHead + sizeof kHead);
  exif.insert(exif.end(), block.begin(), block.end());
  // The size leaves out the 8-byte header and the filling byte, so it is set before the padding
  // below.
  StoreLE32(&exif[4], static_cast<uint32_t>(exif.size() - 8));
  if (exif.size() & 1) exif.push_back(0);
  return WriteChunkIntoWebP(fd, exif, 0x08, path);
}

// A TIFF output gets a new first directory appended to a copy of itself, and its header points
// there. The old directory is left unreferenced: every later page, the pixel data and every
// value the output's own entries point at stay where they are.
bool WriteIntoTiff(int fd, const LExifTagList& tags, const char* path) {
  const uint64_t size = FileSize(fd);
  const ByteSource source(fd, size);
  uint8_t header[8];
  bool little = true;
  // Offsets in this kind of TIFF have 32 bits, so a file close to 4 GiB has no room for an
  // appended directory.
  if (!source.Read(0, header, 8) || !IsTiffHeader(header, &little) || size > 0xFFFFFFF0u)
    return false;
  LExifTagList own;
  uint32_t next = 0;
  // Marks the entries as the output's own, which lets them pass BlockBuilder's filters, and
  // fetches the link to the next page.
  if (!ReadTreeAt(source, 0, true, own, &next)) return false;
  // Merged by ascending tag: the output's entry wins, the source's image structure never enters.
  LExifTagList merged;
  std::vector<const LExifTag*> all;
  for (const LExifTag& t : own) all.push_back(&t);
  for (const LExifTag& t : tags) {
    if (IsImageStructureTag(t.tag)) continue;
    bool present = false;
    // Compared by tag number in the first directory, so an output that has its own Exif pointer
    // keeps that whole sub-directory.
    for (const LExifTag& o : own) present = present || o.tag == t.tag;
    if (!present) all.push_back(&t);
  }
  for (const LExifTag* t : all) merged.push_back(*t);
  // TIFF requires ascending tags in a directory, and readers may search on that assumption.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const LExifTag& a, const LExifTag& b) { return a.tag < b.tag; });
  // The directory must start at an even offset; an odd file gets one zero byte before it.
  const uint64_t start = size + (size & 1);
  BlockBuilder builder(little, true, start, 0xFFFFFFF0u - start, true);
  uint32_t directory = 0;
  // Passing on the old next link keeps later pages reachable from the new first directory.
  if (!builder.WriteDirectory(merged, next, true, &directory)) return false;
  uint8_t offset[4];
  little ? StoreLE32(offset, directory) : StoreBE32(offset, directory);
  static const uint8_t zero = 0;
  Rewrite out(".tif");
  // The header is patched after everything it will point to has been written.
  return out.IsOpen() && out.Copy(fd, 0, size) && (size == start || out.Write(&zero, 1)) &&
         out.Write(builder.bytes.data(), builder.bytes.size()) && out.PatchAt(4, offset, 4) &&
         out.Finish(path);
}

int OpenShared(const char* path) {
  if (!path || !path[0]) return -1;
  // Non-blocking, so that opening a pipe cannot hang before the file type is known.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info;
  // Regular files alone are accepted. The shared lock admits other readers and is given up when
  // the descriptor is closed.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      FlockWithTimeout(fd, LOCK_SH | LOCK_NB, kExifLockTimeoutMs) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// ---- Public

bool FormatSupportsExif(int32_t formatId) { return LImageCodec(formatId).SupportsExif(); }

// The format id picks the group of containers to consider, and the first bytes then decide, so a
// file under a wrong name of the same group is still recognised.
ExifContainer DetectExifContainer(int32_t formatId, int descriptor, bool* littleEndian) {
  if (!LImageCodec(formatId).SupportsExif() || descriptor < 0) return ExifContainer::None;
  uint8_t h[4] = {};
  // Moves the descriptor's position, which does not disturb the callers here because they read by
  // offset.
  lseek(descriptor, 0, SEEK_SET);
  // May be less than 4 for a tiny file; the tests below check n before they look at the bytes.
  const uint64_t n = ReadFully(descriptor, h, 4);
  switch (formatId) {
    case 1: case 3: case 25: case 26: case 29: case 30: case 32: case 33: case 34: case 35:
    case 36: case 37: case 38: case kImageCodecTIFF: {
      const bool ii = n == 4 && h[0] == 'I' && h[1] == 'I' &&
                      ((h[2] == 0x2A && h[3] == 0) || h[2] == 0x55 || (h[2] == 'R' && h[3] == 'O') ||
                       (h[2] == 'R' && h[3] == 'S'));
      const bool mm = n == 4 && h[0] == 'M' && h[1] == 'M' &&
                      ((h[2] == 0 && h[3] == 0x2A) || (h[2] == 'O' && h[3] == 'R') ||
                       (h[2] == 'S' && h[3] == 'R'));
      if (ii || mm) {
        // Set for the TIFF case alone; for other containers the caller's value stays.
        if (littleEndian) *littleEndian = ii;
        return ExifContainer::Tiff;
      }
      return formatId == kImageCodecHEIF ? ExifContainer::IsoMedia : ExifContainer::None;
    }
    case 7: case 8: case 17: case 28: case 31: case 40: case 45:
      // 0xFF 0xD8 starts a JPEG stream.
      if (n >= 2 && h[0] == 0xFF && h[1] == 0xD8) return ExifContainer::JpegLike;
      if (n == 4 && std::memcmp(h, "FUJI", 4) == 0) return ExifContainer::JpegLike;
      if (n == 4 && std::memcmp(h, "FOVb", 4) == 0) return ExifContainer::JpegLike;
      if (n == 4 && std::memcmp(h, "\0MRM", 4) == 0) return ExifContainer::Minolta;
      if (n >= 2 && h[0] == 0x89 && h[1] == 0x50) return ExifContainer::Png;
      if (n >= 2 && h[0] == 0x52 && h[1] == 0x49) return ExifContainer::Riff;
      return ExifContainer::None;
    default:
      return ExifContainer::None;
  }
}

namespace {

// The TIFF structure of an eXIf chunk (PNG) or an EXIF chunk (WebP), wherever in the file it
// stands; some writers put "Exif\0\0" before it.
bool FindChunkExif(const ByteSource& source, bool png, uint64_t* base) {
  uint8_t c[8];
  // Chunks begin after the 8-byte PNG signature or the 12-byte RIFF and WEBP header.
  for (uint64_t at = png ? 8 : 12; source.Read(at, c, 8);) {
    // PNG stores a big-endian length before the type, RIFF the type before a little-endian length.
    const uint64_t length = png ? LoadBE32(c) : LoadLE32(c + 4);
    if (std::memcmp(c + (png ? 4 : 0), png ? "eXIf" : "EXIF", 4) == 0) {
      uint8_t prefix[6] = {};
      *base = at + 8;
      if (length >= 6 && source.Read(*base, prefix, 6) && std::memcmp(prefix, "Exif\0\0", 6) == 0)
        *base += 6;
      return true;
    }
    if (png && std::memcmp(c + 4, "IEND", 4) == 0) break;
    // PNG adds a 4-byte checksum to each chunk, while RIFF fills odd data up to an even length: 5
    // bytes of data take 17 in a PNG and 14 in a WebP.
    at += png ? 12 + length : 8 + length + (length & 1);
  }
  return false;
}

}  // namespace

namespace {

// The Exif of an open file of the format (named by its file name), appended to tags.
bool ReadExifFromDescriptor(const LImageCodec& id, int fd, const ByteSource& source, bool fromOutput,
                            LExifTagList& tags, uint32_t* nextIfdOffset) {
  bool little = true;
  // Turns the container kind into the place of the TIFF structure, then reads the tree there. On
  // failure tags may still hold the entries read before the fault.
  const ExifContainer container = DetectExifContainer(id.Get(), fd, &little);
  uint64_t base = 0, length = 0;
  bool found = false;
  switch (container) {
    case ExifContainer::Tiff:
      found = true;
      break;
    case ExifContainer::JpegLike:
      // The walk by lengths is tried first; the byte scan is for files whose JPEG does not stand
      // at the start.
      found = FindJpegExif(source, &base, &length) || ScanForExifSegment(source, &base);
      break;
    case ExifContainer::Minolta:
      found = FindMinoltaExif(source, &base);
      break;
    case ExifContainer::IsoMedia:
      found = FindIsoMediaExif(fd, source, &base);
      break;
    case ExifContainer::Png:
    case ExifContainer::Riff:
      found = FindChunkExif(source, container == ExifContainer::Png, &base);
      break;
    default:
      break;
  }
  bool read = false;
  if (found) {
    uint32_t next = 0;
    read = ReadTreeAt(source, base, fromOutput, tags, &next);
    // The caller's offset changes when the tree was read, and otherwise keeps its value.
    if (read) *nextIfdOffset = next;
  }
  return read;
}

}  // namespace

bool ReadExifFromFile(LExifReadRequest* request) {
  if (!request || !request->tags) return false;
  LImageCodec id;
  // The format comes from the file name; DetectExifContainer then checks it against the content.
  id.SetFromFileName(request->path.c_str());
  if (!id.SupportsExif()) return false;
  const int fd = OpenShared(request->path.c_str());
  if (fd < 0) return false;
  const bool read = ReadExifFromDescriptor(id, fd, ByteSource(fd, FileSize(fd)), request->fromOutput,
                                           *request->tags, &request->nextIfdOffset);
  close(fd);
  return read;
}

// Opens and locks the file once for the three kinds of metadata. Those the caller left null are
// skipped, and a file that cannot be opened leaves the lists as they were.
void ReadSourceMetadata(const char* path, const LSourceMetadataRequest& request) {
  if (!request.exif && !request.pngTexts && !request.xmp) return;
  const int fd = OpenShared(path);
  if (fd < 0) return;
  // One window of the file serves every reader: their first reads are the same few kilobytes.
  const ByteSource source(fd, FileSize(fd));
  LImageCodec id;
  id.SetFromFileName(path);
  uint32_t next = 0;
  if (request.exif && id.SupportsExif())
    ReadExifFromDescriptor(id, fd, source, false, *request.exif, &next);
  if (request.pngTexts) *request.pngTexts = ReadPngText(source);
  if (request.xmp) *request.xmp = ReadXmpPacket(source);
  close(fd);
}

bool ReadExifFromMemory(const uint8_t* data, uint64_t size, LExifTagList& tags) {
  if (!data) return false;
  uint64_t base = 0;
  // The block may or may not begin with the six-byte identifier; offsets in the structure count
  // from behind it.
  if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) base = 6;
  const ByteSource source(data, size);
  return ReadTreeAt(source, base, false, tags, nullptr);
}

bool ReadExifResolutionFromMemory(const uint8_t* data, uint64_t size, double* x, double* y) {
  LExifTagList tags;
  // The result is not tested: the resolution may be among the entries read before a fault, and
  // missing ones are noticed below.
  ReadExifFromMemory(data, size, tags);
  auto rational = [&](uint16_t tag, double* out) {
    for (const LExifTag& t : tags) {
      if (t.tag != tag || t.type != kExifRational || t.data.size() < 8) continue;
      uint32_t n, d;
      std::memcpy(&n, t.data.data(), 4);
      std::memcpy(&d, t.data.data() + 4, 4);
      // A zero denominator gives no usable number, so the whole request fails.
      if (d == 0) return false;
      *out = double(n) / d;
      return true;
    }
    return false;
  };
  double rx = 0, ry = 0;
  if (!rational(kExifTagXResolution, &rx) || !rational(kExifTagYResolution, &ry)) return false;
  // Inches are TIFF's default when the unit tag is missing.
  uint16_t unit = 2;
  for (const LExifTag& t : tags) {
    if (t.tag == kExifTagResolutionUnit && t.type == kExifShort && t.data.size() >= 2)
      std::memcpy(&unit, t.data.data(), 2);
  }
  if (unit == 3) {
    // Unit 3 counts per centimetre: 100 dots per centimetre are 254 per inch.
    rx *= 2.54;
    ry *= 2.54;
  } else if (unit != 2) {
    // Without an absolute unit the numbers are just a ratio and no resolution is reported.
    return false;
  }
  *x = rx;
  *y = ry;
  return rx > 0 || ry > 0;
}

bool BuildExifTiffBlock(const LExifTagList& tags, std::vector<uint8_t>& out) {
  // Starts at 0 because offsets in an Exif block count from its own header; the limit is what fits
  // in one APP1 segment.
  BlockBuilder builder(true, true, 0, kMaxBlockBytes);
  // A little-endian header that announces the first directory at offset 8, directly behind it.
  builder.bytes = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
  uint32_t directory = 0;
  // The directory must have landed where the header says, or the block could not be read.
  if (!builder.WriteDirectory(tags, 0, true, &directory) || directory != 8) return false;
  out = std::move(builder.bytes);
  return true;
}

bool BuildExifApp1Segment(const LExifTagList& tags, std::vector<uint8_t>& out) {
  std::vector<uint8_t> block;
  if (!BuildExifTiffBlock(tags, block)) return false;
  // The marker, two bytes kept for the length, and the identifier.
  out.assign({0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0});
  out.insert(out.end(), block.begin(), block.end());
  // The length includes itself but not the marker. The largest block gives 2 + 6 + 65527 = 65535,
  // just what 16 bits hold.
  StoreBE16(&out[2], static_cast<uint32_t>(out.size() - 2));
  return true;
}

namespace {

constexpr char kXmpJpegId[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kXmpPngKeyword[] = "XML:com.adobe.xmp";
// One APP1 segment holds a JPEG's packet; larger packets (split by their own scheme) are left.
constexpr uint64_t kXmpJpegLimit = 65533 - sizeof kXmpJpegId;
// Packets are text of a few kilobytes; one past this is taken for damage.
constexpr uint64_t kXmpLimit = 16u << 20;

std::string ReadPacket(const ByteSource& source, uint64_t at, uint64_t length) {
  // Tested before allocating, so a false length cannot ask for gigabytes. An empty string stands
  // for both no packet and an unreadable one.
  if (length == 0 || length > kXmpLimit) return {};
  std::string packet(length, '\0');
  return source.Read(at, packet.data(), length) ? packet : std::string();
}

std::string ReadJpegXmp(const ByteSource& source) {
  uint8_t m[4];
  // Walks segment by segment and stops at the first byte that is not a marker.
  for (uint64_t at = 2; source.Read(at, m, 4) && m[0] == 0xFF;) {
    if (m[1] == 0xDA || m[1] == 0xD9) break;
    const uint64_t length = LoadBE16(m + 2);
    uint8_t id[sizeof kXmpJpegId] = {};
    // The identifier is compared with its closing zero; the packet is the rest of the segment
    // behind it.
    if (m[1] == 0xE1 && length >= 2 + sizeof id && source.Read(at + 4, id, sizeof id) &&
        std::memcmp(id, kXmpJpegId, sizeof id) == 0)
      return ReadPacket(source, at + 4 + sizeof id, length - 2 - sizeof id);
    at += 2 + length;
  }
  return {};
}

std::string ReadPngXmp(const ByteSource& source) {
  uint8_t c[8];
  for (uint64_t at = 8; source.Read(at, c, 8);) {
    const uint64_t length = LoadBE32(c);
    // The search ends where the picture data begins, so a packet stored after it is not found.
    if (std::memcmp(c + 4, "IDAT", 4) == 0 || std::memcmp(c + 4, "IEND", 4) == 0) break;
    // Keyword, then the compression flag and method, the language and the translated keyword
    // (both empty in packets as written), then the text; a compressed packet is left.
    constexpr uint64_t kHead = sizeof kXmpPngKeyword + 4;
    uint8_t head[kHead];
    if (std::memcmp(c + 4, "iTXt", 4) == 0 && length > kHead && source.Read(at + 8, head, kHead) &&
        std::memcmp(head, kXmpPngKeyword, sizeof kXmpPngKeyword) == 0 &&
        head[sizeof kXmpPngKeyword] == 0 && head[kHead - 2] == 0 && head[kHead - 1] == 0)
      return ReadPacket(source, at + 8 + kHead, length - kHead);
    at += 12 + length;
  }
  return {};
}

std::string ReadTiffXmp(const ByteSource& source) {
  uint8_t header[8];
  bool little = true;
  if (!source.Read(0, header, 8) || !IsTiffHeader(header, &little)) return {};
  auto load16 = [&](const uint8_t* p) { return little ? LoadLE16(p) : LoadBE16(p); };
  auto load32 = [&](const uint8_t* p) { return little ? LoadLE32(p) : LoadBE32(p); };
  // Looks through the first directory alone; other pages are not searched.
  const uint64_t directory = load32(header + 4);
  uint8_t count[2];
  if (!source.Read(directory, count, 2)) return {};
  for (uint32_t i = 0; i < load16(count); ++i) {
    uint8_t e[12];
    if (!source.Read(directory + 2 + 12 * uint64_t(i), e, 12)) break;
    // BYTE or UNDEFINED bytes, inline when they fit in four.
    if (load16(e) != 700 || (load16(e + 2) != 1 && load16(e + 2) != 7)) continue;
    const uint64_t length = load32(e + 4);
    // The packet's length equals the count, as both accepted types have one byte per value.
    return length <= 4 ? std::string(reinterpret_cast<const char*>(e + 8), length)
                       : ReadPacket(source, load32(e + 8), length);
  }
  return {};
}

std::string ReadWebPXmp(const ByteSource& source) {
  uint8_t c[8];
  for (uint64_t at = 12; source.Read(at, c, 8);) {
    const uint64_t length = LoadLE32(c + 4);
    if (std::memcmp(c, "XMP ", 4) == 0) return ReadPacket(source, at + 8, length);
    at += 8 + length + (length & 1);
  }
  return {};
}

}  // namespace

bool FormatSupportsXmp(int32_t formatId) { return LImageCodec(formatId).Holds(kFormatHoldsXmp); }

// Chooses the reader by the first bytes and not by the file name; fewer than 12 bytes give no
// packet.
std::string ReadXmpPacket(const LPositionedBytes& source) {
  uint8_t head[12];
  if (!source.Read(0, head, sizeof head)) return {};
  bool little;
  if (head[0] == 0xFF && head[1] == 0xD8) return ReadJpegXmp(source);
  if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return ReadPngXmp(source);
  if (IsTiffHeader(head, &little)) return ReadTiffXmp(source);
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
    return ReadWebPXmp(source);
  return {};
}

std::string ReadXmpFromFile(const char* path) {
  const int fd = OpenShared(path);
  if (fd < 0) return {};
  std::string packet = ReadXmpPacket(ByteSource(fd, FileSize(fd)));
  close(fd);
  return packet;
}

bool BuildXmpApp1Segment(const std::string& packet, std::vector<uint8_t>& out) {
  out.clear();
  // A packet that does not fit in one segment is refused with out left empty.
  if (packet.size() > kXmpJpegLimit) return false;
  const auto* text = reinterpret_cast<const uint8_t*>(packet.data());
  out = {0xFF, 0xE1, 0, 0};
  out.insert(out.end(), kXmpJpegId, kXmpJpegId + sizeof kXmpJpegId);
  out.insert(out.end(), text, text + packet.size());
  StoreBE16(&out[2], static_cast<uint32_t>(out.size() - 2));
  return true;
}

bool WriteXmpToFile(const std::string& packet, const char* path) {
  // Nothing to write counts as success.
  if (packet.empty()) return true;
  const int fd = OpenShared(path);
  if (fd < 0) return false;
  uint8_t head[12] = {};
  const ByteSource source(fd, FileSize(fd));
  bool written = false, little;
  const auto* text = reinterpret_cast<const uint8_t*>(packet.data());
  // A file too short for any signature leaves written false.
  if (!source.Read(0, head, sizeof head)) {
  } else if (head[0] == 0xFF && head[1] == 0xD8) {
    std::vector<uint8_t> segment;
    // The last argument places the segment behind the APP1 segments already there, and an older
    // XMP segment is replaced.
    written = BuildXmpApp1Segment(packet, segment) && WriteIntoJpeg(fd, segment, path, kXmpJpegId, true);
  } else if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
    std::vector<uint8_t> chunk(kXmpPngKeyword, kXmpPngKeyword + sizeof kXmpPngKeyword);
    // Two zeros for the compression flag and method, and two for an empty language and an empty
    // translated keyword, the layout ReadPngXmp expects.
    chunk.insert(chunk.end(), {0, 0, 0, 0});
    chunk.insert(chunk.end(), text, text + packet.size());
    written = packet.size() <= kXmpLimit && WriteIntoPng(fd, chunk, path, "iTXt");
  } else if (IsTiffHeader(head, &little)) {
    LExifTag tag;
    tag.tag = 700;
    tag.type = kExifByte;
    tag.count = static_cast<uint32_t>(packet.size());
    tag.data.assign(text, text + packet.size());
    // The packet becomes one tag merged into the first directory. An output that already has tag
    // 700 keeps its own.
    written = packet.size() <= kXmpLimit && WriteIntoTiff(fd, {tag}, path);
  } else if (std::memcmp(head, "RIFF", 4) == 0) {
    std::vector<uint8_t> chunk = {'X', 'M', 'P', ' ', 0, 0, 0, 0};
    chunk.insert(chunk.end(), text, text + packet.size());
    // Set before the filling byte, which the RIFF size does not count.
    StoreLE32(&chunk[4], static_cast<uint32_t>(packet.size()));
    if (chunk.size() & 1) chunk.push_back(0);
    written = packet.size() <= kXmpLimit && WriteChunkIntoWebP(fd, chunk, 0x04, path);
  }
  close(fd);
  return written;
}

// The target's container decides the form: JPEG takes an APP1 segment, PNG and WebP a TIFF block
// in a chunk, and TIFF a merged directory. Containers without a writer return false.
bool WriteExifToFile(const LExifTagList& tags, const char* path) {
  if (tags.empty()) return true;
  LImageCodec id;
  id.SetFromFileName(path);
  const int fd = OpenShared(path);
  if (fd < 0) return false;
  bool little = true;
  const ExifContainer container = DetectExifContainer(id.Get(), fd, &little);
  bool written = false;
  std::vector<uint8_t> bytes;
  switch (container) {
    case ExifContainer::JpegLike:
      written = BuildExifApp1Segment(tags, bytes) && WriteIntoJpeg(fd, bytes, path);
      break;
    case ExifContainer::Png:
      written = BuildExifTiffBlock(tags, bytes) && WriteIntoPng(fd, bytes, path);
      break;
    case ExifContainer::Riff:
      written = BuildExifTiffBlock(tags, bytes) && WriteIntoWebP(fd, bytes, path);
      break;
    case ExifContainer::Tiff:
      written = WriteIntoTiff(fd, tags, path);
      break;
    default:
      break;
  }
  close(fd);
  return written;
}

// Searches one level and not the children. The result points into the list, so changes made
// through it take effect there.
LExifTag* FindExifTag(LExifTagList& tags, uint16_t tag) {
  for (LExifTag& t : tags) {
    if (t.tag == tag) return &t;
  }
  return nullptr;
}

namespace {

// Replaces or inserts (in tag order) an entry of the first directory.
LExifTag& PutTag(LExifTagList& tags, uint16_t tag) {
  // An existing entry keeps its place and loses its children; type, count and data are for the
  // caller to set.
  if (LExifTag* found = FindExifTag(tags, tag)) {
    found->children.clear();
    return *found;
  }
  auto at = tags.begin();
  while (at != tags.end() && at->tag < tag) ++at;
  // Inserted before the first larger tag, so a list in ascending order stays in order.
  LExifTag fresh;
  fresh.tag = tag;
  return *tags.insert(at, fresh);
}

}  // namespace

void SetExifShort(LExifTagList& tags, uint16_t tag, uint16_t value) {
  LExifTag& t = PutTag(tags, tag);
  t.type = kExifShort;
  t.count = 1;
  t.value = value;
  // Kept in host byte order like the values TreeReader delivers; EncodeValue converts on writing.
  t.data.resize(2);
  std::memcpy(t.data.data(), &value, 2);
}

void SetExifRational(LExifTagList& tags, uint16_t tag, uint32_t numerator, uint32_t denominator) {
  LExifTag& t = PutTag(tags, tag);
  t.type = kExifRational;
  t.count = 1;
  t.value = 1;  // a non-zero value field: the entry is present
  // Numerator first, then denominator, four bytes each.
  t.data.resize(8);
  std::memcpy(t.data.data(), &numerator, 4);
  std::memcpy(t.data.data() + 4, &denominator, 4);
}

void PrepareExifForOutput(LExifTagList& tags, bool turnedUpright, uint32_t xPixelsPerMetre,
                          uint32_t yPixelsPerMetre) {
  // Pixels already turned upright must not be turned again by a viewer, so an existing orientation
  // becomes 1. None is added where there was none.
  if (turnedUpright && FindExifTag(tags, kExifTagOrientation))
    SetExifShort(tags, kExifTagOrientation, 1);
  // An unknown resolution leaves the source's entries as they are.
  if (xPixelsPerMetre == 0 || yPixelsPerMetre == 0) return;
  // Dots per inch to a thousandth; a whole number when the pixels per metre came from one (11811
  // is 299.9994 dots, written as the 300 it was read from).
  auto store = [&tags](uint16_t tag, uint32_t pixelsPerMetre) {
    const double dpi = pixelsPerMetre * 0.0254;
    const double whole = std::floor(dpi + 0.5);
    // 2835 pixels per metre are 72.009 dots and are stored as 72/1, while 1000 give 25.4 and are
    // stored as 25400/1000.
    if (std::fabs(dpi - whole) < 0.01)
      SetExifRational(tags, tag, static_cast<uint32_t>(whole), 1);
    else
      SetExifRational(tags, tag, static_cast<uint32_t>(dpi * 1000 + 0.5), 1000);
  };
  store(kExifTagXResolution, xPixelsPerMetre);
  store(kExifTagYResolution, yPixelsPerMetre);
  // Unit 2 stands for inches and has to match the dots per inch stored above, whatever unit the
  // source used.
  SetExifShort(tags, kExifTagResolutionUnit, 2);
}

bool CarryExifMetadata(const char* sourcePath, const char* outputPath, bool turnedUpright,
                       uint32_t xPixelsPerMetre, uint32_t yPixelsPerMetre) {
  LImageCodec source;
  source.SetFromFileName(sourcePath);
  // A source that cannot have Exif is no failure; the output is simply left alone.
  if (!source.SupportsExif()) return true;
  LExifTagList tags;
  LExifReadRequest request;
  request.tags = &tags;
  request.path = sourcePath ? sourcePath : "";
  // The result is not used: entries read before a fault are still worth carrying, and an empty
  // list ends the job below.
  ReadExifFromFile(&request);
  if (tags.empty()) return true;
  PrepareExifForOutput(tags, turnedUpright, xPixelsPerMetre, yPixelsPerMetre);
  return WriteExifToFile(tags, outputPath);
}

void SetIsoMediaExifLocator(LIsoMediaExifLocator locator) {
  // Release makes whatever the locator relies on visible to a thread that loads it with acquire.
  gIsoMediaLocator.store(locator, std::memory_order_release);
}

// ---- PNG text chunks

namespace {

// Far above any title or comment a writer stores, far below harm.
constexpr uint32_t kMaxPngTextChunk = 1u << 20;
// Limits the stored bytes of one file's text chunks, counted before they are inflated.
constexpr uint64_t kMaxPngTextTotal = 4u << 20;
constexpr size_t kMaxPngTexts = 256;

// Latin-1 (tEXt and zTXt) to UTF-8.
std::string Latin1ToUtf8(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < 0x80) {
      out += char(p[i]);
    } else {
      // Each upper character becomes two bytes: 0xE9 turns into 0xC3 0xA9.
      out += char(0xC0 | (p[i] >> 6));
      out += char(0x80 | (p[i] & 0x3F));
    }
  }
  return out;
}

// The zlib stream's text, or false when it is damaged or inflates past the limit.
bool InflateText(const uint8_t* p, size_t n, std::string& out) {
  LMemoryBlock block;
  uint32_t length = uint32_t(n);
  // The limit stops a small stream from growing without bound. A result that reaches it is
  // refused, since it may have been cut there.
  if (ZlibInflate(nullptr, p, &length, &block, false, kMaxPngTextChunk) != 0 ||
      block.GetSize() >= kMaxPngTextChunk)
    return false;
  out.assign(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
  return true;
}

// One text chunk's keyword and text; false for a damaged chunk or the XMP packet's.
bool ParseTextChunk(const uint8_t* type, const std::vector<uint8_t>& data, LPngText& text) {
  // Splits the chunk at the first zero into keyword and value, then decodes the value by the
  // chunk's type into UTF-8.
  const auto* begin = data.data();
  const auto* nul = static_cast<const uint8_t*>(std::memchr(begin, 0, data.size()));
  // PNG allows keywords of 1 to 79 bytes.
  if (!nul || nul == begin || nul - begin > 79) return false;
  text.keyword = Latin1ToUtf8(begin, size_t(nul - begin));
  // The keywords PNG registers for what a picture is and who made it; others (a writer's own,
  // as the dates of the file it wrote, the XMP packet's) describe no picture that is carried.
  static constexpr const char* kDescribing[] = {"Title",      "Author",  "Description",
                                                "Copyright",  "Comment", "Creation Time",
                                                "Disclaimer", "Warning", "Source"};
  bool describing = false;
  for (const char* k : kDescribing) describing = describing || text.keyword == k;
  if (!describing) return false;
  const uint8_t* rest = nul + 1;
  const size_t left = data.size() - size_t(rest - begin);
  if (std::memcmp(type, "tEXt", 4) == 0) {
    text.text = Latin1ToUtf8(rest, left);
    return true;
  }
  if (std::memcmp(type, "zTXt", 4) == 0) {
    std::string inflated;
    // The byte after the keyword names the compression method, and 0, which is zlib, is the one
    // defined.
    if (left < 1 || rest[0] != 0 || !InflateText(rest + 1, left - 1, inflated)) return false;
    text.text = Latin1ToUtf8(reinterpret_cast<const uint8_t*>(inflated.data()), inflated.size());
    return true;
  }
  // iTXt: the compression flag and method, the language and the translated keyword, the text.
  if (left < 2 || rest[1] != 0) return false;
  // A flag other than 1 is read as uncompressed text.
  const bool compressed = rest[0] == 1;
  const uint8_t* end = rest + left;
  const uint8_t* at = rest + 2;
  // Passes over the language and the translated keyword, each closed by a zero. A missing zero
  // means damage.
  for (int field = 0; field < 2; ++field) {
    const auto* stop = static_cast<const uint8_t*>(std::memchr(at, 0, size_t(end - at)));
    if (!stop) return false;
    at = stop + 1;
  }
  if (!compressed) {
    // iTXt text is UTF-8 already, so it is taken without the Latin-1 conversion.
    text.text.assign(reinterpret_cast<const char*>(at), size_t(end - at));
    return true;
  }
  return InflateText(at, size_t(end - at), text.text);
}

}  // namespace

LPngTextList ReadPngText(const LPositionedBytes& source) {
  LPngTextList texts;
  uint8_t signature[8];
  if (!source.Read(0, signature, 8) || std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) != 0)
    return texts;
  uint64_t total = 0;
  uint8_t c[8];
  // Walks the whole file up to IEND, as text chunks may also follow the picture data.
  for (uint64_t at = 8; texts.size() < kMaxPngTexts && source.Read(at, c, 8);) {
    const uint32_t length = LoadBE32(c);
    // PNG caps a chunk's length at 2^31 - 1; a larger one means the walk has lost its way.
    if (length > 0x7FFFFFFFu || std::memcmp(c + 4, "IEND", 4) == 0) break;
    const bool text = std::memcmp(c + 4, "tEXt", 4) == 0 || std::memcmp(c + 4, "zTXt", 4) == 0 ||
                      std::memcmp(c + 4, "iTXt", 4) == 0;
    // A text chunk beyond the limits is skipped, and the walk goes on to the next.
    if (text && length > 0 && length <= kMaxPngTextChunk && total + length <= kMaxPngTextTotal) {
      std::vector<uint8_t> data(length);
      LPngText entry;
      if (!source.Read(at + 8, data.data(), length)) break;
      // Counted before parsing, so chunks that are then rejected also use up the total.
      total += length;
      if (ParseTextChunk(c + 4, data, entry)) texts.push_back(std::move(entry));
    }
    at += 12 + uint64_t{length};
  }
  return texts;
}

LPngTextList ReadPngTextFromFile(const char* path) {
  const int fd = OpenShared(path);
  if (fd < 0) return {};
  LPngTextList texts = ReadPngText(ByteSource(fd, FileSize(fd)));
  close(fd);
  return texts;
}

bool WritePngTextToFile(const LPngTextList& texts, const char* path) {
  if (texts.empty()) return true;
  std::vector<uint8_t> chunks;
  for (const LPngText& t : texts) {
    // Entries that PNG or the reader's own limit would not accept are left out without failing the
    // rest.
    if (t.keyword.empty() || t.keyword.size() > 79 || t.text.size() > kMaxPngTextChunk) continue;
    bool plain = true;
    // Plain ASCII goes into tEXt, which is read as Latin-1. Any other byte needs iTXt, whose text
    // is UTF-8.
    for (const char ch : t.keyword + t.text) plain = plain && ch != 0 && uint8_t(ch) < 0x80;
    std::vector<uint8_t> data(t.keyword.begin(), t.keyword.end());
    data.push_back(0);
    // Not plain: UTF-8 in an uncompressed iTXt, without language or translated keyword.
    if (!plain) data.insert(data.end(), {0, 0, 0, 0});
    data.insert(data.end(), t.text.begin(), t.text.end());
    const size_t at = chunks.size();
    // Twelve bytes around the data: "Title", its zero and "Sea" make 9 bytes of data and a chunk
    // of 21.
    chunks.resize(at + 12 + data.size());
    StoreBE32(&chunks[at], uint32_t(data.size()));
    std::memcpy(&chunks[at + 4], plain ? "tEXt" : "iTXt", 4);
    std::memcpy(&chunks[at + 8], data.data(), data.size());
    // Computed last, over the type and data already in place.
    StoreBE32(&chunks[at + 8 + data.size()], ComputeCrc32(&chunks[at + 4], 4 + data.size()));
  }
  if (chunks.empty()) return true;
  const int fd = OpenShared(path);
  if (fd < 0) return false;
  const uint64_t size = FileSize(fd);
  uint8_t head[33];
  bool written = true;
  if (!ByteSource(fd, size).Read(0, head, 33) || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0) {
    // No PNG: the texts go only where its Exif has fields for them.
  } else if (std::memcmp(head + 12, "IHDR", 4) != 0 || LoadBE32(head + 8) != 13) {
    written = false;
  } else {
    Rewrite out(".png");
    // The texts go in as one run behind IHDR, and the rest of the file follows unchanged.
    written = out.IsOpen() && out.Copy(fd, 0, 33) && out.Write(chunks.data(), chunks.size()) &&
              out.Copy(fd, 33, size - 33) && out.Finish(path);
  }
  close(fd);
  return written;
}

void AddPngTextToExif(const LPngTextList& texts, LExifTagList& tags) {
  const auto find = [&texts](const char* keyword) -> const std::string* {
    for (const LPngText& t : texts) {
      // The first text that is not empty wins when a keyword occurs more than once.
      if (t.keyword == keyword && !t.text.empty()) return &t.text;
    }
    return nullptr;
  };
  const std::string* description = find("Description");
  // The title serves as the description when there is none.
  if (!description) description = find("Title");
  const struct {
    uint16_t tag;
    const std::string* text;
  } fields[] = {{270, description}, {315, find("Author")}, {33432, find("Copyright")}};
  for (const auto& f : fields) {
    // An entry that is already present is kept, and a text of 65535 bytes or more is left out.
    if (!f.text || FindExifTag(tags, f.tag) || f.text->size() >= 0xFFFF) continue;
    LExifTag tag;
    tag.tag = f.tag;
    tag.type = kExifAscii;
    tag.data.assign(f.text->begin(), f.text->end());
    tag.data.push_back(0);
    // Taken after the closing zero was added, because the count of an Exif text includes it.
    tag.count = uint32_t(tag.data.size());
    tags.push_back(std::move(tag));
  }
  // The first directory keeps its entries in ascending order.
  std::stable_sort(tags.begin(), tags.end(),
                   [](const LExifTag& a, const LExifTag& b) { return a.tag < b.tag; });
}
