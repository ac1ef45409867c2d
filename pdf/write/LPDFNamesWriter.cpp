// Named destinations as a new name tree of sorted leaves, and the Names dictionary naming it.
#include <algorithm>
#include <cstring>

#include "pdf/write/LPDFSerializer.h"
#include "pdf/write/LPDFWriter.h"

namespace {

// With 130 distinct keys the leaves hold 64, 64 and 2 pairs.
constexpr uint64_t kPairsPerLeaf = 64;

// A key's bytes as they compare: hex digits decoded.
struct KeyView {
  // Borrowed: points into the key's own buffer or into the block of decoded hex, so both must
  // outlive the sort and the writing of the leaves.
  const uint8_t* bytes = nullptr;
  uint64_t length = 0;
  uint8_t isName = 0;
};

// Orders by bytes, then length, then kind: "ab" comes before "abc" because the two shared bytes
// tie and the shorter wins. With equal bytes a string (isName 0) comes before a name (1). The
// length test also keeps memcmp away from the null pointer of an empty key.
int CompareKeys(const KeyView& a, const KeyView& b) {
  const uint64_t n = a.length < b.length ? a.length : b.length;
  const int c = n ? memcmp(a.bytes, b.bytes, n) : 0;
  if (c != 0) return c;
  if (a.length != b.length) return a.length < b.length ? -1 : 1;
  return static_cast<int>(a.isName) - static_cast<int>(b.isName);
}

}  // namespace

// Returns the new object's number, or 0 on failure. The entry is filled in but not registered: the
// caller must add it to extraEntries, as WriteNewObject does.
uint32_t LPDFWriter::WriteTextObject(LPDFOutputSink& out, const char* text, uint64_t length,
                                     LPDFXrefEntry* entry) {
  if (!text || length == 0) return 0;
  const uint32_t number = renumber.NewNumber();
  if (number == 0) return 0;
  entry->number = number;
  // Taken before the object is written, since the cross-reference entry must point at its first
  // byte.
  entry->position = out.GetOffset();
  entry->streamNumber = 0;
  return WriteRawObject(out, number, text, length) ? number : 0;
}

uint32_t LPDFWriter::WriteNewObject(LPDFOutputSink& out, const char* text) {
  LPDFXrefEntry entry;
  const uint32_t number = text ? WriteTextObject(out, text, strlen(text), &entry) : 0;
  return number != 0 && extraEntries.Add(entry) ? number : 0;
}

// Only the first source's names are carried over. Leaves go to the output first, then the root
// that lists them, then the Names dictionary, so each object refers to numbers already given out.
// The other trees' entries wait in memory until that dictionary is written.
bool LPDFWriter::WriteNames(LPDFOutputSink& out) {
  if (sources.IsEmpty()) return true;
  LPDFWriterSource* source = sources[0];
  // Set before any value is written, because the values below are written through this
  // renumbering.
  renumber.source = source;
  // The name trees other than the destinations (embedded files, scripts, appearances, ...) are
  // carried as they are; the destinations are rebuilt.
  LPDFMemorySink others;
  LPDFHolder<LPDFObject> sourceNames =
      LPDFHolder<LPDFObject>::Adopt(source->GetCatalogValue("Names", true));
  if (sourceNames && sourceNames->GetKind() == kPDFKindDictionary) {
    const LPDFDictionary* dict = static_cast<LPDFDictionary*>(sourceNames.Get());
    for (const LPDFDictionaryEntry* e = dict->entries; e; e = e->next) {
      LPDFObject* value = e->holder ? e->holder->value : nullptr;
      if (!value || value->GetKind() == kPDFKindNull || e->key.EqualsText("Dests") ||
          (e->key.EqualsText("EmbeddedFiles") && source->LeavesOutAttachments()))
        continue;
      if (!WritePDFName(others, e->key.GetData(), e->key.buffer ? e->key.GetLength() : 0) ||
          !WritePDFEntryValue(others, dict, e->key, value, &renumber))
        return false;
    }
  }
  const LVector<LPDFDestinationPair>& pairs = source->destinations;
  uint64_t count = 0;
  for (const LPDFDestinationPair& pair : pairs) count += pair.key && pair.value ? 1 : 0;
  // Nothing to name: no object is written and namesReference stays as it was.
  if (count == 0 && others.GetSize() == 0) return true;
  LPDFMemorySink namesText;
  namesText.Write("<<", 2);
  if (count == 0) return WriteNamesObject(out, namesText, others);

  LStringLongTemplate<char> kids;
  KeyView* views = NewArrayChecked<KeyView>(pairs.Size());
  // views is indexed like pairs, gaps included, while order holds just the indexes of the count
  // usable pairs; sorting moves these indexes and leaves the views in place.
  uint32_t* order = views ? NewArrayChecked<uint32_t>(count) : nullptr;
  // Hex keys compare by their decoded bytes; they are decoded once into one block.
  uint64_t hexBytes = 0;
  // Two digits make a byte, and the extra one covers an odd last digit: 5 digits reserve 3 bytes.
  // The sum is an upper bound; used tracks what is really filled.
  for (const LPDFDestinationPair& pair : pairs)
    if (pair.key && pair.key->IsHex()) hexBytes += pair.key->GetLength() / 2 + 1;
  LVector<uint8_t> decoded;
  if (order && decoded.SetSize(hexBytes)) {
    uint64_t used = 0, n = 0;
    for (uint64_t i = 0; i < pairs.Size(); ++i) {
      const LPDFString* key = pairs[i].key;
      if (!key || !pairs[i].value) continue;
      KeyView& view = views[i];
      view.isName = key->GetKind() == kPDFKindName;
      if (key->IsHex()) {
        LByteBuffer bytes;
        key->GetBytes(bytes);
        if (bytes.length) memcpy(decoded.data + used, bytes.data.Get(), bytes.length);
        view.bytes = decoded.data + used;
        view.length = bytes.length;
        used += bytes.length;
      } else {
        view.bytes = key->GetData();
        view.length = key->buffer ? key->GetLength() : 0;
      }
      order[n++] = static_cast<uint32_t>(i);
    }
    // Stable, so of pairs with the same key and kind the one listed first in the source stays
    // first and is the one kept below.
    std::stable_sort(order, order + count, [views](uint32_t a, uint32_t b) {
      return CompareKeys(views[a], views[b]) < 0;
    });
    // One entry per key: a name tree with a key twice has no answer for it.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < count; ++i) {
      if (kept > 0) {
        const KeyView& previous = views[order[kept - 1]];
        const KeyView& current = views[order[i]];
        // isName is left out here, unlike in the sort: a string and a name with the same bytes
        // count as one key, and the string, sorted first, is kept.
        if (previous.length == current.length &&
            (current.length == 0 || memcmp(previous.bytes, current.bytes, current.length) == 0))
          continue;
      }
      // Compacts in place; kept never passes i, so no unread index is overwritten.
      order[kept++] = order[i];
    }

    bool ok = true;
    for (uint64_t first = 0; ok && first < kept; first += kPairsPerLeaf) {
      // Inclusive index of the leaf's last pair, which also supplies the upper key of Limits.
      const uint64_t last = std::min(kept, first + kPairsPerLeaf) - 1;
      const uint32_t number = renumber.NewNumber();
      LPDFXrefEntry entry;
      entry.number = number;
      entry.position = out.GetOffset();
      ok = number != 0 && extraEntries.Add(entry) && kids.AppendFormat("%u 0 R ", number) &&
           out.WriteFormat("%u 0 obj\n", number) && out.Write("<<", 2) &&
           WriteNameKeyValue(out, "Names", "[");
      for (uint64_t i = first; ok && i <= last; ++i) {
        const LPDFDestinationPair& pair = pairs[order[i]];
        ok = WritePDFStringOrName(out, pair.key) && out.Write(" ", 1) &&
             WritePDFValue(out, pair.value, &renumber) && out.Write(" ", 1);
      }
      // Limits repeats the leaf's lowest and highest keys, by which a reader picks the leaf to
      // search; this relies on the sort above.
      ok = ok && out.Write("]", 1) && WriteNameKeyValue(out, "Limits", "[") &&
           WritePDFStringOrName(out, pairs[order[first]].key) && out.Write(" ", 1) &&
           WritePDFStringOrName(out, pairs[order[last]].key) && out.Write("]>>\nendobj\n", 11);
    }
    delete[] order;
    delete[] views;
    if (!ok) return false;
  } else {
    delete[] order;
    delete[] views;
  }

  // The root has Kids alone, without Limits, which only the nodes below a root carry.
  LStringLongTemplate<char> rootText("<</Kids [");
  rootText.AppendString(kids);
  rootText.Append("]>>");
  const uint32_t root = WriteNewObject(out, rootText.CStr());
  if (root == 0) return false;
  namesText.WriteFormat("/Dests %u 0 R  ", root);
  return WriteNamesObject(out, namesText, others);
}

// Expects text to hold the opening "<<" and perhaps the Dests entry; appends the other entries and
// closes the dictionary.
bool LPDFWriter::WriteNamesObject(LPDFOutputSink& out, LPDFMemorySink& text,
                                  const LPDFMemorySink& others) {
  if (!text.Write(others.GetData(), others.GetSize()) || !text.Write(">>", 2)) return false;
  LPDFXrefEntry entry;
  const uint32_t names = WriteTextObject(out, reinterpret_cast<const char*>(text.GetData()),
                                         text.GetSize(), &entry);
  if (names == 0 || !extraEntries.Add(entry)) return false;
  // Set last, so it names the dictionary only once the object is written and its entry registered.
  namesReference.Format("%u 0 R ", names);
  return true;
}
