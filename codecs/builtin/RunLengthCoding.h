// The two byte-oriented run-length codings of the built-in codecs, which differ in their header
// byte and are not interchangeable:
//
//   header h     PackBits (Photoshop documents)         high-bit coding (Maya IFF tiles)
//   0..127       h + 1 literal bytes follow             h + 1 literal bytes follow
//   128          no operation: the next byte is a header the next byte once
//   129..255     the next byte 257 - h times (2..128)   the next byte (h - 128) + 1 times (2..128)
//
// PackBits is read through a streaming source (PackBitsReader) over the codecs' byte source
// (CodecByteSource) and written a plane at a time (PackBitsEncodePlane); the high-bit coding
// works on plain byte arrays (DecodeIffRle, EncodeIffRle). Everything here is reentrant.
#pragma once

#include <cstdint>

#include "codecs/builtin/CodecByteStream.h"

class LProgressHandler;

// The PackBits byte source of the Photoshop decoder. Raw data passes through the same source:
// the caller sets the run state to a positive budget, and every byte of it is a literal.
class PackBitsReader {
 public:
  PackBitsReader(CodecByteSource* source, bool sixteenBits)
      : input(source), sixteenBit(sixteenBits) {}

  // Starts afresh: a header is due (PackBits), or budget bytes pass as they are (raw data).
  void Reset() { runState = 0; }
  void ResetRaw(uint64_t budget) {
    runState = budget > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(budget);
  }

  // One byte of the decoded stream; false when the input ends (a packet cut short included).
  bool ReadByte(uint8_t* out);
  // One 8-bit sample: a byte, or the high (first) byte of a big-endian 16-bit pair whose second
  // byte is read and dropped, or a big-endian 32-bit float of 0..1 scaled (beyond that range,
  // and not a number, it is held at the nearer end, 0 for NaN).
  bool ReadSample(uint8_t* out);
  // count samples in a row, as count calls of ReadSample would deliver them.
  bool ReadSamples(uint8_t* out, uint64_t count);

  CodecByteSource* input;
  bool sixteenBit;
  bool floatSamples = false;  // 32-bit floats; sixteenBit is then false
  // 0: a header is due; n > 0: n literal bytes remain; n < 0: the repeat byte is still to be
  // delivered -n times.
  int64_t runState = 0;
  uint8_t repeatByte = 0;

 private:
  // count decoded bytes; false when the input ends first.
  bool ReadBytes(uint8_t* out, uint64_t count);
  bool ReadHeader();
};

// PackBits-encodes a plane of width x rows bytes (row after row, no padding) into destination,
// which has room for width x rows bytes: rows 16-bit big-endian row byte counts, then the packets
// of every row (packets never cross a row). 0 done (*outLength = the bytes written, always fewer
// than width x rows), 1 cancelled, 2 when the plane is narrower than 5 bytes, when the result
// would not be smaller than the plane, or when a row's packets do not fit a 16-bit count (the
// caller then stores the plane raw). Rows are coded on all cores.
int PackBitsEncodePlane(LProgressHandler* progress, const uint8_t* plane, int width, int rows,
                        uint8_t* destination, uint64_t* outLength);

// High-bit run-length decoding of input into output (null: the packets are only walked), up to
// outputSize bytes. A packet that runs past the end of the output or of the input is cut there.
// Returns the input bytes consumed.
uint64_t DecodeIffRle(uint8_t* output, uint64_t outputSize, const uint8_t* input,
                      uint64_t inputSize);
// High-bit run-length encoding: runs of 2 to 128 equal bytes and literals of up to 128 bytes.
// Returns the bytes written, or 0 when the input is shorter than 2 bytes, the capacity is 1 or
// less, or the coded data would not fit in the capacity.
uint64_t EncodeIffRle(uint8_t* output, uint64_t capacity, const uint8_t* input, uint64_t inputSize);
