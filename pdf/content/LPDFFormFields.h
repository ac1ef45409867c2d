// The interactive form's fields, as far as drawing needs them: records built from the
// catalog's "AcroForm" (and from widgets reachable only through their pages), each widget
// mapped to its field, and the appearance stream that a widget shows.
#pragma once

#include <cstdint>

#include "base/strings/LVector.h"
#include "pdf/core/LPDFObject.h"

class LPDFAnnotation;
class LPDFDocument;
class LPDFFile;

inline constexpr int32_t CheckBoxButtonKind = 1;

class LPDFFormField {
 public:
  enum Kind : int32_t { Button = 0, Text = 1, Choice = 2, Signature = 3 };
  enum ButtonKind : int32_t { PushButton = 0, CheckBox = 1, RadioButton = 2 };

  LPDFFormField(int32_t kind, int32_t buttonKind) : kind(kind), buttonKind(buttonKind) {}
  virtual ~LPDFFormField();
  LPDFFormField(const LPDFFormField&) = delete;
  LPDFFormField& operator=(const LPDFFormField&) = delete;

  int32_t GetKind() const { return kind; }
  int32_t GetButtonKind() const { return buttonKind; }
  // Borrowed.
  LPDFDictionary* GetDictionary() const { return dictionary; }
  LPDFFormField* GetParent() const { return parent; }
  // The name of the "on" appearance state: the first key of the normal appearances other than
  // "Off", else "Yes".
  void GetOnStateName(char out[128]) const;
  bool IsChecked() const;

  LPDFDictionary* dictionary = nullptr;  // one reference
  LPDFFormField* parent = nullptr;
  LVector<LPDFFormField*> kids;  // owned

 private:
  int32_t kind;
  int32_t buttonKind;
};

// "Ff" of the dictionary or its nearest ancestor that has one; 0 without.
int32_t GetFieldFlags(LPDFDictionary* dictionary);
// A new record for a field dictionary (its type possibly inherited from "Parent"), or null for
// an unsupported field. The record gets no dictionary or kids.
LPDFFormField* CreateFormField(LPDFDictionary* dictionary);

class LPDFFormFieldList {
 public:
  LPDFFormFieldList() = default;
  ~LPDFFormFieldList();
  LPDFFormFieldList(const LPDFFormFieldList&) = delete;
  LPDFFormFieldList& operator=(const LPDFFormFieldList&) = delete;

  // The fields of the document's "AcroForm".
  void Load(LPDFDocument& document);
  // Fields that only the page's widgets reach get records of their own.
  void RegisterWidgets(const LVector<LPDFAnnotation*>& widgets);
  // The record whose dictionary is this object (a terminal field), else the top-level record
  // whose "Kids" names it; null when none.
  LPDFFormField* FindForObject(int32_t number, int32_t generation) const;
  const LVector<LPDFFormField*>& GetFields() const { return fields; }

 private:
  void Build(LPDFArray* array, LVector<LPDFFormField*>& out, LPDFFormField* parent, int depth);
  LVector<LPDFFormField*> fields;  // owned
  LVector<LPDFObjectId> visited;
};

// The appearance stream a widget shows (added reference), or null when it shows none: through
// its field when it has one (a check box by its value, the others by their normal appearance
// or the state "AS" names), else its own normal appearance.
LPDFStream* GetWidgetAppearance(const LPDFAnnotation& widget, const LPDFFormField* field);
