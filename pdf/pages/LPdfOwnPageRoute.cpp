// The second route of a PDF page: our own renderer draws a page that the platform renderer could
// not draw, or drew with content left out, under the bounds a page is given, in the page-drawing
// process as the platform renderer does.
#include <cstdio>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/pages/LPdfImagePages.h"
#include "pdf/pages/LPdfPageDrawing.h"

namespace {

std::string PlatformFailure(int result, const PdfPageAnswer& answer, bool limitHit) {
  if (result == 0) {
    std::string text = "the platform renderer left content out (" + std::to_string(answer.faults) +
                       (answer.faults == 1 ? " error" : " errors");
    if (answer.firstFault[0]) text += std::string(": ") + answer.firstFault;
    return text + ")";
  }
  return limitHit ? "the platform renderer passed the time or memory a page is given"
                  : "the platform renderer could not draw it";
}

void SayOnStandardError(const std::string& path, uint64_t n, const std::string& text) {
  std::fprintf(stderr, "quorvanta: %s: page %llu: %s\n", path.c_str(),
               static_cast<unsigned long long>(n), text.c_str());
  std::fflush(stderr);
}

}  // namespace

// Which page a file gets once the platform renderer drew a page with errors, or could not draw
// it, and our own renderer has tried. Our page when it drew the whole page; else the platform's
// page, whatever it reported, unless what it left out is known to matter: our renderer found
// an image the page paints that it could not decode either, so the page both give lacks it.
// A page that neither drew fails.
PdfPageChoice ChoosePdfPage(bool platformDrew, bool ownDrewWhole, bool ownLostImages) {
  if (ownDrewWhole) return PdfPageChoice::kOwn;
  if (platformDrew && !ownLostImages) return PdfPageChoice::kPlatform;
  return PdfPageChoice::kNone;
}

int LPdfImageSource::DrawPageByOwnRenderer(LProgressHandler* progress, LImageBuffer* out,
                                           uint64_t n, int32_t width, int32_t height,
                                           int platformResult, const PdfPageAnswer& answer) {
  const bool platformLimit = frameWorkLimitHit;
  const std::string platform = PlatformFailure(platformResult, answer, platformLimit);
  // The platform's page stays in out until our renderer's is known to be better.
  if (platformResult != 0) out->Clear();
  // The same bounds as the platform's page: its processor time, as time on the clock here.
  const uint32_t ms = pageLimits.cpuSeconds > 0 && pageLimits.cpuSeconds * 1000u < pageLimits.waitMs
                          ? pageLimits.cpuSeconds * 1000u
                          : pageLimits.waitMs;
  LImageBuffer drawn;
  bool incomplete = false, late = false;
  LPDFRenderLosses losses;
  std::string failure;
  int result = DrawPageByOwnRendererInHelper(progress, n, width, height, ms, drawn, &incomplete,
                                             &late, &losses, &failure);
  if (result == 1 && !late) {
    out->Clear();
    return 1;
  }
  std::string own;
  bool ownLimit = false;
  if (result == 1 || incomplete) {
    own = "it passed the time or work a page is given";
    ownLimit = true;
  } else if (result == 2) {
    own = failure.empty() ? "it failed" : failure;
  } else if (losses.images > 0) {
    own = "image " + std::string(losses.firstImage) + " could not be decoded";
  } else if (drawn.GetWidth() != width || drawn.GetHeight() != height) {
    own = "its page size differs";
  }
  switch (ChoosePdfPage(platformResult == 0, own.empty(), result == 0 && losses.images > 0)) {
    case PdfPageChoice::kOwn:
      out->MoveFrom(drawn);
      out->SetResolutionX(static_cast<int32_t>(dpiX / 0.0254 + 0.5));
      out->SetResolutionY(static_cast<int32_t>(dpiY / 0.0254 + 0.5));
      out->SetPixelAspectRatio({1, 1});
      frameWorkLimitHit = false;
      SayOnStandardError(path, n, "drawn by our own PDF renderer: " + platform);
      return 0;
    case PdfPageChoice::kPlatform:
      out->SetResolutionX(static_cast<int32_t>(dpiX / 0.0254 + 0.5));
      out->SetResolutionY(static_cast<int32_t>(dpiY / 0.0254 + 0.5));
      out->SetPixelAspectRatio({1, 1});
      frameWorkLimitHit = false;
      SayOnStandardError(path, n,
                         "drawn with errors: " + platform + "; our own PDF renderer: " + own);
      return 0;
    case PdfPageChoice::kNone:
      break;
  }
  out->Clear();
  SayOnStandardError(path, n, "not drawn: " + platform + "; our own PDF renderer: " + own);
  // A bound that stopped either route is the reason given; else content that neither could
  // decode.
  frameWorkLimitHit = platformLimit || ownLimit;
  frameContentLost = !frameWorkLimitHit && (platformResult == 0 || losses.images > 0);
  // A page our renderer measured too large fails for its size, whatever else stopped it: the
  // size is the page's own, a bound the machine's.
  frameTooLarge = result == 2 && IsPDFPageTooLargeText(failure.c_str());
  return 2;
}
