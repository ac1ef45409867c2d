#include "base/network/LOpenSsl.h"

#include "base/system/LSharedLibrary.h"

namespace {

// The major version the headers describe: its libraries keep these names for its lifetime.
constexpr const char* kCryptoLibrary = "libcrypto.so.3";
constexpr const char* kSslLibrary = "libssl.so.3";

#define QV_RESOLVE(name) ok = ok && library.Resolve(#name, functions.name);

bool ResolveCrypto(const LSharedLibrary& library, LLibCrypto& functions) {
  bool ok = true;
  QV_LIBCRYPTO_FUNCTIONS(QV_RESOLVE)
  return ok;
}

bool ResolveSsl(const LSharedLibrary& library, LLibSsl& functions) {
  bool ok = true;
  QV_LIBSSL_FUNCTIONS(QV_RESOLVE)
  return ok;
}

#undef QV_RESOLVE

}  // namespace

// Kept until exit: OpenSSL cleans up in its own exit handler.
const LLibCrypto* GetLibCrypto() {
  static const LLibCrypto* const bound = BindLibraryForProcess(kCryptoLibrary, ResolveCrypto);
  return bound;
}

const LLibSsl* GetLibSsl() {
  static const LLibSsl* const bound =
      GetLibCrypto() ? BindLibraryForProcess(kSslLibrary, ResolveSsl) : nullptr;
  return bound;
}
