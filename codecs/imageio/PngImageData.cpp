#include "codecs/imageio/PngImageData.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <zlib.h>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/DeflateComponent.h"
#include "codecs/imageio/DeflateBlocks.h"
#include "image/conversions/PackedConversions.h"
#include "image/model/PixelFormats.h"

namespace {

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
  static const PackedRowFunction withAlpha =
      GetPackedRowFunction(PixelFormatBGRA32, PixelFormatRGBA32);
  static const PackedRowFunction withoutAlpha =
      GetPackedRowFunction(PixelFormatBGRA32, PixelFormatRGB24);
  (alpha ? withAlpha : withoutAlpha)(out, bgra, int64_t(width));
}

// Camera noise survives every filter, and on such rows a string match of a few bytes costs more
// than its bytes as Huffman codes: zlib's Huffman-only coding is smaller than zlib's level 6 on
// most photographs, in a fraction of its time. Where matches pay (flat areas, drawings,
// noise-free pictures) libdeflate's level for the zlib level wins, or zlib's own with libpng's
// settings for filtered rows where they deflate to almost nothing (see below). A probe
// on a sample of each band tells which may win; where both may, both run and the smaller is kept.
// On rows that deflate to almost nothing (drawings, pages of text) zlib's next level is as fast
// (its longer lazy matches end searches sooner) and often smaller, by a tenth on ruled drawings,
// though larger on ramps: the sample tells which, and the gain more than pays for the blocks the
// bands end.
constexpr int kHuffmanOnlyMemLevel = 9;
constexpr int kMatchesMemLevel = 8;
constexpr int kDefaultZlibLevel = 6;
constexpr uint64_t kProbePieceBytes = 64 << 10;
constexpr uint64_t kProbePieces = 2;
// A band's filtered rows: large enough that the blocks a band ends and the matches its start
// cannot make cost next to nothing, small enough that a few bands at once stay small beside the
// picture.
constexpr uint64_t kBandBytes = 1 << 20;
constexpr uint64_t kWindowBytes = 32 << 10;
constexpr int kMaxBandsAtOnce = 8;
// libdeflate's level one above zlib's gives about zlib's size on photographs (level 7 for zlib's
// 6: 0.3 % larger in all, in 40 % of the time).
int LibdeflateLevelFor(int zlibLevel) { return zlibLevel + 1 > 12 ? 12 : zlibLevel + 1; }
// A row beyond this stays with libpng.
constexpr uint64_t kMaxRowBytes = uint64_t{256} << 20;

// The sample's size as a Huffman-only stream and as libdeflate's fastest level makes it.
struct LDeflateProbe {
  uint64_t huffmanOnly = 0, matches = 0;
  // Matches may win when libdeflate's fastest level comes within a sixteenth of Huffman-only
  // coding (the level's matches are better); Huffman-only coding when it comes within an eighth
  // of the fastest level.
  bool MatchesMayWin() const { return matches < huffmanOnly + huffmanOnly / 16; }
  bool HuffmanOnlyMayWin() const { return huffmanOnly < matches + matches / 8; }
  // Under a sixteenth of the sample's bytes.
  bool DeflatesToAlmostNothing() const { return matches * 16 < sampled; }
  uint64_t sampled = 0;
};

// The rows as raw deflate blocks of zlib's making into out, which has room bytes, after the
// dictionary (the filtered bytes before them): ending the stream when last, else on a byte
// boundary where the next band's blocks join. Its size, or 0 when it needs more room (or zlib
// fails).
uint64_t DeflateRows(const uint8_t* dictionary, uint64_t dictionaryBytes, const uint8_t* rows,
                     uint64_t bytes, bool last, int level, int memLevel, int strategy, uint8_t* out,
                     uint64_t room) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy) != Z_OK) return 0;
  if (dictionaryBytes && deflateSetDictionary(&z, dictionary, uInt(dictionaryBytes)) != Z_OK) {
    deflateEnd(&z);
    return 0;
  }
  z.next_in = const_cast<Bytef*>(rows);
  z.avail_in = uInt(bytes);
  z.next_out = out;
  z.avail_out = uInt(room < UINT32_MAX ? room : UINT32_MAX);
  const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  // A flush that filled the room may not be complete.
  const bool done =
      last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0 && z.avail_out > 0;
  const uint64_t size = z.total_out;
  deflateEnd(&z);
  return done ? size : 0;
}

// libdeflate's raw blocks of the rows at its level (1 fastest .. 12) into out, which has room
// bytes, made to join the next band's as zlib's sync flush would: libdeflate marks its last block
// final, so its blocks' codes are read to find where that block begins, its mark is cleared, and
// an empty stored block (three zero bits to a byte boundary, then 00 00 FF FF) ends them. Its
// size, or 0 when it needs more room or the blocks do not read as whole. Without a dictionary: a
// band's first matches start afresh.
uint64_t LibdeflateBand(const LDeflateComponent& library, int level, const uint8_t* rows,
                        uint64_t bytes, bool last, uint8_t* out, uint64_t room) {
  libdeflate_compressor* compressor = library.libdeflate_alloc_compressor(level);
  if (!compressor) return 0;
  const uint64_t size = library.libdeflate_deflate_compress(compressor, rows, bytes, out, room);
  library.libdeflate_free_compressor(compressor);
  if (size == 0 || last) return size;
  uint64_t finalHeaderBit = 0, endBit = 0;
  if (!FindLastDeflateBlock(out, size, bytes, &finalHeaderBit, &endBit)) return 0;
  const uint64_t unusedBits = size * 8 - endBit;
  const uint64_t end = size + (unusedBits >= 3 ? 0 : 1) + 4;
  if (end > room) return 0;
  out[finalHeaderBit / 8] &= uint8_t(~(1u << (finalHeaderBit % 8)));
  // The stored block's three zero bits fit in the last byte's zero padding, or spill into one more.
  uint64_t at = size;
  if (unusedBits < 3) out[at++] = 0;
  out[at++] = 0x00;
  out[at++] = 0x00;
  out[at++] = 0xFF;
  out[at++] = 0xFF;
  return at;
}

// Room for a band's blocks: incompressible rows take stored blocks, 5 bytes more for every
// 16,000 bytes at most, and a few bytes of block ends.
uint64_t StreamRoom(uint64_t filteredBytes) { return filteredBytes + filteredBytes / 8 + 1024; }

// The pieces a probe samples of a band's bytes: as many as fit, at most `most` (two unless
// asked), spread over it.
struct LProbePieces {
  uint64_t bytes, piece, count;
  explicit LProbePieces(uint64_t bandBytes, uint64_t most = kProbePieces)
      : bytes(bandBytes), piece(bandBytes < kProbePieceBytes ? bandBytes : kProbePieceBytes) {
    const uint64_t fit = bandBytes / kProbePieceBytes;
    count = fit < 1 ? 1 : fit < most ? fit : most;
  }
  uint64_t At(uint64_t i) const { return (bytes - piece) * (2 * i + 1) / (2 * count); }
};

// The probe's pieces of a band's bytes (rows(at, count) gives them) as libdeflate's fastest level
// makes them, their sizes summed; 0 when memory is refused.
template <class Rows>
uint64_t FastestLevelSample(const LDeflateComponent& library, const Rows& rows, uint64_t bytes,
                            uint8_t* scratch, uint64_t room) {
  const LProbePieces pieces(bytes);
  libdeflate_compressor* compressor = library.libdeflate_alloc_compressor(1);
  if (!compressor) return 0;
  uint64_t size = 0;
  for (uint64_t i = 0; i < pieces.count; ++i) {
    size += library.libdeflate_zlib_compress(compressor, rows(pieces.At(i), pieces.piece),
                                             pieces.piece, scratch, room);
  }
  library.libdeflate_free_compressor(compressor);
  return size;
}

// Pieces of the band, each deflated both ways on its own (filtered(at, count) gives the filtered
// rows' bytes [at, at + count)). Both sizes 0 when memory is refused.
template <class Filtered>
LDeflateProbe ProbeBand(const LDeflateComponent& library, const Filtered& filtered,
                        uint64_t filteredBytes, uint8_t* scratch, uint64_t room) {
  const LProbePieces pieces(filteredBytes);
  LDeflateProbe probe;
  probe.matches = FastestLevelSample(library, filtered, filteredBytes, scratch, room);
  if (probe.matches == 0) return probe;
  probe.sampled = pieces.count * pieces.piece;
  const auto at = [&](uint64_t i) { return filtered(pieces.At(i), pieces.piece); };
  // Huffman codes spend a bit a byte at least: on rows that deflate to almost nothing that
  // bound already tells that matches win, and the Huffman-only sample (most of a page's probe
  // on its white paper) is not made.
  if (probe.DeflatesToAlmostNothing()) {
    probe.huffmanOnly = probe.sampled / 8;
    return probe;
  }
  for (uint64_t i = 0; i < pieces.count; ++i) {
    probe.huffmanOnly += DeflateRows(nullptr, 0, at(i), pieces.piece, true, kDefaultZlibLevel,
                                     kHuffmanOnlyMemLevel, Z_HUFFMAN_ONLY, scratch, room);
  }
  return probe;
}

// Whether zlib's next level makes pieces of the filtered rows smaller than the level.
template <class Filtered>
bool NextLevelWins(int level, const Filtered& filtered, uint64_t filteredBytes, uint8_t* scratch,
                   uint64_t room) {
  if (level >= 9) return false;
  const LProbePieces pieces(filteredBytes);
  const uint64_t piece = pieces.piece;
  uint64_t atLevel = 0, atNextLevel = 0;
  for (uint64_t i = 0; i < pieces.count; ++i) {
    const uint8_t* at = filtered(pieces.At(i), piece);
    atLevel += DeflateRows(nullptr, 0, at, piece, true, level, kMatchesMemLevel, Z_FILTERED,
                           scratch, room);
    atNextLevel += DeflateRows(nullptr, 0, at, piece, true, level + 1, kMatchesMemLevel, Z_FILTERED,
                               scratch, room);
  }
  return atNextLevel < atLevel;
}

// Rows as they go out unfiltered: each its filter type (none), then its samples.
void PlainPngRows(const LPngRowSource& source, uint32_t firstRow, uint32_t endRow, uint8_t* out) {
  const uint64_t bytes = uint64_t{source.width} * (source.alpha ? 4 : 3);
  for (uint32_t y = firstRow; y < endRow; ++y, out += bytes) {
    *out++ = kNone;
    TakeRow(source.Row(y), source.width, source.alpha, out);
  }
}

// The bytes [at, at + count) of the unfiltered rows from firstRow on, made a row at a time in row.
void PlainPngBytes(const LPngRowSource& source, uint32_t firstRow, uint64_t at, uint64_t count,
                   uint8_t* row, uint8_t* out) {
  const uint64_t rowBytes = 1 + uint64_t{source.width} * (source.alpha ? 4 : 3);
  while (count > 0) {
    const uint64_t y = at / rowBytes, from = at % rowBytes;
    PlainPngRows(source, firstRow + uint32_t(y), firstRow + uint32_t(y) + 1, row);
    const uint64_t take = count < rowBytes - from ? count : rowBytes - from;
    std::memcpy(out, row + from, take);
    out += take;
    at += take;
    count -= take;
  }
}

// Rows that deflate to almost nothing (pages of text, drawings) often deflate smaller unfiltered:
// the adaptive choice takes a row of white paper for costly (its bytes read as signed are -1) and
// filters the rows of glyphs, which then repeat less. Pieces of the band, unfiltered with zlib's
// default strategy (libpng's for unfiltered rows) and filtered, tell which; more pieces than the
// first probe where the two come close: half of them tell when one way is an eighth smaller.
constexpr uint64_t kFilterProbePieces = 4;

// Whether the band's rows (filteredBytes of them from row first on, filtered in filtered) deflate
// smaller unfiltered, as pieces of both tell. row has room for a row, piece for a probe's piece.
template <class Filtered>
bool UnfilteredRowsWin(const LPngRowSource& source, uint32_t first, const Filtered& filtered,
                       uint64_t bytes, int level, uint8_t* scratch, uint64_t room, uint8_t* row,
                       uint8_t* plain) {
  const LProbePieces sample(bytes, kFilterProbePieces);
  const uint64_t piece = sample.piece, pieces = sample.count;
  uint64_t filteredSize = 0, plainSize = 0;
  // The pieces in the order 1, 3, 0, 2 of four: the first two spread over the band.
  for (uint64_t k = 0; k < pieces; ++k) {
    const uint64_t i = pieces == kFilterProbePieces ? (k * 2 + 1) % (pieces + 1) : k;
    if (k == pieces / 2 && k > 0 &&
        (plainSize * 8 < filteredSize * 7 || filteredSize * 8 < plainSize * 7))
      break;
    const uint64_t at = sample.At(i);
    PlainPngBytes(source, first, at, piece, row, plain);
    const uint64_t a = DeflateRows(nullptr, 0, filtered(at, piece), piece, true, level,
                                   kMatchesMemLevel, Z_FILTERED, scratch, room);
    const uint64_t b = DeflateRows(nullptr, 0, plain, piece, true, level, kMatchesMemLevel,
                                   Z_DEFAULT_STRATEGY, scratch, room);
    if (a == 0 || b == 0) return false;
    filteredSize += a;
    plainSize += b;
  }
  return plainSize < filteredSize;
}

}  // namespace

void FilterPngRow(int filter, const uint8_t* row, const uint8_t* above, uint64_t bytes,
                  uint64_t bpp, uint8_t* out) {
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

void FilterPngRows(const LPngRowSource& source, uint32_t firstRow, uint32_t endRow,
                   uint8_t* scratch, uint8_t* out) {
  const int bpp = source.alpha ? 4 : 3;
  const uint64_t bytes = uint64_t{source.width} * bpp;
  // The row and the one above it, as the file holds them; the first row has zeros above.
  uint8_t* row = scratch;
  uint8_t* above = scratch + bytes;
  if (firstRow == 0) {
    std::memset(above, 0, bytes);
  } else {
    TakeRow(source.Row(firstRow - 1), source.width, source.alpha, above);
  }
  for (uint32_t y = firstRow; y < endRow; ++y) {
    TakeRow(source.Row(y), source.width, source.alpha, row);
    const PngFilter filter = ChooseFilter(row, above, bytes, bpp);
    *out++ = filter;
    FilterPngRow(filter, row, above, bytes, uint64_t(bpp), out);
    out += bytes;
    std::swap(row, above);
  }
}

// How a band is coded (LDeflateProbe's answers) and how its rows go out, chosen before any band of
// the round is deflated: the next band's dictionary is the end of these very rows.
struct LBandChoices {
  bool drawing = false, huffmanOnlyMayWin = false, matchesMayWin = false;
  bool unfiltered = false;
  int zlibLevel = 6;
};

// One band's place: its rows filtered (after those its dictionary comes from), or unfiltered
// where they deflate smaller so, and deflated. Its memory serves band after band.
struct LPngBand : LBandChoices {
  std::unique_ptr<uint8_t[]> filtered, scratch, blocks, spare;
  std::unique_ptr<uint8_t[]> plain;  // a probe's piece of its rows unfiltered
  // Which of its rows (the band's, not the window's) are filtered: a band that goes out unfiltered
  // is filtered only where its samples are.
  std::unique_ptr<bool[]> rowFiltered;
  uint64_t size = 0;   // of its blocks, 0 when they could not be made
  uint64_t bytes = 0;  // its filtered rows
  uint32_t adler = 1;  // theirs
  // One row repeated, from the row above its window to its end (blank paper); taken whole from
  // the blocks of such a band deflated before when that band's row and choices were the same.
  bool repeated = false, choicesKept = false, blocksKept = false;
};

// A band of one row repeated after its window of the same row deflates to the same blocks wherever
// it stands (its rows, dictionary and choices all follow from the row), but for the rows its
// dictionary went out as: one kept for each way the band before went out.
struct LRepeatedBand : LBandChoices {
  std::unique_ptr<uint8_t[]> row, blocks;
  bool valid = false;
  uint64_t size = 0, room = 0;  // blank paper's blocks take a few kilobytes
  uint32_t adler = 1;
};

struct LPngImageStream::State {
  LPngRowSource source;
  const LDeflateComponent* library = nullptr;
  LProgressHandler* progress = nullptr;
  double progressStart = 0;
  int level = kDefaultZlibLevel;
  uint64_t rowBytes = 0;  // a filtered row's, with its filter type
  uint32_t bandRows = 0, windowRows = 0, bandCount = 0;
  uint64_t blockRoom = 0;
  std::unique_ptr<LPngBand[]> bands;
  uint32_t places = 0;
  // The bands deflated last: [roundFirst, roundFirst + roundCount); the next bytes handed out
  // are band `handing`'s from `handedBytes` on.
  uint32_t roundFirst = 0, roundCount = 0, handing = 0;
  uint64_t handedBytes = 0;
  uint32_t adler = 1;                          // of every band deflated so far
  uint32_t headerBytes = 0, trailerBytes = 0;  // handed out
  std::unique_ptr<uint8_t[]> piece;
  uint64_t pieceFilled = 0;
  bool pieceHanded = false;  // the piece went out: the next one starts afresh
  // Rows that arrive wait in `ring`; the rows before rowsPresent are there.
  std::unique_ptr<uint8_t[]> ring;
  uint32_t rowsPresent = 0;

  bool Prepare(uint32_t width, uint32_t rows, bool alpha, int zlibLevel);
  bool Allocate(uint32_t count);
  void ChooseBandRows(uint32_t index, LPngBand& band) const;
  void DeflateBand(uint32_t index, LPngBand& band, bool afterUnfiltered) const;
  bool lastUnfiltered = false;  // the band before the round went out unfiltered
  LRepeatedBand repeated[2];    // by whether the band before went out unfiltered
  bool Repeated(uint32_t index) const;
  // The kept band of band's row, after a band that went out unfiltered or not, if any.
  const LRepeatedBand* Kept(const LPngBand& band, uint32_t index, bool afterUnfiltered) const;
  void Keep(const LPngBand& band, uint32_t index, bool afterUnfiltered);
  bool DeflateRound(uint32_t first);
  // Whether the rows of the round from band `first` have arrived.
  bool RoundRowsPresent(uint32_t first) const {
    const uint64_t end = uint64_t{first + places} * bandRows;
    return rowsPresent >= (end < source.rows ? end : source.rows);
  }
};

bool LPngImageStream::State::Allocate(uint32_t count) {
  bands.reset(new (std::nothrow) LPngBand[count]);
  piece.reset(new (std::nothrow) uint8_t[kPieceBytes]);
  if (!bands || !piece) return false;
  places = count;
  const uint64_t filteredRoom = uint64_t{bandRows + windowRows} * rowBytes;
  for (uint32_t i = 0; i < count; ++i) {
    LPngBand& band = bands[i];
    band.filtered.reset(new (std::nothrow) uint8_t[filteredRoom]);
    band.scratch.reset(new (std::nothrow) uint8_t[2 * (rowBytes - 1)]);
    band.blocks.reset(new (std::nothrow) uint8_t[blockRoom]);
    band.spare.reset(new (std::nothrow) uint8_t[blockRoom]);
    band.plain.reset(new (std::nothrow) uint8_t[kProbePieceBytes]);
    band.rowFiltered.reset(new (std::nothrow) bool[bandRows]);
    if (!band.filtered || !band.scratch || !band.blocks || !band.spare || !band.plain ||
        !band.rowFiltered)
      return false;
    // Every round writes the filtered rows whole; the blocks take only what deflates.
    PopulatePages(band.filtered.get(), filteredRoom);
  }
  return true;
}

bool LPngImageStream::State::Repeated(uint32_t index) const {
  const uint32_t first = index * bandRows;
  // The last band ends the stream; one without a full window has another dictionary.
  if (first <= windowRows || first + bandRows >= source.rows) return false;
  const uint8_t* row = source.Row(first);
  const uint64_t bytes = uint64_t{source.width} * 4;
  for (uint32_t y = first - windowRows - 1; y < first + bandRows; ++y) {
    if (y != first && std::memcmp(source.Row(y), row, bytes) != 0) return false;
  }
  return true;
}

const LRepeatedBand* LPngImageStream::State::Kept(const LPngBand& band, uint32_t index,
                                                  bool afterUnfiltered) const {
  const LRepeatedBand& kept = repeated[afterUnfiltered ? 1 : 0];
  if (!band.repeated || !kept.valid) return nullptr;
  const bool same =
      std::memcmp(kept.row.get(), source.Row(index * bandRows), uint64_t{source.width} * 4) == 0;
  return same ? &kept : nullptr;
}

void LPngImageStream::State::Keep(const LPngBand& band, uint32_t index, bool afterUnfiltered) {
  LRepeatedBand& kept = repeated[afterUnfiltered ? 1 : 0];
  const uint64_t rowBytes4 = uint64_t{source.width} * 4;
  if (!kept.row) kept.row.reset(new (std::nothrow) uint8_t[rowBytes4]);
  if (kept.room < band.size) {
    kept.blocks.reset(new (std::nothrow) uint8_t[band.size]);
    kept.room = kept.blocks ? band.size : 0;
  }
  kept.valid = kept.row && kept.blocks && band.size != 0;
  if (!kept.valid) return;
  std::memcpy(kept.row.get(), source.Row(index * bandRows), rowBytes4);
  std::memcpy(kept.blocks.get(), band.blocks.get(), band.size);
  kept.size = band.size;
  kept.adler = band.adler;
  static_cast<LBandChoices&>(kept) = band;
}

void LPngImageStream::State::ChooseBandRows(uint32_t index, LPngBand& band) const {
  const uint32_t first = index * bandRows;
  const uint32_t end = source.rows - first < bandRows ? source.rows : first + bandRows;
  const uint32_t windowFirst = first > windowRows ? first - windowRows : 0;
  const uint64_t before = uint64_t{first - windowFirst} * rowBytes;
  uint8_t* rows = band.filtered.get() + before;
  const uint64_t bytes = uint64_t{end - first} * rowBytes;
  band.bytes = bytes;
  band.blocksKept = false;
  band.repeated = Repeated(index);
  // Its choices are the same after either way the band before went out.
  const LRepeatedBand* kept = Kept(band, index, false);
  if (!kept) kept = Kept(band, index, true);
  band.choicesKept = kept != nullptr;
  if (kept) {
    static_cast<LBandChoices&>(band) = *kept;
    return;
  }
  bool* done = band.rowFiltered.get();
  std::fill(done, done + (end - first), false);
  const auto filtered = [&](uint64_t at, uint64_t count) -> const uint8_t* {
    const uint32_t endRow = uint32_t((at + count + rowBytes - 1) / rowBytes);
    for (uint32_t y = uint32_t(at / rowBytes); y < endRow;) {
      if (done[y]) {
        ++y;
        continue;
      }
      const uint32_t from = y;
      while (y < endRow && !done[y]) done[y++] = true;
      FilterPngRows(source, first + from, first + y, band.scratch.get(), rows + from * rowBytes);
    }
    return rows + at;
  };
  const LDeflateProbe probe = ProbeBand(*library, filtered, bytes, band.spare.get(), blockRoom);
  const uint64_t filteredSample = probe.matches;
  band.drawing = probe.DeflatesToAlmostNothing();
  band.huffmanOnlyMayWin = probe.HuffmanOnlyMayWin();
  band.matchesMayWin = probe.MatchesMayWin();
  band.unfiltered = false;
  band.zlibLevel = level;
  // Bands of a page that do not deflate to almost nothing (dense text, headings) take
  // libdeflate's matches, and are often smaller unfiltered too, as the probe's pieces unfiltered
  // tell; Huffman-only coding keeps its filters.
  const auto plain = [&](uint64_t at, uint64_t count) -> const uint8_t* {
    PlainPngBytes(source, first, at, count, band.scratch.get(), band.plain.get());
    return band.plain.get();
  };
  bool unfilteredWins = false;
  if (band.drawing) {
    unfilteredWins = UnfilteredRowsWin(source, first, filtered, bytes, level, band.spare.get(),
                                       blockRoom, band.scratch.get(), band.plain.get());
  } else if (!band.huffmanOnlyMayWin) {
    const uint64_t plainSample =
        FastestLevelSample(*library, plain, bytes, band.spare.get(), blockRoom);
    unfilteredWins = plainSample != 0 && plainSample < filteredSample;
  }
  if (unfilteredWins) {
    band.unfiltered = true;
    PlainPngRows(source, first, end, rows);
    // Unfiltered rows of a page deflate smaller at the next level, and as fast.
    band.zlibLevel = level < 9 ? level + 1 : level;
    return;
  }
  if (band.drawing && NextLevelWins(level, filtered, bytes, band.spare.get(), blockRoom))
    band.zlibLevel = level + 1;
  filtered(0, bytes);
}

void LPngImageStream::State::DeflateBand(uint32_t index, LPngBand& band,
                                         bool afterUnfiltered) const {
  const uint32_t first = index * bandRows;
  const uint32_t end = source.rows - first < bandRows ? source.rows : first + bandRows;
  const uint32_t windowFirst = first > windowRows ? first - windowRows : 0;
  const uint64_t before = uint64_t{first - windowFirst} * rowBytes;
  const uint64_t bytes = band.bytes;
  uint8_t* rows = band.filtered.get() + before;
  if (const LRepeatedBand* kept = Kept(band, index, afterUnfiltered)) {
    std::memcpy(band.blocks.get(), kept->blocks.get(), kept->size);
    band.size = kept->size;
    band.adler = kept->adler;
    band.blocksKept = true;
    return;
  }
  if (band.choicesKept) {
    if (band.unfiltered) {
      PlainPngRows(source, first, end, rows);
    } else {
      FilterPngRows(source, first, end, band.scratch.get(), rows);
    }
  }
  // The dictionary is what the reader inflated last: the band before's rows as they went out.
  if (afterUnfiltered) {
    PlainPngRows(source, windowFirst, first, band.filtered.get());
  } else if (windowFirst < first) {
    FilterPngRows(source, windowFirst, first, band.scratch.get(), band.filtered.get());
  }
  const uint8_t* dictionaryEnd = rows;
  const uint64_t window = before < kWindowBytes ? before : kWindowBytes;
  const bool last = end == source.rows;
  const bool drawing = band.drawing;
  const int strategy = band.unfiltered ? Z_DEFAULT_STRATEGY : Z_FILTERED;
  band.adler = library->libdeflate_adler32(1, rows, bytes);
  const auto huffmanOnly = [&](uint8_t* out, uint64_t room) {
    return DeflateRows(nullptr, 0, rows, bytes, last, level, kHuffmanOnlyMemLevel, Z_HUFFMAN_ONLY,
                       out, room);
  };
  const auto matches = [&](uint8_t* out, uint64_t room) {
    if (!drawing) {
      const uint64_t size =
          LibdeflateBand(*library, LibdeflateLevelFor(level), rows, bytes, last, out, room);
      // Blocks that do not read as whole in the full room are zlib's to make.
      if (size != 0 || room < blockRoom) return size;
    }
    return DeflateRows(dictionaryEnd - window, window, rows, bytes, last, band.zlibLevel,
                       kMatchesMemLevel, strategy, out, room);
  };
  band.size = band.huffmanOnlyMayWin ? huffmanOnly(band.blocks.get(), blockRoom) : 0;
  if (band.size == 0) {
    band.size = matches(band.blocks.get(), blockRoom);
  } else if (band.matchesMayWin || level > kDefaultZlibLevel) {
    // Room for one byte less than the Huffman-only blocks: blocks that are not smaller never end.
    const uint64_t smaller = matches(band.spare.get(), band.size - 1);
    if (smaller != 0) {
      std::swap(band.blocks, band.spare);
      band.size = smaller;
    }
  }
}

bool LPngImageStream::State::DeflateRound(uint32_t first) {
  roundFirst = first;
  roundCount = bandCount - first < places ? bandCount - first : places;
  handing = 0;
  handedBytes = 0;
  LParallelBands::Run(int(roundCount), 1, 1, [this](int firstBand, int endBand) {
    for (int i = firstBand; i < endBand; ++i) ChooseBandRows(roundFirst + uint32_t(i), bands[i]);
  });
  LParallelBands::Run(int(roundCount), 1, 1, [this](int firstBand, int endBand) {
    for (int i = firstBand; i < endBand; ++i) {
      const bool afterUnfiltered = i == 0 ? lastUnfiltered : bands[i - 1].unfiltered;
      DeflateBand(roundFirst + uint32_t(i), bands[i], afterUnfiltered);
    }
  });
  for (uint32_t i = 0; i < roundCount; ++i) {
    const bool afterUnfiltered = i == 0 ? lastUnfiltered : bands[i - 1].unfiltered;
    if (bands[i].repeated && !bands[i].blocksKept) Keep(bands[i], roundFirst + i, afterUnfiltered);
  }
  lastUnfiltered = roundCount > 0 && bands[roundCount - 1].unfiltered;
  for (uint32_t i = 0; i < roundCount; ++i) {
    if (bands[i].size == 0) return false;
    adler = uint32_t(adler32_combine(adler, bands[i].adler, z_off_t(bands[i].bytes)));
  }
  if (progress)
    progress->SetProgress(progressStart +
                          (1 - progressStart) * double(first + roundCount) / bandCount);
  return true;
}

LPngImageStream::LPngImageStream() = default;
LPngImageStream::~LPngImageStream() = default;

bool LPngImageStream::State::Prepare(uint32_t width, uint32_t rows, bool alpha, int zlibLevel) {
  library = GetSharedDeflateComponent();
  rowBytes = 1 + uint64_t{width} * (alpha ? 4 : 3);
  if (!library || zlibLevel < 1 || rows == 0 || width == 0 || rowBytes > kMaxRowBytes) return false;
  source.width = width;
  source.rows = rows;
  source.alpha = alpha;
  level = zlibLevel > 9 ? 9 : zlibLevel;
  bandRows = uint32_t(rowBytes >= kBandBytes ? 1 : kBandBytes / rowBytes);
  if (bandRows > rows) bandRows = rows;
  windowRows = uint32_t((kWindowBytes + rowBytes - 1) / rowBytes);
  bandCount = (rows + bandRows - 1) / bandRows;
  blockRoom = StreamRoom(uint64_t{bandRows} * rowBytes);
  const int threads = LParallelBands::GetThreadCount();
  const uint32_t most = uint32_t(threads < kMaxBandsAtOnce ? threads : kMaxBandsAtOnce);
  return Allocate(bandCount < most ? bandCount : most);
}

bool LPngImageStream::Start(LProgressHandler* progress, double progressStart,
                            const LPngRowSource& source, int zlibLevel) {
  state.reset();
  std::unique_ptr<State> s(new (std::nothrow) State);
  if (!s || !s->Prepare(source.width, source.rows, source.alpha, zlibLevel)) return false;
  s->source = source;
  s->progress = progress;
  s->progressStart = progressStart;
  s->rowsPresent = source.rows;
  if (!s->DeflateRound(0)) return false;
  state = std::move(s);
  return true;
}

bool LPngImageStream::StartRows(uint32_t width, uint32_t rows, bool alpha, int zlibLevel,
                                uint32_t rowsAhead) {
  state.reset();
  std::unique_ptr<State> s(new (std::nothrow) State);
  if (!s || !s->Prepare(width, rows, alpha, zlibLevel)) return false;
  // A round reads its bands' rows and the window before them; rows past them arrive meanwhile.
  const uint64_t ringRows = uint64_t{s->places} * s->bandRows + s->windowRows + rowsAhead;
  s->source.ringRows = uint32_t(ringRows < rows ? ringRows : rows);
  s->source.stride = uint64_t{width} * 4;
  s->ring.reset(new (std::nothrow) uint8_t[s->source.ringRows * s->source.stride]);
  if (!s->ring) return false;
  s->source.pixels = s->ring.get();
  state = std::move(s);
  return true;
}

uint8_t* LPngImageStream::RowRoom(uint32_t y) {
  return state && state->ring ? const_cast<uint8_t*>(state->source.Row(y)) : nullptr;
}

void LPngImageStream::RowsArrived(uint32_t end) {
  if (state) state->rowsPresent = end < state->source.rows ? end : state->source.rows;
}

bool LPngImageStream::Ended() const {
  return state && state->trailerBytes == 4 && state->pieceHanded;
}

bool LPngImageStream::Next(const uint8_t** bytes, uint64_t* size) {
  *bytes = nullptr;
  *size = 0;
  if (!state) return false;
  State& s = *state;
  uint8_t* piece = s.piece.get();
  if (s.pieceHanded) {
    if (s.trailerBytes == 4) return true;
    s.pieceFilled = 0;
    s.pieceHanded = false;
  }
  uint64_t& filled = s.pieceFilled;
  // The zlib header: a 32 KiB window, the level's class as zlib writes it, the check bits.
  const int levelClass = s.level < 2 ? 0 : s.level < 6 ? 1 : s.level == 6 ? 2 : 3;
  const uint32_t header = 0x7800u | uint32_t(levelClass) << 6;
  const uint32_t checked = header + (31 - header % 31) % 31;
  for (; s.headerBytes < 2; ++s.headerBytes)
    piece[filled++] = uint8_t(checked >> (8 * (1 - s.headerBytes)));
  while (filled < kPieceBytes) {
    if (s.handing < s.roundCount) {
      const LPngBand& band = s.bands[s.handing];
      const uint64_t left = band.size - s.handedBytes;
      const uint64_t take = left < kPieceBytes - filled ? left : kPieceBytes - filled;
      std::memcpy(piece + filled, band.blocks.get() + s.handedBytes, take);
      filled += take;
      s.handedBytes += take;
      if (s.handedBytes == band.size) {
        ++s.handing;
        s.handedBytes = 0;
      }
    } else if (s.roundFirst + s.roundCount < s.bandCount) {
      // The piece waits for the rows of the next bands.
      if (!s.RoundRowsPresent(s.roundFirst + s.roundCount)) return true;
      if (!s.DeflateRound(s.roundFirst + s.roundCount)) return false;
    } else if (s.trailerBytes < 4) {
      piece[filled++] = uint8_t(s.adler >> (8 * (3 - s.trailerBytes)));
      ++s.trailerBytes;
    } else {
      break;
    }
  }
  *bytes = piece;
  *size = filled;
  s.pieceHanded = true;
  return true;
}
