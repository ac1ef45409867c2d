// The machine's network identity and mail-server look-ups: the hardware address, the local
// private IPv4 address and its class, the host name to greet mail servers with, a domain's mail
// exchanger and the user's mail settings. Every query degrades to an empty or zero result.
#pragma once

#include <netinet/in.h>

#include <cstdint>

struct ifaddrs;

// The hardware address of the machine's first physical network interface (by name, among those
// of /sys/class/net that have a device and a non-zero address); six zero bytes when there is
// none. The folder form reads another tree laid out like /sys/class/net.
void GetMacAddress(uint8_t out[6]);
void GetMacAddressFromFolder(const char* netClassFolder, uint8_t out[6]);
bool IsMacAddressSet(const uint8_t address[6]);

// 10/8, 127.0/16, 169.254/16, 172.16/12 and 192.168/16.
bool IsPrivateAddress(const uint8_t address[4]);
// The first IPv4 address (network byte order) of an interface that is up and running, neither
// loopback nor point-to-point, private and not beginning with 0 or 127; *out 0 and false when
// there is none. The list form picks from a getifaddrs list.
bool GetLocalPrivateAddress(uint32_t* out);
bool SelectLocalPrivateAddress(const ifaddrs* list, uint32_t* out);
// The classful network letter: "" for 0.x, 127.x and from 224 up; "A", "B" or "C" otherwise.
const char* GetAddressClassLetter(const uint8_t address[4]);

// The name of the local private address, else the official name of the machine's host name,
// else "127.0.0.1".
void GetLocalHostName(char out[260]);

// A mail domain's first mail exchanger in answer order (preferences are not compared): false
// when the answer holds none or cannot be read.
using LMailExchangerLookup = bool (*)(const char* domain, char exchanger[260]);
bool LookUpMailExchanger(const char* domain, char exchanger[260]);
bool ParseMailExchangerAnswer(const uint8_t* answer, int length, char exchanger[260]);

// "host:port" names the server itself; a bare domain delivers to its mail exchanger (or the
// domain itself without one) on port 25. The address is 0 when the name does not resolve.
void ResolveMailServer(sockaddr_in* out, const char* hostOrDomain);
void ResolveMailServerWith(sockaddr_in* out, const char* hostOrDomain, LMailExchangerLookup lookUp);

// The user's outgoing mail host and address from the environment ($SMTPSERVER and $EMAIL, as
// other mail programs read them), each at most 255 bytes; both empty when unset. True only when
// both are set.
bool GetMailSettings(char smtpHost[256], char mailAccount[256]);
