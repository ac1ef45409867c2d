// Blowfish, Base64 and MD5 against their published vectors and against OpenSSL.
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/settings/LBase64.h"
#include "base/settings/LBlowfish.h"
#include "base/settings/LMD5.h"

namespace {

// Puts fixed vectors and repeatable generated bytes through a block cipher, a text encoding and a
// digest, and compares the results as bytes or as text. Small helpers convert between hex and
// bytes and wrap the Base64 calls, so that a test can compare whole values. Where the openssl tool
// is used, it gets the same input on its standard input and its output is the expected value. The
// tests share no changing state: each builds its own schedule, buffers or context, so their order
// does not matter.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // The bound i + 1 keeps substr on whole pairs; a single digit left at the end is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The digits are lower case, because the MD5 test compares this text directly with what openssl
// prints.
std::string ToHex(const uint8_t* bytes, size_t count) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

uint32_t BigEndian(const uint8_t* b) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// A linear congruential generator that wraps at 32 bits, so a seed gives the same bytes in every
// run and a failure can be repeated. Bits 16 to 23 of the state are taken because the low bits of
// such a generator repeat after short periods. Seed 7 steps to 3429651764, whose byte there is
// 108.
std::vector<uint8_t> Pseudorandom(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  return bytes;
}

// Runs openssl with the bytes on its standard input.
qvtest::ToolResult OpenSsl(const std::string& openssl, const std::vector<uint8_t>& data,
                           std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), openssl);
  return qvtest::RunTool(arguments, std::string(data.begin(), data.end()));
}

std::string Encode(const std::string& data, unsigned flags) {
  LStringLongTemplate<char> out;
  EXPECT_TRUE(Base64EncodeToString(data.data(), data.size(), out, flags));
  return out.CStr();
}

std::string Decode(const std::string& text) {
  LByteBuffer out;
  // The size is passed as well as the pointer, so a NUL inside the text reaches the decoder
  // instead of ending the input here.
  EXPECT_TRUE(DecodeBase64(text.c_str(), text.size(), out));
  return std::string(reinterpret_cast<const char*>(out.data.Get()), out.length);
}

// The standard ECB vectors: key, plaintext, ciphertext, halves written big-endian.
const struct {
  const char* key;
  const char* plain;
  const char* cipher;
} kBlowfishVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
};

TEST(Blowfish, PublishedVectorsInBlocksAndLittleEndianBuffers) {
  for (const auto& v : kBlowfishVectors) {
    SCOPED_TRACE(v.key);
    const auto key = FromHex(v.key), plain = FromHex(v.plain), cipher = FromHex(v.cipher);
    LBlowfishSchedule schedule;
    BlowfishInitBytes(schedule, key.data(), key.size());
    // The block calls take the two halves as numbers and change them in place, so the decryption
    // below starts from the ciphertext that the encryption left in left and right.
    uint32_t left = BigEndian(plain.data()), right = BigEndian(plain.data() + 4);
    BlowfishEncryptBlock(schedule, left, right);
    EXPECT_EQ(left, BigEndian(cipher.data()));
    EXPECT_EQ(right, BigEndian(cipher.data() + 4));
    BlowfishDecryptBlock(schedule, left, right);
    EXPECT_EQ(left, BigEndian(plain.data()));
    EXPECT_EQ(right, BigEndian(plain.data() + 4));

    // In buffers each half is a little-endian word: the vector's halves reversed.
    auto reversed = [](std::vector<uint8_t> b) {
      std::swap(b[0], b[3]), std::swap(b[1], b[2]), std::swap(b[4], b[7]), std::swap(b[5], b[6]);
      return b;
    };
    // The bytes 01 23 45 67 become 67 45 23 01 here, which a little-endian read turns back into
    // the number 0x01234567 used in the block check. Both routes must therefore agree on the same
    // vector.
    std::vector<uint8_t> buffer = reversed(plain);
    BlowfishEncryptBuffer(schedule, buffer.data(), buffer.size());
    EXPECT_EQ(buffer, reversed(cipher));
    BlowfishDecryptBuffer(schedule, buffer.data(), buffer.size());
    EXPECT_EQ(buffer, reversed(plain));
  }
}

TEST(Blowfish, AgreesWithOpenSslAndLeavesAPartialBlockAlone) {
  // OpenSSL reads 16-byte keys and big-endian halves; the schedule of a 16-byte key is the
  // same whatever the framing, so swapping each half's bytes compares the two.
  const auto key = Pseudorandom(16, 7);
  // The length must be a multiple of 8: openssl runs with -nopad, which rejects a partial block,
  // and swapWords touches four bytes at a time without checking the end.
  std::vector<uint8_t> data = Pseudorandom(4096, 11);
  LBlowfishSchedule schedule;
  BlowfishInitBytes(schedule, key.data(), key.size());
  auto swapWords = [](std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i += 4) {
      std::swap(bytes[i], bytes[i + 3]);
      std::swap(bytes[i + 1], bytes[i + 2]);
    }
  };
  std::vector<uint8_t> swapped = data;
  // Swapping before and after the encryption turns the little-endian buffer call into a big-endian
  // one; without the second swap the output would hold the right words with their bytes reversed.
  swapWords(swapped);
  BlowfishEncryptBuffer(schedule, swapped.data(), swapped.size());
  swapWords(swapped);

  // A buffer that is not whole blocks: the tail is neither read nor written (ASan watches).
  std::vector<uint8_t> odd = Pseudorandom(12, 3), oddCopy = odd;
  BlowfishEncryptBuffer(schedule, odd.data(), odd.size());
  // Of the 12 bytes, the first 8 form one block and must change, while the last 4 must stay as
  // they were.
  EXPECT_NE(0, memcmp(odd.data(), oddCopy.data(), 8));
  EXPECT_EQ(0, memcmp(odd.data() + 8, oddCopy.data() + 8, 4));

  // The tool is asked for only now, so the checks above do not depend on it.
  QV_REQUIRE_TOOL(openssl, "openssl");
  auto result = OpenSsl(openssl, data,
                        {"enc", "-bf-ecb", "-provider", "legacy", "-provider", "default", "-nopad",
                         "-K", ToHex(key.data(), key.size())});
  // A failing exit code, for example where the legacy provider is not installed, skips the
  // comparison; a wrong ciphertext still fails below.
  if (result.exitCode != 0) GTEST_SKIP() << "openssl has no Blowfish here: " << result.errorOutput;
  EXPECT_EQ(result.output, std::string(swapped.begin(), swapped.end()));
}

TEST(Base64, Rfc4648VectorsBothWays) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Encode(plain, 0), encoded);
    EXPECT_EQ(Decode(encoded), plain);
    std::string unpadded = encoded;
    // "Zg==" has its last other character at index 1, so erasing from 2 leaves "Zg". If there is
    // no other character, npos + 1 wraps to 0 and the whole text is erased.
    unpadded.erase(unpadded.find_last_not_of('=') + 1);
    EXPECT_EQ(Encode(plain, kBase64NoPadding), unpadded);
    EXPECT_EQ(Decode(unpadded), plain);
  }
}

TEST(Base64, LineBreaksEvery76CharactersAndForgivingDecoding) {
  // 57 bytes are 19 groups of three and give 19 * 4 = 76 characters, exactly one full line; the
  // 58th byte starts a new group.
  const std::string s57(57, 'x'), s58(58, 'x');
  const std::string line = Encode(s57, kBase64NoLineBreaks);
  ASSERT_EQ(line.size(), 76u);
  // A full line gets its break even when no text follows, whereas the short last line in the next
  // check gets none.
  EXPECT_EQ(Encode(s57, 0), line + "\r\n");
  EXPECT_EQ(Encode(s58, 0), line + "\r\neA==");
  EXPECT_EQ(Encode(s58, kBase64NoLineBreaks), line + "eA==");
  EXPECT_EQ(Encode(s58, kBase64NoLineBreaks | kBase64NoPadding), line + "eA");

  // Line breaks, blanks and missing padding decode to the same bytes; a NUL that starts a group
  // ends the text.
  EXPECT_EQ(Decode(Encode(s58, 0)), s58);
  EXPECT_EQ(Decode("Zm9v\r\nYm Fy"), "foobar");
  // The explicit length 9 keeps the NUL in the string. It stands at index 4, the start of the
  // second group, so only the first group is decoded.
  EXPECT_EQ(Decode(std::string("Zm9v\0Zm9v", 9)), "foo");

  // The capacity estimate always holds the text.
  for (unsigned flags : {0u, 1u, 2u, 3u})
    for (uint64_t n : {0, 1, 2, 3, 56, 57, 58, 113, 114, 1000})
      EXPECT_GE(Base64EncodedLength(n, flags), Encode(std::string(n, 'a'), flags).size());
}

TEST(Base64, AgreesWithOpenSsl) {
  QV_REQUIRE_TOOL(openssl, "openssl");
  // 10000 is 3 * 3333 + 1, so the encoded text ends in a padded group.
  const auto data = Pseudorandom(10000, 5);
  // With -A openssl writes one unbroken line, which is why the encoding below is made without line
  // breaks.
  auto result = OpenSsl(openssl, data, {"base64", "-A"});
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(Encode(std::string(data.begin(), data.end()), kBase64NoLineBreaks), result.output);
  EXPECT_EQ(Decode(Encode(std::string(data.begin(), data.end()), 0)),
            std::string(data.begin(), data.end()));
}

TEST(MD5, Rfc1321SuiteAndEdges) {
  const std::pair<const char*, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Room for 32 hex digits and the closing NUL.
  char hex[33];
  for (const auto& [text, digest] : suite) {
    MD5Hex(text, uint32_t(strlen(text)), hex);
    EXPECT_STREQ(hex, digest) << text;
  }
  // The buffer is filled first, so the empty string found afterwards must have been written by the
  // call with the null text.
  strcpy(hex, "unchanged");
  MD5Hex(nullptr, 3, hex);
  EXPECT_STREQ(hex, "");
  MD5Hex("abc", 3, nullptr);  // nothing to write into: no crash
}

TEST(MD5, PiecewiseUpdatesAgreeWithOpenSsl) {
  QV_REQUIRE_TOOL(openssl, "openssl");
  const auto data = Pseudorandom(100003, 9);
  // With -r the digest comes first on the output line, so its first 32 characters are the hex text
  // to compare.
  auto result = OpenSsl(openssl, data, {"dgst", "-md5", "-r"});
  ASSERT_EQ(result.exitCode, 0);
  // Pieces that straddle the 64-byte blocks in every way.
  LMD5Context context;
  // The sizes run 1, 8, 15 and so on up to 134, then 134 % 131 + 7 = 10 starts another round, so
  // pieces both shorter and longer than a block meet it at changing offsets. The last piece is cut
  // to what remains.
  for (size_t at = 0, step = 1; at < data.size(); at += step, step = step % 131 + 7)
    context.Update(data.data() + at, std::min(step, data.size() - at));
  uint8_t digest[16];
  context.Final(digest);
  EXPECT_EQ(ToHex(digest, 16), result.output.substr(0, 32));
}

}  // namespace
