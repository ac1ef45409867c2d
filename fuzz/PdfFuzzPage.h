// The page the PDF content fuzz targets wrap content-stream bytes in: resources that offer a
// form, an image, a tiling and a shading pattern, a shading, a graphics-state set, a standard
// font and an indexed colour space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace pdffuzz {

inline std::string Object(int number, const std::string& body) {
  return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

inline std::string Stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A page around the content; the file has no cross-reference table, so the recovery scan finds
// its objects.
inline std::string PageAround(const uint8_t* data, size_t size) {
  std::string pdf = "%PDF-1.7\n";
  pdf += Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf += Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf += Object(3,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources "
                "<< /XObject << /Fm 5 0 R /Im 6 0 R >> /Pattern << /P1 7 0 R /P2 8 0 R >> "
                "/Shading << /Sh 9 0 R >> /ExtGState << /G << /CA 0.5 /ca 0.5 /LW 3 /D [[2 1] 0] >> >> "
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                "/ColorSpace << /Cs [/Indexed /DeviceRGB 1 <ff000000ff00>] >> >> >>");
  pdf += Object(4, Stream("", std::string(reinterpret_cast<const char*>(data), size)));
  pdf += Object(5, Stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /XObject << /Fm 5 0 R >> >>",
                          "0 0 1 rg 0 0 50 50 re f /Fm Do"));
  pdf += Object(6, Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                          std::string("\x00\x80\xff\x40", 4)));
  pdf += Object(7, Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>",
                          "1 0 0 rg 0 0 5 5 re f"));
  pdf += Object(8, "<< /PatternType 2 /Shading 9 0 R >>");
  pdf += Object(9, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function << /FunctionType 2 "
                   "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
  pdf += "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  return pdf;
}

// The bytes a PDF target opens: the input itself when it is a whole PDF, else the page around it.
class Input {
 public:
  Input(const uint8_t* data, size_t size)
      : whole(size >= 5 && memcmp(data, "%PDF-", 5) == 0),
        wrapped(whole ? std::string() : PageAround(data, size)),
        bytes(whole ? data : reinterpret_cast<const uint8_t*>(wrapped.data())),
        length(whole ? size : wrapped.size()) {}
  const bool whole;
  const std::string wrapped;
  const uint8_t* const bytes;
  const size_t length;
};

}  // namespace pdffuzz
