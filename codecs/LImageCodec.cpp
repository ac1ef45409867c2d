/*
 * Answers questions about image formats from constant tables; the one thing that changes is an
 * LImageCodec's own id. A file name, a detection code or a stored key is first turned into an id,
 * and the queries then read that id's record or scan the extension table. An id out of range gets
 * a neutral answer before the record array is indexed, so the result of a failed lookup can be
 * queried directly.
 */
#include "codecs/LImageCodec.h"

#include <cstring>
#include <string>

#include "base/files/LPath.h"
#include "base/settings/LSettings.h"

namespace {

// Ids index this array directly, so a record's position is its id. The reference type fixes the
// length: a record table of another size fails to compile.
constexpr const LImageCodecRecord (&kRecords)[kImageCodecCount] = kImageFormatRecords;

// The order decides each id's first extension and the order of every pattern (PNG before APNG).
constexpr LImageCodecExtension kExtensions[kImageCodecExtensionCount] = {
    {".bmp", 0},  {".dng", 1},   {".gif", 2},   {".heic", 3, "HEIC"}, {".heif", 3},  {".icns", 4},
    {".ico", 5},  {".iff", 6},   {".jpg", 7},   {".jpeg", 8},         {".jpe", 8},   {".jfif", 8},
    {".jps", 9},  {".jp2", 10},  {".jpf", 10},  {".exr", 11},         {".pcx", 12},  {".pdf", 13},
    {".ai", 14},  {".pgf", 15},  {".png", 17},  {".apng", 16},        {".pnm", 18},  {".pbm", 19},
    {".pgm", 20}, {".ppm", 21},  {".psd", 22},  {".psb", 23},         {".ras", 24},  {".raw", 25},
    {".cr2", 26}, {".crw", 26},  {".erf", 27},  {".raf", 28},         {".dcr", 29},  {".kdc", 29},
    {".mos", 30}, {".mrw", 31},  {".nef", 32},  {".nrw", 32},         {".orf", 33},  {".rw2", 34},
    {".pef", 35}, {".ptx", 35},  {".srw", 36},  {".arw", 37},         {".srf", 37},  {".sr2", 37},
    {".mef", 38}, {".r3d", 39},  {".x3f", 40},  {".svg", 41},         {".svgz", 41}, {".tga", 42},
    {".tif", 43}, {".tiff", 43}, {".wbmp", 44}, {".webp", 45},        {".avif", 53}, {".avifs", 53},
    {".mpo", 46}, {".djvu", 47}, {".dds", 48},  {".dib", 49},         {".eps", 50},  {".xcf", 51},
    {".cr3", 52}, {".gpr", 54},
};

struct FileTypeCodec {
  int fileType;
  int32_t id;
};
// A PDF-family file found by content is taken for Illustrator, a Cineon file for a Kodak raw.
constexpr FileTypeCodec kFileTypeCodecs[] = {
    {2, 10},   {10, 5},  {23, 12}, {24, 43}, {30, 14},  {38, 22},  {41, 0},   {43, 6},   {51, 2},
    {54, 43},  {57, 26}, {58, 26}, {63, 43}, {72, 18},  {89, 45},  {95, 24},  {110, 11}, {116, 29},
    {118, 17}, {138, 8}, {139, 8}, {140, 8}, {146, 48}, {147, 18}, {148, 18},
};

// File names are matched without the locale's idea of letter case.
void LowerAscii(char* text) {
  for (; *text; ++text) {
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
  }
}

// The table's entry of the file name's extension, any letter case; null for none.
const LImageCodecExtension* FindExtensionOf(const char* path) {
  std::string extension = GetPathExtension(path ? path : "");
  if (extension.empty()) return nullptr;
  // The table is in lower case and strcmp is exact, so without this step ".JPG" would miss ".jpg".
  LowerAscii(extension.data());
  for (const LImageCodecExtension& entry : kExtensions) {
    if (strcmp(entry.extension, extension.c_str()) == 0) return &entry;
  }
  return nullptr;
}

}  // namespace

const LImageCodecRecord* GetImageCodecRecord(int32_t id) {
  return IsValidImageCodecId(id) ? &kRecords[id] : nullptr;
}

const LImageCodecExtension* GetImageCodecExtension(int32_t index) {
  // The cast turns a negative index into a huge one, -1 into 4294967295, so one comparison refuses
  // both ends.
  return static_cast<uint32_t>(index) < uint32_t(kImageCodecExtensionCount) ? &kExtensions[index]
                                                                            : nullptr;
}

// The id is overwritten on failure too: an object that held 7 holds -1 after a name without a
// known extension.
bool LImageCodec::SetFromFileName(const char* path) {
  const LImageCodecExtension* entry = FindExtensionOf(path);
  id = entry ? entry->id : kImageCodecNone;
  return entry != nullptr;
}

// The extension has to belong to this object's id. With id 3, "a.heic" gives "HEIC" and "a.heif"
// gives null, its entry having no name; with id 7 both give null.
const char* LImageCodec::GetNameInFile(const char* path) const {
  const LImageCodecExtension* entry = FindExtensionOf(path);
  return entry && entry->id == id ? entry->name : nullptr;
}

const char* LImageCodec::GetKey() const { return IsValid() ? kRecords[id].key : ""; }
const char* LImageCodec::GetDisplayName() const {
  return IsValid() ? kRecords[id].displayName : "";
}
const char* LImageCodec::GetDescription() const {
  return IsValid() ? kRecords[id].description : "";
}

// Needs no validity check: no entry carries an id outside the table, so the scan then ends in
// empty text. For id 43, ".tif" stands before ".tiff" and wins.
const char* LImageCodec::GetFirstExtension() const {
  for (const LImageCodecExtension& entry : kExtensions) {
    if (entry.id == id) return entry.extension;
  }
  return "";
}

const char* LImageCodec::GetOutputExtension() const {
  const char* own = IsValid() ? kRecords[id].outputExtension : nullptr;
  return own ? own : GetFirstExtension();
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
bool LImageCodec::AsksOneFileOrEach() const {
  return IsValid() && kRecords[id].multiFrame == image_format_records::C;
}
int32_t LImageCodec::GetComponentIndex() const {
  return IsValid() ? kRecords[id].componentIndex : -1;
}

// All the bits asked for must be present: with holds 5, asking for 4 gives true and asking for 6
// gives false, as 5 & 6 is 4. Asking for 0 is true for a valid id.
bool LImageCodec::Holds(uint16_t what) const {
  return IsValid() && (kRecords[id].holds & what) == what;
}

LFormatSettingsWindow LImageCodec::GetSettingsWindow() const {
  return IsValid() ? kRecords[id].settingsWindow : LFormatSettingsWindow::kNone;
}

LFormatOptionsWindow LImageCodec::GetOptionsWindow() const {
  return IsValid() ? kRecords[id].optionsWindow : LFormatOptionsWindow::kNone;
}

LFormatFrameOptions LImageCodec::GetFrameOptions() const {
  return IsValid() ? kRecords[id].frameOptions : LFormatFrameOptions::kNone;
}

bool LImageCodec::DecodesOneAtATime() const {
  return IsValid() && kRecords[id].oneAtATime == LFormatOneAtATime::kDecode;
}

bool LImageCodec::EncodesOneAtATime() const {
  return IsValid() && kRecords[id].oneAtATime == LFormatOneAtATime::kEncode;
}

int32_t LImageCodec::GetPnmType() const { return IsValid() ? kRecords[id].pnmType : -1; }

const char* LImageCodec::GetSettingsCaption() const {
  const char* caption = IsValid() ? kRecords[id].settingsCaption : nullptr;
  return caption ? caption : "";
}

// An invalid id reports kNone as its window and so reaches the default, which is why it answers
// true.
bool LImageCodec::UsesCompressionSettings() const {
  switch (GetSettingsWindow()) {
    case LFormatSettingsWindow::kBmp:
    case LFormatSettingsWindow::kIco:
    case LFormatSettingsWindow::kIcns:
    case LFormatSettingsWindow::kPdf:
    case LFormatSettingsWindow::kPnm:
      return false;
    default:
      return true;
  }
}

// With an invalid id nothing is written, so a value stored earlier stays.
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
  // Set before the search, so a stored text that matches no key leaves the default. The comparison
  // is exact, letter case included.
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

// The code's own mapping wins, and the extension items are consulted when it has none. A negative
// code gives -1 even if items came with it.
int32_t ImageCodecFromDetection(int fileType, const char* extensions) {
  const int32_t id = ImageCodecFromFileType(fileType);
  if (id != kImageCodecNone || fileType < 0 || !extensions) return id;
  // Items ".NAME", each ended by a NUL, the list by an empty one.
  for (const char* item = extensions; *item && item < extensions + kShortStringSize;
       item += strlen(item) + 1) {
    LImageCodec named;
    // The x gives the item a stem, so ".TGA" is looked up as the file name "x.TGA" and yields 42.
    if (named.SetFromFileName((std::string("x") + item).c_str())) return named.Get();
  }
  return kImageCodecNone;
}
