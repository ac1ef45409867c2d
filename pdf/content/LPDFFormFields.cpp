/*
 * Builds a tree of records from the form's field dictionaries and uses it to decide which
 * appearance stream a widget draws. Loading walks the field arrays, linking each dictionary to its
 * parent's before making the record, since the type may be inherited. Widgets the tree does not
 * cover are registered afterwards as extra top-level records, so loading has to come first. Lookup
 * goes by object number and generation, which resolving a reference copies onto the dictionary.
 * Each record owns its kids and one reference to its dictionary.
 */
#include "pdf/content/LPDFFormFields.h"

#include <cstring>
#include <new>

#include "pdf/content/LPDFAnnotation.h"
#include "pdf/document/LPDFDocument.h"

namespace {

// Field trees deeper than this are not followed (a "Kids" cycle would never end).
constexpr int kMaxFieldDepth = 32;

// The result carries a reference that the caller must release, whether the value was the
// dictionary itself or a reference to it. Anything else gives null.
LPDFDictionary* Resolve(LPDFObject* value) {
  if (!value) return nullptr;
  if (value->GetKind() == kPDFKindDictionary) {
    AddRef(value);
    return static_cast<LPDFDictionary*>(value);
  }
  if (value->GetKind() != kPDFKindReference) return nullptr;
  LPDFDictionary* dict = static_cast<LPDFReference*>(value)->ResolveDictionary();
  if (dict) {
    TakeFirstRef(dict);
    // The dictionary takes the identity of the reference it was reached by; FindForObject compares
    // these two numbers to match a widget to its record.
    dict->objectNumber = value->objectNumber;
    dict->generation = value->generation;
  }
  return dict;
}

// A stream entry of an appearance dictionary (a stream, or a reference loaded as one).
LPDFStream* AppearanceEntry(LPDFDictionary* states, const char* name) {
  LPDFObject* entry = states ? states->GetNoRef(name) : nullptr;
  if (!entry) return nullptr;
  if (entry->GetKind() == kPDFKindStream) {
    AddRef(entry);
    return static_cast<LPDFStream*>(entry);
  }
  if (entry->GetKind() != kPDFKindReference) return nullptr;
  LPDFStream* stream = static_cast<LPDFReference*>(entry)->LoadStream();
  if (stream) TakeFirstRef(stream);
  return stream;
}

// Walks the tree depth first, parents before kids. A radio group is listed although it has kids,
// and its kids follow it; other fields with kids are passed over and only their descendants are
// listed.
void CollectTerminal(LPDFFormField* field, LVector<LPDFFormField*>& out) {
  if (field->kids.size == 0 || field->GetButtonKind() == LPDFFormField::RadioButton) out.Add(field);
  for (LPDFFormField* kid : field->kids) CollectTerminal(kid, out);
}

}  // namespace

LPDFFormField::~LPDFFormField() {
  for (LPDFFormField* kid : kids) delete kid;
  ReleaseRef(&dictionary);
}

int32_t GetFieldFlags(LPDFDictionary* dictionary) {
  for (int depth = 0; dictionary && depth < kMaxFieldDepth; ++depth) {
    int flags = 0;
    if (dictionary->ContainsLocal("Ff") && dictionary->GetInt("Ff", &flags)) return flags;
    LPDFObject* parent = dictionary->GetNoRef("Parent");
    if (!parent || parent->GetKind() != kPDFKindDictionary) {
      // References are resolved one level at a time.
      LPDFHolder<LPDFDictionary> resolved = LPDFHolder<LPDFDictionary>::Adopt(Resolve(parent));
      if (!resolved) return 0;
      int parentFlags = 0;
      if (resolved->ContainsLocal("Ff") && resolved->GetInt("Ff", &parentFlags)) return parentFlags;
      return 0;
    }
    dictionary = static_cast<LPDFDictionary*>(parent);
  }
  return 0;
}

LPDFFormField* CreateFormField(LPDFDictionary* dictionary) {
  if (!dictionary) return nullptr;
  LPDFName type;
  if (!dictionary->GetName("FT", type)) {
    LPDFHolder<LPDFDictionary> parent =
        LPDFHolder<LPDFDictionary>::Adopt(Resolve(dictionary->GetNoRef("Parent")));
    if (!parent || !parent->GetName("FT", type)) return nullptr;
  }
  if (type.EqualsText("Btn")) {
    const int32_t flags = GetFieldFlags(dictionary);
    // The push button bit is tested first, so it wins when both are set: 98304 (65536 + 32768)
    // gives a push button, 32768 alone a radio button, and 0 a check box.
    const int32_t kind = (flags & 65536) ? LPDFFormField::PushButton
                         : (flags & 32768) ? LPDFFormField::RadioButton
                                           : LPDFFormField::CheckBox;
    return new (std::nothrow) LPDFFormField(LPDFFormField::Button, kind);
  }
  // Fields that are not buttons get button kind -1, which matches none of the ButtonKind values. A
  // failed allocation returns null, just as an unsupported type does.
  if (type.EqualsText("Tx")) return new (std::nothrow) LPDFFormField(LPDFFormField::Text, -1);
  if (type.EqualsText("Ch")) return new (std::nothrow) LPDFFormField(LPDFFormField::Choice, -1);
  if (type.EqualsText("Sig")) return new (std::nothrow) LPDFFormField(LPDFFormField::Signature, -1);
  return nullptr;
}

void LPDFFormField::GetOnStateName(char out[128]) const {
  // The default is written first, so each early return below leaves a usable name in the buffer.
  strcpy(out, "Yes");
  LPDFObject* ap = dictionary ? dictionary->GetNoRef("AP") : nullptr;
  if (!ap || ap->GetKind() != kPDFKindDictionary) return;
  LPDFObject* n = static_cast<LPDFDictionary*>(ap)->GetNoRef("N");
  if (!n || n->GetKind() != kPDFKindDictionary) return;
  for (LPDFDictionaryEntry* e = static_cast<LPDFDictionary*>(n)->entries; e; e = e->next) {
    const char* key = e->key.GetText();
    if (key && strcmp(key, "Off") != 0) {
      strncpy(out, key, 127);
      // strncpy adds no terminator when the key fills all 127 characters, so the last byte is set
      // by hand; longer keys are cut.
      out[127] = 0;
      return;
    }
  }
}

// A button is on when the value "V" equals the name of its own "on" state. For a kid of a radio
// group the value is the group's: with "V" 2, the kid whose normal appearances are 2 and Off is
// checked, and a sibling with 3 and Off is not. A kid whose "AS" says Off is unchecked whatever
// the group's value.
bool LPDFFormField::IsChecked() const {
  if (!dictionary) return false;
  char on[128];
  GetOnStateName(on);
  LPDFName value;
  if (parent && parent->GetButtonKind() == RadioButton) {
    LPDFName state;
    if (dictionary->GetName("AS", state) && state.EqualsText("Off")) return false;
    if (!parent->dictionary || !parent->dictionary->GetName("V", value)) return false;
  } else if (!dictionary->GetName("V", value)) {
    return false;
  }
  return value.GetText() && strcmp(value.GetText(), on) == 0;
}

LPDFFormFieldList::~LPDFFormFieldList() {
  for (LPDFFormField* f : fields) delete f;
}

void LPDFFormFieldList::Build(LPDFArray* array, LVector<LPDFFormField*>& out, LPDFFormField* parent,
                              int depth) {
  if (!array || depth > kMaxFieldDepth) return;
  for (uint64_t i = 0; i < array->GetCount(); ++i) {
    LPDFObject* element = array->GetAtNoRef(static_cast<int64_t>(i));
    // Only references are followed, because the visited list identifies a field by its object
    // number and generation.
    if (!element || element->GetKind() != kPDFKindReference) continue;
    // A field met twice (a "Kids" cycle, or one kid under two parents) is built once: a
    // hostile tree could otherwise grow without bound.
    bool seen = false;
    for (const LPDFObjectId& id : visited) seen = seen || (id.number == element->objectNumber && id.generation == element->generation);
    // The object is marked before its kids are built, so a cycle back to it is already caught. If
    // it cannot be recorded it is skipped, which keeps the walk bounded even then.
    if (seen || !visited.Add(LPDFObjectId(element->objectNumber, element->generation))) continue;
    LPDFDictionary* dict = Resolve(element);
    if (!dict) continue;
    // Keys a kid leaves out ("FT", "V", "Ff", "DA") come from its ancestors.
    if (parent && parent->dictionary) {
      // The link must be in place before CreateFormField runs, because that reads "FT", which the
      // kid may leave to its ancestors. SetParent gets the address of a local copy, so the parent
      // record's own pointer cannot be changed through it.
      LPDFDictionary* up = parent->dictionary;
      dict->SetParent(&up);
    }
    LPDFFormField* field = CreateFormField(dict);
    if (!field) {
      ReleaseRef(&dict);
      continue;
    }
    // The record takes over the reference that Resolve returned; its destructor releases it.
    field->dictionary = dict;
    field->parent = parent;
    // The kid's own "Kids" only: through its new parent it would find its parent's.
    if (dict->ContainsLocal("Kids")) Build(dict->GetArrayNoRef("Kids"), field->kids, field, depth + 1);
    // Deleting a record that could not be stored also frees the kids built under it and releases
    // its dictionary.
    if (!out.Add(field)) delete field;
  }
}

void LPDFFormFieldList::Load(LPDFDocument& document) {
  LPDFDictionary* catalog = document.GetCatalog();
  if (!catalog) return;
  LPDFHolder<LPDFDictionary> form =
      LPDFHolder<LPDFDictionary>::Adopt(Resolve(catalog->GetNoRef("AcroForm")));
  if (!form) return;
  LPDFObject* list = form->GetNoRef("Fields");
  // The visited list outlives the call, so loading the same form again adds no second record for
  // an object already met.
  if (list && list->GetKind() == kPDFKindArray) Build(static_cast<LPDFArray*>(list), fields, nullptr, 0);
}

LPDFFormField* LPDFFormFieldList::FindForObject(int32_t number, int32_t generation) const {
  // Object numbers start at 1, so a dictionary with no number of its own never matches a record.
  if (number < 1 || generation < 0) return nullptr;
  LVector<LPDFFormField*> terminal;
  for (LPDFFormField* f : fields) CollectTerminal(f, terminal);
  for (LPDFFormField* f : terminal)
    if (f->dictionary && f->dictionary->objectNumber == number && f->dictionary->generation == generation)
      return f;
  // Second pass, for a kid that has no record itself: if the "Kids" of top-level field 10 refer to
  // object 12 and no listed record is object 12, the record of field 10 is returned. Deeper levels
  // are not searched here.
  for (LPDFFormField* f : fields) {
    LPDFArray* kids = f->dictionary ? f->dictionary->GetArrayNoRef("Kids") : nullptr;
    for (uint64_t i = 0; kids && i < kids->GetCount(); ++i) {
      LPDFObject* k = kids->GetAtNoRef(static_cast<int64_t>(i));
      if (k && k->GetKind() == kPDFKindReference && k->objectNumber == number && k->generation == generation)
        return f;
    }
  }
  return nullptr;
}

void LPDFFormFieldList::RegisterWidgets(const LVector<LPDFAnnotation*>& widgets) {
  for (LPDFAnnotation* widget : widgets) {
    LPDFDictionary* dict = widget->GetDictionary();
    if (!dict || widget->GetType() != WidgetAnnotationType) continue;
    // Records added earlier in this loop are found too, so a numbered widget that appears twice
    // gets one record.
    if (FindForObject(dict->objectNumber, dict->generation)) continue;
    LPDFFormField* field = CreateFormField(dict);
    if (!field) continue;
    // The record's destructor releases one reference, so it needs its own besides the
    // annotation's. It has no parent, so IsChecked reads "V" through the widget's dictionary.
    AddRef(dict);
    field->dictionary = dict;
    if (!fields.Add(field)) delete field;
  }
}

// The stream gets its own reference before the holder drops the appearance object, so it stays
// valid after the return.
LPDFStream* GetWidgetAppearance(const LPDFAnnotation& widget, const LPDFFormField* field) {
  LPDFHolder<LPDFObject> normal = LPDFHolder<LPDFObject>::Adopt(widget.GetNormalAppearance());
  if (!normal) return nullptr;
  if (normal->GetKind() == kPDFKindStream) {
    // One appearance: an "off" check box shows it only when it is its "on" state too.
    AddRef(normal.Get());
    return static_cast<LPDFStream*>(normal.Get());
  }
  if (normal->GetKind() != kPDFKindDictionary) return nullptr;
  auto* states = static_cast<LPDFDictionary*>(normal.Get());
  if (field && field->GetKind() == LPDFFormField::Button &&
      field->GetButtonKind() == CheckBoxButtonKind) {
    char on[128];
    field->GetOnStateName(on);
    // The field's value decides here, not "AS": with states Ja and Off, a "V" of Ja shows the Ja
    // stream and any other value shows Off. When there is no entry for the chosen state the result
    // is null and nothing is shown.
    return AppearanceEntry(states, field->IsChecked() ? on : "Off");
  }
  // Radio buttons, push buttons, choice and other widgets show the state "AS" names.
  LPDFName state;
  // Without a usable "AS" no state is guessed, and the widget shows nothing.
  if (widget.GetDictionary()->GetName("AS", state) && state.GetText())
    return AppearanceEntry(states, state.GetText());
  return nullptr;
}
