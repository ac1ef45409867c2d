/*
 * Shrinks an SVG document by cutting what drawing does not need and by writing names, numbers and
 * markup in fewer characters. ReduceSvgText strips comments from the text, parses it into an
 * LXmlNode tree, runs the passes over that tree, writes the tree out again and joins its lines;
 * ReduceSvgFile adds reading, optional gzip packing and writing. The passes change the tree in
 * place, and those for ids and classes also take the style sheets through WalkCss. Results are 0
 * for done, 1 for cancelled and 2 for failure, and the first non-zero one ends the run with the
 * half-changed tree dropped. The order counts: metadata goes before references are collected, and
 * unused ids go before the rest are renamed.
 */
#include "vector/writers/LSvgReducer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "base/files/LFileSystem.h"
#include "base/files/LTextFile.h"
#include "base/settings/LXmlNode.h"
#include "base/strings/LFormat.h"
#include "base/threads/LProgressHandler.h"
#include "vector/svg/LSVGReader.h"
#include "vector/svg/SvgSource.h"
#include "vector/svg/SvgSyntax.h"

namespace {

// The interval counts comments in RemoveSVGComments and lines in JoinSVGLines, so that the
// progress handler is not asked on each of them.
constexpr uint64_t kLinesPerCancelCheck = 10000;

// A null handler means the run cannot be cancelled.
bool Cancelled(LProgressHandler* progress) { return progress && progress->IsCancelled(); }

// Bytes from 0x80 up count as name characters, so a UTF-8 name is taken whole and never cut inside
// a character.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Visits every element depth-first in document order; visit returns false to stop. False when
// the walk was cancelled.
bool ForEachElement(LXmlNode* root, LProgressHandler* progress,
                    const std::function<bool(LXmlNode&)>& visit) {
  // An explicit stack takes the place of recursion, so deep nesting costs heap and not call stack.
  // The root itself is not visited, only what lies below it. Siblings are already on the stack
  // when visit runs, so a visitor may change attributes and text but must not unlink or delete
  // nodes that still wait here.
  std::vector<LXmlNode*> pending;
  for (LXmlNode* n = root->children; n; n = n->next) pending.push_back(n);
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    LXmlNode* node = pending.back();
    pending.pop_back();
    // Text nodes have no name; skipping them here lets the visitors use node.name without a null
    // test.
    if (!node->name) continue;
    if (Cancelled(progress)) return false;
    if (!visit(*node)) return true;
    const size_t mark = pending.size();
    for (LXmlNode* child = node->children; child; child = child->next) pending.push_back(child);
    // Only the children just pushed are turned round, so the first child is popped next while the
    // siblings of outer levels keep their places below the mark.
    std::reverse(pending.begin() + long(mark), pending.end());
  }
  return true;
}

bool IsStyleSheetElement(const LXmlNode& node) { return strcmp(node.name, "style") == 0; }
bool IsCdata(const LXmlNode& node) { return strcmp(node.name, "![CDATA[") == 0; }

// The ids that every url(#id) of the text names.
void CollectUrlIds(const char* text, std::set<std::string>* ids) {
  for (const char* p = text; (p = strstr(p, "url(")) != nullptr;) {
    p += 4;
    while (*p == ' ' || *p == '"' || *p == '\'') ++p;
    // A target without '#' is not a reference into this document. The search goes on from here,
    // after the opening already passed.
    if (*p != '#') continue;
    const char* start = ++p;
    while (*p && *p != ')' && *p != '"' && *p != '\'' && *p != ' ') ++p;
    ids->emplace(start, size_t(p - start));
  }
}

// Rewrites every url(#old) of the text whose id the map holds.
std::string RewriteUrls(const std::string& text, const std::map<std::string, std::string>& ids) {
  std::string out;
  size_t at = 0;
  for (size_t p; (p = text.find("url(", at)) != std::string::npos;) {
    size_t q = p + 4;
    while (q < text.size() && (text[q] == ' ' || text[q] == '"' || text[q] == '\'')) ++q;
    if (q >= text.size() || text[q] != '#') {
      out.append(text, at, q - at);
      at = q;
      continue;
    }
    const size_t start = q + 1;
    size_t end = start;
    while (end < text.size() && text[end] != ')' && text[end] != '"' && text[end] != '\'' &&
           text[end] != ' ') {
      ++end;
    }
    // Copies up to and including the '#', so quotes and blanks inside the brackets are kept as
    // they stood.
    out.append(text, at, start - at);
    auto found = ids.find(text.substr(start, end - start));
    out += found != ids.end() ? found->second : text.substr(start, end - start);
    at = end;
  }
  out.append(text, at, std::string::npos);
  return out;
}

// A style sheet walked token by token: in selectors, #id and .class names can be seen and
// renamed; in declarations only url(#id). Comments and strings pass unchanged.
std::string WalkCss(const std::string& css, const std::map<std::string, std::string>* ids,
                    const std::map<std::string, std::string>* classes,
                    std::set<std::string>* seenIds) {
  // The null pointers choose the work: seenIds only collects, ids and classes rename. With a
  // mapped to A and c to B in ids, "#a.b{fill:#abc;clip-path:url(#c)}" becomes
  // "#A.b{fill:#abc;clip-path:url(#B)}": the colour stands in a declaration and is left alone, and
  // .b stays because no class map was given.
  std::string out;
  out.reserve(css.size());
  std::vector<bool> declarationBlocks;  // per open '{': true for declarations
  size_t preludeStart = 0;
  bool preludeSeen = false, preludeAt = false;  // the prelude's first character is '@'
  // Depth of open '[' in a selector; a '.' or '#' in an attribute test such as [href=a.png] is
  // part of a value and not a class or an id.
  int brackets = 0;
  size_t i = 0;
  auto inDeclarations = [&]() { return !declarationBlocks.empty() && declarationBlocks.back(); };
  while (i < css.size()) {
    const char c = css[i];
    // Comments, strings and url(...) are consumed whole before the structural characters are
    // looked at, so a brace, semicolon or dot inside them cannot disturb the block stack or pass
    // for a name.
    if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      size_t end = css.find("*/", i + 2);
      end = end == std::string::npos ? css.size() : end + 2;
      out.append(css, i, end - i);
      i = end;
      continue;
    }
    if (c == '"' || c == '\'') {
      size_t end = i + 1;
      while (end < css.size() && css[end] != c) end += css[end] == '\\' ? 2 : 1;
      // An unclosed string, or a backslash as the last character, takes end past the text; the
      // clamp makes the string run to the end of the sheet.
      end = std::min(end + 1, css.size());
      out.append(css, i, end - i);
      i = end;
      continue;
    }
    if (css.compare(i, 4, "url(") == 0) {
      size_t end = css.find(')', i);
      end = end == std::string::npos ? css.size() : end + 1;
      const std::string url = css.substr(i, end - i);
      if (seenIds) CollectUrlIds(url.c_str(), seenIds);
      out += ids ? RewriteUrls(url, *ids) : url;
      i = end;
      continue;
    }
    if (c == '{') {
      std::string prelude = css.substr(preludeStart, i - preludeStart);
      // Leading blanks go so that the at-rule names can be compared from position 0. A prelude of
      // blanks alone becomes empty and its block counts as declarations.
      prelude.erase(0, prelude.find_first_not_of(" \t\r\n"));
      const bool nestedRules =
          prelude.compare(0, 6, "@media") == 0 || prelude.compare(0, 9, "@supports") == 0 ||
          prelude.compare(0, 9, "@document") == 0 || prelude.compare(0, 6, "@layer") == 0;
      // The listed at-rules hold further rules, so selectors inside them are still renamed. The
      // block of an ordinary rule, or of another at-rule such as @font-face, holds declarations
      // where '#' and '.' belong to colours and numbers.
      declarationBlocks.push_back(!nestedRules);
      out += c;
      preludeStart = ++i;
      preludeSeen = preludeAt = false;
      continue;
    }
    if (c == '}') {
      // A surplus '}' is copied but pops nothing, so unbalanced sheets do not underflow the stack.
      if (!declarationBlocks.empty()) declarationBlocks.pop_back();
      out += c;
      preludeStart = ++i;
      preludeSeen = preludeAt = false;
      continue;
    }
    // Ends a statement without a block. After '@import "x.css";' the next prelude has to start
    // afresh, or preludeAt would stay set and the class names of the following rule would be
    // passed over.
    if (c == ';' && !inDeclarations()) {
      out += c;
      preludeStart = ++i;
      preludeSeen = preludeAt = false;
      continue;
    }
    if (!inDeclarations()) {
      if (c == '[') ++brackets;
      if (c == ']' && brackets) --brackets;
      if (!preludeSeen && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        preludeSeen = true;
        preludeAt = c == '@';
      }
      // A name cannot begin with a digit, so ".5" is not taken for a class. Preludes that open
      // with '@' are skipped because the dots in them are not class selectors.
      if (brackets == 0 && !preludeAt && (c == '#' || c == '.') && i + 1 < css.size() &&
          IsNameChar(css[i + 1]) && !(css[i + 1] >= '0' && css[i + 1] <= '9')) {
        size_t end = i + 1;
        while (end < css.size() && IsNameChar(css[end])) ++end;
        const std::string name = css.substr(i + 1, end - i - 1);
        if (c == '#' && seenIds) seenIds->insert(name);
        const std::map<std::string, std::string>* map = c == '#' ? ids : classes;
        // Without a map, found is an empty iterator that must not be compared or read; the test of
        // map two lines below guards it.
        auto found = map ? map->find(name) : decltype(map->end()){};
        out += c;
        out += (map && found != map->end()) ? found->second : name;
        i = end;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

// The text of a style element: its text children and CDATA sections, in order.
template <class F>
void ForEachStyleText(LXmlNode& style, F f) {
  for (LXmlNode* child = style.children; child; child = child->next) {
    if (!child->name) {
      f(child);
    } else if (IsCdata(*child) && child->children && !child->children->name) {
      f(child->children);
    }
  }
}

// A copy of the attributes without one of them, the others in their order.
void RemoveAttribute(LXmlNode& node, const char* name) {
  // Most of the work is the rebuilding of the map, so a node without the attribute is left as it
  // is. Insertion order is carried over because WriteNode writes the attributes in that order.
  if (!node.attributes.Contains(name)) return;
  LStringMap kept;
  for (const LStringMapNode* a = node.attributes.FirstInserted(); a;
       a = LStringMap::NextInserted(a)) {
    if (strcmp(a->key.CStr(), name) != 0)
      kept.SetText(a->key.CStr(), a->value ? a->value->CStr() : "");
  }
  node.attributes = static_cast<LStringMap&&>(kept);
}

bool IsHrefAttribute(const char* name) {
  return strcmp(name, "xlink:href") == 0 || strcmp(name, "href") == 0;
}

bool IsTimingAttribute(const char* name) {
  return strcmp(name, "begin") == 0 || strcmp(name, "end") == 0;
}

// The element ids that a timing value ("a.click; b.end+1s") names.
template <class F>
std::string MapTimingIds(const std::string& value, F map) {
  std::string out;
  size_t start = 0;
  // The condition is <= so that a last token after a trailing ';' still gets its turn; start then
  // becomes size + 1 and the loop ends. An empty value gives an empty result.
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    std::string token = value.substr(start, end - start);
    const size_t lead = token.find_first_not_of(' ');
    const size_t dot = token.find('.');
    // The id is what stands between the leading blanks and the first dot. In " b.end+1s" lead is 1
    // and dot is 2, so b is mapped and the blank and ".end+1s" stay. A plain offset such as "0.5s"
    // offers "0" to map as well, which changes nothing unless an id has that name.
    if (lead != std::string::npos && dot != std::string::npos && dot > lead) {
      const std::string id = token.substr(lead, dot - lead);
      token = token.substr(0, lead) + map(id) + token.substr(dot);
    }
    out += token;
    if (end < value.size()) out += ';';
    start = end + 1;
  }
  return out;
}

}  // namespace

// Counts in letters without a zero digit, hence the --k before each division: 0 gives A, 25 gives
// Z, 26 gives AA, 27 gives AB and 702 gives AAA. Different n give different names, and the shorter
// names are used up first.
std::string MakeShortSvgName(uint64_t n, bool lowerCase) {
  std::string name;
  const char first = lowerCase ? 'a' : 'A';
  uint64_t k = n + 1;
  while (k > 0) {
    --k;
    name += char(first + k % 26);
    k /= 26;
  }
  std::reverse(name.begin(), name.end());
  return name;
}

// The result is built aside and swapped in at the end, so a cancelled call leaves text as it was.
int RemoveSVGComments(LProgressHandler* progress, std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  uint64_t comments = 0;
  for (size_t p; (p = text.find("<!--", at)) != std::string::npos;) {
    out.append(text, at, p - at);
    const size_t end = text.find("-->", p + 4);
    // A comment that is never closed takes the rest of the text with it.
    at = end == std::string::npos ? text.size() : end + 3;
    if (++comments % kLinesPerCancelCheck == 0 && Cancelled(progress)) return 1;
  }
  out.append(text, at, std::string::npos);
  if (Cancelled(progress)) return 1;
  text.swap(out);
  return 0;
}

int RemoveSVGMetadata(LProgressHandler* progress, LXmlNode* node) {
  // The first metadata element met depth-first goes, with everything inside it.
  LXmlNode* previous = nullptr;
  for (LXmlNode* child = node->children; child; previous = child, child = child->next) {
    if (Cancelled(progress)) return 1;
    if (child->name && strcmp(child->name, "metadata") == 0) {
      (previous ? previous->next : node->children) = child->next;
      // The siblings after the node are already linked in its place; cutting its own link keeps
      // them out of the list that is deleted.
      child->next = nullptr;
      DeleteXmlNodeList(child);
      return 0;
    }
    if (child->name && child->children) {
      const int result = RemoveSVGMetadata(progress, child);
      if (result != 0) return result;
    }
  }
  return 0;
}

namespace {

// Whether a style sheet of the document selects elements by the attribute's value ([id^=...],
// [class~=...]): renaming or dropping such values would change what the rules match.
bool SheetsSelectByAttribute(LXmlNode* document, const char* attribute) {
  const size_t length = strlen(attribute);
  bool selects = false;
  // The walk gets no progress handler, so its result cannot mean cancelled and the callers ask for
  // that themselves.
  ForEachElement(document, nullptr, [&](LXmlNode& node) {
    if (!IsStyleSheetElement(node)) return true;
    ForEachStyleText(node, [&](LXmlNode* text) {
      const char* css = text->GetText();
      for (const char* p = css ? strchr(css, '[') : nullptr; p && !selects;
           p = strchr(p + 1, '[')) {
        const char* q = p + 1;
        while (*q == ' ' || *q == '\t') ++q;
        // The character after the name must end it: "[id^=a]" matches id while "[idx]" does not.
        // The test for 0 is needed because strchr also finds the terminator of its list, which
        // would make a sheet cut off after the name count as a match.
        selects = strncmp(q, attribute, length) == 0 && strchr("]=~^$*| \t", q[length]) &&
                  q[length] != 0;
      }
    });
    return !selects;
  });
  return selects;
}

}  // namespace

// Two walks are needed, since a reference may stand before or after the element it names: the
// first gathers the names in use, the second drops the id attributes that are not among them. A
// sheet that tests the id attribute itself leaves all ids in place.
int RemoveUnusedSVGIds(LProgressHandler* progress, LXmlNode* document) {
  if (SheetsSelectByAttribute(document, "id")) return Cancelled(progress) ? 1 : 0;
  std::set<std::string> used;
  const bool walked = ForEachElement(document, progress, [&](LXmlNode& node) {
    if (IsStyleSheetElement(node)) {
      // An id that occurs only in a selector counts as used, as dropping it would stop the rule
      // from matching. Nothing is renamed here and the returned text is ignored.
      ForEachStyleText(node,
                       [&](LXmlNode* text) { WalkCss(text->GetText(), nullptr, nullptr, &used); });
    }
    for (const LStringMapNode* a = node.attributes.First(); a; a = LStringMap::Next(a)) {
      if (!a->value) continue;
      const char* name = a->key.CStr();
      const char* value = a->value->CStr();
      if (IsHrefAttribute(name) && value[0] == '#') used.insert(value + 1);
      if (IsTimingAttribute(name)) {
        MapTimingIds(value, [&](const std::string& id) {
          used.insert(id);
          return id;
        });
      }
      // Runs on every attribute value, because url(#id) can stand in style as well as in
      // attributes such as fill or clip-path.
      CollectUrlIds(value, &used);
    }
    return true;
  });
  if (!walked) return 1;
  const bool removed = ForEachElement(document, progress, [&](LXmlNode& node) {
    const char* id = node.GetAttribute("id", nullptr);
    if (id && !used.count(id)) RemoveAttribute(node, "id");
    return true;
  });
  return removed ? 0 : 1;
}

// The whole table is built before anything is renamed, so references that stand ahead of their
// target are mapped too. Each old value goes through the table just once: for ids B and A in that
// order, B becomes A and A becomes B without a clash.
int ShortenSVGIds(LProgressHandler* progress, LXmlNode* document) {
  if (SheetsSelectByAttribute(document, "id")) return Cancelled(progress) ? 1 : 0;
  std::map<std::string, std::string> ids;
  uint64_t counter = 0;
  // Names in document order; an id that stands twice keeps one name.
  ForEachElement(document, nullptr, [&](LXmlNode& node) {
    const char* id = node.GetAttribute("id", nullptr);
    if (id && !ids.count(id)) ids.emplace(id, MakeShortSvgName(counter++, false));
    return true;
  });
  if (ids.empty()) return Cancelled(progress) ? 1 : 0;
  auto mapId = [&](const std::string& id) {
    // A name without an entry is returned unchanged, so references to ids this document does not
    // define keep their text.
    auto found = ids.find(id);
    return found == ids.end() ? id : found->second;
  };
  const bool walked = ForEachElement(document, progress, [&](LXmlNode& node) {
    if (IsStyleSheetElement(node)) {
      ForEachStyleText(node, [&](LXmlNode* text) {
        text->SetText(WalkCss(text->GetText(), &ids, nullptr, nullptr).c_str());
      });
    }
    // New values are gathered first and set after the loop, because the attribute map must not be
    // changed while it is being walked.
    std::vector<std::pair<std::string, std::string>> changes;
    for (const LStringMapNode* a = node.attributes.First(); a; a = LStringMap::Next(a)) {
      if (!a->value) continue;
      const char* name = a->key.CStr();
      const std::string value = a->value->CStr();
      std::string updated = value;
      if (strcmp(name, "id") == 0) {
        updated = mapId(value);
      } else if (IsHrefAttribute(name) && !value.empty() && value[0] == '#') {
        updated = "#" + mapId(value.substr(1));
      } else if (IsTimingAttribute(name)) {
        updated = MapTimingIds(value, mapId);
      } else if (value.find("url(") != std::string::npos) {
        updated = RewriteUrls(value, ids);
      }
      if (updated != value) changes.emplace_back(name, updated);
    }
    for (const auto& [name, value] : changes) node.SetAttribute(name.c_str(), value.c_str());
    return true;
  });
  return walked ? 0 : 1;
}

// Names are given in the order in which class attributes first use them, and the sheets follow in
// a second walk, since a style element often stands before the elements that use its classes. With
// class="st0 st1" met first, the attribute becomes "a b" and the selector .st1 becomes .b.
int ShortenSVGClassNames(LProgressHandler* progress, LXmlNode* document) {
  if (SheetsSelectByAttribute(document, "class")) return Cancelled(progress) ? 1 : 0;
  std::map<std::string, std::string> classes;
  uint64_t counter = 0;
  const bool walked = ForEachElement(document, progress, [&](LXmlNode& node) {
    const char* list = node.GetAttribute("class", nullptr);
    if (!list) return true;
    std::string renamed;
    for (const char* p = list; *p;) {
      while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
      const char* start = p;
      while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
      // Only blanks were left at the end of the list. New names are joined by single blanks, and a
      // list of blanks alone ends up empty.
      if (p == start) break;
      const std::string name(start, size_t(p - start));
      auto found = classes.find(name);
      if (found == classes.end())
        found = classes.emplace(name, MakeShortSvgName(counter++, true)).first;
      if (!renamed.empty()) renamed += ' ';
      renamed += found->second;
    }
    node.SetAttribute("class", renamed.c_str());
    return true;
  });
  if (!walked) return 1;
  if (classes.empty()) return 0;
  const bool sheets = ForEachElement(document, progress, [&](LXmlNode& node) {
    if (IsStyleSheetElement(node)) {
      ForEachStyleText(node, [&](LXmlNode* text) {
        text->SetText(WalkCss(text->GetText(), nullptr, &classes, nullptr).c_str());
      });
    }
    return true;
  });
  return sheets ? 0 : 1;
}

// Elements without path data are passed over; data that MinifySVGPathData cannot read comes back
// unchanged and is set again as it was.
int MinifySVGPaths(LProgressHandler* progress, LXmlNode* node) {
  const bool walked = ForEachElement(node, progress, [&](LXmlNode& element) {
    if (strcmp(element.name, "path") != 0) return true;
    const char* d = element.GetAttribute("d", "");
    if (!*d) return true;
    std::string data = d;
    MinifySVGPathData(data);
    element.SetAttribute("d", data.c_str());
    return true;
  });
  return walked ? 0 : 1;
}

// Looks only at the direct children, not deeper. found is set to true but never to false, so the
// caller has to initialise it.
int RemoveXmlDeclarationNode(LProgressHandler* progress, LXmlNode* node, bool* found) {
  LXmlNode* previous = nullptr;
  for (LXmlNode* child = node->children; child; previous = child, child = child->next) {
    if (Cancelled(progress)) return 1;
    if (child->name && strcmp(child->name, "?xml") == 0) {
      (previous ? previous->next : node->children) = child->next;
      child->next = nullptr;
      DeleteXmlNodeList(child);
      if (found) *found = true;
      return 0;
    }
  }
  return 0;
}

// ---- Path data -------------------------------------------------------------------------------

namespace {

struct PathNumber {
  std::string text;  // as written, tidied
  double value = 0;
  // For 1.5e-2 the mantissa has one digit and the exponent adds two, giving 3, the digits of
  // 0.015.
  int decimals = 0;  // digits after the point, counting what the exponent moves
  // False when there are more than 12 decimals or the value is not finite; sums with such a number
  // are written with 12 significant digits instead.
  bool exact = true;
};

// Reads a number of path data (sign, digits, point, exponent); the text is tidied without
// changing its value: a leading "+" and zeros after the point go, "0.5" becomes ".5".
bool ReadPathNumber(const char*& p, PathNumber* out) {
  // p moves only after a successful read. "+00.500" loses the sign, then the trailing zeros to
  // "00.5", one leading zero to "0.5" and the last to ".5", with one decimal. "-0.0" ends as "0".
  double value;
  const char* end = ParseSvgNumber(p, &value);
  if (!end) return false;
  std::string text(p, size_t(end - p));
  p = end;
  std::string mantissa = text, exponent;
  const size_t e = text.find_first_of("eE");
  if (e != std::string::npos) {
    mantissa = text.substr(0, e);
    exponent = text.substr(e);
  }
  if (!mantissa.empty() && mantissa[0] == '+') mantissa.erase(0, 1);
  const size_t point = mantissa.find('.');
  int fraction = 0;
  if (point != std::string::npos) {
    while (mantissa.size() > point + 1 && mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
    fraction = mantissa.find('.') == std::string::npos ? 0 : int(mantissa.size() - point - 1);
  }
  const bool negative = !mantissa.empty() && mantissa[0] == '-';
  std::string digits = negative ? mantissa.substr(1) : mantissa;
  while (digits.size() > 1 && digits[0] == '0' && digits[1] != '.') digits.erase(0, 1);
  if (digits.compare(0, 2, "0.") == 0) digits.erase(0, 1);
  // A mantissa such as ".0" has lost its zeros and its point by now, and something has to stand
  // for the value.
  if (digits.empty()) digits = "0";
  out->text = (negative && digits != "0" ? "-" : "") + digits + exponent;
  out->value = value;
  int shift = 0;
  if (!exponent.empty()) shift = atoi(exponent.c_str() + 1);
  // A positive exponent can use up all the decimals, as in 1.5e3, so the count stops at 0.
  out->decimals = std::max(0, fraction - shift);
  out->exact = out->decimals <= 12 && std::isfinite(value);
  return true;
}

// A value computed from numbers with at most `decimals` decimals, written with just those.
std::string FormatComputed(double value, int decimals, bool exact) {
  char text[64];
  if (!exact || decimals > 12) {
    FormatIntoBuffer(text, 0, sizeof text - 1, "%.12g", value);
  } else {
    FormatIntoBuffer(text, 0, sizeof text - 1, "%.*f", decimals, value);
  }
  std::string s = text;
  // Zeros are trimmed only behind a point, so 100 stays whole. Text with an exponent is left
  // alone, as its last zero may belong to the exponent.
  if (s.find('.') != std::string::npos && s.find_first_of("eE") == std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative value can round to zero and print as "-0.00", which the trimming has turned
  // into "-0".
  if (s == "-0") s = "0";
  if (s.compare(0, 2, "0.") == 0) s.erase(0, 1);
  if (s.compare(0, 3, "-0.") == 0) s.erase(1, 1);
  return s;
}

// One of the three forms being written.
struct PathForm {
  std::string text;
  char implied = 0;  // the command a bare number would repeat
  bool afterLetter = false;
  std::string lastNumber;

  void Letter(char c) {
    text += c;
    afterLetter = true;
    // Pairs that follow a move mean lines, so after "M0 0" a line needs no letter: "M0 0L5 5" can
    // be written "M0 0 5 5".
    implied = c == 'M' ? 'L' : (c == 'm' ? 'l' : c);
  }
  // Writes the letter unless a bare number already means it.
  void LetterIfNeeded(char c) {
    // A closing takes no numbers, so its letter can never be left out even when the command before
    // it was a closing too.
    if (c != implied || c == 'M' || c == 'm' || c == 'Z' || c == 'z') Letter(c);
  }
  void Number(const std::string& n) {
    if (!afterLetter) {
      // A sign, or a point after a number that already has one, separates by itself.
      const bool bare =
          n[0] == '-' || (n[0] == '.' && lastNumber.find_first_of(".eE") != std::string::npos);
      if (!bare) text += ' ';
    }
    text += n;
    afterLetter = false;
    lastNumber = n;
  }
};

// 0 stands for Z as well as for letters that are no path command, so callers must test for Z
// first.
int ArgumentCount(char upper) {
  switch (upper) {
    case 'A':
      return 7;
    case 'C':
      return 6;
    case 'H':
    case 'V':
      return 1;
    case 'L':
    case 'M':
    case 'T':
      return 2;
    case 'Q':
    case 'S':
      return 4;
    default:
      return 0;
  }
}

}  // namespace

// Writes the path in three ways side by side, with absolute coordinates, with relative ones and
// with the source's own letters, and keeps the shortest. "M10 10L20 10L20 20" has 18 characters;
// absolute gives "M10 10 20 10 20 20", also 18, and relative "M10 10l10 0 0 10" with 16, which
// wins. data is assigned only at the end, so each early return leaves unreadable path data
// untouched.
void MinifySVGPathData(std::string& data) {
  const std::string source = data;
  PathForm absolute, relative, normalised;
  const char* p = source.c_str();
  char command = 0;
  bool first = true;
  double cx = 0, cy = 0, startX = 0, startY = 0;
  // The current point and the subpath's start carry their decimal counts and exactness along,
  // because each converted coordinate is computed from them and can only be rounded correctly with
  // both known.
  int cxDecimals = 0, cyDecimals = 0, startXDecimals = 0, startYDecimals = 0;
  bool cxExact = true, cyExact = true, startXExact = true, startYExact = true;
  auto skipSeparators = [&]() {
    while (IsSvgBlank(*p)) ++p;
  };
  for (;;) {
    skipSeparators();
    if (!*p) break;
    if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
      const char letter = *p++;
      const char upper = char(letter & ~0x20);
      if (upper != 'Z' && ArgumentCount(upper) == 0) return;  // not path data: leave it alone
      command = letter;
      normalised.Letter(letter);
      if (upper == 'Z') {
        absolute.LetterIfNeeded('Z');
        relative.LetterIfNeeded('z');
        // Closing moves the current point back to the start of the subpath, from which a following
        // relative command counts.
        cx = startX, cy = startY, cxDecimals = startXDecimals, cyDecimals = startYDecimals;
        cxExact = startXExact, cyExact = startYExact;
        first = false;
      }
      continue;
    }
    if (!command || (command & ~0x20) == 'Z') return;  // numbers without a command
    const char upper = char(command & ~0x20);
    const bool isRelative = command != upper;
    const int count = ArgumentCount(upper);
    PathNumber numbers[7];
    for (int i = 0; i < count; ++i) {
      while (IsSvgSeparator(*p)) ++p;
      // The two arc flags are single characters that may be glued to what follows: in "a1 1 0
      // 01.5.5" they are 0 and 1, and the end point is .5 .5. A number reader would take "01.5" as
      // one value.
      if (upper == 'A' && (i == 3 || i == 4)) {
        if (*p != '0' && *p != '1') return;
        numbers[i].text = std::string(1, *p);
        numbers[i].value = *p - '0';
        ++p;
      } else if (!ReadPathNumber(p, &numbers[i])) {
        return;
      }
      // One comma right after a number, then blanks.
      while (IsSvgBlank(*p)) ++p;
      if (*p == ',') ++p;
    }
    char absLetter = upper, relLetter = char(upper | 0x20);
    // The path's first move is the same absolute or relative.
    if (first && upper == 'M') relLetter = 'M';
    absolute.LetterIfNeeded(absLetter);
    relative.LetterIfNeeded(relLetter);
    // The end point is gathered apart while cx and cy stay put, since all pairs of one segment
    // count from its start. "M10 10C20 20 30 30 40 40" therefore becomes "c10 10 20 20 30 30" in
    // the relative form.
    double endX = cx, endY = cy;
    int endXDecimals = cxDecimals, endYDecimals = cyDecimals;
    bool endXExact = cxExact, endYExact = cyExact;
    for (int i = 0; i < count; ++i) {
      const PathNumber& n = numbers[i];
      normalised.Number(n.text);
      // Which numbers are coordinates, and of which axis.
      int axis = -1;
      if (upper == 'H') axis = 0;
      if (upper == 'V') axis = 1;
      if (upper == 'A' && i >= 5) axis = i - 5;
      if (upper != 'H' && upper != 'V' && upper != 'A') axis = i % 2;
      // Radii, rotation and flags of an arc are the same in both forms. The first move has no
      // earlier point to count from, so its numbers are copied and become the current point.
      if (axis < 0 || (first && upper == 'M')) {
        absolute.Number(n.text);
        relative.Number(n.text);
        if (axis == 0) endX = n.value, endXDecimals = n.decimals, endXExact = n.exact;
        if (axis == 1) endY = n.value, endYDecimals = n.decimals, endYExact = n.exact;
        continue;
      }
      const double base = axis == 0 ? cx : cy;
      const int baseDecimals = axis == 0 ? cxDecimals : cyDecimals;
      const bool baseExact = axis == 0 ? cxExact : cyExact;
      const int decimals = std::max(n.decimals, baseDecimals);
      const bool exact = n.exact && baseExact;
      double absoluteValue;
      if (isRelative) {
        absoluteValue = base + n.value;
        absolute.Number(FormatComputed(absoluteValue, decimals, exact));
        relative.Number(n.text);
      } else {
        absoluteValue = n.value;
        absolute.Number(n.text);
        relative.Number(FormatComputed(n.value - base, decimals, exact));
      }
      // The end point of the segment: its last pair (or its one coordinate).
      const bool last = (upper == 'H' || upper == 'V') || i >= count - 2;
      if (last) {
        if (axis == 0) endX = absoluteValue, endXDecimals = decimals, endXExact = exact;
        if (axis == 1) endY = absoluteValue, endYDecimals = decimals, endYExact = exact;
      }
    }
    cx = endX, cy = endY, cxDecimals = endXDecimals, cyDecimals = endYDecimals;
    cxExact = endXExact, cyExact = endYExact;
    if (upper == 'M') {
      // The start is kept with its decimals and exactness, as a later Z restores all of them.
      startX = cx, startY = cy, startXDecimals = cxDecimals, startYDecimals = cyDecimals;
      startXExact = cxExact, startYExact = cyExact;
      // Further pairs of this move are lines.
      command = isRelative ? 'l' : 'L';
    }
    first = false;
  }
  const size_t limit = source.size();
  const size_t a = absolute.text.size(), r = relative.text.size(), n = normalised.text.size();
  // On equal lengths the absolute form goes first, then the relative one. When even the shortest
  // is longer than the source, data stays as it was.
  if (a <= limit && a <= r && a <= n) {
    data = absolute.text;
  } else if (r <= limit && r < a && r <= n) {
    data = relative.text;
  } else if (n <= limit) {
    data = normalised.text;
  }
}

// Drops indentation and line ends: characters up to 32 count as blanks, runs inside a line shrink
// to one, and blanks at its ends and empty lines vanish. The three lines '<g', '  id="A">' and
// '<path' become '<g id="A"><path'.
int JoinSVGLines(LProgressHandler* progress, std::string& text) {
  std::string out;
  out.reserve(text.size());
  uint64_t lines = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line;
    bool blank = false;
    for (size_t i = at; i < end; ++i) {
      const char c = static_cast<unsigned char>(text[i]) <= 32 ? ' ' : text[i];
      if (c == ' ') {
        // Only remembers the blank; it is written when another character follows, so none is left
        // at the end of a line, and a blank before the first character is not counted.
        blank = !line.empty();
        continue;
      }
      if (blank) line += ' ';
      blank = false;
      line += c;
    }
    if (!line.empty()) {
      const char c = line[0];
      const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '"' || c == '\'';
      // A line that opens with such a character may continue a word, a number list or a tag, so a
      // blank has to replace the break. One that opens with '<' needs none.
      if (word && !out.empty()) out += ' ';
      out += line;
    }
    // A CR LF or LF CR pair is one break.
    if (end < text.size()) {
      const char c = text[end];
      ++end;
      if (end < text.size() && (text[end] == '\r' || text[end] == '\n') && text[end] != c) ++end;
    }
    at = end;
    if (++lines % kLinesPerCancelCheck == 0 && Cancelled(progress)) return 1;
  }
  text.swap(out);
  return 0;
}

// ---- Serialising and the whole run -----------------------------------------------------------

namespace {

bool IsTextElement(const char* name) {
  return strcmp(name, "text") == 0 || strcmp(name, "tspan") == 0 || strcmp(name, "textPath") == 0 ||
         strcmp(name, "tref") == 0;
}

// Attribute values as XML reads them back: line breaks and tabs are blanks there anyway.
void WriteAttributeValue(std::string& out, const char* value) {
  for (const char* p = value; *p; ++p) {
    if (const char* entity = XmlEntityFor(*p, true)) {
      out += entity;
    } else {
      out += *p == '\n' || *p == '\r' || *p == '\t' ? ' ' : *p;
    }
  }
}

// With keepBlankRuns every blank after the first of a run is a character reference, which the
// joining of lines leaves alone.
void WriteText(std::string& out, const char* text, bool keepBlankRuns = false) {
  for (const char* p = text; *p; ++p) {
    // The first blank of a run stays plain: "a  b" becomes "a &#32;b". JoinSVGLines works on the
    // written text later and would otherwise shrink the run to one blank.
    if (keepBlankRuns && *p == ' ' && p != text && p[-1] == ' ') {
      out += "&#32;";
    } else if (const char* entity = XmlEntityFor(*p, false)) {
      out += entity;
    } else {
      out += *p;
    }
  }
}

// The tree written without a byte of added white space. Text inside text elements keeps what
// decides its rendering: with default spacing line breaks are dropped and blank runs become one
// blank, as a reader does anyway; with xml:space="preserve" line breaks become blanks. White
// space between other elements goes.
void WriteNode(std::string& out, const LXmlNode& node, bool inText, bool preserve, uint32_t depth) {
  if (!node.name) {
    const char* text = node.GetText();
    if (!inText) {
      bool blank = true;
      for (const char* p = text; *p && blank; ++p) blank = static_cast<unsigned char>(*p) <= ' ';
      if (blank) return;
      WriteText(out, text);
      return;
    }
    std::string kept;
    for (const char* p = text; *p; ++p) {
      char c = *p;
      if (c == '\n' || c == '\r') {
        // The '\r' of a CR LF pair adds nothing and the '\n' after it adds the blank, so a pair
        // counts as one break: with preserve "a\r\nb" becomes "a b", without it "ab".
        if (preserve && !(c == '\r' && p[1] == '\n')) kept += ' ';
        continue;
      }
      if (c == '\t') c = ' ';
      if (!preserve && c == ' ' && !kept.empty() && kept.back() == ' ') continue;
      kept += c;
    }
    WriteText(out, kept.c_str(), preserve);
    return;
  }
  out += '<';
  out += node.name;
  // Names that open with '!' are comments, CDATA sections and declarations. Their content goes out
  // without entities, because a reader does not resolve them inside comments and CDATA.
  if (node.name[0] == '!') {
    for (const LXmlNode* child = node.children; child; child = child->next) out += child->GetText();
    if (strcmp(node.name, "!--") == 0) {
      out += "-->";
    } else if (strcmp(node.name, "![CDATA[") == 0) {
      out += "]]>";
    } else {
      out += '>';
    }
    return;
  }
  // In the order written: a reader may stop at an attribute it cannot read, and those that
  // followed it in the source must not move before it.
  for (const LStringMapNode* a = node.attributes.FirstInserted(); a;
       a = LStringMap::NextInserted(a)) {
    out += ' ';
    out += a->key.CStr();
    out += "=\"";
    WriteAttributeValue(out, a->value ? a->value->CStr() : "");
    out += '"';
  }
  if (node.name[0] == '?') {
    out += "?>";
    return;
  }
  if (!node.children) {
    out += "/>";
    return;
  }
  out += '>';
  // Once set, the flag holds for everything below, so an element inside text keeps its blanks too.
  // Style, title, desc and script are included because their content is character data.
  const bool text = inText || IsTextElement(node.name) || strcmp(node.name, "style") == 0 ||
                    strcmp(node.name, "title") == 0 || strcmp(node.name, "desc") == 0 ||
                    strcmp(node.name, "script") == 0;
  const char* space = node.GetAttribute("xml:space", nullptr);
  // The nearest xml:space decides; without the attribute the parent's setting is passed on, and a
  // value other than "preserve" switches it off.
  const bool keep = space ? strcmp(space, "preserve") == 0 : preserve;
  if (depth < kXmlMaxDepth) {
    for (const LXmlNode* child = node.children; child; child = child->next)
      WriteNode(out, *child, text, keep, depth + 1);
  }
  out += "</";
  out += node.name;
  out += '>';
}

}  // namespace

// out is assigned only on success, so the caller's string is unchanged after a cancelled or failed
// run.
int ReduceSvgText(LProgressHandler* progress, const std::string& source, std::string* out) {
  std::string text = source;
  if (IsGzipData(text)) {
    std::string unpacked;
    if (!GunzipSvgText(text, &unpacked)) return 2;
    text.swap(unpacked);
  }
  NormalizeSvgEncoding(&text);
  // Taken after unpacking and the encoding step, so the comparison of sizes at the end is made
  // between two plain texts, even for a gzip source.
  const std::string original = text;
  // Comments go before the entities are expanded, so nothing inside them is expanded or counts
  // against the budget.
  if (RemoveSVGComments(progress, text) != 0) return 1;
  if (!ExpandSvgMarkupEntities(text, kSvgEntityBudget)) return 2;
  LXmlNode document;
  const int parsed =
      ParseXmlTextWithEntities(document, text.c_str(), progress, nullptr, kSvgEntityBudget, true);
  if (parsed != 0) return parsed;
  bool declaration = false;
  int result = RemoveSVGMetadata(progress, &document);
  // Needs the metadata gone, so that references found only there keep no id alive, and comes
  // before the renaming, so that the shortest names go to the ids that remain.
  if (result == 0) result = RemoveUnusedSVGIds(progress, &document);
  if (result == 0) result = ShortenSVGIds(progress, &document);
  if (result == 0) result = ShortenSVGClassNames(progress, &document);
  if (result == 0) result = MinifySVGPaths(progress, &document);
  if (result == 0) result = RemoveXmlDeclarationNode(progress, &document, &declaration);
  if (result != 0) return result;
  std::string reduced;
  reduced.reserve(text.size());
  // A declaration is written only when the source had one. It is a fixed line, so the version and
  // encoding the source gave are not carried over.
  if (declaration) reduced = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
  for (const LXmlNode* node = document.children; node; node = node->next)
    WriteNode(reduced, *node, false, false, 0);
  if (reduced.empty()) return 2;
  if (Cancelled(progress)) return 1;
  if (JoinSVGLines(progress, reduced) != 0) return 1;
  // Reduction never makes a file larger: the text as read stands when it is not smaller.
  *out = reduced.size() < original.size() ? reduced : original;
  return 0;
}

// The source is read completely before anything is written, so both paths may name the same file.
int ReduceSvgFile(LProgressHandler* progress, const char* sourcePath, const char* outputPath) {
  if (!sourcePath || !outputPath || !FileExists(sourcePath)) return 2;
  LStringLongTemplate<char> bytes;
  if (!ReadFileToString(sourcePath, bytes)) return 2;
  // An empty source counts as done, and no output file is written for it.
  if (bytes.Length() == 0) return 0;
  std::string reduced;
  // The length is passed along because gzip data can contain zero bytes, at which a plain C string
  // would end.
  const int result = ReduceSvgText(progress, std::string(bytes.CStr(), bytes.Length()), &reduced);
  if (result != 0) return result;
  const size_t n = strlen(outputPath);
  // The output name alone, in upper or lower case, decides on packing; whether the source was
  // packed plays no part. The length test keeps the pointer from starting before the name.
  if (n >= 5 && strcasecmp(outputPath + n - 5, ".svgz") == 0) {
    std::string packed;
    if (!GzipText(reduced.data(), reduced.size(), &packed)) return 2;
    reduced.swap(packed);
  }
  return WriteTextFileLocked(outputPath, reduced.data(), reduced.size()) ? 0 : 2;
}
