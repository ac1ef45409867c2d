#include "app/preview/QVPreviewThread.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "base/threads/LQueuedNotifyDataHandler.h"
#include "base/threads/LSourceTurn.h"
#include "codecs/ColourConversion.h"
#include "codecs/LDecodeSizeRule.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageSource.h"
#include "conversion/job/DrawingDocuments.h"
#include "conversion/job/SourceFiles.h"
#include "effects/ResizeDecodeRule.h"
#include "graphics/LCairoPixels.h"
#include "image/support/ImageBufferTempStore.h"
#include "options/ConversionOptions.h"
#include "options/ResizeGeometry.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/document/LPDFPasswordPrompt.h"
#include "pdf/pages/LPdfImagePages.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingRenderer.h"

namespace {

// Asks the decoder for no more than the pane shows (the picture fitted into the target box)
// or, for a picture wanted whole, no more than its effects' resize keeps, and records the full
// size the header gave. A picture wanted whole that would still be larger than the preview
// holds whole is fitted into the box instead. A smooth shrink, which the conversion starts from
// twice its size, starts from its size here: the preview's picture is held three times over
// (shown, the effects' source, the surface painted).
class PreviewDecodeRule final : public LDecodeSizeRule {
 public:
  PreviewDecodeRule(int w, int h, bool wanted, const EffectsOptions* effects)
      : boxW(w), boxH(h), whole(wanted) {
    if (effects) resize = std::make_unique<QVResizeDecodeRule>(*effects);
  }
  void GetLeastSize(int32_t width, int32_t height, int32_t* minWidth, int32_t* minHeight) override {
    fullW = width;
    fullH = height;
    if (width <= 0 || height <= 0) return;
    // What the effects' resize keeps: a smooth shrink's target, decoded at that size, or a
    // sampled one's, whose samples the decoder then takes (asked after this, of a rule that
    // asked for nothing here).
    int32_t keptW = width, keptH = height, leastW = *minWidth, leastH = *minHeight;
    bool smooth = false;
    if (whole && Reduces()) {
      resize->GetLeastSize(width, height, &leastW, &leastH);
      int32_t w = 0, h = 0;
      smooth = resize->GetScaledSize(width, height, &w, &h);
      if (smooth || resize->GetSampledSize(width, height, &w, &h)) keptW = w, keptH = h;
    }
    if (whole && uint64_t(keptW) * uint64_t(keptH) <= kPreviewWholePixelLimit) {
      if (smooth) {
        *minWidth = std::max(*minWidth, keptW);
        *minHeight = std::max(*minHeight, keptH);
      }
      return;
    }
    effectsLeftOut = whole;
    whole = false;
    if (boxW <= 0 || boxH <= 0) return;
    const double s = std::min(double(boxW) / width, double(boxH) / height);
    if (s >= 1) return;
    *minWidth = std::max<int32_t>(*minWidth, int32_t(width * s + 0.999));
    *minHeight = std::max<int32_t>(*minHeight, int32_t(height * s + 0.999));
  }
  bool GetScaledSize(int32_t width, int32_t height, int32_t* scaledWidth,
                     int32_t* scaledHeight) override {
    return whole && Reduces() && resize->GetScaledSize(width, height, scaledWidth, scaledHeight);
  }
  bool GetSampledSize(int32_t width, int32_t height, int32_t* sampledWidth,
                      int32_t* sampledHeight) override {
    return whole && Reduces() && resize->GetSampledSize(width, height, sampledWidth, sampledHeight);
  }
  bool Reduces() const { return resize && resize->CanReduce(); }
  int boxW, boxH;
  bool whole;
  std::unique_ptr<QVResizeDecodeRule> resize;
  bool effectsLeftOut = false;
  int fullW = 0, fullH = 0;
};

}  // namespace

QVPreviewThread::QVPreviewThread(std::string p, int w, int h)
    : LThread("QVPreviewThread"), path(std::move(p)), targetWidth(w), targetHeight(h) {}

QVPreviewThread::~QVPreviewThread() {
  StopAndWait();
  if (surface) cairo_surface_destroy(surface);
}

void QVPreviewThread::Post(uint32_t code) {
  LQueuedNotifyDataHandler* target = notify.load();
  const QVPreviewThread* self = this;
  PostBytes(target, code, &self, sizeof self);
}

void QVPreviewThread::Run() {
  bitsPerPixel = 0;
  pageCount = 0;
  if (path.empty()) return;
  const uint32_t code = Decode();
  if (code == kPreviewDecoded && makeSpare && !spare.CopyFrom(image)) spare.Clear();
  if (code == kPreviewDecoded && cachedImageId != -1 && !IsCancelled() &&
      (!ImageBufferTempStore::Shared().Load(cached, cachedImageId) || !cached.IsValid()))
    cached.Clear();
  if (code == kPreviewDecoded && !IsCancelled())
    surface = CreateSurfaceFromImageBuffer(cached.IsValid() ? cached : image, false);
  Post(code);
}

bool QVPreviewThread::DecodedSizeTooLarge() {
  // A picture too large to decode is no damaged file: its header still gives its size.
  uint64_t width = uint64_t(std::max(fullWidth, 0)), height = uint64_t(std::max(fullHeight, 0));
  uint32_t pngWidth = 0, pngHeight = 0;
  if ((width == 0 || height == 0) && ReadPngFileSize(path.c_str(), &pngWidth, &pngHeight)) {
    // A PNG's decoder reads all of it or nothing: its header gives the size.
    width = pngWidth;
    height = pngHeight;
  } else if (width == 0 || height == 0) {
    LImageFileReader header;
    if (header.Open(this, path.c_str(), 3000) != 0 || !header.source) return false;
    const LImageFormat first = header.source->GetFrameInfo(1);
    width = uint64_t(std::max(first.GetWidth(), 0));
    height = uint64_t(std::max(first.GetHeight(), 0));
  }
  return width * height > kPreviewPixelLimit;
}

bool QVPreviewThread::ChooseVectorSize(int32_t& width, int32_t& height) {
  const double pixels = double(width) * double(height);
  if (!(pixels > 0)) return false;
  if (whole) {
    int32_t w = width, h = height;
    if (effects && GetResizeStepTarget(effects->resize, w, h, 96) &&
        uint64_t(w) * uint64_t(h) <= kPreviewWholePixelLimit) {
      width = w, height = h;
      return true;
    }
    if (pixels <= double(kPreviewWholePixelLimit)) return false;
    const double s = std::sqrt(double(kPreviewWholePixelLimit) / pixels);
    width = std::max(1, int32_t(width * s)), height = std::max(1, int32_t(height * s));
    effectsLeftOut = true;
    effects.reset();
    makeSpare = false;
    return false;
  }
  if (targetWidth <= 0 || targetHeight <= 0) return false;
  drawnForBox = true;
  const double s = std::min(targetWidth / double(width), targetHeight / double(height));
  width = std::max(1, int32_t(std::lround(width * s)));
  height = std::max(1, int32_t(std::lround(height * s)));
  return false;
}

int QVPreviewThread::DrawSvg() {
  LDrawingDocument document;
  const int loaded = LoadDrawingForConversion(this, path.c_str(), &document, nullptr, nullptr);
  if (loaded != 0) return loaded;
  const LDrawingPage* page = document.GetPage(0);
  LDrawingRenderOptions render;
  render.dpi = 96;
  int width = 0, height = 0;
  if (!page || !ComputeDrawingRenderSize(*page, render, &width, &height, nullptr, nullptr))
    return 2;
  fullWidth = width;
  fullHeight = height;
  const bool pin = ChooseVectorSize(width, height);
  render.width = width;
  render.height = height;
  const int r = RenderDrawingPage(this, &image, page, &render);
  if (r == 0 && pin && image.GetWidth() == width && image.GetHeight() == height)
    PinResizeStep(effects->resize, width, height);
  return r;
}

uint32_t QVPreviewThread::Decode() {
  // A file the batch or Combine is reading now is decoded once they are done with it.
  const LSourceTurn turn(path, this);
  if (!turn.Held()) return kPreviewStopped;
  int32_t id = DetectSourceFormatId(path);
  if (!IsValidImageCodecId(id)) id = kImageCodecNone;
  auto outcome = [this](int r) -> uint32_t {
    if (r == 1 || IsCancelled()) return kPreviewStopped;
    if (r != 0 || !image.IsValid()) return DecodedSizeTooLarge() ? kPreviewTooLarge : kPreviewFailed;
    // The screen shows sRGB: a picture in another space is shown as its file means it.
    ConvertToSRGB(image);
    if (fullWidth <= 0) fullWidth = image.GetWidth(), fullHeight = image.GetHeight();
    return uint64_t(fullWidth) * uint64_t(fullHeight) > kPreviewPixelLimit ? kPreviewTooLarge
                                                                         : kPreviewDecoded;
  };
  // An SVG drawing is drawn from its drawing, a document of pages through the reader, a locked
  // one behind its lock.
  const LImageCodec format(id);
  if (format.Holds(kFormatHoldsSvgDrawing)) {
    pageCount = 1;
    bitsPerPixel = 32;
    return outcome(DrawSvg());
  }
  if (format.Holds(kFormatHoldsPdfDrawing)) {
    // The rights drawing the page asks: a file whose password opens it without them asks for
    // the owner's.
    const uint32_t access = PdfRenderAccess(kPreviewPdfDpi, kPreviewPdfDpi);
    if (checkLock && (lock = ReadPDFLock(path.c_str(), access))) {
      if (!lock->Opens(password.c_str())) return IsCancelled() ? kPreviewStopped : kPreviewNeedsPassword;
      lock.reset();
      needsPassword = true;
    }
    foundUnlocked = checkLock && !needsPassword && !IsCancelled();
    LImageFileReader reader;
    reader.SetResolution(kPreviewPdfDpi, kPreviewPdfDpi);
    const int open = reader.CreateSource(this, path.c_str(), 5000, id,
                                         password.empty() ? nullptr : password.c_str());
    if (open == 1) return kPreviewStopped;
    // A PDF that stays locked, or that the reader refuses undamaged, says so rather than passing
    // for a damaged file.
    if (open != 0) {
      if (IsPDFAccessLimited(path.c_str(), access, password.c_str())) return kPreviewAccessLimited;
      const PDFRefusal refusal = GetPDFRefusal(path.c_str(), nullptr);
      if (refusal == PDFRefusal::kVersion) return kPreviewVersionUnsupported;
      if (refusal == PDFRefusal::kEncryption) return kPreviewEncryptionUnsupported;
      return password.empty() && !needsPassword ? kPreviewFailed : kPreviewEncrypted;
    }
    pageCount = reader.GetFrameCount();
    bitsPerPixel = 32;
    // The page is drawn no larger than the preview needs, as a picture is decoded: fitted to the
    // pane, or for its effects up to what the preview holds whole. Its facts stay its own size.
    const LImageFormat page = reader.source ? reader.source->GetFrameInfo(1) : LImageFormat();
    fullWidth = page.GetWidth();
    fullHeight = page.GetHeight();
    const double pixels = double(fullWidth) * double(fullHeight);
    if (pixels > double(kPreviewPixelLimit)) return kPreviewTooLarge;
    int32_t width = fullWidth, height = fullHeight;
    bool pin = ChooseVectorSize(width, height);
    // Drawn above 150 dpi a page asks the right to print at high quality: a document that
    // withholds it is shown as large as 144 dpi draw it.
    const double drawnDpi = kPreviewPdfDpi * width / std::max(1, fullWidth);
    if (drawnDpi > 150 &&
        IsPDFAccessLimited(path.c_str(), PdfRenderAccess(drawnDpi, drawnDpi), password.c_str())) {
      width = std::max(1, int32_t(fullWidth * 1.5));
      height = std::max(1, int32_t(fullHeight * 1.5));
      pin = false;
    }
    if (reader.ReopenAtSize(this, path.c_str(), 5000, id, password.empty() ? nullptr : password.c_str(), 1,
                            width, height) != 0)
      return IsCancelled() ? kPreviewStopped : kPreviewFailed;
    const int r = reader.DecodeFrame(this, &image, 1);
    if (r == 0 && pin && image.GetWidth() == width && image.GetHeight() == height)
      PinResizeStep(effects->resize, width, height);
    // A page too large, or past a page's bounds, is no damaged file: it says so, as the batch does.
    if (r == 2 && !IsCancelled() && reader.source && reader.source->frameTooLarge) return kPreviewTooLarge;
    if (r == 2 && !IsCancelled() && reader.source && reader.source->frameWorkLimitHit)
      return kPreviewPageNotDrawn;
    return outcome(r);
  }
  PreviewDecodeRule rule(targetWidth, targetHeight, whole, effects.get());
  LImageFrameRequest request;
  request.Set(path.c_str(), 3000, 1, &image, nullptr);
  request.sizeRule = &rule;
  const int r = LoadImageFrame(this, &request);
  bitsPerPixel = request.bitsPerPixel;
  pageCount = request.frameCount;
  fullWidth = rule.fullW;
  fullHeight = rule.fullH;
  // A picture that was no more than its header when it proved too large for its effects (a
  // decoder that takes no smaller size) is not held for them either.
  const uint64_t decoded = uint64_t(image.GetWidth()) * uint64_t(image.GetHeight());
  effectsLeftOut = rule.effectsLeftOut || (whole && decoded > kPreviewWholePixelLimit);
  if (effectsLeftOut) {
    effects.reset();
    makeSpare = false;
  }
  if (r == 0 && effects && rule.Reduces()) rule.resize->PinResize(*effects, image);
  return outcome(r);
}
