// A real SMTP server on loopback for the mail client's tests: Debian's aiosmtpd, run as a child
// process in plain, STARTTLS or implicit-TLS mode, with LOGIN/PLAIN authentication (user "user",
// password "secret"). Every delivered message is parsed by Python's email package and
// summarised in mail-N.txt (envelope recipients, decoded subject, header names, attachment
// names with their SHA-256) and mail-N.body (the decoded text part, LF line ends); every
// authentication attempt is logged in auth.txt. Recipients that begin with "reject" get 550.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/base/NetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace smtptest {

// Summarises one delivered message for the tests (see the top of this file).
inline const char kSummaryScript[] = R"PY(
import email, email.policy, hashlib, os

def summarise(folder, content, rcpts, extra=()):
    n = len([x for x in os.listdir(folder) if x.endswith('.txt') and x.startswith('mail-')])
    msg = email.message_from_bytes(content, policy=email.policy.default)
    lines = list(extra) + ['RCPT ' + r for r in rcpts]
    lines.append('SUBJECT ' + str(msg['subject']).replace('\r', '\\r').replace('\n', '\\n'))
    lines += ['HEADER ' + k for k in msg.keys()]
    lines.append('DEFECTS %d' % len(msg.defects))
    body = msg.get_body(preferencelist=('plain',))
    text = body.get_content().replace('\r\n', '\n') if body is not None else ''
    for part in msg.iter_attachments():
        data = part.get_payload(decode=True)
        lines.append('ATTACH %s %s' % (part.get_filename(), hashlib.sha256(data).hexdigest()))
    with open(os.path.join(folder, 'mail-%d.body' % n), 'w', encoding='utf-8') as f:
        f.write(text)
    with open(os.path.join(folder, 'mail-%d.txt' % n), 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')
)PY";

inline const char kServerScript[] = R"PY(
import signal, socket, ssl, sys
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

mode, folder, cert, key = sys.argv[1:5]
# '' offers LOGIN and PLAIN; 'plain' offers PLAIN only; 'none' offers no AUTH and refuses it (504).
auth = sys.argv[5] if len(sys.argv) > 5 else ''

def log_auth(server, session, envelope, mechanism, data):
    with open(os.path.join(folder, 'auth.txt'), 'a') as f:
        f.write('AUTH %s %s\n' % (mechanism, data.login.decode()))
    # handled=False: a refusal is answered with 535 (by default aiosmtpd leaves the answer to us).
    return AuthResult(success=(data.login == b'user' and data.password == b'secret'), handled=False)

class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if auth == 'none':
            responses = [r for r in responses if not r.startswith('250-AUTH')]
        return responses

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address.startswith('reject'):
            return '550 5.1.1 No such user'
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        summarise(folder, envelope.original_content, envelope.rcpt_tos)
        return '250 Message accepted'

context = None
if mode in ('starttls', 'implicit'):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
probe = socket.socket()
probe.bind(('127.0.0.1', 0))
port = probe.getsockname()[1]
probe.close()
kwargs = dict(authenticator=log_auth, auth_require_tls=(mode == 'starttls'),
              auth_exclude_mechanism={'plain': ['LOGIN'], 'none': ['LOGIN', 'PLAIN']}.get(auth, []))
if mode == 'starttls':
    kwargs['tls_context'] = context
if mode == 'implicit':
    kwargs['ssl_context'] = context
controller = Controller(Handler(), hostname='127.0.0.1', port=port, **kwargs)
controller.start()
print('PORT %d' % port, flush=True)
signal.pause()
)PY";

// Stands in for /usr/sbin/sendmail: notes that it started, reads the whole message, and only
// then summarises it (so a child stopped early delivers nothing); exit status 75 when a To
// address begins with "fail".
inline const char kFakeSendmailScript[] = R"PY(
import sys
folder = sys.argv[0].rsplit('/', 1)[0]
open(folder + '/started', 'w').close()
content = sys.stdin.buffer.read()
import email.parser
to = email.parser.BytesHeaderParser().parsebytes(content).get('To', '')
if 'fail' in to:
    sys.exit(75)
summarise(folder, content, [], ['ARGV ' + ' '.join(sys.argv[1:])])
)PY";

// A self-signed certificate, by default for localhost and 127.0.0.1 (openssl tool).
inline bool MakeCertificate(const std::string& folder,
                            const std::string& altNames = "DNS:localhost,IP:127.0.0.1") {
  const qvtest::ToolResult made = qvtest::RunTool(
      {qvtest::FindTool("openssl"), "req", "-x509", "-newkey", "ec", "-pkeyopt",
       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", folder + "/key.pem", "-out",
       folder + "/cert.pem", "-days", "2", "-subj", "/CN=quorvanta mail test", "-addext",
       "subjectAltName=" + altNames});
  return made.exitCode == 0;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Debian's interpreter, which sees the packaged aiosmtpd (a python3 earlier on PATH may not).
inline std::string DebianPython() {
  return nettest::Exists("/usr/bin/python3") ? "/usr/bin/python3" : qvtest::FindTool("python3");
}

inline bool HaveAiosmtpd() {
  return qvtest::RunTool({DebianPython(), "-c", "import aiosmtpd"}).exitCode == 0;
}

// Writes the stand-in sendmail into folder and returns its path.
inline std::string WriteFakeSendmail(const std::string& folder) {
  const std::string path = folder + "/sendmail";
  {
    std::ofstream script(path);
    script << "#!" << DebianPython() << "\n" << kSummaryScript << kFakeSendmailScript;
  }
  chmod(path.c_str(), 0755);
  return path;
}

// One server; port 0 when it did not start. auth: "" (LOGIN and PLAIN), "plain" or "none" (see
// the script).
class Server {
 public:
  Server(const std::string& mode, const std::string& folder, const std::string& auth = "")
      : folder(folder) {
    {
      std::ofstream script(folder + "/smtp_server.py");
      script << kSummaryScript << kServerScript;
    }
    child = std::make_unique<nettest::ChildServer>(
        std::vector<std::string>{DebianPython(), folder + "/smtp_server.py", mode,
                                 folder, folder + "/cert.pem", folder + "/key.pem", auth},
        folder);
    const std::string line = child->LineWith("PORT ");
    if (!line.empty()) port = atoi(line.c_str() + 5);
  }
  std::string Mail(int index, const char* kind = "txt") const {
    return ReadText(folder + "/mail-" + std::to_string(index) + "." + kind);
  }
  std::string AuthLog() const { return ReadText(folder + "/auth.txt"); }

  std::string folder;
  std::unique_ptr<nettest::ChildServer> child;
  int port = 0;
};

}  // namespace smtptest
