// The WebP bindings: libwebp (still pictures), libwebpmux (containers, animation chunks) and
// libwebpdemux (the animation decoder), the three files of the "macwebp4x64" component. Each is
// one per process, made once under a lock on first use and kept; entry points are typed by the
// library's own headers (Debian's libwebp 1.2), and the versioned initialisers are called with
// those headers' interface versions. Inline helpers of the headers call the libraries directly,
// so users call only the members here.
#pragma once

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "codecs/LComponentStore.h"

// The library's own allocator, exported but kept out of its public headers (these are its
// declarations; the mux library hands out blocks that only it may free).
extern "C" {
void* WebPSafeMalloc(uint64_t count, size_t size);
void* WebPSafeCalloc(uint64_t count, size_t size);
void WebPSafeFree(void* block);
}

constexpr char kWebPComponentName[] = "macwebp4x64";

// clang-format off
#define QV_WEBP_ENTRY_POINTS(X) \
  X(WebPSafeMalloc) X(WebPSafeCalloc) X(WebPSafeFree) X(WebPFreeDecBuffer) X(WebPIDelete) \
  X(WebPIAppend) X(WebPIUpdate) X(WebPIDecode) X(WebPInitDecoderConfigInternal) \
  X(WebPGetFeaturesInternal) X(WebPDecode) X(WebPConfigInitInternal) \
  X(WebPConfigLosslessPreset) X(WebPValidateConfig) X(WebPMemoryWriterClear) \
  X(WebPMemoryWrite) X(WebPMemoryWriterInit) X(WebPPictureInitInternal) X(WebPPictureFree) \
  X(WebPPictureAlloc) X(WebPPictureImportRGB) X(WebPPictureImportRGBA) \
  X(WebPPictureImportRGBX) X(WebPPictureImportBGR) X(WebPPictureImportBGRA) \
  X(WebPPictureImportBGRX) X(WebPEncode)

#define QV_WEBP_MUX_ENTRY_POINTS(X) \
  X(WebPNewInternal) X(WebPMuxDelete) X(WebPMuxCreateInternal) X(WebPMuxPushFrame) \
  X(WebPMuxGetFrame) X(WebPMuxSetAnimationParams) X(WebPMuxGetAnimationParams) \
  X(WebPMuxSetCanvasSize) X(WebPMuxGetCanvasSize) X(WebPMuxGetFeatures) X(WebPMuxNumChunks) \
  X(WebPMuxAssemble) X(WebPAnimEncoderOptionsInitInternal) X(WebPAnimEncoderNewInternal) \
  X(WebPAnimEncoderAdd) X(WebPAnimEncoderAssemble) X(WebPAnimEncoderGetError) \
  X(WebPAnimEncoderDelete) X(WebPMuxSetChunk)

#define QV_WEBP_DEMUX_ENTRY_POINTS(X) \
  X(WebPDemuxInternal) X(WebPAnimDecoderOptionsInitInternal) X(WebPAnimDecoderNewInternal) \
  X(WebPAnimDecoderGetInfo) X(WebPAnimDecoderGetNext) X(WebPAnimDecoderHasMoreFrames) \
  X(WebPAnimDecoderReset) X(WebPAnimDecoderDelete)
// clang-format on

#define QV_DECLARE_WEBP_ENTRY(name) decltype(&::name) name = nullptr;

class LWebPComponent {
 public:
  // Binds libwebp of the component (fetched silently when missing).
  LWebPComponent();
  explicit LWebPComponent(const char* libraryPath);
  LWebPComponent(const LWebPComponent&) = delete;
  LWebPComponent& operator=(const LWebPComponent&) = delete;
  bool IsLoaded() const { return loaded; }

  QV_WEBP_ENTRY_POINTS(QV_DECLARE_WEBP_ENTRY)

 private:
  bool Bind(const char* path);
  bool loaded = false;
  LComponentLibrary library;
};

class LWebPMuxComponent {
 public:
  LWebPMuxComponent();
  explicit LWebPMuxComponent(const char* libraryPath);
  LWebPMuxComponent(const LWebPMuxComponent&) = delete;
  LWebPMuxComponent& operator=(const LWebPMuxComponent&) = delete;
  bool IsLoaded() const { return loaded; }

  QV_WEBP_MUX_ENTRY_POINTS(QV_DECLARE_WEBP_ENTRY)

 private:
  bool Bind(const char* path);
  bool loaded = false;
  LComponentLibrary library;
};

class LWebPDemuxComponent {
 public:
  LWebPDemuxComponent();
  explicit LWebPDemuxComponent(const char* libraryPath);
  LWebPDemuxComponent(const LWebPDemuxComponent&) = delete;
  LWebPDemuxComponent& operator=(const LWebPDemuxComponent&) = delete;
  bool IsLoaded() const { return loaded; }

  QV_WEBP_DEMUX_ENTRY_POINTS(QV_DECLARE_WEBP_ENTRY)

 private:
  bool Bind(const char* path);
  bool loaded = false;
  LComponentLibrary library;
};

#undef QV_DECLARE_WEBP_ENTRY

// The process's bindings when loaded, else null (a later call looks again, so a component
// installed meanwhile is found). Shared by every thread: a binding holds only entry points.
const LWebPComponent* GetWebPComponent();
const LWebPMuxComponent* GetWebPMuxComponent();
const LWebPDemuxComponent* GetWebPDemuxComponent();
