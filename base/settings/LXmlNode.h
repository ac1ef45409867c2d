// A small, forgiving XML reader that builds a tree of nodes and never stops at a syntax error
// (it records the first one, with its line and column), and two writers: indented and compact.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"
#include "base/strings/LStringMap.h"

class LProgressHandler;

// Elements nested deeper than this are refused: the parse stops with an error.
constexpr uint32_t kXmlMaxDepth = 1024;
// Internal entities that refer to entities deeper than this are refused.
constexpr uint32_t kXmlMaxEntityDepth = 8;

// The state of one parse. The input ends at its first NUL.
struct LXmlParseContext {
  const char* text = "";
  char* error = nullptr;  // 260 bytes, the first error only
  uint64_t offset = 0;
  int32_t line = 1;
  int32_t column = 1;
  LProgressHandler* progress = nullptr;
  // The general entities a DOCTYPE's internal subset declares (name to replacement text), filled
  // and expanded only when set; external entities are never read. Expansion may produce at most
  // entityBudget bytes in all, so that entities defined through each other cannot multiply a
  // small document into gigabytes.
  LStringMap* entities = nullptr;
  uint64_t entityBudget = 0;
  // Keep xml:space among the attributes as well (documents whose text spacing matters).
  bool keepXmlSpaceAttribute = false;
  uint32_t depth = 0;
  bool cancelled = false;
  // Too deep or out of memory: every open level stops and the document is refused.
  bool refused = false;
  char scratch[kShortStringSize] = {};  // names being read; shared by the levels

  // The next character (CR, LF, CR LF and LF CR read as one '\n'); 0 at the end, for good.
  char GetChar();
  char Peek() const { return text[offset]; }
  // "Ln <line>, Col <column>: " and the message, when no error was recorded yet.
  void RecordError(const char* format, ...) QV_PRINTF_FORMAT(2, 3);
  // Records the message over any earlier one and stops the parse.
  void Refuse(const char* message);
};

// One node: an element (name set), a text node (text set, no name) or a document (neither; its
// children are the top-level nodes). Names beginning with '!' are declarations holding one text
// child with their raw content; names beginning with '?' are processing instructions.
class LXmlNode {
 public:
  LXmlNode() = default;
  ~LXmlNode();
  LXmlNode(const LXmlNode& other);
  LXmlNode& operator=(const LXmlNode& other);

  // Replaces the children by the text and elements up to this node's end tag or the end of
  // the input.
  void ParseContent(LXmlParseContext& context);
  // Reads the rest of a start tag whose name was read (attributes, then content).
  void ParseElement(const char* elementName, char terminator, LXmlParseContext& context,
                    uint8_t flag);

  // The first child of that name (byte comparison; a text child's name reads as empty).
  LXmlNode* FindChild(const char* childName) const;
  // The same among element children only.
  LXmlNode* FindChildElement(const char* childName) const;
  // The text, else the first child's text, else "".
  const char* GetText() const;
  const char* GetAttribute(const char* attributeName, const char* def) const {
    return attributes.GetString(attributeName, def);
  }
  bool SetAttribute(const char* attributeName, const char* value) {
    return attributes.SetText(attributeName, value);
  }

  bool SetName(const char* newName);
  bool SetText(const char* newText);
  // Appends a node the caller made with new; the node then belongs to this one.
  void AppendChild(LXmlNode* child);
  // A new element child at the end (whitespace flag copied); null when memory ran out.
  LXmlNode* AddElement(const char* childName);
  // A new text child holding a copy of the text (flag copied); false when memory ran out.
  bool AddTextChild(const char* childText);
  bool IsElement() const { return name != nullptr; }

  // Indented writer (indentation < 0: none); true when something was written.
  bool Write(LStringLongTemplate<char>& out, int indentation) const;
  void WriteCompact(LStringLongTemplate<char>& out) const;

  LXmlNode* next = nullptr;
  uint8_t keepWhitespace = 1;  // 0: text read into the children is trimmed
  // An element read to its end tag (or closing itself): one the input ended in, or another end
  // tag broke off, holds only what came before.
  uint8_t closed = 0;
  LStringMap attributes;
  LXmlNode* children = nullptr;
  char* name = nullptr;
  char* text = nullptr;

 private:
  void ParseDeclaration(LXmlParseContext& context);
  LXmlNode* AddChild(const char* childName, const char* childText);
  bool CopyFrom(const LXmlNode& other);
  void Clear();
};

// Walks the children of one name.
class LXmlChildIterator {
 public:
  LXmlChildIterator(const LXmlNode& node, const char* childName);
  // Moves to the next child of the name; false (current null) when there is none.
  bool Next();

  LXmlNode* current;
  const char* name;
};

// Parses the text into the document's children. 0 done, 1 cancelled, 2 refused (nested too
// deep, or out of memory). Syntax errors do not change the result; the first is in error (260
// bytes, may be null).
int ParseXmlText(LXmlNode& document, const char* text, LProgressHandler* progress, char* error);
// The same, also expanding the internal general entities the document declares, with at most
// expansionBudget bytes produced by expansion (more refuses the document with 2).
int ParseXmlTextWithEntities(LXmlNode& document, const char* text, LProgressHandler* progress,
                             char* error, uint64_t expansionBudget,
                             bool keepXmlSpaceAttribute = false);
// The <!ENTITY name "value"> declarations of a DOCTYPE's raw content (parameter and external
// entities skipped; the first declaration of a name wins). False when memory ran out.
bool ReadXmlEntityDeclarations(const char* doctype, LStringMap& entities);
// Reads and parses a file: 0 done, 1 cancelled, 2 failed with a message in error.
int LoadXmlFile(LXmlNode& document, LProgressHandler* progress, const char* path, char* error);
// Every top-level node written with the indented writer at indentation 0, appended to out.
void WriteXmlDocument(const LXmlNode& document, LStringLongTemplate<char>& out);
// The same text written with one call; nothing for -1. True when every byte was written.
bool SaveXmlDocument(const LXmlNode& document, int descriptor);
// Destroys every node of a child list (without recursion, so any depth is fine).
void DeleteXmlNodeList(LXmlNode* head);

// The entity that stands for the character in XML markup: "&amp;", "&lt;", "&gt;" and, inside
// quoted attribute values, "&quot;"; null for a character written as it is.
const char* XmlEntityFor(char c, bool inAttribute);
// Appends the text with '"', '&', '<' and '>' escaped. With escapeControls, control characters
// other than tab and LF become character references too, so that they survive a reading.
void AppendXmlEscaped(LStringLongTemplate<char>& out, const char* text, uint64_t length,
                      bool escapeControls = false);
// Removes the characters below 32 at both ends (blanks stay).
void TrimXmlText(LStringLongTemplate<char>& text);

// The pieces of the reader, after '&', '<' and '=' respectively. DecodeXmlEntity writes at most
// 4 bytes and returns their count; the readers return the character that ended what they read.
uint64_t DecodeXmlEntity(LXmlParseContext& context, char* out);
char ReadXmlName(LXmlParseContext& context, char* buffer);
char ReadXmlAttributeValue(LXmlParseContext& context, LStringLongTemplate<char>& value);
