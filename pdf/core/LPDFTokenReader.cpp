/*
 * Turns PDF text into tokens and tokens into PDF objects. LexToken reads one token at the current
 * byte position, NextToken hands it out in a single reused slot, and PeekToken keeps tokens read
 * ahead in a ring queue that NextToken drains first. ParseArray and ParseDictionaryBody call each
 * other for nested containers on one shared reader, whose depth field bounds the recursion.
 * ParsePDFObject chooses a parser from the first token, while ReadInlineImageData leaves the
 * tokens and takes raw bytes from the same position. The parsers return objects with count 0, so
 * the receiver takes the first reference.
 */
#include "pdf/core/LPDFTokenReader.h"

#include <cstdlib>
#include <cstring>

#include "base/strings/LClassicLocale.h"
#include "pdf/core/LPDFFile.h"

namespace {

// Short names that keep the table below readable. Class 0 means a regular character, and the word
// loop in LexToken runs for as long as it sees 0. The table spells out its first 128 entries; the
// rest are zero by initialisation, so bytes from 0x80 up are regular too.
constexpr uint8_t W = kPDFClassWhite;
constexpr uint8_t D = kPDFClassDelimiter;

// Longest kept text without its NUL. The word buffers here have 260 bytes and PendingKey has 520,
// so raising either limit means enlarging the buffers with it.
constexpr int kMaxWord = 259;
constexpr int kMaxName = 519;

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// A real of the content streams: an optional "-", digits and one point. Up to 15 significant
// digits and 22 after the point, the digits as a whole number and the power of ten are both
// exact doubles, so their one quotient is the correctly rounded value strtod gives, to the bit;
// anything longer, a second point or no digit goes to strtod.
double ParseReal(const char* text) {
  // Expects what LexToken collects: an optional leading "-", then digits and points with nothing
  // else, since each other character is taken as a digit. For "-12.50" the loop ends with digits
  // 1250, count 4 and decimals 2, and 1250 / 100 gives 12.5 before the sign is put back.
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  static constexpr double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  uint64_t digits = 0;
  int count = 0, significant = 0, decimals = -1;
  for (; *p; ++p) {
    if (*p == '.') {
      if (decimals >= 0) return ParseClassicDouble(text);
      decimals = 0;
      continue;
    }
    if (decimals >= 0) ++decimals;
    ++count;
    // Leading zeros do not count: "0.00125" has 3 significant digits and 5 decimals, so it stays
    // on the fast path as 125 / 100000. A long number may wrap digits around, but it then has more
    // than 15 significant digits and that value is dropped.
    if (significant > 0 || *p != '0') ++significant;
    digits = digits * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (count == 0 || significant > 15 || decimals > 22) return ParseClassicDouble(text);
  const double value = static_cast<double>(digits) / kPowers[decimals > 0 ? decimals : 0];
  return negative ? -value : value;
}

}  // namespace

// clang-format off
const uint8_t kPDFCharClass[256] = {
  W, 0, 0, 0, 0, 0, 0, 0, 0, W, W, 0, W, W, 0, 0,   // 0x00
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 0x10
  W, 0, 0, 0, 0, D, 0, 0, D, D, 0, 0, 0, 0, 0, D,   // 0x20  % ( ) /
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, D, 0, D, 0,   // 0x30  < >
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 0x40
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, D, 0, D, 0, 0,   // 0x50  [ ]
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 0x60
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, D, 0, D, 0, 0,   // 0x70  { }
};
// clang-format on

// ---------------------------------------------------------------------------------------------
// Tokens

void LPDFToken::Reset() {
  if (object) {
    // The slot is cleared before the release, so the token never points at an object that has been
    // given up. The start offset and the numeric fields keep their old values; type 0 is what
    // marks the token as empty.
    LPDFObject* o = object;
    object = nullptr;
    ReleaseRef(&o);
  }
  type = 0;
  textLength = 0;
  text[0] = 0;
}

// Moves the object pointer without touching its count. The source must give up both pointer and
// type, or the queue slot would release the same object again at its next Reset. Copying
// textLength + 1 bytes brings the NUL along.
void LPDFToken::MoveFrom(LPDFToken& other) {
  Reset();
  type = other.type;
  start = other.start;
  intValue = other.intValue;
  wideValue = other.wideValue;
  realValue = other.realValue;
  textLength = other.textLength;
  memcpy(text, other.text, textLength + 1);
  object = other.object;
  other.object = nullptr;
  other.type = 0;
}

// Builds the object on first request and keeps it in the token, so numbers, names and keywords
// cost no allocation while they are merely compared or skipped. Strings and procedures already
// carry the object made while lexing. Null comes back when memory runs out or the token is empty.
LPDFObject* LPDFToken::GetObject() {
  if (object) return object;
  switch (type) {
    case kPDFKindInteger:
      object = LPDFInteger::MakeWide(wideValue);
      break;
    case kPDFKindReal:
      object = new (std::nothrow) LPDFReal(realValue);
      break;
    case kPDFKindBoolean:
      object = new (std::nothrow) LPDFBoolean(intValue != 0);
      break;
    case kPDFKindNull:
      object = new (std::nothrow) LPDFNull;
      break;
    case kPDFKindName:
    case kPDFKindKeyword: {
      LPDFString* s = type == kPDFKindName ? new (std::nothrow) LPDFName
                                           : new (std::nothrow) LPDFString(nullptr);
      if (s && !s->SetBytes(text, textLength, false)) {
        delete s;
        s = nullptr;
      }
      if (s) s->valid = 1;
      object = s;
      break;
    }
    default:
      break;
  }
  return object;
}

// After this the token no longer releases the object; a fresh one still has count 0 and the caller
// must take the first reference. Take it once per token: a second call on a string token gives
// null, because its text lived in the object alone.
LPDFObject* LPDFToken::TakeObject() {
  LPDFObject* o = GetObject();
  object = nullptr;
  return o;
}

// The type test matters because names are stored without their slash: "/stream" and "stream" leave
// the same text in the token, and the first must not match.
bool LPDFToken::IsKeyword(const char* keyword) const {
  return type == kPDFKindKeyword && keyword && strcmp(text, keyword) == 0 &&
         strlen(keyword) == textLength;
}

bool LPDFToken::IsKeywordPrefix(const char* prefix) const {
  return type == kPDFKindKeyword && prefix && strncmp(text, prefix, strlen(prefix)) == 0;
}

// ---------------------------------------------------------------------------------------------
// Reader

void LPDFTokenReader::InitReader(const uint8_t* bytes, uint64_t count) {
  // The bytes are borrowed, so they must outlive the reader's use of them. A null pointer becomes
  // length 0, which makes the first read report the end.
  base = bytes;
  length = bytes ? count : 0;
  position = 0;
  lastStart = 0;
  depth = 0;
  for (LPDFToken& t : queue) t.Reset();
  queueHead = queueCount = peekIndex = 0;
  current.Reset();
}

// Tokens read ahead belong to the old position and must go, or NextToken would still return them.
// Offsets past the end are pulled back to length. While tokens are queued, position already lies
// behind the last one peeked, not behind the last one handed out.
void LPDFTokenReader::SetPosition(uint64_t offset) {
  for (LPDFToken& t : queue) t.Reset();
  queueHead = queueCount = peekIndex = 0;
  position = offset > length ? length : offset;
}

// The returned pointer is to the one current slot, which the next call overwrites; callers copy
// numbers and text out before reading on. Each call also restarts peeking at the token after the
// one returned. Null means the end of input or bytes that form no token.
LPDFToken* LPDFTokenReader::NextToken() {
  peekIndex = 0;
  if (queueCount > 0) {
    current.MoveFrom(queue[queueHead]);
    queueHead = (queueHead + 1) % kQueueSize;
    --queueCount;
    return current.type ? &current : nullptr;
  }
  current.Reset();
  if (!LexToken(current)) return nullptr;
  return &current;
}

LPDFToken* LPDFTokenReader::NextTokenWithOffset(int64_t* offset) {
  LPDFToken* t = NextToken();
  if (t && offset) *offset = t->start;
  return t;
}

// Successive calls look one token further each time until NextToken resets the index. After the 12
// of "12 0 R", the first peek lexes 0 into the queue and the second lexes R; the pointers stay
// good until NextToken moves those tokens out or the queue is reset.
LPDFToken* LPDFTokenReader::PeekToken() {
  const int index = peekIndex++;
  if (index < queueCount) {
    LPDFToken& t = queue[(queueHead + index) % kQueueSize];
    return t.type ? &t : nullptr;
  }
  // An earlier peek already met the end of input, or the queue is full.
  if (index > queueCount || queueCount >= kQueueSize) return nullptr;
  LPDFToken& slot = queue[(queueHead + queueCount) % kQueueSize];
  if (!LexToken(slot)) return nullptr;
  ++queueCount;
  return &slot;
}

// Reads one token from position. Any byte below 0x21 is skipped before a token, which is wider
// than the table's white space: a 0x01 is passed over here but stays part of a word once one has
// begun. False is returned at the end of input, for a closing ")", "}" or single ">" without its
// opener, and for a string that cannot be read.
bool LPDFTokenReader::LexToken(LPDFToken& out) {
  out.Reset();
  const uint8_t* b = base;
  for (;;) {
    while (position < length && b[position] < 0x21) ++position;
    if (position >= length) return false;
    lastStart = static_cast<int64_t>(position);
    out.start = lastStart;
    const uint8_t c = b[position++];
    switch (c) {
      case '%':
        while (position < length && b[position] != '\n' && b[position] != '\r') ++position;
        if (position < length) {
          const uint8_t e = b[position++];
          if (position < length &&
              ((e == '\n' && b[position] == '\r') || (e == '\r' && b[position] == '\n')))
            ++position;
        }
        continue;
      case '(':
        return LexLiteralString(out);
      case ')':
      case '}':
        return false;
      case '/':
        LexName(out);
        return true;
      case '<':
        if (position < length && b[position] == '<') {
          ++position;
          out.type = kPDFKindKeyword;
          memcpy(out.text, "<<", 3);
          out.textLength = 2;
          return true;
        }
        if (position >= length) return false;
        return LexHexString(out);
      case '>':
        if (position < length && b[position] == '>') {
          ++position;
          out.type = kPDFKindKeyword;
          memcpy(out.text, ">>", 3);
          out.textLength = 2;
          return true;
        }
        return false;
      case '[':
      case ']':
        out.type = kPDFKindKeyword;
        out.text[0] = static_cast<char>(c);
        out.text[1] = 0;
        out.textLength = 1;
        return true;
      case '{':
        return LexProcedure(out);
      default:
        break;
    }
    if (c == '-' || c == '+' || c == '.' || IsDigit(c)) {
      // A sign counts only in front of a digit or a point; "+" alone stays a word.
      const bool signOnly =
          (c == '+') && !(position < length && (IsDigit(b[position]) || b[position] == '.'));
      if (!signOnly) {
        char number[260];
        int n = 0;
        if (c != '+') number[n++] = static_cast<char>(c);
        bool point = c == '.';
        // The number ends at the first byte that is neither digit nor point, with no delimiter
        // needed: "12abc" gives the integer 12 and then the word abc. Characters past the 259th
        // are still consumed, so the tail of an overlong number does not turn into a second one.
        while (position < length && (IsDigit(b[position]) || b[position] == '.')) {
          if (b[position] == '.') point = true;
          if (n < kMaxWord) number[n++] = static_cast<char>(b[position]);
          ++position;
        }
        number[n] = 0;
        if (point) {
          out.type = kPDFKindReal;
          out.realValue = ParseReal(number);
        } else {
          out.type = kPDFKindInteger;
          // strtoll stops at the 64-bit limits by itself, and intValue is then clamped to 32 bits.
          // For 4294967292 wideValue keeps the number as written while intValue becomes
          // 2147483647, so code that needs large offsets or unsigned flags must use the wide one.
          const long long v = strtoll(number, nullptr, 10);
          out.wideValue = v;
          out.intValue = v > INT32_MAX   ? INT32_MAX
                         : v < INT32_MIN ? INT32_MIN
                                         : static_cast<int32_t>(v);
        }
        return true;
      }
    }
    // A word up to the next blank or delimiter.
    int n = 0;
    // A word is cut at 259 bytes and the remainder is read as the next token: 300 regular bytes
    // give words of 259 and 41.
    out.text[n++] = static_cast<char>(c);
    while (position < length && n < kMaxWord && kPDFCharClass[b[position]] == 0)
      out.text[n++] = static_cast<char>(b[position++]);
    out.text[n] = 0;
    out.textLength = static_cast<uint32_t>(n);
    if (n == 4 && memcmp(out.text, "null", 4) == 0) {
      out.type = kPDFKindNull;
    } else if (n == 4 && memcmp(out.text, "true", 4) == 0) {
      out.type = kPDFKindBoolean;
      out.intValue = 1;
    } else if (n == 5 && memcmp(out.text, "false", 5) == 0) {
      out.type = kPDFKindBoolean;
      out.intValue = 0;
    } else {
      out.type = kPDFKindKeyword;
    }
    return true;
  }
}

// Starts just after the opening parenthesis. Balanced inner parentheses stay in the text, so
// "(a(b)c)" gives a(b)c. If the input ends before the closing one, the string read so far is
// accepted; an end right after a backslash or an octal escape makes it fail instead.
bool LPDFTokenReader::LexLiteralString(LPDFToken& out) {
  LPDFString* s = new (std::nothrow) LPDFString;
  if (!s || !s->buffer) {
    delete s;
    return false;
  }
  const uint8_t* b = base;
  int nesting = 1;
  bool ok = true;
  while (position < length) {
    uint8_t c = b[position++];
    if (c == '(') {
      ++nesting;
    } else if (c == ')') {
      if (--nesting == 0) break;
    } else if (c == '\\') {
      if (position >= length) {
        ok = false;
        break;
      }
      c = b[position++];
      switch (c) {
        // An escaped line end joins two lines and adds no byte. The continue goes to the while
        // loop, past the AppendChar below, and CR LF counts as one line end.
        case '\n':
          continue;
        case '\r':
          if (position < length && b[position] == '\n') ++position;
          continue;
        case 'b':
          c = 0x08;
          break;
        case 'f':
          c = 0x0C;
          break;
        case 'n':
          c = 0x0A;
          break;
        case 'r':
          c = 0x0D;
          break;
        case 't':
          c = 0x09;
          break;
        default:
          // One to three octal digits make a byte: \53 is 5 * 8 + 3 = 43, and a value above 255
          // keeps its low 8 bits. Any other escaped character stands for itself, which is how \(
          // and \) get in without changing the nesting.
          if (c >= '0' && c <= '7') {
            int value = c - '0';
            for (int k = 0; k < 2 && position < length && b[position] >= '0' && b[position] <= '7';
                 ++k)
              value = value * 8 + (b[position++] - '0');
            c = static_cast<uint8_t>(value & 0xFF);
            if (position >= length) ok = false;
          }
          break;
      }
    }
    if (!ok || !s->AppendChar(c)) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    delete s;
    return false;
  }
  s->valid = 1;
  out.type = kPDFKindString;
  out.object = s;
  return true;
}

// Keeps the digits as text with the hex flag set; they are not decoded here. Finding ">" first
// bounds the copy loop, which has no length check of its own. A byte that is neither digit nor
// white space puts position back to just after "<" and fails.
bool LPDFTokenReader::LexHexString(LPDFToken& out) {
  const uint8_t* b = base;
  const void* close = memchr(b + position, '>', length - position);
  if (!close) return false;
  const uint64_t distance = static_cast<const uint8_t*>(close) - (b + position);
  LPDFString* s = new (std::nothrow) LPDFString(nullptr);
  uint8_t* digits = s ? NewArrayChecked<uint8_t>(distance + 2) : nullptr;
  if (!digits) {
    delete s;
    return false;
  }
  s->buffer = digits;
  s->capacity = distance + 2;
  uint64_t n = 0;
  const uint64_t save = position;
  for (;;) {
    const uint8_t c = b[position++];
    if (c == '>') break;
    if (IsPDFWhitespace(c)) continue;
    if (HexValue(c) < 0) {
      delete s;
      position = save;
      return false;
    }
    digits[n++] = c;
  }
  // A missing last digit counts as 0, so <ABC> is kept as ABC0. This digit and the NUL are the two
  // extra bytes in the allocation.
  if (n & 1) digits[n++] = '0';
  digits[n] = 0;
  s->length = n;
  s->hex = 1;
  s->valid = 1;
  out.type = kPDFKindString;
  out.object = s;
  return true;
}

void LPDFTokenReader::LexName(LPDFToken& out) {
  const uint8_t* b = base;
  // Written straight into the token; it has room for the longest name and its NUL.
  uint8_t* name = reinterpret_cast<uint8_t*>(out.text);
  int n = 0;
  bool cut = false;  // an escape produced NUL: the rest is read but not kept
  auto put = [&](uint8_t c) {
    if (cut) return;
    if (c == 0) {
      cut = true;
      return;
    }
    if (n < kMaxName) name[n++] = c;
  };
  while (position < length) {
    const uint8_t c = b[position];
    // A delimiter is left for the next token, so "/A/B" gives two names, while a white-space byte
    // that ends the name is consumed. An empty name is still a name token, with length 0. Bytes
    // beyond the 519th are read and dropped.
    if (IsPDFDelimiter(c)) break;
    ++position;
    if (IsPDFWhitespace(c)) break;
    // "#" and two hex digits is one byte; a "#" without them is kept as it stands, as the
    // producers that wrote it meant.
    if (c == '#' && length - position >= 2) {
      const int high = HexValue(b[position]);
      const int low = HexValue(b[position + 1]);
      if (high >= 0 && low >= 0) {
        // "#2F" becomes 2 * 16 + 15 = 47, a slash inside the name. It goes through put, so it does
        // not end the name as a written slash would.
        put(static_cast<uint8_t>(high * 16 + low));
        position += 2;
        continue;
      }
    }
    put(c);
  }
  out.text[n] = 0;
  out.textLength = static_cast<uint32_t>(n);
  out.type = kPDFKindName;
}

// Collects the body without its outer braces: "{a{b}c}" gives a{b}c. Braces inside parentheses are
// string text and do not count. As with literal strings, input that ends before the last brace
// yields what was read.
bool LPDFTokenReader::LexProcedure(LPDFToken& out) {
  LPDFString* s = new (std::nothrow) LPDFString;
  if (!s || !s->buffer) {
    delete s;
    return false;
  }
  const uint8_t* b = base;
  int braces = 1, parens = 0;
  while (position < length) {
    const uint8_t c = b[position++];
    if (c == '\\') {
      if (position >= length) {
        delete s;
        return false;
      }
      // Unlike in LexLiteralString the backslash is kept, as the body stays source text. Copying
      // the pair unexamined keeps an escaped brace or parenthesis out of the counts.
      s->AppendChar(c);
      s->AppendChar(b[position++]);
      continue;
    }
    if (c == '(') {
      ++parens;
    } else if (c == ')') {
      if (parens > 0) --parens;
    } else if (parens == 0 && c == '{') {
      ++braces;
    } else if (parens == 0 && c == '}') {
      if (--braces == 0) break;
    }
    if (!s->AppendChar(c)) {
      delete s;
      return false;
    }
  }
  s->valid = 1;
  out.type = kPDFKindProcedure;
  out.object = s;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Header and reference words

namespace {

// Splits the start of the text into up to three words the way the header and reference scans
// read them. Returns the offset after the scan.
uint64_t ScanThreeWords(const uint8_t* text, uint64_t length, char words[3][260], int* count) {
  uint64_t i = 0;
  while (i < length && text[i] < 0x21) ++i;
  *count = 0;
  int n = 0;
  bool inWord = false;
  auto endWord = [&] {
    if (!inWord) return;
    words[(*count)++][n] = 0;
    inWord = false;
    n = 0;
  };
  // Stops as soon as the third word is closed, by which time what ended it has been consumed: one
  // delimiter byte, or a whole run of blanks. Words longer than 259 bytes are cut but read to
  // their end.
  while (i < length && *count < 3) {
    const uint8_t c = text[i];
    if (c == '%') {
      endWord();
      if (*count == 3) break;
      while (i < length && text[i] != '\n' && text[i] != '\r') ++i;
      while (i < length && text[i] < 0x21) ++i;
    } else if (IsPDFWhitespace(c)) {
      ++i;
      while (i < length && text[i] < 0x21) ++i;
      endWord();
    } else if (IsPDFDelimiter(c)) {
      ++i;
      endWord();
    } else {
      inWord = true;
      if (n < kMaxWord) words[*count][n++] = static_cast<char>(c);
      ++i;
    }
  }
  // Closes a word that runs up to the end of the text, such as the R when the text is just "12 0
  // R".
  if (*count < 3) endWord();
  return i;
}

// An empty word fails, and so does a signed one, so WordToInt never sees a negative number and
// clamps at the top alone.
bool AllDigits(const char* word) {
  if (!*word) return false;
  for (const char* p = word; *p; ++p)
    if (!IsDigit(static_cast<uint8_t>(*p))) return false;
  return true;
}

int WordToInt(const char* word) {
  const long long v = strtoll(word, nullptr, 10);
  return v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

}  // namespace

uint64_t ScanObjectHeader(const uint8_t* text, uint64_t length, int* number, int* generation) {
  if (!text || length == 0) return 0;
  char words[3][260];
  int count = 0;
  const uint64_t end = ScanThreeWords(text, length, words, &count);
  if (count < 3 || !AllDigits(words[0]) || !AllDigits(words[1]) || strcmp(words[2], "obj") != 0)
    return 0;
  *number = WordToInt(words[0]);
  *generation = WordToInt(words[1]);
  // Steps back over the byte that ended "obj". In "7 0 obj<<" the scan stops at 8 and the result 7
  // is the first "<", which would otherwise be lost; with a line feed before "<<" the result is
  // that line feed, which the lexer skips.
  return end > 0 ? end - 1 : 0;
}

// Text after the "R" is ignored, but the R must be a word of its own: "7 0 RG" is refused. The
// outputs are written on success alone.
bool ParseReferenceText(const uint8_t* text, uint64_t length, int* number, int* generation) {
  if (!text || length == 0) return false;
  char words[3][260];
  int count = 0;
  ScanThreeWords(text, length, words, &count);
  if (count < 3 || !AllDigits(words[0]) || !AllDigits(words[1]) || strcmp(words[2], "R") != 0)
    return false;
  *number = WordToInt(words[0]);
  *generation = WordToInt(words[1]);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Parsers

namespace {

// Skips a container nested too deeply: its tokens are read up to the matching close without
// recursion.
void SkipNested(LPDFTokenReader& reader) {
  // Starts at 1 because the caller has already read the opening token. Afterwards the reader
  // stands behind the matching close, so the enclosing container goes on with its own next item.
  // Square and angle closers are counted alike.
  int level = 1;
  while (level > 0) {
    LPDFToken* t = reader.NextToken();
    if (!t) return;
    if (t->IsKeyword("[") || t->IsKeyword("<<"))
      ++level;
    else if (t->IsKeyword("]") || t->IsKeyword(">>"))
      --level;
  }
}

// Call this for strings alone, since the object is cast without a check. The numbers come from the
// file's current object context because a string inside a container has no object number of its
// own.
void DecryptIfNeeded(LPDFFile* file, LPDFObject* object) {
  if (!file || !object || !file->encrypted) return;
  const LPDFObjectId* top = file->GetObjectContext();
  if (!top || !top->IsUsableForDecryption()) return;
  file->DecryptString(*static_cast<LPDFString*>(object), top->number, top->generation);
}

// The object of a plain value token, decrypted when it is a string; count 0.
LPDFObject* TakeValue(LPDFToken* t, LPDFFile* file) {
  const bool isString = t->type == kPDFKindString;
  LPDFObject* o = t->TakeObject();
  if (isString) DecryptIfNeeded(file, o);
  return o;
}

// Takes over value on each path: the holder keeps its first reference, or the value is released
// when there is no memory for a holder. A null value is allowed and gives an entry that is present
// but empty.
LPDFValueHolder* MakeHolder(LPDFObject* value, int kind) {
  LPDFValueHolder* h = new (std::nothrow) LPDFValueHolder;
  if (!h) {
    LPDFObject* v = value;
    ReleaseRef(&v);
    return nullptr;
  }
  // A missing value never carries a kind, so nobody casts a null pointer trusting the kind.
  h->kind = value ? kind : 0;
  h->value = value;
  if (value) TakeFirstRef(value);
  return h;
}

bool StoreEntry(LPDFDictionary& dict, const char* key, uint64_t keyLength, LPDFObject* value,
                int kind) {
  LPDFValueHolder* h = MakeHolder(value, kind);
  if (!h) return false;
  return dict.SetEntry(key, keyLength, h);
}

LPDFReference* MakeReference(LPDFFile* file, int number, int generation) {
  return new (std::nothrow) LPDFReference(file, number, generation);
}

LPDFObject* ParseNestedArray(LPDFTokenReader& reader, LPDFFile* file) {
  return ParseArray(reader, file, true);
}

// The key needs a copy of its own because reading the value overwrites the current token that held
// it.
struct PendingKey {
  char text[kMaxName + 1];
  uint64_t length = 0;
};

// Keywords that can only follow a finished object: a dictionary that meets one lacks its ">>".
bool EndsObject(const LPDFToken* t) {
  static const char* const kEnds[] = {"stream", "endstream", "obj",  "endobj",
                                      "trailer", "xref",     "startxref"};
  for (const char* end : kEnds) {
    if (t->IsKeyword(end)) return true;
  }
  return false;
}

// The dictionary loop shared by the top-level and the nested parser. In the top-level form keys
// are cut to 127 bytes and a key without value is kept with a null value; the nested form keeps
// whole keys and drops a key without value. A stray keyword as value stores a null value; one in
// key position (the second word of a font name written with a space) is skipped with any other
// value that stands where a key should, so the entries after it are kept, as other readers keep
// them.
void ParseDictionaryEntries(LPDFTokenReader& reader, LPDFFile* file, LPDFDictionary& dict,
                            bool topLevel) {
  LPDFToken* t = reader.NextToken();
  PendingKey key;
  for (;;) {
    if (!t) return;
    if (t->IsKeyword(">>") || EndsObject(t)) return;
    if (t->type != kPDFKindName) {
      // A value in key position is read whole and dropped.
      if (t->IsKeyword("<<")) {
        LPDFHolder<LPDFDictionary> dropped(ParseDictionaryBody(reader, file));
      } else if (t->IsKeyword("[")) {
        LPDFHolder<LPDFArray> dropped(ParseArray(reader, file, true));
      }
      t = reader.NextToken();
      continue;
    }
    key.length = t->textLength;
    if (topLevel && key.length > 127) key.length = 127;
    memcpy(key.text, t->text, key.length);
    key.text[key.length] = 0;

    LPDFToken* v = reader.NextToken();
    if (!v) {
      if (topLevel) StoreEntry(dict, key.text, key.length, nullptr, 0);
      return;
    }
    // An integer may open a reference, so up to two more tokens are read before anything is
    // stored. "/A 12 0 R" stores a reference to 12 0. In "/A 5 /B 6" the second token is no
    // integer: 5 is stored and /B becomes the next key through t, without being read again. Each
    // value is copied first, as the next NextToken reuses the slot.
    if (v->type == kPDFKindInteger) {
      const int first = v->intValue;
      const int64_t firstWide = v->wideValue;
      LPDFToken* second = reader.NextToken();
      if (!second) {
        StoreEntry(dict, key.text, key.length, LPDFInteger::MakeWide(firstWide), kPDFKindInteger);
        return;
      }
      if (second->type != kPDFKindInteger) {
        StoreEntry(dict, key.text, key.length, LPDFInteger::MakeWide(firstWide), kPDFKindInteger);
        t = second;
        continue;
      }
      const int gen = second->intValue;
      const int64_t genWide = second->wideValue;
      LPDFToken* third = reader.NextToken();
      if (!third) {
        StoreEntry(dict, key.text, key.length, LPDFInteger::MakeWide(genWide), kPDFKindInteger);
        return;
      }
      if (third->IsKeyword("R")) {
        StoreEntry(dict, key.text, key.length, MakeReference(file, first, gen), kPDFKindReference);
        t = reader.NextToken();
        continue;
      }
      // Two integers without "R" leave the later one as the value: "/A 5 6 /B" stores 6.
      StoreEntry(dict, key.text, key.length, LPDFInteger::MakeWide(genWide), kPDFKindInteger);
      t = third;
      continue;
    }
    if (v->IsKeyword("[")) {
      StoreEntry(dict, key.text, key.length, ParseNestedArray(reader, file), kPDFKindArray);
    } else if (v->IsKeyword("<<")) {
      StoreEntry(dict, key.text, key.length, ParseDictionaryBody(reader, file), kPDFKindDictionary);
    } else if (v->type == kPDFKindKeyword) {
      StoreEntry(dict, key.text, key.length, nullptr, 0);
    } else {
      const int kind = v->type;
      StoreEntry(dict, key.text, key.length, TakeValue(v, file), kind);
    }
    t = reader.NextToken();
  }
}

}  // namespace

LPDFArray* ParseArray(LPDFTokenReader& reader, LPDFFile* file, bool openConsumed) {
  if (!openConsumed) {
    LPDFToken* open = reader.NextToken();
    if (!open || !open->IsKeyword("[")) return nullptr;
  }
  // The opener is already consumed, so the nested content has to be skipped before returning null;
  // otherwise the caller would read it as its own items.
  if (reader.depth >= kPDFMaxNesting) {
    SkipNested(reader);
    return nullptr;
  }
  LPDFArray* array = new (std::nothrow) LPDFArray(file);
  if (!array) return nullptr;
  ++reader.depth;
  for (;;) {
    LPDFToken* t = reader.NextToken();
    if (!t) break;
    LPDFObject* element = nullptr;
    if (t->type == kPDFKindInteger) {
      const int first = t->intValue;
      const int64_t firstWide = t->wideValue;
      // Peeks instead of reading, because in a plain list the following numbers are elements
      // themselves. In "[5 0 R 7]" the peeks find 0 and R, both are then consumed and one
      // reference is added; in "[1 2 3]" only 1 is taken and 2 and 3 wait in the queue.
      LPDFToken* p1 = reader.PeekToken();
      LPDFToken* p2 = p1 && p1->type == kPDFKindInteger ? reader.PeekToken() : nullptr;
      if (p1 && p2 && p1->type == kPDFKindInteger && p2->IsKeyword("R")) {
        const int gen = p1->intValue;
        reader.NextToken();
        reader.NextToken();
        element = MakeReference(file, first, gen);
      } else {
        element = LPDFInteger::MakeWide(firstWide);
      }
    } else if (t->IsKeyword("<<")) {
      element = ParseDictionaryBody(reader, file);
      // A container that could not be built is left out, so later elements move down one index.
      // The dictionary loop differs: it keeps the key with a null value.
      if (!element) continue;
    } else if (t->IsKeyword("[")) {
      element = ParseArray(reader, file, true);
      if (!element) continue;
    } else if (t->IsKeyword("]")) {
      break;
    } else if (t->type == kPDFKindKeyword) {
      // A stray operator: the array is not trusted at all.
      array->Clear();
      break;
    } else {
      element = TakeValue(t, file);
    }
    if (!element) continue;
    // The local reference keeps the element alive across Append, which adds the array's own. If
    // Append fails, the release below is the last one and destroys the element.
    LPDFObject* hold = element;
    TakeFirstRef(hold);
    array->Append(&hold);
    ReleaseRef(&hold);
  }
  --reader.depth;
  return array;
}

// Expects "<<" to have been read. Input that ends early still gives a valid dictionary with the
// entries found so far; null means too deep a nesting or no memory.
LPDFDictionary* ParseDictionaryBody(LPDFTokenReader& reader, LPDFFile* file) {
  if (reader.depth >= kPDFMaxNesting) {
    SkipNested(reader);
    return nullptr;
  }
  LPDFDictionary* dict = new (std::nothrow) LPDFDictionary(file);
  if (!dict) return nullptr;
  ++reader.depth;
  ParseDictionaryEntries(reader, file, *dict, false);
  --reader.depth;
  dict->valid = 1;
  return dict;
}

bool ParseDictionary(LPDFDictionary& dict, const uint8_t* text, uint64_t length) {
  if (!dict.file || !text) return false;
  // Clearing comes before the check for "<<", so a failed parse leaves the dictionary empty rather
  // than with its old entries.
  dict.Clear();
  LPDFTokenReader reader(text, length);
  LPDFToken* t = reader.NextToken();
  if (!t || !t->IsKeyword("<<")) return false;
  ++reader.depth;
  ParseDictionaryEntries(reader, dict.file, dict, true);
  dict.valid = 1;
  return true;
}

LPDFObject* ParsePDFObject(const uint8_t* text, uint64_t length, bool hasHeader, LPDFFile* file) {
  if (!text) return nullptr;
  int number = -1, generation = 0;
  uint64_t bodyStart = 0;
  if (hasHeader) {
    bodyStart = ScanObjectHeader(text, length, &number, &generation);
    if (bodyStart == 0 || bodyStart >= length) return nullptr;
  }
  LPDFTokenReader reader(text + bodyStart, length - bodyStart);
  LPDFToken* t = reader.NextToken();
  if (!t) return nullptr;
  LPDFObject* result = nullptr;
  if (t->type == kPDFKindInteger) {
    const int first = t->intValue;
    LPDFToken* p1 = reader.PeekToken();
    // A lone integer is accepted at the end of the text or before a keyword such as endobj.
    // Followed by another integer it must be a reference, and "5 6" without "R" gives null.
    if (!p1 || p1->type == kPDFKindKeyword) {
      result = LPDFInteger::MakeWide(t->wideValue);
    } else if (p1->type == kPDFKindInteger) {
      const int gen = p1->intValue;
      LPDFToken* p2 = reader.PeekToken();
      if (p2 && p2->IsKeyword("R")) {
        reader.NextToken();
        reader.NextToken();
        result = MakeReference(file, first, gen);
      }
    }
  } else if (t->IsKeyword("<<")) {
    LPDFDictionary* dict = ParseDictionaryBody(reader, file);
    result = dict;
    if (dict && hasHeader) {
      LPDFStream* stream = new (std::nothrow) LPDFStream(file);
      if (stream) {
        // The numbers must be set before ReadStreamBytes, which passes them on to decrypt the
        // data. That call fills the raw bytes and does not run the filters, so loaded is set here
        // with nothing decoded yet.
        stream->objectNumber = number;
        stream->generation = generation;
        stream->dictionary = dict;
        TakeFirstRef(dict);
        const uint64_t at = reader.GetPosition();
        if (stream->ReadStreamBytes(reader.base + at, reader.length - at)) {
          stream->loaded = 1;
          stream->valid = 1;
          result = stream;
        } else {
          // Not a stream: the dictionary goes back to the caller alone, still fresh.
          stream->dictionary = nullptr;
          // Lowers the count directly because ReleaseRef would destroy the dictionary on this last
          // reference, and it is still the result to return.
          dict->refCount.fetch_sub(1, std::memory_order_acq_rel);
          delete stream;
        }
      }
    }
  } else if (t->IsKeyword("[")) {
    result = ParseArray(reader, file, true);
  } else if (t->type != kPDFKindKeyword) {
    result = t->TakeObject();
  }
  if (result && hasHeader) {
    result->objectNumber = number;
    result->generation = generation;
  }
  return result;
}

LPDFStream* ReadInlineImageData(LPDFTokenReader& reader, LPDFFile* file, LPDFDictionary* dict,
                                uint64_t expectedLength) {
  // Holds dict for the length of the call, so a fresh one is freed on the early returns. After
  // SetData the stream has a reference of its own and the dictionary outlives this holder.
  LPDFHolder<LPDFDictionary> hold(dict);
  if (!dict || reader.position >= reader.length) return nullptr;
  LPDFStream* stream = new (std::nothrow) LPDFStream(file);
  if (!stream) return nullptr;
  LPDFObject* filter = dict->GetNoRef("Filter");
  if (!filter) filter = dict->GetNoRef("F");
  // In a filter array the first entry is the one applied to the raw bytes, so it decides how the
  // data begins.
  if (filter && filter->GetKind() == kPDFKindArray)
    filter = static_cast<LPDFArray*>(filter)->GetAtNoRef(0);
  bool asciiFilter = false, jpeg = false;
  if (filter && filter->GetKind() == kPDFKindName) {
    const LPDFName* n = static_cast<const LPDFName*>(filter);
    asciiFilter = n->EqualsText("ASCIIHexDecode") || n->EqualsText("AHx") ||
                  n->EqualsText("ASCII85Decode") || n->EqualsText("A85");
    jpeg = n->EqualsText("DCTDecode") || n->EqualsText("DCT");
  }
  // Drop any look-ahead; the data starts right at the byte after "ID".
  reader.SetPosition(reader.position);
  // One separator byte is dropped and no more, since in binary data the next low byte may already
  // belong to the image. The ASCII filters ignore white space, so nothing needs skipping for them.
  if (!asciiFilter && reader.position < reader.length && reader.base[reader.position] < 0x21)
    ++reader.position;
  // JPEG data begins with its marker byte: white space before it (a CR LF after "ID", or a
  // line break more) is no part of it, as other readers take it.
  while (jpeg && reader.position < reader.length && IsPDFWhitespace(reader.base[reader.position]))
    ++reader.position;
  const uint64_t remaining = reader.length - reader.position;
  // Without a filter the expected size is the data size. With one the encoded size is unknown, so
  // all remaining bytes are offered and DecodeFilters cuts raw.length down to what the decoder
  // consumed; the step below uses that to move past the image.
  const uint64_t offered = (filter || expectedLength >= remaining) ? remaining : expectedLength;
  const uint8_t* data = reader.base + reader.position;
  const bool decoded = stream->SetData(dict, data, offered);
  if (decoded && stream->raw.length < remaining) {
    uint64_t to = reader.position + stream->raw.length;
    if (to > reader.length - 1) to = reader.length - 1;
    reader.position = to;
  }
  const void* ei = nullptr;
  // After a successful decode the search starts behind the image data, so an "EI" inside it does
  // no harm. After a failed one it starts at the data itself and the first such pair ends the
  // image. The stream is returned either way, with its loaded flag telling whether decoding
  // worked.
  for (uint64_t p = reader.position; p + 1 < reader.length; ++p) {
    if (reader.base[p] == 'E' && reader.base[p + 1] == 'I') {
      ei = reader.base + p;
      break;
    }
  }
  reader.position =
      ei ? static_cast<uint64_t>(static_cast<const uint8_t*>(ei) - reader.base) + 2 : reader.length;
  return stream;
}
