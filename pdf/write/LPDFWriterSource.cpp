#include "pdf/write/LPDFWriterSource.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "base/files/LFileSystem.h"
#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/document/LPDFSecurityHandler.h"

namespace {

// Direct values nest no deeper than the parser lets them; objects built in code are held to the
// same bound, so a value that contains itself ends the walk instead of the stack.
constexpr int kMaxDirectDepth = 512;
// Name trees are shallow in practice; a deeper one is hostile.
constexpr int kMaxNameTreeDepth = 64;

bool IsNamed(const LPDFName& key, const char* text) { return key.EqualsText(text); }

bool IsPageDictionary(const LPDFObject* object) {
  if (!object || object->GetKind() != kPDFKindDictionary) return false;
  const LPDFObject* type = static_cast<const LPDFDictionary*>(object)->GetNoRef("Type");
  return type && type->GetKind() == kPDFKindName &&
         static_cast<const LPDFName*>(type)->EqualsText("Page");
}

// A resolved value with one reference held by keep; a direct value is borrowed.
LPDFObject* Resolved(LPDFObject* value, LPDFHolder<LPDFObject>& keep) {
  if (!value || value->GetKind() != kPDFKindReference) return value;
  keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->Resolve());
  return keep.Get();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

LPDFWriterSource::LPDFWriterSource() = default;

LPDFWriterSource::~LPDFWriterSource() {
  Close();
  // The password is a secret: it does not outlive the writer in freed memory.
  explicit_bzero(password, sizeof password);
}

void LPDFWriterSource::Close() {
  // The collected objects belong to the document's file: they go before the file does.
  ClearRecords();
  ClearDestinations();
  ReleaseRef(&catalog);
  file = nullptr;
  pagesWritten = 0;
  attachmentsLeftOut = false;
  attachmentsUnreadable = false;
  delete document;
  document = nullptr;
}

int LPDFWriterSource::Open(LProgressHandler* progress) {
  Close();
  const bool inMemory = memoryBytes != nullptr;
  if (!inMemory && (path.empty() || !FileExists(path.c_str()))) return 2;
  document = new (std::nothrow) LPDFDocument;
  if (!document) return 2;
  // What is written is never encrypted: attachments enciphered without the key are left out.
  const uint32_t access = kPDFAccessCopy | kPDFAccessCopyWithoutAttachments;
  const int result = inMemory ? document->OpenMemory(progress, memoryBytes, memoryCount, access, password)
                              : document->Open(progress, path.c_str(), access, password);
  if (result != 0) return result;
  return Attach(*document) ? 0 : 2;
}

const char* LPDFWriterSource::GetErrorText() const {
  return document ? document->GetErrorText() : "";
}

void LPDFWriterSource::GetVersion(int* major, int* minor) const {
  if (major) *major = document ? document->versionMajor : 0;
  if (minor) *minor = document ? document->versionMinor : 0;
}

bool LPDFWriterSource::Attach(LPDFFile* sourceFile, LPDFDictionary* sourceCatalog) {
  file = sourceFile;
  LPDFObject* slot = catalog;
  LPDFObject* incoming = sourceCatalog;
  AssignRef(&slot, &incoming);
  catalog = static_cast<LPDFDictionary*>(slot);
  return file && catalog;
}

bool LPDFWriterSource::Attach(const LPDFDocument& document) {
  return Attach(document.GetFile(), document.GetCatalog());
}

void LPDFWriterSource::ClearRecords() {
  for (uint64_t i = 0; i < recordCount; ++i) ReleaseRef(&records[i].object);
  delete[] records;
  records = nullptr;
  recordCount = 0;
  for (LPDFWriterRecord*& record : extra) {
    ReleaseRef(&record->object);
    delete record;
  }
  extra.Free();
  extraIndex.Clear();
}

bool LPDFWriterSource::SizeObjectTable(int32_t highest) {
  ClearRecords();
  if (highest < 0) return false;
  if (highest == 0) return true;
  records = NewArrayChecked<LPDFWriterRecord>(static_cast<uint64_t>(highest));
  if (!records) return false;
  recordCount = static_cast<uint64_t>(highest);
  return true;
}

LPDFWriterRecord* LPDFWriterSource::GetRecordAt(uint64_t index) const {
  if (index < recordCount) return &records[index];
  index -= recordCount;
  return index < extra.Size() ? extra[index] : nullptr;
}

LPDFWriterRecord* LPDFWriterSource::GetRecord(int64_t number) const {
  if (number >= 1 && static_cast<uint64_t>(number) <= recordCount) return &records[number - 1];
  for (LPDFWriterRecord* record : extra) {
    if (record->object && record->object->objectNumber == number) return record;
  }
  return nullptr;
}

LPDFWriterRecord* LPDFWriterSource::FindRecord(int64_t number, int64_t generation) const {
  if (number < 1 || number > INT32_MAX || generation < 0 || generation > INT32_MAX) return nullptr;
  if (static_cast<uint64_t>(number) <= recordCount) {
    LPDFWriterRecord* record = &records[number - 1];
    if (record->object && record->object->generation == generation) return record;
  }
  uint64_t index = 0;
  if (extra.IsEmpty() ||
      !extraIndex.Find(LPDFKeyMap::ObjectKey(static_cast<int32_t>(number),
                                             static_cast<int32_t>(generation)),
                       &index))
    return nullptr;
  return extra[index];
}

bool LPDFWriterSource::RecordObject(LPDFObject* object, uint8_t flags) {
  if (!object || object->objectNumber < 1 || object->generation < 0) return false;
  const int32_t number = object->objectNumber;
  LPDFWriterRecord* record = nullptr;
  if (static_cast<uint64_t>(number) <= recordCount && !records[number - 1].object) {
    record = &records[number - 1];
  } else {
    if (FindRecord(number, object->generation)) return false;
    // Beyond the dense table, or another generation of a number already recorded.
    record = new (std::nothrow) LPDFWriterRecord;
    if (!record) return false;
    if (!extra.Add(record)) {
      delete record;
      return false;
    }
    if (extraIndex.Insert(LPDFKeyMap::ObjectKey(number, object->generation), extra.Size() - 1) !=
        1) {
      extra.RemoveAt(extra.Size() - 1);
      delete record;
      return false;
    }
  }
  TakeFirstRef(object);
  record->object = object;
  record->flags |= flags;
  return true;
}

LPDFObject* LPDFWriterSource::GetCatalogValue(const char* key, bool resolve) const {
  if (!catalog || !key) return nullptr;
  LPDFObject* value = catalog->GetNoRef(key);
  if (!value) return nullptr;
  if (resolve && value->GetKind() == kPDFKindReference) {
    LPDFObject* object = static_cast<LPDFReference*>(value)->Resolve();
    TakeFirstRef(object);
    return object;
  }
  AddRef(value);
  return value;
}

LPDFDictionary* LPDFWriterSource::GetInfoDictionary() const {
  if (!file) return nullptr;
  for (LPDFDictionary* trailer : file->trailers) {
    LPDFObject* info = trailer ? trailer->GetNoRef("Info") : nullptr;
    if (!info) continue;
    if (info->GetKind() == kPDFKindDictionary) {
      AddRef(info);
      return static_cast<LPDFDictionary*>(info);
    }
    if (info->GetKind() != kPDFKindReference || info->objectNumber < 1) continue;
    LPDFDictionary* dict = static_cast<LPDFReference*>(info)->ResolveDictionary();
    TakeFirstRef(dict);
    if (dict) return dict;
  }
  return nullptr;
}

bool LPDFWriterSource::LeavesOutAttachments() const { return file && file->attachmentsLocked; }

// ---------------------------------------------------------------------------------------------
// Collecting

namespace {

struct FollowState {
  LPDFWriterSource* source;
  LVector<LPDFObject*> found;  // referenced objects recorded by this walk, still to be walked
  bool ok = true;
  bool withoutAttachments = false;
};

// The entries that lead to attachments: a filespec dictionary's embedded and related files
// (EF, RF) and the name tree of the document's attachments.
bool IsAttachmentKey(const LPDFName& key) {
  return IsNamed(key, "EF") || IsNamed(key, "RF") || IsNamed(key, "EmbeddedFiles");
}

// Marks the streams a filespec's "EF" value (or, related, its "RF" value: arrays of names and
// streams in turn) names as attachments before they are loaded, so that they are deciphered with
// the attachments' method.
void MarkAttachmentStreams(LPDFFile* file, LPDFObject* value, bool related) {
  if (!file || !value) return;
  LPDFHolder<LPDFDictionary> resolved;
  if (value->GetKind() == kPDFKindReference) {
    resolved = LPDFHolder<LPDFDictionary>(static_cast<LPDFReference*>(value)->ResolveDictionary());
    value = resolved.Get();
  }
  if (!value || value->GetKind() != kPDFKindDictionary) return;
  const auto mark = [file](LPDFObject* element) {
    if (element && element->GetKind() == kPDFKindReference && element->objectNumber > 0 &&
        element->generation >= 0)
      file->MarkAttachmentStream(element->objectNumber, element->generation);
  };
  for (LPDFDictionaryEntry* e = static_cast<LPDFDictionary*>(value)->entries; e; e = e->next) {
    LPDFObject* entry = e->holder ? e->holder->value : nullptr;
    if (!entry) continue;
    if (!related) {
      mark(entry);
      continue;
    }
    LPDFHolder<LPDFArray> list;
    if (entry->GetKind() == kPDFKindReference) {
      list = LPDFHolder<LPDFArray>(static_cast<LPDFReference*>(entry)->ResolveArray());
      entry = list.Get();
    }
    if (entry && entry->GetKind() == kPDFKindArray)
      for (LPDFObject* element : static_cast<LPDFArray*>(entry)->elements) mark(element);
  }
}

bool IsPagesDictionary(const LPDFObject* object) {
  if (!object || object->GetKind() != kPDFKindDictionary) return false;
  const LPDFObject* type = static_cast<const LPDFDictionary*>(object)->GetNoRef("Type");
  return type && type->GetKind() == kPDFKindName &&
         static_cast<const LPDFName*>(type)->EqualsText("Pages");
}

void WalkDirect(FollowState& state, LPDFObject* value, const char* excludedKey, bool underDest,
                int depth);

void WalkReference(FollowState& state, LPDFReference* ref, bool underDest) {
  if (ref->objectNumber <= 0 || ref->generation < 0) return;
  if (state.source->FindRecord(ref->objectNumber, ref->generation)) return;
  LPDFObject* object = ref->Resolve();
  if (!object) {
    // An attachment the file holds but that cannot be read (deciphered or decoded) is not
    // written as nothing.
    LPDFFile* file = state.source->file;
    if (file && file->IsAttachmentStream(ref->objectNumber, ref->generation) &&
        file->xref.Find(ref->objectNumber, ref->generation))
      state.source->attachmentsUnreadable = true;
    return;
  }
  // The object answers for the reference that reached it, whatever its header said.
  object->objectNumber = ref->objectNumber;
  object->generation = ref->generation;
  if (IsPageDictionary(object) ||
      !state.source->RecordObject(
          object, static_cast<uint8_t>(kPDFRecordReferenced | (underDest ? kPDFRecordDest : 0)))) {
    LPDFObject* drop = object;
    ReleaseRef(&drop);
    return;
  }
  if (!state.found.Add(object)) state.ok = false;
}

void WalkDirect(FollowState& state, LPDFObject* value, const char* excludedKey, bool underDest,
                int depth) {
  if (!value || depth > kMaxDirectDepth) return;
  switch (value->GetKind()) {
    case kPDFKindReference:
      WalkReference(state, static_cast<LPDFReference*>(value), underDest);
      break;
    case kPDFKindArray: {
      const LPDFArray* array = static_cast<LPDFArray*>(value);
      for (LPDFObject* element : array->elements)
        WalkDirect(state, element, nullptr, false, depth + 1);
      break;
    }
    case kPDFKindDictionary: {
      // The page tree is rebuilt by the writer from the document's pages: a page's way up and a
      // node's way down are not followed (pages reached otherwise are not recorded either).
      const char* structural = IsPageDictionary(value)    ? "Parent"
                               : IsPagesDictionary(value) ? "Kids"
                                                          : nullptr;
      for (LPDFDictionaryEntry* e = static_cast<LPDFDictionary*>(value)->entries; e; e = e->next) {
        if (!e->holder || (excludedKey && IsNamed(e->key, excludedKey)) ||
            (structural && IsNamed(e->key, structural)))
          continue;
        if (state.withoutAttachments && IsAttachmentKey(e->key)) {
          state.source->attachmentsLeftOut = true;
          continue;
        }
        if (IsNamed(e->key, "EF") || IsNamed(e->key, "RF"))
          MarkAttachmentStreams(state.source->file, e->holder->value, IsNamed(e->key, "RF"));
        WalkDirect(state, e->holder->value, nullptr, IsNamed(e->key, "Dest"), depth + 1);
      }
      break;
    }
    case kPDFKindStream:
      WalkDirect(state, static_cast<LPDFStream*>(value)->dictionary, excludedKey, false, depth + 1);
      break;
    default:
      break;
  }
}

// Catalog entries that are not copied as they stand: those the writer rebuilds (the page tree,
// the page labels, the form, the outline root, the names, the legal attestation), the version
// (the header carries it) and the usage-rights signatures, which sign the bytes of the old file.
bool IsRebuiltCatalogKey(const LPDFName& key) {
  for (const char* rebuilt : {"Type", "Pages", "Version", "Perms", "Names", "Dests", "Legal"}) {
    if (IsNamed(key, rebuilt)) return true;
  }
  return false;
}

}  // namespace

bool LPDFWriterSource::FollowValue(LPDFObject* value, const char* excludedKey) {
  FollowState state{this, {}};
  state.withoutAttachments = LeavesOutAttachments();
  WalkDirect(state, value, excludedKey, false, 0);
  // Every object recorded on the way is walked in turn.
  while (state.ok && !state.found.IsEmpty()) {
    LPDFObject* next = state.found[state.found.Size() - 1];
    state.found.RemoveAt(state.found.Size() - 1);
    WalkDirect(state, next, nullptr, false, 0);
  }
  return state.ok;
}

bool LPDFWriterSource::RecordParentNode(LPDFDictionary* page) {
  LPDFDictionary* child = page;
  for (int depth = 0; depth <= kMaxDirectDepth; ++depth) {
    // The node the document's walk found the child under (its "Parent" entry may say otherwise,
    // or nothing for pages written straight into Kids); without a walk, the entry.
    LPDFHolder<LPDFObject> keep;
    LPDFDictionary* node = child->parent;
    if (!node) {
      LPDFObject* value = child->ContainsLocal("Parent") ? child->GetNoRef("Parent") : nullptr;
      if (value && value->GetKind() == kPDFKindReference) {
        if (FindRecord(value->objectNumber, value->generation)) return true;
        keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->Resolve());
        if (keep) {
          keep->objectNumber = value->objectNumber;
          keep->generation = value->generation;
        }
        value = keep.Get();
      }
      if (!value || value->GetKind() != kPDFKindDictionary) return true;
      node = static_cast<LPDFDictionary*>(value);
    }
    if (node->objectNumber >= 1) {
      // A node already collected was collected with the nodes above it; a new one stays alive
      // in its record for the next step up.
      if (FindRecord(node->objectNumber, node->generation) || !RecordObject(node, 0)) return true;
    }
    if (!FollowValue(node, nullptr)) return false;
    child = node;
  }
  return true;
}

int LPDFWriterSource::CollectObjects(LProgressHandler* progress, LPDFDictionary* const* pages,
                                     uint64_t count) {
  if (!file) return 2;
  // The dense table covers the numbers an honest index uses; a number far beyond them (up to
  // 2^31 - 1) gets a record of its own instead of sizing the table.
  const uint64_t known = file->GetKnownObjectCount();
  uint64_t dense = static_cast<uint64_t>(file->GetMaxObjectNumber());
  if (dense > 2 * known + 1024) dense = 2 * known + 1024;
  if (!SizeObjectTable(static_cast<int32_t>(dense))) return 2;
  for (uint64_t i = 0; i < count; ++i) {
    if (progress) {
      progress->SetProgress(static_cast<double>(i) / static_cast<double>(count));
      if (progress->IsCancelled()) return 1;
    }
    // A page the tree could not supply (a Count beyond the real pages, a reference to nothing)
    // is left out; the new tree counts what it holds.
    LPDFDictionary* page = pages[i];
    if (!page || page->GetKind() != kPDFKindDictionary) continue;
    if (page->objectNumber >= 1) {
      // A page listed twice is collected once (and written twice by the page tree).
      if (FindRecord(page->objectNumber, page->generation)) continue;
      if (!RecordObject(page, 0)) return 2;
    }
    if (!FollowValue(page, "Parent") || !RecordParentNode(page)) return 2;
  }
  // Every catalog entry that the new catalog carries, and the name trees other than the
  // destinations (rebuilt below).
  if (catalog) {
    for (LPDFDictionaryEntry* e = catalog->entries; e; e = e->next) {
      if (!e->holder || !e->holder->value || IsRebuiltCatalogKey(e->key)) continue;
      if (!FollowValue(e->holder->value, nullptr)) return 2;
    }
    LPDFHolder<LPDFObject> names = LPDFHolder<LPDFObject>::Adopt(GetCatalogValue("Names", true));
    if (names && names->GetKind() == kPDFKindDictionary && !FollowValue(names.Get(), "Dests"))
      return 2;
  }
  if (!CollectNamedDestinations()) return 2;
  if (progress) progress->SetProgress(1.0);
  return 0;
}

int LPDFWriterSource::CollectObjects(LProgressHandler* progress, const LPDFDocument& document) {
  const uint64_t count = document.GetPageCount();
  LVector<LPDFDictionary*> pages;
  if (!pages.SetSize(count)) return 2;
  for (uint64_t i = 0; i < count; ++i) {
    LPDFObject* page = document.GetPage(i + 1);
    pages[i] = page && page->GetKind() == kPDFKindDictionary ? static_cast<LPDFDictionary*>(page)
                                                             : nullptr;
  }
  return CollectObjects(progress, pages.data, count);
}

int LPDFWriterSource::CollectObjects(LProgressHandler* progress) {
  if (!document || !file) return 2;
  return CollectObjects(progress, *document);
}

// ---------------------------------------------------------------------------------------------
// Named destinations

void LPDFWriterSource::ClearDestinations() {
  for (LPDFDestinationPair& pair : destinations) {
    ReleaseRef(&pair.key);
    ReleaseRef(&pair.value);
  }
  destinations.Free();
}

bool LPDFWriterSource::AddDestination(LPDFString* key, LPDFObject* value) {
  if (!key || !value) return true;
  if (!destinations.Add(LPDFDestinationPair{key, value})) return false;
  AddRef(key);
  AddRef(value);
  return FollowValue(value, nullptr);
}

bool LPDFWriterSource::ReadNameTree(LPDFObject* root) {
  struct Node {
    LPDFObject* object;  // one reference
    int depth;
  };
  LVector<Node> stack;
  // Indirect nodes already read, so that a cyclic "Kids" is read once.
  LPDFKeyMap visited;
  uint64_t budget = 4 * (file ? file->GetKnownObjectCount() : 0) + 1024;
  bool ok = true;
  AddRef(root);
  if (!stack.Add(Node{root, 0})) {
    ReleaseRef(&root);
    return false;
  }
  while (!stack.IsEmpty()) {
    Node node = stack[stack.Size() - 1];
    stack.RemoveAt(stack.Size() - 1);
    LPDFHolder<LPDFObject> hold = LPDFHolder<LPDFObject>::Adopt(node.object);
    LPDFHolder<LPDFObject> keep;
    LPDFObject* object = Resolved(node.object, keep);
    if (!ok || !object || object->GetKind() != kPDFKindDictionary) continue;
    if (object->objectNumber >= 1) {
      const int added =
          visited.Insert(LPDFKeyMap::ObjectKey(object->objectNumber, object->generation));
      if (added == 0) continue;
      if (added < 0) ok = false;
    }
    if (budget-- == 0) break;
    const LPDFDictionary* dict = static_cast<LPDFDictionary*>(object);
    LPDFHolder<LPDFObject> namesKeep;
    LPDFObject* names = Resolved(dict->GetNoRef("Names"), namesKeep);
    if (names && names->GetKind() == kPDFKindArray) {
      const LPDFArray* pairs = static_cast<LPDFArray*>(names);
      for (uint64_t i = 0; ok && i + 1 < pairs->GetCount(); i += 2) {
        LPDFObject* key = pairs->GetAtNoRef(static_cast<int64_t>(i));
        if (!key || key->GetKind() != kPDFKindString) continue;
        ok = AddDestination(static_cast<LPDFString*>(key),
                            pairs->GetAtNoRef(static_cast<int64_t>(i + 1)));
      }
    }
    LPDFHolder<LPDFObject> kidsKeep;
    LPDFObject* kids = Resolved(dict->GetNoRef("Kids"), kidsKeep);
    if (!kids || kids->GetKind() != kPDFKindArray || node.depth >= kMaxNameTreeDepth) continue;
    const LPDFArray* array = static_cast<LPDFArray*>(kids);
    // Pushed last to first, so that leaves are read in key order.
    for (uint64_t i = array->GetCount(); ok && i-- > 0;) {
      LPDFObject* kid = array->GetAtNoRef(static_cast<int64_t>(i));
      if (!kid) continue;
      AddRef(kid);
      if (!stack.Add(Node{kid, node.depth + 1})) {
        ReleaseRef(&kid);
        ok = false;
      }
    }
  }
  for (Node& node : stack) ReleaseRef(&node.object);
  return ok;
}

bool LPDFWriterSource::CollectNamedDestinations() {
  ClearDestinations();
  LPDFHolder<LPDFObject> names = LPDFHolder<LPDFObject>::Adopt(GetCatalogValue("Names", true));
  if (names && names->GetKind() == kPDFKindDictionary) {
    LPDFObject* dests = static_cast<LPDFDictionary*>(names.Get())->GetNoRef("Dests");
    if (dests && !ReadNameTree(dests)) return false;
  }
  if (!destinations.IsEmpty()) return true;
  // Files of the older form name their destinations in a dictionary of the catalog; they are
  // kept by turning each key into a string, as the new file holds only the name tree.
  LPDFHolder<LPDFObject> old = LPDFHolder<LPDFObject>::Adopt(GetCatalogValue("Dests", true));
  if (!old || old->GetKind() != kPDFKindDictionary) return true;
  for (LPDFDictionaryEntry* e = static_cast<LPDFDictionary*>(old.Get())->entries; e; e = e->next) {
    if (!e->holder || !e->holder->value) continue;
    LPDFHolder<LPDFString> key(new (std::nothrow) LPDFString(nullptr));
    if (!key || !key->SetBytes(e->key.buffer, e->key.length, false)) return false;
    key->valid = 1;
    if (!AddDestination(key.Get(), e->holder->value)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Renumbering

uint32_t LPDFRenumberContext::NewNumber() {
  if (lastNumber >= INT32_MAX) return 0;
  return static_cast<uint32_t>(++lastNumber);
}

uint32_t LPDFRenumberContext::MapNumber(int64_t number, int64_t generation) {
  if (!source) return 0;
  LPDFWriterRecord* record = source->FindRecord(number, generation);
  if (!record || (record->flags & kPDFRecordReplaced)) return 0;
  return NumberRecord(record);
}

uint32_t LPDFRenumberContext::NumberRecord(LPDFWriterRecord* record) {
  if (!record) return 0;
  if (record->entry.number == 0) record->entry.number = NewNumber();
  return record->entry.number;
}
