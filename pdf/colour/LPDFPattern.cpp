/*
 * Reads the dictionaries of tiling and shading patterns and keeps what painting them later needs.
 * Both constructors go through ReadDictionary first and give up early when the pattern type is not
 * theirs, so fields past that point keep their defaults. A tiling pattern copies its decoded
 * content and holds its resources; a shading pattern holds the shading dictionary, plus the stream
 * around it if there is one, and builds the shading on request. References taken while reading are
 * given back in the destructors.
 */
#include "pdf/colour/LPDFPattern.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "base/threads/LMemory.h"
#include "pdf/colour/LPDFFunction.h"
#include "pdf/colour/LPDFShading.h"
#include "pdf/core/LPDFValues.h"

double ShadingSamplePosition(const float axis[4], uint64_t n, uint64_t k, double d0, double d1) {
  if (n == 0) return 0;
  constexpr double kEpsilon = 2.220446049250313e-16;
  if (std::fabs(double(axis[2]) - axis[0]) <= kEpsilon && std::fabs(double(axis[3]) - axis[1]) <= kEpsilon)
    return 0;
  // Stop k = n lands exactly on d1, so n counts intervals: with n = 4 over 0...1, k = 1 gives
  // 0.25.
  return d0 + (d1 - d0) * static_cast<double>(k) / static_cast<double>(n);
}

// ---------------------------------------------------------------------------------------------
// Pattern colour space

LPDFPattern::~LPDFPattern() {
  delete state;
  ReleaseRef(&underlying);
}

void LPDFPattern::ResolveDictionary(LPDFDictionary** out, LPDFObject* value) {
  *out = nullptr;
  if (!value) return;
  LPDFDictionary* dict = nullptr;
  if (value->GetKind() == kPDFKindDictionary) {
    dict = static_cast<LPDFDictionary*>(value);
  } else if (value->GetKind() == kPDFKindStream) {
    dict = static_cast<LPDFStream*>(value)->dictionary;
  } else if (value->GetKind() == kPDFKindReference) {
    LPDFDictionary* loaded = static_cast<LPDFReference*>(value)->ResolveDictionary();
    // A resolved dictionary gets its reference through TakeFirstRef, while the branches for a
    // direct dictionary or a stream borrow theirs and need the AddRef below.
    if (loaded) TakeFirstRef(loaded);
    *out = loaded;
    return;
  }
  if (dict) AddRef(dict);
  *out = dict;
}

void LPDFPattern::ReadDictionary(LPDFDictionary* dict) {
  if (!dict) return;
  int t = 0;
  if (dict->GetInt("PatternType", &t)) patternType = t;
  // Read into a local array first, so that a failed read leaves the matrix as it was.
  double m[6];
  if (dict->GetNumberArray(m, 6, "Matrix")) SetPDFMatrix(matrix, m);
}

void LPDFPattern::SetGraphicsState(LPDFPatternState* newState) {
  // Setting the same state again must not delete the object that is about to be kept.
  if (state == newState) return;
  delete state;
  state = newState;
}

void SetTileImage(LPDFTilingPattern* pattern, LImageBuffer& image) {
  if (pattern) pattern->SetCellImage(image);
}

// ---------------------------------------------------------------------------------------------
// Tiling patterns

LPDFTilingPattern::LPDFTilingPattern(LPDFObject** object, const double baseMatrix[16],
                                     bool forStroke) {
  patternType = 0;
  // Early returns leave the base matrix here; a pattern that reads properly replaces it with its
  // own Matrix further down.
  memcpy(cellMatrix, baseMatrix, sizeof cellMatrix);
  stroke = forStroke ? 1 : 0;
  if (!object || !*object) return;
  if ((*object)->GetKind() == kPDFKindReference) {
    LPDFStream* loaded = static_cast<LPDFReference*>(*object)->LoadStream();
    if (!loaded) return;
    TakeFirstRef(loaded);
    // The reference object is let go only after it has loaded the stream, and the caller's pointer
    // then owns the stream instead.
    ReleaseRef(object);
    *object = loaded;
  }
  LPDFStream* stream = AsPDFStream(*object);
  if (!stream || !stream->dictionary) return;
  LPDFDictionary* dict = stream->dictionary;
  ReadDictionary(dict);
  if (patternType != 1) return;
  int value = 0;
  if (dict->GetInt("PaintType", &value)) paintType = value;
  if (dict->GetInt("TilingType", &value)) tilingType = value;
  LPDFHolder<LPDFObject> keep;
  if (LPDFArray* box = AsPDFArray(ResolvePDFValue(dict->GetNoRef("BBox"), keep))) {
    double v[4];
    if (box->GetCount() == 4 && box->GetNumberAt(0, &v[0]) && box->GetNumberAt(1, &v[1]) &&
        box->GetNumberAt(2, &v[2]) && box->GetNumberAt(3, &v[3])) {
      // Corners may come in any order: [10 0 0 20] becomes left 0, top 20, right 10, bottom 0,
      // with top the larger y.
      bbox[0] = v[0] < v[2] ? v[0] : v[2];
      bbox[1] = v[1] > v[3] ? v[1] : v[3];
      bbox[2] = v[0] > v[2] ? v[0] : v[2];
      bbox[3] = v[1] < v[3] ? v[1] : v[3];
    }
  }
  dict->GetNumber("XStep", &xStep);
  dict->GetNumber("YStep", &yStep);
  memcpy(cellMatrix, matrix, sizeof cellMatrix);
  LPDFHolder<LPDFObject> keepResources;
  if (LPDFDictionary* r = AsPDFDictionary(ResolvePDFValue(dict->GetNoRef("Resources"), keepResources))) {
    AddRef(r);
    resources = r;
  }
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  if (GetPDFStreamBytes(stream, &data, &length) && length > 0) {
    // The pattern keeps its own copy of the bytes; contentLength is set only once the copy exists,
    // so a failed allocation leaves null and 0.
    content = NewArrayChecked<uint8_t>(length);
    if (content) {
      memcpy(content, data, length);
      contentLength = length;
    }
  }
}

LPDFTilingPattern::~LPDFTilingPattern() {
  delete[] content;
  ReleaseRef(&resources);
}

int LPDFTilingPattern::GetComponentCount() const {
  if (paintType != 2 || !state) return -1;
  const LPDFColorSpace* space = stroke ? state->GetStrokeColorSpace() : state->GetFillColorSpace();
  return space ? space->GetComponentCount() : -1;
}

void LPDFTilingPattern::SetUncolouredColor(const LPDFColor& colour, int operandCount) {
  uncoloured = colour;
  uncolouredCount = operandCount;
}

// ---------------------------------------------------------------------------------------------
// Shading patterns

LPDFShadingPattern::LPDFShadingPattern(LPDFDictionary* dict, const double base[16]) {
  memcpy(baseMatrix, base, sizeof baseMatrix);
  if (!dict) return;
  ReadDictionary(dict);
  if (patternType != 2) return;
  LPDFObject* value = dict->GetNoRef("Shading");
  if (!value) return;
  if (value->GetKind() == kPDFKindReference) {
    // Mesh shadings are streams; their dictionary is what the pattern keeps.
    LPDFObject* loaded = static_cast<LPDFReference*>(value)->Resolve();
    LPDFHolder<LPDFObject> keep(loaded);
    if (LPDFDictionary* d = PDFDictionaryOf(loaded)) {
      if (AsPDFStream(loaded)) {
        // The stream itself is kept (its data belongs to the shading).
        shadingObject = keep.Release();
        AddRef(d);
        shading = d;
      } else {
        AddRef(d);
        shading = d;
      }
    }
  } else if (LPDFDictionary* d = PDFDictionaryOf(value)) {
    AddRef(d);
    shading = d;
    if (AsPDFStream(value)) {
      AddRef(value);
      shadingObject = value;
    }
  }
}

LPDFShadingPattern::~LPDFShadingPattern() {
  ReleaseRef(&shading);
  ReleaseRef(&shadingObject);
}

LPDFShading* LPDFShadingPattern::CreateShading() const {
  // The stream is preferred because mesh data can be read only from it; the dictionary alone
  // serves the other shading types.
  if (shadingObject) return new (std::nothrow) LPDFShading(shadingObject);
  return shading ? new (std::nothrow) LPDFShading(shading) : nullptr;
}
