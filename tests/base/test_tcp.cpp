/*
 * Runs the TCP helpers against loopback servers: name look-up, connecting, waiting, receiving and
 * sending. The same result codes run through the connect, wait and transfer calls: 0 for success,
 * 1 for a cancelled wait and 2 for a refusal, a time-out or a peer that closed too early. Scripted
 * servers play the other side on ports of their own. Several checks are made twice, on a plain
 * descriptor and on an LSocketConnection, because both must keep the same contract.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/network/LSocket.h"
#include "base/network/LSocketConnection.h"
#include "tests/base/NetTestSupport.h"
#include "tests/support/TestSupport.h"

using nettest::NowMs;
using nettest::Peer;
using nettest::ScriptedServer;
using nettest::TestHandler;

namespace {

using nettest::kCancelBoundMs;
using nettest::Loopback;

// A port on which nothing listens (taken, then released).
uint16_t FreePort() {
  uint16_t port = 0;
  close(nettest::ListenLoopback(1, &port));
  return port;
}

// A listener that never accepts and whose queue is full, so that a further connect stays in
// progress (its SYNs are dropped).
struct FullListener {
  FullListener() {
    listener = nettest::ListenLoopback(0, &port);
    for (int i = 0; i < 8; ++i) {
      // Non-blocking sockets let each connect return at once, even when the queue has no room for
      // it. The result is ignored, since a connect still in progress is expected here.
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in target = Loopback(port);
      connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
      fillers.push_back(fd);
    }
    // The 50 ms give the handshakes time to fill the queue before a test connects.
    usleep(50000);
  }
  ~FullListener() {
    for (int fd : fillers) close(fd);
    close(listener);
  }
  int listener = -1;
  uint16_t port = 0;
  std::vector<int> fillers;
};

// A plain connected socket to the server.
int ConnectTo(const ScriptedServer& server) {
  int fd = -1;
  // A failure is only recorded here, because the ASSERT macros cannot be used in a function that
  // returns a value.
  EXPECT_EQ(ConnectSocket(nullptr, &fd, Loopback(server.port), 5000), 0);
  return fd;
}

}  // namespace

TEST(TcpHosts, SplitHostPortAndResolve) {
  struct Case {
    const char* text;
    int defaultPort;
    const char* host;
    uint16_t port;
  };
  // The default port counts only when there is no colon; an empty port after the colon gives 0. So
  // does 99999, which would become 34463 if it were merely cut to 16 bits.
  const Case cases[] = {
      {"example.test:8080", 80, "example.test", 8080},
      {"example.test", 443, "example.test", 443},
      {"example.test:", 80, "example.test", 0},
      {"example.test:99999", 80, "example.test", 0},
  };
  for (const Case& c : cases) {
    char host[260];
    EXPECT_EQ(SplitHostPort(c.text, host, c.defaultPort), c.port) << c.text;
    EXPECT_STREQ(host, c.host) << c.text;
  }
  const std::string longName(400, 'h');
  char host[260];
  SplitHostPort(longName.c_str(), host, 0);
  EXPECT_EQ(strlen(host), 259u);

  LHostAddresses resolved;
  ResolveHost(&resolved, "10.1.2.3:25", 80);
  ASSERT_EQ(resolved.count, 1u);
  // Addresses are kept in network byte order, as inet_addr returns them, while the port is a plain
  // number in host order.
  EXPECT_EQ(resolved.addresses[0], inet_addr("10.1.2.3"));
  EXPECT_EQ(resolved.port, 25);
  ResolveHost(&resolved, "localhost", 80);
  ASSERT_GE(resolved.count, 1u);
  EXPECT_EQ(resolved.addresses[0], htonl(INADDR_LOOPBACK));
  TestHandler handler;
  // The call returns 0 although nothing was found, so a caller has to look at count. It also has
  // to drop the address left from the look-up before.
  EXPECT_EQ(ResolveHost(&handler, &resolved, "no-such-host.invalid", 80), 0);
  EXPECT_EQ(resolved.count, 0u);

  // An address that stands for a failed look-up, and a host without addresses, fail at once.
  int fd = -1;
  EXPECT_EQ(ConnectSocket(nullptr, &fd, sockaddr_in{AF_INET, htons(80), {INADDR_NONE}, {}}, 5000),
            2);
  EXPECT_EQ(fd, -1);
  LHostAddresses none;
  EXPECT_EQ(ConnectToHost(nullptr, &fd, &none, 5000), 2);
}

TEST(TcpConnect, RefusedPortFailsAtOnceAndLeavesNoSocket) {
  const uint16_t port = FreePort();
  int fd = -1;
  const uint64_t start = NowMs();
  EXPECT_EQ(ConnectSocket(nullptr, &fd, Loopback(port), 60000), 2);
  // With a time-out of 60 seconds, an early return shows that the refusal itself ended the wait.
  EXPECT_LT(NowMs() - start, uint64_t(kCancelBoundMs));
  EXPECT_EQ(fd, -1);

  LSocketConnection connection;
  EXPECT_EQ(connection.Connect(nullptr, "localhost", Loopback(port), 60000), 2);
  EXPECT_EQ(connection.socket, -1);
  // There is no socket after the failed connect, so TLS cannot start.
  EXPECT_FALSE(connection.StartTls(nullptr, 1000));
}

// Every kind of wait ends soon after the handler asks to stop, long before its time-out.
TEST(TcpCancel, EveryWaitEndsSoonAfterCancellation) {
  // This server accepts and then stays silent, so a receive can end only by cancellation or
  // time-out.
  ScriptedServer silent([](Peer& peer, const std::string&) { peer.Stall(); }, nullptr, false);
  FullListener full;
  // Made before any handler starts its clock: filling 64 MiB on a busy machine must not count
  // as time spent after the cancellation.
  const std::string unread(64 << 20, 'x');
  struct Case {
    const char* name;
    std::function<int(TestHandler&)> run;
  };
  // The lambdas hold references to the servers and the large buffer, which therefore have to be
  // declared before them and outlive them. Each one returns the code of a single call that is
  // bound to wait.
  const std::vector<Case> cases = {
      {"connect",
       [&](TestHandler& handler) {
         int fd = -1;
         const int result = ConnectSocket(&handler, &fd, Loopback(full.port), 60000);
         EXPECT_EQ(fd, -1);
         return result;
       }},
      {"connection connect",
       [&](TestHandler& handler) {
         LSocketConnection connection;
         const int result = connection.Connect(&handler, "localhost", Loopback(full.port), 60000);
         EXPECT_EQ(connection.socket, -1);
         return result;
       }},
      {"wait readable",
       [&](TestHandler& handler) {
         int fd = ConnectTo(silent);
         const int result = WaitReadable(&handler, &fd, 60000);
         close(fd);
         return result;
       }},
      {"receive exact",
       [&](TestHandler& handler) {
         const int fd = ConnectTo(silent);
         char buffer[16];
         size_t received = 0;
         const int result = ReceiveExact(&handler, fd, buffer, 16, &received, 60000);
         close(fd);
         return result;
       }},
      {"connection receive until",
       [&](TestHandler& handler) {
         LSocketConnection connection;
         EXPECT_EQ(connection.Connect(nullptr, "localhost", Loopback(silent.port), 5000), 0);
         char buffer[16];
         size_t received = 0;
         return connection.ReceiveUntil(&handler, buffer, 16, &received, "\n", 60000);
       }},
      {"send to a peer that does not read",
       [&](TestHandler& handler) {
         int fd = ConnectTo(silent);
         // The peer reads nothing, so the socket buffers fill long before 64 MiB are sent, and
         // SendAll has to wait for room.
         const int result = SendAll(&handler, &fd, unread.data(), unread.size(), 60000);
         close(fd);
         return result;
       }},
  };
  for (const Case& c : cases) {
    TestHandler handler;
    // Each case gets a fresh handler that asks to stop after 300 ms. The result must then be 1 and
    // not 2, which would mean a time-out or an error.
    handler.CancelAfter(300);
    EXPECT_EQ(c.run(handler), 1) << c.name;
    EXPECT_LT(handler.SinceCancel(), kCancelBoundMs) << c.name;
  }
}

TEST(TcpReceive, TimeOutsAndShortPeers) {
  ScriptedServer silent([](Peer& peer, const std::string&) { peer.Stall(); }, nullptr, false);
  int fd = ConnectTo(silent);
  EXPECT_EQ(WaitReadable(nullptr, &fd, 300), 2);
  char buffer[100];
  size_t received = 0;
  // A request for zero bytes succeeds at once, since there is nothing to wait for, even from a
  // silent peer.
  EXPECT_EQ(ReceiveSome(nullptr, fd, buffer, 0, &received, 300), 0);
  EXPECT_EQ(ReceiveSome(nullptr, fd, buffer, sizeof buffer, &received, 300), 2);
  close(fd);

  // 60 bytes, then the peer closes.
  ScriptedServer shortPeer(nettest::Reply(std::string(60, 's')), nullptr, false);
  fd = ConnectTo(shortPeer);
  // The early close is a failure, but received still tells how many bytes came, here 60 of 100.
  EXPECT_EQ(ReceiveExact(nullptr, fd, buffer, 100, &received, 5000), 2);
  EXPECT_EQ(received, 60u);
  close(fd);
  fd = ConnectTo(shortPeer);
  // Unlike ReceiveExact, this call reports 0 for the same short answer, so only received shows
  // that 40 bytes are missing.
  EXPECT_EQ(ReceiveExactCancelled(nullptr, fd, buffer, 100, &received, 5000), 0);
  EXPECT_EQ(received, 60u);
  close(fd);
}

TEST(TcpReceive, ReceiveUntilConsumesOneLine) {
  ScriptedServer lines(nettest::Reply("first line\nsecond\n"), nullptr, false);
  // The same contract on a plain descriptor and on an LSocketConnection without TLS.
  for (const bool useConnection : {false, true}) {
    LSocketConnection connection;
    int fd = -1;
    if (useConnection) {
      ASSERT_EQ(connection.Connect(nullptr, "localhost", Loopback(lines.port), 5000), 0);
    } else {
      fd = ConnectTo(lines);
    }
    // Gives both forms one signature, so the checks below are the same for each.
    auto receive = [&](char* buffer, int size, size_t* received) {
      return useConnection
                 ? connection.ReceiveUntil(nullptr, buffer, size_t(size), received, "\n", 5000)
                 : ReceiveUntil(nullptr, fd, buffer, size, received, "\n", 5000);
    };
    // Wait for both lines to be queued, so that a peek sees more than the first.
    ASSERT_EQ(WaitReadable(nullptr, useConnection ? &connection.socket : &fd, 5000), 0);
    // Readable means only that something has come; the pause lets the rest of the reply arrive
    // too.
    usleep(50000);
    char buffer[64];
    size_t received = 0;
    ASSERT_EQ(receive(buffer, sizeof buffer, &received), 0);
    EXPECT_EQ(std::string(buffer, received), "first line\n");
    // A full buffer ends the call with success even without a line end. The four bytes "seco" are
    // taken, and "nd\n" must still be there for the next call.
    ASSERT_EQ(receive(buffer, 4, &received), 0);
    EXPECT_EQ(std::string(buffer, received), "seco");
    ASSERT_EQ(receive(buffer, sizeof buffer, &received), 0);
    EXPECT_EQ(std::string(buffer, received), "nd\n");
    // Both lines are used up and the peer has closed, so no line end can come any more.
    EXPECT_EQ(receive(buffer, sizeof buffer, &received), 2);
    if (fd >= 0) close(fd);
  }
}

TEST(TcpSend, LargeTransferArrivesIntact) {
  std::string got;
  std::atomic<bool> done{false};
  ScriptedServer sink(
      [&](Peer& peer, const std::string&) {
        // An empty piece marks the end of the stream. The flag is set only after the last append,
        // so the test thread can read the text once it sees the flag.
        for (std::string piece; !(piece = peer.Read(65536)).empty();) got += piece;
        done = true;
      },
      nullptr, false);
  std::string data(3 << 20, '\0');
  // Adding the block number shifts the pattern every 4096 bytes, so neighbouring blocks differ and
  // a lost or swapped one shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 4096);
  LSocketConnection connection;
  ASSERT_EQ(connection.Connect(nullptr, "localhost", Loopback(sink.port), 5000), 0);
  EXPECT_EQ(connection.SendAll(nullptr, data.data(), data.size(), 10000), 0);
  // Closing ends the server's read loop; without it the flag would not be set and the wait below
  // would run its full 20 seconds.
  connection.Close();
  for (uint64_t end = NowMs() + 20000; !done && NowMs() < end;) usleep(10000);
  ASSERT_TRUE(done);
  EXPECT_EQ(got.size(), data.size());
  // Compared as a truth value, because a failed EXPECT_EQ would print both texts of 3 MiB.
  EXPECT_TRUE(got == data);
}
