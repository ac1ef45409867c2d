// The reader's private records, shared by its source files.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vector/LDrawingMatrix.h"
#include "vector/render/LDrawingTextLayout.h"
#include "vector/svg/LSVGReader.h"

// A clip path in page space, and the rule that fills it.
struct LSVGReader::Clip {
  LGuiPath path;
  int rule = 0;  // 0 nonzero, 1 even-odd
};

// One selector of a style sheet with its declarations: a compound selector (element name, id,
// classes, attributes and :first-child, all optional) for the element itself, and those its
// ancestors or preceding siblings must match, each with how it relates to the one after it.
struct LSVGReader::CssCompound {
  std::string type;  // empty: any element
  std::string id;
  std::vector<std::string> classes;
  // Name, and the operator (=, ~, ^, $, * or |) followed by the value; a value of "\x01" asks
  // only that the attribute be there.
  std::vector<std::pair<std::string, std::string>> attributes;
  bool firstChild = false;
  char combinator = ' ';  // to the next compound: ' ' descendant, '>' child, '+' next sibling
};

struct LSVGReader::CssRule {
  using Compound = CssCompound;
  std::string type;  // of the element itself; empty or "*": any element
  std::string id;
  std::vector<std::string> classes;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool firstChild = false;
  std::vector<Compound> context;  // the compounds before the element's, leftmost first
  int specificity = 0;
  uint32_t order = 0;
  std::string declarations;
};

// The text element being read: the pen, the lists of every open text element with how many
// characters each has placed, the whitespace state and the chunk whose anchor is pending.
struct LSVGReader::TextState {
  struct Level {
    const LSVGStyleState* state;
    uint64_t consumed[5] = {};  // values taken from its x, y, dx, dy and rotate lists
  };
  std::vector<Level> levels;
  float penX = 0;
  float penY = 0;
  bool atStart = true;        // no character yet: leading blanks are dropped
  bool pendingSpace = false;  // a blank held back until more text follows
  size_t pendingSpaceLevel = 0;  // of the element it stood in

  // The span being gathered: characters that go together at one position.
  std::string spanText;
  float spanX = 0;
  float spanY = 0;
  float spanRotate = 0;
  float spanShift = 0;  // how far the span is raised from the pen's baseline
  size_t spanLevel = 0;
  bool spanOpen = false;

  // The item of the level that receives spans, and the layout that measures them.
  LDrawingText* item = nullptr;
  size_t itemLevel = SIZE_MAX;
  std::unique_ptr<LDrawingTextLayout> layout;
  size_t layoutLevel = SIZE_MAX;

  // The text element's box in its user space, which paints in box units fill.
  float box[4] = {};

  // Text on a path: the path as a polyline with the distance along it at each point, the level
  // of the textPath element, and how far along the next character goes.
  std::vector<float> pathPoints;  // x, y pairs
  std::vector<double> pathLengths;
  size_t pathLevel = SIZE_MAX;
  double pathDistance = 0;

  // The chunk: spans placed since the last absolute position, moved together by the anchor.
  std::vector<LDrawingTextSpan*> chunkSpans;
  LGuiPath chunkOutlines;  // collect mode: the chunk's glyphs before the anchor moves them
  float chunkStartX = 0;
  int chunkAnchor = 0;
};

namespace svg {

constexpr float kEpsilon = 1.1920929e-7f;

inline bool IsNearZero(float v) { return std::fabs(v) <= kEpsilon; }

// Maps (x, y) through a drawing matrix.
inline void MapPoint(const float m[16], float x, float y, float* outX, float* outY) {
  *outX = m[0] * x + m[4] * y + m[12];
  *outY = m[1] * x + m[5] * y + m[13];
}

inline void SetTranslation(float m[16], float tx, float ty) {
  SetDrawingMatrixIdentity(m);
  m[12] = tx;
  m[13] = ty;
}

inline void SetScale(float m[16], float sx, float sy) {
  SetDrawingMatrixIdentity(m);
  m[0] = sx;
  m[5] = sy;
}

// The value with leading and trailing blanks removed.
inline std::string Trimmed(const char* text) {
  const char* start = text;
  while (*start && static_cast<unsigned char>(*start) <= ' ') ++start;
  const char* end = start + strlen(start);
  while (end > start && static_cast<unsigned char>(end[-1]) <= ' ') --end;
  return std::string(start, size_t(end - start));
}

// The id inside url(#id) (quotes and blanks allowed); empty when the text holds none. rest
// receives what follows the ")".
std::string ParseUrlReference(const char* text, const char** rest);

// Whether a systemLanguage value names the user's language (the primary subtag of the locale's
// messages language; the C locale has none); true when the value is absent.
bool LanguageMatches(const char* systemLanguage);

}  // namespace svg
