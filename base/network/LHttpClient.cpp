#include "base/network/LHttpClient.h"

#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/files/LFileSystem.h"
#include "base/network/LSocket.h"
#include "base/network/LSocketConnection.h"
#include "base/network/LSocketStream.h"
#include "base/network/LUrl.h"
#include "base/strings/LString.h"
#include "base/threads/LProgressHandler.h"

const char kHttpMultipartBoundary[] = "Nd9Zw7Wg6Vd1Vb3Ek4Qz0Fr1Cr7";

namespace {

constexpr int kHttpsBufferConnectMs = 22000;
constexpr int kFileConnectMs = 60000;
constexpr int kFileRequestSendMs = 33194;
constexpr int kBufferRequestExtraMs = 15025;
constexpr int kStatusLineMs = 180000;
constexpr int kRedirectHeaderMs = 10000;
constexpr int kHeaderMs = 60000;
constexpr int kBodyPieceMs = 60000;
constexpr int kUploadResponseMs = 30000;
constexpr size_t kBodyPiece = 8192;
constexpr size_t kUploadPiece = 4096;
constexpr size_t kUrlPathSize = 8194;
constexpr uint64_t kUnknownLength = 0xFFFFFFFFu;

bool Cancelled(LProgressHandler* handler) { return handler && handler->IsCancelled(); }

// Where a response line goes: a fixed buffer that keeps what fits, or a growable string.
struct LLineOutput {
  char* buffer = nullptr;
  size_t size = 0;
  size_t length = 0;
  LStringLongTemplate<char>* growable = nullptr;

  void Append(const char* bytes, size_t count) {
    if (growable) {
      AppendToLongStringSink(*growable, bytes, count);
      return;
    }
    if (!size) return;
    const size_t room = size - 1 - length;
    if (count > room) count = room;
    memcpy(buffer + length, bytes, count);
    length += count;
    buffer[length] = 0;
  }
};

int ReadLine(LProgressHandler* handler, LSocketStream stream, LLineOutput& out, int timeoutMs) {
  if (out.growable) out.growable->Clear();
  if (out.size) out.buffer[0] = 0;
  bool started = false;
  for (;;) {
    char piece[48];
    size_t count = 0;
    const int result =
        StreamReceiveUntil(handler, stream, piece, sizeof piece, &count, "\n", timeoutMs);
    if (result != kNetDone) return result == kNetCancelled ? 1 : (started ? 0 : 2);
    started = true;
    const bool complete = piece[count - 1] == '\n';
    if (complete) --count;
    if (count && piece[count - 1] == '\r') --count;
    out.Append(piece, count);
    if (complete) return 0;
  }
}

int ReadFixedLine(LProgressHandler* handler, LSocketStream stream, char* buffer, size_t size,
                  int timeoutMs) {
  LLineOutput out;
  out.buffer = buffer;
  out.size = size;
  return ReadLine(handler, stream, out, timeoutMs);
}

int ReadGrowableLine(LProgressHandler* handler, LSocketStream stream,
                     LStringLongTemplate<char>* line, int timeoutMs) {
  if (!line) return 2;
  LLineOutput out;
  out.growable = line;
  return ReadLine(handler, stream, out, timeoutMs);
}

// A host part with blanks or control characters would let the URL add lines to the request.
bool IsSafeHostPart(const char* host) {
  if (!host[0]) return false;
  for (const char* p = host; *p; ++p)
    if (uint8_t(*p) <= 0x20 || *p == 0x7F) return false;
  return true;
}

// The request target: "/" for an empty path; blanks and control characters escaped so that the
// path can never end the request line.
void AppendRequestTarget(LStringLongTemplate<char>& out, const char* path) {
  if (!path[0]) {
    out.AppendChar('/');
    return;
  }
  for (const char* p = path; *p; ++p) {
    if (uint8_t(*p) <= 0x20 || *p == 0x7F) {
      AppendUrlEncodedChar(&out, uint8_t(*p));
    } else {
      out.AppendChar(*p);
    }
  }
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  return !strncasecmp(text, prefix, strlen(prefix));
}

// Resolves host[:port] and connects; over TLS the handshake gets the same time limit.
int OpenConnection(LProgressHandler* handler, LSocketConnection& connection, const char* host,
                   bool tls, int connectTimeoutMs) {
  if (!IsSafeHostPart(host)) return 2;
  LHostAddresses addresses;
  if (ResolveHost(handler, &addresses, host, tls ? 443 : 80) == kNetCancelled) return 1;
  if (!tls) {
    int fd = -1;
    const int result = ConnectToHost(handler, &fd, &addresses, connectTimeoutMs);
    if (result != kNetDone) return result;
    connection.SetPeerName(host);
    connection.socket = fd;
    return 0;
  }
  const int result = connection.ConnectToHost(handler, host, &addresses, connectTimeoutMs);
  if (result != kNetDone) return result;
  if (connection.StartTls(handler, uint32_t(connectTimeoutMs))) return 0;
  return Cancelled(handler) ? 1 : 2;
}

int SendGet(LProgressHandler* handler, LSocketConnection& connection, const char* host,
            const char* path, int timeoutMs) {
  LStringLongTemplate<char> request =
      LStringLongTemplate<char>::LStringLongTemplateWithCapacity(kShortStringSize);
  request.Append("GET ");
  AppendRequestTarget(request, path);
  request.AppendFormat(" HTTP/1.0\r\nHost: %s\r\n\r\n", host);
  return connection.SendAll(handler, request.CStr(), request.Length(), timeoutMs);
}

// The three digits after "HTTP/1.x "; -1 when they are not digits.
int StatusOfLine(const char* line) {
  if (strlen(line) < 12) return -1;
  int status = 0;
  for (int i = 9; i < 12; ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// A "Content-Length" header (any case): true with the length, or false when the line is some
// other header. *malformed is set for a value that is no plain decimal number.
bool ParseContentLength(const char* line, uint64_t* length, bool* malformed) {
  if (!StartsWithNoCase(line, "content-length:")) return false;
  const char* p = line + 15;
  while (*p == ' ' || *p == '\t') ++p;
  uint64_t value = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value > (UINT64_MAX - 9) / 10) break;
    value = value * 10 + uint64_t(*p - '0');
  }
  while (*p == ' ' || *p == '\t') ++p;
  *malformed = p == digits || *p;
  *length = value;
  return true;
}

// The file a download fills: a hidden temporary beside the destination that replaces it in one
// rename once the body is complete. Until then an existing destination is untouched, and held
// under an exclusive lock so that two writers of one name do not meet.
class LDownloadTarget {
 public:
  ~LDownloadTarget() { Discard(); }

  bool Open(const char* path) {
    destination = path;
    lockFd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (lockFd < 0 && errno != ENOENT) return false;
    if (lockFd >= 0 && FlockWithTimeout(lockFd, LOCK_EX | LOCK_NB, 200) != 0) return false;
    fd = CreateFileBeside(path, ".qvdownload-", kFileMode, &temporary);
    return fd >= 0;
  }

  bool Write(const char* bytes, size_t count) { return WriteFully(fd, bytes, count) == count; }

  bool Commit() {
    bool ok = fdatasync(fd) == 0;
    ok = close(fd) == 0 && ok;
    fd = -1;
    ok = FinishFileBeside(temporary, destination, ok);
    temporary.clear();
    Discard();
    return ok;
  }

  void Discard() {
    if (fd >= 0) close(fd);
    fd = -1;
    if (!temporary.empty()) unlink(temporary.c_str());
    temporary.clear();
    if (lockFd >= 0) close(lockFd);
    lockFd = -1;
  }

 private:
  const char* destination = nullptr;
  std::string temporary;
  int fd = -1;
  int lockFd = -1;
};

// Reads header lines up to the empty one; 0 with the announced length (*known false without
// one), 1 cancelled, 2 failed or a malformed length.
int ReadBodyHeaders(LProgressHandler* handler, LSocketStream stream, bool* known,
                    uint64_t* length) {
  *known = false;
  *length = kUnknownLength;
  for (;;) {
    char line[kShortStringSize];
    const int result = ReadFixedLine(handler, stream, line, sizeof line, kHeaderMs);
    if (result != 0) return result;
    if (!line[0]) return 0;
    bool malformed = false;
    if (ParseContentLength(line, length, &malformed)) {
      if (malformed) return 2;
      *known = true;
    }
  }
}

int ReceiveBody(LProgressHandler* handler, LSocketStream stream, LDownloadTarget& target,
                bool known, uint64_t length) {
  const double step = 1.0 / double((known ? length : kUnknownLength) / kBodyPiece + 1);
  double progress = 0;
  uint64_t remaining = known ? length : UINT64_MAX;
  char piece[kBodyPiece];
  for (;;) {
    if (Cancelled(handler)) return 1;
    const size_t wanted = remaining < kBodyPiece ? size_t(remaining) : kBodyPiece;
    size_t got = 0;
    const int result = StreamReceiveExact(handler, stream, piece, wanted, &got, kBodyPieceMs);
    // Without a length only the peer closing ends the body; a time-out is no end.
    const bool ended = result == kNetClosed && !known;
    if (result != kNetDone && !ended) return PublicNetResult(result);
    if (got && !target.Write(piece, got)) return 2;
    progress += step;
    if (handler) handler->SetProgress(progress);
    remaining -= got;
    if (ended || remaining == 0) return 0;
  }
}

int DownloadToFile(LProgressHandler* handler, const char* url, const char* path,
                   bool followRedirect, bool tls);

// After a 3xx status: the Location header, resolved against the request URL, fetched once more
// without following further. A secure download never continues in the clear.
int FollowRedirect(LProgressHandler* handler, LSocketConnection& connection, const char* url,
                   const char* path, bool tls) {
  LStringLongTemplate<char> line;
  for (;;) {
    const int result = ReadGrowableLine(handler, StreamOfConnection(connection), &line, kRedirectHeaderMs);
    if (result != 0) return result;
    if (line.IsEmpty()) return 2;
    if (StartsWithNoCase(line.CStr(), "location:")) break;
  }
  connection.Close();
  const char* value = line.CStr() + 9;
  while (*value == ' ' || *value == '\t') ++value;
  LStringLongTemplate<char> target;
  if (!JoinUrl(&target, url, value)) return 2;
  const bool toTls = StartsWithNoCase(target.CStr(), "https:");
  if (tls && StartsWithNoCase(target.CStr(), "http:")) return 2;
  return DownloadToFile(handler, target.CStr(), path, false, tls || toTls);
}

int DownloadToFile(LProgressHandler* handler, const char* url, const char* path,
                   bool followRedirect, bool tls) {
  if (!url || !path || !path[0]) return 2;
  char host[kShortStringSize];
  char urlPath[kUrlPathSize];
  SplitUrl(url, host, urlPath, sizeof urlPath);
  LSocketConnection connection;
  int result = OpenConnection(handler, connection, host, tls, kFileConnectMs);
  if (result != 0) return result;
  result = SendGet(handler, connection, host, urlPath, kFileRequestSendMs);
  if (result != 0) return result;
  const LSocketStream stream = StreamOfConnection(connection);
  char line[kShortStringSize];
  result = ReadFixedLine(handler, stream, line, sizeof line, kStatusLineMs);
  if (result != 0) return result;
  if (!StartsWithNoCase(line, "HTTP")) return 2;
  const int status = StatusOfLine(line);
  if (status >= 300 && status <= 399 && followRedirect)
    return FollowRedirect(handler, connection, url, path, tls);
  if (status < 200 || status > 299) return 2;

  LDownloadTarget target;
  if (!target.Open(path)) return 2;
  bool known = false;
  uint64_t length = 0;
  result = ReadBodyHeaders(handler, stream, &known, &length);
  if (result == 0 && !(known && length == 0))
    result = ReceiveBody(handler, stream, target, known, length);
  if (result != 0) return result;
  return target.Commit() ? 0 : 2;
}

int DownloadToBuffer(LProgressHandler* handler, const char* url, char* buffer, size_t bufferSize,
                     int timeoutMs, bool tls) {
  if (!buffer || !bufferSize) return 2;
  buffer[0] = 0;
  if (!url) return 2;
  char host[kShortStringSize];
  char urlPath[kUrlPathSize];
  SplitUrl(url, host, urlPath, sizeof urlPath);
  LSocketConnection connection;
  int result =
      OpenConnection(handler, connection, host, tls, tls ? kHttpsBufferConnectMs : timeoutMs);
  if (result != 0) return result;
  result = SendGet(handler, connection, host, urlPath, timeoutMs + kBufferRequestExtraMs);
  if (result != 0) return result;
  size_t length = 0;
  while (length + 1 < bufferSize) {
    size_t piece = 0;
    result = connection.ReceiveSome(handler, buffer + length, bufferSize - 1 - length, &piece,
                                    timeoutMs);
    if (result != 0) break;
    length += piece;
  }
  buffer[length] = 0;
  return result == kNetCancelled ? 1 : 0;
}

// A form-data parameter value: its quote, CR and LF escaped as form encoders do, so that a
// file name cannot end the parameter or add header lines.
void AppendQuotedParameter(LStringLongTemplate<char>& out, const char* value) {
  for (const char* p = value; *p; ++p) {
    if (*p == '"' || *p == '\r' || *p == '\n') {
      AppendUrlEncodedChar(&out, uint8_t(*p));
    } else {
      out.AppendChar(*p);
    }
  }
}

// A header value without control characters.
void AppendHeaderValue(LStringLongTemplate<char>& out, const char* value) {
  for (const char* p = value; *p; ++p)
    if (uint8_t(*p) >= 0x20 && *p != 0x7F) out.AppendChar(*p);
}

// Holds a descriptor and closes it on every way out.
struct LFdHolder {
  int fd = -1;
  ~LFdHolder() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

int HttpDownload(LProgressHandler* handler, const char* url, char* buffer, size_t bufferSize,
                 int timeoutMs) {
  return DownloadToBuffer(handler, url, buffer, bufferSize, timeoutMs, false);
}

int HttpsDownload(LProgressHandler* handler, const char* url, char* buffer, size_t bufferSize,
                  int timeoutMs) {
  return DownloadToBuffer(handler, url, buffer, bufferSize, timeoutMs, true);
}

int HttpDownloadToFile(LProgressHandler* handler, const char* url, const char* path,
                       bool followRedirect) {
  return DownloadToFile(handler, url, path, followRedirect, false);
}

int HttpsDownloadToFile(LProgressHandler* handler, const char* url, const char* path,
                        bool followRedirect) {
  return DownloadToFile(handler, url, path, followRedirect, true);
}

int HttpPostForm(LProgressHandler* handler, const char* url, const char* body, int timeoutMs) {
  if (!url) return 2;
  if (!body) body = "";
  char host[kShortStringSize];
  char urlPath[kShortStringSize];
  SplitUrl(url, host, urlPath, sizeof urlPath);
  LSocketConnection connection;
  const int result = OpenConnection(handler, connection, host, StartsWithNoCase(url, "https:"), timeoutMs);
  if (result != 0) return result;
  const size_t bodyLength = strlen(body);
  LStringLongTemplate<char> request =
      LStringLongTemplate<char>::LStringLongTemplateWithCapacity(kShortStringSize + bodyLength);
  request.Append("POST ");
  AppendRequestTarget(request, urlPath);
  request.AppendFormat(
      " HTTP/1.0\r\nHost: %s\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: %llu\r\n\r\n",
      host, static_cast<unsigned long long>(bodyLength));
  // One send: the body does not wait for the peer to acknowledge the header.
  request.AppendChars(body, bodyLength);
  return connection.SendAll(handler, request.CStr(), request.Length(), timeoutMs);
}

int HttpUploadFile(LProgressHandler* handler, const char* url, const char* filePath,
                   const char* fileName, const char* contentType, int* httpStatus, int timeoutMs) {
  int ignoredStatus = 0;
  if (!httpStatus) httpStatus = &ignoredStatus;
  *httpStatus = 0;
  if (Cancelled(handler)) return 1;
  if (!url || !filePath) return 2;
  LFdHolder file;
  file.fd = open(filePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.fd < 0 || flock(file.fd, LOCK_SH | LOCK_NB) != 0) return 2;
  char host[kShortStringSize];
  char urlPath[kUrlPathSize];
  SplitUrl(url, host, urlPath, sizeof urlPath);
  if (Cancelled(handler)) return 1;
  LSocketConnection connection;
  int result = OpenConnection(handler, connection, host, StartsWithNoCase(url, "https:"), timeoutMs);
  if (result != 0) return result;

  LStringLongTemplate<char> part;
  part.Format("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"",
              kHttpMultipartBoundary);
  AppendQuotedParameter(part, fileName ? fileName : "");
  part.Append("\"\r\nContent-Type: ");
  AppendHeaderValue(part, contentType ? contentType : "application/octet-stream");
  part.Append("\r\n\r\n");
  LStringLongTemplate<char> closing;
  closing.Format("\r\n--%s--\r\n", kHttpMultipartBoundary);
  struct stat info {};
  const uint64_t fileSize = fstat(file.fd, &info) == 0 ? uint64_t(info.st_size) : 0;
  const uint64_t contentLength = fileSize + part.Length() + closing.Length();
  if (contentLength > 0xFFFFFFFEu) return 2;

  LStringLongTemplate<char> request;
  request.Append("POST ");
  AppendRequestTarget(request, urlPath);
  request.AppendFormat(
      " HTTP/1.0\r\nHost: %s\r\nContent-Type: multipart/form-data; boundary=%s\r\n"
      "Content-Length: %llu\r\n\r\n",
      host, kHttpMultipartBoundary, static_cast<unsigned long long>(contentLength));
  request.AppendString(part);
  result = connection.SendAll(handler, request.CStr(), request.Length(), timeoutMs);
  if (result != 0) return result;

  char chunk[kUploadPiece];
  for (uint64_t sent = 0; sent < fileSize;) {
    if (Cancelled(handler)) return 1;
    const size_t count = fileSize - sent < kUploadPiece ? size_t(fileSize - sent) : kUploadPiece;
    if (ReadFully(file.fd, chunk, count) != count) return 2;
    result = connection.SendAll(handler, chunk, count, timeoutMs);
    if (result != 0) return result;
    sent += count;
    if (handler) handler->SetProgress(double(sent) / double(fileSize));
  }
  result = connection.SendAll(handler, closing.CStr(), closing.Length(), timeoutMs);
  if (result != 0) return result;

  LStringLongTemplate<char> line;
  result = ReadGrowableLine(handler, StreamOfConnection(connection), &line, kUploadResponseMs);
  if (result != 0) return result;
  int status = 0;
  if (sscanf(line.CStr(), "HTTP/%*d.%*d %d %*s", &status) < 1) return 2;
  *httpStatus = status;
  return 0;
}

int ReadResponseLine(LProgressHandler* handler, int* fd, char* buffer, size_t size, int timeoutMs) {
  LSocketStream stream;
  stream.fd = fd ? *fd : -1;
  return ReadFixedLine(handler, stream, buffer, size, timeoutMs);
}

int ReadResponseLine(LProgressHandler* handler, LSocketConnection* connection, char* buffer,
                     size_t size, int timeoutMs) {
  if (!connection) return 2;
  return ReadFixedLine(handler, StreamOfConnection(*connection), buffer, size, timeoutMs);
}

int ReadResponseLineGrowable(LProgressHandler* handler, int* fd, LStringLongTemplate<char>* line,
                             int timeoutMs) {
  LSocketStream stream;
  stream.fd = fd ? *fd : -1;
  return ReadGrowableLine(handler, stream, line, timeoutMs);
}

int ReadResponseLineGrowable(LProgressHandler* handler, LSocketConnection* connection,
                             LStringLongTemplate<char>* line, int timeoutMs) {
  if (!connection) return 2;
  return ReadGrowableLine(handler, StreamOfConnection(*connection), line, timeoutMs);
}
