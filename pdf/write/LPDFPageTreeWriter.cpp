// The page tree under a new root, the interactive form with its field tree, and the outline root.
#include <cstring>
#include <utility>

#include "pdf/write/LPDFSerializer.h"
#include "pdf/write/LPDFWriter.h"

namespace {

enum : uint8_t {
  kNodeWritten = 1,
  // Set while a field's children are written, so that a field reached again through its own
  // descendants (a cyclic "Kids") is not entered twice.
  kNodeEntered = 2,
};

// Page trees and field trees deeper than this are hostile; the bound keeps the stack safe.
constexpr int kMaxTreeDepth = 256;

bool NameIs(const LPDFObject* value, const char* text) {
  return value && value->GetKind() == kPDFKindName &&
         static_cast<const LPDFName*>(value)->EqualsText(text);
}

// The local value of key (inherited values belong to the nodes above).
LPDFObject* LocalValue(const LPDFDictionary* dict, const char* key) {
  LPDFValueHolder* holder = nullptr;
  if (!dict->ContainsLocal(key)) return nullptr;
  dict->FindEntry(key, &holder);
  return holder ? holder->value : nullptr;
}

bool IsUsableReference(const LPDFObject* value) {
  return value && value->GetKind() == kPDFKindReference && value->objectNumber >= 1 &&
         value->generation >= 0;
}

// A value resolved: a reference to a copied object gives that object, any other reference a
// fresh load held by keep, a direct value itself.
LPDFObject* ResolveValue(LPDFWriterSource* source, LPDFObject* value,
                         LPDFHolder<LPDFObject>& keep) {
  if (!value || value->GetKind() != kPDFKindReference) return value;
  if (LPDFWriterRecord* record = source->FindRecord(value->objectNumber, value->generation))
    return record->object;
  keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->Resolve());
  return keep.Get();
}

LPDFDictionary* CopiedDictionary(LPDFWriterSource* source, const LPDFObject* value,
                                 LPDFWriterRecord** recordOut = nullptr) {
  if (!IsUsableReference(value)) return nullptr;
  LPDFWriterRecord* record = source->FindRecord(value->objectNumber, value->generation);
  if (!record || record->object->GetKind() != kPDFKindDictionary) return nullptr;
  if (recordOut) *recordOut = record;
  return static_cast<LPDFDictionary*>(record->object);
}

bool WriteObjectHeader(LPDFOutputSink& out, uint32_t number) {
  return out.WriteFormat("%u 0 obj\n", number);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Page tree

namespace {

// A node is a dictionary whose type (its own, or inherited through the links the document's
// walk made) is "Pages"; every other kid of a node is a page, as the document's walk reads it.
bool IsPagesNode(const LPDFDictionary* dict) { return NameIs(dict->GetNoRef("Type"), "Pages"); }

// The entries of a node or a page, renumbered, without "Type" and "Parent" (written anew) and
// without the keys that a caller writes itself.
bool WriteTreeEntries(LPDFOutputSink& out, const LPDFDictionary* dict, LPDFRenumberContext* context,
                      const char* skip1 = nullptr, const char* skip2 = nullptr) {
  for (const LPDFDictionaryEntry* e = dict->entries; e; e = e->next) {
    LPDFObject* value = e->holder ? e->holder->value : nullptr;
    if (!value || value->GetKind() == kPDFKindNull) continue;
    const LPDFName& key = e->key;
    if (key.EqualsText("Type") || key.EqualsText("Parent") || (skip1 && key.EqualsText(skip1)) ||
        (skip2 && key.EqualsText(skip2)))
      continue;
    if (!WritePDFName(out, key.GetData(), key.buffer ? key.GetLength() : 0) ||
        !WritePDFEntryValue(out, dict, key, value, context))
      return false;
  }
  return true;
}

}  // namespace

bool LPDFWriter::WritePageTree(LPDFOutputSink& out) {
  const uint32_t rootNumber = renumber.NewNumber();
  if (rootNumber == 0) return false;
  LStringLongTemplate<char> root("<</Type /Pages /Kids [");
  int total = 0;
  for (LPDFWriterSource* source : sources) {
    source->pagesWritten = 0;
    if (!ResetWrittenNodes(source)) return false;
    renumber.source = source;
    LPDFHolder<LPDFObject> pages =
        LPDFHolder<LPDFObject>::Adopt(source->GetCatalogValue("Pages", false));
    LPDFDictionary* node = nullptr;
    if (pages && pages->GetKind() == kPDFKindReference && pages->objectNumber >= 1) {
      LPDFWriterRecord* record = source->FindRecord(pages->objectNumber, pages->generation);
      if (!record || record->object->GetKind() != kPDFKindDictionary) return false;
      if (record->flags & kPDFRecordReplaced) continue;
      node = static_cast<LPDFDictionary*>(record->object);
    } else if (pages && pages->GetKind() == kPDFKindDictionary) {
      // A root written straight into the catalog.
      node = static_cast<LPDFDictionary*>(pages.Get());
    } else {
      continue;
    }
    int counter = 0;
    uint32_t nodeNumber = 0;
    const int written = WritePagesNode(out, node, counter, source, rootNumber, 0, &nodeNumber);
    if (written < 0) return false;
    if (written > 0) {
      root.AppendFormat("%u 0 R ", nodeNumber);
      total += written;
      source->pagesWritten = written;
    }
  }
  if (total < 1) {
    SetFailure(out, "No pages to process");
    return false;
  }
  // Nodes collected on the way (through a "Parent" that named another node) that the new tree
  // does not hold are left out, and references to them are null.
  for (LPDFWriterSource* source : sources) {
    for (uint64_t i = 0; i < source->GetRecordCount(); ++i) {
      LPDFWriterRecord* record = source->GetRecordAt(i);
      if (record->object && !(record->flags & kPDFRecordWritten) &&
          record->object->GetKind() == kPDFKindDictionary &&
          IsPagesNode(static_cast<LPDFDictionary*>(record->object)))
        record->flags |= kPDFRecordReplaced;
    }
  }
  root.Append("]");
  root.AppendFormat("/Count %d>>", total);
  rootEntry.number = rootNumber;
  rootEntry.position = out.GetOffset();
  rootEntry.streamNumber = 0;
  return WriteRawObject(out, rootNumber, root.CStr(), root.Length());
}

int LPDFWriter::WritePagesNode(LPDFOutputSink& out, LPDFDictionary* node, int& pageCounter,
                               LPDFWriterSource* source, uint32_t parentNumber, int depth,
                               uint32_t* nodeNumber) {
  if (!node || depth > kMaxTreeDepth) return -1;
  LPDFWriterRecord* record = nullptr;
  if (node->objectNumber >= 1) {
    record = source->FindRecord(node->objectNumber, node->generation);
    if (!record) return -1;
    if (record->nodeFlags & kNodeWritten) return 0;
    record->nodeFlags |= kNodeWritten;
  }
  // The node's number comes first: its kids name it as their parent.
  const uint32_t number = record ? renumber.NumberRecord(record) : renumber.NewNumber();
  if (number == 0) return -1;
  if (nodeNumber) *nodeNumber = number;
  LPDFHolder<LPDFObject> kidsKeep;
  const LPDFObject* kidsEntry = LocalValue(node, "Kids");
  LPDFObject* kidsValue = ResolveValue(source, const_cast<LPDFObject*>(kidsEntry), kidsKeep);
  const LPDFArray* kids =
      kidsValue && kidsValue->GetKind() == kPDFKindArray ? static_cast<LPDFArray*>(kidsValue)
                                                         : nullptr;

  LVector<uint32_t> written;
  // Whether the node's Kids array can be written as the reference it was: every kid written
  // under the number it had, none left out.
  bool kidsAsTheyWere = kids != nullptr;
  int pages = 0;
  uint32_t kidNumber = 0;
  // Pages written below the kid (the kid's record is null for one written into Kids), -1 on error.
  auto writeKid = [&](LPDFDictionary* kidDict, LPDFWriterRecord* kidRecord) -> int {
    if (IsPagesNode(kidDict))
      return WritePagesNode(out, kidDict, pageCounter, source, number, depth + 1, &kidNumber);
    if (!WritePage(out, kidDict, kidRecord, source, number, &kidNumber)) return -1;
    ++pageCounter;
    return 1;
  };
  for (uint64_t i = 0; kids && i < kids->GetCount(); ++i) {
    LPDFObject* kid = kids->GetAtNoRef(static_cast<int64_t>(i));
    kidNumber = 0;
    int added = 0;
    if (IsUsableReference(kid)) {
      LPDFWriterRecord* kidRecord = source->FindRecord(kid->objectNumber, kid->generation);
      if (kidRecord && kidRecord->object->GetKind() == kPDFKindDictionary) {
        added = writeKid(static_cast<LPDFDictionary*>(kidRecord->object), kidRecord);
        if (added < 0) return -1;
        if (kidNumber != kidRecord->entry.number) kidsAsTheyWere = false;
      } else if (!kidRecord) {
        // A kid that is not copied (outside the pages taken, or naming nothing) keeps the page
        // numbers of the source counted.
        LPDFHolder<LPDFObject> loaded(static_cast<LPDFReference*>(kid)->Resolve());
        if (loaded && loaded->GetKind() == kPDFKindDictionary) {
          int skipped = 1;
          if (IsPagesNode(static_cast<LPDFDictionary*>(loaded.Get())) &&
              !(static_cast<LPDFDictionary*>(loaded.Get())->GetInt("Count", &skipped) &&
                skipped > 0))
            skipped = 0;
          pageCounter += skipped;
        }
      }
    } else if (kid && kid->GetKind() == kPDFKindDictionary) {
      // A page or node written straight into Kids becomes an object of its own.
      added = writeKid(static_cast<LPDFDictionary*>(kid), nullptr);
      if (added < 0) return -1;
      kidsAsTheyWere = false;
    }
    // Anything else in Kids (a number, a name, a kid of no pages) is left out.
    if (added <= 0) {
      kidsAsTheyWere = false;
      continue;
    }
    if (!written.Add(kidNumber)) return -1;
    pages += added;
  }
  if (pages == 0) {
    // A node without pages is left out of the new tree, and so are references to it.
    if (record) record->flags |= kPDFRecordReplaced;
    return 0;
  }

  const uint64_t position = out.GetOffset();
  if (record) {
    record->flags |= kPDFRecordWritten;
    record->entry.position = position;
  } else {
    LPDFXrefEntry entry;
    entry.number = number;
    entry.position = position;
    if (!extraEntries.Add(entry)) return -1;
  }
  if (!WriteObjectHeader(out, number) || !out.WriteText("<</Type /Pages ")) return -1;
  if (!WriteTreeEntries(out, node, &renumber, "Kids", "Count")) return -1;
  // Kids: the reference as it was when it still says the truth, else the kids written.
  LPDFWriterRecord* arrayRecord =
      IsUsableReference(kidsEntry)
          ? source->FindRecord(kidsEntry->objectNumber, kidsEntry->generation)
          : nullptr;
  if (!out.WriteText("/Kids ")) return -1;
  if (arrayRecord && kidsAsTheyWere && arrayRecord->object->GetKind() == kPDFKindArray) {
    if (!WritePDFValue(out, const_cast<LPDFObject*>(kidsEntry), &renumber)) return -1;
  } else {
    if (arrayRecord) arrayRecord->flags |= kPDFRecordReplaced;
    if (!out.Write("[", 1)) return -1;
    for (uint32_t kidNumber : written) {
      if (!out.WriteFormat("%u 0 R ", kidNumber)) return -1;
    }
    if (!out.Write("]", 1)) return -1;
  }
  // Count: a referenced count is kept only when it is true and the object it names is copied.
  const LPDFObject* countEntry = LocalValue(node, "Count");
  LPDFWriterRecord* countRecord =
      IsUsableReference(countEntry)
          ? source->FindRecord(countEntry->objectNumber, countEntry->generation)
          : nullptr;
  int count = -1;
  if (!out.WriteText("/Count ")) return -1;
  if (countRecord && node->GetInt("Count", &count) && count == pages) {
    if (!WritePDFValue(out, const_cast<LPDFObject*>(countEntry), &renumber)) return -1;
  } else {
    if (countRecord) countRecord->flags |= kPDFRecordReplaced;
    if (!out.WriteFormat("%d ", pages)) return -1;
  }
  if (parentNumber != 0 && !WriteNameKeyReference(out, "Parent", parentNumber, 0)) return -1;
  if (!out.Write(">>\nendobj\n", 10)) return -1;
  return pages;
}

bool LPDFWriter::WritePage(LPDFOutputSink& out, LPDFDictionary* page, LPDFWriterRecord* record,
                           LPDFWriterSource* source, uint32_t parentNumber, uint32_t* number) {
  // A page listed twice is written twice: the second time as a copy under a number of its own,
  // since one page object cannot stand twice in a tree.
  bool copy = record == nullptr;
  if (record) {
    copy = (record->nodeFlags & kNodeWritten) != 0;
    record->nodeFlags |= kNodeWritten;
  }
  const uint32_t pageNumber = copy ? renumber.NewNumber() : renumber.NumberRecord(record);
  if (pageNumber == 0) return false;
  if (number) *number = pageNumber;
  // The annotation array goes right before its page. An array shared with a page written
  // earlier, or one that is not copied, is left where it is: the page still refers to it.
  const LPDFObject* annots = LocalValue(page, "Annots");
  if (IsUsableReference(annots)) {
    LPDFWriterRecord* annotsRecord = source->FindRecord(annots->objectNumber, annots->generation);
    if (annotsRecord && !(annotsRecord->flags & kPDFRecordWritten)) {
      annotsRecord->entry.position = out.GetOffset();
      if (!WriteIndirectObject(out, annotsRecord->object, &renumber)) return false;
      annotsRecord->flags |= kPDFRecordWritten;
    }
  }
  const uint64_t position = out.GetOffset();
  if (copy) {
    LPDFXrefEntry entry;
    entry.number = pageNumber;
    entry.position = position;
    if (!extraEntries.Add(entry)) return false;
  } else {
    record->entry.position = position;
    record->flags |= kPDFRecordWritten;
  }
  if (!WriteObjectHeader(out, pageNumber) || !out.WriteText("<</Type /Page ") ||
      !WriteTreeEntries(out, page, &renumber))
    return false;
  if (parentNumber != 0 && !WriteNameKeyReference(out, "Parent", parentNumber, 0)) return false;
  return out.Write(">>\nendobj\n", 10);
}

// ---------------------------------------------------------------------------------------------
// Interactive form

uint32_t LPDFWriter::WriteDictionaryWithArray(LPDFOutputSink& out, LPDFDictionary* dict,
                                              const char* key, const LPDFArray* references) {
  if (!dict) return 0;
  LPDFWriterRecord* record = nullptr;
  if (dict->objectNumber >= 1) {
    bool wasSet = false;
    if (!MarkNode(dict, kNodeWritten, &wasSet) || wasSet) return 0;
    record = renumber.source ? renumber.source->FindRecord(dict->objectNumber, dict->generation)
                             : nullptr;
    if (!record || record->object->GetKind() != kPDFKindDictionary ||
        (record->flags & kPDFRecordWritten))
      return 0;
  }
  const uint64_t position = out.GetOffset();
  const uint32_t number = record ? renumber.NumberRecord(record) : renumber.NewNumber();
  if (number == 0 || !WriteObjectHeader(out, number) || !out.Write("<<", 2)) return 0;
  for (const LPDFDictionaryEntry* e = dict->entries; e; e = e->next) {
    LPDFObject* value = e->holder ? e->holder->value : nullptr;
    if (!value || value->GetKind() == kPDFKindNull) continue;
    const LPDFName& name = e->key;
    if (!WritePDFName(out, name.GetData(), name.buffer ? name.GetLength() : 0)) return 0;
    if (name.EqualsText(key)) {
      if (!out.Write("[", 1)) return 0;
      for (const LPDFObject* ref : references->elements) {
        if (ref && !out.WriteFormat("%d 0 R ", ref->objectNumber)) return 0;
      }
      if (!out.Write("]", 1)) return 0;
    } else if (!WritePDFEntryValue(out, dict, name, value, &renumber)) {
      return 0;
    }
  }
  if (!out.Write(">>\nendobj\n", 10)) return 0;
  if (record) {
    record->entry.position = position;
    record->flags |= kPDFRecordWritten;
  } else {
    LPDFXrefEntry entry;
    entry.number = number;
    entry.position = position;
    if (!extraEntries.Add(entry)) return 0;
  }
  return number;
}

bool LPDFWriter::WriteFieldTree(LPDFOutputSink& out, LPDFArray* array, LPDFWriterSource* source,
                                LPDFArray** output, int depth) {
  if (!array || depth > kMaxTreeDepth) return true;
  if (array->objectNumber >= 1) {
    bool wasSet = false;
    if (MarkNode(array, kNodeWritten, &wasSet) && wasSet) return true;
  }
  for (LPDFObject* element : array->elements) {
    LPDFWriterRecord* record = nullptr;
    LPDFDictionary* field = CopiedDictionary(source, element, &record);
    if (!field) continue;
    bool entered = false;
    if (!MarkNode(field, kNodeEntered, &entered) || entered) continue;
    uint32_t number = 0;
    if (field->ContainsLocal("Kids")) {
      LPDFHolder<LPDFObject> keep;
      LPDFObject* kids = ResolveValue(source, LocalValue(field, "Kids"), keep);
      if (!kids || kids->GetKind() != kPDFKindArray) continue;
      LPDFHolder<LPDFArray> children(new (std::nothrow) LPDFArray);
      if (!children) return false;
      LPDFArray* childArray = children.Get();
      if (!WriteFieldTree(out, static_cast<LPDFArray*>(kids), source, &childArray, depth + 1))
        return false;
      number = WriteDictionaryWithArray(out, field, "Kids", childArray);
    } else if (!(record->flags & kPDFRecordWritten)) {
      record->entry.position = out.GetOffset();
      number = renumber.NumberRecord(record);
      if (number == 0 || !WriteObjectHeader(out, number) || !WritePDFValue(out, field, &renumber) ||
          !out.Write("\nendobj\n", 8))
        return false;
      record->flags |= kPDFRecordWritten;
    }
    if (number == 0) continue;
    if (!*output) {
      *output = new (std::nothrow) LPDFArray;
      if (!*output) return false;
      TakeFirstRef(*output);
    }
    LPDFHolder<LPDFReference> ref(new (std::nothrow)
                                      LPDFReference(nullptr, static_cast<int32_t>(number), 0));
    if (!ref || !(*output)->Append(ref.Get())) return false;
  }
  return true;
}

LPDFDictionary* LPDFWriter::SourceForm(LPDFWriterSource* source) const {
  LPDFHolder<LPDFObject> value =
      LPDFHolder<LPDFObject>::Adopt(source->GetCatalogValue("AcroForm", false));
  // A form written straight into the catalog is the catalog's, which outlives this call.
  if (value && value->GetKind() == kPDFKindDictionary)
    return static_cast<LPDFDictionary*>(value.Get());
  return CopiedDictionary(source, value.Get());
}

bool LPDFWriter::CollectFields(LPDFOutputSink& out, LPDFArray** fields, int* sigFlags) {
  *sigFlags = 0;
  for (LPDFWriterSource* source : sources) {
    if (!ResetWrittenNodes(source)) return false;
    renumber.source = source;
    LPDFDictionary* form = SourceForm(source);
    if (!form) continue;
    LPDFHolder<LPDFObject> keep;
    LPDFObject* list = ResolveValue(source, LocalValue(form, "Fields"), keep);
    if (list && list->GetKind() == kPDFKindArray &&
        !WriteFieldTree(out, static_cast<LPDFArray*>(list), source, fields))
      return false;
    int flags = 0;
    if (form->GetInt("SigFlags", &flags)) *sigFlags |= flags;
  }
  return true;
}

bool LPDFWriter::WriteAcroForm(LPDFOutputSink& out) {
  LPDFArray* collected = nullptr;
  int sigFlags = 0;
  const bool ok = CollectFields(out, &collected, &sigFlags);
  LPDFHolder<LPDFArray> fields = LPDFHolder<LPDFArray>::Adopt(collected);
  if (!ok) return false;
  for (LPDFWriterSource* source : sources) {
    LPDFDictionary* form = SourceForm(source);
    if (!form) continue;
    // A form without fields still carries its resources, its appearance settings and any
    // other entry readers use.
    if (!fields) {
      LPDFHolder<LPDFArray> none(new (std::nothrow) LPDFArray);
      if (!none) return false;
      fields = std::move(none);
    }
    renumber.source = source;
    LPDFHolder<LPDFInteger> flags(new (std::nothrow) LPDFInteger(sigFlags));
    if (!flags || !form->SetValue("SigFlags", flags.Get())) return false;
    if (!form->ContainsLocal("Fields")) {
      LPDFHolder<LPDFArray> empty(new (std::nothrow) LPDFArray);
      if (!empty || !form->SetValue("Fields", empty.Get())) return false;
    }
    acroFormNumber = WriteDictionaryWithArray(out, form, "Fields", fields.Get());
    return !out.HasFailed();
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Outline root

bool LPDFWriter::WriteOutlines(LPDFOutputSink& out) {
  if (sources.IsEmpty()) return true;
  LPDFWriterSource* source = sources[0];
  renumber.source = source;
  LPDFHolder<LPDFObject> value =
      LPDFHolder<LPDFObject>::Adopt(source->GetCatalogValue("Outlines", false));
  LPDFWriterRecord* record = nullptr;
  LPDFDictionary* root = CopiedDictionary(source, value.Get(), &record);
  if (!root || !IsUsableReference(LocalValue(root, "First")) ||
      !IsUsableReference(LocalValue(root, "Last")))
    return true;
  if (record->flags & kPDFRecordWritten) return false;
  record->flags |= kPDFRecordWritten;
  record->entry.position = out.GetOffset();
  if (!WriteIndirectObject(out, root, &renumber)) return false;
  outlineEntry = record->entry;
  outlineIsSourceObject = true;
  return true;
}
