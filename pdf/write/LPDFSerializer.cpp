#include "pdf/write/LPDFSerializer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Built-in values nest no deeper than the parser allows; this bound only stops values built in
// code that contain themselves.
constexpr int kMaxValueDepth = 512;

bool IsNameDelimiter(uint8_t c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

// Blanks and control bytes, the number sign, and the delimiters would end or change the name
// when it is read back.
bool NameByteNeedsEscape(uint8_t c) {
  return c < 0x21 || c == 0x7F || c == '#' || IsNameDelimiter(c);
}

bool WriteUnsigned(LPDFOutputSink& out, uint64_t value, char after) {
  char text[32];
  char* end = std::to_chars(text, text + sizeof text - 1, value).ptr;
  if (after) *end++ = after;
  return out.Write(text, static_cast<uint64_t>(end - text));
}

bool WriteSigned(LPDFOutputSink& out, int64_t value, char after) {
  char text[32];
  char* end = std::to_chars(text, text + sizeof text - 1, value).ptr;
  if (after) *end++ = after;
  return out.Write(text, static_cast<uint64_t>(end - text));
}

bool WriteReference(LPDFOutputSink& out, uint64_t number, uint64_t generation) {
  char text[64];
  char* p = std::to_chars(text, text + 24, number).ptr;
  *p++ = ' ';
  p = std::to_chars(p, p + 24, generation).ptr;
  memcpy(p, " R ", 3);
  return out.Write(text, static_cast<uint64_t>(p + 3 - text));
}

bool NameIs(const LPDFObject* value, const char* text) {
  return value && value->GetKind() == kPDFKindName &&
         static_cast<const LPDFName*>(value)->EqualsText(text);
}

// A "D" entry of this dictionary is a destination: a go-to action, or an embedded go-to that
// stays in this file.
bool IsGoToAction(const LPDFDictionary* dict) {
  const LPDFObject* s = dict->GetNoRef("S");
  if (NameIs(s, "GoTo")) return true;
  return NameIs(s, "GoToE") && !dict->HasKey("F");
}

bool WriteValue(LPDFOutputSink& out, LPDFObject* object, LPDFRenumberContext* context, int depth);

// Out of line, so that the text buffer is not part of every frame of a deeply nested value.
__attribute__((noinline)) bool WriteReal(LPDFOutputSink& out, double value) {
  char text[400];
  const uint64_t n = FormatPDFReal(value, text);
  if (n == 0) return false;
  text[n] = ' ';
  return out.Write(text, n + 1);
}

// The stream's byte count when its dictionary does not state it truly (a wrong or unreadable
// "Length"), else -1 so that the entry is written as it stands.
int64_t CorrectedLength(const LPDFStream* stream) {
  const uint64_t actual = stream->GetRawLength();
  const LPDFDictionary* dict = stream->dictionary;
  LPDFValueHolder* holder = nullptr;
  if (!dict || !dict->FindEntry("Length", &holder) || !holder || !holder->value)
    return static_cast<int64_t>(actual);
  LPDFObject* value = holder->value;
  if (value->GetKind() == kPDFKindInteger)
    return static_cast<LPDFInteger*>(value)->value == static_cast<int64_t>(actual)
               ? -1
               : static_cast<int64_t>(actual);
  if (value->GetKind() == kPDFKindReference) {
    LPDFHolder<LPDFInteger> stated(static_cast<LPDFReference*>(value)->ResolveInteger());
    if (stated && stated->value == static_cast<int64_t>(actual)) return -1;
  }
  return static_cast<int64_t>(actual);
}

// The value of one entry of dict: with renumbering, references under "Kids" to objects that are
// not copied are left out, and destination names become strings.
bool WriteEntryValue(LPDFOutputSink& out, const LPDFDictionary* dict, const LPDFName& key,
                     LPDFObject* value, LPDFRenumberContext* context, int depth) {
  if (!context) return WriteValue(out, value, nullptr, depth + 1);
  const bool saved = context->inKids;
  context->inKids = key.EqualsText("Kids");
  const int kind = value->GetKind();
  bool destination = false;
  if (kind == kPDFKindString || kind == kPDFKindName)
    destination = key.EqualsText("Dest") || (key.EqualsText("D") && IsGoToAction(dict));
  const bool ok = destination ? WritePDFStringOrName(out, static_cast<LPDFString*>(value))
                              : WriteValue(out, value, context, depth + 1);
  context->inKids = saved;
  return ok;
}

bool WriteDictionary(LPDFOutputSink& out, const LPDFDictionary* dict, LPDFRenumberContext* context,
                     int depth, int64_t length) {
  if (!out.Write("<<", 2)) return false;
  bool lengthWritten = false;
  for (const LPDFDictionaryEntry* e = dict->entries; e; e = e->next) {
    LPDFObject* value = e->holder ? e->holder->value : nullptr;
    if (!value || value->GetKind() == kPDFKindNull) continue;
    const LPDFName& key = e->key;
    if (length >= 0 && key.EqualsText("Length")) {
      if (lengthWritten) continue;
      lengthWritten = true;
      if (!WritePDFName(out, key.GetData(), key.GetLength()) || !WriteSigned(out, length, ' '))
        return false;
      continue;
    }
    if (!WritePDFName(out, key.GetData(), key.buffer ? key.GetLength() : 0) ||
        !WriteEntryValue(out, dict, key, value, context, depth))
      return false;
  }
  if (length >= 0 && !lengthWritten) {
    if (!out.Write("/Length ", 8) || !WriteSigned(out, length, ' ')) return false;
  }
  return out.Write(">>", 2);
}

bool WriteValue(LPDFOutputSink& out, LPDFObject* object, LPDFRenumberContext* context, int depth) {
  if (!object || depth > kMaxValueDepth) return false;
  switch (object->GetKind()) {
    case kPDFKindName: {
      const LPDFName* name = static_cast<LPDFName*>(object);
      return WritePDFName(out, name->GetData(), name->buffer ? name->GetLength() : 0);
    }
    case kPDFKindString:
      return WritePDFString(out, static_cast<LPDFString*>(object));
    case kPDFKindArray: {
      const LPDFArray* array = static_cast<LPDFArray*>(object);
      if (!out.Write("[", 1)) return false;
      for (LPDFObject* element : array->elements) {
        if (!element) continue;
        if (context && context->inKids && element->GetKind() == kPDFKindReference &&
            element->objectNumber >= 1 && element->generation >= 0 &&
            !(context->source &&
              context->source->FindRecord(element->objectNumber, element->generation)))
          continue;
        if (!WriteValue(out, element, context, depth + 1)) return false;
      }
      return out.Write("]", 1);
    }
    case kPDFKindDictionary:
      return WriteDictionary(out, static_cast<LPDFDictionary*>(object), context, depth, -1);
    case kPDFKindReference: {
      if (object->objectNumber < 0 || object->generation < 0) return false;
      if (context) {
        // An object the new file does not hold (one that does not exist, or a page that is not
        // in the tree) is null, as a reference to a missing object reads.
        const uint32_t number = context->MapNumber(object->objectNumber, object->generation);
        return number ? WriteReference(out, number, 0) : out.Write("null ", 5);
      }
      return WriteReference(out, static_cast<uint64_t>(object->objectNumber),
                            static_cast<uint64_t>(object->generation));
    }
    case kPDFKindReal:
      return WriteReal(out, static_cast<LPDFReal*>(object)->value);
    case kPDFKindInteger:
      return WriteSigned(out, static_cast<LPDFInteger*>(object)->value, ' ');
    case kPDFKindNull:
      return out.Write("null ", 5);
    case kPDFKindBoolean:
      return static_cast<LPDFBoolean*>(object)->GetValue() ? out.Write("true ", 5)
                                                           : out.Write("false ", 6);
    case kPDFKindStream: {
      const LPDFStream* stream = static_cast<LPDFStream*>(object);
      if (!stream->dictionary) return false;
      if (!WriteDictionary(out, stream->dictionary, context, depth, CorrectedLength(stream)))
        return false;
      return WriteStreamData(out, stream->GetRawData(), stream->GetRawLength());
    }
    default:
      return false;
  }
}

}  // namespace

uint64_t FormatPDFReal(double value, char* out) {
  if (!std::isfinite(value)) return 0;
  constexpr int kRoom = 399;
  auto fixed = std::to_chars(out, out + kRoom, value, std::chars_format::fixed, 6);
  if (fixed.ec == std::errc()) {
    double back = 0;
    const auto read = std::from_chars(out, fixed.ptr, back);
    if (read.ec == std::errc() && back == value) return static_cast<uint64_t>(fixed.ptr - out);
  }
  // Six decimals would change the number (tiny values, long fractions): the shortest decimal
  // that reads back as the same double, still without an exponent.
  auto shortest = std::to_chars(out, out + kRoom, value, std::chars_format::fixed);
  if (shortest.ec != std::errc()) return 0;
  return static_cast<uint64_t>(shortest.ptr - out);
}

bool WritePDFName(LPDFOutputSink& out, const uint8_t* bytes, uint64_t length) {
  if (!out.Write("/", 1)) return false;
  static const char kHex[] = "0123456789ABCDEF";
  uint64_t run = 0;
  for (uint64_t i = 0; i < length; ++i) {
    const uint8_t c = bytes[i];
    if (!NameByteNeedsEscape(c)) continue;
    if (i > run && !out.Write(bytes + run, i - run)) return false;
    const char escape[3] = {'#', kHex[c >> 4], kHex[c & 15]};
    if (!out.Write(escape, 3)) return false;
    run = i + 1;
  }
  if (length > run && !out.Write(bytes + run, length - run)) return false;
  return out.Write(" ", 1);
}

bool WritePDFLiteralString(LPDFOutputSink& out, const uint8_t* bytes, uint64_t length) {
  if (!out.Write("(", 1)) return false;
  uint64_t run = 0;
  for (uint64_t i = 0; i < length; ++i) {
    const uint8_t c = bytes[i];
    // A raw CR would be read back as a line feed; the rest need escapes to keep the
    // parentheses balanced.
    if (c != '(' && c != ')' && c != '\\' && c != '\r') continue;
    if (i > run && !out.Write(bytes + run, i - run)) return false;
    const char escape[2] = {'\\', c == '\r' ? 'r' : static_cast<char>(c)};
    if (!out.Write(escape, 2)) return false;
    run = i + 1;
  }
  if (length > run && !out.Write(bytes + run, length - run)) return false;
  return out.Write(")", 1);
}

bool WritePDFString(LPDFOutputSink& out, const LPDFString* string) {
  if (!string || !string->buffer || string->GetLength() == 0) return out.Write("()", 2);
  if (string->IsHex()) {
    return out.Write("<", 1) && out.Write(string->GetData(), string->GetLength()) &&
           out.Write(">", 1);
  }
  return WritePDFLiteralString(out, string->GetData(), string->GetLength());
}

// A destination name is written as a string, so that it finds its entry in the name tree.
bool WritePDFStringOrName(LPDFOutputSink& out, const LPDFString* value) {
  if (value && value->GetKind() == kPDFKindName)
    return WritePDFLiteralString(out, value->GetData(), value->buffer ? value->GetLength() : 0);
  return WritePDFString(out, value);
}

bool WritePDFValue(LPDFOutputSink& out, LPDFObject* object, LPDFRenumberContext* context) {
  return WriteValue(out, object, context, 0);
}

bool WritePDFEntryValue(LPDFOutputSink& out, const LPDFDictionary* dict, const LPDFName& key,
                        LPDFObject* value, LPDFRenumberContext* context) {
  return value && WriteEntryValue(out, dict, key, value, context, 0);
}

bool WriteIndirectObject(LPDFOutputSink& out, LPDFObject* object, LPDFRenumberContext* context) {
  if (!object || object->objectNumber < 1 || object->generation < 0) return false;
  uint64_t number = static_cast<uint64_t>(object->objectNumber);
  uint64_t generation = static_cast<uint64_t>(object->generation);
  if (context) {
    number = context->MapNumber(object->objectNumber, object->generation);
    generation = 0;
    // An object that is not copied has no number in the new file.
    if (number == 0) return false;
  }
  char header[64];
  char* p = std::to_chars(header, header + 24, number).ptr;
  *p++ = ' ';
  p = std::to_chars(p, p + 24, generation).ptr;
  memcpy(p, " obj\n", 5);
  return out.Write(header, static_cast<uint64_t>(p + 5 - header)) &&
         WriteValue(out, object, context, 0) && out.Write("\nendobj\n", 8);
}

bool WriteRawObject(LPDFOutputSink& out, uint32_t number, const char* text, uint64_t length) {
  if (!text || length == 0) return false;
  return WriteUnsigned(out, number, ' ') && out.Write("0 obj\n", 6) && out.Write(text, length) &&
         out.Write("\nendobj\n", 8);
}

bool WriteRawObject(LPDFOutputSink& out, uint32_t number, const char* text) {
  return text && WriteRawObject(out, number, text, strlen(text));
}

bool WriteStreamData(LPDFOutputSink& out, const uint8_t* data, uint64_t length) {
  return out.Write("\r\nstream\r\n", 10) && (length == 0 || out.Write(data, length)) &&
         out.Write("\r\nendstream", 11);
}

bool WritePDFHeader(LPDFOutputSink& out, int major, int minor) {
  if (major != 1 || minor < 0 || minor > 7) return false;
  char text[32];
  memcpy(text, "%PDF-1.", 7);
  text[7] = static_cast<char>('0' + minor);
  const char tail[] = {'\r', '%', '\xE2', '\xE3', '\xCF', '\xD3', '\r', '\n'};
  memcpy(text + 8, tail, sizeof tail);
  return out.Write(text, 8 + sizeof tail);
}

bool WriteNameKeyValue(LPDFOutputSink& out, const char* key, const char* text) {
  return out.Write("/", 1) && out.WriteText(key) && out.Write(" ", 1) && out.WriteText(text);
}

bool WriteNameKeyReference(LPDFOutputSink& out, const char* key, uint32_t number,
                           uint32_t generation) {
  return out.Write("/", 1) && out.WriteText(key) && out.Write(" ", 1) &&
         WriteReference(out, number, generation);
}

bool WriteNameKeyInteger(LPDFOutputSink& out, const char* key, int value) {
  return out.Write("/", 1) && out.WriteText(key) && out.Write(" ", 1) &&
         WriteSigned(out, value, ' ');
}
