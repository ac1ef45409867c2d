/*
 * Drives the HTTP client and the URL helpers under it, checking both what a caller gets back and
 * the exact bytes that reached the peer. Most transfers run against a ScriptedServer, which
 * answers with canned text and keeps the requests for the test to read back through Requests().
 * One download test uses Python's own HTTP server instead, and the upload test has Python parse
 * the captured request. The transfer calls share one result scheme: 0 for done, 1 for cancelled
 * and 2 for failed. No state passes between tests; those that need servers or folders make their
 * own.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/network/LHttpClient.h"
#include "base/network/LUrl.h"
#include "base/strings/LString.h"
#include "tests/base/NetTestSupport.h"
#include "tests/support/TestSupport.h"

using nettest::Peer;
using nettest::ScriptedServer;
using nettest::TestHandler;

namespace {

using nettest::Exists;
using nettest::kCancelBoundMs;

// Counts everything in the folder except "." and "..", so a leftover file of whatever name shows
// up. A folder that cannot be opened counts as 0, because the loop condition then yields null at
// once and closedir is skipped.
size_t FolderEntries(const std::string& path) {
  size_t count = 0;
  DIR* folder = opendir(path.c_str());
  while (const dirent* entry = folder ? readdir(folder) : nullptr)
    if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..")) ++count;
  if (folder) closedir(folder);
  return count;
}

// Takes the text between the first two spaces, so "GET /ok HTTP/1.0" gives "/ok". Without a space,
// npos + 1 wraps to 0 and the whole text comes back.
std::string RequestPath(const std::string& request) {
  const size_t start = request.find(' ') + 1;
  return request.substr(start, request.find(' ', start) - start);
}

// Serves fixed raw responses by request path; unknown paths get a 404.
ScriptedServer::Responder Routes(std::map<std::string, std::string> routes) {
  // The map is captured by copy because the responder is called after Routes has returned and its
  // parameter is gone.
  return [routes](Peer& peer, const std::string& request) {
    const auto found = routes.find(RequestPath(request));
    peer.Write(found != routes.end() ? found->second : "HTTP/1.0 404 Not Found\r\n\r\n");
  };
}

// Makes the same bytes for the same size on every run. As 131 is odd, i * 131 passes through all
// 256 byte values, zero included, so results must be compared by length and not as C strings. The
// i / 251 term breaks the repeat after 256 bytes: byte 0 is 0 but byte 256 is 1, so a block that
// is lost or written twice changes the content.
std::string Binary(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// Null stops selects the plain decoder, otherwise decoding ends at the first unescaped character
// listed in stops. The count written to consumed is in characters of the encoded text, not of the
// result.
std::string Decoded(const char* text, const char* stops, size_t* consumed) {
  LStringLongTemplate<char> out;
  *consumed = stops ? UrlDecodeUntil(&out, text, stops) : UrlDecode(&out, text);
  return out.CStr();
}

}  // namespace

TEST(HttpUrl, SplitJoinParentAndStatus) {
  char host[260];
  char path[1024];
  SplitUrl("http://example.test:8080/a/b?q=1&r=/x", host, path, sizeof path);
  EXPECT_STREQ(host, "example.test:8080");
  EXPECT_STREQ(path, "/a/b?q=1&r=/x");
  SplitUrl("https://example.test", host, path, sizeof path);
  EXPECT_STREQ(host, "example.test");
  EXPECT_STREQ(path, "");
  // The size includes the terminator: 4 leaves room for three characters, so "/abcdef" is cut to
  // "/ab" and host is not affected.
  SplitUrl("http://h/abcdef", host, path, 4);
  EXPECT_STREQ(path, "/ab");

  struct Join {
    const char* base;
    const char* location;
    bool ok;
    const char* result;
  };
  const Join joins[] = {
      {"http://h/a/b", "/new", true, "http://h/new"},
      {"http://h/a/b", "../x", true, "http://h/a/x"},
      {"http://h/a/b", "./../../y", true, "http://h/y"},
      {"http://h/a/b", "name", true, "http://h/a/b/name"},
      {"http://h/a/", "name", true, "http://h/a/name"},
      {"http://h/", "/x", true, "http://h/x"},
      {"http://h", "../x", true, "http://h/x"},
      {"http://h/a", "https://other.test/z", true, "https://other.test/z"},
      {"http://", "/x", false, ""},
      {"http://", "x", false, ""},
  };
  for (const Join& j : joins) {
    LStringLongTemplate<char> out;
    EXPECT_EQ(JoinUrl(&out, j.base, j.location), j.ok) << j.base << " + " << j.location;
    if (j.ok) {
      EXPECT_STREQ(out.CStr(), j.result) << j.base << " + " << j.location;
    }
  }

  struct Parent {
    const char* url;
    bool ok;
    const char* parent;
  };
  const Parent parents[] = {{"http://h/a/b", true, "http://h/a"},
                            {"http://h/a/", true, "http://h"},
                            {"http://h", true, ""},
                            {"http://", false, ""}};
  for (const Parent& p : parents) {
    char out[260];
    EXPECT_EQ(GetUrlParent(out, p.url), p.ok) << p.url;
    EXPECT_STREQ(out, p.parent) << p.url;
  }

  EXPECT_EQ(ParseHttpStatus("HTTP/1.1 404 Not Found\r\n"), 404);
  // The version mark is found even after other text; where no status can be read the result is 0.
  EXPECT_EQ(ParseHttpStatus("junk HTTP/1.0 200\r\n"), 200);
  EXPECT_EQ(ParseHttpStatus("ICY 200 OK"), 0);
  EXPECT_EQ(ParseHttpStatus("HTTP/1."), 0);
}

TEST(HttpUrl, DecodeAndEncode) {
  struct Case {
    const char* text;
    const char* stops;
    const char* decoded;
    size_t consumed;
  };
  // A bad escape is skipped with its two following characters and gives no output: "ab%&x=" passes
  // over "%&x", so the "&" there does not stop it and 5 characters are consumed. An escape cut off
  // by the end stops decoding at its percent sign, hence 1 for "x%4". An escaped stop character is
  // plain data: "%3D" decodes to "=" and decoding runs on to the real "=". The split literal keeps
  // "b" from being read as part of the hex escape.
  const Case cases[] = {
      {"%2B+%zz", nullptr, "+ ", 7},
      {"a%c3%A9b", nullptr,
       "a\xC3\xA9"
       "b",
       8},
      {"x%4", nullptr, "x", 1},
      {"k=v%26w&x", "&", "k=v&w", 7},
      {"a%3Db=c&d", "=&", "a=b", 5},
      {"ab%&x=", "=&", "ab", 5},
  };
  for (const Case& c : cases) {
    size_t consumed = 0;
    EXPECT_EQ(Decoded(c.text, c.stops, &consumed), c.decoded) << c.text;
    EXPECT_EQ(consumed, c.consumed) << c.text;
  }

  // Every byte, against Python's percent-encoding with the same unreserved set.
  QV_REQUIRE_TOOL(python, "python3");
  const qvtest::ToolResult expected =
      qvtest::RunTool({python, "-c",
                       "import sys, urllib.parse; "
                       "sys.stdout.write(urllib.parse.quote(bytes(range(256)), safe='!'))"});
  ASSERT_EQ(expected.exitCode, 0);
  LStringLongTemplate<char> encoded;
  for (int c = 0; c < 256; ++c) AppendUrlEncodedChar(&encoded, uint8_t(c));
  // Comparing through CStr() works although byte 0 is among the inputs, because it is encoded as
  // "%00" and leaves no terminator inside the text.
  EXPECT_EQ(std::string(encoded.CStr()), expected.output);
}

// File downloads: the body lands in the file only when it is complete; every failure leaves no
// file, and an existing file stays as it was.
TEST(HttpDownloadFile, ResponsesAndRedirects) {
  const std::string big = Binary(300000);
  // The routes cover three ways a body can end: at its stated length, at the close when no length
  // is given, or too early. "/short" promises 10 bytes and sends 6, so it must fail. The
  // lower-case headers, one without a space after the colon, must be understood like the usual
  // spelling.
  const std::map<std::string, std::string> routes = {
      {"/ok", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
      {"/close", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil close"},
      {"/short", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nsixsix"},
      {"/short-lower", "HTTP/1.0 200 OK\r\ncontent-length:10\r\n\r\nsixsix"},
      {"/empty", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {"/bad-length", "HTTP/1.0 200 OK\r\nContent-Length: ten\r\n\r\nten"},
      {"/cut-headers", "HTTP/1.0 200 OK\r\nContent-Type: text/pl"},
      {"/not-http", "SSH-2.0-x\r\n\r\n"},
      {"/big", "HTTP/1.0 200 OK\r\nContent-Length: 300000\r\n\r\n" + big},
      {"/a/b", "HTTP/1.1 302 Found\r\nServer: t\r\nLocation: /new\r\n\r\n"},
      {"/new", "HTTP/1.0 200 OK\r\n\r\nmoved"},
      {"/twice", "HTTP/1.1 301 Moved\r\nLocation: /a/b\r\n\r\n"},
      {"/r/c", "HTTP/1.1 307 Temporary\r\nlocation: ../x\r\n\r\n"},
      {"/r/x", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx"},
      {"/no-location", "HTTP/1.1 302 Found\r\nServer: t\r\n\r\n"},
  };
  ScriptedServer server(Routes(routes));
  qvtest::TempDir dir;
  struct Case {
    const char* path;
    bool follow;
    bool existing;  // a file of the same name is there before
    int result;
    // An empty string differs from null here: "/empty" must succeed and replace the old file with
    // one of zero bytes.
    const char* content;  // null: no file afterwards (or the old one untouched)
    std::vector<std::string> visited;
  };
  // Only one redirect is followed: "/twice" leads to "/a/b", whose own redirect to "/new" is not
  // requested, and the result is 2. With follow off, a redirect is itself a failure. "/r/c" checks
  // that a relative location is resolved against the requested URL, giving "/r/x".
  const Case cases[] = {
      {"/ok", false, false, 0, "hello", {"/ok"}},
      {"/ok", false, true, 0, "hello", {"/ok"}},
      {"/close", false, false, 0, "until close", {"/close"}},
      {"/short", false, false, 2, nullptr, {"/short"}},
      {"/short", false, true, 2, nullptr, {"/short"}},
      {"/short-lower", false, false, 2, nullptr, {"/short-lower"}},
      {"/empty", false, true, 0, "", {"/empty"}},
      {"/bad-length", false, false, 2, nullptr, {"/bad-length"}},
      {"/cut-headers", false, false, 2, nullptr, {"/cut-headers"}},
      {"/not-http", false, false, 2, nullptr, {"/not-http"}},
      {"/missing", false, true, 2, nullptr, {"/missing"}},
      {"/a/b", true, false, 0, "moved", {"/a/b", "/new"}},
      {"/a/b", false, false, 2, nullptr, {"/a/b"}},
      {"/twice", true, false, 2, nullptr, {"/twice", "/a/b"}},
      {"/r/c", true, false, 0, "x", {"/r/c", "/r/x"}},
      {"/no-location", true, false, 2, nullptr, {"/no-location"}},
  };
  // Index of the first request not yet checked. The server's list grows over all cases, so each
  // case compares only the requests added since the one before.
  size_t seen = 0;
  for (const Case& c : cases) {
    const std::string file = dir.file("download.bin");
    // Cases share one file name, so the result of the previous one must go before existing is set
    // up.
    unlink(file.c_str());
    if (c.existing) {
      ASSERT_TRUE(qvtest::WriteFile(file, "old contents"));
    }
    const std::string url = server.Url(c.path);
    EXPECT_EQ(HttpDownloadToFile(nullptr, url.c_str(), file.c_str(), c.follow), c.result) << c.path;
    if (c.content) {
      EXPECT_EQ(qvtest::ReadFile(file), c.content) << c.path;
    } else if (c.existing) {
      EXPECT_EQ(qvtest::ReadFile(file), "old contents") << c.path;
    } else {
      EXPECT_FALSE(Exists(file)) << c.path;
    }
    const std::vector<std::string> requests = server.Requests();
    std::vector<std::string> visited;
    for (; seen < requests.size(); ++seen) visited.push_back(RequestPath(requests[seen]));
    // The entry count below holds only while the folder has nothing in it but the download, which
    // is why big.bin is written after the loop.
    EXPECT_EQ(visited, c.visited) << c.path;
    // No temporary file is left behind.
    EXPECT_EQ(FolderEntries(dir.path()), Exists(file) ? 1 : 0) << c.path;
  }
  EXPECT_EQ(server.Requests()[0],
            "GET /ok HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\n\r\n");

  TestHandler handler;
  const std::string file = dir.file("big.bin");
  ASSERT_EQ(HttpDownloadToFile(&handler, server.Url("/big").c_str(), file.c_str(), false), 0);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 binary bytes.
  EXPECT_TRUE(qvtest::ReadFile(file) == big);
  EXPECT_GT(handler.lastProgress, 0.9);
  EXPECT_LE(handler.lastProgress, 1.0);
}

TEST(HttpDownloadFile, StalledBodyIsCancelledPromptly) {
  // Sends 10 of the promised 100000 bytes and then stalls, so the client is waiting for more body
  // when the cancel comes. Only the handler can end that wait with result 1; the partial data must
  // not appear under the target name.
  ScriptedServer stalling([](Peer& peer, const std::string&) {
    peer.Write("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n0123456789");
    peer.Stall();
  });
  qvtest::TempDir dir;
  const std::string file = dir.file("stalled.bin");
  TestHandler handler;
  handler.CancelAfter(300);
  EXPECT_EQ(HttpDownloadToFile(&handler, stalling.Url("/s").c_str(), file.c_str(), false), 1);
  EXPECT_LT(handler.SinceCancel(), kCancelBoundMs);
  EXPECT_FALSE(Exists(file));
}

TEST(HttpDownloadBuffer, RawResponseCutToBuffer) {
  const std::string response = "HTTP/1.0 200 OK\r\nX: y\r\n\r\n" + std::string(100, 'b');
  ScriptedServer server(nettest::Reply(response));
  char buffer[300];
  ASSERT_EQ(HttpDownload(nullptr, server.Url("/v.txt").c_str(), buffer, sizeof buffer, 5000), 0);
  EXPECT_EQ(std::string(buffer), response);
  // A response too long for the buffer still counts as success: 20 bytes hold the first 19
  // characters and the terminator. Status line and headers are part of what is stored.
  ASSERT_EQ(HttpDownload(nullptr, server.Url("/v.txt").c_str(), buffer, 20, 5000), 0);
  EXPECT_EQ(std::string(buffer), response.substr(0, 19));
  // A URL without a path asks for "/".
  ASSERT_EQ(HttpDownload(nullptr, server.Url("").c_str(), buffer, sizeof buffer, 5000), 0);
  EXPECT_EQ(RequestPath(server.Requests().back()), "/");

  // The server lives only inside the inner block, so its port is copied out first and is used once
  // the server is gone. The buffer still holds the previous response at that point, so the check
  // for "" shows that a failed call empties it.
  uint16_t closedPort = 0;
  {
    ScriptedServer gone(nettest::Reply(""));
    closedPort = gone.port;
  }
  const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closedPort) + "/x";
  EXPECT_EQ(HttpDownload(nullptr, closedUrl.c_str(), buffer, sizeof buffer, 2000), 2);
  EXPECT_STREQ(buffer, "");
}

// Outside text in a URL stays inside the request line.
TEST(HttpRequests, UrlCannotAddHeaderLines) {
  ScriptedServer server(nettest::Reply("HTTP/1.0 204 No Content\r\n\r\n"));
  char buffer[256];
  const std::string url = server.Url("/a\r\nX-Injected: yes");
  // The line break and the space in the path are percent-encoded, so the request line stays one
  // line; its 40 characters include the closing CR LF. A space in the host cannot be encoded that
  // way and makes the call fail.
  ASSERT_EQ(HttpDownload(nullptr, url.c_str(), buffer, sizeof buffer, 5000), 0);
  EXPECT_EQ(server.Requests().back().substr(0, 40), "GET /a%0D%0AX-Injected:%20yes HTTP/1.0\r\n");
  EXPECT_EQ(HttpDownload(nullptr, "http://127.0.0.1 evil/", buffer, sizeof buffer, 5000), 2);
  EXPECT_EQ(server.Connections(), 1);
}

TEST(HttpRequests, FormPost) {
  ScriptedServer server(nettest::Reply(""));
  const std::string body = "software=Quorvanta&text=COMMENT-a%20b";
  ASSERT_EQ(HttpPostForm(nullptr, server.Url("/cgi-bin/report.exe").c_str(), body.c_str(), 5000),
            0);
  // The post may return before the server has recorded the request, so this polls for up to 200 x
  // 10 ms = 2 s. The body is expected on the wire exactly as passed in, since the caller has
  // already encoded it.
  for (int i = 0; i < 200 && server.Requests().empty(); ++i) usleep(10000);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "POST /cgi-bin/report.exe HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
                "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The upload is read back with Python's own MIME parser.
TEST(HttpRequests, MultipartUpload) {
  QV_REQUIRE_TOOL(python, "python3");
  qvtest::TempDir dir;
  const std::string parser = dir.file("parse.py");
  // The script splits the request at the first blank line, checks Content-Length against the real
  // body size, and hands Python's parser just the Content-Type header and the body. It prints
  // field name, file name and type on a line each, and writes the payload to the second path.
  ASSERT_TRUE(qvtest::WriteFile(parser, R"(import sys, email.parser, email.policy
data = open(sys.argv[1], 'rb').read()
head, body = data.split(b'\r\n\r\n', 1)
fields = dict(l.split(b': ', 1) for l in head.split(b'\r\n')[1:])
assert int(fields[b'Content-Length']) == len(body), (fields[b'Content-Length'], len(body))
msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
    b'Content-Type: ' + fields[b'Content-Type'] + b'\r\n\r\n' + body)
part = list(msg.iter_parts())[0]
print(part.get_param('name', header='content-disposition'))
print(part.get_filename())
print(part.get_content_type())
open(sys.argv[2], 'wb').write(part.get_payload(decode=True) or b'')
)"));
  ScriptedServer server(nettest::Reply("HTTP/1.1 201 Created\r\nServer: t\r\n\r\n"));
  struct Case {
    const char* fileName;
    size_t size;
    const char* sentName;  // as the server reads it
  };
  // The sent name is independent of the file on disk, which is upload.bin throughout. Quotes and
  // line breaks would end the quoted header value early, so they arrive percent-encoded, while the
  // colon and space stay as they are.
  const Case cases[] = {
      {"photo.png", 10000, "photo.png"},
      {"empty.txt", 0, "empty.txt"},
      {"we\"ird\r\nX: y.png", 10, "we%22ird%0D%0AX: y.png"},
  };
  for (const Case& c : cases) {
    const std::string content = Binary(c.size);
    const std::string source = dir.file("upload.bin");
    ASSERT_TRUE(qvtest::WriteFile(source, content));
    int status = -1;
    TestHandler handler;
    ASSERT_EQ(HttpUploadFile(&handler, server.Url("/upload?id=7").c_str(), source.c_str(),
                             c.fileName, "image/png", &status, 5000),
              0)
        << c.fileName;
    EXPECT_EQ(status, 201);
    if (c.size) {
      EXPECT_EQ(handler.lastProgress, 1.0);
    }
    const std::string request = server.Requests().back();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(request.rfind("POST /upload?id=7 HTTP/1.0\r\n", 0), 0u);
    ASSERT_TRUE(qvtest::WriteFile(dir.file("request.bin"), request));
    const qvtest::ToolResult parsed =
        qvtest::RunTool({python, parser, dir.file("request.bin"), dir.file("payload.bin")});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.errorOutput;
    EXPECT_EQ(parsed.output, std::string("file\n") + c.sentName + "\nimage/png\n");
    EXPECT_TRUE(qvtest::ReadFile(dir.file("payload.bin")) == content) << c.fileName;
  }
  // The empty file: the content length is the part header's length + 35.
  const std::string empty = server.Requests()[1];
  const std::string part = std::string("--") + kHttpMultipartBoundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"empty.txt\"\r\nContent-Type: image/png\r\n\r\n";
  EXPECT_NE(empty.find("Content-Length: " + std::to_string(part.size() + 35) + "\r\n"),
            std::string::npos);

  // A missing file, and one that another writer holds locked, are not sent.
  int status = -1;
  EXPECT_EQ(HttpUploadFile(nullptr, server.Url("/u").c_str(), dir.file("none").c_str(), "n",
                           "text/plain", &status, 5000),
            2);
  // An flock belongs to the open file description, so this lock conflicts with a separate open of
  // the same file even within one process. Closing the descriptor releases it.
  const int locked = open(dir.file("upload.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(locked, LOCK_EX), 0);
  EXPECT_EQ(HttpUploadFile(nullptr, server.Url("/u").c_str(), dir.file("upload.bin").c_str(), "n",
                           "text/plain", &status, 5000),
            2);
  close(locked);
  // Status began as -1, so 0 shows that the failed calls reset it. The connection count of 3 is
  // one for each upload case, so neither refused file reached the server.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(server.Connections(), 3);
}

// Python's own HTTP server as the peer, serving a generated file.
TEST(HttpDownloadFile, FromIndependentServer) {
  QV_REQUIRE_TOOL(python, "python3");
  qvtest::TempDir dir;
  const std::string content = Binary(1 << 20);
  ASSERT_TRUE(qvtest::WriteFile(dir.file("served.bin"), content));
  ASSERT_TRUE(qvtest::WriteFile(dir.file("serve.py"), R"(import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
with http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler) as server:
    print('PORT', server.server_address[1], flush=True)
    server.serve_forever()
)"));
  // The script binds port 0 and lets the system choose, then announces the port in a flushed "PORT
  // n" line. Waiting for that line also ensures the server is bound before the first request;
  // substr(5) removes "PORT ".
  nettest::ChildServer server({python, dir.file("serve.py"), dir.path()}, dir.path());
  const std::string announced = server.LineWith("PORT ");
  ASSERT_FALSE(announced.empty());
  const std::string base = "http://127.0.0.1:" + announced.substr(5);
  const std::string file = dir.file("fetched.bin");
  ASSERT_EQ(HttpDownloadToFile(nullptr, (base + "/served.bin").c_str(), file.c_str(), false), 0);
  EXPECT_TRUE(qvtest::ReadFile(file) == content);
  // Fetching a missing file onto the finished download must fail and leave the earlier content in
  // place.
  EXPECT_EQ(HttpDownloadToFile(nullptr, (base + "/absent.bin").c_str(), file.c_str(), false), 2);
  EXPECT_TRUE(qvtest::ReadFile(file) == content);
}
