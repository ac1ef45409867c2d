// DjVu documents (format id 47), read by converting them: the "djvudec2" component's converter
// (Debian's ddjvu) writes every page into one multi-page TIFF in a private temporary folder, and
// that TIFF is read through whatever image source the TIFF format has. The converter is started
// from an argument vector, never through a shell, with the document as an absolute path, so no
// file name can become a command or an option.
#pragma once

#include <string>

#include "codecs/LImageFileIO.h"
#include "codecs/LImageSource.h"

class LDjvuImageSource : public LImageSource {
 public:
  explicit LDjvuImageSource(const char* filePath)
      : LImageSource(47), path(filePath ? filePath : "") {}
  ~LDjvuImageSource() override { Close(); }

  // Converts and opens the pages. 0 or 2 (a cancelled conversion fails too).
  int Open(LProgressHandler* progress) override;
  // The pages' count, description and decoding are the inner TIFF source's.
  uint64_t GetFrameCount() override { return inner.GetFrameCount(); }
  LImageFormat GetFrameInfo(uint64_t n) override;
  int32_t GetFrameBitsPerPixel(uint64_t n) override;
  int32_t GetFrameDelay(uint64_t n) override;
  int32_t GetFrameDisposeOp(uint64_t n) override;
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override;
  // Closes the pages and deletes the converted file with its folder.
  void Close() override;

  std::string path;

 private:
  LImageFileReader inner;
  // Kept while the pages are read: the TIFF source may go back to its file by name.
  LPrivateTempFolder* folder = nullptr;
};

bool RegisterDjvuSource();
