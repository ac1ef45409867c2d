#include "base/strings/LFormat.h"

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "base/strings/LClassicLocale.h"
#include "base/strings/LString.h"
#include "base/strings/LUnicode.h"

namespace {

// Beyond this capacity a growable sink stops growing and drops what does not fit.
constexpr uint64_t kGrowableSinkMaxCapacity = 0x20000000;
// Characters of one conversion directive that are kept; further ones are read and dropped.
constexpr size_t kMaxCollected = 257;
// Scratch for one rendered conversion; longer renderings go to the heap, up to a bound.
constexpr size_t kScratchSize = 272;
constexpr uint64_t kMaxRendering = 16u << 20;

class FixedSink {
 public:
  explicit FixedSink(LFormatSink& sink) : sink_(sink) {}

  void Put(const char* chars, uint64_t count) {
    if (sink_.position >= sink_.limit) return;
    const uint64_t room = sink_.limit - sink_.position;
    if (count > room) count = room;
    memcpy(sink_.buffer + sink_.position, chars, count);
    sink_.position += count;
  }
  uint64_t Room() const { return sink_.position < sink_.limit ? sink_.limit - sink_.position : 0; }

 private:
  LFormatSink& sink_;
};

// Stores bytes at the string's length, growing the buffer as character-by-character production
// would (four times the capacity whenever it fills up) without reallocating for every step.
// Does not terminate.
void PutIntoLongString(LStringLongTemplate<char>& out, const char* chars, uint64_t count) {
  if (count == 0) return;
  if (out.data == nullptr || out.capacity < kShortStringSize) out.Reserve(kShortStringSize);
  if (out.data == nullptr || out.capacity == 0) return;
  uint64_t wanted = out.capacity;
  while (wanted <= out.length + count && wanted <= kGrowableSinkMaxCapacity) wanted *= 4;
  if (wanted > out.capacity) out.Reserve(wanted);
  // Room for the text, keeping one byte for the terminator (also when growth was refused).
  const uint64_t room = out.capacity > out.length + 1 ? out.capacity - out.length - 1 : 0;
  if (count > room) count = room;
  memcpy(out.data + out.length, chars, count);
  out.length += count;
}

class GrowableSink {
 public:
  explicit GrowableSink(LStringLongTemplate<char>& out) : out_(out) {}
  void Put(const char* chars, uint64_t count) { PutIntoLongString(out_, chars, count); }
  // One conversion's rendering is bounded; only absurd widths come near this.
  uint64_t Room() const { return kMaxRendering; }

 private:
  LStringLongTemplate<char>& out_;
};

// Length modifiers as printf reads them; 'q' and an 'L' before an integer conversion read a
// long long, as the C library does.
enum class LengthModifier {
  kNone,
  kChar,
  kShort,
  kLong,
  kLongLong,
  kLongDouble,
  kSize,
  kMax,
  kPtrDiff
};

constexpr struct {
  char character;
  LengthModifier modifier;
} kSingleModifiers[] = {{'h', LengthModifier::kShort},    {'l', LengthModifier::kLong},
                        {'q', LengthModifier::kLongLong}, {'L', LengthModifier::kLongDouble},
                        {'z', LengthModifier::kSize},     {'j', LengthModifier::kMax},
                        {'t', LengthModifier::kPtrDiff}};

// One conversion directive, split the way printf reads it.
struct Directive {
  char flags[8] = {0};  // distinct flag characters, NUL-terminated
  bool hasWidth = false;
  long long width = 0;  // a width taken from the arguments may be negative (left-justify)
  bool hasPrecision = false;
  long long precision = 0;  // negative: as if no precision was given
  bool widthFromArgs = false;
  bool precisionFromArgs = false;
  LengthModifier length = LengthModifier::kNone;
};

bool IsCollected(char c) {
  switch (c) {
    case '.':
    case 'l':
    case 'L':
    case 'z':
    case 'h':
    case 'j':
    case 't':
    case 'q':
    case '-':
    case '+':
    case ' ':
    case '#':
    case '*':
      return true;
    default:
      return c >= '0' && c <= '9';
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

long long ReadNumber(const char* text, size_t& i, size_t n) {
  long long value = 0;
  for (; i < n && IsDigit(text[i]); ++i) {
    // Absurd widths are clamped; the renderer refuses them.
    if (value < 100000000000LL) value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Splits the collected characters; false when they are not in printf order.
bool ParseDirective(const char* text, size_t n, Directive& directive) {
  size_t i = 0;
  size_t flagCount = 0;
  for (; i < n && strchr("-+ #0", text[i]) != nullptr; ++i) {
    if (flagCount + 1 < sizeof(directive.flags) && !memchr(directive.flags, text[i], flagCount)) {
      directive.flags[flagCount++] = text[i];
      directive.flags[flagCount] = 0;
    }
  }
  if (i < n && text[i] == '*') {
    directive.hasWidth = directive.widthFromArgs = true;
    ++i;
  } else if (i < n && IsDigit(text[i])) {
    directive.hasWidth = true;
    directive.width = ReadNumber(text, i, n);
  }
  if (i < n && text[i] == '.') {
    ++i;
    directive.hasPrecision = true;
    if (i < n && text[i] == '*') {
      directive.precisionFromArgs = true;
      ++i;
    } else {
      directive.precision = ReadNumber(text, i, n);
    }
  }
  const char* rest = text + i;
  switch (n - i) {
    case 0:
      directive.length = LengthModifier::kNone;
      return true;
    case 1:
      for (const auto& single : kSingleModifiers) {
        if (single.character == rest[0]) {
          directive.length = single.modifier;
          return true;
        }
      }
      return false;
    case 2:
      if (rest[0] == 'h' && rest[1] == 'h')
        directive.length = LengthModifier::kChar;
      else if (rest[0] == 'l' && rest[1] == 'l')
        directive.length = LengthModifier::kLongLong;
      else
        return false;
      return true;
    default:
      return false;
  }
}

// "%" + flags + width + precision + modifier + conversion, with values taken from the arguments
// written out, so that snprintf reads exactly one argument (or none).
void BuildDirectiveText(const Directive& directive, const char* modifier, char conversion,
                        char* out) {
  char* p = out;
  *p++ = '%';
  for (const char* f = directive.flags; *f; ++f) *p++ = *f;
  if (directive.hasWidth) {
    long long width = directive.width;
    if (width < 0) {
      *p++ = '-';
      width = -width;
    }
    p += snprintf(p, 24, "%lld", width);
  }
  if (directive.hasPrecision && directive.precision >= 0)
    p += snprintf(p, 24, ".%lld", directive.precision);
  for (const char* m = modifier; *m; ++m) *p++ = *m;
  *p++ = conversion;
  *p = 0;
}

template <class Sink>
void PutRendered(Sink& sink, const char* directive, const char* scratch, int produced,
                 const auto& render) {
  if (produced < 0) return;  // refused by the C library (for example an absurd width)
  if (static_cast<size_t>(produced) < kScratchSize) {
    sink.Put(scratch, strlen(scratch));
    return;
  }
  uint64_t wanted = static_cast<uint64_t>(produced);
  if (wanted > sink.Room()) wanted = sink.Room();
  char* heap = wanted >= kScratchSize ? static_cast<char*>(malloc(wanted + 1)) : nullptr;
  if (heap == nullptr) {
    sink.Put(scratch, strlen(scratch));
    return;
  }
  render(heap, wanted + 1, directive);
  sink.Put(heap, strlen(heap));
  free(heap);
}

// Renders one conversion through snprintf with the value given.
template <class Sink, class T>
void RenderValue(Sink& sink, const char* directive, T value) {
  char scratch[kScratchSize];
  auto render = [&](char* out, size_t size, const char* s) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return snprintf(out, size, s, value);
#pragma GCC diagnostic pop
  };
  const int produced = render(scratch, sizeof(scratch), directive);
  PutRendered(sink, directive, scratch, produced, render);
}

template <class Sink>
void RenderNoValue(Sink& sink, const char* directive) {
  char scratch[kScratchSize];
  auto render = [&](char* out, size_t size, const char* s) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    return snprintf(out, size, s);
#pragma GCC diagnostic pop
  };
  const int produced = render(scratch, sizeof(scratch), directive);
  PutRendered(sink, directive, scratch, produced, render);
}

// Integers without flags other than '0' and with modest widths and precisions, written without a
// C library call (these are the conversions of settings, colours and times). False when the
// directive needs the C library.
template <class Sink>
bool PutInteger(Sink& sink, const Directive& directive, unsigned long long magnitude, bool negative,
                char conversion) {
  constexpr long long kMaxPad = 64;
  const bool zeroFlag = directive.flags[0] == '0' && directive.flags[1] == 0;
  if ((directive.flags[0] != 0 && !zeroFlag) || directive.width < 0 || directive.width > kMaxPad ||
      directive.precision > kMaxPad) {
    return false;
  }
  const bool hasPrecision = directive.hasPrecision && directive.precision >= 0;
  char text[3 * kMaxPad];
  char* end = text + sizeof(text);
  char* p = end;
  // A zero precision prints nothing for the value 0.
  if (!(hasPrecision && directive.precision == 0 && magnitude == 0)) {
    if (conversion == 'o') {
      do *--p = char('0' + (magnitude & 7));
      while ((magnitude >>= 3) != 0);
    } else if (conversion == 'x' || conversion == 'X') {
      const char* alphabet = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
      do *--p = alphabet[magnitude & 15];
      while ((magnitude >>= 4) != 0);
    } else {
      do *--p = char('0' + magnitude % 10);
      while ((magnitude /= 10) != 0);
    }
  }
  long long digits = hasPrecision ? directive.precision : 0;
  if (zeroFlag && !hasPrecision) digits = directive.width - (negative ? 1 : 0);
  while (end - p < digits) *--p = '0';
  if (negative) *--p = '-';
  while (end - p < directive.width) *--p = ' ';
  sink.Put(p, static_cast<uint64_t>(end - p));
  return true;
}

template <class Sink>
void PutWideText(Sink& sink, const wchar_t* text, const Directive& directive) {
  const bool bounded = directive.hasPrecision && directive.precision >= 0;
  uint64_t left = bounded ? static_cast<uint64_t>(directive.precision) : UINT64_MAX;
  for (; *text; ++text) {
    char bytes[5];
    const size_t count = Utf8EncodeCodePoint(static_cast<uint32_t>(*text), bytes);
    if (count > left) break;
    sink.Put(bytes, count);
    left -= count;
  }
}

// Reads an integer argument with the caller's type; signed values come back sign-extended.
template <bool kSigned>
unsigned long long ReadInteger(va_list* ap, LengthModifier length) {
  auto read = [ap]<class T>(T*) -> unsigned long long {
    using Arg = std::conditional_t<kSigned, T, std::make_unsigned_t<T>>;
    // Types narrower than int arrive promoted.
    using Passed = std::conditional_t<(sizeof(Arg) < sizeof(int)),
                                      std::conditional_t<kSigned, int, unsigned>, Arg>;
    return static_cast<unsigned long long>(static_cast<Arg>(va_arg(*ap, Passed)));
  };
  switch (length) {
    case LengthModifier::kLong:
      return read(static_cast<long*>(nullptr));
    case LengthModifier::kLongLong:
    case LengthModifier::kLongDouble:
      return read(static_cast<long long*>(nullptr));
    case LengthModifier::kSize:
      return read(static_cast<ssize_t*>(nullptr));
    case LengthModifier::kMax:
      return read(static_cast<intmax_t*>(nullptr));
    case LengthModifier::kPtrDiff:
      return read(static_cast<ptrdiff_t*>(nullptr));
    case LengthModifier::kShort:
      return read(static_cast<short*>(nullptr));
    case LengthModifier::kChar:
      return read(static_cast<signed char*>(nullptr));
    default:
      return read(static_cast<int*>(nullptr));
  }
}

template <class Sink>
void Convert(Sink& sink, const char* collected, size_t n, char conversion, va_list* ap) {
  if (conversion == '%') {
    sink.Put("%", 1);
    return;
  }
  Directive directive;
  bool known = n == 0 || ParseDirective(collected, n, directive);
  if (known && strchr("diuxXocspeEfFgGaAnm", conversion) == nullptr) known = false;
  if (!known) {
    // printf leaves an unknown conversion as it stands; it takes no argument.
    sink.Put("%", 1);
    sink.Put(collected, n);
    sink.Put(&conversion, 1);
    return;
  }
  if (directive.widthFromArgs) directive.width = va_arg(*ap, int);
  if (directive.precisionFromArgs) directive.precision = va_arg(*ap, int);
  const LengthModifier length = directive.length;
  const bool isLong = length == LengthModifier::kLong;
  char directiveText[64];

  switch (conversion) {
    case 's': {
      // Width has no effect on texts; a precision bounds how far the text is read.
      const bool bounded = directive.hasPrecision && directive.precision >= 0;
      if (isLong) {
        const wchar_t* text = va_arg(*ap, const wchar_t*);
        if (text != nullptr) PutWideText(sink, text, directive);
        return;
      }
      const char* text = va_arg(*ap, const char*);
      if (text == nullptr) return;
      const size_t count =
          bounded ? strnlen(text, static_cast<size_t>(directive.precision)) : strlen(text);
      sink.Put(text, count);
      return;
    }
    case 'c':
      BuildDirectiveText(directive, isLong ? "l" : "", 'c', directiveText);
      if (isLong) {
        RenderValue(sink, directiveText, static_cast<wint_t>(va_arg(*ap, wint_t)));
      } else {
        RenderValue(sink, directiveText, va_arg(*ap, int));
      }
      return;
    case 'p':
      BuildDirectiveText(directive, "", 'p', directiveText);
      RenderValue(sink, directiveText, va_arg(*ap, void*));
      return;
    case 'n':
      (void)va_arg(*ap, void*);
      return;
    case 'm':
      BuildDirectiveText(directive, "", 'm', directiveText);
      RenderNoValue(sink, directiveText);
      return;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      const locale_t previous = uselocale(ClassicLocale());
      if (length == LengthModifier::kLongDouble) {
        BuildDirectiveText(directive, "L", conversion, directiveText);
        RenderValue(sink, directiveText, va_arg(*ap, long double));
      } else {
        BuildDirectiveText(directive, "", conversion, directiveText);
        RenderValue(sink, directiveText, va_arg(*ap, double));
      }
      uselocale(previous);
      return;
    }
    default:
      break;
  }

  // Integers: read with the caller's type, then render as a long long of the same value.
  const bool isSigned = conversion == 'd' || conversion == 'i';
  const unsigned long long bits =
      isSigned ? ReadInteger<true>(ap, length) : ReadInteger<false>(ap, length);
  const bool negative = isSigned && static_cast<long long>(bits) < 0;
  const unsigned long long magnitude = negative ? 0ULL - bits : bits;
  if (PutInteger(sink, directive, magnitude, negative, isSigned ? 'd' : conversion)) return;
  BuildDirectiveText(directive, "ll", conversion, directiveText);
  RenderValue(sink, directiveText, bits);
}

template <class Sink>
void RunEngine(Sink& sink, const char* format, va_list* ap) {
  if (format == nullptr) return;
  const char* f = format;
  for (;;) {
    const char* literal = f;
    while (*f != 0 && *f != '%') ++f;
    if (f != literal) sink.Put(literal, static_cast<uint64_t>(f - literal));
    if (*f == 0) return;
    ++f;
    char collected[kMaxCollected];
    size_t n = 0;
    while (IsCollected(*f)) {
      if (n < kMaxCollected) collected[n++] = *f;
      ++f;
    }
    const char conversion = *f;
    if (conversion == 0) return;  // unfinished conversion: nothing more is produced
    ++f;
    Convert(sink, collected, n, conversion, ap);
  }
}

void TerminateLongString(LStringLongTemplate<char>& out) {
  if (out.data == nullptr) out.Reserve(kShortStringSize);
  if (out.data != nullptr) out.data[out.length] = 0;
}

}  // namespace

uint64_t FormatIntoSinkV(LFormatSink& sink, const char* format, va_list args) {
  if (sink.buffer == nullptr) return sink.position;
  va_list ap;
  va_copy(ap, args);
  FixedSink fixed(sink);
  RunEngine(fixed, format, &ap);
  va_end(ap);
  return sink.position;
}

uint64_t FormatIntoSink(LFormatSink& sink, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint64_t result = FormatIntoSinkV(sink, format, args);
  va_end(args);
  return result;
}

uint64_t FormatIntoBufferV(char* buffer, uint64_t position, uint64_t limit, const char* format,
                           va_list args) {
  if (buffer == nullptr) return 0;
  LFormatSink sink{buffer, position, limit};
  // A text already past the limit is left as it is.
  if (position > limit) return position;
  FormatIntoSinkV(sink, format, args);
  buffer[sink.position] = 0;
  return sink.position;
}

uint64_t FormatIntoBuffer(char* buffer, uint64_t position, uint64_t limit, const char* format,
                          ...) {
  va_list args;
  va_start(args, format);
  const uint64_t result = FormatIntoBufferV(buffer, position, limit, format, args);
  va_end(args);
  return result;
}

uint64_t FormatShortStringV(char* out, const char* format, va_list args) {
  return FormatIntoBufferV(out, 0, kShortStringLimit, format, args);
}

uint64_t FormatShortString(char* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint64_t result = FormatShortStringV(out, format, args);
  va_end(args);
  return result;
}

uint64_t FormatString260(char* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint64_t result = FormatShortStringV(out, format, args);
  va_end(args);
  return result;
}

uint64_t FormatIntoLongStringV(LStringLongTemplate<char>& out, const char* format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  GrowableSink sink(out);
  RunEngine(sink, format, &ap);
  va_end(ap);
  TerminateLongString(out);
  return out.length;
}

uint64_t FormatIntoLongString(LStringLongTemplate<char>& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint64_t result = FormatIntoLongStringV(out, format, args);
  va_end(args);
  return result;
}

void AppendToLongStringSink(LStringLongTemplate<char>& out, const char* chars, uint64_t count) {
  if (chars != nullptr) PutIntoLongString(out, chars, count);
  TerminateLongString(out);
}

uint64_t FormatFloatFixed6(char out[48], float value) {
  const double v = value;
  // Beyond this the scaled value no longer fits the integer arithmetic below; printf serves.
  if (!std::isfinite(v) || std::fabs(v) >= 1e12) {
    const int n = snprintf(out, 48, "%f", v);
    return n < 0 ? 0 : (n > 47 ? 47 : static_cast<uint64_t>(n));
  }
  // A float times 10^6 (2^6 x 15625) needs at most 24 + 14 significant bits: the product is
  // exact, and rounding it to an integer in the current mode rounds as printf does.
  const double scaled = std::nearbyint(std::fabs(v) * 1e6);
  uint64_t units = static_cast<uint64_t>(scaled);
  char digits[32];
  int count = 0;
  for (int i = 0; i < 6; ++i, units /= 10) digits[count++] = static_cast<char>('0' + units % 10);
  digits[count++] = '.';
  do {
    digits[count++] = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units);
  uint64_t length = 0;
  // printf keeps the sign of negative values that round to zero.
  if (std::signbit(v)) out[length++] = '-';
  while (count > 0) out[length++] = digits[--count];
  out[length] = 0;
  return length;
}
