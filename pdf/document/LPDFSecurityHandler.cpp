/*
 * Decides whether a password opens an encrypted PDF and deciphers its data with the key that
 * password yields. LPDFFile::CheckSecurity finds the encryption dictionary through the trailers,
 * builds an LPDFStandardSecurityHandler from it and the file ID, and has it authenticate. The base
 * class reads which cipher serves streams, strings and attachments; the derived class tries the
 * password as owner, then as user, and leaves the result in fileKey. DecryptData derives its keys
 * from fileKey, so enciphered data needs a successful Authenticate first. RC4, AES and SHA-2 come
 * from OpenSSL through GetLibCrypto, which may yield null.
 */
#include "pdf/document/LPDFSecurityHandler.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/network/LOpenSsl.h"
#include "base/settings/LMD5.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"

namespace {

// Fills passwords shorter than 32 bytes and is also the known plaintext of the user check for
// revisions 2 to 4. The bytes are fixed by the PDF format: changing one makes passwords of
// existing files fail.
constexpr uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                  0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                  0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
// Hashed into the per-object key for AES data only, so that the same object gets a different key
// under RC4 and under AES.
constexpr uint8_t kAESSalt[4] = {0x73, 0x41, 0x6C, 0x54};  // "sAlT"
// The size is also a multiple of the 16-byte AES block, which LAESCipher::Run counts on.
constexpr uint64_t kCipherChunk = 1u << 30;                // OpenSSL counts in int

// RC4 lives in OpenSSL's legacy provider; it is loaded into a context of our own so that the
// rest of the process keeps the default set of algorithms. Made once, kept for the process (its
// teardown would race OpenSSL's own clean-up at exit).
EVP_CIPHER* GetRC4() {
  // The initializer runs once, even when several threads arrive together. A failure is kept as
  // well: if the library or the provider cannot be loaded on the first call, later calls get null
  // again without another try.
  static EVP_CIPHER* const cipher = [] {
    const LLibCrypto* openssl = GetLibCrypto();
    if (!openssl) return static_cast<EVP_CIPHER*>(nullptr);
    OSSL_LIB_CTX* context = openssl->OSSL_LIB_CTX_new();
    if (!context) return static_cast<EVP_CIPHER*>(nullptr);
    if (!openssl->OSSL_PROVIDER_load(context, "legacy")) return static_cast<EVP_CIPHER*>(nullptr);
    return openssl->EVP_CIPHER_fetch(context, "RC4", nullptr);
  }();
  return cipher;
}

void CopyBytes(LByteBuffer& out, const uint8_t* data, uint64_t length) {
  // An empty input still allocates one byte, so a null pointer in out means that memory ran out
  // and nothing else. DecryptData relies on this to tell an empty string from a failure.
  uint8_t* block = out.data.Allocate(length ? length : 1);
  out.length = block ? length : 0;
  if (block && length) memcpy(block, data, length);
}

// Leaves out untouched when the entry is missing or is not a string. The handler's constructor
// ignores the result and lets its length checks reject whatever stayed empty.
bool StringBytes(LPDFDictionary* dict, const char* key, LByteBuffer& out) {
  LPDFObject* v = dict->GetNoRef(key);
  if (!v || v->GetKind() != kPDFKindString) return false;
  static_cast<LPDFString*>(v)->GetBytes(out);
  return true;
}

// Accepts null, so callers can pass the result of a dictionary lookup straight in.
bool NameIs(LPDFObject* v, const char* text) {
  return v && v->GetKind() == kPDFKindName && static_cast<LPDFString*>(v)->EqualsText(text);
}

// A hash over the concatenation of the parts.
struct Part {
  // May be null when length is 0; a part of length 0 adds nothing to the hash. Callers use that to
  // leave out optional pieces, such as the U string when a user password is hashed.
  const uint8_t* data;
  uint64_t length;
};
// The digest of the base library's MD5 over the parts.
void MD5Parts(std::initializer_list<Part> parts, uint8_t out[16]) {
  LMD5Context md5;
  for (const Part& p : parts) md5.Update(p.data, p.length);
  md5.Final(out);
}

// SHA-256, -384 or -512 (bits) over the parts into out; false when the library is missing.
bool ShaParts(int bits, std::initializer_list<Part> parts, uint8_t* out) {
  const LLibCrypto* openssl = GetLibCrypto();
  if (!openssl) return false;
  const EVP_MD* md = bits == 256   ? openssl->EVP_sha256()
                     : bits == 384 ? openssl->EVP_sha384()
                                   : openssl->EVP_sha512();
  EVP_MD_CTX* context = openssl->EVP_MD_CTX_new();
  bool ok = context && md && openssl->EVP_DigestInit_ex(context, md, nullptr) == 1;
  for (const Part& p : parts) ok = ok && openssl->EVP_DigestUpdate(context, p.data, p.length) == 1;
  unsigned int written = 0;
  ok = ok && openssl->EVP_DigestFinal_ex(context, out, &written) == 1 &&
       written == unsigned(bits / 8);
  if (context) openssl->EVP_MD_CTX_free(context);
  return ok;
}

// The hash revisions 5 and 6 give a password with an 8-byte salt (and, for the owner, the 48
// bytes of U): one SHA-256 for revision 5; for 6, rounds of AES-128 over 64 copies of the
// password, the hash and U, each round's digest chosen by its output, until at least 64 rounds
// are done and the last byte allows the end. out: 32 bytes.
bool HashAes256Password(int32_t revision, const uint8_t* password, uint64_t length,
                        const uint8_t* salt, const uint8_t* user, uint64_t userLength,
                        uint8_t out[32]) {
  // Sized for the longest digest, SHA-512. The first 32 bytes are the result; in revision 6 they
  // also supply the AES key (bytes 0 to 15) and IV (bytes 16 to 31) of the next round.
  uint8_t k[64];
  if (!ShaParts(256, {{password, length}, {salt, 8}, {user, userLength}}, k)) return false;
  uint64_t kLength = 32;
  bool ok = true;
  if (revision >= 6) {
    // 127 + 64 + 48 bytes, 64 times: at most 15,296 bytes.
    const uint64_t round = length + 64 + userLength;
    // Allocated once for the largest round, because the digest held in k can be 32, 48 or 64 bytes
    // long and its length changes from round to round.
    LArray<uint8_t> k1, e;
    ok = k1.Allocate(round * 64) && e.Allocate(round * 64);
    for (int i = 0; ok; ++i) {
      // 64 copies make the length a multiple of 16 whatever the password length, so EncryptBlocks
      // can work without padding. For example, a 5-byte password with a 32-byte digest and no U
      // gives 37 * 64 = 2368 bytes, or 148 blocks.
      const uint64_t used = (length + kLength + userLength) * 64;
      for (int copy = 0; copy < 64; ++copy) {
        uint8_t* at = k1.Get() + (length + kLength + userLength) * copy;
        if (length) memcpy(at, password, length);
        memcpy(at + length, k, kLength);
        if (userLength) memcpy(at + length + kLength, user, userLength);
      }
      LAESCipher aes(k, 16, k + 16, 16);
      ok = aes.EncryptBlocks(e.Get(), k1.Get(), used);
      if (!ok) break;
      // The first 16 output bytes taken as one big-endian number modulo 3 choose the next digest.
      // Since 256 leaves 1 when divided by 3, the sum of the bytes has the same remainder: a sum
      // of 300 picks SHA-256, 301 SHA-384 and 302 SHA-512.
      unsigned sum = 0;
      for (int b = 0; b < 16; ++b) sum += e.Get()[b];
      const int bits = sum % 3 == 0 ? 256 : sum % 3 == 1 ? 384 : 512;
      ok = ShaParts(bits, {{e.Get(), used}}, k);
      kLength = static_cast<uint64_t>(bits / 8);
      // The test starts with the 64th round (i = 63), which ends the loop when the last byte is at
      // most 32; the next round allows 33, and so on. At i = 286 the limit reaches 255, so the
      // loop cannot go beyond 287 rounds.
      if (i >= 63 && e.Get()[used - 1] <= static_cast<unsigned>(i + 1 - 32)) break;
    }
    WipeSecret(k1.Get(), k1.Get() ? round * 64 : 0);
    WipeSecret(e.Get(), e.Get() ? round * 64 : 0);
  }
  if (ok) memcpy(out, k, 32);
  WipeSecret(k, sizeof k);
  return ok;
}

}  // namespace

// explicit_bzero is used because a plain memset on a buffer that is about to go out of use may be
// dropped by the optimizer. Null or a length of 0 does nothing, so callers can wipe buffers that
// were not allocated.
void WipeSecret(void* data, uint64_t length) {
  if (data && length) explicit_bzero(data, length);
}

// ---------------------------------------------------------------------------------------------
// Ciphers

LRC4Cipher::~LRC4Cipher() { WipeSecret(key, sizeof key); }

// Replaces the former key. Input longer than the key buffer is cut to its size; null or empty
// input leaves keyLength at 0, which Transform refuses.
void LRC4Cipher::Init(const uint8_t* bytes, uint64_t length) {
  WipeSecret(key, sizeof key);
  keyLength = bytes ? (length > sizeof key ? sizeof key : length) : 0;
  if (keyLength) memcpy(key, bytes, keyLength);
}

// Encrypts or decrypts in place, as RC4 is the same operation both ways. Each call makes a new
// context and so starts the keystream from its beginning: one message has to be passed in a single
// call, not in pieces. The result is built in scratch and copied back at the end, so data is
// unchanged on failure.
bool LRC4Cipher::Transform(uint8_t* data, uint64_t length) {
  EVP_CIPHER* cipher = GetRC4();
  if (!cipher || keyLength == 0 || !data) return false;
  const LLibCrypto* openssl = GetLibCrypto();  // bound: the cipher came from it
  LArray<uint8_t> scratch(NewArrayChecked<uint8_t>(length + 16));
  EVP_CIPHER_CTX* context = openssl->EVP_CIPHER_CTX_new();
  // The order matters: the cipher is set without a key, then the key length, then the key. RC4
  // takes keys of variable length, and the key setup must already know how many bytes to read;
  // otherwise the cipher's default length would be used.
  bool ok = scratch.Get() && context &&
            openssl->EVP_CipherInit_ex2(context, cipher, nullptr, nullptr, 1, nullptr) == 1 &&
            openssl->EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(keyLength)) == 1 &&
            openssl->EVP_CipherInit_ex2(context, nullptr, key, nullptr, 1, nullptr) == 1;
  for (uint64_t done = 0; ok && done < length;) {
    const uint64_t chunk = length - done < kCipherChunk ? length - done : kCipherChunk;
    int produced = 0;
    ok = openssl->EVP_CipherUpdate(context, scratch.Get() + done, &produced, data + done,
                                   static_cast<int>(chunk)) == 1 &&
         static_cast<uint64_t>(produced) == chunk;
    done += chunk;
  }
  openssl->EVP_CIPHER_CTX_free(context);
  if (ok) memcpy(data, scratch.Get(), length);
  return ok;
}

// Keeps its own copies of key and IV, so the caller may wipe or overwrite its buffers straight
// away, as HashAes256Password does with k. A failed allocation leaves the length at 0, and Run
// then refuses to work.
LAESCipher::LAESCipher(const uint8_t* keyBytes, uint64_t keyCount, const uint8_t* ivBytes,
                       uint64_t ivCount) {
  if (keyBytes && keyCount && key.Allocate(keyCount)) {
    memcpy(key.Get(), keyBytes, keyCount);
    keyLength = keyCount;
  }
  if (ivBytes && ivCount && iv.Allocate(ivCount)) {
    memcpy(iv.Get(), ivBytes, ivCount);
    ivLength = ivCount;
  }
}

LAESCipher::~LAESCipher() {
  WipeSecret(key.Get(), keyLength);
  WipeSecret(iv.Get(), ivLength);
}

// The key length alone selects AES-128, -192 or -256 in CBC mode. The caller provides the room in
// out: length bytes for whole blocks without padding, up to 16 more with padding. On failure
// produced stays 0, though part of out may have been written.
bool LAESCipher::Run(uint8_t* out, int* produced, const uint8_t* data, uint64_t length,
                     bool encrypt, bool padding) {
  *produced = 0;
  const LLibCrypto* openssl = GetLibCrypto();
  if (!openssl) return false;
  const EVP_CIPHER* cipher = keyLength == 16   ? openssl->EVP_aes_128_cbc()
                             : keyLength == 24 ? openssl->EVP_aes_192_cbc()
                             : keyLength == 32 ? openssl->EVP_aes_256_cbc()
                                               : nullptr;
  if (!cipher || ivLength != 16 || !out || (!data && length)) return false;
  EVP_CIPHER_CTX* context = openssl->EVP_CIPHER_CTX_new();
  bool ok = context &&
            openssl->EVP_CipherInit_ex(context, cipher, nullptr, key.Get(), iv.Get(),
                                       encrypt ? 1 : 0) == 1 &&
            openssl->EVP_CIPHER_CTX_set_padding(context, padding ? 1 : 0) == 1;
  uint64_t total = 0;
  for (uint64_t done = 0; ok && done < length;) {
    // Whole blocks per call, so that a chunk boundary never splits one.
    const uint64_t chunk = length - done < kCipherChunk ? length - done : kCipherChunk;
    int n = 0;
    ok = openssl->EVP_CipherUpdate(context, out + total, &n, data + done,
                                   static_cast<int>(chunk)) == 1;
    total += static_cast<uint64_t>(n);
    done += chunk;
  }
  int last = 0;
  // With padding on, decryption fails here when the input does not end on a block boundary or its
  // last block does not hold valid padding. It is also the call that releases the last block held
  // back until then.
  ok = ok && openssl->EVP_CipherFinal_ex(context, out + total, &last) == 1;
  total += static_cast<uint64_t>(last);
  openssl->EVP_CIPHER_CTX_free(context);
  // The size is reported as an int, so a result over 2,147,483,647 bytes counts as a failure
  // instead of being cut.
  if (ok && total > INT32_MAX) ok = false;
  if (ok) *produced = static_cast<int>(total);
  return ok;
}

bool LAESCipher::EncryptBlocks(uint8_t* out, const uint8_t* data, uint64_t length) {
  int produced = 0;
  return length % 16 == 0 && Run(out, &produced, data, length, true, false) &&
         static_cast<uint64_t>(produced) == length;
}

bool LAESCipher::DecryptBlocks(uint8_t* out, const uint8_t* data, uint64_t length) {
  int produced = 0;
  return length % 16 == 0 && Run(out, &produced, data, length, false, false) &&
         static_cast<uint64_t>(produced) == length;
}

// Removes the padding: 32 bytes of input whose last block carries 5 padding bytes give an
// out.length of 27. The old contents of out are freed first, so data must not point into out.
bool LAESCipher::Decrypt(LByteBuffer& out, const uint8_t* data, uint64_t length) {
  out.data.Free();
  out.length = 0;
  uint8_t* block = out.data.Allocate(length + 16);
  if (!block) return false;
  int produced = 0;
  if (!Run(block, &produced, data, length, false, true)) {
    out.data.Free();
    return false;
  }
  out.length = static_cast<uint64_t>(produced);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Crypt-filter part

LPDFSecurityHandler::LPDFSecurityHandler(LPDFDictionary* encrypt) {
  // Each early return leaves valid as it was before, so a handler counts as usable only when the
  // constructor gets to the end of its branch.
  if (!encrypt) return;
  LPDFObject* name = encrypt->GetNoRef("Filter");
  if (!name || name->GetKind() != kPDFKindName) return;
  static_cast<LPDFString*>(name)->GetTextString(filter);
  LPDFObject* sub = encrypt->GetNoRef("SubFilter");
  if (sub && sub->GetKind() == kPDFKindName)
    static_cast<LPDFString*>(sub)->GetTextString(subFilter);
  int value = 0;
  if (encrypt->GetInt("V", &value)) V = value;
  int length = 0;
  if (encrypt->HasKey("Length")) {
    keyLength =
        encrypt->GetInt("Length", &length) && length >= 40 && length <= 256 && length % 8 == 0
            ? length
            : 40;
    // Other readers take a Length out of rule in an RC4 dictionary as 128 bits, or keep the
    // whole bytes it names: tried when 40 bits open nothing.
    if (keyLength != length && (V == 2 || V == 3)) {
      otherKeyLength = 128;
      const int64_t whole = length / 8 * 8;
      if (whole > 40 && whole < 128) wholeBytesKeyLength = whole;
    }
  } else {
    keyLength = V == 3 || V == 4 ? 128 : V == 5 ? 256 : 40;
  }
  // Below version 4 there are no crypt filters to look up: one cipher, RC4, covers streams,
  // strings and attachments.
  if (V < 4) {
    streamMethod = stringMethod = embeddedFileMethod = kPDFCryptRC4;
    valid = true;
    return;
  }
  // Has to come before the ReadMethod calls, which look names up in cryptFilters. Whether CF is a
  // reference or a direct dictionary, the handler ends up holding a reference of its own, which
  // the destructor gives back.
  LPDFObject* cf = encrypt->GetNoRef("CF");
  if (cf && cf->GetKind() == kPDFKindReference) {
    cryptFilters = static_cast<LPDFReference*>(cf)->ResolveDictionary();
    TakeFirstRef(cryptFilters);
  } else if (cf && cf->GetKind() == kPDFKindDictionary) {
    cryptFilters = cf;
    AddRef(cryptFilters);
  }
  if (!ReadMethod(encrypt, "StmF", &streamMethod, true) ||
      !ReadMethod(encrypt, "StrF", &stringMethod, true))
    return;
  // Attachments follow the stream method unless EFF names a known one. An EFF naming an unknown
  // filter keeps this value too; only an EFF that is not a name makes the handler invalid.
  embeddedFileMethod = streamMethod;
  if (!ReadMethod(encrypt, "EFF", &embeddedFileMethod, false)) return;
  const char* used = streamMethod != kPDFCryptNone ? "StmF" : "StrF";
  const int32_t method = streamMethod != kPDFCryptNone ? streamMethod : stringMethod;
  if (V == 4 && method == kPDFCryptRC4 && !encrypt->HasKey("Length")) {
    // The key length of an RC4 ("V2") crypt filter in a dictionary without a Length of its own:
    // the crypt filter's "Length" (producers write it in bytes as often as in bits), else 40
    // bits. AES keys are always 128 bits.
    LPDFObject* name = encrypt->GetNoRef(used);
    int bits = 0;
    if (name && name->GetKind() == kPDFKindName && cryptFilters &&
        cryptFilters->GetKind() == kPDFKindDictionary) {
      LPDFObject* entry =
          static_cast<LPDFDictionary*>(cryptFilters)->GetNoRef(static_cast<LPDFName*>(name)->GetText());
      LPDFHolder<LPDFDictionary> resolved;
      if (entry && entry->GetKind() == kPDFKindReference) {
        resolved = LPDFHolder<LPDFDictionary>(static_cast<LPDFReference*>(entry)->ResolveDictionary());
        entry = resolved.Get();
      }
      if (entry && entry->GetKind() == kPDFKindDictionary)
        static_cast<LPDFDictionary*>(entry)->GetInt("Length", &bits);
    }
    // Values from 5 to 16 can only be bytes, as no key in bits is that short: 16 becomes 128 and 5
    // becomes 40. A value that fits neither reading, such as 20, falls back to 40.
    if (bits >= 5 && bits <= 16) bits *= 8;
    keyLength = bits >= 40 && bits <= 128 && bits % 8 == 0 ? bits : 40;
  }
  valid = true;
}

LPDFSecurityHandler::~LPDFSecurityHandler() { ReleaseRef(&cryptFilters); }

// Turns the crypt filter name under key into a method. With mustBeKnown, a missing entry means no
// encryption and an unknown name is an error; without it, both leave *method at the value the
// caller put there. An entry that is not a name fails in both cases.
bool LPDFSecurityHandler::ReadMethod(LPDFDictionary* encrypt, const char* key, int32_t* method,
                                     bool mustBeKnown) {
  LPDFObject* v = encrypt->GetNoRef(key);
  if (!v) {
    if (mustBeKnown) *method = kPDFCryptNone;
    return true;
  }
  if (v->GetKind() != kPDFKindName) return false;
  LPDFString* name = static_cast<LPDFString*>(v);
  if (name->EqualsText("Identity")) {
    *method = kPDFCryptNone;
    return true;
  }
  const int32_t found = GetCryptFilterMethod(cryptFilters, name->GetText());
  if (found >= 0) *method = found;
  return found >= 0 || !mustBeKnown;
}

// Returns -1 when the name leads to no crypt filter with a known CFM, which is distinct from
// kPDFCryptNone, a filter that is known and leaves data as it is.
int32_t LPDFSecurityHandler::GetCryptFilterMethod(LPDFObject* cryptFilters, const char* name) {
  if (!cryptFilters || cryptFilters->GetKind() != kPDFKindDictionary || !name) return -1;
  LPDFDictionary* cf = static_cast<LPDFDictionary*>(cryptFilters);
  LPDFObject* entry = cf->GetNoRef(name);
  // Keeps the resolved dictionary alive while entry points into it, so it has to stay in the same
  // scope as the lookups below.
  LPDFHolder<LPDFDictionary> resolved;
  if (entry && entry->GetKind() == kPDFKindReference) {
    resolved = LPDFHolder<LPDFDictionary>(static_cast<LPDFReference*>(entry)->ResolveDictionary());
    entry = resolved.Get();
  }
  if (!entry || entry->GetKind() != kPDFKindDictionary) return -1;
  LPDFObject* cfm = static_cast<LPDFDictionary*>(entry)->GetNoRef("CFM");
  if (NameIs(cfm, "None")) return kPDFCryptNone;
  if (NameIs(cfm, "V2")) return kPDFCryptRC4;
  // Both AES forms share one method value. DecryptData tells them apart by the revision: 5 and 6
  // use the file key directly, earlier ones derive a key per object.
  if (NameIs(cfm, "AESV2") || NameIs(cfm, "AESV3")) return kPDFCryptAES;
  return -1;
}

// A label for messages. The first method that enciphers something decides, in the order streams,
// strings, attachments. RC4 lengths between the two common ones, such as 56 bits, read just "RC4".
const char* LPDFSecurityHandler::KindName() const {
  const int32_t method = streamMethod != kPDFCryptNone   ? streamMethod
                         : stringMethod != kPDFCryptNone ? stringMethod
                                                         : embeddedFileMethod;
  if (method == kPDFCryptAES) return V >= 5 ? "AES-256" : "AES-128";
  if (keyLength <= 40) return "RC4 40-bit";
  return keyLength >= 128 ? "RC4 128-bit" : "RC4";
}

// CheckSecurity uses this to let the pages open without a key. Below version 4 the answer is
// false, since there one cipher covers everything.
bool LPDFSecurityHandler::EnciphersOnlyAttachments() const {
  return valid && V >= 4 && streamMethod == kPDFCryptNone && stringMethod == kPDFCryptNone &&
         embeddedFileMethod != kPDFCryptNone;
}

namespace {

// The stream's first filter when it is "Crypt": true, and its crypt filter's name in *name (null
// when its parameters name none).
bool FirstFilterIsCrypt(LPDFDictionary* dict, LPDFObject** name) {
  *name = nullptr;
  if (!dict) return false;
  LPDFObject* filter = dict->GetNoRef("Filter");
  LPDFObject* parms = dict->GetNoRef("DecodeParms");
  // Filters and parameters in arrays pair up by index, so only the parameters at index 0 belong to
  // the first filter. A single parameter dictionary beside a filter array is not used. A Crypt
  // filter further down the array does not count.
  if (filter && filter->GetKind() == kPDFKindArray) {
    filter = static_cast<LPDFArray*>(filter)->GetAtNoRef(0);
    parms = parms && parms->GetKind() == kPDFKindArray
                ? static_cast<LPDFArray*>(parms)->GetAtNoRef(0)
                : nullptr;
  }
  if (!NameIs(filter, "Crypt")) return false;
  if (parms && parms->GetKind() == kPDFKindDictionary)
    *name = static_cast<LPDFDictionary*>(parms)->GetNoRef("Name");
  return true;
}

}  // namespace

// Null stands for several cases: no leading Crypt filter, no usable name, or Identity.
// IsStreamEncrypted tells whether the stream is stored as it is, so a caller needs both answers.
const char* LPDFSecurityHandler::GetStreamCryptFilterName(LPDFDictionary* dict) {
  LPDFObject* name = nullptr;
  if (!FirstFilterIsCrypt(dict, &name) || !name || name->GetKind() != kPDFKindName ||
      NameIs(name, "Identity"))
    return nullptr;
  return static_cast<LPDFString*>(name)->GetText();
}

bool LPDFSecurityHandler::IsStreamEncrypted(LPDFDictionary* dict) const {
  if (!dict) return true;
  // Cross-reference streams are never enciphered.
  if (NameIs(dict->GetNoRef("Type"), "XRef")) return false;
  // A stream whose first filter is the Identity crypt filter is stored as it is.
  LPDFObject* name = nullptr;
  if (FirstFilterIsCrypt(dict, &name) && (!name || NameIs(name, "Identity"))) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Standard handler

LPDFStandardSecurityHandler::LPDFStandardSecurityHandler(LPDFDictionary* encrypt,
                                                         const LByteBuffer& id)
    : LPDFSecurityHandler(encrypt) {
  if (!valid) return;
  // The base constructor has set valid for its own part. It is cleared here so that each return
  // below leaves the handler unusable, and set again only by the length checks at the end.
  valid = false;
  if (!filter.Equals("Standard")) return;
  // Copied because the caller's buffer is a local that goes away, while ComputeFileKey needs the
  // ID at each authentication.
  CopyBytes(firstId, id.data.Get(), id.length);
  int value = 0;
  if (!encrypt->GetInt("R", &value)) return;
  R = value;
  // Many producers write the permission bits as an unsigned 32-bit number (4294967292 for
  // -4); both forms name the same bits.
  LPDFObject* permissions = encrypt->GetNoRef("P");
  LPDFHolder<LPDFInteger> resolved;
  if (permissions && permissions->GetKind() == kPDFKindReference) {
    resolved = LPDFHolder<LPDFInteger>(static_cast<LPDFReference*>(permissions)->ResolveInteger());
    permissions = resolved.Get();
  }
  if (!permissions || permissions->GetKind() != kPDFKindInteger) return;
  const int64_t written = static_cast<LPDFInteger*>(permissions)->wide;
  if (written < INT32_MIN || written > UINT32_MAX) return;
  // The exact bits matter for more than permissions: ComputeFileKey hashes these four bytes, so a
  // changed bit would give another key and the right password would be refused. -4 and 4294967292
  // both end up as 0xFFFFFFFC.
  P = static_cast<int32_t>(static_cast<uint32_t>(written));
  StringBytes(encrypt, "O", O);
  StringBytes(encrypt, "U", U);
  StringBytes(encrypt, "OE", OE);
  StringBytes(encrypt, "UE", UE);
  StringBytes(encrypt, "Perms", Perms);
  bool flag = true;
  if (encrypt->GetBool("EncryptMetadata", &flag)) encryptMetadata = flag;
  // These lengths are what lets the later code read at fixed offsets without checking again.
  // Revisions 2 to 4 use 32 bytes each of O and U. Revisions 5 and 6 hold a 32-byte hash, an
  // 8-byte salt to check the password and an 8-byte salt for the key; bytes after the 48th are
  // ignored. Other revisions stay invalid.
  if (R >= 2 && R <= 4) {
    valid = O.length == 32 && U.length == 32;
  } else if (R == 5 || R == 6) {
    valid = O.length >= 48 && U.length >= 48 && OE.length == 32 && UE.length == 32 &&
            Perms.length == 16;
  }
}

LPDFStandardSecurityHandler::~LPDFStandardSecurityHandler() {
  WipeSecret(fileKey.data.Get(), fileKey.length);
}

uint64_t LPDFStandardSecurityHandler::KeyBytes() const {
  // An MD5 digest holds 16 bytes; a longer key would read past it.
  const uint64_t n = static_cast<uint64_t>(keyLength) / 8;
  return n < 5 ? 5 : n > 16 ? 16 : n;
}

// Derives the file key for revisions 2 to 4 from a padded user password. The order of the parts is
// fixed by the format, and P goes in with its lowest byte first: -4 becomes FC FF FF FF. The extra
// four bytes go in only from revision 4 on, when the metadata is left unencrypted. From revision
// 3, 50 more MD5 rounds each hash just the first n bytes.
bool LPDFStandardSecurityHandler::ComputeFileKey(const uint8_t* padded, uint8_t* key) const {
  const uint8_t p[4] = {static_cast<uint8_t>(P), static_cast<uint8_t>(P >> 8),
                        static_cast<uint8_t>(P >> 16), static_cast<uint8_t>(P >> 24)};
  static constexpr uint8_t kNoMetadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t digest[16];
  MD5Parts({{padded, 32},
            {O.data.Get(), O.length},
            {p, 4},
            {firstId.data.Get(), firstId.length},
            {kNoMetadata, R >= 4 && !encryptMetadata ? 4u : 0u}},
           digest);
  const uint64_t n = KeyBytes();
  if (R >= 3) {
    for (int i = 0; i < 50; ++i) MD5Digest(digest, n, digest);
  }
  memcpy(key, digest, n);
  WipeSecret(digest, sizeof digest);
  return true;
}

// Derives the file key from the padded password and checks it by recomputing U. On a match it
// stores the key in fileKey, so success is also what makes DecryptData usable. CheckOwner ends
// here as well.
bool LPDFStandardSecurityHandler::CheckUserPadded(const uint8_t* padded) {
  const uint64_t n = KeyBytes();
  uint8_t key[16];
  ComputeFileKey(padded, key);
  uint8_t value[32];
  uint64_t compared;
  LRC4Cipher rc4;
  bool ok;
  if (R == 2) {
    memcpy(value, kPadding, 32);
    rc4.Init(key, n);
    ok = rc4.Encrypt(value, 32);
    compared = 32;
  } else {
    MD5Parts({{kPadding, 32}, {firstId.data.Get(), firstId.length}}, value);
    ok = true;
    // Twenty RC4 passes, each with the key bytes XORed with the pass number; pass 0 uses the key
    // as it is. CheckOwner undoes the same scheme on O by counting down from 19.
    for (int i = 0; ok && i < 20; ++i) {
      uint8_t stepKey[16];
      for (uint64_t k = 0; k < n; ++k) stepKey[k] = static_cast<uint8_t>(key[k] ^ i);
      rc4.Init(stepKey, n);
      WipeSecret(stepKey, sizeof stepKey);
      ok = rc4.Encrypt(value, 16);
    }
    // From revision 3 only the first 16 bytes of U are computed; the other 16 are filler and must
    // not be compared.
    compared = 16;
  }
  // ok: the cipher ran, so the library is bound.
  ok = ok && U.length >= compared &&
       GetLibCrypto()->CRYPTO_memcmp(U.data.Get(), value, compared) == 0;
  if (ok) CopyBytes(fileKey, key, n);
  WipeSecret(key, sizeof key);
  // The length test catches a failed allocation in CopyBytes: a password that matched but whose
  // key could not be stored counts as not opened.
  return ok && fileKey.length == n;
}

// O holds the padded user password enciphered under a key made from the owner password.
// Deciphering it and passing the result to CheckUserPadded both tests the owner password and sets
// the file key. A wrong password yields bytes that fail that check.
bool LPDFStandardSecurityHandler::CheckOwner(const uint8_t* padded) {
  const uint64_t n = KeyBytes();
  uint8_t digest[16];
  MD5Digest(padded, 32, digest);
  if (R >= 3) {
    // These rounds hash the full 16 bytes whatever the key length, unlike ComputeFileKey, which
    // hashes n bytes. For a 40-bit key the two give different results, so they cannot share one
    // loop.
    for (int i = 0; i < 50; ++i) MD5Digest(digest, 16, digest);
  }
  uint8_t user[32];
  memcpy(user, O.data.Get(), 32);
  LRC4Cipher rc4;
  bool ok = true;
  if (R == 2) {
    rc4.Init(digest, n);
    ok = rc4.Decrypt(user, 32);
  } else {
    for (int i = 19; ok && i >= 0; --i) {
      uint8_t stepKey[16];
      for (uint64_t k = 0; k < n; ++k) stepKey[k] = static_cast<uint8_t>(digest[k] ^ i);
      rc4.Init(stepKey, n);
      WipeSecret(stepKey, sizeof stepKey);
      ok = rc4.Decrypt(user, 32);
    }
  }
  WipeSecret(digest, sizeof digest);
  ok = ok && CheckUserPadded(user);
  WipeSecret(user, sizeof user);
  return ok;
}

bool LPDFStandardSecurityHandler::AuthenticateAes256(const uint8_t* password, uint64_t length,
                                                     bool* owner) {
  // Revisions 5 and 6 use at most 127 bytes of a password; the rest is ignored. This limit also
  // bounds the buffers in HashAes256Password.
  if (length > 127) length = 127;
  uint8_t hash[32], key[32];
  bool ok = false;
  const uint8_t* o = O.data.Get();
  const uint8_t* u = U.data.Get();
  const LLibCrypto* openssl = GetLibCrypto();
  if (!openssl) return false;
  // Owner first. The hash with the salt at offset 32 must equal the first 32 bytes of O; the hash
  // with the salt at offset 40 then is the AES-256 key that unwraps the file key from OE. The
  // owner hashes also take in the 48 bytes of U, so U has to be intact for the owner password to
  // work.
  if (HashAes256Password(R, password, length, o + 32, u, 48, hash) &&
      openssl->CRYPTO_memcmp(hash, o, 32) == 0 &&
      HashAes256Password(R, password, length, o + 40, u, 48, hash)) {
    static constexpr uint8_t kZero[16] = {};
    LAESCipher aes(hash, 32, kZero, 16);
    ok = aes.DecryptBlocks(key, OE.data.Get(), 32);
    if (ok && owner) *owner = true;
  }
  // The user password follows the same two steps with the salts of U and the wrapped key in UE,
  // but without U in the hash. *owner stays false on this path.
  if (!ok && HashAes256Password(R, password, length, u + 32, nullptr, 0, hash) &&
      openssl->CRYPTO_memcmp(hash, u, 32) == 0 &&
      HashAes256Password(R, password, length, u + 40, nullptr, 0, hash)) {
    static constexpr uint8_t kZero[16] = {};
    LAESCipher aes(hash, 32, kZero, 16);
    ok = aes.DecryptBlocks(key, UE.data.Get(), 32);
  }
  if (ok) CopyBytes(fileKey, key, 32);
  WipeSecret(hash, sizeof hash);
  WipeSecret(key, sizeof key);
  return ok && fileKey.length == 32;
}

// Any earlier key is wiped first, so after a failed try the handler holds none, even if another
// password had opened it before.
bool LPDFStandardSecurityHandler::Authenticate(const char* password, uint64_t length, bool* owner) {
  if (owner) *owner = false;
  if (!valid || (!password && length)) return false;
  WipeSecret(fileKey.data.Get(), fileKey.length);
  fileKey.data.Free();
  fileKey.length = 0;
  if (R == 5 || R == 6) {
    return V == 5 && AuthenticateAes256(reinterpret_cast<const uint8_t*>(password), length, owner);
  }
  if (V > 4 || R > 4) return false;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(password);
  uint8_t padded[32];
  const uint64_t n = length > 32 ? 32 : length;
  if (n) memcpy(padded, bytes, n);
  // "abc" becomes its 3 bytes and the first 29 of kPadding; no password at all becomes kPadding
  // itself. Characters after the 32nd do not count.
  memcpy(padded + n, kPadding, 32 - n);
  bool ok = false;
  // The list takes copies of the three lengths before the loop changes keyLength; 0 marks one that
  // is not set. For RC4 with a Length of 60 the tries are 40, 128 and 56 bits. KeyBytes reads
  // keyLength, so it is switched for each try; the length that opened the file stays and a failed
  // one is put back.
  for (const int64_t bits : {keyLength, otherKeyLength, wholeBytesKeyLength}) {
    if (bits == 0) continue;
    const int64_t stated = keyLength;
    keyLength = bits;
    ok = CheckOwner(padded);
    if (ok && owner) *owner = true;
    if (!ok) ok = CheckUserPadded(padded);
    if (ok) break;
    keyLength = stated;
  }
  WipeSecret(padded, sizeof padded);
  return ok;
}

bool LPDFStandardSecurityHandler::DecryptData(LByteBuffer& out, int32_t number, int32_t generation,
                                              const uint8_t* data, uint64_t length,
                                              int32_t method) {
  // AES data starts with a 16-byte IV, so 16 bytes or fewer hold no block to decipher and are
  // passed on as stored. This also keeps length - 16 from wrapping around further down.
  if (method == kPDFCryptNone || (method == kPDFCryptAES && length <= 16)) {
    CopyBytes(out, data, length);
    return out.data.Get() != nullptr;
  }
  // With no key, enciphered data is refused. That includes the attachments of a file that
  // CheckSecurity opened without the password.
  if (fileKey.length == 0 || (method != kPDFCryptRC4 && method != kPDFCryptAES)) return false;
  if (R == 5 || R == 6) {
    // The file key itself, for every object.
    if (method != kPDFCryptAES) return false;
    LAESCipher aes(fileKey.data.Get(), fileKey.length, data, 16);
    const bool ok = aes.Decrypt(out, data + 16, length - 16);
    if (!ok) {
      out.data.Free();
      out.length = 0;
    }
    return ok;
  }
  uint8_t objectKey[16];
  const uint8_t* key = objectKey;
  // The low three bytes of the object number and two of the generation, lowest first: object 258,
  // generation 0 gives 02 01 00 00 00. Identical data in two objects therefore gets different
  // keys, and a caller has to pass the numbers of the object that holds the data.
  const uint8_t id[5] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                         static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(generation),
                         static_cast<uint8_t>(generation >> 8)};
  const bool isAes = method == kPDFCryptAES;
  MD5Parts({{fileKey.data.Get(), fileKey.length}, {id, 5}, {kAESSalt, isAes ? 4u : 0u}}, objectKey);
  // The object key is five bytes longer than the file key, up to the 16 bytes of the digest: 5
  // gives 10, while 11 or more gives 16.
  const uint64_t keyBytes = fileKey.length + 5 > 16 ? 16 : fileKey.length + 5;
  bool ok;
  if (method == kPDFCryptRC4) {
    CopyBytes(out, data, length);
    LRC4Cipher rc4;
    rc4.Init(key, keyBytes);
    ok = out.data.Get() && rc4.Decrypt(out.data.Get(), length);
  } else {
    LAESCipher aes(key, keyBytes, data, 16);
    ok = aes.Decrypt(out, data + 16, length - 16);
  }
  WipeSecret(objectKey, sizeof objectKey);
  if (!ok) {
    out.data.Free();
    out.length = 0;
  }
  return ok;
}

// Each requested flag with a row must have its bits set in P; access 0 asks for nothing and is
// granted. The owner's full rights are not considered here, so callers test for the owner first.
bool LPDFStandardSecurityHandler::GrantsAccess(uint32_t access) const {
  static constexpr struct {
    uint32_t flag, revision2, later;
  } kTable[] = {
      {kPDFAccessPrint, 4, 4},
      {kPDFAccessModify, 8, 8},
      {kPDFAccessCopy, 16, 16},
      {kPDFAccessAnnotate, 32, 32},
      {kPDFAccessFillForms, 8 | 32, 256},
      {kPDFAccessExtract, 16, 512},
      {kPDFAccessAssemble, 8, 1024},
      {kPDFAccessPrintHigh, 4, 2048},
  };
  const uint32_t permissions = static_cast<uint32_t>(P);
  for (const auto& row : kTable) {
    if (!(access & row.flag)) continue;
    const uint32_t needed = R == 2 ? row.revision2 : row.later;
    if ((permissions & needed) != needed) return false;
  }
  return true;
}

bool LPDFStandardSecurityHandler::IsStreamEncrypted(LPDFDictionary* dict) const {
  // With EncryptMetadata false the metadata stream is stored in the clear, and deciphering it
  // would turn it into garbage.
  if (dict && !encryptMetadata && NameIs(dict->GetNoRef("Type"), "Metadata")) return false;
  return LPDFSecurityHandler::IsStreamEncrypted(dict);
}

// ---------------------------------------------------------------------------------------------
// Crypt filter

int LPDFCryptDecoder::Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
                             LMemoryBlock* output, LPDFDictionary* parms) {
  // Passes the bytes through unchanged: no deciphering happens in this step, it only checks that
  // the crypt filter named in the parameters is known. Returns 0 when done, 1 when cancelled, and
  // 2 for an unknown filter or a failed write.
  if (progress && progress->IsCancelled()) return 1;
  LPDFObject* name = parms ? parms->GetNoRef("Name") : nullptr;
  // A missing handler makes names other than an empty one or Identity unknown, since there are no
  // crypt filters to look in.
  const auto known = [this](LPDFString* text) {
    return text->GetLength() == 0 || text->EqualsText("Identity") ||
           (file && file->securityHandler &&
            LPDFSecurityHandler::GetCryptFilterMethod(file->securityHandler->cryptFilters,
                                                      text->GetText()) >= 0);
  };
  if (name && !(name->GetKind() == kPDFKindName && known(static_cast<LPDFString*>(name)))) return 2;
  LMemoryWriter writer;
  if (!writer.Open(output) || writer.Write(input, inputLength) != inputLength) return 2;
  writer.Close();
  consumed = inputLength;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The file's security check

void LPDFFile::GetFileID(LByteBuffer& out) const {
  out.data.Free();
  out.length = 0;
  for (LPDFDictionary* trailer : trailers) {
    LPDFObject* id = trailer ? trailer->GetNoRef("ID") : nullptr;
    // The first trailer with an ID decides, and later ones are not consulted even if its value
    // turns out malformed. out then stays empty, and the file key is computed without an ID.
    if (!id) continue;
    LPDFHolder<LPDFArray> resolved;
    if (id->GetKind() == kPDFKindReference) {
      resolved = LPDFHolder<LPDFArray>(static_cast<LPDFReference*>(id)->ResolveArray());
      id = resolved.Get();
    }
    if (!id || id->GetKind() != kPDFKindArray) return;
    LPDFObject* first = static_cast<LPDFArray*>(id)->GetAtNoRef(0);
    LPDFHolder<LPDFObject> firstResolved;
    if (first && first->GetKind() == kPDFKindReference) {
      firstResolved = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(first)->Resolve());
      first = firstResolved.Get();
    }
    if (first && first->GetKind() == kPDFKindString) static_cast<LPDFString*>(first)->GetBytes(out);
    return;
  }
}

// A true result means the access is granted; on false the members tell why. unsupportedEncryption
// names a scheme that is not handled, and authenticated set to 1 means that the password was right
// but the permissions fall short. A null givenPassword uses what the password buffer holds.
bool LPDFFile::CheckSecurity(uint32_t access, const char* givenPassword) {
  encrypted = 0;
  authenticated = 0;
  owner = 0;
  // An old handler would decipher what this check reads before the new one is made.
  delete securityHandler;
  securityHandler = nullptr;
  if (givenPassword) {
    // The buffer is cleared before the copy, so givenPassword must not point at the file's own
    // password buffer. Text that does not fit is cut, with the terminating zero kept.
    WipeSecret(password, sizeof password);
    snprintf(password, sizeof password, "%s", givenPassword);
  }
  // The password is needed only for the authentication below.
  struct WipeOnExit {
    char* text;
    ~WipeOnExit() { WipeSecret(text, 260); }
  } wipe{password};

  if (trailers.IsEmpty()) return false;
  LPDFObject* entry = nullptr;
  for (LPDFDictionary* trailer : trailers) {
    if (trailer && trailer->HasKey("Encrypt")) {
      entry = trailer->GetNoRef("Encrypt");
      break;
    }
  }
  if (!entry || entry->GetKind() == kPDFKindNull) return true;
  LPDFHolder<LPDFObject> resolved;
  if (entry->GetKind() == kPDFKindReference) {
    resolved = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(entry)->Resolve());
    entry = resolved.Get();
    if (!entry) return true;
  }
  LByteBuffer id;
  GetFileID(id);
  encrypted = 1;
  if (entry->GetKind() != kPDFKindDictionary) return true;
  LPDFDictionary* dict = static_cast<LPDFDictionary*>(entry);
  unsupportedEncryption.Clear();
  if (!NameIs(dict->GetNoRef("Filter"), "Standard")) {
    LPDFObject* filter = dict->GetNoRef("Filter");
    const bool named = filter && filter->GetKind() == kPDFKindName;
    if (named && static_cast<LPDFString*>(filter)->EqualsText("Adobe.PubSec"))
      unsupportedEncryption.AssignCString("public-key");
    else if (named)
      unsupportedEncryption.AssignCString(static_cast<LPDFName*>(filter)->GetText());
    else
      unsupportedEncryption.AssignCString("unknown");
    return false;
  }
  LPDFStandardSecurityHandler* handler = new (std::nothrow) LPDFStandardSecurityHandler(dict, id);
  if (!handler) return false;
  // Stored before the checks below, so the file owns the handler on the failing paths too and the
  // next CheckSecurity deletes it.
  securityHandler = handler;
  if (!handler->valid) {
    // Named by what the dictionary says of itself: its revision and crypt filter.
    int revision = 0, version = 0;
    dict->GetInt("R", &revision);
    dict->GetInt("V", &version);
    char text[96];
    snprintf(text, sizeof text, "%s, version %d revision %d",
             version >= 5 ? "AES-256" : handler->KindName(), version, revision);
    unsupportedEncryption.AssignCString(text);
    return false;
  }
  bool isOwner = false;
  // An empty password is a real try: files that open freely but restrict permissions have an empty
  // user password and succeed here.
  if (!handler->Authenticate(password, strlen(password), &isOwner)) {
    // Strings and streams stored as they are, with only the attachments enciphered ("EFF"), are
    // read without the key: the pages open whatever the password, as the file asks the password
    // only of whoever opens an attachment. A copy of the file would carry those attachments
    // still enciphered under a dictionary it no longer has, so copying needs the key, unless
    // the copy leaves them out.
    const bool copyNeedsKey = (access & kPDFAccessCopy) && !(access & kPDFAccessCopyWithoutAttachments);
    if (!handler->EnciphersOnlyAttachments() || copyNeedsKey) return false;
    attachmentsLocked = 1;
    authenticated = 1;
    return handler->GrantsAccess(access);
  }
  authenticated = 1;
  owner = isOwner ? 1 : 0;
  // Object streams read before the key was known hold bytes that were never deciphered.
  ForgetObjectStreams();
  // The owner password lifts the restrictions in P. With the user password the result may be false
  // although authenticated is 1.
  if (isOwner) return true;
  return handler->GrantsAccess(access);
}

bool LPDFFile::GrantsAccess(uint32_t access) const {
  if (!encrypted || owner) return true;
  // Encrypted but without a handler, as after an unsupported Filter: there are no permissions to
  // read, so the access is refused.
  if (!securityHandler) return false;
  return securityHandler->GrantsAccess(access);
}
