// Pixel cursors: walk the pixels of a buffer, or of a rectangle of it, in one of eight
// orientations, reading or writing each pixel as a colour word 0xAARRGGBB whatever the format.
//
// Orientation codes (the image obtained when the visited pixels are written row by row):
//   0 unchanged, 1 quarter turn anticlockwise, 2 half turn, 3 quarter turn clockwise,
//   4 transposed, 5 flipped top to bottom, 6 transposed across the other diagonal,
//   7 mirrored left to right.
// 16-bit channels read as their value x 255 / 31 (or / 63) rounded; formats without rules
// (YUV, 4-bit indices) read as opaque magenta and ignore writes. A cursor over a buffer without
// pixels, over a rectangle that is not inside the image, or over a buffer whose stride or size
// reaches 0x7FFFFFFF bytes is empty.
//
//   LImagePixelReader in(src, 0);
//   LImagePixelWriter out(dst, 0);
//   for (; in.HasMore() && out.HasMore(); in.Next(), out.Next()) {
//     const uint32_t c = in.GetPixel();
//     out.SetPixel(&c);
//   }
#pragma once

#include <cstdint>

class LImageBuffer;

class LImagePixelReader {
 public:
  using UnpackFunction = uint32_t (*)(const uint8_t* pixel);

  LImagePixelReader() = default;
  LImagePixelReader(const LImageBuffer& buffer, int orientation);
  // The rectangle whose top-left pixel is (x, y).
  LImagePixelReader(const LImageBuffer& buffer, int x, int y, int w, int h, int orientation);
  static LImagePixelReader LImagePixelReaderRect(const LImageBuffer& buffer, int x, int y, int w,
                                                 int h, int orientation) {
    return LImagePixelReader(buffer, x, y, w, h, orientation);
  }

  bool HasMore() const { return static_cast<uint64_t>(index) < static_cast<uint64_t>(count); }
  uint32_t GetPixel() const { return unpack(current); }
  void Next() {
    if (static_cast<uint64_t>(index) >= static_cast<uint64_t>(count)) return;
    Offset(xStep);
    ++index;
    if (++column == lineLength) {
      column = 0;
      Offset(lineSkip);
    }
  }
  // At the first pixel it ends the walk (HasMore false) and changes nothing else.
  void Previous();
  // x along the line, y in lines, in the traversal's own terms. Returns the pixel's address.
  uint8_t* MoveTo(int x, int y);
  int GetColumn() const { return column; }
  int GetLine() const;
  // Up to n colour words; returns how many were read.
  int ReadPixels(uint32_t* out, int n);

  int64_t count = 0;  // pixels to visit
  int32_t lineLength = 0;
  int64_t lineSkip = 0;  // bytes added after the last pixel of a line
  int64_t xStep = 0;
  int64_t yStep = 0;
  int64_t index = 0;  // pixels passed, compared unsigned
  uint8_t* current = nullptr;
  int32_t column = 0;
  UnpackFunction unpack = &UnpackNothing;
  uint8_t* start = nullptr;

 protected:
  static uint32_t UnpackNothing(const uint8_t*) { return 0xFFFF00FF; }
  // Integer arithmetic: the cursor may step outside the image once the walk is over.
  void Offset(int64_t bytes) {
    current = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(current) +
                                         static_cast<uintptr_t>(bytes));
  }
  // The buffer's pixels when a cursor may walk them, else null.
  static uint8_t* CursorPixels(const LImageBuffer& buffer, uint64_t sizeLimit);
  void SetUp(uint8_t* first, int pixelFormat, uint64_t stride, int w, int h, int orientation);
};

class LImagePixelWriter : public LImagePixelReader {
 public:
  using PackFunction = void (*)(uint8_t* pixel, uint32_t colour);

  LImagePixelWriter() = default;
  LImagePixelWriter(LImageBuffer& buffer, int orientation);
  LImagePixelWriter(LImageBuffer& buffer, int x, int y, int w, int h, int orientation);
  static LImagePixelWriter LImagePixelWriterRect(LImageBuffer& buffer, int x, int y, int w, int h,
                                                 int orientation) {
    return LImagePixelWriter(buffer, x, y, w, h, orientation);
  }

  void SetPixel(const uint32_t* colour) { pack(current, *colour); }

  PackFunction pack = &PackNothing;
  uint8_t* writableStart = nullptr;

 private:
  static void PackNothing(uint8_t*, uint32_t) {}
  void SetUpPack(LImageBuffer& buffer);
};

// The colour word of one pixel and the pixel of one colour word, by the cursor rules.
LImagePixelReader::UnpackFunction GetPixelUnpackFunction(int pixelFormat);
LImagePixelWriter::PackFunction GetPixelPackFunction(int pixelFormat);
