/*
 * Collects the widget annotations of a page and gives access to their rectangles and appearance
 * objects. LoadPageAnnotations goes through the page's array, resolves each referenced dictionary,
 * stamps it with its object number and lets CreateAnnotation wrap it if it is a widget. Each
 * annotation holds one reference to its dictionary until it is destroyed. Entries are looked up
 * when asked for and not cached, and the appearance getters hand out references that the caller
 * must release.
 */
#include "pdf/content/LPDFAnnotation.h"

#include <cmath>
#include <new>

#include "base/threads/LProgressHandler.h"

LPDFAnnotation::LPDFAnnotation(LPDFDictionary* dict, int32_t typeCode) : type(typeCode) {
  if (dict) {
    AddRef(dict);
    dictionary = dict;
  }
}

LPDFAnnotation::~LPDFAnnotation() { ReleaseRef(&dictionary); }

LPDFDictionary* LPDFAnnotation::GetAppearanceDictionary() const {
  if (!dictionary) return nullptr;
  LPDFObject* ap = dictionary->GetNoRef("AP");
  if (!ap) return nullptr;
  if (ap->GetKind() == kPDFKindReference) {
    // A resolved dictionary takes its first reference here, while a direct one gets an added
    // reference below; either way the caller has exactly one to release.
    LPDFDictionary* dict = static_cast<LPDFReference*>(ap)->ResolveDictionary();
    if (dict) TakeFirstRef(dict);
    return dict;
  }
  if (ap->GetKind() != kPDFKindDictionary) return nullptr;
  AddRef(ap);
  return static_cast<LPDFDictionary*>(ap);
}

LPDFObject* LPDFAnnotation::GetNormalAppearance() const {
  LPDFHolder<LPDFDictionary> ap = LPDFHolder<LPDFDictionary>::Adopt(GetAppearanceDictionary());
  if (!ap) return nullptr;
  LPDFObject* n = ap->GetNoRef("N");
  if (!n) return nullptr;
  if (n->GetKind() == kPDFKindReference) {
    const auto* ref = static_cast<LPDFReference*>(n);
    // A stream is tried first; if there is none, the reference may name a dictionary of appearance
    // states.
    LPDFObject* loaded = ref->LoadStream();
    if (!loaded) loaded = ref->ResolveDictionary();
    if (loaded) TakeFirstRef(loaded);
    return loaded;
  }
  AddRef(n);
  return n;
}

void GetRectEntry(LPDFDictionary* dict, const char* key, double out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  double v[4];
  if (!dict || !dict->GetRectAsWritten(v, key)) return;
  // Swaps the two vertical values: [10 20 110 50] comes out as {10, 50, 110, 20}.
  out[0] = v[0], out[1] = v[3], out[2] = v[2], out[3] = v[1];
}

void LPDFAnnotation::GetRect(double out[4]) const { GetRectEntry(dictionary, "Rect", out); }

bool LPDFAnnotation::IsHidden() const {
  int flags = 0;
  // Hidden (2) and NoView (32) widgets are not drawn.
  return dictionary && dictionary->GetInt("F", &flags) && (flags & 34) != 0;
}

LPDFAnnotation* CreateAnnotation(LPDFDictionary* dict) {
  if (!dict) return nullptr;
  LPDFName subtype;
  if (!dict->GetName("Subtype", subtype) || !subtype.EqualsText("Widget")) return nullptr;
  return new (std::nothrow) LPDFWidgetAnnotation(dict);
}

int LoadPageAnnotations(LProgressHandler* progress, LPDFDictionary* page,
                        LVector<LPDFAnnotation*>& list) {
  LDefaultProgressHandler quiet;
  if (!progress) progress = &quiet;
  if (!page) return 0;
  LPDFObject* value = page->GetNoRef("Annots");
  if (!value) return 0;
  // Keeps a resolved array alive for the whole loop, since value only borrows it.
  LPDFHolder<LPDFArray> loaded;
  if (value->GetKind() == kPDFKindReference) {
    loaded = LPDFHolder<LPDFArray>(static_cast<LPDFReference*>(value)->ResolveArray());
    if (!loaded) return 0;
    value = loaded.Get();
  }
  if (value->GetKind() != kPDFKindArray) return 0;
  auto* array = static_cast<LPDFArray*>(value);
  // An entry that names a deleted or missing object, or is no dictionary, is left out: the page
  // and its other annotations still draw.
  for (uint64_t i = 0; i < array->GetCount(); ++i) {
    if (progress->IsCancelled()) return 1;
    LPDFObject* element = array->GetAtNoRef(static_cast<int64_t>(i));
    if (!element || element->GetKind() != kPDFKindReference) continue;
    if (element->objectNumber < 1 || element->generation < 0) continue;
    LPDFHolder<LPDFDictionary> dict(static_cast<LPDFReference*>(element)->ResolveDictionary());
    if (!dict || dict->GetKind() != kPDFKindDictionary) continue;
    // The loaded dictionary names the object it came from (form fields match by number).
    dict->objectNumber = element->objectNumber;
    dict->generation = element->generation;
    LPDFAnnotation* annotation = CreateAnnotation(dict.Get());
    // An annotation the list could not take is still owned here, so it is deleted and loading goes
    // on.
    if (annotation && !list.Add(annotation)) delete annotation;
  }
  return 0;
}
