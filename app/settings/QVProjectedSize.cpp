#include "app/settings/QVProjectedSize.h"

#include <sys/stat.h>

#include <mutex>

#include "base/files/LFolderTree.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/LMemoryOutput.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImageFormat.h"
#include "platform/imageio/SystemImageRoute.h"

namespace {

int MeasureThroughFile(LProgressHandler* progress, int32_t formatId, const LImageBuffer& image,
                       const LImageEncodeSettings& settings, uint64_t* bytes) {
  LPrivateTempFolder folder;
  if (!folder.IsReady()) return 2;
  const char* extension = LImageCodec(formatId).GetFirstExtension();
  const std::string target = folder.GetPath() + "/tempProjectedFS" + (extension ? extension : ".bin");
  LImageFileWriter writer;
  int result = writer.Create(progress, target.c_str(), &settings);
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

std::string ProjectedSizeText(uint64_t bytes) {
  char size[64] = {};
  FormatFileSize(bytes, size);
  return std::string(kProjectedSizeLabel) + " " + size;
}

QVProjectedSizeThread::QVProjectedSizeThread(const LImageBuffer* image,
                                             const LImageEncodeSettings& candidate, int32_t formatId)
    : image_(image), settings_(candidate), formatId_(formatId) {}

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
  const int result = MeasureEncodedSize(this, formatId_, *image_, settings_, &bytes);
  Finish(result, bytes);
}
