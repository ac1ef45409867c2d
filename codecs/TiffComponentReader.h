// TIFF reading through the libtiff component. Every page is read through libtiff's RGBA
// interface into pixel format 0 (blue, green, red, straight alpha), so every variant libtiff can
// render is accepted: bilevel, grey, palette, RGB, CMYK, YCbCr, 8 and 16 bits, any compression
// the library has.
//
// libtiff's messages go to a handler of the reader (kept as the last error text), never to the
// process's standard error. Damaged pixel data is a failure, not an image with stale rows.
#pragma once

#include <cstdint>
#include <string>

#include "codecs/ComponentBindings.h"

class LImageBuffer;
class LProgressHandler;

struct LTiffDecodeRequest {
  const char* path = nullptr;
  LImageBuffer* out = nullptr;
};

// The first page of the file into request->out. Status "Decoding TIFF image" on line 0. 0 done,
// 1 cancelled, 2 failed (component missing included), without a message.
int DecodeTiffWithLibtiff(LProgressHandler* progress, LTiffDecodeRequest* request);

class LTiffReader {
 public:
  explicit LTiffReader(const char* path);
  ~LTiffReader() { Close(); }
  LTiffReader(const LTiffReader&) = delete;
  LTiffReader& operator=(const LTiffReader&) = delete;

  // Binds this library file instead of the TIFF component (before Open).
  void UseLibrary(const char* libraryPath);

  // Binds libtiff, opens the file under a shared lock and counts its pages. 0 or 2.
  int Open(LProgressHandler* progress);
  // The same over a descriptor open for reading (whose owner holds the lock), which the reader
  // takes over and closes in every case.
  int OpenDescriptor(LProgressHandler* progress, int descriptor);
  // Page 1..GetPageCount() into image (pixel format 0). 0, 1 or 2; a page outside the file
  // fails.
  int ReadPage(LProgressHandler* progress, LImageBuffer& image, int page);
  // Closes the file and unbinds the library.
  void Close();

  bool IsOpen() const { return tiff != nullptr; }
  int GetPageCount() const { return pageCount; }
  // The size of the page read last.
  uint32_t GetWidth() const { return width; }
  uint32_t GetHeight() const { return height; }
  // libtiff's last error text ("" when none).
  const char* GetLastError() const { return lastError; }

 private:
  static int OnError(TIFF*, void* context, const char* module, const char* format,
                     va_list arguments);
  static int OnWarning(TIFF*, void* context, const char* module, const char* format,
                       va_list arguments);
  // descriptor -1: open the path.
  int OpenFrom(LProgressHandler* progress, int descriptor);
  // Whether the current page's strips or tiles can describe width x height pixels, checked
  // before they are allocated. 0, 1 cancelled or 2.
  int CheckPageData(LProgressHandler* progress, uint32_t width, uint32_t height);

  LTiffComponent binding;
  std::string path;
  std::string libraryPath;
  char lastError[260] = {};  // a diagnostic text: what fits is kept
  TIFF* tiff = nullptr;
  TIFFOpenOptions* options = nullptr;
  int pageCount = 0;
  int errorCount = 0;
  int warningCount = 0;
  uint64_t fileSize = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};
