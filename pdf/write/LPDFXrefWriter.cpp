// The end of a written file: the list of cross-reference entries, the cross-reference stream (or
// the classic table and trailer) and the startxref tail.
#include <algorithm>
#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "pdf/write/LPDFSerializer.h"
#include "pdf/write/LPDFWriter.h"

namespace {

// Rows between two progress reports. Cancellation is polled at the same points, so a table of
// fewer than 1000 rows is built without a check.
constexpr uint64_t kRowsPerReport = 1000;

bool ByNumber(const LPDFXrefEntry& a, const LPDFXrefEntry& b) { return a.number < b.number; }

// Sorted by number; an entry whose number was already listed is dropped, so that no object is
// described twice.
void SortEntries(LVector<LPDFXrefEntry>& entries) {
  // The sort must be stable: among entries with equal numbers the one added first stays in front
  // and survives the loop below. BuildXrefEntries therefore decides the winner by the order in
  // which it adds.
  std::stable_sort(entries.begin(), entries.end(), ByNumber);
  uint64_t kept = 0;
  for (uint64_t i = 0; i < entries.Size(); ++i) {
    // Entries numbered 0 are unnumbered rather than duplicates, so they pass through here; the row
    // loops skip them later.
    if (kept > 0 && entries[i].number != 0 && entries[kept - 1].number == entries[i].number)
      continue;
    entries[kept++] = entries[i];
  }
  entries.size = kept;
}

// Shared by both forms, because a cross-reference stream's dictionary doubles as the trailer. size
// must be one more than the highest object number.
bool WriteTrailerKeys(LPDFOutputSink& out, uint32_t size, const LPDFXrefEntry& catalog,
                      const LPDFXrefEntry& info) {
  return out.WriteFormat("/Size %u /Root %u 0 R /Info %u 0 R", size, catalog.number, info.number);
}

// Stores the low width bytes of value, high byte first: 70000 with width 3 gives 01 11 70 in hex.
// Width 0 stores nothing, which is how an absent third field is handled.
void PutBigEndian(uint8_t* at, uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// The uncompressed table and the layout its dictionary must declare. Each row is one type byte,
// then width2 bytes, then width3 bytes.
struct XrefStreamData {
  LVector<uint8_t> rows;
  LVector<uint32_t> ranges;  // (start, count) pairs; empty when no "Index" is needed
  unsigned width2 = 1;
  unsigned width3 = 0;
};

// 0 done, 1 cancelled, 2 failed.
int BuildXrefStreamData(LProgressHandler* progress, const LVector<LPDFXrefEntry>& entries,
                        XrefStreamData& data) {
  // The first pass finds ranges and field widths, since no row can be laid out before the largest
  // values are known. It relies on entries being sorted by number.
  uint64_t valid = 0, largest2 = 0, largest3 = 0;
  uint32_t rangeStart = 0, rangeLast = 0;
  bool open = false, closedOne = false;
  for (const LPDFXrefEntry& e : entries) {
    if (!e.IsValid()) continue;
    ++valid;
    // Field 2 holds either a stream number or a file offset, so both kinds compete for largest2.
    // Only entries inside object streams use field 3, for their index.
    if (e.streamNumber) {
      largest2 = std::max<uint64_t>(largest2, e.streamNumber);
      largest3 = std::max<uint64_t>(largest3, e.position);
    } else {
      largest2 = std::max<uint64_t>(largest2, e.position);
    }
    // The sum is made in 64 bits so that a rangeLast at the top of 32 bits does not wrap to 0.
    // Numbers 1, 2, 3, 5, 6 give the pairs (1, 3) and (5, 2).
    if (open && e.number <= static_cast<uint64_t>(rangeLast) + 1) {
      rangeLast = e.number;
      continue;
    }
    if (open) {
      if (!data.ranges.Add(rangeStart) || !data.ranges.Add(rangeLast - rangeStart + 1)) return 2;
      closedOne = true;
    }
    rangeStart = rangeLast = e.number;
    open = true;
  }
  if (valid == 0) return 2;
  // One unbroken range from object 1 is what the default index describes (with the row of
  // object 0 in front); anything else lists its ranges.
  if (closedOne || rangeStart != 1) {
    if (!data.ranges.Add(rangeStart) || !data.ranges.Add(rangeLast - rangeStart + 1)) return 2;
  }
  data.width2 = XrefFieldWidth(largest2);
  // When every index is 0 the field is dropped; a reader takes a field of width 0 as 0.
  data.width3 = largest3 == 0 ? 0 : XrefFieldWidth(largest3);
  const uint64_t rowSize = 1 + data.width2 + data.width3;
  const bool zeroRow = data.ranges.IsEmpty();
  if (!data.rows.SetSize((valid + (zeroRow ? 1 : 0)) * rowSize)) return 2;
  uint8_t* at = data.rows.data;
  if (zeroRow) {
    // A row of zeros has type 0, a free entry, as object 0 must be.
    memset(at, 0, rowSize);
    at += rowSize;
  }
  uint64_t written = 0;
  for (const LPDFXrefEntry& e : entries) {
    if (!e.IsValid()) continue;
    if (e.streamNumber) {
      at[0] = 2;
      PutBigEndian(at + 1, e.streamNumber, data.width2);
      PutBigEndian(at + 1 + data.width2, e.position, data.width3);
    } else {
      at[0] = 1;
      PutBigEndian(at + 1, e.position, data.width2);
      PutBigEndian(at + 1 + data.width2, 0, data.width3);
    }
    at += rowSize;
    if (++written % kRowsPerReport == 0) {
      progress->SetProgress(static_cast<double>(written) / static_cast<double>(valid));
      if (progress->IsCancelled()) return 1;
    }
  }
  return 0;
}

int WriteXrefStream(LProgressHandler* progress, LPDFOutputSink& out,
                    LVector<LPDFXrefEntry>& entries, LPDFRenumberContext& renumber,
                    const LPDFXrefEntry& catalog, const LPDFXrefEntry& info,
                    const LPDFDeflater* zlib) {
  // Taken before anything is written: this offset is both the stream's own row and the startxref
  // value.
  const uint64_t start = out.GetOffset();
  LPDFXrefEntry self;
  self.number = renumber.NewNumber();
  self.position = start;
  // The stream is an object too and must list itself, so its entry joins the list before sorting
  // and before the rows are built.
  if (self.number == 0 || !entries.Add(self)) return 2;
  SortEntries(entries);
  XrefStreamData data;
  {
    LProgressRange range(progress, 0, 0.3);
    const int result = BuildXrefStreamData(&range, entries, data);
    if (result != 0) return result;
  }
  LMemoryBlock packed;
  {
    LProgressRange range(progress, 0.3, 0.3);
    // Without its compressed rows the file would have no cross-reference section at all, and a
    // classic table cannot describe objects inside object streams: the step fails.
    const int result = zlib->Deflate(&range, data.rows.data, data.rows.size, &packed);
    if (result != 0) return result;
  }
  progress->SetProgress(0.6);
  const uint32_t highest = entries.IsEmpty() ? 0 : entries[entries.Size() - 1].number;
  // Numbers may have been issued without ending up in the list, so the last issued number counts
  // as well as the highest listed one.
  const uint32_t size = std::max<uint32_t>(highest, static_cast<uint32_t>(renumber.lastNumber)) + 1;
  bool ok =
      out.WriteFormat("%u 0 obj\n<<", self.number) && WriteTrailerKeys(out, size, catalog, info) &&
      out.WriteFormat("/Type/XRef/Filter /FlateDecode /Length %llu /W [1 %u %u] ",
                      static_cast<unsigned long long>(packed.GetSize()), data.width2, data.width3);
  if (ok && !data.ranges.IsEmpty()) {
    ok = out.WriteText("/Index [");
    for (uint64_t i = 0; ok && i + 1 < data.ranges.Size(); i += 2)
      ok = out.WriteFormat("%u %u ", data.ranges[i], data.ranges[i + 1]);
    ok = ok && out.Write("]", 1);
  }
  ok = ok && out.Write(">>", 2) && WriteStreamData(out, packed.GetData(), packed.GetSize()) &&
       out.Write("\nendobj\n", 8) && WriteStartXref(out, start);
  return ok ? 0 : 2;
}

int WriteClassicXref(LProgressHandler* progress, LPDFOutputSink& out,
                     LVector<LPDFXrefEntry>& entries, LPDFRenumberContext& renumber,
                     const LPDFXrefEntry& catalog, const LPDFXrefEntry& info) {
  const uint64_t start = out.GetOffset();
  SortEntries(entries);
  if (!out.Write("xref\r\n", 6)) return 2;
  // Rows are held back here because a subsection's header states their count and has to precede
  // them.
  LPDFMemorySink lines;
  uint32_t subsectionStart = 0, previous = 0, count = 0;
  bool firstSubsection = true;
  auto flush = [&]() -> bool {
    if (count == 0) return true;
    bool ok;
    // Object 0 heads the table. Numbers 1, 2, 3, 5 give "0 4" with the free row and three others,
    // then "5 1". If the first number is 4, object 0 gets a subsection of its own.
    if (firstSubsection && subsectionStart == 1) {
      ok = out.WriteFormat("0 %u\r\n", count + 1) && out.WriteText("0000000000 65535 f\r\n");
    } else {
      ok = (!firstSubsection || out.WriteText("0 1\r\n0000000000 65535 f\r\n")) &&
           out.WriteFormat("%u %u\r\n", subsectionStart, count);
    }
    firstSubsection = false;
    ok = ok && out.Write(lines.GetData(), lines.GetSize());
    lines.Reset();
    count = 0;
    return ok;
  };
  uint64_t walked = 0;
  for (const LPDFXrefEntry& e : entries) {
    if (e.number == 0 || e.position == 0 || e.streamNumber != 0) continue;
    // A gap in the numbers ends the subsection. flush sets count to 0, so the next line starts a
    // new one at this entry.
    if (count > 0 && e.number != previous + 1 && !flush()) return 2;
    if (count == 0) subsectionStart = e.number;
    // Each row must be exactly 20 bytes, line end included, because readers find rows by
    // multiplication.
    if (!lines.WriteFormat("%010llu 00000 n\r\n", static_cast<unsigned long long>(e.position)))
      return 2;
    ++count;
    previous = e.number;
    if (++walked % kRowsPerReport == 0) {
      progress->SetProgress(static_cast<double>(walked) / static_cast<double>(entries.Size()));
      if (progress->IsCancelled()) return 1;
    }
  }
  if (!flush()) return 2;
  if (firstSubsection) return 2;  // nothing was listed
  const uint32_t highest = entries.IsEmpty() ? 0 : entries[entries.Size() - 1].number;
  const uint32_t size = std::max<uint32_t>(highest, static_cast<uint32_t>(renumber.lastNumber)) + 1;
  const bool ok = out.WriteText("trailer\r\n<<") && WriteTrailerKeys(out, size, catalog, info) &&
                  out.WriteText(">>\r\n") && WriteStartXref(out, start);
  return ok ? 0 : 2;
}

}  // namespace

unsigned XrefFieldWidth(uint64_t value) {
  // The limit of 8 also keeps the shift below 64 bits, where it would be undefined. 255 needs one
  // byte, 256 two.
  unsigned width = 1;
  while (width < 8 && (value >> (8 * width)) != 0) ++width;
  return width;
}

bool WriteStartXref(LPDFOutputSink& out, uint64_t offset) {
  return out.WriteFormat("startxref\r\n%llu\r\n%%%%EOF\r\n",
                         static_cast<unsigned long long>(offset));
}

// Run this after the last object is written, when all positions are known. A null zlib selects the
// classic table; otherwise a stream is written, which takes one more number from renumber. entries
// is sorted and thinned in place. Returns 0 done, 1 cancelled, 2 failed; after 1 or 2 the sink may
// already hold part of the section.
int WriteXrefAndTrailer(LProgressHandler* progress, LPDFOutputSink& out,
                        LVector<LPDFXrefEntry>& entries, LPDFRenumberContext& renumber,
                        const LPDFXrefEntry& catalog, const LPDFXrefEntry& info,
                        const LPDFDeflater* zlib) {
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  // The trailer refers to the catalog and info by number, so both must have been placed. Offset 0
  // would mean nothing was written yet, and a position of 0 counts as unset.
  if (entries.IsEmpty() || !catalog.IsValid() || !info.IsValid() || out.GetOffset() == 0) return 2;
  const int result = zlib ? WriteXrefStream(progress, out, entries, renumber, catalog, info, zlib)
                          : WriteClassicXref(progress, out, entries, renumber, catalog, info);
  if (result != 0) return result;
  if (!out.Flush()) return 2;
  progress->SetProgress(1.0);
  return 0;
}

// Gathers the writer's own objects first, then the copied ones, so the writer's entry wins if a
// number occurs twice. Entries that were not placed may be added; the row loops skip them.
bool LPDFWriter::BuildXrefEntries(LVector<LPDFXrefEntry>& entries) const {
  entries.Clear();
  bool ok = entries.Add(rootEntry) && entries.Add(catalogEntry) && entries.Add(infoEntry);
  for (const LPDFXrefEntry& e : extraEntries) ok = ok && entries.Add(e);
  // An outline root copied from a source is already listed through that source's record.
  if (outlineEntry.IsValid() && !outlineIsSourceObject) ok = ok && entries.Add(outlineEntry);
  for (const LPDFWriterSource* source : sources) {
    for (uint64_t i = 0; ok && i < source->GetRecordCount(); ++i) {
      const LPDFWriterRecord* record = source->GetRecordAt(i);
      // A record can exist without an object, or have a number but no position yet; neither has
      // anything to point at.
      if (record->object && record->entry.IsValid()) ok = entries.Add(record->entry);
    }
  }
  return ok;
}

int LPDFWriter::WriteCrossReference(LProgressHandler* progress, LPDFOutputSink& out) {
  LVector<LPDFXrefEntry> entries;
  if (!BuildXrefEntries(entries)) return 2;
  return WriteXrefAndTrailer(progress, out, entries, renumber, catalogEntry, infoEntry, zlib);
}
