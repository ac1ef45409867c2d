// Function creation and the sampled, exponential and stitching functions. The calculator
// (type 4) lives in LPDFCalculator.cpp.
#include "pdf/colour/LPDFFunction.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/threads/LMemory.h"
#include "pdf/core/LPDFObject.h"
#include "pdf/core/LPDFValues.h"

namespace {

// Stitching functions nest; a hostile chain of them (or one that contains itself through a
// reference) stops here.
constexpr int kMaxFunctionDepth = 16;
// Functions made by one top-level Create in all: a stitching function may list one sub-function
// thousands of times through one reference, and nesting would multiply that.
constexpr int kMaxFunctionsPerCreate = 4096;
// Per thread, so functions being created on different threads do not spend each other's allowance.
// Create refills it, and the recursion through CreateFunction only draws it down.
thread_local int functionsLeft = 0;
// Intervals no wider than this count as a single point in the Evaluate methods, which then take
// the low encode value instead of dividing by a width near zero.
constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52

// The array under key (a reference resolved into keep), or null.
LPDFArray* ArrayEntry(LPDFDictionary* dict, const char* key, LPDFHolder<LPDFObject>& keep) {
  // The result is a borrowed pointer, so each caller declares its holder in the scope where the
  // array is read and uses one holder per key.
  return AsPDFArray(ResolvePDFValue(dict->GetNoRef(key), keep));
}

// Every element of the array as a number into out (at most capacity); false when one is not a
// number or there are more than capacity.
bool ReadNumbers(LPDFArray* array, double* out, uint64_t capacity, uint64_t* count) {
  // The size is checked before anything is written, so out cannot overrun. On a non-numeric
  // element the earlier elements have already been stored and count is untouched, so callers must
  // discard out on failure.
  const uint64_t total = array->GetCount();
  if (total > capacity) return false;
  for (uint64_t i = 0; i < total; ++i) {
    if (!ReadPDFNumber(array->GetAtNoRef(static_cast<int64_t>(i)), &out[i])) return false;
  }
  *count = total;
  return true;
}

// (min, max) pairs of an array with 2 to 65 elements; false when a pair is not two numbers in
// order. Arrays outside that size read nothing (their pair count decides validity).
bool ReadPairs(LPDFArray* array, double* out, int pairs) {
  const uint64_t total = array->GetCount();
  // With the pair limits ReadCommon applies first, only a Range of zero or one element gets here.
  // It counts as no pairs and is not an error. A trailing odd element is ignored in the same way:
  // five elements make two pairs.
  if (total < 2 || total > 65) return true;
  for (int i = 0; i < pairs; ++i) {
    double lo, hi;
    if (!ReadPDFNumber(array->GetAtNoRef(2 * i), &lo) ||
        !ReadPDFNumber(array->GetAtNoRef(2 * i + 1), &hi) || lo > hi)
      return false;
    out[2 * i] = lo;
    out[2 * i + 1] = hi;
  }
  return true;
}

// Declared ahead of its definition because creation is recursive: CreateFunction calls
// LPDFStitchingFunction::Read, which calls CreateFunction for every entry of its list.
LPDFFunction* CreateFunction(LPDFObject* object, int depth);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Base

bool LPDFFunction::GetDomain(int input, double* min, double* max) const {
  if (input < 0 || input >= m) return false;
  *min = domain[2 * input];
  *max = domain[2 * input + 1];
  return true;
}

// The index is not checked here, so input must lie in 0..m-1. NaN would pass both comparisons and
// be returned as is, hence the separate test that maps it to the low end.
double LPDFFunction::ClipToDomain(int input, double x) const {
  const double lo = domain[2 * input], hi = domain[2 * input + 1];
  if (std::isnan(x)) return lo;
  return x < lo ? lo : x > hi ? hi : x;
}

// The flag is cleared first and set only on the last line, so each early return leaves the
// function invalid. The derived Read methods call this first, because it fixes m and, when there
// is a Range, n, against which they check their own arrays.
void LPDFFunction::ReadCommon(LPDFDictionary* dict) {
  valid = 0;
  int t = 0;
  if (!dict->GetInt("FunctionType", &t)) return;
  type = t;
  LPDFHolder<LPDFObject> keepDomain, keepRange;
  LPDFArray* d = ArrayEntry(dict, "Domain", keepDomain);
  if (!d) return;
  const uint64_t domainPairs = d->GetCount() / 2;
  // This bound also protects the fixed domain array: 32 pairs fill its 64 slots exactly.
  if (domainPairs < 1 || domainPairs > kMaxInputs) return;
  m = static_cast<int32_t>(domainPairs);
  if (!ReadPairs(d, domain, m)) return;
  if (LPDFArray* r = ArrayEntry(dict, "Range", keepRange)) {
    hasRange = 1;
    const uint64_t rangePairs = r->GetCount() / 2;
    if (rangePairs > kMaxOutputs) return;
    n = static_cast<int32_t>(rangePairs);
    if (!ReadPairs(r, range, n)) return;
  }
  if (n > kMaxOutputs) return;
  // Sampled and calculator functions have no other entry that tells their output count.
  // Exponential functions can take it from C0 and stitching functions from their sub-functions, so
  // those two may omit Range.
  if ((type == 0 || type == 4) && !hasRange) return;
  valid = 1;
}

LPDFFunction* LPDFFunction::Create(LPDFObject* object) {
  // Nested functions must go through CreateFunction and not through here, since a refill in the
  // middle of the recursion would lift the overall limit.
  functionsLeft = kMaxFunctionsPerCreate;
  return CreateFunction(object, 0);
}

namespace {

LPDFFunction* CreateFunction(LPDFObject* object, int depth) {
  // The top level has depth 0, so depths 0 to 16 are accepted and the next one yields null. A
  // cut-off sub-function becomes a null entry in its parent's list and does not make the parent
  // fail.
  if (!object || depth > kMaxFunctionDepth || functionsLeft <= 0) return nullptr;
  --functionsLeft;
  LPDFHolder<LPDFObject> keep;
  if (object->GetKind() == kPDFKindReference) {
    // Types 0 and 4 carry their data in the stream; the others are plain dictionaries.
    const auto* reference = static_cast<LPDFReference*>(object);
    LPDFHolder<LPDFDictionary> dict(reference->ResolveDictionary());
    int t = -1;
    if (!dict || !dict->GetInt("FunctionType", &t)) return nullptr;
    if (t == 2 || t == 3) {
      keep = LPDFHolder<LPDFObject>::Adopt(dict.Release());
    } else if (t == 0 || t == 4) {
      keep = LPDFHolder<LPDFObject>(reference->LoadStream());
    } else {
      return nullptr;
    }
    // From here object is a plain pointer to what keep holds, which is why keep is declared
    // outside this block: it has to last until the Read calls below are done.
    object = keep.Get();
    if (!object) return nullptr;
  }
  LPDFStream* stream = AsPDFStream(object);
  LPDFDictionary* dict = stream ? stream->dictionary : AsPDFDictionary(object);
  if (!dict) return nullptr;
  // Read again because the object may have been passed directly, without a reference, in which
  // case the type has not been looked at yet.
  int t = -1;
  if (!dict->GetInt("FunctionType", &t)) return nullptr;
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  if (stream) GetPDFStreamBytes(stream, &data, &length);
  switch (t) {
    case 0: {
      auto* f = new (std::nothrow) LPDFSampledFunction;
      if (!f) return nullptr;
      // Read has to come before DecodeSamples, which relies on the sizes, the sample width and the
      // output intervals and does nothing if Read failed.
      f->Read(dict);
      // A sampled function given as a plain dictionary has no samples: it stays invalid.
      if (!stream) f->DecodeSamples(nullptr, 0);
      else f->DecodeSamples(data, length);
      return f;
    }
    case 2: {
      auto* f = new (std::nothrow) LPDFExponentialFunction;
      if (f) f->Read(dict);
      return f;
    }
    case 3: {
      auto* f = new (std::nothrow) LPDFStitchingFunction;
      if (f) f->Read(dict, depth);
      return f;
    }
    case 4: {
      auto* f = new (std::nothrow) LPDFPostScriptFunction;
      if (f) f->Read(dict, stream ? data : nullptr, stream ? length : 0);
      return f;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sampled functions

LPDFSampledFunction::~LPDFSampledFunction() { delete[] samples; }

// Checks the entries that describe the sample table without touching the samples. Size must have
// one positive entry per input, and Encode and Decode, when present, exactly one pair per input
// and per output.
void LPDFSampledFunction::Read(LPDFDictionary* dict) {
  ReadCommon(dict);
  if (!valid) return;
  valid = 0;
  LPDFHolder<LPDFObject> keepSize, keepEncode, keepDecode;
  LPDFArray* sizes = ArrayEntry(dict, "Size", keepSize);
  if (!sizes || sizes->GetCount() != static_cast<uint64_t>(m)) return;
  for (int i = 0; i < m; ++i) {
    int s = 0;
    if (!sizes->GetIntAt(i, &s) || s < 1) return;
    size[i] = s;
  }
  int bits = 0;
  if (!dict->GetInt("BitsPerSample", &bits)) return;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return;
  bitsPerSample = bits;
  uint64_t count = 0;
  if (LPDFArray* e = ArrayEntry(dict, "Encode", keepEncode)) {
    if (!ReadNumbers(e, encode, 2 * kMaxInputs, &count) || count != 2 * static_cast<uint64_t>(m))
      return;
    hasEncode = true;
  }
  if (LPDFArray* d = ArrayEntry(dict, "Decode", keepDecode)) {
    if (!ReadNumbers(d, decode, 2 * kMaxOutputs, &count) || count != 2 * static_cast<uint64_t>(n))
      return;
    hasDecode = true;
  }
  // Valid at this point only means that the entries are consistent. DecodeSamples clears the flag
  // again and restores it once the table is filled.
  valid = 1;
}

// Unpacks the whole table once into doubles already mapped to their output intervals, so Evaluate
// only has to blend. The outputs of one grid point lie next to each other, and the first input
// varies fastest among the points.
void LPDFSampledFunction::DecodeSamples(const uint8_t* data, uint64_t length) {
  if (!valid) return;
  valid = 0;
  if (!data || length == 0 || n < 1) return;
  uint64_t count = static_cast<uint64_t>(n);
  for (int i = 0; i < m; ++i) {
    count = CheckedByteCount(count, static_cast<uint64_t>(size[i]));
    // Testing after each factor keeps the running product small: at most 2^22 before it is
    // multiplied by a size that came from an int. A 4 x 3 grid with 3 outputs needs 36 samples.
    if (count > kMaxSamples) return;
  }
  delete[] samples;
  samples = NewArrayChecked<double>(count);
  if (!samples) return;
  // Samples the data does not cover have no defined value; they read as the interval's low end.
  double lo[kMaxOutputs], width[kMaxOutputs];
  for (int j = 0; j < n; ++j) {
    // Decode, when given, replaces Range as the interval that the raw sample values are spread
    // over.
    const double* interval = hasDecode ? decode : range;
    lo[j] = interval[2 * j];
    width[j] = interval[2 * j + 1] - interval[2 * j];
  }
  // The largest raw value, computed as a double because shifting an int by 32 bits would be
  // undefined. With 8 bits and the interval -1..1, a raw 51 becomes -1 + 2 x 51 / 255 = -0.6.
  const double maxValue = std::ldexp(1.0, bitsPerSample) - 1;
  uint64_t bitPosition = 0;
  const uint64_t totalBits = length * 8;
  for (uint64_t k = 0; k < count; ++k) {
    const int j = static_cast<int>(k % static_cast<uint64_t>(n));
    double v = 0;
    // A sample counts only if all of its bits are present. Three bytes of 16-bit data give one
    // sample, and the odd byte is dropped.
    if (bitPosition + bitsPerSample <= totalBits) {
      if (bitsPerSample >= 8) {
        uint64_t value = 0;
        const uint64_t byte = bitPosition / 8;
        // Samples of 8 bits or more always start on a byte boundary, since all have the same width
        // and no padding lies between them. They are read high byte first.
        for (int b = 0; b < bitsPerSample / 8; ++b) value = value << 8 | data[byte + b];
        v = static_cast<double>(value);
      } else {
        const uint8_t byte = data[bitPosition / 8];
        // Widths 1, 2 and 4 divide 8, so a sample never straddles two bytes. The high bits come
        // first: a 2-bit sample at bit position 4 is shifted right by 8 - 4 - 2 = 2.
        const int shift = 8 - static_cast<int>(bitPosition % 8) - bitsPerSample;
        v = (byte >> shift) & ((1 << bitsPerSample) - 1);
      }
      bitPosition += bitsPerSample;
    } else {
      // Moving to the end makes every later sample fail the test above too, so v stays 0 for all
      // of them.
      bitPosition = totalBits;
    }
    samples[k] = lo[j] + width[j] * v / maxValue;
  }
  sampleCount = count;
  valid = 1;
}

void LPDFSampledFunction::Evaluate(const double* inputs, double* outputs) const {
  if (!valid || !samples) return;
  int index[kMaxInputs];
  double fraction[kMaxInputs];
  uint64_t stride[kMaxInputs];
  // Only dimensions whose point lies strictly between two samples take part in the blend, so
  // the corners walked are 2^(those dimensions), never 2^m.
  int active[kMaxInputs];
  int activeCount = 0;
  uint64_t base = 0;
  uint64_t s = 1;
  for (int i = 0; i < m; ++i) {
    // Strides and base count grid points, not doubles. In a 4 x 3 grid the strides are 1 and 4, so
    // indices (1, 2) give base 9, which with 3 outputs starts at samples[27].
    stride[i] = s;
    s *= static_cast<uint64_t>(size[i]);
    const double x = ClipToDomain(i, inputs[i]);
    const double d0 = domain[2 * i], d1 = domain[2 * i + 1];
    double e;
    if (std::fabs(d1 - d0) <= kEpsilon) {
      e = hasEncode ? encode[2 * i] : 0;
    } else if (hasEncode) {
      e = encode[2 * i] + (encode[2 * i + 1] - encode[2 * i]) * (x - d0) / (d1 - d0);
    } else {
      e = static_cast<double>(size[i] - 1) * (x - d0) / (d1 - d0);
    }
    const double last = static_cast<double>(size[i] - 1);
    // Encode may lead outside the table, so e is held to 0..size-1. The negated comparison sends
    // NaN here as well, before it could be cast to an index.
    if (!(e >= 0)) {
      index[i] = 0;
      fraction[i] = 0;
    } else if (e > last) {
      index[i] = static_cast<int>(size[i] - 1);
      fraction[i] = 0;
    } else {
      index[i] = static_cast<int>(e);
      fraction[i] = e - index[i];
    }
    base += stride[i] * static_cast<uint64_t>(index[i]);
    if (fraction[i] != 0 && index[i] + 1 <= size[i] - 1) active[activeCount++] = i;
  }
  double result[kMaxOutputs] = {};
  // An active dimension has at least two samples, and the table holds at most 2^22, so no more
  // than 22 dimensions can be active and the shift stays in range.
  const uint64_t corners = uint64_t{1} << activeCount;
  for (uint64_t corner = 0; corner < corners; ++corner) {
    double weight = 1;
    uint64_t position = base;
    for (int a = 0; a < activeCount; ++a) {
      const int i = active[a];
      // Bit a of corner picks the upper neighbour in the a-th active dimension. With two active
      // dimensions, corner 2 takes the lower sample in the first and the upper in the second, with
      // weight (1 - f0) x f1. The weights of all corners add up to 1.
      if (corner >> a & 1) {
        weight *= fraction[i];
        position += stride[i];
      } else {
        weight *= 1 - fraction[i];
      }
    }
    const double* sample = samples + position * static_cast<uint64_t>(n);
    for (int j = 0; j < n; ++j) result[j] += weight * sample[j];
  }
  for (int j = 0; j < n; ++j) outputs[j] = result[j];
}

// ---------------------------------------------------------------------------------------------
// Exponential functions

void LPDFExponentialFunction::Read(LPDFDictionary* dict) {
  // After the common entries, n is settled by Range if there is one, else by the length of C0,
  // else it is 1. C1 then has to match it, and a missing C0 or C1 is accepted only for a single
  // output, as 0 and 1.
  ReadCommon(dict);
  if (!valid) return;
  valid = 0;
  if (m != 1) return;
  LPDFHolder<LPDFObject> keep0, keep1;
  uint64_t count = 0;
  LPDFObject* c0Value = ResolvePDFValue(dict->GetNoRef("C0"), keep0);
  if (c0Value) {
    LPDFArray* a = AsPDFArray(c0Value);
    if (!a) return;
    if (hasRange ? a->GetCount() != static_cast<uint64_t>(n) : a->GetCount() > kMaxOutputs)
      return;
    if (!ReadNumbers(a, c0, kMaxOutputs, &count)) return;
    n = static_cast<int32_t>(count);
  } else if (hasRange) {
    if (n != 1) return;
    c0[0] = 0;
  } else {
    n = 1;
    c0[0] = 0;
  }
  LPDFObject* c1Value = ResolvePDFValue(dict->GetNoRef("C1"), keep1);
  if (!c1Value) {
    if (n != 1) return;
    c1[0] = 1;
  } else {
    LPDFArray* a = AsPDFArray(c1Value);
    if (!a || a->GetCount() != static_cast<uint64_t>(n) ||
        !ReadNumbers(a, c1, kMaxOutputs, &count))
      return;
  }
  if (!dict->GetNumber("N", &exponent)) return;
  valid = 1;
}

// Each output is C0 + (C1 - C0) x^N, with x clipped to the domain. For C0 = 0, C1 = 1 and N = 2,
// an input of 0.5 gives 0.25.
void LPDFExponentialFunction::Evaluate(const double* inputs, double* outputs) const {
  if (!valid) return;
  const double x = ClipToDomain(0, inputs[0]);
  bool scaled = false;
  if (hasRange) {
    for (int j = 0; j < n; ++j) {
      // One interval reaching outside 0..1 is enough to set this for the whole function, and then
      // every output is divided by 255 after clamping. With a Range of 0..255, a result of 51 is
      // returned as 0.2.
      if (range[2 * j] < 0 || range[2 * j + 1] > 1) scaled = true;
    }
  }
  const double p = std::pow(x, exponent);
  for (int j = 0; j < n; ++j) {
    double y = c0[j] + (c1[j] - c0[j]) * p;
    if (hasRange) {
      if (y < range[2 * j]) y = range[2 * j];
      if (y > range[2 * j + 1]) y = range[2 * j + 1];
      if (scaled) y /= 255;
    }
    outputs[j] = y;
  }
}

// ---------------------------------------------------------------------------------------------
// Stitching functions

LPDFStitchingFunction::~LPDFStitchingFunction() {
  // Entries may be null, which delete accepts. count stays 0 until Read has filled the whole list,
  // so a function that failed earlier deletes no entries.
  for (int i = 0; i < count; ++i) delete functions[i];
  delete[] functions;
  delete[] bounds;
  delete[] encode;
}

// The sub-functions are created even if the common entries were bad, and n is raised before the
// validity test. Bounds and Encode are read only for a function that is still valid.
void LPDFStitchingFunction::Read(LPDFDictionary* dict, int depth) {
  ReadCommon(dict);
  if (m != 1) valid = 0;
  LPDFHolder<LPDFObject> keepFunctions, keepBounds, keepEncode;
  LPDFArray* list = ArrayEntry(dict, "Functions", keepFunctions);
  if (!list || list->GetCount() == 0 || list->GetCount() > 4096) {
    valid = 0;
    return;
  }
  const auto k = static_cast<int32_t>(list->GetCount());
  functions = NewArrayChecked<LPDFFunction*>(static_cast<uint64_t>(k));
  if (!functions) {
    valid = 0;
    return;
  }
  // A failed entry keeps its place as null, because the position in the list ties a function to
  // its bounds and its Encode pair.
  for (int i = 0; i < k; ++i) functions[i] = CreateFunction(list->GetAtNoRef(i), depth + 1);
  count = k;
  // The sub-functions write into the same outputs.
  for (int i = 0; i < k; ++i) {
    // GetOutputCount must cover the largest sub-function, even beyond the function's own Range,
    // since a caller that sizes its buffer by it would otherwise be written past the end.
    if (functions[i] && functions[i]->GetOutputCount() > n) n = functions[i]->GetOutputCount();
  }
  if (!valid) return;
  valid = 0;
  LPDFArray* b = ArrayEntry(dict, "Bounds", keepBounds);
  if (!b || b->GetCount() != static_cast<uint64_t>(k - 1)) return;
  bounds = NewArrayChecked<double>(static_cast<uint64_t>(k));
  encode = NewArrayChecked<double>(2 * static_cast<uint64_t>(k));
  if (!bounds || !encode) return;
  uint64_t read = 0;
  if (!ReadNumbers(b, bounds, static_cast<uint64_t>(k), &read)) return;
  boundsCount = k - 1;
  if (boundsCount > 0) {
    // Bounds must rise strictly and lie strictly inside the domain, so no two functions share an
    // interval. The negated comparisons also reject NaN.
    if (!(bounds[0] > domain[0]) || !(bounds[boundsCount - 1] < domain[1])) return;
    for (int i = 1; i < boundsCount; ++i) {
      if (!(bounds[i] > bounds[i - 1])) return;
    }
  }
  LPDFArray* e = ArrayEntry(dict, "Encode", keepEncode);
  if (!e || e->GetCount() != 2 * static_cast<uint64_t>(k) ||
      !ReadNumbers(e, encode, 2 * static_cast<uint64_t>(k), &read))
    return;
  encodeCount = 2 * k;
  valid = 1;
}

// Finds the interval that holds x, maps x linearly onto that interval's Encode pair and passes the
// result on. With domain 0..1, one bound at 0.5 and Encode 0 1 1 0, an input of 0.75 goes to the
// second function as 1 + (0 - 1) x 0.5 = 0.5.
void LPDFStitchingFunction::Evaluate(const double* inputs, double* outputs) const {
  if (!valid) return;
  const double x = inputs[0];
  // Unlike ClipToDomain, this refuses an input outside the domain, NaN included.
  if (!(x >= domain[0]) || !(x <= domain[1])) return;
  int i = 0;
  while (i < boundsCount && !(x < bounds[i])) ++i;
  // An x equal to a bound belongs to the interval above it, while the upper end of the domain
  // stays with the last function.
  const double low = i == 0 ? domain[0] : bounds[i - 1];
  const double high = i < boundsCount ? bounds[i] : domain[1];
  double t;
  if (std::fabs(high - low) <= kEpsilon)
    t = encode[2 * i];
  else
    t = encode[2 * i] + (encode[2 * i + 1] - encode[2 * i]) * (x - low) / (high - low);
  // A null entry leaves the outputs unchanged. A sub-function with fewer outputs than n writes
  // only its own, so callers should set initial values before the call.
  if (functions[i]) functions[i]->Evaluate(&t, outputs);
}
