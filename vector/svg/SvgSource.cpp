/*
 * Turns the raw bytes of a drawing into UTF-8 text that an XML parser can take, and packs text
 * back into gzip. Compressed input is recognized by its first bytes and inflated under a size
 * limit. Normalization then settles the encoding, and a last step pastes entities that contain
 * markup into the body. That step searches for plain ASCII markup such as a DOCTYPE, so UTF-16
 * input has to be normalized before it. The functions share no state: each works on strings its
 * caller owns.
 */
#include "vector/svg/SvgSource.h"

#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "base/settings/LXmlNode.h"
#include "base/strings/LStringMap.h"
#include "base/strings/LUnicode.h"
#include "base/threads/LMemory.h"

namespace {

// Inflates a gzip stream; false for a damaged stream or output beyond the limit.
bool GunzipRaw(const uint8_t* data, uint64_t size, std::string* out) {
  z_stream z = {};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // zlib wrapper.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  out->clear();
  std::string chunk(1 << 16, '\0');
  bool ok = true;
  uint64_t offset = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (offset >= size) {
        ok = false;  // cut short
        break;
      }
      // zlib counts its input in a uInt, so larger data is handed over in pieces of at most 1 GiB.
      const uint64_t n = std::min<uint64_t>(size - offset, 1u << 30);
      z.next_in = const_cast<Bytef*>(data + offset);
      z.avail_in = uInt(n);
      offset += n;
    }
    z.next_out = reinterpret_cast<Bytef*>(&chunk[0]);
    z.avail_out = uInt(chunk.size());
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      ok = false;
      break;
    }
    const uint64_t produced = chunk.size() - z.avail_out;
    // Tested before the append, so the output never grows past the limit however far a small
    // stream expands. On failure, out keeps what was inflated up to then.
    if (out->size() + produced > kSvgMaxSourceBytes ||
        !IsCheckedAllocationAllowed(out->size() + produced)) {
      ok = false;
      break;
    }
    out->append(chunk.data(), produced);
  }
  inflateEnd(&z);
  return ok;
}

void AppendUtf8(std::string* out, uint32_t cp) {
  char bytes[4];
  out->append(bytes, Utf8EncodeCodePoint(cp, bytes));
}

// The declared encoding of the XML declaration, lower case; empty when none.
std::string DeclaredEncoding(const std::string& text) {
  if (text.compare(0, 5, "<?xml") != 0) return {};
  const size_t end = text.find("?>");
  const size_t at = text.find("encoding", 0);
  if (end == std::string::npos || at == std::string::npos || at > end) return {};
  size_t q = text.find_first_of("\"'", at);
  if (q == std::string::npos || q > end) return {};
  // Searches for the same quote character that opened the value, so single and double quotes both
  // work.
  const size_t close = text.find(text[q], q + 1);
  if (close == std::string::npos || close > end) return {};
  std::string name = text.substr(q + 1, close - q - 1);
  for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
  return name;
}

// Converts text in the named encoding to UTF-8 through the C library; false when the encoding
// is unknown or the text is not valid in it.
bool ConvertToUtf8(const std::string& encoding, std::string* text) {
  iconv_t converter = iconv_open("UTF-8", encoding.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // Allows three output bytes for each input byte, plus a little slack. If that is still too
  // small, iconv reports an error and the conversion fails with the text unchanged.
  std::string out(text->size() * 3 + 16, '\0');
  char* in = text->data();
  size_t inLeft = text->size();
  char* at = out.data();
  size_t outLeft = out.size();
  // The second call, with no input, flushes whatever a stateful encoding still holds back.
  // Leftover input counts as failure too.
  const bool ok = iconv(converter, &in, &inLeft, &at, &outLeft) != size_t(-1) && inLeft == 0 &&
                  iconv(converter, nullptr, nullptr, &at, &outLeft) != size_t(-1);
  iconv_close(converter);
  if (!ok) return false;
  out.resize(out.size() - outLeft);
  text->swap(out);
  return true;
}

// Brings the text to UTF-8: UTF-16 with a byte-order mark and declared single-byte Latin
// encodings are converted, a UTF-8 mark dropped, and any byte sequence that is not UTF-8 becomes
// U+FFFD, so every later step sees well-formed text.
}  // namespace

void NormalizeSvgEncoding(std::string* text) {
  const auto* b = reinterpret_cast<const unsigned char*>(text->data());
  const size_t n = text->size();
  std::string out;
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    const bool bigEndian = b[0] == 0xFE;
    out.reserve(n);
    // An odd byte at the end cannot form a unit and is dropped.
    for (size_t i = 2; i + 1 < n; i += 2) {
      uint32_t unit =
          bigEndian ? (uint32_t(b[i]) << 8 | b[i + 1]) : (uint32_t(b[i + 1]) << 8 | b[i]);
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < n) {
        const uint32_t low =
            bigEndian ? (uint32_t(b[i + 2]) << 8 | b[i + 3]) : (uint32_t(b[i + 3]) << 8 | b[i + 2]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
          // extra step skips the low half.
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      // A zero unit ends the text; whatever follows it is discarded.
      if (unit == 0) break;
      AppendUtf8(&out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    text->swap(out);
    return;
  }
  // The mark has to go first, because the declaration is only recognized at offset 0.
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) text->erase(0, 3);
  const std::string encoding = DeclaredEncoding(*text);
  const bool latin = encoding == "iso-8859-1" || encoding == "latin1" || encoding == "latin-1" ||
                     encoding == "iso-8859-15" || encoding == "windows-1252" ||
                     encoding == "cp1252" || encoding == "iso_8859-1";
  // Any other declared encoding the C library knows is converted whole, and then declared as
  // what it has become.
  if (!latin && !encoding.empty() && encoding != "utf-8" && encoding != "utf8" &&
      ConvertToUtf8(encoding, text)) {
    // Without this the declaration would still name the old encoding, and a later reader could
    // convert the text a second time. A failed conversion skips this block and falls through to
    // the UTF-8 check below.
    const size_t at = text->find("encoding");
    const size_t q = text->find_first_of("\"'", at);
    const size_t close = q == std::string::npos ? q : text->find((*text)[q], q + 1);
    if (close != std::string::npos) text->replace(q + 1, close - q - 1, "UTF-8");
    return;
  }
  b = reinterpret_cast<const unsigned char*>(text->data());
  const size_t size = text->size();
  size_t i = 0;
  if (!latin) {
    // Most files are already well-formed: find the first bad byte before copying anything.
    while (i < size) {
      if (b[i] < 0x80) {
        ++i;
        continue;
      }
      const int length = Utf8SequenceLength(b[i]);
      if (length < 2 || length > 4 || i + length > size) break;
      // The mask keeps the payload bits of the lead byte. For E2 82 AC the length is 3 and the
      // mask 0x0F, so cp runs 0x2, 0x82, 0x20AC.
      uint32_t cp = b[i] & (0xFF >> (length + 1));
      bool good = true;
      for (int k = 1; k < length; ++k) {
        good = good && (b[i + k] & 0xC0) == 0x80;
        cp = cp << 6 | (b[i + k] & 0x3F);
      }
      // Smallest code point each length may encode, which rejects overlong forms: C0 AF would
      // decode to 0x2F, below the 0x80 that two bytes require.
      static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (!good || cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) break;
      i += length;
    }
    if (i == size) return;
  }
  out.reserve(size + size / 8);
  // Bytes before i already passed the check. For Latin text i is still 0, so nothing is copied
  // here.
  out.append(text->data(), i);
  while (i < size) {
    if (b[i] < 0x80) {
      out += char(b[i++]);
      continue;
    }
    if (latin) {
      // Each high byte becomes the code point of the same number: E9 turns into U+00E9, stored as
      // C3 A9.
      AppendUtf8(&out, b[i++]);
      continue;
    }
    const int length = Utf8SequenceLength(b[i]);
    bool good = length >= 2 && length <= 4 && i + length <= size;
    uint32_t cp = good ? b[i] & (0xFF >> (length + 1)) : 0;
    for (int k = 1; good && k < length; ++k) {
      good = (b[i + k] & 0xC0) == 0x80;
      cp = cp << 6 | (b[i + k] & 0x3F);
    }
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    good = good && cp >= kMin[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (good) {
      out.append(text->data() + i, size_t(length));
      i += length;
    } else {
      AppendUtf8(&out, 0xFFFD);
      // Skips one byte only, so valid text right after a broken lead survives: E2 41 becomes
      // U+FFFD followed by "A".
      ++i;
    }
  }
  text->swap(out);
}

bool IsGzipData(const std::string& bytes) {
  return bytes.size() >= 3 && uint8_t(bytes[0]) == 0x1F && uint8_t(bytes[1]) == 0x8B &&
         uint8_t(bytes[2]) == 0x08;
}

bool GunzipSvgText(const std::string& packed, std::string* out) {
  return GunzipRaw(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), out);
}

bool GzipText(const char* data, uint64_t size, std::string* out) {
  z_stream z = {};
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // With room for the worst case, a single deflate call can finish the whole stream; the buffer is
  // cut to the real length afterwards.
  out->assign(deflateBound(&z, uLong(size)), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = uInt(size);
  z.next_out = reinterpret_cast<Bytef*>(&(*out)[0]);
  z.avail_out = uInt(out->size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out->resize(z.total_out);
  deflateEnd(&z);
  return done;
}

// Replaces references textually, so that elements inside an entity's value get parsed as elements.
// Returns true with the text unchanged when there is nothing to expand, and false, also unchanged,
// when the declarations cannot be read or the budget runs out.
bool ExpandSvgMarkupEntities(std::string& text, uint64_t budget) {
  const size_t doctype = text.find("<!DOCTYPE");
  if (doctype == std::string::npos) return true;
  const size_t open = text.find_first_of("[>", doctype);
  if (open == std::string::npos || text[open] != '[') return true;
  // The subset ends at a bracket followed by optional blanks and ">". A bracket inside a quoted
  // value, as in "a]b", is passed over.
  size_t close = text.find(']', open);
  while (close != std::string::npos) {
    size_t after = close + 1;
    while (after < text.size() && static_cast<unsigned char>(text[after]) <= ' ') ++after;
    if (after < text.size() && text[after] == '>') break;
    close = text.find(']', close + 1);
  }
  if (close == std::string::npos) return true;
  LStringMap entities;
  if (!ReadXmlEntityDeclarations(text.substr(open, close - open).c_str(), entities)) return false;
  std::vector<std::pair<std::string, std::string>> markup;
  for (const LStringMapNode* e = entities.First(); e; e = LStringMap::Next(e)) {
    const char* value = e->value ? e->value->CStr() : "";
    // Entities without markup are not collected, so their references stay in the body.
    if (strchr(value, '<')) markup.emplace_back("&" + std::string(e->key.CStr()) + ";", value);
  }
  if (markup.empty()) return true;
  const size_t bodyStart = text.find('>', close) + 1;
  std::string body = text.substr(bodyStart);
  uint64_t added = 0;
  // A value may itself refer to other entities, so passes repeat until nothing changes. Eight
  // rounds at most stop entities that refer to each other in a circle.
  for (int level = 0; level < 8; ++level) {
    bool changed = false;
    for (const auto& [reference, value] : markup) {
      // The search resumes behind the inserted value, so an entity that contains its own reference
      // cannot keep this loop running forever.
      for (size_t at = body.find(reference); at != std::string::npos;
           at = body.find(reference, at + value.size())) {
        // Counts every inserted byte without crediting the reference it replaces: a 1000-byte
        // value used 50 times costs 50000.
        added += value.size();
        if (added > budget) return false;
        body.replace(at, reference.size(), value);
        changed = true;
      }
    }
    if (!changed) break;
  }
  text.replace(bodyStart, std::string::npos, body);
  return true;
}
