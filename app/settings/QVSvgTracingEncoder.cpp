/*
 * Decides for each picture saved as SVG whether it is traced or wrapped. The same function is
 * registered for the memory and the file route, and a process-wide flag, read at each encode, says
 * whether the stored mode counts or embedding applies. A traced picture is first written to a
 * temporary file and then copied to the output the request carries.
 */
#include "app/settings/QVSvgTracingEncoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "app/settings/QVSvgOutputOptionsDlg.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LMemoryOutput.h"
#include "base/files/LFileWriter.h"
#include "vector/svg/SvgCodec.h"

namespace {

std::atomic<bool> vectorizeRun{false};

// The finished SVG file handed to whichever output the request has.
bool CopyInto(const std::string& path, const LImageEncodeRequest* request) {
  // Nothing is written to the request's output until the tracing has succeeded, as this runs on
  // the finished file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    // A file output wins when both are set; a short write counts as a failure.
    if (request->fileOutput) ok = request->fileOutput->Write(buffer, uint64_t(n)) == uint64_t(n);
    else if (request->memoryOutput) ok = request->memoryOutput->Write(buffer, uint64_t(n));
    else ok = false;
    if (!ok) break;
  }
  close(fd);
  return ok;
}

int EncodeSvgAsChosen(LProgressHandler* progress, const LImageEncodeRequest* request) {
  const QVSvgMode mode = vectorizeRun ? ReadSvgMode() : QVSvgMode::Embed;
  if (!request || !request->image || mode == QVSvgMode::Embed)
    return EncodeSvgWrappedImage(progress, request);
  std::string temp;
  const int fd = CreateCachesTemporaryFile(temp);
  if (fd < 0) return 2;
  // The tracer takes a path, so the descriptor served just to create the file.
  close(fd);
  int result = MakeSvgForMode(progress, *request->image, mode, ReadSetting(OptionsKeys::kSvgReduceSize), temp);
  if (result == 0 && !CopyInto(temp, request)) result = 2;
  unlink(temp.c_str());
  return result;
}

}  // namespace

bool RegisterSvgTracingEncoder() {
  LImageCodecRoutes routes;
  routes.memoryEncoder = EncodeSvgAsChosen;
  routes.fileEncoder = EncodeSvgAsChosen;
  return RegisterImageCodec(kImageCodecSVG, routes);
}

void SetVectorizeRun(bool on) { vectorizeRun = on; }
bool IsVectorizeRun() { return vectorizeRun; }
