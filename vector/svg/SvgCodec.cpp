/*
 * Turns SVG into pixels and pixels into SVG. The reading paths share BuildFromReader, which parses
 * the source and then builds a drawing page: DecodeSvgImage renders that page at once,
 * SvgImageSource keeps it between Open and DecodeFrame, and LoadSvgFileIntoPage leaves it with the
 * caller. File input also gives the reader a base folder, while memory input gives none. Encoding
 * makes no vector shapes; the picture goes in as one embedded PNG.
 */
#include "vector/svg/SvgCodec.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "base/files/LBufferedFileReader.h"
#include "base/files/LFileSystem.h"
#include "base/settings/LBase64.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSource.h"
#include "vector/render/LDrawingPicture.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/svg/LSVGReader.h"

namespace {

constexpr uint32_t kSvgLockTimeoutMs = 3000;

// The folder of an open file, found through its descriptor; empty when unknown.
std::string FolderOfDescriptor(int fd) {
  if (fd < 0) return {};
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink writes no terminating zero, so one byte is held back for the zero set below.
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = 0;
  std::string folder(path);
  const size_t slash = folder.rfind('/');
  // A pipe or socket links to a name such as pipe:[123], which has no folder, so only absolute
  // targets go on. /tmp/a/b.svg gives /tmp/a, and /b.svg gives / instead of an empty string.
  if (folder[0] != '/' || slash == std::string::npos) return {};
  return slash == 0 ? "/" : folder.substr(0, slash);
}

int BuildFromReader(LProgressHandler* progress, LSVGReader* reader, LDrawingPage* page) {
  int result;
  {
    // The numbers are a start and a length: parsing takes the first fifth and building the other
    // 0.8. The inner block ends this range before the next one opens on the same handler.
    LProgressRange range(progress, 0, 0.2);
    result = reader->ParseSource(&range);
  }
  if (result != 0) return result;
  LProgressRange range(progress, 0.2, 0.8);
  result = reader->BuildPage(&range, page);
  if (result == 0) page->bitDepth = 32;
  return result;
}

}  // namespace

int DecodeSvgImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  // Stands in for a missing handler, so the code below can use progress without testing it.
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (!request || !request->out) return 2;
  progress->SetStatusTextFormatted(0, "Decoding %s image", "SVG");
  LDrawingPage page;
  int result;
  {
    LProgressRange range(progress, 0, 0.5);
    if (request->memorySource) {
      LMemoryReader* source = request->memorySource;
      // The reader is given the cursor and length before Skip moves them; the other way round it
      // would see the end of the data. The whole rest counts as consumed, even when parsing fails.
      LSVGReader reader(source->cursor, source->remaining, 96);
      source->Skip(source->remaining);
      result = BuildFromReader(&range, &reader, &page);
    } else if (request->fileSource) {
      LSVGReader reader(request->fileSource, 96);
      reader.SetBaseFolder(FolderOfDescriptor(request->fileSource->fd));
      result = BuildFromReader(&range, &reader, &page);
    } else {
      result = 2;
    }
  }
  if (result != 0) return result;
  LProgressRange range(progress, 0.5, 0.5);
  LDrawingRenderOptions options;
  result = RenderDrawingPage(&range, request->out, &page, &options);
  if (result == 0) request->sourceBitsPerPixel = 32;
  return result;
}

int EncodeSvgWrappedImage(LProgressHandler* progress, const LImageEncodeRequest* request) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (!request || !request->image || (!request->memoryOutput && !request->fileOutput)) return 2;
  progress->SetStatusTextFormatted(0, "Encoding %s image", "SVG");
  LMemoryBlock png;
  if (!EncodeDrawingPicture(*request->image, &png)) return 2;
  LStringLongTemplate<char> base64;
  if (!Base64EncodeToString(png.GetData(), png.GetSize(), base64, kBase64NoLineBreaks)) return 2;
  if (progress->IsCancelled()) return 1;
  progress->SetProgress(0.8);
  const unsigned width = unsigned(request->image->GetWidth());
  const unsigned height = unsigned(request->image->GetHeight());
  std::string text;
  text.reserve(base64.Length() + 512);
  // Room enough for either formatted line: the image tag stays under 70 characters even with two
  // ten-digit numbers.
  char line[160];
  text += "<svg\r\n";
  text += " xmlns=\"http://www.w3.org/2000/svg\"\r\n";
  text += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"\r\n";
  text += " version=\"1.1\"\r\n";
  snprintf(line, sizeof line, " width=\"%u\"\r\n height=\"%u\">\r\n", width, height);
  text += line;
  text += " <g>\r\n";
  snprintf(line, sizeof line, "    <image x=\"0\" y=\"0\" width=\"%u\" height=\"%u\"\r\n", width,
           height);
  text += line;
  text += "       xlink:href=\"data:image/png;base64,";
  text.append(base64.CStr(), base64.Length());
  text += "\"/>\r\n </g>\r\n</svg>\r\n";
  if (progress->IsCancelled()) return 1;
  // Memory output wins when both are set. Its result is taken as success or failure, while the
  // file's is a byte count, so a short write counts as failed.
  const bool written = request->memoryOutput
                           ? request->memoryOutput->Write(text.data(), text.size())
                           : request->fileOutput->Write(text.data(), text.size()) == text.size();
  if (!written) return 2;
  progress->SetProgress(1.0);
  return 0;
}

namespace {

// An SVG file as an image source: one frame, rendered at the resolution the reader asks for
// (the conversion's choice for vector input) rather than the decoders' 96 dots per inch.
class SvgImageSource : public LImageSource {
 public:
  explicit SvgImageSource(const LImageSourceParams& params)
      : LImageSource(kImageCodecSVG), reader_(params.reader), dpi_(params.dpiX) {}

  int Open(LProgressHandler* progress) override {
    if (!reader_ || frameCount > 0) return 2;
    LSVGReader reader(reader_, 96);
    reader.SetBaseFolder(FolderOfDescriptor(reader_->fd));
    const int result = BuildFromReader(progress, &reader, &page_);
    if (result != 0) return result;
    int width = 0, height = 0;
    double scaleX, scaleY;
    // Sized with the same Options() that DecodeFrame renders with, so the announced width and
    // height agree with the picture delivered later.
    if (!ComputeDrawingRenderSize(page_, Options(), &width, &height, &scaleX, &scaleY)) return 2;
    LImageFrameRecord record;
    record.format = LImageFormat(PixelFormatBGRA32, width, height);
    record.bitsPerPixel = 32;
    return AppendFrame(record) ? 0 : 2;
  }

  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override {
    if (n != 1 || !out || frameCount == 0) return 2;
    const LDrawingRenderOptions options = Options();
    return RenderDrawingPage(progress, out, &page_, &options);
  }

  void Close() override { page_.items.RemoveAll(); }

 private:
  LDrawingRenderOptions Options() const {
    LDrawingRenderOptions options;
    // Rounds to whole dots per inch, 299.6 giving 300. Zero, NaN or a value outside 1 to 10000
    // becomes 96.
    options.dpi = dpi_ >= 1 && dpi_ <= 10000 ? int(dpi_ + 0.5) : 96;
    return options;
  }

  LBufferedFileReader* reader_;
  double dpi_;
  LDrawingPage page_;
};

LImageSource* MakeSvgImageSource(const LImageSourceParams& params) {
  return new (std::nothrow) SvgImageSource(params);
}

}  // namespace

bool RegisterSvgCodec() {
  LImageCodecRoutes routes;
  routes.memoryDecoder = DecodeSvgImage;
  routes.fileDecoder = DecodeSvgImage;
  routes.memoryEncoder = EncodeSvgWrappedImage;
  routes.fileEncoder = EncodeSvgWrappedImage;
  // The source factory is registered only if the routes were accepted, so true means both are in.
  return RegisterImageCodec(kImageCodecSVG, routes) &&
         RegisterImageSourceFactory(kImageCodecSVG, MakeSvgImageSource, false);
}

int LoadSvgFileIntoPage(LProgressHandler* progress, const char* path, LDrawingPage* page, int dpi) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (!path || !*path || !page) return 2;
  const int fd = OpenImageFileShared(path, kSvgLockTimeoutMs);
  if (fd < 0) return 2;
  LBufferedFileReader file(fd);
  LSVGReader reader(&file, dpi);
  std::string folder(path);
  // The folder comes from the path as given, so for a symbolic link it is the link's own folder,
  // where FolderOfDescriptor would give the target's. A bare name means the current folder.
  const size_t slash = folder.rfind('/');
  reader.SetBaseFolder(slash == std::string::npos ? "."
                                                  : (slash == 0 ? "/" : folder.substr(0, slash)));
  const int result = BuildFromReader(progress, &reader, page);
  // The descriptor has to stay open until the build is done, because the reader draws its data
  // through file.
  close(fd);
  return result;
}
