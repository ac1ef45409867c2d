// A small HTTP/1.0 client: GET into a buffer or a file (following at most one redirect), a
// URL-encoded form POST and a one-file multipart upload, over plain TCP or TLS. Every operation
// runs on the calling thread and returns 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstddef>

class LProgressHandler;
class LSocketConnection;
template <typename T>
class LStringLongTemplate;
template <>
class LStringLongTemplate<char>;

// The boundary of multipart uploads.
extern const char kHttpMultipartBoundary[];

// The raw response (status line, headers, body) cut to bufferSize - 1 bytes and terminated. 0
// once the request was sent, also when the response ended early; 2 (empty buffer) when no
// connection could be made or the request not sent.
int HttpDownload(LProgressHandler* handler, const char* url, char* buffer, size_t bufferSize,
                 int timeoutMs);
int HttpsDownload(LProgressHandler* handler, const char* url, char* buffer, size_t bufferSize,
                  int timeoutMs);

// The body of a 2xx response written to path. The file appears, complete, only on success: a
// failed or cancelled download leaves no file and an existing one as it was. A 3xx response is
// followed once when followRedirect; a redirect from https to http is refused.
int HttpDownloadToFile(LProgressHandler* handler, const char* url, const char* path,
                       bool followRedirect);
int HttpsDownloadToFile(LProgressHandler* handler, const char* url, const char* path,
                        bool followRedirect);

// An "https:" address is reached over verified TLS, any other in the clear.
// POSTs an already URL-encoded form; the response is not read.
int HttpPostForm(LProgressHandler* handler, const char* url, const char* body, int timeoutMs);
// Uploads one file as the multipart field "file"; *httpStatus gets the response's status code
// (0 until known).
int HttpUploadFile(LProgressHandler* handler, const char* url, const char* filePath,
                   const char* fileName, const char* contentType, int* httpStatus, int timeoutMs);

// One response line without its CR LF: 0 read (also a last line cut short by the peer), 1
// cancelled, 2 nothing of the line arrived. The fixed form keeps size - 1 bytes and drops the
// rest; the growable one follows the growable-string rule.
int ReadResponseLine(LProgressHandler* handler, int* fd, char* buffer, size_t size, int timeoutMs);
int ReadResponseLine(LProgressHandler* handler, LSocketConnection* connection, char* buffer,
                     size_t size, int timeoutMs);
int ReadResponseLineGrowable(LProgressHandler* handler, int* fd, LStringLongTemplate<char>* line,
                             int timeoutMs);
int ReadResponseLineGrowable(LProgressHandler* handler, LSocketConnection* connection,
                             LStringLongTemplate<char>* line, int timeoutMs);
