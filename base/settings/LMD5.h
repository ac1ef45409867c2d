// The MD5 message digest, incrementally and in one call.
#pragma once

#include <cstdint>

class LMD5Context {
 public:
  LMD5Context() { Reset(); }
  void Reset();
  void Update(const void* data, uint64_t length);
  // Writes the 16-byte digest; the context must be Reset before it is used again.
  void Final(uint8_t digest[16]);

 private:
  void Transform(const uint8_t* block);

  uint32_t state_[4];
  uint64_t bytes_ = 0;
  uint8_t buffer_[64];
};

void MD5Digest(const void* data, uint64_t length, uint8_t digest[16]);
// The digest as 32 lower-case hexadecimal digits and a NUL (33 bytes). Null data gives empty
// text; a null output does nothing.
void MD5Hex(const void* data, uint32_t length, char* out);
