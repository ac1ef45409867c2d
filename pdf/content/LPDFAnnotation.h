// The widget annotations of a page: the visible parts of form fields, whose appearance streams
// are drawn over the page content. Other annotation kinds are not drawn and not kept.
#pragma once

#include <cstdint>

#include "base/strings/LVector.h"
#include "pdf/core/LPDFObject.h"

class LProgressHandler;

inline constexpr int32_t WidgetAnnotationType = 0;

class LPDFAnnotation {
 public:
  explicit LPDFAnnotation(LPDFDictionary* dict, int32_t type);
  virtual ~LPDFAnnotation();
  LPDFAnnotation(const LPDFAnnotation&) = delete;
  LPDFAnnotation& operator=(const LPDFAnnotation&) = delete;

  int32_t GetType() const { return type; }
  // Borrowed.
  LPDFDictionary* GetDictionary() const { return dictionary; }
  // Added reference to the "AP" dictionary, or null.
  LPDFDictionary* GetAppearanceDictionary() const;
  // Added reference to "N" of "AP": a stream, or a dictionary of appearance states; null when
  // missing.
  virtual LPDFObject* GetNormalAppearance() const;
  // {left, top, right, bottom} of "Rect" (not reordered); all 0 unless an array of four.
  void GetRect(double out[4]) const;
  // "F" marks it Hidden or NoView.
  bool IsHidden() const;

 private:
  LPDFDictionary* dictionary = nullptr;  // one reference
  int32_t type = 0;
};

class LPDFWidgetAnnotation final : public LPDFAnnotation {
 public:
  explicit LPDFWidgetAnnotation(LPDFDictionary* dict)
      : LPDFAnnotation(dict, WidgetAnnotationType) {}
};

// Any rectangle entry of a dictionary as {left, top, right, bottom}.
void GetRectEntry(LPDFDictionary* dict, const char* key, double out[4]);
// A new widget for a dictionary whose "Subtype" is "Widget", else null.
LPDFAnnotation* CreateAnnotation(LPDFDictionary* dict);
// 0 loaded (possibly nothing), 1 cancelled, 2 malformed "Annots".
int LoadPageAnnotations(LProgressHandler* progress, LPDFDictionary* page,
                        LVector<LPDFAnnotation*>& list);
