// Small PDF files built in code for the PDF tests and benchmarks: objects with known offsets,
// classic cross-reference tables, object streams and cross-reference streams (Flate-compressed).
#pragma once

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pdftest {

inline std::string Deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

inline std::string Format(const char* format, long long a, long long b = 0) {
  char text[128];
  snprintf(text, sizeof text, format, a, b);
  return text;
}

class PdfBuilder {
 public:
  PdfBuilder() : out_("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") {}

  // "n g obj" body "endobj" at the current end; returns the offset.
  size_t Object(int number, const std::string& body, int generation = 0) {
    const size_t at = out_.size();
    offsets_[{number, generation}] = at;
    out_ += Format("%lld %lld obj\n", number, generation) + body + "\nendobj\n";
    return at;
  }
  // A stream object; the Length entry is added unless lengthEntry is given.
  size_t Stream(int number, const std::string& dictEntries, const std::string& data,
                const std::string& lengthEntry = "", int generation = 0) {
    const std::string length = lengthEntry.empty()
                                   ? Format("/Length %lld", static_cast<long long>(data.size()))
                                   : lengthEntry;
    return Object(number,
                  "<< " + dictEntries + " " + length + " >>\nstream\n" + data + "\nendstream",
                  generation);
  }
  // An object stream holding the given (number, body) objects, Flate-compressed.
  size_t ObjectStream(int number, const std::vector<std::pair<int, std::string>>& objects) {
    std::string table, bodies;
    for (const auto& o : objects) {
      table += Format("%lld %lld ", o.first, static_cast<long long>(bodies.size()));
      bodies += o.second + "\n";
    }
    const std::string data = table + bodies;
    return Stream(
        number,
        Format("/Type /ObjStm /N %lld /First %lld", static_cast<long long>(objects.size()),
               static_cast<long long>(table.size())) +
            " /Filter /FlateDecode",
        Deflate(data));
  }

  // A classic table over every object written so far (generation-0 entries only), the trailer
  // and startxref. Returns the offset of "xref".
  size_t ClassicXref(const std::string& trailerEntries, long long prev = -1) {
    const size_t at = out_.size();
    int highest = 0;
    for (const auto& o : offsets_) highest = std::max(highest, o.first.first);
    out_ += "xref\n" + Format("0 %lld\n", highest + 1);
    out_ += "0000000000 65535 f \n";
    for (int n = 1; n <= highest; ++n) {
      auto it = offsets_.find({n, 0});
      if (it == offsets_.end())
        out_ += "0000000000 65535 f \n";
      else
        out_ += Format("%010lld %05lld n \n", static_cast<long long>(it->second), 0);
    }
    out_ += "trailer\n<< /Size " + std::to_string(highest + 1) + " " + trailerEntries;
    if (prev >= 0) out_ += " /Prev " + std::to_string(prev);
    out_ += " >>\n";
    EndWithStartXref(at);
    return at;
  }
  // A table that lists only the given objects (an incremental update section).
  size_t UpdateXref(const std::vector<int>& numbers, const std::string& trailerEntries,
                    long long prev) {
    const size_t at = out_.size();
    out_ += "xref\n";
    for (int n : numbers) {
      out_ += Format("%lld 1\n", n);
      out_ += Format("%010lld %05lld n \n", static_cast<long long>(offsets_[{n, 0}]), 0);
    }
    out_ += "trailer\n<< " + trailerEntries + " /Prev " + std::to_string(prev) + " >>\n";
    EndWithStartXref(at);
    return at;
  }
  struct XrefRow {
    int number;
    int type;
    long long field2;
    long long field3;
  };
  // A cross-reference stream (W [1 4 2], Flate) with explicit rows, sorted by number.
  size_t XrefStream(int number, const std::vector<XrefRow>& rows, const std::string& entries) {
    std::string data, index;
    int size = number + 1;
    for (const XrefRow& r : rows) {
      size = std::max(size, r.number + 1);
      index += Format("%lld 1 ", r.number);
      data += static_cast<char>(r.type);
      for (int s = 24; s >= 0; s -= 8) data += static_cast<char>((r.field2 >> s) & 0xFF);
      data += static_cast<char>((r.field3 >> 8) & 0xFF);
      data += static_cast<char>(r.field3 & 0xFF);
    }
    const size_t at = Stream(number,
                             "/Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Index [" +
                                 index + "] /Filter /FlateDecode " + entries,
                             Deflate(data));
    EndWithStartXref(at);
    return at;
  }

  void Raw(const std::string& bytes) { out_ += bytes; }
  size_t OffsetOf(int number, int generation = 0) const {
    auto it = offsets_.find({number, generation});
    return it == offsets_.end() ? 0 : it->second;
  }
  const std::string& Bytes() const { return out_; }

 private:
  void EndWithStartXref(size_t at) { out_ += "startxref\n" + std::to_string(at) + "\n%%EOF\n"; }

  std::string out_;
  std::map<std::pair<int, int>, size_t> offsets_;
};

// The objects numbered from first in the order given; "stream:" + dictionary entries + "\n" +
// data makes a stream object whose Length is added.
inline void AddObjects(PdfBuilder& b, int first, const std::vector<std::string>& objects) {
  int number = first;
  for (const std::string& o : objects) {
    if (o.rfind("stream:", 0) == 0) {
      const size_t split = o.find('\n');
      b.Stream(number++, o.substr(7, split - 7), o.substr(split + 1));
    } else {
      b.Object(number++, o);
    }
  }
}

// RGB samples of smooth colour fields with a little texture: what a photograph gives encoders.
inline std::string SmoothPhoto(int width, int height) {
  std::string rgb;
  rgb.reserve(static_cast<size_t>(width) * height * 3);
  const double sx = width / 240.0, sy = height / 180.0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double n = ((x * 2654435761u + y * 97u) >> 7 & 7) - 3.5;
      const double u = x / sx, v = y / sy;
      rgb += static_cast<char>(std::lround(128 + 90 * std::sin(u / 23.0) * std::cos(v / 31.0) + n));
      rgb += static_cast<char>(std::lround(120 + 60 * std::sin((u + v) / 40.0) + n));
      rgb += static_cast<char>(std::lround(100 + 80 * std::cos(u / 50.0 - v / 17.0) + n));
    }
  return rgb;
}

}  // namespace pdftest
