// The fixed parts of a DOCX package, each without its XML declaration line. The content-type
// list, the settings and the document relationships are left open: the writer appends to them
// and closes them at the end.
#pragma once

#include <string>

extern const char kDocxXmlDeclaration[];  // with its line feed

// Namespace declarations of the main vocabularies, for the document and its header and footer
// parts.
extern const char kDocxBodyNamespaces[];     // ve o r m v wp w10 w wne
extern const char kDocxSectionNamespaces[];  // wne w w10 wp v m r o ve
extern const char kDocxPictureNamespace[];
extern const char kDocxDrawingNamespace[];
extern const char kDocxRelationshipTypes[];  // the officeDocument relationship type prefix

std::string DocxContentTypesOpen();
std::string DocxNumberingStart();
std::string DocxFontTable();
std::string DocxSettingsOpen();
std::string DocxStyles();
std::string DocxWebSettings();
std::string DocxPackageRelationships();
std::string DocxCoreProperties();
std::string DocxAppProperties();
std::string DocxTheme();
std::string DocxDocumentRelationshipsOpen();
