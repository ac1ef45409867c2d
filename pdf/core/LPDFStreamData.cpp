// Stream objects: reading the bytes between "stream" and "endstream" (deciphered when the file is
// encrypted), and decoding them through the Filter chain of pdf/filters.
#include <strings.h>

#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/filters/LPDFStreamDecoder.h"

namespace {

// A decode's handler: stopped by the file's cancelling handler, if it has one, and reporting to
// nobody.
class FileDecodeProgress : public LDefaultProgressHandler {
 public:
  explicit FileDecodeProgress(LPDFFile* file)
      : cancel(file ? file->decodeCancel.load() : nullptr) {}
  bool IsCancelled() override { return cancel && cancel->IsCancelled(); }

 private:
  LProgressHandler* cancel;
};

}  // namespace

int DecodeStreamBytes(LPDFFile* file, LPDFObject* filter, LPDFObject* parms, const uint8_t* bytes,
                      uint64_t count, LByteBuffer& out, uint64_t* consumed,
                      LStringLongTemplate<char>& message, int32_t number, int32_t generation) {
  *consumed = 0;
  LMemoryBlock output;
  LPDFDecodeRequest request(&output, bytes, count, filter, parms, file);
  request.streamNumber = number;
  request.streamGeneration = generation;
  FileDecodeProgress progress(file);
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
  if (DecodeStreamBytes(file, filter, parms, raw.data.Get(), raw.length, out, &consumed, message,
                        objectNumber, generation) != 0) {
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

namespace {

// Whether "endstream" follows at, after blanks and line ends.
bool EndstreamFollows(const uint8_t* text, uint64_t count, uint64_t at) {
  while (at < count && IsPDFWhitespace(text[at])) ++at;
  return count - at >= 9 && memcmp(text + at, "endstream", 9) == 0;
}

}  // namespace

uint64_t SkipStreamKeyword(const uint8_t* text, uint64_t count, uint64_t keyword) {
  uint64_t start = keyword + 6;
  if (start > count) return count;
  while (start < count && text[start] == ' ') ++start;
  if (start < count && text[start] == '\r') {
    ++start;
    if (start < count && text[start] == '\n') ++start;
  } else if (start < count && text[start] == '\n') {
    ++start;
  }
  return start;
}

int64_t MeasureStreamData(const uint8_t* text, uint64_t count, uint64_t start, int64_t stated,
                          LPDFFile* file) {
  if (!text || start > count) return -1;
  const uint64_t available = count - start;
  // A Length is trusted when "endstream" follows the data it gives. A wrong one (too short,
  // too long, or negative) gives way to the search for "endstream", so the data is never cut
  // short nor run into the next object.
  const bool fits = stated >= 0 && static_cast<uint64_t>(stated) <= available;
  if (fits && EndstreamFollows(text, count, start + static_cast<uint64_t>(stated))) return stated;
  int64_t at;
  if (file && file->GetData() && text + start >= file->GetData() &&
      text + count == file->GetData() + file->GetSize()) {
    const uint64_t from = static_cast<uint64_t>(text + start - file->GetData());
    const int64_t found = file->FindEndstream(from);
    at = found < 0 ? -1 : found - static_cast<int64_t>(from);
  } else {
    at = FindText("endstream", text + start, static_cast<int64_t>(available));
  }
  if (at < 0) return fits ? stated : -1;
  // The line end before "endstream" belongs to the keyword, not to the data.
  if (at >= 2 && text[start + at - 2] == '\r' && text[start + at - 1] == '\n') return at - 2;
  if (at >= 1 && (text[start + at - 1] == '\r' || text[start + at - 1] == '\n')) return at - 1;
  return at;
}

bool LPDFStream::ReadStreamBytes(const uint8_t* text, uint64_t count) {
  if (!text || !dictionary) return false;
  LPDFTokenReader reader(text, count);
  LPDFToken* keyword = reader.NextToken();
  if (!keyword || !keyword->IsKeyword("stream")) return false;
  const uint64_t start = SkipStreamKeyword(text, count, static_cast<uint64_t>(keyword->start));
  int64_t stated = -1;
  LPDFObject* lengthValue = dictionary->GetNoRef("Length");
  if (lengthValue && lengthValue->GetKind() == kPDFKindInteger) {
    stated = static_cast<LPDFInteger*>(lengthValue)->wide;
  } else if (lengthValue && lengthValue->GetKind() == kPDFKindReference) {
    // A Length that cannot be loaded (missing, or a reference back into this very object)
    // falls back to the search for "endstream".
    LPDFHolder<LPDFInteger> value(static_cast<LPDFReference*>(lengthValue)->ResolveInteger());
    if (value) stated = value->wide;
  }
  const int64_t length = MeasureStreamData(text, count, start, stated, file);
  if (length < 0) return false;
  LByteBuffer bytes;
  if (length == 0) {
    // An empty stream is a stream: a page's empty content, a placeholder form.
  } else if (file && file->IsStreamEncrypted(dictionary)) {
    LPDFObject* type = dictionary->GetNoRef("Type");
    const bool embeddedFile = (type && type->GetKind() == kPDFKindName &&
                               static_cast<LPDFName*>(type)->EqualsText("EmbeddedFile")) ||
                              file->IsAttachmentStream(objectNumber, generation);
    if (!file->DecryptStreamData(text + start, static_cast<uint64_t>(length), objectNumber,
                                 generation, bytes, embeddedFile, dictionary))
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
    // Images keep their encoded bytes; other streams are decoded now. Either may be empty.
    loaded = strcasecmp(subtype, "Image") == 0 || DecodeFilters() ? 1 : 0;
  }
  valid = loaded;
  return loaded != 0;
}
