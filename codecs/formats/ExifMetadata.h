// Exif metadata carried from a source file into its converted file: a TIFF directory reader and
// writer of our own that work on the files' bytes. The reader finds the TIFF structure of the
// source (a TIFF or TIFF-based camera file, the APP1 segment of a JPEG or of a camera file that
// embeds one, a Minolta RAW file, the Exif item of a HEIF file) and reads its first directory
// with the Exif, GPS and Interoperability directories below it into a tree of tags. The writer
// puts a tree into a finished output: an APP1 segment of a JPEG, an eXIf chunk of a PNG, an
// EXIF chunk of a simple lossy WebP, or a new first directory of a TIFF that keeps every later
// page and all pixel data. Outputs are rebuilt in a temporary file that replaces them.
//
// Damaged input never reaches beyond the file: every offset is checked, a directory that points
// back to one already read is not read again, and a tree holds at most a few megabytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LPositionedBytes;

// Field types of TIFF directories.
enum : uint16_t {
  kExifByte = 1,
  kExifAscii = 2,
  kExifShort = 3,
  kExifLong = 4,
  kExifRational = 5,
  kExifSByte = 6,
  kExifUndefined = 7,
  kExifSShort = 8,
  kExifSLong = 9,
  kExifSRational = 10,
  kExifFloat = 11,
  kExifDouble = 12,
};

// Tags this code names.
enum : uint16_t {
  kExifTagOrientation = 274,
  kExifTagXResolution = 282,
  kExifTagYResolution = 283,
  kExifTagResolutionUnit = 296,
  kExifTagExifIfd = 34665,
  kExifTagGpsIfd = 34853,
  kExifTagInteropIfd = 40965,
};

// One directory entry. Numbers (SHORT, LONG, SLONG, both halves of rationals, FLOAT and DOUBLE)
// are kept in data in host order; BYTE, ASCII and UNDEFINED bytes as stored.
struct LExifTag {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;  // 0 marks an entry that is dropped
  uint32_t value = 0;  // the 4-byte value field as read
  std::vector<uint8_t> data;
  bool fromOutput = false;  // read from the file being written
  std::vector<LExifTag> children;  // the sub-directory of an Exif, GPS or Interoperability entry
};

// The entries of the first directory in file order; sub-directories hang below their entries.
using LExifTagList = std::vector<LExifTag>;

enum class ExifContainer : int32_t {
  None = -1,
  JpegLike = 0,
  Tiff = 1,
  Minolta = 2,
  IsoMedia = 3,
  Png = 4,
  Riff = 5,
};

// Whether files of the format can carry Exif (DNG, HEIF, JPG, JPEG, PNG, the RAW family except
// Epson and Red, TIFF and WebP).
bool FormatSupportsExif(int32_t formatId);

// The container of a file of the format, from its first bytes (read from the start; the file
// position is left behind them). For TIFF containers *littleEndian receives the byte order.
ExifContainer DetectExifContainer(int32_t formatId, int descriptor, bool* littleEndian);

struct LExifReadRequest {
  LExifTagList* tags = nullptr;  // appended to
  std::string path;
  bool fromOutput = false;
  uint32_t nextIfdOffset = 0;  // out: the offset stored after the first directory
};

// True when the TIFF header was found and the first directory was read completely. Entries read
// before a failure stay in the list. The format comes from the file name.
bool ReadExifFromFile(LExifReadRequest* request);

// True when the list is empty or the output now carries it; false (the output as its encoder
// left it) when it cannot be opened, its container takes no Exif, or the block cannot be built.
bool WriteExifToFile(const LExifTagList& tags, const char* path);

// The TIFF structure of a tree ("II" header, first directory, data, sub-directories), as the
// JPEG, PNG and WebP outputs carry it. False when a resolution tag or a sub-directory does not
// fit, or the block would pass the 64 KiB an APP1 segment can hold.
bool BuildExifTiffBlock(const LExifTagList& tags, std::vector<uint8_t>& out);
// The same as a complete APP1 segment (FF E1, length, "Exif\0\0", the block).
bool BuildExifApp1Segment(const LExifTagList& tags, std::vector<uint8_t>& out);
// The XMP packet as a JPEG's APP1 segment (FF E1, length, the XMP namespace, the packet); false
// when the packet does not fit one segment.
bool BuildXmpApp1Segment(const std::string& packet, std::vector<uint8_t>& out);

// The first directory of an Exif block in memory ("Exif\0\0" and a TIFF structure, or the TIFF
// structure alone) read as ReadExifFromFile reads files.
bool ReadExifFromMemory(const uint8_t* data, uint64_t size, LExifTagList& tags);
// XResolution and YResolution of that block in dots per inch (ResolutionUnit 3 converted from
// centimetres); false when it records none.
bool ReadExifResolutionFromMemory(const uint8_t* data, uint64_t size, double* x, double* y);

// Look-ups and the edits the conversion makes before writing.
LExifTag* FindExifTag(LExifTagList& tags, uint16_t tag);
void SetExifShort(LExifTagList& tags, uint16_t tag, uint16_t value);
void SetExifRational(LExifTagList& tags, uint16_t tag, uint32_t numerator, uint32_t denominator);
// Orientation 1 when the pixels were turned upright, the output's resolution (dots per inch from
// pixels per metre) when it has one.
void PrepareExifForOutput(LExifTagList& tags, bool turnedUpright, uint32_t xPixelsPerMetre,
                          uint32_t yPixelsPerMetre);
// Reads the source's tree, edits it and writes it into the output: what "Preserve Metadata"
// does. True when there was nothing to carry or it was carried.
bool CarryExifMetadata(const char* sourcePath, const char* outputPath, bool turnedUpright,
                       uint32_t xPixelsPerMetre, uint32_t yPixelsPerMetre);

// The XMP packet carried beside the Exif: a JPEG's APP1 segment, a PNG's uncompressed iTXt
// chunk "XML:com.adobe.xmp", a TIFF's tag 700, a WebP's "XMP " chunk.
bool FormatSupportsXmp(int32_t formatId);
// The packet of the data (its format from its first bytes); empty when it holds none.
std::string ReadXmpPacket(const LPositionedBytes& source);
std::string ReadXmpFromFile(const char* path);
// True when the packet is empty or the output now carries it; false (the output as it was)
// when it cannot be opened, its container takes no packet, or the packet does not fit.
bool WriteXmpToFile(const std::string& packet, const char* path);

// HEIF files hold their Exif in an item that the ISO base media reader finds. It is wired in by
// whoever has that reader: the file offset and length of the Exif item's bytes, false when it
// has none. Without one, HEIF files carry no Exif.
using LIsoMediaExifLocator = bool (*)(int descriptor, uint64_t* offset, uint64_t* length);
void SetIsoMediaExifLocator(LIsoMediaExifLocator locator);

// The texts of a PNG's tEXt, zTXt and iTXt chunks under the keywords PNG registers for a
// picture (Title, Author, Description, Copyright, Comment, Creation Time, Disclaimer, Warning,
// Source; a writer's own keywords are passed over), keyword and text in UTF-8, in file order.
// Damaged or oversized chunks are passed over.
struct LPngText {
  std::string keyword;
  std::string text;
};
using LPngTextList = std::vector<LPngText>;
LPngTextList ReadPngText(const LPositionedBytes& source);
LPngTextList ReadPngTextFromFile(const char* path);
// Puts the texts into a finished PNG after its header (tEXt where the text is plain ASCII, else
// an uncompressed iTXt). True when there is nothing to write, the file is no PNG (which has no
// such chunks: its Exif takes them) or they were written.
bool WritePngTextToFile(const LPngTextList& texts, const char* path);

// What a conversion carries of its source, read through one open of the file: the Exif (as
// ReadExifFromFile appends it), the PNG texts and the XMP packet, each only where its member is
// set. What cannot be read is left empty.
struct LSourceMetadataRequest {
  LExifTagList* exif = nullptr;
  LPngTextList* pngTexts = nullptr;
  std::string* xmp = nullptr;
};
void ReadSourceMetadata(const char* path, const LSourceMetadataRequest& request);
// The texts into the fields of a tree that hold them where the tree has none of its own: the
// Description (else the Title) as ImageDescription, the Author as Artist, the Copyright.
void AddPngTextToExif(const LPngTextList& texts, LExifTagList& tags);
