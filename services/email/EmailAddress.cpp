/*
 * Checks, splits and encodes address and header text without touching files or shared state. The
 * list check cuts the text at separators and gives each piece to the single-address check, while
 * the cursor walk copies pieces into a fixed buffer without judging them, so callers validate
 * first. The two encoders scan the whole text once and return it unencoded when nothing needs
 * escaping; otherwise they build the escaped form byte by byte.
 */
#include "services/email/EmailAddress.h"

#include <cstring>

namespace {

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsEmailLocalChar(char c) {
  // strchr also finds the terminating zero of its set, so a zero character has to be ruled out
  // first.
  return IsAsciiLetterOrDigit(c) || c == '.' || (c != 0 && strchr("!#$%&'*+-/=?^_{|}~`", c));
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

const char kHex[] = "0123456789ABCDEF";

}  // namespace

bool IsValidEmailAddress(const char* text) {
  const size_t length = strlen(text);
  // 64 for the local part, one for the at sign and 255 for the domain.
  if (length > 320) return false;
  // The split is at the first at sign; a second one lands in the domain and fails its character
  // check.
  const char* at = strchr(text, '@');
  if (!at) return false;
  const std::string local(text, at);
  const std::string domain(at + 1);
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
      local.find("..") != std::string::npos)
    return false;
  for (char c : local)
    if (!IsEmailLocalChar(c)) return false;
  if (domain.empty() || domain.size() > 255 || domain.find('.') == std::string::npos ||
      domain.find("..") != std::string::npos || !IsAsciiLetterOrDigit(domain.front()) ||
      !IsAsciiLetterOrDigit(domain.back()))
    return false;
  for (char c : domain)
    if (!IsAsciiLetterOrDigit(c) && c != '-' && c != '.') return false;
  return true;
}

bool IsValidEmailAddressList(const char* text) {
  const char* p = text;
  for (;;) {
    const char* end = p;
    while (*end && !IsSeparator(*end)) ++end;
    if (!IsValidEmailAddress(std::string(p, end).c_str())) return false;
    if (!*end) return true;
    while (*end && static_cast<unsigned char>(*end) < '!') ++end;
    if (*end != ',') return false;
    ++end;
    while (*end == ' ' || *end == '\t') ++end;
    p = end;
  }
}

namespace {

// Takes the piece at the cursor into the token and moves past it and the blanks after it.
void TakeToken(EmailAddressCursor* walk) {
  const char* p = walk->cursor;
  size_t n = 0;
  while (*p && !IsSeparator(*p)) {
    // A piece longer than 259 characters is cut in the token, but the cursor still passes all of
    // it.
    if (n < sizeof walk->token - 1) walk->token[n++] = *p;
    ++p;
  }
  walk->token[n] = 0;
  while (*p == ' ' || *p == '\t') ++p;
  walk->cursor = p;
}

}  // namespace

void EmailAddressListFirst(EmailAddressCursor* walk, const char* list) {
  walk->cursor = list;
  while (*walk->cursor == ' ' || *walk->cursor == '\t') ++walk->cursor;
  TakeToken(walk);
}

void EmailAddressListNext(EmailAddressCursor* walk) {
  // An empty token marks the end and stays empty on further calls. An empty piece between two
  // commas ends the walk as well.
  if (!walk->token[0] || *walk->cursor != ',') {
    walk->token[0] = 0;
    return;
  }
  ++walk->cursor;
  while (*walk->cursor == ' ' || *walk->cursor == '\t') ++walk->cursor;
  TakeToken(walk);
}

std::string EncodeMimeHeaderWord(const char* text) {
  bool plain = true;
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x7F) plain = false;
  }
  if (plain) return text;
  // 75 characters per word less "=?utf-8?q?" and "?=".
  constexpr size_t kPayload = 75 - 12;
  std::string out, word;
  // Closes the current word. Readers of encoded words drop the line break and blank between two
  // neighbours, so the fold adds nothing to the text.
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += "\r\n ";
    out += "=?utf-8?q?" + word + "?=";
    word.clear();
  };
  for (const char* p = text; *p;) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    // Counts the bytes of one UTF-8 character. The terminating zero is no continuation byte, so a
    // sequence cut short at the end of the text stops there; a stray continuation byte is taken
    // alone.
    size_t sequence = 1;
    if (lead >= 0xC0)
      while (sequence < 4 && (static_cast<unsigned char>(p[sequence]) & 0xC0) == 0x80) ++sequence;
    std::string piece;
    for (size_t i = 0; i < sequence; ++i) {
      const unsigned char c = static_cast<unsigned char>(p[i]);
      if (c <= 0x20 || c >= 0x7F || c == '?' || c == '_' || c == '=') {
        piece += '=';
        piece += kHex[c >> 4];
        piece += kHex[c & 15];
      } else {
        piece += static_cast<char>(c);
      }
    }
    // A character's escapes are kept in one word. "é" becomes "=C3=A9", six characters: ten of
    // them make 60, and the eleventh would pass the limit of 63, so it opens a new word.
    if (word.size() + piece.size() > kPayload) flush();
    word += piece;
    p += sequence;
  }
  flush();
  return out;
}

std::string EncodeMimeParameter(const char* name, const char* value) {
  bool plain = true;
  for (const char* p = value; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // A quote or backslash would need escaping inside the quoted form, so either one selects the
    // percent form.
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') plain = false;
  }
  if (plain) return std::string(name) + "=\"" + value + "\"";
  // With the name "filename" and the value "é.txt" the result is filename*=utf-8''%C3%A9.txt.
  std::string out = std::string(name) + "*=utf-8''";
  for (const char* p = value; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (IsAsciiLetterOrDigit(static_cast<char>(c)) || strchr("!#$&+-.^_`|~", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
