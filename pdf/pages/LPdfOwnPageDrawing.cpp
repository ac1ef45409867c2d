// Our own renderer's side of the page-drawing process: a page the platform renderer could not draw
// is drawn here, in the helper process, so that the system bounds its processor time and memory
// and a signal to the converter ends it, whatever one operator of the page does.
#include <time.h>

#include <cstring>
#include <new>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/pages/LPdfPageDrawing.h"

namespace {

// The processor time of this process, all its threads, as the system's bound counts it.
uint64_t NowMs() {
  timespec now = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

// Stops the renderer between its steps once the page's time is up, so that a page that is merely
// slow answers with what it drew; one step that never ends is the system's to stop. Processor
// time, not time on the clock: a machine busy with other work must not stop a page here that a
// quiet one draws, nor give a page another verdict than the platform renderer's bound gives it.
class PageDeadline : public LDefaultProgressHandler {
 public:
  explicit PageDeadline(uint32_t ms) : deadline(NowMs() + ms) {}
  bool IsCancelled() override { return NowMs() > deadline; }

 private:
  uint64_t deadline;
};

void CopyText(char* to, size_t size, const char* from) {
  strncpy(to, from ? from : "", size - 1);
  to[size - 1] = 0;
}

}  // namespace

void DrawOwnPdfPage(LPDFDocument*& document, const std::string& path, const std::string& password,
                    int index, double dpiX, double dpiY, uint32_t access, uint32_t ms,
                    LImageBuffer& pixels, PdfOwnPageAnswer& answer) {
  answer = PdfOwnPageAnswer();
  pixels.Clear();
  PageDeadline bounded(ms);
  if (!document) {
    document = new (std::nothrow) LPDFDocument;
    if (!document) return;
    // One that does not open is tried again at the next page: it answers each that it failed.
    if (document->Open(&bounded, path.c_str(), access,
                       password.empty() ? nullptr : password.c_str()) != 0) {
      CopyText(answer.error, sizeof answer.error, document->errorText.CStr());
      delete document;
      document = nullptr;
      return;
    }
  }
  LPDFRenderOptions options;
  options.dpi = dpiX;
  options.dpiY = dpiY;
  bool incomplete = false;
  LPDFRenderLosses losses;
  document->errorText.Clear();
  const int result = RenderPDFPageWithLosses(&bounded, *document, uint64_t(index) + 1, options,
                                             pixels, nullptr, &incomplete, &losses);
  answer.result = static_cast<uint8_t>(result);
  answer.incomplete = incomplete ? 1 : 0;
  answer.lostImages = losses.images;
  memcpy(answer.firstLostImage, losses.firstImage, sizeof answer.firstLostImage);
  answer.firstLostImage[sizeof answer.firstLostImage - 1] = 0;
  CopyText(answer.error, sizeof answer.error, document->errorText.CStr());
  if (result == 0 && pixels.IsValid() && pixels.GetPixelFormat() == PixelFormatBGRA32) {
    answer.width = pixels.GetWidth();
    answer.height = pixels.GetHeight();
    answer.stride = pixels.GetStride();
    answer.address = reinterpret_cast<uintptr_t>(pixels.GetPixels());
  } else if (result == 0) {
    answer.result = 2;
  }
}
