// The second route of a PDF page: our own renderer draws a page that the platform renderer could
// not draw, or drew with content left out, under the bounds a page is given, in the page-drawing
// process as the platform renderer does.
#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <mutex>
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
  if (limitHit) return "the platform renderer passed the time or memory a page is given";
  return answer.firstFault[0] ? std::string("the platform renderer ") + answer.firstFault
                              : "the platform renderer could not draw it";
}

void SayOnStandardError(const std::string& path, uint64_t n, const std::string& text) {
  std::fprintf(stderr, "quorvanta: %s: page %llu: %s\n", path.c_str(),
               static_cast<unsigned long long>(n), text.c_str());
  std::fflush(stderr);
}

// A page that failed, in the file as it was then.
struct FailedPage {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified = {};
  uint64_t n = 0;
  int32_t width = 0, height = 0;
  LChildLimits limits;
  bool workLimitHit = false, contentLost = false, tooLarge = false;
  std::string said;
};

struct FailedPages {
  std::mutex lock;
  std::deque<FailedPage> pages;  // newest last
};

FailedPages& AllFailedPages() {
  static FailedPages* const failed = new FailedPages;  // lives until exit: workers may ask then
  return *failed;
}

// A handful is enough: the pages the preview and a running batch have both asked for.
constexpr size_t kFailedPagesKept = 64;

bool SameFile(const FailedPage& page, const struct stat& now) {
  return page.device == now.st_dev && page.inode == now.st_ino && page.size == now.st_size &&
         page.modified.tv_sec == now.st_mtim.tv_sec && page.modified.tv_nsec == now.st_mtim.tv_nsec;
}

// Whether a page asked at width x height shares the verdict of the failed one. A page too large
// is too large at its size and above. What stopped a page at its bounds, or lost its content, is
// the page's content far more than its pixels: the verdict holds down to half its width and
// height, so that the preview's 96 dpi and the batch's 72 dpi give one verdict, drawn once,
// while a page that failed at print resolution is still tried at a fraction of it.
bool SizeShares(const FailedPage& page, int32_t width, int32_t height) {
  if (page.tooLarge) return width >= page.width && height >= page.height;
  return int64_t{width} * 2 >= page.width && int64_t{height} * 2 >= page.height;
}

// Whether bound a is no looser than b (0: none).
bool NoLooser(uint64_t a, uint64_t b) { return b == 0 || (a != 0 && a <= b); }

}  // namespace

// Which page a file gets once the platform renderer drew a page with errors, or could not draw
// it, and our own renderer has tried. Our page when it drew the whole page; else the platform's
// page, whatever it reported, only when our renderer came to its own end without finding that
// what was left out matters: an image the page paints that it could not decode either means the
// page both give lacks it, and a renderer stopped by a bound found nothing either way. Which of
// the two renderers a bound stops first depends on the bound and the machine's load, so a page
// kept on that would be written in one run and failed in the next.
// A page that neither drew fails.
PdfPageChoice ChoosePdfPage(bool platformDrew, bool ownDrewWhole, bool ownLostImages,
                            bool ownStopped) {
  if (ownDrewWhole) return PdfPageChoice::kOwn;
  if (platformDrew && !ownLostImages && !ownStopped) return PdfPageChoice::kPlatform;
  return PdfPageChoice::kNone;
}

bool LPdfImageSource::RepeatKnownPageFailure(uint64_t n, int32_t width, int32_t height) {
  struct stat now;
  if (stat(path.c_str(), &now) != 0) return false;
  FailedPages& failed = AllFailedPages();
  std::string said;
  {
    std::lock_guard<std::mutex> hold(failed.lock);
    for (auto it = failed.pages.rbegin(); it != failed.pages.rend(); ++it) {
      const FailedPage& page = *it;
      if (page.n != n || page.path != path || !SameFile(page, now) ||
          !SizeShares(page, width, height) ||
          !NoLooser(pageLimits.cpuSeconds, page.limits.cpuSeconds) ||
          !NoLooser(pageLimits.waitMs, page.limits.waitMs) ||
          !NoLooser(pageLimits.memoryBytes, page.limits.memoryBytes))
        continue;
      frameWorkLimitHit = page.workLimitHit;
      frameContentLost = page.contentLost;
      frameTooLarge = page.tooLarge;
      said = page.said;
      break;
    }
  }
  if (said.empty()) return false;
  SayOnStandardError(path, n, said);
  return true;
}

void LPdfImageSource::RememberPageFailure(uint64_t n, int32_t width, int32_t height,
                                          const std::string& said) {
  struct stat now;
  if (stat(path.c_str(), &now) != 0) return;
  FailedPage page;
  page.path = path;
  page.device = now.st_dev;
  page.inode = now.st_ino;
  page.size = now.st_size;
  page.modified = now.st_mtim;
  page.n = n;
  page.width = width;
  page.height = height;
  page.limits = pageLimits;
  page.workLimitHit = frameWorkLimitHit;
  page.contentLost = frameContentLost;
  page.tooLarge = frameTooLarge;
  page.said = said;
  FailedPages& failed = AllFailedPages();
  std::lock_guard<std::mutex> hold(failed.lock);
  failed.pages.push_back(std::move(page));
  if (failed.pages.size() > kFailedPagesKept) failed.pages.pop_front();
}

int LPdfImageSource::DrawPageByOwnRenderer(LProgressHandler* progress, LImageBuffer* out,
                                           uint64_t n, int32_t width, int32_t height,
                                           int platformResult, const PdfPageAnswer& answer) {
  const bool platformLimit = frameWorkLimitHit;
  const std::string platform = PlatformFailure(platformResult, answer, platformLimit);
  // The platform's page stays in out until our renderer's is known to be better.
  if (platformResult != 0) out->Clear();
  // The same bounds as the platform's page: its processor time, within the wait on the clock.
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
  switch (ChoosePdfPage(platformResult == 0, own.empty(), result == 0 && losses.images > 0,
                       ownLimit)) {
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
  const std::string said = "not drawn: " + platform + "; our own PDF renderer: " + own;
  SayOnStandardError(path, n, said);
  // A bound that stopped either route is the reason given; else content that neither could
  // decode.
  frameWorkLimitHit = platformLimit || ownLimit;
  frameContentLost = !frameWorkLimitHit && (platformResult == 0 || losses.images > 0);
  // A page our renderer measured too large fails for its size, whatever else stopped it: the
  // size is the page's own, a bound the machine's.
  frameTooLarge = result == 2 && IsPDFPageTooLargeText(failure.c_str());
  RememberPageFailure(n, width, height, said);
  return 2;
}
