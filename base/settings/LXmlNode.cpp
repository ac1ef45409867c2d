#include "base/settings/LXmlNode.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "base/files/LFileSystem.h"
#include "base/files/LTextFile.h"
#include "base/strings/LUnicode.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"

namespace {

constexpr uint64_t kCancelCheckBytes = 512;
constexpr int kEntityNameLimit = 23;

const char kAmpersandMessage[] =
    "Strings starting with an ampersand (&) must end with a semicolon (;). Either replace the "
    "'&' with '&amp;' or add a ';' at the end of the control string.";

char* CopyText(const char* text) {
  const size_t length = strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy) memcpy(copy, text, length + 1);
  return copy;
}

// Replaces an owned text by a copy (null allowed); false, with the old text kept, when memory
// ran out.
bool ReplaceText(char*& slot, const char* value) {
  char* copy = value ? CopyText(value) : nullptr;
  if (value && !copy) return false;
  delete[] slot;
  slot = copy;
  return true;
}

inline bool IsLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }
inline bool EndsName(char c) { return IsSeparator(c) || c == '/' || c == '=' || c == '>'; }

bool IsBlankText(const char* text) {
  for (; *text; ++text)
    if (!IsLineBlank(*text)) return false;
  return true;
}

inline void Put(LStringLongTemplate<char>& out, const char* text) {
  AppendToLongStringSink(out, text, strlen(text));
}

void PutTabs(LStringLongTemplate<char>& out, int count) {
  static const char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  for (; count > 0; count -= 16) AppendToLongStringSink(out, kTabs, count < 16 ? count : 16);
}

bool EndsWith(const LStringLongTemplate<char>& text, const char* tail) {
  const uint64_t n = strlen(tail);
  return text.length >= n && memcmp(text.data + text.length - n, tail, n) == 0;
}

// Removes the '?' that ends a name read up to the '>' of a processing instruction: it belongs
// to the closing "?>" ("<?pi?>", "<?pi a?>", "<?pi ?>"). An instruction's own name keeps at
// least its first '?'.
void DropClosingQuestionMark(char* name, size_t keep) {
  const size_t length = strlen(name);
  if (length > keep && name[length - 1] == '?') name[length - 1] = 0;
}

// The closing that follows the name of an element without content. Only the exact CDATA name
// opens a section (as the reader takes it); "<![cdata[" is another declaration, ended by '>'.
const char* EmptyClosing(const char* name) {
  if (strcmp(name, "!--") == 0) return "-->";
  if (strcmp(name, "![CDATA[") == 0) return "]]>";
  if (name[0] == '!') return ">";
  if (name[0] == '?') return "?>";
  return "/>";
}

// Comments, CDATA sections and the document type end their name without a separator; other
// declarations are separated from their content by the blank that ended the name.
bool IsDeclarationWithOwnEnd(const char* name) {
  return strcmp(name, "!--") == 0 || strcmp(name, "![CDATA[") == 0 || strcmp(name, "!DOCTYPE") == 0;
}

// A name as the reader takes it back: characters that would end it, open a quoted run or an
// entity, or be read as a line end, are written as character references (which the reader
// decodes inside names).
void PutName(LStringLongTemplate<char>& out, const char* name) {
  uint64_t run = 0;
  const uint64_t length = strlen(name);
  for (uint64_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 32 && !EndsName(char(c)) && c != '&' && c != '"' && c != '\'' && c != '<') continue;
    AppendToLongStringSink(out, name + run, i - run);
    char reference[8];
    const int n = snprintf(reference, sizeof reference, "&#%u;", c);
    AppendToLongStringSink(out, reference, uint64_t(n));
    run = i + 1;
  }
  AppendToLongStringSink(out, name + run, length - run);
}

void WriteAttribute(LStringLongTemplate<char>& out, const LStringMapNode* attribute) {
  AppendToLongStringSink(out, " ", 1);
  PutName(out, attribute->key.CStr());
  AppendToLongStringSink(out, "=\"", 2);
  const char* value = attribute->value ? attribute->value->CStr() : "";
  // Control characters as references: a raw CR would read back as LF.
  AppendXmlEscaped(out, value, strlen(value), true);
  AppendToLongStringSink(out, "\"", 1);
}

// In ascending byte order of the names; the XML declaration puts its version first.
void WriteAttributes(LStringLongTemplate<char>& out, const LXmlNode& node) {
  const bool declaration = strcmp(node.name, "?xml") == 0;
  if (declaration) {
    const LStringMapNode* version = node.attributes.Find("version");
    if (version && version->value && !version->value->IsEmpty()) WriteAttribute(out, version);
  }
  for (const LStringMapNode* a = node.attributes.First(); a; a = LStringMap::Next(a)) {
    if (declaration && strcasecmp(a->key.CStr(), "version") == 0) continue;
    WriteAttribute(out, a);
  }
}

void WriteDeclaration(LStringLongTemplate<char>& out, const LXmlNode& node) {
  if (!IsDeclarationWithOwnEnd(node.name) && node.GetText()[0]) AppendToLongStringSink(out, " ", 1);
  for (const LXmlNode* child = node.children; child; child = child->next)
    Put(out, child->GetText());
  Put(out, EmptyClosing(node.name));
}

}  // namespace

// ---- Parse context ---------------------------------------------------------------------------

char LXmlParseContext::GetChar() {
  const char c = text[offset];
  if (c == 0) return 0;
  ++offset;
  if (c == '\r' || c == '\n') {
    const char after = text[offset];
    if ((after == '\r' || after == '\n') && after != c) ++offset;
    ++line;
    column = 1;
    return '\n';
  }
  ++column;
  return c;
}

void LXmlParseContext::RecordError(const char* format, ...) {
  if (!error || error[0]) return;
  const uint64_t at =
      FormatIntoBuffer(error, 0, kShortStringLimit, "Ln %d, Col %d: ", line, column);
  va_list args;
  va_start(args, format);
  FormatIntoBufferV(error, at, kShortStringLimit, format, args);
  va_end(args);
}

void LXmlParseContext::Refuse(const char* message) {
  if (error) error[0] = 0;
  RecordError("%s", message);
  refused = true;
}

// ---- Reading pieces --------------------------------------------------------------------------

namespace {

// Reads the name of an entity after '&' up to its ';'. False (error recorded) for a name that
// does not end properly.
bool ReadEntityName(LXmlParseContext& context, char (&entity)[kEntityNameLimit + 1]) {
  int length = 0;
  for (;;) {
    const char c = context.GetChar();
    if (c == ';') break;
    if (c == 0 || IsSeparator(c) || length == kEntityNameLimit) {
      context.RecordError("%s", kAmpersandMessage);
      return false;
    }
    entity[length++] = c;
  }
  entity[length] = 0;
  return true;
}

// The five predefined entities and character references: their bytes (at most 4) and count, or
// -1 for any other name.
int64_t DecodeBuiltinEntity(const char* entity, char* out) {
  static const struct {
    const char* name;
    char value;
  } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& named : kNamed) {
    if (strcmp(entity, named.name) == 0) {
      out[0] = named.value;
      return 1;
    }
  }
  if (entity[0] != '#') return -1;
  // The whole code point is kept: characters beyond U+FFFF are not cut to 16 bits.
  const bool hex = entity[1] == 'x';
  uint32_t value = 0;
  for (const char* p = entity + (hex ? 2 : 1); *p; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9')
      digit = *p - '0';
    else if (hex && *p >= 'a' && *p <= 'f')
      digit = *p - 'a' + 10;
    else if (hex && *p >= 'A' && *p <= 'F')
      digit = *p - 'A' + 10;
    else
      continue;
    value = value * (hex ? 16 : 10) + uint32_t(digit);
    if (value > 0x10FFFF) value = 0x110000;  // stays out of range, never wraps back in
  }
  if (value == 0) return 0;
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
  return int64_t(Utf8EncodeCodePoint(value, out));
}

const char kEntityBudgetMessage[] =
    "Entities expand beyond the allowed size or depth; the document is refused.";

template <class Put>
bool ExpandNamedEntity(LXmlParseContext& context, const char* entity, uint32_t level, Put& put);

// The replacement text of a declared entity, with the references inside it expanded in turn.
// Every byte produced is charged to the budget.
template <class Put>
bool ExpandEntityText(LXmlParseContext& context, const char* text, uint32_t level, Put& put) {
  for (const char* p = text; *p;) {
    const char* run = p;
    while (*p && *p != '&') ++p;
    const uint64_t count = uint64_t(p - run);
    if (count) {
      if (context.entityBudget < count) {
        context.Refuse(kEntityBudgetMessage);
        return false;
      }
      context.entityBudget -= count;
      if (!put(run, count)) return false;
    }
    if (!*p) break;
    const char* semicolon = strchr(p + 1, ';');
    char name[kEntityNameLimit + 1];
    if (!semicolon || semicolon - p - 1 > kEntityNameLimit) {
      if (context.entityBudget == 0) {
        context.Refuse(kEntityBudgetMessage);
        return false;
      }
      --context.entityBudget;
      if (!put(p, 1)) return false;
      ++p;
      continue;
    }
    memcpy(name, p + 1, size_t(semicolon - p - 1));
    name[semicolon - p - 1] = 0;
    p = semicolon + 1;
    if (!ExpandNamedEntity(context, name, level, put)) return false;
  }
  return true;
}

template <class Put>
bool ExpandNamedEntity(LXmlParseContext& context, const char* entity, uint32_t level, Put& put) {
  char out[4];
  const int64_t count = DecodeBuiltinEntity(entity, out);
  if (count >= 0) return count == 0 || put(out, uint64_t(count));
  const LStringMapNode* declared = context.entities ? context.entities->Find(entity) : nullptr;
  if (!declared || !declared->value) return put("&", 1);
  if (level >= kXmlMaxEntityDepth) {
    context.Refuse(kEntityBudgetMessage);
    return false;
  }
  return ExpandEntityText(context, declared->value->CStr(), level + 1, put);
}

// Decodes the entity after '&' and hands its bytes to put; false when put asked to stop or the
// document was refused.
template <class Put>
bool DecodeXmlEntityInto(LXmlParseContext& context, Put put) {
  char entity[kEntityNameLimit + 1];
  if (!ReadEntityName(context, entity)) return true;
  return ExpandNamedEntity(context, entity, 0, put);
}

}  // namespace

uint64_t DecodeXmlEntity(LXmlParseContext& context, char* out) {
  char entity[kEntityNameLimit + 1];
  if (!ReadEntityName(context, entity)) return 0;
  const int64_t count = DecodeBuiltinEntity(entity, out);
  if (count >= 0) return uint64_t(count);
  out[0] = '&';
  return 1;
}

bool ReadXmlEntityDeclarations(const char* doctype, LStringMap& entities) {
  for (const char* p = doctype; (p = strstr(p, "<!ENTITY")) != nullptr;) {
    p += 8;
    while (IsLineBlank(*p)) ++p;
    if (*p == '%') continue;  // parameter entities only serve the DTD itself
    const char* name = p;
    while (*p && !IsLineBlank(*p) && *p != '"' && *p != '\'' && *p != '>') ++p;
    const uint64_t nameLength = uint64_t(p - name);
    while (IsLineBlank(*p)) ++p;
    if (*p != '"' && *p != '\'') continue;  // SYSTEM or PUBLIC: external, never fetched
    const char quote = *p++;
    const char* value = p;
    while (*p && *p != quote) ++p;
    if (!*p) break;
    if (nameLength == 0 || nameLength > uint64_t(kEntityNameLimit)) continue;
    char key[kEntityNameLimit + 1];
    memcpy(key, name, nameLength);
    key[nameLength] = 0;
    if (!entities.Contains(key)) {
      LStringLongTemplate<char> text;
      if (!text.AssignSubstring(value, uint64_t(p - value), 0, uint64_t(p - value)) && p > value)
        return false;
      if (!entities.SetText(key, text.CStr())) return false;
    }
    ++p;
  }
  return true;
}

namespace {

// Reads up to a blank, '/', '=' or '>' outside a quoted run, or the end of the input (0), and
// returns it. Quotes open and close runs and are not kept (the other kind inside a run is);
// entities are decoded. put receives what is kept and returns false to end the read there, the
// last character read being returned.
template <class Put>
char ReadQuotedRun(LXmlParseContext& context, Put put) {
  char quote = 0;
  for (;;) {
    const char c = context.GetChar();
    if (c == 0) return 0;
    if (quote && c == quote) {
      quote = 0;
      continue;
    }
    if (!quote) {
      if (c == '"' || c == '\'') {
        quote = c;
        continue;
      }
      if (EndsName(c)) return c;
    }
    bool more;
    if (c == '&') {
      more = DecodeXmlEntityInto(context, put);
      if (context.refused) return 0;
    } else {
      more = put(&c, 1);
    }
    if (!more) return c;
  }
}

}  // namespace

char ReadXmlName(LXmlParseContext& context, char* buffer) {
  uint64_t length = 0;
  buffer[0] = 0;
  return ReadQuotedRun(context, [&](const char* bytes, uint64_t count) {
    for (uint64_t i = 0; i < count && length < kShortStringLimit; ++i) buffer[length++] = bytes[i];
    buffer[length] = 0;
    // Comments and the like end right after their opening, whatever follows.
    return !((length == 3 && strcmp(buffer, "!--") == 0) ||
             (length == 8 && (strcmp(buffer, "!DOCTYPE") == 0 || strcmp(buffer, "![CDATA[") == 0)));
  });
}

char ReadXmlAttributeValue(LXmlParseContext& context, LStringLongTemplate<char>& value) {
  if (context.Peek() == ' ') context.GetChar();
  return ReadQuotedRun(context, [&](const char* bytes, uint64_t count) {
    AppendToLongStringSink(value, bytes, count);
    return true;
  });
}

void TrimXmlText(LStringLongTemplate<char>& text) {
  if (!text.data) return;
  uint64_t start = 0, end = text.length;
  while (end > 0 && static_cast<unsigned char>(text.data[end - 1]) < 32) --end;
  while (start < end && static_cast<unsigned char>(text.data[start]) < 32) ++start;
  if (start) memmove(text.data, text.data + start, end - start);
  text.length = end - start;
  text.data[text.length] = 0;
}

// ---- Nodes -----------------------------------------------------------------------------------

LXmlNode::~LXmlNode() { Clear(); }

void LXmlNode::Clear() {
  delete[] name;
  delete[] text;
  name = text = nullptr;
  DeleteXmlNodeList(children);
  children = nullptr;
  attributes.Clear();
  closed = 0;
}

LXmlNode::LXmlNode(const LXmlNode& other) { CopyFrom(other); }

LXmlNode& LXmlNode::operator=(const LXmlNode& other) {
  if (this != &other) {
    LXmlNode copy(other);
    Clear();
    keepWhitespace = copy.keepWhitespace;
    closed = copy.closed;
    attributes = static_cast<LStringMap&&>(copy.attributes);
    children = copy.children;
    name = copy.name;
    text = copy.text;
    copy.children = nullptr;
    copy.name = copy.text = nullptr;
  }
  return *this;
}

bool LXmlNode::CopyFrom(const LXmlNode& other) {
  keepWhitespace = other.keepWhitespace;
  closed = other.closed;
  attributes = other.attributes;
  if (other.name && !(name = CopyText(other.name))) return false;
  if (other.text && !(text = CopyText(other.text))) return false;
  LXmlNode** tail = &children;
  for (const LXmlNode* child = other.children; child; child = child->next) {
    LXmlNode* copy = new (std::nothrow) LXmlNode;
    if (!copy) return false;
    *tail = copy;
    tail = &copy->next;
    if (!copy->CopyFrom(*child)) return false;
  }
  return true;
}

bool LXmlNode::SetName(const char* newName) { return ReplaceText(name, newName); }

bool LXmlNode::SetText(const char* newText) { return ReplaceText(text, newText); }

void LXmlNode::AppendChild(LXmlNode* child) {
  LXmlNode** tail = &children;
  while (*tail) tail = &(*tail)->next;
  *tail = child;
}

LXmlNode* LXmlNode::AddChild(const char* childName, const char* childText) {
  LXmlNode* child = new (std::nothrow) LXmlNode;
  if (!child || !child->SetName(childName) || !child->SetText(childText)) {
    delete child;
    return nullptr;
  }
  child->keepWhitespace = keepWhitespace;
  AppendChild(child);
  return child;
}

LXmlNode* LXmlNode::AddElement(const char* childName) {
  return childName ? AddChild(childName, nullptr) : nullptr;
}

bool LXmlNode::AddTextChild(const char* childText) {
  return AddChild(nullptr, childText ? childText : "") != nullptr;
}

LXmlNode* LXmlNode::FindChild(const char* childName) const {
  for (LXmlNode* child = children; child; child = child->next)
    if (strcmp(child->name ? child->name : "", childName) == 0) return child;
  return nullptr;
}

LXmlNode* LXmlNode::FindChildElement(const char* childName) const {
  for (LXmlNode* child = children; child; child = child->next)
    if (child->name && strcmp(child->name, childName) == 0) return child;
  return nullptr;
}

const char* LXmlNode::GetText() const {
  if (text) return text;
  if (children && children->text) return children->text;
  return "";
}

void DeleteXmlNodeList(LXmlNode* head) {
  while (head) {
    LXmlNode* node = head;
    head = node->next;
    // The children join the work list, so no destructor recurses.
    if (LXmlNode* first = node->children) {
      LXmlNode* last = first;
      while (last->next) last = last->next;
      last->next = head;
      head = first;
      node->children = nullptr;
    }
    node->next = nullptr;
    delete node;
  }
}

// ---- Parsing ---------------------------------------------------------------------------------

void LXmlNode::ParseContent(LXmlParseContext& context) {
  DeleteXmlNodeList(children);
  children = nullptr;
  LXmlNode** tail = &children;
  LStringLongTemplate<char> pending;
  auto flush = [&]() {
    if (pending.IsEmpty()) return;
    if (!keepWhitespace) TrimXmlText(pending);
    if (!pending.IsEmpty()) {
      LXmlNode* node = new (std::nothrow) LXmlNode;
      if (!node) {
        context.Refuse("Not enough memory to hold the document.");
        return;
      }
      node->keepWhitespace = keepWhitespace;
      // An exact copy: the pending buffer is reused for the next run of text.
      node->text = new (std::nothrow) char[pending.length + 1];
      if (!node->text) {
        delete node;
        context.Refuse("Not enough memory to hold the document.");
        return;
      }
      memcpy(node->text, pending.data, pending.length + 1);
      *tail = node;
      tail = &node->next;
    }
    pending.Clear();
  };
  uint64_t lastCheck = context.offset;
  while (!context.refused && !context.cancelled) {
    if (context.progress && context.offset - lastCheck >= kCancelCheckBytes) {
      lastCheck = context.offset;
      if (context.progress->IsCancelled()) {
        context.cancelled = true;
        break;
      }
    }
    const char c = context.GetChar();
    if (c == '<') {
      const char terminator = ReadXmlName(context, context.scratch);
      // The '?' of a processing instruction's "?>" closes it; it is no part of the name.
      if (context.scratch[0] == '?' && terminator == '>')
        DropClosingQuestionMark(context.scratch, 1);
      if (context.scratch[0]) {
        flush();
        LXmlNode* child = new (std::nothrow) LXmlNode;
        if (!child) {
          context.Refuse("Not enough memory to hold the document.");
          break;
        }
        *tail = child;
        tail = &child->next;
        child->ParseElement(context.scratch, terminator, context, keepWhitespace);
        continue;
      }
      if (terminator == '/') {
        const char end = ReadXmlName(context, context.scratch);
        const char* endName = context.scratch;
        if (!name)
          context.RecordError("Misplaced </%s> which does not match a <%s>.", endName, endName);
        else if (strcmp(endName, name) != 0)
          context.RecordError(
              "Element <%s> should be terminated with </%s>, was with %s. Check you have "
              "terminated your element properly.",
              name, name, endName);
        char skipped = end;
        while (skipped != 0 && skipped != '>') skipped = context.GetChar();
        // An end tag the input cut short closes nothing.
        closed = name && strcmp(endName, name) == 0 && skipped == '>';
        break;
      }
      context.RecordError("Misplaced < without name. Use &lt; instead of < if appropriate.");
      break;
    }
    if (c == 0) {
      if (name)
        context.RecordError(
            "(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your "
            "element properly.",
            name, name);
      break;
    }
    bool stored;
    if (c == '&') {
      stored = DecodeXmlEntityInto(context, [&](const char* bytes, uint64_t count) {
        return pending.AppendChars(bytes, count);
      });
      if (context.refused) break;
    } else {
      stored = pending.AppendChar(c);
    }
    if (!stored) context.Refuse("Not enough memory to hold the document.");
  }
  flush();
}

void LXmlNode::ParseDeclaration(LXmlParseContext& context) {
  const bool comment = strcmp(name, "!--") == 0;
  const bool cdata = strcmp(name, "![CDATA[") == 0;
  const bool doctype = strcmp(name, "!DOCTYPE") == 0;
  LStringLongTemplate<char> raw;
  int subset = 0;  // open '[' of a DOCTYPE's internal subset
  for (;;) {
    const char c = context.GetChar();
    if (c == 0) {
      context.RecordError(
          "(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your "
          "element properly.",
          name, name);
      return;
    }
    if (c == '>') {
      if ((comment && EndsWith(raw, "--")) || (cdata && EndsWith(raw, "]]"))) {
        raw.Truncate(raw.length - 2);
        break;
      }
      // Other declarations end at the first '>', the document type at the one after its
      // internal subset.
      if (!comment && !cdata && subset == 0) break;
    } else if (doctype && c == '[') {
      ++subset;
    } else if (doctype && c == ']' && subset > 0) {
      --subset;
    }
    if (!raw.AppendChar(c)) {
      context.Refuse("Not enough memory to hold the document.");
      return;
    }
  }
  if (!AddTextChild(raw.CStr())) context.Refuse("Not enough memory to hold the document.");
  if (doctype && context.entities && !ReadXmlEntityDeclarations(raw.CStr(), *context.entities))
    context.Refuse("Not enough memory to hold the document.");
}

void LXmlNode::ParseElement(const char* elementName, char terminator, LXmlParseContext& context,
                            uint8_t flag) {
  Clear();
  keepWhitespace = flag;
  if (!SetName(elementName)) {
    context.Refuse("Not enough memory to hold the document.");
    return;
  }
  if (name[0] == '!') {
    // "<!name>": the '>' that ended the name ended the declaration too.
    if (terminator != '>' || IsDeclarationWithOwnEnd(name)) ParseDeclaration(context);
    return;
  }
  bool selfClosing = false;
  char c = terminator;
  LStringLongTemplate<char> value;
  while (!context.refused && !context.cancelled) {
    if (c == '/') {
      selfClosing = true;
    } else if (c == 0) {
      context.RecordError("Tag <%s> does not have a closing '>'", name);
      return;
    } else if (c == '>') {
      if (selfClosing || name[0] == '?') {
        closed = 1;
        return;
      }
      // Levels recurse; a bound keeps hostile nesting from exhausting the stack.
      if (context.depth >= kXmlMaxDepth) {
        context.Refuse("Elements are nested too deeply; the document is refused.");
        return;
      }
      ++context.depth;
      ParseContent(context);
      --context.depth;
      return;
    }
    c = ReadXmlName(context, context.scratch);
    if (name[0] == '?' && c == '>') DropClosingQuestionMark(context.scratch, 0);
    value.Clear();
    if (c == '=') {
      c = ReadXmlAttributeValue(context, value);
    } else if (IsSeparator(c) && context.Peek() == '=') {
      context.GetChar();
      c = ReadXmlAttributeValue(context, value);
    }
    if (!context.scratch[0]) continue;
    if (strcasecmp(context.scratch, "xml:space") == 0) {
      keepWhitespace = 1;
      if (!context.keepXmlSpaceAttribute) continue;
    }
    // The '?' of an instruction's "?>" follows its last value; an element keeps a '?'.
    if (c == '>' && name[0] == '?' && EndsWith(value, "?")) value.Truncate(value.length - 1);
    if (!attributes.SetText(context.scratch, value.CStr()))
      context.Refuse("Not enough memory to hold the document.");
  }
}

// ---- Writing ---------------------------------------------------------------------------------

const char* XmlEntityFor(char c, bool inAttribute) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return inAttribute ? "&quot;" : nullptr;
    default:
      return nullptr;
  }
}

void AppendXmlEscaped(LStringLongTemplate<char>& out, const char* text, uint64_t length,
                      bool escapeControls) {
  uint64_t run = 0;
  for (uint64_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const char* replacement = XmlEntityFor(char(c), true);
    char reference[8];
    if (!replacement) {
      if (!escapeControls || c >= 32 || c == '\t' || c == '\n') continue;
      FormatIntoBuffer(reference, 0, sizeof reference - 1, "&#%u;", unsigned(c));
      replacement = reference;
    }
    AppendToLongStringSink(out, text + run, i - run);
    Put(out, replacement);
    run = i + 1;
  }
  AppendToLongStringSink(out, text + run, length - run);
}

bool LXmlNode::Write(LStringLongTemplate<char>& out, int indentation) const {
  if (!name) {
    const char* body = GetText();
    if (IsBlankText(body)) return false;
    // Line by line, each break written as one LF.
    for (const char* p = body;;) {
      const char* end = p;
      while (*end && *end != '\r' && *end != '\n') ++end;
      AppendXmlEscaped(out, p, uint64_t(end - p));
      if (!*end) break;
      if ((end[1] == '\r' || end[1] == '\n') && end[1] != end[0]) ++end;
      AppendToLongStringSink(out, "\n", 1);
      p = end + 1;
    }
    return true;
  }
  PutTabs(out, indentation);
  AppendToLongStringSink(out, "<", 1);
  PutName(out, name);
  if (name[0] == '!') {
    WriteDeclaration(out, *this);
    if (indentation >= 0) AppendToLongStringSink(out, "\n", 1);
    return true;
  }
  WriteAttributes(out, *this);
  bool content = false, elementChildren = false;
  for (const LXmlNode* child = children; child; child = child->next) {
    if (child->name) {
      content = elementChildren = true;
      break;
    }
    if (!IsBlankText(child->GetText())) content = true;
  }
  if (!content) {
    Put(out, EmptyClosing(name));
    if (indentation >= 0) AppendToLongStringSink(out, "\n", 1);
    return true;
  }
  AppendToLongStringSink(out, ">", 1);
  if (elementChildren && indentation >= 0) AppendToLongStringSink(out, "\n", 1);
  for (const LXmlNode* child = children; child; child = child->next)
    child->Write(out, indentation < 0 ? -1 : indentation + 1);
  if (elementChildren) PutTabs(out, indentation);
  AppendToLongStringSink(out, "</", 2);
  PutName(out, name);
  AppendToLongStringSink(out, ">\n", 2);
  return true;
}

void LXmlNode::WriteCompact(LStringLongTemplate<char>& out) const {
  if (!name) {
    const char* body = GetText();
    // Control characters as references: a raw CR would read back as LF.
    AppendXmlEscaped(out, body, strlen(body), true);
    return;
  }
  AppendToLongStringSink(out, "<", 1);
  PutName(out, name);
  if (name[0] == '!') {
    WriteDeclaration(out, *this);
    return;
  }
  WriteAttributes(out, *this);
  bool content = false;
  for (const LXmlNode* child = children; child && !content; child = child->next)
    content = child->name || child->GetText()[0];
  if (!content) {
    Put(out, EmptyClosing(name));
    return;
  }
  AppendToLongStringSink(out, ">", 1);
  for (const LXmlNode* child = children; child; child = child->next) child->WriteCompact(out);
  AppendToLongStringSink(out, "</", 2);
  PutName(out, name);
  AppendToLongStringSink(out, ">", 1);
}

// ---- Iteration and documents -----------------------------------------------------------------

LXmlChildIterator::LXmlChildIterator(const LXmlNode& node, const char* childName)
    : current(node.FindChild(childName)), name(childName) {}

bool LXmlChildIterator::Next() {
  if (!current) return false;
  LXmlNode* node = current->next;
  while (node && strcmp(node->name ? node->name : "", name) != 0) node = node->next;
  current = node;
  return current != nullptr;
}

namespace {

int ParseXml(LXmlNode& document, const char* text, LProgressHandler* progress, char* error,
             LStringMap* entities, uint64_t budget, bool keepXmlSpace) {
  char local[kShortStringSize];
  LXmlParseContext context;
  context.text = text ? text : "";
  context.error = error ? error : local;
  context.error[0] = 0;
  context.progress = progress;
  context.entities = entities;
  context.entityBudget = budget;
  context.keepXmlSpaceAttribute = keepXmlSpace;
  document.ParseContent(context);
  if (context.refused) return 2;
  if (context.cancelled || (progress && progress->IsCancelled())) return 1;
  return 0;
}

}  // namespace

int ParseXmlText(LXmlNode& document, const char* text, LProgressHandler* progress, char* error) {
  return ParseXml(document, text, progress, error, nullptr, 0, false);
}

int ParseXmlTextWithEntities(LXmlNode& document, const char* text, LProgressHandler* progress,
                             char* error, uint64_t expansionBudget, bool keepXmlSpaceAttribute) {
  LStringMap entities;
  return ParseXml(document, text, progress, error, &entities, expansionBudget,
                  keepXmlSpaceAttribute);
}

int LoadXmlFile(LXmlNode& document, LProgressHandler* progress, const char* path, char* error) {
  char local[kShortStringSize];
  if (!error) error = local;
  error[0] = 0;
  if (!FileExists(path)) {
    FormatShortString(error, "File does not exist: %s", path ? path : "");
    return 2;
  }
  struct stat info;
  const uint64_t size = stat(path, &info) == 0 ? uint64_t(info.st_size) : 0;
  if (size > UINT64_MAX / 20 || GetAvailableMemory() <= size * 20) {
    FormatShortString(error, "Not enough memory available to load %s", path);
    return 2;
  }
  if (progress && progress->IsCancelled()) return 1;
  LStringLongTemplate<char> text;
  if (!ReadTextFile(path, text)) {
    FormatShortString(error, "Cannot open xml file: %s", path);
    return 2;
  }
  if (progress && progress->IsCancelled()) return 1;
  return ParseXmlText(document, text.CStr(), progress, error);
}

void WriteXmlDocument(const LXmlNode& document, LStringLongTemplate<char>& out) {
  for (const LXmlNode* node = document.children; node; node = node->next) node->Write(out, 0);
}

bool SaveXmlDocument(const LXmlNode& document, int descriptor) {
  if (descriptor == -1) return false;
  LStringLongTemplate<char> text;
  WriteXmlDocument(document, text);
  return WriteFully(descriptor, text.CStr(), text.Length()) == text.Length();
}
