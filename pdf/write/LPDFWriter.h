// The PDF writer: it writes a new file from the objects collected from its sources, renumbered
// densely from 1, with the document structures (page tree, form, outlines, named destinations,
// catalog, information dictionary) rebuilt rather than copied, small objects packed into object
// streams, and a cross-reference stream (or a classic table below version 1.5) at the end.
#pragma once

#include <cstdint>
#include <string>

#include "base/strings/LString.h"
#include "base/strings/LVector.h"
#include "pdf/write/LPDFDeflater.h"
#include "pdf/write/LPDFObjectStreamBuilder.h"
#include "pdf/write/LPDFOutputSink.h"
#include "pdf/write/LPDFWriterSource.h"

class LProgressHandler;

class LPDFWriter {
 public:
  LPDFWriter();
  LPDFWriter(const LPDFWriter&) = delete;
  LPDFWriter& operator=(const LPDFWriter&) = delete;
  virtual ~LPDFWriter();

  // Writes the whole file to targetPath: the sources are opened and collected, the file is
  // written under a unique temporary name beside the target and renamed onto it only when
  // complete, so a cancel or a failure never leaves a target behind (nor touches an existing
  // one). 0 done, 1 cancelled, 2 failed (errorText holds a message when one is known).
  int Save(LProgressHandler* progress, const char* targetPath);

  int Save(LProgressHandler* progress, const std::string& targetPath) {
    return Save(progress, targetPath.c_str());
  }
  // Opens and collects the sources and writes the whole file to out (a file or memory); the
  // steps of Save after the target is made. 0 done, 1 cancelled, 2 failed (errorText set).
  int WriteTo(LProgressHandler* progress, LPDFOutputSink& out);

  // Takes ownership of a source (deleted at once when it cannot be kept).
  bool AddSource(LPDFWriterSource* source);
  // Clears the per-file state before a file is written (the renumbering goes on).
  void ResetOutputState();
  // Clears the written-node marks of the source's records.
  bool ResetWrittenNodes(const LPDFWriterSource* source);

  // The header for the output version.
  bool WriteHeader(LPDFOutputSink& out) const;

  // Document structures, in the order a file is written.
  bool WritePageTree(LPDFOutputSink& out);
  bool WriteAcroForm(LPDFOutputSink& out);
  bool WriteOutlines(LPDFOutputSink& out);
  bool WriteNames(LPDFOutputSink& out);
  // Every collected object not yet written: small ones into object streams (from version 1.5),
  // the others directly. 0 done, 1 cancelled, 2 failed.
  int WriteBody(LProgressHandler* progress, LPDFOutputSink& out);
  int WriteCatalog(LProgressHandler* progress, LPDFOutputSink& out);
  int WriteInfo(LProgressHandler* progress, LPDFOutputSink& out);
  int WriteCrossReference(LProgressHandler* progress, LPDFOutputSink& out);

  // Pieces of the structures.
  // Pages written below node (an indirect node of the source's records, or a node written
  // straight into its parent's Kids), 0 when the node was already written or holds no page
  // (it is then left out), -1 on error. Every node and page written names its parent
  // (parentNumber) in "Parent"; nodeNumber receives the node's new number.
  int WritePagesNode(LPDFOutputSink& out, LPDFDictionary* node, int& pageCounter,
                     LPDFWriterSource* source, uint32_t parentNumber, int depth = 0,
                     uint32_t* nodeNumber = nullptr);
  // Writes the page (record null for a page written straight into Kids) under the parent; a
  // page already written (listed twice) is written again as a copy with a number of its own.
  // number receives the number written.
  bool WritePage(LPDFOutputSink& out, LPDFDictionary* page, LPDFWriterRecord* record,
                 LPDFWriterSource* source, uint32_t parentNumber = 0, uint32_t* number = nullptr);
  bool CollectFields(LPDFOutputSink& out, LPDFArray** fields, int* sigFlags);
  bool WriteFieldTree(LPDFOutputSink& out, LPDFArray* array, LPDFWriterSource* source,
                      LPDFArray** output, int depth = 0);
  // The dictionary with the value of key replaced by an array of the references; the new
  // number, or 0 when it was not written. A direct dictionary (the catalog's own AcroForm) is
  // written as a new object.
  uint32_t WriteDictionaryWithArray(LPDFOutputSink& out, LPDFDictionary* dict, const char* key,
                                    const LPDFArray* references);
  // Writes the text as a new object recorded in the extra entries; its number, 0 on failure.
  uint32_t WriteNewObject(LPDFOutputSink& out, const char* text);
  // Ends the Names dictionary begun in text (its "Dests" written, or none) with the other name
  // trees and writes it as a new object that the catalog names.
  bool WriteNamesObject(LPDFOutputSink& out, LPDFMemorySink& text, const LPDFMemorySink& others);
  // length bytes of text (NUL bytes included) as a new object whose place goes into entry.
  uint32_t WriteTextObject(LPDFOutputSink& out, const char* text, uint64_t length,
                           LPDFXrefEntry* entry);
  bool BuildCatalog(LProgressHandler* progress, LStringLongTemplate<char>& text, int* result);
  bool BuildPageLabels(LPDFWriterSource* source, LPDFMemorySink& out);
  bool CopyCatalogEntry(LPDFMemorySink& out, const char* key, int kind);
  // Every entry of the first source's catalog that none of the steps above wrote.
  bool CopyOtherCatalogEntries(LPDFMemorySink& out);
  bool BuildLegal(LPDFWriterSource* source, LPDFMemorySink& out);
  bool BuildInfo(LStringLongTemplate<char>& text);
  // The entries of every object written, in the order they are listed.
  bool BuildXrefEntries(LVector<LPDFXrefEntry>& entries) const;

  // The text of the current time as a PDF date, with the offset of local time.
  static void FormatPDFDate(char out[64]);

  LVector<LPDFWriterSource*> sources;
  bool compress = false;
  bool lossy = false;
  int quality = 80;
  char errorText[260] = {0};
  int versionMajor = 1;
  int versionMinor = 2;
  LPDFDeflater* zlib = nullptr;  // owned; object streams and the cross-reference stream need it
  LPDFXrefEntry rootEntry;
  LPDFXrefEntry outlineEntry;
  bool outlineIsSourceObject = false;
  uint32_t acroFormNumber = 0;
  LPDFXrefEntry catalogEntry;
  LPDFXrefEntry infoEntry;
  // Objects without a source record: object streams, name-tree leaves and root, Names.
  LVector<LPDFXrefEntry> extraEntries;
  LStringLongTemplate<char> namesReference;
  LPDFRenumberContext renumber;

 private:
  // Test-and-set of a node mark on the current source's record of the object; false for an
  // object without a record.
  bool MarkNode(const LPDFObject* object, uint8_t bit, bool* wasSet);
  // The form dictionary of a source's catalog (a copied one, or one written in the catalog),
  // or null.
  LPDFDictionary* SourceForm(LPDFWriterSource* source) const;
  // The error text for a failed step, when none was set: a short write names the target.
  void SetFailure(const LPDFOutputSink& out, const char* text);
  std::string target;
  void SetErrorText(const char* text);
  int FlushObjectStream(LProgressHandler* progress, LPDFOutputSink& out);
  LPDFObjectStreamBuilder objectStream;
};

// Ends the file: a cross-reference stream that lists itself when zlib is given, else a classic
// table and trailer; then the startxref tail. The entries are sorted in place.
// 0 done, 1 cancelled, 2 failed.
int WriteXrefAndTrailer(LProgressHandler* progress, LPDFOutputSink& out,
                        LVector<LPDFXrefEntry>& entries, LPDFRenumberContext& renumber,
                        const LPDFXrefEntry& catalog, const LPDFXrefEntry& info,
                        const LPDFDeflater* zlib);
// "startxref", CR LF, the offset, CR LF, "%%EOF", CR LF.
bool WriteStartXref(LPDFOutputSink& out, uint64_t offset);
// The smallest byte count (1 to 8) that holds value.
unsigned XrefFieldWidth(uint64_t value);

// The producer text in Windows-1252 bytes: each UTF-16 unit through the inverse of the code page;
// a character without a byte there ends the text.
class LWinAnsiText {
 public:
  explicit LWinAnsiText(const char* utf8);
  ~LWinAnsiText();
  LWinAnsiText(const LWinAnsiText&) = delete;
  LWinAnsiText& operator=(const LWinAnsiText&) = delete;
  const char* CStr() const { return heap ? heap : local; }

 private:
  char local[260] = {0};
  char* heap = nullptr;
};

// The writer of the Compress PDF command: one source file rewritten into the target path with
// every stream offered to re-encoding.
class LPDFCompressWriter : public LPDFWriter {
 public:
  LPDFCompressWriter(const char* sourcePath, const char* targetPath, bool lossyFlag,
                     int imageQuality);
  ~LPDFCompressWriter() override;

  LPDFCompressWriter(const std::string& sourcePath, const std::string& targetPath, bool lossyFlag,
                     int imageQuality)
      : LPDFCompressWriter(sourcePath.c_str(), targetPath.c_str(), lossyFlag, imageQuality) {}

  // A password that differs from the stored one replaces it and closes an open document, so
  // that the next open uses it. Null is ignored.
  void SetPassword(const char* newPassword);
  int Save(LProgressHandler* progress);

  std::string targetPath;
};

// The producer named in every information dictionary written.
extern const char kPDFProducerText[];
