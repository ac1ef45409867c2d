// The image data of a truecolour PNG (the content of its IDAT chunks) made without libpng: rows of
// 8-bit RGB or RGBA taken from pixel-format-0 rows, each filtered as libpng's adaptive choice
// filters it, deflated into one zlib stream band after band, as parallel gzip joins its blocks:
// each band of about a mebibyte is filtered and deflated on its own (on every core), with the 32
// KiB of filtered rows before it as its dictionary, and ends on a byte boundary (a sync flush),
// so the bands join into one stream whose check sum is their sums combined. Only a few bands are
// held at a time, never the whole set of filtered rows; rows handed in as a decoder reads them
// wait in a ring of a few bands' rows, never the whole picture. A band is coded by zlib's
// Huffman-only coding, or by zlib with libpng's own settings where string matches pay, whichever is
// smaller.
#pragma once

#include <cstdint>
#include <memory>

class LProgressHandler;

// The rows to filter: `rows` rows of `width` pixels, the first at `pixels`, `stride` bytes apart;
// with ringRows, row y at the place of row y % ringRows.
struct LPngRowSource {
  const uint8_t* pixels = nullptr;
  uint64_t stride = 0;
  uint32_t width = 0;
  uint32_t rows = 0;
  bool alpha = false;  // RGBA, else RGB
  uint32_t ringRows = 0;
  const uint8_t* Row(uint32_t y) const {
    return pixels + uint64_t{ringRows ? y % ringRows : y} * stride;
  }
};

// The PNG Paeth predictor of a byte from its left (a), upper (b) and upper-left (c) neighbours.
inline uint8_t PngPaethPredictor(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b, pb = a > c ? a - c : c - a;
  const int pc = a + b - 2 * c < 0 ? 2 * c - a - b : a + b - 2 * c;
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row's bytes less their prediction by PNG filter type filter (1 sub .. 4 Paeth; any other
// copies them); above is the row before (zeros for the first), bpp the bytes of a pixel.
void FilterPngRow(int filter, const uint8_t* row, const uint8_t* above, uint64_t bytes,
                  uint64_t bpp, uint8_t* out);

// Filters rows [firstRow, endRow) of the source into out: before each row the filter type, then
// its filtered bytes. Each row takes the filter whose bytes, read as signed, have the least sum
// of magnitudes, the first of equals in the order none, sub, up, average, Paeth (libpng's adaptive
// choice, so files stay the same). scratch holds 2 x width x channels bytes.
void FilterPngRows(const LPngRowSource& source, uint32_t firstRow, uint32_t endRow,
                   uint8_t* scratch, uint8_t* out);

// The zlib stream of the filtered rows, handed out a piece at a time as its bands are deflated.
class LPngImageStream {
 public:
  LPngImageStream();
  ~LPngImageStream();
  LPngImageStream(const LPngImageStream&) = delete;
  LPngImageStream& operator=(const LPngImageStream&) = delete;

  // Readies the stream at the zlib level's like (1..9) and deflates its first bands. False when
  // libdeflate (the probe of each band) is missing, there are no rows, memory is refused or zlib
  // fails: the caller deflates through libpng then. The progress goes from progressStart to 1.
  bool Start(LProgressHandler* progress, double progressStart, const LPngRowSource& source,
             int zlibLevel);
  // Readies the stream for rows of pixel format 0 that arrive in order (RowRoom, RowsArrived),
  // held in a ring of as many as the bands deflated at once read, and rowsAhead more that a
  // decoder may fill before it says they arrived. The same bytes as Start.
  bool StartRows(uint32_t width, uint32_t rows, bool alpha, int zlibLevel, uint32_t rowsAhead);
  // Room for row y, at most rowsAhead rows past those arrived.
  uint8_t* RowRoom(uint32_t y);
  // Every row before end is in its room.
  void RowsArrived(uint32_t end);

  // The next piece of the stream, at most pieceBytes long (every piece but the last as long), or
  // size 0 at its end or, for rows that arrive, until the rows of its next bands have. False
  // when memory is refused or zlib fails on a later band.
  bool Next(const uint8_t** bytes, uint64_t* size);
  // Whether every piece has been handed out.
  bool Ended() const;

  static constexpr uint64_t kPieceBytes = 256 * 1024;

 private:
  struct State;
  std::unique_ptr<State> state;
};
