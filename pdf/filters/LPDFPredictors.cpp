/*
 * Turns rows of image samples into predictor differences and back, in the PNG form with a tag byte
 * before each row and in the TIFF form without tags. Both classes first derive a byte length per
 * row, then walk the rows in order, because decoding a PNG row reads the decoded row above it. On
 * decoding, the PNG tag in the data picks the filter for each row, while the constructor's code
 * matters to encoding alone. Runs return 0 when done, 1 when cancelled and 2 on failure, and some
 * failures also set errorText.
 */
#include "pdf/filters/LPDFPredictors.h"

#include <cstring>
#include <initializer_list>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/imageio/PngImageData.h"
#include "pdf/filters/LPDFStreamDecoder.h"

namespace {

// Encoders report progress and poll for cancellation after about this many source bytes, or after
// each row when rows are longer.
constexpr uint64_t kMiB = 0x100000;

bool Cancelled(LProgressHandler* progress) { return progress && progress->IsCancelled(); }

// Bits of one row, or 0 when a size is not positive or the product does not fit.
uint64_t RowBits(int64_t columns, int64_t bits, int64_t colours) {
  if (columns < 1 || bits < 1 || colours < 1) return 0;
  uint64_t pixelBits, rowBits;
  // The last test keeps room for callers to add 7 when rounding up to bytes: 10 columns of 3
  // one-bit colours give 30 bits, and (30 + 7) / 8 is 4 bytes.
  if (__builtin_mul_overflow(static_cast<uint64_t>(bits), static_cast<uint64_t>(colours),
                             &pixelBits) ||
      __builtin_mul_overflow(pixelBits, static_cast<uint64_t>(columns), &rowBits) ||
      rowBits > UINT64_MAX - 7)
    return 0;
  return rowBits;
}

// Gives the output block an array of exactly size bytes.
uint8_t* AllocateOutput(LMemoryBlock* output, uint64_t size) {
  output->Free();
  // An empty result still gets a one-byte array, so a null return means only that allocation
  // failed; the recorded size stays 0.
  uint8_t* bytes = output->bytes.Allocate(size ? size : 1);
  if (bytes) output->size = size;
  return bytes;
}

// One row's filter undone in place; above is the decoded row before it (zeros for the first).
void UnfilterRow(uint8_t tag, uint8_t* row, const uint8_t* above, uint64_t n, uint64_t bpp) {
  // Bytes must be restored from left to right, since row[i - bpp] has to hold its decoded value by
  // the time it is read. Sums wrap modulo 256 through the casts.
  switch (tag) {
    case LPNGPredictor::kSub:
      for (uint64_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      break;
    case LPNGPredictor::kUp:
      for (uint64_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
      break;
    case LPNGPredictor::kAverage:
      // The first pixel has no left neighbour, which counts as zero, so half of the byte above is
      // the whole prediction.
      for (uint64_t i = 0; i < n && i < bpp; ++i)
        row[i] = static_cast<uint8_t>(row[i] + (above[i] >> 1));
      // The two neighbours are added as int, so 200 and 100 average to 150 instead of wrapping
      // before the shift.
      for (uint64_t i = bpp; i < n; ++i)
        row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + above[i]) >> 1));
      break;
    case LPNGPredictor::kPaeth:
      // With left and upper left both zero, the Paeth choice comes down to the byte above, so this
      // matches the Up filter.
      for (uint64_t i = 0; i < n && i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
      for (uint64_t i = bpp; i < n; ++i)
        row[i] =
            static_cast<uint8_t>(row[i] + PngPaethPredictor(row[i - bpp], above[i], above[i - bpp]));
      break;
    default:
      break;
  }
}

// Sums the bytes' distances from zero as signed values: 0xFF counts 1 and 0x80 counts 128. Encode
// takes a low sum as the sign of a row that will compress well.
uint64_t RowScore(const uint8_t* bytes, uint64_t n) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const int v = static_cast<int8_t>(bytes[i]);
    sum += static_cast<uint64_t>(v < 0 ? -v : v);
  }
  return sum;
}

}  // namespace

void ReadPredictorParms(LPDFDictionary* parms, LPDFPredictorParms* out) {
  if (!out) return;
  *out = LPDFPredictorParms();
  // The defaults are already stored at this point, so a null dictionary yields predictor 1.
  if (!parms) return;
  ReadDictionaryInteger(parms, "EarlyChange", &out->earlyChange);
  ReadDictionaryInteger(parms, "Predictor", &out->predictor);
  if (out->predictor > 1) {
    ReadDictionaryInteger(parms, "Columns", &out->columns);
    ReadDictionaryInteger(parms, "BitsPerComponent", &out->bitsPerComponent);
    ReadDictionaryInteger(parms, "Colors", &out->colours);
  }
}

// ---------------------------------------------------------------------------------------------
// Sample reader

bool LSampleBitReader::ReadBits(uint32_t* out, unsigned count) {
  // The limit keeps the accumulator within 32 bits: the loop adds a byte only while fewer than 24
  // bits are held, so it never holds more than 31.
  if (count > 24 || !data) return false;
  if (count == 8 && bitsHeld == 0) {
    if (position >= size) return false;
    *out = data[position++];
    return true;
  }
  // When data runs out, out is left unwritten, but the bytes already taken stay in the
  // accumulator.
  while (bitsHeld < static_cast<int>(count)) {
    if (position >= size) return false;
    accumulator = (accumulator << 8) | data[position++];
    bitsHeld += 8;
  }
  // Bits left over serve the next call. Reading 3 bits from 0xB4 leaves 5 held: 0xB4 >> 5 gives 5,
  // and the remainder 0x14 is kept.
  bitsHeld -= static_cast<int>(count);
  *out = count ? (accumulator >> bitsHeld) & ((1u << count) - 1) : 0;
  accumulator &= (1u << bitsHeld) - 1;
  return true;
}

// ---------------------------------------------------------------------------------------------
// PNG predictor

LPNGPredictor::LPNGPredictor(int32_t columnCount, int32_t bitsPerComponent, int32_t colours,
                             int32_t predictorCode)
    : columns(columnCount), code(predictorCode) {
  if (code == kOptimum && bitsPerComponent < 8) code = kNone;
  const uint64_t bits = RowBits(columnCount, bitsPerComponent, colours);
  if (bits == 0) return;
  rowBytes = (bits + 7) / 8;
  // The filters' distance to the left pixel, rounded up to whole bytes: 1 for one-bit grey, 2 for
  // three 4-bit colours, 6 for three 16-bit colours.
  bytesPerPixel =
      (static_cast<uint64_t>(bitsPerComponent) * static_cast<uint64_t>(colours) + 7) / 8;
}

bool LPNGPredictor::UndoRow(uint8_t tag, uint8_t* row, const uint8_t* above) const {
  // Tag 0 passes as well and reaches the default branch of UnfilterRow, which leaves the row as it
  // is.
  if (tag > kPaeth) return false;
  UnfilterRow(tag, row, above, rowBytes, bytesPerPixel);
  return true;
}

int LPNGPredictor::Decode(LProgressHandler* progress, const uint8_t* input, uint64_t length,
                          LMemoryBlock* output, uint64_t outputLimit) {
  if (!output) return 2;
  // A row length of UINT64_MAX would make record wrap to 0 and then serve as a divisor.
  if (rowBytes == 0 || rowBytes == UINT64_MAX) {
    errorText.AssignCString("Unsupported PNG Predictive Filter used");
    return 2;
  }
  const uint64_t record = rowBytes + 1;
  // With 4-byte rows a record is 5 bytes, so 12 bytes of input make 3 rows, the last holding a tag
  // and one data byte.
  const uint64_t rows = length / record + (length % record ? 1 : 0);
  if (rows == 0) return AllocateOutput(output, 0) ? 0 : 2;
  uint64_t total;
  if (__builtin_mul_overflow(rows, rowBytes, &total) || total > outputLimit ||
      !AllocateOutput(output, total)) {
    errorText.AssignCString("No enough memory to decode");
    return 2;
  }
  LArray<uint8_t> zeros;
  if (!zeros.Allocate(rowBytes)) {
    errorText.AssignCString("No enough memory to decode");
    return 2;
  }
  memset(zeros.Get(), 0, rowBytes);
  uint8_t* out = output->bytes.Get();
  const uint8_t* above = zeros.Get();
  for (uint64_t r = 0; r < rows; ++r) {
    const uint64_t at = r * record;
    // Rounding rows up guarantees that at is below length, so the subtraction cannot wrap; a
    // record that is only a tag has 0 bytes available.
    const uint64_t available = length - at - 1 < rowBytes ? length - at - 1 : rowBytes;
    const uint8_t tag = input[at];
    uint8_t* row = out + r * rowBytes;
    memcpy(row, input + at + 1, available);
    if (available < rowBytes) memset(row + available, 0, rowBytes - available);
    if (!UndoRow(tag, row, above)) {
      errorText.AssignCString("Unsupported PNG Predictive Filter used");
      // Rows decoded before the bad tag are kept, and everything from this row on becomes zero,
      // with the output size unchanged.
      memset(row, 0, total - r * rowBytes);
      return 2;
    }
    above = row;
    if (Cancelled(progress)) return 1;
  }
  return 0;
}

int LPNGPredictor::Encode(LProgressHandler* progress, LMemoryBlock* output, const uint8_t* data,
                          uint64_t length) {
  if (!output || !data || length == 0 || rowBytes == 0 || length < rowBytes) return 2;
  if (code < kNone || code > kOptimum) {
    errorText.AssignCString("Unsupported PNG Predictive Filter used");
    return 2;
  }
  const uint64_t rows = length / rowBytes;
  uint64_t total;
  LArray<uint8_t> zeros, trial, best;
  if (__builtin_mul_overflow(rows, rowBytes + 1, &total) || !AllocateOutput(output, total) ||
      !zeros.Allocate(rowBytes) || !trial.Allocate(rowBytes) || !best.Allocate(rowBytes)) {
    output->Free();
    errorText.AssignCString("No enough memory to encode");
    return 2;
  }
  memset(zeros.Get(), 0, rowBytes);
  // Filters that look at the pixel to the left need rows of whole pixels.
  const bool wholePixels = bytesPerPixel > 0 && rowBytes % bytesPerPixel == 0;
  // Three 4-bit colours over 3 columns take 5 bytes with a 2-byte pixel distance, so 5 % 2 leaves
  // only None and Up usable.
  auto applicable = [&](int32_t tag) { return tag == kNone || tag == kUp || wholePixels; };
  // For 3000-byte rows this is 349, the whole rows that fit in one MiB.
  uint64_t rowsPerStep = rowBytes >= kMiB ? 1 : (kMiB - kMiB % rowBytes) / rowBytes;
  const double stepFraction = static_cast<double>(rowsPerStep) / static_cast<double>(rows);
  double progressValue = 0;
  uint8_t* out = output->bytes.Get();
  for (uint64_t r = 0; r < rows; ++r) {
    const uint8_t* row = data + r * rowBytes;
    // Prediction uses the source row above, not its filtered output, because a decoder has the
    // restored row at hand when it undoes this one.
    const uint8_t* above = r ? row - rowBytes : zeros.Get();
    uint8_t* tagAt = out + r * (rowBytes + 1);
    if (code == kOptimum) {
      FilterPngRow(kPaeth, row, above, rowBytes, bytesPerPixel, best.Get());
      int32_t bestTag = kPaeth;
      // Without whole pixels the unfiltered row becomes the starting candidate, and Sub and
      // Average drop out of the loop below too.
      if (!applicable(kPaeth)) {
        bestTag = kNone;
        memcpy(best.Get(), row, rowBytes);
      }
      uint64_t bestScore = RowScore(best.Get(), rowBytes);
      for (int32_t tag : {kSub, kUp, kAverage, kNone}) {
        if (!applicable(tag) || tag == bestTag) continue;
        FilterPngRow(tag, row, above, rowBytes, bytesPerPixel, trial.Get());
        const uint64_t score = RowScore(trial.Get(), rowBytes);
        // The strict comparison lets the earlier candidate win a tie, so Paeth is kept when
        // another filter only equals its score.
        if (score < bestScore) {
          bestScore = score;
          bestTag = tag;
          memcpy(best.Get(), trial.Get(), rowBytes);
        }
      }
      *tagAt = static_cast<uint8_t>(bestTag);
      memcpy(tagAt + 1, best.Get(), rowBytes);
    } else {
      // A fixed filter that cannot be used on these rows falls back to None, and the tag written
      // says so.
      const int32_t tag = applicable(code) ? code : kNone;
      *tagAt = static_cast<uint8_t>(tag);
      FilterPngRow(tag, row, above, rowBytes, bytesPerPixel, tagAt + 1);
    }
    // The final step is left to the SetProgress(1.0) after the loop, so data that fits in one step
    // is never polled for cancellation.
    if ((r + 1) % rowsPerStep == 0 && r + 1 < rows) {
      progressValue += stepFraction;
      if (progress) {
        progress->SetProgress(progressValue);
        if (progress->IsCancelled()) return 1;
      }
    }
  }
  if (progress) progress->SetProgress(1.0);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// TIFF predictor

LTIFFPredictor::LTIFFPredictor(int32_t columnCount, int32_t bits, int32_t colourCount)
    : columns(columnCount > 0 ? static_cast<uint64_t>(columnCount) : 0),
      bitsPerComponent(bits > 0 ? static_cast<uint32_t>(bits) : 0),
      colours(colourCount > 0 ? static_cast<uint64_t>(colourCount) : 0) {}

// Accepts 1, 2, 4, 8 and 16 bits per component. Run relies on this check before dividing by the
// row length, which would otherwise be 0.
bool LTIFFPredictor::Usable() const {
  return columns && bitsPerComponent && colours && 16 % bitsPerComponent == 0 &&
         RowBits(static_cast<int64_t>(columns), bitsPerComponent, static_cast<int64_t>(colours));
}

uint64_t LTIFFPredictor::RowBytes() const {
  return (RowBits(static_cast<int64_t>(columns), bitsPerComponent, static_cast<int64_t>(colours)) +
          7) /
         8;
}

int LTIFFPredictor::Decode(LProgressHandler* progress, const uint8_t* input, uint64_t length,
                           LMemoryBlock* output) {
  return Run(progress, input, length, output, false);
}

int LTIFFPredictor::Encode(LProgressHandler* progress, LMemoryBlock* output, const uint8_t* data,
                           uint64_t length) {
  // Empty input is refused here, whereas Decode turns it into an empty output and returns 0.
  if (!data || length == 0) return 2;
  return Run(progress, data, length, output, true);
}

int LTIFFPredictor::Run(LProgressHandler* progress, const uint8_t* input, uint64_t length,
                        LMemoryBlock* output, bool encode) {
  if (!output || !Usable() || (!input && length)) return 2;
  const uint64_t rowBytes = RowBytes();
  const uint64_t rows = length / rowBytes;
  const uint64_t total = rows * rowBytes;
  // Sub-byte rows are rebuilt in a scratch row, with the last sample of each colour to hand.
  const bool subByte = bitsPerComponent < 8 && rows > 0;
  LArray<uint8_t> packed;
  LArray<uint32_t> lefts;
  if (!AllocateOutput(output, total) ||
      (subByte && (!packed.Allocate(rowBytes) || !lefts.Allocate(colours)))) {
    output->Free();
    errorText.AssignCString(encode ? "Not enough memory to encode" : "Not enough memory to decode");
    return 2;
  }
  uint8_t* out = output->bytes.Get();
  const uint64_t samples = columns * colours;
  const uint64_t rowsPerStep = rowBytes >= kMiB ? 1 : kMiB / rowBytes;
  for (uint64_t r = 0; r < rows; ++r) {
    if (encode) {
      if (r % rowsPerStep == 0 && r) {
        if (progress) {
          progress->SetProgress(static_cast<double>(r) / static_cast<double>(rows));
          if (progress->IsCancelled()) return 1;
        }
      }
    } else if (Cancelled(progress)) {
      return 1;
    }
    const uint8_t* in = input + r * rowBytes;
    uint8_t* dst = out + r * rowBytes;
    if (bitsPerComponent == 8) {
      memcpy(dst, in, rowBytes);
      if (encode) {
        // Encoding subtracts source samples, while decoding below adds to samples already restored
        // in dst and so must run upwards. The first pixel stays as copied.
        for (uint64_t i = rowBytes; i-- > colours;)
          dst[i] = static_cast<uint8_t>(in[i] - in[i - colours]);
      } else {
        for (uint64_t i = colours; i < rowBytes; ++i)
          dst[i] = static_cast<uint8_t>(dst[i] + dst[i - colours]);
      }
    } else if (bitsPerComponent == 16) {
      memcpy(dst, in, rowBytes);
      const uint64_t stride = colours * 2;
      for (uint64_t i = stride; i + 1 < rowBytes; i += 2) {
        // Samples are big-endian and differences wrap at 16 bits: 0x0100 after 0x01FF encodes as
        // 0xFF01, and adding 0x01FF to that restores 0x0100.
        const unsigned value = (in[i] << 8) | in[i + 1];
        const unsigned left = encode ? ((in[i - stride] << 8) | in[i - stride + 1])
                                     : ((dst[i - stride] << 8) | dst[i - stride + 1]);
        const unsigned v = encode ? value - left : value + left;
        dst[i] = static_cast<uint8_t>(v >> 8);
        dst[i + 1] = static_cast<uint8_t>(v);
      }
    } else {
      // Sub-byte samples: read, add or subtract the sample to the left, pack again with the
      // last byte padded with zero bits.
      const uint32_t mask = (1u << bitsPerComponent) - 1;
      // Samples are merged in with OR, so bits of the previous row must be cleared first.
      memset(packed.Get(), 0, rowBytes);
      LSampleBitReader reader(in, rowBytes);
      uint32_t* left = lefts.Get();
      uint64_t bitPosition = 0;
      for (uint64_t s = 0; s < samples; ++s) {
        uint32_t value = 0;
        if (!reader.ReadBits(&value, bitsPerComponent)) break;
        const uint64_t c = s % colours;
        uint32_t result = value;
        // Four-bit 3 after 5 encodes as (3 - 5) & 15 = 14, and decoding gives (14 + 5) & 15 = 3.
        // The first pixel skips this, so left is written before it is read.
        if (s >= colours) result = encode ? (value - left[c]) & mask : (value + left[c]) & mask;
        // Both directions remember the true sample: the input when encoding, the restored sum when
        // decoding.
        left[c] = encode ? value : result;
        const uint64_t byte = bitPosition >> 3;
        // The sample sizes here divide 8, so no sample straddles two bytes; a 2-bit sample at bit
        // 4 is shifted by 2.
        const unsigned shift = 8 - bitsPerComponent - (bitPosition & 7);
        packed[byte] = static_cast<uint8_t>(packed[byte] | (result << shift));
        bitPosition += bitsPerComponent;
      }
      memcpy(dst, packed.Get(), rowBytes);
    }
  }
  if (encode && progress) progress->SetProgress(1.0);
  return 0;
}
