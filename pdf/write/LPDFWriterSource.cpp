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
  delete document;
  document = nullptr;
}

int LPDFWriterSource::Open(LProgressHandler* progress) {
  Close();
  if (path[0] == 0 || !FileExists(path)) return 2;
  document = new (std::nothrow) LPDFDocument;
  if (!document) return 2;
  const int result = document->Open(progress, path, kPDFAccessCopy, password);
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

LPDFWriterRecord* LPDFWriterSource::GetRecord(int64_t number) const {
  if (number < 1 || static_cast<uint64_t>(number) > recordCount) return nullptr;
  return &records[number - 1];
}

LPDFWriterRecord* LPDFWriterSource::FindRecord(int64_t number, int64_t generation) const {
  LPDFWriterRecord* record = GetRecord(number);
  if (!record || !record->object) return nullptr;
  if (record->object->objectNumber != number || record->object->generation != generation)
    return nullptr;
  return record;
}

bool LPDFWriterSource::RecordObject(LPDFObject* object, uint8_t flags) {
  if (!object) return false;
  LPDFWriterRecord* record = GetRecord(object->objectNumber);
  if (!record || record->object || object->generation < 0) return false;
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

// ---------------------------------------------------------------------------------------------
// Collecting

namespace {

struct FollowState {
  LPDFWriterSource* source;
  LVector<LPDFObject*> found;  // referenced objects recorded by this walk, still to be walked
  bool ok = true;
};

void WalkDirect(FollowState& state, LPDFObject* value, const char* excludedKey, bool underDest,
                int depth);

void WalkReference(FollowState& state, LPDFReference* ref, bool underDest) {
  if (ref->objectNumber <= 0 || ref->generation < 0) return;
  LPDFWriterRecord* record = state.source->GetRecord(ref->objectNumber);
  if (!record || record->object) return;
  LPDFObject* object = ref->Resolve();
  if (!object) return;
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
        WalkDirect(state, element, excludedKey, false, depth + 1);
      break;
    }
    case kPDFKindDictionary:
      for (LPDFDictionaryEntry* e = static_cast<LPDFDictionary*>(value)->entries; e; e = e->next) {
        if (!e->holder || (excludedKey && IsNamed(e->key, excludedKey))) continue;
        WalkDirect(state, e->holder->value, excludedKey, IsNamed(e->key, "Dest"), depth + 1);
      }
      break;
    case kPDFKindStream:
      WalkDirect(state, static_cast<LPDFStream*>(value)->dictionary, excludedKey, false, depth + 1);
      break;
    default:
      break;
  }
}

}  // namespace

bool LPDFWriterSource::FollowValue(LPDFObject* value, const char* excludedKey) {
  FollowState state{this, {}};
  WalkDirect(state, value, excludedKey, false, 0);
  // Every object recorded on the way is walked in turn, with the same excluded key.
  while (state.ok && !state.found.IsEmpty()) {
    LPDFObject* next = state.found[state.found.Size() - 1];
    state.found.RemoveAt(state.found.Size() - 1);
    WalkDirect(state, next, excludedKey, false, 0);
  }
  return state.ok;
}

int LPDFWriterSource::CollectObjects(LProgressHandler* progress, LPDFDictionary* const* pages,
                                     uint64_t count) {
  if (!file || !SizeObjectTable(file->GetMaxObjectNumber())) return 2;
  for (uint64_t i = 0; i < count; ++i) {
    if (progress) {
      progress->SetProgress(static_cast<double>(i) / static_cast<double>(count));
      if (progress->IsCancelled()) return 1;
    }
    LPDFDictionary* page = pages[i];
    if (!page || page->GetKind() != kPDFKindDictionary) return 2;
    LPDFWriterRecord* record = GetRecord(page->objectNumber);
    if (!record || record->object || !RecordObject(page, 0)) return 2;
    if (!FollowValue(page, "Parent")) return 2;
    // The page's own "Parent" entry names its node (inherited look-ups would find a higher one).
    LPDFValueHolder* holder = nullptr;
    if (!page->FindEntry("Parent", &holder) || !holder || !holder->value) continue;
    // Most pages share their node: a node already recorded is not loaded again.
    if (holder->value->GetKind() == kPDFKindReference) {
      const LPDFWriterRecord* known = GetRecord(holder->value->objectNumber);
      if (known && known->object) continue;
    }
    LPDFHolder<LPDFObject> keep;
    LPDFObject* parent = Resolved(holder->value, keep);
    if (!parent || parent->GetKind() != kPDFKindDictionary) continue;
    LPDFWriterRecord* parentRecord = GetRecord(parent->objectNumber);
    if (!parentRecord || parentRecord->object) continue;
    if (RecordObject(parent, 0) && !FollowValue(parent, "Kids")) return 2;
  }
  for (const char* key : {"Outlines", "AcroForm"}) {
    LPDFHolder<LPDFObject> value = LPDFHolder<LPDFObject>::Adopt(GetCatalogValue(key, false));
    if (value && value->GetKind() == kPDFKindReference && !FollowValue(value.Get(), nullptr))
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
    // A page the tree could not supply is no dictionary: the collection fails on it.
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
  LVector<uint8_t> visited;
  const int32_t highest = file ? file->GetMaxObjectNumber() : 0;
  if (!visited.SetSize(static_cast<uint64_t>(highest > 0 ? highest : 0) + 1)) return false;
  memset(visited.data, 0, visited.size);
  uint64_t budget = 4 * visited.size + 1024;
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
      // Nodes beyond the index (found by their header text) are not marked; the budget below
      // bounds a cycle through them.
      if (static_cast<uint64_t>(object->objectNumber) < visited.size) {
        if (visited[object->objectNumber]) continue;
        visited[object->objectNumber] = 1;
      }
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
  return NumberRecord(source->FindRecord(number, generation));
}

uint32_t LPDFRenumberContext::NumberRecord(LPDFWriterRecord* record) {
  if (!record) return 0;
  if (record->entry.number == 0) record->entry.number = NewNumber();
  return record->entry.number;
}
