// Rich text in RTF: reading a document into an attributed text (fonts, sizes, bold, italic,
// underline, strike-through, colours, paragraph alignment, indents and spacing, Unicode) and
// writing one. The reader takes outside input: it refuses broken group structure, nesting deeper
// than a fixed limit and numbers out of range with an error, and never allocates by a number
// read from the input.
#pragma once

#include <string>

#include "platform/appkit/AKTextStorage.h"

// Deepest group nesting accepted.
constexpr int kAKRTFMaxDepth = 128;

// Parses RTF into out (replacing its contents); false and a reason when the data is not RTF that
// can be read.
bool AKReadRTF(const std::string& data, AKTextStorage* out, std::string* error = nullptr);
// The range of the text as an RTF document.
std::string AKWriteRTF(const AKTextStorage& text, AKRange range);
inline std::string AKWriteRTF(const AKTextStorage& text) {
  return AKWriteRTF(text, {0, text.GetLength()});
}
