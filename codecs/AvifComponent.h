// The libavif binding: one per process, made on first use and kept until the process ends.
// Its entry points are typed by the library's own header (Debian's libavif, API 0.11): the
// structure layouts callers use are that version's.
#pragma once

#include <avif/avif.h>

#include "codecs/LComponentStore.h"

constexpr char kAvifComponentName[] = "libavif";

// clang-format off
#define QV_AVIF_ENTRY_POINTS(X) \
  X(avifVersion) X(avifCodecVersions) X(avifLibYUVVersion) X(avifAlloc) X(avifFree) \
  X(avifResultToString) X( avifRWDataRealloc) X(avifRWDataSet) X(avifRWDataFree) \
  X(avifPixelFormatToString) X(avifGetPixelFormatInfo) X(avifColorPrimariesGetValues) \
  X(avifColorPrimariesFind) X( avifDiagnosticsClearError) \
  X(avifCropRectConvertCleanApertureBox) X(avifCleanApertureBoxConvertCropRect) \
  X(avifImageCreate) X(avifImageCreateEmpty) X( avifImageCopy) X(avifImageDestroy) \
  X(avifImageSetProfileICC) X(avifImageSetMetadataExif) X(avifImageSetMetadataXMP) \
  X(avifImageAllocatePlanes) X( avifImageFreePlanes) X(avifImageStealPlanes) \
  X(avifRGBFormatChannelCount) X(avifRGBFormatHasAlpha) X(avifRGBImageSetDefaults) \
  X(avifRGBImagePixelSize) X( avifRGBImageAllocatePixels) X(avifRGBImageFreePixels) \
  X(avifImageRGBToYUV) X(avifImageYUVToRGB) X(avifRGBImagePremultiplyAlpha) \
  X( avifRGBImageUnpremultiplyAlpha) X(avifFullToLimitedY) X(avifFullToLimitedUV) \
  X(avifLimitedToFullY) X(avifLimitedToFullUV) X( avifCodecName) X(avifCodecChoiceFromName) \
  X(avifIOCreateMemoryReader) X(avifIOCreateFileReader) X( avifIODestroy) \
  X(avifProgressiveStateToString) X(avifDecoderCreate) X(avifDecoderDestroy) \
  X(avifDecoderRead) X( avifDecoderReadMemory) X(avifDecoderReadFile) X(avifDecoderSetSource) \
  X(avifDecoderSetIO) X( avifDecoderSetIOMemory) X(avifDecoderSetIOFile) X(avifDecoderParse) \
  X(avifDecoderNextImage) X( avifDecoderNthImage) X(avifDecoderReset) \
  X(avifDecoderIsKeyframe) X( avifDecoderNearestKeyframe) X(avifDecoderNthImageTiming) \
  X( avifDecoderNthImageMaxExtent) X(avifEncoderCreate) X(avifEncoderWrite) \
  X( avifEncoderDestroy) X(avifEncoderAddImage) X(avifEncoderAddImageGrid) \
  X( avifEncoderFinish) X(avifEncoderSetCodecSpecificOption) X(avifImageUsesU16) \
  X( avifPeekCompatibleFileType)
// clang-format on

class LAvifComponent {
 public:
  // Binds the "libavif" component (fetched silently when missing).
  LAvifComponent();
  explicit LAvifComponent(const char* libraryPath);
  LAvifComponent(const LAvifComponent&) = delete;
  LAvifComponent& operator=(const LAvifComponent&) = delete;

  bool IsLoaded() const { return loaded; }

#define QV_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
  QV_AVIF_ENTRY_POINTS(QV_DECLARE_ENTRY)
#undef QV_DECLARE_ENTRY

 private:
  bool Bind(const char* path);

  bool loaded = false;
  LComponentLibrary library;
};

// The process's binding when it is loaded, else null (a later call tries again, so a component
// installed meanwhile is found).
LAvifComponent* GetAvifComponent();
