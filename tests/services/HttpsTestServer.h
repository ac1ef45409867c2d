// A loopback HTTPS server for the service tests (Python's http.server under a self-signed
// certificate made for the test): GET serves the files of a folder; every POST is counted, and its
// form or multipart upload is taken apart by Python's email parser and written beside it
// (post-N.path, post-N.form, post-N.filename, post-N.file).
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include "base/network/LSocketConnection.h"
#include "tests/base/NetTestSupport.h"
#include "tests/services/SmtpTestServer.h"
#include "tests/support/TestSupport.h"

namespace httpstest {

inline const char kServerScript[] = R"PY(
import email.parser, email.policy, http.server, os, ssl, sys
folder, posts, cert, key = sys.argv[1:5]
count = [0]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=folder, **k)
    def log_message(self, *a):
        pass
    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(length)
        count[0] += 1
        base = os.path.join(posts, 'post-%d' % count[0])
        kind = self.headers.get('Content-Type', '')
        if kind.startswith('multipart/'):
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b'Content-Type: ' + kind.encode() + b'\r\n\r\n' + body)
            for part in message.iter_parts():
                open(base + '.filename', 'w').write(part.get_filename() or '')
                open(base + '.file', 'wb').write(part.get_payload(decode=True))
        else:
            open(base + '.form', 'wb').write(body)
        open(base + '.path', 'w').write(self.path)
        self.send_response(200)
        self.send_header('Content-Length', '2')
        self.end_headers()
        self.wfile.write(b'OK')
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print('PORT %d' % server.server_address[1], flush=True)
server.serve_forever()
)PY";

// The server in folder (site/ served, posts/ written), trusted by this process while it lives.
class Server {
 public:
  explicit Server(const std::string& folder) : folder_(folder) {
    signal(SIGPIPE, SIG_IGN);
    if (qvtest::FindTool("openssl").empty() || !smtptest::MakeCertificate(folder)) return;
    mkdir((folder + "/site").c_str(), 0700);
    mkdir((folder + "/posts").c_str(), 0700);
    std::ofstream(folder + "/server.py") << kServerScript;
    child_ = std::make_unique<nettest::ChildServer>(
        std::vector<std::string>{smtptest::DebianPython(), folder + "/server.py", folder + "/site",
                                 folder + "/posts", folder + "/cert.pem", folder + "/key.pem"},
        folder);
    const std::string line = child_->LineWith("PORT ");
    if (line.size() > 5) port_ = line.substr(5);
    if (!port_.empty()) SetTlsExtraTrustFile((folder + "/cert.pem").c_str());
  }
  ~Server() { SetTlsExtraTrustFile(nullptr); }
  bool ok() const { return !port_.empty(); }
  // "https://localhost:<port>"
  std::string base() const { return "https://localhost:" + port_; }
  // A file the server serves at path (from "/").
  void Serve(const std::string& path, const std::string& content) const {
    std::string at = folder_ + "/site";
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
      mkdir((at + path.substr(0, slash)).c_str(), 0700);
    std::ofstream(at + path, std::ios::binary) << content;
  }
  void Remove(const std::string& path) const { unlink((folder_ + "/site" + path).c_str()); }
  // What the n-th POST left ("path", "form", "filename" or "file"); empty when it did not come.
  std::string Post(int n, const char* what) const {
    return smtptest::ReadText(folder_ + "/posts/post-" + std::to_string(n) + "." + what);
  }
  bool HasPost(int n) const { return nettest::Exists(folder_ + "/posts/post-" + std::to_string(n) + ".path"); }

 private:
  std::string folder_;
  std::string port_;
  std::unique_ptr<nettest::ChildServer> child_;
};

}  // namespace httpstest
