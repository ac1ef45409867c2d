/*
 * Cuts URL text into host, path and parent, resolves one URL against another, reads the status of
 * an HTTP response, and converts between raw bytes and percent escapes. JoinUrl climbs folders by
 * calling GetUrlParent repeatedly, copying each parent back into its own base buffer. UrlDecode
 * and UrlDecodeUntil both leave the decoding itself to UrlDecodeUntilChar. No state is kept
 * between calls: results go into the caller's buffers and strings.
 */
#include "base/network/LUrl.h"

#include <cstdlib>
#include <cstring>

#include "base/settings/LQueryString.h"
#include "base/strings/LString.h"

void SplitUrl(const char* url, char host[260], char* path, size_t pathSize) {
  host[0] = 0;
  if (pathSize) path[0] = 0;
  if (!url) return;
  size_t length = 0;
  const char* p = url;
  for (; *p; ++p) {
    if (*p == '/') {
      if (p[1] != '/') break;
      length = 0;  // "scheme://" leaves only what follows
      ++p;
      continue;
    }
    // Characters over the limit are dropped but the scan goes on, so the path is still found
    // behind an overlong host.
    if (length < kShortStringLimit) host[length++] = *p;
  }
  host[length] = 0;
  if (pathSize) CopyStringBounded(path, pathSize, p);
}

bool GetUrlParent(char out[260], const char* url) {
  const uint64_t length = CopyStringBounded(out, kShortStringSize, url);
  if (length >= 2 && out[length - 1] == '/' && out[length - 2] == '/') {
    out[0] = 0;
    return false;
  }
  if (length && out[length - 1] == '/') out[length - 1] = 0;
  char* slash = strrchr(out, '/');
  if (!slash || (slash > out && slash[-1] == '/')) {
    out[0] = 0;  // only the scheme and host were left
    return true;
  }
  *slash = 0;
  return true;
}

bool JoinUrl(LStringLongTemplate<char>* out, const char* baseUrl, const char* location) {
  if (!out) return false;
  if (!location) location = "";
  if (strstr(location, "://")) return out->AssignCString(location);
  char base[kShortStringSize];
  CopyStringBounded(base, sizeof base, baseUrl);
  char parent[kShortStringSize];
  if (location[0] == '/') {
    for (;;) {
      if (!GetUrlParent(parent, base)) return false;
      if (!parent[0]) break;
      memcpy(base, parent, sizeof base);
    }
    const size_t length = strlen(base);
    if (length >= 2 && base[length - 1] == '/' && base[length - 2] != '/') base[length - 1] = 0;
    out->AssignCString(base);
    return out->Append(location);
  }
  for (;;) {
    if (!strncmp(location, "./", 2)) {
      location += 2;
    } else if (!strncmp(location, "../", 3)) {
      if (!GetUrlParent(parent, base)) return false;
      // Above the root stays at the root.
      if (parent[0]) memcpy(base, parent, sizeof base);
      location += 3;
    } else {
      break;
    }
  }
  const size_t baseLength = strlen(base);
  if (baseLength >= 2 && base[baseLength - 1] == '/' && base[baseLength - 2] == '/') return false;
  out->AssignCString(base);
  if (!baseLength || base[baseLength - 1] != '/') out->AppendChar('/');
  return out->Append(location);
}

int ParseHttpStatus(const char* response) {
  const char* version = response ? strstr(response, "HTTP/1.") : nullptr;
  // "HTTP/1." is seven characters long. The minor version and the separator must both exist before
  // the text at offset 9 may be read; "HTTP/1.1 404 Not Found" gives 404.
  if (!version || !version[7] || !version[8]) return 0;
  return atoi(version + 9);
}

void AppendUrlEncodedChar(LStringLongTemplate<char>* out, uint8_t c) {
  // strchr also finds the terminator of its text, so without the test of c a zero byte would be
  // written raw instead of as %00.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
      (c && strchr("!-._~", c))) {
    out->AppendChar(char(c));
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  // The high four bits come first: '/' is 0x2F and becomes "%2F".
  const char escape[3] = {'%', kHex[c >> 4], kHex[c & 15]};
  out->AppendChars(escape, 3);
}

size_t UrlDecode(LStringLongTemplate<char>* out, const char* text) {
  return UrlDecodeUntilChar(*out, text, 0);
}

size_t UrlDecodeUntil(LStringLongTemplate<char>* out, const char* text, const char* stopChars) {
  if (!text) return 0;
  if (!stopChars || !stopChars[0] || !stopChars[1])
    return UrlDecodeUntilChar(*out, text, stopChars ? stopChars[0] : 0);
  // Several stop characters: find where the decoding ends (the characters of an escape are not
  // stop characters), then decode that part.
  const char* end = text;
  while (*end && !strchr(stopChars, *end)) {
    if (*end != '%') {
      ++end;
    } else if (end[1] && end[2]) {
      // An escape is stepped over whole, so a stop character written as an escape does not end the
      // text.
      end += 3;
    } else {
      break;
    }
  }
  const LStringLongTemplate<char> part =
      LStringLongTemplate<char>::LStringLongTemplateSubstring(text, 0, size_t(end - text));
  UrlDecodeUntilChar(*out, part.CStr(), 0);
  // Counts characters of the source text, escapes included, so the caller can go on reading at
  // text plus this value.
  return size_t(end - text);
}
