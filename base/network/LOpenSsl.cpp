#include "base/network/LOpenSsl.h"

#include "base/system/LSharedLibrary.h"

namespace {

// The major version the headers describe: its libraries keep these names for its lifetime.
#define QV_SONAME(library, major) library ".so." #major
#define QV_OPENSSL_SONAME(library, major) QV_SONAME(library, major)
constexpr const char* kCryptoLibrary = QV_OPENSSL_SONAME("libcrypto", OPENSSL_VERSION_MAJOR);
constexpr const char* kSslLibrary = QV_OPENSSL_SONAME("libssl", OPENSSL_VERSION_MAJOR);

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
