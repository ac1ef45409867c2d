#include "codecs/imageio/PngImageData.h"

#include <emmintrin.h>

#include <cstring>
#include <new>
#include <utility>

#include <zlib.h>

#include "base/threads/LProgressHandler.h"
#include "codecs/DeflateComponent.h"

namespace {

// Filtered rows beyond this stay with libpng, which deflates them a few at a time.
constexpr uint64_t kMaxFilteredBytes = uint64_t{256} << 20;

// libdeflate's level one above zlib's gives files of about zlib's size on photographs (level 7
// for zlib's 6: 0.3 % larger in all, in 40 % of the time).
int LibdeflateLevelFor(int zlibLevel) { return zlibLevel + 1 > 12 ? 12 : zlibLevel + 1; }

enum PngFilter : uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kFilterCount };

// A filtered byte's weight in the choice: its magnitude read as signed.
inline uint32_t Magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

// The row's bytes predicted by the filter (a: the byte a pixel before, b: above, c: above that).
inline uint8_t Predict(PngFilter filter, int a, int b, int c) {
  switch (filter) {
    case kSub:
      return uint8_t(a);
    case kUp:
      return uint8_t(b);
    case kAverage:
      return uint8_t((a + b) >> 1);
    case kPaeth:
      return PngPaethPredictor(a, b, c);
    default:
      return 0;
  }
}

// Sixteen bytes at a time, the same results as the byte loops: 8-bit differences wrap, and
// Paeth's prediction is made in 16-bit lanes.
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

__m128i PaethPrediction16(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128(), all = _mm_set1_epi16(-1);
  const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
  const auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
  const __m128i takeA =
      _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), all);
  const __m128i takeB = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), all);
  const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
  return _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bOrC));
}

__m128i PaethPrediction(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = PaethPrediction16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                        _mm_unpacklo_epi8(c, zero));
  const __m128i high = PaethPrediction16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                         _mm_unpackhi_epi8(c, zero));
  return _mm_packus_epi16(low, high);
}

// (a + b) >> 1: the rounding-up average less the bit it rounded up by.
inline __m128i FloorAverage(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

__m128i Filtered(PngFilter filter, __m128i x, __m128i a, __m128i b, __m128i c) {
  switch (filter) {
    case kSub:
      return _mm_sub_epi8(x, a);
    case kUp:
      return _mm_sub_epi8(x, b);
    case kAverage:
      return _mm_sub_epi8(x, FloorAverage(a, b));
    case kPaeth:
      return _mm_sub_epi8(x, PaethPrediction(a, b, c));
    default:
      return x;
  }
}

// The magnitudes of sixteen filtered bytes, summed into two 64-bit lanes.
inline __m128i MagnitudeSums(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero);
}

PngFilter ChooseFilter(const uint8_t* row, const uint8_t* above, uint64_t bytes, int bpp) {
  uint64_t sums[kFilterCount] = {};
  const auto add = [&](int x, int a, int b, int c) {
    sums[kNone] += Magnitude(uint8_t(x));
    sums[kSub] += Magnitude(uint8_t(x - a));
    sums[kUp] += Magnitude(uint8_t(x - b));
    sums[kAverage] += Magnitude(uint8_t(x - ((a + b) >> 1)));
    sums[kPaeth] += Magnitude(uint8_t(x - PngPaethPredictor(a, b, c)));
  };
  // The first pixel has nothing to its left.
  const uint64_t first = bytes < uint64_t(bpp) ? bytes : uint64_t(bpp);
  for (uint64_t i = 0; i < first; ++i) add(row[i], 0, above[i], 0);
  uint64_t i = first;
  __m128i lanes[kFilterCount] = {};
  for (; i + 16 <= bytes; i += 16) {
    const __m128i x = Load16(row + i), a = Load16(row + i - bpp), b = Load16(above + i),
                  c = Load16(above + i - bpp);
    lanes[kNone] = _mm_add_epi64(lanes[kNone], MagnitudeSums(x));
    lanes[kSub] = _mm_add_epi64(lanes[kSub], MagnitudeSums(Filtered(kSub, x, a, b, c)));
    lanes[kUp] = _mm_add_epi64(lanes[kUp], MagnitudeSums(Filtered(kUp, x, a, b, c)));
    lanes[kAverage] =
        _mm_add_epi64(lanes[kAverage], MagnitudeSums(Filtered(kAverage, x, a, b, c)));
    lanes[kPaeth] = _mm_add_epi64(lanes[kPaeth], MagnitudeSums(Filtered(kPaeth, x, a, b, c)));
  }
  for (int f = kNone; f < kFilterCount; ++f) {
    uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), lanes[f]);
    sums[f] += halves[0] + halves[1];
  }
  for (; i < bytes; ++i) add(row[i], row[i - bpp], above[i], above[i - bpp]);
  PngFilter best = kNone;
  for (int f = kSub; f < kFilterCount; ++f) {
    if (sums[f] < sums[best]) best = PngFilter(f);
  }
  return best;
}

// One pixel-format-0 row (B, G, R, A) as the file's samples.
void TakeRow(const uint8_t* bgra, uint32_t width, bool alpha, uint8_t* out) {
  if (alpha) {
    for (uint32_t x = 0; x < width; ++x, bgra += 4, out += 4) {
      out[0] = bgra[2];
      out[1] = bgra[1];
      out[2] = bgra[0];
      out[3] = bgra[3];
    }
  } else {
    for (uint32_t x = 0; x < width; ++x, bgra += 4, out += 3) {
      out[0] = bgra[2];
      out[1] = bgra[1];
      out[2] = bgra[0];
    }
  }
}

// Camera noise survives every filter, and on such rows a string match of a few bytes costs more
// than its bytes as Huffman codes: zlib's Huffman-only stream (in blocks as long as zlib makes
// them) is smaller than zlib's level 6 on most photographs, in a fourth of libdeflate's level 7
// time. Where matches pay (flat areas, drawings, noise-free pictures) libdeflate's level for the
// zlib level wins. A probe on a sample of the rows tells which may win; where both may, both run
// and the smaller stream is kept.
constexpr int kHuffmanOnlyMemLevel = 9;
constexpr int kDefaultZlibLevel = 6;
constexpr uint64_t kProbePieceBytes = 64 << 10;
constexpr uint64_t kProbePieces = 8;

// The sample's size as a Huffman-only stream and as libdeflate's fastest level makes it.
struct LDeflateProbe {
  uint64_t huffmanOnly = 0, matches = 0;
  // libdeflate's level may win when its fastest level comes within a sixteenth of Huffman-only
  // coding (the level's matches are better); Huffman-only coding when it comes within an eighth
  // of the fastest level.
  bool MatchesMayWin() const { return matches < huffmanOnly + huffmanOnly / 16; }
  bool HuffmanOnlyMayWin() const { return huffmanOnly < matches + matches / 8; }
};

// The filtered rows as a zlib stream of zlib's making into out, which has room bytes: its size,
// or 0 when it needs more room (or zlib fails).
uint64_t ZlibStream(const uint8_t* filtered, uint64_t filteredBytes, int level, int memLevel,
                    int strategy, uint8_t* out, uint64_t room) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15, memLevel, strategy) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(filtered);
  z.avail_in = uInt(filteredBytes);
  z.next_out = out;
  z.avail_out = uInt(room < UINT32_MAX ? room : UINT32_MAX);
  const bool ended = deflate(&z, Z_FINISH) == Z_STREAM_END;
  const uint64_t size = z.total_out;
  deflateEnd(&z);
  return ended ? size : 0;
}

// The same by libdeflate at its level (1 fastest .. 12).
uint64_t LibdeflateStream(const LDeflateComponent& library, int level, const uint8_t* filtered,
                          uint64_t filteredBytes, uint8_t* out, uint64_t room) {
  libdeflate_compressor* compressor = library.libdeflate_alloc_compressor(level);
  if (!compressor) return 0;
  const uint64_t size =
      library.libdeflate_zlib_compress(compressor, filtered, filteredBytes, out, room);
  library.libdeflate_free_compressor(compressor);
  return size;
}

// Room for a stream of the rows: incompressible rows take stored blocks, 5 bytes more for every
// 10,000 bytes at most (libdeflate; zlib's are longer), and a few bytes of header and check sum.
uint64_t StreamRoom(uint64_t filteredBytes) { return filteredBytes + filteredBytes / 8 + 1024; }

// Sets data to the stream that stream(out, room) writes; false, data left empty, when memory is
// refused or the stream needs more room.
template <typename Stream>
bool TakeStream(LPngImageData& data, uint64_t room, Stream stream) {
  data.bytes.reset(new (std::nothrow) uint8_t[room]);
  data.size = data.bytes ? stream(data.bytes.get(), room) : 0;
  if (data.size == 0) data = LPngImageData();
  return data.size != 0;
}

// Evenly spread pieces of the rows, each deflated both ways on its own. Both sizes 0 when memory
// is refused.
LDeflateProbe ProbeRows(const LDeflateComponent& library, const uint8_t* filtered,
                        uint64_t filteredBytes) {
  const uint64_t piece = filteredBytes < kProbePieceBytes ? filteredBytes : kProbePieceBytes;
  const uint64_t fit = filteredBytes / kProbePieceBytes;
  const uint64_t pieces = fit < 1 ? 1 : fit < kProbePieces ? fit : kProbePieces;
  const uint64_t room = StreamRoom(piece);
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[room]);
  LDeflateProbe probe;
  if (!scratch) return probe;
  for (uint64_t i = 0; i < pieces; ++i) {
    const uint8_t* at = filtered + (pieces < 2 ? 0 : (filteredBytes - piece) * i / (pieces - 1));
    probe.huffmanOnly += ZlibStream(at, piece, kDefaultZlibLevel, kHuffmanOnlyMemLevel,
                                    Z_HUFFMAN_ONLY, scratch.get(), room);
    probe.matches += LibdeflateStream(library, 1, at, piece, scratch.get(), room);
  }
  return probe;
}

// Replaces data by the stream that stream(out, room) writes when it is smaller: its room is the
// present size less one, so a stream that is not smaller never ends (and costs no more memory).
template <typename Stream>
bool KeepWhenSmaller(LPngImageData& data, Stream stream) {
  if (data.size < 2) return false;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[data.size - 1]);
  if (!bytes) return false;
  const uint64_t size = stream(bytes.get(), data.size - 1);
  if (size == 0) return false;
  data.bytes = std::move(bytes);
  data.size = size;
  return true;
}

// On rows that deflate to almost nothing (drawings, gradients, flat areas) libdeflate's matches
// are at times worse than zlib's by a tenth: zlib, with libpng's own settings, tries them too.
// Photographs never come near and pay nothing.
constexpr uint64_t kRetryWithZlibBelow = 16;  // output under 1/16 of the filtered rows

uint64_t FilteredBytes(const LPngRowSource& source) {
  return uint64_t{source.rows} * (1 + uint64_t{source.width} * (source.alpha ? 4 : 3));
}

}  // namespace

void FilterPngRow(int filter, const uint8_t* row, const uint8_t* above, uint64_t bytes, uint64_t bpp,
                  uint8_t* out) {
  if (filter <= kNone || filter >= kFilterCount) {
    std::memcpy(out, row, bytes);
    return;
  }
  const PngFilter f = PngFilter(filter);
  const uint64_t first = bytes < bpp ? bytes : bpp;
  for (uint64_t i = 0; i < first; ++i) out[i] = uint8_t(row[i] - Predict(f, 0, above[i], 0));
  uint64_t i = first;
  for (; i + 16 <= bytes; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     Filtered(f, Load16(row + i), Load16(row + i - bpp), Load16(above + i),
                              Load16(above + i - bpp)));
  }
  for (; i < bytes; ++i)
    out[i] = uint8_t(row[i] - Predict(f, row[i - bpp], above[i], above[i - bpp]));
}

bool FilterPngRows(LProgressHandler* progress, double progressStart, const LPngRowSource& source,
                   uint8_t* out) {
  const int bpp = source.alpha ? 4 : 3;
  const uint64_t bytes = uint64_t{source.width} * bpp;
  // The row and the one above it, as the file holds them; the first row has zeros above.
  std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[2 * bytes]());
  if (!rows) return false;
  uint8_t* row = rows.get();
  uint8_t* above = row + bytes;
  const double rowShare = 1 - progressStart;
  for (uint32_t y = 0; y < source.rows; ++y) {
    if (progress && (y & 63) == 0)
      progress->SetProgress(progressStart + rowShare * y / source.rows);
    TakeRow(source.pixels + uint64_t{y} * source.stride, source.width, source.alpha, row);
    const PngFilter filter = ChooseFilter(row, above, bytes, bpp);
    *out++ = filter;
    FilterPngRow(filter, row, above, bytes, uint64_t(bpp), out);
    out += bytes;
    std::swap(row, above);
  }
  return true;
}

bool DeflatePngRows(LProgressHandler* progress, double progressStart, const LPngRowSource& source,
                    int zlibLevel, LPngImageData& out) {
  out = LPngImageData();
  const LDeflateComponent* library = GetSharedDeflateComponent();
  const uint64_t filteredBytes = FilteredBytes(source);
  if (!library || filteredBytes > kMaxFilteredBytes || zlibLevel < 1) return false;
  const int level = zlibLevel > 9 ? 9 : zlibLevel;
  std::unique_ptr<uint8_t[]> filtered(new (std::nothrow) uint8_t[filteredBytes]);
  if (!filtered || !FilterPngRows(progress, progressStart, source, filtered.get())) return false;
  const uint8_t* rows = filtered.get();

  const auto huffmanOnly = [&](uint8_t* stream, uint64_t room) {
    return ZlibStream(rows, filteredBytes, level, kHuffmanOnlyMemLevel, Z_HUFFMAN_ONLY, stream,
                      room);
  };
  const auto matches = [&](uint8_t* stream, uint64_t room) {
    return LibdeflateStream(*library, LibdeflateLevelFor(level), rows, filteredBytes, stream, room);
  };
  const LDeflateProbe probe = ProbeRows(*library, rows, filteredBytes);
  if (probe.HuffmanOnlyMayWin()) TakeStream(out, StreamRoom(filteredBytes), huffmanOnly);
  if (out.size == 0) {
    if (!TakeStream(out, StreamRoom(filteredBytes), matches)) return false;
  } else if (probe.MatchesMayWin() || level > kDefaultZlibLevel) {
    KeepWhenSmaller(out, matches);
  }
  if (out.size * kRetryWithZlibBelow < filteredBytes) {
    KeepWhenSmaller(out, [&](uint8_t* stream, uint64_t streamRoom) {
      return ZlibStream(rows, filteredBytes, level, 8, Z_FILTERED, stream, streamRoom);
    });
  }
  return true;
}
