#include "pdf/colour/LPDFImage.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "image/geometry/ImageResize.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFValues.h"
#include "pdf/filters/LPDFFlateFilters.h"
#include "pdf/filters/LPDFImageFilters.h"
#include "pdf/filters/LPDFPredictors.h"
#include "pdf/filters/LPDFStreamDecoder.h"

namespace {

// The value under the full key, else under the inline-image abbreviation (borrowed).
LPDFObject* Entry(LPDFDictionary* dict, const char* key, const char* abbreviation) {
  LPDFObject* value = dict->GetNoRef(key);
  if (!value && abbreviation) value = dict->GetNoRef(abbreviation);
  return value;
}

int IntEntry(LPDFDictionary* dict, const char* key, const char* abbreviation, int fallback) {
  LPDFHolder<LPDFObject> keep;
  double v;
  if (ReadPDFNumber(ResolvePDFValue(Entry(dict, key, abbreviation), keep), &v) &&
      v >= -2147483648.0 && v <= 2147483647.0)
    return static_cast<int>(v);
  return fallback;
}

bool BoolEntry(LPDFDictionary* dict, const char* key, const char* abbreviation) {
  LPDFHolder<LPDFObject> keep;
  LPDFObject* v = ResolvePDFValue(Entry(dict, key, abbreviation), keep);
  return v && v->GetKind() == kPDFKindBoolean && static_cast<LPDFBoolean*>(v)->GetValue();
}

void HoldEntry(LPDFObject** slot, LPDFObject* value) {
  ReleaseRef(slot);
  if (value) {
    AddRef(value);
    *slot = value;
  }
}

bool CopyBlock(LMemoryBlock& block, const uint8_t* data, uint64_t length) {
  if (!data || length == 0) {
    block.Free();
    return true;
  }
  uint8_t* copy = NewArrayChecked<uint8_t>(length);
  if (!copy) return false;
  memcpy(copy, data, length);
  block.bytes.Attach(copy);
  block.size = length;
  return true;
}

// Row y's samples (count values of bits each, rows padded to whole bytes) into out; returns how
// many could be read before the data ended.
uint64_t UnpackRow(const uint8_t* data, uint64_t length, uint64_t rowBytes, uint64_t y, int bits,
                   uint64_t count, uint16_t* out) {
  const uint64_t start = y * rowBytes;
  if (!data || start >= length) return 0;
  const uint64_t available = length - start < rowBytes ? length - start : rowBytes;
  const uint8_t* p = data + start;
  if (bits == 8) {
    const uint64_t n = count < available ? count : available;
    for (uint64_t i = 0; i < n; ++i) out[i] = p[i];
    return n;
  }
  if (bits == 16) {
    const uint64_t n = count < available / 2 ? count : available / 2;
    for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]);
    return n;
  }
  const uint64_t fit = available * 8 / static_cast<uint64_t>(bits);
  const uint64_t n = count < fit ? count : fit;
  const uint32_t mask = (1u << bits) - 1;
  uint64_t bit = 0;
  for (uint64_t i = 0; i < n; ++i, bit += static_cast<uint64_t>(bits)) {
    const uint64_t byte = bit >> 3;
    uint32_t window = static_cast<uint32_t>(p[byte]) << 16;
    if (byte + 1 < available) window |= static_cast<uint32_t>(p[byte + 1]) << 8;
    if (byte + 2 < available) window |= p[byte + 2];
    const int shift = 24 - static_cast<int>(bit & 7) - bits;
    out[i] = static_cast<uint16_t>((window >> shift) & mask);
  }
  return n;
}

}  // namespace

// Packed sample rows, asked for in order from the top: row y's bytes and how many of its
// rowBytes the data holds (0 past the end).
class LPDFImageSampleRows {
 public:
  virtual ~LPDFImageSampleRows() = default;
  virtual const uint8_t* Row(uint64_t y, uint64_t* available) = 0;
  // Damaged data was met (what came before it was given).
  virtual bool Failed() const { return false; }
};

namespace {

// Rows of samples held whole.
class StoredRows final : public LPDFImageSampleRows {
 public:
  StoredRows(const uint8_t* samples, uint64_t count, uint64_t bytesPerRow)
      : data(samples), length(count), rowBytes(bytesPerRow) {}
  const uint8_t* Row(uint64_t y, uint64_t* available) override {
    const uint64_t start = y * rowBytes;
    *available = !data || start >= length ? 0 : length - start < rowBytes ? length - start : rowBytes;
    return *available ? data + start : nullptr;
  }

 private:
  const uint8_t* data;
  uint64_t length, rowBytes;
};

// Rows of zlib (or gzip) data inflated as they are asked for, with no whole decoded copy: data
// that ends early gives what it holds, and a stream whose only fault is its checksum is taken,
// as the whole-stream inflater does. With a PNG predictor each row comes after its tag byte and
// is undone against the row above as it arrives; a final short row counts as padded with zeros,
// and an unknown tag ends the rows as damaged data.
class InflatedRows final : public LPDFImageSampleRows {
 public:
  InflatedRows(const uint8_t* compressed, uint64_t count, uint64_t bytesPerRow,
               const LPNGPredictor* tags = nullptr)
      : data(compressed), length(count), next(compressed), remaining(count), rowBytes(bytesPerRow),
        record(bytesPerRow + (tags ? 1 : 0)), png(tags) {}
  ~InflatedRows() override {
    if (open) inflateEnd(&z);
  }
  bool Start() {
    memset(&z, 0, sizeof z);
    open = inflateInit2(&z, 15 + 32) == Z_OK;
    row.Attach(NewArrayChecked<uint8_t>(record ? record : 1));
    if (png) {
      above.Attach(NewArrayChecked<uint8_t>(rowBytes ? rowBytes : 1));
      if (!above.Get()) return false;
      memset(above.Get(), 0, rowBytes);
    }
    return open && row.Get();
  }
  const uint8_t* Row(uint64_t, uint64_t* available) override {
    uint64_t filled = 0;
    while (!ended && filled < record) {
      if (z.avail_in == 0 && remaining > 0) {
        const uint64_t chunk = remaining < kChunk ? remaining : kChunk;
        z.next_in = const_cast<Bytef*>(next);
        z.avail_in = static_cast<uInt>(chunk);
        next += chunk;
        remaining -= chunk;
      }
      const uint64_t room = record - filled < kChunk ? record - filled : kChunk;
      z.next_out = row.Get() + filled;
      z.avail_out = static_cast<uInt>(room);
      const int status = inflate(&z, Z_NO_FLUSH);
      filled += room - z.avail_out;
      produced += room - z.avail_out;
      const int outcome = InflateStepOutcome(status, z.avail_in == 0 && remaining == 0, z.avail_out > 0,
                                             z.adler, data, length, true);
      if (outcome < 0) continue;
      ended = true;
      failed = outcome != 0;
    }
    if (!png || filled == 0) {
      *available = filled;
      return row.Get();
    }
    uint8_t* plain = row.Get() + 1;
    memset(plain + (filled - 1), 0, record - filled);
    if (!png->UndoRow(row.Get()[0], plain, above.Get())) {
      ended = failed = true;
      *available = 0;
      return row.Get();
    }
    memcpy(above.Get(), plain, rowBytes);
    *available = rowBytes;
    return plain;
  }
  bool Failed() const override { return failed; }
  uint64_t Produced() const { return produced; }

 private:
  static constexpr uint64_t kChunk = uint64_t{1} << 20;
  const uint8_t* data;
  uint64_t length;
  const uint8_t* next;
  uint64_t remaining;
  uint64_t rowBytes;
  uint64_t record;  // inflated bytes a row: its tag and its samples
  const LPNGPredictor* png;
  z_stream z;
  bool open = false, ended = false, failed = false;
  uint64_t produced = 0;
  LArray<uint8_t> row, above;
};

// The shrink factors of a pixel budget: the output is (width / x) x (height / y). Square blocks
// where both sides allow them; a side too short for the block keeps what it has and the other
// side shrinks the rest, so thin images stay within the budget too.
struct ShrinkFactors {
  int x = 1;
  int y = 1;
};

ShrinkFactors BudgetFactors(int width, int height, uint32_t budget) {
  ShrinkFactors f;
  if (budget == 0 || width < 1 || height < 1) return f;
  const double area = static_cast<double>(width) * height;
  if (area <= budget) return f;
  const int m = static_cast<int>(std::ceil(std::sqrt(area / budget)));
  f.x = m < width ? m : width;
  f.y = m < height ? m : height;
  // One side at a single output pixel: the other side alone must bring the area into budget.
  const auto across = [&](int side, int factor, int other) {
    const double kept = static_cast<double>(side / factor);
    const double need = std::ceil(kept * other / budget);
    return need < 1 ? 1 : need > other ? other : static_cast<int>(need);
  };
  if (f.x == width) f.y = across(width, f.x, height);
  else if (f.y == height) f.x = across(height, f.y, width);
  return f;
}

// Rows of full-resolution pixels into the output, averaged over blocks when the budget shrinks
// the image (colour weighted by alpha, so transparent pixels do not darken edges). Opaque rows
// may go to a row target instead, through an output of one row. Output pixels are B, G, R (and
// with fourBytes A, 255 where the rows give no alpha).
class RowSink {
 public:
  RowSink(LImageBuffer& output, int widthIn, ShrinkFactors factors, bool bgra,
          LPDFImageRowTarget* rowTarget = nullptr)
      : out(output), w(widthIn), mx(factors.x), my(factors.y), fourBytes(bgra),
        target(rowTarget) {}

  bool Prepare(int heightIn) {
    streaming = target && !fourBytes && target->Begin(w / mx, heightIn / my);
    if (!streaming) target = nullptr;
    if (!out.Create(w / mx, streaming ? 1 : heightIn / my,
                    fourBytes ? PixelFormatBGRA32 : PixelFormatBGR24))
      return false;
    if (streaming) rowsOut = heightIn / my;
    if (mx > 1 || my > 1) {
      sums = NewArrayChecked<uint64_t>(static_cast<uint64_t>(w / mx) * 4);
      if (!sums) return false;
      memset(sums, 0, sizeof(uint64_t) * static_cast<uint64_t>(w / mx) * 4);
    }
    return true;
  }
  ~RowSink() { delete[] sums; }
  bool Streamed() const { return streaming; }

  // rgb: R, G, B per pixel; alpha: one byte per pixel, or null for opaque.
  void Put(const uint8_t* rgb, const uint8_t* alpha) {
    const int outWidth = out.GetWidth();
    if (outRow >= (streaming ? rowsOut : out.GetHeight())) return;
    if (mx == 1 && my == 1) return PutUnshrunk(rgb, alpha, static_cast<uint64_t>(w), nullptr, 0);
    if (!alpha) {
      // Opaque rows need no weighting: plain sums, scaled by 255 to match the weighted ones.
      for (int ox = 0; ox < outWidth; ++ox) {
        uint64_t* s = sums + 4 * ox;
        const uint8_t* px = rgb + 3 * static_cast<uint64_t>(ox) * mx;
        uint64_t r = 0, g = 0, b = 0;
        for (int k = 0; k < mx; ++k, px += 3) {
          r += px[0];
          g += px[1];
          b += px[2];
        }
        s[0] += r * 255;
        s[1] += g * 255;
        s[2] += b * 255;
        s[3] += uint64_t{255} * static_cast<uint64_t>(mx);
      }
    } else {
      for (int x = 0; x < outWidth * mx; ++x) {
        const uint64_t a = alpha[x];
        uint64_t* s = sums + 4 * (x / mx);
        s[0] += rgb[3 * x] * a;
        s[1] += rgb[3 * x + 1] * a;
        s[2] += rgb[3 * x + 2] * a;
        s[3] += a;
      }
    }
    EndInputRow();
  }

  // A row whose first count pixels are given (rgb, alpha as for Put) and whose others are all
  // fill (R, G, B) with fillAlpha (ignored without alpha): a row whose data ends early costs
  // what its data and the output do, not what its width says.
  void PutPrefix(const uint8_t* rgb, const uint8_t* alpha, uint64_t count, const uint8_t* fill,
                 uint8_t fillAlpha) {
    if (count >= static_cast<uint64_t>(w)) return Put(rgb, alpha);
    const int outWidth = out.GetWidth();
    if (outRow >= (streaming ? rowsOut : out.GetHeight())) return;
    if (mx == 1 && my == 1) return PutUnshrunk(rgb, alpha, count, fill, fillAlpha);
    const uint64_t used = static_cast<uint64_t>(outWidth) * static_cast<uint64_t>(mx);
    const uint64_t given = count < used ? count : used;
    for (uint64_t x = 0; x < given; ++x) {
      const uint64_t a = alpha ? alpha[x] : 255;
      uint64_t* s = sums + 4 * (x / static_cast<uint64_t>(mx));
      s[0] += rgb[3 * x] * a;
      s[1] += rgb[3 * x + 1] * a;
      s[2] += rgb[3 * x + 2] * a;
      s[3] += a;
    }
    // The fill's pixels, block by block.
    const uint64_t a = alpha ? fillAlpha : 255;
    for (uint64_t x = given; x < used;) {
      const uint64_t block = x / static_cast<uint64_t>(mx);
      const uint64_t end = (block + 1) * static_cast<uint64_t>(mx);
      const uint64_t n = end - x;
      uint64_t* s = sums + 4 * block;
      s[0] += fill[0] * a * n;
      s[1] += fill[1] * a * n;
      s[2] += fill[2] * a * n;
      s[3] += a * n;
      x = end;
    }
    EndInputRow();
  }

  // The same row count times: once per output row, then copies, so rows past the end of the
  // data cost nothing per input row.
  void PutRepeated(const uint8_t* rgb, const uint8_t* alpha, uint64_t count) {
    Repeat([&] { Put(rgb, alpha); }, count);
  }
  // count rows of fill alone, as PutRepeated puts them.
  void PutFilledRows(const uint8_t* fill, bool withAlpha, uint8_t fillAlpha, uint64_t count) {
    static const uint8_t kNone = 0;
    Repeat([&] { PutPrefix(nullptr, withAlpha ? &kNone : nullptr, 0, fill, fillAlpha); }, count);
  }

 private:
  // A row at the output's size: the first count pixels given, the others fill.
  void PutUnshrunk(const uint8_t* rgb, const uint8_t* alpha, uint64_t count, const uint8_t* fill,
                   uint8_t fillAlpha) {
    const int step = fourBytes ? 4 : 3;
    uint8_t* row = OutputRow();
    for (int x = 0; x < out.GetWidth(); ++x, row += step) {
      const bool given = static_cast<uint64_t>(x) < count;
      const uint8_t* px = given ? rgb + 3 * static_cast<uint64_t>(x) : fill;
      row[0] = px[2];
      row[1] = px[1];
      row[2] = px[0];
      if (fourBytes) row[3] = !alpha ? 255 : given ? alpha[x] : fillAlpha;
    }
    FinishRow();
  }

  // After an input row's sums: an output row once my input rows are in.
  void EndInputRow() {
    const int outWidth = out.GetWidth();
    const int step = fourBytes ? 4 : 3;
    if (++rowsIn < my) return;
    uint8_t* row = OutputRow();
    const uint64_t block = static_cast<uint64_t>(mx) * static_cast<uint64_t>(my);
    for (int x = 0; x < outWidth; ++x, row += step) {
      uint64_t* s = sums + 4 * x;
      const uint64_t a = s[3];
      row[2] = static_cast<uint8_t>(a ? s[0] / a : 255);
      row[1] = static_cast<uint8_t>(a ? s[1] / a : 255);
      row[0] = static_cast<uint8_t>(a ? s[2] / a : 255);
      if (fourBytes) row[3] = static_cast<uint8_t>(a / block);
      s[0] = s[1] = s[2] = s[3] = 0;
    }
    rowsIn = 0;
    FinishRow();
  }

  template <class PutOne>
  void Repeat(PutOne put, uint64_t count) {
    if (streaming) {
      for (; count > 0 && outRow < rowsOut; --count) put();
      return;
    }
    while (count > 0 && rowsIn != 0) {
      put();
      --count;
    }
    if (count < static_cast<uint64_t>(my) || outRow >= out.GetHeight()) {
      for (; count > 0 && outRow < out.GetHeight(); --count) put();
      return;
    }
    for (int k = 0; k < my; ++k) put();
    count -= static_cast<uint64_t>(my);
    const uint8_t* first = out.GetPixels() + static_cast<uint64_t>(outRow - 1) * out.GetStride();
    const uint64_t rowBytes = static_cast<uint64_t>(out.GetWidth()) * (fourBytes ? 4 : 3);
    for (; count >= static_cast<uint64_t>(my) && outRow < out.GetHeight(); count -= my)
      memcpy(out.GetWritablePixels() + static_cast<uint64_t>(outRow++) * out.GetStride(), first,
             rowBytes);
    for (; count > 0 && outRow < out.GetHeight(); --count) put();
  }

  uint8_t* OutputRow() {
    return out.GetWritablePixels() + static_cast<uint64_t>(streaming ? 0 : outRow) * out.GetStride();
  }
  void FinishRow() {
    if (streaming) target->Row(out.GetPixels());
    ++outRow;
  }

  LImageBuffer& out;
  int w;
  int mx;
  int my;
  bool fourBytes;
  LPDFImageRowTarget* target;
  bool streaming = false;
  int rowsOut = 0;
  uint64_t* sums = nullptr;
  int rowsIn = 0;
  int outRow = 0;
};

// The samples of one row that data of length bytes can hold at bits a sample: at most width,
// and at least one so that a row buffer is never empty.
uint64_t RowSamplesHeld(uint64_t width, uint64_t length, int bits) {
  const uint64_t fit = bits > 0 ? length / static_cast<uint64_t>(bits) * 8 + 8 : 0;
  const uint64_t held = fit < width ? fit : width;
  return held > 0 ? held : 1;
}

// What lies past an image's data: white (and, where there is alpha, transparent).
constexpr uint8_t kWhiteFill[3] = {255, 255, 255};

// A one-byte-per-pixel image resampled to width x height by nearest neighbour.
bool ResampleGrey(const LImageBuffer& source, LImageBuffer& out, int width, int height) {
  if (!out.Create(width, height, PixelFormatIndex8)) return false;
  const int sw = source.GetWidth(), sh = source.GetHeight();
  const uint8_t* src = source.GetPixels();
  if (!src) return false;
  for (int y = 0; y < height; ++y) {
    int sy = static_cast<int>((y + 0.5) * sh / height);
    if (sy >= sh) sy = sh - 1;
    const uint8_t* srow = src + static_cast<uint64_t>(sy) * source.GetStride();
    uint8_t* row = out.GetWritablePixels() + static_cast<uint64_t>(y) * out.GetStride();
    for (int x = 0; x < width; ++x) {
      int sx = static_cast<int>((x + 0.5) * sw / width);
      if (sx >= sw) sx = sw - 1;
      row[x] = srow[sx];
    }
  }
  return true;
}

// Progress and cancellation about a hundred times per image.
class RowProgress {
 public:
  RowProgress(LProgressHandler* handler, double startAt, double span, int rowCount)
      : progress(handler), start(startAt), scale(span), rows(rowCount > 0 ? rowCount : 1),
        step(rows / 100 > 0 ? rows / 100 : 1) {}
  // False when cancelled.
  bool Row(int y) {
    if (!progress || (y + 1) % step != 0) return true;
    progress->SetProgress(start + scale * (y + 1) / rows);
    return !progress->IsCancelled();
  }

 private:
  LProgressHandler* progress;
  double start;
  double scale;
  int rows;
  int step;
};

}  // namespace

void ApplyPDFMatte(uint8_t* bgr, uint8_t alpha, const double* matte, int matteCount) {
  const int count = matteCount < 3 ? matteCount : 3;
  for (int i = 0; i < count; ++i) {
    uint8_t& channel = bgr[2 - i];  // red, green, blue in this order
    const double c = channel / 255.0, mv = matte[i];
    double v;
    if (alpha == 0) {
      v = c > mv ? 1 : 0;
    } else {
      v = (c - mv) / (alpha / 255.0) + mv;
      if (!(v >= 0)) v = 0;
      if (v > 1) v = 1;
    }
    channel = static_cast<uint8_t>(v * 255);
  }
}

LPDFImage::~LPDFImage() {
  delete colourMap;
  delete softMask;
  ReleaseRef(&colourKey);
  ReleaseRef(&decodeArray);
  ReleaseRef(&filter);
  ReleaseRef(&decodeParms);
  ReleaseRef(&rawSource);
}

bool LPDFImage::LoadFromStream(LPDFStream* stream, LPDFColorSpace* colourSpace) {
  if (!stream || !stream->dictionary) return false;
  LPDFDictionary* dict = stream->dictionary;
  width = IntEntry(dict, "Width", "W", 0);
  height = IntEntry(dict, "Height", "H", 0);
  imageMask = BoolEntry(dict, "ImageMask", "IM");
  interpolate = BoolEntry(dict, "Interpolate", "I");
  HoldEntry(&decodeArray, Entry(dict, "Decode", "D"));
  HoldEntry(&filter, Entry(dict, "Filter", "F"));
  HoldEntry(&decodeParms, Entry(dict, "DecodeParms", "DP"));
  if (LPDFString* text = AsPDFText(dict->GetNoRef("Intent"))) intent.AssignCString(text->GetText() ? text->GetText() : "");
  LVector<LStringLongTemplate<char>> filters;
  GetFilterNames(filters);
  hasFilters = filters.size > 0;
  for (const auto& f : filters) {
    if (strcmp(f.CStr(), "JPXDecode") == 0) jpx = true;
  }
  bitsPerComponent = IntEntry(dict, "BitsPerComponent", "BPC", 0);
  if (imageMask) bitsPerComponent = 1;
  // The JPEG 2000 decoder always gives 8-bit samples, whatever the dictionary says.
  if (jpx) bitsPerComponent = 8;
  {
    LPDFHolder<LPDFObject> keep;
    if (LPDFArray* m = AsPDFArray(ResolvePDFValue(dict->GetNoRef("Matte"), keep))) {
      for (uint64_t i = 0; i < m->GetCount() && matteCount < LPDFColor::kMaxComponents; ++i) {
        double v = 0;
        ReadPDFNumber(m->GetAtNoRef(static_cast<int64_t>(i)), &v);
        matte[matteCount++] = v;
      }
    }
  }

  if (stream->decodedFlag && stream->GetDecodedData()) {
    SetDecodedData(stream->GetDecodedData(), stream->GetDecodedLength());
  }
  // The stream's own bytes, not a copy.
  encoded.Free();
  ReleaseRef(&rawSource);
  AddRef(stream);
  rawSource = stream;

  if (!imageMask && !softMaskImage) {
    LPDFHolder<LPDFColorSpace> own;
    if (!colourSpace) {
      LPDFObject* value = Entry(dict, "ColorSpace", "CS");
      if (value) {
        AddRef(value);
        own = LPDFHolder<LPDFColorSpace>(LPDFColorSpace::CreateFromObject(&value));
        ReleaseRef(&value);
      }
      colourSpace = own.Get();
    }
    if (colourSpace) {
      SetColorConverter(new (std::nothrow) LPDFImageColorMap(bitsPerComponent, decodeArray,
                                                             colourSpace));
    }
  }

  // Masks: a soft mask image, or a Mask that is an image-mask stream or a colour-key array. The
  // masks' own masks are not read.
  if (!softMaskImage && !imageMask && !isMask) {
    LPDFHolder<LPDFObject> keep;
    LPDFObject* smask = dict->GetNoRef("SMask");
    LPDFObject* mask = dict->GetNoRef("Mask");
    bool soft = smask != nullptr;
    LPDFObject* value = soft ? smask : mask;
    if (value && value->GetKind() == kPDFKindReference) {
      keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->LoadStream());
      if (!keep && !soft)
        keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->ResolveArray());
      value = keep.Get();
    }
    if (LPDFStream* maskStream = AsPDFStream(value)) {
      auto* child = new (std::nothrow) LPDFImage(file);
      if (child) {
        child->softMaskImage = soft;
        // A mask's own masks are never read: a mask that names itself cannot recurse.
        child->isMask = true;
        child->LoadFromStream(maskStream);
        if (!soft) {
          child->imageMask = true;
          child->bitsPerComponent = 1;
        }
        softMask = child;
      }
    } else if (!soft && AsPDFArray(value)) {
      SetColorKeyMask(value);
    }
  }
  return true;
}

void LPDFImage::GetFilterNames(LVector<LStringLongTemplate<char>>& names) const {
  LPDFHolder<LPDFObject> keep;
  LPDFObject* value = ResolvePDFValue(filter, keep);
  auto add = [&](LPDFObject* v) {
    LPDFHolder<LPDFObject> keepName;
    LPDFString* text = AsPDFText(ResolvePDFValue(v, keepName));
    LStringLongTemplate<char> n;
    if (text && text->GetText()) n.AssignCString(text->GetText());
    names.Add(static_cast<LStringLongTemplate<char>&&>(n));
  };
  if (LPDFArray* array = AsPDFArray(value)) {
    for (uint64_t i = 0; i < array->GetCount(); ++i) add(array->GetAtNoRef(static_cast<int64_t>(i)));
  } else if (AsPDFText(value)) {
    add(value);
  }
}

void LPDFImage::SetEncodedData(const uint8_t* data, uint64_t length) {
  ReleaseRef(&rawSource);
  CopyBlock(encoded, data, length);
}

const uint8_t* LPDFImage::EncodedBytes(uint64_t* length) const {
  *length = rawSource ? rawSource->GetRawLength() : encoded.GetSize();
  return rawSource ? rawSource->GetRawData() : encoded.GetData();
}

void LPDFImage::ReleaseSamples() {
  encoded.Free();
  decoded.Free();
  ReleaseRef(&rawSource);
}

void LPDFImage::SetDecodedData(const uint8_t* data, uint64_t length) {
  if (CopyBlock(decoded, data, length)) hasDecoded = true;
}

void LPDFImage::SetColorConverter(LPDFImageColorMap* map) {
  delete colourMap;
  colourMap = map;
}

void LPDFImage::SetColorKeyMask(LPDFObject* mask) { HoldEntry(&colourKey, mask); }

int LPDFImage::Decompress(LProgressHandler* progress) {
  if (!hasFilters || hasDecoded) return 0;
  uint64_t length = 0;
  const uint8_t* bytes = EncodedBytes(&length);
  LPDFDecodeRequest request(&decoded, bytes, length, filter, decodeParms, file);
  // The samples' size by the dictionary: the decoder makes room for them at once.
  const int n = imageMask || softMaskImage ? 1 : colourMap && !jpx ? colourMap->GetComponentCount() : 0;
  if (n > 0 && width > 0 && height > 0 && bitsPerComponent > 0 && bitsPerComponent <= 16)
    request.expectedLength = (static_cast<uint64_t>(width) * n * bitsPerComponent + 7) / 8 * height;
  LDefaultProgressHandler quiet;
  const int result = DecompressStreamData(progress ? progress : &quiet, &request);
  if (result == 0) {
    hasDecoded = true;
    encoded.Free();  // read no more
    ReleaseRef(&rawSource);
  }
  return result;
}

const uint8_t* LPDFImage::Samples(uint64_t* length) const {
  if (hasFilters) {
    *length = decoded.GetSize();
    return decoded.GetData();
  }
  return EncodedBytes(length);
}

bool LPDFImage::ReadMaskDecode(double* d0, double* d1) const {
  if (!decodeArray) return true;
  LPDFHolder<LPDFObject> keep;
  LPDFArray* array = AsPDFArray(ResolvePDFValue(decodeArray, keep));
  if (!array || array->GetCount() != 2) return false;
  ReadPDFNumber(array->GetAtNoRef(0), d0);
  ReadPDFNumber(array->GetAtNoRef(1), d1);
  return true;
}

int LPDFImage::Decode(LProgressHandler* progress, LImageBuffer& out,
                      LPDFImageRowTarget* rowTarget) {
  if (!file) return 2;
  LDefaultProgressHandler quiet;
  if (!progress) progress = &quiet;
  if (hasFilters && !hasDecoded) {
    int streamed = DecodeJpegRows(progress, out, rowTarget);
    if (streamed < 0) streamed = DecodeFlateRows(progress, out, rowTarget);
    if (streamed >= 0) {
      if (streamed != 0) out.Clear();
      return streamed;
    }
    LProgressRange range(progress, 0, 0.5);
    const int result = Decompress(&range);
    if (result != 0) return result;
  }
  if (jpx && !colourMap && !imageMask && !softMaskImage && width > 0 && height > 0) {
    // JPEG 2000 data may carry its own colour space: the decoder gives 8-bit grey, RGB or CMYK
    // samples, told apart by their count.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const uint64_t channels = decoded.GetSize() / pixels;
    LPDFColorSpace* device = channels == 1   ? static_cast<LPDFColorSpace*>(new (std::nothrow)
                                                                          LPDFDeviceGrayColorSpace)
                             : channels == 3 ? static_cast<LPDFColorSpace*>(new (std::nothrow)
                                                                          LPDFDeviceRGBColorSpace)
                             : channels == 4 ? static_cast<LPDFColorSpace*>(new (std::nothrow)
                                                                          LPDFDeviceCMYKColorSpace)
                                             : nullptr;
    if (device) {
      LPDFHolder<LPDFColorSpace> hold(device);
      bitsPerComponent = 8;
      SetColorConverter(new (std::nothrow) LPDFImageColorMap(8, nullptr, device));
    }
  }
  LProgressRange rest(progress, hasFilters ? 0.5 : 0, hasFilters ? 0.5 : 1);
  int result;
  if (softMaskImage)
    result = DecodeGreyRamp(&rest, out);
  else if (imageMask)
    result = DecodeImageMask(&rest, out);
  else
    result = DecodeColour(&rest, out);
  if (result != 0) out.Clear();
  return result;
}

int LPDFImage::DecodeGreyRamp(LProgressHandler* progress, LImageBuffer& out) {
  if (progress->IsCancelled()) return 1;
  if (bitsPerComponent < 1 || bitsPerComponent > 16 || width < 1 || height < 1 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels)
    return 2;
  double d0 = 0, d1 = 1;
  if (!ReadMaskDecode(&d0, &d1)) return 2;
  // Deeper samples are taken by their top 8 bits.
  const int shift = bitsPerComponent > 8 ? bitsPerComponent - 8 : 0;
  const int max = (1 << (bitsPerComponent - shift)) - 1;
  uint8_t table[256];
  for (int v = 0; v <= max; ++v) {
    const double level = (v * (d1 - d0) + d0 * max) * 255 / max;
    table[v] = static_cast<uint8_t>(!(level >= 0) ? 0 : level > 255 ? 255 : level);
  }
  return DecodeGreyRows(progress, table, shift, out);
}

int LPDFImage::DecodeImageMask(LProgressHandler* progress, LImageBuffer& out) {
  if (progress->IsCancelled()) return 1;
  if (bitsPerComponent != 1 || width < 1 || height < 1 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels)
    return 2;
  double d0 = 0, d1 = 1;
  if (!ReadMaskDecode(&d0, &d1)) return 2;
  // Sample 1 masks the image out, unless Decode turns that round.
  const uint8_t table[2] = {static_cast<uint8_t>(d0 == 1 ? 0x00 : 0xFF),
                            static_cast<uint8_t>(d1 == 1 ? 0x00 : 0xFF)};
  return DecodeGreyRows(progress, table, 0, out);
}

int LPDFImage::DecodeGreyRows(LProgressHandler* progress, const uint8_t* table, int shift,
                              LImageBuffer& out) {
  progress->SetProgress(0.1);
  if (progress->IsCancelled()) return 1;
  // The grey levels go through the colour sink (three equal channels), which averages them
  // over the budget's blocks; only the budgeted result is kept.
  LImageBuffer levels;
  RowSink sink(levels, width, BudgetFactors(width, height, pixelBudget), false);
  if (!sink.Prepare(height)) return 2;
  uint64_t length = 0;
  const uint8_t* data = Samples(&length);
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * bitsPerComponent + 7) / 8;
  // A row holds no more samples than the data: a header wider than its data costs no more.
  const uint64_t held = RowSamplesHeld(static_cast<uint64_t>(width), length, bitsPerComponent);
  LArray<uint16_t> samples(NewArrayChecked<uint16_t>(held));
  LArray<uint8_t> rgb(NewArrayChecked<uint8_t>(held * 3));
  if (!samples.Get() || !rgb.Get()) return 2;
  // Where the data ends the mask is opaque (the image stays visible).
  RowProgress rows(progress, 0.1, 0.8, height);
  for (int y = 0; y < height; ++y) {
    if (static_cast<uint64_t>(y) * rowBytes >= length) {
      sink.PutFilledRows(kWhiteFill, false, 255, static_cast<uint64_t>(height - y));
      break;
    }
    const uint64_t read = UnpackRow(data, length, rowBytes, static_cast<uint64_t>(y),
                                    bitsPerComponent, held, samples.Get());
    uint8_t* p = rgb.Get();
    for (uint64_t x = 0; x < read; ++x, p += 3)
      p[0] = p[1] = p[2] = table[samples.Get()[x] >> shift];
    sink.PutPrefix(rgb.Get(), nullptr, read, kWhiteFill, 255);
    if (!rows.Row(y)) return 1;
  }
  if (!out.Create(levels.GetWidth(), levels.GetHeight(), PixelFormatIndex8)) return 2;
  for (int y = 0; y < levels.GetHeight(); ++y) {
    const uint8_t* from = levels.GetPixels() + static_cast<uint64_t>(y) * levels.GetStride();
    uint8_t* to = out.GetWritablePixels() + static_cast<uint64_t>(y) * out.GetStride();
    for (int x = 0; x < levels.GetWidth(); ++x) to[x] = from[3 * x];
  }
  progress->SetProgress(1.0);
  return 0;
}

bool LPDFImage::HasOnlyFilter(const char* name, const char* abbreviation) const {
  LVector<LStringLongTemplate<char>> filters;
  GetFilterNames(filters);
  return filters.size == 1 &&
         (strcmp(filters[0].CStr(), name) == 0 || strcmp(filters[0].CStr(), abbreviation) == 0);
}

LPDFDictionary* LPDFImage::FirstDecodeParms(LPDFHolder<LPDFObject>& keep,
                                            LPDFHolder<LPDFObject>& keepEntry) const {
  LPDFObject* parms = ResolvePDFValue(decodeParms, keep);
  if (LPDFArray* list = AsPDFArray(parms)) parms = list->GetAtNoRef(0);
  return AsPDFDictionary(ResolvePDFValue(parms, keepEntry));
}

int LPDFImage::DecodeFlateRows(LProgressHandler* progress, LImageBuffer& out,
                               LPDFImageRowTarget* rowTarget) {
  if (softMaskImage || imageMask || jpx || !colourMap || !colourMap->IsValid() || width < 1 ||
      height < 1 || bitsPerComponent < 1 || bitsPerComponent > 16 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels)
    return -1;
  if (!HasOnlyFilter("FlateDecode", "Fl")) return -1;
  LPDFHolder<LPDFObject> keep, keepEntry;
  LPDFPredictorParms parms;
  ReadPredictorParms(FirstDecodeParms(keep, keepEntry), &parms);
  const bool tagged = parms.predictor >= 10 && parms.predictor <= 15;
  if (parms.predictor != 1 && !tagged) return -1;
  const uint64_t rowBytes =
      (static_cast<uint64_t>(width) * colourMap->GetComponentCount() * bitsPerComponent + 7) / 8;
  // PNG rows are undone here only when they are the image's rows.
  const LPNGPredictor png(parms.columns, parms.bitsPerComponent, parms.colours, parms.predictor - 10);
  if (tagged && png.rowBytes != rowBytes) return -1;
  // Held to the file's limits as the whole-stream decode is: past them that decode says why.
  uint64_t limit = file ? file->decodedStreamLimit : kPDFDefaultDecodedStreamLimit;
  if (file && file->GetDecodeBudget() < limit) limit = file->GetDecodeBudget();
  if ((rowBytes + (tagged ? 1 : 0)) * static_cast<uint64_t>(height) > limit) return -1;
  uint64_t length = 0;
  const uint8_t* data = EncodedBytes(&length);
  if (!data || length == 0) return -1;
  InflatedRows rows(data, length, rowBytes, tagged ? &png : nullptr);
  if (!rows.Start()) return 2;
  const int result = DecodeColour(progress, out, &rows, rowTarget);
  if (file) file->ChargeDecode(-1, 0, rows.Produced(), result, limit);
  return result;
}

int LPDFImage::DecodeColour(LProgressHandler* progress, LImageBuffer& out,
                            LPDFImageSampleRows* given, LPDFImageRowTarget* rowTarget) {
  if (!colourMap || !colourMap->IsValid()) return 2;
  if (progress->IsCancelled()) return 1;
  const int n = colourMap->GetComponentCount();
  if (width < 1 || height < 1 || n < 1 || bitsPerComponent < 1 || bitsPerComponent > 16 ||
      colourMap->GetBitsPerComponent() != bitsPerComponent ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels)
    return 2;
  uint64_t length = 0;
  const uint8_t* data = Samples(&length);
  const uint64_t pixelCount = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // JPEG 2000 data may carry more channels than the colour space (an alpha channel): each
  // pixel's extra samples are skipped.
  int stride = n;
  if (jpx && bitsPerComponent == 8 && length >= pixelCount * static_cast<uint64_t>(n + 1)) {
    const uint64_t k = length / pixelCount;
    if (k <= LPDFColor::kMaxComponents) stride = static_cast<int>(k);
  }

  // Colour key: [min max] pairs of raw sample values, one pair per component.
  bool hasKey = false;
  uint32_t keyRanges[2 * LPDFColor::kMaxComponents];
  {
    LPDFHolder<LPDFObject> keep;
    LPDFArray* key = AsPDFArray(ResolvePDFValue(colourKey, keep));
    if (key && key->GetCount() == 2 * static_cast<uint64_t>(n)) {
      hasKey = true;
      for (int i = 0; i < 2 * n && hasKey; ++i) {
        int v = -1;
        if (!key->GetIntAt(i, &v) || v < 0 || static_cast<uint32_t>(v) > colourMap->GetMaxValue())
          hasKey = false;
        else
          keyRanges[i] = static_cast<uint32_t>(v);
      }
    }
  }

  progress->SetProgress(0.1);
  LImageBuffer mask;
  // Alongside: one mask value per image pixel. After: the image grows to a finer mask. On the
  // output: the image shrinks to the budget and the mask is laid on what remains.
  bool maskAlongside = false, maskAfter = false, maskOnOutput = false;
  const ShrinkFactors budgetFactors = BudgetFactors(width, height, pixelBudget);
  const bool shrunk = budgetFactors.x > 1 || budgetFactors.y > 1;
  const LPDFImage* maskImage = applySoftMask ? softMask : nullptr;
  if (maskImage) {
    LProgressRange range(progress, 0.1, 0.2);
    // The mask keeps to the image's budget.
    softMask->SetPixelBudget(pixelBudget);
    const int result = softMask->Decode(&range, mask);
    if (result != 0) return result;
    if (progress->IsCancelled()) return 1;
    const uint64_t maskPixels =
        static_cast<uint64_t>(mask.GetWidth()) * static_cast<uint64_t>(mask.GetHeight());
    const bool sameShape = mask.GetWidth() == width && mask.GetHeight() == height;
    if (sameShape) {
      maskAlongside = true;
    } else if (shrunk) {
      maskOnOutput = true;
    } else if (maskPixels < pixelCount) {
      // A smaller mask is stretched to the image.
      LImageBuffer resized;
      if (!ResampleGrey(mask, resized, width, height)) return 2;
      mask.MoveFrom(resized);
      maskAlongside = true;
    } else {
      maskAfter = true;
    }
  }
  const bool withAlpha = hasKey || maskImage;
  const ShrinkFactors m = maskAfter ? ShrinkFactors() : budgetFactors;
  RowSink sink(out, width, m, withAlpha || opaqueAsBGRA, rowTarget);
  if (!sink.Prepare(height)) return 2;

  const uint64_t rowSamples = static_cast<uint64_t>(width) * static_cast<uint64_t>(stride);
  const uint64_t rowBytes = (rowSamples * static_cast<uint64_t>(bitsPerComponent) + 7) / 8;
  StoredRows stored(data, length, rowBytes);
  LPDFImageSampleRows& source = given ? *given : stored;
  // A row of stored data holds no more samples than the data: a header wider than its data
  // costs no more.
  const uint64_t heldSamples =
      given ? rowSamples : RowSamplesHeld(rowSamples, length, bitsPerComponent);
  const uint64_t wholePixels = heldSamples / static_cast<uint64_t>(stride) + 1;
  const uint64_t heldPixels =
      wholePixels < static_cast<uint64_t>(width) ? wholePixels : static_cast<uint64_t>(width);
  LArray<uint16_t> samples(NewArrayChecked<uint16_t>(heldSamples));
  LArray<uint8_t> rgb(NewArrayChecked<uint8_t>(heldPixels * 3));
  LArray<uint8_t> alpha(NewArrayChecked<uint8_t>(heldPixels));
  if (!samples.Get() || !rgb.Get() || !alpha.Get()) return 2;
  // The Matte is a colour of the image's space: in red, green and blue, as the pixels are
  // un-premultiplied once converted.
  double matteRgb[3] = {};
  const double* maskMatte = maskImage ? maskImage->matte : nullptr;
  int maskMatteCount = maskImage ? maskImage->matteCount : 0;
  if (maskMatteCount > 0) {
    // Spaces of components 0..1; an index or Lab values are taken as they are.
    LPDFColorSpace* space = colourMap->GetColorSpace();
    if (space && space->GetComponentCount() == maskMatteCount &&
        space->GetFamily() != kPDFFamilyIndexed && space->GetFamily() != kPDFFamilyLab) {
      LPDFColor matteColour;
      for (int i = 0; i < maskImage->matteCount; ++i)
        matteColour.components[i] =
            static_cast<int16_t>(std::lround(std::clamp(maskImage->matte[i], 0.0, 1.0) * 255));
      LRGBColor converted;
      space->GetRGB(converted, matteColour);
      matteRgb[0] = converted.RedComponent(), matteRgb[1] = converted.GreenComponent(),
      matteRgb[2] = converted.BlueComponent();
      maskMatte = matteRgb;
      maskMatteCount = 3;
    }
  }
  RowProgress rows(progress, 0.3, maskAfter ? 0.5 : 0.7, height);
  bool anyRead = false;
  for (int y = 0; y < height; ++y) {
    uint64_t available = 0;
    const uint8_t* packed = source.Row(static_cast<uint64_t>(y), &available);
    if (available == 0) {
      // Past the data every row is white and, where there is alpha, transparent.
      if (!anyRead || source.Failed()) return 2;
      sink.PutFilledRows(kWhiteFill, withAlpha, 0, static_cast<uint64_t>(height - y));
      break;
    }
    const uint64_t read = UnpackRow(packed, available, rowBytes, 0, bitsPerComponent, heldSamples,
                                    samples.Get());
    anyRead = anyRead || read > 0;
    const uint64_t complete = read / static_cast<uint64_t>(stride);
    uint16_t* s = samples.Get();
    if (stride != n) {
      for (uint64_t p = 0; p < complete; ++p)
        for (int i = 0; i < n; ++i) s[p * n + i] = s[p * stride + i];
    }
    colourMap->ConvertRow(s, complete, rgb.Get());
    uint8_t* a = alpha.Get();
    if (withAlpha) {
      const uint8_t* maskRow =
          maskAlongside ? mask.GetPixels() + static_cast<uint64_t>(y) * mask.GetStride() : nullptr;
      for (uint64_t x = 0; x < complete; ++x) {
        if (maskRow) {
          a[x] = maskRow[x];
          if (maskMatteCount) {
            uint8_t bgr[3] = {rgb.Get()[3 * x + 2], rgb.Get()[3 * x + 1], rgb.Get()[3 * x]};
            ApplyPDFMatte(bgr, a[x], maskMatte, maskMatteCount);
            rgb.Get()[3 * x] = bgr[2];
            rgb.Get()[3 * x + 1] = bgr[1];
            rgb.Get()[3 * x + 2] = bgr[0];
          }
        } else if (hasKey) {
          bool inside = true;
          for (int i = 0; i < n && inside; ++i) {
            const uint32_t v = s[static_cast<uint64_t>(x) * n + i];
            inside = v >= keyRanges[2 * i] && v <= keyRanges[2 * i + 1];
          }
          a[x] = inside ? 0 : 255;
        } else {
          a[x] = 255;
        }
      }
    }
    // Pixels the data does not reach are white and, where there is alpha, transparent.
    sink.PutPrefix(rgb.Get(), withAlpha ? a : nullptr, complete, kWhiteFill, 0);
    if (!rows.Row(y)) return 1;
  }
  if (!anyRead || source.Failed()) return 2;

  if (maskAfter) {
    // A mask finer than the image: the image is brought to the mask's size, whose grey values
    // become the alpha.
    LImageBuffer resized;
    LProgressRange range(progress, 0.8, 0.1);
    const int result = ResizeImageWithProgress(&range, out, resized, mask.GetWidth(),
                                               mask.GetHeight(), false,
                                               bitsPerComponent == 1 ? ResampleMethodNearest
                                                                     : ResampleMethodSmooth);
    if (result != 0) return result;
    if (resized.GetWidth() != mask.GetWidth() || resized.GetHeight() != mask.GetHeight() ||
        resized.GetPixelFormat() != PixelFormatBGRA32)
      return 2;
    for (int y = 0; y < resized.GetHeight(); ++y) {
      uint8_t* row = resized.GetWritablePixels() + static_cast<uint64_t>(y) * resized.GetStride();
      const uint8_t* maskRow = mask.GetPixels() + static_cast<uint64_t>(y) * mask.GetStride();
      for (int x = 0; x < resized.GetWidth(); ++x) {
        row[4 * x + 3] = maskRow[x];
        if (maskMatteCount) ApplyPDFMatte(row + 4 * x, maskRow[x], maskMatte, maskMatteCount);
      }
    }
    out.MoveFrom(resized);
  }
  if (maskOnOutput) {
    LImageBuffer fitted;
    if (!ResampleGrey(mask, fitted, out.GetWidth(), out.GetHeight()) ||
        out.GetPixelFormat() != PixelFormatBGRA32)
      return 2;
    for (int y = 0; y < out.GetHeight(); ++y) {
      uint8_t* row = out.GetWritablePixels() + static_cast<uint64_t>(y) * out.GetStride();
      const uint8_t* maskRow = fitted.GetPixels() + static_cast<uint64_t>(y) * fitted.GetStride();
      for (int x = 0; x < out.GetWidth(); ++x) {
        row[4 * x + 3] = static_cast<uint8_t>(row[4 * x + 3] * maskRow[x] / 255);
        if (maskMatteCount) ApplyPDFMatte(row + 4 * x, maskRow[x], maskMatte, maskMatteCount);
      }
    }
  }
  progress->SetProgress(1.0);
  return 0;
}

namespace {

// JPEG rows through the colour map into the sink; refuses a JPEG whose size or samples per
// pixel differ from the dictionary's.
class JpegRows final : public LPDFDCTRowReceiver {
 public:
  JpegRows(LImageBuffer& output, const LPDFImageColorMap& colours, int fullWidth, int fullHeight,
           int reduction, uint32_t budget, bool bgra, LPDFImageRowTarget* rowTarget)
      : out(output), target(rowTarget), colourMap(colours), imageWidth(fullWidth),
        imageHeight(fullHeight), k(reduction), pixelBudget(budget), fourBytes(bgra) {}
  bool Begin(int width, int height, int components) override {
    // libjpeg rounds a reduced side up.
    if (width != (imageWidth + k - 1) / k || height != (imageHeight + k - 1) / k ||
        components != colourMap.GetComponentCount())
      return false;
    w = width;
    sink.reset(new (std::nothrow)
                   RowSink(out, width, BudgetFactors(width, height, pixelBudget), fourBytes, target));
    samples.Attach(NewArrayChecked<uint16_t>(static_cast<uint64_t>(width) * components));
    rgb.Attach(NewArrayChecked<uint8_t>(static_cast<uint64_t>(width) * 3));
    return sink && samples.Get() && rgb.Get() && sink->Prepare(height);
  }
  bool Streamed() const { return sink && sink->Streamed(); }
  bool Row(const uint8_t* bytes) override {
    const uint64_t count = static_cast<uint64_t>(w) * colourMap.GetComponentCount();
    uint16_t* s = samples.Get();
    for (uint64_t i = 0; i < count; ++i) s[i] = bytes[i];
    colourMap.ConvertRow(s, static_cast<uint64_t>(w), rgb.Get());
    sink->Put(rgb.Get(), nullptr);
    return true;
  }

 private:
  LImageBuffer& out;
  LPDFImageRowTarget* target;
  const LPDFImageColorMap& colourMap;
  int imageWidth, imageHeight, k;
  uint32_t pixelBudget;
  bool fourBytes;
  int w = 0;
  std::unique_ptr<RowSink> sink;
  LArray<uint16_t> samples;
  LArray<uint8_t> rgb;
};

}  // namespace

int LPDFImage::DecodeJpegRows(LProgressHandler* progress, LImageBuffer& out,
                              LPDFImageRowTarget* rowTarget) {
  if (softMaskImage || imageMask || jpx || isMask || bitsPerComponent != 8 || colourKey ||
      (applySoftMask && softMask) || !colourMap || !colourMap->IsValid() ||
      colourMap->GetBitsPerComponent() != 8 || width < 1 || height < 1 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels)
    return -1;
  if (!HasOnlyFilter("DCTDecode", "DCT")) return -1;
  // Reduced in the inverse transform by a power of two the budget's shrinking allows: the
  // sink then averages whatever the budget still asks for.
  const ShrinkFactors f = BudgetFactors(width, height, pixelBudget);
  int k = 1;
  while (k < 8 && 2 * k <= f.x && 2 * k <= f.y) k *= 2;
  LPDFDCTDecoder decoder;
  if (file) decoder.outputLimit = file->decodedStreamLimit;
  LPDFHolder<LPDFObject> keep, keepEntry;
  LPDFDictionary* dictionary = FirstDecodeParms(keep, keepEntry);
  JpegRows rows(out, *colourMap, width, height, k, pixelBudget, opaqueAsBGRA, rowTarget);
  uint64_t length = 0;
  const uint8_t* data = EncodedBytes(&length);
  const int result = decoder.DecodeRows(progress, data, length, dictionary, k, rows);
  if (result == 3) return -1;
  if (result == 0) progress->SetProgress(1.0);
  if (rows.Streamed()) out.Clear();
  return result;
}

int LPDFImage::DecodeStencilMask(LProgressHandler* progress, LImageBuffer& out,
                                 const LRGBColor& fill) {
  if (!file || width < 1 || height < 1) return 2;
  if (!imageMask || bitsPerComponent != 1) return 0;
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels) return 2;
  LDefaultProgressHandler quiet;
  if (!progress) progress = &quiet;
  double d0 = 0, d1 = 1;
  if (!ReadMaskDecode(&d0, &d1)) return 2;
  const bool inverted = d1 - d0 < 0;
  double start = 0;
  if (hasFilters && !hasDecoded) {
    LProgressRange range(progress, 0, 0.5);
    const int result = Decompress(&range);
    if (result != 0) return result;
    start = 0.5;
  }
  uint64_t length = 0;
  const uint8_t* data = Samples(&length);
  RowSink sink(out, width, BudgetFactors(width, height, pixelBudget), true);
  if (!sink.Prepare(height)) return 2;
  const uint64_t rowBytes = (static_cast<uint64_t>(width) + 7) / 8;
  // A row holds no more samples than the data: a header wider than its data costs no more.
  const uint64_t held = RowSamplesHeld(static_cast<uint64_t>(width), length, 1);
  LArray<uint16_t> bits(NewArrayChecked<uint16_t>(held));
  LArray<uint8_t> rgb(NewArrayChecked<uint8_t>(held * 3));
  LArray<uint8_t> alpha(NewArrayChecked<uint8_t>(held));
  if (!bits.Get() || !rgb.Get() || !alpha.Get()) {
    out.Clear();
    return 2;
  }
  const uint8_t colour[3] = {static_cast<uint8_t>(fill.red >> 8),
                             static_cast<uint8_t>(fill.green >> 8),
                             static_cast<uint8_t>(fill.blue >> 8)};
  for (uint64_t x = 0; x < held; ++x) memcpy(rgb.Get() + 3 * x, colour, 3);
  RowProgress rows(progress, start, 1 - start, height);
  bool anyRead = false;
  for (int y = 0; y < height; ++y) {
    if (static_cast<uint64_t>(y) * rowBytes >= length) {
      // Nothing is painted past the data.
      if (!anyRead) break;
      sink.PutFilledRows(colour, true, 0, static_cast<uint64_t>(height - y));
      break;
    }
    const uint64_t read =
        UnpackRow(data, length, rowBytes, static_cast<uint64_t>(y), 1, held, bits.Get());
    anyRead = anyRead || read > 0;
    for (uint64_t x = 0; x < read; ++x) alpha.Get()[x] = (bits.Get()[x] != 0) == inverted ? 255 : 0;
    // Where the data ends nothing is painted.
    sink.PutPrefix(rgb.Get(), alpha.Get(), read, colour, 0);
    if (!rows.Row(y)) {
      out.Clear();
      return 1;
    }
  }
  if (!anyRead) {
    out.Clear();
    return 2;
  }
  return 0;
}
