/*
 * Presents a DjVu document as an image source by converting it with an external tool and reading
 * the resulting TIFF. Open obtains the tool, creates a private folder, runs the conversion into it
 * and opens the result in inner. The frame methods then forward to inner, so they give real
 * answers only after a successful Open.
 */
#include "codecs/builtin/DjvuImageSource.h"

#include <new>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ExternalTools.h"
#include "codecs/LComponentStore.h"
#include "codecs/builtin/CodecByteStream.h"

int LDjvuImageSource::Open(LProgressHandler* progress) {
  progress = CodecProgressOrSilent(progress);
  Close();
  std::string tool;
  {
    // Each stage reports into its own share of the progress, given as start and length: 0 to 0.2,
    // on to 0.8, then to 1.
    LProgressRangeSameLine range(progress, 0, 0.2);
    if (!EnsureFormatComponent(kImageCodecDJVU, &range, tool) || !FileExists(tool.c_str()))
      return 2;
  }
  folder = new (std::nothrow) LPrivateTempFolder;
  if (!folder || !folder->IsReady() || path.empty()) {
    Close();
    return 2;
  }
  const std::string document = MakeAbsolutePath(path);
  const std::string tiff = JoinPath(folder->GetPath(), "in.tiff");
  // The entries point into the local strings, which must stay unchanged until the tool has
  // finished.
  const char* argv[] = {tool.c_str(), "-format=tiff", document.c_str(), tiff.c_str(), nullptr};
  // Starts as a failure, so a run that never sets it is not taken for success.
  int exitCode = -1;
  int result;
  {
    LProgressRange range(progress, 0.2, 0.6);
    result = RunToolAndWait(&range, argv, folder->GetPath().c_str(), nullptr,
                            kRunProgramTimeoutMs, &exitCode);
  }
  if (result != 0 || exitCode != 0) {
    Close();
    return 2;
  }
  LProgressRange range(progress, 0.8, 0.2);
  result = inner.CreateSource(&range, tiff.c_str(), kImageFrameLockTimeoutMs, kImageCodecTIFF,
                              nullptr);
  if (result != 0) {
    Close();
    return 2;
  }
  return 0;
}

LImageFormat LDjvuImageSource::GetFrameInfo(uint64_t n) {
  return inner.source ? inner.source->GetFrameInfo(n) : LImageFormat();
}

int32_t LDjvuImageSource::GetFrameBitsPerPixel(uint64_t n) {
  return inner.source ? inner.source->GetFrameBitsPerPixel(n) : 0;
}

int32_t LDjvuImageSource::GetFrameDelay(uint64_t n) {
  return inner.source ? inner.source->GetFrameDelay(n) : 0;
}

int32_t LDjvuImageSource::GetFrameDisposeOp(uint64_t n) {
  return inner.source ? inner.source->GetFrameDisposeOp(n) : 0;
}

int LDjvuImageSource::DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) {
  return inner.DecodeFrame(progress, out, n);
}

// The reader is closed before the folder that holds its file is deleted. Open also calls this
// first and on its later failures, so it must cope with a source that is only partly open.
void LDjvuImageSource::Close() {
  inner.Close();
  delete folder;
  folder = nullptr;
  ClearFrames();
}

namespace {

LImageSource* MakeDjvuSource(const LImageSourceParams& params) {
  return new (std::nothrow) LDjvuImageSource(params.path);
}

}  // namespace

bool RegisterDjvuSource() {
  return RegisterImageSourceFactory(kImageCodecDJVU, MakeDjvuSource, false);
}
