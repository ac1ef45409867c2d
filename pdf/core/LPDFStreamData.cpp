// Stream objects: reading the bytes between "stream" and "endstream" (deciphered when the file is
// encrypted), and decoding them through the Filter chain of pdf/filters.
#include <strings.h>

#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/filters/LPDFStreamDecoder.h"

int DecodeStreamBytes(LPDFFile* file, LPDFObject* filter, LPDFObject* parms, const uint8_t* bytes,
                      uint64_t count, LByteBuffer& out, uint64_t* consumed,
                      LStringLongTemplate<char>& message) {
  *consumed = 0;
  LMemoryBlock output;
  LPDFDecodeRequest request(&output, bytes, count, filter, parms, file);
  LDefaultProgressHandler progress;
  const int result = DecompressStreamData(&progress, &request);
  if (result != 0) {
    message.AssignCString(request.message);
    if (request.detail[0]) {
      message.Append(message.IsEmpty() ? "" : ": ");
      message.Append(request.detail);
    }
    return 2;
  }
  *consumed = request.consumed;
  out.data.Attach(output.bytes.Release());
  out.length = output.size;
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
  if (file && file->IsStreamEncrypted(dictionary)) {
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
