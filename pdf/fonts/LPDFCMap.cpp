/*
 * Turns the text of a CMap program into tables, then answers a character code's text, CID and byte
 * length from them. Parse pulls tokens from a Scanner, fills the tables section by section and
 * ends with Finish, whose sort the binary searches in Lookup and Contains rely on. Destination
 * text sits in one shared pool of UTF-16 units, which the table entries address by index and
 * count. A base CMap is merged after parsing by Inherit or InheritIdentity, which put its CID
 * ranges ahead of the map's own because LookupCID searches from the back.
 */
#include "pdf/fonts/LPDFCMap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "pdf/core/LPDFObject.h"

namespace {

enum class TokenKind { kEnd, kHex, kNumber, kWord, kArrayOpen, kArrayClose };

// One token, reused from call to call. Next sets the fields that belong to the new kind and leaves
// the others with old values, so check kind before reading a field.
struct Token {
  TokenKind kind = TokenKind::kEnd;
  // kHex: the bytes (at most kMaxHexBytes kept) and the digits written.
  static constexpr int kMaxHexBytes = 128;
  uint8_t bytes[kMaxHexBytes];
  int byteCount = 0;
  // Goes on counting after bytes is full, and tells <41> from <0041>: the code length comes from
  // the digits written, not from the value.
  int digits = 0;
  int64_t number = 0;
  // kWord: keywords and names (without the slash), at most 63 characters kept.
  char word[64] = {0};
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == 0;
}
bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Scanner {
 public:
  // Keeps pointers into the text without copying it, so the text must outlive the scanner.
  Scanner(const char* text, uint64_t length) : p(text), end(text + length) {}

  // False means the text is used up. A successful call consumes at least one character, which is
  // what lets the parser's loops end on malformed input.
  bool Next(Token& t) {
    t.kind = TokenKind::kEnd;
    for (;;) {
      while (p < end && IsBlank(*p)) ++p;
      if (p < end && *p == '%') {
        while (p < end && *p != '\r' && *p != '\n') ++p;
        continue;
      }
      break;
    }
    if (p >= end) return false;
    const char c = *p;
    if (c == '<') {
      // Tested before the hex string, since both start with '<'; otherwise a dictionary's opening
      // would swallow text up to the next '>' as digits.
      if (p + 1 < end && p[1] == '<') {
        p += 2;
        return Word(t, "<<");
      }
      ++p;
      t.kind = TokenKind::kHex;
      t.byteCount = 0;
      t.digits = 0;
      int high = -1;
      while (p < end && *p != '>') {
        const int v = HexValue(*p++);
        // Blanks and stray characters inside the brackets are passed over, so <00 41> reads as the
        // bytes 00 41.
        if (v < 0) continue;
        ++t.digits;
        if (high < 0) {
          high = v;
        } else {
          // Bytes past the limit are dropped, but the loop still runs to the closing '>' so that
          // the next token starts in the right place.
          if (t.byteCount < Token::kMaxHexBytes)
            t.bytes[t.byteCount++] = static_cast<uint8_t>(high << 4 | v);
          high = -1;
        }
      }
      // An odd last digit is followed by an implied 0.
      if (high >= 0 && t.byteCount < Token::kMaxHexBytes)
        t.bytes[t.byteCount++] = static_cast<uint8_t>(high << 4);
      if (p < end) ++p;
      return true;
    }
    if (c == '>') {
      p += (p + 1 < end && p[1] == '>') ? 2 : 1;
      return Word(t, ">>");
    }
    if (c == '[' || c == ']') {
      ++p;
      t.kind = c == '[' ? TokenKind::kArrayOpen : TokenKind::kArrayClose;
      return true;
    }
    if (c == '(') {
      // Strings are skipped (with their nesting and escapes); they map nothing here.
      int depth = 0;
      // The first character read here is the opening parenthesis itself, which brings depth to 1.
      // A backslash takes the next character with it, so an escaped parenthesis does not change
      // the depth.
      while (p < end) {
        const char s = *p++;
        if (s == '\\' && p < end) {
          ++p;
        } else if (s == '(') {
          ++depth;
        } else if (s == ')' && --depth == 0) {
          break;
        }
      }
      return Word(t, "()");
    }
    if (c == '/') ++p;
    const char* start = p;
    while (p < end && !IsBlank(*p) && !IsDelimiter(*p)) ++p;
    // Without this step such a character would be neither part of a word nor consumed, and Next
    // would return an empty word at the same spot forever.
    if (p == start && c != '/') ++p;  // a lone delimiter such as ')' or '{'
    const uint64_t n = static_cast<uint64_t>(p - start);
    bool numeric = n > 0 && c != '/';
    uint64_t i = 0;
    bool negative = false;
    if (numeric && n > 1 && (start[0] == '-' || start[0] == '+')) {
      negative = start[0] == '-';
      i = 1;
    }
    int64_t value = 0;
    // Any character that is not a digit turns the token into a word, 1.5 included. Digits stop
    // being added once the value reaches 2^40, which keeps it from overflowing while leaving it
    // far above 0xFFFFFFFF, so the range checks on CIDs still reject it.
    for (; i < n && numeric; ++i) {
      if (start[i] < '0' || start[i] > '9')
        numeric = false;
      else if (value < (int64_t{1} << 40))
        value = value * 10 + (start[i] - '0');
    }
    if (negative) value = -value;
    if (numeric) {
      t.kind = TokenKind::kNumber;
      t.number = value;
      return true;
    }
    t.kind = TokenKind::kWord;
    const uint64_t kept = n < sizeof t.word - 1 ? n : sizeof t.word - 1;
    memcpy(t.word, start, kept);
    t.word[kept] = 0;
    return true;
  }

 private:
  bool Word(Token& t, const char* text) {
    t.kind = TokenKind::kWord;
    snprintf(t.word, sizeof t.word, "%s", text);
    return true;
  }
  const char* p;
  const char* end;
};

// Names have lost their slash by now, so /WMode and WMode compare alike.
bool IsWord(const Token& t, const char* word) {
  return t.kind == TokenKind::kWord && strcmp(t.word, word) == 0;
}

// A source code: its value (at most four bytes) and its written digits rounded up to even.
bool CodeOf(const Token& t, uint32_t* code, int* digits) {
  if (t.kind != TokenKind::kHex || t.byteCount < 1 || t.byteCount > 4) return false;
  uint32_t v = 0;
  // The first byte is the highest: <0041> gives the value 0x41 with 4 digits, and <41> the same
  // value with 2.
  for (int i = 0; i < t.byteCount; ++i) v = v << 8 | t.bytes[i];
  *code = v;
  *digits = (t.digits + 1) & ~1;
  return true;
}

// A destination as UTF-16 code units (an odd byte count takes its last byte as one unit).
int UnitsOf(const Token& t, uint16_t* units) {
  int n = 0;
  for (int i = 0; i + 1 < t.byteCount; i += 2)
    units[n++] = static_cast<uint16_t>(t.bytes[i] << 8 | t.bytes[i + 1]);
  if (t.byteCount & 1) units[n++] = t.bytes[t.byteCount - 1];
  return n;
}

// Writes c at position at and returns the position after it; the caller adds the terminator.
int AppendUtf8(char* out, int at, uint32_t c) {
  char buffer[4];
  int n;
  if (c < 0x80) {
    buffer[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    buffer[0] = static_cast<char>(0xC0 | c >> 6);
    buffer[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    // For example 0x20AC becomes E2 82 AC: the top 4 bits, then 6 and 6.
    buffer[0] = static_cast<char>(0xE0 | c >> 12);
    buffer[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    buffer[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    buffer[0] = static_cast<char>(0xF0 | c >> 18);
    buffer[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    buffer[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    buffer[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  // Position 259 is kept for the terminating zero of a 260-byte buffer. A character that does not
  // fit whole is left out rather than cut in the middle.
  if (at + n > 259) return at;
  memcpy(out + at, buffer, static_cast<size_t>(n));
  return at + n;
}

}  // namespace

LPDFCMap* LPDFCMap::CreateFromStream(LPDFStream* stream) {
  if (!stream) return nullptr;
  if (!stream->decodedFlag && !stream->DecodeFilters()) return nullptr;
  auto* map = new (std::nothrow) LPDFCMap;
  // A stream that decodes to nothing still gives a map, with empty tables; null is kept for a
  // failed decode or allocation.
  if (map) map->Parse(reinterpret_cast<const char*>(stream->GetDecodedData()),
                      stream->GetDecodedLength());
  return map;
}

// Appends the units to the pool and reports where they start. Entries hold that index instead of a
// pointer, so they stay valid if the pool's storage moves as it grows.
bool LPDFCMap::AddUnits(const uint16_t* units, uint32_t count, uint32_t* first) {
  if (pool.size > 0xFFFFFFF0u) return false;
  *first = static_cast<uint32_t>(pool.size);
  for (uint32_t i = 0; i < count; ++i) {
    if (!pool.Add(units[i])) return false;
  }
  return true;
}

// Lets a mapping widen the code length but not shrink it: after a code space of <00> <FF> sets 2
// digits, a bfchar for <0041> raises it to 4.
void LPDFCMap::RaiseCodeLength(int hexDigits) {
  if (static_cast<uint64_t>(hexDigits) > codeLength) codeLength = static_cast<uint64_t>(hexDigits);
}

void LPDFCMap::Parse(const char* text, uint64_t length) {
  if (!text || length == 0) return;
  Scanner scanner(text, length);
  Token t, a, b;
  uint16_t units[Token::kMaxHexBytes];
  uint32_t highestCodeSpace = 0;
  bool haveCodeSpace = false;
  char previousWord[sizeof t.word] = {0};
  while (scanner.Next(t)) {
    if (t.kind != TokenKind::kWord) {
      if (t.kind == TokenKind::kNumber && strcmp(previousWord, "WMode") == 0)
        writingMode = t.number == 1 ? 1 : 0;
      // Forgetting the word here ties WMode to the number directly after it; a later number is not
      // taken for the writing mode.
      previousWord[0] = 0;
      continue;
    }
    if (strcmp(t.word, "usecmap") == 0) {
      // The operand comes before its operator, so the base's name is the word read just before.
      // Both buffers must keep the same size for this copy.
      memcpy(usedName, previousWord, sizeof usedName);
    }
    // Must follow the usecmap test, which needs the word before this one.
    memcpy(previousWord, t.word, sizeof previousWord);
    if (strcmp(t.word, "begincodespacerange") == 0) {
      // The end keyword is looked for in the second position too, so an entry cut short ends the
      // section instead of taking the keyword as data. The other sections do the same.
      while (scanner.Next(a) && !IsWord(a, "endcodespacerange")) {
        if (!scanner.Next(b) || IsWord(b, "endcodespacerange")) break;
        uint32_t low, high;
        int lowDigits, highDigits;
        if (!CodeOf(a, &low, &lowDigits) || !CodeOf(b, &high, &highDigits)) continue;
        // The byte count comes from the digits of the upper bound: <FFFF> has 4 digits, hence 2
        // bytes.
        codeSpaces.Add(CodeSpace{low, high, (highDigits + 1) / 2});
        // The range with the highest code decides the code length.
        if (!haveCodeSpace || high >= highestCodeSpace) {
          haveCodeSpace = true;
          highestCodeSpace = high;
          codeLength = static_cast<uint64_t>(highDigits);
        }
      }
    } else if (strcmp(t.word, "beginbfchar") == 0) {
      while (scanner.Next(a) && !IsWord(a, "endbfchar")) {
        if (!scanner.Next(b) || IsWord(b, "endbfchar")) break;
        uint32_t code;
        int digits;
        if (!CodeOf(a, &code, &digits) || b.kind != TokenKind::kHex) continue;
        const int n = UnitsOf(b, units);
        // The test for n comes first because units may still hold an earlier entry's values. A
        // destination starting with a zero unit is not stored, so such a code counts as unmapped
        // unless a range or list covers it.
        if (n == 0 || units[0] == 0) continue;
        uint32_t first;
        if (!AddUnits(units, static_cast<uint32_t>(n), &first)) return;
        if (!singles.Add(Single{code, first, static_cast<uint32_t>(n)})) return;
        RaiseCodeLength(digits);
      }
    } else if (strcmp(t.word, "beginbfrange") == 0) {
      while (scanner.Next(a) && !IsWord(a, "endbfrange")) {
        if (!scanner.Next(b) || IsWord(b, "endbfrange")) break;
        Token d;
        if (!scanner.Next(d) || IsWord(d, "endbfrange")) break;
        uint32_t low, high;
        int lowDigits, highDigits;
        // Bad codes do not end the entry here: a destination array must still be read through to
        // its bracket, or its items would be taken for the next entries.
        const bool codes = CodeOf(a, &low, &lowDigits) && CodeOf(b, &high, &highDigits) &&
                           low <= high;
        if (d.kind == TokenKind::kArrayOpen) {
          const uint32_t firstItem = static_cast<uint32_t>(listItems.size);
          Token item;
          while (scanner.Next(item) && item.kind != TokenKind::kArrayClose &&
                 !IsWord(item, "endbfrange")) {
            if (!codes || item.kind != TokenKind::kHex) continue;
            const int n = UnitsOf(item, units);
            // An empty item <> is stored with a count of 0, since the position in the list decides
            // which code an item belongs to.
            uint32_t first;
            if (!AddUnits(units, static_cast<uint32_t>(n), &first)) return;
            if (!listItems.Add(Single{0, first, static_cast<uint32_t>(n)})) return;
          }
          if (codes) {
            if (!lists.Add(ListRange{low, high, firstItem,
                                     static_cast<uint32_t>(listItems.size) - firstItem}))
              return;
            RaiseCodeLength(lowDigits);
            RaiseCodeLength(highDigits);
          }
        } else if (codes && d.kind == TokenKind::kHex) {
          const int n = UnitsOf(d, units);
          // Lookup reads the last unit of a range's destination, so a stored range must have at
          // least one.
          if (n == 0) continue;
          uint32_t first;
          if (!AddUnits(units, static_cast<uint32_t>(n), &first)) return;
          if (!ranges.Add(Range{low, high, first, static_cast<uint32_t>(n)})) return;
          RaiseCodeLength(lowDigits);
          RaiseCodeLength(highDigits);
        }
      }
    } else if (strcmp(t.word, "begincidrange") == 0) {
      while (scanner.Next(a) && !IsWord(a, "endcidrange")) {
        if (!scanner.Next(b) || IsWord(b, "endcidrange")) break;
        Token d;
        if (!scanner.Next(d) || IsWord(d, "endcidrange")) break;
        uint32_t low, high;
        int digits;
        // The bounds on the number make the cast to 32 bits exact. The digits are not used: CID
        // sections leave the code length to the code space.
        if (CodeOf(a, &low, &digits) && CodeOf(b, &high, &digits) && low <= high &&
            d.kind == TokenKind::kNumber && d.number >= 0 && d.number <= 0xFFFFFFFF)
          cidRanges.Add(CIDRange{low, high, static_cast<uint32_t>(d.number)});
      }
    } else if (strcmp(t.word, "begincidchar") == 0) {
      while (scanner.Next(a) && !IsWord(a, "endcidchar")) {
        if (!scanner.Next(b) || IsWord(b, "endcidchar")) break;
        uint32_t code;
        int digits;
        // A single code is stored as a range of one, so that ranges and single codes share one
        // table in the order written, which LookupCID depends on.
        if (CodeOf(a, &code, &digits) && b.kind == TokenKind::kNumber && b.number >= 0 && b.number <= 0xFFFFFFFF)
          cidRanges.Add(CIDRange{code, code, static_cast<uint32_t>(b.number)});
      }
    }
  }
  Finish();
}

// Sorts the single mappings alone. Ranges, lists and CID ranges stay in the order written, because
// the look-ups scan them in sequence.
void LPDFCMap::Finish() {
  // Look-ups search by code; the first mapping written for a code keeps answering.
  std::stable_sort(singles.data, singles.data + singles.size,
                   [](const Single& x, const Single& y) { return x.code < y.code; });
}

void LPDFCMap::UnitsToUtf8(const uint16_t* units, uint32_t count, char out[260]) {
  int at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no character of its own and becomes the replacement
      // character.
      c = 0xFFFD;
    }
    at = AppendUtf8(out, at, c);
  }
  out[at] = 0;
}

// Asks ranges first, then lists, then single mappings, and the first that covers the code answers;
// a single mapping for a code inside a range is not reached.
bool LPDFCMap::Lookup(uint32_t code, char out[260]) const {
  out[0] = 0;
  for (const Range& r : ranges) {
    if (code < r.low || code > r.high) continue;
    uint16_t units[Token::kMaxHexBytes];
    // Works on a copy, since the last unit is about to change and the pool must keep the
    // destination of the range's low code.
    memcpy(units, pool.data + r.first, sizeof(uint16_t) * r.count);
    // The destination counts up in its last unit, carrying into a surrogate pair's lead.
    const uint32_t step = code - r.low;
    if (r.count >= 2 && units[r.count - 2] >= 0xD800 && units[r.count - 2] <= 0xDBFF &&
        units[r.count - 1] >= 0xDC00 && units[r.count - 1] <= 0xDFFF) {
      uint32_t c = 0x10000 + ((units[r.count - 2] - 0xD800u) << 10) + (units[r.count - 1] - 0xDC00u);
      // Counting on the whole character handles the carry: D83D DFFF is 0x1F7FF, one step further
      // is 0x1F800, written back as D83E DC00. Past 0x10FFFF the replacement character takes the
      // first slot of the pair and the count drops by one.
      c += step;
      if (c > 0x10FFFF) c = 0xFFFD;
      units[r.count - 2] = static_cast<uint16_t>(c >= 0x10000 ? 0xD800 + ((c - 0x10000) >> 10) : c);
      units[r.count - 1] = static_cast<uint16_t>(c >= 0x10000 ? 0xDC00 + ((c - 0x10000) & 0x3FF) : 0);
      UnitsToUtf8(units, c >= 0x10000 ? r.count : r.count - 1, out);
      return true;
    }
    // With a range starting at 0x20 whose destination is 0041, code 0x23 is 3 steps in and gives
    // 0044.
    const uint32_t last = units[r.count - 1] + step;
    if (r.count == 1 && last > 0xFFFF) {
      // A single value counting past the basic plane names the character itself.
      int at = AppendUtf8(out, 0, last > 0x10FFFF ? 0xFFFD : last);
      out[at] = 0;
      return true;
    }
    units[r.count - 1] = static_cast<uint16_t>(last);
    UnitsToUtf8(units, r.count, out);
    return true;
  }
  for (const ListRange& l : lists) {
    if (code < l.low || code > l.high) continue;
    const uint32_t index = code - l.low;
    // A list may hold fewer items than its range has codes. A code past the last item counts as
    // mapped but leaves out empty, so callers that need text must test out[0] as well as the
    // result.
    if (index < l.itemCount) {
      const Single& item = listItems.data[l.firstItem + index];
      UnitsToUtf8(pool.data + item.first, item.count, out);
    }
    return true;
  }
  const Single* begin = singles.data;
  const Single* end = singles.data + singles.size;
  // Finds the first entry that is not below the code; among duplicates that is the one written
  // first, thanks to the stable sort.
  const Single* found = std::lower_bound(
      begin, end, code, [](const Single& s, uint32_t c) { return s.code < c; });
  if (found != end && found->code == code) {
    UnitsToUtf8(pool.data + found->first, found->count, out);
    return true;
  }
  return false;
}

// Applies the same cover tests as Lookup without building text, so it is also true for a code
// whose text is empty.
bool LPDFCMap::Contains(uint32_t code) const {
  for (const Range& r : ranges) {
    if (code >= r.low && code <= r.high) return true;
  }
  for (const ListRange& l : lists) {
    if (code >= l.low && code <= l.high) return true;
  }
  const Single* found = std::lower_bound(
      singles.data, singles.data + singles.size, code,
      [](const Single& s, uint32_t c) { return s.code < c; });
  return found != singles.data + singles.size && found->code == code;
}

bool LPDFCMap::PrependCIDRanges(const CIDRange* base, uint64_t count) {
  const uint64_t own = cidRanges.size;
  if (count == 0) return true;
  if (own > UINT64_MAX - count || !cidRanges.SetSize(own + count)) return false;
  // Moves from the last entry down, since old and new places overlap: going up with a count of 1,
  // entry 0 would overwrite entry 1 before it was moved.
  for (uint64_t i = own; i-- > 0;) cidRanges.data[i + count] = cidRanges.data[i];
  for (uint64_t i = 0; i < count; ++i) cidRanges.data[i] = base[i];
  return true;
}

// Text mappings, the writing mode and the used name are not taken over. When called for a chain of
// bases, nearest first, each further base goes in front of the last and so yields to it.
void LPDFCMap::Inherit(const LPDFCMap& base) {
  for (const CodeSpace& s : base.codeSpaces) {
    if (!codeSpaces.Add(s)) return;
  }
  // The base's mappings come first: the map's own, read after them, override them.
  if (!PrependCIDRanges(base.cidRanges.data, base.cidRanges.size)) return;
  if (codeLength == 0) codeLength = base.codeLength;
}

void LPDFCMap::InheritIdentity() {
  // A map that states its own code space, or has mappings with codes longer than two bytes, keeps
  // its code length; the identity CIDs below are added either way.
  if (codeSpaces.size == 0 && codeLength <= 4) {
    codeSpaces.Add(CodeSpace{0, 0xFFFF, 2});
    codeLength = 4;
  }
  const CIDRange identity{0, 0xFFFF, 0};
  PrependCIDRanges(&identity, 1);
}

int LPDFCMap::GetCodeBytes(const uint8_t* text, uint64_t length) const {
  // Several code-space ranges of different lengths: the shortest code that falls in a range,
  // each byte between the bytes of its bounds.
  if (codeSpaces.size > 1 && text && length > 0) {
    for (int bytes = 1; bytes <= 4 && static_cast<uint64_t>(bytes) <= length; ++bytes) {
      for (const CodeSpace& s : codeSpaces) {
        // Ranges are tried by length, not in the order written, so a one-byte match wins over a
        // two-byte one.
        if (s.bytes != bytes) continue;
        bool inside = true;
        for (int i = 0; i < bytes && inside; ++i) {
          const int shift = 8 * (bytes - 1 - i);
          // Bytes are compared one by one, not as a whole number: in <8140> <9FFC> the code 8220
          // lies between the bounds as a number, but its second byte 20 is below 40, so it is
          // outside.
          const uint32_t low = s.low >> shift & 0xFF, high = s.high >> shift & 0xFF;
          inside = text[i] >= low && text[i] <= high;
        }
        if (inside) return bytes;
      }
    }
  }
  // Also the answer when no range matches. An unset code length gives 1, and the result stays
  // within the 4 bytes a code can hold. It may exceed the bytes left in the text;
  // LPDFFont::NextCode cuts it to them.
  const int bytes = static_cast<int>(codeLength / 2);
  return bytes < 1 ? 1 : bytes > 4 ? 4 : bytes;
}

bool LPDFCMap::LookupCID(uint32_t code, uint32_t* cid) const {
  // A mapping overrides every earlier one of its codes, as a CMap program that defines a code
  // again means: a wide range first, then the codes that differ from it.
  for (uint64_t i = cidRanges.size; i-- > 0;) {
    const CIDRange& r = cidRanges.data[i];
    // A range of 0x00 to 0xFF starting at CID 100 gives code 0x41 the CID 100 + 65 = 165. When
    // nothing covers the code, cid is left as the caller set it.
    if (code >= r.low && code <= r.high) {
      *cid = r.cid + (code - r.low);
      return true;
    }
  }
  return false;
}
