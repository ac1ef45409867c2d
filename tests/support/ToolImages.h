// Files read by the independent tools many to a start: pictures by ImageMagick, with compare's
// metrics measured here on what it read, and tags by exiftool. A start of one of these tools
// costs most of a tenth of a second of a core, and tests that checked a table of outputs started
// one or two per row. The reader stays the independent tool; only the arithmetic of the metric
// moves into the test.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qvtest {

// A picture as ImageMagick hands it out at 16 bits a sample: grey (1), grey and alpha (2), RGB
// (3) or RGBA (4) samples a pixel, row by row.
struct ToolImage {
  int width = 0, height = 0, channels = 0;
  std::vector<uint16_t> samples;
  // Red, green or blue (c 0..2) of a pixel; grey pictures give their level for each.
  uint16_t Colour(int x, int y, int c) const;
  // 65535 for pictures without alpha.
  uint16_t Alpha(int x, int y) const;
  // A pixel's colour as 0xRRGGBB, eight bits a channel.
  uint32_t Rgb(int x, int y) const;
};

// The first frame of every file (or the frame its name picks, as "a.tif[2]") as one `convert`
// reads it, after the operators (given before
// the output, as `-background white -alpha remove`); empty when the tool is missing, fails on
// any of the files or hands out something else than grey or RGB pictures.
std::vector<ToolImage> ReadWithImageMagick(const std::vector<std::string>& files,
                                           const std::vector<std::string>& operators = {});

// What `compare -metric RMSE -background white -alpha remove a b` measures of each pair (0 the
// same, 1 opposite), the pictures laid on white so that opaque black and full transparency do
// not count as equal; -1 for a pair that cannot be compared (a file that does not read,
// different sizes). Every file is read in one start of the tool; should that fail, each pair
// is handed to compare itself, which tells the failing one.
std::vector<double> RmseOnWhite(const std::vector<std::pair<std::string, std::string>>& pairs);
double RmseOnWhite(const std::string& a, const std::string& b);

// What `compare -metric AE a b` counts of each pair: the pixels that differ at all, their
// colours weighed by their alpha (fully transparent pixels are alike whatever their colour);
// -1 for a pair that cannot be compared. Read as RmseOnWhite reads them.
std::vector<long> DifferingPixels(const std::vector<std::pair<std::string, std::string>>& pairs);

// The tags (as exiftool names them, "-ProfileDescription", "-XMP-dc:Title") of every file, in
// one start of exiftool: a row a file, a value a tag, "" where the file holds no such tag or
// exiftool cannot read it. Empty rows when the tool is missing.
std::vector<std::vector<std::string>> ExiftoolTags(const std::vector<std::string>& tags,
                                                   const std::vector<std::string>& files);

// A page (a file's path) as headless Chromium draws it in a window of width x height once the
// page's own clock (its scripts, its timers) has run budgetMs, read back by ImageMagick; the
// browser's profile and its screenshot go into the scratch folder. Width 0, and *error says
// why, when Chromium is missing or fails.
ToolImage ShootPageInChromium(const std::string& page, int width, int height, int budgetMs,
                              const std::string& scratch, std::string* error = nullptr);

}  // namespace qvtest
