/*
 * Turns a document's linked list of rich text items into the parts of a DOCX package and hands
 * them to the ZIP writer. BuildParts makes the fixed parts first, with the numbering definitions
 * from a pass of their own, then goes through the items: BeforeItem opens or closes paragraphs and
 * runs, and the switch after it changes the state or appends markup to the body. Headers, footers
 * and pictures add parts, relationships and content types on the way, so the parts that list these
 * are completed last. Picture bytes are referenced, not copied, so the document has to outlive the
 * write.
 */
#include "conversion/docx/LDocxWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/threads/LProgressHandler.h"
#include "conversion/docx/DocxPackageTemplates.h"
#include "conversion/docx/DocxZipArchive.h"

namespace {

// In twentieths of a point, 1440 to the inch, like the page sizes below; replaces a document
// margin below zero.
constexpr int32_t kDefaultMargin = 1440;
constexpr int32_t kPageWidth = 12240;   // 8.5 inches
constexpr int32_t kPageHeight = 15840;  // 11 inches
// English Metric Units, the unit of drawing extents: a 2 inch wide picture has cx 1828800.
constexpr double kEmuPerInch = 914400.0;
// In bytes of UTF-8, not characters; CutUtf8 may stop a little short of it to keep a character
// whole.
constexpr size_t kCapturedTextLimit = 259;

// Sized for the text: an element with its attributes is longer than any fixed buffer kept it.
std::string Format(const char* format, long long value) {
  // The first call only measures, the second writes. The format must take exactly one %lld,
  // because value is the only argument passed.
  const int length = std::snprintf(nullptr, 0, format, value);
  if (length <= 0) return {};
  // One byte more than the text, since snprintf also writes a terminating zero; pop_back takes
  // that zero off again.
  std::string text(size_t(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, value);
  text.pop_back();
  return text;
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes), 0 when ill-formed.
size_t Utf8SequenceAt(const unsigned char* p, size_t n) {
  // Reads p[0] unconditionally, so n must be at least 1.
  const unsigned char c = p[0];
  size_t length;
  uint32_t minimum;
  uint32_t code;
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms of ASCII and are left out, as are lead bytes above
  // F4, which would go past U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, minimum = 0x80, code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, minimum = 0x800, code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, minimum = 0x10000, code = c & 0x07;
  } else {
    return 0;
  }
  if (n < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  // The minimum catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0,
  // below 0x800. Surrogates are refused too, as UTF-8 does not allow them.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // U+FFFE and U+FFFF are not XML characters.
  if (code == 0xFFFE || code == 0xFFFF) return 0;
  return length;
}

// The text cut to at most limit bytes, never inside a character.
std::string CutUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte dropped. While it is a continuation byte the cut would split a
  // character, so the cut moves back to the lead byte: with limit 259 and a three-byte character
  // starting at 258, 258 bytes are kept.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The media file extension of a picture format name.
std::string MediaExtension(const std::string& format) {
  // "jpg" and "jpeg" have to end up as one extension, because only "jpeg" is in the list of known
  // ones in WritePicture.
  if (strcasecmp(format.c_str(), "jpg") == 0) return "jpeg";
  // The result goes unescaped into part names and XML attributes, so only letters and digits are
  // kept, in lower case. A name without any of them gives "bin".
  std::string extension;
  for (char c : format)
    if (isalnum(static_cast<unsigned char>(c))) extension += char(tolower(c));
  return extension.empty() ? "bin" : extension;
}

// Numbering of one list paragraph. BuildNumbering keeps one slot for each, in document order; the
// defaults apply to a first paragraph that no level item precedes.
struct ListSlot {
  int32_t start = 1;
  int32_t format = kListFormatDecimal;
  int32_t level = 0;
};

// Level definitions of lists; the first definition of a level is the one found.
}  // namespace

// Of external linkage: the writer's state, a type of the headers, holds them.
namespace qv_docx_writer {

// Keyed by level. It is emptied at each list end, so the definitions of one list do not reach the
// next; within a list a repeated definition of a level is ignored.
class LDocxListTable {
 public:
  void Add(const LRichTextListLevel& definition) {
    if (definition.level < 0) return;
    if (!byLevel_.count(definition.level)) byLevel_[definition.level] = definition;
  }
  int32_t GetStart(int32_t level) const {
    auto found = byLevel_.find(level);
    // An undefined level gives start 0 here and a bullet in GetFormat. The two go together:
    // AppendLevelBody writes a start of 1 for bullets whatever the slot holds, so the 0 is not
    // written.
    return found == byLevel_.end() ? 0 : found->second.start;
  }
  int32_t GetFormat(int32_t level) const {
    auto found = byLevel_.find(level);
    return found == byLevel_.end() ? kListFormatBullet : found->second.format;
  }
  void Clear() { byLevel_.clear(); }

 private:
  std::map<int32_t, LRichTextListLevel> byLevel_;
};

// The relationship id is taken at capture time, and WriteSectionPart and WriteReferences both use
// it later, which ties the reference in the body to the part.
struct CapturedText {
  uint64_t relationshipId;
  std::string text;
  int32_t type;  // 0 first page, 1 even pages, other every page
};

}  // namespace qv_docx_writer

namespace {

using qv_docx_writer::CapturedText;
using qv_docx_writer::LDocxListTable;

// Writes what goes inside one w:lvl element. A format that is neither numbered, bullet nor none
// adds nothing.
void AppendLevelBody(std::string& out, const ListSlot& slot, const std::string& bulletFont) {
  // Each level moves the text 720 twips (half an inch) further in: level 2 gives left 1440, with
  // the number hanging 360 before it.
  const std::string indent =
      Format("<w:ind w:left=\"%lld\" w:hanging=\"360\" /> \n", (long long)slot.level * 720);
  const char* numberFormat = nullptr;
  switch (slot.format) {
    case kListFormatUpperRoman: numberFormat = "upperRoman"; break;
    case kListFormatDecimal: numberFormat = "decimal"; break;
    case kListFormatLowerLetter: numberFormat = "lowerLetter"; break;
    case kListFormatUpperLetter: numberFormat = "upperLetter"; break;
    default: break;
  }
  if (numberFormat) {
    out += Format("<w:start w:val=\"%lld\"/>\n", slot.start);
    out += std::string("<w:numFmt w:val=\"") + numberFormat + "\"/> \n";
    // The placeholder in w:lvlText counts levels from 1 while slot.level counts from 0, so level 0
    // gives "%1." and level 2 gives "%3.".
    out += Format("<w:lvlText w:val=\"%%%lld.\" />\n", (long long)slot.level + 1);
    out += "<w:lvlJc w:val=\"left\" />\n<w:pPr>\n" + indent + "</w:pPr> \n";
  } else if (slot.format == kListFormatBullet) {
    // The font name lands in an attribute, hence the escaping; without a bullet font from the
    // document, Symbol is used for the dot.
    const std::string font = EscapedXml(bulletFont.empty() ? "Symbol" : bulletFont);
    out += "<w:start w:val=\"1\"/>\n<w:numFmt w:val=\"bullet\"/> \n<w:lvlText w:val=\"\xC2\xB7\" />";
    out += "<w:lvlJc w:val=\"left\" />\n<w:pPr>\n" + indent + "</w:pPr> \n<w:rPr>\n";
    out += "<w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\" w:hint=\"default\" /> \n";
    out += "</w:rPr>\n";
  } else if (slot.format == kListFormatNone) {
    out += "<w:numFmt w:val=\"none\"/> \n<w:lvlText w:val=\"\"/><w:lvlJc w:val=\"left\" />\n";
    out += "<w:pPr>\n" + indent + "</w:pPr> \n";
  }
}

}  // namespace

// ---- Shared helpers

void LOptionalColour::Assign(uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
  if (IsSet() && red == r && green == g && blue == b && alpha == a) return;
  red = r, green = g, blue = b, alpha = a;
  flags = 3;
}

// Channels hold 16 bits and the file takes 8, so only the high byte of each is written: 0xFF00
// becomes "ff". The alpha is not written.
std::string LOptionalColour::Hex() const {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", red >> 8, green >> 8, blue >> 8);
  return text;
}

// Reads up to six hexadecimal digits. Missing ones count as 0, so "FF" gives ff0000, and those
// after the sixth are ignored. Empty text still assigns a colour, black, rather than leaving it
// unchanged.
void ParseHexColour(std::string_view text, LOptionalColour& colour) {
  char digits[7] = "000000";
  size_t count = 0;
  for (char c : text) {
    // An x drops what came before it, so the 0 of "0x00FF80" does not take up a digit and the
    // result is 00ff80.
    if (c == 'x' || c == 'X') {
      count = 0;
      std::memcpy(digits, "000000", 6);
      continue;
    }
    if (count < 6) digits[count++] = c;
  }
  auto nibble = [](char c) -> int {
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= '0' && c <= '9') return c - '0';
    return 0;  // anything else counts as no colour in that digit
  };
  // Two digits make a byte, moved into the high half of the channel: "80" gives 128 * 256 = 32768,
  // which Hex turns back into 80.
  uint16_t channel[3];
  for (int i = 0; i < 3; ++i)
    channel[i] = uint16_t((nibble(digits[2 * i]) * 16 + nibble(digits[2 * i + 1])) * 256);
  colour.Assign(channel[0], channel[1], channel[2], 255 * 256);
}

// Makes text fit for both element content and attribute values. Besides the five special
// characters it handles what XML 1.0 does not accept at all: control characters become blanks or
// line feeds and ill-formed UTF-8 becomes U+FFFD. Escaping twice would spoil the text, since the &
// of an entity is escaped again.
std::string EscapedXml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const size_t length = Utf8SequenceAt(p + i, n - i);
      if (length) {
        out.append(text.data() + i, length);
        i += length;
      } else {
        // Only one byte is skipped, so that reading resumes at the next byte and a valid character
        // right after a broken sequence is kept. Each byte that starts no valid sequence gives a
        // U+FFFD of its own.
        out += "\xEF\xBF\xBD";
        ++i;
      }
      continue;
    }
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      case 0x0B:
      case 0x0C: out += '\n'; break;
      case '\t':
      case '\n':
      case '\r': out += char(c); break;
      default: out += c < 0x20 || c == 0x7F ? ' ' : char(c); break;
    }
    ++i;
  }
  return out;
}

void EscapeXmlText(std::string& text) { text = EscapedXml(text); }

// Margins in twips, from the settings when they override the document and otherwise from the
// document, where a negative value means none was given. A margin of 0 is kept.
DocxPageMargins GetDocxPageMargins(const LRichTextDocument& document) {
  DocxPageMargins margins;
  if (ReadSetting(DocumentKeys::kOverwriteMargin)) {
    const bool centimetres = ReadSetting(DocumentKeys::kMetric);
    auto twips = [centimetres](const LIntSetting& setting) {
      const double value = ReadSetting(setting);
      // The setting holds centimetres or inches: 2.54 cm gives 25.4 / 25.4 * 1440 = 1440, the same
      // as 1 inch. Centimetres are rounded first, since the division seldom comes out whole and
      // the cast would cut it down.
      const double result = centimetres ? std::round(value * 10 / 25.4 * 1440) : value * 1440;
      return int32_t(std::clamp(result, 0.0, 31680.0));  // at most 22 inches
    };
    margins.left = twips(DocumentKeys::kLeftMargin);
    margins.right = twips(DocumentKeys::kRightMargin);
    margins.top = twips(DocumentKeys::kTopMargin);
    margins.bottom = twips(DocumentKeys::kBottomMargin);
    return margins;
  }
  margins = document.margins;
  for (int32_t* m : {&margins.left, &margins.right, &margins.top, &margins.bottom})
    if (*m < 0) *m = kDefaultMargin;
  return margins;
}

// ---- The writer's state for one package

struct LDocxWriter::State {
  // Refers to the writer's own part list, so the parts outlive the State that adds to them.
  explicit State(std::vector<LDocxPart>& p) : parts(p) {}

  std::vector<LDocxPart>& parts;
  std::string contentTypes;
  std::string settings;
  std::string documentRels;
  std::string body;
  // Each extension is held once; BuildParts writes a Default content type for every entry.
  std::vector<std::string> extraExtensions;  // media extensions without a built-in content type
  uint64_t headerCount = 0, footerCount = 0;
  uint64_t pictureCount = 0;
  // Set once an even-page header or footer is referenced; BuildParts then adds the matching switch
  // to the settings part.
  bool evenPages = false;
  bool failed = false;

  // Element flags.
  bool paragraphOpen = false, pPrOpen = false, runOpen = false, rPrOpen = false;
  // While contentWritten is true the open run carries the current properties and takes further
  // content as it is. paragraphInCell tells whether a paragraph has been opened since the cell
  // began.
  bool contentWritten = false, paragraphInCell = false;
  // Lists.
  bool inList = false;
  int32_t listLevel = 0;
  int32_t numberingId = 0;
  // Set when a list paragraph begins and cleared by WriteParagraphProperties, so that the w:numPr
  // goes into that one paragraph.
  bool numberingPending = false;
  LDocxListTable listTable;
  // Run properties.
  std::string asciiFont, highAnsiFont;
  bool asciiSet = false, highAnsiSet = false;
  float fontSize = 0;
  bool sizeSet = false;
  bool bold = false, italic = false, underline = false;
  int32_t verticalAlign = 0;
  bool verticalAlignSet = false;
  LOptionalColour runColour, runShading;
  int32_t characterSpacing = 0;
  bool spacingSet = false;
  // Paragraph properties.
  int32_t alignment = 0;
  bool alignmentSet = false;
  int32_t firstLineIndent = 0;
  bool indentSet = false;
  int32_t dropCapLines = 0;
  bool dropCapSet = false;
  LOptionalColour paragraphShading;
  std::vector<int32_t> tabStops;
  bool tabStopsPending = false;
  // Tables.
  uint64_t relationshipCounter = 6;
  // 0 outside a table; row and cell items are then dropped.
  int32_t columnCount = 0;
  bool firstCell = true, inCell = false, inTable = false;
  // Captures.
  bool headerCapture = false, footerCapture = false;
  int32_t headerType = 2, footerType = 2;
  std::vector<CapturedText> headers, footers;  // in capture order
  DocxPageMargins margins;

  // Needs margins to be filled in first. Large margins can make this zero or negative, as the
  // settings allow up to 22 inches on a page 8.5 inches wide.
  int32_t TextWidth() const { return kPageWidth - margins.left - margins.right; }
  int32_t TextHeight() const { return kPageHeight - margins.top - margins.bottom; }

  void Write(std::string_view text) { body.append(text); }

  // ---- Elements
  void WriteRunProperties() {
    if (asciiSet || highAnsiSet) {
      Write("<w:rFonts ");
      if (asciiSet) Write("w:ascii=\"" + EscapedXml(asciiFont) + "\" ");
      if (highAnsiSet) Write("w:hAnsi=\"" + EscapedXml(highAnsiFont) + "\" ");
      Write("/>");
    }
    if (bold) Write("<w:b/>");
    if (italic) Write("<w:i/>");
    if (runColour.IsSet()) Write("<w:color w:val=\"" + runColour.Hex() + "\"/>");
    if (spacingSet) Write(Format("<w:spacing w:val=\"%lld\"/>", characterSpacing));
    // w:sz counts half points, so a size of 10.5 is written as 21.
    if (sizeSet) Write(Format("<w:sz w:val=\"%lld\"/>", std::llround(fontSize * 2)));
    if (underline) Write("<w:u w:val=\"single\"/>");
    if (runShading.IsSet())
      Write("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + runShading.Hex() + "\"/>");
    if (verticalAlignSet) {
      Write(verticalAlign == 1   ? "<w:vertAlign w:val=\"superscript\"/>"
            : verticalAlign == 2 ? "<w:vertAlign w:val=\"subscript\"/>"
                                 : "<w:vertAlign w:val=\"baseline\"/>");
    }
  }

  // In the order the schema gives the elements.
  void WriteParagraphProperties() {
    if (dropCapSet) {
      Write(Format("<w:framePr w:hAnchor=\"text\" w:wrap=\"around\" w:lines=\"%lld\" "
                   "w:dropCap=\"drop\"/>",
                   dropCapLines));
    }
    if (numberingPending) {
      Write(Format("\n<w:numPr><w:ilvl w:val=\"%lld\" />", listLevel));
      Write(Format("<w:numId w:val=\"%lld\" /></w:numPr>", numberingId));
    }
    if (paragraphShading.IsSet())
      Write("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + paragraphShading.Hex() + "\"/>");
    if (tabStopsPending) {
      Write("<w:tabs>");
      for (int32_t position : tabStops)
        Write(Format("<w:tab w:val=\"left\" w:pos=\"%lld\"/>", position));
      Write("</w:tabs>");
    }
    if (numberingPending) Write("<w:spacing w:after=\"0\" />");
    if (indentSet) Write(Format("<w:ind w:firstLine=\"%lld\"/>", firstLineIndent));
    if (alignmentSet) {
      // The order has to match that of the four alignment kinds, because BuildParts stores the
      // distance from kRichAlignLeft. The mask keeps the index within the array.
      static const char* const kJustify[] = {"left", "right", "center", "both"};
      Write(std::string("<w:jc w:val=\"") + kJustify[alignment & 3] + "\"/>");
    }
    numberingPending = false;
  }

  void ToggleParagraph() {
    paragraphOpen = !paragraphOpen;
    if (paragraphOpen) paragraphInCell = true;
    Write(paragraphOpen ? "<w:p>" : "</w:p>");
  }
  // Properties are written on closing, not on opening, so items that arrive while the element is
  // open still count. Two calls in a row write a complete element from the current state.
  void TogglePPr() {
    pPrOpen = !pPrOpen;
    if (pPrOpen) {
      Write("<w:pPr>");
      return;
    }
    WriteParagraphProperties();
    Write("</w:pPr>");
    // Indent, drop cap and tab stops hold for one paragraph only; alignment and paragraph shading
    // stay until an item changes them.
    indentSet = dropCapSet = false;
    tabStops.clear();
    tabStopsPending = false;
  }
  void ToggleRun() {
    runOpen = !runOpen;
    Write(runOpen ? "<w:r>" : "</w:r>");
  }
  void ToggleRPr() {
    rPrOpen = !rPrOpen;
    if (rPrOpen) {
      Write("<w:rPr>");
      return;
    }
    WriteRunProperties();
    Write("</w:rPr>");
    // Spacing and vertical alignment end with the run that used them, while fonts, size, bold,
    // italic, underline and colours carry over to later runs.
    spacingSet = verticalAlignSet = false;
  }
  // Innermost first, since w:rPr lies inside w:r; any other order would cross the tags.
  void CloseInner() {
    if (rPrOpen) ToggleRPr();
    if (runOpen) ToggleRun();
    if (pPrOpen) TogglePPr();
  }
  void CloseParagraph() {
    CloseInner();
    if (paragraphOpen) ToggleParagraph();
  }

  // Makes sure content has a run to go into. A list paragraph arrives here with its w:pPr still
  // open, which is closed now and so takes in the numbering. In an open paragraph only a new run
  // is started; otherwise a paragraph with its properties comes first.
  void EnsureRun() {
    if (contentWritten) return;
    if (rPrOpen) ToggleRPr();
    if (pPrOpen) TogglePPr();
    if (!paragraphOpen) {
      if (runOpen) ToggleRun();
      ToggleParagraph();
      TogglePPr();
      TogglePPr();
    }
    if (!runOpen) {
      ToggleRun();
      ToggleRPr();
      ToggleRPr();
    }
    contentWritten = true;
  }

  // Brings the element structure to where the item needs it, before BuildParts applies the item
  // itself. That order matters: closing a paragraph can write its properties, and they must not
  // yet contain the new item's values.
  void BeforeItem(int32_t kind) {
    switch (kind) {
      case kRichText:
        // Captured text goes to a header or footer, not into the body.
        if (footerCapture || headerCapture) return;
        EnsureRun();
        return;
      case kRichLineBreak:
      case kRichTab:
      case kRichPicture:
      case kRichPageBreak:
      case kRichLineBreak2:
        EnsureRun();
        return;
      case kRichParagraphEnd:
        // In a list the paragraphs are separated by the next kRichListParagraph or by the list
        // end, so a paragraph end in between is ignored.
        if (inList) return;
        contentWritten = false;
        CloseInner();
        if (paragraphOpen) {
          ToggleParagraph();
        } else {
          // With no paragraph open the item stands for an empty line, written as a paragraph that
          // holds nothing but its properties.
          ToggleParagraph();
          TogglePPr();
          TogglePPr();
          ToggleParagraph();
        }
        return;
      case kRichSectionBreak:
        // WordprocessingML keeps the properties of a section that is not the last in its final
        // paragraph, so a paragraph of its own is written with the w:sectPr inside its w:pPr.
        CloseParagraph();
        ToggleParagraph();
        TogglePPr();
        WriteSectionReferences(true);
        TogglePPr();
        ToggleParagraph();
        contentWritten = false;
        return;
      case kRichTableStart:
      case kRichTableEnd:
      case kRichRowStart:
      case kRichRowEnd:
      case kRichCellStart:
      case kRichCellEnd:
        contentWritten = false;
        CloseParagraph();
        return;
      case kRichListParagraph:
        CloseParagraph();
        ToggleParagraph();
        // The w:pPr stays open on purpose: numberingPending is set only after this call, and the
        // element is written out when the first content or the end of the paragraph closes it.
        TogglePPr();
        contentWritten = false;
        return;
      case kRichListEnd:
        CloseParagraph();
        contentWritten = false;
        return;
      default:
        if ((kind >= 10 && kind <= 16) || (kind >= 32 && kind <= 36) ||
            (kind >= 50 && kind <= 52) || kind == 56) {
          // A run's properties are fixed when it opens, so a change of format ends it and the next
          // content starts another. Several changes in a row close nothing more, and their sum
          // goes into that next run.
          if (contentWritten) {
            if (rPrOpen) ToggleRPr();
            if (runOpen) ToggleRun();
            contentWritten = false;
          }
        }
        return;
    }
  }

  // ---- Items
  void WriteText(const std::string& text) {
    if (text.empty()) return;
    if (footerCapture || headerCapture) {
      auto& queue = footerCapture ? footers : headers;
      // Each captured text item becomes a header or footer part of its own. When both captures are
      // on, the footer takes the text.
      queue.push_back({++relationshipCounter, CutUtf8(text, kCapturedTextLimit),
                       footerCapture ? footerType : headerType});
      return;
    }
    if (!runOpen) {
      if (pPrOpen) TogglePPr();
      ToggleRun();
    }
    Write("<w:t xml:space=\"preserve\">");
    Write(EscapedXml(text));
    Write("</w:t>");
  }

  // Adds the picture as a part, links it through a relationship and writes the inline drawing.
  // False makes BuildParts give up, so no package is written.
  bool WritePicture(const LRichTextPicture& picture) {
    // A picture without bytes would leave a broken image in the document.
    if (picture.data.empty()) return false;
    const uint64_t n = ++pictureCount;
    const std::string extension = MediaExtension(picture.format);
    static const char* const kKnown[] = {"jpeg", "png", "bmp", "wmf"};
    if (std::none_of(std::begin(kKnown), std::end(kKnown),
                     [&](const char* k) { return extension == k; }) &&
        std::find(extraExtensions.begin(), extraExtensions.end(), extension) ==
            extraExtensions.end()) {
      // The four known extensions need no entry here, and the search keeps another from being
      // listed twice, as a package may declare an extension only once.
      extraExtensions.push_back(extension);
    }
    const std::string fileName = "image" + std::to_string(n) + "." + extension;
    LDocxPart part;
    part.name = "word/media/" + fileName;
    // A pointer into the document's picture, not a copy: it must stay valid until the archive has
    // been closed.
    part.bytes = picture.data.data();
    part.size = picture.data.size();
    part.compressed = false;  // encoded pictures do not shrink further
    parts.push_back(std::move(part));

    // Headers, footers and pictures draw on one counter, which keeps their ids distinct. It starts
    // at 6, so the first id given out is rId7.
    const uint64_t r = ++relationshipCounter;
    documentRels += "<Relationship Id=\"rId" + std::to_string(r) + "\" Type=\"" +
                    kDocxRelationshipTypes + "image\" Target=\"media/" + fileName + "\"/>";

    // Fitted into the text area, keeping the proportions.
    auto emu = [](double inches) {
      const double value = inches * kEmuPerInch;
      // A size that is not finite becomes 1, and the rest is held between 1 and 2147483647, so the
      // ratio w / h below does not divide by zero.
      return std::isfinite(value) ? std::clamp(std::trunc(value), 1.0, 2147483647.0) : 1.0;
    };
    const double w = emu(picture.widthInches), h = emu(picture.heightInches);
    const double maxW = std::trunc(TextWidth() / 1440.0 * kEmuPerInch);
    const double maxH = std::trunc(TextHeight() / 1440.0 * kEmuPerInch);
    double cx = w, cy = h;
    // Width first, then height, both from the original ratio. With 1 inch margins the area is 6.5
    // by 9 inches: a picture of 13 by 26 becomes 6.5 by 13, is still too high and ends at 4.5 by
    // 9. Smaller pictures are not enlarged.
    if (cx > maxW) {
      cx = maxW;
      cy = std::trunc(maxW / (w / h));
    }
    if (cy > maxH && maxH > 0) {
      cx = std::trunc(maxH * (w / h));
      cy = maxH;
    }
    // Very flat or narrow pictures can truncate to 0 on one side, and a text area without width
    // gives a negative size; each side is at least 1.
    const long long ecx = std::max(1LL, (long long)cx), ecy = std::max(1LL, (long long)cy);
    char extent[96];
    std::snprintf(extent, sizeof extent, "cx=\"%lld\" cy=\"%lld\"/>", ecx, ecy);
    const std::string id = std::to_string(n);
    Write("<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent ");
    Write(extent);
    Write("<wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>");
    Write("<wp:docPr id=\"" + id + "\" name=\"Picture " + id + "\" descr=\"" + fileName + "\"/>");
    Write("<wp:cNvGraphicFramePr/><a:graphic xmlns:a=\"");
    Write(kDocxDrawingNamespace);
    Write("\"><a:graphicData uri=\"");
    Write(kDocxPictureNamespace);
    Write("\"><pic:pic xmlns:pic=\"");
    Write(kDocxPictureNamespace);
    Write("\"><pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"" + fileName + "\"/>");
    Write("<pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rId" + std::to_string(r) +
          "\" cstate=\"print\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>");
    Write("<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext ");
    Write(extent);
    Write("</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>");
    Write("</a:graphicData></a:graphic></wp:inline></w:drawing>");
    return true;
  }

  // The text width divided by the columns, rounded up: 9360 twips in 7 columns give 9359 / 7 + 1 =
  // 1338. The columns together may therefore exceed the text width by a few twips.
  int32_t GridColumnWidth() const { return (TextWidth() - 1) / std::max(1, columnCount) + 1; }

  void WriteEmptyCellParagraphIfNeeded() {
    // A w:tc must contain a paragraph, and Word refuses a file where one is missing, so a cell
    // without content gets an empty one.
    if (!paragraphInCell) {
      Write("<w:p></w:p>");
      paragraphInCell = true;
    }
  }

  void StartTable(const LRichTextItem* item) {
    inTable = true;
    // The grid comes before the rows in the file, so the column count is found by looking ahead to
    // the table end. The row with the most cells decides: rows of 2, 4 and 3 cells give 4 columns.
    int32_t cells = 0, most = 0;
    for (const LRichTextItem* i = item; i; i = i->next) {
      if (i->kind == kRichCellStart) ++cells;
      if (i->kind == kRichRowEnd) {
        most = std::max(most, cells);
        cells = 0;
      }
      if (i->kind == kRichTableEnd) break;
    }
    if (most == 0) {
      columnCount = 1;
      return;
    }
    columnCount = most;
    const std::string border = " w:val=\"single\" w:sz=\"1\" w:space=\"0\" w:color=\"auto\"/>";
    Write(Format("<w:tbl><w:tblPr><w:tblW w:w=\"%lld\" w:type=\"dxa\"/><w:tblBorders>",
                 TextWidth()));
    Write("<w:top" + border + "<w:left" + border + "<w:bottom" + border + "<w:right" + border);
    Write("</w:tblBorders></w:tblPr><w:tblGrid>");
    for (int32_t i = 0; i < columnCount; ++i)
      Write(Format("<w:gridCol w:w=\"%lld\"/>", GridColumnWidth()));
    Write("</w:tblGrid>");
  }

  void StartCell(const LRichTextItem* item) {
    if (inCell || columnCount == 0) return;
    const std::string border = " w:val=\"single\" w:sz=\"1\" w:space=\"0\" w:color=\"000000\"/>";
    Write(Format("<w:tc><w:tcPr><w:tcW w:w=\"%lld\" w:type=\"dxa\"/><w:tcBorders>",
                 GridColumnWidth()));
    Write("<w:top" + border);
    if (firstCell) Write("<w:left" + border);
    Write("<w:bottom" + border + "<w:right" + border + "</w:tcBorders>");
    std::string fill = "auto";
    // Cell properties precede the content, so the shading is looked up ahead: the first paragraph
    // shading before the cell end colours the whole cell, and without one the fill is "auto".
    for (const LRichTextItem* i = item->next; i && i->kind != kRichCellEnd; i = i->next) {
      if (i->kind == kRichParagraphShadingSet) {
        const auto* text = dynamic_cast<const LRichTextString*>(i->payload.get());
        LOptionalColour colour;
        ParseHexColour(text ? text->text : "", colour);
        fill = colour.Hex();
        break;
      }
    }
    Write("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + fill + "\"/></w:tcPr>");
    // Paragraphs opened before this cell must not count as its content.
    paragraphInCell = false;
    inCell = true;
    firstCell = false;
  }

  void HandleTableItem(const LRichTextItem* item) {
    switch (item->kind) {
      case kRichTableStart: StartTable(item); break;
      case kRichRowStart:
        if (columnCount == 0) break;
        Write("<w:tr>");
        firstCell = true;
        inCell = false;
        break;
      case kRichCellStart: StartCell(item); break;
      case kRichCellEnd:
        if (!inCell) break;
        WriteEmptyCellParagraphIfNeeded();
        Write("</w:tc>");
        firstCell = true;
        inCell = false;
        break;
      case kRichRowEnd:
        if (columnCount == 0) break;
        // A cell its producer left open is closed here, or at the table end together with its row.
        if (inCell) {
          WriteEmptyCellParagraphIfNeeded();
          Write("</w:tc>");
          inCell = false;
        }
        Write("</w:tr>");
        break;
      case kRichTableEnd:
        if (columnCount == 0) {
          inTable = false;
          break;
        }
        if (inCell) {
          WriteEmptyCellParagraphIfNeeded();
          Write("</w:tc></w:tr>");
          inCell = false;
        }
        Write("</w:tbl>");
        inTable = false;
        // Row and cell items that follow outside a table are ignored from here on.
        columnCount = 0;
        break;
    }
  }

  // ---- Headers and footers
  void WriteSectionPart(const CapturedText& node, bool footer) {
    const uint64_t n = footer ? ++footerCount : ++headerCount;
    const char* kind = footer ? "footer" : "header";
    const std::string name = std::string(kind) + std::to_string(n) + ".xml";
    const char* style = footer ? "Footer" : "Header";
    const char* root = footer ? "w:ftr" : "w:hdr";
    std::string text = std::string(kDocxXmlDeclaration) + "<" + root + " " +
                       kDocxSectionNamespaces + ">";
    text += "<w:p w:rsidRDefault=\"00966B7C\" w:rsidR=\"00966B7C\"><w:pPr><w:pStyle w:val=\"";
    text += std::string(style) + "\"/></w:pPr><w:r><w:t xml:space=\"preserve\">" +
            EscapedXml(node.text) + "</w:t></w:r></w:p>";
    text += "<w:p w:rsidRDefault=\"00966B7C\" w:rsidR=\"00966B7C\"><w:pPr><w:pStyle w:val=\"";
    text += std::string(style) + "\"/></w:pPr></w:p></" + root + ">";
    LDocxPart part;
    part.name = "word/" + name;
    part.text = std::move(text);
    parts.push_back(std::move(part));
    documentRels += "<Relationship Target=\"" + name + "\" Type=\"" + kDocxRelationshipTypes +
                    kind + "\" Id=\"rId" + std::to_string(node.relationshipId) + "\"/>";
    contentTypes += std::string("<Override ContentType=\"application/"
                                "vnd.openxmlformats-officedocument.wordprocessingml.") +
                    kind + "+xml\" PartName=\"/word/" + name + "\"/> ";
  }

  // References to the captured parts, most recent capture first; headers before footers as
  // the schema orders them.
  bool WriteReferences(std::vector<CapturedText>& queue, bool footer) {
    bool titlePage = false;
    std::vector<int32_t> typesSeen;
    // Going backwards lets the latest capture of a type win. With two captures for every page,
    // both become parts but only the second is referenced.
    for (auto node = queue.rbegin(); node != queue.rend(); ++node) {
      WriteSectionPart(*node, footer);
      // One reference of each type per section: a later one would make the package invalid.
      if (std::find(typesSeen.begin(), typesSeen.end(), node->type == 0 || node->type == 1
                                                            ? node->type
                                                            : 2) != typesSeen.end()) {
        continue;
      }
      const int32_t type = node->type == 0 || node->type == 1 ? node->type : 2;
      typesSeen.push_back(type);
      const char* word = type == 0 ? "first" : type == 1 ? "even" : "default";
      // First-page parts take effect only with w:titlePg in the same section, which the caller
      // writes after the page size.
      if (type == 0) titlePage = true;
      if (type == 1) evenPages = true;
      Write(std::string(footer ? "<w:footerReference" : "<w:headerReference") + " r:id=\"rId" +
            std::to_string(node->relationshipId) + "\" w:type=\"" + word + "\"/> ");
    }
    // The next section refers only to what is captured after this point.
    queue.clear();
    return titlePage;
  }

  // Consumes the captures gathered since the last section. ownSectPr is false when the caller has
  // already opened w:sectPr and will close it.
  void WriteSectionReferences(bool ownSectPr) {
    if (ownSectPr) Write("<w:sectPr>");
    bool titlePage = WriteReferences(headers, false);
    // The |= runs the call in any case; with || a first-page header would leave the footers
    // unwritten.
    titlePage |= WriteReferences(footers, true);
    WritePageSize();
    if (titlePage) Write("<w:titlePg/>");
    if (ownSectPr) Write("</w:sectPr>");
  }

  void WritePageSize() {
    Write(Format("<w:pgSz w:w=\"%lld\"", kPageWidth));
    Write(Format(" w:h=\"%lld\"/>", kPageHeight));
    char text[160];
    std::snprintf(text, sizeof text,
                  "<w:pgMar w:bottom=\"%d\" w:left=\"%d\" w:right=\"%d\" w:top=\"%d\"/>",
                  int(margins.bottom), int(margins.left), int(margins.right), int(margins.top));
    Write(text);
  }
};

// ---- Numbering definitions (a pass over the whole document before the body)

namespace {

// Gives each list paragraph a definition and an instance of its own, with the start value worked
// out here, so the numbers do not depend on Word's counting. The k-th list paragraph uses w:numId
// k, which matches numberingId in the body as both count the same items. Without list paragraphs
// the result is empty.
std::string BuildNumbering(const LRichTextDocument& document) {
  size_t count = 0;
  for (const LRichTextItem* i = document.first; i; i = i->next)
    if (i->kind == kRichListParagraph) ++count;
  if (count == 0) return {};
  // Level items come before their paragraph: they fill slots[slot], and the paragraph item then
  // writes that slot and moves on.
  std::vector<ListSlot> slots(count);
  LDocxListTable table;
  bool inList = false, explicitStart = false;
  int32_t previousLevel = -1;
  size_t slot = 0;
  uint64_t abstractId = 0;
  int instance = 0;
  std::string bulletFont, instances, out;
  for (const LRichTextItem* i = document.first; i && slot < count; i = i->next) {
    switch (i->kind) {
      case kRichListParagraph: {
        if (!inList) {
          inList = true;
          previousLevel = -1;
        }
        ListSlot& s = slots[slot];
        // Without a start from a definition, a shallower level continues its nearest earlier
        // paragraph, the same level continues the previous one, and a new list begins at 1.
        // Decimal paragraphs at levels 0, 0, 1, 0, with levels defined to start at 1, get 1, 2, 1,
        // 3.
        if (s.format != kListFormatBullet && !explicitStart) {
          s.start = 1;
          if (s.level < previousLevel) {
            for (size_t j = slot; j-- > 0;) {
              if (slots[j].level == s.level) {
                s.start = slots[j].start + 1;
                break;
              }
            }
          } else if (s.level == previousLevel && slot > 0) {
            s.start = slots[slot - 1].start + 1;
          }
        }
        out += "\n<w:abstractNum w:abstractNumId=\"" + std::to_string(abstractId) + "\">\n";
        out += "<w:multiLevelType w:val=\"hybridMultilevel\"/>\n";
        ++instance;
        instances += "<w:num w:numId=\"" + std::to_string(instance) + "\">\n";
        // slot and abstractId advance together, so this names the definition just written.
        // Instance numbers run one ahead, from 1, as w:numId 0 means no numbering.
        instances += "<w:abstractNumId w:val=\"" + std::to_string(slot) + "\" /> \n</w:num> \n";
        out += "<w:lvl w:ilvl=\"" + std::to_string(s.level) + "\"> \n";
        AppendLevelBody(out, s, bulletFont);
        out += "</w:lvl> \n</w:abstractNum>\n";
        previousLevel = s.level;
        ++slot;
        // The next paragraph starts from level 0 unless a level item says otherwise. After the
        // last one there is no slot left to prepare.
        if (slot < count) slots[slot] = {1, table.GetFormat(0), 0};
        ++abstractId;
        explicitStart = false;
        break;
      }
      case kRichListLevel: {
        const auto* value = dynamic_cast<const LRichTextValue*>(i->payload.get());
        // WordprocessingML knows nine levels, 0 to 8. A missing value counts as level 0.
        const int32_t level = value ? std::clamp(value->value, 0, 8) : 0;
        slots[slot].level = level;
        // Going deeper starts that level afresh from its definition; explicitStart keeps the
        // paragraph item from replacing the value.
        if (level > previousLevel) {
          slots[slot].start = table.GetStart(level);
          explicitStart = true;
        }
        slots[slot].format = table.GetFormat(level);
        break;
      }
      case kRichListEnd:
        table.Clear();
        bulletFont.clear();
        inList = false;
        break;
      case kRichBulletFont:
        if (const auto* fonts = dynamic_cast<const LRichTextFontPair*>(i->payload.get()))
          bulletFont = CutUtf8(fonts->ascii, 259);
        break;
      case kRichListLevelDefinition:
        if (const auto* definition = dynamic_cast<const LRichTextListLevel*>(i->payload.get()))
          table.Add(*definition);
        break;
    }
  }
  // The instances are collected apart because the schema wants every w:abstractNum before the
  // first w:num.
  return out + instances;
}

}  // namespace

// ---- The package

LDocxWriter::LDocxWriter() : state_(std::make_unique<State>(parts_)) {}
// Defined here, where State is a complete type, as the unique_ptr needs that to delete it.
LDocxWriter::~LDocxWriter() = default;

// Fills parts_ for one document. After false, on cancellation or a picture without bytes, the
// parts are incomplete and must not be written out.
bool LDocxWriter::BuildParts(const LRichTextDocument& document, LProgressHandler* progress) {
  parts_.clear();
  // A fresh state for each document, so that counters, formats and captures of an earlier one do
  // not carry over.
  state_ = std::make_unique<State>(parts_);
  State& s = *state_;
  s.contentTypes = DocxContentTypesOpen();
  s.settings = DocxSettingsOpen();
  s.documentRels = DocxDocumentRelationshipsOpen();
  s.margins = GetDocxPageMargins(document);

  // The fixed parts first, in package order; the open ones are filled in at the end.
  auto add = [this](const char* name, std::string text) {
    LDocxPart part;
    part.name = name;
    part.text = kDocxXmlDeclaration + std::move(text);
    parts_.push_back(std::move(part));
  };
  add("[Content_Types].xml", "");
  add("word/numbering.xml", DocxNumberingStart() + BuildNumbering(document) + "</w:numbering>");
  add("word/fontTable.xml", DocxFontTable());
  add("word/settings.xml", "");
  add("word/styles.xml", DocxStyles());
  add("word/webSettings.xml", DocxWebSettings());
  add("_rels/.rels", DocxPackageRelationships());
  add("docProps/core.xml", DocxCoreProperties());
  add("docProps/app.xml", DocxAppProperties());
  add("word/theme/theme1.xml", DocxTheme());
  add("word/_rels/document.xml.rels", "");
  add("word/document.xml", "");
  // Positions of the add calls above, to be changed along with their order. Indexes stay valid
  // when pictures and headers make parts_ grow, where references could not.
  const size_t contentTypesIndex = 0, settingsIndex = 3, relsIndex = 10, documentIndex = 11;

  s.Write(std::string("<w:document ") + kDocxBodyNamespaces + "><w:body>");
  for (const LRichTextItem* item = document.first; item; item = item->next) {
    if (progress && progress->IsCancelled()) return false;
    s.BeforeItem(item->kind);
    const LRichTextPayload* payload = item->payload.get();
    const auto* value = dynamic_cast<const LRichTextValue*>(payload);
    const auto* text = dynamic_cast<const LRichTextString*>(payload);
    const int32_t number = value ? value->value : 0;
    switch (item->kind) {
      case kRichText:
        if (text) s.WriteText(text->text);
        break;
      case kRichLineBreak:
      case kRichLineBreak2: s.Write("<w:br/>"); break;
      case kRichTab: s.Write("<w:tab/>"); break;
      case kRichPageBreak: s.Write("<w:br w:type=\"page\"/>"); break;
      case kRichBoldOn: s.bold = true; break;
      case kRichBoldOff: s.bold = false; break;
      case kRichItalicOn: s.italic = true; break;
      case kRichItalicOff: s.italic = false; break;
      case kRichUnderlineOn: s.underline = true; break;
      case kRichUnderlineOff: s.underline = false; break;
      case kRichVerticalAlign:
        s.verticalAlign = number;
        s.verticalAlignSet = true;
        break;
      case kRichAlignUnset: s.alignmentSet = false; break;
      case kRichShadingSet:
      case kRichShadingSet2: ParseHexColour(text ? text->text : "", s.runShading); break;
      case kRichShadingUnset: s.runShading.Unset(); break;
      case kRichColourSet: ParseHexColour(text ? text->text : "", s.runColour); break;
      case kRichColourUnset: s.runColour.Unset(); break;
      case kRichParagraphShadingSet:
        ParseHexColour(text ? text->text : "", s.paragraphShading);
        break;
      case kRichParagraphShadingUnset: s.paragraphShading.Unset(); break;
      case kRichFontSet:
        if (const auto* fonts = dynamic_cast<const LRichTextFontPair*>(payload)) {
          s.asciiFont = CutUtf8(fonts->ascii, 259);
          s.highAnsiFont = CutUtf8(fonts->highAnsi, 259);
          s.asciiSet = s.highAnsiSet = true;
        }
        break;
      case kRichFontUnset: s.asciiSet = s.highAnsiSet = false; break;
      case kRichFontSizeSet:
        // The text holds half points: "24" gives 12 points, which WriteRunProperties doubles back
        // to 24. Text that is not a number gives 0.
        s.fontSize = float(std::clamp(std::atol(text ? text->text.c_str() : "0"), 0L, 3276L)) * 0.5f;
        s.sizeSet = true;
        break;
      case kRichFontSizeUnset: s.sizeSet = false; break;
      case kRichCharacterSpacing:
        s.characterSpacing = number;
        s.spacingSet = true;
        break;
      case kRichDropCap:
        s.dropCapLines = number;
        s.dropCapSet = true;
        break;
      case kRichHeaderOn:
        s.headerCapture = true;
        s.headerType = number;
        break;
      case kRichHeaderOff: s.headerCapture = false; break;
      case kRichFooterOn:
        s.footerCapture = true;
        s.footerType = number;
        break;
      case kRichFooterOff: s.footerCapture = false; break;
      case kRichPicture:
        if (const auto* picture = dynamic_cast<const LRichTextPicture*>(payload)) {
          if (!s.WritePicture(*picture)) return false;
        }
        break;
      case kRichTableStart:
      case kRichTableEnd:
      case kRichRowStart:
      case kRichRowEnd:
      case kRichCellStart:
      case kRichCellEnd: s.HandleTableItem(item); break;
      case kRichListParagraph:
        s.inList = true;
        ++s.numberingId;
        s.numberingPending = true;
        break;
      case kRichListLevel: s.listLevel = std::clamp(number, 0, 8); break;
      case kRichListEnd:
        s.inList = false;
        s.listTable.Clear();
        break;
      case kRichListLevelDefinition:
        if (const auto* definition = dynamic_cast<const LRichTextListLevel*>(payload))
          s.listTable.Add(*definition);
        break;
      case kRichAlignLeft:
      case kRichAlignRight:
      case kRichAlignCentre:
      case kRichAlignJustified:
        // Relies on the four alignment kinds being consecutive, in the order of kJustify.
        s.alignment = item->kind - kRichAlignLeft;
        s.alignmentSet = true;
        break;
      case kRichFirstLineIndent:
        s.firstLineIndent = number;
        s.indentSet = true;
        break;
      case kRichTabStops:
        if (const auto* tabs = dynamic_cast<const LRichTextTabStops*>(payload)) {
          s.tabStops = tabs->positions;
          s.tabStopsPending = true;
        }
        break;
      default: break;
    }
  }
  if (progress && progress->IsCancelled()) return false;
  s.CloseInner();
  if (s.paragraphOpen) s.ToggleParagraph();
  // A table left open by its producer is closed, so that the document stays well formed.
  if (s.inTable && s.columnCount > 0) {
    // A stand-alone end item takes the same path as a real one, so an open cell and its row are
    // closed as well.
    LRichTextItem end;
    end.kind = kRichTableEnd;
    s.HandleTableItem(&end);
  }
  s.Write("<w:sectPr>");
  // The last section's properties stand directly at the end of the body, not in a paragraph, and
  // pick up the captures still waiting.
  s.WriteSectionReferences(false);
  s.Write("</w:sectPr></w:body></w:document>");

  for (const std::string& extension : s.extraExtensions) {
    s.contentTypes += "<Default ContentType=\"image/" + extension + "\" Extension=\"" +
                      extension + "\"/>";
  }
  // Only now are all media types, headers, footers and relationships known, so the parts left open
  // are completed here.
  parts_[contentTypesIndex].text += s.contentTypes + " </Types>";
  parts_[settingsIndex].text += s.settings;
  // Without this setting Word shows the default header and footer on even pages too.
  if (s.evenPages) parts_[settingsIndex].text += "<w:evenAndOddHeaders />";
  parts_[settingsIndex].text += " </w:settings>";
  parts_[relsIndex].text += s.documentRels + " </Relationships>";
  parts_[documentIndex].text += s.body;
  return true;
}

// False covers an empty path, a cancelled run and a failed write alike; a caller who needs to tell
// them apart has to ask the progress handler.
bool LDocxWriter::WritePackage(const char* outputPath, const LRichTextDocument& document,
                               LProgressHandler* progress) {
  if (!outputPath || !outputPath[0]) return false;
  if (!BuildParts(document, progress)) return false;
  return WriteZipArchiveIntoPlace(parts_, outputPath, progress) == 0;
}

bool WriteDocxDocument(const char* outputPath, const LRichTextDocument& document,
                       LProgressHandler* progress) {
  // The writer and its parts last for this one call, while document is used until the archive is
  // complete.
  LDocxWriter writer;
  return writer.WritePackage(outputPath, document, progress);
}
