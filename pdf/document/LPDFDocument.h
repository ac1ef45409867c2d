// An opened PDF document: the entry of every PDF road. Open maps the file, checks the header
// version, reads the cross-reference data, authenticates with the security handler, finds the
// catalog and flattens the page tree into an array, so that page n is entry n - 1.
#pragma once

#include <cstdint>
#include <string>

#include "base/settings/LXmlNode.h"
#include "base/strings/LString.h"
#include "pdf/core/LPDFKeyMap.h"

class LPDFDictionary;
class LPDFFile;
class LPDFFontList;
class LImageBuffer;
class LPDFObject;
class LProgressHandler;

class LPDFDocument {
 public:
  LPDFDocument() = default;
  LPDFDocument(const LPDFDocument&) = delete;
  LPDFDocument& operator=(const LPDFDocument&) = delete;
  ~LPDFDocument();

  // access: the permission bits the caller needs (kPDFAccess... of LPDFSecurityHandler.h); the
  // password may be null or empty (at most 259 bytes are used, and none is kept). 0 opened,
  // 1 cancelled (no message), 2 failed (error text set). Called once per document.
  int Open(LProgressHandler* progress, const char* path, uint32_t access, const char* password);
  int Open(LProgressHandler* progress, const std::string& path, uint32_t access,
           const char* password) {
    return Open(progress, path.c_str(), access, password);
  }
  // The same on bytes held in memory (a copy is kept).
  int OpenMemory(LProgressHandler* progress, const void* bytes, uint64_t count, uint32_t access,
                 const char* password);

  // The page count when the tree was flattened, else the root's "Count" (an integer, or a
  // string holding a decimal number); 0 when missing or below 1.
  uint64_t GetPageCount() const;
  // Borrowed; page number from 1. Null for a page the tree did not supply; a null object (kind
  // 8) for a page reference that did not resolve.
  LPDFObject* GetPage(uint64_t number) const;

  // Flattens the tree below node (one reference held by the caller) into the page array.
  // 0, 1 cancelled, 2 failed.
  int FlattenPageTree(LProgressHandler* progress, LPDFDictionary* node);

  // The XMP packet of the catalog's "Metadata" stream parsed into metadata (emptied when there is
  // none or it does not parse). Open calls it and sets isIllustrator from the packet's format.
  void LoadMetadata();
  // The text of the first dc:format of the packet; empty when there is none.
  void GetMetadataFormat(LStringLongTemplate<char>& out) const;
  // The first usable XMP thumbnail (JPEG, PNG or TIFF) decoded into out; false (out unchanged)
  // when there is none.
  bool GetXmpThumbnail(LImageBuffer* out) const;
  // The thumbnail of the first page's Illustrator private data; false (out invalid) for none.
  bool GetIllustratorThumbnail(LImageBuffer* out) const;
  bool IsIllustrator() const { return isIllustrator; }

  const char* GetErrorText() const { return errorText.CStr(); }
  LPDFFile* GetFile() const { return file; }
  LPDFDictionary* GetCatalog() const { return catalog; }
  // The fonts and colour spaces of the document's pages (null until the file is open).
  LPDFFontList* GetFontList() const { return fontList; }

  LPDFDictionary* pageTreeRoot = nullptr;  // one reference
  LPDFDictionary* catalog = nullptr;       // owned (one reference)
  LPDFFile* file = nullptr;                // owned
  LPDFFontList* fontList = nullptr;        // owned; made on the file, goes before it
  LStringLongTemplate<char> errorText;
  uint64_t pagesFilled = 0;
  LPDFDictionary* acroForm = nullptr;  // one reference
  LPDFObject** pages = nullptr;        // pageCount entries, one reference each (or null)
  uint64_t pageCount = 0;
  LXmlNode metadata;
  bool isIllustrator = false;
  int32_t versionMajor = 0;
  int32_t versionMinor = 0;

 private:
  int OpenFile(LProgressHandler* progress, uint32_t access, const char* password);
  // Sets errorText to the refusal of the version found, naming it.
  void RefuseVersion();
  int LoadStructure(LProgressHandler* progress);
  void ReleasePages();
  int Walk(LProgressHandler* progress, LPDFDictionary* root);
  // Marks the Pages node (or Kids array) as on the way down: 1 entered, 0 refused (it is
  // already on the way down, a cycle, or the walk has used its budget), -1 out of memory.
  int EnterNode(int32_t objectNumber, bool kidsArray = false);
  void LeaveNode(int32_t objectNumber, bool kidsArray = false);
  static uint64_t WalkKey(int32_t objectNumber, bool kidsArray);

  // Nodes ever walked: 1 while on the way down, 0 after.
  LPDFKeyMap walked;
  bool skippedNodes = false;
  uint64_t walkVisits = 0;
  uint64_t walkBudget = 0;
};

// The header line "%PDF-x.y" from the start of the file: sets the file's header offset and the
// version (0.0 without a header line). A file without one is read from offset 0.
void FindPDFHeader(LPDFFile& file, int32_t* major, int32_t* minor);
// True for versions the reader supports (up to 1.7; 0.0 when there was no header).
bool IsPDFVersionSupported(int32_t major, int32_t minor);
// Whether an error text is the one Open gives a file of a version the reader does not support
// (it names the version: "... (PDF 2.0)").
bool IsPDFUnsupportedVersionText(const char* errorText);
// Whether an error text is the one Open gives a file encrypted in a way the reader does not
// open (it names the kind: "... (public-key)").
bool IsPDFUnsupportedEncryptionText(const char* errorText);
// Why the reader refuses a file it can read, when the file is not damaged: its version, or its
// encryption, which no password would open. text gets the refusal naming which.
enum class PDFRefusal { kNone, kVersion, kEncryption };
PDFRefusal GetPDFRefusal(const char* path, std::string* text);
// The error text of a page larger than its drawing may be, and whether a text is it.
extern const char* const kPDFPageTooLargeText;
bool IsPDFPageTooLargeText(const char* errorText);
// Whether the file at path opens only as far as finding its version unsupported (its header's,
// or its catalog's).
bool IsPDFVersionUnsupported(const char* path);
