#include "codecs/LImageCodec.h"

#include <cstring>

#include "base/files/LPath.h"
#include "base/settings/LSettings.h"

namespace {

constexpr uint8_t Y = 1;
constexpr uint8_t N = 0;

// Keys are stored in users' settings: "RawSignma" must stay as it is.
constexpr LImageCodecRecord kRecords[kImageCodecCount] = {
    {"BMP", "BMP", "Microsoft Bitmap", Y, Y, Y, N, -1},
    {"DNG", "DNG", "Digital Negative", Y, N, N, N, 4},
    {"GIF", "GIF", "Graphics Interchange Format", Y, Y, N, Y, -1},
    {"HEIF", "HEIF", "High Efficiency Image File Format", Y, Y, Y, Y, -1},
    {"ICNS", "ICNS", "Apple Icon Image Format", Y, Y, Y, N, -1},
    {"ICO", "ICO", "Microsoft Icon", Y, Y, Y, N, -1},
    {"Maya IFF", "Maya IFF", "Maya IFF", Y, Y, N, N, -1},
    {"JPG", "JPG", "Joint Photographic Experts Group", Y, Y, Y, N, -1},
    {"JPEG", "JPEG", "Joint Photographic Experts Group", Y, Y, Y, N, -1},
    {"JPEG Stereoscopic", "JPEG Stereoscopic", "JPEG Stereoscopic", Y, N, N, N, -1},
    {"JPEG2000", "JPEG 2000", "JPEG 2000", Y, Y, Y, N, -1},
    {"OpenEXR", "OpenEXR", "Industrial Light and Magic (ILM) OpenEXR", Y, N, N, N, -1},
    {"PCX", "PCX", "Personal Computer Exchange", Y, Y, N, N, -1},
    {"PDF", "PDF", "Adobe Portable Document Format", Y, Y, Y, Y, -1},
    {"AI", "AI", "Adobe Illustrator Format", Y, N, N, Y, -1},
    {"PGF", "PGF", "Progressive Graphics File", Y, Y, Y, N, 3},
    {"APNG", "APNG", "Animated Portable Network Graphics", Y, Y, N, Y, -1},
    {"PNG", "PNG", "Portable Network Graphics", Y, Y, N, N, -1},
    {"PNM", "PNM", "Portable Anymap", Y, Y, Y, N, -1},
    {"PBM", "PBM", "Portable Anymap", Y, Y, Y, N, -1},
    {"PGM", "PGM", "Portable Anymap", Y, Y, Y, N, -1},
    {"PPM", "PPM", "Portable Anymap", Y, Y, Y, N, -1},
    {"PSD", "PSD", "Adobe Photoshop Document", Y, Y, N, N, -1},
    {"PSB", "PSB", "Adobe Photoshop Large Document", Y, N, N, N, -1},
    {"RAS", "RAS", "Sun Raster", Y, Y, N, N, -1},
    {"RAW", "RAW", "Raw Digital Photograph", Y, N, N, N, 4},
    {"RawCanon", "Raw Canon", "Canon Digital Photograph", Y, N, N, N, 4},
    {"RawEpson", "Raw Epson", "Epson Digital Photograph", Y, N, N, N, 4},
    {"RawFuji", "Raw Fuji", "Fuji Digital Photograph", Y, N, N, N, 4},
    {"RawKodak", "Raw Kodak", "Kodak Digital Photograph", Y, N, N, N, 4},
    {"RawLeaf", "Raw Leaf", "Leaf Digital Photograph", Y, N, N, N, 4},
    {"RawMinolta", "Raw Minolta", "Minolta Digital Photograph", Y, N, N, N, 4},
    {"RawNikon", "Raw Nikon", "Nikon Digital Photograph", Y, N, N, N, 4},
    {"RawOlympus", "Raw Olympus", "Olympus Digital Photograph", Y, N, N, N, 4},
    {"RawPanasonic", "Raw Panasonic", "Panasonic Digital Photograph", Y, N, N, N, 4},
    {"RawPentax", "Raw Pentax", "Pentax Digital Photograph", Y, N, N, N, 4},
    {"RawSamsung", "Raw Samsung", "Samsung Digital Photograph", Y, N, N, N, 4},
    {"RawSony", "Raw Sony", "Sony Digital Photograph", Y, N, N, N, 4},
    {"RawMamiya", "Raw Mamiya", "Mamiya Digital Photograph", Y, N, N, N, 4},
    {"RawRed", "Raw Red", "Red Digital Photograph", Y, N, N, N, 4},
    {"RawSignma", "Raw Signma", "Sigma Digital Photograph", Y, N, N, N, 4},
    {"SVG", "SVG", "Scalable Vector Graphics", Y, Y, N, N, -1},
    {"TGA", "TGA", "Avid TARGA", Y, Y, N, N, -1},
    {"TIFF", "TIFF", "Tagged Image File Format", Y, Y, N, Y, 5},
    {"WBMP", "WBMP", "Wireless Bitmap", Y, Y, N, N, -1},
    {"WEBP", "WEBP", "WebP", Y, Y, Y, Y, 6},
    {"MPO", "MPO", "Multi-Picture Format", Y, N, N, Y, -1},
    {"DJVU", "DJVU", "DjVu", Y, N, N, Y, 0},
    {"DDS", "DDS", "DDS", Y, N, N, N, -1},
    {"DIB", "DIB", "DIB", Y, Y, N, N, -1},
    {"EPS", "EPS", "Encapsulated PostScript", N, Y, N, N, -1},
    {"XCF", "XCF", "XCF", Y, N, N, N, -1},
    {"CR3", "CR3", "CR3", Y, N, N, N, -1},
    {"AVIF", "AVIF", "AVIF", Y, Y, Y, N, 7},
    {"GPR", "GPR", "GPR", Y, N, N, N, 8},
};

// The order decides each id's first extension and the order of every pattern (PNG before APNG).
constexpr LImageCodecExtension kExtensions[kImageCodecExtensionCount] = {
    {".bmp", 0},  {".dng", 1},   {".gif", 2},   {".heic", 3},  {".heif", 3},  {".icns", 4},
    {".ico", 5},  {".iff", 6},   {".jpg", 7},   {".jpeg", 8},  {".jpe", 8},   {".jfif", 8},
    {".jps", 9},  {".jp2", 10},  {".jpf", 10},  {".exr", 11},  {".pcx", 12},  {".pdf", 13},
    {".ai", 14},  {".pgf", 15},  {".png", 17},  {".apng", 16}, {".pnm", 18},  {".pbm", 19},
    {".pgm", 20}, {".ppm", 21},  {".psd", 22},  {".psb", 23},  {".ras", 24},  {".raw", 25},
    {".cr2", 26}, {".crw", 26},  {".erf", 27},  {".raf", 28},  {".dcr", 29},  {".kdc", 29},
    {".mos", 30}, {".mrw", 31},  {".nef", 32},  {".nrw", 32},  {".orf", 33},  {".rw2", 34},
    {".pef", 35}, {".ptx", 35},  {".srw", 36},  {".arw", 37},  {".srf", 37},  {".sr2", 37},
    {".mef", 38}, {".r3d", 39},  {".x3f", 40},  {".svg", 41},  {".svgz", 41}, {".tga", 42},
    {".tif", 43}, {".tiff", 43}, {".wbmp", 44}, {".webp", 45}, {".avif", 53}, {".avifs", 53},
    {".mpo", 46}, {".djvu", 47}, {".dds", 48},  {".dib", 49},  {".eps", 50},  {".xcf", 51},
    {".cr3", 52}, {".gpr", 54},
};

struct FileTypeCodec {
  int fileType;
  int32_t id;
};
// A PDF-family file found by content is taken for Illustrator, a Cineon file for a Kodak raw.
constexpr FileTypeCodec kFileTypeCodecs[] = {
    {2, 10},   {10, 5},   {23, 12},  {24, 43}, {30, 14}, {38, 22}, {41, 0},  {43, 6},
    {51, 2},   {54, 43},  {57, 26},  {58, 26}, {63, 43}, {72, 18}, {89, 45}, {95, 24},
    {110, 11}, {116, 29}, {118, 17}, {138, 8}, {139, 8}, {140, 8},
};

// File names are matched without the locale's idea of letter case.
void LowerAscii(char* text) {
  for (; *text; ++text) {
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
  }
}

}  // namespace

const LImageCodecRecord* GetImageCodecRecord(int32_t id) {
  return IsValidImageCodecId(id) ? &kRecords[id] : nullptr;
}

const LImageCodecExtension* GetImageCodecExtension(int32_t index) {
  return static_cast<uint32_t>(index) < uint32_t(kImageCodecExtensionCount) ? &kExtensions[index]
                                                                            : nullptr;
}

bool LImageCodec::SetFromFileName(const char* path) {
  id = kImageCodecNone;
  std::string extension = GetPathExtension(path ? path : "");
  if (extension.empty()) return false;
  LowerAscii(extension.data());
  for (const LImageCodecExtension& entry : kExtensions) {
    if (strcmp(entry.extension, extension.c_str()) == 0) {
      id = entry.id;
      return true;
    }
  }
  return false;
}

const char* LImageCodec::GetKey() const { return IsValid() ? kRecords[id].key : ""; }
const char* LImageCodec::GetDisplayName() const {
  return IsValid() ? kRecords[id].displayName : "";
}
const char* LImageCodec::GetDescription() const {
  return IsValid() ? kRecords[id].description : "";
}

const char* LImageCodec::GetFirstExtension() const {
  for (const LImageCodecExtension& entry : kExtensions) {
    if (entry.id == id) return entry.extension;
  }
  return "";
}

void LImageCodec::GetExtensions(LStringListTemplate<char>& list) const {
  for (const LImageCodecExtension& entry : kExtensions) {
    if (entry.id == id) list.Add(entry.extension);
  }
}

bool LImageCodec::CanRead() const { return IsValid() && kRecords[id].canRead; }
bool LImageCodec::CanWrite() const { return IsValid() && kRecords[id].canWrite; }
bool LImageCodec::HasEncodeOptions() const { return IsValid() && kRecords[id].hasEncodeOptions; }
bool LImageCodec::IsMultiFrame() const { return IsValid() && kRecords[id].multiFrame; }
int32_t LImageCodec::GetComponentIndex() const {
  return IsValid() ? kRecords[id].componentIndex : -1;
}

bool LImageCodec::UsesCompressionSettings() const {
  if (!HasEncodeOptions() || id > kImageCodecPPM) return true;
  return id == kImageCodecHEIF || id == kImageCodecJPG || id == kImageCodecJPEG ||
         id == kImageCodecJPEG2000 || id == kImageCodecPGF;
}

void LImageCodec::SaveToSettings(const char* section, const char* key) const {
  if (IsValid()) SetSettingString(section, key, kRecords[id].key);
}

void LImageCodec::LoadFromSettings(const char* section, const char* key, int32_t defaultId) {
  if (!IsValidImageCodecId(defaultId)) {
    id = kImageCodecNone;
    return;
  }
  char stored[kShortStringSize];
  GetSettingString(section, key, kRecords[defaultId].key, stored);
  id = defaultId;
  for (int32_t i = 0; i < kImageCodecCount; ++i) {
    if (strcmp(kRecords[i].key, stored) == 0) {
      id = i;
      return;
    }
  }
}

int32_t ImageCodecFromFileType(int fileType) {
  for (const FileTypeCodec& entry : kFileTypeCodecs) {
    if (entry.fileType == fileType) return entry.id;
  }
  return kImageCodecNone;
}
