// The fonts of one document for content interpretation and drawing: the document's font list
// behind the interface the interpreter and the raster device use.
#pragma once

#include "pdf/content/LPDFGlyphMasks.h"
#include "pdf/content/LPDFResources.h"
#include "pdf/fonts/LPDFFont.h"

class LPDFDocument;

class LPDFDocumentFonts final : public LPDFFontProvider {
 public:
  explicit LPDFDocumentFonts(LPDFFile* file) : list(file) {}

  LPDFFont* FindOrLoadFont(const char* name, LPDFObject* entry) override;
  void DecodeNextCharacter(LPDFFont* font, const uint8_t* bytes, uint64_t remaining,
                           LPDFGlyphRecord& record) override;
  bool IsType3(LPDFFont* font) override;
  bool IsVertical(LPDFFont* font) override;
  bool GetFontMatrix(LPDFFont* font, LPDFMatrix& out) override;
  LPDFStream* GetCharProc(LPDFFont* font, uint32_t code) override;
  LPDFDictionary* GetFontDictionary(LPDFFont* font) override;
  bool AppendGlyphOutline(LPDFFont* font, const LPDFGlyphRecord& record, LPDFPath& out) override;

  LPDFGlyphMasks* GetGlyphMasks() override { return &masks; }

 private:
  LPDFFontList list;
  LPDFGlyphMasks masks;  // keyed by the list's fonts
};
