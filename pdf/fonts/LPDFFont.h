// Fonts of PDF pages: one LPDFFont per font dictionary that content selects with "Tf", built once
// and kept by the document's LPDFFontList with the fourteen standard fonts and the colour-space
// cache that resource look-ups share.
//
// A font answers what text drawing asks: the codes in a string, the width of a code, its Unicode
// text, the glyph id of a CID, the Type 3 procedure of a code, the face it is drawn with, and the
// outline of a code's glyph, taken from the embedded program through FreeType or, for fonts
// without one, from the installed font that fontconfig finds for the face name (the standard
// fonts find their metric-compatible families that way).
//
// Loading never reports errors: a missing or malformed entry leaves its default, and a resource
// whose font cannot be built answers with the standard font "Helvetica". Every read of a font
// program, a CMap or a widths array stays inside the bytes it was given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings/LString.h"
#include "pdf/core/LPDFObject.h"

class LFreeTypeComponent;
class LPDFCMap;
class LPDFColorSpace;
class LPDFFontEncoding;
class LPDFFontFace;
class LPDFFontList;
class LPDFPath;
struct LPDFStandardFont;
typedef struct FT_FaceRec_* FT_Face;

// Font type codes, from the dictionary's "Type" and "Subtype".
enum : int32_t {
  kPDFFontTypeOther = 0,  // "MMType1", an unknown or missing subtype, or "Type" not "Font"
  kPDFFontType0 = 1,
  kPDFFontType1 = 2,  // also every standard font
  kPDFFontType3 = 3,
  kPDFFontTrueType = 5,
  kPDFFontCIDType0 = 6,
  kPDFFontCIDType2 = 7,
};

// The type code of a font dictionary (or a reference to one); 0 for anything else.
int32_t GetFontTypeCode(LPDFObject* dictionary);

class LPDFFontDescriptor {
 public:
  LPDFFontDescriptor() = default;
  ~LPDFFontDescriptor();
  LPDFFontDescriptor(const LPDFFontDescriptor&) = delete;
  LPDFFontDescriptor& operator=(const LPDFFontDescriptor&) = delete;

  // False when "Type" names something other than "FontDescriptor".
  bool Load(LPDFDictionary* dictionary);
  // The decoded font program (loaded and kept on the first call); null and 0 without one.
  const uint8_t* GetFontFileData(uint64_t* length);
  bool HasFontFile() const { return fontFileReference != nullptr; }
  // "FontFamily" as text (at most 259 bytes); empty when there is none.
  void GetFamilyName(char out[260]) const;
  double GetMissingWidth() const { return missingWidth; }

  LStringLongTemplate<char> fontName;
  LByteBuffer familyName;
  double fontWeight = 0;
  int32_t flags = 0;
  double italicAngle = 0, ascent = 0, descent = 0, leading = 0, capHeight = 0, avgWidth = 0,
         maxWidth = 0, missingWidth = 0, stemV = 0;
  LPDFReference* fontFileReference = nullptr;  // owned copy
  LPDFStream* fontFileStream = nullptr;        // one reference, loaded on first use
  bool fontFileTried = false;
};

class LPDFType3Info {
 public:
  // Reads "FontBBox", "FontMatrix" and "CharProcs" of the dictionary (null: defaults).
  explicit LPDFType3Info(LPDFDictionary* dictionary);
  virtual ~LPDFType3Info();
  LPDFType3Info(const LPDFType3Info&) = delete;
  LPDFType3Info& operator=(const LPDFType3Info&) = delete;

  // An added reference to the glyph procedure stream of the name, or null.
  void FindCharProc(LPDFObject** out, const char* glyphName) const;

  double fontBBox[4] = {0, 0, 0, 0};  // left, top, right, bottom
  // Row-major 4 x 4; [a b c d e f] in [0][0], [0][1], [1][0], [1][1], [3][0], [3][1].
  double fontMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  LPDFDictionary* charProcs = nullptr;  // one reference
};

class LPDFFont : public LPDFObject {
 public:
  // From a font dictionary (one reference taken); the widths are read at once.
  explicit LPDFFont(LPDFDictionary* dictionary);
  ~LPDFFont() override;

  int GetKind() const override { return kPDFKindFont; }

  // The width of a code in the dictionary's units (thousandths of text space; glyph space for
  // Type 3). A Type 0 font takes the code through its CMap to the CID first.
  virtual double GetWidth(uint32_t code) const;
  virtual double GetGlyphWidth(const char* glyphName) const;
  // Whether a simple font's "Widths" gives the code a number of its own.
  bool StatesWidth(uint32_t code) const;
  // The font program (of the descendant for Type 0); null and 0 when none is embedded.
  virtual const uint8_t* GetFontFile(uint64_t* length);

  const char* GetName() const { return name.CStr(); }
  void SetName(const char* text) {
    if (text) name.AssignCString(text);
  }
  LPDFCMap* GetToUnicode() const { return toUnicode; }
  // Takes ownership; ignored (and deleted) when a map is set already.
  void SetToUnicode(LPDFCMap* map);

  bool LoadDescriptor(LPDFDictionary* descriptorDictionary);
  bool LoadEncoding();
  void LoadWidths();
  void LoadCIDWidths();
  // Adds the bases the Encoding CMap stream names to its map.
  void InheritBaseCMaps(LPDFStream* stream);

  // The glyph id of a CID in the deepest descendant: the CID for CIDFontType0, the
  // "CIDToGIDMap" entry (or the CID) for CIDFontType2, 0 for other fonts.
  uint16_t GetGlyphId(uint16_t cid) const;
  // An added reference to the Type 3 procedure of the code's low byte, or null.
  void GetCharProc(LPDFObject** out, uint8_t code);
  // The Unicode value of a one-byte code through the encoding (0 for none).
  uint16_t CodeToUnicode(uint32_t code) const;
  uint16_t MapCode(uint16_t code) const;

  // Text strings of "Tj" and its kin: the byte count of the code that starts at text (1 for
  // simple fonts; for Type 0 fonts by the code-space ranges of an embedded CMap, else 2) with the
  // code in *code; 0 at the end of the text. A code cut short by the end takes the bytes there.
  int NextCode(const uint8_t* text, uint64_t length, uint32_t* code) const;
  // Whether a Type 0 font writes downwards: its Encoding is Identity-V (or another CMap name
  // ending in -V) or a CMap stream of writing mode 1.
  bool IsVertical() const { return vertical; }
  // The vertical advance w1y and the position vector (vx, vy) of a code's CID in thousandths,
  // from the descendant's W2 and DW2 (vx defaults to half the glyph's width).
  void GetVerticalMetrics(uint32_t code, double* w1y, double* vx, double* vy) const;
  // The CID of a Type 0 code (the code itself under Identity-H/V or without a usable CMap); the
  // code itself for other fonts.
  uint32_t CodeToCID(uint32_t code) const;
  // The Unicode text of a code as UTF-8 (260 bytes): the ToUnicode map first (of the font, then
  // of its descendant), then the encoding's value. False (out empty) when none is known.
  bool GetUnicodeText(uint32_t code, char out[260]) const;

  // Face selection: fills the face name and style flags once (face: the embedded program's
  // FreeType face, or null).
  void ResolveFaceName(bool allowEmbedded, FT_Face face);
  const char* GetFaceName(bool* bold, bool* italic) const;
  void ApplyStyleSuffix(const char* suffix);
  // Whether the deepest descendant's descriptor names a font program.
  bool IsEmbedded() const;

  // Glyph outlines for the devices. The face is made on first use: the embedded program, else the
  // installed font of the face name; false when neither gives one.
  bool HasGlyphFace();
  // Appends the outline of the code's glyph to path in text space for a font size of 1 (an em
  // is 1 unit; Type 3 fonts have none: false). True also for a glyph without contours (a space);
  // false when the face or the glyph is missing.
  bool LoadGlyphPath(uint32_t code, LPDFPath* path);
  // The advance of the code's glyph in the face, in thousandths of an em (0 when unknown): for
  // fonts whose dictionary gives no width.
  double GetFaceAdvance(uint32_t code);
  // Gives the face back; the font list calls it before its FreeType binding goes.
  void ReleaseFace();

  int32_t GetTypeCode() const { return typeCode; }
  LPDFFont* GetDescendant() const { return descendant; }
  LPDFFontDescriptor* GetDescriptor() const { return descriptor; }
  LPDFFontEncoding* GetEncoding() const { return encoding; }
  LPDFFont* GetStandardFont() const { return standardFont; }
  LPDFType3Info* GetType3Info() const { return type3; }
  LPDFDictionary* GetFontDictionary() const { return dictionary; }
  // The list the font was built by (not owned); null for a font built alone.
  LPDFFontList* GetFontList() const { return owner; }

 protected:
  // The dictionary-less form of the standard fonts.
  LPDFFont();

  void StoreCIDWidth(int32_t cid, float width);
  // The face's glyph index of a code (0: none; kGlyphZero: glyph 0, which the font's map names).
  static constexpr uint32_t kGlyphZero = 0xFFFFFFFFu;
  uint32_t FindGlyphIndex(uint32_t code);
  // The font's own "CIDToGIDMap" stream entry of a CID (the CID itself without one or beyond it).
  uint16_t MapCIDToGlyph(uint16_t cid) const;
  // The same for an embedded TrueType program, by its cmap subtables and glyph names.
  uint32_t FindTrueTypeGlyphIndex(uint8_t code, const char* glyphName);
  const LPDFFont* Deepest() const;
  void CacheStandardWidths();

  int32_t typeCode = kPDFFontTypeOther;
  LStringLongTemplate<char> name;
  LPDFCMap* toUnicode = nullptr;             // owned
  LPDFDictionary* dictionary = nullptr;      // one reference
  LPDFFontDescriptor* descriptor = nullptr;  // owned
  LPDFFont* descendant = nullptr;            // one reference
  char faceName[260] = {0};
  uint8_t styleFlags = 0;
  double* widths = nullptr;
  uint64_t widthCount = 0;
  int32_t firstChar = 0;
  int32_t lastChar = 0;
  LPDFFontEncoding* encoding = nullptr;  // owned
  // The encoding names no base: its base stands in for the program's own encoding.
  bool baseImplied = false;
  LPDFFont* standardFont = nullptr;      // not counted
  // The width of each one-byte code, looked up by glyph name once when the font is made: for a
  // dictionary font that stands on a standard font and lists no widths of its own.
  std::unique_ptr<double[]> standardWidths;
  int32_t defaultWidth = 1000;
  // One width per CID (NaN: DW), made when "W" gives a first width. A later width of a CID
  // replaces the earlier one.
  float* cidWidthTable = nullptr;
  LPDFStream* cidToGidMap = nullptr;  // one reference
  bool vertical = false;
  // DW2 (vy, w1y) and the W2 entries of a CID font, in the order written (the first match counts).
  double defaultVertical[2] = {880, -1000};
  struct VerticalMetrics {
    uint32_t first, last;
    double w1y, vx, vy;
  };
  std::vector<VerticalMetrics> verticalMetrics;
  LPDFType3Info* type3 = nullptr;     // owned
  LPDFObject** glyphCache = nullptr;  // 256 references (Type 3)
  uint64_t glyphCacheSize = 0;

  // Beyond the dictionary: the CMap of a Type 0 "Encoding" stream (code to CID) and the face.
  LPDFCMap* cidMap = nullptr;  // owned
  LPDFFontList* owner = nullptr;
  LPDFFontFace* face = nullptr;  // owned
  bool faceTried = false;
  // The glyph of each CID in an OpenType program of CID-keyed CFF (empty for other programs).
  std::vector<uint32_t> cidGlyphs;
  bool cidGlyphsRead = false;

  friend class LPDFFontList;
};

// The fourteen standard fonts: type 1, no dictionary, FirstChar 32, LastChar 255, widths from the
// built-in metric tables, the built-in encoding, a preset face name and style.
class LPDFStandardFontObject : public LPDFFont {
 public:
  explicit LPDFStandardFontObject(const LPDFStandardFont& metrics);

  // The width of the glyph name the font's encoding gives the code; 0 above 255 or without one.
  double GetWidth(uint32_t code) const override;
  double GetGlyphWidth(const char* glyphName) const override;
  // A new object of the same standard font.
  LPDFStandardFontObject* CreateInstance() const;
  const LPDFStandardFont& GetMetrics() const { return metrics; }

 private:
  const LPDFStandardFont& metrics;
};

class LPDFFontList {
 public:
  explicit LPDFFontList(LPDFFile* file);
  ~LPDFFontList();
  LPDFFontList(const LPDFFontList&) = delete;
  LPDFFontList& operator=(const LPDFFontList&) = delete;

  // A borrowed font for the resource name and its value; "Helvetica" when none can be built.
  LPDFFont* FindOrLoadFont(const char* resourceName, LPDFObject* value);
  // The standard font of exactly this name (borrowed), or null.
  LPDFFont* FindStandardFont(const char* name) const;
  // A new font with its first reference, or null.
  LPDFFont* CreateFont(LPDFObject* value);
  // An added reference, or null.
  LPDFColorSpace* FindOrCreateColorSpace(const char* resourceName, LPDFObject* value);
  LPDFFile* GetFile() const { return file; }

  // The FreeType binding of the document's faces, bound on first use (null when unavailable).
  LFreeTypeComponent* GetFreeType();
  // The bytes of an installed font file, mapped once per process and kept while the list lives
  // (empty when it cannot be read).
  std::string_view GetSystemFontBytes(const std::string& path);

 private:
  struct CacheEntry {
    CacheEntry* next;
    char key[260];
    LPDFObject* object;  // one reference
  };
  static LPDFObject** FindCached(CacheEntry* head, const char* key, LPDFObject** fallback);
  static bool StoreCached(CacheEntry** head, const char* key, LPDFObject* object);
  static void MakeKey(const char* resourceName, LPDFObject* value, char key[260]);
  static void ReleaseEntries(CacheEntry** head);
  LPDFFont* CreateFont(LPDFObject* value, int depth);

  CacheEntry* fonts = nullptr;
  CacheEntry* colorSpaces = nullptr;
  LPDFFile* file = nullptr;
  LPDFFont* standardFonts = nullptr;  // chained through link, owned
  LFreeTypeComponent* freetype = nullptr;
  bool freetypeTried = false;
  struct SystemFont;
  SystemFont* systemFonts = nullptr;
};
