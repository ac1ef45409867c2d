// OpenSSL bound at run time, each of its two libraries when first called (a cipher or digest
// needs libcrypto alone, TLS both): linked at start, they bind thousands of symbols and keep
// about 1.6 MiB resident in every process, also in those that never call them (a PDF page render).
#pragma once

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

// clang-format off
#define QV_LIBCRYPTO_FUNCTIONS(X)                                                                  \
  X(BIO_clear_flags) X(BIO_get_data) X(BIO_get_new_index) X(BIO_meth_new) X(BIO_meth_set_ctrl)     \
  X(BIO_meth_set_read) X(BIO_meth_set_write) X(BIO_new) X(BIO_set_data) X(BIO_set_flags)           \
  X(BIO_set_init) X(BIO_test_flags) X(CRYPTO_memcmp) X(ERR_clear_error) X(ERR_peek_error)          \
  X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_set_key_length)                    \
  X(EVP_CIPHER_CTX_set_padding) X(EVP_CIPHER_fetch) X(EVP_CipherFinal_ex) X(EVP_CipherInit_ex)     \
  X(EVP_CipherInit_ex2) X(EVP_CipherUpdate) X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex)             \
  X(EVP_DigestUpdate) X(EVP_DigestVerify) X(EVP_DigestVerifyInit) X(EVP_MD_CTX_free)               \
  X(EVP_MD_CTX_new) X(EVP_PKEY_free) X(EVP_PKEY_new_raw_public_key) X(EVP_aes_128_cbc)             \
  X(EVP_aes_192_cbc) X(EVP_aes_256_cbc) X(EVP_sha256) X(EVP_sha384) X(EVP_sha512)                   \
  X(OSSL_LIB_CTX_new) X(OSSL_PROVIDER_load) X(X509_VERIFY_PARAM_set1_ip_asc)

#define QV_LIBSSL_FUNCTIONS(X)                                                                     \
  X(SSL_CTX_ctrl) X(SSL_CTX_free) X(SSL_CTX_load_verify_file) X(SSL_CTX_new)                       \
  X(SSL_CTX_set_default_verify_paths) X(SSL_CTX_set_verify) X(SSL_connect) X(SSL_ctrl) X(SSL_free) \
  X(SSL_get0_param) X(SSL_get_error) X(SSL_is_init_finished) X(SSL_new) X(SSL_peek_ex)             \
  X(SSL_read_ex) X(SSL_set1_host) X(SSL_set_bio) X(SSL_set_hostflags) X(SSL_shutdown)              \
  X(SSL_write_ex) X(TLS_client_method)
// clang-format on

// The functions the program calls, under their own names; the headers' macros that stand for
// calls (SSL_CTX_set_mode, BIO_set_retry_read...) are written out as calls of these.
#define QV_OPENSSL_MEMBER(name) decltype(&::name) name = nullptr;
struct LLibCrypto {
  QV_LIBCRYPTO_FUNCTIONS(QV_OPENSSL_MEMBER)
};
struct LLibSsl {
  QV_LIBSSL_FUNCTIONS(QV_OPENSSL_MEMBER)
};
#undef QV_OPENSSL_MEMBER

// Each library's functions, bound on the first call (from any thread); null when the library or
// one of its functions is missing. Ciphers and digests need the first alone.
const LLibCrypto* GetLibCrypto();
const LLibSsl* GetLibSsl();
