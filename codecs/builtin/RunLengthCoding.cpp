/*
 * Reads and writes two run-length codings, PackBits and the high-bit form. The PackBits reader
 * keeps the unfinished packet in runState and repeatByte, so single bytes, samples and long
 * stretches can be requested in turn from one stream. The plane encoder codes rows in parallel
 * into separate slots and then packs them one after another behind a table of row lengths. The
 * high-bit decoder walks packets in plain memory, while its encoder is a small state machine that
 * holds bytes back until it knows whether they belong to a run or a literal.
 */
#include "codecs/builtin/RunLengthCoding.h"

#include <cstring>

#include "base/files/LByteOrder.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/CodecByteStream.h"

// ---------------------------------------------------------------------------------------------
// PackBits reading

bool PackBitsReader::ReadHeader() {
  // Loops because any number of no-operation headers may precede a real one. On success runState
  // is never 0, which ReadByte and ReadBytes rely on.
  for (;;) {
    uint8_t header;
    if (!input->ReadByte(&header)) return false;
    const int h = static_cast<int8_t>(header);
    if (h == -128) continue;
    if (h >= 0) {
      runState = h + 1;
      return true;
    }
    // Header 254 is h = -2 and sets runState to -3: three copies, as 257 - 254 says. If the repeat
    // byte is missing, runState stays 0.
    if (!input->ReadByte(&repeatByte)) return false;
    // All 1 - h copies are still to come.
    runState = h - 1;
    return true;
  }
}

bool PackBitsReader::ReadByte(uint8_t* out) {
  // Literals count down to 0 and repeats count up to it, so 0 marks the end of either. A raw
  // budget ends there too: a read beyond it would take the next byte for a header.
  if (runState == 0 && !ReadHeader()) return false;
  if (runState > 0) {
    --runState;
    return input->ReadByte(out);
  }
  ++runState;
  *out = repeatByte;
  return true;
}

namespace {

uint8_t FloatSampleToByte(const uint8_t* bytes) {
  const uint32_t bits = LoadBE32(bytes);
  float value;
  memcpy(&value, &bits, sizeof value);
  // Written as a negation so that NaN, for which value > 0 is false, ends at 0 along with the
  // negatives.
  if (!(value > 0)) return 0;
  if (value >= 1) return 255;
  // Rounds to nearest: 0.5 becomes 127.5, then 128. The tests above keep the conversion within a
  // byte's range.
  return static_cast<uint8_t>(value * 255 + 0.5f);
}

}  // namespace

bool PackBitsReader::ReadSample(uint8_t* out) {
  if (floatSamples) {
    uint8_t bytes[4];
    if (!ReadBytes(bytes, 4)) return false;
    *out = FloatSampleToByte(bytes);
    return true;
  }
  uint8_t low;
  // The second byte must be consumed even though it is dropped, or the next sample would start in
  // the middle of a pair.
  return ReadByte(out) && (!sixteenBit || ReadByte(&low));
}

// Delivers as much of a packet as fits at a time. With runState -3 and count 5 it fills three
// bytes, reads a header, then takes two from the next packet; what that packet has left waits for
// the next call.
bool PackBitsReader::ReadBytes(uint8_t* out, uint64_t count) {
  while (count) {
    if (runState == 0 && !ReadHeader()) return false;
    if (runState > 0) {
      const uint64_t step = count < static_cast<uint64_t>(runState) ? count : runState;
      if (!input->Read(out, step)) return false;
      runState -= static_cast<int64_t>(step);
      out += step;
      count -= step;
    } else {
      const uint64_t pending = static_cast<uint64_t>(-runState);
      const uint64_t step = count < pending ? count : pending;
      memset(out, repeatByte, step);
      runState += static_cast<int64_t>(step);
      out += step;
      count -= step;
    }
  }
  return true;
}

bool PackBitsReader::ReadSamples(uint8_t* out, uint64_t count) {
  if (!sixteenBit && !floatSamples) return ReadBytes(out, count);
  constexpr uint64_t kSamples = 2048;
  const uint64_t width = floatSamples ? 4 : 2;
  // A fixed stack buffer, so long rows are done in pieces of 2048 samples. A packet may end inside
  // a sample or a piece, since ReadBytes carries its state across.
  uint8_t samples[4 * kSamples];
  while (count) {
    const uint64_t step = count < kSamples ? count : kSamples;
    if (!ReadBytes(samples, width * step)) return false;
    if (floatSamples) {
      for (uint64_t i = 0; i < step; ++i) out[i] = FloatSampleToByte(samples + 4 * i);
    } else {
      for (uint64_t i = 0; i < step; ++i) out[i] = samples[2 * i];
    }
    out += step;
    count -= step;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// PackBits encoding

namespace {

// The packets of one row; returns their byte count (at most width + ceil(width / 128)). Pairs of
// equal bytes at the start of a packet become runs, three equal bytes always end a literal.
uint64_t EncodePackBitsRow(const uint8_t* row, uint64_t width, uint8_t* out) {
  uint64_t n = 0;
  uint64_t x = 0;
  while (x < width) {
    const uint8_t value = row[x];
    uint64_t run = 1;
    while (x + run < width && run < 128 && row[x + run] == value) ++run;
    if (run >= 2) {
      // A run of 2 gives header 255 and one of 128 gives 129, so the no-operation value 128 is
      // never written.
      out[n++] = static_cast<uint8_t>(257 - run);
      out[n++] = value;
      x += run;
      continue;
    }
    uint64_t h = 1;
    while (h < 128 && x + h < width) {
      const uint64_t p = x + h;
      // A pair inside a literal stays there, as splitting would cost an extra header: A B B C
      // takes 5 bytes as one literal but 6 as three packets. A B B B does split, into 4 bytes.
      if (p + 2 < width && row[p] == row[p + 1] && row[p + 1] == row[p + 2]) break;
      ++h;
    }
    out[n++] = static_cast<uint8_t>(h - 1);
    memcpy(out + n, row + x, h);
    n += h;
    x += h;
  }
  return n;
}

}  // namespace

int PackBitsEncodePlane(LProgressHandler* progress, const uint8_t* plane, int width, int rows,
                        uint8_t* destination, uint64_t* outLength) {
  progress = CodecProgressOrSilent(progress);
  // The width limit also keeps w - 2 below from wrapping and the budget above zero.
  if (width < 5 || rows < 1 || !plane || !destination) return 2;
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t r = static_cast<uint64_t>(rows);
  // The room left for packets once the counts are in: the result must end strictly below it.
  const uint64_t budget = r * (w - 2);
  uint8_t* const packets = destination + 2 * r;
  // The longest a coded row can get, one header for every 128 literal bytes: a width of 300 needs
  // 303.
  const uint64_t slot = w + (w + 127) / 128;

  // Rows are coded a step at a time on all cores, each into a slot of its own, then laid one
  // after another; the step is also the unit between two cancellation checks.
  const int step = static_cast<int>((r + 99) / 100);
  // Rounding up keeps the steps to 100 at most: 250 rows go in steps of 3, so the scratch memory
  // holds three slots, not the whole plane.
  LArray<uint8_t> scratch;
  LArray<uint64_t> lengths;
  if (!scratch.Allocate(CheckedByteCount(static_cast<uint64_t>(step), slot)) ||
      !lengths.Allocate(static_cast<uint64_t>(step))) {
    return 2;
  }
  const int minRows = LParallelBands::MinRowsForBytes(w, 64 * 1024);
  uint64_t used = 0;
  for (int first = 0; first < rows; first += step) {
    const int count = step < rows - first ? step : rows - first;
    const uint8_t* src = plane + static_cast<uint64_t>(first) * w;
    uint8_t* slots = scratch.Get();
    uint64_t* sizes = lengths.Get();
    LParallelBands::Run(count, minRows, 1, [&](int begin, int stop) {
      for (int i = begin; i < stop; ++i) {
        const uint64_t at = static_cast<uint64_t>(i);
        sizes[i] = EncodePackBitsRow(src + at * w, w, slots + at * slot);
      }
    });
    // Done in row order on one thread, because where a row goes depends on the lengths of all
    // those before it.
    for (int i = 0; i < count; ++i) {
      const uint64_t length = sizes[i];
      // A row longer than a 16-bit count could say would make the file unreadable.
      if (length > 0xFFFF || length >= budget - used) return 2;
      memcpy(packets + used, slots + static_cast<uint64_t>(i) * slot, length);
      uint8_t* count16 = destination + 2 * static_cast<uint64_t>(first + i);
      count16[0] = static_cast<uint8_t>(length >> 8);
      count16[1] = static_cast<uint8_t>(length);
      used += length;
    }
    progress->SetProgress(static_cast<double>(first + count) / rows);
    if (progress->IsCancelled()) return 1;
  }
  // Set only on success. After 1 or 2 the destination may already hold some counts and packets.
  if (outLength) *outLength = 2 * r + used;
  progress->SetProgress(1);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// High-bit coding

uint64_t DecodeIffRle(uint8_t* output, uint64_t outputSize, const uint8_t* input,
                      uint64_t inputSize) {
  if (!input) return 0;
  uint64_t in = 0, out = 0;
  while (in < inputSize && out < outputSize) {
    const uint8_t header = input[in++];
    // The low seven bits hold the count less one in both packet kinds: 0x82 is a run of 3, 0x02 a
    // literal of 3.
    const uint64_t count = (header & 127u) + 1;
    const uint64_t room = outputSize - out;
    if (header & 0x80) {
      // A run header that is the last input byte has no value to repeat; it still counts as
      // consumed.
      if (in >= inputSize) break;
      const uint8_t value = input[in++];
      const uint64_t n = count < room ? count : room;
      // Without an output the position still advances, so a walk stops at the same packet as a
      // real decode of that outputSize.
      if (output) memset(output + out, value, n);
      out += n;
    } else {
      const uint64_t present = inputSize - in;
      uint64_t n = count < present ? count : present;
      if (n > room) n = room;
      if (output) memcpy(output + out, input + in, n);
      out += n;
      // The packet's bytes are consumed even where the output has no room for them.
      in += count < present ? count : present;
    }
  }
  return in;
}

namespace {

// Appends whole packets only: one that does not fit returns false and writes nothing. Both calls
// need n from 1 to 128, the range a header can express.
class IffRleWriter {
 public:
  IffRleWriter(uint8_t* out, uint64_t capacity) : out(out), capacity(capacity) {}

  // written never exceeds capacity, so the subtraction cannot wrap.
  bool Room(uint64_t bytes) const { return capacity - written >= bytes; }
  bool Run(uint8_t value, uint64_t n) {
    if (!Room(2)) return false;
    out[written++] = static_cast<uint8_t>((n - 1) | 0x80);
    out[written++] = value;
    return true;
  }
  bool Literal(const uint8_t* bytes, uint64_t n) {
    if (!Room(n + 1)) return false;
    out[written++] = static_cast<uint8_t>(n - 1);
    memcpy(out + written, bytes, n);
    written += n;
    return true;
  }

  uint8_t* out;
  uint64_t capacity;
  uint64_t written = 0;
};

}  // namespace

uint64_t EncodeIffRle(uint8_t* output, uint64_t capacity, const uint8_t* input,
                      uint64_t inputSize) {
  if (!output || !input || inputSize < 2 || capacity <= 1) return 0;
  enum class State { Pending, Run, Literal, LiteralPair };
  IffRleWriter writer(output, capacity);
  State state = State::Pending;
  uint8_t pending = input[0];  // the pending byte, or the value of a run
  uint64_t runLength = 0;
  uint8_t literal[128];
  uint64_t literalLength = 0;

  for (uint64_t i = 1; i < inputSize; ++i) {
    // Whatever the state, at least one byte is still held back here, and its packet takes two
    // bytes or more; with less room the result cannot fit.
    if (!writer.Room(2)) return 0;
    const uint8_t c = input[i];
    switch (state) {
      case State::Pending:
        if (c == pending) {
          state = State::Run;
          runLength = 2;
        } else {
          literal[0] = pending;
          literal[1] = c;
          literalLength = 2;
          state = State::Literal;
        }
        break;
      case State::Run:
        // A run stops growing at 128. If the same byte goes on, it becomes the pending byte and
        // may start another run.
        if (c == pending && runLength <= 127) {
          ++runLength;
        } else {
          if (!writer.Run(pending, runLength)) return 0;
          pending = c;
          state = State::Pending;
        }
        break;
      case State::Literal: {
        const uint8_t last = literal[literalLength - 1];
        if (literalLength == 128) {
          if (!writer.Literal(literal, literalLength)) return 0;
          pending = c;
          state = State::Pending;
        } else if (c == last && literalLength == 127) {
          // Taking c in would fill the literal with a pair at its end. Instead the first 126 bytes
          // go out, and the last one starts a run of two with c. LiteralPair thus holds at most
          // 127 bytes and has room for one more.
          if (!writer.Literal(literal, 126)) return 0;
          pending = c;
          runLength = 2;
          state = State::Run;
        } else {
          literal[literalLength++] = c;
          if (c == last) state = State::LiteralPair;
        }
        break;
      }
      case State::LiteralPair: {
        const uint8_t last = literal[literalLength - 1];
        if (c == last) {
          // The third equal byte makes a run worthwhile, so the pair is taken back out of the
          // literal. A B B B writes the literal A here and later a run of three B. At least one
          // byte remains, since a literal starts with two different bytes.
          if (!writer.Literal(literal, literalLength - 2)) return 0;
          pending = c;
          runLength = 3;
          state = State::Run;
        } else {
          literal[literalLength++] = c;
          state = State::Literal;
        }
        break;
      }
    }
  }
  bool written;
  // Every state still holds unwritten bytes, so one last packet is due. A pair at the very end
  // stays part of its literal.
  switch (state) {
    case State::Pending:
      written = writer.Literal(&pending, 1);
      break;
    case State::Run:
      written = writer.Run(pending, runLength);
      break;
    default:
      written = writer.Literal(literal, literalLength);
      break;
  }
  return written ? writer.written : 0;
}
