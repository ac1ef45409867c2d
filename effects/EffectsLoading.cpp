/*
 * Loads one picture for use outside a batch and, where asked, runs its file's effects on it. The
 * path alone settles the route: SVG goes through the drawing model and is rendered, while other
 * formats go through the image file reader. Both routes split one progress handler by a LoadPlan,
 * ask about cancellation between their two steps and return 0, 1 or 2 from their own checks,
 * passing on what the loaders return. The preview size calculation and the output format check at
 * the end are separate and load nothing.
 */
#include "effects/EffectsLoading.h"

#include <algorithm>

#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageCodecFilter.h"
#include "codecs/LImageSource.h"
#include "effects/DrawingPageEffects.h"
#include "effects/EffectsPipeline.h"
#include "effects/PixelBudget.h"
#include "effects/ResizeStep.h"
#include "image/model/LImageBuffer.h"
#include "image/support/LoadImageFile.h"
#include "options/ConversionOptions.h"
#include "options/EffectsOptions.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingRenderer.h"

namespace {

// The format id of the path's extension; ids beyond the registry count as unknown.
int32_t FormatIdOfPath(const char* path) {
  LImageCodec codec;
  codec.SetFromFileName(path);
  return codec.id >= kImageCodecCount ? -1 : codec.id;
}

// How one caller splits its progress between the steps.
struct LoadPlan {
  double vectorLoadScale;    // of the drawing document's load; its rendering takes the rest
  double rasterOpenScale;    // of the reader's open; the decode takes the rest
  bool snapCameraAspect;
};

// Draws the first page only. An error from the document loader or the renderer is handed on
// unchanged; missing routes and a document without pages both give 2.
int LoadVectorPage(LProgressHandler& progress, const char* path, LImageBuffer& out,
                   const EffectsOptions* options, const char* password, const LoadPlan& plan,
                   int32_t width = 0, int32_t height = 0) {
  const QVEffectsDrawingRoutes routes = GetEffectsDrawingRoutes();
  if (routes.loadDocument == nullptr || routes.renderPage == nullptr) return 2;
  LDrawingDocument document;
  int result;
  {
    // The inner scope ends this range before the parent handler is used directly again.
    LProgressRange range(&progress, 0.0, plan.vectorLoadScale);
    result = routes.loadDocument(&range, path, &document, options, password);
  }
  if (result != 0) return result;
  progress.SetProgress(plan.vectorLoadScale);
  if (progress.IsCancelled()) return 1;
  const LDrawingPage* page = document.GetPage(0);
  if (page == nullptr) return 2;
  // The rendering gets what the load left: with a plan of 0.4 it reports from 0.4 to 1.0.
  LProgressRange range(&progress, plan.vectorLoadScale, 1.0 - plan.vectorLoadScale);
  // Both sides must be positive. If either is 0 the page is drawn at its own size at 96 dpi.
  if (width > 0 && height > 0) {
    // The page transform scaled to the size asked: as sharp as the drawing, not resampled.
    LDrawingRenderOptions render;
    render.width = width;
    render.height = height;
    result = RenderDrawingPage(&range, &out, page, &render);
  } else {
    result = routes.renderPage(&range, &out, page, 96);
  }
  // The full value is reported only on success, so a failed rendering does not look finished.
  if (result == 0) progress.SetProgress(1.0);
  return result;
}

// Opens the file, then decodes one frame. A password matters only for formats that hold a PDF
// drawing, and so does the size; other formats take the plain open.
int LoadRasterFrame(LProgressHandler& progress, const char* path, int frame, LImageBuffer& out,
                    int32_t id, uint32_t lockTimeoutMs, const LoadPlan& plan,
                    const char* password = nullptr, int32_t width = 0, int32_t height = 0) {
  LImageFileReader reader;
  // Frames count from 1, so 0 and negative numbers mean the first one.
  const uint64_t n = uint64_t(std::max(frame, 1));
  const bool pdfDrawing = LImageCodec(id).Holds(kFormatHoldsPdfDrawing);
  int result;
  {
    LProgressRange range(&progress, 0.0, plan.rasterOpenScale);
    // A locked document opens with its password (Illustrator files are PDF inside).
    if (password && *password && pdfDrawing)
      result = reader.CreateSource(&range, path, lockTimeoutMs, id, password);
    else
      result = reader.Open(&range, path, lockTimeoutMs);
    // A page asked at another size is drawn at it: opened again at the resolution that gives it.
    if (result == 0 && pdfDrawing && width > 0 && height > 0)
      result = reader.ReopenAtSize(&range, path, lockTimeoutMs, id,
                                   password && *password ? password : nullptr, n, width, height);
  }
  if (result != 0) return result;
  progress.SetProgress(plan.rasterOpenScale);
  if (progress.IsCancelled()) return 1;
  {
    LProgressRange range(&progress, plan.rasterOpenScale, 1.0 - plan.rasterOpenScale);
    result = reader.DecodeFrame(&range, &out, n);
  }
  // Needs the decoded picture, so it comes after DecodeFrame. Only the plan of
  // LoadEffectsSourceImage asks for it.
  if (result == 0 && plan.snapCameraAspect) SnapCameraAspectRatio(out, id);
  reader.Close();
  // A cancellation that arrives during a decode that still succeeded is reported as 1, although
  // out may already hold the frame.
  if (result == 0 && progress.IsCancelled()) return 1;
  return result;
}

}  // namespace

int LoadImageForEffects(LProgressHandler& progress, const char* path, LImageBuffer& out,
                        const ConversionOptions& options) {
  progress.SetStatusText("Loading Image", 0);
  progress.SetProgress(0.0);
  if (progress.IsCancelled()) return 1;
  const int32_t id = FormatIdOfPath(path);
  constexpr LoadPlan kPlan{0.4, 0.8, false};
  if (LImageCodec(id).Holds(kFormatHoldsSvgDrawing)) {
    // The document is opened with a copy of the file's own settings.
    const EffectsOptions effects = options.GetFileEffects(path);
    // No size is passed, so the page comes out at 96 dpi, and there is no password to give.
    return LoadVectorPage(progress, path, out, &effects, nullptr, kPlan);
  }
  return LoadRasterFrame(progress, path, 1, out, id, 5000, kPlan);
}

int ApplyFileEffects(LProgressHandler& progress, const char* path, LImageBuffer& image,
                     const ConversionOptions& options) {
  const EffectsOptions& effects = options.GetFileEffects(path);
  if (!effects.HasAnyEffect()) return 2;
  LImageBuffer watermark;
  // Without a watermark to load the buffer stays empty, and the pipeline accepts that.
  if (effects.showImage && !effects.watermarkImagePath.empty()) {
    // This loader returns 0 for failure, the reverse of the other loaders here.
    if (LoadImageFileWithProgress(&progress, &watermark, effects.watermarkImagePath.c_str(),
                                  3000) == 0)
      return progress.IsCancelled() ? 1 : 2;
  }
  const int32_t status =
      ApplyEffectsToImage(progress, image, effects, options.outputFormat, watermark, 1.0f);
  // The pipeline's status is reduced to done or not done: a cancellation inside it (14) also
  // becomes 2, so a caller that must tell them apart has to ask the progress handler.
  return status == kConversionStatusConverted ? 0 : 2;
}

// Both steps report on the same handler, so progress starts again from 0 when the effects begin.
// When the file has no effects, the result is 2 although out already holds the loaded picture.
int LoadImageWithEffects(LProgressHandler& progress, const char* path, LImageBuffer& out,
                         const ConversionOptions& options, bool applyEffects) {
  const int result = LoadImageForEffects(progress, path, out, options);
  if (result != 0 || !applyEffects) return result;
  return ApplyFileEffects(progress, path, out, options);
}

int LoadEffectsSourceImage(LProgressHandler& progress, const QVSourceLoadRequest& request) {
  if (request.out == nullptr || request.path == nullptr) return 2;
  const int32_t id = FormatIdOfPath(request.path);
  // Here an SVG's load counts for half of the progress, but a raster file's open only for a fifth,
  // leaving four fifths to the decode.
  constexpr LoadPlan kPlan{0.5, 0.2, true};
  if (LImageCodec(id).Holds(kFormatHoldsSvgDrawing))
    return LoadVectorPage(progress, request.path, *request.out, nullptr, request.password, kPlan,
                          request.width, request.height);
  return LoadRasterFrame(progress, request.path, request.frame, *request.out, id, 5000, kPlan,
                         request.password, request.width, request.height);
}

// Decided from the path without opening the file.
bool IsEffectsSourceDrawing(const char* path) {
  const LImageCodec format(FormatIdOfPath(path));
  return format.Holds(kFormatHoldsSvgDrawing) || format.Holds(kFormatHoldsPdfDrawing);
}

void ComputeEffectsPreviewSize(int* width, int* height, EffectsOptions& options,
                               const QVImageCodec& output, bool* exact, int screenWidth,
                               int screenHeight) {
  int32_t w = *width, h = *height;
  // An aspect ratio of -1 marks that no crop is set, the same test the pipeline's crop stage
  // makes.
  if (options.cropAspectRatio != -1.0f) w = options.cropWidth, h = options.cropHeight;
  const int32_t startWidth = w, startHeight = h;
  int32_t tw = w, th = h;
  options.GetResizeTarget(tw, th, 72);
  // A target without a size leaves exact untouched too, so the caller has to give it a value
  // beforehand.
  if (tw == 0 || th == 0) return;
  *exact = true;
  if (!IsImageTooLargeForOutput(tw, th, &output, 1.0f) && tw > 0 && th > 0) {
    // The tighter side decides, in whole percent rounded down. A 6000 x 4000 target on a 1920 x
    // 1080 screen gives 32 and 27, so 27. The products are 64-bit so that large sizes cannot
    // overflow.
    const int64_t percent = std::min(int64_t(screenWidth) * 100 / tw, int64_t(screenHeight) * 100 / th);
    // At most 49 means that the target is more than twice the screen on at least one side. Smaller
    // targets leave the options as they are.
    if (percent <= 49) {
      options.ScaleByPercent(int32_t(std::max<int64_t>(percent, 0)));
      // The scaled options are tried again from the same start size, only for the comparison. The
      // size handed back remains the target computed before the scaling.
      int32_t again = startWidth, againHeight = startHeight;
      options.GetResizeTarget(again, againHeight, 72);
      *exact = again == tw && againHeight == th;
    }
  }
  *width = tw;
  *height = th;
}

bool IsOutputCodecAllowed(const QVImageCodec& output, int mode) {
  // An SVG drawing is written by the tracing encoder, registered at start, which the filter
  // does not list.
  if (LImageCodec(output.output.FormatId()).Holds(kFormatHoldsSvgDrawing)) return true;
  // An output kind is allowed as the format its pictures are written in.
  const int32_t id = output.output.IsNone() ? kImageCodecNone
                     : output.output.Kind() ? output.output.PictureFormat()
                                            : output.codec;
  // Reached only for outputs that are not SVG. An output of none is asked about as
  // kImageCodecNone, so the filter decides on it as well.
  LImageCodecFilter filter;
  return filter.IsFormatAllowed(LImageCodec(id), mode);
}
