// The page tree under a new root, the interactive form with its field tree, and the outline root.
#include <cstring>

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

bool LPDFWriter::WritePageTree(LPDFOutputSink& out) {
  const uint32_t rootNumber = renumber.NewNumber();
  if (rootNumber == 0) return false;
  LStringLongTemplate<char> root("<</Type /Pages /Kids [");
  int total = 0;
  for (LPDFWriterSource* source : sources) {
    source->pagesWritten = 0;
    if (!ResetWrittenNodes(source)) return false;
    LPDFHolder<LPDFObject> pages =
        LPDFHolder<LPDFObject>::Adopt(source->GetCatalogValue("Pages", false));
    if (!pages || pages->GetKind() != kPDFKindReference || pages->objectNumber < 1) continue;
    renumber.source = source;
    LPDFWriterRecord* record = source->FindRecord(pages->objectNumber, pages->generation);
    if (!record || record->object->GetKind() != kPDFKindDictionary) return false;
    if (record->flags & kPDFRecordReplaced) continue;
    int counter = 0;
    const int written = WritePagesNode(out, static_cast<LPDFDictionary*>(record->object), counter,
                                       source, rootNumber);
    if (written < 0) return false;
    if (written > 0) {
      root.AppendFormat("%u 0 R ", record->entry.number);
      total += written;
      source->pagesWritten = written;
    }
  }
  if (total < 1) return false;
  root.Append("]");
  root.AppendFormat("/Count %d>>", total);
  rootEntry.number = rootNumber;
  rootEntry.position = out.GetOffset();
  rootEntry.streamNumber = 0;
  return WriteRawObject(out, rootNumber, root.CStr(), root.Length());
}

int LPDFWriter::WritePagesNode(LPDFOutputSink& out, LPDFDictionary* node, int& pageCounter,
                               LPDFWriterSource* source, uint32_t parentNumber, int depth) {
  if (!node || depth > kMaxTreeDepth) return -1;
  int count = 0;
  if (!NameIs(node->GetNoRef("Type"), "Pages") || !node->GetInt("Count", &count)) return -1;
  bool wasSet = false;
  if (!MarkNode(node->objectNumber, kNodeWritten, &wasSet)) return -1;
  if (wasSet) return 0;
  LPDFHolder<LPDFObject> kidsKeep;
  LPDFObject* kidsValue = ResolveValue(source, LocalValue(node, "Kids"), kidsKeep);
  if (!kidsValue || kidsValue->GetKind() != kPDFKindArray) return 0;
  const LPDFArray* kids = static_cast<LPDFArray*>(kidsValue);

  LVector<LPDFWriterRecord*> written;
  bool everyKidWritten = true;
  int pages = 0;
  for (LPDFObject* kid : kids->elements) {
    if (!IsUsableReference(kid)) return -1;
    LPDFWriterRecord* kidRecord = source->FindRecord(kid->objectNumber, kid->generation);
    if (kidRecord) {
      if (kidRecord->object->GetKind() != kPDFKindDictionary) return -1;
      LPDFDictionary* kidDict = static_cast<LPDFDictionary*>(kidRecord->object);
      const LPDFObject* type = kidDict->GetNoRef("Type");
      if (NameIs(type, "Pages")) {
        const int below = WritePagesNode(out, kidDict, pageCounter, source, 0, depth + 1);
        if (below <= 0) return below;
        int kidCount = 0;
        if (!kidDict->GetInt("Count", &kidCount)) return -1;
        pages += below;
      } else if (NameIs(type, "Page")) {
        if (!WritePage(out, kidDict, kidRecord, source)) return -1;
        ++pages;
        ++pageCounter;
      } else {
        return -1;
      }
      if (!written.Add(kidRecord)) return -1;
      continue;
    }
    everyKidWritten = false;
    LPDFHolder<LPDFObject> loaded(static_cast<LPDFReference*>(kid)->Resolve());
    // A kid that names no object at all is dropped with its entry; a kid of another kind is an
    // error.
    if (!loaded) continue;
    if (loaded->GetKind() != kPDFKindDictionary) return -1;
    const LPDFDictionary* loadedDict = static_cast<LPDFDictionary*>(loaded.Get());
    const LPDFObject* type = loadedDict->GetNoRef("Type");
    if (NameIs(type, "Pages")) {
      int skipped = 0;
      if (loadedDict->GetInt("Count", &skipped) && skipped > 0) pageCounter += skipped;
    } else if (NameIs(type, "Page")) {
      ++pageCounter;
    } else {
      return -1;
    }
  }

  LPDFWriterRecord* record = source->FindRecord(node->objectNumber, node->generation);
  if (!record || record->entry.number == 0) return -1;
  record->flags |= kPDFRecordWritten;
  record->entry.position = out.GetOffset();
  if (!WriteObjectHeader(out, record->entry.number) || !out.Write("<<", 2)) return -1;
  for (const LPDFDictionaryEntry* e = node->entries; e; e = e->next) {
    LPDFObject* value = e->holder ? e->holder->value : nullptr;
    if (!value || value->GetKind() == kPDFKindNull) continue;
    const LPDFName& key = e->key;
    if (parentNumber != 0 && key.EqualsText("Parent")) continue;
    if (!WritePDFName(out, key.GetData(), key.buffer ? key.GetLength() : 0)) return -1;
    if (key.EqualsText("Kids")) {
      LPDFWriterRecord* arrayRecord =
          IsUsableReference(value) ? source->FindRecord(value->objectNumber, value->generation)
                                   : nullptr;
      if (arrayRecord && arrayRecord->object->GetKind() == kPDFKindArray && everyKidWritten) {
        if (!WritePDFValue(out, value, &renumber)) return -1;
        continue;
      }
      if (arrayRecord) arrayRecord->flags |= kPDFRecordReplaced;
      if (!out.Write("[", 1)) return -1;
      for (const LPDFWriterRecord* kidRecord : written) {
        if (!kidRecord->entry.IsValid()) return -1;
        if (!out.WriteFormat("%u 0 R ", kidRecord->entry.number)) return -1;
      }
      if (!out.Write("]", 1)) return -1;
    } else if (key.EqualsText("Count")) {
      LPDFWriterRecord* countRecord =
          IsUsableReference(value) ? source->FindRecord(value->objectNumber, value->generation)
                                   : nullptr;
      // A referenced count is kept only when it is true and the object it names is copied.
      if (countRecord && pages == count) {
        if (!WritePDFValue(out, value, &renumber)) return -1;
        continue;
      }
      if (countRecord) countRecord->flags |= kPDFRecordReplaced;
      if (!out.WriteFormat("%d ", pages)) return -1;
    } else if (!WritePDFValue(out, value, &renumber)) {
      return -1;
    }
  }
  if (parentNumber != 0 && !WriteNameKeyReference(out, "Parent", parentNumber, 0)) return -1;
  if (!out.Write(">>\nendobj\n", 10)) return -1;
  return pages;
}

bool LPDFWriter::WritePage(LPDFOutputSink& out, LPDFDictionary* page, LPDFWriterRecord* record,
                           LPDFWriterSource* source) {
  bool wasSet = false;
  if (!MarkNode(page->objectNumber, kNodeWritten, &wasSet)) return false;
  if (wasSet) return true;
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
  record->entry.position = out.GetOffset();
  if (!WriteIndirectObject(out, page, &renumber)) return false;
  record->flags |= kPDFRecordWritten;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Interactive form

uint32_t LPDFWriter::WriteDictionaryWithArray(LPDFOutputSink& out, LPDFDictionary* dict,
                                              const char* key, const LPDFArray* references) {
  bool wasSet = false;
  if (!dict || !MarkNode(dict->objectNumber, kNodeWritten, &wasSet) || wasSet) return 0;
  LPDFWriterRecord* record =
      renumber.source ? renumber.source->FindRecord(dict->objectNumber, dict->generation) : nullptr;
  if (!record || record->object->GetKind() != kPDFKindDictionary ||
      (record->flags & kPDFRecordWritten))
    return 0;
  record->entry.position = out.GetOffset();
  const uint32_t number = renumber.NumberRecord(record);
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
    } else if (!WritePDFValue(out, value, &renumber)) {
      return 0;
    }
  }
  if (!out.Write(">>\nendobj\n", 10)) return 0;
  record->flags |= kPDFRecordWritten;
  return number;
}

bool LPDFWriter::WriteFieldTree(LPDFOutputSink& out, LPDFArray* array, LPDFWriterSource* source,
                                LPDFArray** output, int depth) {
  if (!array || depth > kMaxTreeDepth) return true;
  if (array->objectNumber >= 1) {
    bool wasSet = false;
    if (MarkNode(array->objectNumber, kNodeWritten, &wasSet) && wasSet) return true;
  }
  for (LPDFObject* element : array->elements) {
    LPDFWriterRecord* record = nullptr;
    LPDFDictionary* field = CopiedDictionary(source, element, &record);
    if (!field) continue;
    bool entered = false;
    if (!MarkNode(field->objectNumber, kNodeEntered, &entered) || entered) continue;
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

bool LPDFWriter::CollectFields(LPDFOutputSink& out, LPDFArray** fields, int* sigFlags) {
  *sigFlags = 0;
  for (LPDFWriterSource* source : sources) {
    if (!ResetWrittenNodes(source)) return false;
    renumber.source = source;
    LPDFHolder<LPDFObject> value =
        LPDFHolder<LPDFObject>::Adopt(source->GetCatalogValue("AcroForm", false));
    LPDFDictionary* form = CopiedDictionary(source, value.Get());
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
  if (!fields) return true;
  for (LPDFWriterSource* source : sources) {
    LPDFHolder<LPDFObject> value =
        LPDFHolder<LPDFObject>::Adopt(source->GetCatalogValue("AcroForm", false));
    LPDFDictionary* form = CopiedDictionary(source, value.Get());
    if (!form) continue;
    renumber.source = source;
    LPDFHolder<LPDFInteger> flags(new (std::nothrow) LPDFInteger(sigFlags));
    if (!flags || !form->SetValue("SigFlags", flags.Get())) return false;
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
