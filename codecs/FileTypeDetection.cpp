#include "codecs/FileTypeDetection.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/files/LBufferedFileReader.h"
#include "base/files/LByteOrder.h"
#include "base/files/LFileSystem.h"
#include "base/strings/LFormat.h"

namespace {

constexpr uint32_t kDetectionLockTimeoutMs = 1000;
// The code whose end test looks for the "%%EOF" marker rather than fixed bytes.
constexpr int32_t kPdfFamilyFileType = 30;

// The signature holds sigLen bytes, gap filler bytes and sig2Len bytes compared after the gap.
// The fixed last bytes of the end test (flag bit 0) come with the entry; the PDF family's text
// test is keyed by its code.
struct HeadSignature {
  int32_t code;
  uint8_t sigLen;
  uint8_t gap;
  uint8_t sig2Len;
  uint8_t flags;
  uint8_t signature[24];
  uint8_t endLen;
  uint8_t end[8];
  const char* extensions;
};

// Sorted ascending by signature, so that a scan from the end meets longer signatures before
// shorter ones with the same start, and can stop once the entries fall below the first byte.
constexpr HeadSignature kHeadSignatures[] = {
    {2, 10, 0, 0, 0x08, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A}, 0, {}, "JP2"},
    {10, 4, 0, 0, 0x08, {0x00, 0x00, 0x01, 0x00}, 0, {}, "ICO"},
    {13, 4, 0, 0, 0x08, {0x00, 0x00, 0x02, 0x00}, 0, {}, "CUR"},
    {15, 9, 0, 0, 0x08, {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01}, 0, {}, "IMG"},
    {16, 3, 0, 0, 0x08, {0x00, 0x11, 0xAF}, 0, {}, "FLI"},
    {17, 4, 0, 0, 0x08, {0x00, 0x20, 0xAF, 0x30}, 0, {}, "TPL"},
    {18, 4, 0, 0, 0x08, {0x01, 0x00, 0x00, 0x00}, 0, {}, "EMF"},
    {19, 5, 0, 0, 0x08, {0x01, 0x00, 0x00, 0x00, 0x01}, 0, {}, "PIC"},
    {20, 6, 0, 0, 0x08, {0x01, 0x00, 0x09, 0x00, 0x00, 0x03}, 0, {}, "WMF"},
    {22, 6, 0, 0, 0x08, {0x01, 0xDA, 0x01, 0x01, 0x00, 0x03}, 0, {}, "RGB"},
    {23, 1, 1, 2, 0x0B, {0x0A, 0x00, 0x01, 0x01}, 0, {}, "PCX\0"},
    {24, 2, 0, 0, 0x08, {0x0C, 0xED}, 0, {}, "MP"},
    {28,
     11,
     0,
     0,
     0x08,
     {0x23, 0x3F, 0x52, 0x41, 0x44, 0x49, 0x41, 0x4E, 0x43, 0x45, 0x0A},
     0,
     {},
     "HDR"},
    {29,
     23,
     0,
     0,
     0x00,
     {0x25, 0x21, 0x50, 0x53, 0x2D, 0x41, 0x64, 0x6F, 0x62, 0x65, 0x2D, 0x33,
      0x2E, 0x30, 0x20, 0x45, 0x50, 0x53, 0x46, 0x2D, 0x33, 0x2E, 0x30},
     0,
     {},
     "EPS"},
    {30, 4, 0, 0, 0x03, {0x25, 0x50, 0x44, 0x46}, 0, {}, "PDF\0FDF\0AI\0"},
    {31, 7, 0, 0, 0x08, {0x25, 0x62, 0x69, 0x74, 0x6D, 0x61, 0x70}, 0, {}, "FBM"},
    {38, 4, 0, 0, 0x08, {0x38, 0x42, 0x50, 0x53}, 0, {}, "PSD"},
    {40, 4, 0, 0, 0x08, {0x41, 0x43, 0x31, 0x30}, 0, {}, "DWG"},
    {41, 2, 0, 0, 0x0A, {0x42, 0x4D}, 0, {}, "BMP\0DIB\0"},
    {42, 4, 0, 0, 0x08, {0x42, 0x50, 0x47, 0xFB}, 0, {}, "BPG"},
    {43, 4, 0, 0, 0x08, {0x43, 0x41, 0x54, 0x20}, 0, {}, "IFF"},
    // "DDS " and the header size 124 that every such file states.
    {kFileTypeDds, 8, 0, 0, 0x08, {0x44, 0x44, 0x53, 0x20, 0x7C, 0x00, 0x00, 0x00}, 0, {}, "DDS"},
    {43, 4, 0, 0, 0x08, {0x46, 0x4F, 0x52, 0x4D}, 0, {}, "IFF"},
    {51, 6, 0, 0, 0x09, {0x47, 0x49, 0x46, 0x38, 0x37, 0x61}, 2, {0x00, 0x3B}, "GIF"},
    {51, 6, 0, 0, 0x09, {0x47, 0x49, 0x46, 0x38, 0x39, 0x61}, 2, {0x00, 0x3B}, "GIF"},
    {52, 4, 0, 0, 0x08, {0x47, 0x50, 0x41, 0x54}, 0, {}, "PAT"},
    {54, 3, 0, 0, 0x0A, {0x49, 0x20, 0x49}, 0, {}, "TIF\0TIFF\0"},
    {57,
     16,
     0,
     0,
     0x08,
     {0x49, 0x49, 0x1A, 0x00, 0x00, 0x00, 0x48, 0x45, 0x41, 0x50, 0x43, 0x43, 0x44, 0x52, 0x02,
      0x00},
     0,
     {},
     "CRW"},
    {54, 4, 0, 0, 0x0A, {0x49, 0x49, 0x2A, 0x00}, 0, {}, "TIF\0TIFF\0"},
    {58,
     10,
     0,
     0,
     0x08,
     {0x49, 0x49, 0x2A, 0x00, 0x10, 0x00, 0x00, 0x0C, 0x52, 0x00},
     0,
     {},
     "CR2"},
    {59, 8, 0, 0, 0x00, {0x49, 0x54, 0x4F, 0x4C, 0x49, 0x54, 0x4C, 0x53}, 0, {}, "LIT"},
    {60, 4, 0, 0, 0x02, {0x49, 0x54, 0x53, 0x46}, 0, {}, "CHI\0CHM\0"},
    {61, 4, 0, 0, 0x09, {0x4A, 0x47, 0x03, 0x0E}, 4, {0xD0, 0xCB, 0x00, 0x00}, "ART"},
    {61, 4, 0, 0, 0x09, {0x4A, 0x47, 0x04, 0x0E}, 3, {0xCF, 0xC7, 0xCB}, "ART"},
    {62, 3, 0, 0, 0x08, {0x4C, 0x41, 0x3A}, 0, {}, "DST"},
    {43, 4, 0, 0, 0x08, {0x4C, 0x49, 0x53, 0x54}, 0, {}, "IFF"},
    {54, 4, 0, 0, 0x0A, {0x4D, 0x4D, 0x00, 0x2A}, 0, {}, "TIF\0TIFF\0"},
    {63, 4, 0, 0, 0x0A, {0x4D, 0x4D, 0x00, 0x2B}, 0, {}, "TIF\0TIFF\0"},
    {67, 2, 0, 0, 0x02, {0x4D, 0x5A}, 0, {}, "COM\0DLL\0DRV\0EXE\0PIF\0QTS\0QTX\0SYS\0"},
    {68, 8, 0, 0, 0x00, {0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00}, 0, {}, "AX"},
    {70, 5, 0, 0, 0x08, {0x4E, 0x49, 0x54, 0x46, 0x30}, 0, {}, "NTF"},
    {72, 3, 0, 0, 0x08, {0x50, 0x35, 0x0A}, 0, {}, "PGM"},
    {73, 3, 0, 0, 0x08, {0x50, 0x41, 0x58}, 0, {}, "PAX"},
    {74, 6, 0, 0, 0x08, {0x50, 0x49, 0x43, 0x54, 0x00, 0x08}, 0, {}, "IMG"},
    {75, 4, 0, 0, 0x00, {0x50, 0x4B, 0x03, 0x04}, 0, {}, "ZIP"},
    {76, 8, 0, 0, 0x00, {0x50, 0x4B, 0x03, 0x04, 0x0A, 0x00, 0x02, 0x00}, 0, {}, "EPUB"},
    {77,
     14,
     0,
     0,
     0x00,
     {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x01, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     0,
     {},
     "ZIP"},
    {78,
     8,
     0,
     0,
     0x02,
     {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x06, 0x00},
     0,
     {},
     "DOCX\0PPTX\0XLSX\0"},
    {79,
     10,
     0,
     0,
     0x00,
     {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x08, 0x00, 0x08, 0x00},
     0,
     {},
     "JAR"},
    {80, 4, 0, 0, 0x00, {0x50, 0x4B, 0x05, 0x06}, 0, {}, "ZIP"},
    {81, 4, 0, 0, 0x00, {0x50, 0x4B, 0x07, 0x08}, 0, {}, "ZIP"},
    {89,
     4,
     4,
     4,
     0x08,
     {0x52, 0x49, 0x46, 0x46, 0x00, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50},
     0,
     {},
     "WEBP"},
    {91, 4, 0, 0, 0x08, {0x53, 0x43, 0x4D, 0x49}, 0, {}, "IMG"},
    {92, 4, 0, 0, 0x08, {0x53, 0x44, 0x50, 0x58}, 0, {}, "DPX"},
    {94, 4, 0, 0, 0x08, {0x58, 0x50, 0x44, 0x53}, 0, {}, "DPX"},
    {95, 4, 0, 0, 0x0A, {0x59, 0xA6, 0x6A, 0x95}, 0, {}, "RAS\0SUN\0"},
    {98,
     11,
     0,
     0,
     0x00,
     {0x63, 0x75, 0x73, 0x68, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},
     0,
     {},
     "CSH"},
    {100, 4, 0, 0, 0x00, {0x66, 0x49, 0x00, 0x00}, 0, {}, "SHD"},
    {102, 4, 0, 0, 0x00, {0x67, 0x49, 0x00, 0x00}, 0, {}, "SHD"},
    {103, 9, 0, 0, 0x08, {0x67, 0x69, 0x6D, 0x70, 0x20, 0x78, 0x63, 0x66, 0x20}, 0, {}, "XCF"},
    {104, 4, 0, 0, 0x00, {0x68, 0x49, 0x00, 0x00}, 0, {}, "SHD"},
    {107, 3, 0, 0, 0x00, {0x73, 0x6D, 0x5F}, 0, {}, "PDB"},
    {108, 5, 0, 0, 0x00, {0x73, 0x6F, 0x6C, 0x69, 0x64}, 0, {}, "STL"},
    {109, 9, 0, 0, 0x08, {0x73, 0x72, 0x63, 0x64, 0x6F, 0x63, 0x69, 0x64, 0x3A}, 0, {}, "CAL"},
    {110, 4, 0, 0, 0x08, {0x76, 0x2F, 0x31, 0x01}, 0, {}, "EXR"},
    {111,
     13,
     0,
     0,
     0x08,
     {0x76, 0x32, 0x30, 0x30, 0x33, 0x2E, 0x31, 0x30, 0x0D, 0xA0, 0x0D, 0x0A, 0x00},
     0,
     {},
     "FLT"},
    {112, 5, 0, 0, 0x00, {0x7B, 0x5C, 0x70, 0x77, 0x69}, 0, {}, "PWI"},
    {113,
     6,
     0,
     0,
     0x01,
     {0x7B, 0x5C, 0x72, 0x74, 0x66, 0x31},
     7,
     {0x5C, 0x70, 0x61, 0x72, 0x20, 0x7D, 0x7D},
     "RTF"},
    {114, 4, 0, 0, 0x08, {0x7E, 0x42, 0x4B, 0x00}, 0, {}, "PSP"},
    {116, 4, 0, 0, 0x08, {0x80, 0x2A, 0x5F, 0xD7}, 0, {}, "CIN"},
    {117, 3, 0, 0, 0x00, {0x81, 0xCD, 0xAB}, 0, {}, "WPF"},
    {118,
     8,
     0,
     0,
     0x09,
     {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A},
     8,
     {0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82},
     "PNG"},
    {119,
     8,
     0,
     0,
     0x09,
     {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A},
     8,
     {0x03, 0x33, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},
     "JB2"},
    {120,
     16,
     0,
     0,
     0x00,
     {0x9C, 0xCB, 0xCB, 0x8D, 0x13, 0x75, 0xD2, 0x11, 0x91, 0x58, 0x00, 0xC0, 0x4F, 0x79, 0x56,
      0xA4},
     0,
     {},
     "WAB"},
    {121, 4, 0, 0, 0x08, {0xB1, 0x68, 0xDE, 0x3A}, 0, {}, "DCX"},
    {122, 4, 0, 0, 0x08, {0xB4, 0x6E, 0x68, 0x44}, 0, {}, "TIB"},
    {123, 8, 0, 0, 0x00, {0xB5, 0xA2, 0xB0, 0xB3, 0xB3, 0xB0, 0xA5, 0xB5}, 0, {}, "CAL"},
    {124,
     13,
     0,
     0,
     0x00,
     {0xBE, 0x00, 0x00, 0x00, 0xAB, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     0,
     {},
     "WRI"},
    {125,
     16,
     0,
     0,
     0x00,
     {0xBE, 0xBA, 0xFE, 0xCA, 0x0F, 0x50, 0x61, 0x6C, 0x6D, 0x53, 0x47, 0x20, 0x44, 0x61, 0x74,
      0x61},
     0,
     {},
     "DAT"},
    {126, 4, 0, 0, 0x00, {0xC5, 0xD0, 0xD3, 0xC6}, 0, {}, "EPS"},
    {127, 8, 0, 0, 0x00, {0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00}, 0, {}, "DOC"},
    {128, 4, 0, 0, 0x08, {0xD7, 0xCD, 0xC6, 0x9A}, 0, {}, "WMF"},
    {129, 4, 0, 0, 0x00, {0xDB, 0xA5, 0x2D, 0x00}, 0, {}, "DOC"},
    {130, 2, 0, 0, 0x08, {0xDC, 0xFE}, 0, {}, "EFX"},
    {131, 8, 0, 0, 0x08, {0xE3, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, 0, {}, "INFO"},
    {132,
     16,
     0,
     0,
     0x00,
     {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D, 0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96,
      0xD3},
     0,
     {},
     "ONE"},
    {133, 1, 0, 0, 0x02, {0xE8}, 0, {}, "COM\0SYS\0"},
    {133, 1, 0, 0, 0x02, {0xE9}, 0, {}, "COM\0SYS\0"},
    {133, 1, 0, 0, 0x02, {0xEB}, 0, {}, "COM\0SYS\0"},
    {134, 4, 0, 0, 0x08, {0xEB, 0x3C, 0x90, 0x2A}, 0, {}, "IMG"},
    {136,
     10,
     0,
     0,
     0x00,
     {0xFF, 0x00, 0x02, 0x00, 0x04, 0x04, 0x05, 0x54, 0x02, 0x00},
     0,
     {},
     "WKS"},
    {137, 4, 0, 0, 0x02, {0xFF, 0x57, 0x50, 0x43}, 0, {}, "WP\0WPD\0WPG\0WPP\0WP5\0WP6\0"},
    {138,
     4,
     2,
     5,
     0x0B,
     {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0x4A, 0x46, 0x49, 0x46, 0x00},
     2,
     {0xFF, 0xD9},
     "JFIF\0JPE\0JPEG\0JPG\0"},
    {139,
     4,
     2,
     5,
     0x09,
     {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0x45, 0x78, 0x69, 0x66, 0x00},
     2,
     {0xFF, 0xD9},
     "JPG"},
    {140,
     4,
     2,
     6,
     0x09,
     {0xFF, 0xD8, 0xFF, 0xE8, 0x00, 0x00, 0x53, 0x50, 0x49, 0x46, 0x46, 0x00},
     2,
     {0xFF, 0xD9},
     "JPG"},
    {144, 2, 0, 0, 0x00, {0xFF, 0xFE}, 0, {}, "REG"},
    {145, 4, 0, 0, 0x00, {0xFF, 0xFF, 0xFF, 0xFF}, 0, {}, "SYS"},
};
static_assert(sizeof(kHeadSignatures) / sizeof(kHeadSignatures[0]) == 97);

// The early stop of the scan relies on the order.
constexpr bool HeadSignaturesAscend() {
  for (size_t i = 1; i < sizeof(kHeadSignatures) / sizeof(kHeadSignatures[0]); ++i) {
    const HeadSignature& a = kHeadSignatures[i - 1];
    const HeadSignature& b = kHeadSignatures[i];
    const int common = a.sigLen < b.sigLen ? a.sigLen : b.sigLen;
    int k = 0;
    while (k < common && a.signature[k] == b.signature[k]) ++k;
    if (k < common ? a.signature[k] > b.signature[k] : a.sigLen > b.sigLen) return false;
  }
  return true;
}
static_assert(HeadSignaturesAscend());

struct OffsetSignature {
  int32_t code;
  uint16_t offset;
  uint8_t sigLen;
  uint8_t flags;
  uint8_t signature[24];
  const char* extensions;
};

constexpr OffsetSignature kOffsetSignatures[] = {
    {1, 11, 24, 0x00, {}, "PDB"},
    {14, 6, 6, 0x00, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, "HLP"},
    {82, 30, 6, 0x00, {0x50, 0x4B, 0x4C, 0x49, 0x54, 0x45}, "ZIP"},
    {83, 526, 5, 0x00, {0x50, 0x4B, 0x53, 0x70, 0x58}, "ZIP"},
    {135, 512, 5, 0x00, {0xFD, 0xFF, 0xFF, 0xFF, 0x04}, "QBM"},
};

constexpr char kTgaFooter[] = "TRUEVISION-XFILE.";  // with its NUL: the last 18 bytes
static_assert(sizeof(kTgaFooter) == 18);

void ClearOutputs(uint8_t* flags, char* extensions) {
  if (flags) *flags = 0;
  if (extensions) extensions[0] = extensions[1] = 0;
}

int Found(int32_t code, uint8_t entryFlags, const char* entryExtensions, uint8_t* flags,
          char* extensions) {
  if (flags) *flags = entryFlags;
  if (extensions) FormatExtensionList(extensions, entryExtensions, entryFlags);
  return code;
}

// The last non-NUL byte must close a 9-byte window that holds "%%EOF" after a line end.
bool PassesPdfEndTest(const uint8_t* tail, uint64_t length) {
  uint64_t end = length;
  while (end > 0 && tail[end - 1] == 0) --end;
  if (end < 10) return false;
  const uint8_t* window = tail + end - 9;
  const uint64_t textLength = strnlen(reinterpret_cast<const char*>(window), 9);
  const void* marker = memmem(window, textLength, "%%EOF", 5);
  if (!marker) return false;
  const uint64_t at = static_cast<const uint8_t*>(marker) - window;
  return at >= 1 && (window[at - 1] == '\r' || window[at - 1] == '\n');
}

// An icon or cursor directory lists at least one image. (An uncompressed true-colour TGA file
// without an identification field begins with the cursor signature and a count of 0.)
bool IsIconDirectory(int32_t code, const uint8_t* head, uint64_t length) {
  if (code != 10 && code != 13) return true;
  return length < 6 || LoadLE16(head + 4) != 0;
}

bool IsNetpbmSeparator(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Netpbm files have no fixed signature: "P1" to "P6", then a separator or a comment, and the
// width and the height as decimal numbers among separators and comments. The code of the kind
// (bitmap, grey map, pixel map), or -1.
int32_t NetpbmFileType(const uint8_t* head, uint64_t length) {
  if (length < 3 || head[0] != 'P' || head[1] < '1' || head[1] > '6') return kFileTypeUnknown;
  if (!IsNetpbmSeparator(head[2]) && head[2] != '#') return kFileTypeUnknown;
  uint64_t at = 2;
  for (int number = 0; number < 2; ++number) {
    for (;;) {
      if (at >= length) return kFileTypeUnknown;
      if (IsNetpbmSeparator(head[at])) {
        ++at;
      } else if (head[at] == '#') {
        while (at < length && head[at] != '\n' && head[at] != '\r') ++at;
      } else {
        break;
      }
    }
    if (head[at] < '0' || head[at] > '9') return kFileTypeUnknown;
    while (at < length && head[at] >= '0' && head[at] <= '9') ++at;
  }
  switch (head[1]) {
    case '1':
    case '4':
      return kFileTypePbm;
    case '2':
    case '5':
      return kFileTypePgm;
    default:
      return kFileTypePpm;
  }
}

// A PCX header of any depth (the signature table knows only the bilevel one): the maker byte, a
// known version and encoding, a bit count and plane count that exist, a rectangle the right way
// round and rows long enough for it.
bool IsPcxHeader(const uint8_t* h, uint64_t length) {
  if (length < 128 || h[0] != 0x0A) return false;
  const uint8_t version = h[1], encoding = h[2], bits = h[3], planes = h[65];
  if (version == 1 || version > 5 || encoding > 1) return false;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return false;
  if (planes < 1 || planes > 4) return false;
  const uint32_t xMin = LoadLE16(h + 4), yMin = LoadLE16(h + 6);
  const uint32_t xMax = LoadLE16(h + 8), yMax = LoadLE16(h + 10);
  if (xMax < xMin || yMax < yMin) return false;
  const uint32_t rowBits = (xMax - xMin + 1) * bits;
  return LoadLE16(h + 66) >= (rowBits + 7) / 8;
}

// A TGA header that holds together, for files without the footer (most writers leave it out):
// an image type with its fitting colour map and depth, a size, and the file long enough for the
// pixels (uncompressed) or for the fewest packets that can cover them (run-length).
bool IsTgaHeader(const uint8_t* h, uint64_t length, uint64_t size) {
  if (length < 18) return false;
  const uint8_t idLength = h[0], mapType = h[1], type = h[2], entryBits = h[7];
  const uint8_t depth = h[16], descriptor = h[17];
  const uint32_t mapLength = LoadLE16(h + 5);
  const uint32_t width = LoadLE16(h + 12), height = LoadLE16(h + 14);
  const uint8_t kind = type & 7;  // 1 mapped, 2 true colour, 3 grey; 8 adds run-length coding
  if (mapType > 1 || (type & ~uint8_t{8}) != kind || kind < 1 || kind > 3) return false;
  if (kind == 1 && mapType != 1) return false;
  if (mapType == 1) {
    if (mapLength == 0 ||
        (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)) {
      return false;
    }
  } else if (mapLength != 0) {
    return false;
  }
  const bool depthFits = kind == 2 ? depth == 15 || depth == 16 || depth == 24 || depth == 32
                                   : depth == 8 || depth == 16;
  if (!depthFits || width == 0 || height == 0 || (descriptor & 0xC0) != 0) return false;
  const uint64_t mapBytes = mapType ? uint64_t{mapLength} * ((entryBits + 7u) / 8) : 0;
  const uint64_t pixelBytes = (depth + 7u) / 8;
  const uint64_t pixels = uint64_t{width} * height;
  const uint64_t least = type & 8 ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
  return size >= 18 + idLength + mapBytes + least;
}

// head and tail are the first and the last length bytes of the file (the same bytes when the
// file is no longer than the probe size); length is at least 1, size the file's.
int DetectInHeadAndTail(const uint8_t* head, const uint8_t* tail, uint64_t length, uint64_t size,
                        uint8_t* flags, char* extensions) {
  constexpr int kHeadCount = sizeof(kHeadSignatures) / sizeof(kHeadSignatures[0]);
  for (int i = kHeadCount - 1; i >= 0; --i) {
    const HeadSignature& entry = kHeadSignatures[i];
    bool match = entry.sigLen != 0 && length >= entry.sigLen &&
                 memcmp(head, entry.signature, entry.sigLen) == 0;
    if (match && entry.sig2Len) {
      const uint64_t at = uint64_t{entry.sigLen} + entry.gap;
      match = length >= at + entry.sig2Len &&
              memcmp(head + at, entry.signature + at, entry.sig2Len) == 0;
    }
    if (match && (entry.flags & kFileTypeFlagEndTest)) {
      if (entry.code == kPdfFamilyFileType) {
        // The PDF family's verdict is final either way.
        if (PassesPdfEndTest(tail, length)) {
          return Found(entry.code, entry.flags, entry.extensions, flags, extensions);
        }
        break;
      }
      // A file shorter than the end bytes cannot be checked and keeps its head match.
      if (entry.endLen && length >= entry.endLen) {
        match = memcmp(tail + length - entry.endLen, entry.end, entry.endLen) == 0;
      }
    }
    if (match && !IsIconDirectory(entry.code, head, length)) match = false;
    if (match) return Found(entry.code, entry.flags, entry.extensions, flags, extensions);
    if (entry.signature[0] < head[0]) break;
  }

  // Formats whose headers vary too much for a fixed signature.
  const int32_t netpbm = NetpbmFileType(head, length);
  if (netpbm == kFileTypePbm) return Found(netpbm, 0x08, "PBM", flags, extensions);
  if (netpbm == kFileTypePgm) return Found(netpbm, 0x08, "PGM", flags, extensions);
  if (netpbm == kFileTypePpm) return Found(netpbm, 0x08, "PPM", flags, extensions);
  if (IsPcxHeader(head, length)) return Found(kFileTypePcx, 0x0B, "PCX\0", flags, extensions);

  for (const OffsetSignature& entry : kOffsetSignatures) {
    if (uint64_t{entry.offset} + entry.sigLen <= length &&
        memcmp(head + entry.offset, entry.signature, entry.sigLen) == 0) {
      return Found(entry.code, entry.flags, entry.extensions, flags, extensions);
    }
  }

  if (length >= sizeof(kTgaFooter) &&
      memcmp(tail + length - sizeof(kTgaFooter), kTgaFooter, sizeof(kTgaFooter)) == 0) {
    return Found(kFileTypeTgaFooter, 0x08, "TGA", flags, extensions);
  }
  // Last, as a TGA header has no signature at all.
  if (IsTgaHeader(head, length, size)) {
    return Found(kFileTypeTgaFooter, 0x08, "TGA", flags, extensions);
  }
  return kFileTypeUnknown;
}

// The buffered reader delivers a large request in one read; a file may give it in pieces.
uint64_t ReadUpTo(LBufferedFileReader* reader, uint8_t* out, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    const uint64_t got = reader->Read(out + done, size - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace

void FormatExtensionList(char* out, const char* extensions, uint8_t flags) {
  if (!out) return;
  out[0] = out[1] = 0;
  if (!extensions) return;
  uint64_t used = 0;
  for (const char* name = extensions; *name;) {
    const uint64_t length = strlen(name);
    // The item, its NUL and the closing NUL.
    if (used + 1 + length + 1 + 1 > kShortStringSize) break;
    out[used] = '.';
    memcpy(out + used + 1, name, length + 1);
    used += length + 2;
    if (!(flags & kFileTypeFlagExtensionList)) break;
    name += length + 1;
  }
  out[used] = 0;
}

int DetectFileType(LBufferedFileReader* reader, uint8_t* flags, char* extensions) {
  ClearOutputs(flags, extensions);
  if (!reader) return kFileTypeUnknown;
  reader->Seek(0);
  struct stat info;
  if (reader->fd == -1 || fstat(reader->fd, &info) != 0 || info.st_size <= 0) {
    return kFileTypeUnknown;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const uint64_t length = size < kFileTypeProbeSize ? size : kFileTypeProbeSize;
  uint8_t head[kFileTypeProbeSize];
  uint8_t tail[kFileTypeProbeSize];
  if (ReadUpTo(reader, head, length) != length) return kFileTypeUnknown;
  const uint8_t* tailBytes = head;
  if (size > kFileTypeProbeSize) {
    reader->Seek(static_cast<int64_t>(size - kFileTypeProbeSize));
    if (ReadUpTo(reader, tail, kFileTypeProbeSize) != kFileTypeProbeSize) return kFileTypeUnknown;
    tailBytes = tail;
  }
  return DetectInHeadAndTail(head, tailBytes, length, size, flags, extensions);
}

int DetectFileTypeOfPath(const char* path, uint8_t* flags, char* extensions) {
  ClearOutputs(flags, extensions);
  if (!path || !path[0]) return kFileTypeUnknown;
  // Not blocking: a FIFO among the inputs must not hang the open; only regular files go on.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return kFileTypeUnknown;
  struct stat info;
  int result = kFileTypeUnknown;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      FlockWithTimeout(fd, LOCK_SH, kDetectionLockTimeoutMs) == 0) {
    LBufferedFileReader reader(fd);
    result = DetectFileType(&reader, flags, extensions);
  }
  close(fd);
  return result;
}

int DetectFileTypeOfMemory(const uint8_t* data, uint64_t size, uint8_t* flags, char* extensions) {
  ClearOutputs(flags, extensions);
  if (!data || size == 0) return kFileTypeUnknown;
  const uint64_t length = size < kFileTypeProbeSize ? size : kFileTypeProbeSize;
  return DetectInHeadAndTail(data, data + size - length, length, size, flags, extensions);
}
