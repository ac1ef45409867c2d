// The standard security handler: reading the encryption dictionary, deriving the file key from a
// password (revisions 2 to 4, RC4 of 40 to 128 bits and AES-128; revisions 5 and 6, AES-256 with
// a key kept enciphered under the password's SHA-2 hash), telling the owner from a user, the
// permission checks, and the per-object decryption of strings and streams. The ciphers and the
// SHA-2 digests come from OpenSSL, MD5 from the base library.
//
// Keys and passwords are wiped from memory when their holders go.
#pragma once

#include <cstdint>

#include "base/settings/LBase64.h"
#include "base/strings/LString.h"
#include "pdf/filters/LPDFStreamDecoder.h"

class LPDFDictionary;
class LPDFFile;
class LPDFObject;

enum : int32_t { kPDFCryptNone = 0, kPDFCryptRC4 = 1, kPDFCryptAES = 2 };

// The permission bits callers ask for when they open a document ("P" of the encryption
// dictionary).
enum : uint32_t {
  kPDFAccessPrint = 4,
  kPDFAccessModify = 8,
  kPDFAccessCopy = 16,
  kPDFAccessAnnotate = 32,
  kPDFAccessFillForms = 256,
  kPDFAccessExtract = 512,
  kPDFAccessAssemble = 1024,
  kPDFAccessPrintHigh = 2048,
  // Not a permission: with kPDFAccessCopy, a copy that leaves out the attachments a file
  // enciphers alone (as a rewrite without encryption does), so that their key is not needed.
  kPDFAccessCopyWithoutAttachments = 1u << 31,
};

// RC4; encryption and decryption are the same transform, done in place. False (data unchanged)
// when the cipher is not available.
class LRC4Cipher {
 public:
  LRC4Cipher() = default;
  LRC4Cipher(const LRC4Cipher&) = delete;
  LRC4Cipher& operator=(const LRC4Cipher&) = delete;
  ~LRC4Cipher();
  // Keys of 1 to 32 bytes; longer keys are cut.
  void Init(const uint8_t* key, uint64_t length);
  bool Encrypt(uint8_t* data, uint64_t length) { return Transform(data, length); }
  bool Decrypt(uint8_t* data, uint64_t length) { return length == 0 || Transform(data, length); }

  uint8_t key[32] = {0};
  uint64_t keyLength = 0;

 private:
  bool Transform(uint8_t* data, uint64_t length);
};

// AES in CBC mode with a 16-, 24- or 32-byte key.
class LAESCipher {
 public:
  LAESCipher(const uint8_t* key, uint64_t keyLength, const uint8_t* iv, uint64_t ivLength);
  LAESCipher(const LAESCipher&) = delete;
  LAESCipher& operator=(const LAESCipher&) = delete;
  ~LAESCipher();
  // PKCS#7 padding removed; false (out empty) on any error, a wrong padding among them.
  bool Decrypt(LByteBuffer& out, const uint8_t* data, uint64_t length);
  // Whole blocks without padding, into out (length bytes); false on any error.
  bool EncryptBlocks(uint8_t* out, const uint8_t* data, uint64_t length);
  bool DecryptBlocks(uint8_t* out, const uint8_t* data, uint64_t length);

  LArray<uint8_t> key;
  LArray<uint8_t> iv;
  uint64_t keyLength = 0;
  uint64_t ivLength = 0;

 private:
  bool Run(uint8_t* out, int* produced, const uint8_t* data, uint64_t length, bool encrypt,
           bool padding);
};

// The crypt-filter part of a security handler, read from the encryption dictionary.
class LPDFSecurityHandler {
 public:
  explicit LPDFSecurityHandler(LPDFDictionary* encrypt);
  LPDFSecurityHandler(const LPDFSecurityHandler&) = delete;
  LPDFSecurityHandler& operator=(const LPDFSecurityHandler&) = delete;
  virtual ~LPDFSecurityHandler();

  // The method of the named crypt filter of CF: 0 "None", 1 "V2", 2 "AESV2" or "AESV3"; -1 when
  // the entry, its "CFM" or the value is missing or unknown.
  static int32_t GetCryptFilterMethod(LPDFObject* cryptFilters, const char* name);

  // Deciphers length bytes of object (number, generation) with the method into out.
  virtual bool DecryptData(LByteBuffer& out, int32_t number, int32_t generation,
                           const uint8_t* data, uint64_t length, int32_t method) = 0;
  // The kind of encryption, as a user would name it ("RC4 40-bit", "AES-128", "AES-256").
  const char* KindName() const;
  // Whether the permissions grant every requested access bit.
  virtual bool GrantsAccess(uint32_t access) const = 0;
  // Whether the stream's bytes are stored enciphered (cleartext metadata and streams under the
  // Identity crypt filter are not).
  virtual bool IsStreamEncrypted(LPDFDictionary* streamDictionary) const;
  // Whether strings and streams are all stored as they are, only embedded files enciphered.
  bool EnciphersOnlyAttachments() const;
  // The name of the crypt filter a stream names as its first filter ("Crypt" with a "Name" in
  // its parameters), null when it names none or the Identity filter.
  static const char* GetStreamCryptFilterName(LPDFDictionary* streamDictionary);

  bool valid = false;
  LStringLongTemplate<char> filter;
  LStringLongTemplate<char> subFilter;
  int32_t V = 0;
  int64_t keyLength = 40;              // bits
  int64_t otherKeyLength = 0;          // bits tried when keyLength opens nothing; 0 none
  int64_t wholeBytesKeyLength = 0;     // and then these; 0 none
  LPDFObject* cryptFilters = nullptr;  // one reference, or null
  int32_t streamMethod = kPDFCryptNone;
  int32_t stringMethod = kPDFCryptNone;
  int32_t embeddedFileMethod = kPDFCryptNone;

 private:
  // The method of a "StmF", "StrF" or "EFF" entry; false when the entry makes the dictionary
  // unusable.
  bool ReadMethod(LPDFDictionary* encrypt, const char* key, int32_t* method, bool mustBeKnown);
};

class LPDFStandardSecurityHandler : public LPDFSecurityHandler {
 public:
  LPDFStandardSecurityHandler(LPDFDictionary* encrypt, const LByteBuffer& firstId);
  ~LPDFStandardSecurityHandler() override;

  // Tries the password as the owner's, then as a user's; keeps the file key when one passes.
  bool Authenticate(const char* password, uint64_t length, bool* owner);
  bool DecryptData(LByteBuffer& out, int32_t number, int32_t generation, const uint8_t* data,
                   uint64_t length, int32_t method) override;
  bool GrantsAccess(uint32_t access) const override;
  bool IsStreamEncrypted(LPDFDictionary* streamDictionary) const override;

  int32_t R = 0;
  LByteBuffer O, U;
  int32_t P = 0;
  bool encryptMetadata = true;
  LByteBuffer OE, UE, Perms;
  LByteBuffer firstId;
  LByteBuffer fileKey;

 private:
  uint64_t KeyBytes() const;
  // Revisions 5 and 6: the password (UTF-8, at most 127 bytes) checked against the owner's hash,
  // then the user's; the file key taken from OE or UE on a match.
  bool AuthenticateAes256(const uint8_t* password, uint64_t length, bool* owner);
  bool ComputeFileKey(const uint8_t* padded, uint8_t* key) const;
  bool CheckUserPadded(const uint8_t* padded);
  bool CheckOwner(const uint8_t* padded);
};

// The "Crypt" filter. Data was deciphered as it was read from the file, so it copies: the
// Identity crypt filter, and one the file's encryption dictionary defines.
class LPDFCryptDecoder : public LPDFStreamDecoder {
 public:
  explicit LPDFCryptDecoder(LPDFFile* owner) : file(owner) {}
  int Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
             LMemoryBlock* output, LPDFDictionary* parms) override;

  LPDFFile* file;
};

// Wipes a buffer so that keys and passwords do not linger in freed memory.
void WipeSecret(void* data, uint64_t length);
