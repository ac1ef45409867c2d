// The program's own SMTP client: one message (plain text body and file attachments) to the
// user's mail server, with STARTTLS or implicit TLS (port 465), certificates verified, or
// directly to the mail server of each recipient's domain.
//
// The result is 0 sent, 1 cancelled, 2 failed; every failure has been shown through the
// handler's ShowMessage, a cancellation shows nothing.
#pragma once

#include <cstdint>

#include "base/network/LNetworkIdentity.h"

class LProgressHandler;

struct SmtpMessage {
  const char* recipients = "";  // addresses separated by commas
  const char* sender = "";      // "MAIL FROM" and "From:"; empty: the program's name at the host
  const char* subject = "";
  const char* body = "";
  const char* const* attachmentPaths = nullptr;
  uint64_t attachmentCount = 0;
  const char* smtpHost = "";  // "host" or "host:port"; without a port 587, then 25
  const char* userName = "";  // empty: no authentication
  const char* password = "";
  bool fallBack = false;  // without a host, or when it cannot be reached: to each recipient's own server
  bool secure = false;    // STARTTLS when offered; always required before a password is sent
};

int SendMailSmtp(LProgressHandler* handler, const SmtpMessage& message);

// The ports a host without one is tried on (587, then 25) and the port spoken to with TLS from
// the first byte (465); tests point them at loopback servers.
void SetSmtpPortsForTesting(int first, int second, int implicitTls);

// Direct sending looks mail servers up with lookUp (null: DNS) and speaks to them on port; tests
// point both at a loopback server.
void SetDirectSendingForTesting(LMailExchangerLookup lookUp, int port);
