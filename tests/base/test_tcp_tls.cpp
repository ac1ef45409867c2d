/*
 * Checks the TLS handshake of LSocketConnection and the HTTPS download functions against peers on
 * the local machine. The fixture makes a fresh certificate and a server context for each test, and
 * scripted servers or the openssl tool present that certificate. Whether it is trusted is a
 * setting of the whole process, so tests switch it on as needed and TearDown clears it for the
 * next one. Refusals are checked by result code and also by what remains afterwards: a closed
 * socket, no output file, no connection to the wrong server.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/network/LHttpClient.h"
#include "base/network/LSocket.h"
#include "base/network/LSocketConnection.h"
#include "base/network/LUrl.h"
#include "tests/base/NetTestSupport.h"
#include "tests/support/TestSupport.h"

// The file's names stand apart from those of the files compiled with it.
namespace tcp_tls_test {

using nettest::NowMs;
using nettest::Peer;
using nettest::ScriptedServer;
using nettest::TestHandler;

namespace {

using nettest::Exists;
using nettest::kCancelBoundMs;
using nettest::Loopback;

// A self-signed certificate for localhost and 127.0.0.1, made with the openssl tool; the
// process trusts it only while a test asks for that.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool = qvtest::FindTool("openssl");
    if (tool.empty()) GTEST_SKIP() << "independent tool 'openssl' is not installed";
    certificate = dir.file("cert.pem");
    key = dir.file("key.pem");
    ASSERT_TRUE(nettest::MakeCertificate(tool, certificate, key, "DNS:localhost,IP:127.0.0.1"));
    context = nettest::NewServerContext(certificate, key);
    ASSERT_NE(context, nullptr);
  }
  // GoogleTest calls this even when SetUp skipped or failed. The context is then still null, which
  // SSL_CTX_free accepts.
  void TearDown() override {
    SetTlsExtraTrustFile(nullptr);
    SSL_CTX_free(context);
  }
  // A failed assertion leaves only this helper: the calling test goes on, already marked as
  // failed.
  void Trust() { ASSERT_TRUE(SetTlsExtraTrustFile(certificate.c_str())); }

  qvtest::TempDir dir;
  std::string tool, certificate, key;
  SSL_CTX* context = nullptr;
};

// The certificate must chain to a trusted root and name the peer; nothing below TLS 1.2.
TEST_F(TlsTest, HandshakeVerifiesTrustNameAndVersion) {
  SSL_CTX* oldServer = nettest::NewServerContext(certificate, key, TLS1_1_VERSION);
  struct Case {
    const char* name;
    bool trusted;
    const char* peerName;
    SSL_CTX* server;
    bool secured;
  };
  // The wrong name and the old version are tried with trust given, so a missing root cannot be the
  // cause of those refusals. The address row shows that a port after the peer name does not spoil
  // the match with the certificate's 127.0.0.1.
  const Case cases[] = {
      {"untrusted self-signed", false, "localhost", context, false},
      {"trusted, name", true, "localhost", context, true},
      {"trusted, address", true, "127.0.0.1:443", context, true},
      {"trusted, other name", true, "other.test", context, false},
      {"no peer name to check", true, "", context, false},
      {"server offers only TLS 1.1", true, "localhost", oldServer, false},
  };
  for (const Case& c : cases) {
    // Set on every pass, because the trust given for one row would otherwise still hold in the
    // next.
    SetTlsExtraTrustFile(c.trusted ? certificate.c_str() : nullptr);
    ScriptedServer echo(
        [](Peer& peer, const std::string&) { peer.Write("echo:" + peer.Read(100)); }, c.server,
        false);
    LSocketConnection connection;
    // The name and the address are separate arguments: each row connects to the loopback port, so
    // even "other.test" must connect and can fail only in the handshake.
    ASSERT_EQ(connection.Connect(nullptr, c.peerName, Loopback(echo.port), 5000), 0) << c.name;
    EXPECT_EQ(connection.StartTls(nullptr, 10000), c.secured) << c.name;
    if (!c.secured) {
      // Never left half secured: the connection is closed.
      EXPECT_EQ(connection.socket, -1) << c.name;
      continue;
    }
    // Unlike a failed handshake, this refusal must leave the connection open: the exchange below
    // still uses the first session.
    EXPECT_FALSE(connection.StartTls(nullptr, 1000)) << "TLS on TLS";
    ASSERT_EQ(connection.SendAll(nullptr, "ping\n", 5, 5000), 0);
    char buffer[64];
    size_t received = 0;
    ASSERT_EQ(connection.ReceiveUntil(nullptr, buffer, sizeof buffer, &received, "\n", 5000), 0);
    EXPECT_EQ(std::string(buffer, received), "echo:ping\n");
    // The peer closes after its reply.
    EXPECT_EQ(connection.ReceiveSome(nullptr, buffer, sizeof buffer, &received, 5000), 2);
  }
  SSL_CTX_free(oldServer);
}

// A peer that accepts and never answers: the handshake ends on cancellation or its time limit.
TEST_F(TlsTest, HandshakeIsCancellableAndTimeLimited) {
  Trust();
  ScriptedServer silent([](Peer& peer, const std::string&) { peer.Stall(); }, nullptr, false);
  for (const bool cancel : {true, false}) {
    LSocketConnection connection;
    ASSERT_EQ(connection.Connect(nullptr, "localhost", Loopback(silent.port), 5000), 0);
    TestHandler handler;
    if (cancel) handler.CancelAfter(300);
    const uint64_t start = NowMs();
    // With a cancel after 300 ms the limit is a distant 60000 ms, so only the cancel can end the
    // call in time. Without one, the 400 ms limit has to.
    EXPECT_FALSE(connection.StartTls(&handler, cancel ? 60000 : 400));
    if (cancel) {
      EXPECT_LT(handler.SinceCancel(), kCancelBoundMs);
    } else {
      EXPECT_LT(NowMs() - start, uint64_t(400 + kCancelBoundMs));
    }
    EXPECT_EQ(connection.socket, -1);
  }
}

// The same two downloads run before and after Trust, so trust is the only thing that differs
// between result 2 and result 0.
TEST_F(TlsTest, HttpsDownloadsNeedTrust) {
  const std::string body = "secure body";
  ScriptedServer server(nettest::Reply("HTTP/1.0 200 OK\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body),
                        context);
  const std::string path = dir.file("out.txt");
  EXPECT_EQ(HttpsDownloadToFile(nullptr, server.Url("/f", "https").c_str(), path.c_str(), false),
            2);
  EXPECT_FALSE(Exists(path));
  char buffer[256];
  EXPECT_EQ(HttpsDownload(nullptr, server.Url("/f", "https").c_str(), buffer, sizeof buffer, 5000),
            2);
  // The buffer was never initialised, so an empty string here means the failed download wrote the
  // terminator itself.
  EXPECT_STREQ(buffer, "");

  Trust();
  EXPECT_EQ(HttpsDownloadToFile(nullptr, server.Url("/f", "https").c_str(), path.c_str(), false),
            0);
  EXPECT_EQ(qvtest::ReadFile(path), body);
  EXPECT_EQ(HttpsDownload(nullptr, server.Url("/f", "https").c_str(), buffer, sizeof buffer, 5000),
            0);
  // This call keeps the status line and headers in the buffer, while the file written above holds
  // the body alone.
  EXPECT_EQ(ParseHttpStatus(buffer), 200);
  EXPECT_NE(strstr(buffer, "\r\n\r\nsecure body"), nullptr);
}

// A secure download never continues in the clear; a redirect that stays secure is followed.
TEST_F(TlsTest, RedirectFromHttpsToHttpIsRefused) {
  Trust();
  ScriptedServer plain(nettest::Reply("HTTP/1.0 200 OK\r\n\r\nclear"));
  const std::string toPlain = plain.Url("/x");
  ScriptedServer secure(
      [&](Peer& peer, const std::string& request) {
        // rfind with position 0 is a prefix test. The space after the path keeps a longer path
        // such as /starting from matching.
        if (request.rfind("GET /start ", 0) == 0)
          peer.Write("HTTP/1.1 302 Found\r\nLocation: " + toPlain + "\r\n\r\n");
        else if (request.rfind("GET /hop ", 0) == 0)
          peer.Write("HTTP/1.1 301 Moved\r\nLocation: /final\r\n\r\n");
        else
          peer.Write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngood");
      },
      context);
  const std::string path = dir.file("redirected.txt");
  EXPECT_EQ(HttpsDownloadToFile(nullptr, secure.Url("/start", "https").c_str(), path.c_str(), true),
            2);
  EXPECT_FALSE(Exists(path));
  // No connection at all shows that the redirect was refused before the plain server was
  // contacted, not after.
  EXPECT_EQ(plain.Connections(), 0);

  // The relative Location stays on the secure server, where /final reaches the last branch and
  // returns "good".
  EXPECT_EQ(HttpsDownloadToFile(nullptr, secure.Url("/hop", "https").c_str(), path.c_str(), true),
            0);
  EXPECT_EQ(qvtest::ReadFile(path), "good");
}

// The openssl tool's own TLS server as the peer, serving a generated file.
TEST_F(TlsTest, DownloadFromIndependentTlsServer) {
  Trust();
  std::string content;
  // The repeating alphabet makes lost or moved bytes visible: index 27 must hold 'b', for example.
  for (int i = 0; i < 200000; ++i) content += char('a' + i % 26);
  ASSERT_TRUE(qvtest::WriteFile(dir.file("served.txt"), content));
  // Port 0 lets the system choose a free port, so the real one has to be read from the line the
  // tool prints. With -WWW the tool looks up requested files relative to its current folder.
  nettest::ChildServer server(
      {tool, "s_server", "-accept", "127.0.0.1:0", "-cert", certificate, "-key", key, "-WWW"},
      dir.path());
  const std::string announced = server.LineWith("ACCEPT");
  const size_t colon = announced.rfind(':');
  ASSERT_NE(colon, std::string::npos) << announced;
  const std::string url = "https://localhost:" + announced.substr(colon + 1) + "/served.txt";
  const std::string path = dir.file("fetched.txt");
  TestHandler handler;
  ASSERT_EQ(HttpsDownloadToFile(&handler, url.c_str(), path.c_str(), false), 0);
  // A plain comparison keeps a mismatch from printing two texts of 200000 characters.
  EXPECT_TRUE(qvtest::ReadFile(path) == content);
  EXPECT_GT(handler.lastProgress, 0);
}

}  // namespace

}  // namespace tcp_tls_test
