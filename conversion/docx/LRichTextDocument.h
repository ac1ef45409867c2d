// A rich-text document as a stream of items: formatting switches, text, breaks, pictures,
// tables, list paragraphs, header and footer captures. The DOCX writer reads it; the combine
// and conversion jobs fill it with one picture per page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Page margins in twips; a negative margin is not set (one inch is used).
struct DocxPageMargins {
  int32_t left = -1;
  int32_t right = -1;
  int32_t top = -1;
  int32_t bottom = -1;

  void SetDefaults() { left = right = top = bottom = -1; }
};

enum LRichTextKind : int32_t {
  kRichText = 0,
  kRichLineBreak = 1,
  kRichParagraphEnd = 2,
  kRichTab = 3,
  kRichBoldOn = 10,
  kRichBoldOff = 11,
  kRichItalicOn = 12,
  kRichItalicOff = 13,
  kRichUnderlineOn = 14,
  kRichUnderlineOff = 15,
  kRichVerticalAlign = 16,
  kRichAlignUnset = 31,
  kRichShadingSet = 32,
  kRichShadingUnset = 33,
  kRichColourSet = 34,
  kRichColourUnset = 35,
  kRichShadingSet2 = 36,
  kRichParagraphShadingSet = 37,
  kRichParagraphShadingUnset = 38,
  kRichFontSet = 50,
  kRichFontUnset = 51,
  kRichFontSizeSet = 52,
  kRichFontSizeUnset = 56,
  kRichCharacterSpacing = 62,
  kRichDropCap = 63,
  kRichHeaderOn = 71,
  kRichHeaderOff = 72,
  kRichFooterOn = 73,
  kRichFooterOff = 74,
  kRichSectionBreak = 77,
  kRichPicture = 80,
  kRichPageBreak = 101,
  kRichLineBreak2 = 102,
  kRichTableStart = 130,
  kRichTableEnd = 131,
  kRichRowStart = 133,
  kRichRowEnd = 134,
  kRichCellStart = 135,
  kRichCellEnd = 136,
  kRichListParagraph = 200,
  kRichAlignLeft = 300,
  kRichAlignRight = 301,
  kRichAlignCentre = 302,
  kRichAlignJustified = 303,
  kRichFirstLineIndent = 312,
  kRichTabStops = 313,
  kRichListLevel = 702,
  kRichListEnd = 705,
  kRichBulletFont = 723,
  kRichListLevelDefinition = 724,
};

// Number formats of list levels.
enum : int32_t {
  kListFormatBullet = 1,
  kListFormatUpperRoman = 2,
  kListFormatDecimal = 8,
  kListFormatLowerLetter = 16,
  kListFormatUpperLetter = 32,
  kListFormatNone = 64,
};

class LRichTextPayload {
 public:
  virtual ~LRichTextPayload() = default;
};

// Text, colour texts ("FF8000", "0xFF8000") and decimal font sizes.
class LRichTextString : public LRichTextPayload {
 public:
  explicit LRichTextString(std::string t) : text(std::move(t)) {}
  std::string text;
};

class LRichTextValue : public LRichTextPayload {
 public:
  explicit LRichTextValue(int32_t v) : value(v) {}
  int32_t value;
};

// Run fonts and the list bullet font: an ASCII and a high-ANSI face name.
class LRichTextFontPair : public LRichTextPayload {
 public:
  LRichTextFontPair(std::string a, std::string h) : ascii(std::move(a)), highAnsi(std::move(h)) {}
  std::string ascii;
  std::string highAnsi;
};

class LRichTextTabStops : public LRichTextPayload {
 public:
  std::vector<int32_t> positions;  // twips
};

class LRichTextListLevel : public LRichTextPayload {
 public:
  std::string name;  // kept, not written
  int32_t start = 1;
  int32_t level = 0;
  int32_t format = kListFormatDecimal;
};

class LRichTextPicture : public LRichTextPayload {
 public:
  // Takes the bytes over.
  void SetData(std::vector<uint8_t>&& bytes) { data = std::move(bytes); }
  void CopyData(const uint8_t* bytes, uint64_t length) { data.assign(bytes, bytes + length); }

  double widthInches = 0;
  double heightInches = 0;
  std::string format = "png";
  std::vector<uint8_t> data;
};

struct LRichTextItem {
  LRichTextItem* next = nullptr;
  int32_t kind = 0;
  std::unique_ptr<LRichTextPayload> payload;
};

// Deletes the list from its head, each payload through its own destructor.
void DestroyRichTextItems(LRichTextItem* first);

class LRichTextDocument {
 public:
  LRichTextDocument() = default;
  ~LRichTextDocument() { DestroyRichTextItems(first); }
  LRichTextDocument(const LRichTextDocument&) = delete;
  LRichTextDocument& operator=(const LRichTextDocument&) = delete;

  // Appends an item; the returned item stays owned by the document.
  LRichTextItem* Add(int32_t kind, std::unique_ptr<LRichTextPayload> payload = nullptr);
  LRichTextItem* AddText(std::string text);
  LRichTextItem* AddValue(int32_t kind, int32_t value);
  LRichTextItem* AddString(int32_t kind, std::string text);
  LRichTextItem* AddFonts(int32_t kind, std::string ascii, std::string highAnsi);
  LRichTextItem* AddListLevel(int32_t level, int32_t format, int32_t start);
  // A picture of the encoded bytes ("png", "jpg", ...) at the given size in inches.
  LRichTextItem* AddPicture(std::vector<uint8_t>&& bytes, const char* format, double widthInches,
                            double heightInches);

  DocxPageMargins margins;
  LRichTextItem* first = nullptr;

 private:
  LRichTextItem* last_ = nullptr;
};
