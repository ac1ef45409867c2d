// A PDF file read through one read-only mapping of its bytes (or an owned copy of bytes held in
// memory), and the parsed-file object that owns everything read from it: trailers, the
// cross-reference index, the security state, the information strings, the loaded object streams
// and the decryption context.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/strings/LString.h"
#include "base/strings/LVector.h"
#include "pdf/core/LPDFKeyMap.h"
#include "pdf/core/LPDFObject.h"
#include "pdf/core/LPDFXrefIndex.h"
#include "pdf/filters/LPDFStreamDecoder.h"

class LProgressHandler;
class LPDFTokenReader;

class LMappedFile {
 public:
  LMappedFile() = default;
  LMappedFile(const LMappedFile&) = delete;
  LMappedFile& operator=(const LMappedFile&) = delete;
  virtual ~LMappedFile();

  virtual bool Open(const char* path) = 0;
  // A copy of the bytes stands in for a mapping; false for no bytes or when memory ran out.
  bool OpenMemory(const void* bytes, uint64_t count);
  void Close();
  uint64_t Read(void* destination, uint64_t count);
  // One line (LF, CR or CR LF ends it, consumed); at most maximum bytes stored, no NUL.
  uint64_t ReadLine(char* destination, uint64_t maximum);

  const uint8_t* GetData() const { return data; }
  uint64_t GetSize() const { return size; }
  uint64_t GetPosition() const { return position; }
  void SetPosition(uint64_t offset) { position = offset > size ? size : offset; }

  int mapDescriptor = 0;
  int descriptor = -1;
  uint8_t* data = nullptr;
  uint64_t position = 0;
  uint64_t size = 0;

 protected:
  bool MapFile(const char* path);
  // Told after every Close, so that what was learnt of the old bytes is forgotten.
  virtual void Closed() {}

 private:
  bool ownsMemory = false;
};

// The standard security handler (pdf/document/LPDFSecurityHandler.h) decides how bytes are
// deciphered.
class LPDFSecurityHandler;

class LPDFFile : public LMappedFile {
 public:
  LPDFFile();
  ~LPDFFile() override;

  bool Open(const char* path) override { return MapFile(path); }
  void Closed() override;

  // Cross-reference data and trailers. Results 0 done, 1 cancelled, 2 failed. A chain that
  // cannot be read (no "startxref", one that points at nothing valid, a newest section that
  // fails) or that gives no trailer at all is replaced by the recovery scan.
  int ReadCrossReference(LProgressHandler* progress);
  int64_t FindStartXref();
  int ReadXrefTable(LPDFTokenReader& reader, int64_t* prev, LProgressHandler* progress);
  // Prev of the trailer (0 for none), -1 for failure.
  int64_t ReadTrailer(LPDFTokenReader& reader);
  int ReadXrefStreamSection(int64_t* prev, LProgressHandler* progress);
  int ReadXrefStream(LPDFStream& stream, int64_t* prev, LProgressHandler* progress);
  // Rebuilds the index and the trailers by scanning the whole file; what was read before stays
  // when the scan finds no object or no trailer (false).
  bool RebuildXref();
  bool AddTrailer(LPDFDictionary* dictionary);
  // A new dictionary (count 0) in out; the caller destroys it also on failure.
  bool LoadCatalog(LPDFDictionary** out);
  void ReadInfo();

  // Objects.
  // Where the object stands: the entry of the cross-reference index whose header text at its
  // offset names the object (or whose object stream lists it), else the newest occurrence the
  // recovery scan found. Null for an object that is free or found nowhere. The entry is
  // borrowed until the next security check.
  const LPDFXrefIndexEntry* LookUpObject(int32_t number, int32_t generation);
  bool LocateObject(const LPDFReference& reference, int32_t* streamNumber);
  bool ParseObjectAt(LPDFObject& object, int32_t streamNumber);
  // Offset of "n g obj" preceded by a blank, or -1.
  int64_t FindObjectText(int32_t number, int32_t generation);
  LPDFObject* LoadObject(const LPDFReference& reference);
  LPDFObject* LoadIndexedObject(const LPDFXrefIndexEntry& entry);
  LPDFDictionary* LoadDictionary(const LPDFReference& reference);
  LPDFArray* LoadArray(const LPDFReference& reference);
  LPDFString* LoadWord(const LPDFReference& reference);
  LPDFInteger* LoadInteger(const LPDFReference& reference);
  LPDFReal* LoadReal(const LPDFReference& reference);
  LPDFStream* LoadStreamObject(const LPDFReference& reference);
  // Streams loaded (or tried) so far: each load parses and decodes the stream anew.
  uint64_t GetStreamLoadCount() const { return streamLoads.load(std::memory_order_relaxed); }
  // Borrowed; owned by the file.
  LPDFObjectStream* GetObjectStream(int32_t number);
  // Drops the object streams loaded so far (and what was learnt from them): they were read
  // before the security check knew how to decipher them.
  void ForgetObjectStreams();
  // The largest object number known: in the index and in what the recovery scan found.
  int32_t GetMaxObjectNumber() const;
  // Entries of the index and of the recovery scan.
  uint64_t GetKnownObjectCount() const;

  void PushObjectContext(int32_t number, int32_t generation);
  void PopObjectContext();
  const LPDFObjectId* GetObjectContext() const { return context; }

  // In place, when the file is encrypted and has a handler.
  void DecryptString(LPDFString& string, int32_t number, int32_t generation);
  // An embedded file's data is enciphered by the attachments' method ("EFF"), which may differ
  // from the other streams'; while that key is missing it is taken as stored. A stream whose
  // first filter is a named crypt filter is deciphered by that filter's method. False when the
  // data cannot be deciphered (a crypt filter the dictionary does not define among them).
  bool DecryptStreamData(const uint8_t* bytes, uint64_t count, int32_t number, int32_t generation,
                         LByteBuffer& out, bool embeddedFile = false,
                         LPDFDictionary* streamDictionary = nullptr);
  // Streams reached through a file entry's /EF or /RF dictionary. Many producers leave their "Type"
  // out, so where the attachments' method differs from the streams' the stream's place, not its
  // dictionary, tells which one enciphered it. Marked before the stream is loaded; false when
  // memory ran out.
  bool MarkAttachmentStream(int32_t number, int32_t generation);
  bool IsAttachmentStream(int32_t number, int32_t generation) const;
  bool HasActiveSecurityHandler() const { return encrypted && securityHandler; }
  // Whether a stream with this dictionary is stored enciphered (some never are).
  bool IsStreamEncrypted(LPDFDictionary* streamDictionary) const;

  // The security check (access flags as the permission bits "P"; a null password keeps the one
  // stored, which is wiped when the check ends): true when the file is not encrypted, or when
  // the password authenticates and grants every requested access.
  bool CheckSecurity(uint32_t access, const char* givenPassword);
  // True when not encrypted or opened with the owner password; false without a handler; else
  // the handler's permissions decide.
  bool GrantsAccess(uint32_t access) const;
  // The bytes of the first string of the trailer's "ID" array (empty when there is none).
  void GetFileID(LByteBuffer& out) const;
  // The offset of the first "endstream" at or after from, -1 when there is none. Streams without
  // a usable Length find their end this way; the last answer is kept, so that many such streams
  // ending at the same place (a hostile chain of sections) never rescan the same bytes.
  int64_t FindEndstream(uint64_t from);

  // The decoded bytes every stream of the file may still produce. A stream that decoded within
  // the budget once decodes again without being counted (each use decodes it once); streams
  // decoded for the first time draw on it, failures included. The budget grows with the size of
  // the file: a few kilobytes cannot hold honest streams that decode to gigabytes.
  uint64_t GetDecodeBudget();
  bool IsDecodeCharged(int32_t number, int32_t generation) const;
  // Counts a decode's output (result 0, 1 or 2 of the decode); an indirect stream that failed is
  // remembered with the output limit it had, so that it is not decoded again for each use (a
  // larger limit tries again).
  void ChargeDecode(int32_t number, int32_t generation, uint64_t bytes, int result,
                    uint64_t limit);
  bool HasDecodeFailed(int32_t number, int32_t generation, uint64_t limit) const;
  static constexpr uint64_t kDecodeBudgetBase = uint64_t{64} << 20;
  static constexpr uint64_t kDecodeBudgetPerByte = 4096;

  const char* GetErrorText() const { return errorText.CStr(); }
  void SetErrorText(const char* text) {
    if (text) errorText.AssignCString(text);
  }

  uint64_t headerOffset = 0;
  LVector<LPDFDictionary*> trailers;  // one reference each; in reading order
  LPDFXrefIndex xref;
  char password[260] = {0};
  uint8_t encrypted = 0;
  LStringLongTemplate<char> errorText;
  uint8_t authenticated = 0;
  uint8_t owner = 0;
  // Opened without the key of a file that enciphers its attachments alone: they cannot be read.
  uint8_t attachmentsLocked = 0;
  // Encrypted in a way this reader does not open (no password would help): what it is, as a
  // user would name it ("public-key", "AES-256 revision 7"); empty otherwise.
  LStringLongTemplate<char> unsupportedEncryption;
  LPDFSecurityHandler* securityHandler = nullptr;
  LStringLongTemplate<char> creator, producer, title, author, creationDate, modDate;
  LPDFObjectStream* objectStreams = nullptr;
  LPDFObjectId* context = nullptr;
  // The most bytes one stream of this file may decode to.
  uint64_t decodedStreamLimit = kPDFDefaultDecodedStreamLimit;
  // How long one stream of this file may take where its decoder runs in a process of its own.
  uint32_t decodeTimeLimit = kPDFDefaultDecodeTimeLimit;
  // Whose cancellation stops the streams this file decodes (null: nobody's), set by
  // LPDFDecodeCancelScope: a stream that inflates to the whole decode budget takes seconds, and
  // a stop asked meanwhile must not wait for it.
  std::atomic<LProgressHandler*> decodeCancel{nullptr};

  // Nested resolutions in progress; hostile files (a stream whose Length or Filter lives in the
  // object stream being loaded, chains of references) stop at a bound instead of recursing on.
  int loadDepth = 0;
  static constexpr int kMaxLoadDepth = 32;

 private:
  // Pushes and pops one context while the file is encrypted.
  class ContextScope;
  LVector<int32_t> streamsLoading;
  // Object streams that did not load: they are not decoded again for every object they hold.
  LPDFKeyMap failedStreams;
  // Results of the header-text search by (number, generation): the bytes never change while the
  // file is open, and a document full of references to missing objects must not scan the whole
  // file once per reference.
  LPDFKeyMap searches;  // value: offset + 1, 0 for not found
  LPDFKeyMap attachmentStreams;
  uint64_t lastSectionBytes = 0;  // raw bytes of the last cross-reference stream section read
  bool skipFreeRows = false;      // while a hybrid file's stream section is read
  bool endstreamKnown = false;
  uint64_t endstreamFrom = 0;
  int64_t endstreamAt = -1;

  // The recovery scan: every "n g obj" of the file (the newest occurrence of each number and
  // generation), made when the index first fails an object; and the objects of the object
  // streams it found, listed when they are first needed (after the security check, so that the
  // streams are deciphered). When the index itself was rebuilt by the scan, the scan is the
  // index.
  struct ScannedStream {
    int32_t number;
    int32_t generation;
  };
  LPDFXrefIndex repaired;
  LPDFXrefIndex repairedMembers;
  LVector<ScannedStream> scannedStreams;
  bool rebuilt = false;
  bool repairScanned = false;
  bool repairScanning = false;
  bool membersListed = false;
  bool membersListing = false;
  // One pass over the file: object headers into index (newest occurrence first), object streams
  // into scannedStreams, and, when trailers is given, every trailer with a "Root" (newest first;
  // a catalog stands in when there is none).
  bool ScanObjects(LPDFXrefIndex& index, LVector<LPDFDictionary*>* trailers);
  const LPDFXrefIndexEntry* LookUpRepaired(int32_t number, int32_t generation);
  void ListScannedStreamMembers();
  // Whether the header text at offset (relative to the header offset) is "number g obj", and
  // whether its generation is the one asked for.
  bool HeaderAt(uint64_t offset, int32_t number, int32_t generation, bool* sameGeneration) const;
  // Reads the chain from the startxref offset; 2 when its newest section cannot be read.
  int ReadXrefChain(int64_t start, LProgressHandler* progress);
  bool HasTrailer() const;
  // Whether a trailer has a "Root" entry.
  bool NamesCatalog() const;
  // Appends the trailers the object scan finds (a catalog stands in for them), oldest last.
  void AddScannedTrailers();

  std::atomic<uint64_t> streamLoads{0};
  bool decodeBudgetSet = false;
  uint64_t decodeBudget = 0;
  LPDFKeyMap chargedStreams;
  LPDFKeyMap failedDecodes;

  bool EnterLoad();
  void LeaveLoad() { --loadDepth; }
  template <class T, class Make>
  T* LoadTyped(const LPDFReference& reference, bool withContext, Make make);
};

// Boyer-Moore-Horspool search; FindObjectMarker also needs the byte before a match to be below
// 0x21 (text[-1] must be readable). -1 when not found. A length of -1 for FindText means the
// NUL-terminated length.
int64_t FindObjectMarker(const char* pattern, const uint8_t* text, uint64_t length);
int64_t FindText(const char* pattern, const uint8_t* text, int64_t length);

// Decodes a stream's bytes through its Filter chain (DecompressStreamData of
// pdf/filters/LPDFStreamDecoder.h with a handler that never cancels). Results 0 done, 2 failed
// (message set, the failing filter's text after a colon). The stream's number and generation
// tell the file's decode budget which stream this is (below 1: a direct stream).
int DecodeStreamBytes(LPDFFile* file, LPDFObject* filter, LPDFObject* parms, const uint8_t* bytes,
                      uint64_t count, LByteBuffer& out, uint64_t* consumed,
                      LStringLongTemplate<char>& message, int32_t number = -1,
                      int32_t generation = 0);

// Where stream data begins after the "stream" keyword at keyword (blanks, then CR LF, LF or CR).
uint64_t SkipStreamKeyword(const uint8_t* text, uint64_t count, uint64_t keyword);
// The length of the stream data that starts at start: the stated length when "endstream" follows
// it, else the distance to the next "endstream" (the line end before it left out), else the
// stated length when it fits; -1 when none of these holds. file, when the text is the file's
// tail, keeps the search for "endstream" from being repeated.
int64_t MeasureStreamData(const uint8_t* text, uint64_t count, uint64_t start, int64_t stated,
                          LPDFFile* file);

// Lets progress's cancellation stop the file's stream decodes while it lives (its progress
// reports are not passed on: a decode is a small part of what the caller reports).
class LPDFDecodeCancelScope {
 public:
  LPDFDecodeCancelScope(LPDFFile* file, LProgressHandler* progress)
      : file(file), before(file ? file->decodeCancel.exchange(progress) : nullptr) {}
  ~LPDFDecodeCancelScope() {
    if (file) file->decodeCancel.store(before);
  }
  LPDFDecodeCancelScope(const LPDFDecodeCancelScope&) = delete;
  LPDFDecodeCancelScope& operator=(const LPDFDecodeCancelScope&) = delete;

 private:
  LPDFFile* file;
  LProgressHandler* before;
};
