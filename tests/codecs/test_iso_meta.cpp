// The item tables of ISO base media files: the layouts the reader must take (iloc versions and
// index sizes, 16-bit associations, 32-bit primary ids, items in idat, empty items, Exif
// through cdsc) and the faults it must refuse without reading outside a box (sizes of 0, boxes
// past their parent or the file, extents outside the data, NAL lengths past the item).
#include <gtest/gtest.h>

#include <string>

#include "IsoBoxWriter.h"
#include "codecs/formats/HeifGrid.h"
#include "codecs/formats/IsoMetaReader.h"

namespace {

using namespace isotest;

struct Parsed {
  bool ok = false;
  uint32_t primary = 0;
  LIsoMeta meta;
};

void Parse(const Bytes& file, Parsed& out) {
  LIsoMemoryByteReader reader(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  out.ok = ParseIsoMeta(out.meta, reader, &out.primary);
}

Bytes ItemBytes(const Bytes& file, const LIsoMeta& meta, uint32_t id, bool* ok) {
  LIsoMemoryByteReader reader(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  LArray<uint8_t> data;
  uint64_t length = 0;
  *ok = ReadIsoItemData(meta, reader, id, data, &length);
  return *ok ? Bytes(reinterpret_cast<const char*>(data.Get()), length) : Bytes();
}

// A meta box with one item of each kind: 1 in the file, 2 in idat, 3 empty, and an Exif item
// described by item 1.
Bytes SampleFile(int ilocIndexSize, uint32_t ipmaFlags) {
  const Bytes payload = "PAYLOAD-BYTES";
  const Bytes exif = Bytes(4, '\0') + "MM" + Bytes("\0*\0\0\0\x08", 6);
  return FileWithPayload(
      [&](uint64_t offset) {
        const Bytes iloc =
            Iloc({{1, 0, {{offset, 7}, {offset + 7, 6}}},
                  {2, 1, {{2, 3}}},
                  {3, 0, {{offset, 0}}},
                  {4, 0, {{offset + payload.size(), exif.size()}}}},
                 ilocIndexSize);
        const uint32_t hi = ipmaFlags & 1 ? 0x8000 : 0x80;
        return FullBox(
            "meta", 0, 0,
            Hdlr() + FullBox("pitm", 0, 0, U16(1)) +
                Iinf({Infe(1, "hvc1"), Infe(2, "mime"), Infe(3, "hvc1"), Infe(4, "Exif")}) +
                Iref({{"cdsc", {4, 1}}}) +
                Iprp({Ispe(640, 480), Irot(1), Box("free", "")}, {{1, {1, hi | 2, 3}}}, ipmaFlags) +
                iloc + Box("idat", "0123456789"));
      },
      payload + exif);
}

TEST(IsoMetaReader, ReadsItemTablesOfEveryLayout) {
  for (int indexSize : {0, 4}) {
    for (uint32_t flags : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "index " << indexSize << " flags " << flags);
      const Bytes file = SampleFile(indexSize, flags);
      Parsed parsed;
      Parse(file, parsed);
      ASSERT_TRUE(parsed.ok);
      EXPECT_EQ(parsed.primary, 1u);
      const LIsoItemProperties p = FindIsoItemProperties(parsed.meta, 1);
      EXPECT_EQ(p.width, 640u);
      EXPECT_EQ(p.height, 480u);
      // The essential bit (0x80, or 0x8000 with 16-bit indices) is not part of the index.
      EXPECT_EQ(p.rotation, 90);
      EXPECT_EQ(FindIsoItemInfo(parsed.meta, 1).itemType, IsoFourCC("hvc1"));
      EXPECT_EQ(FindIsoItemInfo(parsed.meta, 9).itemType, 0u);
      bool ok;
      EXPECT_EQ(ItemBytes(file, parsed.meta, 1, &ok), "PAYLOAD-BYTES");
      EXPECT_TRUE(ok);
      EXPECT_EQ(ItemBytes(file, parsed.meta, 2, &ok), "234");
      EXPECT_TRUE(ok);
      // An extent of length 0 is an empty item, not one reaching to the end.
      EXPECT_EQ(ItemBytes(file, parsed.meta, 3, &ok), "");
      EXPECT_TRUE(ok);
      ItemBytes(file, parsed.meta, 7, &ok);
      EXPECT_FALSE(ok);
      EXPECT_EQ(FindIsoItemFileOffset(parsed.meta, 1), file.find("PAYLOAD"));
      EXPECT_EQ(FindIsoItemFileOffset(parsed.meta, 2), 0u);
      LIsoMemoryByteReader reader(reinterpret_cast<const uint8_t*>(file.data()), file.size());
      EXPECT_EQ(FindExifItemOffset(reader), file.find("PAYLOAD") + 13);
      LArray<uint8_t> exif;
      uint64_t length = 0;
      ASSERT_TRUE(ReadExifItem(reader, exif, &length));
      EXPECT_EQ(length, 12u);
    }
  }
}

TEST(IsoMetaReader, SmallLayoutsAndFilesWithoutTables) {
  // A primary id of 32 bits in pitm version 1.
  Parsed wide;
  Parse(Ftyp() + FullBox("meta", 0, 0, FullBox("pitm", 1, 0, U32(0x12345))), wide);
  ASSERT_TRUE(wide.ok);
  EXPECT_EQ(wide.primary, 0x12345u);
  // No meta box: empty tables, primary 0.
  Parsed none;
  Parse(Ftyp() + Box("mdat", "xyz"), none);
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.primary, 0u);
  EXPECT_EQ(none.meta.locations.Size(), 0u);
  // A cut mdat at the end does not spoil the tables before it.
  Parsed cut;
  Parse(SampleFile(0, 0).substr(0, SampleFile(0, 0).size() - 5), cut);
  EXPECT_TRUE(cut.ok);
}

TEST(IsoMetaReader, RefusesBoxesThatDoNotFit) {
  const Bytes meta = FullBox("meta", 0, 0, Hdlr() + FullBox("pitm", 0, 0, U16(1)));
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      // A child of size 0 would never move the walk on.
      {"child of size 0", Ftyp() + FullBox("meta", 0, 0, Hdlr() + U32(0) + "free")},
      {"child smaller than its header", Ftyp() + FullBox("meta", 0, 0, U32(5) + "free" + "abc")},
      // A child that claims more than its parent holds.
      {"child past its parent",
       Ftyp() + FullBox("meta", 0, 0, Hdlr() + U32(400) + "iinf" + U32(0) + U16(0)) + Box("mdat", Bytes(500, 'x'))},
      {"meta past the end of the file", Ftyp() + meta.substr(0, meta.size() - 3)},
      {"top box smaller than its header", Ftyp() + U32(3) + "junk"},
      {"box of size 0 before any meta", Ftyp() + U32(0) + "mdat" + "abc" + meta},
      {"association naming property n + 1",
       Ftyp() + FullBox("meta", 0, 0, Iprp({Ispe(1, 1)}, {{1, {2}}}))},
      {"iloc listing billions of empty extents",
       Ftyp() + FullBox("meta", 0, 0,
                        FullBox("iloc", 1, 0, U8(0) + U8(0) + U16(1) + U16(1) + U16(0) + U16(0) +
                                                  U16(65535)))},
      {"iref count past its box",
       Ftyp() + FullBox("meta", 0, 0, FullBox("iref", 0, 0, Box("dimg", U16(1) + U16(900))))},
      {"hvcC NAL unit past its box",
       Ftyp() + FullBox("meta", 0, 0,
                        Iprp({Box("hvcC", Bytes(22, '\0') + U8(1) + U8(33) + U16(1) + U16(5000))},
                             {}))},
  };
  for (const Case& c : cases) {
    Parsed parsed;
    Parse(c.file, parsed);
    EXPECT_FALSE(parsed.ok) << c.name;
  }
  // A size-0 box after the tables runs to the end of the file: fine.
  Parsed last;
  Parse(Ftyp() + meta + U32(0) + "mdat" + "abc", last);
  EXPECT_TRUE(last.ok);
}

TEST(IsoMetaReader, ItemsOutsideTheirDataFail) {
  const Bytes file = FileWithPayload(
      [](uint64_t offset) {
        return FullBox("meta", 0, 0,
                       Iloc({{1, 1, {{8, 5}}}, {2, 0, {{offset, 1000}}}, {3, 2, {{0, 1}}}}) +
                           Box("idat", "0123456789"));
      },
      "tiny");
  Parsed parsed;
  Parse(file, parsed);
  ASSERT_TRUE(parsed.ok);
  bool ok = true;
  ItemBytes(file, parsed.meta, 1, &ok);  // past the end of idat
  EXPECT_FALSE(ok);
  ItemBytes(file, parsed.meta, 2, &ok);  // past the end of the file
  EXPECT_FALSE(ok);
  ItemBytes(file, parsed.meta, 3, &ok);  // construction method 2
  EXPECT_FALSE(ok);
}

TEST(IsoMetaReader, NalLengthsAndGridRecords) {
  Bytes units = U32(3) + "abc" + U32(2) + "de";
  ASSERT_TRUE(ConvertNalLengthsToStartCodes(reinterpret_cast<uint8_t*>(units.data()), units.size()));
  EXPECT_EQ(units, Bytes("\0\0\0\1abc\0\0\0\1de", 13));
  for (const Bytes& bad : {U32(3) + "ab", U32(0xFFFFFFFF) + "abcd", Bytes("\0\0\0", 3),
                           U32(1) + "a" + U32(9)}) {
    Bytes copy = bad;
    EXPECT_FALSE(ConvertNalLengthsToStartCodes(reinterpret_cast<uint8_t*>(copy.data()), copy.size()))
        << copy.size();
  }
  uint32_t rows = 0, columns = 0;
  const Bytes narrow = U8(0) + U8(0) + U8(1) + U8(2) + U16(100) + U16(50);
  ASSERT_TRUE(ParseImageGrid(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size(), &rows,
                             &columns));
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(columns, 3u);
  const Bytes wide = U8(0) + U8(1) + U8(0) + U8(0) + U32(100);  // 32-bit sizes cut short
  EXPECT_FALSE(ParseImageGrid(reinterpret_cast<const uint8_t*>(wide.data()), wide.size(), &rows,
                              &columns));
}

}  // namespace
