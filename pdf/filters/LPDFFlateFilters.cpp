/*
 * Turns Flate and LZW stream data into plain bytes and back, with TIFF or PNG prediction as a
 * separate pass on the uncompressed side. Decoding decompresses first and then undoes the
 * prediction; encoding predicts first and then deflates. The zlib loops hand over input in chunks,
 * write into a buffer they own, and move it to the caller's block on success. Results are 0 for
 * done, 1 for cancelled and 2 for failed, and they pass up unchanged, with error texts added for 2
 * alone.
 */
#include "pdf/filters/LPDFFlateFilters.h"

#include <zlib.h>

#include <cstring>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/LZWCoder.h"
#include "pdf/core/LPDFObject.h"

namespace {

constexpr uint64_t kMiB = 0x100000;
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kMaxZlibChunk = 0x40000000;  // what one call's 32-bit counts may hold
constexpr const char* kFlateError = "An error occurred with the Flate Decoder";
constexpr const char* kLzwError = "An error occurred with the LZW decoder";
constexpr const char* kUnsupportedPredictor = "Unsupported filter predictor";
constexpr const char* kTooLarge = "The decoded data is larger than allowed";

bool Cancelled(LProgressHandler* progress) { return progress && progress->IsCancelled(); }

// Growth by doubling (never past cap): one copy per doubling keeps a large stream's decoding
// linear, where fixed steps would copy the whole output again for every step.
bool Grow(LArray<uint8_t>& buffer, uint64_t used, uint64_t* capacity, uint64_t cap) {
  // On false, whether at the cap or for want of memory, buffer and capacity are as they were, so
  // the caller can compare capacity with cap to tell the two apart. A capacity of 4,096 grows to
  // 1,052,672 (1 MiB added), then to 2,105,344 (doubled).
  if (*capacity >= cap) return false;
  uint64_t wanted = *capacity > kMiB ? *capacity * 2 : *capacity + kMiB;
  // The second test catches a doubling that wrapped past 64 bits.
  if (wanted > cap || wanted < *capacity) wanted = cap;
  uint8_t* grown = NewArrayChecked<uint8_t>(wanted);
  if (!grown) return false;
  if (used) memcpy(grown, buffer.Get(), used);
  buffer.Attach(grown);
  *capacity = wanted;
  return true;
}

// Hands the bytes to the block, on an array of their own size when most of the room is unused
// (a decoded stream is kept as long as its object).
void MoveToBlock(LArray<uint8_t>& buffer, uint64_t used, uint64_t capacity, LMemoryBlock* output) {
  // With a capacity of 1,052,672, 900,000 used bytes stay where they are (152,672 unused is under
  // a quarter of them), while 500,000 are copied to an array of their own (552,672 unused).
  if (capacity - used > 65536 && capacity - used > used / 4) {
    uint8_t* exact = NewArrayChecked<uint8_t>(used ? used : 1);
    // A refused copy is no failure: the larger array is handed over instead.
    if (exact) {
      if (used) memcpy(exact, buffer.Get(), used);
      buffer.Attach(exact);
    }
  }
  output->bytes.Attach(buffer.Release());
  output->size = used;
}

// Offers the next chunk of input once zlib has taken the last one.
void Feed(z_stream& z, const uint8_t*& next, uint64_t& remaining, uint64_t chunkLimit) {
  // Input zlib has not read yet must stay in place, so nothing is replaced until avail_in is 0.
  if (z.avail_in != 0 || remaining == 0) return;
  const uint64_t chunk = remaining < chunkLimit ? remaining : chunkLimit;
  z.next_in = const_cast<Bytef*>(next);
  z.avail_in = static_cast<uInt>(chunk);
  // The position moves on at handover, not when zlib reads. So remaining == 0 means the last chunk
  // was given out, and the inflate loop also checks avail_in to know that it was taken.
  next += chunk;
  remaining -= chunk;
}

// A handler to forward to when the caller gave none.
LProgressHandler* OrDefault(LProgressHandler* progress, LDefaultProgressHandler& fallback) {
  // The fallback belongs to the caller and must live as long as the returned pointer is used.
  return progress ? progress : &fallback;
}

}  // namespace

int InflateStepOutcome(int status, bool inputGone, bool roomLeft, unsigned long adler, const uint8_t* data,
                       uint64_t length, bool tolerateBadChecksum) {
  if (status == Z_STREAM_END) return 0;
  if (status == Z_OK) return -1;
  // No progress was possible: with room left, the input ran out before the data ended.
  if (status == Z_BUF_ERROR) return roomLeft ? (inputGone ? 0 : 2) : -1;
  // A failed checksum shows up after the trailer has been read, so input left over at this point
  // means some other damage.
  if (status == Z_DATA_ERROR && tolerateBadChecksum && inputGone && data && length >= 4) {
    const uint8_t* tail = data + length - 4;
    // The zlib trailer holds the Adler-32 with its high byte first: 00 00 01 02 reads as 258. If
    // it differs from the running checksum, that mismatch accounts for the error and the data is
    // accepted; if the two agree, the fault lies elsewhere and the result is 2.
    const uLong stored = (uLong{tail[0]} << 24) | (uLong{tail[1]} << 16) | (uLong{tail[2]} << 8) | uLong{tail[3]};
    return stored != adler ? 0 : 2;
  }
  return 2;
}

int InflatePDFData(LProgressHandler* progress, const uint8_t* data, uint64_t length,
                   LMemoryBlock* output, uint64_t* consumed, bool tolerateBadChecksum,
                   uint64_t outputLimit, bool* tooLarge, uint64_t expectedLength) {
  // The results are reset before any check, so a failed or cancelled call leaves consumed at 0 and
  // the block freed.
  if (consumed) *consumed = 0;
  if (tooLarge) *tooLarge = false;
  if (!output) return 2;
  output->Free();
  if (!data || length == 0) return 2;
  z_stream z;
  // Zeroed allocator fields make zlib use its own allocator, and avail_in at 0 lets the first Feed
  // hand over input.
  memset(&z, 0, sizeof z);
  // Automatic detection takes gzip data as well as the zlib format.
  if (inflateInit2(&z, 15 + 32) != Z_OK) return 2;
  // One byte more than the limit tells a stream that fits exactly from one that is too long.
  const uint64_t cap = outputLimit == UINT64_MAX ? UINT64_MAX : outputLimit + 1;
  // A first guess of four times the input, up to 1 MiB: 10,000 bytes get 40,000 of room.
  uint64_t capacity = length < kMiB / 4 ? length * 4 : kMiB;
  // A byte past the expected size lets the end arrive without growing. Deflate expands at most
  // about 1,032 times, so a size the data cannot reach is not taken.
  if (expectedLength > 0 && expectedLength < kMaxDeflateRatio * length) capacity = expectedLength + 1;
  if (capacity < 4096) capacity = 4096;
  // The cap is applied last so that it wins over the 4,096 minimum: a limit of 100 gives 101 bytes
  // of room.
  if (capacity > cap) capacity = cap;
  LArray<uint8_t> buffer(NewArrayChecked<uint8_t>(capacity));
  uint64_t used = 0;
  uint64_t remaining = length;
  const uint8_t* next = data;
  int result = -1;
  while (result < 0) {
    if (Cancelled(progress)) {
      result = 1;
      break;
    }
    // Leaving by break rather than return lets inflateEnd below release zlib's state.
    if (!buffer.Get() || (used == capacity && !Grow(buffer, used, &capacity, cap))) {
      // A full buffer at the cap means too much data. A refused allocation fails with capacity
      // below the cap or nothing used, and leaves tooLarge false.
      if (tooLarge && used == capacity && capacity == cap) *tooLarge = true;
      result = 2;
      break;
    }
    Feed(z, next, remaining, kMaxZlibChunk);
    // Besides spacing out the cancellation checks, the 1 MiB step keeps the count within zlib's
    // 32-bit avail_out.
    const uint64_t room = capacity - used < kMiB ? capacity - used : kMiB;
    z.next_out = buffer.Get() + used;
    z.avail_out = static_cast<uInt>(room);
    const int status = inflate(&z, Z_NO_FLUSH);
    used += room - z.avail_out;
    // Without room left the output grows.
    result = InflateStepOutcome(status, z.avail_in == 0 && remaining == 0, z.avail_out > 0, z.adler, data,
                                length, tolerateBadChecksum);
  }
  // This counts what zlib read, so bytes that follow the compressed data are not included.
  const uint64_t totalIn = z.total_in;
  inflateEnd(&z);
  // With a limit of 100, a stream of 101 bytes can end exactly in the extra byte and leave the
  // loop with 0; it is refused here.
  if (result == 0 && used > outputLimit) {
    if (tooLarge) *tooLarge = true;
    result = 2;
  }
  if (result != 0) return result;
  if (consumed) *consumed = totalIn;
  MoveToBlock(buffer, used, capacity, output);
  return 0;
}

int DeflatePDFData(LProgressHandler* progress, const uint8_t* data, uint64_t length,
                   LMemoryBlock* output) {
  if (!output) return 2;
  output->Free();
  // Null data with length 0 is accepted and gives a valid, empty zlib stream.
  if (!data && length) return 2;
  z_stream z;
  memset(&z, 0, sizeof z);
  if (deflateInit(&z, 9) != Z_OK) return 2;
  // The bound is known up front: one allocation, no growing.
  const uint64_t capacity = deflateBound(&z, length) + 64;
  LArray<uint8_t> buffer(NewArrayChecked<uint8_t>(capacity));
  uint64_t used = 0;
  uint64_t remaining = length;
  const uint8_t* next = data;
  // A refused allocation skips the loop but still reaches deflateEnd.
  int result = buffer.Get() ? -1 : 2;
  while (result < 0) {
    if (Cancelled(progress)) {
      result = 1;
      break;
    }
    // Steps of 1 MiB of input keep the cancellation checks frequent.
    Feed(z, next, remaining, kMiB);
    const uint64_t room = capacity - used < kMaxZlibChunk ? capacity - used : kMaxZlibChunk;
    z.next_out = buffer.Get() + used;
    z.avail_out = static_cast<uInt>(room);
    // Z_FINISH starts with the call that carries the last chunk and stays on afterwards, as zlib
    // requires. An input of 2.5 MiB takes two calls with Z_NO_FLUSH and then finishes.
    const int status = deflate(&z, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
    used += room - z.avail_out;
    if (status == Z_STREAM_END)
      result = 0;
    else if (status != Z_OK)
      result = 2;
  }
  deflateEnd(&z);
  if (result != 0) return result;
  MoveToBlock(buffer, used, capacity, output);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Decoders

int LPDFFlateDecoder::Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
                             LMemoryBlock* output, LPDFDictionary* parms) {
  LDefaultProgressHandler fallback;
  progress = OrDefault(progress, fallback);
  LPDFPredictorParms p;
  ReadPredictorParms(parms, &p);
  // Cancellation passes through without an error text; tooLarge adds the detail and sets
  // outputLimitHit, so callers can tell a refused size from damaged data.
  auto inflateFailed = [&](int result, bool tooLarge) {
    if (result == 2) {
      SetErrorText(kFlateError);
      if (tooLarge) SetDetailText(kTooLarge);
      outputLimitHit = tooLarge;
    }
    return result;
  };
  bool tooLarge = false;
  // Without prediction the data goes straight into output, and expectedLength can size the first
  // room.
  if (p.predictor == 1) {
    const int result = InflatePDFData(progress, input, inputLength, output, &consumed, true,
                                      outputLimit, &tooLarge, expectedLength);
    return inflateFailed(result, tooLarge);
  }
  // Checked before inflating, so an unsupported predictor costs no decoding.
  if (p.predictor != 2 && (p.predictor < 10 || p.predictor > 15)) {
    SetErrorText(kUnsupportedPredictor);
    return 2;
  }
  LMemoryBlock inflated;
  {
    LProgressRange range(progress, 0, 0.5);
    // No expected length is given for this intermediate data, so its room is guessed from the
    // input's length.
    const int result = InflatePDFData(&range, input, inputLength, &inflated, &consumed, true,
                                      outputLimit, &tooLarge);
    if (result != 0) return inflateFailed(result, tooLarge);
  }
  LProgressRange range(progress, 0.5, 0.5);
  int result;
  if (p.predictor == 2) {
    LTIFFPredictor predictor(p.columns, p.bitsPerComponent, p.colours);
    result = predictor.Decode(&range, inflated.GetData(), inflated.size, output);
    if (result == 2) SetDetailText(predictor.errorText.CStr());
  } else {
    // Predictors 10 to 15 become 0 to 5 here: 12 is passed as 2.
    LPNGPredictor predictor(p.columns, p.bitsPerComponent, p.colours, p.predictor - 10);
    result = predictor.Decode(&range, inflated.GetData(), inflated.size, output, outputLimit);
    if (result == 2) SetDetailText(predictor.errorText.CStr());
  }
  if (result == 2) SetErrorText(kFlateError);
  return result;
}

int LPDFLZWDecoder::Decode(LProgressHandler* progress, const uint8_t* input, uint64_t inputLength,
                           LMemoryBlock* output, LPDFDictionary* parms) {
  LDefaultProgressHandler fallback;
  progress = OrDefault(progress, fallback);
  LPDFPredictorParms p;
  ReadPredictorParms(parms, &p);
  if (p.predictor >= 3 && p.predictor <= 9) {
    SetErrorText(kUnsupportedPredictor);
    return 2;
  }
  // Values below 2 count as no prediction.
  const bool predicted = p.predictor >= 2;
  LMemoryBlock codes;
  // Predicted data needs a block of its own, as the predictor reads it while writing output.
  LMemoryBlock* target = predicted ? &codes : output;
  const int result = LzwDecode(PdfLzwParams(p.earlyChange), progress, input, inputLength, target,
                               &consumed, false, outputLimit);
  if (result != 0) {
    if (result == 2) SetErrorText(kLzwError);
    return result;
  }
  if (!predicted) return 0;
  int predicted_result;
  if (p.predictor == 2) {
    LTIFFPredictor predictor(p.columns, p.bitsPerComponent, p.colours);
    predicted_result = predictor.Decode(progress, codes.GetData(), codes.size, output);
    if (predicted_result == 2) SetDetailText(predictor.errorText.CStr());
  } else {
    LPNGPredictor predictor(p.columns, p.bitsPerComponent, p.colours, p.predictor - 10);
    predicted_result = predictor.Decode(progress, codes.GetData(), codes.size, output, outputLimit);
    if (predicted_result == 2) SetDetailText(predictor.errorText.CStr());
  }
  if (predicted_result == 2) SetErrorText(kLzwError);
  return predicted_result;
}

// ---------------------------------------------------------------------------------------------
// Encoder

LPDFFlateEncoder::LPDFFlateEncoder(const LPDFPredictorParms* given) {
  if (given) parms = *given;
}

int LPDFFlateEncoder::Encode(LProgressHandler* progress, LMemoryBlock* output, const uint8_t* data,
                             uint64_t length) {
  // Empty input is refused here, although DeflatePDFData would take it, and output is left
  // untouched.
  if (!output || !data || length == 0) return 2;
  LDefaultProgressHandler fallback;
  progress = OrDefault(progress, fallback);
  // Within this function the name hides zlib's deflate.
  auto deflate = [&](LProgressHandler* handler, const uint8_t* bytes, uint64_t count) {
    const int result = DeflatePDFData(handler, bytes, count, output);
    if (result == 2) errorText.AssignCString(kFlateError);
    return result;
  };
  if (parms.predictor == 1) {
    LProgressRange range(progress, 0.1, 0.9);
    return deflate(&range, data, length);
  }
  // Checked after the unpredicted case has returned, since the row layout matters to the
  // predictors alone.
  if (parms.columns < 1 || parms.bitsPerComponent < 1 || parms.colours < 1) return 2;
  // Declared outside the block below because the final deflate still reads it.
  LMemoryBlock predicted;
  {
    LProgressRange range(progress, 0.1, 0.3);
    int result;
    if (parms.predictor == 2) {
      LTIFFPredictor predictor(parms.columns, parms.bitsPerComponent, parms.colours);
      result = predictor.Encode(&range, &predicted, data, length);
      if (result == 2)
        errorText.AssignCString("An error occurred during Flate encoding with TIFF predictor");
    } else if (parms.predictor >= 10 && parms.predictor <= 15) {
      LPNGPredictor predictor(parms.columns, parms.bitsPerComponent, parms.colours,
                              parms.predictor - 10);
      result = predictor.Encode(&range, &predicted, data, length);
      if (result == 2)
        errorText.AssignCString("An error occurred during Flate encoding with PNG predictor");
    } else {
      errorText.AssignCString(kUnsupportedPredictor);
      return 2;
    }
    if (result != 0) return result;
  }
  LProgressRange range(progress, 0.4, 0.6);
  return deflate(&range, predicted.GetData(), predicted.size);
}

void LPDFFlateEncoder::MakeDecodeParms(LPDFDictionary** out) const {
  if (!out) return;
  *out = nullptr;
  if (parms.predictor == 1) return;
  LPDFDictionary* dict = new (std::nothrow) LPDFDictionary;
  if (!dict) return;
  bool ok = true;
  auto put = [&](const char* key, int32_t value) {
    LPDFHolder<LPDFInteger> number(new (std::nothrow) LPDFInteger(value));
    // One failure keeps ok false, and later calls then store nothing.
    ok = ok && number && dict->SetValue(key, number.Get());
  };
  put("Predictor", parms.predictor);
  if (parms.predictor > 1) {
    // Predictor 12 with 3 colours, 8 bits and 600 columns writes Predictor, Colors and Columns.
    if (parms.colours != 1) put("Colors", parms.colours);
    if (parms.bitsPerComponent != 8) put("BitsPerComponent", parms.bitsPerComponent);
    if (parms.columns != 1) put("Columns", parms.columns);
  }
  // An incomplete dictionary is dropped whole: a reader would take the default for a missing key
  // and undo the prediction with the wrong row layout.
  if (!ok || dict->GetEntryCount() == 0) {
    delete dict;
    return;
  }
  *out = dict;
}
