// The item tables of an ISO base media file (HEIF, HEIC, AVIF): the top-level "meta" box read
// into memory, and the bytes of single items. The HEIF decoder takes the primary item, its grid
// and tiles, their HEVC configurations, sizes and rotation from here; the Exif reader finds the
// Exif item through its "cdsc" reference. Movie boxes, brands and sequences are not read.
//
// Every number in these files is big-endian. Nothing is read past the box that holds it: a box
// whose size is 0 or smaller than its header inside "meta" or a property container, a box that
// reaches past its parent or past the end of the file, and an item extent outside the data it
// names all fail the parse (false); allocations sized by the file are checked against the data
// that is there and go through the checked allocator.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/strings/LArray.h"
#include "base/strings/LVector.h"

class LBufferedFileReader;
struct LMemoryReader;

// Four characters as a big-endian number: 'hvc1', 'grid', 'Exif', ...
constexpr uint32_t IsoFourCC(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
         uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

// The bytes a parse reads: positions are absolute, reads stop at the end of the data.
class LIsoByteReader {
 public:
  virtual ~LIsoByteReader() = default;
  // Bytes delivered (fewer at the end of the data).
  virtual uint64_t Read(void* out, uint64_t size) = 0;
  // False when the position lies beyond the end of the data.
  virtual bool Seek(uint64_t position) = 0;
  virtual uint64_t Tell() const = 0;
  virtual uint64_t Size() const = 0;
};

// Over an open file: its size from fstat (0 when that fails), reads through the buffered reader.
class LIsoFileByteReader : public LIsoByteReader {
 public:
  explicit LIsoFileByteReader(LBufferedFileReader* reader);
  uint64_t Read(void* out, uint64_t size) override;
  bool Seek(uint64_t position) override;
  uint64_t Tell() const override;
  uint64_t Size() const override { return size; }

 private:
  LBufferedFileReader* reader;
  uint64_t size = 0;
};

// Over a block in memory.
class LIsoMemoryByteReader : public LIsoByteReader {
 public:
  LIsoMemoryByteReader(const uint8_t* data, uint64_t size) : data(data), size(data ? size : 0) {}
  uint64_t Read(void* out, uint64_t count) override;
  bool Seek(uint64_t position) override;
  uint64_t Tell() const override { return position; }
  uint64_t Size() const override { return size; }

 private:
  const uint8_t* data;
  uint64_t size;
  uint64_t position = 0;
};

// The HEVC decoder configuration record of an "hvcC" box, shared by every item that names the
// property; freed by the last Release.
class LHevcConfig {
 public:
  struct NalUnit {
    uint8_t arrayType = 0;  // NAL_unit_type of its array: 32 VPS, 33 SPS, 34 PPS, ...
    bool arrayComplete = false;
    uint64_t offset = 0;  // into bytes
    uint16_t length = 0;
  };

  LHevcConfig() = default;
  LHevcConfig(const LHevcConfig&) = delete;
  LHevcConfig& operator=(const LHevcConfig&) = delete;

  void AddReference() { references.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  const uint8_t* GetNalBytes(const NalUnit& unit) const { return bytes.data + unit.offset; }

  uint8_t configurationVersion = 0;
  uint8_t generalProfileSpace = 0;
  uint8_t generalTierFlag = 0;
  uint8_t generalProfileIdc = 0;
  uint32_t generalProfileCompatibilityFlags = 0;
  uint8_t constraintIndicatorFlags[6] = {};
  uint8_t generalLevelIdc = 0;
  uint16_t minSpatialSegmentationIdc = 0;
  uint8_t parallelismType = 0;
  uint8_t chromaFormat = 0;
  uint8_t bitDepthLumaMinus8 = 0;
  uint8_t bitDepthChromaMinus8 = 0;
  uint16_t avgFrameRate = 0;
  uint8_t numTemporalLayers = 0;
  uint8_t temporalIdNested = 0;
  uint8_t lengthSizeMinusOne = 0;
  // Every NAL unit of every array, in file order, and their bytes one after the other.
  LVector<NalUnit> nalUnits;
  LVector<uint8_t> bytes;

 private:
  ~LHevcConfig() = default;
  std::atomic<int32_t> references{1};
};

struct LIsoItemExtent {
  uint64_t index = 0;  // 0 when the box stores none
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct LIsoItemLocation {
  uint32_t itemId = 0;
  uint8_t version = 0;  // of its "iloc" box
  uint16_t constructionMethod = 0;
  uint16_t dataReferenceIndex = 0;
  uint64_t baseOffset = 0;
  uint64_t firstExtent = 0;  // into LIsoMeta::extents
  uint64_t extentCount = 0;
};

struct LIsoItemInfo {
  uint32_t itemId = 0;
  uint32_t itemType = 0;  // 0 when the "infe" box does not store it (versions 0 and 1)
};

struct LIsoItemReference {
  uint32_t type = 0;  // the box type of the reference: 'dimg', 'thmb', 'cdsc', 'auxl', ...
  uint32_t fromItemId = 0;
  uint64_t firstTo = 0;  // into LIsoMeta::referenceTargets
  uint64_t toCount = 0;
};

// What the association box gives an item. An item it does not name has the all-zero record.
struct LIsoItemProperties {
  LIsoItemProperties() = default;
  LIsoItemProperties(const LIsoItemProperties& other) { *this = other; }
  LIsoItemProperties& operator=(const LIsoItemProperties& other);
  ~LIsoItemProperties() { SetHevcConfig(nullptr); }
  void SetHevcConfig(LHevcConfig* config);

  uint32_t itemId = 0;
  uint32_t width = 0;  // "ispe"
  uint32_t height = 0;
  int32_t rotation = 0;  // "irot": 0, 90, 180 or 270, anticlockwise
  LHevcConfig* hevcConfig = nullptr;  // a reference of this record's own
};

// The parse result. Tables keep file order; where an item appears twice the later entry wins.
class LIsoMeta {
 public:
  LIsoMeta() = default;
  LIsoMeta(const LIsoMeta&) = delete;
  LIsoMeta& operator=(const LIsoMeta&) = delete;

  void Clear();
  const LIsoItemLocation* FindLocation(uint32_t itemId) const;
  const LIsoItemExtent* GetExtents(const LIsoItemLocation& location) const {
    return extents.data + location.firstExtent;
  }
  const uint32_t* GetTargets(const LIsoItemReference& reference) const {
    return referenceTargets.data + reference.firstTo;
  }

  LVector<LIsoItemProperties> properties;
  LVector<LIsoItemLocation> locations;
  LVector<LIsoItemExtent> extents;
  LVector<LIsoItemInfo> infos;
  LVector<LIsoItemReference> references;
  LVector<uint32_t> referenceTargets;
  LArray<uint8_t> itemData;  // "idat"
  uint64_t itemDataLength = 0;
  bool hasMeta = false;
};

// Walks the whole file from offset 0 into meta (cleared first) and the primary item id (0 when
// none). A file without a "meta" box parses with empty tables. False on the faults named above;
// the tables read so far stay in meta.
bool ParseIsoMeta(LIsoMeta& meta, LIsoByteReader& reader, uint32_t* primaryItemId);
bool ParseIsoMeta(LIsoMeta& meta, LBufferedFileReader* reader, uint32_t* primaryItemId);

// The item's bytes, its extents in order: from the file (construction method 0) or from the
// "idat" data (method 1, only in "iloc" versions 1 and 2). An empty extent adds nothing. False
// for an absent item, method 2, an extent outside the file or the item data, or memory that is
// refused. The reader's position is not restored.
bool ReadIsoItemData(const LIsoMeta& meta, LIsoByteReader& reader, uint32_t itemId,
                     LArray<uint8_t>& out, uint64_t* length);

// The item's info, or {itemId, 0} when the file lists none.
LIsoItemInfo FindIsoItemInfo(const LIsoMeta& meta, uint32_t itemId);
// Base offset plus the offset of the first extent that holds bytes; 0 when the item is absent,
// has no such extent, or lies in the item data or another item (methods 1 and 2).
uint64_t FindIsoItemFileOffset(const LIsoMeta& meta, uint32_t itemId);
// The item's properties, or the all-zero record.
LIsoItemProperties FindIsoItemProperties(const LIsoMeta& meta, uint32_t itemId);
// The first reference whose from item is the item; null when none.
const LIsoItemReference* FindIsoReferenceFrom(const LIsoMeta& meta, uint32_t fromItemId);

// The Exif item: the from item of the first "cdsc" reference whose item type is "Exif". Both
// parse the file first. The file offset of the item (0 when none), or its bytes (false when
// none).
uint64_t FindExifItemOffset(LIsoByteReader& reader);
bool ReadExifItem(LIsoByteReader& reader, LArray<uint8_t>& out, uint64_t* length);
