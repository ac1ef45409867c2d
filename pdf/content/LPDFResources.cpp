/*
 * Turns the names a page or form uses into the objects they stand for, loading them on first use
 * and remembering the results. Load takes the category dictionaries from an owner's Resources, and
 * the getters look names up in them, most going through a small per-name cache first. Streams and
 * form resources loaded by object number go into one table, which a resources object passes on to
 * those it makes for its forms, so nested forms share loads. Returned ownership differs:
 * GetXObject, FindColorSpace, GetProperties and GetPattern give the caller a reference to release,
 * while GetExtGState, GetShading and the form resources getters return borrowed pointers.
 */
#include "pdf/content/LPDFResources.h"

#include <cstring>
#include <new>
#include <unordered_map>

#include "pdf/colour/LPDFColorSpace.h"
#include "pdf/core/LPDFFile.h"

// The result carries a reference the caller must release, whether it was loaded through a
// reference object or is the object passed in. Null when given null or when the reference does not
// resolve.
LPDFObject* ResolvePDFObject(LPDFObject* object) {
  if (!object) return nullptr;
  if (object->GetKind() == kPDFKindReference) {
    LPDFObject* loaded = static_cast<LPDFReference*>(object)->ResolveDictionary();
    if (loaded) TakeFirstRef(loaded);
    return loaded;
  }
  AddRef(object);
  return object;
}

namespace {

// A dictionary value: a dictionary itself or a reference read as one (added reference).
LPDFDictionary* AsDictionary(LPDFObject* value) {
  LPDFObject* resolved = ResolvePDFObject(value);
  if (resolved && resolved->GetKind() == kPDFKindStream) {
    // The dictionary needs its own reference before the stream goes, since the stream may hold the
    // last one.
    LPDFDictionary* dict = static_cast<LPDFStream*>(resolved)->dictionary;
    if (dict) AddRef(dict);
    ReleaseRef(&resolved);
    return dict;
  }
  // Any other kind must end as null: the cast below relies on ReleaseRef clearing the pointer.
  if (resolved && resolved->GetKind() != kPDFKindDictionary) ReleaseRef(&resolved);
  return static_cast<LPDFDictionary*>(resolved);
}

// Takes over the caller's reference to value. A null value leaves the slot as it was, so a missing
// category never wipes one read earlier.
void Replace(LPDFDictionary** slot, LPDFDictionary* value) {
  if (!value) return;
  ReleaseRef(slot);
  *slot = value;
}

}  // namespace

// Loads shared by a resources object and those made for its forms. The object that created the
// table owns it through ownShared; the others borrow it and must not outlive it.
struct LPDFResources::SharedObjects {
  // Past this many objects a page's forms are loaded as they come: the table stays small
  // whatever a file names.
  static constexpr size_t kMaxObjects = size_t{1} << 16;
  // The two flags are kept apart from the pointers so that a failed load is remembered as well:
  // null with its flag set means do not try again.
  struct Entry {
    LPDFStream* stream = nullptr;  // one reference; null when it did not load
    bool streamTried = false;
    LPDFResources* resources = nullptr;  // owned; null when the form has none
    bool resourcesRead = false;
  };
  // Callers hold an Entry pointer while they load, which is sound because unordered_map keeps its
  // elements in place when it grows.
  std::unordered_map<uint64_t, Entry> objects;

  SharedObjects() = default;
  SharedObjects(const SharedObjects&) = delete;
  SharedObjects& operator=(const SharedObjects&) = delete;
  ~SharedObjects() {
    for (auto& [key, entry] : objects) {
      delete entry.resources;
      ReleaseRef(&entry.stream);
    }
  }
  static uint64_t Key(int32_t number, int32_t generation) {
    // Number in the upper half, generation in the lower: object 12, generation 0 gives 12 * 2^32 =
    // 51539607552. The casts to 32 bits stop a negative generation from spreading its sign into
    // the upper half.
    return uint64_t{static_cast<uint32_t>(number)} << 32 | static_cast<uint32_t>(generation);
  }
  // The entry of an object, made when missing; null for no object number or a full table.
  Entry* Find(int32_t number, int32_t generation) {
    if (number < 1) return nullptr;
    const uint64_t key = Key(number, generation);
    const auto found = objects.find(key);
    if (found != objects.end()) return &found->second;
    // A full table still serves the entries it has; only new objects are turned away.
    if (objects.size() >= kMaxObjects) return nullptr;
    return &objects[key];
  }
};

// Made on first need. Null when memory ran out, in which case callers work without the table and
// the next call tries again.
LPDFResources::SharedObjects* LPDFResources::Shared() {
  if (!shared) {
    ownShared = new (std::nothrow) SharedObjects;
    shared = ownShared;
  }
  return shared;
}

// The caller gets a reference of its own besides the one the table keeps. Without an entry the
// stream is loaded anew on each call.
LPDFStream* LPDFResources::LoadSharedStream(const LPDFReference& reference) {
  SharedObjects* objects = Shared();
  SharedObjects::Entry* entry =
      objects ? objects->Find(reference.objectNumber, reference.generation) : nullptr;
  if (entry && entry->streamTried) {
    if (entry->stream) AddRef(entry->stream);
    return entry->stream;
  }
  LPDFStream* stream = reference.LoadStream();
  if (stream) TakeFirstRef(stream);
  if (entry) {
    entry->streamTried = true;
    entry->stream = stream;
    if (stream) AddRef(stream);
  }
  return stream;
}

LPDFResources::~LPDFResources() {
  ReleaseRef(&fonts);
  ReleaseRef(&xobjects);
  ReleaseRef(&colourSpaces);
  ReleaseRef(&extGStates);
  ReleaseRef(&patterns);
  ReleaseRef(&shadings);
  ReleaseRef(&properties);
  for (FormResources& f : formCache) {
    delete f.resources;
    ReleaseRef(&f.form);
  }
  for (LVector<Cached>* cache : {&spaceCache, &xobjectCache, &shadingCache, &extGStateCache})
    for (Cached& c : *cache) ReleaseRef(&c.object);
  // Null in objects that borrowed their table, so only its creator deletes it, and with it the
  // form resources it holds.
  delete ownShared;
}

LPDFResources* LPDFResources::GetFormResources(LPDFStream* form) {
  return form ? GetOwnedResources(form, form->dictionary) : nullptr;
}

// Returns borrowed resources, or null when the owner has none or they did not load. Streams with
// an object number are remembered in the shared table; other owners, and streams that find it
// full, go to formCache, which compares pointers.
LPDFResources* LPDFResources::GetOwnedResources(LPDFObject* form, LPDFDictionary* owner) {
  if (!form || !owner || !owner->HasKey("Resources")) return nullptr;
  SharedObjects* objects = Shared();
  SharedObjects::Entry* entry = objects && form->GetKind() == kPDFKindStream
                                    ? objects->Find(form->objectNumber, form->generation)
                                    : nullptr;
  if (entry && entry->resourcesRead) return entry->resources;
  // Forms drawn many times (and chains of forms) would load their resources on every run.
  if (!entry)
    for (const FormResources& f : formCache)
      if (f.form == form) return f.resources;
  LPDFResources* own = new (std::nothrow) LPDFResources(file, fontProvider);
  // Set before the new object is used, so that it does not make a table of its own and forms
  // inside this form reuse what is already loaded.
  if (own) own->shared = objects;
  if (own && !own->Load(owner)) {
    delete own;
    own = nullptr;
  }
  if (entry) {
    entry->resourcesRead = true;
    entry->resources = own;
    return own;
  }
  // Keeps the form alive while cached: a freed form's address could be reused by another object,
  // which would then match this entry.
  AddRef(form);
  if (!formCache.Add(FormResources{form, own})) {
    ReleaseRef(&form);
    delete own;
    return nullptr;
  }
  return own;
}

// False when the owner has no usable Resources. Categories already held stay unless the new
// dictionary brings its own.
bool LPDFResources::Load(LPDFDictionary* owner) {
  if (!owner || owner->GetKind() != kPDFKindDictionary) return false;
  LPDFObject* value = owner->GetNoRef("Resources");
  if (!value) return false;
  LPDFDictionary* resources = AsDictionary(value);
  if (!resources) return false;
  LoadDictionary(resources);
  // Producers that put "Font" or "XObject" beside "Resources" in the owner are still read.
  if (!fonts) Replace(&fonts, AsDictionary(owner->GetNoRef("Font")));
  if (!xobjects) Replace(&xobjects, AsDictionary(owner->GetNoRef("XObject")));
  ReleaseRef(&resources);
  return true;
}

void LPDFResources::LoadDictionary(LPDFDictionary* resources) {
  if (!resources || resources->GetKind() != kPDFKindDictionary) return;
  Replace(&fonts, AsDictionary(resources->GetNoRef("Font")));
  Replace(&xobjects, AsDictionary(resources->GetNoRef("XObject")));
  Replace(&colourSpaces, AsDictionary(resources->GetNoRef("ColorSpace")));
  Replace(&extGStates, AsDictionary(resources->GetNoRef("ExtGState")));
  Replace(&patterns, AsDictionary(resources->GetNoRef("Pattern")));
  Replace(&shadings, AsDictionary(resources->GetNoRef("Shading")));
  Replace(&properties, AsDictionary(resources->GetNoRef("Properties")));
}

LPDFObject* LPDFResources::FindCached(LVector<Cached>& cache, const char* name) const {
  for (Cached& c : cache)
    if (strcmp(c.name, name) == 0) return c.object;
  return nullptr;
}

// Adds a reference for the cache, leaving the caller's untouched. Names that do not fit with their
// terminator are not cached, so those are looked up again each time.
void LPDFResources::AddCached(LVector<Cached>& cache, const char* name, LPDFObject* object) {
  if (!object || strlen(name) >= sizeof(Cached::name)) return;
  Cached c;
  strcpy(c.name, name);
  c.object = object;
  if (object->GetRefCount() == 0)
    TakeFirstRef(object);
  else
    AddRef(object);
  if (!cache.Add(c)) ReleaseRef(&c.object);
}

// The value is borrowed and unresolved: it may still be a reference object.
LPDFObject* LPDFResources::LookUp(LPDFDictionary* dict, const char* name) const {
  if (!dict || !name || !*name) return nullptr;
  return dict->GetNoRef(name);
}

LPDFFont* LPDFResources::FindFont(const char* name) {
  if (!name || !*name || !fontProvider) return nullptr;
  // The provider is asked even when the dictionary has no such font; it then gets the name with a
  // null object.
  return fontProvider->FindOrLoadFont(name, LookUp(fonts, name));
}

// Gives 1 for an image, 2 for a form, 3 for PostScript and 0 for anything else or a failed load.
// The stream stays cached, so a GetXObject that follows need not load it again.
int LPDFResources::GetXObjectType(const char* name) {
  LPDFObject* entry = LookUp(xobjects, name);
  if (!entry) return 0;
  LPDFStream* stream = GetXObject(name);
  if (!stream) return 0;
  char subtype[260] = {0};
  stream->GetSubtype(subtype);
  ReleaseRef(&stream);
  if (strcmp(subtype, "Image") == 0) return 1;
  if (strcmp(subtype, "Form") == 0) return 2;
  if (strcmp(subtype, "PS") == 0) return 3;
  return 0;
}

LPDFStream* LPDFResources::GetXObject(const char* name) {
  if (!name || !*name) return nullptr;
  if (LPDFObject* cached = FindCached(xobjectCache, name)) {
    AddRef(cached);
    return static_cast<LPDFStream*>(cached);
  }
  LPDFObject* entry = LookUp(xobjects, name);
  // PDF streams are always indirect objects, so a direct entry cannot be an XObject.
  if (!entry || entry->GetKind() != kPDFKindReference) return nullptr;
  LPDFStream* stream = LoadSharedStream(*static_cast<LPDFReference*>(entry));
  // A newly loaded stream can now have three holders: the caller, the shared table and this name
  // cache.
  if (stream) AddCached(xobjectCache, name, stream);
  return stream;
}

LPDFColorSpace* LPDFResources::FindColorSpace(const char* name) {
  if (!name || !*name) return nullptr;
  if (LPDFObject* cached = FindCached(spaceCache, name)) {
    AddRef(cached);
    return static_cast<LPDFColorSpace*>(cached);
  }
  LPDFColorSpace* space = nullptr;
  if (LPDFObject* entry = LookUp(colourSpaces, name)) {
    LPDFObject* value = entry;
    // CreateFromObject receives the pointer's address, so it works on a separate reference and not
    // on the dictionary's.
    AddRef(value);
    space = LPDFColorSpace::CreateFromObject(&value);
    ReleaseRef(&value);
  }
  // Tried second, so an entry in the resources that bears a device space's name wins over the
  // built-in one.
  if (!space && LPDFColorSpace::IsDeviceName(name)) {
    LPDFName word(name);
    space = LPDFColorSpace::Create(&word);
  }
  if (!space) return nullptr;
  TakeFirstRef(space);
  AddCached(spaceCache, name, space);
  return space;
}

LPDFDictionary* LPDFResources::GetExtGState(const char* name) {
  if (LPDFObject* cached = FindCached(extGStateCache, name ? name : ""))
    return static_cast<LPDFDictionary*>(cached);
  LPDFDictionary* dict = AsDictionary(LookUp(extGStates, name));
  if (!dict) return nullptr;
  AddCached(extGStateCache, name, dict);
  ReleaseRef(&dict);
  // Read back from the cache because the pointer is returned borrowed: the cache's reference keeps
  // it alive after the local one is released.
  return static_cast<LPDFDictionary*>(FindCached(extGStateCache, name));
}

LPDFObject* LPDFResources::GetShading(const char* name) {
  if (!name || !*name) return nullptr;
  if (LPDFObject* cached = FindCached(shadingCache, name)) return cached;
  LPDFObject* entry = LookUp(shadings, name);
  if (!entry) return nullptr;
  LPDFObject* shading = nullptr;
  if (entry->GetKind() == kPDFKindReference) {
    // Mesh shadings are streams whose data the shading reads.
    shading = static_cast<LPDFReference*>(entry)->Resolve();
    if (shading) TakeFirstRef(shading);
  } else if (entry->GetKind() == kPDFKindDictionary) {
    shading = entry;
    AddRef(shading);
  }
  if (!shading) return nullptr;
  // Streams are kept whole here, unlike in AsDictionary, which would reduce them to their
  // dictionary and lose the mesh data.
  if (shading->GetKind() != kPDFKindDictionary && shading->GetKind() != kPDFKindStream) {
    ReleaseRef(&shading);
    return nullptr;
  }
  AddCached(shadingCache, name, shading);
  ReleaseRef(&shading);
  return FindCached(shadingCache, name);
}

// Not resolved or cached: the caller may receive a reference object, and releases what it gets.
LPDFObject* LPDFResources::GetProperties(const char* name) {
  LPDFObject* value = LookUp(properties, name);
  if (value) AddRef(value);
  return value;
}

LPDFObject* LPDFResources::GetPattern(const char* name) {
  LPDFObject* value = LookUp(patterns, name);
  if (value) AddRef(value);
  return value;
}
