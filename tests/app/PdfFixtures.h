// PDFs made in code for the window tests: scanned pages (a JPEG as the page image), so that the
// tests need no PDF writer of their own and qpdf can encrypt them.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qvtest {

// The objects as numbers 1, 2, ... (1 the catalog) with a classic cross-reference table.
inline std::string ClassicPdf(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A stream object: its dictionary's entries, its Length, and data.
inline std::string StreamObject(const std::string& entries, const std::string& data) {
  return "<< " + entries + (entries.empty() ? "" : " ") + "/Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream";
}

// A 200 x 150 page whose forms fill it over and over, each drawing the next four times: with 7
// levels (4^6 fills) the page asks more work than a page is given and is drawn only in part,
// with 3 it is drawn whole.
inline std::string FormChainPdf(int levels) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R "
      "/Resources << /XObject << /N 5 0 R >> >> >>",
      "<< /Length 5 >>\nstream\n/N Do\nendstream"};
  for (int i = 0; i < levels; ++i) {
    const std::string data = i == levels - 1 ? "0.5 g 0 0 200 150 re f" : "/N Do /N Do /N Do /N Do";
    objects.push_back(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /XObject << /N " +
        std::to_string(6 + i) + " 0 R >> >> /Length " + std::to_string(data.size()) +
        " >>\nstream\n" + data + "\nendstream");
  }
  return ClassicPdf(objects);
}

// pages pages of 300 x 300 points, each an image whose JBIG2 generic region of side x side pixels
// is arithmetic coded from two bytes: the decoder runs on far past the end of its data and
// ends in a blank page, having used processor time and memory that grow with side squared.
// The last page, when normalLast is set, is a grey square drawn at once.
inline std::string LoopingJbig2Pdf(int pages, int side, bool normalLast = false) {
  const auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  const auto segment = [&](uint32_t number, char type, const std::string& data) {
    return be32(number) + std::string{type, 0, 1} + be32(uint32_t(data.size())) + data;
  };
  const std::string size = be32(uint32_t(side)) + be32(uint32_t(side)) + be32(0) + be32(0);
  const std::string stream = segment(0, 48, size + std::string(3, '\0')) +
                             segment(1, 38, size + std::string(2, '\0') +
                                                "\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE" +
                                                std::string(2, '\0')) +
                             segment(2, 49, "");
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const bool normal = normalLast && i == pages - 1;
    const std::string content = normal ? "0.5 g 50 50 200 200 re f" : "q 200 0 0 200 50 50 cm /Im0 Do Q";
    const size_t image = objects.size() + 1;
    objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                      std::to_string(side) +
                      " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode /Length " +
                      std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject << /Im0 " +
                      std::to_string(image) + " 0 R >> >> /Contents " + std::to_string(objects.size()) + " 0 R >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return ClassicPdf(objects);
}

// A 200 x 200 page filled by a function-based shading (a PostScript function of x and y) whose
// domain is spread far beyond the page: cut into patches by the device pixel over all of it, the
// platform renderer's cairo drawing never finishes, while a drawing clipped to the page is quick.
inline std::string FarFunctionShadingPdf() {
  const std::string function = "{ 2 copy add 2 div 3 1 roll }";
  const std::string content = "/Sh0 sh";
  return ClassicPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
       "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Length " +
           std::to_string(function.size()) + " >>\nstream\n" + function + "\nendstream",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Shading << /Sh0 << "
       "/ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] "
       "/Matrix [100000 0 0 100000 -50000 -50000] /Function 3 0 R >> >> >> /Contents 4 0 R >>"});
}

// A 600 x 600 page of one path of segments lines criss-crossing it, stroked, and a form it names
// but does not have: the platform renderer reports the missing form and hands the page on to our
// own, and stroking the path is more work than a page is given to either.
inline std::string HugePathPdf(int segments) {
  std::string content = "1 w 0 0 m";
  for (int i = 0; i < segments; ++i) {
    content += "\n" + std::to_string(int64_t{i} * 7919 % 600) + " " +
               std::to_string(int64_t{i} * 104729 % 600) + " l";
  }
  content += "\nS /Missing Do";
  return ClassicPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
}

// A 600 x 600 page filled with a tiling pattern whose cell, a hundredth of a point wide, fills
// itself with the same pattern.
inline std::string SelfPaintingPatternPdf() {
  const std::string page = "/Pattern cs /P0 scn 0 0 600 600 re f";
  const std::string cell = "/Pattern cs /P0 scn 0 0 10 10 re f";
  return ClassicPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Resources << /Pattern << /P0 5 0 R "
       ">> >> /Contents 4 0 R >>",
       StreamObject("", page),
       StreamObject("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                    "/XStep 0.01 /YStep 0.01 /Resources << /Pattern << /P0 5 0 R >> >>",
                    cell)});
}

// A 200 x 200 page of text in a Type 3 font whose glyph shows the same glyph of the same font
// at the size it is drawn at: a drawing that caches each size of a font while it draws one of its
// glyphs finds that size already being drawn.
inline std::string SelfShowingType3Pdf() {
  const std::string page = "BT /F1 24 Tf 20 100 Td (aaa) Tj ET";
  const std::string glyph = "1000 0 d0 0 0 750 750 re f BT /F1 1 Tf (a) Tj ET";
  return ClassicPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> "
       ">> /Contents 4 0 R >>",
       StreamObject("", page),
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [1 0 0 1 0 0] "
       "/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
       "/FirstChar 97 /LastChar 97 /Widths [1000] /Resources << /Font << /F1 5 0 R >> >> >>",
       StreamObject("", glyph)});
}

// pages pages of 200 x 200 points whose content, a couple of kilobytes each, is 256 MiB of zeros
// deflated twice: each inflates to more than the whole document may decode.
inline std::string InflatingContentPdf(int pages) {
  z_stream z = {};
  deflateInit(&z, Z_BEST_SPEED);
  const std::string zeros(size_t{1} << 20, '\0');
  std::string inner;
  char chunk[1 << 16];
  for (int i = 0; i < 256; ++i) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk);
      z.avail_out = sizeof chunk;
      deflate(&z, i == 255 ? Z_FINISH : Z_NO_FLUSH);
      inner.append(chunk, sizeof chunk - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  uLongf size = compressBound(static_cast<uLong>(inner.size()));
  std::string outer(size, '\0');
  compress2(reinterpret_cast<Bytef*>(outer.data()), &size,
            reinterpret_cast<const Bytef*>(inner.data()), static_cast<uLong>(inner.size()), 9);
  outer.resize(size);
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                      std::to_string(objects.size() + 2) + " 0 R >>");
    objects.push_back(StreamObject("/Filter [/FlateDecode /FlateDecode]", outer));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return ClassicPdf(objects);
}

// n pages, each the same JPEG.
inline std::string ScanPdfPages(const std::string& jpeg, int width, int height, int n) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const std::string content = "q " + std::to_string(width / 2) + " 0 0 " + std::to_string(height / 2) + " 0 0 cm /Im0 Do Q";
  objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                    std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                    std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  for (int i = 0; i < n; ++i) {
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width / 2) + " " +
                      std::to_string(height / 2) + "] /Resources << /XObject << /Im0 3 0 R >> >> /Contents 4 0 R >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
  return ClassicPdf(objects);
}

// A one-page PDF holding the JPEG as its page image, as a scanner writes it.
inline std::string ScanPdf(const std::string& jpeg, int width, int height) {
  return ScanPdfPages(jpeg, width, height, 1);
}

// A one-colour page drawn by cairo at plain, encrypted by qpdf (AES-128) into locked so that it
// opens only with userPassword; false when qpdf failed.
inline bool WriteLockedPdf(const std::string& qpdf, const std::string& plain, const std::string& locked,
                           const std::string& userPassword) {
  cairo_surface_t* surface = cairo_pdf_surface_create(plain.c_str(), 100, 50);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0.4, 0.8);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return RunTool({qpdf, "--encrypt", userPassword, "owner-pw", "128", "--use-aes=y", "--", plain, locked}).exitCode == 0;
}

}  // namespace qvtest
