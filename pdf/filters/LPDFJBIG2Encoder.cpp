#include "pdf/filters/LPDFJBIG2Encoder.h"

#include <cstring>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "pdf/filters/LJBIG2MQEncoder.h"

namespace {

// The context of typical prediction's "same as the row above" decision under template 0.
constexpr uint32_t kTypicalContext = 0x9B25;

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 24));
  v.push_back(static_cast<uint8_t>(x >> 16));
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}

// A segment header: number, type, no referred segments, page 1 (one-byte association), length.
void SegmentHeader(std::vector<uint8_t>& v, uint32_t number, uint8_t type, uint32_t length) {
  Put32(v, number);
  v.push_back(type);
  v.push_back(0);
  v.push_back(1);
  Put32(v, length);
}

}  // namespace

int EncodeJBIG2GenericRegion(LProgressHandler* progress, const uint8_t* rows, uint32_t width,
                             uint32_t height, uint64_t rowBytes, bool typicalPrediction,
                             LMemoryBlock* out) {
  if (!rows || !out || width == 0 || height == 0 || rowBytes < (uint64_t{width} + 7) / 8) return 2;
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  LJBIG2MQEncoder coder(1u << 16);
  // Rows unpacked to one byte a pixel with four blank pixels of margin on either side, so that
  // the template never reads outside them; above the image everything is blank.
  const size_t margin = 4, span = width + 2 * margin;
  std::vector<uint8_t> lines(3 * span, 0);
  uint8_t* previous2 = &lines[0];
  uint8_t* previous1 = &lines[span];
  uint8_t* current = &lines[2 * span];
  bool ltp = false;
  for (uint32_t y = 0; y < height; ++y) {
    if ((y & 63) == 0) {
      progress->SetProgress(static_cast<double>(y) / height);
      if (progress->IsCancelled()) return 1;
    }
    const uint8_t* packed = rows + rowBytes * y;
    for (uint32_t x = 0; x < width; ++x)
      current[margin + x] = (packed[x >> 3] >> (7 - (x & 7))) & 1;
    if (typicalPrediction) {
      const bool same = y > 0 && memcmp(current, previous1, span) == 0;
      coder.Encode(kTypicalContext, same != ltp ? 1 : 0);
      ltp = same;
    }
    if (!(typicalPrediction && ltp)) {
      // Windows over the rows: y-2 at x-2..x+2, y-1 at x-3..x+3, y at x-4..x-1.
      const uint8_t* r2 = previous2 + margin;
      const uint8_t* r1 = previous1 + margin;
      const uint8_t* r0 = current + margin;
      uint32_t w2 = 0, w1 = 0, w0 = 0;
      for (int dx = -2; dx <= 2; ++dx) w2 = w2 << 1 | r2[dx];
      for (int dx = -3; dx <= 3; ++dx) w1 = w1 << 1 | r1[dx];
      for (int dx = -4; dx <= -1; ++dx) w0 = w0 << 1 | r0[dx];
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t cx = w2 << 11 | w1 << 4 | w0;
        const int bit = r0[x];
        coder.Encode(cx, bit);
        // The margin holds zeros past the right edge: x + 3 and x + 4 stay inside it.
        w2 = ((w2 << 1) | r2[x + 3]) & 0x1F;
        w1 = ((w1 << 1) | r1[x + 4]) & 0x7F;
        w0 = ((w0 << 1) | static_cast<uint32_t>(bit)) & 0xF;
      }
    }
    uint8_t* oldest = previous2;
    previous2 = previous1;
    previous1 = current;
    current = oldest;
  }
  const std::vector<uint8_t>& coded = coder.Finish();
  LMemoryWriter writer;
  if (!writer.Open(out) || !writer.Reserve(coded.size() - 1) ||
      writer.Write(coded.data() + 1, coded.size() - 1) != coded.size() - 1) {
    out->Free();
    return 2;
  }
  writer.Close();
  return 0;
}

int LPDFJBIG2Encoder::Encode(LProgressHandler* progress, LMemoryBlock* output, const uint8_t* data,
                             uint64_t length) {
  errorText.AssignCString("");
  if (!output || !data || width < 1 || height < 1) return 2;
  const uint64_t rowBytes = (static_cast<uint64_t>(width) + 7) / 8;
  if (length != rowBytes * static_cast<uint64_t>(height)) {
    errorText.AssignCString("The image data does not match its size");
    return 2;
  }
  // JBIG2 pixels are 1 for black, the PDF samples 0.
  std::vector<uint8_t> inverted(data, data + length);
  for (uint8_t& b : inverted) b = static_cast<uint8_t>(~b);
  LMemoryBlock region;
  const int result =
      EncodeJBIG2GenericRegion(progress, inverted.data(), static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height), rowBytes, true, &region);
  if (result != 0) return result;

  std::vector<uint8_t> stream;
  // Page information: size, no resolution, lossless, default pixel 0, OR, not striped.
  SegmentHeader(stream, 0, 48, 19);
  Put32(stream, static_cast<uint32_t>(width));
  Put32(stream, static_cast<uint32_t>(height));
  Put32(stream, 0);
  Put32(stream, 0);
  stream.push_back(0x01);
  stream.push_back(0);
  stream.push_back(0);
  // Immediate lossless generic region: region information, then the generic region header
  // (arithmetic coding, template 0, typical prediction) and the nominal adaptive pixels.
  static constexpr int8_t kAdaptive[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  const uint64_t regionLength = 17 + 1 + sizeof kAdaptive + region.size;
  if (regionLength > 0xFFFFFFFEu) return 2;
  SegmentHeader(stream, 1, 39, static_cast<uint32_t>(regionLength));
  Put32(stream, static_cast<uint32_t>(width));
  Put32(stream, static_cast<uint32_t>(height));
  Put32(stream, 0);
  Put32(stream, 0);
  stream.push_back(0);     // combination operator OR
  stream.push_back(0x08);  // MMR 0, template 0, typical prediction on
  for (int8_t v : kAdaptive) stream.push_back(static_cast<uint8_t>(v));
  LMemoryWriter writer;
  if (!writer.Open(output) || !writer.Reserve(stream.size() + region.size) ||
      writer.Write(stream.data(), stream.size()) != stream.size() ||
      writer.Write(region.GetData(), region.size) != region.size) {
    output->Free();
    return 2;
  }
  writer.Close();
  return 0;
}
