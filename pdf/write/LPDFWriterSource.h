// The PDF writer's view of one source file: the table of its objects that the new file copies
// (one record per source object number), its named destinations, and the renumbering that gives
// copied objects dense new numbers from 1 as they are first written or referred to.
#pragma once

#include <cstdint>
#include <string>

#include "base/strings/LVector.h"
#include "pdf/core/LPDFKeyMap.h"
#include "pdf/core/LPDFObject.h"

class LPDFDocument;
class LPDFFile;
class LProgressHandler;

// Where one object of the new file lives: a byte offset, or an index inside an object stream.
struct LPDFXrefEntry {
  uint32_t number = 0;        // new object number; 0 = not numbered
  uint64_t position = 0;      // file offset, or index inside the object stream
  uint32_t streamNumber = 0;  // the object stream holding it; 0 for objects written directly

  bool IsValid() const { return number != 0 && (position != 0 || streamNumber != 0); }
};

enum : uint8_t {
  kPDFRecordReferenced = 1,  // reached through a reference
  kPDFRecordWritten = 2,
  kPDFRecordReplaced = 4,  // a newly built value takes its place; the body skips it
  kPDFRecordDest = 8,      // reached through a "Dest" key
};

struct LPDFWriterRecord {
  LPDFXrefEntry entry;
  LPDFObject* object = nullptr;  // one reference; null when the object is not copied
  uint8_t flags = 0;
  // The writer's marks while it writes the document structures (nodes written, fields being
  // entered); cleared for each structure.
  uint8_t nodeFlags = 0;
};

// A named destination: the key (a string; an older-form key is turned into one) and its value.
struct LPDFDestinationPair {
  LPDFString* key = nullptr;    // one reference
  LPDFObject* value = nullptr;  // one reference
};

class LPDFWriterSource {
 public:
  LPDFWriterSource();
  LPDFWriterSource(const LPDFWriterSource&) = delete;
  LPDFWriterSource& operator=(const LPDFWriterSource&) = delete;
  virtual ~LPDFWriterSource();

  // The parsed file whose objects are copied and its catalog (a reference is taken). The file
  // must outlive the source's use of it.
  bool Attach(LPDFFile* sourceFile, LPDFDictionary* sourceCatalog);
  // The file and catalog of an opened document.
  bool Attach(const LPDFDocument& document);

  // Opens the file at path (or the bytes given to SetMemory) with the stored password (closing
  // a document already open) and attaches it. 0 opened, 1 cancelled, 2 failed: an empty path or
  // one that names no file gives no text; a file the reader refuses leaves its text in
  // GetErrorText.
  int Open(LProgressHandler* progress);
  // Bytes to open instead of a path (borrowed: they must outlive every Open).
  void SetMemory(const void* bytes, uint64_t count) {
    memoryBytes = bytes;
    memoryCount = count;
  }
  // Drops the collected objects, the destinations and the open document.
  void Close();
  bool IsOpen() const { return document != nullptr; }
  // The open document's error text ("" when none).
  const char* GetErrorText() const;
  // The header version of the open document (0.0 when none is open or it had no header).
  void GetVersion(int* major, int* minor) const;

  // One empty record per object number 1..highest (the dense table); false for a negative
  // count or no memory. Objects beyond it (numbers above highest, a second generation of a
  // number) get records of their own as they are recorded, so none is lost.
  bool SizeObjectTable(int32_t highest);
  // Every record: the dense table, then the others in the order they were made.
  uint64_t GetRecordCount() const { return recordCount + extra.Size(); }
  LPDFWriterRecord* GetRecordAt(uint64_t index) const;
  // The dense record of a source object number (whether or not it holds an object), else the
  // first other record of that number, or null.
  LPDFWriterRecord* GetRecord(int64_t number) const;
  // The record whose collected object has exactly this number and generation, else null.
  LPDFWriterRecord* FindRecord(int64_t number, int64_t generation) const;

  // The catalog's entry (an added reference); with resolve, a reference is replaced by its
  // object.
  LPDFObject* GetCatalogValue(const char* key, bool resolve) const;
  // The source was opened without the key of the attachments it enciphers alone: they, and the
  // names that list them, are left out of what is written.
  bool LeavesOutAttachments() const;
  // Set by the collection when it met such an attachment.
  bool attachmentsLeftOut = false;
  // Set by the collection when an attachment the file holds could not be read.
  bool attachmentsUnreadable = false;
  // The information dictionary named by the trailer (an added reference), or null.
  LPDFDictionary* GetInfoDictionary() const;

  // Collects everything the new file needs: the pages given (in page order) with all their
  // entries except "Parent", each page's parent node without its "Kids", the outlines, the form
  // and the named destinations. 0 done, 1 cancelled, 2 failed.
  int CollectObjects(LProgressHandler* progress, LPDFDictionary* const* pages, uint64_t count);
  // The same for every page of an opened document, in page order; the document's file and
  // catalog must be the attached ones.
  int CollectObjects(LProgressHandler* progress, const LPDFDocument& document);
  // The same for the document Open opened; 2 when none is open.
  int CollectObjects(LProgressHandler* progress);
  // Takes object into the record of its number and generation (an indirect object not yet
  // recorded); false otherwise.
  bool RecordObject(LPDFObject* object, uint8_t flags);
  // Walks a value: containers by their elements, streams by their dictionaries, references by
  // recording and walking what they name. The page tree is the writer's to rebuild: pages are
  // never recorded on the way, a page's "Parent" and a node's "Kids" are not followed. An entry
  // named excludedKey of the value itself is skipped too. False only when memory ran out.
  bool FollowValue(LPDFObject* value, const char* excludedKey);
  // Reads the "Dests" name tree of the catalog's "Names" (or, when it gives nothing, the older
  // "Dests" dictionary of the catalog) into the destination list and walks the values.
  bool CollectNamedDestinations();
  void ClearDestinations();

  std::string path;
  char password[260] = {0};
  int firstPage = 1;
  int lastPage = -1;
  LPDFFile* file = nullptr;
  LPDFDictionary* catalog = nullptr;  // one reference
  LPDFDocument* document = nullptr;   // owned; set by Open (also when the reader refused it)
  LVector<LPDFDestinationPair> destinations;
  // Pages that the page tree wrote for this source.
  int pagesWritten = 0;
  const void* memoryBytes = nullptr;
  uint64_t memoryCount = 0;

 private:
  void ClearRecords();
  bool AddDestination(LPDFString* key, LPDFObject* value);
  bool ReadNameTree(LPDFObject* node);
  // Records the page's parent node (and, through the walk, the nodes above it): from its
  // "Parent" entry, or the parent the document's walk gave a page written straight into Kids.
  bool RecordParentNode(LPDFDictionary* page);
  LPDFWriterRecord* records = nullptr;
  uint64_t recordCount = 0;
  LVector<LPDFWriterRecord*> extra;  // owned
  LPDFKeyMap extraIndex;             // (number, generation) to index in extra
  // Objects recorded whose entries still have to be walked; a worklist rather than recursion, so
  // that long chains (outline items linked by "Next") never exhaust the stack.
  struct Pending {
    LPDFObject* object;
    const char* excludedKey;
  };
  LVector<Pending> pending;
};

// Gives the objects of the current source their new numbers.
struct LPDFRenumberContext {
  LPDFWriterSource* source = nullptr;
  int32_t lastNumber = 0;
  // Set while the value of a "Kids" key is written: references to objects that are not copied
  // are then left out instead of pointing at object 0.
  bool inKids = false;

  // The next number (the first is 1); 0 when the numbers ran out.
  uint32_t NewNumber();
  // The new number of a copied object, issued now when it has none; 0 for an object that is
  // not copied or whose place a newly built value took.
  uint32_t MapNumber(int64_t number, int64_t generation);
  uint32_t NumberRecord(LPDFWriterRecord* record);
};
