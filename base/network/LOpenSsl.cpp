#include "base/network/LOpenSsl.h"

#include "base/system/LSharedLibrary.h"

namespace {

// The major version the headers describe: its libraries keep these names for its lifetime.
constexpr const char* kCryptoLibrary = "libcrypto.so.3";
constexpr const char* kSslLibrary = "libssl.so.3";

template <class Functions>
struct Bound {
  LSharedLibrary library;
  Functions functions;
};

#define QV_BIND(name) ok = ok && made->library.Resolve(#name, made->functions.name);

}  // namespace

// Kept until exit (never closed): OpenSSL cleans up in its own exit handler.
const LLibCrypto* GetLibCrypto() {
  static const LLibCrypto* const bound = []() -> const LLibCrypto* {
    auto* made = new Bound<LLibCrypto>;
    bool ok = made->library.OpenByName(kCryptoLibrary);
    QV_LIBCRYPTO_FUNCTIONS(QV_BIND)
    if (ok) return &made->functions;
    delete made;
    return nullptr;
  }();
  return bound;
}

const LLibSsl* GetLibSsl() {
  static const LLibSsl* const bound = []() -> const LLibSsl* {
    if (!GetLibCrypto()) return nullptr;
    auto* made = new Bound<LLibSsl>;
    bool ok = made->library.OpenByName(kSslLibrary);
    QV_LIBSSL_FUNCTIONS(QV_BIND)
    if (ok) return &made->functions;
    delete made;
    return nullptr;
  }();
  return bound;
}
