/*
 * Writes an image as an Encapsulated PostScript page with its pixels as ASCII85 text. EncodeEps
 * sizes one buffer for the largest possible result, appends the header, gathers pixels in groups
 * of four across row ends, adds the trailer and hands everything to the sink at once.
 * EncodePixelGroupA85 unpacks a group into bytes for EncodeBytes, which EncodeAscii85 also uses
 * for plain data. The buffer and its used count are shared by all the appending steps, none of
 * which checks the total capacity.
 */
#include "codecs/builtin/EpsEncoder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/strings/LDateTime.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/CodecByteStream.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

// A line break goes before a group once more characters than this stand on the line.
constexpr int kLineLength = 254;
// Four pixels are 12 bytes, or three blocks of five characters.
constexpr int kGroupCharacters = 15;

// Five characters of one whole block, or "z"; returns the count.
int EncodeBlock(uint32_t block, char* out) {
  if (block == 0) {
    out[0] = 'z';
    return 1;
  }
  // The remainders come out lowest digit first, so the text is filled from its end: 86 = 1 * 85 +
  // 1 becomes three '!' and two '"'.
  for (int i = 4; i >= 0; --i) {
    out[i] = static_cast<char>('!' + block % 85);
    block /= 85;
  }
  return 5;
}

// A partial block of count bytes (1..3), zero-padded: count + 1 characters, never "z".
int EncodePartialBlock(uint32_t block, int count, char* out) {
  // All five digits are needed before cutting, as the kept ones are the most significant. The
  // single byte 0xFF is padded to 0xFF000000 and yields "rr".
  char five[5];
  for (int i = 4; i >= 0; --i) {
    five[i] = static_cast<char>('!' + block % 85);
    block /= 85;
  }
  memcpy(out, five, static_cast<size_t>(count + 1));
  return count + 1;
}

// Needs room for five characters per started block in out and adds no terminator.
int EncodeBytes(const uint8_t* data, uint64_t length, char* out) {
  int written = 0;
  uint64_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const uint32_t block = uint32_t{data[i]} << 24 | uint32_t{data[i + 1]} << 16 |
                           uint32_t{data[i + 2]} << 8 | data[i + 3];
    written += EncodeBlock(block, out + written);
  }
  if (i < length) {
    uint32_t block = 0;
    const int rest = static_cast<int>(length - i);
    for (int k = 0; k < 4; ++k) block = block << 8 | (k < rest ? data[i + k] : 0);
    written += EncodePartialBlock(block, rest, out + written);
  }
  return written;
}

// Appends printf-formatted text; the caller made the room.
void AppendFormatted(char* text, uint64_t* used, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void AppendFormatted(char* text, uint64_t* used, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(text + *used, 512, format, args);
  va_end(args);
  // vsnprintf returns the length the text would have had, so a cut text counts as the 511
  // characters actually stored before the NUL.
  if (n > 0) *used += static_cast<uint64_t>(n < 511 ? n : 511);
}

int EncodeEps(LProgressHandler* progress, const LImageBuffer& image, CodecByteSink& output) {
  const int width = image.GetWidth(), height = image.GetHeight();
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t groups = (pixels + 3) / 4;
  // The header and trailer take well under 2 KB; every group at most 15 characters and every
  // line one break.
  const uint64_t capacity = 2048 + groups * kGroupCharacters + groups * kGroupCharacters / kLineLength + 1;
  LArray<char> text;
  if (!text.Allocate(capacity)) return 2;
  char* t = text.Get();
  uint64_t used = 0;
  char date[260] = "", time[260] = "";
  FormatDateTime(static_cast<LDateTime>(::time(nullptr)), date, time);
  AppendFormatted(t, &used,
                  "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 %d %d\n%%%%LanguageLevel: 3\n"
                  "%%%%Creator: Ostrel Software\n%%%%CreationDate: %s %s\n%%%%EndComments\n",
                  width, height, date, time);
  AppendFormatted(t, &used, "\nnewpath\n0 0 moveto\n0 %d lineto\n%d %d lineto\n%d 0 lineto\n",
                  height, width, height, width);
  AppendFormatted(t, &used, "closepath\n/DeviceRGB setcolorspace\n\n%%%%Image\ngsave\n");
  AppendFormatted(t, &used, "%d %d scale\n<< /ImageType 1\n/Width %d /Height %d\n", width, height,
                  width, height);
  // The negative height and the offset by the height flip the vertical axis, so that the first row
  // of data lands at the top of the page.
  AppendFormatted(t, &used,
                  "/ImageMatrix [ %d 0 0 -%d 0 %d ]\n/BitsPerComponent 8\n/Decode [ 0 1 0 1 0 1 ]\n"
                  "/DataSource currentfile\n/ASCII85Decode filter\n>> image\n",
                  width, height, height);
  if (progress->IsCancelled()) return 1;

  // Pixels in row order from the top, as colour words; the packed source is format 0 or 1.
  const int step = GetPixelFormatStep(image.GetPixelFormat());
  // About every twentieth of the groups: 8000 pixels make 2000 groups, reported every 100. Below
  // 80 pixels this comes to 0, which the modulo further down could not take.
  uint64_t reportEvery = static_cast<uint64_t>(static_cast<double>(pixels) * 0.25 / 20);
  if (reportEvery == 0) reportEvery = 1;
  uint32_t group[4];
  int inGroup = 0;
  uint64_t lineStart = used, groupsDone = 0;
  auto flush = [&](int count) {
    // Checked before a group is added, so breaks fall between groups and a line can reach 254 + 15
    // = 269 characters. The ASCII85 filter ignores the line breaks.
    if (used - lineStart > kLineLength) {
      t[used++] = '\n';
      lineStart = used;
    }
    used += static_cast<uint64_t>(EncodePixelGroupA85(group, t + used, count));
    ++groupsDone;
  };
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = image.GetPixels() + static_cast<uint64_t>(y) * image.GetStride();
    for (int x = 0; x < width; ++x, p += step) {
      // inGroup is not reset at a row's end, because the pixels form one continuous stream: 5 x 2
      // pixels give two full groups and one of two.
      group[inGroup++] = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
      if (inGroup < 4) continue;
      flush(4);
      inGroup = 0;
      if (groupsDone % reportEvery == 0) {
        if (progress->IsCancelled()) return 1;
        progress->SetProgress(static_cast<double>(groupsDone) / static_cast<double>(groups));
      }
    }
  }
  // Only the last group may be short, since a partial block is valid only at the end of the data.
  // Two pixels are 6 bytes: one block and a rest of 2, or at most 5 + 3 characters.
  if (inGroup) {
    for (int k = inGroup; k < 4; ++k) group[k] = 0;
    flush(inGroup);
  }
  // Copied as it stands rather than formatted, so its percent signs are not doubled for printf;
  // the terminating NUL is left out.
  static const char kTrailer[] = "\n~>\ngrestore\nshowpage\n%%EOF\n";
  memcpy(t + used, kTrailer, sizeof kTrailer - 1);
  used += sizeof kTrailer - 1;
  if (progress->IsCancelled()) return 1;
  return output.Write(t, used) ? 0 : 2;
}

}  // namespace

int EncodeAscii85(LProgressHandler*, const uint8_t* data, uint64_t length, LMemoryBlock* out) {
  if (!data || length == 0 || !out) return 2;
  // Counts a partial block as a full one, plus two for the end mark: 6 bytes reserve 12 characters
  // and use at most 10.
  const uint64_t size = (length + 3) / 4 * 5 + 2;
  LMemoryWriter writer;
  if (!writer.Open(out) || !writer.Reserve(size)) return 2;
  LArray<char> text;
  if (!text.Allocate(size)) return 2;
  const int n = EncodeBytes(data, length, text.Get());
  memcpy(text.Get() + n, "~>", 2);
  const bool written = writer.Write(text.Get(), static_cast<uint64_t>(n) + 2) != 0;
  writer.Close();
  return written ? 0 : 2;
}

int EncodePixelGroupA85(const uint32_t pixels[4], char* out, int pixelCount) {
  if (pixelCount < 1 || pixelCount > 4) {
    out[0] = '\0';
    return 0;
  }
  uint8_t bytes[12];
  for (int i = 0; i < pixelCount; ++i) {
    bytes[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
    bytes[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    bytes[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
  }
  // Only the pixels there are: a zero block inside a short group must not be cut like five
  // characters would be.
  const int n = EncodeBytes(bytes, static_cast<uint64_t>(pixelCount) * 3, out);
  // The NUL is not part of the count, so out needs 16 bytes for a full group; in EncodeEps the
  // next text overwrites it.
  out[n] = '\0';
  return n;
}

int EncodeEpsImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  return RunCodecEncoder(progress, request, "EPS", false, EncodeEps);
}

bool RegisterEpsEncoder() {
  LImageCodecRoutes routes;
  routes.memoryEncoder = EncodeEpsImage;
  routes.fileEncoder = EncodeEpsImage;
  return RegisterImageCodec(kImageCodecEPS, routes);
}
