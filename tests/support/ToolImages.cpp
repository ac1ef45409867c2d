/*
 * Has ImageMagick decode many files in one run, parses the PAM pictures it streams back and
 * computes the difference metrics on them here. ReadWithImageMagick succeeds for all files or
 * returns nothing, so callers can index its result by the position of the file. RmseOnWhite and
 * DifferingPixels lay their pairs out as a flat list, with pair i at 2i and 2i + 1, and go pair by
 * pair when the joint run fails. ExiftoolTags batches files in the same way but matches rows by
 * path, and ShootPageInChromium reads its screenshot through the same picture reader.
 */
#include "ToolImages.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "TestSupport.h"

namespace qvtest {

// Samples are interleaved: in an RGBA picture 10 wide, pixel (3, 2) starts at (2 * 10 + 3) * 4 =
// 92, so its green is at 93 and its alpha at 95. Coordinates are not checked.
uint16_t ToolImage::Colour(int x, int y, int c) const {
  const size_t pixel = (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
  // With one or two channels c is ignored; otherwise c = 1 would read the alpha or the next pixel.
  return samples[pixel + (channels >= 3 ? size_t(c) : 0)];
}

uint16_t ToolImage::Alpha(int x, int y) const {
  if (channels != 2 && channels != 4) return 65535;
  return samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(channels) - 1];
}

uint32_t ToolImage::Rgb(int x, int y) const {
  // Keeps the high byte of each sample without rounding: 65535 gives 255 and 0x12FF gives 0x12.
  return uint32_t(Colour(x, y, 0) >> 8) << 16 | uint32_t(Colour(x, y, 1) >> 8) << 8 |
         uint32_t(Colour(x, y, 2) >> 8);
}

namespace {

// One picture of a PAM stream (P7 header, then big-endian samples) at `at`, which moves past
// it; false at anything else.
bool ReadPam(const std::string& stream, size_t& at, ToolImage& image) {
  const size_t end = stream.find("ENDHDR\n", at);
  if (stream.compare(at, 3, "P7\n") != 0 || end == std::string::npos) return false;
  long width = 0, height = 0, depth = 0, maxval = 0;
  std::string type;
  for (size_t line = at + 3; line < end;) {
    const size_t next = stream.find('\n', line);
    // next is always found, because the ENDHDR match beyond this line brings its own newline.
    const std::string text = stream.substr(line, next - line);
    const size_t space = text.find(' ');
    const std::string key = text.substr(0, space);
    const std::string value = space == std::string::npos ? "" : text.substr(space + 1);
    if (key == "WIDTH") width = std::atol(value.c_str());
    if (key == "HEIGHT") height = std::atol(value.c_str());
    if (key == "DEPTH") depth = std::atol(value.c_str());
    if (key == "MAXVAL") maxval = std::atol(value.c_str());
    if (key == "TUPLTYPE") type = value;
    line = next + 1;
  }
  const bool grey = type == "GRAYSCALE" || type == "GRAYSCALE_ALPHA" || type == "BLACKANDWHITE";
  const bool rgb = type == "RGB" || type == "RGB_ALPHA";
  const bool known = (grey && (depth == 1 || depth == 2)) || (rgb && (depth == 3 || depth == 4));
  // The limits also bound the size sum below: 65536 * 65536 * 4 samples of 2 bytes are 2^35 bytes,
  // which a 64-bit size_t holds with ease.
  if (!known || width <= 0 || height <= 0 || width > 65536 || height > 65536 || maxval <= 0 ||
      maxval > 65535)
    return false;
  const size_t bytes = maxval > 255 ? 2 : 1;
  const size_t count = size_t(width) * size_t(height) * size_t(depth);
  // Seven is the length of "ENDHDR" with its newline; the samples start right after it.
  at = end + 7;
  if (stream.size() - at < count * bytes) return false;
  image.width = int(width);
  image.height = int(height);
  image.channels = int(depth);
  image.samples.resize(count);
  const auto* p = reinterpret_cast<const uint8_t*>(stream.data() + at);
  for (size_t i = 0; i < count; ++i) {
    const unsigned value = bytes == 2 ? unsigned(p[2 * i]) << 8 | p[2 * i + 1] : p[i];
    // Scales 0..maxval to 0..65535, rounding to the nearest: 128 of 255 becomes (8388480 + 127) /
    // 255 = 32896. The largest sum, 65535 * 65535 + 32767, still fits 32 unsigned bits.
    image.samples[i] = uint16_t((value * 65535u + unsigned(maxval) / 2) / unsigned(maxval));
  }
  at += count * bytes;
  return true;
}

// compare's RMSE of two opaque pictures: red, green and blue, each normalised to 0..1.
double OpaqueRmse(const ToolImage& a, const ToolImage& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  double sum = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = (double(a.Colour(x, y, c)) - double(b.Colour(x, y, c))) / 65535.0;
        sum += d * d;
      }
    }
  }
  return std::sqrt(sum / (3.0 * a.width * a.height));
}

long CountDiffering(const ToolImage& a, const ToolImage& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const uint64_t alphaA = a.Alpha(x, y), alphaB = b.Alpha(x, y);
      bool differ = alphaA != alphaB;
      for (int c = 0; c < 3 && !differ; ++c)
        differ = alphaA * a.Colour(x, y, c) != alphaB * b.Colour(x, y, c);
      count += differ;
    }
  }
  return count;
}

double CompareRmseOnWhite(const std::string& compare, const std::string& a, const std::string& b) {
  const ToolResult r = RunTool(
      {compare, "-metric", "RMSE", "-background", "white", "-alpha", "remove", a, b, "null:"});
  // compare writes the metric to standard error, first in its own range and then normalised in
  // brackets: "655.35 (0.01)" yields 0.01. It exits with 1 when the pictures merely differ, so
  // only higher codes count as failure.
  const size_t open = r.errorOutput.find('(');
  if (open == std::string::npos || r.exitCode > 1) return -1;
  return std::atof(r.errorOutput.c_str() + open + 1);
}

}  // namespace

std::vector<ToolImage> ReadWithImageMagick(const std::vector<std::string>& files,
                                           const std::vector<std::string>& operators) {
  const std::string convert = FindTool("convert");
  if (convert.empty() || files.empty()) return {};
  std::vector<std::string> args = {convert};
  // The first frame, unless the name picks its own.
  for (const std::string& file : files)
    args.push_back(!file.empty() && file.back() == ']' ? file : file + "[0]");
  // The operators follow the files because convert applies them to the pictures read so far.
  args.insert(args.end(), operators.begin(), operators.end());
  args.insert(args.end(), {"-depth", "16", "pam:-"});
  const ToolResult r = RunTool(args);
  if (r.exitCode != 0) return {};
  std::vector<ToolImage> images(files.size());
  size_t at = 0;
  for (ToolImage& image : images)
    if (!ReadPam(r.output, at, image)) return {};
  // Bytes left over mean the tool gave more pictures than there are files, and then picture i need
  // not belong to file i.
  if (at != r.output.size()) return {};
  return images;
}

std::vector<double> RmseOnWhite(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> files;
  for (const auto& [a, b] : pairs) files.insert(files.end(), {a, b});
  const std::vector<ToolImage> images =
      ReadWithImageMagick(files, {"-background", "white", "-alpha", "remove"});
  std::vector<double> rmse;
  // An empty list of pairs also comes here without images; the fallback then has nothing to loop
  // over and returns an empty result.
  if (!images.empty()) {
    for (size_t i = 0; i < pairs.size(); ++i)
      rmse.push_back(OpaqueRmse(images[2 * i], images[2 * i + 1]));
    return rmse;
  }
  const std::string compare = FindTool("compare");
  // The slow path starts compare once per pair, so a file that does not read costs only its own
  // pair the -1.
  for (const auto& [a, b] : pairs) rmse.push_back(compare.empty() ? -1 : CompareRmseOnWhite(compare, a, b));
  return rmse;
}

// Indexing [0] is in range because either path of the list form gives one value per pair.
double RmseOnWhite(const std::string& a, const std::string& b) { return RmseOnWhite({{a, b}})[0]; }

std::vector<long> DifferingPixels(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> files;
  for (const auto& [a, b] : pairs) files.insert(files.end(), {a, b});
  const std::vector<ToolImage> images = ReadWithImageMagick(files);
  std::vector<long> counts;
  if (!images.empty()) {
    for (size_t i = 0; i < pairs.size(); ++i)
      counts.push_back(CountDiffering(images[2 * i], images[2 * i + 1]));
    return counts;
  }
  // One of the files does not read: each pair alone tells which.
  for (const auto& pair : pairs) {
    // A lone pair was just tried and would fail the same way again, so it gets -1 without another
    // start of the tool.
    const std::vector<ToolImage> two = pairs.size() > 1 ? ReadWithImageMagick({pair.first, pair.second})
                                                        : std::vector<ToolImage>{};
    counts.push_back(two.empty() ? -1 : CountDiffering(two[0], two[1]));
  }
  return counts;
}

std::vector<std::vector<std::string>> ExiftoolTags(const std::vector<std::string>& tags,
                                                   const std::vector<std::string>& files) {
  // Every cell starts out as an empty string, so a missing tool or a file without a line needs no
  // further handling.
  std::vector<std::vector<std::string>> rows(files.size(),
                                             std::vector<std::string>(tags.size()));
  const std::string exiftool = FindTool("exiftool");
  if (exiftool.empty() || files.empty()) return rows;
  // A line a file read, its values between tabs; "-" for a missing tag. A file that does not
  // read gives no line: each line names its file, by folder and name as given.
  std::vector<std::string> args = {exiftool, "-T", "-f", "-Directory", "-FileName"};
  args.insert(args.end(), tags.begin(), tags.end());
  args.insert(args.end(), files.begin(), files.end());
  const std::string text = RunTool(args).output;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> fields;
    for (size_t field = at;;) {
      const size_t tab = text.find('\t', field);
      // The search for a tab runs on into later lines; a tab beyond end belongs to one of those,
      // so this is the line's last field.
      if (tab == std::string::npos || tab > end) {
        fields.push_back(text.substr(field, end - field));
        break;
      }
      fields.push_back(text.substr(field, tab - field));
      field = tab + 1;
    }
    at = end + 1;
    // A row must hold folder, name and one value per tag: two tags make four fields, the values at
    // 2 and 3. Lines of another shape are skipped.
    if (fields.size() != tags.size() + 2) continue;
    const std::string path = fields[0] + "/" + fields[1];
    // There is no break after a hit, so a file listed twice gets both rows filled. The joined path
    // has a slash in it, so a file given by its bare name finds no row.
    for (size_t i = 0; i < files.size(); ++i) {
      if (files[i] != path) continue;
      for (size_t t = 0; t < tags.size(); ++t)
        rows[i][t] = fields[t + 2] == "-" ? "" : fields[t + 2];
    }
  }
  return rows;
}

ToolImage ShootPageInChromium(const std::string& page, int width, int height, int budgetMs,
                              const std::string& scratch, std::string* error) {
  const std::string chromium = FindTool("chromium");
  std::string why;
  ToolImage shot;
  if (chromium.empty()) {
    why = "chromium is not installed";
  } else {
    const std::string file = scratch + "/chromium-shot.png";
    const ToolResult r =
        RunTool({chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                 "--disable-extensions", "--no-first-run", "--disable-background-networking",
                 "--user-data-dir=" + scratch + "/chromium-profile",
                 "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                 "--virtual-time-budget=" + std::to_string(budgetMs), "--screenshot=" + file,
                 "file://" + page});
    std::vector<ToolImage> read;
    if (r.exitCode != 0)
      why = "chromium failed: " + r.errorOutput;
    else if ((read = ReadWithImageMagick({file})).empty())
      why = "the screenshot does not read";
    else
      shot = std::move(read[0]);
  }
  // On success this clears *error, so a message from an earlier call does not linger.
  if (error) *error = why;
  return shot;
}

}  // namespace qvtest
