// CCITTFaxDecode: Group 3 one-dimensional (K = 0), Group 3 two-dimensional (K > 0) and Group 4
// (K < 0) fax data into 1-bit rows. The codes of the fax recommendations are looked up through
// tables indexed by the next 13 bits; rows are held as lists of the columns where the colour
// changes, the reference row's list serving the next two-dimensional row.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/strings/LVector.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "pdf/core/LPDFObject.h"
#include "pdf/filters/LPDFImageFilters.h"

namespace {

struct Code {
  uint16_t bits;
  uint8_t length;
  uint16_t run;
};

// Terminating codes (runs 0..63) and make-up codes, white then black; the extended make-up codes
// (1792..2560) are shared.
constexpr Code kWhiteCodes[] = {
    {0x35, 8, 0},     {0x7, 6, 1},      {0x7, 4, 2},      {0x8, 4, 3},      {0xB, 4, 4},
    {0xC, 4, 5},      {0xE, 4, 6},      {0xF, 4, 7},      {0x13, 5, 8},     {0x14, 5, 9},
    {0x7, 5, 10},     {0x8, 5, 11},     {0x8, 6, 12},     {0x3, 6, 13},     {0x34, 6, 14},
    {0x35, 6, 15},    {0x2A, 6, 16},    {0x2B, 6, 17},    {0x27, 7, 18},    {0xC, 7, 19},
    {0x8, 7, 20},     {0x17, 7, 21},    {0x3, 7, 22},     {0x4, 7, 23},     {0x28, 7, 24},
    {0x2B, 7, 25},    {0x13, 7, 26},    {0x24, 7, 27},    {0x18, 7, 28},    {0x2, 8, 29},
    {0x3, 8, 30},     {0x1A, 8, 31},    {0x1B, 8, 32},    {0x12, 8, 33},    {0x13, 8, 34},
    {0x14, 8, 35},    {0x15, 8, 36},    {0x16, 8, 37},    {0x17, 8, 38},    {0x28, 8, 39},
    {0x29, 8, 40},    {0x2A, 8, 41},    {0x2B, 8, 42},    {0x2C, 8, 43},    {0x2D, 8, 44},
    {0x4, 8, 45},     {0x5, 8, 46},     {0xA, 8, 47},     {0xB, 8, 48},     {0x52, 8, 49},
    {0x53, 8, 50},    {0x54, 8, 51},    {0x55, 8, 52},    {0x24, 8, 53},    {0x25, 8, 54},
    {0x58, 8, 55},    {0x59, 8, 56},    {0x5A, 8, 57},    {0x5B, 8, 58},    {0x4A, 8, 59},
    {0x4B, 8, 60},    {0x32, 8, 61},    {0x33, 8, 62},    {0x34, 8, 63},    {0x1B, 5, 64},
    {0x12, 5, 128},   {0x17, 6, 192},   {0x37, 7, 256},   {0x36, 8, 320},   {0x37, 8, 384},
    {0x64, 8, 448},   {0x65, 8, 512},   {0x68, 8, 576},   {0x67, 8, 640},   {0xCC, 9, 704},
    {0xCD, 9, 768},   {0xD2, 9, 832},   {0xD3, 9, 896},   {0xD4, 9, 960},   {0xD5, 9, 1024},
    {0xD6, 9, 1088},  {0xD7, 9, 1152},  {0xD8, 9, 1216},  {0xD9, 9, 1280},  {0xDA, 9, 1344},
    {0xDB, 9, 1408},  {0x98, 9, 1472},  {0x99, 9, 1536},  {0x9A, 9, 1600},  {0x18, 6, 1664},
    {0x9B, 9, 1728},
};

constexpr Code kBlackCodes[] = {
    {0x37, 10, 0},    {0x2, 3, 1},      {0x3, 2, 2},      {0x2, 2, 3},      {0x3, 3, 4},
    {0x3, 4, 5},      {0x2, 4, 6},      {0x3, 5, 7},      {0x5, 6, 8},      {0x4, 6, 9},
    {0x4, 7, 10},     {0x5, 7, 11},     {0x7, 7, 12},     {0x4, 8, 13},     {0x7, 8, 14},
    {0x18, 9, 15},    {0x17, 10, 16},   {0x18, 10, 17},   {0x8, 10, 18},    {0x67, 11, 19},
    {0x68, 11, 20},   {0x6C, 11, 21},   {0x37, 11, 22},   {0x28, 11, 23},   {0x17, 11, 24},
    {0x18, 11, 25},   {0xCA, 12, 26},   {0xCB, 12, 27},   {0xCC, 12, 28},   {0xCD, 12, 29},
    {0x68, 12, 30},   {0x69, 12, 31},   {0x6A, 12, 32},   {0x6B, 12, 33},   {0xD2, 12, 34},
    {0xD3, 12, 35},   {0xD4, 12, 36},   {0xD5, 12, 37},   {0xD6, 12, 38},   {0xD7, 12, 39},
    {0x6C, 12, 40},   {0x6D, 12, 41},   {0xDA, 12, 42},   {0xDB, 12, 43},   {0x54, 12, 44},
    {0x55, 12, 45},   {0x56, 12, 46},   {0x57, 12, 47},   {0x64, 12, 48},   {0x65, 12, 49},
    {0x52, 12, 50},   {0x53, 12, 51},   {0x24, 12, 52},   {0x37, 12, 53},   {0x38, 12, 54},
    {0x27, 12, 55},   {0x28, 12, 56},   {0x58, 12, 57},   {0x59, 12, 58},   {0x2B, 12, 59},
    {0x2C, 12, 60},   {0x5A, 12, 61},   {0x66, 12, 62},   {0x67, 12, 63},   {0xF, 10, 64},
    {0xC8, 12, 128},  {0xC9, 12, 192},  {0x5B, 12, 256},  {0x33, 12, 320},  {0x34, 12, 384},
    {0x35, 12, 448},  {0x6C, 13, 512},  {0x6D, 13, 576},  {0x4A, 13, 640},  {0x4B, 13, 704},
    {0x4C, 13, 768},  {0x4D, 13, 832},  {0x72, 13, 896},  {0x73, 13, 960},  {0x74, 13, 1024},
    {0x75, 13, 1088}, {0x76, 13, 1152}, {0x77, 13, 1216}, {0x52, 13, 1280}, {0x53, 13, 1344},
    {0x54, 13, 1408}, {0x55, 13, 1472}, {0x5A, 13, 1536}, {0x5B, 13, 1600}, {0x64, 13, 1664},
    {0x65, 13, 1728},
};

constexpr Code kExtendedCodes[] = {
    {0x8, 11, 1792},  {0xC, 11, 1856},  {0xD, 11, 1920},  {0x12, 12, 1984}, {0x13, 12, 2048},
    {0x14, 12, 2112}, {0x15, 12, 2176}, {0x16, 12, 2240}, {0x17, 12, 2304}, {0x1C, 12, 2368},
    {0x1D, 12, 2432}, {0x1E, 12, 2496}, {0x1F, 12, 2560},
};

enum Mode : uint8_t { kModeNone, kPass, kHorizontal, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3 };

constexpr int kLookupBits = 13;

// Entry: length (0 = no code) and run.
struct Entry {
  uint8_t length = 0;
  uint16_t run = 0;
};

struct Tables {
  Entry white[1 << kLookupBits];
  Entry black[1 << kLookupBits];
  Entry modes[1 << 7];  // run holds the mode

  static void Fill(Entry* table, int bits, const Code& c) {
    const int shift = bits - c.length;
    for (int i = 0; i < (1 << shift); ++i) {
      Entry& e = table[(c.bits << shift) | i];
      e.length = c.length;
      e.run = c.run;
    }
  }
  Tables() {
    for (const Code& c : kWhiteCodes) Fill(white, kLookupBits, c);
    for (const Code& c : kBlackCodes) Fill(black, kLookupBits, c);
    for (const Code& c : kExtendedCodes) {
      Fill(white, kLookupBits, c);
      Fill(black, kLookupBits, c);
    }
    const Code modeCodes[] = {{0x1, 4, kPass}, {0x1, 3, kHorizontal}, {0x1, 1, kV0},
                              {0x3, 3, kVR1},  {0x3, 6, kVR2},        {0x3, 7, kVR3},
                              {0x2, 3, kVL1},  {0x2, 6, kVL2},        {0x2, 7, kVL3}};
    for (const Code& c : modeCodes) Fill(modes, 7, c);
  }
};

const Tables& GetTables() {
  static const Tables* tables = new Tables;
  return *tables;
}

class BitReader {
 public:
  BitReader(const uint8_t* bytes, uint64_t count) : data(bytes), total(count * 8) {}
  // The next n bits (n <= 24), zeros past the end.
  uint32_t Peek(int n) const {
    uint32_t v = 0;
    uint64_t byte = position >> 3;
    const int skip = static_cast<int>(position & 7);
    // Four bytes cover any 24 bits at any offset.
    for (int i = 0; i < 4; ++i, ++byte) v = v << 8 | (byte < total / 8 ? data[byte] : 0);
    return (v << skip) >> (32 - n);
  }
  void Skip(int n) { position += static_cast<uint64_t>(n); }
  bool AtEnd() const { return position >= total; }
  void AlignToByte() { position = (position + 7) & ~uint64_t{7}; }
  uint64_t BytePosition() const { return (position + 7) / 8; }

  uint64_t position = 0;

 private:
  const uint8_t* data;
  uint64_t total;
};

constexpr uint32_t kEOL = 0x001;  // eleven zeros and a one

// A run of one colour: make-up codes, then a terminating code. -1 for a bad code or the end.
int ReadRun(BitReader& in, bool black) {
  const Tables& t = GetTables();
  int run = 0;
  for (int codes = 0; codes < 64; ++codes) {
    if (in.AtEnd()) return -1;
    const Entry& e = (black ? t.black : t.white)[in.Peek(kLookupBits)];
    if (e.length == 0) return -1;
    in.Skip(e.length);
    run += e.run;
    if (e.run < 64) return run;
  }
  return -1;
}

// Changing elements of a row: the columns where the colour changes, white first.
using Changes = LVector<int32_t>;

bool AddChange(Changes& row, int32_t column, int32_t columns) {
  if (column > columns) column = columns;
  if (row.size && column < row.data[row.size - 1]) return false;
  return row.Add(column);
}

// One one-dimensional row into changes; false when damaged.
bool DecodeRow1D(BitReader& in, int32_t columns, Changes& row) {
  int32_t a0 = 0;
  bool black = false;
  while (a0 < columns) {
    const int run = ReadRun(in, black);
    if (run < 0) return false;
    a0 += run;
    if (a0 > columns) a0 = columns;
    if (!AddChange(row, a0, columns)) return false;
    black = !black;
  }
  return true;
}

// One two-dimensional row against the reference row (which ends with two entries at columns).
bool DecodeRow2D(BitReader& in, int32_t columns, const Changes& ref, Changes& row) {
  const Tables& t = GetTables();
  int32_t a0 = -1;
  bool black = false;
  uint64_t i = 0;
  while (a0 < columns) {
    // b1: the first change on the reference row right of a0 to the colour opposite a0's.
    i = i >= 2 ? i - 2 : 0;
    while (i < ref.size && (ref.data[i] <= a0 || (i & 1) != (black ? 1u : 0u))) ++i;
    const int32_t b1 = i < ref.size ? ref.data[i] : columns;
    const int32_t b2 = i + 1 < ref.size ? ref.data[i + 1] : columns;
    if (in.AtEnd()) return false;
    const Entry& e = t.modes[in.Peek(7)];
    if (e.length == 0) return false;  // extensions (uncompressed mode) are not decoded
    in.Skip(e.length);
    switch (e.run) {
      case kPass:
        a0 = b2;
        break;
      case kHorizontal: {
        const int32_t start = a0 < 0 ? 0 : a0;
        const int r1 = ReadRun(in, black);
        const int r2 = r1 < 0 ? -1 : ReadRun(in, !black);
        if (r2 < 0) return false;
        int32_t a1 = start + r1, a2;
        if (a1 > columns) a1 = columns;
        a2 = a1 + r2;
        if (a2 > columns) a2 = columns;
        if (!AddChange(row, a1, columns) || !AddChange(row, a2, columns)) return false;
        a0 = a2;
        break;
      }
      default: {
        static constexpr int kOffsets[] = {0, 0, 0, 0, 1, 2, 3, -1, -2, -3};
        int32_t a1 = b1 + kOffsets[e.run];
        if (a1 < 0 || a1 < a0) return false;
        if (a1 > columns) a1 = columns;
        if (!AddChange(row, a1, columns)) return false;
        a0 = a1;
        black = !black;
        break;
      }
    }
  }
  return true;
}

// Consumes fill bits and an end-of-line code at the reader's position; false (nothing consumed)
// when no end-of-line is there.
bool ReadEOL(BitReader& in) {
  const uint64_t start = in.position;
  int zeros = 0;
  while (!in.AtEnd() && in.Peek(1) == 0 && zeros < 4096) {
    in.Skip(1);
    ++zeros;
  }
  if (zeros >= 11 && !in.AtEnd() && in.Peek(1) == 1) {
    in.Skip(1);
    return true;
  }
  in.position = start;
  return false;
}

// Sets (or clears) the bits of columns from..to-1 of a row: whole bytes at once, so that a row
// costs its runs and bytes, not its pixels.
void PaintRun(uint8_t* out, int32_t from, int32_t to, bool set) {
  if (from >= to) return;
  const int32_t firstFull = (from + 7) & ~7, lastFull = to & ~7;
  auto paintBits = [&](int32_t byte, uint8_t mask) {
    out[byte] = set ? uint8_t(out[byte] | mask) : uint8_t(out[byte] & ~mask);
  };
  if (firstFull > lastFull) {  // within one byte
    paintBits(from >> 3, uint8_t((0xFF >> (from & 7)) & (0xFF00 >> (to & 7))));
    return;
  }
  if (from < firstFull) paintBits(from >> 3, uint8_t(0xFF >> (from & 7)));
  if (lastFull > firstFull)
    memset(out + (firstFull >> 3), set ? 0xFF : 0x00, size_t(lastFull - firstFull) >> 3);
  if (to > lastFull) paintBits(lastFull >> 3, uint8_t(0xFF00 >> (to & 7)));
}

void WriteRow(const Changes& row, int32_t columns, bool blackIs1, uint8_t* out) {
  const uint64_t bytes = (static_cast<uint64_t>(columns) + 7) / 8;
  memset(out, blackIs1 ? 0x00 : 0xFF, bytes);
  for (uint64_t k = 0; k + 1 <= row.size; k += 2) {
    const int32_t from = row.data[k];
    int32_t to = k + 1 < row.size ? row.data[k + 1] : columns;
    if (to > columns) to = columns;
    PaintRun(out, from, to, blackIs1);
  }
}

}  // namespace

void LPDFCCITTParms::Read(LPDFDictionary* parms) {
  ReadDictionaryInteger(parms, "K", &k);
  ReadDictionaryBoolean(parms, "EndOfLine", &endOfLine);
  ReadDictionaryBoolean(parms, "EncodedByteAlign", &encodedByteAlign);
  ReadDictionaryInteger(parms, "Columns", &columns);
  ReadDictionaryInteger(parms, "Rows", &rows);
  ReadDictionaryBoolean(parms, "EndOfBlock", &endOfBlock);
  ReadDictionaryBoolean(parms, "BlackIs1", &blackIs1);
  ReadDictionaryInteger(parms, "DamagedRowsBeforeError", &damagedRowsBeforeError);
}

int DecodeCCITTFax(LProgressHandler* progress, const uint8_t* input, uint64_t length,
                   const LPDFCCITTParms& parms, LMemoryBlock* output, uint64_t outputLimit,
                   uint64_t* consumed) {
  *consumed = 0;
  const int32_t columns = parms.columns;
  if (!input || !output || columns < 1 || columns > (1 << 20)) return 2;
  const uint64_t rowBytes = (static_cast<uint64_t>(columns) + 7) / 8;
  LMemoryWriter writer;
  writer.Open(output);
  // The rows the header gives, as far as the data can hold them (a row takes a bit at least)
  // and the output may grow: the block is made once, not grown row by row. A refusal leaves the
  // growing to the writes.
  if (parms.rows > 0) {
    const uint64_t rowsHeld = std::min<uint64_t>(uint64_t(parms.rows), length * 8 + 1);
    writer.Reserve(std::min(rowsHeld * rowBytes, outputLimit));
  }
  LArray<uint8_t> rowPixels(NewArrayChecked<uint8_t>(rowBytes));
  Changes ref, row;
  if (!rowPixels.Get() || !ref.Add(columns) || !ref.Add(columns)) return 2;
  BitReader in(input, length);
  uint64_t rows = 0;
  uint64_t written = 0;
  for (;;) {
    if (parms.rows > 0 && rows >= static_cast<uint64_t>(parms.rows)) break;
    if ((rows & 255) == 255 && progress && progress->IsCancelled()) {
      writer.Close();
      return 1;
    }
    // Row framing: end-of-line codes (with fill bits) may come first; two in a row end the
    // block. Rows of Group 4 and rows without end-of-line start on a byte when asked.
    bool sawEOL = false;
    if (parms.k >= 0 || parms.endOfLine) {
      sawEOL = ReadEOL(in);
      if (sawEOL && parms.endOfBlock) {
        const uint64_t after = in.position;
        if (parms.k > 0) in.Skip(1);
        const bool second = ReadEOL(in);
        in.position = after;
        if (second) break;
      }
    }
    if (!sawEOL && parms.encodedByteAlign) in.AlignToByte();
    if (in.AtEnd()) break;
    bool twoD = parms.k < 0;
    if (parms.k > 0) {
      twoD = in.Peek(1) == 0;
      in.Skip(1);
    }
    // Group 4 data ends with an end-of-block even when EndOfBlock is false.
    if (parms.k < 0 && in.Peek(24) == ((kEOL << 12) | kEOL)) break;
    row.size = 0;
    const uint64_t rowStart = in.position;
    const bool ok = twoD ? DecodeRow2D(in, columns, ref, row) : DecodeRow1D(in, columns, row);
    if (!ok && row.size == 0 && in.position == rowStart) break;
    WriteRow(row, columns, parms.blackIs1, rowPixels.Get());
    written += rowBytes;
    if (written > outputLimit) {
      writer.Close();
      return 2;
    }
    if (writer.Write(rowPixels.Get(), rowBytes) != rowBytes) {
      writer.Close();
      return 2;
    }
    ++rows;
    if (!ok) break;  // a damaged row is kept as far as it was decoded; the rest is lost
    // The row becomes the reference: its changes, then two at the end of the row.
    ref.size = 0;
    for (int32_t c : row) {
      if (!ref.Add(c)) return 2;
    }
    if (!ref.Add(columns) || !ref.Add(columns)) return 2;
  }
  writer.Close();
  *consumed = in.BytePosition() < length ? in.BytePosition() : length;
  return rows > 0 ? 0 : 2;
}

int LPDFCCITTFaxDecoder::Decode(LProgressHandler* progress, const uint8_t* input,
                                uint64_t inputLength, LMemoryBlock* output,
                                LPDFDictionary* parms) {
  consumed = 0;
  LPDFCCITTParms p;
  p.Read(parms);
  const int result =
      DecodeCCITTFax(progress, input, inputLength, p, output, outputLimit, &consumed);
  if (result == 2 && output && output->size > outputLimit) outputLimitHit = true;
  return result;
}
