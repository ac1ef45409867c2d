/*
 * Turns the preview data stored in a document into image buffers. One path starts from the
 * catalog's XMP packet: it is parsed once into the document's metadata tree, and the format and
 * thumbnail lookups then walk that tree, so they find nothing until it is loaded. The other path
 * starts from the first page's private data blocks and hands their text to a parser of
 * PostScript-style comment lines. That parser undoes the text coding, splits off the palette,
 * expands the runs and writes 32-bit pixels. The same parser is registered with the codecs, so it
 * also has to work on text that comes from no PDF document.
 */
#include "pdf/document/LPDFMetadata.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/settings/LBase64.h"
#include "base/settings/LXmlNode.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/builtin/PostScriptPreview.h"
#include "image/model/LImageBuffer.h"
#include "pdf/core/LPDFObject.h"
#include "pdf/core/LPDFValues.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/filters/LPDFAsciiFilters.h"

namespace {

// The XMP Basic schema and the thumbnail-image structure.
constexpr char kXmpBasicNamespace[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kXmpImageNamespace[] = "http://ns.adobe.com/xap/1.0/g/img/";
constexpr uint8_t kRLEEscape = 0xFD;

// Lines of a comment header: CR, LF, CR LF and LF CR each end one.
class LineReader {
 public:
  // Borrows the text, which must outlive the reader; the length bounds the reads, so no
  // terminating zero is needed.
  LineReader(const char* text, uint64_t length) : data(text), size(length) {}
  bool AtEnd() const { return position >= size; }
  uint64_t Position() const { return position; }
  // The next line without its end (at most 259 bytes kept), the position past its end.
  bool Next(char line[260], uint64_t* consumed = nullptr) {
    if (AtEnd()) return false;
    const uint64_t start = position;
    uint64_t n = 0;
    while (position < size && data[position] != '\r' && data[position] != '\n') {
      // Characters past 259 are dropped but still stepped over, so a long line cannot spill its
      // rest into the next call.
      if (n < 259) line[n++] = data[position];
      ++position;
    }
    line[n] = 0;
    if (position < size) {
      const char first = data[position++];
      // The second character joins the line end only when it differs from the first: CR LF is one
      // end, while LF LF is two and leaves an empty line between.
      if (position < size && (data[position] == '\r' || data[position] == '\n') &&
          data[position] != first)
        ++position;
    }
    // Counts the bytes passed in the text, line end and dropped characters included, not the
    // characters kept.
    if (consumed) *consumed = position - start;
    return true;
  }
  // The whole next line (not cut) appended to out without its first character.
  bool AppendLineBody(LStringLongTemplate<char>& out, uint64_t* consumed) {
    if (AtEnd()) return false;
    const uint64_t start = position;
    while (position < size && data[position] != '\r' && data[position] != '\n') ++position;
    // The first character is the comment's percent sign, which is no part of the data. A line of
    // one character or none adds nothing.
    if (position > start + 1) out.AppendChars(data + start + 1, position - start - 1);
    if (position < size) {
      const char first = data[position++];
      if (position < size && (data[position] == '\r' || data[position] == '\n') &&
          data[position] != first)
        ++position;
    }
    *consumed = position - start;
    return true;
  }
  void Skip(uint64_t count) { position = count > size - position ? size : position + count; }

  const char* data;
  uint64_t size;
  uint64_t position = 0;
};

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// A decimal integer that must start with a digit; false otherwise.
bool ReadInteger(const char** p, long* out) {
  const char* s = SkipBlanks(*p);
  // Refusing signs here means the result is not negative; strtol alone would accept "-5". On
  // failure neither the number nor the position changes.
  if (*s < '0' || *s > '9') return false;
  char* end = nullptr;
  *out = strtol(s, &end, 10);
  *p = end;
  // The position now stands after the digits, so calls can be chained: " 100 50 24" gives 100, 50
  // and 24 in three calls.
  return true;
}

bool StartsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Builds the 32-bit image from palette indices (8 bits) or RGB triples (24 bits).
bool MakeThumbnail(LImageBuffer* out, long width, long height, long bits, const uint8_t* palette,
                   const uint8_t* pixels, uint64_t count) {
  // Bytes the pixels take as one packed bit run, rounded up: 100 x 50 at 24 bits needs 15000, and
  // 3 x 3 at 1 bit needs 2. The 128-bit type matters because the sizes come from the file and
  // their product can pass 64 bits.
  const unsigned __int128 needed =
      ((unsigned __int128)width * (unsigned long)bits * (unsigned long)height + 7) / 8;
  // Too few bytes make no image, which is what lets the loops below read without checking the end.
  // Surplus bytes are ignored.
  if (needed > count) return false;
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  if (!out->Create(static_cast<int>(width), static_cast<int>(height), PixelFormatBGRA32))
    return false;
  uint8_t* base = out->GetWritablePixels();
  if (!base) {
    out->Clear();
    return false;
  }
  const uint64_t stride = out->GetStride();
  // Other depths get an image of the right size with all bytes zero, alpha included, and still
  // count as made.
  if (bits != 8 && bits != 24) {
    memset(base, 0, stride * static_cast<uint64_t>(height));
    return true;
  }
  const uint8_t* in = pixels;
  for (long y = 0; y < height; ++y) {
    uint8_t* row = base + stride * static_cast<uint64_t>(y);
    for (long x = 0; x < width; ++x) {
      // Source rows follow one another without padding, so one pointer runs through the whole
      // image. Index 2 picks palette bytes 6 to 8; a 24-bit pixel is its own triple, and the
      // pointer is moved on before the triple's start is taken.
      const uint8_t* rgb = bits == 8 ? palette + 3 * *in++ : (in += 3) - 3;
      // The source holds red, green, blue, while the buffer wants blue first.
      row[4 * x + 0] = rgb[2];
      row[4 * x + 1] = rgb[1];
      row[4 * x + 2] = rgb[0];
      row[4 * x + 3] = 255;
    }
  }
  return true;
}

}  // namespace

int DecodeIllustratorRLE(LProgressHandler* progress, LMemoryBlock* out, const uint8_t* data,
                         uint64_t length, uint64_t maxOutput) {
  if (!out) return 2;
  out->Free();
  if (!data || length == 0) return 2;
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  LMemoryWriter writer;
  if (!writer.Open(out)) return 2;
  uint8_t chunk[4096];
  size_t used = 0;
  uint64_t total = 0;
  // Adds a run of one value through the 4096-byte chunk, writing the chunk out whenever it is
  // full. The total never passes maxOutput, so the subtraction cannot wrap; a run that would cross
  // the bound is refused whole. A count of 0 adds nothing and succeeds.
  auto put = [&](uint8_t value, uint64_t count) {
    if (count > maxOutput - total) return false;
    total += count;
    while (count > 0) {
      if (used == sizeof chunk) {
        if (writer.Write(chunk, used) != used) return false;
        used = 0;
      }
      const uint64_t n = count < sizeof chunk - used ? count : sizeof chunk - used;
      memset(chunk + used, value, n);
      used += n;
      count -= n;
    }
    return true;
  };
  for (uint64_t i = 0; i < length;) {
    if (i % 4096 == 0 && progress->IsCancelled()) return 1;
    const uint8_t b = data[i];
    bool ok;
    if (b != kRLEEscape) {
      ok = put(b, 1);
      ++i;
    } else if (i + 1 < length && data[i + 1] == kRLEEscape) {
      // A doubled escape stands for one literal 0xFD. This case must come before the run case, so
      // a run length of 253 cannot be written.
      ok = put(kRLEEscape, 1);
      i += 2;
    } else if (i + 2 < length) {
      // Escape, count, value: FD 05 00 gives five zero bytes.
      ok = put(data[i + 2], data[i + 1]);
      // The run's bytes are passed over, and so are the indices the check above looks at.
      const uint64_t next = i + 3;
      // From index 4094 the next is 4097, so the check at 4096 would be missed and is made here.
      // When the next index is exactly 4096 the loop's own check takes it.
      if (i / 4096 != (next - 1) / 4096 && progress->IsCancelled()) return 1;
      i = next;
    } else {
      // An escape cut off by the end.
      break;
    }
    if (!ok) return 2;
  }
  // Input that ends inside an escape also arrives here: what was decoded before it is kept and the
  // result is 0.
  if (used && writer.Write(chunk, used) != used) return 2;
  writer.Close();
  return 0;
}

// Works in two stages: first the size line, then the data line after it. Once the size line is
// seen, every exit returns true, with or without an image, so callers must test the buffer to
// learn whether one was made.
bool ParseIllustratorThumbnail(LImageBuffer* out, const char* text, uint64_t length) {
  if (!text) return false;
  LineReader reader(text, length);
  char line[260];
  long width = 0, height = 0, bits = 0;
  bool header = false;
  while (!reader.AtEnd()) {
    reader.Next(line);
    // An empty line ends the comment header too, since its first character is then the terminating
    // zero.
    if (line[0] != '%') return header;
    if (!header) {
      if (!StartsWith(line, "%AI7_Thumbnail:")) continue;
      header = true;
      const char* p = line + strlen("%AI7_Thumbnail:");
      // The three numbers are width, height and bits per pixel, in that order; zero is refused
      // along with a missing number.
      if (!ReadInteger(&p, &width) || !ReadInteger(&p, &height) || !ReadInteger(&p, &bits) ||
          width <= 0 || height <= 0 || bits <= 0)
        return true;
      continue;
    }
    if (!StartsWith(line, "%%BeginData:")) continue;
    const char* p = line + strlen("%%BeginData:");
    long count = 0;
    if (!ReadInteger(&p, &count) || count <= 0) return true;
    // Without further words on the line the data counts as binary.
    char kind[260] = "Binary", unit[260] = "";
    p = SkipBlanks(p);
    if (*p) sscanf(p, "%259s %259s", kind, unit);
    // Any unit other than "Lines", or none, makes the count one of bytes.
    const bool lines = strcmp(unit, "Lines") == 0;
    // Declared here because the byte and palette pointers may point into it until the image is
    // made.
    LMemoryBlock decoded;
    const uint8_t* bytes = nullptr;
    uint64_t byteCount = 0;
    if (strcmp(kind, "Binary") == 0) {
      // For binary data the unit is not looked at. The count must be less than the bytes left, so
      // at least one byte has to follow the data.
      if (static_cast<uint64_t>(count) >= length - reader.Position()) return true;
      bytes = reinterpret_cast<const uint8_t*>(text + reader.Position());
      byteCount = static_cast<uint64_t>(count);
    } else {
      LStringLongTemplate<char> collected;
      uint64_t consumed = 0, read = 0;
      bool complete = false;
      while (!reader.AtEnd()) {
        uint64_t n = 0;
        reader.AppendLineBody(collected, &n);
        // A byte count covers the text as stored, with percent signs and line ends: the line
        // "%FF00" ended by LF counts 6 but adds 4 characters.
        consumed += n;
        ++read;
        if (lines ? read >= static_cast<uint64_t>(count)
                  : consumed >= static_cast<uint64_t>(count)) {
          complete = true;
          break;
        }
      }
      // Text that ends before the promised count gives no image.
      if (!complete) return true;
      LDefaultProgressHandler silent;
      const auto* input = reinterpret_cast<const uint8_t*>(collected.CStr());
      int result;
      // Every kind other than "Binary" and "Hex" is decoded as ASCII85.
      if (strcmp(kind, "Hex") == 0) {
        LPDFASCIIHexDecoder hex;
        result = hex.Decode(&silent, input, collected.Length(), &decoded, nullptr);
      } else {
        LPDFASCII85Decoder a85;
        result = a85.Decode(&silent, input, collected.Length(), &decoded, nullptr);
      }
      if (result != 0) return true;
      bytes = decoded.GetData();
      byteCount = decoded.GetSize();
    }
    const uint8_t* palette = nullptr;
    // An 8-bit image has its palette in front, 256 colours of 3 bytes. It must be cut off before
    // the test for "RLE", as the mark stands after the palette and the palette itself is not
    // run-length coded.
    if (bits == 8) {
      if (byteCount < 768) return true;
      palette = bytes;
      bytes += 768;
      byteCount -= 768;
    }
    LMemoryBlock expanded;
    if (byteCount >= 4 && memcmp(bytes, "RLE", 3) == 0) {
      // The pixels never need more than the image holds: a run past that is no thumbnail.
      const unsigned __int128 needed =
          ((unsigned __int128)width * (unsigned long)bits * (unsigned long)height + 7) / 8;
      // The bound is the image's own size, at most 4 GiB: 100 x 50 at 8 bits may expand to 5000
      // bytes and no further.
      const uint64_t bound = needed > (uint64_t{1} << 32) ? (uint64_t{1} << 32) : (uint64_t)needed;
      LDefaultProgressHandler silent;
      if (DecodeIllustratorRLE(&silent, &expanded, bytes + 3, byteCount - 3, bound) != 0)
        return true;
      bytes = expanded.GetData();
      byteCount = expanded.GetSize();
    }
    // The result is dropped on purpose: true here means the header was found, and the buffer's
    // validity carries the rest.
    MakeThumbnail(out, width, height, bits, palette, bytes, byteCount);
    return true;
  }
  return header;
}

// ---------------------------------------------------------------------------------------------
// The document's side

void LPDFDocument::LoadMetadata() {
  // Emptied first, so each early return below leaves an empty tree instead of the previous one.
  metadata = LXmlNode();
  if (!catalog) return;
  LPDFObject* value = catalog->GetNoRef("Metadata");
  // The packet is taken only through a reference with a positive object number; a value stored
  // directly is passed over.
  if (!value || value->GetKind() != kPDFKindReference || value->objectNumber <= 0) return;
  LPDFHolder<LPDFStream> stream(static_cast<LPDFReference*>(value)->LoadStream());
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  if (!stream || !stream->dictionary || !GetPDFStreamBytes(stream.Get(), &data, &length)) return;
  if (!IsPDFName(stream->dictionary->GetNoRef("Type"), "Metadata") ||
      !IsPDFName(stream->dictionary->GetNoRef("Subtype"), "XML"))
    return;
  LStringLongTemplate<char> text;
  if (data && length) text.AppendChars(reinterpret_cast<const char*>(data), length);
  LXmlParseContext context;
  char error[260] = {0};
  // The context holds bare pointers to these locals, so both must live until parsing is done.
  context.text = text.CStr();
  context.error = error;
  metadata.ParseContent(context);
  // A parse that stops midway may have added nodes already; they are thrown away so that lookups
  // don't see half a packet.
  if (error[0] || context.refused) metadata = LXmlNode();
}

// Takes the first description that has the format as a child element; a format written as an
// attribute is not found.
void LPDFDocument::GetMetadataFormat(LStringLongTemplate<char>& out) const {
  out.AssignCString("");
  for (LXmlChildIterator meta(metadata, "x:xmpmeta"); meta.current; meta.Next()) {
    for (LXmlChildIterator rdf(*meta.current, "rdf:RDF"); rdf.current; rdf.Next()) {
      for (LXmlChildIterator description(*rdf.current, "rdf:Description"); description.current;
           description.Next()) {
        if (LXmlNode* format = description.current->FindChildElement("dc:format")) {
          out.AssignCString(format->GetText());
          return;
        }
      }
    }
  }
}

bool LPDFDocument::GetXmpThumbnail(LImageBuffer* out) const {
  if (!out) return false;
  for (LXmlChildIterator meta(metadata, "x:xmpmeta"); meta.current; meta.Next()) {
    for (LXmlChildIterator rdf(*meta.current, "rdf:RDF"); rdf.current; rdf.Next()) {
      for (LXmlChildIterator description(*rdf.current, "rdf:Description"); description.current;
           description.Next()) {
        LXmlNode* d = description.current;
        char xmpPrefix[260] = "", imagePrefix[260] = "";
        for (LStringMapNode* a = d->attributes.First(); a; a = LStringMap::Next(a)) {
          const char* key = a->key.CStr();
          // Prefixes are free to choose in XML, so they are looked up by namespace. Only
          // declarations on the description element itself are seen, not those on its parents.
          if (!StartsWith(key, "xmlns:") || !a->value) continue;
          if (strcasecmp(a->value->CStr(), kXmpBasicNamespace) == 0)
            snprintf(xmpPrefix, sizeof xmpPrefix, "%s", key + 6);
          if (strcasecmp(a->value->CStr(), kXmpImageNamespace) == 0)
            snprintf(imagePrefix, sizeof imagePrefix, "%s", key + 6);
        }
        char thumbnailsName[600];
        if (xmpPrefix[0])
          snprintf(thumbnailsName, sizeof thumbnailsName, "%s:%s", xmpPrefix, "Thumbnails");
        else
          snprintf(thumbnailsName, sizeof thumbnailsName, "Thumbnails");
        LXmlNode* thumbnails = d->FindChildElement(thumbnailsName);
        if (!thumbnails) continue;
        // Length of the prefix and its colon: "xmpGImg" gives 8, which turns "xmpGImg:width" into
        // "width". Without a prefix the whole name is compared.
        const size_t skip = imagePrefix[0] ? strlen(imagePrefix) + 1 : 0;
        for (LXmlChildIterator alt(*thumbnails, "rdf:Alt"); alt.current; alt.Next()) {
          for (LXmlChildIterator item(*alt.current, "rdf:li"); item.current; item.Next()) {
            if (strcmp(item.current->GetAttribute("rdf:parseType", ""), "Resource") != 0) continue;
            long width = 0, height = 0;
            LStringLongTemplate<char> format;
            LByteBuffer image;
            for (LXmlNode* c = item.current->children; c; c = c->next) {
              if (!c->IsElement()) continue;
              // The length test keeps the field pointer below from passing the name's end.
              if (skip && (strncmp(c->name, imagePrefix, skip - 1) != 0 || strlen(c->name) < skip))
                continue;
              const char* field = c->name + skip;
              if (strcmp(field, "width") == 0) {
                width = strtol(c->GetText(), nullptr, 10);
              } else if (strcmp(field, "height") == 0) {
                height = strtol(c->GetText(), nullptr, 10);
              } else if (strcmp(field, "format") == 0) {
                format.AssignCString(c->GetText());
              } else if (strcmp(field, "image") == 0) {
                const char* base64 = c->GetText();
                DecodeBase64(base64, strlen(base64), image);
              }
              // Tested after each field, so the four may come in any order and decoding starts
              // when the last one arrives. An item that lacks one is passed over for the next.
              if (format.Length() == 0 || width <= 0 || height <= 0 || image.length == 0) continue;
              int type = -1;
              if (strcasecmp(format.CStr(), "JPEG") == 0) type = 1;
              if (strcasecmp(format.CStr(), "PNG") == 0) type = 7;
              if (strcasecmp(format.CStr(), "TIFF") == 0) type = 17;
              // The first complete item decides: an unknown format or a failed decode ends the
              // search without trying later items.
              if (type < 0) return false;
              LImageBuffer decoded;
              // Decoded into a local buffer and moved over on success, so a failure leaves the
              // caller's image as it was.
              if (DecodeImageFromMemory(&decoded, image.data.Get(), image.length, type) > 0 &&
                  decoded.IsValid()) {
                out->MoveFrom(decoded);
                return true;
              }
              return false;
            }
          }
        }
      }
    }
  }
  return false;
}

bool LPDFDocument::GetIllustratorThumbnail(LImageBuffer* out) const {
  // Relies on the flattened page array, where entry 0 is the first page.
  if (!out || !pages || pageCount == 0) return false;
  LPDFDictionary* page = AsPDFDictionary(pages[0]);
  if (!page) return false;
  LPDFDictionary* pieceInfo = AsPDFDictionary(page->GetNoRef("PieceInfo"));
  if (!pieceInfo) return false;
  // These hold the resolved objects while the plain dictionary pointers below are in use, so they
  // must stay in scope for the whole walk.
  LPDFHolder<LPDFObject> keepIllustrator, keepPrivate;
  LPDFDictionary* illustrator =
      AsPDFDictionary(ResolvePDFValue(pieceInfo->GetNoRef("Illustrator"), keepIllustrator));
  if (!illustrator) return false;
  LPDFDictionary* privateData =
      AsPDFDictionary(ResolvePDFValue(illustrator->GetNoRef("Private"), keepPrivate));
  if (!privateData) return false;
  int blocks = 0;
  privateData->GetInt("NumBlock", &blocks);
  for (int i = 1; i <= blocks; ++i) {
    char key[64];
    // Blocks are numbered from 1, so the last key carries the count itself.
    snprintf(key, sizeof key, "AIPrivateData%d", i);
    LPDFObject* value = privateData->GetNoRef(key);
    // A block that is missing ends the walk: the count of a damaged file may be far too large.
    if (!value) break;
    // A block that is not a reference is skipped without ending the walk, unlike a missing one.
    if (value->GetKind() != kPDFKindReference) continue;
    LPDFHolder<LPDFStream> stream(static_cast<LPDFReference*>(value)->LoadStream());
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    if (!stream || !GetPDFStreamBytes(stream.Get(), &data, &length) || length == 0 ||
        data[0] != '%')
      continue;
    // True means the block had the thumbnail header, so later blocks are not tried even when it
    // gave no image.
    if (ParseIllustratorThumbnail(out, reinterpret_cast<const char*>(data), length))
      return out->IsValid();
  }
  return false;
}

void RegisterPostScriptPreviewReader() {
  // The codecs get a plain function pointer, so the parser's parameters must keep matching the
  // type this call takes.
  RegisterPostScriptThumbnailReader(&ParseIllustratorThumbnail);
}
