// A font program from memory, embedded in a small PDF as a font of the kind the first byte picks
// (TrueType, Type 1, CFF in OpenType, CID TrueType, CID CFF). Text before a line "%%" is added
// to the font dictionary, so that widths, "W" arrays and encodings are fuzzed with it. Every
// code's width, Unicode text, face and outline is asked for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "pdf/content/LPDFPath.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/fonts/LPDFFont.h"

namespace {

// Pieces of PDF text pasted into the objects built below: font goes into object 4, descendant into
// object 6, fileKey names the descriptor's entry for the program, and fileEntries joins the
// dictionary of stream 7.
struct Kind {
  const char* font;
  const char* descendant;  // null for simple fonts
  const char* fileKey;
  const char* fileEntries;
};

// The first input byte modulo the number of rows picks the row, so adding or reordering rows
// changes what saved inputs mean.
const Kind kKinds[] = {
    {"/Subtype /TrueType /BaseFont /F /FirstChar 0 /LastChar 3 /Widths [500 600 700 800]", nullptr,
     "FontFile2", ""},
    {"/Subtype /Type1 /BaseFont /F /Encoding << /Differences [1 /A /B /g] >>", nullptr, "FontFile",
     ""},
    {"/Subtype /Type1 /BaseFont /F /Encoding /WinAnsiEncoding", nullptr, "FontFile3",
     "/Subtype /OpenType"},
    {"/Subtype /Type0 /BaseFont /F /Encoding /Identity-H /DescendantFonts [6 0 R]",
     "/Subtype /CIDFontType2 /BaseFont /F /W [1 [500 600] 10 300 700] /CIDToGIDMap /Identity",
     "FontFile2", ""},
    {"/Subtype /Type0 /BaseFont /F /Encoding /Identity-H /DescendantFonts [6 0 R]",
     "/Subtype /CIDFontType0 /BaseFont /F /DW 700", "FontFile3", "/Subtype /CIDFontType0C"},
};

// The offset is taken before the body is appended, so it points at the object's number. Table
// entries carry no number of their own, so calls must run upwards from 1 without gaps. Object 1
// follows the nine bytes of the header line and gets 0000000009.
void AddObject(std::string& out, std::string& xref, int number, const std::string& body) {
  char entry[32];
  snprintf(entry, sizeof entry, "%010zu 00000 n \n", out.size());
  xref += entry;
  out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string entries;
  const size_t split = input.find("\n%%\n");
  // The separator is four bytes long: with "/DW 500" before it, entries takes 7 bytes and 11 are
  // erased. A separator at 4096 or later is left as part of the font program.
  if (split != std::string::npos && split < 4096) {
    entries = input.substr(0, split);
    input.erase(0, split + 4);
  }
  std::string pdf = "%PDF-1.7\n", xref;
  AddObject(pdf, xref, 1, "<< /Type /Catalog /Pages 2 0 R >>");
  AddObject(pdf, xref, 2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  AddObject(pdf, xref, 3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  const std::string descriptor = "5 0 R";
  AddObject(pdf, xref, 4,
            std::string("<< /Type /Font ") + kind.font +
                (kind.descendant ? "" : " /FontDescriptor " + descriptor) + " " + entries + " >>");
  AddObject(pdf, xref, 5,
            std::string("<< /Type /FontDescriptor /FontName /F /") + kind.fileKey + " 7 0 R >>");
  // Written for simple fonts too, although their object 4 does not refer to it, so that the stream
  // stays number 7 and the table keeps eight entries.
  AddObject(pdf, xref, 6,
            std::string("<< /Type /Font ") + (kind.descendant ? kind.descendant : "") +
                " /FontDescriptor 5 0 R " + entries + " >>");
  AddObject(pdf, xref, 7,
            std::string("<< ") + kind.fileEntries + " /Length " + std::to_string(input.size()) +
                " >>\nstream\n" + input + "\nendstream");
  // Taken before the table is appended, since startxref must give the offset of the word xref.
  const size_t xrefAt = pdf.size();
  pdf += "xref\n0 8\n0000000000 65535 f \n" + xref + "trailer\n<< /Size 8 /Root 1 0 R >>\n";
  pdf += "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";

  LPDFDocument document;
  if (document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr) != 0) return 0;
  LPDFReference ref(document.GetFile(), 4, 0);
  LPDFFont* font = document.GetFontList()->FindOrLoadFont("F1", &ref);
  if (!font) return 0;
  bool bold, italic;
  font->ResolveFaceName(true, nullptr);
  font->GetFaceName(&bold, &italic);
  // Composite fonts are asked beyond 255, so codes that need two bytes are covered as well.
  const uint32_t last = font->GetTypeCode() == kPDFFontType0 ? 320 : 255;
  for (uint32_t code = 0; code <= last; ++code) {
    font->GetWidth(code);
    char text[260];
    font->GetUnicodeText(code, text);
    LPDFPath path;
    font->LoadGlyphPath(code, &path);
  }
  const uint8_t codes[] = {0x00, 0x41, 0xFF, 0x12};
  uint32_t code;
  font->NextCode(codes, sizeof codes, &code);
  return 0;
}
