#include "conversion/combine/CombinePageSource.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "base/files/LPath.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ColourConversion.h"
#include "codecs/LImageCodec.h"
#include "conversion/job/DrawingDocuments.h"
#include "conversion/job/FileStatus.h"
#include "conversion/job/OutputFormats.h"
#include "conversion/job/PixelLimits.h"
#include "conversion/job/SourceFiles.h"
#include "effects/EffectsLoading.h"
#include "image/model/LImageBuffer.h"
#include "options/ResizeGeometry.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingRenderer.h"

QVImageCodec GetCombineOutputCodec(const char* path) {
  QVImageCodec out;
  LImageCodec id;
  if (id.SetFromFileName(path ? path : "")) {
    out.codec = id.Get();
    out.output = QVOutput::Format(id.Get());
    return out;
  }
  const std::string extension = GetPathExtension(path ? path : "");
  for (const QVOutputKindRecord& kind : kOutputKindRecords) {
    if (strcasecmp(extension.c_str(), kind.extension) == 0) out.output = kind.kind;
  }
  return out;
}

std::vector<QVImageCodec> CombineOutputFormats() {
  std::vector<QVImageCodec> out;
  // Documents of pages first, then the document kinds, then the other formats that take
  // several pictures.
  const auto addMultiFrame = [&out](bool pages) {
    for (int32_t id = 0; id < kImageCodecCount; ++id) {
      const LImageCodec codec(id);
      const QVImageCodec output = QVImageCodec::OfFormat(id);
      if (codec.Holds(kFormatHoldsPages) == pages && codec.IsMultiFrame() && codec.CanWrite() &&
          IsOutputCodecAllowed(output, kImageCodecModeSave))
        out.push_back(output);
    }
  };
  addMultiFrame(true);
  for (const QVOutputKindRecord& kind : kOutputKindRecords) {
    if (kind.combines) out.push_back({-1, kind.kind});
  }
  addMultiFrame(false);
  return out;
}

bool CanCombineInto(const QVImageCodec& output) {
  for (const QVImageCodec& format : CombineOutputFormats()) {
    if (format.output == output.output) return true;
  }
  return false;
}

QVCombinePageSource::QVCombinePageSource() = default;

QVCombinePageSource::~QVCombinePageSource() { Close(); }

void QVCombinePageSource::Close() {
  drawing.reset();
  drawings.reset();
  reader.Close();
  frames = LImageFrameSet{};
}

int QVCombinePageSource::Open(LProgressHandler* progress, const char* path,
                              const ConversionOptions* conversion, const QVImageCodec& output,
                              const char* password) {
  Close();
  this->path = path ? path : "";
  options = conversion;
  outputCodec = output;
  frame = 1;
  pageCount = 0;
  pagesDone = 0;
  isVector = false;
  status = 2;
  LImageCodec id;
  id.SetFromFileName(path);
  codec.codec = id.Get();
  codec.output = QVOutput::Format(id.Get());
  // Vector pages become pixels at the conversion's resolution only for HEIF outputs; every
  // other output gets print resolution. A rule of Combine's for one output, not a property of
  // the format.
  dpi = (output.output.FormatId() == kImageCodecHEIF && conversion && conversion->dpi > 0)
            ? conversion->dpi
            : 300;

  // An SVG drawing is read by the SVG reader alone. A drawing that is no document of pages
  // (Illustrator's) stays a vector for vector outputs; for the others, and a document's pages,
  // the picture reader rasterises them.
  const LImageCodec source(codec.codec);
  const bool vectorOutput = LImageCodec(output.output.FormatId()).Holds(kFormatHoldsDrawing);
  if (source.Holds(kFormatHoldsSvgDrawing) ||
      (source.Holds(kFormatHoldsDrawing) && !source.Holds(kFormatHoldsPages) && vectorOutput)) {
    auto document = std::make_unique<LDrawingDocument>();
    const int r = LoadDrawingForConversion(progress, path, document.get(), nullptr, password);
    if (r == 1) return status = 1;
    if (r == 0 && document->GetPage(0)) {
      drawing.reset(document->TakePage(0));
      isVector = true;
      pageCount = document->GetPageCount();
      drawings = std::move(document);
      return status = 0;
    }
    // Not a drawing after all: the reader may still know the file by its contents.
  }

  reader.SetResolution(dpi, dpi);
  // A PDF page holds a photograph as its own data when nothing changes its pixels.
  reader.SetKeepsEncodedData(
      LImageCodec(output.output.FormatId()).Holds(kFormatHoldsEncodedPictures));
  reader.SetDecodeSizeRule(sizeRule);
  const int r = reader.CreateSource(progress, path, kImageFrameLockTimeoutMs, codec.codec,
                                    password && *password ? password : nullptr);
  if (r != 0) {
    reader.Close();
    return status = r;
  }
  frames = reader.GetFrameSet();
  frame = frames.first;
  pageCount = reader.GetFrameCount();
  if (pageCount == 0) {
    reader.Close();
    return status = 2;
  }
  return status = 0;
}

LImageFormat QVCombinePageSource::GetCurrentFrameInfo() {
  if (!frames.source) return LImageFormat();
  return frames.source->GetFrameInfo(frame);
}

int32_t QVCombinePageSource::LoadRasterPage(LProgressHandler* progress, LImageBuffer* out,
                                            bool keepAlpha, bool keepProfile, uint32_t background) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (!out) return kFileStatusLoadFailed;
  if (drawing) {
    const double widthMm = double(drawing->width) * drawing->mmPerUnitX;
    const double heightMm = double(drawing->height) * drawing->mmPerUnitY;
    const double w = widthMm / 25.4 * dpi + 0.5, h = heightMm / 25.4 * dpi + 0.5;
    // A page without a usable size, or one too large for an int, has no raster form.
    if (!(w >= 1 && h >= 1 && w < 2147483647.0 && h < 2147483647.0)) return kFileStatusLoadFailed;
    int width = int(w), height = int(h);
    // The side limit that matters is the one of the format the page is written to.
    LimitPixelCount(width, height, outputCodec);
    // Drawn at the resize's target, its transform scaled, the page keeps edges as sharp as the
    // drawing's, where drawn at the resolution and resampled they would blur.
    int32_t targetWidth = width, targetHeight = height;
    const bool atTarget =
        width == int(w) && height == int(h) && GetDrawingTarget(targetWidth, targetHeight);
    LDrawingRenderOptions render;
    render.width = atTarget ? targetWidth : width;
    render.height = atTarget ? targetHeight : height;
    render.dpi = int(dpi);
    const int r = RenderDrawingPage(progress, out, drawing.get(), &render);
    if (r != 0 || !out->IsValid()) return r == 1 ? kFileStatusCanceled : kFileStatusLoadFailed;
    if (resizeRun) {
      // A page that missed its target by rounding is resampled to it as any page is.
      *resizeRun = resizeAsked;
      if (atTarget && out->GetWidth() == targetWidth && out->GetHeight() == targetHeight)
        PinResizeStep(*resizeRun, targetWidth, targetHeight);
    }
    const uint32_t ppm = uint32_t(dpi / 0.0254 + 0.5);
    out->SetResolutionX(ppm);
    out->SetResolutionY(ppm);
  } else if (frames.source) {
    // A document's page is drawn at the resize's target as a drawing is, its bounds checked at
    // that size.
    const LImageFormat page = frames.source->GetFrameInfo(frame);
    int32_t targetWidth = page.GetWidth(), targetHeight = page.GetHeight();
    const bool atTarget = LImageCodec(frames.source->id).Holds(kFormatHoldsDrawing) &&
                          GetDrawingTarget(targetWidth, targetHeight) &&
                          DrawFrameAtSize(*frames.source, frame, dpi, dpi, targetWidth, targetHeight);
    const int32_t status =
        DecodeSourceFrame(*progress, *frames.source, frame, codec.codec, path, *out);
    if (status != kFileStatusConverted) return status;
    if (resizeRun) {
      *resizeRun = resizeAsked;
      if (atTarget && out->GetWidth() == targetWidth && out->GetHeight() == targetHeight)
        PinResizeStep(*resizeRun, targetWidth, targetHeight);
    }
  } else {
    return kFileStatusLoadFailed;
  }
  // Pages from pictures of different spaces share one document, and often one page: each in
  // sRGB, so that what is laid side by side is compared in one space, unless the document
  // keeps a profile for each of its pictures. A grey picture's grey profile describes no
  // colour of the background it is laid on.
  const LColourProfileRef& profile = out->GetColourProfile();
  if (!keepProfile || (profile && profile->IsGrey() && !keepAlpha && !out->IsOpaque())) {
    ConvertToSRGB(*out);
  } else if (out->GetColourProfile() && !IsUsableColourProfile(out->GetColourProfile())) {
    // One nobody can read describes nothing: the values go as stored.
    out->SetColourProfile(nullptr);
  }
  // Over any background an opaque picture stays itself, as in a batch: no flattened copy of it
  // is held beside it.
  const int format = out->GetPixelFormat();
  const bool flatten = !keepAlpha && (format == PixelFormatRGBA32 ||
                                      (format == PixelFormatBGRA32 && !out->IsOpaque()));
  if (flatten && !out->FlattenAlphaInto(*out, background & 0xFFFFFFu)) {
    return kFileStatusLoadFailed;
  }
  return progress->IsCancelled() ? kFileStatusCanceled : kFileStatusConverted;
}

bool QVCombinePageSource::GetDrawingTarget(int32_t& width, int32_t& height) const {
  if (!resizeRun || !GetResizeStepTarget(resizeAsked, width, height, int(dpi))) return false;
  int limitedWidth = width, limitedHeight = height;
  LimitPixelCount(limitedWidth, limitedHeight, outputCodec);
  return limitedWidth == width && limitedHeight == height;
}

void QVCombinePageSource::NextPage() {
  if (frame <= pageCount) ++frame;
  ++pagesDone;
  // The next page of a drawing document takes the place of the one done.
  if (drawings && pagesDone < pageCount) drawing.reset(drawings->TakePage(pagesDone));
}
