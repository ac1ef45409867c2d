/*
 * Encodes pictures as SVG for file and memory requests alike. EncodeSvgAsChosen looks at a
 * process-wide flag and the stored mode, then either passes the request on to the codec's wrapping
 * encoder or has MakeSvgForMode build the document in a temporary file, which CopyInto streams to
 * the request's output. The flag has to be set before the encode starts, because it is read once
 * at the beginning of each request.
 */
#include "vector/writers/QVSvgTracingEncoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "base/files/LFileWriter.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LMemoryOutput.h"
#include "vector/svg/SvgCodec.h"
#include "vector/writers/LSvgReducer.h"
#include "vector/writers/QVTracing.h"

namespace {

// One flag for the whole process, not one per request: while it is set, every encode that enters
// EncodeSvgAsChosen follows the stored mode.
std::atomic<bool> vectorizeRun{false};

constexpr uint64_t kReduceLimit = 5000000;

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The finished SVG file handed to whichever output the request has.
bool CopyInto(const std::string& path, const LImageEncodeRequest* request) {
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
    // A file output wins when the request has both. A short write counts as failure and ends the
    // loop, and a request with neither output fails on the first block.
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
  // MakeSvgForMode writes to a path, not to an output object, so the document goes through a
  // temporary file that is removed whatever the result.
  std::string temp;
  const int fd = CreateCachesTemporaryFile(temp);
  if (fd < 0) return 2;
  close(fd);
  int result = MakeSvgForMode(progress, *request->image, mode, ReadSetting(OptionsKeys::kSvgReduceSize), temp);
  // Cancelled (1) and failed (2) pass through unchanged, with nothing copied to the output.
  if (result == 0 && !CopyInto(temp, request)) result = 2;
  unlink(temp.c_str());
  return result;
}

}  // namespace

QVSvgMode ReadSvgMode() {
  if (!SettingIsStored(OptionsKeys::kTraceOutline)) {
    return IsFeatureOn(Features::kVectorArtTracingDefault) ? QVSvgMode::VectorArt
                                                           : QVSvgMode::Colour;
  }
  const bool atrace = ReadSetting(OptionsKeys::kTraceColour), trace = ReadSetting(OptionsKeys::kTraceOutline),
             vectorize = ReadSetting(OptionsKeys::kVectorArt);
  // Vector art needs all three flags. Colour and outline without it read as Colour, and the vector
  // art flag alone reads as Embed.
  if (atrace && trace && vectorize) return QVSvgMode::VectorArt;
  if (atrace) return QVSvgMode::Colour;
  if (trace) return QVSvgMode::Outline;
  return QVSvgMode::Embed;
}

// Writes all three flags each time. A colour flag left over from an earlier choice would make
// ReadSvgMode answer Colour after Outline was stored.
void StoreSvgMode(QVSvgMode mode) {
  const bool art = mode == QVSvgMode::VectorArt;
  WriteSetting(OptionsKeys::kTraceColour, mode == QVSvgMode::Colour || art);
  WriteSetting(OptionsKeys::kTraceOutline, mode == QVSvgMode::Outline || art);
  WriteSetting(OptionsKeys::kVectorArt, art);
}

int MakeSvgForMode(LProgressHandler* progress, const LImageBuffer& image, QVSvgMode mode, bool reduce,
                   const std::string& svgPath) {
  int result = 2;
  if (mode == QVSvgMode::Outline) {
    result = TraceImageWithPotrace(progress, image, svgPath.c_str());
  } else if (mode == QVSvgMode::Colour) {
    result = TraceImageInColour(progress, image, svgPath.c_str());
  } else if (mode == QVSvgMode::VectorArt) {
    result = TraceImageAsVectorArt(progress, image, svgPath.c_str());
  } else if (mode == QVSvgMode::Embed) {
    LImageEncodeSettings defaults;
    result = SaveImageFileWithSettings(&image, svgPath.c_str(), &defaults, 5000) ? 0 : 2;
  }
  // A file of exactly 5,000,000 bytes is still reduced; one byte more and it stays as made, which
  // counts as success.
  if (result != 0 || !reduce || FileSize(svgPath) > kReduceLimit) return result;
  std::string reduced;
  const int fd = CreateCachesTemporaryFile(reduced);
  if (fd < 0) return 2;
  close(fd);
  // The reducer writes to a second file, so svgPath keeps its full document until the reduced one
  // is complete.
  result = ReduceSvgFile(progress, svgPath.c_str(), reduced.c_str());
  if (result == 0 && !MoveFileOntoTarget(reduced.c_str(), svgPath.c_str())) result = 2;
  unlink(reduced.c_str());
  return result;
}

bool RegisterSvgTracingEncoder() {
  LImageCodecRoutes routes;
  routes.memoryEncoder = EncodeSvgAsChosen;
  routes.fileEncoder = EncodeSvgAsChosen;
  return RegisterImageCodec(kImageCodecSVG, routes);
}

void SetVectorizeRun(bool on) { vectorizeRun = on; }
bool IsVectorizeRun() { return vectorizeRun; }
