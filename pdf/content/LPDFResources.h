// The resources of a page, form XObject, tiling pattern, Type 3 font or form-field "DR"
// dictionary: fonts, XObjects, colour spaces, graphics-state parameter sets, patterns and
// shadings, looked up by resource name. Inherited "Resources" come through the parent chain of
// the owner dictionary.
#pragma once

#include <cstdint>

#include "base/strings/LVector.h"
#include "pdf/content/LPDFGraphicsDevice.h"
#include "pdf/core/LPDFObject.h"

class LPDFColorSpace;
class LPDFGlyphMasks;
class LPDFFont;
class LPDFFile;

// What the content layer needs of fonts; the font layer implements it for one document (a
// provider lives as long as the document's font list) and hands it to the page's resources.
// Without one, text selects no font and shows nothing.
class LPDFFontProvider {
 public:
  // The font that a font resource selects: entry is the value under the name in the "Font"
  // dictionary (a reference, a dictionary, or null when the name is missing there). Borrowed
  // from the provider, or null.
  virtual LPDFFont* FindOrLoadFont(const char* name, LPDFObject* entry) = 0;
  // One character code from bytes: sets record.code, record.text, record.width (glyph-space
  // thousandths for ordinary fonts, glyph units for Type 3) and record.byteCount (at least 1).
  virtual void DecodeNextCharacter(LPDFFont* font, const uint8_t* bytes, uint64_t remaining,
                                   LPDFGlyphRecord& record) = 0;
  virtual bool IsType3(LPDFFont* font) = 0;
  // Whether the font writes downwards (a composite font whose CMap has writing mode 1).
  virtual bool IsVertical(LPDFFont*) { return false; }
  // Type 3: the FontMatrix (false without one), the glyph procedure of a code (added
  // reference, or null) and the font dictionary (borrowed), whose "Resources" the procedures use.
  virtual bool GetFontMatrix(LPDFFont* font, LPDFMatrix& out) = 0;
  virtual LPDFStream* GetCharProc(LPDFFont* font, uint32_t code) = 0;
  virtual LPDFDictionary* GetFontDictionary(LPDFFont* font) = 0;
  // The outline of one glyph in text space for a font size of 1: false when there is none.
  virtual bool AppendGlyphOutline(LPDFFont* font, const LPDFGlyphRecord& record, LPDFPath& out) = 0;
  // Glyph masks kept as long as the fonts, for every page drawn with them; null when the
  // provider keeps none.
  virtual LPDFGlyphMasks* GetGlyphMasks() { return nullptr; }

 protected:
  ~LPDFFontProvider() = default;
};

// A counted reference to the object itself, or, for a reference, to what it resolves to as a
// dictionary (a stream gives its dictionary); null when nothing loads.
LPDFObject* ResolvePDFObject(LPDFObject* object);

class LPDFResources {
 public:
  explicit LPDFResources(LPDFFile* owner, LPDFFontProvider* fonts = nullptr)
      : file(owner), fontProvider(fonts) {}
  ~LPDFResources();
  LPDFResources(const LPDFResources&) = delete;
  LPDFResources& operator=(const LPDFResources&) = delete;

  // The "Resources" of the owner (looked up through its parents); false when there is none.
  bool Load(LPDFDictionary* owner);
  // A resources dictionary itself ("DR").
  void LoadDictionary(LPDFDictionary* resources);

  LPDFFont* FindFont(const char* name);
  // 1 Image, 2 Form, 3 PS, 0 otherwise.
  int GetXObjectType(const char* name);
  // Added reference to the XObject stream (with its data), or null.
  LPDFStream* GetXObject(const char* name);
  // Added reference, or null. Device names and "Pattern" need no dictionary.
  LPDFColorSpace* FindColorSpace(const char* name);
  // Borrowed, or null.
  LPDFDictionary* GetExtGState(const char* name);
  // Borrowed shading object (a dictionary or, for mesh types, a stream), or null.
  LPDFObject* GetShading(const char* name);
  // Added reference to the value stored under the name (not resolved), or null.
  LPDFObject* GetPattern(const char* name);
  // Added reference to the marked-content property list stored under the name in "Properties"
  // (not resolved), or null.
  LPDFObject* GetProperties(const char* name);

  // The resources of a form XObject drawn with these resources: its own "Resources" (loaded
  // once per form and kept, with the form, while these live), or null when it has none
  // (borrowed). A form is the same object whichever resources name it: it and its resources
  // are loaded once for these and every form's resources below them.
  LPDFResources* GetFormResources(LPDFStream* form);
  // The same for any owner of "Resources" (a Type 3 font's dictionary), kept under key.
  LPDFResources* GetOwnedResources(LPDFObject* key, LPDFDictionary* owner);

  LPDFFile* GetFile() const { return file; }
  LPDFFontProvider* GetFontProvider() const { return fontProvider; }

 private:
  struct Cached {
    char name[128];
    LPDFObject* object;  // one reference
  };
  LPDFObject* FindCached(LVector<Cached>& cache, const char* name) const;
  void AddCached(LVector<Cached>& cache, const char* name, LPDFObject* object);
  LPDFObject* LookUp(LPDFDictionary* dict, const char* name) const;
  // Streams by object number, and the resources of forms, shared by the resources made without
  // a parent (a page's, a pattern cell's) and those of every form drawn below them: a tree of
  // forms that names one form through many names or parents would otherwise load, decode and
  // read it again at every draw. Made when first needed (null when it cannot be).
  struct SharedObjects;
  SharedObjects* Shared();
  // Added reference to the stream the reference names (null when it does not load, which is
  // also kept).
  LPDFStream* LoadSharedStream(const LPDFReference& reference);

  LPDFFile* file = nullptr;
  LPDFFontProvider* fontProvider = nullptr;
  LPDFDictionary* fonts = nullptr;  // one reference each
  LPDFDictionary* xobjects = nullptr;
  LPDFDictionary* colourSpaces = nullptr;
  LPDFDictionary* extGStates = nullptr;
  LPDFDictionary* patterns = nullptr;
  LPDFDictionary* shadings = nullptr;
  LPDFDictionary* properties = nullptr;
  // Objects made or loaded once per name: colour spaces, XObject streams and shadings.
  LVector<Cached> spaceCache;
  LVector<Cached> xobjectCache;
  LVector<Cached> shadingCache;
  LVector<Cached> extGStateCache;
  struct FormResources {
    LPDFObject* form;          // one reference
    LPDFResources* resources;  // owned; null when the form has none
  };
  LVector<FormResources> formCache;
  SharedObjects* ownShared = nullptr;  // owned
  SharedObjects* shared = nullptr;     // ownShared, or the first resources' of the tree
};
