// Photographs on PDF pages: JPEG fixtures of the kinds a camera or an editor writes, made with
// ImageMagick and exiftool from one picture drawn here, and what pdfimages finds of them in a PDF
// (each picture's encoding, and the JPEG data of those stored as JPEG).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "codecs/LImageFileIO.h"
#include "image/model/LImageBuffer.h"
#include "tests/codecs/ColourProfileFixtures.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/TestSupport.h"

namespace qvjpegpdf {

// A w x h picture with smooth colour ramps and a sharp edge, as a PNG.
inline bool WriteRampPng(const std::string& path, int w, int h) {
  LImageBuffer image;
  if (!image.Create(w, h, PixelFormatBGRA32)) return false;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < w; ++x) {
      row[4 * x + 0] = uint8_t(x * 255 / (w - 1));
      row[4 * x + 1] = uint8_t(y * 255 / (h - 1));
      row[4 * x + 2] = x < w / 3 ? 230 : 40;
      row[4 * x + 3] = 255;
    }
  }
  return SaveImageFile(&image, path.c_str());
}

// A JPEG of that picture made by ImageMagick with the given options ("-colorspace", "Gray", ...).
inline bool MakeJpeg(const std::string& convert, const std::string& png, const std::string& jpeg,
                     const std::vector<std::string>& options) {
  std::vector<std::string> args = {convert, png};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("-quality");
  args.push_back("85");
  args.push_back(jpeg);
  return qvtest::RunTool(args).exitCode == 0;
}

// The bytes of a JPEG up to and including its end marker (the file when it has none).
inline std::string UpToEndMarker(const std::string& bytes) {
  const size_t end = bytes.rfind("\xFF\xD9");
  return end == std::string::npos ? bytes : bytes.substr(0, end + 2);
}

// The encoding pdfimages gives each picture of the PDF ("jpeg" for DCT data, "image" for
// deflated pixels), in order.
inline std::vector<std::string> PictureEncodings(const std::string& pdfimages,
                                                 const std::string& pdf) {
  std::vector<std::string> encodings;
  for (const auto& row : qvcolour::PdfImageRows(pdfimages, pdf)) encodings.push_back(row[8]);
  return encodings;
}

// The data of every DCT picture of the PDF as stored, in order (pdfimages -j writes it as it is).
inline std::vector<std::string> DctStreams(const std::string& pdfimages, const std::string& pdf,
                                           const std::string& folder) {
  std::vector<std::string> streams;
  const std::string prefix = folder + "/dct";
  if (qvtest::RunTool({pdfimages, "-j", pdf, prefix}).exitCode != 0) return streams;
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind("dct-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".jpg")
        names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) streams.push_back(qvtest::ReadFile(folder + "/" + name));
  return streams;
}

// How close pdftoppm's drawing of the page, at the picture's own size, comes to our decoding of
// the source.
inline double PagePsnrAgainst(const std::string& pdftoppm, const std::string& pdf, int page,
                              const std::string& source, const std::string& prefix) {
  LImageBuffer decoded;
  if (LoadImageFile(&decoded, source.c_str(), 1000) <= 0) return 0;
  const std::string number = std::to_string(page);
  if (qvtest::RunTool({pdftoppm, "-f", number, "-l", number, "-singlefile", "-scale-to-x",
                       std::to_string(decoded.GetWidth()), "-scale-to-y",
                       std::to_string(decoded.GetHeight()), pdf, prefix})
          .exitCode != 0)
    return 0;
  return pdfrender::Psnr(pdfrender::ReadPpm(qvtest::ReadFile(prefix + ".ppm")),
                         pdfrender::FromBuffer(decoded));
}

// The middle half of each cell x cell square of a picture of flat squares, one after another:
// what a viewer's drawing of a picture at its edges (some smooth a picture drawn at its own size)
// leaves alone, so that only its colours are compared.
inline pdfrender::Rgb CellMiddles(const pdfrender::Rgb& picture, int cell) {
  pdfrender::Rgb out;
  if (cell <= 0) return picture;
  out.width = cell / 2;
  for (int top = 0; top + cell <= picture.height; top += cell)
    for (int left = 0; left + cell <= picture.width; left += cell)
      for (int y = top + cell / 4; y < top + cell / 4 + cell / 2; ++y) {
        const auto row = picture.pixels.begin() + (size_t(y) * picture.width + left + cell / 4) * 3;
        out.pixels.insert(out.pixels.end(), row, row + out.width * 3);
        ++out.height;
      }
  return out;
}

// How close each viewer's drawing of the page (pdftoppm, mutool, Ghostscript, whichever is
// installed), at 72 dots per inch, comes to our decoding of the source; for documents whose page
// is its picture at a point a pixel. A viewer that is missing gives no figure. With a cell size,
// only the middles of the source's flat squares are compared.
inline std::vector<std::pair<std::string, double>> ViewersPsnrAgainst(const std::string& pdf,
                                                                      int page,
                                                                      const std::string& source,
                                                                      const std::string& folder,
                                                                      int cell = 0) {
  std::vector<std::pair<std::string, double>> figures;
  LImageBuffer decoded;
  if (LoadImageFile(&decoded, source.c_str(), 1000) <= 0) return figures;
  const pdfrender::Rgb ours = CellMiddles(pdfrender::FromBuffer(decoded), cell);
  const std::string number = std::to_string(page);
  const std::string out = folder + "/viewer.ppm";
  const std::string poppler = qvtest::FindTool("pdftoppm"), mupdf = qvtest::FindTool("mutool"),
                    ghostscript = qvtest::FindTool("gs");
  const std::vector<std::pair<std::string, std::vector<std::string>>> viewers = {
      {"pdftoppm",
       {poppler, "-r", "72", "-f", number, "-l", number, "-singlefile", pdf, folder + "/viewer"}},
      {"mutool", {mupdf, "draw", "-q", "-r", "72", "-o", out, pdf, number}},
      {"gs",
       {ghostscript, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72",
        "-dFirstPage=" + number, "-dLastPage=" + number, "-sOutputFile=" + out, pdf}}};
  for (const auto& [name, args] : viewers) {
    if (args[0].empty()) continue;
    unlink(out.c_str());
    const qvtest::ToolResult drawn = qvtest::RunTool(args);
    // A viewer built without colour management draws ICC-based colours in their alternate space:
    // it is named so.
    const bool managed = (drawn.output + drawn.errorOutput).find("ICC support is not available") ==
                         std::string::npos;
    figures.emplace_back(managed ? name : name + " without colour management",
                         drawn.exitCode == 0
                             ? pdfrender::Psnr(
                                   CellMiddles(pdfrender::ReadPpm(qvtest::ReadFile(out)), cell),
                                   ours)
                             : -1);
  }
  return figures;
}

}  // namespace qvjpegpdf
