// Stream decoding and encoding: Flate with PNG and TIFF predictors through the filter chain, the
// Flate encoder with the Optimum row choice, LZW decoding, Group 4 fax decoding, and the ciphers
// that decrypt streams.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/LZWCoder.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/document/LPDFSecurityHandler.h"
#include "pdf/filters/LPDFFlateFilters.h"
#include "pdf/filters/LPDFImageFilters.h"
#include "pdf/filters/LPDFStreamDecoder.h"

namespace {

// Times how fast PDF stream data is decoded, encoded and deciphered, counting plain bytes rather
// than compressed ones. Each benchmark prepares its input and parameters before the timed loop,
// then repeats one operation on the same bytes. The Flate cases share one path: ImageRows makes
// the samples, Encode packs them, and DecodeThroughChain unpacks them from filter and parameter
// objects parsed from PDF text. The parameters given to the encoder and the dictionary text given
// to the decoder must describe the same row layout, or the decoded rows come out wrong.
constexpr int kWidth = 2000, kHeight = 1000;

// Image-like rows: smooth ramps with some texture, as photographs and scans give.
std::string ImageRows(int bytesPerPixel) {
  std::string s(static_cast<size_t>(kWidth) * kHeight * bytesPerPixel, '\0');
  // Here x counts bytes, not pixels, so the ramp runs on through the colour components. The
  // remainder adds a texture of 0 to 10, and the mask wraps the sum at 256: at y = 0, x = 10 the
  // byte is 3 + 0 + 4 = 7.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth * bytesPerPixel; ++x)
      s[static_cast<size_t>(y) * kWidth * bytesPerPixel + x] =
          static_cast<char>((x / 3 + y / 2 + ((x * 7 + y * 13) % 11)) & 0xFF);
  return s;
}

// Returns the packed bytes as a string because the memory block ends with this call and callers
// keep the result in statics. The copy is therefore part of the time in the encoding benchmark.
std::string Encode(const LPDFPredictorParms& parms, const std::string& data) {
  LPDFFlateEncoder encoder(&parms);
  LMemoryBlock out;
  LDefaultProgressHandler quiet;
  encoder.Encode(&quiet, &out, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return std::string(reinterpret_cast<const char*>(out.GetData()), out.size);
}

// The filter and its parameters arrive as PDF source text and are parsed once before the loop, so
// only decoding is timed. The size argument is the expected number of plain bytes, used both as
// the check on each pass and as the amount processed.
void DecodeThroughChain(benchmark::State& state, const std::string& filter,
                        const std::string& parms, const std::string& encoded, uint64_t size) {
  LPDFFile file;
  // The nine bytes are the header line with its line feed. The file holds no objects; it is here
  // because the parser and the decode request both take a file.
  file.OpenMemory("%PDF-1.7\n", 9);
  LPDFHolder<LPDFObject> f(
      ParsePDFObject(reinterpret_cast<const uint8_t*>(filter.data()), filter.size(), false, &file));
  LPDFHolder<LPDFObject> p(
      ParsePDFObject(reinterpret_cast<const uint8_t*>(parms.data()), parms.size(), false, &file));
  LDefaultProgressHandler quiet;
  for (auto _ : state) {
    // A new block for each pass keeps the size check about one decode alone and makes output
    // allocation part of the measured work.
    LMemoryBlock out;
    LPDFDecodeRequest request(&out, reinterpret_cast<const uint8_t*>(encoded.data()),
                              encoded.size(), f.Get(), p.Get(), &file);
    if (DecompressStreamData(&quiet, &request) != 0 || out.size != size)
      state.SkipWithError("decoding failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

void BM_FlatePngPredictorDecode(benchmark::State& state) {
  static const std::string rows = ImageRows(3);
  LPDFPredictorParms parms;
  // Predictor 15 lets each row name its own PNG filter in a leading tag byte, so a row of 2000 * 3
  // = 6000 sample bytes becomes 6001 bytes before compression.
  parms.predictor = 15;
  parms.colours = 3;
  parms.columns = kWidth;
  // Static, so repeated calls of the benchmark function with other iteration counts don't build
  // and compress the rows again.
  static const std::string encoded = Encode(parms, rows);
  DecodeThroughChain(state, "/FlateDecode",
                     "<< /Predictor 15 /Colors 3 /Columns " + std::to_string(kWidth) + " >>",
                     encoded, rows.size());
}
BENCHMARK(BM_FlatePngPredictorDecode)->Unit(benchmark::kMillisecond);

void BM_FlateTiffPredictorDecode16(benchmark::State& state) {
  // Six bytes a pixel are three components of two bytes, matching the 16 bits per component set
  // below.
  static const std::string rows = ImageRows(6);
  LPDFPredictorParms parms;
  // The TIFF predictor stores the difference from the same component of the pixel to the left,
  // here on whole 16-bit values, so a carry between the two bytes has to be handled.
  parms.predictor = 2;
  parms.colours = 3;
  parms.bitsPerComponent = 16;
  parms.columns = kWidth;
  static const std::string encoded = Encode(parms, rows);
  DecodeThroughChain(
      state, "/FlateDecode",
      "<< /Predictor 2 /Colors 3 /BitsPerComponent 16 /Columns " + std::to_string(kWidth) + " >>",
      encoded, rows.size());
}
BENCHMARK(BM_FlateTiffPredictorDecode16)->Unit(benchmark::kMillisecond);

void BM_FlateEncodeOptimum(benchmark::State& state) {
  static const std::string rows = ImageRows(3);
  LPDFPredictorParms parms;
  parms.predictor = 15;
  parms.colours = 3;
  parms.columns = kWidth;
  for (auto _ : state) benchmark::DoNotOptimize(Encode(parms, rows).size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_FlateEncodeOptimum)->Unit(benchmark::kMillisecond);

void BM_LzwDecode(benchmark::State& state) {
  static const std::string rows = ImageRows(1);
  LMemoryBlock codes;
  LDefaultProgressHandler quiet;
  // Codes are made once with the same parameters that the decoder gets below; the two calls must
  // agree on them for the codes to be readable.
  LzwEncode(GifLzwParams(8), &quiet, &codes, reinterpret_cast<const uint8_t*>(rows.data()),
            rows.size());
  for (auto _ : state) {
    LMemoryBlock out;
    uint64_t used = 0;
    if (LzwDecode(GifLzwParams(8), &quiet, codes.GetData(), codes.size, &out, &used, true) != 0 ||
        out.size != rows.size())
      state.SkipWithError("decoding failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_LzwDecode)->Unit(benchmark::kMillisecond);

// A scanned Letter page at 600 dpi in Group 4: its first row stripes of four pixels (horizontal
// codes), every later row the same as the one above (one bit a change), so that each row has
// over a thousand runs to paint.
std::string StripedGroup4(int columns, int rows) {
  std::string bytes;
  uint32_t pending = 0;
  int count = 0;
  // Appends the low bits of a code, highest bit first, and emits a byte whenever eight have
  // gathered. Codes may straddle bytes: after put(0x1, 3) and put(0xB, 4) the pending bits are
  // 0011011, and the next code supplies the eighth.
  auto put = [&](uint32_t bits, int length) {
    for (int i = length - 1; i >= 0; --i) {
      pending = pending << 1 | ((bits >> i) & 1);
      if (++count == 8) {
        bytes.push_back(static_cast<char>(pending));
        pending = 0;
        count = 0;
      }
    }
  };
  // One turn covers eight pixels in 3 + 4 + 3 = 10 bits, so columns must be a multiple of 8 for
  // the row to end exactly. At 5104 columns that is 638 turns.
  for (int x = 0; x < columns; x += 8) {
    put(0x1, 3);  // horizontal
    put(0xB, 4);  // four white
    put(0x3, 3);  // four black
  }
  // The colour changes every four pixels and the end of the row counts as a change too, which
  // gives 5104 / 4 = 1276 one-bit codes a row.
  for (int y = 1; y < rows; ++y)
    for (int change = 0; change < columns / 4; ++change) put(1, 1);  // V0
  // Two end-of-line codes in a row form the Group 4 end-of-block mark.
  put(0x001, 12);
  put(0x001, 12);
  // Fills the last byte with zero bits; without this, leftover bits in pending would be lost.
  if (count) put(0, 8 - count);
  return bytes;
}

void BM_CcittGroup4Decode(benchmark::State& state) {
  constexpr int kColumns = 5104, kRows = 6600;
  static const std::string data = StripedGroup4(kColumns, kRows);
  LPDFCCITTParms parms;
  // A negative K selects pure two-dimensional coding, which is Group 4.
  parms.k = -1;
  parms.columns = kColumns;
  parms.rows = kRows;
  LDefaultProgressHandler quiet;
  // Output has one bit a pixel: 5104 / 8 = 638 bytes a row, times 6600 rows is 4,210,800 bytes.
  const uint64_t size = uint64_t(kColumns / 8) * kRows;
  for (auto _ : state) {
    LMemoryBlock out;
    uint64_t consumed = 0;
    // The first byte must be 0xF0: four white pixels as one bits, then four black pixels as zero
    // bits. This catches inverted colours, which the size check can't see.
    if (DecodeCCITTFax(&quiet, reinterpret_cast<const uint8_t*>(data.data()), data.size(), parms,
                       &out, uint64_t(1) << 30, &consumed) != 0 ||
        out.size != size || out.GetData()[0] != 0xF0)
      state.SkipWithError("decoding failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_CcittGroup4Decode)->Unit(benchmark::kMillisecond);

void BM_AesStreamDecrypt(benchmark::State& state) {
  const std::string data(8 << 20, 'x');
  uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, iv[16] = {0};
  // An enciphered stream as a file holds it: the vector, then the padded cipher text.
  std::string stream(16 + data.size() + 16, '\0');
  memcpy(stream.data(), iv, 16);
  // The plain text is 8,388,608 bytes, already a multiple of 16, so padding adds a full block. The
  // two counts together give 8,388,624 bytes, which fills the string exactly after the vector.
  int sealed = 0, last = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key, iv);
  EVP_EncryptUpdate(context, reinterpret_cast<uint8_t*>(stream.data()) + 16, &sealed,
                    reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()));
  EVP_EncryptFinal_ex(context, reinterpret_cast<uint8_t*>(stream.data()) + 16 + sealed, &last);
  EVP_CIPHER_CTX_free(context);
  const uint8_t* cipher = reinterpret_cast<const uint8_t*>(stream.data());
  // The cipher takes its vector from the first 16 bytes of the stream, so Decrypt is given only
  // what follows them.
  LAESCipher aes(key, 16, cipher, 16);
  LByteBuffer plain;
  for (auto _ : state) {
    if (!aes.Decrypt(plain, cipher + 16, static_cast<uint64_t>(sealed + last)))
      state.SkipWithError("decryption failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_AesStreamDecrypt)->Unit(benchmark::kMillisecond);

void BM_Rc4StreamDecrypt(benchmark::State& state) {
  std::string data(8 << 20, 'x');
  LRC4Cipher rc4;
  // The key is set once, outside the loop, so key scheduling is not timed. RC4 does the same work
  // whatever the bytes are, so the buffer needs no refill between passes.
  rc4.Init(reinterpret_cast<const uint8_t*>("0123456789abcdef"), 16);
  for (auto _ : state)
    benchmark::DoNotOptimize(rc4.Decrypt(reinterpret_cast<uint8_t*>(data.data()), data.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Rc4StreamDecrypt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
