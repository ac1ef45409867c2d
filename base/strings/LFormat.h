// The printf-style formatting engine: one engine writing into a fixed sink (260-byte strings and
// caller buffers) or into a growable string.
//
// Conversions: %s, %%, the integer conversions d i u x X o c (with the length modifiers hh h l ll
// L q z j t), %p, the floating conversions e E f F g G a A (L reads a long double), %m. Width and
// precision may be digits or '*'; the flags - + blank # 0 are read as printf reads them. %s puts
// the text unpadded (width has no effect; a precision bounds the bytes read; a null pointer puts
// nothing). Numbers always use '.' as the decimal separator, whatever the locale. %n consumes its
// pointer and writes nothing. An unknown conversion is put as it stands and takes no argument; a
// format that ends inside a conversion ends there.
#pragma once

#include <cstdarg>
#include <cstdint>

template <typename T>
class LStringLongTemplate;
template <>
class LStringLongTemplate<char>;

#define QV_PRINTF_FORMAT(formatIndex, firstArg) \
  __attribute__((format(printf, formatIndex, firstArg)))

// A fixed sink: characters are stored while position < limit, the rest dropped silently. The
// buffer must hold limit + 1 bytes so that the caller can terminate at position.
struct LFormatSink {
  char* buffer;
  uint64_t position;
  uint64_t limit;
};

// The size of the fixed strings and the text they keep.
constexpr uint64_t kShortStringSize = 260;
constexpr uint64_t kShortStringLimit = kShortStringSize - 1;

// Runs the engine into a fixed sink; the caller writes the NUL at sink.position. Returns
// sink.position afterwards (the length of the text in the buffer).
uint64_t FormatIntoSinkV(LFormatSink& sink, const char* format, va_list args);
uint64_t FormatIntoSink(LFormatSink& sink, const char* format, ...) QV_PRINTF_FORMAT(2, 3);

// Formats into buffer[position...] keeping at most limit characters in all, and terminates.
// Returns the resulting text length.
uint64_t FormatIntoBufferV(char* buffer, uint64_t position, uint64_t limit, const char* format,
                           va_list args);
uint64_t FormatIntoBuffer(char* buffer, uint64_t position, uint64_t limit, const char* format, ...)
    QV_PRINTF_FORMAT(4, 5);

// Replaces the contents of a 260-byte buffer; at most 259 characters, always terminated.
uint64_t FormatShortStringV(char* out, const char* format, va_list args);
uint64_t FormatShortString(char* out, const char* format, ...) QV_PRINTF_FORMAT(2, 3);
uint64_t FormatString260(char* out, const char* format, ...) QV_PRINTF_FORMAT(2, 3);

// Appends to a growable string at its length with the growable-sink rule (the buffer grows to
// four times its capacity when full; beyond 512 MiB further characters are dropped), terminates
// it and returns the resulting length.
uint64_t FormatIntoLongStringV(LStringLongTemplate<char>& out, const char* format, va_list args);
uint64_t FormatIntoLongString(LStringLongTemplate<char>& out, const char* format, ...)
    QV_PRINTF_FORMAT(2, 3);

// The characters printf's "%f" gives for a value held exactly in a float (path coordinates and
// the like), made without printf's cost: writers that print millions of them spend most of their
// time there. out receives at most 48 bytes and is terminated; returns the length.
uint64_t FormatFloatFixed6(char out[48], float value);

// Appends count bytes to a growable string with the growable-sink rule and terminates it; for
// producers that build text piece by piece (line and field readers, XML writers).
void AppendToLongStringSink(LStringLongTemplate<char>& out, const char* chars, uint64_t count);
