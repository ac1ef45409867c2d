// The new catalog (with page labels and the legal attestation rebuilt) and the new information
// dictionary.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <mutex>

#include "base/strings/LUnicode.h"
#include "base/threads/LProgressHandler.h"
#include "pdf/write/LPDFSerializer.h"
#include "pdf/write/LPDFWriter.h"

// BuildInfo puts this text between the parentheses of a PDF literal string without escaping it, so
// it must hold no backslash and no unbalanced parenthesis.
const char kPDFProducerText[] = "Quorvanta Image Converter, Ostrel Software";

namespace {

// A resolved value with one reference held by keep.
LPDFObject* Resolved(LPDFObject* value, LPDFHolder<LPDFObject>& keep) {
  // Null and direct values come back as they are, still owned by their container and with keep
  // untouched. Only a resolved object is held by keep, so keep must outlive the use of the result.
  if (!value || value->GetKind() != kPDFKindReference) return value;
  keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->Resolve());
  return keep.Get();
}

// An empty sink counts as success and leaves the text as it was.
bool AppendSink(LStringLongTemplate<char>& text, const LPDFMemorySink& sink) {
  return sink.GetSize() == 0 ||
         text.AppendChars(reinterpret_cast<const char*>(sink.GetData()), sink.GetSize());
}

// Progress between groups of keys; true when the user cancelled.
bool Report(LProgressHandler* progress, double fraction) {
  progress->SetProgress(fraction);
  return progress->IsCancelled();
}

// The inverse of the Windows-1252 code page: one byte per UTF-16 unit, 0 where there is none.
const uint8_t* WinAnsiTable() {
  // Built once and kept until the process ends. If the allocation fails, call_once does not run
  // again and the result stays null, so callers must test it.
  static uint8_t* table = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    static const uint16_t kHighHalf[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    table = NewArrayChecked<uint8_t>(65536);
    if (!table) return;
    memset(table, 0, 65536);
    // Starting at 1 leaves entry 0 as "no counterpart". Byte 0x80 takes kHighHalf[0], so
    // table[0x20AC] becomes 0x80; byte 0xE9 maps to itself; byte 0x81 has a 0 in the list and is
    // skipped.
    for (unsigned byte = 1; byte < 256; ++byte) {
      const uint16_t unit = (byte >= 0x80 && byte < 0xA0) ? kHighHalf[byte - 0x80] : byte;
      if (unit) table[unit] = static_cast<uint8_t>(byte);
    }
  });
  return table;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Windows-1252 text

LWinAnsiText::LWinAnsiText(const char* utf8) {
  if (!utf8) return;
  const uint64_t bytes = strlen(utf8);
  // UTF-8 never yields more UTF-16 units than it has bytes (four bytes give at most two units), so
  // bytes + 1 also leaves room for the terminator.
  uint16_t* units = NewArrayChecked<uint16_t>(bytes + 1);
  if (!units) return;
  Utf8ToUtf16(units, utf8, bytes + 1);
  uint64_t count = 0;
  while (units[count]) ++count;
  char* target = local;
  // Each unit becomes at most one byte, so the text fits in local only if count is below its size,
  // which leaves a place for the closing zero.
  if (count >= sizeof local) {
    heap = NewArrayChecked<char>(count + 1);
    target = heap;
  }
  const uint8_t* table = WinAnsiTable();
  if (target && table) {
    uint64_t n = 0;
    for (; n < count; ++n) {
      const uint8_t byte = table[units[n]];
      // The text ends before the first unit that Windows-1252 lacks; nothing is substituted. An
      // "A", a Greek alpha and a "B" give just "A".
      if (byte == 0) break;
      target[n] = static_cast<char>(byte);
    }
    target[n] = 0;
  }
  delete[] units;
}

LWinAnsiText::~LWinAnsiText() { delete[] heap; }

// ---------------------------------------------------------------------------------------------
// Catalog

bool LPDFWriter::CopyCatalogEntry(LPDFMemorySink& out, const char* key, int kind) {
  // The first source whose catalog has the key decides. If its value is null or of another kind,
  // nothing is written, later sources are not asked and the result is still true; false means a
  // failed write. BuildCatalog relies on this when it asks for OutputIntents twice, as array and
  // as dictionary: both calls look at the same source, so at most one of them writes.
  for (LPDFWriterSource* source : sources) {
    if (!source->catalog || !source->catalog->ContainsLocal(key)) continue;
    LPDFHolder<LPDFObject> value =
        LPDFHolder<LPDFObject>::Adopt(source->GetCatalogValue(key, true));
    if (!value || value->GetKind() != kind) return true;
    // Renumbered: a reference inside must not name whatever object got its old number here.
    renumber.source = source;
    return WriteNameKeyValue(out, key, "") && WritePDFValue(out, value.Get(), &renumber);
  }
  return true;
}

bool LPDFWriter::CopyOtherCatalogEntries(LPDFMemorySink& out) {
  // What the pages and readers need beyond the structures rebuilt here: optional content (its
  // hidden layers stay hidden), the XMP metadata, the structure tree and its marks, the open
  // action, document scripts and so on, renumbered as they stand. The version is the header's;
  // usage-rights signatures sign the bytes of the old file and would declare the new one
  // tampered with.
  static const char* const kHandled[] = {
      "Type",         "Pages",     "PageLabels",    "Names",         "ViewerPreferences",
      "PageLayout",   "PageMode",  "Outlines",      "AcroForm",      "Lang",
      "OutputIntents", "Legal",    "NeedsRendering", "Version",      "Perms",
      "Dests"};
  // Only the first source's remaining entries are carried over.
  if (sources.IsEmpty() || !sources[0]->catalog) return true;
  LPDFWriterSource* source = sources[0];
  renumber.source = source;
  const LPDFDictionary* catalog = source->catalog;
  for (const LPDFDictionaryEntry* e = catalog->entries; e; e = e->next) {
    LPDFObject* value = e->holder ? e->holder->value : nullptr;
    // In PDF a null value means the same as an absent entry, so nothing is lost by leaving it out.
    if (!value || value->GetKind() == kPDFKindNull) continue;
    // Keys that BuildCatalog writes itself must be in the list, or the new catalog would hold them
    // twice.
    bool handled = false;
    for (const char* key : kHandled) handled = handled || e->key.EqualsText(key);
    if (handled) continue;
    if (!WritePDFName(out, e->key.GetData(), e->key.buffer ? e->key.GetLength() : 0) ||
        !WritePDFEntryValue(out, catalog, e->key, value, &renumber))
      return false;
  }
  return true;
}

// Writes the labels as one flat Nums array. True with out left empty means that there is nothing
// to label, and the caller then omits the key; false is a failed write.
bool LPDFWriter::BuildPageLabels(LPDFWriterSource* source, LPDFMemorySink& out) {
  LPDFHolder<LPDFObject> labels =
      LPDFHolder<LPDFObject>::Adopt(source->GetCatalogValue("PageLabels", true));
  if (!labels || labels->GetKind() != kPDFKindDictionary) return true;
  LPDFHolder<LPDFObject> numsKeep;
  LPDFObject* nums =
      Resolved(static_cast<LPDFDictionary*>(labels.Get())->GetNoRef("Nums"), numsKeep);
  if (!nums || nums->GetKind() != kPDFKindArray) return true;
  const LPDFArray* pairs = static_cast<LPDFArray*>(nums);
  // Label ranges start at page indexes counted from 0, so with 10 pages written the last usable
  // start is 9. pagesWritten must be final by now; at 0 this gives -1 and no range is kept.
  const int64_t lastIndex = static_cast<int64_t>(source->pagesWritten) - 1;
  LPDFMemorySink ranges;
  int64_t previous = -1;
  renumber.source = source;
  // Keys and values alternate; the bound ignores a last key that has no value after it.
  for (uint64_t i = 0; i + 1 < pairs->GetCount(); i += 2) {
    const LPDFObject* key = pairs->GetAtNoRef(static_cast<int64_t>(i));
    if (!key || key->GetKind() != kPDFKindInteger) continue;
    const int64_t start = static_cast<const LPDFInteger*>(key)->value;
    // A number tree needs strictly ascending keys. With 10 pages, starts of 0, 4, 4, 2 and 12 keep
    // 0 and 4, skip the second 4 and the 2, and end the loop at 12.
    if (start < 0 || start <= previous) continue;
    if (start > lastIndex) break;
    previous = start;
    LPDFHolder<LPDFObject> keep;
    LPDFObject* value = Resolved(pairs->GetAtNoRef(static_cast<int64_t>(i + 1)), keep);
    if (!ranges.WriteFormat("%lld ", static_cast<long long>(start))) return false;
    // A value that is no dictionary still gets an empty one: dropping the range would let the
    // previous range's labels run on over its pages.
    if (value && value->GetKind() == kPDFKindDictionary) {
      if (!WritePDFValue(ranges, value, &renumber)) return false;
    } else if (!ranges.Write("<<>>", 4)) {
      return false;
    }
  }
  if (ranges.GetSize() == 0) return true;
  return out.WriteText("<</Nums [") && out.Write(ranges.GetData(), ranges.GetSize()) &&
         out.WriteText("]>>");
}

// Keeps only the entries that state something: a non-empty attestation string, OptionalContent
// when true, and counts of at least 1. An entry of 3 stays and one of 0 goes. As in
// BuildPageLabels, true with out empty means that the key is omitted.
bool LPDFWriter::BuildLegal(LPDFWriterSource* source, LPDFMemorySink& out) {
  LPDFHolder<LPDFObject> legal =
      LPDFHolder<LPDFObject>::Adopt(source->GetCatalogValue("Legal", true));
  if (!legal || legal->GetKind() != kPDFKindDictionary) return true;
  LPDFHolder<LPDFDictionary> kept(new (std::nothrow) LPDFDictionary);
  if (!kept) return false;
  for (const LPDFDictionaryEntry* e = static_cast<LPDFDictionary*>(legal.Get())->entries; e;
       e = e->next) {
    LPDFHolder<LPDFObject> keep;
    LPDFObject* value = Resolved(e->holder ? e->holder->value : nullptr, keep);
    if (!value) continue;
    const char* key = e->key.GetText();
    if (!key) continue;
    bool take = false;
    if (e->key.EqualsText("Attestation")) {
      take = value->GetKind() == kPDFKindString && static_cast<LPDFString*>(value)->buffer &&
             static_cast<LPDFString*>(value)->GetLength() > 0;
    } else if (e->key.EqualsText("OptionalContent") && value->GetKind() == kPDFKindBoolean) {
      take = static_cast<LPDFBoolean*>(value)->GetValue();
    }
    // This applies to every key, so an integer under one of the two names above is judged as a
    // count too.
    if (!take && value->GetKind() == kPDFKindInteger)
      take = static_cast<LPDFInteger*>(value)->value >= 1;
    if (take && !kept->SetValue(key, value)) return false;
  }
  if (kept->GetEntryCount() == 0) return true;
  // No renumbering is needed: the kept values are resolved strings, booleans and integers, which
  // cannot contain references.
  return WritePDFValue(out, kept.Get(), nullptr);
}

// Leaves 0 in result when done, 1 when cancelled and 2 on failure; 2 is set first, so a plain
// return of false reports a failure. The page tree, names, outline and form are only referred to
// here, so their numbers must be settled before the call.
bool LPDFWriter::BuildCatalog(LProgressHandler* progress, LStringLongTemplate<char>& text,
                              int* result) {
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  *result = 2;
  text.Clear();
  if (!rootEntry.IsValid() || sources.IsEmpty()) return false;
  LPDFMemorySink out;
  LPDFWriterSource* first = sources[0];
  // The results of these direct writes are not tested one by one; HasFailed is asked once at the
  // end, before the text is handed over.
  out.WriteText("<</Type /Catalog");
  WriteNameKeyReference(out, "Pages", rootEntry.number, 0);
  if (Report(progress, 0.2)) {
    *result = 1;
    return false;
  }
  // Built in a sink of its own, because the key may be written only once it is known that a value
  // follows.
  LPDFMemorySink labels;
  if (!BuildPageLabels(first, labels)) return false;
  if (labels.GetSize()) {
    WriteNameKeyValue(out, "PageLabels", "");
    out.Write(labels.GetData(), labels.GetSize());
  }
  if (!namesReference.IsEmpty()) WriteNameKeyValue(out, "Names", namesReference.CStr());
  if (Report(progress, 0.4)) {
    *result = 1;
    return false;
  }
  if (!CopyCatalogEntry(out, "ViewerPreferences", kPDFKindDictionary) ||
      !CopyCatalogEntry(out, "PageLayout", kPDFKindName) ||
      !CopyCatalogEntry(out, "PageMode", kPDFKindName))
    return false;
  if (outlineEntry.IsValid()) WriteNameKeyReference(out, "Outlines", outlineEntry.number, 0);
  if (acroFormNumber) WriteNameKeyReference(out, "AcroForm", acroFormNumber, 0);
  // Output intents are an array of intent dictionaries (older files wrote one dictionary).
  if (!CopyCatalogEntry(out, "Lang", kPDFKindString) ||
      !CopyCatalogEntry(out, "OutputIntents", kPDFKindArray) ||
      !CopyCatalogEntry(out, "OutputIntents", kPDFKindDictionary))
    return false;
  if (!CopyOtherCatalogEntries(out)) return false;
  if (Report(progress, 0.6)) {
    *result = 1;
    return false;
  }
  LPDFMemorySink legal;
  if (!BuildLegal(first, legal)) return false;
  if (legal.GetSize()) {
    WriteNameKeyValue(out, "Legal", "");
    out.Write(legal.GetData(), legal.GetSize());
  }
  // One source that needs rendering is enough to set the flag for the whole new document.
  for (LPDFWriterSource* source : sources) {
    bool needs = false;
    if (source->catalog && source->catalog->GetBool("NeedsRendering", &needs) && needs) {
      out.WriteText("/NeedsRendering true ");
      break;
    }
  }
  out.Write(">>", 2);
  if (Report(progress, 0.8)) {
    *result = 1;
    return false;
  }
  if (out.HasFailed() || !AppendSink(text, out)) return false;
  *result = 0;
  return true;
}

// Returns 0 when written, 1 when cancelled and 2 on failure. The object goes out only after the
// whole text is built, so a cancelled build writes nothing.
int LPDFWriter::WriteCatalog(LProgressHandler* progress, LPDFOutputSink& out) {
  LStringLongTemplate<char> text;
  int result = 2;
  if (!BuildCatalog(progress, text, &result)) return result == 1 ? 1 : 2;
  if (WriteTextObject(out, text.CStr(), text.Length(), &catalogEntry) == 0) return 2;
  if (progress) progress->SetProgress(1.0);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Information dictionary

void LPDFWriter::FormatPDFDate(char out[64]) {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  const long offset = local.tm_gmtoff;
  // The sign is printed apart, so hours and minutes come from the magnitude: an offset of -12600
  // seconds gives 12600 / 3600 = 3 and 1800 / 60 = 30, written as -03'30'.
  const long magnitude = offset < 0 ? -offset : offset;
  FormatIntoBuffer(out, 0, 63, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", local.tm_year + 1900,
                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                   offset < 0 ? '-' : '+', magnitude / 3600, (magnitude % 3600) / 60);
}

// Descriptive entries come from the first source alone; producer and dates are always new, so a
// source without an information dictionary still gives a valid result.
bool LPDFWriter::BuildInfo(LStringLongTemplate<char>& text) {
  text.Clear();
  LPDFMemorySink out;
  out.Write("<<", 2);
  LPDFHolder<LPDFDictionary> info;
  if (!sources.IsEmpty()) info = LPDFHolder<LPDFDictionary>::Adopt(sources[0]->GetInfoDictionary());
  if (info) {
    for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator"}) {
      LPDFHolder<LPDFObject> keep;
      LPDFObject* value = Resolved(info->GetNoRef(key), keep);
      if (!value || value->GetKind() != kPDFKindString) continue;
      const LPDFString* string = static_cast<LPDFString*>(value);
      // Only non-empty literal strings are carried over; an entry stored as a hex string is left
      // out.
      if (string->IsHex() || !string->buffer || string->GetLength() == 0) continue;
      WriteNameKeyValue(out, key, "");
      WritePDFLiteralString(out, string->GetData(), string->GetLength());
    }
  }
  char date[64];
  FormatPDFDate(date);
  const LWinAnsiText producer(kPDFProducerText);
  // One date string serves both keys, so creation and modification times are identical.
  out.WriteFormat("/Producer (%s) /CreationDate (%s) /ModDate (%s) ", producer.CStr(), date, date);
  out.Write(">>", 2);
  return !out.HasFailed() && AppendSink(text, out);
}

int LPDFWriter::WriteInfo(LProgressHandler* progress, LPDFOutputSink& out) {
  LStringLongTemplate<char> text;
  if (!BuildInfo(text) || text.IsEmpty()) return 2;
  // The last point to cancel: after this the object is written and infoEntry filled in.
  if (progress && progress->IsCancelled()) return 1;
  if (WriteTextObject(out, text.CStr(), text.Length(), &infoEntry) == 0) return 2;
  if (progress) progress->SetProgress(1.0);
  return 0;
}
