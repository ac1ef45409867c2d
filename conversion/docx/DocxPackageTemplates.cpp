/*
 * Builds the fixed XML parts of a WordprocessingML (.docx) package as strings, from literals and a
 * few small tables. The functions take no input and keep no state, so they can be called in any
 * order and return the same text each time. Some return a finished root element; those whose name
 * ends in Open, and DocxNumberingStart, leave the root open for the caller to extend and close.
 * The parts depend on each other by name: content types, relationship targets, style ids, theme
 * slots and fonts must agree across functions. None of them writes the XML declaration, which is a
 * separate constant.
 */
#include "conversion/docx/DocxPackageTemplates.h"

#include <cstring>

// These are macros rather than constants because the code below pastes them between adjacent
// string literals, which only works with literals. Each value is an exact identifier: a reader
// compares namespaces character by character, so even a changed trailing slash makes the elements
// unknown to it.
#define NS_W "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
#define NS_R "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define NS_M "http://schemas.openxmlformats.org/officeDocument/2006/math"
#define NS_WP "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"
#define NS_VE "http://schemas.openxmlformats.org/markup-compatibility/2006"
#define NS_WNE "http://schemas.microsoft.com/office/word/2006/wordml"
#define NS_SL "http://schemas.openxmlformats.org/schemaLibrary/2006/main"
#define NS_O "urn:schemas-microsoft-com:office:office"
#define NS_V "urn:schemas-microsoft-com:vml"
#define NS_W10 "urn:schemas-microsoft-com:office:word"
#define NS_A "http://schemas.openxmlformats.org/drawingml/2006/main"
#define NS_PIC "http://schemas.openxmlformats.org/drawingml/2006/picture"
// Serves both as the namespace of the two relationship parts and as the stem of the
// core-properties relationship type, which belongs to the package conventions and not to the
// office document ones.
#define NS_PKG_RELS "http://schemas.openxmlformats.org/package/2006/relationships"
// Ends in a slash so that a bare type name can follow it: REL_TYPE "styles" is the full type of
// the styles relationship.
#define REL_TYPE NS_R "/"

// XML allows a declaration only at the very start of a part, so it has to be written before the
// text of any function here, and once per part.
const char kDocxXmlDeclaration[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// A bare attribute list with no space at either end and no element around it; whoever uses it
// supplies the tag name, a space and the closing bracket, as DocxNumberingStart does.
const char kDocxBodyNamespaces[] =
    "xmlns:ve=\"" NS_VE "\" xmlns:o=\"" NS_O "\" xmlns:r=\"" NS_R "\" xmlns:m=\"" NS_M
    "\" xmlns:v=\"" NS_V "\" xmlns:wp=\"" NS_WP "\" xmlns:w10=\"" NS_W10 "\" xmlns:w=\"" NS_W
    "\" xmlns:wne=\"" NS_WNE "\"";
// Binds the same nine prefixes as kDocxBodyNamespaces in exactly the reverse order. Attribute
// order means nothing in XML, so both lists give an element the same bindings; a prefix added to
// one is usually needed in the other.
const char kDocxSectionNamespaces[] =
    "xmlns:wne=\"" NS_WNE "\" xmlns:w=\"" NS_W "\" xmlns:w10=\"" NS_W10 "\" xmlns:wp=\"" NS_WP
    "\" xmlns:v=\"" NS_V "\" xmlns:m=\"" NS_M "\" xmlns:r=\"" NS_R "\" xmlns:o=\"" NS_O
    "\" xmlns:ve=\"" NS_VE "\"";
// The macros end with this source file, so the values needed as ordinary strings get a named
// constant.
const char kDocxPictureNamespace[] = NS_PIC;
const char kDocxDrawingNamespace[] = NS_A;
// Keeps the trailing slash of REL_TYPE, so a relationship name is appended to it directly.
const char kDocxRelationshipTypes[] = REL_TYPE;

// Leaves Types open: further entries may be appended, and the caller must finish with the closing
// Types tag. A picture stored under an extension other than jpeg, png, bmp or wmf, even jpg, needs
// an entry of its own, since a part without a content type makes the package invalid.
std::string DocxContentTypesOpen() {
  // A Default types parts by extension, an Override types one part by its absolute name and wins
  // over the Default. Without its Override, /word/styles.xml would count as plain application/xml
  // and not be recognised as styles. Renaming a part means changing it here and in the
  // relationship that targets it.
  return "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default ContentType=\"image/jpeg\" Extension=\"jpeg\"/>"
         "<Default ContentType=\"image/png\" Extension=\"png\"/>"
         "<Default ContentType=\"image/bmp\" Extension=\"bmp\"/>"
         "<Default ContentType=\"image/x-wmf\" Extension=\"wmf\"/>"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\" />"
         "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
         "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
         "<Override PartName=\"/word/settings.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
         "<Override PartName=\"/word/theme/theme1.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.theme+xml\"/>"
         "<Override PartName=\"/word/fontTable.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>"
         "<Override PartName=\"/word/webSettings.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.webSettings+xml\"/>"
         "<Override PartName=\"/docProps/core.xml\" "
         "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
}

// Only the start tag: the numbering definitions and the closing w:numbering tag are the caller's
// to add. The leading std::string is needed because two character arrays cannot be joined with +.
std::string DocxNumberingStart() {
  return std::string("<w:numbering ") + kDocxBodyNamespaces + ">";
}

// Returns a complete w:fonts element with one w:font per table row. Charset, pitch, usb3 and csb1
// are the same for all rows, so they sit in the literal text and not in the table.
std::string DocxFontTable() {
  struct Font {
    // The order must match the initialisers below, as all members share one type and a swap would
    // compile unnoticed. The numbers are hexadecimal text copied straight into attributes, kept as
    // strings so that leading zeros survive, as in "00000008".
    const char *name, *panose, *family, *usb0, *usb1, *usb2, *csb0;
  };
  // Covers the faces used by the other parts: Times New Roman, Arial and Tahoma are named in
  // DocxStyles, Cambria and Calibri are the Latin fonts of DocxTheme.
  static const Font kFonts[] = {
      {"Times New Roman", "02020603050405020304", "roman", "20002A87", "80000000", "00000008",
       "000001FF"},
      {"Arial", "020B0604020202020204", "swiss", "20002A87", "80000000", "00000008", "000001FF"},
      {"Tahoma", "020B0604030504040204", "swiss", "61002A87", "80000000", "00000008", "000101FF"},
      {"Arial Black", "020B0A04020102020204", "swiss", "00000287", "00000000", "00000000",
       "0000009F"},
      {"Verdana", "020B0604030504040204", "swiss", "20000287", "00000000", "00000000", "0000019F"},
      {"Cambria", "02040503050406030204", "roman", "A00002EF", "4000004B", "00000000",
       "0000009F"},
      {"Calibri", "020F0502020204030204", "swiss", "A00002EF", "4000207B", "00000000",
       "0000009F"},
  };
  std::string out = "<w:fonts xmlns:r=\"" NS_R "\" xmlns:w=\"" NS_W "\">";
  for (const Font& f : kFonts) {
    // Values go in without XML escaping, so a font name holding an ampersand, a quote or an angle
    // bracket would break the part.
    out += std::string("<w:font w:name=\"") + f.name + "\"><w:panose1 w:val=\"" + f.panose +
           "\"/><w:charset w:val=\"00\"/><w:family w:val=\"" + f.family +
           "\"/><w:pitch w:val=\"variable\"/><w:sig w:usb0=\"" + f.usb0 + "\" w:usb1=\"" + f.usb1 +
           "\" w:usb2=\"" + f.usb2 + "\" w:usb3=\"00000000\" w:csb0=\"" + f.csb0 +
           "\" w:csb1=\"00000000\"/></w:font>";
  }
  return out + "</w:fonts>";
}

// Ends after w:listSeparator with w:settings still open, so the caller has to add the closing tag.
// The schema defines the children of w:settings as a sequence: a new setting belongs at its place
// in that order, not simply at the end.
std::string DocxSettingsOpen() {
  // Each name becomes an empty element inside w:compat. An on/off element without a w:val counts
  // as on, so listing a name switches the option on and removing it restores the default. The
  // schema fixes the order here too.
  static const char* const kCompat[] = {
      "spaceForUL", "balanceSingleByteDoubleByteWidth", "doNotLeaveBackslashAlone",
      "ulTrailSpace", "doNotExpandShiftReturn", "adjustLineHeightInTable",
      "doNotUseHTMLParagraphAutoSpacing", "doNotBreakWrappedTables", "doNotSnapToGridInCell",
      "selectFldWithFirstOrLastChar", "doNotWrapTextWithPunct", "doNotUseEastAsianBreakRules",
      "useWord2002TableStyleRules", "growAutofit", "useNormalStyleForList",
      "doNotUseIndentAsNumberingTabStop", "useAltKinsokuLineBreakRules",
      "allowSpaceOfSameStyleInTable", "doNotSuppressIndentation", "doNotAutofitConstrainedTables",
      "autofitToFirstFixedWidthCell", "underlineTabInNumList", "displayHangulFixedWidth",
      "splitPgBreakAndParaMark", "doNotVertAlignCellWithSp", "doNotBreakConstrainedForcedTable",
      "doNotVertAlignInTxbx", "useAnsiKerningPairs", "cachedColBalance"};
  // Only w and m are used in the text below, but anything appended before the closing tag can rely
  // on all seven prefixes. The wp, wne and ve prefixes of the document body are not bound here.
  std::string out = "<w:settings xmlns:o=\"" NS_O "\" xmlns:r=\"" NS_R "\" xmlns:m=\"" NS_M
                    "\" xmlns:v=\"" NS_V "\" xmlns:w10=\"" NS_W10 "\" xmlns:w=\"" NS_W
                    "\" xmlns:sl=\"" NS_SL "\">";
  // Lengths are in twentieths of a point: the tab stop of 709 is 35.45 pt, about 12.5 mm. The text
  // ends inside an opened w:compat, which the loop fills and the next literal closes.
  out +=
      "<w:view w:val=\"normal\"/><w:zoom w:percent=\"100\"/><w:displayBackgroundShape/>"
      "<w:doNotTrackMoves/><w:defaultTabStop w:val=\"709\"/>"
      "<w:drawingGridHorizontalSpacing w:val=\"0\"/><w:drawingGridVerticalSpacing w:val=\"0\"/>"
      "<w:displayHorizontalDrawingGridEvery w:val=\"0\"/>"
      "<w:displayVerticalDrawingGridEvery w:val=\"0\"/><w:doNotUseMarginsForDrawingGridOrigin/>"
      "<w:drawingGridHorizontalOrigin w:val=\"0\"/><w:drawingGridVerticalOrigin w:val=\"0\"/>"
      "<w:noPunctuationKerning/><w:characterSpacingControl w:val=\"doNotCompress\"/>"
      "<w:strictFirstAndLastChars/>"
      "<w:footnotePr><w:pos w:val=\"beneathText\"/></w:footnotePr><w:compat>";
  for (const char* name : kCompat) out += std::string("<w:") + name + "/>";
  // Closes w:compat first, so nothing may come between the loop and this text. The rsid value also
  // appears in the BodyTextChar style of DocxStyles and should stay listed here. The colour
  // mapping ties document colours to theme slots: bg1 goes to light1, which is the lt1 entry of
  // DocxTheme.
  out +=
      "</w:compat><w:rsids><w:rsidRoot w:val=\"00F425B3\"/><w:rsid w:val=\"00F425B3\"/></w:rsids>"
      "<m:mathPr><m:mathFont m:val=\"Cambria Math\"/><m:brkBin m:val=\"before\"/>"
      "<m:brkBinSub m:val=\"--\"/><m:smallFrac m:val=\"off\"/><m:dispDef/>"
      "<m:lMargin m:val=\"0\"/><m:rMargin m:val=\"0\"/><m:defJc m:val=\"centerGroup\"/>"
      "<m:wrapIndent m:val=\"1440\"/><m:intLim m:val=\"subSup\"/><m:naryLim m:val=\"undOvr\"/>"
      "</m:mathPr><w:uiCompat97To2003/><w:themeFontLang w:val=\"en-US\"/>"
      "<w:clrSchemeMapping w:bg1=\"light1\" w:t1=\"dark1\" w:bg2=\"light2\" w:t2=\"dark2\" "
      "w:accent1=\"accent1\" w:accent2=\"accent2\" w:accent3=\"accent3\" w:accent4=\"accent4\" "
      "w:accent5=\"accent5\" w:accent6=\"accent6\" w:hyperlink=\"hyperlink\" "
      "w:followedHyperlink=\"followedHyperlink\"/>"
      "<w:doNotIncludeSubdocsInStats/><w:doNotAutoCompressPictures/>"
      "<w:decimalSymbol w:val=\".\"/><w:listSeparator w:val=\",\"/>";
  return out;
}

namespace {

// One latent-style exception; null or empty attributes are left out.
void AppendLatent(std::string& out, const std::string& name, const char* semiHidden,
                  const char* priority, const char* unhide, const char* qFormat) {
  // The name is written unescaped and is the key by which Word matches a built-in style, so
  // spelling and case count: "heading 1" but "Title".
  out += "<w:lsdException w:name=\"" + name + "\"";
  // The tests are for null only; an empty string would still be written, as an empty value. An
  // attribute left out takes the default from the w:latentStyles tag in DocxStyles: semi-hidden 1,
  // priority 99, unhide when used 1, quick format 0.
  if (semiHidden) out += std::string(" w:semiHidden=\"") + semiHidden + "\"";
  if (priority) out += std::string(" w:uiPriority=\"") + priority + "\"";
  if (unhide) out += std::string(" w:unhideWhenUsed=\"") + unhide + "\"";
  if (qFormat) out += std::string(" w:qFormat=\"") + qFormat + "\"";
  out += "/>";
}

// Appends only w:lsdException elements, so it must run while w:latentStyles is open. Exceptions
// describe how built-in styles are listed in the user interface; they do not define the styles.
void AppendLatentStyles(std::string& out) {
  // The position in this array is data, since table() derives the priority from it: Light Grid at
  // index 2 gets 62, Colorful Grid at 13 gets 73. Inserting or reordering names shifts priorities,
  // and the loops below use the length 14 as a plain number.
  static const char* const kTableStyles[] = {
      "Light Shading",    "Light List",       "Light Grid",    "Medium Shading 1",
      "Medium Shading 2", "Medium List 1",    "Medium List 2", "Medium Grid 1",
      "Medium Grid 2",    "Medium Grid 3",    "Dark List",     "Colorful Shading",
      "Colorful List",    "Colorful Grid"};
  // Names shown and quick-formatted with their priority.
  auto shown = [&out](const char* name, const char* priority) {
    // Overrides three defaults at once: not semi-hidden, no waiting for first use, and in the
    // quick style gallery.
    AppendLatent(out, name, "0", priority, "0", "1");
  };
  auto table = [&out](int index, const char* suffix) {
    // The suffix carries its own leading space, and an empty one gives the base style: index 1
    // with " Accent 1" makes "Light List Accent 1".
    const std::string name = std::string(kTableStyles[index]) + suffix;
    const std::string priority =
        name == "Medium Grid 1 Accent 2" ? "60" : std::to_string(60 + index);
    // The local string outlives the call and AppendLatent copies the characters, so passing its
    // c_str() is sound. The null leaves quick format at its default of 0, unlike shown().
    AppendLatent(out, name, "0", priority.c_str(), "0", nullptr);
  };
  shown("Normal", "0");
  shown("heading 1", "9");
  // Unlike heading 1, levels 2 to 9 leave visibility to the defaults: they stay semi-hidden until
  // used, yet are quick styles with the same priority 9.
  for (int i = 2; i <= 9; ++i)
    AppendLatent(out, "heading " + std::to_string(i), nullptr, "9", nullptr, "1");
  // Only the priority differs from the defaults, so the toc levels stay hidden until a document
  // uses them.
  for (int i = 1; i <= 9; ++i)
    AppendLatent(out, "toc " + std::to_string(i), nullptr, "39", nullptr, nullptr);
  shown("caption", "35");
  shown("Title", "10");
  AppendLatent(out, "Default Paragraph Font", nullptr, "1", nullptr, nullptr);
  shown("Subtitle", "11");
  shown("Strong", "22");
  shown("Emphasis", "20");
  // Priority 59 sorts it just before the table styles, which start at 60.
  AppendLatent(out, "Table Grid", "0", "59", "0", nullptr);
  // Remains semi-hidden by default, and with unhide set to 0 using the style does not bring it
  // into the list. Revision below is handled the same way.
  AppendLatent(out, "Placeholder Text", nullptr, nullptr, "0", nullptr);
  shown("No Spacing", "1");
  for (int i = 0; i < 14; ++i) table(i, "");
  // The Accent 1 family is written in two runs, indexes 0 to 5 here and 6 to 13 after Intense
  // Quote. Together they name each of the 14 styles once, so a change to one bound needs the
  // matching change in the other.
  for (int i = 0; i < 6; ++i) table(i, " Accent 1");
  AppendLatent(out, "Revision", nullptr, nullptr, "0", nullptr);
  shown("List Paragraph", "34");
  shown("Quote", "29");
  shown("Intense Quote", "30");
  for (int i = 6; i < 14; ++i) table(i, " Accent 1");
  for (int i = 0; i < 8; ++i) table(i, " Accent 2");
  for (int i = 1; i < 14; ++i) table(i, " Accent 3");
  for (const char* accent : {" Accent 4", " Accent 5", " Accent 6"})
    for (int i = 0; i < 14; ++i) table(i, accent);
  shown("Subtle Emphasis", "19");
  shown("Intense Emphasis", "21");
  shown("Subtle Reference", "31");
  shown("Intense Reference", "32");
  shown("Book Title", "33");
  AppendLatent(out, "Bibliography", nullptr, "37", nullptr, nullptr);
  AppendLatent(out, "TOC Heading", nullptr, "39", nullptr, "1");
}

}  // namespace

// Returns a complete w:styles element in the order the schema asks for: document defaults, latent
// styles, then the style definitions.
std::string DocxStyles() {
  std::string out = "<w:styles xmlns:r=\"" NS_R "\" xmlns:w=\"" NS_W "\">";
  // Sets the fallback values that AppendLatent relies on when it gets a null, so changing one here
  // changes every exception that omits it. The count attribute tells how many built-in styles the
  // defaults apply to and is not the number of exceptions that follow. The tag stays open for
  // AppendLatentStyles.
  out +=
      "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" "
      "w:eastAsia=\"Times New Roman\" w:hAnsi=\"Times New Roman\" w:cs=\"Times New Roman\"/>"
      "<w:lang w:val=\"en-US\" w:eastAsia=\"en-US\" w:bidi=\"ar-SA\"/></w:rPr></w:rPrDefault>"
      "<w:pPrDefault/></w:docDefaults>"
      "<w:latentStyles w:defLockedState=\"0\" w:defUIPriority=\"99\" w:defSemiHidden=\"1\" "
      "w:defUnhideWhenUsed=\"1\" w:defQFormat=\"0\" w:count=\"267\">";
  AppendLatentStyles(out);
  // Styles refer to each other by styleId, not by display name: "BodyText", not "Body Text". List
  // builds on BodyText, which builds on Normal, so an edit to Normal reaches all three. BodyText
  // and BodyTextChar link to each other and must be kept as a pair. Each of the four style types
  // has one default. Font sizes are in half points, so 24 is 12 pt and 28 is 14 pt; spacing and
  // cell margins are in twentieths of a point, so 120 is 6 pt and 108 is 5.4 pt.
  out +=
      "</w:latentStyles>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
      "<w:qFormat/><w:pPr><w:widowControl w:val=\"0\"/><w:suppressAutoHyphens/></w:pPr><w:rPr>"
      "<w:kern w:val=\"1\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:lang/></w:rPr></w:style>"
      "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
      "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/>"
      "</w:style>"
      "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\">"
      "<w:name w:val=\"Normal Table\"/><w:uiPriority w:val=\"99\"/><w:semiHidden/>"
      "<w:unhideWhenUsed/><w:qFormat/><w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar>"
      "<w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/>"
      "<w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar>"
      "</w:tblPr></w:style>"
      "<w:style w:type=\"numbering\" w:default=\"1\" w:styleId=\"NoList\"><w:name w:val=\"No List\"/>"
      "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
      "<w:style w:type=\"character\" w:customStyle=\"1\" w:styleId=\"Absatz-Standardschriftart\">"
      "<w:name w:val=\"Absatz-Standardschriftart\"/></w:style>"
      "<w:style w:type=\"character\" w:customStyle=\"1\" "
      "w:styleId=\"WW-Absatz-Standardschriftart\"><w:name w:val=\"WW-Absatz-Standardschriftart\"/>"
      "</w:style>"
      "<w:style w:type=\"character\" w:customStyle=\"1\" "
      "w:styleId=\"WW-Absatz-Standardschriftart1\">"
      "<w:name w:val=\"WW-Absatz-Standardschriftart1\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Heading\">"
      "<w:name w:val=\"Heading\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"BodyText\"/><w:pPr>"
      "<w:keepNext/><w:spacing w:before=\"240\" w:after=\"120\"/></w:pPr><w:rPr><w:rFonts "
      "w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Tahoma\"/><w:sz w:val=\"28\"/>"
      "<w:szCs w:val=\"28\"/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"BodyText\"><w:name w:val=\"Body Text\"/>"
      "<w:basedOn w:val=\"Normal\"/><w:link w:val=\"BodyTextChar\"/><w:uiPriority w:val=\"99\"/>"
      "<w:semiHidden/><w:pPr><w:spacing w:after=\"120\"/></w:pPr></w:style>"
      "<w:style w:type=\"character\" w:customStyle=\"1\" w:styleId=\"BodyTextChar\">"
      "<w:name w:val=\"Body Text Char\"/><w:basedOn w:val=\"DefaultParagraphFont\"/>"
      "<w:link w:val=\"BodyText\"/><w:uiPriority w:val=\"99\"/><w:semiHidden/>"
      "<w:rsid w:val=\"00F425B3\"/><w:rPr><w:kern w:val=\"1\"/><w:sz w:val=\"24\"/>"
      "<w:szCs w:val=\"24\"/><w:lang/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"List\"><w:name w:val=\"List\"/>"
      "<w:basedOn w:val=\"BodyText\"/><w:uiPriority w:val=\"99\"/><w:semiHidden/><w:rPr>"
      "<w:rFonts w:cs=\"Tahoma\"/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Caption\"><w:name w:val=\"caption\"/>"
      "<w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"35\"/><w:qFormat/><w:pPr>"
      "<w:suppressLineNumbers/><w:spacing w:before=\"120\" w:after=\"120\"/></w:pPr><w:rPr>"
      "<w:rFonts w:cs=\"Tahoma\"/><w:i/><w:iCs/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Index\">"
      "<w:name w:val=\"Index\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:suppressLineNumbers/>"
      "</w:pPr><w:rPr><w:rFonts w:cs=\"Tahoma\"/></w:rPr></w:style>"
      "</w:styles>";
  return out;
}

std::string DocxWebSettings() {
  return "<w:webSettings xmlns:r=\"" NS_R "\" xmlns:w=\"" NS_W
         "\"><w:optimizeForBrowser/></w:webSettings>";
}

// Complete relationship list of the package itself, the entry point by which a reader finds the
// main document. Targets are relative to the package root. Ids need to be unique only within one
// relationship part, so rId1 here has nothing to do with rId1 in DocxDocumentRelationshipsOpen.
std::string DocxPackageRelationships() {
  return "<Relationships xmlns=\"" NS_PKG_RELS "\">"
         "<Relationship Id=\"rId3\" Type=\"" REL_TYPE "extended-properties\" "
         "Target=\"docProps/app.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"" NS_PKG_RELS "/metadata/core-properties\" "
         "Target=\"docProps/core.xml\"/>"
         "<Relationship Id=\"rId1\" Type=\"" REL_TYPE "officeDocument\" "
         "Target=\"word/document.xml\"/>"
         "</Relationships>";
}

// Complete part with the descriptive fields left empty and the revision at 1, so it carries no
// title, author or dates. A value put in here would need XML escaping.
std::string DocxCoreProperties() {
  return "<cp:coreProperties "
         "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<dc:title></dc:title><dc:subject></dc:subject>\n"
         "<dc:creator></dc:creator><dc:description></dc:description><cp:keywords></cp:keywords>"
         "<cp:lastModifiedBy></cp:lastModifiedBy><cp:revision>1</cp:revision>"
         "</cp:coreProperties>";
}

// Complete part of fixed application properties; no document statistics such as page or word
// counts are included.
std::string DocxAppProperties() {
  return "<Properties "
         "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
         "<Template>Normal_Wordconv.dotm</Template><TotalTime>0</TotalTime>"
         "<DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop><Company></Company>"
         "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>"
         "<HyperlinksChanged>false</HyperlinksChanged>\n"
         "<Application></Application></Properties>";
}

// Returns a complete theme. Colours and effects are literal text; only the font scheme is
// generated, because its major and minor halves repeat the same list of scripts.
std::string DocxTheme() {
  struct Script {
    // A null minor means that the script uses its major face for body text as well; major must not
    // be null, as it is the fallback.
    const char *script, *major, *minor;
  };
  static const Script kScripts[] = {
      {"Arab", "Times New Roman", "Arial"},
      {"Hebr", "Times New Roman", "Arial"},
      {"Thai", "Angsana New", "Cordia New"},
      {"Ethi", "Nyala", nullptr},
      {"Beng", "Vrinda", nullptr},
      {"Gujr", "Shruti", nullptr},
      {"Khmr", "MoolBoran", "DaunPenh"},
      {"Knda", "Tunga", nullptr},
      {"Guru", "Raavi", nullptr},
      {"Cans", "Euphemia", nullptr},
      {"Cher", "Plantagenet Cherokee", nullptr},
      {"Yiii", "Microsoft Yi Baiti", nullptr},
      {"Tibt", "Microsoft Himalaya", nullptr},
      {"Thaa", "MV Boli", nullptr},
      {"Deva", "Mangal", nullptr},
      {"Telu", "Gautami", nullptr},
      {"Taml", "Latha", nullptr},
      {"Syrc", "Estrangelo Edessa", nullptr},
      {"Orya", "Kalinga", nullptr},
      {"Mlym", "Kartika", nullptr},
      {"Laoo", "DokChampa", nullptr},
      {"Sinh", "Iskoola Pota", nullptr},
      {"Mong", "Mongolian Baiti", nullptr},
      {"Viet", "Times New Roman", "Arial"},
      {"Uigh", "Microsoft Uighur", nullptr},
  };
  std::string out = "<a:theme xmlns:a=\"" NS_A "\" name=\"Office Theme\"><a:themeElements>";
  // The element names are the slots that w:clrSchemeMapping in DocxSettingsOpen points to. The
  // text ends with a:fontScheme opened, ready for the loop.
  out +=
      "<a:clrScheme name=\"Office\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/>"
      "</a:dk1><a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1><a:dk2>"
      "<a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1>"
      "<a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
      "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/>"
      "</a:accent4><a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6>"
      "<a:srgbClr val=\"F79646\"/></a:accent6><a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
      "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme>"
      "<a:fontScheme name=\"Office\">";
  // Pass 0 writes the heading fonts and pass 1 the body fonts; the schema requires a:majorFont
  // before a:minorFont. The closing tag at the end of the pass is picked by the same flag.
  for (int minor = 0; minor < 2; ++minor) {
    out += minor ? "<a:minorFont><a:latin typeface=\"Calibri\"/>"
                 : "<a:majorFont><a:latin typeface=\"Cambria\"/>";
    out += "<a:ea typeface=\"\"/><a:cs typeface=\"\"/>";
    for (const Script& s : kScripts) {
      // The condition groups as (minor && s.minor), so the first pass always takes the major face.
      // Thai gives Angsana New and then Cordia New; Ethi has no minor face and gives Nyala both
      // times.
      const char* face = minor && s.minor ? s.minor : s.major;
      out += std::string("<a:font script=\"") + s.script + "\" typeface=\"" + face + "\"/>";
    }
    out += minor ? "</a:minorFont>" : "</a:majorFont>";
  }
  // Shapes pick a fill, line, effect or background by its position, so each list keeps three
  // entries in order. The colour phClr stands for the colour of the shape using the style.
  // Percentages are in thousandths, so 50000 is 50%; angles are in 60000ths of a degree, so
  // 5400000 is 90; line widths are in EMU at 12700 to the point, so 9525 is 0.75 pt and 25400 is 2
  // pt.
  out +=
      "</a:fontScheme><a:fmtScheme name=\"Office\">"
      "<a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:gradFill "
      "rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:tint "
      "val=\"50000\"/><a:satMod val=\"300000\"/></a:schemeClr></a:gs><a:gs pos=\"35000\">"
      "<a:schemeClr val=\"phClr\"><a:tint val=\"37000\"/><a:satMod val=\"300000\"/></a:schemeClr>"
      "</a:gs><a:gs pos=\"100000\"><a:schemeClr val=\"phClr\"><a:tint val=\"15000\"/><a:satMod "
      "val=\"350000\"/></a:schemeClr></a:gs></a:gsLst><a:lin ang=\"16200000\" scaled=\"1\"/>"
      "</a:gradFill><a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:schemeClr "
      "val=\"phClr\"><a:shade val=\"51000\"/><a:satMod val=\"130000\"/></a:schemeClr></a:gs>"
      "<a:gs pos=\"80000\"><a:schemeClr val=\"phClr\"><a:shade val=\"93000\"/><a:satMod "
      "val=\"130000\"/></a:schemeClr></a:gs><a:gs pos=\"100000\"><a:schemeClr val=\"phClr\">"
      "<a:shade val=\"94000\"/><a:satMod val=\"135000\"/></a:schemeClr></a:gs></a:gsLst><a:lin "
      "ang=\"16200000\" scaled=\"0\"/></a:gradFill></a:fillStyleLst>"
      "<a:lnStyleLst><a:ln w=\"9525\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill>"
      "<a:schemeClr val=\"phClr\"><a:shade val=\"95000\"/><a:satMod val=\"105000\"/>"
      "</a:schemeClr></a:solidFill><a:prstDash val=\"solid\"/></a:ln><a:ln w=\"25400\" "
      "cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/>"
      "</a:solidFill><a:prstDash val=\"solid\"/></a:ln><a:ln w=\"38100\" cap=\"flat\" "
      "cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
      "<a:prstDash val=\"solid\"/></a:ln></a:lnStyleLst>"
      "<a:effectStyleLst><a:effectStyle><a:effectLst><a:outerShdw blurRad=\"40000\" "
      "dist=\"20000\" dir=\"5400000\" rotWithShape=\"0\"><a:srgbClr val=\"000000\"><a:alpha "
      "val=\"38000\"/></a:srgbClr></a:outerShdw></a:effectLst></a:effectStyle><a:effectStyle>"
      "<a:effectLst><a:outerShdw blurRad=\"40000\" dist=\"23000\" dir=\"5400000\" "
      "rotWithShape=\"0\"><a:srgbClr val=\"000000\"><a:alpha val=\"35000\"/></a:srgbClr>"
      "</a:outerShdw></a:effectLst></a:effectStyle><a:effectStyle><a:effectLst><a:outerShdw "
      "blurRad=\"40000\" dist=\"23000\" dir=\"5400000\" rotWithShape=\"0\"><a:srgbClr "
      "val=\"000000\"><a:alpha val=\"35000\"/></a:srgbClr></a:outerShdw></a:effectLst>"
      "<a:scene3d><a:camera prst=\"orthographicFront\"><a:rot lat=\"0\" lon=\"0\" rev=\"0\"/>"
      "</a:camera><a:lightRig rig=\"threePt\" dir=\"t\"><a:rot lat=\"0\" lon=\"0\" "
      "rev=\"1200000\"/></a:lightRig></a:scene3d><a:sp3d><a:bevelT w=\"63500\" h=\"25400\"/>"
      "</a:sp3d></a:effectStyle></a:effectStyleLst>"
      "<a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:gradFill "
      "rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:tint "
      "val=\"40000\"/><a:satMod val=\"350000\"/></a:schemeClr></a:gs><a:gs pos=\"40000\">"
      "<a:schemeClr val=\"phClr\"><a:tint val=\"45000\"/><a:shade val=\"99000\"/><a:satMod "
      "val=\"350000\"/></a:schemeClr></a:gs><a:gs pos=\"100000\"><a:schemeClr val=\"phClr\">"
      "<a:shade val=\"20000\"/><a:satMod val=\"255000\"/></a:schemeClr></a:gs></a:gsLst><a:path "
      "path=\"circle\"><a:fillToRect l=\"50000\" t=\"-80000\" r=\"50000\" b=\"180000\"/></a:path>"
      "</a:gradFill><a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:schemeClr "
      "val=\"phClr\"><a:tint val=\"80000\"/><a:satMod val=\"300000\"/></a:schemeClr></a:gs>"
      "<a:gs pos=\"100000\"><a:schemeClr val=\"phClr\"><a:shade val=\"30000\"/><a:satMod "
      "val=\"200000\"/></a:schemeClr></a:gs></a:gsLst><a:path path=\"circle\"><a:fillToRect "
      "l=\"50000\" t=\"50000\" r=\"50000\" b=\"50000\"/></a:path></a:gradFill></a:bgFillStyleLst>"
      "</a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
  return out;
}

// Leaves Relationships open so that the caller can add entries, such as pictures, and then close
// it. rId1 to rId6 are taken; an added id must differ from them, for instance by counting from
// rId7.
std::string DocxDocumentRelationshipsOpen() {
  // Targets are relative to the folder of the main document: "styles.xml" means /word/styles.xml,
  // the name under which DocxContentTypesOpen types it. All six targets are listed
  // unconditionally, so the package has to contain each of these parts, numbering included, even
  // for a document without lists.
  return "<Relationships xmlns=\"" NS_PKG_RELS "\">"
         "<Relationship Id=\"rId3\" Type=\"" REL_TYPE "webSettings\" Target=\"webSettings.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"" REL_TYPE "settings\" Target=\"settings.xml\"/>"
         "<Relationship Id=\"rId1\" Type=\"" REL_TYPE "styles\" Target=\"styles.xml\"/>"
         "<Relationship Id=\"rId5\" Type=\"" REL_TYPE "theme\" Target=\"theme/theme1.xml\"/>"
         "<Relationship Id=\"rId4\" Type=\"" REL_TYPE "fontTable\" Target=\"fontTable.xml\"/>"
         "<Relationship Id=\"rId6\" Type=\"" REL_TYPE "numbering\" Target=\"numbering.xml\" />";
}
