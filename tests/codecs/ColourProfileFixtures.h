// Fixtures of pictures stored with a colour profile, made with ImageMagick from the system's ICC
// files (drawn once for the build folder), and the colours and profile names independent tools
// read from files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/LittleCmsComponent.h"
#include "image/model/LImageBuffer.h"
#include "tests/support/MadeOnce.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolImages.h"

namespace qvcolour {

inline constexpr char kIccFolder[] = "/usr/share/color/icc/ghostscript/";

inline std::string IccPath(const char* name) { return std::string(kIccFolder) + name; }

// Colour blocks of 16 x 16 pixels side by side: flat areas that lossy formats keep within a
// level or two at their centres.
inline constexpr uint8_t kBlocks[][3] = {
    {100, 100, 3}, {200, 40, 40}, {30, 180, 90}, {90, 90, 230}};
inline constexpr int kBlockEdge = 16;

// A picture of the blocks stored with the profile's values as they stand (the profile is
// assigned, not converted to), as a photographer's file in that space holds them.
inline bool MakeFixture(const std::string& convert, const std::string& profile,
                        const std::string& path) {
  std::vector<std::string> args = {convert};
  for (const auto& b : kBlocks) {
    char colour[40];
    std::snprintf(colour, sizeof colour, "xc:rgb(%d,%d,%d)", b[0], b[1], b[2]);
    args.insert(args.end(), {"-size", "16x16", colour});
  }
  args.insert(args.end(), {"+append", "-quality", "95", "-profile", profile, path});
  return qvtest::RunToolOnce(args, {profile});
}

// Grey blocks of the same size: a grey picture's levels as stored.
inline constexpr uint8_t kGreyBlocks[] = {40, 100, 160, 220};

// A grey profile of a power-law curve (1: linear light, far from sRGB's) made by the colour
// library, written to `path`; false when the library cannot make it.
inline bool WriteGreyProfile(double exponent, const std::string& path) {
  const LLittleCmsComponent* cms = LLittleCmsComponent::Shared();
  const std::vector<uint8_t> bytes = cms ? cms->MakeGreyProfile(exponent) : std::vector<uint8_t>{};
  return !bytes.empty() && qvtest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A grey picture of the grey blocks stored in one grey channel with the grey profile assigned.
inline bool MakeGreyFixture(const std::string& convert, const std::string& profile,
                            const std::string& path) {
  std::vector<std::string> args = {convert};
  for (uint8_t level : kGreyBlocks)
    args.insert(args.end(), {"-size", "16x16", "xc:gray(" + std::to_string(level) + ")"});
  args.insert(args.end(),
              {"+append", "-colorspace", "Gray", "-quality", "95", "-profile", profile, path});
  return qvtest::RunToolOnce(args, {profile});
}

// The R, G, B of the centre of each block as ImageMagick reads each file: converted to sRGB
// (a file without a profile is taken as sRGB already), or the values as stored. All files are
// read in one start of the tool; should that fail, each alone, so that only the file that does
// not read gives no centres. Inks (CMYK files) are converted as colour-managed viewers show
// them: relative colorimetric, their black the screen's black.
inline std::vector<std::vector<int>> MagickCentresOf(const std::vector<std::string>& paths,
                                                     bool toSrgb = true, bool inks = false) {
  std::vector<std::string> operators;
  if (inks) operators = {"-intent", "Relative", "-black-point-compensation"};
  if (toSrgb) operators.insert(operators.end(), {"-profile", IccPath("srgb.icc")});
  // HEIF and AVIF come out of their decoder as YCbCr: their values in RGB, as a raw RGB output
  // of the tool gives them.
  operators.insert(operators.end(), {"-colorspace", "sRGB"});
  const std::vector<qvtest::ToolImage> images = qvtest::ReadWithImageMagick(paths, operators);
  std::vector<std::vector<int>> all(paths.size());
  if (images.empty()) {
    if (paths.size() > 1)
      for (size_t i = 0; i < paths.size(); ++i)
        all[i] = MagickCentresOf({paths[i]}, toSrgb, inks)[0];
    return all;
  }
  // The blocks lie side by side in a picture this wide; the samples are taken where they lie in
  // it, counted in pixels from the first.
  const size_t width = std::size(kBlocks) * kBlockEdge;
  for (size_t i = 0; i < paths.size(); ++i) {
    const qvtest::ToolImage& image = images[i];
    if (size_t(image.width) * size_t(image.height) < width * kBlockEdge) continue;
    for (size_t b = 0; b < std::size(kBlocks); ++b) {
      const size_t at = (kBlockEdge / 2) * width + b * kBlockEdge + kBlockEdge / 2;
      const int x = int(at % size_t(image.width)), y = int(at / size_t(image.width));
      // To 8 bits as ImageMagick's own -depth 8 rounds.
      for (int c = 0; c < 3; ++c) all[i].push_back((image.Colour(x, y, c) + 128) / 257);
    }
  }
  return all;
}

// One file's centres; ImageMagick is found by the reading itself.
inline std::vector<int> MagickCentres(const std::string& /*convert*/, const std::string& path,
                                      bool toSrgb = true) {
  return MagickCentresOf({path}, toSrgb)[0];
}

// The R, G, B of the centre of each block of a decoded picture, as its pixels hold them.
inline std::vector<int> OwnCentres(const LImageBuffer& decoded) {
  std::vector<int> centres;
  LImageBuffer image;
  if (!image.Create(decoded.GetWidth(), decoded.GetHeight(), PixelFormatBGRA32) ||
      !image.ConvertFrom(decoded))
    return centres;
  for (size_t b = 0; b < std::size(kBlocks); ++b) {
    const uint8_t* p = image.GetPixels() + uint64_t(kBlockEdge / 2) * image.GetStride() +
                       (b * kBlockEdge + kBlockEdge / 2) * 4;
    centres.insert(centres.end(), {p[2], p[1], p[0]});
  }
  return centres;
}

inline int LargestDifference(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.size() != b.size() || a.empty()) return 1000;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

// The description of each file's profile as exiftool reads it, "" where it finds none; all
// files in one start of the tool.
inline std::vector<std::string> ProfileDescriptionsOf(const std::string& /*exiftool*/,
                                                      const std::vector<std::string>& paths) {
  std::vector<std::string> descriptions;
  for (const auto& row : qvtest::ExiftoolTags({"-ProfileDescription"}, paths))
    descriptions.push_back(row[0]);
  return descriptions;
}

inline std::string ProfileDescriptionOf(const std::string& exiftool, const std::string& path) {
  return ProfileDescriptionsOf(exiftool, {path})[0];
}

// Every entry of the profile's tag table made to point past its end: the header still reads
// as a profile, but the colour-management library finds none of its tags.
inline void CorruptTagTable(std::string& icc, size_t at = 0) {
  if (icc.size() < at + 132) return;
  const auto count = uint32_t(uint8_t(icc[at + 128])) << 24 |
                     uint32_t(uint8_t(icc[at + 129])) << 16 |
                     uint32_t(uint8_t(icc[at + 130])) << 8 | uint32_t(uint8_t(icc[at + 131]));
  for (size_t i = 0; i < count && at + 132 + 12 * (i + 1) <= icc.size(); ++i)
    icc[at + 132 + 12 * i + 4] = char(0x7F);
}

// The centres of the blocks on a page of a PDF whose page is its picture at a point a pixel, as
// pdftoppm shows it.
inline std::vector<int> PdfPageCentres(const std::string& convert, const std::string& pdftoppm,
                                       const std::string& pdf, int page) {
  qvtest::TempDir dir;
  const std::string prefix = dir.file("page"), number = std::to_string(page);
  if (qvtest::RunTool(
          {pdftoppm, "-r", "72", "-f", number, "-l", number, "-singlefile", pdf, prefix})
          .exitCode != 0)
    return {};
  return MagickCentres(convert, prefix + ".ppm", false);
}

// The rows of `pdfimages -list`, a picture a row, split into their words: page, num, type,
// width, height, color ("rgb", "gray", "icc" ...), comp, bpc, enc, interp, object, generation...
inline std::vector<std::vector<std::string>> PdfImageRows(const std::string& pdfimages,
                                                          const std::string& pdf) {
  const std::string text = qvtest::RunTool({pdfimages, "-list", pdf}).output;
  std::vector<std::vector<std::string>> rows;
  size_t line = text.find('\n', text.find("----"));
  while (line != std::string::npos && line + 1 < text.size()) {
    const size_t end = std::min(text.find('\n', line + 1), text.size());
    std::vector<std::string> words;
    for (size_t at = line + 1; at < end;) {
      const size_t from = text.find_first_not_of(' ', at);
      if (from == std::string::npos || from >= end) break;
      const size_t to = std::min(text.find(' ', from), end);
      words.push_back(text.substr(from, to - from));
      at = to;
    }
    if (words.size() > 10) rows.push_back(words);
    line = end < text.size() ? end : std::string::npos;
  }
  return rows;
}

}  // namespace qvcolour
