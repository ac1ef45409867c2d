/*
 * Reads the item tables in the "meta" box of an ISO base media file and fetches the bytes of
 * single items. ParseIsoMeta walks the top-level boxes and hands "meta" to ParseMetaBox, which
 * sends each known child box to its own parser; all of them fill one LIsoMeta. The Find functions
 * and ReadIsoItemData then answer from that filled LIsoMeta, so parsing comes first. The parsers
 * share the position of one byte reader, and each box is read through a BoxReader that stops at
 * its end, after which the walk seeks to the next box.
 */
#include "codecs/formats/IsoMetaReader.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

#include "base/files/LBufferedFileReader.h"
#include "base/files/LByteOrder.h"

// ---- Byte readers

LIsoFileByteReader::LIsoFileByteReader(LBufferedFileReader* fileReader) : reader(fileReader) {
  // The size is measured once, and Seek refuses positions past it, so bytes added to the file
  // later are not reached.
  struct stat info;
  if (reader && reader->fd >= 0 && fstat(reader->fd, &info) == 0 && info.st_size > 0)
    size = static_cast<uint64_t>(info.st_size);
}

uint64_t LIsoFileByteReader::Read(void* out, uint64_t count) {
  return reader ? reader->Read(out, count) : 0;
}

bool LIsoFileByteReader::Seek(uint64_t position) {
  if (!reader || position > size || position > uint64_t(INT64_MAX)) return false;
  reader->Seek(static_cast<int64_t>(position));
  // The outcome is judged by where the reader really stands, so a seek that did not arrive is
  // reported as false.
  return reader->Tell() == position;
}

uint64_t LIsoFileByteReader::Tell() const { return reader ? reader->Tell() : 0; }

// A request past the end gives the bytes that are left, possibly none. The subtraction cannot wrap
// as long as position stays at or below size, which Seek and this method both keep.
uint64_t LIsoMemoryByteReader::Read(void* out, uint64_t count) {
  const uint64_t left = size - position;
  const uint64_t n = count < left ? count : left;
  if (n) std::memcpy(out, data + position, n);
  position += n;
  return n;
}

bool LIsoMemoryByteReader::Seek(uint64_t newPosition) {
  if (newPosition > size) return false;
  position = newPosition;
  return true;
}

// ---- Tables

LIsoItemProperties& LIsoItemProperties::operator=(const LIsoItemProperties& other) {
  if (this == &other) return *this;
  itemId = other.itemId;
  width = other.width;
  height = other.height;
  rotation = other.rotation;
  SetHevcConfig(other.hevcConfig);
  return *this;
}

void LIsoItemProperties::SetHevcConfig(LHevcConfig* config) {
  // The new reference is taken before the old one is dropped: when both are the same object, the
  // reverse order could destroy it in between. Null just drops the old one.
  if (config) config->AddReference();
  if (hevcConfig) hevcConfig->Release();
  hevcConfig = config;
}

void LIsoMeta::Clear() {
  properties.Free();
  locations.Free();
  extents.Free();
  infos.Free();
  references.Free();
  referenceTargets.Free();
  itemData.Free();
  itemDataLength = 0;
  hasMeta = false;
}

// Searched from the back, so the last entry wins when an item is listed twice. The pointer refers
// into the table and lasts only until the table changes.
const LIsoItemLocation* LIsoMeta::FindLocation(uint32_t itemId) const {
  for (uint64_t i = locations.Size(); i > 0; --i) {
    if (locations[i - 1].itemId == itemId) return &locations[i - 1];
  }
  return nullptr;
}

namespace {

constexpr uint32_t kMeta = IsoFourCC("meta");
constexpr uint32_t kIloc = IsoFourCC("iloc");
constexpr uint32_t kIref = IsoFourCC("iref");
constexpr uint32_t kIinf = IsoFourCC("iinf");
constexpr uint32_t kPitm = IsoFourCC("pitm");
constexpr uint32_t kIprp = IsoFourCC("iprp");
constexpr uint32_t kIdat = IsoFourCC("idat");
constexpr uint32_t kHvcC = IsoFourCC("hvcC");
constexpr uint32_t kIspe = IsoFourCC("ispe");
constexpr uint32_t kIrot = IsoFourCC("irot");
constexpr uint32_t kCdsc = IsoFourCC("cdsc");
constexpr uint32_t kExif = IsoFourCC("Exif");

// kOther still takes a place in the property list, because associations name properties by their
// number in it.
enum PropertyKind : uint8_t { kOther, kSize, kRotation, kHevc };

struct Property {
  PropertyKind kind = kOther;
  uint32_t width = 0, height = 0;
  int32_t rotation = 0;
  LHevcConfig* config = nullptr;  // a reference of the property list's own
};

// Reads numbers of one box: every read must end at or before `end`, so a field never comes
// from the box after it.
class BoxReader {
 public:
  // Holds no position of its own: several BoxReaders over one byte reader move together and differ
  // only in their bound. That lets a child box be read through a second one while the parent's
  // stays in use.
  BoxReader(LIsoByteReader& reader, uint64_t end) : in(reader), end(end) {}

  uint64_t Position() const { return in.Tell(); }
  uint64_t Left() const {
    // A position already past the end counts as nothing left instead of wrapping to a huge number.
    const uint64_t at = in.Tell();
    return at < end ? end - at : 0;
  }
  // The bound is tested before anything is read, so a field that does not fit leaves the position
  // alone.
  bool Bytes(void* out, uint64_t count) { return count <= Left() && in.Read(out, count) == count; }
  bool U8(uint8_t* value) { return Bytes(value, 1); }
  bool U16(uint16_t* value) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    *value = LoadBE16(b);
    return true;
  }
  bool U32(uint32_t* value) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    *value = LoadBE32(b);
    return true;
  }
  bool U64(uint64_t* value) {
    uint8_t b[8];
    if (!Bytes(b, 8)) return false;
    *value = LoadBE64(b);
    return true;
  }
  // An unsigned number of 0..8 bytes; 0 bytes read as 0.
  bool Sized(int bytes, uint64_t* value) {
    *value = 0;
    // Sizes come from 4-bit fields and can say 9 to 15, which would overrun the 8-byte buffer.
    if (bytes < 0 || bytes > 8) return false;
    uint8_t b[8];
    if (!Bytes(b, static_cast<uint64_t>(bytes))) return false;
    // Most significant byte first: 01 02 03 gives 1, then 258, then 66051.
    for (int i = 0; i < bytes; ++i) *value = *value << 8 | b[i];
    return true;
  }
  // Item ids take 16 or 32 bits depending on the version of the box; the caller decides which.
  bool Id(bool wide, uint32_t* value) {
    if (wide) return U32(value);
    uint16_t narrow;
    if (!U16(&narrow)) return false;
    *value = narrow;
    return true;
  }
  // The top byte is the version and the lower 24 bits are the flags: 01 00 00 03 gives version 1
  // and flags 3.
  bool VersionAndFlags(uint8_t* version, uint32_t* flags) {
    uint32_t word;
    if (!U32(&word)) return false;
    *version = static_cast<uint8_t>(word >> 24);
    *flags = word & 0xFFFFFF;
    return true;
  }
  bool Seek(uint64_t position) { return position <= end && in.Seek(position); }

 private:
  LIsoByteReader& in;
  uint64_t end;
};

struct BoxHeader {
  uint64_t start = 0;
  uint64_t size = 0;  // the whole box; 0: it extends to the end of the data
  uint32_t type = 0;
  uint64_t headerSize = 8;
  uint64_t End() const { return start + size; }
  uint64_t BodyStart() const { return start + headerSize; }
};

// A box header at the reader's position, inside its parent's end. With `toEnd` allowed a size of
// 0 means the rest of the parent; otherwise sizes below the header, and a box reaching past the
// parent, are faults.
enum class HeaderResult { Ok, NoRoom, Fault };

HeaderResult ReadBoxHeader(LIsoByteReader& reader, uint64_t parentEnd, bool toEndAllowed,
                           BoxHeader* box) {
  BoxReader in(reader, parentEnd);
  box->start = in.Position();
  uint32_t size32;
  // Fewer than 8 bytes left is told apart from a broken header, so that callers can treat a few
  // stray bytes at the end of a box as its end.
  if (in.Left() < 8) return HeaderResult::NoRoom;
  if (!in.U32(&size32) || !in.U32(&box->type)) return HeaderResult::Fault;
  box->headerSize = 8;
  box->size = size32;
  // A 32-bit size of 1 announces a 64-bit size after the type, which makes the header 16 bytes
  // long. A plain size of 20 means 8 bytes of header and 12 of body.
  if (size32 == 1) {
    if (!in.U64(&box->size)) return HeaderResult::Fault;
    box->headerSize = 16;
  } else if (size32 == 0) {
    if (!toEndAllowed) return HeaderResult::Fault;
    box->size = parentEnd - box->start;
  }
  if (box->size < box->headerSize) return HeaderResult::Fault;
  // Since the start lies inside the parent, the subtraction cannot wrap, and passing this test
  // also keeps End() from overflowing.
  if (box->size > parentEnd - box->start) return HeaderResult::Fault;
  return HeaderResult::Ok;
}

// ---- "hvcC"

bool ParseHevcConfig(LIsoByteReader& reader, uint64_t end, LHevcConfig& config) {
  config.nalUnits.Free();
  config.bytes.Free();
  BoxReader in(reader, end);
  uint8_t b;
  if (!in.U8(&config.configurationVersion) || !in.U8(&b)) return false;
  // Three fields share this byte: 0x21 gives profile space 0, tier flag 1 and profile 1.
  config.generalProfileSpace = b >> 6;
  config.generalTierFlag = (b >> 5) & 1;
  config.generalProfileIdc = b & 0x1F;
  if (!in.U32(&config.generalProfileCompatibilityFlags) ||
      !in.Bytes(config.constraintIndicatorFlags, 6) || !in.U8(&config.generalLevelIdc))
    return false;
  uint16_t segmentation;
  if (!in.U16(&segmentation)) return false;
  config.minSpatialSegmentationIdc = segmentation & 0x0FFF;
  if (!in.U8(&b)) return false;
  config.parallelismType = b & 3;
  if (!in.U8(&b)) return false;
  config.chromaFormat = b & 3;
  if (!in.U8(&b)) return false;
  config.bitDepthLumaMinus8 = b & 7;
  if (!in.U8(&b)) return false;
  config.bitDepthChromaMinus8 = b & 7;
  if (!in.U16(&config.avgFrameRate) || !in.U8(&b)) return false;
  // The byte 0x0F gives 1 temporal layer, nested ids, and 3 for the length size, that is 4-byte
  // NAL unit lengths.
  config.numTemporalLayers = (b >> 3) & 7;
  config.temporalIdNested = (b >> 2) & 1;
  config.lengthSizeMinusOne = b & 3;
  uint8_t arrays;
  if (!in.U8(&arrays)) return false;
  // Every NAL unit's bytes lie inside the box: its body is the bound of the whole table.
  if (!config.bytes.SetCapacity(in.Left() ? in.Left() : 1)) return false;
  for (uint8_t a = 0; a < arrays; ++a) {
    uint16_t count;
    // The byte in front of the count holds for all units of the array: 0xA0 means a complete array
    // of type 32.
    if (!in.U8(&b) || !in.U16(&count)) return false;
    for (uint16_t n = 0; n < count; ++n) {
      LHevcConfig::NalUnit unit;
      unit.arrayComplete = (b & 0x80) != 0;
      unit.arrayType = b & 0x3F;
      if (!in.U16(&unit.length) || unit.length > in.Left()) return false;
      // An offset into the common byte table is kept, not a pointer, so a unit stays valid
      // wherever the table lies in memory.
      unit.offset = config.bytes.Size();
      if (!config.bytes.SetSize(unit.offset + unit.length) ||
          !in.Bytes(config.bytes.data + unit.offset, unit.length) || !config.nalUnits.Add(unit))
        return false;
    }
  }
  return true;
}

// ---- "iloc"

bool ParseItemLocations(LIsoMeta& meta, LIsoByteReader& reader, uint64_t end) {
  BoxReader in(reader, end);
  uint8_t version;
  uint32_t flags;
  uint8_t sizes, moreSizes;
  if (!in.VersionAndFlags(&version, &flags) || !in.U8(&sizes) || !in.U8(&moreSizes)) return false;
  // Each half of the two bytes is a field width in bytes: 0x44 means 4-byte offsets and 4-byte
  // lengths. A width of 0 leaves the field out, and it reads as 0.
  const int offsetSize = sizes >> 4, lengthSize = sizes & 15;
  const int baseOffsetSize = moreSizes >> 4;
  const int indexSize = version == 1 || version == 2 ? moreSizes & 15 : 0;
  // An unknown version is passed over without an error, leaving its items without a location.
  if (version > 2) return true;
  uint32_t itemCount;
  if (!in.Id(version == 2, &itemCount)) return false;
  for (uint32_t i = 0; i < itemCount; ++i) {
    LIsoItemLocation location;
    location.version = version;
    if (!in.Id(version == 2, &location.itemId)) return false;
    if (version == 1 || version == 2) {
      uint16_t method;
      if (!in.U16(&method)) return false;
      // Only versions 1 and 2 store a construction method; for version 0 the default of the record
      // stays.
      location.constructionMethod = method & 3;
    }
    uint16_t extentCount;
    if (!in.U16(&location.dataReferenceIndex) || !in.Sized(baseOffsetSize, &location.baseOffset) ||
        !in.U16(&extentCount))
      return false;
    // Extents whose fields take no bytes would let a small box list billions of them.
    const uint64_t extentBytes = uint64_t(indexSize + offsetSize + lengthSize);
    // The count is held against the bytes that are left. With 4-byte offsets and lengths and no
    // index, 80 bytes allow at most 10 extents.
    if (extentCount > in.Left() / (extentBytes ? extentBytes : 1)) return false;
    // Extents of all items lie in one table, and a location remembers its first index and count,
    // so they must be added directly one after another.
    location.firstExtent = meta.extents.Size();
    location.extentCount = extentCount;
    for (uint16_t e = 0; e < extentCount; ++e) {
      LIsoItemExtent extent;
      if (!in.Sized(indexSize, &extent.index) || !in.Sized(offsetSize, &extent.offset) ||
          !in.Sized(lengthSize, &extent.length) || !meta.extents.Add(extent))
        return false;
    }
    if (!meta.locations.Add(location)) return false;
  }
  return true;
}

// ---- "iref"

bool ParseItemReferences(LIsoMeta& meta, LIsoByteReader& reader, uint64_t start, uint64_t end) {
  meta.references.Free();
  meta.referenceTargets.Free();
  BoxReader in(reader, end);
  if (!in.Seek(start)) return false;
  uint8_t version;
  uint32_t flags;
  if (!in.VersionAndFlags(&version, &flags)) return false;
  const bool wide = version != 0;
  while (in.Left() > 0) {
    BoxHeader box;
    if (ReadBoxHeader(reader, end, false, &box) != HeaderResult::Ok) return false;
    BoxReader entry(reader, box.End());
    LIsoItemReference reference;
    reference.type = box.type;
    uint16_t count;
    if (!entry.Id(wide, &reference.fromItemId) || !entry.U16(&count)) return false;
    // Checked before any target is added: 3 targets with 32-bit ids need 12 bytes in this child
    // box.
    if (uint64_t(count) * (wide ? 4 : 2) > entry.Left()) return false;
    reference.firstTo = meta.referenceTargets.Size();
    reference.toCount = count;
    for (uint16_t i = 0; i < count; ++i) {
      uint32_t to;
      if (!entry.Id(wide, &to) || !meta.referenceTargets.Add(to)) return false;
    }
    // Seeking to the child's end skips bytes that may follow its last target.
    if (!meta.references.Add(reference) || !in.Seek(box.End())) return false;
  }
  return true;
}

// ---- "iinf"

bool ParseItemInfos(LIsoMeta& meta, LIsoByteReader& reader, uint64_t end) {
  meta.infos.Free();
  BoxReader in(reader, end);
  uint8_t version;
  uint32_t flags;
  uint32_t count;
  if (!in.VersionAndFlags(&version, &flags) || !in.Id(version != 0, &count)) return false;
  // The stated count is an upper limit: a box that ends sooner is accepted with the entries it
  // has.
  for (uint32_t i = 0; i < count && in.Left() > 0; ++i) {
    BoxHeader box;
    const HeaderResult header = ReadBoxHeader(reader, end, false, &box);
    if (header == HeaderResult::NoRoom) break;
    if (header != HeaderResult::Ok) return false;
    BoxReader entry(reader, box.End());
    uint8_t entryVersion;
    uint32_t entryFlags;
    LIsoItemInfo info;
    bool keep = entry.VersionAndFlags(&entryVersion, &entryFlags);
    // Entries of versions 0 and 1 have no item type at this place, so only the id is taken and the
    // type keeps its default.
    if (keep && entryVersion <= 1) {
      keep = entry.Id(false, &info.itemId);
    } else if (keep) {
      uint16_t protection;
      // The id has 16 bits in version 2 and 32 from version 3 on. The protection index is read
      // only to reach the type behind it.
      keep = entry.Id(entryVersion >= 3, &info.itemId) && entry.U16(&protection);
      if (keep && !entry.U32(&info.itemType)) return false;
    }
    // An entry too short for its id is left out and the walk goes on, while an entry that ends
    // before its type fails the whole box.
    if (keep && !meta.infos.Add(info)) return false;
    if (!in.Seek(box.End())) return false;
  }
  return true;
}

// ---- "iprp"

void ReleaseProperties(LVector<Property>& list) {
  for (Property& property : list) {
    if (property.config) property.config->Release();
    property.config = nullptr;
  }
}

// On false the list keeps what was read so far, and the caller must still release it.
bool ReadPropertyContainer(LIsoByteReader& reader, const BoxHeader& container,
                           LVector<Property>& list) {
  if (!reader.Seek(container.BodyStart())) return false;
  while (reader.Tell() < container.End()) {
    BoxHeader box;
    const HeaderResult header = ReadBoxHeader(reader, container.End(), false, &box);
    if (header == HeaderResult::NoRoom) break;
    if (header != HeaderResult::Ok) return false;
    BoxReader in(reader, box.End());
    Property property;
    if (box.type == kHvcC) {
      property.kind = kHevc;
      property.config = new (std::nothrow) LHevcConfig;
      if (!property.config) return false;
      // The new configuration belongs to the list only once Add has worked; until then it has to
      // be released here, or it would leak.
      if (!ParseHevcConfig(reader, box.End(), *property.config) || !list.Add(property)) {
        property.config->Release();
        return false;
      }
    } else {
      if (box.type == kIspe) {
        uint8_t version;
        uint32_t flags;
        property.kind = kSize;
        if (!in.VersionAndFlags(&version, &flags) || !in.U32(&property.width) ||
            !in.U32(&property.height))
          return false;
      } else if (box.type == kIrot) {
        uint8_t angle;
        property.kind = kRotation;
        if (!in.U8(&angle)) return false;
        // The lower two bits count quarter turns, so 3 becomes 270.
        property.rotation = (angle & 3) * 90;
      }
      // Properties of unknown type are added too: leaving one out would shift the number of every
      // property after it.
      if (!list.Add(property)) return false;
    }
    if (!reader.Seek(box.End())) return false;
  }
  return true;
}

// The returned pointer refers into the table and may dangle after the next record is added, so it
// should be used for one association entry at a time.
LIsoItemProperties* FindOrAddProperties(LIsoMeta& meta, uint32_t itemId) {
  for (LIsoItemProperties& record : meta.properties) {
    if (record.itemId == itemId) return &record;
  }
  LIsoItemProperties record;
  record.itemId = itemId;
  if (!meta.properties.Add(record)) return nullptr;
  return &meta.properties[meta.properties.Size() - 1];
}

// Expects the property container first and the association box right behind it. The container
// becomes a temporary list, and the associations copy values from it into the records of the
// items.
bool ParseItemProperties(LIsoMeta& meta, LIsoByteReader& reader, const BoxHeader& iprp) {
  if (!reader.Seek(iprp.BodyStart())) return false;
  BoxHeader container;
  if (ReadBoxHeader(reader, iprp.End(), false, &container) != HeaderResult::Ok) return false;
  LVector<Property> list;
  bool ok = ReadPropertyContainer(reader, container, list);
  if (ok) ok = reader.Seek(container.End());
  BoxHeader association;
  if (ok) ok = ReadBoxHeader(reader, iprp.End(), false, &association) == HeaderResult::Ok;
  if (ok) {
    BoxReader in(reader, association.End());
    uint8_t version;
    uint32_t flags, entries = 0;
    ok = in.VersionAndFlags(&version, &flags) && in.U32(&entries);
    for (uint32_t e = 0; ok && e < entries; ++e) {
      uint32_t itemId;
      uint8_t count;
      ok = in.Id(version != 0, &itemId) && in.U8(&count);
      LIsoItemProperties* record = ok ? FindOrAddProperties(meta, itemId) : nullptr;
      ok = record != nullptr;
      for (uint8_t a = 0; ok && a < count; ++a) {
        uint32_t index;
        // Flag bit 0 selects 16-bit associations. The top bit marks a property as essential and is
        // masked off: 0x81 and 0x8001 both name property 1.
        if (flags & 1) {
          uint16_t wide;
          ok = in.U16(&wide);
          index = wide & 0x7FFF;
        } else {
          uint8_t narrow;
          ok = in.U8(&narrow);
          index = narrow & 0x7F;
        }
        // Number 0 means no property. After a failed read the loop condition ends the loop.
        if (!ok || index == 0) continue;
        if (index > list.Size()) {
          ok = false;
          break;
        }
        // Numbers start at 1, the list at 0. If an item has two properties of the same kind, the
        // later one replaces the earlier.
        const Property& property = list[index - 1];
        if (property.kind == kHevc) {
          record->SetHevcConfig(property.config);
        } else if (property.kind == kRotation) {
          record->rotation = property.rotation;
        } else if (property.kind == kSize) {
          record->width = property.width;
          record->height = property.height;
        }
      }
    }
  }
  // Reached on success and on failure alike once the list exists; a return placed before it would
  // leak the configurations.
  ReleaseProperties(list);
  return ok;
}

// ---- "meta"

bool ParseMetaBox(LIsoMeta& meta, LIsoByteReader& reader, const BoxHeader& box,
                  uint32_t* primaryItemId) {
  BoxReader in(reader, box.End());
  if (!reader.Seek(box.BodyStart())) return false;
  uint8_t version;
  uint32_t flags;
  if (!in.VersionAndFlags(&version, &flags)) return false;
  meta.hasMeta = true;
  while (reader.Tell() < box.End()) {
    BoxHeader child;
    const HeaderResult header = ReadBoxHeader(reader, box.End(), false, &child);
    if (header == HeaderResult::NoRoom) break;
    if (header != HeaderResult::Ok) return false;
    BoxReader body(reader, child.End());
    bool ok = true;
    switch (child.type) {
      case kIloc:
        ok = ParseItemLocations(meta, reader, child.End());
        break;
      case kIref:
        ok = ParseItemReferences(meta, reader, child.BodyStart(), child.End());
        break;
      case kIinf:
        ok = ParseItemInfos(meta, reader, child.End());
        break;
      case kPitm: {
        uint8_t pitmVersion;
        uint32_t pitmFlags;
        // Ids have 16 bits in version 0 and 32 otherwise. A file without this box leaves the
        // caller's 0 in place.
        ok = body.VersionAndFlags(&pitmVersion, &pitmFlags) &&
             body.Id(pitmVersion != 0, primaryItemId);
        break;
      }
      case kIprp:
        ok = ParseItemProperties(meta, reader, child);
        break;
      case kIdat: {
        const uint64_t length = child.size - child.headerSize;
        // The length is set only after the bytes have been read, so ReadIsoItemData never takes a
        // half-read block for item data.
        meta.itemData.Free();
        meta.itemDataLength = 0;
        if (length) {
          ok = meta.itemData.Allocate(length) && body.Bytes(meta.itemData.Get(), length);
          if (ok) meta.itemDataLength = length;
        }
        break;
      }
      default:
        break;
    }
    // The next child is found from the stated size, however much of this one its parser has read;
    // unknown boxes are skipped the same way.
    if (!ok || !reader.Seek(child.End())) return false;
  }
  return true;
}

}  // namespace

// ---- The parse

bool ParseIsoMeta(LIsoMeta& meta, LIsoByteReader& reader, uint32_t* primaryItemId) {
  meta.Clear();
  uint32_t primary = 0;
  if (primaryItemId) *primaryItemId = 0;
  const uint64_t size = reader.Size();
  uint64_t position = 0;
  bool ok = true;
  while (ok && reader.Seek(position)) {
    BoxReader in(reader, size);
    BoxHeader box;
    box.start = position;
    uint32_t size32;
    // At the end of the data no header can be read, which is the normal way out and leaves ok as
    // it is.
    if (!in.U32(&size32) || !in.U32(&box.type)) break;
    box.size = size32;
    if (size32 == 1) {
      if (!in.U64(&box.size)) break;
      box.headerSize = 16;
    }
    const bool toEnd = size32 == 0;
    if (toEnd) box.size = size - position;
    // A size below the header would set the walk back or keep it in place, so it is a fault. A
    // size of 24 at position 0 moves on to 24.
    if (box.size < box.headerSize) {
      ok = false;
      break;
    }
    if (box.size > size - position) {
      // A cut file: what follows cannot be read, but a "meta" box must be whole.
      ok = box.type != kMeta;
      break;
    }
    if (box.type == kMeta) ok = ParseMetaBox(meta, reader, box, &primary);
    // A box that runs to the end of the file ends the walk; it is only fine after the tables.
    if (toEnd) ok = ok && meta.hasMeta;
    if (!ok || toEnd) break;
    position = box.End();
  }
  if (primaryItemId) *primaryItemId = primary;
  return ok;
}

bool ParseIsoMeta(LIsoMeta& meta, LBufferedFileReader* reader, uint32_t* primaryItemId) {
  LIsoFileByteReader bytes(reader);
  return ParseIsoMeta(meta, bytes, primaryItemId);
}

// Works in two passes: the first checks all extents and adds up their lengths, the second copies
// them one behind another into a single array. The reader's position is not restored.
bool ReadIsoItemData(const LIsoMeta& meta, LIsoByteReader& reader, uint32_t itemId,
                     LArray<uint8_t>& out, uint64_t* length) {
  out.Free();
  if (length) *length = 0;
  const LIsoItemLocation* location = meta.FindLocation(itemId);
  // Method 2 builds an item from other items, which is not supported here. Method 1 takes the
  // bytes from the "idat" block already in memory, so the reader is not used for it.
  if (!location || location->constructionMethod == 2) return false;
  const bool fromItemData = location->constructionMethod == 1 && location->version != 0;
  const uint64_t limit = fromItemData ? meta.itemDataLength : reader.Size();
  const LIsoItemExtent* extents = meta.GetExtents(*location);
  uint64_t total = 0;
  for (uint64_t i = 0; i < location->extentCount; ++i) {
    const LIsoItemExtent& extent = extents[i];
    uint64_t start, stop;
    // Every sum is checked for overflow and against the end of the source, which is what allows
    // the second pass to add the same numbers unchecked.
    if (__builtin_add_overflow(location->baseOffset, extent.offset, &start) ||
        __builtin_add_overflow(start, extent.length, &stop) || stop > limit ||
        __builtin_add_overflow(total, extent.length, &total))
      return false;
  }
  // One byte at least, so that an empty item is an empty array rather than a failure.
  if (!out.Allocate(total ? total : 1)) return false;
  uint64_t filled = 0;
  for (uint64_t i = 0; i < location->extentCount; ++i) {
    const LIsoItemExtent& extent = extents[i];
    const uint64_t start = location->baseOffset + extent.offset;
    if (extent.length == 0) continue;
    if (fromItemData) {
      std::memcpy(out.Get() + filled, meta.itemData.Get() + start, extent.length);
    } else if (!reader.Seek(start) || reader.Read(out.Get() + filled, extent.length) != extent.length) {
      out.Free();
      return false;
    }
    filled += extent.length;
  }
  if (length) *length = total;
  return true;
}

// Searched from the back like FindLocation. An unknown item gives a record with the id asked for
// and a default type, so callers can compare the type without a separate test.
LIsoItemInfo FindIsoItemInfo(const LIsoMeta& meta, uint32_t itemId) {
  for (uint64_t i = meta.infos.Size(); i > 0; --i) {
    if (meta.infos[i - 1].itemId == itemId) return meta.infos[i - 1];
  }
  LIsoItemInfo none;
  none.itemId = itemId;
  return none;
}

uint64_t FindIsoItemFileOffset(const LIsoMeta& meta, uint32_t itemId) {
  const LIsoItemLocation* location = meta.FindLocation(itemId);
  // Items kept in "idat" or built from others have no file position of their own, and 0 stands for
  // that.
  if (!location || (location->version != 0 && location->constructionMethod != 0)) return 0;
  const LIsoItemExtent* extents = meta.GetExtents(*location);
  for (uint64_t i = 0; i < location->extentCount; ++i) {
    // Only the first extent with any bytes counts: an item split over several extents is not
    // contiguous from this offset.
    if (extents[i].length != 0) return location->baseOffset + extents[i].offset;
  }
  return 0;
}

LIsoItemProperties FindIsoItemProperties(const LIsoMeta& meta, uint32_t itemId) {
  // Searching from the front is enough, because FindOrAddProperties keeps one record for each
  // item. An unknown item gets default properties, which PrepareHeifGrid sees as a canvas without
  // size.
  for (const LIsoItemProperties& record : meta.properties) {
    if (record.itemId == itemId) return record;
  }
  return LIsoItemProperties();
}

// Gives the first reference of the item whatever its type, so the caller has to check the type
// itself.
const LIsoItemReference* FindIsoReferenceFrom(const LIsoMeta& meta, uint32_t fromItemId) {
  for (const LIsoItemReference& reference : meta.references) {
    if (reference.fromItemId == fromItemId) return &reference;
  }
  return nullptr;
}

namespace {

// The Exif item of a parsed file, 0 when none.
uint32_t FindExifItem(const LIsoMeta& meta) {
  // A "cdsc" reference leads from the describing item to the one described, so the Exif item is on
  // its from side. An Exif item that no such reference mentions is not found.
  for (const LIsoItemReference& reference : meta.references) {
    if (reference.type == kCdsc && FindIsoItemInfo(meta, reference.fromItemId).itemType == kExif)
      return reference.fromItemId;
  }
  return 0;
}

}  // namespace

uint64_t FindExifItemOffset(LIsoByteReader& reader) {
  LIsoMeta meta;
  if (!ParseIsoMeta(meta, reader, nullptr)) return 0;
  const uint32_t item = FindExifItem(meta);
  return item ? FindIsoItemFileOffset(meta, item) : 0;
}

// Without an Exif item it returns false before out and length are touched; if the read itself
// fails, ReadIsoItemData has already emptied both.
bool ReadExifItem(LIsoByteReader& reader, LArray<uint8_t>& out, uint64_t* length) {
  LIsoMeta meta;
  if (!ParseIsoMeta(meta, reader, nullptr)) return false;
  const uint32_t item = FindExifItem(meta);
  return item && ReadIsoItemData(meta, reader, item, out, length);
}
