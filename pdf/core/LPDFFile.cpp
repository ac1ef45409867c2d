/*
 * Opens a PDF as a locked read-only mapping or as a private copy of memory, and turns references
 * into parsed objects. A load looks the reference up in the cross-reference index, checks that the
 * entry leads to the right object, and falls back on a scan of the whole file when it does not.
 * LocateObject answers through the shared read position or an object stream number, which
 * ParseObjectAt then uses. In an encrypted file, a stack of object contexts says which object the
 * parsed strings belong to. Loads can nest, so a depth counter and several "in progress" marks
 * keep damaged files from looping.
 */
#include "pdf/core/LPDFFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "pdf/core/LPDFTokenReader.h"
#include "pdf/document/LPDFSecurityHandler.h"

// ---------------------------------------------------------------------------------------------
// Mapped file

LMappedFile::~LMappedFile() { Close(); }

bool LMappedFile::MapFile(const char* path) {
  if (descriptor != -1 || data) Close();
  if (!path) return false;
  // O_NONBLOCK matters for a path that names a FIFO: a plain open would wait there for a writer,
  // while this one returns and the S_ISREG test below turns it away.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    descriptor = -1;
    return false;
  }
  // Writers of other processes that ask for an exclusive lock fail while we read; one that holds
  // it already makes us fail.
  struct stat st;
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    descriptor = -1;
    return false;
  }
  // The descriptor is stored before mapping so that Close() can release it when mmap fails. It
  // stays open afterwards because closing it would give up the shared lock, although the mapping
  // itself no longer needs it.
  descriptor = fd;
  mapDescriptor = fd;
  size = static_cast<uint64_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file takes the failure path directly and MapFile
  // returns false with everything reset.
  void* mapped = size ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (mapped == MAP_FAILED) {
    Close();
    return false;
  }
  data = static_cast<uint8_t*>(mapped);
  position = 0;
  return true;
}

// The bytes are copied, so the caller may free or change its buffer as soon as this returns.
// Whatever was open before is closed first, even when the new input is then refused for being null
// or empty.
bool LMappedFile::OpenMemory(const void* bytes, uint64_t count) {
  if (descriptor != -1 || data) Close();
  if (!bytes || count == 0) return false;
  uint8_t* copy = NewArrayChecked<uint8_t>(count);
  if (!copy) return false;
  memcpy(copy, bytes, count);
  data = copy;
  size = count;
  position = 0;
  ownsMemory = true;
  return true;
}

// ownsMemory decides between delete[] for a copy and munmap for a mapping, so it and size must
// still hold their old values when the data is released. A second call finds no data and no
// descriptor, and just resets the fields again.
void LMappedFile::Close() {
  if (data) {
    if (ownsMemory)
      delete[] data;
    else
      munmap(data, size);
  }
  data = nullptr;
  ownsMemory = false;
  if (descriptor != -1) close(descriptor);
  descriptor = -1;
  mapDescriptor = 0;
  size = 0;
  position = 0;
  Closed();
}

uint64_t LMappedFile::Read(void* destination, uint64_t count) {
  if (!data || position >= size || !destination) return 0;
  // Comparing with the bytes left, rather than adding count to position, cannot overflow. With
  // position 90 in a file of 100 bytes, a request for 20 copies 10 and leaves the position at the
  // end.
  const uint64_t n = count < size - position ? count : size - position;
  memcpy(destination, data + position, n);
  position += n;
  return n;
}

// Ends a line at LF, CR or CR LF and consumes the ending without storing it. Characters beyond
// maximum are read and dropped, so the next call starts on a new line. No NUL is written, and an
// empty line returns 0 just as the end of the file does; the position tells them apart.
uint64_t LMappedFile::ReadLine(char* destination, uint64_t maximum) {
  if (!data || position >= size) return 0;
  uint64_t stored = 0;
  while (position < size) {
    const uint8_t c = data[position++];
    if (c == '\n') break;
    if (c == '\r') {
      if (position < size && data[position] == '\n') ++position;
      break;
    }
    if (stored < maximum) destination[stored++] = static_cast<char>(c);
  }
  return stored;
}

// ---------------------------------------------------------------------------------------------
// Parsed file

LPDFFile::LPDFFile() = default;

// These caches are keyed by object number or file offset, so an entry left over would answer for a
// different file opened next. The decode budget is only marked as unset, because it depends on the
// size of the file that follows.
void LPDFFile::Closed() {
  WipeSecret(password, sizeof password);
  searches.Clear();
  attachmentStreams.Clear();
  endstreamKnown = false;
  failedStreams.Clear();
  repaired.Clear();
  repairedMembers.Clear();
  scannedStreams.Free();
  rebuilt = repairScanned = membersListed = false;
  decodeBudgetSet = false;
  chargedStreams.Clear();
  failedDecodes.Clear();
}

// The budget is a fixed base plus an amount per file byte, worked out on first use, when size is
// known, and afterwards only reduced. Both steps saturate: if the product would overflow, perBytes
// becomes UINT64_MAX minus the base, and the sum is then exactly UINT64_MAX.
uint64_t LPDFFile::GetDecodeBudget() {
  if (!decodeBudgetSet) {
    const uint64_t perBytes = size > UINT64_MAX / kDecodeBudgetPerByte
                                  ? UINT64_MAX - kDecodeBudgetBase
                                  : size * kDecodeBudgetPerByte;
    decodeBudget = kDecodeBudgetBase + (perBytes > UINT64_MAX - kDecodeBudgetBase
                                            ? UINT64_MAX - kDecodeBudgetBase
                                            : perBytes);
    decodeBudgetSet = true;
  }
  return decodeBudget;
}

bool LPDFFile::IsDecodeCharged(int32_t number, int32_t generation) const {
  return number >= 1 && generation >= 0 &&
         chargedStreams.Find(LPDFKeyMap::ObjectKey(number, generation));
}

void LPDFFile::ChargeDecode(int32_t number, int32_t generation, uint64_t bytes, int result,
                            uint64_t limit) {
  const uint64_t left = GetDecodeBudget();
  // The budget stops at zero instead of wrapping: with 100 left, a charge of 30 leaves 70 and one
  // of 150 leaves 0.
  decodeBudget = bytes >= left ? 0 : left - bytes;
  // Only an indirect stream can be met again; a direct one (an inline image) is counted every
  // time it is decoded.
  if (number < 1 || generation < 0) return;
  const uint64_t key = LPDFKeyMap::ObjectKey(number, generation);
  // Result 0 marks the stream as paid for, and result 2 keeps the limit it failed under. Other
  // results leave no record, so such a stream counts as neither charged nor failed.
  if (result == 0)
    chargedStreams.Insert(key);
  else if (result == 2)
    failedDecodes.Set(key, limit);
}

// A failure only speaks for limits up to the one it happened under. A stream that failed with a
// limit of 1000 is reported as failed for 500 or 1000, but not for 2000, where a new attempt may
// succeed.
bool LPDFFile::HasDecodeFailed(int32_t number, int32_t generation, uint64_t limit) const {
  uint64_t failedWith = 0;
  return number >= 1 && generation >= 0 && failedDecodes.Count() &&
         failedDecodes.Find(LPDFKeyMap::ObjectKey(number, generation), &failedWith) &&
         failedWith >= limit;
}

int64_t LPDFFile::FindEndstream(uint64_t from) {
  static constexpr char kPattern[] = "endstream";
  if (!data || from >= size) return -1;
  // The last search is kept as a range: from endstreamFrom up to endstreamAt the answer is the
  // same, and a kept -1 covers every later start. Without this, many streams lacking a usable
  // Length would each search the rest of the file again.
  if (endstreamKnown && from >= endstreamFrom &&
      (endstreamAt < 0 || from <= static_cast<uint64_t>(endstreamAt)))
    return endstreamAt;
  if (endstreamKnown && from < endstreamFrom) {
    // Only the bytes before the known range need a look (an occurrence may straddle its start).
    uint64_t limit = endstreamFrom + sizeof kPattern - 2;
    // The limit lies 8 bytes past endstreamFrom, one less than the word's length. That just takes
    // in an occurrence starting one byte before the known range, while one starting inside the
    // range is already known. If nothing turns up, the earlier answer holds for the new start too.
    if (limit > size) limit = size;
    const int64_t at = FindText(kPattern, data + from, static_cast<int64_t>(limit - from));
    if (at >= 0) endstreamAt = static_cast<int64_t>(from) + at;
    endstreamFrom = from;
    return endstreamAt;
  }
  const int64_t at = FindText(kPattern, data + from, static_cast<int64_t>(size - from));
  endstreamKnown = true;
  endstreamFrom = from;
  endstreamAt = at < 0 ? -1 : static_cast<int64_t>(from) + at;
  return endstreamAt;
}

LPDFFile::~LPDFFile() {
  // Close is called here because, once the base destructor runs, a virtual call no longer reaches
  // LPDFFile::Closed, and the password would not be wiped by it.
  Close();
  while (context) PopObjectContext();
  while (objectStreams) {
    LPDFObject* s = objectStreams;
    objectStreams = static_cast<LPDFObjectStream*>(s->link);
    delete s;
  }
  delete securityHandler;
  securityHandler = nullptr;
  xref.Clear();
  for (LPDFDictionary*& t : trailers) ReleaseRef(&t);
  trailers.Free();
}

// A failed allocation leaves the stack as it was and is not reported. Callers that must pop later
// therefore compare context before and after, as ContextScope does; an unmatched pop would remove
// the context of an enclosing load.
void LPDFFile::PushObjectContext(int32_t number, int32_t generation) {
  LPDFObjectId* id = new (std::nothrow) LPDFObjectId(number, generation);
  if (!id) return;
  id->next = context;
  context = id;
}

void LPDFFile::PopObjectContext() {
  if (!context) return;
  LPDFObjectId* top = context;
  context = top->next;
  delete top;
}

// Pushes only while the file is encrypted: the context matters to nobody else.
class LPDFFile::ContextScope {
 public:
  ContextScope(LPDFFile& file, int32_t number, int32_t generation, bool wanted = true)
      : file_(file) {
    if (wanted && file.encrypted) {
      const LPDFObjectId* before = file.context;
      file.PushObjectContext(number, generation);
      pushed_ = file.context != before;
    }
  }
  ~ContextScope() {
    if (pushed_) file_.PopObjectContext();
  }

 private:
  LPDFFile& file_;
  bool pushed_ = false;
};

// Replaces the string's bytes with the deciphered ones. Without an active handler, or when
// deciphering fails, the string keeps the bytes it had.
void LPDFFile::DecryptString(LPDFString& string, int32_t number, int32_t generation) {
  if (!HasActiveSecurityHandler() || !string.buffer || string.length == 0) return;
  LByteBuffer bytes;
  string.GetBytes(bytes);
  LByteBuffer plain;
  if (!securityHandler->DecryptData(plain, number, generation, bytes.data.Get(), bytes.length,
                                    securityHandler->stringMethod))
    return;
  string.SetBytes(plain.data.Get(), plain.length, false);
}

bool LPDFFile::DecryptStreamData(const uint8_t* bytes, uint64_t count, int32_t number,
                                 int32_t generation, LByteBuffer& out, bool embeddedFile,
                                 LPDFDictionary* streamDictionary) {
  if (!HasActiveSecurityHandler()) return false;
  // The method is chosen in two steps: embedded files have their own unless attachmentsLocked is
  // set, and a crypt filter named by the stream's dictionary overrides either choice. A named
  // filter without a known method makes the call fail rather than fall back on the default.
  int32_t method = embeddedFile && !attachmentsLocked ? securityHandler->embeddedFileMethod
                                                      : securityHandler->streamMethod;
  const char* named = securityHandler->GetStreamCryptFilterName(streamDictionary);
  if (named) {
    method = LPDFSecurityHandler::GetCryptFilterMethod(securityHandler->cryptFilters, named);
    if (method < 0) return false;
  }
  return securityHandler->DecryptData(out, number, generation, bytes, count, method);
}

bool LPDFFile::MarkAttachmentStream(int32_t number, int32_t generation) {
  return attachmentStreams.Insert(LPDFKeyMap::ObjectKey(number, generation)) >= 0;
}

bool LPDFFile::IsAttachmentStream(int32_t number, int32_t generation) const {
  return attachmentStreams.Find(LPDFKeyMap::ObjectKey(number, generation));
}

bool LPDFFile::IsStreamEncrypted(LPDFDictionary* streamDictionary) const {
  return HasActiveSecurityHandler() && securityHandler->IsStreamEncrypted(streamDictionary);
}

// Bounds how deeply loads may nest, since references in a damaged file can lead back to themselves
// and would exhaust the stack. Each true result needs one LeaveLoad; after false the depth is
// unchanged and LeaveLoad must not be called.
bool LPDFFile::EnterLoad() {
  if (loadDepth >= kMaxLoadDepth) return false;
  ++loadDepth;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Text search

namespace {

int64_t HorspoolSearch(const char* pattern, const uint8_t* text, uint64_t length,
                       bool needBlankBefore) {
  const uint64_t m = strlen(pattern);
  if (m == 0) return 0;
  if (length == 0 || !text || text[0] == 0 || m > length) return -1;
  uint64_t skip[256];
  for (uint64_t& s : skip) s = m;
  // Each byte's shift is its distance from the pattern's end, so the text byte under the last
  // position says how far to move. For "endstream", "a" gives 1, the later "e" gives 2 and "n"
  // gives 7. The final "m" is left out and keeps 9, as otherwise its shift would be 0 and the loop
  // would stand still.
  for (uint64_t i = 0; i + 1 < m; ++i) skip[static_cast<uint8_t>(pattern[i])] = m - 1 - i;
  uint64_t end = m - 1;
  while (end < length) {
    uint64_t k = 0;
    while (k < m && text[end - k] == static_cast<uint8_t>(pattern[m - 1 - k])) ++k;
    if (k == m) {
      const uint64_t start = end + 1 - m;
      // Looking for "1 0 obj" also matches inside "11 0 obj", where the byte before is a digit, so
      // such a match is passed over. A match at start 0 reads the byte before text, which the
      // caller must make readable.
      if (!needBlankBefore || text[static_cast<int64_t>(start) - 1] < 0x21)
        return static_cast<int64_t>(start);
      ++end;
      continue;
    }
    end += skip[text[end]];
  }
  return -1;
}

}  // namespace

int64_t FindObjectMarker(const char* pattern, const uint8_t* text, uint64_t length) {
  return pattern ? HorspoolSearch(pattern, text, length, true) : -1;
}

// A negative length means that the text ends at its first NUL. Data from the file can hold NUL
// bytes anywhere and so needs its length passed.
int64_t FindText(const char* pattern, const uint8_t* text, int64_t length) {
  if (!pattern || !text) return -1;
  const uint64_t n =
      length < 0 ? strlen(reinterpret_cast<const char*>(text)) : static_cast<uint64_t>(length);
  return HorspoolSearch(pattern, text, n, false);
}

int64_t LPDFFile::FindObjectText(int32_t number, int32_t generation) {
  if (!data || size < 2) return -1;
  const uint64_t key = LPDFKeyMap::ObjectKey(number, generation);
  uint64_t known = 0;
  if (searches.Find(key, &known)) return static_cast<int64_t>(known) - 1;
  char pattern[64];
  snprintf(pattern, sizeof pattern, "%d %d obj", number, generation);
  // From offset 1, so the byte before every candidate is readable.
  const int64_t at = FindObjectMarker(pattern, data + 1, size - 1);
  const int64_t result = at < 0 ? -1 : at + 1;
  // Results are stored plus one so that "not found" fits an unsigned value: -1 is kept as 0 and
  // offset 15 as 16. Misses are remembered as well, which spares another search of the whole file.
  searches.Insert(key, static_cast<uint64_t>(result + 1));
  return result;
}

// ---------------------------------------------------------------------------------------------
// Locating and loading objects

bool LPDFFile::HeaderAt(uint64_t offset, int32_t number, int32_t generation,
                        bool* sameGeneration) const {
  *sameGeneration = false;
  const uint64_t at = headerOffset + offset;
  if (!data || at >= size) return false;
  int n = 0, g = 0;
  // Only the number decides the return value. The generation is reported separately, so that
  // LookUpObject can keep such an entry as a second choice.
  if (ScanObjectHeader(data + at, size - at, &n, &g) == 0 || n != number) return false;
  *sameGeneration = g == generation;
  return true;
}

const LPDFXrefIndexEntry* LPDFFile::LookUpObject(int32_t number, int32_t generation) {
  if (!data) return nullptr;
  const LPDFXrefIndexEntry* e = xref.Find(number, generation);
  // An entry that names the wrong bytes (an offset off by a few bytes, a table numbered from the
  // wrong start, an object stream that does not hold the object) gives way to the recovery
  // scan, as do objects the index does not list; free ones stay free.
  const LPDFXrefIndexEntry* numberOnly = nullptr;
  if (e && e->type == LPDFXrefIndexEntry::kCompressed) {
    // Checking a compressed entry loads its object stream, which looks up that stream's own number
    // and so comes back into this method. GetObjectStream breaks the circle by refusing a stream
    // that is already being loaded.
    LPDFObjectStream* stream = GetObjectStream(e->streamNumber);
    uint64_t length = 0;
    if (stream && stream->GetObjectDataFor(number, e->streamIndex, &length)) return e;
  } else if (e) {
    bool sameGeneration = false;
    if (HeaderAt(e->offset, number, generation, &sameGeneration)) {
      // After a rebuild the index was itself made from the object headers, so a differing
      // generation is accepted here instead of starting another search.
      if (sameGeneration || rebuilt) return e;
      numberOnly = e;
    }
  } else if (xref.IsFree(number)) {
    return nullptr;
  }
  const LPDFXrefIndexEntry* found = LookUpRepaired(number, generation);
  // A header that has the right number but another generation is still the object the index
  // meant, when nothing better exists.
  return found ? found : numberOnly;
}

const LPDFXrefIndexEntry* LPDFFile::LookUpRepaired(int32_t number, int32_t generation) {
  // The scan runs once per file, and not at all after a rebuild, which has already put its result
  // into xref. repairScanning lets a lookup made during the scan carry on with what is there
  // instead of starting a second scan.
  if (!rebuilt && !repairScanned && !repairScanning) {
    repairScanning = true;
    ScanObjects(repaired, nullptr);
    repairScanning = false;
    repairScanned = true;
  }
  if (!rebuilt) {
    if (const LPDFXrefIndexEntry* e = repaired.Find(number, generation)) return e;
  }
  ListScannedStreamMembers();
  return repairedMembers.Find(number, generation);
}

void LPDFFile::ListScannedStreamMembers() {
  // GetObjectStream below looks objects up and can arrive here again before the list is complete;
  // membersListing makes that inner call return at once.
  if (membersListed || membersListing || scannedStreams.IsEmpty()) return;
  membersListing = true;
  // Newest stream first, so that an object kept in two streams is taken from the later one.
  for (uint64_t i = scannedStreams.Size(); i-- > 0;) {
    const ScannedStream& s = scannedStreams[i];
    // GetObjectStream looks streams up under generation 0, so one found with another generation
    // could not be fetched through it.
    if (s.generation != 0) continue;
    LPDFObjectStream* stream = GetObjectStream(s.number);
    if (!stream) continue;
    for (uint64_t k = 0; k < stream->numbers.Size(); ++k) {
      const int32_t member = stream->numbers[k];
      // Table rows that could not be read hold -1 and are skipped. So is a stream that lists
      // itself, because it would have to be loaded before it could be found.
      if (member >= 1 && member != s.number)
        repairedMembers.InsertCompressed(member, s.number, static_cast<int32_t>(k));
    }
  }
  membersListing = false;
  membersListed = true;
}

// Covers the recovery indexes as far as they have been filled, but does not start a scan, so the
// answer can grow after a lookup has needed one.
int32_t LPDFFile::GetMaxObjectNumber() const {
  int32_t highest = xref.GetMaxObjectNumber();
  for (const LPDFXrefIndex* index : {&repaired, &repairedMembers}) {
    const int32_t n = index->GetMaxObjectNumber();
    if (n > highest) highest = n;
  }
  return highest;
}

// The three counts are simply added, so an object listed in more than one index counts more than
// once.
uint64_t LPDFFile::GetKnownObjectCount() const {
  return xref.GetEntryCount() + repaired.GetEntryCount() + repairedMembers.GetEntryCount();
}

bool LPDFFile::LocateObject(const LPDFReference& reference, int32_t* streamNumber) {
  *streamNumber = 0;
  const LPDFXrefIndexEntry* e = LookUpObject(reference.objectNumber, reference.generation);
  if (!e) {
    SetErrorText("This file is corrupted");
    return false;
  }
  if (e->type == LPDFXrefIndexEntry::kCompressed) {
    *streamNumber = e->streamNumber;
    return true;
  }
  // The position is the answer for an object outside object streams. ParseObjectAt must follow
  // before anything else moves it.
  SetPosition(headerOffset + e->offset);
  return true;
}

bool LPDFFile::ParseObjectAt(LPDFObject& object, int32_t streamNumber) {
  if (streamNumber < 1) {
    if (position >= size) return false;
    object.ParseIndirect(data + position, size - position);
    return object.valid != 0;
  }
  LPDFObjectStream* stream = GetObjectStream(streamNumber);
  if (!stream || stream->GetObjectCount() < 1) return false;
  // The index is asked again only for the row within the stream. A hint of -1 makes
  // GetObjectDataFor search by number, so the caller must have set the object's number and
  // generation beforehand.
  const LPDFXrefIndexEntry* e = LookUpObject(object.objectNumber, object.generation);
  const int64_t hint = e && e->type == LPDFXrefIndexEntry::kCompressed ? e->streamIndex : -1;
  uint64_t n = 0;
  const uint8_t* bytes = stream->GetObjectDataFor(object.objectNumber, hint, &n);
  if (!bytes) return false;
  object.ParseIndirect(bytes, n);
  return object.valid != 0;
}

LPDFObject* LPDFFile::LoadObject(const LPDFReference& reference) {
  if (!data || !EnterLoad()) return nullptr;
  LPDFObject* result = nullptr;
  {
    ContextScope scope(*this, reference.objectNumber, reference.generation);
    const LPDFXrefIndexEntry* e = LookUpObject(reference.objectNumber, reference.generation);
    if (e)
      result = LoadIndexedObject(*e);
    else
      SetErrorText("This file is corrupted");
  }
  LeaveLoad();
  return result;
}

LPDFObject* LPDFFile::LoadIndexedObject(const LPDFXrefIndexEntry& entry) {
  if (entry.type == LPDFXrefIndexEntry::kCompressed) {
    LPDFObjectStream* stream = GetObjectStream(entry.streamNumber);
    if (!stream || stream->GetObjectCount() < 1) return nullptr;
    uint64_t n = 0;
    const uint8_t* bytes = stream->GetObjectDataFor(entry.objectNumber, entry.streamIndex, &n);
    if (!bytes) return nullptr;
    // The object stream was deciphered as a whole, so strings inside it must not be deciphered
    // again. The context of object 0 replaces the one LoadObject pushed and turns that off.
    ContextScope scope(*this, 0, 0);
    LPDFObject* o = ParsePDFObject(bytes, n, false, this);
    if (o) {
      o->objectNumber = entry.objectNumber;
      o->generation = entry.generation;
    }
    return o;
  }
  const uint64_t at = headerOffset + entry.offset;
  if (at >= size) return nullptr;
  ContextScope scope(*this, entry.objectNumber, entry.generation);
  LPDFObject* o = ParsePDFObject(data + at, size - at, true, this);
  // An entry taken for its number alone (its header has another generation) answers for the
  // generation asked.
  if (o) o->generation = entry.generation;
  return o;
}

namespace {

// Runs ParseObjectAt on a fresh object; null (object destroyed) when it did not parse.
template <class T>
T* ParseFresh(LPDFFile& file, T* object, const LPDFReference& reference, int32_t streamNumber) {
  if (!object) return nullptr;
  // The identity is set before parsing because ParseObjectAt finds a member of an object stream by
  // it. On failure the object is deleted here, so the caller owns either a parsed object or
  // nothing.
  object->objectNumber = reference.objectNumber;
  object->generation = reference.generation;
  if (!file.ParseObjectAt(*object, streamNumber)) {
    delete object;
    return nullptr;
  }
  return object;
}

}  // namespace

// The typed loads: locate, parse a fresh object of the kind in place, and for containers (whose
// strings need it) push the decryption context; objects from object streams are never
// decrypted.
template <class T, class Make>
T* LPDFFile::LoadTyped(const LPDFReference& reference, bool withContext, Make make) {
  if (!data || !EnterLoad()) return nullptr;
  T* result = nullptr;
  int32_t streamNumber = 0;
  if (LocateObject(reference, &streamNumber)) {
    const bool inStream = streamNumber > 0;
    ContextScope scope(*this, inStream ? 0 : reference.objectNumber,
                       inStream ? 0 : reference.generation, withContext);
    result = ParseFresh(*this, make(), reference, streamNumber);
    // A string loaded on its own is parsed without a context pushed for it and deciphered here,
    // once. Strings within dictionaries and arrays rely on the context pushed above instead.
    if constexpr (std::is_same_v<T, LPDFString>) {
      // A word is deciphered as a whole, after parsing.
      if (result && !inStream && encrypted)
        DecryptString(*result, reference.objectNumber, reference.generation);
    }
  }
  LeaveLoad();
  return result;
}

LPDFDictionary* LPDFFile::LoadDictionary(const LPDFReference& reference) {
  return LoadTyped<LPDFDictionary>(reference, true,
                                   [this] { return new (std::nothrow) LPDFDictionary(this); });
}

LPDFArray* LPDFFile::LoadArray(const LPDFReference& reference) {
  return LoadTyped<LPDFArray>(reference, true,
                              [this] { return new (std::nothrow) LPDFArray(this); });
}

LPDFString* LPDFFile::LoadWord(const LPDFReference& reference) {
  return LoadTyped<LPDFString>(reference, false,
                               [] { return new (std::nothrow) LPDFString(nullptr); });
}

LPDFInteger* LPDFFile::LoadInteger(const LPDFReference& reference) {
  return LoadTyped<LPDFInteger>(reference, false, [] { return new (std::nothrow) LPDFInteger; });
}

LPDFReal* LPDFFile::LoadReal(const LPDFReference& reference) {
  return LoadTyped<LPDFReal>(reference, false, [] {
    LPDFReal* real = new (std::nothrow) LPDFReal;
    // ParseObjectAt judges success by valid alone, so a real counts as read unless parsing clears
    // the flag.
    if (real) real->valid = 1;
    return real;
  });
}

LPDFStream* LPDFFile::LoadStreamObject(const LPDFReference& reference) {
  if (!data || !EnterLoad()) return nullptr;
  streamLoads.fetch_add(1, std::memory_order_relaxed);
  LPDFStream* result = nullptr;
  {
    ContextScope scope(*this, reference.objectNumber, reference.generation);
    int32_t streamNumber = 0;
    // A stream cannot be stored inside an object stream, so an entry that says so gives null.
    // Success is judged by loaded, and the error text is taken over before the failed stream is
    // deleted.
    if (LocateObject(reference, &streamNumber) && streamNumber < 1 && position < size) {
      LPDFStream* stream = new (std::nothrow) LPDFStream(this);
      if (stream) {
        stream->objectNumber = reference.objectNumber;
        stream->generation = reference.generation;
        stream->ParseIndirect(data + position, size - position);
        if (stream->loaded) {
          result = stream;
        } else {
          SetErrorText(stream->GetError());
          delete stream;
        }
      }
    }
  }
  LeaveLoad();
  return result;
}

// Returns a stream that the file owns and keeps in a linked list, so callers borrow it and its
// data until ForgetObjectStreams or the destructor.
LPDFObjectStream* LPDFFile::GetObjectStream(int32_t number) {
  for (LPDFObject* s = objectStreams; s; s = s->link) {
    if (s->objectNumber == number) return static_cast<LPDFObjectStream*>(s);
  }
  // A stream that did not load is not decoded again for each object it was to hold; one said to
  // live inside an object stream (possibly itself) would send loading round in a circle.
  if (!data || number < 1 || failedStreams.Find(static_cast<uint32_t>(number))) return nullptr;
  for (int32_t loading : streamsLoading) {
    if (loading == number) return nullptr;
  }
  // The number is entered before the lookup, which may itself ask for object streams. Nested calls
  // remove their own entries before returning, so the last one is ours again at the end.
  if (!streamsLoading.Add(number)) return nullptr;
  LPDFObjectStream* stream = nullptr;
  const LPDFXrefIndexEntry* e = LookUpObject(number, 0);
  const uint64_t at = e ? headerOffset + e->offset : size;
  const bool placed = e && e->type == LPDFXrefIndexEntry::kUncompressed && at < size;
  // Too deep a chain of loads is no verdict on the stream itself: it may load later.
  bool tried = !placed;
  if (placed && EnterLoad()) {
    tried = true;
    stream = new (std::nothrow) LPDFObjectStream(this);
    if (stream) {
      stream->objectNumber = number;
      stream->generation = 0;
      ContextScope scope(*this, number, 0);
      stream->ParseIndirect(data + at, size - at);
      if (!stream->loaded) {
        delete stream;
        stream = nullptr;
      }
    }
    LeaveLoad();
  }
  streamsLoading.RemoveAt(streamsLoading.size - 1);
  if (stream) {
    stream->link = objectStreams;
    objectStreams = stream;
  } else if (tried) {
    failedStreams.Insert(static_cast<uint32_t>(number));
  }
  return stream;
}

// Pointers handed out by GetObjectStream, and the data behind them, end here. The member list was
// read from those streams and is dropped with them, while the scanned stream positions stay and
// let it be made again.
void LPDFFile::ForgetObjectStreams() {
  while (objectStreams) {
    LPDFObject* s = objectStreams;
    objectStreams = static_cast<LPDFObjectStream*>(s->link);
    delete s;
  }
  failedStreams.Clear();
  // Streams that failed before they could be deciphered may decode now.
  failedDecodes.Clear();
  repairedMembers.Clear();
  membersListed = false;
}

// ---------------------------------------------------------------------------------------------
// Object streams

bool LPDFObjectStream::Parse(const uint8_t* text, uint64_t count) {
  // A stream without N or First still counts as loaded, but gets no table from this call.
  if (!LoadFromBytes(text, count)) return false;
  int n = 0, firstOffset = 0;
  if (dictionary && dictionary->GetInt("N", &n) && dictionary->GetInt("First", &firstOffset)) {
    objectCount = n;
    first = firstOffset;
    BuildObjectTable();
  }
  return loaded != 0;
}

void LPDFObjectStream::BuildObjectTable() {
  offsets.Free();
  numbers.Free();
  byNumber.Free();
  if (!loaded || objectCount <= 0 || decoded.length == 0) return;
  // Each pair takes at least four bytes of the table ("1 0 "), so a count beyond that is a lie
  // that must not size an allocation.
  uint64_t wanted = static_cast<uint64_t>(objectCount);
  // With 400 decoded bytes, a stated count of 1000000 is cut to 101. The extra one allows for a
  // last pair without a blank after it.
  if (wanted > decoded.length / 4 + 1) wanted = decoded.length / 4 + 1;
  if (!offsets.SetSize(wanted) || !numbers.SetSize(wanted)) {
    offsets.Free();
    numbers.Free();
    return;
  }
  for (uint32_t& o : offsets) o = 0;
  // Rows that are never reached keep the number -1, which marks them as unread, while a row with
  // an unusable offset keeps its number and offset 0.
  for (int32_t& n : numbers) n = -1;
  LPDFTokenReader reader(decoded.data.Get(), decoded.length);
  for (uint64_t i = 0; i < wanted; ++i) {
    LPDFToken* number = reader.NextToken();
    if (!number || number->type != kPDFKindInteger) break;
    numbers[i] = number->intValue;
    LPDFToken* offset = reader.NextToken();
    if (offset && offset->type == kPDFKindInteger && offset->intValue >= 0)
      offsets[i] = static_cast<uint32_t>(offset->intValue);
  }
}

const uint8_t* LPDFObjectStream::GetObjectDataFor(int32_t number, int64_t hint, uint64_t* length) {
  if (hint >= 0 && static_cast<uint64_t>(hint) < numbers.size && numbers[hint] == number)
    return GetObjectData(static_cast<uint64_t>(hint), length);
  if (byNumber.size != numbers.size) {
    // Producers that number the index fields wrongly are rare; the sorted table is made once.
    if (!byNumber.SetSize(numbers.size)) return nullptr;
    for (uint64_t i = 0; i < numbers.size; ++i)
      byNumber[i] = (static_cast<uint64_t>(static_cast<uint32_t>(numbers[i])) << 32) | i;
    std::sort(byNumber.begin(), byNumber.end());
  }
  // Each sorted entry holds the number in its upper half and the row in its lower half. Searching
  // for number 12 with a zero lower half lands on its first row, say 3, so among duplicates the
  // lowest row is returned.
  const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(number)) << 32;
  const uint64_t* found = std::lower_bound(byNumber.begin(), byNumber.end(), key);
  if (found == byNumber.end() || (*found >> 32) != static_cast<uint32_t>(number)) return nullptr;
  return GetObjectData(*found & 0xFFFFFFFFu, length);
}

const uint8_t* LPDFObjectStream::GetObjectData(uint64_t index, uint64_t* count) const {
  if (index >= offsets.size || !decoded.data.Get() || first < 0) return nullptr;
  const uint64_t total = decoded.length;
  uint64_t start = static_cast<uint64_t>(first) + offsets[index];
  // An object ends where the next row begins, and the last one runs to the end of the data. With
  // First 20, offsets 0 and 15 and 60 bytes in all, row 0 covers 20 to 35 and row 1 covers 35 to
  // 60. If the next offset is not larger, the length is 0 but the pointer is still returned.
  uint64_t end =
      index + 1 < offsets.size ? static_cast<uint64_t>(first) + offsets[index + 1] : total;
  if (start > total) start = total;
  if (end > total) end = total;
  *count = end > start ? end - start : 0;
  return decoded.data.Get() + start;
}
