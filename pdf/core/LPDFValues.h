// Small typed views of PDF values shared by the content readers (colour spaces, functions,
// fonts, images): references resolved into a holder, kinds checked, numbers read.
#pragma once

#include <cstdint>

#include "pdf/core/LPDFObject.h"

// The value itself, or for a reference the object it resolves to (held by keep); null for null.
inline LPDFObject* ResolvePDFValue(LPDFObject* value, LPDFHolder<LPDFObject>& keep) {
  if (!value || value->GetKind() != kPDFKindReference) return value;
  keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->Resolve());
  return keep.Get();
}

inline LPDFDictionary* AsPDFDictionary(LPDFObject* value) {
  return value && value->GetKind() == kPDFKindDictionary ? static_cast<LPDFDictionary*>(value)
                                                         : nullptr;
}
inline LPDFArray* AsPDFArray(LPDFObject* value) {
  return value && value->GetKind() == kPDFKindArray ? static_cast<LPDFArray*>(value) : nullptr;
}
inline LPDFStream* AsPDFStream(LPDFObject* value) {
  return value && value->GetKind() == kPDFKindStream ? static_cast<LPDFStream*>(value) : nullptr;
}
// Names and strings.
inline LPDFString* AsPDFText(LPDFObject* value) {
  return value && (value->GetKind() == kPDFKindName || value->GetKind() == kPDFKindString)
             ? static_cast<LPDFString*>(value)
             : nullptr;
}
inline bool IsPDFName(LPDFObject* value, const char* text) {
  return value && value->GetKind() == kPDFKindName &&
         static_cast<LPDFString*>(value)->EqualsText(text);
}
// An integer or a real.
inline bool ReadPDFNumber(const LPDFObject* value, double* out) {
  if (!value) return false;
  if (value->GetKind() == kPDFKindInteger) {
    *out = static_cast<const LPDFInteger*>(value)->value;
    return true;
  }
  if (value->GetKind() == kPDFKindReal) {
    *out = static_cast<const LPDFReal*>(value)->value;
    return true;
  }
  return false;
}
// The dictionary of a dictionary or of a stream.
inline LPDFDictionary* PDFDictionaryOf(LPDFObject* value) {
  if (LPDFStream* stream = AsPDFStream(value)) return stream->dictionary;
  return AsPDFDictionary(value);
}
// The decoded bytes of a stream, decoding it first when that has not been done (images keep
// their encoded bytes when loaded). False when it cannot be decoded.
inline bool GetPDFStreamBytes(LPDFStream* stream, const uint8_t** data, uint64_t* length) {
  *data = nullptr;
  *length = 0;
  if (!stream) return false;
  if (!stream->decodedFlag && !stream->DecodeFilters()) return false;
  *data = stream->GetDecodedData();
  *length = stream->GetDecodedLength();
  return true;
}
