#include "pdf/pages/LPdfPageDrawing.h"

#include <cairo.h>
#include <poppler.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/system/LSharedLibrary.h"
#include "base/threads/LBoundedChild.h"
#include "base/threads/LMemory.h"
#include "image/model/LImageBuffer.h"

namespace {

// The platform renderer, bound when the drawing process first needs it: its library and the many
// that it pulls in (the renderer's core, NSS, codecs) load in no other process.
struct PdfRenderer {
  LSharedLibrary library;
  decltype(&poppler_document_new_from_file) openDocument = nullptr;
  decltype(&poppler_document_get_page) getPage = nullptr;
  decltype(&poppler_page_get_size) getPageSize = nullptr;
  decltype(&poppler_page_render) renderPage = nullptr;
  // The core library's error hook (its glib binding offers none); null where it is not found,
  // and then pages are judged by their drawing's status alone.
  void (*setErrorCallback)(void (*)(int category, long long position,
                                    const char* message)) = nullptr;
};

constexpr const char* kPdfRendererLibrary = "libpoppler-glib.so.8";

// What the parent sends: a tag, then what it carries.
enum : uint8_t { kSendPixels = 1, kDrawPage = 2, kDrawOwnPage = 3 };
// The document: its URI, path and password follow.
struct DocumentJob {
  uint32_t uriLength = 0, pathLength = 0, passwordLength = 0;
};
struct PageJob {
  int32_t index = 0, width = 0, height = 0;
  uint32_t cpuSeconds = 0;
  uint64_t memoryBytes = 0;
};
struct OwnPageJob {
  int32_t index = 0;
  uint32_t access = 0, cpuSeconds = 0, ms = 0;
  double dpiX = 72, dpiY = 72;
  uint64_t memoryBytes = 0;
};
constexpr uint32_t kLongestJobText = 1 << 16;

bool SendAll(int channel, const void* bytes, uint64_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = write(channel, p, count < (uint64_t{1} << 20) ? count : uint64_t{1} << 20);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<uint64_t>(n);
  }
  return true;
}

bool ReceiveAll(int channel, void* bytes, uint64_t count) {
  auto* p = static_cast<uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = read(channel, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<uint64_t>(n);
  }
  return true;
}

const PdfRenderer* GetPdfRenderer() {
  static const PdfRenderer* const renderer = []() -> const PdfRenderer* {
    auto* bound = new PdfRenderer;  // lives until exit: documents point into it
    if (bound->library.OpenByName(kPdfRendererLibrary) &&
        bound->library.Resolve("poppler_document_new_from_file", bound->openDocument) &&
        bound->library.Resolve("poppler_document_get_page", bound->getPage) &&
        bound->library.Resolve("poppler_page_get_size", bound->getPageSize) &&
        bound->library.Resolve("poppler_page_render", bound->renderPage)) {
      bound->library.Resolve("_Z16setErrorCallbackPFv13ErrorCategoryxPKcE",
                             bound->setErrorCallback);
      return bound;
    }
    delete bound;
    return nullptr;
  }();
  return renderer;
}

// The renderer's document (null when it cannot open).
PopplerDocument* OpenRendererDocument(const PdfRenderer* renderer, const char* uri,
                                      const char* password) {
  GError* error = nullptr;
  PopplerDocument* document = renderer->openDocument(uri, password, &error);
  if (error) g_error_free(error);
  return document;
}

// What the renderer reported while the current page was drawn.
struct PageFaults {
  bool watching = false;
  uint32_t count = 0;
  char first[sizeof PdfPageAnswer::firstFault] = {};
};
PageFaults& CurrentPageFaults() {
  static PageFaults faults;
  return faults;
}

// The renderer's error categories that mean content was left out: syntax errors, input/output,
// unimplemented features and internal errors (warnings, configuration and permission notes do
// not). An operator it does not know or whose operands it refuses, and a stream under a filter
// it does not know, are passed over by every reader alike: no other route would draw more of the
// page.
void NotePageFault(int category, long long, const char* message) {
  PageFaults& faults = CurrentPageFaults();
  if (!faults.watching || !(category == 1 || category == 4 || category == 6 || category == 7))
    return;
  if (message && (strncmp(message, "Unknown operator", 16) == 0 || strstr(message, "' operator") ||
                  strncmp(message, "Unknown filter", 14) == 0))
    return;
  if (faults.count++ == 0 && message) {
    strncpy(faults.first, message, sizeof faults.first - 1);
    faults.first[sizeof faults.first - 1] = 0;
  }
}

void WatchPageFaults(const PdfRenderer* renderer) {
  static bool set = false;
  if (!set && renderer && renderer->setErrorCallback) renderer->setErrorCallback(NotePageFault);
  set = true;
  PageFaults& faults = CurrentPageFaults();
  faults = PageFaults();
  faults.watching = true;
}

void TakePageFaults(PdfPageAnswer& answer) {
  PageFaults& faults = CurrentPageFaults();
  faults.watching = false;
  answer.faults = static_cast<uint8_t>(faults.count > 255 ? 255 : faults.count);
  memcpy(answer.firstFault, faults.first, sizeof answer.firstFault);
  faults = PageFaults();
}

// The pixels pages are drawn into, kept for the next page of the same size or smaller: a fresh
// picture's memory faulted in 4 KiB at a time cost more than drawing a plain page.
struct PagePixels {
  unsigned char* block = nullptr;
  uint64_t length = 0;
};

unsigned char* PixelsFor(PagePixels& pixels, uint64_t bytes) {
  // A far smaller page gives the rest back.
  if (pixels.block && (pixels.length < bytes || pixels.length / 2 > bytes)) {
    munmap(pixels.block, pixels.length);
    pixels = PagePixels();
  }
  if (!pixels.block) pixels.block = MapPixelBlock(bytes, &pixels.length);
  return pixels.block;
}

// Draws the page onto white into a surface over the kept pixels (null when it cannot); its
// pixels are the answer.
cairo_surface_t* DrawPage(const PdfRenderer* renderer, PopplerDocument* document,
                          const PageJob& job, PagePixels& pixels) {
  PopplerPage* page = renderer && document ? renderer->getPage(document, job.index) : nullptr;
  if (!page) return nullptr;
  double pageWidth = 0, pageHeight = 0;
  renderer->getPageSize(page, &pageWidth, &pageHeight);
  cairo_surface_t* surface = nullptr;
  unsigned char* block = nullptr;
  if (pageWidth > 0 && pageHeight > 0 && job.width > 0 && job.height > 0 &&
      cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, job.width) == job.width * 4 &&
      (block = PixelsFor(pixels, uint64_t(job.width) * 4 * uint64_t(job.height)))) {
    surface = cairo_image_surface_create_for_data(block, CAIRO_FORMAT_ARGB32, job.width, job.height,
                                                  job.width * 4);
    cairo_t* cr = cairo_create(surface);
    bool drawn = false;
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
      // Opaque white under the page: the pixels are straight and premultiplied alike.
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_scale(cr, job.width / pageWidth, job.height / pageHeight);
      // Only the drawing's own reports count: finding the page may note a tree it repaired.
      WatchPageFaults(renderer);
      renderer->renderPage(page, cr);
      cairo_surface_flush(surface);
      drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
    cairo_destroy(cr);
    if (!drawn) {
      cairo_surface_destroy(surface);
      surface = nullptr;
    }
  }
  g_object_unref(page);
  return surface;
}

}  // namespace

int RunPdfPageHelper(int channel) {
  DocumentJob document;
  if (!ReceiveAll(channel, &document, sizeof document) || document.uriLength == 0 ||
      document.uriLength > kLongestJobText || document.pathLength > kLongestJobText ||
      document.passwordLength > kLongestJobText)
    return 2;
  std::string uri(document.uriLength, '\0'), path(document.pathLength, '\0'),
      password(document.passwordLength, '\0');
  if (!ReceiveAll(channel, uri.data(), uri.size()) ||
      !ReceiveAll(channel, path.data(), path.size()) ||
      !ReceiveAll(channel, password.data(), password.size()))
    return 2;
  const PdfRenderer* renderer = GetPdfRenderer();
  // Opened once for every page (the document's parse and the renderer's fonts are the cost of a
  // process per page), within the first page's bounds. One that does not open answers each page
  // that it was not drawn.
  PopplerDocument* opened = nullptr;
  bool openTried = false;
  // Our own renderer's document, opened at the first page it draws.
  LPDFDocument* own = nullptr;
  // The last page drawn, by either renderer, kept until the parent asks for the next one.
  // Nothing is freed at the end: the process goes.
  cairo_surface_t* surface = nullptr;
  PagePixels pixels;
  PageJob job;
  LImageBuffer ownPixels;
  for (;;) {
    uint8_t tag = 0;
    const ssize_t n = read(channel, &tag, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return 0;  // the parent is done with the document
    if (n < 0) return 2;
    if (tag == kSendPixels) {
      if (surface) {
        if (!SendAll(channel, cairo_image_surface_get_data(surface),
                     uint64_t(job.width) * 4 * uint64_t(job.height)))
          return 2;
      } else if (ownPixels.IsValid()) {
        for (int32_t y = 0; y < ownPixels.GetHeight(); ++y) {
          if (!SendAll(channel, ownPixels.GetPixels() + uint64_t(y) * ownPixels.GetStride(),
                       uint64_t(ownPixels.GetWidth()) * 4))
            return 2;
        }
      } else {
        return 2;
      }
      continue;
    }
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
    ownPixels.Clear();
    if (tag == kDrawOwnPage) {
      OwnPageJob ownJob;
      if (!ReceiveAll(channel, &ownJob, sizeof ownJob)) return 2;
      BoundNextChildWork(ownJob.cpuSeconds);
      BoundNextChildMemory(ownJob.memoryBytes);
      PdfOwnPageAnswer answer;
      DrawOwnPdfPage(own, path, password, ownJob.index, ownJob.dpiX, ownJob.dpiY, ownJob.access,
                     ownJob.ms, ownPixels, answer);
      if (!SendAll(channel, &answer, sizeof answer)) return 2;
      continue;
    }
    if (tag != kDrawPage || !ReceiveAll(channel, &job, sizeof job)) return 2;
    BoundNextChildWork(job.cpuSeconds);
    BoundNextChildMemory(job.memoryBytes);
    if (!openTried && renderer) {
      opened = OpenRendererDocument(renderer, uri.c_str(),
                                    password.empty() ? nullptr : password.c_str());
    }
    openTried = true;
    surface = DrawPage(renderer, opened, job, pixels);
    PdfPageAnswer answer;
    TakePageFaults(answer);
    if (surface) {
      answer.drawn = 0;
      answer.address = reinterpret_cast<uintptr_t>(cairo_image_surface_get_data(surface));
    }
    if (!SendAll(channel, &answer, sizeof answer)) return 2;
  }
}

bool SendPdfDocument(LBoundedChild& child, const char* uri, const char* path,
                     const char* password) {
  DocumentJob document;
  document.uriLength = static_cast<uint32_t>(strlen(uri));
  document.pathLength = static_cast<uint32_t>(strlen(path));
  document.passwordLength = password ? static_cast<uint32_t>(strlen(password)) : 0;
  if (document.uriLength == 0 || document.uriLength > kLongestJobText ||
      document.pathLength > kLongestJobText || document.passwordLength > kLongestJobText)
    return false;
  return child.Write(&document, sizeof document) && child.Write(uri, document.uriLength) &&
         (document.pathLength == 0 || child.Write(path, document.pathLength)) &&
         (document.passwordLength == 0 || child.Write(password, document.passwordLength));
}

bool SendPdfPage(LBoundedChild& child, int index, int32_t width, int32_t height,
                 uint32_t cpuSeconds, uint64_t memoryBytes) {
  const uint8_t tag = kDrawPage;
  PageJob job;
  job.index = index;
  job.width = width;
  job.height = height;
  job.cpuSeconds = cpuSeconds;
  job.memoryBytes = memoryBytes;
  return child.Write(&tag, 1) && child.Write(&job, sizeof job);
}

bool SendOwnPdfPage(LBoundedChild& child, int index, double dpiX, double dpiY, uint32_t access,
                    uint32_t cpuSeconds, uint64_t memoryBytes, uint32_t ms) {
  const uint8_t tag = kDrawOwnPage;
  OwnPageJob job;
  job.memoryBytes = memoryBytes;
  job.index = index;
  job.dpiX = dpiX;
  job.dpiY = dpiY;
  job.access = access;
  job.cpuSeconds = cpuSeconds;
  job.ms = ms;
  return child.Write(&tag, 1) && child.Write(&job, sizeof job);
}

bool SendPdfPixelsRequest(LBoundedChild& child) {
  const uint8_t tag = kSendPixels;
  return child.Write(&tag, 1);
}

const std::string& PdfPageHelperPath() {
  static const std::string path = [] {
    constexpr const char* kName = "quorvanta-pdf-page";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      std::string beside(self, static_cast<size_t>(n));
      beside = beside.substr(0, beside.rfind('/') + 1) + kName;
      if (access(beside.c_str(), X_OK) == 0) return beside;
    }
#ifdef QV_PDF_PAGE_HELPER
    if (access(QV_PDF_PAGE_HELPER, X_OK) == 0) return std::string(QV_PDF_PAGE_HELPER);
#endif
    return std::string();
  }();
  return path;
}
