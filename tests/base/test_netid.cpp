/*
 * Checks how a machine finds its own address and its mail server: private address ranges,
 * interface choice, hardware address, MX answers and mail settings. The inputs are made in place:
 * a hand-linked ifaddrs list, a temporary folder with one subfolder per interface, DNS packets
 * built byte by byte, and environment variables. DnsAnswer and its helpers supply the packets for
 * the parser, while FakeExchanger takes the place of the MX query and reports its calls through
 * two globals. Those globals and the environment outlive a case, so the loops set them again
 * before calling the code under test.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/network/LNetworkIdentity.h"
#include "tests/support/TestSupport.h"

namespace {

void Address(const char* text, uint8_t out[4]) { inet_pton(AF_INET, text, out); }

// A DNS answer to an MX query for example.test, built byte by byte.
struct DnsAnswer {
  std::vector<uint8_t> bytes;
  // DNS numbers are big-endian, so the high byte goes first: 300 becomes 0x01, 0x2C.
  void U16(int value) {
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
  }
  // Labels of a name, ended by a compression pointer when `pointer` is not 0, else by a root.
  void Name(const char* name, int pointer = 0) {
    // "example.test" gives 7 and "example", then 4 and "test"; the dot is stepped over, not
    // stored.
    for (const char* label = name; *label;) {
      const size_t length = strcspn(label, ".");
      bytes.push_back(uint8_t(length));
      bytes.insert(bytes.end(), label, label + length);
      label += length + (label[length] == '.');
    }
    // The two top bits mark a pointer and the other 14 hold an offset from the start of the
    // packet. A pointer ends the name itself, so no root byte may follow it.
    if (pointer) {
      U16(0xC000 | pointer);
    } else {
      bytes.push_back(0);
    }
  }
  // After the owner come type, class 1 (Internet), a 32-bit lifetime written as two halves (0 and
  // 300 seconds), and the data length. The owner pointer holds only in a packet whose question
  // starts right after the 12-byte header.
  void Record(int type, const std::vector<uint8_t>& data) {
    U16(0xC00C);  // the question's name
    U16(type);
    U16(1);
    U16(0);
    U16(300);
    U16(int(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
};

std::vector<uint8_t> MxData(int preference, const char* label) {
  DnsAnswer data;
  data.U16(preference);
  // The exchanger's name continues with the question's name (offset 12).
  data.Name(label, 12);
  return data.bytes;
}

// The header announces one question and three answers, so the counts must change with the records
// below. The text record (type 16) comes first to make the parser step over it by its length, and
// preference 20 stands before 10 so that sorting would show.
DnsAnswer MxAnswer() {
  DnsAnswer answer;
  for (int value : {0x1234, 0x8180, 1, 3, 0, 0}) answer.U16(value);
  answer.Name("example.test");
  answer.U16(15);
  answer.U16(1);
  answer.Record(16, {5, 'h', 'e', 'l', 'l', 'o'});
  answer.Record(15, MxData(20, "mx20"));
  answer.Record(15, MxData(10, "mx10"));
  return answer;
}

int gLookups = 0;
std::string gLookedUp;
// Knows a single domain; for others it returns false and leaves the buffer unwritten.
bool FakeExchanger(const char* domain, char exchanger[260]) {
  ++gLookups;
  gLookedUp = domain;
  if (strcmp(domain, "mail.test")) return false;
  strcpy(exchanger, "127.0.0.2");
  return true;
}

}  // namespace

TEST(NetIdentity, PrivateAddressesAndClasses) {
  struct Case {
    const char* address;
    bool isPrivate;
    const char* letter;
  };
  const Case cases[] = {
      {"10.9.8.7", true, "A"},     {"172.20.1.1", true, "B"},   {"172.32.1.1", false, "B"},
      {"172.15.1.1", false, "B"},  {"127.0.0.5", true, ""},     {"127.1.0.1", false, ""},
      {"169.254.3.4", true, "B"},  {"169.253.3.4", false, "B"}, {"192.168.0.1", true, "C"},
      {"191.255.0.1", false, "B"}, {"223.1.1.1", false, "C"},   {"224.0.0.1", false, ""},
      {"0.1.2.3", false, ""},      {"8.8.8.8", false, "A"},
  };
  for (const Case& c : cases) {
    uint8_t bytes[4];
    Address(c.address, bytes);
    EXPECT_EQ(IsPrivateAddress(bytes), c.isPrivate) << c.address;
    EXPECT_STREQ(GetAddressClassLetter(bytes), c.letter) << c.address;
  }
}

TEST(NetIdentity, LocalPrivateAddressSkipsUnsuitableInterfaces) {
  struct Entry {
    const char* name;
    unsigned flags;
    int family;
    const char* address;
  };
  const unsigned upRunning = IFF_UP | IFF_RUNNING;
  // Each of the first six entries has one thing against it: loopback, point-to-point, not running,
  // public address, wrong family, or a 127 address without the loopback flag. The last two both
  // qualify, and the earlier one must win.
  const Entry entries[] = {
      {"lo", upRunning | IFF_LOOPBACK, AF_INET, "127.0.0.1"},
      {"tun0", upRunning | IFF_POINTOPOINT, AF_INET, "10.8.0.2"},
      {"eth0", IFF_UP, AF_INET, "192.168.1.5"},
      {"eth1", upRunning, AF_INET, "8.8.8.8"},
      {"eth2", upRunning, AF_INET6, "10.1.1.1"},
      {"eth3", upRunning, AF_INET, "127.0.5.5"},
      {"eth4", upRunning, AF_INET, "172.20.1.1"},
      {"eth5", upRunning, AF_INET, "10.0.0.9"},
  };
  const size_t count = sizeof entries / sizeof entries[0];
  // Both vectors get their full size up front, because the entries point into them and growth
  // would leave those pointers dangling.
  std::vector<ifaddrs> list(count);
  std::vector<sockaddr_in> addresses(count);
  for (size_t i = 0; i < count; ++i) {
    addresses[i].sin_family = sa_family_t(entries[i].family);
    inet_pton(AF_INET, entries[i].address, &addresses[i].sin_addr);
    list[i] = ifaddrs{};
    list[i].ifa_name = const_cast<char*>(entries[i].name);
    list[i].ifa_flags = entries[i].flags;
    list[i].ifa_addr = reinterpret_cast<sockaddr*>(&addresses[i]);
    list[i].ifa_next = i + 1 < count ? &list[i + 1] : nullptr;
  }
  uint32_t chosen = 1;
  ASSERT_TRUE(SelectLocalPrivateAddress(list.data(), &chosen));
  EXPECT_EQ(chosen, addresses[6].sin_addr.s_addr);
  // Ends the list before eth4, so no entry qualifies; the address chosen earlier must then be
  // overwritten with 0.
  list[5].ifa_next = nullptr;
  EXPECT_FALSE(SelectLocalPrivateAddress(list.data(), &chosen));
  EXPECT_EQ(chosen, 0u);

  char name[260];
  GetLocalHostName(name);
  EXPECT_GT(strlen(name), 0u);
}

TEST(NetIdentity, MacAddressOfFirstPhysicalInterface) {
  qvtest::TempDir dir;
  struct Interface {
    const char* name;
    bool physical;
    const char* address;
  };
  // wlp2s0 is created before enp3s0, yet enp3s0 is expected, so creation order must not decide. By
  // name, dummy and docker0 come earlier but drop out, one for its zero address and the other for
  // having no device entry.
  const Interface interfaces[] = {
      {"lo", false, "00:00:00:00:00:00\n"},
      {"docker0", false, "02:42:ac:11:00:02\n"},
      {"wlp2s0", true, "a4:c3:f0:00:00:02\n"},
      {"enp3s0", true, "3c:52:82:0a:0b:01\n"},
      {"eth9", true, "garbage\n"},
      {"dummy", true, "00:00:00:00:00:00\n"},
  };
  for (const Interface& i : interfaces) {
    const std::string folder = dir.file(i.name);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    if (i.physical) {
      ASSERT_EQ(mkdir((folder + "/device").c_str(), 0755), 0);
    }
    ASSERT_TRUE(qvtest::WriteFile(folder + "/address", i.address));
  }
  uint8_t mac[6];
  GetMacAddressFromFolder(dir.path().c_str(), mac);
  const uint8_t expected[6] = {0x3c, 0x52, 0x82, 0x0a, 0x0b, 0x01};
  EXPECT_EQ(memcmp(mac, expected, 6), 0);
  EXPECT_TRUE(IsMacAddressSet(mac));
  // mac still holds the address found above, so zeros here show that a missing folder clears the
  // output.
  GetMacAddressFromFolder(dir.file("absent").c_str(), mac);
  const uint8_t zero[6] = {};
  EXPECT_EQ(memcmp(mac, zero, 6), 0);
  EXPECT_FALSE(IsMacAddressSet(mac));
}

TEST(NetIdentity, MailExchangerAnswers) {
  const DnsAnswer answer = MxAnswer();
  char exchanger[260];
  // The first MX record in answer order, whatever its preference.
  ASSERT_TRUE(ParseMailExchangerAnswer(answer.bytes.data(), int(answer.bytes.size()), exchanger));
  // The packet is 90 bytes long and this record ends at byte 69, so the cuts from 69 to 89 below
  // still contain it whole and must be refused all the same.
  EXPECT_STREQ(exchanger, "mx20.example.test");
  // A cut answer is refused, whatever the cut.
  for (size_t length = 0; length < answer.bytes.size(); ++length)
    EXPECT_FALSE(ParseMailExchangerAnswer(answer.bytes.data(), int(length), exchanger)) << length;
  // A name that points at itself.
  DnsAnswer looping;
  for (int value : {0x1234, 0x8180, 0, 1, 0, 0}) looping.U16(value);
  looping.bytes.push_back(0);  // owner: the root
  for (int value : {15, 1, 0, 300, 4, 10}) looping.U16(value);
  // The size is read before the pointer is appended, so it is the pointer's own offset: 12 header
  // bytes, 1 for the owner and 12 of fields give 25, or 0xC019.
  looping.U16(0xC000 | int(looping.bytes.size()));
  EXPECT_FALSE(
      ParseMailExchangerAnswer(looping.bytes.data(), int(looping.bytes.size()), exchanger));
  // No MX record at all.
  DnsAnswer none;
  for (int value : {0x1234, 0x8180, 0, 0, 0, 0}) none.U16(value);
  EXPECT_FALSE(ParseMailExchangerAnswer(none.bytes.data(), int(none.bytes.size()), exchanger));
}

TEST(NetIdentity, MailServerFromHostPortOrDomain) {
  struct Case {
    const char* text;
    int lookups;
    const char* address;
    uint16_t port;
  };
  const Case cases[] = {
      {"127.0.0.1:587", 0, "127.0.0.1", 587},      // a server named with its port: no MX query
      {"mail.test", 1, "127.0.0.2", 25},           // the domain's exchanger
      {"10.1.2.3", 1, "10.1.2.3", 25},             // no exchanger: the domain itself
      {"no-such-host.invalid", 1, "0.0.0.0", 25},  // nothing resolves
  };
  for (const Case& c : cases) {
    gLookups = 0;
    sockaddr_in server;
    ResolveMailServerWith(&server, c.text, FakeExchanger);
    EXPECT_EQ(gLookups, c.lookups) << c.text;
    // Without a lookup, gLookedUp is not written and would show an earlier case's domain.
    if (c.lookups) {
      EXPECT_EQ(gLookedUp, c.text);
    }
    EXPECT_EQ(server.sin_family, AF_INET);
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET, &server.sin_addr, text, sizeof text), c.address) << c.text;
    EXPECT_EQ(ntohs(server.sin_port), c.port) << c.text;
  }
}

TEST(NetIdentity, MailSettingsFromEnvironment) {
  struct Case {
    const char* host;
    const char* account;
    bool complete;
  };
  const Case cases[] = {{"smtp.example.test", "me@example.test", true},
                        {"smtp.example.test", nullptr, false},
                        {nullptr, nullptr, false}};
  for (const Case& c : cases) {
    // A null in the table means the variable is absent, which also removes a value inherited from
    // the shell or the previous case.
    c.host ? setenv("SMTPSERVER", c.host, 1) : unsetenv("SMTPSERVER");
    c.account ? setenv("EMAIL", c.account, 1) : unsetenv("EMAIL");
    char host[256];
    char account[256];
    EXPECT_EQ(GetMailSettings(host, account), c.complete);
    // The buffers start uninitialised, so this also requires an empty string to be written when
    // the settings are incomplete.
    EXPECT_STREQ(host, c.host ? c.host : "");
    EXPECT_STREQ(account, c.account ? c.account : "");
  }
  const std::string longHost(400, 'h');
  setenv("SMTPSERVER", longHost.c_str(), 1);
  char host[256];
  char account[256];
  GetMailSettings(host, account);
  // 400 characters are cut to 255, leaving the last byte of the buffer for the terminator.
  EXPECT_EQ(strlen(host), 255u);
  unsetenv("SMTPSERVER");
}
