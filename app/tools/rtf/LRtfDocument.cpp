/*
 * Collects text, fonts, colours and positioned attributes, and turns them into RTF in one forward
 * pass. The indexes that AddFont and AddColour return are the entries' places in the tables
 * WriteRtfDocument emits, so entries must not be reordered once attributes refer to them. The
 * writer walks text and attributes side by side, which works because AddAttribute keeps the
 * attributes sorted by byte position.
 */
#include "app/tools/rtf/LRtfDocument.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>

#include "base/strings/LUnicode.h"
#include "graphics/desktop/LGuiFont.h"
#include "graphics/paint/LFontFamilyList.h"

namespace {

const char* const kControlWords[] = {"f",    "fs",   "cf",       "b",        "i",
                                     "ul",   "hl",   "pict",     "picw",     "pich",
                                     "picwgoal", "pichgoal", "highlight"};

void AppendRtfEscapedCharacter(std::string& out, const char* character, int length) {
  const unsigned char lead = static_cast<unsigned char>(character[0]);
  if (lead < 0x80) {
    if (lead == '\\' || lead == '{' || lead == '}') out += '\\';
    out += char(lead);
    return;
  }
  char sequence[8] = {};
  // At most six bytes are copied into the zeroed array of eight, so the sequence is NUL-terminated
  // whatever its length.
  std::copy(character, character + std::min(length, 6), sequence);
  uint16_t units[4] = {};
  Utf8ToUtf16(units, sequence, 4);
  if (!units[0]) units[0] = 0xFFFD;  // not UTF-8: the replacement character
  for (int i = 0; i < 3 && units[i]; ++i) {
    char escape[16];
    // Units above 32767 as the negative numbers the control word's signed parameter holds;
    // each with its one-character fallback, which readers that know the escape skip.
    std::snprintf(escape, sizeof escape, "\\u%d?", int(int16_t(units[i])));
    out += escape;
  }
}

std::string FontconfigPostScriptName(const char* family) {
  FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
  if (!pattern) return {};
  // Fontconfig expects both substitutions to be applied before FcFontMatch; the first brings in
  // the configured aliases.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string name;
  FcChar8* value = nullptr;
  // The string belongs to match, so it is copied into name before the pattern is destroyed.
  if (match && FcPatternGetString(match, FC_POSTSCRIPT_NAME, 0, &value) == FcResultMatch && value)
    name = reinterpret_cast<const char*>(value);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return name;
}

}  // namespace

size_t LRtfDocument::AddFont(const char* name) {
  const std::string wanted = name ? name : "";
  auto found = std::find(fonts.begin(), fonts.end(), wanted);
  if (found != fonts.end()) return size_t(found - fonts.begin());
  fonts.push_back(wanted.substr(0, 259));
  return fonts.size() - 1;
}

void LRtfDocument::AddAttribute(int32_t word, uint64_t position, int32_t value) {
  // With attributes at 0, 5 and 5, a new one at 5 goes in at index 3, so attributes at one
  // position are written in the order they were added.
  auto after = std::upper_bound(
      attributes.begin(), attributes.end(), position,
      [](uint64_t p, const LRtfAttribute& attribute) { return p < attribute.position; });
  attributes.insert(after, LRtfAttribute{word, position, value});
}

size_t LRtfDocument::AddColour(uint8_t r, uint8_t g, uint8_t b) {
  // 255 is stored as 0xFF00, and the writer's shift by 8 gives 255 back.
  colours.push_back({uint16_t(r << 8), uint16_t(g << 8), uint16_t(b << 8)});
  return colours.size() - 1;
}

std::string RtfFontPostScriptName(const char* family) {
  if (!family || !family[0]) return {};
  LFontFamilyList list;
  if (const char* first = list.GetFirstMemberName(family)) return first;
  return IsFontFamilyInstalled(family) ? FontconfigPostScriptName(family) : std::string();
}

bool WriteRtfDocument(const LRtfDocument& document, std::string& out) {
  out += "{\\rtf1\\ansi\\ansicpg1252\\cocoartf1348\\cocoasubrtf170\\cocoascreenfonts1";
  if (!document.fonts.empty()) {
    out += "{\\fonttbl";
    // The number written is the index in fonts. A font without a resolved name leaves an empty
    // group, and the fonts after it keep their numbers.
    for (size_t i = 0; i < document.fonts.size(); ++i) {
      out += '{';
      const std::string name = RtfFontPostScriptName(document.fonts[i].c_str());
      if (!name.empty()) {
        out += "\\f" + std::to_string(i) + ' ';
        // A name never ends its entry early or opens a group.
        for (char c : name)
          if (c != ';' && c != '{' && c != '}' && c != '\\') out += c;
        out += ';';
      }
      out += '}';
    }
    out += '}';
  }
  if (!document.colours.empty()) {
    out += "{\\colortbl ";
    for (const LRtfColour& c : document.colours) {
      char entry[64];
      std::snprintf(entry, sizeof entry, "\\red%d\\green%d\\blue%d;", c.red >> 8, c.green >> 8,
                    c.blue >> 8);
      out += entry;
    }
    out += '}';
  }

  const std::string& text = document.text;
  size_t nextAttribute = 0;
  bool delimiterPending = false, unicodeSkipWritten = false;
  char lineEnd = 0;
  for (size_t position = 0; position < text.size();) {
    // An attribute positioned inside a multi-byte character comes out before the next character,
    // so a sequence is never split.
    while (nextAttribute < document.attributes.size() &&
           document.attributes[nextAttribute].position <= position) {
      const LRtfAttribute& attribute = document.attributes[nextAttribute++];
      // Keeps the lookup in kControlWords within bounds; the index has already moved on, so the
      // entry is just passed over.
      if (attribute.word < 0 || attribute.word > kRtfHighlight) continue;
      out += '\\';
      out += kControlWords[attribute.word];
      out += std::to_string(attribute.value);
      // Text that follows a control word needs a space, or "\b1" before the text "5" would read as
      // "\b15". Deferring it lets a run of control words share one space.
      delimiterPending = true;
    }
    const unsigned char lead = static_cast<unsigned char>(text[position]);
    // Cut to what is left, so that a sequence broken off at the end of the text is not read past
    // it.
    const int length =
        int(std::min<size_t>(size_t(Utf8SequenceLength(lead)), text.size() - position));
    if (lead >= 0x80 && !unicodeSkipWritten) {
      // One fallback character per escape: readers that ignore a count of 0 would skip the
      // character after every escape.
      out += "\\uc1";
      unicodeSkipWritten = true;
    }
    if (delimiterPending) {
      out += ' ';
      delimiterPending = false;
    }
    if (lead == '\r' || lead == '\n') {
      // The first CR or LF met decides which of the two counts as a paragraph end, and the other
      // is dropped: "a\r\n\r\nb" gives two "\par", not four.
      if (!lineEnd || lineEnd == char(lead)) {
        lineEnd = char(lead);
        out += "\\par ";
      }
    } else {
      AppendRtfEscapedCharacter(out, text.data() + position, length);
    }
    position += size_t(length);
  }
  out += '}';
  return true;
}
