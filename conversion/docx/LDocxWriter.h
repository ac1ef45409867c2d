// Writes an LRichTextDocument as a DOCX package (WordprocessingML, ECMA-376 transitional). The
// parts are built in memory and packed in process into a ZIP archive written to a temporary
// file beside the output, which is renamed onto the output only when the archive is complete:
// a failed or cancelled write leaves no output and an existing output as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/docx/LRichTextDocument.h"

class LProgressHandler;

// True when the package was written to outputPath (replacing a file there). progress may be
// null; it is asked for cancellation before every item and while the archive is written.
bool WriteDocxDocument(const char* outputPath, const LRichTextDocument& document,
                       LProgressHandler* progress);

// The document's margins, or the "SaveDocumentSettingsText" margins when those are set to
// override it; unset margins are one inch.
DocxPageMargins GetDocxPageMargins(const LRichTextDocument& document);

// Text as XML character data or attribute value: markup characters as entities, control
// characters XML cannot hold as blanks (vertical tab and form feed as line feeds), bytes that
// are not UTF-8 as U+FFFD.
void EscapeXmlText(std::string& text);
std::string EscapedXml(std::string_view text);

// A colour of an item: channels as 8-bit value x 256; bit 0 of flags set, bit 1 changed.
struct LOptionalColour {
  uint16_t red = 0, green = 0, blue = 0, alpha = 0;
  uint8_t flags = 0;

  bool IsSet() const { return flags & 1; }
  void Unset() { flags = 0; }
  void Assign(uint16_t r, uint16_t g, uint16_t b, uint16_t a);
  // Six lower-case hexadecimal digits of the high bytes.
  std::string Hex() const;
};

// Up to six hexadecimal digits ("0x" skipped), padded on the right with "0".
void ParseHexColour(std::string_view text, LOptionalColour& colour);

// One file of the package: text, or bytes owned by the document.
struct LDocxPart {
  std::string name;
  std::string text;
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  bool compressed = true;
};

class LDocxWriter {
 public:
  LDocxWriter();
  ~LDocxWriter();
  LDocxWriter(const LDocxWriter&) = delete;
  LDocxWriter& operator=(const LDocxWriter&) = delete;

  // Builds every part of the package; false when cancelled or a picture has no bytes.
  bool BuildParts(const LRichTextDocument& document, LProgressHandler* progress);
  // BuildParts, then the archive into place.
  bool WritePackage(const char* outputPath, const LRichTextDocument& document,
                    LProgressHandler* progress);

  const std::vector<LDocxPart>& GetParts() const { return parts_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<LDocxPart> parts_;
};
