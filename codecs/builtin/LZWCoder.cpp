/*
 * Turns LZW code streams into bytes and bytes into such streams. The parameter helpers fix a
 * format's code layout, and both directions refuse parameters that do not fit a 4096-entry table.
 * The decoder writes each string as it goes, while the encoder gathers its bits in a growing
 * buffer and hands them over at the end. Both must widen their codes at the same point of the
 * stream, though the encoder's table runs one entry ahead of the decoder's.
 */
#include "codecs/builtin/LZWCoder.h"

#include <cstring>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"

namespace {

// The two belong together: codes of 12 bits reach 4095, so a code masked out of the stream is a
// valid index into the decoder's table.
constexpr int32_t kTableSize = 4096;
constexpr int32_t kMaxCodeWidth = 12;

// Parameters taken from files (a GIF's minimum code size) must describe codes that fit the table.
bool ParamsUsable(const LzwCodeParams& p) {
  return p.initialCodeWidth >= 1 && p.initialCodeWidth <= kMaxCodeWidth && p.clearCode >= 0 &&
         p.clearCode < kTableSize && p.endCode >= 0 && p.endCode + 1 < kTableSize &&
         p.earlyChange >= 0 && p.earlyChange <= 1;
}

bool Cancelled(LProgressHandler* progress) { return progress && progress->IsCancelled(); }

// Entry i stands for the string of entry prefix[i] followed by suffix[i]; a prefix of -1 marks a
// single byte and ends the walk.
struct DecoderTable {
  int32_t prefix[kTableSize];
  uint8_t suffix[kTableSize];
  uint8_t stack[kTableSize];
};

// Bits packed by the encoder, lowest first, into an output grown in steps of 8192 bytes.
class LsbBitWriter {
 public:
  // Fewer than 8 bits wait between calls. A 9-bit 256 writes 0x00 and keeps one set bit; a 9-bit
  // 65 after it makes 1 + (65 << 1) = 131, so 0x83 goes out and two bits stay. The code must fit
  // in width bits.
  bool Put(uint32_t code, int32_t width) {
    bits |= static_cast<uint64_t>(code) << count;
    count += width;
    while (count >= 8) {
      if (!PutByte(static_cast<uint8_t>(bits))) return false;
      bits >>= 8;
      count -= 8;
    }
    return true;
  }
  // Pads the last byte with zero bits. The count is not reset, so this has to be the last call.
  bool Flush() { return count == 0 || PutByte(static_cast<uint8_t>(bits)); }

  LArray<uint8_t> buffer;
  uint64_t used = 0;

 private:
  bool PutByte(uint8_t byte) {
    if (used == capacity) {
      uint8_t* grown = NewArrayChecked<uint8_t>(capacity + 8192);
      if (!grown) return false;
      if (used) memcpy(grown, buffer.Get(), used);
      buffer.Attach(grown);
      capacity += 8192;
    }
    buffer[used++] = byte;
    return true;
  }
  uint64_t capacity = 0;
  uint64_t bits = 0;
  int32_t count = 0;
};

}  // namespace

LzwCodeParams GifLzwParams(int32_t minimumCodeSize) {
  LzwCodeParams p;
  // Sizes outside 0..11 leave parameters that ParamsUsable refuses.
  const bool usable = minimumCodeSize >= 0 && minimumCodeSize < kMaxCodeWidth;
  p.initialCodeWidth = minimumCodeSize + 1;
  p.clearCode = usable ? 1 << minimumCodeSize : -1;
  p.endCode = usable ? p.clearCode + 1 : -1;
  p.earlyChange = 0;
  return p;
}

LzwCodeParams PdfLzwParams(int32_t earlyChange) {
  LzwCodeParams p;
  p.initialCodeWidth = 9;
  p.clearCode = 256;
  p.endCode = 257;
  p.earlyChange = earlyChange;
  return p;
}

int LzwDecode(const LzwCodeParams& params, LProgressHandler* progress, const uint8_t* input,
              uint64_t inputLength, LMemoryBlock* output, uint64_t* consumed,
              bool leastSignificantFirst, uint64_t outputLimit, bool stopAtLimit) {
  if (consumed) *consumed = 0;
  LMemoryWriter writer;
  if (!writer.Open(output)) return 2;
  if (!ParamsUsable(params) || (!input && inputLength)) return 2;
  if (stopAtLimit && (outputLimit == UINT64_MAX || !writer.Reserve(outputLimit))) return 2;
  // Writes what fits below the limit; false when the decoding must end (full, or failed).
  bool full = false;
  auto put = [&](const uint8_t* bytes, uint64_t count) {
    const uint64_t room = outputLimit - writer.GetSize();
    if (count > room) {
      if (!stopAtLimit) return false;
      // An output that ends exactly at the limit is not full until the next string comes, so an
      // end code right behind the last byte is still read and counted in consumed.
      full = true;
      count = room;
    }
    if (count && writer.Write(bytes, count) != count) {
      full = false;
      return false;
    }
    return !full;
  };
  DecoderTable* table = new (std::nothrow) DecoderTable;
  if (!table) return 2;
  for (int32_t i = 0; i < kTableSize; ++i) {
    table->prefix[i] = -1;
    table->suffix[i] = static_cast<uint8_t>(i);
  }
  int32_t nextCode = params.endCode + 1;
  int32_t width = params.initialCodeWidth;
  bool firstCode = true;
  int32_t previous = 0;
  uint64_t bits = 0;
  int32_t bitCount = 0;
  uint64_t position = 0;
  int result = 0;
  for (;;) {
    while (bitCount < width && position < inputLength) {
      const uint64_t byte = input[position++];
      if (leastSignificantFirst)
        bits |= byte << bitCount;
      else
        bits = (bits << 8) | byte;
      bitCount += 8;
    }
    if (bitCount < width) break;
    const uint32_t mask = (1u << width) - 1;
    int32_t code;
    if (leastSignificantFirst) {
      code = static_cast<int32_t>(bits & mask);
      bits >>= width;
      bitCount -= width;
    } else {
      bitCount -= width;
      code = static_cast<int32_t>((bits >> bitCount) & mask);
      bits &= (uint64_t{1} << bitCount) - 1;
    }
    if (code == params.endCode) break;
    if (code == params.clearCode) {
      nextCode = params.endCode + 1;
      width = params.initialCodeWidth;
      firstCode = true;
    } else if (firstCode) {
      // Only roots can start the data; anything else means the stream is damaged.
      if (code > params.endCode) {
        result = 2;
        break;
      }
      const uint8_t byte = static_cast<uint8_t>(code);
      if (!put(&byte, 1)) {
        result = full ? 0 : 2;
        break;
      }
      firstCode = false;
      previous = code;
    } else {
      // A code not in the table yet stands for the previous string plus that string's first byte.
      // If 65 is followed by 258 while 258 is the next free code, "A" is written, then its first
      // byte again, and 258 becomes "AA".
      const bool known = code < nextCode;
      // The string is built backwards at the top of the stack and written in reading order.
      int32_t top = kTableSize;
      for (int32_t entry = known ? code : previous; entry >= 0; entry = table->prefix[entry]) {
        if (top == 0) {
          top = -1;
          break;
        }
        table->stack[--top] = table->suffix[entry];
      }
      if (top < 0) {
        result = 2;
        break;
      }
      const uint8_t first = table->stack[top];
      const uint64_t count = static_cast<uint64_t>(kTableSize - top);
      if (!put(table->stack + top, count) || (!known && !put(&first, 1))) {
        result = full ? 0 : 2;
        break;
      }
      if (nextCode < kTableSize) {
        table->prefix[nextCode] = previous;
        table->suffix[nextCode] = first;
        ++nextCode;
      }
      // With 9-bit codes and no early change, adding entry 511 makes nextCode 512, and the next
      // code is read with 10 bits; an early change of 1 widens one entry sooner. At 12 bits the
      // width stays.
      if (width < kMaxCodeWidth && nextCode + params.earlyChange == (1 << width)) ++width;
      previous = code;
    }
    if (Cancelled(progress)) {
      result = 1;
      break;
    }
  }
  delete table;
  writer.Close();
  if (result == 0 && consumed) *consumed = position;
  return result;
}

// Follows the longest string already in the table, writes its code, adds that string plus the next
// byte as an entry and starts again from this byte. Data bytes serve directly as root codes, so
// they must lie below the clear code.
int LzwEncode(const LzwCodeParams& params, LProgressHandler* progress, LMemoryBlock* output,
              const uint8_t* data, uint64_t length) {
  if (!output || !data || length == 0 || !ParamsUsable(params)) return 2;
  // A tree of strings in which a node's index is its code. Index 0 means no child or sibling,
  // which works because new entries start at endCode + 1 and so are never 0.
  struct Node {
    uint16_t suffix, firstChild, nextSibling;
  };
  Node* table = new (std::nothrow) Node[kTableSize];
  if (!table) return 2;
  auto reset = [&] { memset(table, 0, sizeof(Node) * kTableSize); };
  reset();
  LsbBitWriter out;
  int32_t width = params.initialCodeWidth;
  int32_t nextCode = params.endCode + 1;
  bool ok = out.Put(static_cast<uint32_t>(params.clearCode), width);
  uint32_t prefix = data[0];
  // True while the prefix will be the first code after a clear: the decoder adds no entry for
  // such a code.
  bool prefixStartsTable = true;
  int result = 0;
  for (uint64_t i = 1; ok && i < length; ++i) {
    // A check per byte would cost more than the coding itself.
    if ((i & 0xFFF) == 0) {
      if (Cancelled(progress)) {
        result = 1;
        break;
      }
      if (progress) progress->SetProgress(static_cast<double>(i) / static_cast<double>(length));
    }
    const uint8_t c = data[i];
    uint32_t child = table[prefix].firstChild;
    uint32_t last = 0;
    while (child && table[child].suffix != c) {
      last = child;
      child = table[child].nextSibling;
    }
    if (child) {
      prefix = child;
      continue;
    }
    table[nextCode].suffix = c;
    if (last)
      table[last].nextSibling = static_cast<uint16_t>(nextCode);
    else
      table[prefix].firstChild = static_cast<uint16_t>(nextCode);
    ++nextCode;
    ok = out.Put(prefix, width);
    // The table is given up before it fills: with no early change, entry 4094 is the last one
    // added, then the clear code goes out in the old width and both sides start over.
    if (nextCode + params.earlyChange == kTableSize - 1) {
      ok = ok && out.Put(static_cast<uint32_t>(params.clearCode), width);
      reset();
      nextCode = params.endCode + 1;
      width = params.initialCodeWidth;
      prefixStartsTable = true;
    } else {
      // The decoder adds an entry one code later than this side, so it reaches 512 when nextCode
      // here is 513; hence > where the decoder tests ==.
      if (nextCode + params.earlyChange > (1 << width)) ++width;
      prefixStartsTable = false;
    }
    prefix = c;
  }
  if (result == 0 && ok) {
    ok = out.Put(prefix, width);
    // The decoder adds an entry for the last prefix and may widen its codes before it reads the
    // end code; writing the end code narrower would leave it reading past it.
    if (!prefixStartsTable && width < kMaxCodeWidth &&
        nextCode + params.earlyChange == (1 << width))
      ++width;
    ok = ok && out.Put(static_cast<uint32_t>(params.endCode), width) && out.Flush();
  }
  delete[] table;
  if (result == 1) return 1;
  if (!ok) return 2;
  // The output is opened only now, so a cancel or a failure while coding leaves it untouched.
  LMemoryWriter writer;
  if (!writer.Open(output) || writer.Write(out.buffer.Get(), out.used) != out.used) return 2;
  writer.Close();
  if (progress) progress->SetProgress(1.0);
  return 0;
}
