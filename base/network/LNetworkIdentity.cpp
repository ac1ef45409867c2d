/*
 * Finds out how the machine appears on the network and where its mail should go, by reading sysfs,
 * the interface list, the resolver and the environment. The queries that need outside data are
 * split in two: a thin function obtains the system's data, and a second one that can be called
 * alone picks the answer from a folder, list, DNS message or look-up function passed to it. The
 * local address feeds the host name look-up, and the mail exchanger look-up feeds the mail
 * server's address. Nothing is kept between calls; results go to the caller's buffers.
 */
#include "base/network/LNetworkIdentity.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <resolv.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/files/LFileSystem.h"
#include "base/network/LSocket.h"
#include "base/strings/LString.h"

namespace {

// Writes out only on success. The trailing %c catches whatever follows the sixth byte:
// "00:11:22:33:44:55" and a newline passes, while a longer hardware address leaves ':' in end and
// is refused.
bool ReadMacAddressFile(const char* path, uint8_t out[6]) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Zero-filled and read one byte short, so the text stays terminated for sscanf.
  char text[64] = {};
  ReadFully(fd, text, sizeof text - 1);
  close(fd);
  unsigned bytes[6];
  char end = 0;
  if (sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
             &bytes[4], &bytes[5], &end) < 6)
    return false;
  if (end && end != '\n') return false;
  for (int i = 0; i < 6; ++i) out[i] = uint8_t(bytes[i]);
  return true;
}

}  // namespace

void GetMacAddressFromFolder(const char* netClassFolder, uint8_t out[6]) {
  memset(out, 0, 6);
  DIR* folder = netClassFolder ? opendir(netClassFolder) : nullptr;
  if (!folder) return;
  // Empty until an interface has qualified; afterwards the name whose address is in out.
  char chosen[NAME_MAX + 1] = {};
  while (const dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    if (name[0] == '.') continue;
    // Lowest name first, so that the choice does not depend on the listing order.
    if (chosen[0] && strcmp(name, chosen) >= 0) continue;
    LStringLongTemplate<char> path;
    path.Format("%s/%s/device", netClassFolder, name);
    // Virtual interfaces (bridges, tunnels, containers) get new addresses as they come and go.
    if (!FileExists(path.CStr())) continue;
    path.Format("%s/%s/address", netClassFolder, name);
    uint8_t address[6];
    if (!ReadMacAddressFile(path.CStr(), address) || !IsMacAddressSet(address)) continue;
    // Recorded only once the address proved usable, so an interface without one cannot shadow a
    // later name: with eth0 all zero and wlan0 set, wlan0 wins.
    CopyStringBounded(chosen, sizeof chosen, name);
    memcpy(out, address, 6);
  }
  closedir(folder);
}

void GetMacAddress(uint8_t out[6]) { GetMacAddressFromFolder("/sys/class/net", out); }

bool IsMacAddressSet(const uint8_t address[6]) {
  for (int i = 0; i < 6; ++i)
    if (address[i]) return true;
  return false;
}

bool IsPrivateAddress(const uint8_t address[4]) {
  switch (address[0]) {
    case 10:
      return true;
    case 127:
      return address[1] == 0;
    case 169:
      return address[1] == 254;
    case 172:
      return address[1] >= 16 && address[1] <= 31;
    case 192:
      return address[1] == 168;
    default:
      return false;
  }
}

bool SelectLocalPrivateAddress(const ifaddrs* list, uint32_t* out) {
  *out = 0;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    const unsigned flags = entry->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & (IFF_LOOPBACK | IFF_POINTOPOINT)))
      continue;
    // getifaddrs also lists interfaces without an address, whose ifa_addr is null.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    // s_addr is in network byte order, so copying its bytes puts the first octet at index 0 on any
    // processor.
    const uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    uint8_t bytes[4];
    memcpy(bytes, &address, 4);
    // IsPrivateAddress accepts 127.0.x.x, so the loopback range has to be excluded again here.
    if (!IsPrivateAddress(bytes) || bytes[0] == 0 || bytes[0] == 127) continue;
    *out = address;
    return true;
  }
  return false;
}

bool GetLocalPrivateAddress(uint32_t* out) {
  *out = 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  // The address is copied out by value and so outlives the list freed next.
  const bool found = SelectLocalPrivateAddress(list, out);
  freeifaddrs(list);
  return found;
}

const char* GetAddressClassLetter(const uint8_t address[4]) {
  // With 0, 127 and 224 upwards gone, two comparisons suffice: 10 gives "A", 172 gives "B", 192
  // gives "C".
  if (address[0] == 0 || address[0] == 127 || address[0] >= 224) return "";
  if (address[0] < 128) return "A";
  return address[0] < 192 ? "B" : "C";
}

void GetLocalHostName(char out[260]) {
  uint32_t address = 0;
  if (GetLocalPrivateAddress(&address)) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = address;
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes the call fail when the address has no name, instead of returning its
    // digits, so the host name below gets its turn.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, name,
                    sizeof name, nullptr, 0, NI_NAMEREQD) == 0) {
      CopyStringBounded(out, kShortStringSize, name);
      return;
    }
  }
  char host[kShortStringSize] = {};
  if (gethostname(host, kShortStringLimit) == 0) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) == 0) {
      // The canonical name belongs to the list: it is tested and copied before freeaddrinfo, and
      // only the flag is used afterwards.
      const bool named = list && list->ai_canonname && list->ai_canonname[0];
      if (named) CopyStringBounded(out, kShortStringSize, list->ai_canonname);
      freeaddrinfo(list);
      if (named) return;
    }
  }
  CopyStringBounded(out, kShortStringSize, "127.0.0.1");
}

bool ParseMailExchangerAnswer(const uint8_t* answer, int length, char exchanger[260]) {
  exchanger[0] = 0;
  ns_msg message;
  // A failed query arrives here as a negative length.
  if (!answer || length <= 0 || ns_initparse(answer, length, &message) < 0) return false;
  const int count = ns_msg_count(message, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr record;
    if (ns_parserr(&message, ns_s_an, i, &record) < 0) return false;
    // An answer may also hold other records, such as the CNAME that led to the exchanger.
    if (ns_rr_type(record) != ns_t_mx) continue;
    // The exchange name follows the 2-byte preference.
    if (ns_rr_rdlen(record) < 3) return false;
    char name[NS_MAXDNAME];
    // Names in DNS messages may be compressed into pointers to earlier parts, so dn_expand needs
    // the bounds of the whole message, not just this record.
    if (dn_expand(ns_msg_base(message), ns_msg_end(message), ns_rr_rdata(record) + 2, name,
                  sizeof name) < 0)
      return false;
    CopyStringBounded(exchanger, kShortStringSize, name);
    return true;
  }
  return false;
}

bool LookUpMailExchanger(const char* domain, char exchanger[260]) {
  exchanger[0] = 0;
  // A private resolver state: the query is safe beside others on other threads.
  struct __res_state state;
  memset(&state, 0, sizeof state);
  if (res_ninit(&state) != 0) return false;
  uint8_t answer[4096];
  int length = res_nquery(&state, domain, ns_c_in, ns_t_mx, answer, sizeof answer);
  res_nclose(&state);
  // A longer answer than the buffer was cut to it.
  if (length > int(sizeof answer)) length = int(sizeof answer);
  return ParseMailExchangerAnswer(answer, length, exchanger);
}

void ResolveMailServerWith(sockaddr_in* out, const char* hostOrDomain,
                           LMailExchangerLookup lookUp) {
  memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  if (!hostOrDomain) hostOrDomain = "";
  char server[kShortStringSize];
  uint16_t port = SplitHostPort(hostOrDomain, server, 0);
  // The colon decides: "example.org:587" is contacted as given, while "example.org" gets port 25
  // and an exchanger look-up. If that look-up fails, server still holds the domain itself.
  if (!strchr(hostOrDomain, ':')) {
    port = 25;
    char exchanger[kShortStringSize];
    if (lookUp && server[0] && lookUp(server, exchanger))
      CopyStringBounded(server, sizeof server, exchanger);
  }
  LHostAddresses addresses;
  ResolveHost(&addresses, server, 0);
  // The first resolved address is stored unconverted, being in network byte order already; only
  // the port needs htons.
  out->sin_addr.s_addr = addresses.count ? addresses.addresses[0] : 0;
  out->sin_port = htons(port);
}

void ResolveMailServer(sockaddr_in* out, const char* hostOrDomain) {
  ResolveMailServerWith(out, hostOrDomain, LookUpMailExchanger);
}

bool GetMailSettings(char smtpHost[256], char mailAccount[256]) {
  const char* host = getenv("SMTPSERVER");
  const char* account = getenv("EMAIL");
  CopyStringBounded(smtpHost, 256, host);
  CopyStringBounded(mailAccount, 256, account);
  // Tests the copies, so a variable that is set but empty counts as missing. With only one of them
  // set, its buffer is still filled although the result is false.
  return smtpHost[0] && mailAccount[0];
}
