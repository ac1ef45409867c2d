#include "app/settings/QVProjectedSize.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "base/files/LFolderTree.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/LMemoryOutput.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImageFormat.h"
#include "gui/framework/LWindow.h"
#include "platform/LRunLoop.h"
#include "codecs/imageio/SystemImageRoute.h"

namespace {

int MeasureThroughFile(LProgressHandler* progress, int32_t formatId, const LImageBuffer& image,
                       const LImageEncodeSettings& settings, uint64_t* bytes) {
  LPrivateTempFolder folder;
  if (!folder.IsReady()) return 2;
  const char* extension = LImageCodec(formatId).GetFirstExtension();
  const std::string target = folder.GetPath() + "/tempProjectedFS" + (extension ? extension : ".bin");
  LImageFileWriter writer;
  int result = writer.Create(progress, target.c_str(), formatId, &settings);
  if (result != 0) return result;
  result = writer.AddFrame(progress, &image);
  if (result != 0) return result;
  if (!writer.FinishFile()) return progress->IsCancelled() ? 1 : 2;
  struct stat st {};
  if (stat(writer.tempPath.c_str(), &st) != 0) return 2;
  *bytes = uint64_t(st.st_size);
  return 0;
}

}  // namespace

int MeasureEncodedSize(LProgressHandler* progress, int32_t formatId, const LImageBuffer& image,
                       const LImageEncodeSettings& settings, uint64_t* bytes) {
  if (!image.IsValid() || !bytes) return 2;
  // PNG's own measuring route (on all cores), not a property of the format.
  if (formatId == kImageCodecPNG) {
    // A whole photograph takes seconds on one core: the route measures it on all of them.
    LImageEncodeRequest request;
    request.image = &image;
    request.id = LImageCodec(formatId);
    request.settings = &settings;
    return MeasurePNGImageSize(&request, bytes);
  }
  if (!HasImageCodecRoute(formatId, LImageCodecSide::MemoryEncode)) {
    return MeasureThroughFile(progress, formatId, image, settings, bytes);
  }
  LMemoryBlock block;
  LMemoryOutput output;
  if (!output.writer.Open(&block)) return 2;
  LImageEncodeRequest request;
  request.image = &image;
  request.id = LImageCodec(formatId);
  request.settings = &settings;
  request.memoryOutput = &output;
  const int result = DispatchMemoryEncoder(progress, &request);
  output.writer.Close();
  if (result == 0) *bytes = block.GetSize();
  return result;
}

namespace {

// image reduced to about pixels (never enlarged) and measured.
int MeasureReduced(const QVSizeMeasure& measure, const LImageBuffer& image, uint64_t pixels,
                   uint64_t* bytes, uint64_t* measuredPixels) {
  const uint64_t own = uint64_t(image.GetWidth()) * uint64_t(image.GetHeight());
  if (own <= pixels) {
    *measuredPixels = own;
    return measure(image, bytes);
  }
  const double scale = std::sqrt(double(pixels) / double(own));
  LImageBuffer reduced;
  // Nearest pixels keep a graphic's colours and a photograph's noise, which smoothing would
  // change and so change the bytes per pixel.
  image.ResizeInto(reduced, std::max(1, int(image.GetWidth() * scale)),
                   std::max(1, int(image.GetHeight() * scale)), false, 0);
  if (!reduced.IsValid()) return 2;
  *measuredPixels = uint64_t(reduced.GetWidth()) * uint64_t(reduced.GetHeight());
  return measure(reduced, bytes);
}

}  // namespace

int ProjectEncodedSize(LProgressHandler* progress, int32_t formatId, const LImageBuffer& image,
                       int32_t outputWidth, int32_t outputHeight, const LImageEncodeSettings& settings,
                       uint64_t* bytes) {
  return ProjectMeasuredSize(
      image, outputWidth, outputHeight,
      [&](const LImageBuffer& picture, uint64_t* measured) {
        return MeasureEncodedSize(progress, formatId, picture, settings, measured);
      },
      bytes);
}

int ProjectMeasuredSize(const LImageBuffer& image, int32_t outputWidth, int32_t outputHeight,
                        const QVSizeMeasure& measure, uint64_t* bytes) {
  if (!image.IsValid() || !bytes || outputWidth <= 0 || outputHeight <= 0) return 2;
  const double output = double(outputWidth) * double(outputHeight);
  uint64_t large = 0, largePixels = 0;
  int result = MeasureReduced(measure, image, kProjectionPixels, &large, &largePixels);
  if (result != 0) return result;
  if (double(largePixels) == output) {
    *bytes = large;
    return 0;
  }
  // Bytes grow with pixels by a power of their own (edges of flat areas grow with the side,
  // noise with the area): a second measure at a quarter of the pixels gives the exponent.
  uint64_t small = 0, smallPixels = 0;
  result = MeasureReduced(measure, image, largePixels / 4, &small, &smallPixels);
  if (result != 0) return result;
  double exponent = 1.0;
  if (small > 0 && large > 0 && smallPixels < largePixels) {
    exponent = std::log(double(large) / double(small)) / std::log(double(largePixels) / double(smallPixels));
    exponent = std::clamp(exponent, 0.25, 1.25);
  }
  *bytes = uint64_t(std::llround(double(large) * std::pow(output / double(largePixels), exponent)));
  return 0;
}

std::string ProjectedSizeText(uint64_t bytes) {
  char size[64] = {};
  FormatFileSize(bytes, size);
  return std::string(kProjectedSizeLabel) + " " + size;
}

QVProjectedSizeThread::QVProjectedSizeThread(const LImageBuffer* image,
                                             const LImageEncodeSettings& candidate, int32_t formatId,
                                             int32_t outputWidth, int32_t outputHeight)
    : image_(image),
      settings_(candidate),
      formatId_(formatId),
      outputWidth_(outputWidth),
      outputHeight_(outputHeight) {}

QVProjectedSizeThread::~QVProjectedSizeThread() { StopAndWait(); }

void QVProjectedSizeThread::Run() {
  if (IsCancelled()) {
    Finish(1, 0);
    return;
  }
  // One estimate encode at a time in the process: several windows' threads would only compete.
  static std::recursive_mutex encodeLock;
  std::lock_guard<std::recursive_mutex> hold(encodeLock);
  uint64_t bytes = 0;
  const int result = outputWidth_ > 0 && outputHeight_ > 0
                         ? ProjectEncodedSize(this, formatId_, *image_, outputWidth_, outputHeight_,
                                              settings_, &bytes)
                         : MeasureEncodedSize(this, formatId_, *image_, settings_, &bytes);
  Finish(result, bytes);
}

int WaitForEstimate(const LWindow& window, QVProjectedSizeThread& thread, int limitMs) {
  thread.Start(20);
  const auto start = std::chrono::steady_clock::now();
  // A window measuring while it is being built is not valid yet: only its closing ends the wait.
  const bool wasValid = window.IsValid();
  while (thread.GetStatus() == QVProjectedSizeThread::kRunning &&
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(limitMs) &&
         (!wasValid || window.IsValid())) {
    LRunLoop::RunOnce(10);
  }
  return thread.GetStatus();
}
