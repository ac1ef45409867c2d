// A plain UTF-8 text with formatting attributes at byte positions, a font list and a colour
// list, and its writer into RTF text (every non-ASCII character as a Unicode escape, fonts by
// the PostScript name of an installed face).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum LRtfControlWord : int32_t {
  kRtfFont = 0,
  kRtfFontSize = 1,  // half-points
  kRtfColour = 2,
  kRtfBold = 3,
  kRtfItalic = 4,
  kRtfUnderline = 5,
  kRtfHighlight6 = 6,
  kRtfPicture = 7,
  kRtfPictureWidth = 8,
  kRtfPictureHeight = 9,
  kRtfPictureWidthGoal = 10,
  kRtfPictureHeightGoal = 11,
  kRtfHighlight = 12,
};

struct LRtfAttribute {
  int32_t word = 0;
  uint64_t position = 0;  // byte offset into the text
  int32_t value = 0;
};

struct LRtfColour {
  uint16_t red = 0, green = 0, blue = 0;  // 8-bit value in the high byte
};

class LRtfDocument {
 public:
  void SetText(std::string t) { text = std::move(t); }
  // Index of the name, appended when not yet present.
  size_t AddFont(const char* name);
  // Kept in position order; an attribute goes after every one at or before its position.
  void AddAttribute(int32_t word, uint64_t position, int32_t value);
  size_t AddColour(uint8_t r, uint8_t g, uint8_t b);

  std::string text;
  std::vector<LRtfAttribute> attributes;
  std::vector<std::string> fonts;
  std::vector<LRtfColour> colours;
};

// Appends the document's RTF to out; always true.
bool WriteRtfDocument(const LRtfDocument& document, std::string& out);

// The PostScript name an RTF font table gives for a family: its first face, or for a family
// this system lacks the face fontconfig binds to it as a metric-compatible alias (Courier New
// gives Liberation Mono); empty when there is neither.
std::string RtfFontPostScriptName(const char* family);
