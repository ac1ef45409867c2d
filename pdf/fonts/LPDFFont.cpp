#include "pdf/fonts/LPDFFont.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "base/strings/LUnicode.h"
#include "base/threads/LMemory.h"
#include "codecs/FreeTypeComponent.h"
#include "pdf/colour/LPDFColorSpace.h"
#include "pdf/colour/LPDFPattern.h"
#include "pdf/content/LPDFGlyphPath.h"
#include "pdf/core/LPDFValues.h"
#include "pdf/fonts/LPDFCMap.h"
#include "pdf/fonts/LPDFFontEncoding.h"
#include "pdf/fonts/LPDFStandardFonts.h"
#include "pdf/fonts/LPDFSystemFonts.h"
#include "pdf/fonts/LSfntFont.h"

namespace {

// CIDs are 16-bit values; the widths of a CID font live in one table over all of them.
constexpr int32_t kCIDCount = 65536;
// Writes a "W" array may make: an honest array covers each CID about once, so a few times the
// CID count bounds hostile ranges that repeat 0 65535 over and over.
constexpr uint64_t kMaxCIDWidthWrites = uint64_t{16} * kCIDCount;

LPDFArray* ResolveArrayValue(LPDFObject* value, LPDFHolder<LPDFObject>& keep) {
  if (value && value->GetKind() == kPDFKindReference) {
    keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->ResolveArray());
    value = keep.Get();
  }
  return AsPDFArray(value);
}

LPDFDictionary* ResolveDictionaryValue(LPDFObject* value, LPDFHolder<LPDFObject>& keep) {
  if (value && value->GetKind() == kPDFKindReference) {
    keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->ResolveDictionary());
    value = keep.Get();
  }
  return AsPDFDictionary(value);
}

// A number written directly or through a reference: producers write single widths as indirect
// objects too.
bool NumberValue(LPDFObject* value, double* out) {
  LPDFHolder<LPDFObject> keep;
  if (value && value->GetKind() == kPDFKindReference) {
    keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->Resolve());
    value = keep.Get();
  }
  if (!value) return false;
  if (value->GetKind() == kPDFKindInteger) {
    *out = static_cast<double>(static_cast<LPDFInteger*>(value)->value);
    return true;
  }
  if (value->GetKind() == kPDFKindReal) {
    *out = static_cast<LPDFReal*>(value)->value;
    return std::isfinite(*out);
  }
  return false;
}

// A stream named by a reference, loaded with its data decoded; null otherwise.
LPDFStream* LoadStreamValue(LPDFObject* value) {
  if (!value || value->GetKind() != kPDFKindReference) return nullptr;
  LPDFStream* stream = static_cast<LPDFReference*>(value)->LoadStream();
  if (!stream) return nullptr;
  TakeFirstRef(stream);
  if (!stream->decodedFlag && !stream->DecodeFilters()) {
    ReleaseRef(&stream);
    return nullptr;
  }
  return stream;
}

}  // namespace

int32_t GetFontTypeCode(LPDFObject* value) {
  LPDFHolder<LPDFObject> keep;
  LPDFDictionary* dictionary = ResolveDictionaryValue(value, keep);
  if (!dictionary) return kPDFFontTypeOther;
  LPDFHolder<LPDFObject> subtype, type;
  dictionary->Get(subtype.Out(), "Subtype");
  dictionary->Get(type.Out(), "Type");
  LPDFString* typeText = AsPDFText(type.Get());
  LPDFString* subtypeText = AsPDFText(subtype.Get());
  if (!typeText || !typeText->EqualsText("Font") || !subtypeText) return kPDFFontTypeOther;
  struct Named {
    const char* name;
    int32_t code;
  };
  static constexpr Named kTypes[] = {
      {"Type1", kPDFFontType1},           {"MMType1", kPDFFontTypeOther},
      {"TrueType", kPDFFontTrueType},     {"Type3", kPDFFontType3},
      {"Type0", kPDFFontType0},           {"CIDFontType0", kPDFFontCIDType0},
      {"CIDFontType2", kPDFFontCIDType2},
  };
  for (const Named& n : kTypes) {
    if (subtypeText->EqualsText(n.name)) return n.code;
  }
  return kPDFFontTypeOther;
}

// ---------------------------------------------------------------------------------------------
// Descriptor

LPDFFontDescriptor::~LPDFFontDescriptor() {
  delete fontFileReference;
  ReleaseRef(&fontFileStream);
}

bool LPDFFontDescriptor::Load(LPDFDictionary* dict) {
  if (!dict) return false;
  LPDFObject* type = dict->GetNoRef("Type");
  if (type && type->GetKind() == kPDFKindName &&
      !static_cast<LPDFString*>(type)->EqualsText("FontDescriptor"))
    return false;
  LPDFObject* fontNameValue = dict->GetNoRef("FontName");
  if (fontNameValue && fontNameValue->GetKind() == kPDFKindName)
    static_cast<LPDFString*>(fontNameValue)->GetTextString(fontName);
  LPDFObject* family = dict->GetNoRef("FontFamily");
  LPDFHolder<LPDFObject> keepFamily;
  if (family && family->GetKind() == kPDFKindReference) {
    keepFamily = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(family)->ResolveWord());
    family = keepFamily.Get();
  }
  if (family && family->GetKind() == kPDFKindString)
    static_cast<LPDFString*>(family)->GetBytes(familyName);
  dict->GetNumber("FontWeight", &fontWeight);
  dict->GetNumber("ItalicAngle", &italicAngle);
  dict->GetNumber("Ascent", &ascent);
  dict->GetNumber("Descent", &descent);
  dict->GetNumber("CapHeight", &capHeight);
  dict->GetNumber("Leading", &leading);
  dict->GetNumber("AvgWidth", &avgWidth);
  dict->GetNumber("MaxWidth", &maxWidth);
  dict->GetNumber("MissingWidth", &missingWidth);
  dict->GetNumber("StemV", &stemV);
  int value = 0;
  if (dict->GetInt("Flags", &value)) flags = value;
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    if (!dict->HasKey(key)) continue;
    LPDFObject* file = dict->GetNoRef(key);
    if (file && file->GetKind() == kPDFKindReference) {
      delete fontFileReference;
      fontFileReference = new (std::nothrow) LPDFReference(*static_cast<LPDFReference*>(file));
    }
    break;
  }
  return true;
}

const uint8_t* LPDFFontDescriptor::GetFontFileData(uint64_t* length) {
  if (length) *length = 0;
  if (!fontFileReference) return nullptr;
  if (!fontFileTried) {
    fontFileTried = true;
    ReleaseRef(&fontFileStream);
    fontFileStream = LoadStreamValue(fontFileReference);
  }
  if (!fontFileStream) return nullptr;
  if (length) *length = fontFileStream->GetDecodedLength();
  return fontFileStream->GetDecodedData();
}

void LPDFFontDescriptor::GetFamilyName(char out[260]) const {
  uint64_t n = familyName.length;
  if (n > 259) n = 259;
  if (n) memcpy(out, familyName.data.Get(), n);
  out[n] = 0;
  // A NUL inside the bytes ends the text.
  out[strlen(out)] = 0;
}

// ---------------------------------------------------------------------------------------------
// Type 3 data

LPDFType3Info::LPDFType3Info(LPDFDictionary* dict) {
  if (!dict) return;
  LPDFHolder<LPDFObject> keepBox, keepMatrix, keepProcs;
  if (LPDFArray* box = ResolveArrayValue(dict->GetNoRef("FontBBox"), keepBox)) {
    if (box->GetCount() >= 4) {
      double v;
      if (box->GetNumberAt(0, &v)) fontBBox[0] = v;
      if (box->GetNumberAt(1, &v)) fontBBox[3] = v;
      if (box->GetNumberAt(2, &v)) fontBBox[2] = v;
      if (box->GetNumberAt(3, &v)) fontBBox[1] = v;
    }
  }
  if (LPDFArray* matrix = ResolveArrayValue(dict->GetNoRef("FontMatrix"), keepMatrix)) {
    double m[6];
    bool all = matrix->GetCount() >= 6;
    for (int i = 0; all && i < 6; ++i) all = matrix->GetNumberAt(i, &m[i]) && std::isfinite(m[i]);
    if (all) SetPDFMatrix(fontMatrix, m);
  }
  if (LPDFDictionary* procs = ResolveDictionaryValue(dict->GetNoRef("CharProcs"), keepProcs)) {
    AddRef(procs);
    charProcs = procs;
  }
}

LPDFType3Info::~LPDFType3Info() { ReleaseRef(&charProcs); }

void LPDFType3Info::FindCharProc(LPDFObject** out, const char* glyphName) const {
  *out = nullptr;
  if (!charProcs || !glyphName || !glyphName[0]) return;
  LPDFObject* value = charProcs->GetNoRef(glyphName);
  if (!value) return;
  if (value->GetKind() == kPDFKindReference) {
    LPDFStream* stream = static_cast<LPDFReference*>(value)->LoadStream();
    if (stream) TakeFirstRef(stream);
    *out = stream;
    return;
  }
  if (value->GetKind() == kPDFKindStream) {
    AddRef(value);
    *out = value;
  }
}

// ---------------------------------------------------------------------------------------------
// Fonts

LPDFFont::LPDFFont() { valid = 1; }

LPDFFont::LPDFFont(LPDFDictionary* dict) {
  valid = 1;
  if (dict) {
    AddRef(dict);
    dictionary = dict;
  }
  LoadWidths();
  if (typeCode == kPDFFontType3) {
    type3 = new (std::nothrow) LPDFType3Info(dictionary);
    glyphCache = new (std::nothrow) LPDFObject*[256]();
    if (glyphCache) glyphCacheSize = 256;
  }
}

LPDFFont::~LPDFFont() {
  ReleaseFace();
  delete toUnicode;
  delete cidMap;
  delete descriptor;
  delete encoding;
  delete[] widths;
  delete[] cidWidthTable;
  delete type3;
  for (uint64_t i = 0; i < glyphCacheSize; ++i) ReleaseRef(&glyphCache[i]);
  delete[] glyphCache;
  ReleaseRef(&dictionary);
  ReleaseRef(&descendant);
  ReleaseRef(&cidToGidMap);
}

void LPDFFont::SetToUnicode(LPDFCMap* map) {
  if (!map || map == toUnicode) return;
  if (toUnicode) {
    delete map;
    return;
  }
  toUnicode = map;
}

void LPDFFont::LoadWidths() {
  typeCode = GetFontTypeCode(dictionary);
  if (!dictionary) return;
  int first = 0;
  if (dictionary->GetInt("FirstChar", &first)) {
    firstChar = first;
    int last = 0;
    if (dictionary->GetInt("LastChar", &last)) lastChar = last;
  }
  LPDFHolder<LPDFObject> keep;
  if (LPDFArray* list = ResolveArrayValue(dictionary->GetNoRef("Widths"), keep)) {
    const uint64_t n = list->GetCount();
    if (n > 0) {
      double* table = NewArrayChecked<double>(n);
      if (table) {
        delete[] widths;
        widths = table;
        widthCount = n;
        // An entry that is no number (null, a name) leaves its code the missing width, as
        // codes outside the array have.
        const double missing = NAN;
        for (uint64_t i = 0; i < n; ++i) {
          double v;
          widths[i] = NumberValue(list->GetAtNoRef(static_cast<int64_t>(i)), &v) ? v : missing;
        }
      }
    }
  }
  if (typeCode == kPDFFontCIDType0 || typeCode == kPDFFontCIDType2) LoadCIDWidths();
}

void LPDFFont::StoreCIDWidth(int32_t cid, float width) {
  if (cid < 0 || cid >= kCIDCount) return;
  if (!cidWidthTable) {
    cidWidthTable = NewArrayChecked<float>(kCIDCount);
    if (!cidWidthTable) return;
    for (int32_t i = 0; i < kCIDCount; ++i) cidWidthTable[i] = NAN;
  }
  cidWidthTable[cid] = width;
}

void LPDFFont::LoadCIDWidths() {
  if (!dictionary) return;
  LPDFObject* dw = dictionary->GetNoRef("DW");
  int dwValue = 0;
  if (dw && dw->GetKind() != kPDFKindReal && dictionary->GetInt("DW", &dwValue))
    defaultWidth = dwValue;
  LPDFHolder<LPDFObject> keep;
  LPDFArray* w = ResolveArrayValue(dictionary->GetNoRef("W"), keep);
  uint64_t writes = 0;
  const uint64_t count = w ? w->GetCount() : 0;
  uint64_t i = 0;
  while (i < count && writes < kMaxCIDWidthWrites) {
    double firstValue;
    LPDFObject* first = w->GetAtNoRef(static_cast<int64_t>(i));
    if (!NumberValue(first, &firstValue) || firstValue != std::floor(firstValue) ||
        std::fabs(firstValue) > 9e15)
      break;
    const auto c = static_cast<int64_t>(firstValue);
    if (i + 1 >= count) break;
    LPDFObject* second = w->GetAtNoRef(static_cast<int64_t>(i + 1));
    LPDFHolder<LPDFObject> keepList;
    LPDFArray* list = ResolveArrayValue(second, keepList);
    double secondValue;
    if (list) {
      bool stop = false;
      for (uint64_t j = 0; j < list->GetCount(); ++j) {
        double v;
        if (!NumberValue(list->GetAtNoRef(static_cast<int64_t>(j)), &v)) {
          stop = true;
          break;
        }
        const int64_t cid = c + static_cast<int64_t>(j);
        if (cid >= kCIDCount) break;
        if (cid >= 0) StoreCIDWidth(static_cast<int32_t>(cid), static_cast<float>(v));
        ++writes;
      }
      if (stop) break;
      i += 2;
      continue;
    }
    if (NumberValue(second, &secondValue) && secondValue == std::floor(secondValue) &&
        std::fabs(secondValue) <= 9e15) {
      const auto d = static_cast<int64_t>(secondValue);
      double v;
      if (i + 2 >= count || !NumberValue(w->GetAtNoRef(static_cast<int64_t>(i + 2)), &v)) break;
      const int64_t low = c < 0 ? 0 : c;
      const int64_t high = d >= kCIDCount ? kCIDCount - 1 : d;
      for (int64_t cid = low; cid <= high && writes < kMaxCIDWidthWrites; ++cid, ++writes)
        StoreCIDWidth(static_cast<int32_t>(cid), static_cast<float>(v));
      i += 3;
      continue;
    }
    break;
  }
  LPDFHolder<LPDFObject> keepDw2;
  if (LPDFArray* dw2 = ResolveArrayValue(dictionary->GetNoRef("DW2"), keepDw2)) {
    double vy, w1y;
    if (dw2->GetCount() >= 2 && NumberValue(dw2->GetAtNoRef(0), &vy) &&
        NumberValue(dw2->GetAtNoRef(1), &w1y)) {
      defaultVertical[0] = vy;
      defaultVertical[1] = w1y;
    }
  }
  LPDFHolder<LPDFObject> keepW2;
  LPDFArray* w2 = ResolveArrayValue(dictionary->GetNoRef("W2"), keepW2);
  const uint64_t w2Count = w2 ? w2->GetCount() : 0;
  // "c [w1y vx vy ...]" gives consecutive CIDs their own; "first last w1y vx vy" a range one.
  for (uint64_t at = 0; at < w2Count && verticalMetrics.size() < static_cast<size_t>(kCIDCount);) {
    double first;
    if (!NumberValue(w2->GetAtNoRef(static_cast<int64_t>(at)), &first) || first < 0 ||
        first >= kCIDCount || at + 1 >= w2Count)
      break;
    LPDFHolder<LPDFObject> keepList;
    if (LPDFArray* list = ResolveArrayValue(w2->GetAtNoRef(static_cast<int64_t>(at + 1)), keepList)) {
      double v[3];
      for (uint64_t j = 0; j + 2 < list->GetCount(); j += 3) {
        bool numbers = true;
        for (int k = 0; k < 3; ++k)
          numbers = numbers && NumberValue(list->GetAtNoRef(static_cast<int64_t>(j + k)), &v[k]);
        const double cid = first + static_cast<double>(j / 3);
        if (!numbers || cid >= kCIDCount) break;
        const auto c = static_cast<uint32_t>(cid);
        verticalMetrics.push_back(VerticalMetrics{c, c, v[0], v[1], v[2]});
      }
      at += 2;
      continue;
    }
    double last, v[3];
    if (at + 4 >= w2Count || !NumberValue(w2->GetAtNoRef(static_cast<int64_t>(at + 1)), &last) ||
        last < first)
      break;
    bool numbers = true;
    for (int k = 0; k < 3; ++k)
      numbers = numbers && NumberValue(w2->GetAtNoRef(static_cast<int64_t>(at + 2 + k)), &v[k]);
    if (!numbers) break;
    verticalMetrics.push_back(VerticalMetrics{static_cast<uint32_t>(first),
                                              static_cast<uint32_t>(std::fmin(last, kCIDCount - 1)),
                                              v[0], v[1], v[2]});
    at += 5;
  }
  LPDFObject* map = dictionary->GetNoRef("CIDToGIDMap");
  if (map && map->GetKind() == kPDFKindReference) {
    ReleaseRef(&cidToGidMap);
    cidToGidMap = LoadStreamValue(map);
  }
}

bool LPDFFont::LoadEncoding() {
  if (!dictionary) return false;
  if (!dictionary->HasKey("Encoding")) return true;
  LPDFObject* value = dictionary->GetNoRef("Encoding");
  if (typeCode == kPDFFontType0 && value && value->GetKind() == kPDFKindName) {
    // Predefined CMaps of vertical writing end in "-V".
    const char* cmapName = static_cast<LPDFName*>(value)->GetText();
    const size_t n = cmapName ? strlen(cmapName) : 0;
    vertical = n >= 2 && strcmp(cmapName + n - 2, "-V") == 0;
  }
  if (typeCode == kPDFFontType0 && value && value->GetKind() == kPDFKindReference) {
    // An embedded CMap gives the code space and the CID of each code; it is no simple encoding.
    auto stream = LPDFHolder<LPDFStream>::Adopt(LoadStreamValue(value));
    if (stream) {
      delete cidMap;
      cidMap = LPDFCMap::CreateFromStream(stream.Get());
      if (cidMap) InheritBaseCMaps(stream.Get());
      int wmode = cidMap ? cidMap->GetWritingMode() : 0;
      if (LPDFDictionary* cmapDict = *stream->GetDictionary()) cmapDict->GetInt("WMode", &wmode);
      vertical = wmode == 1;
      return cidMap != nullptr;
    }
  }
  if (!encoding) {
    encoding = new (std::nothrow) LPDFFontEncoding;
    if (!encoding) return false;
  }
  const bool loaded = encoding->Load(value);
  if (loaded && !encoding->GetBase() && !encoding->IsIdentity()) {
    baseImplied = true;
    LPDFBaseEncoding::Kind kind =
        typeCode == kPDFFontType1 && strcmp(GetName(), "Symbol") == 0 ? LPDFBaseEncoding::kSymbol
                                                                      : LPDFBaseEncoding::kWinAnsi;
    // A standard Type 1 font drawn without a program of its own: Differences change its
    // built-in encoding (StandardEncoding for the Latin ones).
    if (typeCode == kPDFFontType1 && standardFont && !IsEmbedded())
      kind = static_cast<LPDFStandardFontObject*>(standardFont)->GetMetrics().encoding;
    LPDFBaseEncoding* base = new (std::nothrow) LPDFBaseEncoding(kind);
    if (base) encoding->SetBase(base);
  }
  return loaded;
}

void LPDFFont::InheritBaseCMaps(LPDFStream* stream) {
  // A CMap names its base by "UseCMap" (another stream, or a predefined name) or in its program
  // by "usecmap"; a chain of bases is followed a few steps and ends at a loop back.
  constexpr int kMaxBases = 8;
  auto isIdentity = [](const char* name) {
    return strcmp(name, "Identity-H") == 0 || strcmp(name, "Identity-V") == 0;
  };
  LPDFStream* at = stream;
  LPDFHolder<LPDFStream> keep;
  std::unique_ptr<LPDFCMap> base;
  for (int step = 0; step < kMaxBases && at; ++step) {
    LPDFDictionary* dict = *at->GetDictionary();
    LPDFObject* entry = dict ? dict->GetNoRef("UseCMap") : nullptr;
    if (entry && entry->GetKind() == kPDFKindReference) {
      auto next = LPDFHolder<LPDFStream>::Adopt(LoadStreamValue(entry));
      if (!next || next.Get() == stream || next.Get() == at) return;
      std::unique_ptr<LPDFCMap> parsed(LPDFCMap::CreateFromStream(next.Get()));
      if (!parsed) return;
      cidMap->Inherit(*parsed);
      base = std::move(parsed);
      keep = std::move(next);
      at = keep.Get();
      continue;
    }
    const LPDFCMap& program = base ? *base : *cidMap;
    if ((entry && entry->GetKind() == kPDFKindName &&
         isIdentity(static_cast<LPDFName*>(entry)->GetText())) ||
        isIdentity(program.GetUsedName()))
      cidMap->InheritIdentity();
    return;
  }
}

bool LPDFFont::LoadDescriptor(LPDFDictionary* descriptorDictionary) {
  delete descriptor;
  descriptor = new (std::nothrow) LPDFFontDescriptor;
  if (!descriptor) return false;
  if (!descriptor->Load(descriptorDictionary)) {
    delete descriptor;
    descriptor = nullptr;
    return false;
  }
  return true;
}

double LPDFFont::GetWidth(uint32_t code) const {
  if (descendant) return descendant->GetWidth(CodeToCID(code));
  if (typeCode == kPDFFontCIDType0 || typeCode == kPDFFontCIDType2) {
    if (cidWidthTable && code < static_cast<uint32_t>(kCIDCount) &&
        !std::isnan(cidWidthTable[code]))
      return cidWidthTable[code];
    return defaultWidth;
  }
  const double fallback = descriptor ? descriptor->GetMissingWidth() : 0;
  if (widths) {
    const int64_t c = code;
    if (c < firstChar || c > lastChar || static_cast<uint64_t>(c - firstChar) >= widthCount)
      return fallback;
    const double w = widths[c - firstChar];
    return std::isnan(w) ? fallback : w;
  }
  if (code > 255 || !standardFont) {
    // A font that states no widths at all and embeds its program: the program's own advances
    // keep its glyphs apart (a width of 0 would stack the whole text on one spot).
    if (fallback == 0 && code <= 255 && !standardFont && typeCode != kPDFFontType3 && IsEmbedded())
      return const_cast<LPDFFont*>(this)->GetFaceAdvance(code);
    return fallback;
  }
  if (standardWidths) return standardWidths[code];
  if (encoding) {
    const double w =
        standardFont->GetGlyphWidth(encoding->GetGlyphName(static_cast<uint8_t>(code)));
    // Code 32 named .notdef (or a glyph the font lacks) still spaces words by the space's
    // width, as other readers take it.
    if (code == 32 && w == 0) return standardFont->GetGlyphWidth("space");
    return w;
  }
  return standardFont->GetWidth(code);
}

bool LPDFFont::StatesWidth(uint32_t code) const {
  if (!widths || descendant) return false;
  const int64_t c = code;
  return c >= firstChar && c <= lastChar && static_cast<uint64_t>(c - firstChar) < widthCount &&
         !std::isnan(widths[c - firstChar]);
}

void LPDFFont::CacheStandardWidths() {
  if (widths || !standardFont || descendant || typeCode == kPDFFontCIDType0 ||
      typeCode == kPDFFontCIDType2)
    return;
  std::unique_ptr<double[]> table(new (std::nothrow) double[256]);
  if (!table) return;
  for (uint32_t code = 0; code < 256; ++code) table[code] = GetWidth(code);
  standardWidths = std::move(table);
}

double LPDFFont::GetGlyphWidth(const char* glyphName) const {
  if (!widths && standardFont) return standardFont->GetGlyphWidth(glyphName);
  return descriptor ? descriptor->GetMissingWidth() : 0;
}

const uint8_t* LPDFFont::GetFontFile(uint64_t* length) {
  if (descendant) return descendant->GetFontFile(length);
  if (length) *length = 0;
  return descriptor ? descriptor->GetFontFileData(length) : nullptr;
}

const LPDFFont* LPDFFont::Deepest() const {
  const LPDFFont* font = this;
  // Descendants are built at most a few levels deep (the list bounds the recursion).
  while (font->descendant) font = font->descendant;
  return font;
}

uint16_t LPDFFont::GetGlyphId(uint16_t cid) const {
  const LPDFFont* font = Deepest();
  if (font->typeCode == kPDFFontCIDType0) return cid;
  if (font->typeCode != kPDFFontCIDType2) return 0;
  return font->MapCIDToGlyph(cid);
}

uint16_t LPDFFont::MapCIDToGlyph(uint16_t cid) const {
  if (cidToGidMap) {
    const uint8_t* data = cidToGidMap->GetDecodedData();
    const uint64_t length = cidToGidMap->GetDecodedLength();
    const uint64_t at = uint64_t{2} * cid;
    if (data && at + 1 < length) return static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
  }
  return cid;
}

void LPDFFont::GetCharProc(LPDFObject** out, uint8_t code) {
  *out = nullptr;
  if (!type3 || !glyphCache) return;
  if (glyphCache[code]) {
    AddRef(glyphCache[code]);
    *out = glyphCache[code];
    return;
  }
  if (!encoding) return;
  LPDFObject* proc = nullptr;
  type3->FindCharProc(&proc, encoding->GetGlyphName(code));
  if (!proc) return;
  AddRef(proc);
  glyphCache[code] = proc;
  *out = proc;
}

uint16_t LPDFFont::CodeToUnicode(uint32_t code) const {
  if (encoding) return encoding->GetUnicode(code);
  if (standardFont && standardFont->encoding) return standardFont->encoding->GetUnicode(code);
  return code < 128 ? static_cast<uint16_t>(code) : 0;
}

uint16_t LPDFFont::MapCode(uint16_t code) const {
  if (encoding) return encoding->MapCode(code);
  if (standardFont && standardFont->encoding) return standardFont->encoding->MapCode(code);
  return code;
}

int LPDFFont::NextCode(const uint8_t* text, uint64_t length, uint32_t* code) const {
  *code = 0;
  if (!text || length == 0) return 0;
  int bytes = 1;
  if (typeCode == kPDFFontType0)
    bytes = cidMap && cidMap->GetCodeLength() ? cidMap->GetCodeBytes(text, length) : 2;
  if (static_cast<uint64_t>(bytes) > length) bytes = static_cast<int>(length);
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | text[i];
  *code = value;
  return bytes;
}

void LPDFFont::GetVerticalMetrics(uint32_t code, double* w1y, double* vx, double* vy) const {
  const LPDFFont* cidFont = descendant ? descendant : this;
  const uint32_t cid = CodeToCID(code);
  *w1y = cidFont->defaultVertical[1];
  *vx = GetWidth(code) / 2;
  *vy = cidFont->defaultVertical[0];
  for (const VerticalMetrics& m : cidFont->verticalMetrics) {
    if (cid < m.first || cid > m.last) continue;
    *w1y = m.w1y, *vx = m.vx, *vy = m.vy;
    return;
  }
}

uint32_t LPDFFont::CodeToCID(uint32_t code) const {
  if (typeCode != kPDFFontType0) return code;
  uint32_t cid = 0;
  if (cidMap && cidMap->LookupCID(code, &cid)) return cid;
  // A code the map does not cover is CID 0; without a usable map the code is the CID, as under
  // Identity-H.
  return cidMap && (cidMap->HasCIDs() || !cidMap->IsEmpty()) ? 0 : code;
}

bool LPDFFont::GetUnicodeText(uint32_t code, char out[260]) const {
  out[0] = 0;
  if (toUnicode && toUnicode->Lookup(code, out) && out[0]) return true;
  if (descendant && descendant->toUnicode && descendant->toUnicode->Lookup(code, out) && out[0])
    return true;
  out[0] = 0;
  if (typeCode == kPDFFontType0) return false;
  if (code > 255) return false;
  const uint16_t unicode = CodeToUnicode(code);
  if (!unicode || (unicode >= 0xD800 && unicode <= 0xDFFF)) return false;
  out[Utf8EncodeCodePoint(unicode, out)] = 0;
  return true;
}

bool LPDFFont::IsEmbedded() const {
  const LPDFFont* font = Deepest();
  return font->descriptor && font->descriptor->HasFontFile();
}

void LPDFFont::ApplyStyleSuffix(const char* suffix) {
  if (!suffix) return;
  if (strstr(suffix, "Bold")) styleFlags |= kPDFFontStyleBold;
  if (strstr(suffix, "Italic")) styleFlags |= kPDFFontStyleItalic;
}

const char* LPDFFont::GetFaceName(bool* bold, bool* italic) const {
  if (bold) *bold = (styleFlags & kPDFFontStyleBold) != 0;
  if (italic) *italic = (styleFlags & kPDFFontStyleItalic) != 0;
  return faceName;
}

void LPDFFont::ResolveFaceName(bool allowEmbedded, FT_Face ftFace) {
  bool bold = false, italic = false;
  if (standardFont) {
    bold = (standardFont->styleFlags & kPDFFontStyleBold) != 0;
    italic = (standardFont->styleFlags & kPDFFontStyleItalic) != 0;
    if (standardFont->faceName[0])
      Utf8CopyTruncated(faceName, standardFont->faceName, sizeof(faceName));
  }
  if (!faceName[0]) {
    const char* working = GetName();
    const bool embedded = IsEmbedded();
    if (embedded) {
      if (strlen(working) >= 7 && working[6] == '+')
        working += 7;
      else if (const char* plus = strchr(working, '+'))
        working = plus + 1;
    }
    char base[260];
    Utf8CopyTruncated(base, working, sizeof(base));
    if (char* comma = strrchr(base, ',')) {
      ApplyStyleSuffix(comma);
      *comma = 0;
    }
    if (embedded && allowEmbedded) {
      if (ftFace) {
        LFreeTypeComponent::GetFaceName(ftFace, faceName);
        LFreeTypeComponent::GetFaceStyle(ftFace, &bold, &italic);
      }
      if (!faceName[0]) {
        uint64_t length = 0;
        const uint8_t* program = GetFontFile(&length);
        if (program && length) ReadSfntFaceName(program, length, faceName, &bold, &italic);
      }
    }
    if (!embedded) {
      if (descriptor) {
        char family[260];
        descriptor->GetFamilyName(family);
        if (family[0]) {
          char squashed[260];
          size_t n = 0;
          for (const char* p = family; *p; ++p) {
            if (static_cast<unsigned char>(*p) >= '!') squashed[n++] = *p;
          }
          squashed[n] = 0;
          if (strcasecmp(squashed, base) == 0)
            Utf8CopyTruncated(faceName, family, sizeof(faceName));
        }
      }
      if (!faceName[0] && typeCode == kPDFFontTrueType) FindInstalledFamily(base, faceName);
    }
    if (!faceName[0]) Utf8CopyTruncated(faceName, base, sizeof(faceName));
  }
  if (bold) styleFlags |= kPDFFontStyleBold;
  if (italic) styleFlags |= kPDFFontStyleItalic;
}

// ---------------------------------------------------------------------------------------------
// Faces and glyph outlines

// A FreeType face of a font: its embedded program, or the installed font that stands in.
class LPDFFontFace {
 public:
  LPDFFontFace(LFreeTypeComponent* binding, FT_Face ftFace, bool fromProgram)
      : freetype(binding), face(ftFace), embedded(fromProgram) {
    unitsPerEm = freetype->GetUnitsPerEm(face);
    if (unitsPerEm == 0) unitsPerEm = 1000;
    // One pixel per font unit: unhinted outlines then come in font units.
    sized = freetype->SetCharSize(face, unitsPerEm, 72, 72);
  }
  ~LPDFFontFace() { freetype->DoneFace(face); }
  LPDFFontFace(const LPDFFontFace&) = delete;
  LPDFFontFace& operator=(const LPDFFontFace&) = delete;

  LFreeTypeComponent* freetype;
  FT_Face face;
  bool embedded;
  bool sized = false;
  uint32_t unitsPerEm = 1000;
};

namespace {

// Collects the outline into a path scaled from font units to the em.
class ScaledGlyphSink final : public LGlyphOutlineSink {
 public:
  ScaledGlyphSink(LPDFPath* target, double unitScale) : inner(target), scale(unitScale) {}
  bool MoveTo(Point to) override { return inner.MoveTo(Scaled(to)); }
  bool LineTo(Point to) override { return inner.LineTo(Scaled(to)); }
  bool CurveTo(Point c1, Point c2, Point to) override {
    return inner.CurveTo(Scaled(c1), Scaled(c2), Scaled(to));
  }

 private:
  Point Scaled(Point p) const { return Point{p.x * scale, p.y * scale}; }
  LPDFGlyphPathSink inner;
  double scale;
};

// The first code point of UTF-8 text (0 for none or a malformed start).
uint32_t FirstCodePoint(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  if (!s[0]) return 0;
  if (s[0] < 0x80) return s[0];
  int count;
  uint32_t v;
  if ((s[0] & 0xE0) == 0xC0) {
    count = 1, v = s[0] & 0x1Fu;
  } else if ((s[0] & 0xF0) == 0xE0) {
    count = 2, v = s[0] & 0x0Fu;
  } else if ((s[0] & 0xF8) == 0xF0) {
    count = 3, v = s[0] & 0x07u;
  } else {
    return 0;
  }
  for (int i = 1; i <= count; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    v = v << 6 | (s[i] & 0x3Fu);
  }
  return v;
}

}  // namespace

bool LPDFFont::HasGlyphFace() {
  if (faceTried) return face != nullptr;
  faceTried = true;
  if (typeCode == kPDFFontType3 || !owner) return false;
  LFreeTypeComponent* freetype = owner->GetFreeType();
  if (!freetype) return false;
  uint64_t length = 0;
  const uint8_t* program = GetFontFile(&length);
  if (program && length) {
    if (FT_Face ftFace = freetype->NewMemoryFace(program, length)) {
      face = new (std::nothrow) LPDFFontFace(freetype, ftFace, true);
      if (!face) freetype->DoneFace(ftFace);
      if (face) ResolveFaceName(true, ftFace);
      return face != nullptr;
    }
  }
  // No usable program: an installed font stands in. For the standard fonts fontconfig knows the
  // metric-compatible families by the PDF family names themselves, which serve better than the
  // face names the devices are told.
  ResolveFaceName(false, nullptr);
  bool bold = false, italic = false;
  const char* wanted = GetFaceName(&bold, &italic);
  if (standardFont) {
    const char* standardName = standardFont->GetName();
    static const char* const kFamilies[][2] = {{"Times", "Times"},
                                               {"Helvetica", "Helvetica"},
                                               {"Courier", "Courier"},
                                               {"Symbol", "Symbol"},
                                               {"ZapfDingbats", "ZapfDingbats"}};
    for (const auto& f : kFamilies) {
      if (strncmp(standardName, f[0], strlen(f[0])) == 0) wanted = f[1];
    }
  }
  std::string path;
  int index = 0;
  if (!(standardFont && FindStandardFontFile(wanted, bold, italic, path, &index)) &&
      !FindSystemFontFile(wanted, bold, italic, path, &index))
    return false;
  const std::string_view bytes = owner->GetSystemFontBytes(path);
  if (bytes.empty()) return false;
  FT_Face ftFace =
      freetype->NewMemoryFace(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), index);
  if (!ftFace) return false;
  face = new (std::nothrow) LPDFFontFace(freetype, ftFace, false);
  if (!face) freetype->DoneFace(ftFace);
  return face != nullptr;
}

void LPDFFont::ReleaseFace() {
  delete face;
  face = nullptr;
  if (descendant) descendant->ReleaseFace();
}

uint32_t LPDFFont::FindGlyphIndex(uint32_t code) {
  if (!HasGlyphFace()) return 0;
  LFreeTypeComponent* ft = face->freetype;
  FT_Face f = face->face;
  if (typeCode == kPDFFontType0) {
    if (face->embedded) {
      // The program is the descendant's: CIDs select glyphs (CID-keyed CFF maps them itself).
      const uint32_t cid = CodeToCID(code);
      if (cid > 0xFFFF) return 0;
      // An OpenType program holding CID-keyed CFF numbers its glyphs in its own order: its
      // charset tells the glyph of each CID (FreeType reads a bare CFF's so itself), whichever
      // kind of CID font holds it. A CIDToGIDMap stream over an OpenType program gives the
      // glyphs instead, under either kind (as pdftoppm reads it; mutool reads the map's glyphs
      // as CIDs once more).
      const LPDFFont* cidFont = Deepest();
      if (ft->IsSfnt(f)) {
        if (cidFont->cidToGidMap) return cidFont->MapCIDToGlyph(static_cast<uint16_t>(cid));
        if (!cidGlyphsRead) {
          cidGlyphsRead = true;
          ft->GetCIDGlyphIndices(f, &cidGlyphs);
        }
        if (!cidGlyphs.empty()) return cid < cidGlyphs.size() ? cidGlyphs[cid] : 0;
      }
      return GetGlyphId(static_cast<uint16_t>(cid));
    }
    char text[260];
    return GetUnicodeText(code, text) ? ft->GetUnicodeIndex(f, FirstCodePoint(text)) : 0;
  }
  if (code > 255) return 0;
  const auto byte = static_cast<uint8_t>(code);
  const LPDFFontEncoding* names = encoding       ? encoding
                                  : standardFont ? standardFont->encoding
                                                 : nullptr;
  const char* glyphName = names ? names->GetGlyphName(byte) : nullptr;
  uint32_t index = 0;
  if (face->embedded) {
    if (ft->IsSfnt(f) && (typeCode == kPDFFontTrueType || !ft->HasGlyphNames(f)))
      return FindTrueTypeGlyphIndex(byte, glyphName);
    // Programs with glyph names are addressed by the names the PDF encoding gives; the
    // program's own encoding is the base of Differences that name none, and answers for codes
    // the PDF does not name.
    if (encoding && glyphName && (!baseImplied || encoding->HasDifference(byte)))
      index = ft->GetNameIndex(f, glyphName);
    if (!index) index = ft->GetCharIndex(f, code, true);
    if (!index && glyphName) index = ft->GetNameIndex(f, glyphName);
    if (!index && encoding && glyphName) index = ft->GetUnicodeIndex(f, CodeToUnicode(code));
    return index;
  }
  // An installed font: by the character, then by the glyph name (symbol fonts), then the code.
  const LPDFStandardFontObject* standard = static_cast<const LPDFStandardFontObject*>(standardFont);
  const bool symbolic =
      standard && (standard->GetMetrics().encoding == LPDFBaseEncoding::kSymbol ||
                   standard->GetMetrics().encoding == LPDFBaseEncoding::kZapfDingbats);
  if (symbolic && glyphName) index = ft->GetNameIndex(f, glyphName);
  // The glyph name says which glyph is meant even where the text of the code says otherwise
  // (Mac OS Roman 219 is "currency" with the text U+20AC).
  const uint16_t named = glyphName ? LPDFFontEncoding::UnicodeOfName(glyphName) : 0;
  if (!index && named) index = ft->GetUnicodeIndex(f, named);
  if (!index) {
    char text[260];
    if (GetUnicodeText(code, text)) index = ft->GetUnicodeIndex(f, FirstCodePoint(text));
  }
  if (!index && glyphName) index = ft->GetNameIndex(f, glyphName);
  if (!index) index = ft->GetCharIndex(f, code, true);
  return index;
}

uint32_t LPDFFont::FindTrueTypeGlyphIndex(uint8_t code, const char* glyphName) {
  LFreeTypeComponent* ft = face->freetype;
  FT_Face f = face->face;
  enum { kMac = 1, kWindows = 3 };
  const bool symbolic = descriptor && (descriptor->flags & 4) != 0;
  const bool hasSymbolCmap = ft->HasCmap(f, kWindows, 0);
  const bool hasUnicodeCmap = ft->HasCmap(f, kWindows, 1);
  const bool hasMacCmap = ft->HasCmap(f, kMac, 0);
  // A symbolic font keeps its codes in its (3,0) subtable, or in a (1,0) one when that is its
  // only map: subset programs put each code's glyph there, whatever the name the encoding gives.
  const bool codesOnly = symbolic && (hasSymbolCmap || (hasMacCmap && !hasUnicodeCmap));
  uint32_t index = 0;
  // Codes of an encoding go by their glyph names: the name's Unicode value in the (3,1)
  // subtable, else its Mac OS Roman code in the (1,0) one, else the name in the program.
  // A symbolic font without such a map keeps the codes that its Differences do not name over an
  // implied base.
  const bool named = encoding && glyphName && glyphName[0] && !codesOnly &&
                     (!symbolic || !baseImplied || encoding->HasDifference(code));
  if (named) {
    const uint16_t unicode = LPDFFontEncoding::UnicodeOfName(glyphName);
    if (hasUnicodeCmap) {
      if (unicode) index = ft->GetCmapIndex(f, kWindows, 1, unicode);
    } else if (hasMacCmap) {
      const LPDFBaseEncoding macRoman(LPDFBaseEncoding::kMacRoman);
      for (int c = 1; c < 256 && !index; ++c) {
        const char* name = macRoman.GetGlyphName(static_cast<uint8_t>(c));
        if (name && strcmp(name, glyphName) == 0) index = ft->GetCmapIndex(f, kMac, 0, c);
      }
    } else if (hasSymbolCmap && unicode) {
      // Only a (3,0) subtable: it serves as the Unicode map, at the value or at 0xF000 + a
      // value below 256 ("uniF041" names the glyph of code 0x41), as mutool reads it.
      index = ft->GetCmapIndex(f, kWindows, 0, unicode);
      if (!index && unicode < 0x100) index = ft->GetCmapIndex(f, kWindows, 0, 0xF000u + unicode);
    }
    if (!index) index = ft->GetNameIndex(f, glyphName);
    // A name that neither says its character nor is in the program: the code's text.
    char text[260];
    if (!index && hasUnicodeCmap && GetUnicodeText(code, text))
      index = ft->GetCmapIndex(f, kWindows, 1, FirstCodePoint(text));
    // A name looked for through the (1,0) map is not looked for as a code in the others: both
    // peers leave the glyph blank rather than take what (3,0) holds at the code.
    if (!hasUnicodeCmap && hasMacCmap) return index;
  }
  // A font that keeps its codes in a map of its own (symbolic, or shown without an encoding)
  // has one map for them, (3,0) else (1,0), looked up as the code is or at 0xF000 + code; a
  // code that map lacks is found by no other map, nor as a glyph index, only by the name of
  // its glyph in the program. Both peers leave such a code blank whatever other maps hold.
  if (!index && (symbolic || !encoding) && (hasSymbolCmap || hasMacCmap)) {
    const int platform = hasSymbolCmap ? kWindows : kMac;
    index = ft->GetCmapIndex(f, platform, 0, code);
    if (!index) index = ft->GetCmapIndex(f, platform, 0, 0xF000u + code);
    if (!index && glyphName) index = ft->GetNameIndex(f, glyphName);
    // FreeType answers 0 for a code the map lacks and for one it gives glyph 0 (a subset may
    // keep a real glyph there); both peers draw the latter.
    uint64_t length = 0;
    const uint8_t* program = index ? nullptr : GetFontFile(&length);
    if (program && (LSfntFont::MapsCodeToGlyphZero(program, length, platform, 0, code) ||
                    LSfntFont::MapsCodeToGlyphZero(program, length, platform, 0, 0xF000u + code)))
      return kGlyphZero;
    return index;
  }
  // The code itself: in (3,0) as it is or at 0xF000 + code, in (1,0), else in the face's map.
  if (!index && hasSymbolCmap) {
    index = ft->GetCmapIndex(f, kWindows, 0, code);
    if (!index) index = ft->GetCmapIndex(f, kWindows, 0, 0xF000u + code);
  }
  if (!index) index = ft->GetCmapIndex(f, kMac, 0, code);
  if (!index) index = ft->GetCharIndex(f, code, true);
  if (!index && glyphName) index = ft->GetNameIndex(f, glyphName);
  return index;
}

bool LPDFFont::LoadGlyphPath(uint32_t code, LPDFPath* path) {
  if (!path || !HasGlyphFace() || !face->sized) return false;
  const uint32_t index = FindGlyphIndex(code);
  if (index == 0) return false;
  ScaledGlyphSink sink(path, 1.0 / face->unitsPerEm);
  return face->freetype->LoadGlyphPath(face->face, index == kGlyphZero ? 0 : index, &sink);
}

double LPDFFont::GetFaceAdvance(uint32_t code) {
  if (!HasGlyphFace()) return 0;
  const uint32_t index = FindGlyphIndex(code);
  if (index == 0) return 0;
  return face->freetype->GetGlyphAdvance(face->face, index == kGlyphZero ? 0 : index) * 1000.0 /
         face->unitsPerEm;
}

// ---------------------------------------------------------------------------------------------
// Standard fonts

LPDFStandardFontObject::LPDFStandardFontObject(const LPDFStandardFont& standard)
    : metrics(standard) {
  typeCode = kPDFFontType1;
  firstChar = 32;
  lastChar = 255;
  name.AssignCString(standard.name);
  Utf8CopyTruncated(faceName, standard.faceName, sizeof(faceName));
  styleFlags = static_cast<uint8_t>(standard.style);
  encoding = standard.CreateEncoding();
}

double LPDFStandardFontObject::GetWidth(uint32_t code) const {
  if (code > 255 || !encoding) return 0;
  return metrics.GetGlyphWidth(encoding->GetGlyphName(static_cast<uint8_t>(code)));
}

double LPDFStandardFontObject::GetGlyphWidth(const char* glyphName) const {
  return metrics.GetGlyphWidth(glyphName);
}

LPDFStandardFontObject* LPDFStandardFontObject::CreateInstance() const {
  return new (std::nothrow) LPDFStandardFontObject(metrics);
}

// ---------------------------------------------------------------------------------------------
// Font list

// Of external linkage: the font list's entries, a type of the headers, hold the files.
namespace qv_pdf_fonts {

// An installed font file mapped read-only: FreeType reads the few tables and glyphs a page uses
// straight from the page cache, where reading the whole file first copied it into as many newly
// faulted pages, a share of a small page's process time. Package upgrades replace font files
// rather than rewrite them, so a mapping stays whole.
class MappedFontFile {
 public:
  explicit MappedFontFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        info.st_size < (off_t{64} << 20)) {
      void* mapped =
          mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (mapped != MAP_FAILED) {
        data = static_cast<const char*>(mapped);
        size = static_cast<size_t>(info.st_size);
      }
    }
    close(fd);
  }
  ~MappedFontFile() {
    if (data) munmap(const_cast<char*>(data), size);
  }
  MappedFontFile(const MappedFontFile&) = delete;
  MappedFontFile& operator=(const MappedFontFile&) = delete;
  std::string_view Bytes() const { return std::string_view(data, size); }

 private:
  const char* data = nullptr;
  size_t size = 0;
};

}  // namespace qv_pdf_fonts

namespace {

using qv_pdf_fonts::MappedFontFile;

// Descendants of descendants are malformed; a chain of them (or one that names its parent)
// stops here.
constexpr int kMaxFontDepth = 3;

}  // namespace

struct LPDFFontList::SystemFont {
  SystemFont* next;
  std::string path;
  std::shared_ptr<const qv_pdf_fonts::MappedFontFile> file;  // null when the file cannot be read
};

LPDFFontList::LPDFFontList(LPDFFile* owningFile) : file(owningFile) {
  static const char* const kOrder[] = {
      "Times-Roman",
      "Times-BoldItalic",
      "Times-Bold",
      "Times-Italic",
      "Helvetica",
      "Helvetica-Bold",
      "Helvetica-BoldOblique",
      "Helvetica-Oblique",
      "Courier",
      "Courier-Bold",
      "Courier-Oblique",
      "Courier-BoldOblique",
      "ZapfDingbats",
      "Symbol",
  };
  LPDFFont** tail = &standardFonts;
  for (const char* standardName : kOrder) {
    const LPDFStandardFont* metrics = ::FindStandardFont(standardName);
    if (!metrics) continue;
    auto* font = new (std::nothrow) LPDFStandardFontObject(*metrics);
    if (!font) continue;
    TakeFirstRef(font);
    font->owner = this;
    *tail = font;
    tail = reinterpret_cast<LPDFFont**>(&font->link);
  }
}

LPDFFontList::~LPDFFontList() {
  // Faces go before the binding that made them, whoever still holds a font.
  for (CacheEntry* e = fonts; e; e = e->next) {
    if (e->object) static_cast<LPDFFont*>(e->object)->ReleaseFace();
  }
  ReleaseEntries(&fonts);
  ReleaseEntries(&colorSpaces);
  while (standardFonts) {
    LPDFFont* next = static_cast<LPDFFont*>(standardFonts->link);
    standardFonts->link = nullptr;
    standardFonts->ReleaseFace();
    ReleaseRef(&standardFonts);
    standardFonts = next;
  }
  while (systemFonts) {
    SystemFont* next = systemFonts->next;
    delete systemFonts;
    systemFonts = next;
  }
  delete freetype;
}

void LPDFFontList::ReleaseEntries(CacheEntry** head) {
  while (*head) {
    CacheEntry* next = (*head)->next;
    ReleaseRef(&(*head)->object);
    delete *head;
    *head = next;
  }
}

LFreeTypeComponent* LPDFFontList::GetFreeType() {
  if (!freetypeTried) {
    freetypeTried = true;
    freetype = new (std::nothrow) LFreeTypeComponent;
    if (freetype && !freetype->IsLoaded()) {
      delete freetype;
      freetype = nullptr;
    }
  }
  return freetype;
}

std::string_view LPDFFontList::GetSystemFontBytes(const std::string& path) {
  const auto bytesOf = [](const SystemFont* s) {
    return s->file ? s->file->Bytes() : std::string_view();
  };
  for (SystemFont* s = systemFonts; s; s = s->next) {
    if (s->path == path) return bytesOf(s);
  }
  // Every document of a batch draws with the same few installed fonts: they are mapped once per
  // process and shared (a file that cannot be read is remembered as such).
  static std::mutex lock;
  static auto* shared = new std::map<std::string, std::shared_ptr<const MappedFontFile>>;
  std::shared_ptr<const MappedFontFile> file;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto known = shared->find(path);
    if (known != shared->end()) {
      file = known->second;
    } else {
      auto mapped = std::make_shared<const MappedFontFile>(path);
      if (mapped && !mapped->Bytes().empty()) file = std::move(mapped);
      (*shared)[path] = file;
    }
  }
  auto* entry = new (std::nothrow) SystemFont{systemFonts, path, file};
  if (!entry) return std::string_view();
  systemFonts = entry;
  return bytesOf(entry);
}

LPDFFont* LPDFFontList::FindStandardFont(const char* standardName) const {
  if (!standardName) return nullptr;
  for (LPDFFont* f = standardFonts; f; f = static_cast<LPDFFont*>(f->link)) {
    if (strcmp(f->GetName(), standardName) == 0) return f;
  }
  return nullptr;
}

void LPDFFontList::MakeKey(const char* resourceName, LPDFObject* value, char key[260]) {
  Utf8CopyTruncated(key, resourceName ? resourceName : "", 260);
  if (key[0] && value && value->GetKind() == kPDFKindReference) {
    const size_t used = strlen(key);
    snprintf(key + used, 260 - used, "_%d_%d", value->objectNumber, value->generation);
  }
}

LPDFObject** LPDFFontList::FindCached(CacheEntry* head, const char* key, LPDFObject** fallback) {
  for (CacheEntry* e = head; e; e = e->next) {
    if (strcmp(e->key, key) == 0) return &e->object;
  }
  return fallback;
}

bool LPDFFontList::StoreCached(CacheEntry** head, const char* key, LPDFObject* object) {
  for (CacheEntry* e = *head; e; e = e->next) {
    if (strcmp(e->key, key) == 0) {
      AddRef(object);
      ReleaseRef(&e->object);
      e->object = object;
      return true;
    }
  }
  auto* entry = new (std::nothrow) CacheEntry;
  if (!entry) return false;
  entry->next = *head;
  Utf8CopyTruncated(entry->key, key, sizeof(entry->key));
  entry->object = object;
  TakeFirstRef(object);
  *head = entry;
  return true;
}

LPDFFont* LPDFFontList::FindOrLoadFont(const char* resourceName, LPDFObject* value) {
  char key[260];
  MakeKey(resourceName, value, key);
  if (LPDFObject** found = FindCached(fonts, key, nullptr)) {
    if (*found) return static_cast<LPDFFont*>(*found);
  }
  if (value && value->GetKind() == kPDFKindReference && value->objectNumber >= 1 &&
      value->generation >= 0) {
    for (CacheEntry* e = fonts; e; e = e->next) {
      auto* font = static_cast<LPDFFont*>(e->object);
      LPDFDictionary* d = font ? font->GetFontDictionary() : nullptr;
      if (d && d->objectNumber == value->objectNumber && d->generation == value->generation)
        return font;
    }
  }
  if (key[0]) {
    if (LPDFFont* font = CreateFont(value, 0)) {
      // The list keeps the font; the creation's reference becomes the cache's.
      const bool stored = StoreCached(&fonts, key, font);
      ReleaseRef(&font);
      if (stored) return static_cast<LPDFFont*>(*FindCached(fonts, key, nullptr));
    }
  }
  return FindStandardFont("Helvetica");
}

LPDFFont* LPDFFontList::CreateFont(LPDFObject* value) { return CreateFont(value, 0); }

LPDFFont* LPDFFontList::CreateFont(LPDFObject* value, int depth) {
  if (!value || depth > kMaxFontDepth) return nullptr;
  LPDFHolder<LPDFObject> keep;
  LPDFDictionary* dict = ResolveDictionaryValue(value, keep);
  if (!dict) return nullptr;
  LPDFFont* standard = nullptr;
  LStringLongTemplate<char> baseFont;
  LPDFObject* baseValue = dict->GetNoRef("BaseFont");
  if (baseValue && baseValue->GetKind() == kPDFKindName) {
    static_cast<LPDFString*>(baseValue)->GetTextString(baseFont);
    if (baseFont.CStr()[0]) {
      LStringLongTemplate<char> normalised;
      NormalizeFontName(baseFont.CStr(), normalised);
      standard = FindStandardFont(normalised.CStr());
    }
  }
  auto* font = new (std::nothrow) LPDFFont(dict);
  if (!font) return nullptr;
  TakeFirstRef(font);
  font->owner = this;
  const bool named = baseFont.CStr()[0] != 0;
  if (named) {
    font->SetName(baseFont.CStr());
    font->standardFont = standard;
  }
  bool accepted = named || font->typeCode == kPDFFontType0 || font->typeCode == kPDFFontType3;
  LPDFValueHolder* descriptorEntry = nullptr;
  if (dict->FindEntry("FontDescriptor", &descriptorEntry)) {
    LPDFHolder<LPDFObject> keepDescriptor;
    LPDFObject* d = dict->GetNoRef("FontDescriptor");
    LPDFDictionary* descriptorDict = ResolveDictionaryValue(d, keepDescriptor);
    if (descriptorDict) {
      font->LoadDescriptor(descriptorDict);
      accepted = true;
    }
  }
  LPDFObject* toUnicode = dict->GetNoRef("ToUnicode");
  if (toUnicode) {
    auto stream = LPDFHolder<LPDFStream>::Adopt(LoadStreamValue(toUnicode));
    if (stream) font->SetToUnicode(LPDFCMap::CreateFromStream(stream.Get()));
  }
  if (font->typeCode == kPDFFontType0) {
    LPDFHolder<LPDFObject> keepList;
    LPDFArray* list = ResolveArrayValue(dict->GetNoRef("DescendantFonts"), keepList);
    if (list && list->GetCount() > 0) {
      if (LPDFFont* child = CreateFont(list->GetAtNoRef(0), depth + 1)) font->descendant = child;
    }
  }
  font->LoadEncoding();
  font->CacheStandardWidths();
  if (!accepted) ReleaseRef(&font);
  return font;
}

LPDFColorSpace* LPDFFontList::FindOrCreateColorSpace(const char* resourceName, LPDFObject* value) {
  char key[260];
  MakeKey(resourceName, value, key);
  if (LPDFObject** found = FindCached(colorSpaces, key, nullptr)) {
    if (*found) {
      AddRef(*found);
      return static_cast<LPDFColorSpace*>(*found);
    }
  }
  LPDFColorSpace* space = nullptr;
  if (value) {
    space = LPDFColorSpace::Create(value);
  } else if (resourceName && LPDFColorSpace::IsDeviceName(resourceName)) {
    LPDFHolder<LPDFName> nameObject(new (std::nothrow) LPDFName(resourceName));
    if (nameObject) space = LPDFColorSpace::Create(nameObject.Get());
  }
  if (!space) return nullptr;
  if (!StoreCached(&colorSpaces, key, space)) {
    LPDFObject* alone = space;
    TakeFirstRef(alone);
    return static_cast<LPDFColorSpace*>(alone);
  }
  AddRef(space);
  return space;
}
