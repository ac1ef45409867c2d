#include "base/settings/LQueryString.h"

#include <new>

#include "base/network/LUrl.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

// '+' is a blank, %XX one byte (a byte 0 is dropped), a '%' without two characters after it
// ends the text.
uint64_t UrlDecodeUntilChar(LStringLongTemplate<char>& out, const char* text, char stop) {
  if (!text) return 0;
  const char* p = text;
  const char* run = p;  // characters copied as they stand
  auto flush = [&](const char* end) { AppendToLongStringSink(out, run, uint64_t(end - run)); };
  for (; *p && *p != stop; ++p) {
    if (*p != '+' && *p != '%') continue;
    flush(p);
    if (*p == '+') {
      AppendToLongStringSink(out, " ", 1);
    } else {
      if (!p[1] || !p[2]) return uint64_t(p - text);
      const char byte = char(HexValue(p[1]) << 4 | HexValue(p[2]));
      if (byte) AppendToLongStringSink(out, &byte, 1);
      p += 2;
    }
    run = p + 1;
  }
  flush(p);
  return uint64_t(p - text);
}

void ParseQueryString(LStringMap& map, const char* text) {
  if (!text) return;
  LStringLongTemplate<char> key = LStringLongTemplate<char>::LStringLongTemplateWithCapacity(8192);
  LStringLongTemplate<char> value =
      LStringLongTemplate<char>::LStringLongTemplateWithCapacity(8192);
  while (*text) {
    key.Clear();
    value.Clear();
    text += UrlDecodeUntil(&key, text, "=&");
    if (*text == '=') ++text;
    text += UrlDecodeUntilChar(value, text, '&');
    if (!key.IsEmpty()) {
      auto* stored = new (std::nothrow) LStringLongTemplate<char>(value.CStr());
      // The key's buffer moves into the map; the next key gets a new one.
      if (stored) map.InsertPair(key, stored);
    }
    if (*text == '&') {
      ++text;
    } else if (*text) {
      // A '%' cut short ends the decoding: nothing after it can be read as a pair.
      break;
    }
  }
}
