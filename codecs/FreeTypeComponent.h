// The FreeType binding: faces from memory and glyph outlines handed to an outline sink (the PDF
// reader's paths take them), for the PDF reader's embedded fonts. One binding per document; faces
// are given back with DoneFace before the binding goes, and the font data of a memory face must
// outlive the face.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/LComponentStore.h"

class LGlyphOutlineSink;
typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_CharMapRec_* FT_CharMap;
struct LFreeTypeEntryPoints;

constexpr char kFreeTypeComponentName[] = "libfreetype3x64";

class LFreeTypeComponent {
 public:
  // Binds the component, checking for an update and fetching it silently when missing.
  LFreeTypeComponent();
  explicit LFreeTypeComponent(const char* libraryPath);
  ~LFreeTypeComponent();
  LFreeTypeComponent(const LFreeTypeComponent&) = delete;
  LFreeTypeComponent& operator=(const LFreeTypeComponent&) = delete;

  bool IsLoaded() const { return loaded; }

  // Face 0 of the font data with its charmap chosen: Adobe custom, else Adobe standard, else the
  // face's own, else the first one. Null when the face cannot be made or no charmap selected.
  // faceIndex picks a face of a collection.
  FT_Face NewMemoryFace(const uint8_t* data, uint64_t size, long faceIndex = 0);
  bool DoneFace(FT_Face face);

  // Read from the face alone: no binding needed.
  static void GetFaceStyle(FT_Face face, bool* bold, bool* italic);
  // The ascender as a fraction of the em (0 without face).
  double GetAscentRatio(FT_Face face) const;
  // Family name, then a space and the style name unless that is empty or "Regular" (260 bytes).
  static void GetFaceName(FT_Face face, char* out);
  bool HasUnicodeCharmap(FT_Face face) const;

  // size in points, resolutions in dots per inch.
  bool SetCharSize(FT_Face face, double size, uint32_t horizontalDpi, uint32_t verticalDpi);
  // x' = a x + c y + e, y' = b x + d y + f.
  bool SetTransform(FT_Face face, double a, double b, double c, double d, double e, double f);

  // Glyph indices, 0 for none: by character code in the current charmap (with the fallback of
  // LoadCharPath), by glyph name (faces that carry names), by Unicode value (the charmap is the
  // same afterwards).
  uint32_t GetCharIndex(FT_Face face, uint32_t code, bool symbolFallback);
  uint32_t GetNameIndex(FT_Face face, const char* glyphName);
  uint32_t GetUnicodeIndex(FT_Face face, uint32_t codePoint);
  // By code in the face's cmap subtable of the platform and encoding ids (the charmap is the same
  // afterwards); 0 also when the face has no such subtable.
  uint32_t GetCmapIndex(FT_Face face, int platformId, int encodingId, uint32_t code);
  bool HasCmap(FT_Face face, int platformId, int encodingId) const;
  // The advance of a glyph in font units (0 when it cannot be loaded).
  double GetGlyphAdvance(FT_Face face, uint32_t glyphIndex);
  uint32_t GetUnitsPerEm(FT_Face face) const;
  bool HasGlyphNames(FT_Face face) const;
  // TrueType and OpenType containers.
  bool IsSfnt(FT_Face face) const;
  // For a CID-keyed CFF program, the glyph index of each CID (0 where it has none), as its
  // charset gives them; false and empty for any other face.
  bool GetCIDGlyphIndices(FT_Face face, std::vector<uint32_t>* indices);

  // The glyph's outline (unhinted, no bitmaps) handed to path in font units / 64; quadratic
  // pieces become cubic curves.
  bool LoadGlyphPath(FT_Face face, uint32_t glyphIndex, LGlyphOutlineSink* path);
  // By character code in the current charmap; with symbolFallback a symbol or Apple Roman
  // charmap without the code is tried at code + 0xF000.
  bool LoadCharPath(FT_Face face, uint32_t code, LGlyphOutlineSink* path, bool symbolFallback);
  bool LoadNamedGlyphPath(FT_Face face, const char* glyphName, LGlyphOutlineSink* path);
  // Through the Unicode charmap; the face's charmap is the same afterwards.
  bool LoadUnicodePath(FT_Face face, uint32_t codePoint, LGlyphOutlineSink* path);
  // The first character of a UTF-8 text.
  bool LoadUtf8Path(FT_Face face, const char* text, LGlyphOutlineSink* path);

 private:
  bool Bind(const char* path);
  FT_CharMap FindCmap(FT_Face face, int platformId, int encodingId) const;

  bool loaded = false;
  LComponentLibrary library;
  LFreeTypeEntryPoints* entries = nullptr;
  FT_Library ftLibrary = nullptr;
};
