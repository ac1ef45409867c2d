// The texts the network side takes from servers and links: URLs (split, joined with a redirect
// location, cut to their parent), status lines and response lines, query strings and URL escapes,
// and Base64. The input is split at its first line feed into a URL and a second text (a redirect
// location, a query string). Base64 must read back what it writes, and decoding never stops past
// the text.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/network/LHttpClient.h"
#include "base/network/LUrl.h"
#include "base/settings/LBase64.h"
#include "base/settings/LQueryString.h"
#include "base/strings/LStringMap.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool SameBytes(const LByteBuffer& a, const uint8_t* bytes, uint64_t length) {
  return a.length == length && (length == 0 || memcmp(a.data.Get(), bytes, length) == 0);
}

// The input as a peer would send it, through a socket ended by the peer, handed to read.
template <typename Read>
void OverSocket(const uint8_t* data, size_t size, Read read) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  // The input fits the socket's buffer (inputs stay far below it), so nothing waits.
  const bool sent = size == 0 || write(ends[1], data, size) == ssize_t(size);
  shutdown(ends[1], SHUT_WR);
  if (sent) read(ends[0]);
  close(ends[0]);
  close(ends[1]);
}

// Every line of the input, into a short fixed buffer and into a growable one.
void ReadLines(const uint8_t* data, size_t size) {
  OverSocket(data, size, [](int fd) {
    char fixed[64];
    for (int lines = 0; lines < 10000; ++lines)
      if (ReadResponseLine(nullptr, &fd, fixed, sizeof fixed, 1000) != 0) break;
  });
  OverSocket(data, size, [size](int fd) {
    for (int lines = 0; lines < 10000; ++lines) {
      LStringLongTemplate<char> line;
      if (ReadResponseLineGrowable(nullptr, &fd, &line, 1000) != 0) break;
      if (line.Length() > size) qvfuzz::Disagree("a response line is longer than the response");
      ParseHttpStatus(line.CStr());
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Beyond what one socket buffer takes at once, and beyond any URL or header line.
  if (size > 65536) return 0;
  const std::string text = qvfuzz::InputText(data, size);
  const size_t feed = text.find('\n');
  const std::string url = text.substr(0, feed).c_str();
  const std::string second = feed == std::string::npos ? "" : text.substr(feed + 1).c_str();

  char host[260];
  char path[300];
  SplitUrl(url.c_str(), host, path, sizeof path);
  if (strlen(host) >= sizeof host || strlen(path) >= sizeof path)
    qvfuzz::Disagree("a URL piece fills its buffer without an end");
  LStringLongTemplate<char> joined;
  JoinUrl(&joined, url.c_str(), second.c_str());
  char parent[260];
  GetUrlParent(parent, url.c_str());
  ParseHttpStatus(text.c_str());

  LStringLongTemplate<char> decoded;
  if (UrlDecode(&decoded, url.c_str()) > url.size() ||
      UrlDecodeUntil(&decoded, second.c_str(), "&=") > second.size() ||
      UrlDecodeUntilChar(decoded, second.c_str(), '&') > second.size())
    qvfuzz::Disagree("URL decoding consumed more than the text");
  LStringMap query;
  ParseQueryString(query, second.c_str());
  LStringLongTemplate<char> encoded;
  for (size_t i = 0; i < size; ++i) AppendUrlEncodedChar(&encoded, data[i]);
  LStringLongTemplate<char> back;
  // Byte 0 is dropped by the decoder; the rest must come back.
  UrlDecode(&back, encoded.CStr());
  std::string kept;
  for (size_t i = 0; i < size; ++i)
    if (data[i] != 0) kept += char(data[i]);
  if (back.Length() != kept.size() || memcmp(back.CStr(), kept.data(), kept.size()) != 0)
    qvfuzz::Disagree("URL escapes do not read back");

  LByteBuffer bytes;
  if (DecodeBase64(reinterpret_cast<const char*>(data), size, bytes)) {
    for (unsigned flags : {0u, unsigned(kBase64NoPadding), unsigned(kBase64NoLineBreaks)}) {
      LStringLongTemplate<char> written;
      LByteBuffer again;
      if (Base64EncodeToString(bytes.data.Get(), bytes.length, written, flags) &&
          written.Length() <= Base64EncodedLength(bytes.length, flags) &&
          DecodeBase64(written.CStr(), written.Length(), again) &&
          !SameBytes(again, bytes.data.Get(), bytes.length))
        qvfuzz::Disagree("Base64 does not read back what it writes");
    }
  }

  ReadLines(data, size);
  return 0;
}
