// Reading the cross-reference data of a file: "startxref", classic tables and cross-reference
// streams along their Prev chains, the recovery scan for files without "startxref", the trailers,
// the catalog and the information strings.
#include <algorithm>
#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"

namespace {

constexpr const char* kDocumentCorrupted = "The PDF Document is corrupted";
constexpr const char* kFileCorrupted = "This file is corrupted";

bool IsCancelled(LProgressHandler* progress) { return progress && progress->IsCancelled(); }

bool AllDigits(const char* word) {
  if (!*word) return false;
  for (const char* p = word; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// Offsets already read, so a Prev chain that loops ends.
bool AlreadyRead(LVector<uint64_t>& seen, uint64_t offset) {
  for (uint64_t o : seen)
    if (o == offset) return true;
  seen.Add(offset);
  return false;
}

// Big-endian field of width bytes; wider fields keep their low 32 bits.
uint32_t ReadField(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

bool LPDFFile::AddTrailer(LPDFDictionary* dictionary) {
  if (!trailers.Add(dictionary)) return false;
  if (dictionary) TakeFirstRef(dictionary);
  return true;
}

int64_t LPDFFile::FindStartXref() {
  if (!data || size == 0) return 0;
  // The window: 1024 bytes ending with the last byte that is not NUL.
  uint64_t last = size;
  while (last > 0 && data[last - 1] == 0) --last;
  if (last == 0) last = size;
  auto searchWindow = [&](uint64_t from, uint64_t to) -> int64_t {
    if (to - from <= 9) return 0;
    for (uint64_t at = to - 9 + 1; at-- > from;) {
      if (memcmp(data + at, "startxref", 9) != 0) continue;
      uint64_t p = at + 9;
      while (p < size && data[p] <= 0x20) ++p;
      char word[260];
      int n = 0;
      while (p < size && data[p] > 0x20 && n < 259) word[n++] = static_cast<char>(data[p++]);
      word[n] = 0;
      if (AllDigits(word)) {
        const long long v = strtoll(word, nullptr, 10);
        if (v >= 1 && v <= INT32_MAX) return v;
      }
      if (at == from) break;
    }
    return 0;
  };
  const uint64_t from = last > 1024 ? last - 1024 : 0;
  int64_t found = searchWindow(from, last);
  if (found == 0 && !(from == 0 && last == size)) found = searchWindow(0, size);
  return found;
}

int LPDFFile::ReadCrossReference(LProgressHandler* progress) {
  if (!data) return 2;
  const int64_t start = FindStartXref();
  const int result = start == 0 ? 2 : ReadXrefChain(start, progress);
  if (result == 1) return 1;
  if (result == 0 && HasTrailer()) {
    // Trailers that name no catalog (its entry lost past a value nested deeper than values are
    // read, or never written) get the one the scan finds, after them: their other entries
    // (Encrypt, Info, ID) still count.
    if (!NamesCatalog()) AddScannedTrailers();
    return 0;
  }
  // No "startxref", one that points at nothing valid, a newest section that cannot be read, or
  // a chain without any trailer: the index is made again from the objects themselves. What the
  // chain gave stays when the scan finds nothing better.
  if (RebuildXref()) return 0;
  if (result == 0) return 0;
  SetErrorText(kDocumentCorrupted);
  return 2;
}

bool LPDFFile::HasTrailer() const {
  for (const LPDFDictionary* t : trailers) {
    if (t) return true;
  }
  return false;
}

bool LPDFFile::NamesCatalog() const {
  for (const LPDFDictionary* t : trailers) {
    if (t && t->HasKey("Root")) return true;
  }
  return false;
}

void LPDFFile::AddScannedTrailers() {
  LPDFXrefIndex unused;
  LVector<LPDFDictionary*> found;
  if (ScanObjects(unused, &found)) {
    for (LPDFDictionary* t : found) AddTrailer(t);
  }
  for (LPDFDictionary*& t : found) ReleaseRef(&t);
}

int LPDFFile::ReadXrefChain(int64_t start, LProgressHandler* progress) {
  uint64_t position = headerOffset + static_cast<uint64_t>(start);
  LVector<uint64_t> seen;
  // The sections of an honest chain hold different bytes, so together they never hold more than
  // the file; sections that overlap (each running to one far "endstream") would otherwise copy
  // the file once per section.
  uint64_t sectionBytes = 0;
  for (bool newest = true;; newest = false) {
    while (position < size && data[position] <= 0x20) ++position;
    if (position >= size) return newest ? 2 : 0;
    if (AlreadyRead(seen, position)) return 0;
    char word[260];
    int n = 0;
    for (uint64_t p = position; p < size && data[p] > 0x20 && n < 259; ++p)
      word[n++] = static_cast<char>(data[p]);
    word[n] = 0;
    int64_t prev = 0;
    int result;
    SetPosition(position);
    // Each section is read by its own kind: a stream's Prev may lead to a classic table (and a
    // table's to a stream).
    if (n >= 4 && memcmp(word, "xref", 4) == 0) {
      LPDFTokenReader reader(data + position, size - position);
      result = ReadXrefTable(reader, &prev, progress);
    } else if (AllDigits(word)) {
      result = ReadXrefStreamSection(&prev, progress);
    } else {
      result = 2;
    }
    if (result == 1) return 1;
    // An older section that cannot be read ends the chain; what it held is found by the scan.
    if (result == 2) return newest ? 2 : 0;
    sectionBytes += lastSectionBytes;
    if (prev <= 0 || sectionBytes > size) return 0;
    position = headerOffset + static_cast<uint64_t>(prev);
    if (position > size) position = size;
  }
}

int LPDFFile::ReadXrefTable(LPDFTokenReader& reader, int64_t* prev, LProgressHandler* progress) {
  *prev = -1;
  lastSectionBytes = 0;
  const uint64_t tableAt = position;
  LPDFToken* first = reader.NextToken();
  if (!first || !first->IsKeyword("xref")) {
    int64_t streamPrev = -1;
    const int result = ReadXrefStreamSection(&streamPrev, progress);
    *prev = result == 0 ? streamPrev : -1;
    return result == 0 ? 0 : 2;
  }
  // The entries wait until the trailer is read: a hybrid file's cross-reference stream
  // ("XRefStm") lists the objects of its object streams, which the table gives as free.
  struct Row {
    int32_t number;
    int32_t generation;
    int64_t offset;
    bool free;
  };
  LVector<Row> rows;
  uint64_t entries = 0;
  for (;;) {
    reader.ResetPeek();
    LPDFToken* a = reader.PeekToken();
    LPDFToken* b = a && a->type == kPDFKindInteger ? reader.PeekToken() : nullptr;
    LPDFToken* c = b && b->type == kPDFKindInteger ? reader.PeekToken() : nullptr;
    if (!c || c->type != kPDFKindInteger) break;
    const int start = a->intValue;
    reader.NextToken();
    reader.NextToken();
    int64_t number = start;
    for (;;) {
      reader.ResetPeek();
      LPDFToken* o = reader.PeekToken();
      LPDFToken* g = o && o->type == kPDFKindInteger ? reader.PeekToken() : nullptr;
      LPDFToken* k = g && g->type == kPDFKindInteger ? reader.PeekToken() : nullptr;
      if (!k || !(k->IsKeyword("f") || k->IsKeyword("n"))) break;
      const int64_t offset = o->wideValue;
      const int32_t gen = g->intValue;
      const bool free = k->IsKeyword("f");
      reader.NextToken();
      reader.NextToken();
      reader.NextToken();
      // A table that lists the object-0 entry under number 1 is numbered right from its second
      // entry on.
      const bool objectZero = start == 1 && offset == 0 && gen == 65535;
      if (!objectZero && number >= 0 && number <= INT32_MAX && offset >= 0 &&
          !rows.Add(Row{static_cast<int32_t>(number), gen, offset, free}))
        return 2;
      if (!objectZero) ++number;
      if (++entries % 100 == 0 && IsCancelled(progress)) return 1;
    }
  }
  const int64_t value = ReadTrailer(reader);
  *prev = value;
  if (value < 0) return 2;
  // A hybrid file's objects: the table's entries in use first, then what its cross-reference
  // stream adds (its free rows say nothing the table does not), then the table's free entries.
  for (const Row& row : rows) {
    if (!row.free)
      xref.InsertUncompressed(row.number, row.generation, static_cast<uint64_t>(row.offset));
  }
  // The newest trailer is the one just read.
  LPDFDictionary* trailer = trailers.IsEmpty() ? nullptr : trailers[trailers.Size() - 1];
  int stream = 0;
  if (trailer && trailer->GetInt("XRefStm", &stream) && stream > 0) {
    const uint64_t at = headerOffset + static_cast<uint64_t>(stream);
    if (at < size && at != tableAt) {
      SetPosition(at);
      int64_t ignored = 0;
      skipFreeRows = true;
      const int result = ReadXrefStreamSection(&ignored, progress);
      skipFreeRows = false;
      if (result == 1) return 1;
    }
  }
  for (const Row& row : rows) {
    if (row.free) xref.InsertFree(row.number);
  }
  return 0;
}

int64_t LPDFFile::ReadTrailer(LPDFTokenReader& reader) {
  LPDFToken* t;
  while ((t = reader.NextToken()) && !t->IsKeyword("trailer")) {
  }
  if (!t) return -1;
  while ((t = reader.NextToken()) && !t->IsKeyword("<<")) {
  }
  if (!t) return -1;
  LPDFDictionary* trailer = ParseDictionaryBody(reader, this);
  if (!trailer) return -1;
  LPDFHolder<LPDFDictionary> hold(trailer);
  AddTrailer(trailer);
  LPDFValueHolder* holder = nullptr;
  if (!trailer->FindEntry("Prev", &holder) || !holder || !holder->value) return 0;
  if (holder->value->GetKind() == kPDFKindInteger)
    return static_cast<LPDFInteger*>(holder->value)->value;
  if (holder->value->GetKind() == kPDFKindReference) {
    LPDFHolder<LPDFInteger> v(static_cast<LPDFReference*>(holder->value)->ResolveInteger());
    return v ? v->value : -1;
  }
  return -1;
}

int LPDFFile::ReadXrefStreamSection(int64_t* prev, LProgressHandler* progress) {
  if (!data || position >= size) return 2;
  lastSectionBytes = 0;
  LPDFHolder<LPDFStream> stream(new (std::nothrow) LPDFStream(this));
  if (!stream) return 2;
  stream->ParseIndirect(data + position, size - position);
  lastSectionBytes = stream->raw.length;
  if (!stream->loaded) return 2;
  const int result = ReadXrefStream(*stream.Get(), prev, progress);
  if (result == 0) AddTrailer(stream->dictionary);
  return result;
}

int LPDFFile::ReadXrefStream(LPDFStream& stream, int64_t* prev, LProgressHandler* progress) {
  *prev = 0;
  LPDFDictionary* dict = stream.dictionary;
  if (!dict) return 2;
  int sizeValue = -1;
  if (!dict->GetInt("Size", &sizeValue) || sizeValue < 0) return 2;
  int prevValue = 0;
  if (dict->GetInt("Prev", &prevValue)) *prev = prevValue;
  LPDFArray* w = dict->GetArrayNoRef("W");
  if (!w) return 2;
  int widths[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (static_cast<uint64_t>(i) >= w->GetCount()) break;
    if (!w->GetIntAt(i, &widths[i])) return 2;
  }
  // Negative widths, or rows without any byte, describe no table that can be read (zero-width
  // rows would never use up the data and the loop below would only be bounded by the counts).
  if (widths[0] < 0 || widths[1] < 0 || widths[2] < 0) return 2;
  const uint64_t row = static_cast<uint64_t>(widths[0]) + widths[1] + widths[2];
  if (row == 0) return 2;
  LVector<int64_t> pairs;
  LPDFArray* index = dict->GetArrayNoRef("Index");
  if (!index) {
    pairs.Add(0);
    pairs.Add(sizeValue);
  } else {
    const uint64_t n = index->GetCount();
    if (n % 2) return 2;
    for (uint64_t i = 0; i < n; ++i) {
      int v = 0;
      if (!index->GetIntAt(static_cast<int64_t>(i), &v) || v < 0) return 2;
      if (!pairs.Add(v)) return 2;
    }
    if (n == 0) return 0;
  }
  const uint8_t* bytes = stream.decoded.data.Get();
  const uint64_t total = stream.decoded.length;
  uint64_t at = 0;
  auto field = [&](int width) -> uint32_t {
    // Fields wider than 4 bytes keep their low 32 bits.
    const uint32_t v = ReadField(bytes + at, width);
    at += static_cast<uint64_t>(width);
    return v;
  };
  for (uint64_t p = 0; p + 1 < pairs.size; p += 2) {
    const int64_t firstNumber = pairs[p];
    const int64_t count = pairs[p + 1];
    for (int64_t number = firstNumber; number < firstNumber + count; ++number) {
      if (at + row > total) return 0;
      const uint32_t type = widths[0] ? field(widths[0]) : 1;
      const uint32_t f2 = field(widths[1]);
      const uint32_t f3 = field(widths[2]);
      if (number <= INT32_MAX) {
        if (type == 0) {
          if (!skipFreeRows) xref.InsertFree(static_cast<int32_t>(number));
        } else if (type == 1) {
          xref.InsertUncompressed(static_cast<int32_t>(number), static_cast<int32_t>(f3), f2);
        } else if (type == 2) {
          xref.InsertCompressed(static_cast<int32_t>(number), static_cast<int32_t>(f2),
                                static_cast<int32_t>(f3));
        }
      }
      if ((number + 1) % 100 == 0 && IsCancelled(progress)) return 1;
    }
  }
  return 0;
}

bool LPDFFile::RebuildXref() {
  if (!data) return false;
  LPDFXrefIndex scanned;
  LVector<LPDFDictionary*> found;
  const bool ok = ScanObjects(scanned, &found);
  if (ok) {
    xref.Swap(scanned);
    for (LPDFDictionary*& t : trailers) ReleaseRef(&t);
    trailers.Clear();
    for (LPDFDictionary* t : found) AddTrailer(t);
    rebuilt = true;
    repaired.Clear();
    repairScanned = true;
  }
  for (LPDFDictionary*& t : found) ReleaseRef(&t);
  return ok;
}

namespace {

bool TypeIs(const LPDFDictionary* dict, const char* name) {
  const LPDFObject* type = dict->GetNoRef("Type");
  return type && type->GetKind() == kPDFKindName &&
         static_cast<const LPDFName*>(type)->EqualsText(name);
}

}  // namespace

bool LPDFFile::ScanObjects(LPDFXrefIndex& index, LVector<LPDFDictionary*>* found) {
  struct Occurrence {
    int32_t number;
    int32_t generation;
    uint64_t offset;
  };
  LVector<Occurrence> occurrences;
  LVector<LPDFDictionary*> kept;  // one reference each, in file order
  scannedStreams.Clear();
  int32_t catalogNumber = 0, catalogGeneration = 0;
  // The scan reads dictionaries only for their types and lengths: their strings are not
  // deciphered (the context of no object turns that off).
  const LPDFObjectId* before = context;
  if (encrypted) PushObjectContext(0, 0);
  const bool pushed = context != before;
  // The object whose body the next token begins, while that token is awaited.
  bool bodyNext = false;
  int32_t current = 0, currentGeneration = 0;
  LPDFTokenReader reader(data, size);
  for (;;) {
    int64_t start = 0;
    LPDFToken* t = reader.NextTokenWithOffset(&start);
    if (!t) {
      if (reader.AtEnd()) break;
      continue;  // a ")" or "}" gives no token but the scan goes on
    }
    const bool isBody = bodyNext;
    bodyNext = false;
    if (t->type == kPDFKindInteger) {
      const int n = t->intValue;
      LPDFToken* g = reader.PeekToken();
      LPDFToken* k = g && g->type == kPDFKindInteger ? reader.PeekToken() : nullptr;
      if (k && k->IsKeywordPrefix("obj")) {
        const int gen = g->intValue;
        reader.NextToken();
        reader.NextToken();
        if (n >= 1 && gen >= 0 && start >= static_cast<int64_t>(headerOffset)) {
          if (!occurrences.Add(
                  Occurrence{n, gen, static_cast<uint64_t>(start) - headerOffset}))
            break;
          current = n;
          currentGeneration = gen;
          bodyNext = true;
        }
      }
      continue;
    }
    if (t->IsKeywordPrefix("trailer")) {
      LPDFToken* open = reader.PeekToken();
      if (open && open->IsKeywordPrefix("<<")) {
        reader.NextToken();
        LPDFHolder<LPDFDictionary> trailer(ParseDictionaryBody(reader, this));
        if (found && trailer && trailer->HasKey("Root") && kept.Add(trailer.Get()))
          AddRef(trailer.Get());
      }
      continue;
    }
    if (!t->IsKeywordPrefix("<<")) continue;
    LPDFHolder<LPDFDictionary> dict(ParseDictionaryBody(reader, this));
    if (!dict) continue;
    if (isBody) {
      if (TypeIs(dict.Get(), "ObjStm")) {
        scannedStreams.Add(ScannedStream{current, currentGeneration});
      } else if (TypeIs(dict.Get(), "Catalog")) {
        catalogNumber = current;
        catalogGeneration = currentGeneration;
      } else if (found && TypeIs(dict.Get(), "XRef") && dict->HasKey("Root") &&
                 kept.Add(dict.Get())) {
        // A cross-reference stream's dictionary is its file's trailer.
        AddRef(dict.Get());
      }
    }
    if (reader.Remaining() == 0) continue;
    LPDFToken* keyword = reader.PeekToken();
    if (!keyword || !keyword->IsKeyword("stream")) continue;
    // Stream data is not read as tokens: its bytes end where a Length followed by "endstream"
    // says, else at the next "endstream".
    const uint64_t dataAt =
        SkipStreamKeyword(data, size, static_cast<uint64_t>(keyword->start));
    LPDFObject* length = dict->GetNoRef("Length");
    const int64_t stated = length && length->GetKind() == kPDFKindInteger
                               ? static_cast<LPDFInteger*>(length)->wide
                               : -1;
    const int64_t measured = MeasureStreamData(data, size, dataAt, stated, this);
    if (measured < 0) continue;
    reader.NextToken();
    reader.SetPosition(dataAt + static_cast<uint64_t>(measured));
  }
  if (pushed) PopObjectContext();
  // The newest occurrence of an object is the one that counts, and it must go in first. The
  // index takes ascending numbers best (blocks of consecutive numbers), so the occurrences go in
  // by number, the latest in the file first among equals.
  std::sort(occurrences.begin(), occurrences.end(), [](const Occurrence& a, const Occurrence& b) {
    if (a.number != b.number) return a.number < b.number;
    if (a.generation != b.generation) return a.generation < b.generation;
    return a.offset > b.offset;
  });
  for (const Occurrence& o : occurrences) index.InsertUncompressed(o.number, o.generation, o.offset);
  if (!found) {
    for (LPDFDictionary*& t : kept) ReleaseRef(&t);
    return !occurrences.IsEmpty();
  }
  // Trailers newest first, as a chain lists them.
  for (uint64_t i = kept.Size(); i-- > 0;) {
    if (!found->Add(kept[i])) ReleaseRef(&kept[i]);
  }
  kept.Free();
  // A file whose trailers are all lost still names its catalog.
  if (found->IsEmpty() && catalogNumber >= 1) {
    LPDFHolder<LPDFDictionary> trailer(new (std::nothrow) LPDFDictionary(this));
    LPDFHolder<LPDFReference> root(new (std::nothrow)
                                       LPDFReference(this, catalogNumber, catalogGeneration));
    if (trailer && root && trailer->SetValue("Root", root.Get()) && found->Add(trailer.Get())) {
      trailer->valid = 1;
      AddRef(trailer.Get());
    }
  }
  return !occurrences.IsEmpty() && !found->IsEmpty();
}

bool LPDFFile::LoadCatalog(LPDFDictionary** out) {
  *out = nullptr;
  // The newest trailer that names a catalog (an older one when the newer ones do not).
  LPDFObject* root = nullptr;
  for (LPDFDictionary* t : trailers) {
    if (t && t->HasKey("Root")) {
      root = t->GetNoRef("Root");
      break;
    }
  }
  if (trailers.IsEmpty() || !root || root->GetKind() != kPDFKindReference) return false;
  const LPDFReference& ref = *static_cast<LPDFReference*>(root);
  if (ref.objectNumber < 1 || ref.generation < 0) return false;
  int32_t streamNumber = 0;
  if (!LocateObject(ref, &streamNumber)) {
    SetErrorText(kFileCorrupted);
    return false;
  }
  const bool compressed = streamNumber > 0;
  if (encrypted)
    PushObjectContext(compressed ? 0 : ref.objectNumber, compressed ? 0 : ref.generation);
  LPDFDictionary* catalog = new (std::nothrow) LPDFDictionary(this);
  bool ok = false;
  if (catalog) {
    catalog->objectNumber = ref.objectNumber;
    catalog->generation = ref.generation;
    ok = ParseObjectAt(*catalog, streamNumber);
  }
  if (encrypted) PopObjectContext();
  *out = catalog;
  return ok && catalog->valid;
}

void LPDFFile::ReadInfo() {
  LPDFObject* info = nullptr;
  for (LPDFDictionary* t : trailers) {
    if (t && (info = t->GetNoRef("Info")) != nullptr) break;
  }
  if (!info || info->GetKind() != kPDFKindReference || info->objectNumber <= 0) return;
  LPDFHolder<LPDFDictionary> dict(static_cast<LPDFReference*>(info)->ResolveDictionary());
  if (!dict) return;
  struct {
    const char* key;
    LStringLongTemplate<char>* field;
  } const fields[] = {
      {"Creator", &creator}, {"Producer", &producer},         {"Title", &title},
      {"Author", &author},   {"CreationDate", &creationDate}, {"ModDate", &modDate}};
  for (const auto& f : fields) {
    LPDFObject* v = dict->GetNoRef(f.key);
    if (v && v->GetKind() == kPDFKindString) static_cast<LPDFString*>(v)->GetUnicodeText(*f.field);
  }
}
