// Stream objects: reading the bytes between "stream" and "endstream", and decoding them through
// the Filter chain. The core decodes Flate (the filter of object streams and cross-reference
// streams) with its predictors, and data without filter.
#include <strings.h>
#include <zlib.h>

#include <cstring>

#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"

namespace {

constexpr const char* kUnsupportedFilter = "An unsupported filter was used";
constexpr const char* kDecompressFailed = "Unable to decompress the data stream";

// Integer or boolean under key, directly or through a reference; out unchanged otherwise.
void ReadParmInt(LPDFDictionary* parms, const char* key, int* out) {
  if (!parms) return;
  LPDFObject* v = parms->GetNoRef(key);
  if (!v) return;
  if (v->GetKind() == kPDFKindInteger) {
    *out = static_cast<LPDFInteger*>(v)->value;
  } else if (v->GetKind() == kPDFKindReference) {
    LPDFHolder<LPDFInteger> i(static_cast<LPDFReference*>(v)->ResolveInteger());
    if (i) *out = i->value;
  }
}

// Appends to a growing output: capacity doubles, every block from the checked allocator.
struct GrowingOutput {
  LArray<uint8_t> block;
  uint64_t capacity = 0;
  uint64_t used = 0;

  bool Reserve(uint64_t needed) {
    if (needed <= capacity) return true;
    uint64_t grown = capacity ? capacity : 4096;
    while (grown < needed) {
      if (grown > UINT64_MAX / 2) return false;
      grown *= 2;
    }
    uint8_t* fresh = NewArrayChecked<uint8_t>(grown);
    if (!fresh) return false;
    if (used) memcpy(fresh, block.Get(), used);
    block.Attach(fresh);
    capacity = grown;
    return true;
  }
};

int Inflate(const uint8_t* bytes, uint64_t count, LByteBuffer& out, uint64_t* consumed,
            LStringLongTemplate<char>& detail) {
  z_stream z;
  memset(&z, 0, sizeof z);
  // Automatic zlib or gzip header detection.
  if (inflateInit2(&z, 15 + 32) != Z_OK) {
    detail.AssignCString("The decompressor could not start");
    return 2;
  }
  GrowingOutput output;
  uint64_t inputLeft = count;
  const uint8_t* next = bytes;
  int status = Z_OK;
  bool failed = false;
  while (status != Z_STREAM_END) {
    if (output.used == output.capacity) {
      const uint64_t want =
          output.capacity ? output.capacity * 2 : (count < 1024 ? 4096 : count * 4);
      if (!output.Reserve(want)) {
        detail.AssignCString("Not enough memory for the decompressed data");
        failed = true;
        break;
      }
    }
    if (z.avail_in == 0 && inputLeft) {
      const uint64_t chunk = inputLeft > 0x40000000u ? 0x40000000u : inputLeft;
      z.next_in = const_cast<Bytef*>(next);
      z.avail_in = static_cast<uInt>(chunk);
      next += chunk;
      inputLeft -= chunk;
    }
    const uint64_t room = output.capacity - output.used;
    z.next_out = output.block.Get() + output.used;
    z.avail_out = static_cast<uInt>(room > 0x40000000u ? 0x40000000u : room);
    const uInt before = z.avail_out;
    status = inflate(&z, Z_NO_FLUSH);
    output.used += before - z.avail_out;
    if (status == Z_STREAM_END) break;
    if (status == Z_BUF_ERROR && z.avail_in == 0 && inputLeft == 0) break;  // truncated data
    if (status != Z_OK && status != Z_BUF_ERROR) {
      // Damaged data: what came out before the damage is kept when there is any.
      if (output.used == 0) {
        detail.AssignCString(z.msg ? z.msg : "Invalid compressed data");
        failed = true;
      }
      break;
    }
  }
  *consumed = z.total_in;
  inflateEnd(&z);
  if (failed) return 2;
  out.data.Attach(output.block.Release());
  out.length = output.used;
  return 0;
}

struct PredictorParms {
  int predictor = 1;
  int colors = 1;
  int bits = 8;
  int columns = 1;
};

// Undoes the PNG (10-15) and TIFF (2) predictors in place; 2 with a detail text when the
// parameters cannot describe rows.
int Unpredict(LByteBuffer& data, const PredictorParms& p, LStringLongTemplate<char>& detail) {
  if (p.predictor <= 1) return 0;
  if (p.colors < 1 || p.colors > 32 || p.columns < 1 ||
      (p.bits != 1 && p.bits != 2 && p.bits != 4 && p.bits != 8 && p.bits != 16)) {
    detail.AssignCString("Invalid predictor parameters");
    return 2;
  }
  const uint64_t bitsPerPixel = static_cast<uint64_t>(p.colors) * p.bits;
  const uint64_t rowBytes = (bitsPerPixel * static_cast<uint64_t>(p.columns) + 7) / 8;
  const uint64_t bpp = (bitsPerPixel + 7) / 8;
  uint8_t* bytes = data.data.Get();
  if (p.predictor == 2) {
    if (p.bits != 8 && p.bits != 16) {
      detail.AssignCString("Unsupported predictor parameters");
      return 2;
    }
    for (uint64_t row = 0; row + rowBytes <= data.length; row += rowBytes) {
      uint8_t* r = bytes + row;
      if (p.bits == 8) {
        for (uint64_t i = bpp; i < rowBytes; ++i) r[i] = static_cast<uint8_t>(r[i] + r[i - bpp]);
      } else {
        for (uint64_t i = bpp; i + 1 < rowBytes; i += 2) {
          const unsigned v = ((r[i] << 8) | r[i + 1]) + ((r[i - bpp] << 8) | r[i - bpp + 1]);
          r[i] = static_cast<uint8_t>(v >> 8);
          r[i + 1] = static_cast<uint8_t>(v);
        }
      }
    }
    return 0;
  }
  if (p.predictor < 10) {
    detail.AssignCString("Unsupported predictor");
    return 2;
  }
  // PNG: every row starts with its filter type; rows are written back without it, in place
  // (the output never overtakes the input).
  const uint64_t inRow = rowBytes + 1;
  uint64_t out = 0;
  const uint8_t* previous = nullptr;
  for (uint64_t in = 0; in < data.length; in += inRow) {
    const uint8_t type = bytes[in];
    const uint64_t n = data.length - in - 1 < rowBytes ? data.length - in - 1 : rowBytes;
    uint8_t* dst = bytes + out;
    memmove(dst, bytes + in + 1, n);
    for (uint64_t i = 0; i < n; ++i) {
      const unsigned left = i >= bpp ? dst[i - bpp] : 0;
      const unsigned up = previous ? previous[i] : 0;
      const unsigned upLeft = previous && i >= bpp ? previous[i - bpp] : 0;
      unsigned v = dst[i];
      switch (type) {
        case 1:
          v += left;
          break;
        case 2:
          v += up;
          break;
        case 3:
          v += (left + up) / 2;
          break;
        case 4: {
          const int pa0 = static_cast<int>(up) - static_cast<int>(upLeft);
          const int pb0 = static_cast<int>(left) - static_cast<int>(upLeft);
          const int pa = pa0 < 0 ? -pa0 : pa0, pb = pb0 < 0 ? -pb0 : pb0;
          const int pc0 = pa0 + pb0;
          const int pc = pc0 < 0 ? -pc0 : pc0;
          v += (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
          break;
        }
        default:
          break;
      }
      dst[i] = static_cast<uint8_t>(v);
    }
    // A short last row has no full row above it for a next one; it ends the data anyway.
    previous = n == rowBytes ? dst : nullptr;
    out += n;
  }
  data.length = out;
  return 0;
}

// One filter of the chain.
int RunFilter(LPDFObject* name, LPDFDictionary* parms, const uint8_t* bytes, uint64_t count,
              LByteBuffer& out, uint64_t* consumed, LStringLongTemplate<char>& message) {
  if (!name || (name->GetKind() != kPDFKindName && name->GetKind() != kPDFKindString)) {
    message.AssignCString(kUnsupportedFilter);
    return 2;
  }
  const LPDFString* text = static_cast<const LPDFString*>(name);
  if (!text->EqualsText("FlateDecode") && !text->EqualsText("Fl")) {
    message.AssignCString(kUnsupportedFilter);
    return 2;
  }
  LStringLongTemplate<char> detail;
  PredictorParms p;
  ReadParmInt(parms, "Predictor", &p.predictor);
  ReadParmInt(parms, "Colors", &p.colors);
  ReadParmInt(parms, "BitsPerComponent", &p.bits);
  ReadParmInt(parms, "Columns", &p.columns);
  if (Inflate(bytes, count, out, consumed, detail) != 0 || Unpredict(out, p, detail) != 0) {
    message.AssignCString(kDecompressFailed);
    if (!detail.IsEmpty()) {
      message.Append(": ");
      message.AppendString(detail);
    }
    return 2;
  }
  return 0;
}

// A reference is resolved (the result then holds the loaded object); a direct value is borrowed.
LPDFObject* ResolveValue(LPDFObject* value, LPDFHolder<LPDFObject>& keep) {
  if (!value || value->GetKind() != kPDFKindReference) return value;
  keep = LPDFHolder<LPDFObject>(static_cast<LPDFReference*>(value)->Resolve());
  return keep.Get();
}

}  // namespace

int DecodeStreamBytes(LPDFFile* file, LPDFObject* filter, LPDFObject* parms, const uint8_t* bytes,
                      uint64_t count, LByteBuffer& out, uint64_t* consumed,
                      LStringLongTemplate<char>& message) {
  (void)file;
  *consumed = 0;
  if (count == 0) return 0;
  LPDFHolder<LPDFObject> filterKeep, parmsKeep;
  if (filter && filter->GetKind() == kPDFKindReference) {
    filter = ResolveValue(filter, filterKeep);
    if (!filter) {
      message.AssignCString(kUnsupportedFilter);
      return 2;
    }
  }
  const bool chain = filter && filter->GetKind() == kPDFKindArray;
  if (parms && parms->GetKind() == kPDFKindReference) {
    parms = ResolveValue(parms, parmsKeep);
    if (chain) {
      if (!parms) return 2;
      if (parms->GetKind() != kPDFKindArray || static_cast<LPDFArray*>(parms)->GetCount() !=
                                                   static_cast<LPDFArray*>(filter)->GetCount()) {
        message.AssignCString(kDecompressFailed);
        return 2;
      }
    } else if (parms && parms->GetKind() != kPDFKindDictionary) {
      parms = nullptr;
    }
  }
  if (filter && filter->GetKind() == kPDFKindNull) filter = nullptr;
  if (chain && static_cast<LPDFArray*>(filter)->GetCount() == 0) filter = nullptr;
  if (!filter) {
    uint8_t* copy = out.data.Allocate(count);
    if (!copy) return 2;
    memcpy(copy, bytes, count);
    out.length = count;
    *consumed = count;
    return 0;
  }
  if (!chain) {
    LPDFDictionary* dict = parms && parms->GetKind() == kPDFKindDictionary
                               ? static_cast<LPDFDictionary*>(parms)
                               : nullptr;
    return RunFilter(filter, dict, bytes, count, out, consumed, message);
  }
  LPDFArray* names = static_cast<LPDFArray*>(filter);
  LPDFArray* parmArray =
      parms && parms->GetKind() == kPDFKindArray ? static_cast<LPDFArray*>(parms) : nullptr;
  const uint64_t n = names->GetCount();
  LByteBuffer scratch[2];
  const uint8_t* input = bytes;
  uint64_t inputLength = count;
  for (uint64_t k = 0; k < n; ++k) {
    LPDFHolder<LPDFObject> nameKeep, parmKeep;
    LPDFObject* name = ResolveValue(names->GetAtNoRef(static_cast<int64_t>(k)), nameKeep);
    LPDFDictionary* dict = nullptr;
    if (parmArray) {
      LPDFObject* element = ResolveValue(parmArray->GetAtNoRef(static_cast<int64_t>(k)), parmKeep);
      if (element && element->GetKind() == kPDFKindDictionary)
        dict = static_cast<LPDFDictionary*>(element);
    }
    LByteBuffer& target = k + 1 == n ? out : scratch[k & 1];
    uint64_t used = 0;
    if (RunFilter(name, dict, input, inputLength, target, &used, message) != 0) return 2;
    if (k == 0) *consumed = used;
    if (k + 1 < n && target.length == 0) return 0;
    input = target.data.Get();
    inputLength = target.length;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Stream objects

bool LPDFStream::DecodeFilters() {
  if (!dictionary) return false;
  decodedFlag = 1;
  LPDFObject* filter = dictionary->GetNoRef("Filter");
  if (!filter && !dictionary->HasKey("Filter")) filter = dictionary->GetNoRef("F");
  LPDFObject* parms = dictionary->GetNoRef("DecodeParms");
  if (!parms && !dictionary->HasKey("DecodeParms")) parms = dictionary->GetNoRef("DP");
  LByteBuffer out;
  uint64_t consumed = 0;
  LStringLongTemplate<char> message;
  if (DecodeStreamBytes(file, filter, parms, raw.data.Get(), raw.length, out, &consumed, message) !=
      0) {
    if (!message.IsEmpty()) SetError(message.CStr());
    return false;
  }
  decoded.data.Attach(out.data.Release());
  decoded.length = out.length;
  if (consumed + 512 < raw.length) {
    uint8_t* trimmed = NewArrayChecked<uint8_t>(consumed ? consumed : 1);
    if (trimmed) {
      if (consumed) memcpy(trimmed, raw.data.Get(), consumed);
      raw.data.Attach(trimmed);
      raw.length = consumed;
    }
  } else if (consumed < raw.length) {
    raw.length = consumed;
  }
  return true;
}

bool LPDFStream::SetData(LPDFDictionary* dict, const uint8_t* bytes, uint64_t count) {
  if (!dict) return false;
  LPDFObject* slot = dictionary;
  LPDFObject* incoming = dict;
  AssignRef(&slot, &incoming);
  dictionary = static_cast<LPDFDictionary*>(slot);
  if (!bytes || count == 0) return false;
  uint8_t* copy = raw.data.Allocate(count);
  if (!copy) {
    raw.length = 0;
    return false;
  }
  memcpy(copy, bytes, count);
  raw.length = count;
  const bool ok = DecodeFilters() && decoded.length > 0;
  loaded = ok ? 1 : 0;
  return ok;
}

bool LPDFStream::ReadStreamBytes(const uint8_t* text, uint64_t count) {
  if (!text || !dictionary) return false;
  LPDFTokenReader reader(text, count);
  LPDFToken* keyword = reader.NextToken();
  if (!keyword || !keyword->IsKeyword("stream")) return false;
  // The keyword line: blanks, then CR LF, LF or CR; any other byte starts the data.
  uint64_t start = reader.GetPosition();
  while (start < count && text[start] == ' ') ++start;
  if (start < count && text[start] == '\r') {
    ++start;
    if (start < count && text[start] == '\n') ++start;
  } else if (start < count && text[start] == '\n') {
    ++start;
  }
  int64_t length = -1;
  LPDFObject* lengthValue = dictionary->GetNoRef("Length");
  if (lengthValue && lengthValue->GetKind() == kPDFKindInteger) {
    length = static_cast<LPDFInteger*>(lengthValue)->value;
    if (length < 0) length = 0;
  } else if (lengthValue && lengthValue->GetKind() == kPDFKindReference) {
    // A Length that cannot be loaded (missing, or a reference back into this very object)
    // falls back to the search for "endstream".
    LPDFHolder<LPDFInteger> value(static_cast<LPDFReference*>(lengthValue)->ResolveInteger());
    if (value) length = value->value < 0 ? 0 : value->value;
  }
  if (length < 0) {
    int64_t at;
    if (file && file->GetData() && text + start >= file->GetData() &&
        text + count == file->GetData() + file->GetSize()) {
      const uint64_t from = static_cast<uint64_t>(text + start - file->GetData());
      const int64_t found = file->FindEndstream(from);
      at = found < 0 ? -1 : found - static_cast<int64_t>(from);
    } else {
      at = FindText("endstream", text + start, static_cast<int64_t>(count - start));
    }
    if (at < 0) return false;
    length = at;
    if (at >= 2 && text[start + at - 2] == '\r' && text[start + at - 1] == '\n')
      length -= 2;
    else if (at >= 1 && (text[start + at - 1] == '\r' || text[start + at - 1] == '\n'))
      length -= 1;
  }
  if (length == 0 || static_cast<uint64_t>(length) > count - start) return false;
  LByteBuffer bytes;
  if (file && file->HasActiveSecurityHandler()) {
    if (!file->DecryptStreamData(text + start, static_cast<uint64_t>(length), objectNumber,
                                 generation, bytes))
      return false;
  } else {
    uint8_t* copy = bytes.data.Allocate(static_cast<uint64_t>(length));
    if (!copy) return false;
    memcpy(copy, text + start, static_cast<uint64_t>(length));
    bytes.length = static_cast<uint64_t>(length);
  }
  raw.data.Attach(bytes.data.Release());
  raw.length = bytes.length;
  return true;
}

bool LPDFStream::LoadFromBytes(const uint8_t* text, uint64_t count) {
  if (!file) {
    SetError("Invalid PDF file pointer");
    return false;
  }
  LPDFTokenReader reader(text, count);
  LPDFToken* open = reader.NextToken();
  LPDFDictionary* dict =
      open && open->IsKeyword("<<") ? ParseDictionaryBody(reader, file) : nullptr;
  if (!dict) {
    SetError("PDF file contains unsupported features");
    return false;
  }
  dict->objectNumber = objectNumber;
  dict->generation = generation;
  LPDFHolder<LPDFDictionary> parsed(dict);
  if (!dictionary) {
    dictionary = dict;
    AddRef(dictionary);
  }
  if (!loaded) {
    const uint64_t at = reader.GetPosition();
    if (!ReadStreamBytes(text + at, count - at)) return false;
    char subtype[128];
    GetSubtype(subtype);
    if (strcasecmp(subtype, "Image") == 0) {
      loaded = raw.length > 0 ? 1 : 0;
    } else {
      loaded = DecodeFilters() && decoded.length > 0 ? 1 : 0;
    }
  }
  valid = loaded;
  return loaded != 0;
}
