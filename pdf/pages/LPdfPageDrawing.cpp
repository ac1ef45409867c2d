#include "pdf/pages/LPdfPageDrawing.h"

#include <cairo.h>
#include <poppler.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/system/LSharedLibrary.h"
#include "base/threads/LBoundedChild.h"

struct PdfRenderer {
  LSharedLibrary library;
  decltype(&poppler_document_new_from_file) openDocument = nullptr;
  decltype(&poppler_document_get_page) getPage = nullptr;
  decltype(&poppler_page_get_size) getPageSize = nullptr;
  decltype(&poppler_page_render) renderPage = nullptr;
};

namespace {

constexpr const char* kPdfRendererLibrary = "libpoppler-glib.so.8";

// A job's fixed part; the URI and the password follow it.
struct PageJob {
  int32_t index = 0, width = 0, height = 0;
  uint32_t uriLength = 0, passwordLength = 0;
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

}  // namespace

const PdfRenderer* GetPdfRenderer() {
  static const PdfRenderer* const renderer = []() -> const PdfRenderer* {
    auto* bound = new PdfRenderer;  // lives until exit: documents point into it
    if (bound->library.OpenByName(kPdfRendererLibrary) &&
        bound->library.Resolve("poppler_document_new_from_file", bound->openDocument) &&
        bound->library.Resolve("poppler_document_get_page", bound->getPage) &&
        bound->library.Resolve("poppler_page_get_size", bound->getPageSize) &&
        bound->library.Resolve("poppler_page_render", bound->renderPage))
      return bound;
    delete bound;
    return nullptr;
  }();
  return renderer;
}

void* OpenRendererDocument(const PdfRenderer* renderer, const char* uri, const char* password) {
  GError* error = nullptr;
  PopplerDocument* document = renderer->openDocument(uri, password, &error);
  if (error) g_error_free(error);
  return document;
}

int DrawPdfPageAndAnswer(int channel, const PdfRenderer* renderer, const char* uri,
                         const char* password, int index, int32_t width, int32_t height) {
  auto* document = renderer ? static_cast<PopplerDocument*>(OpenRendererDocument(renderer, uri, password)) : nullptr;
  PopplerPage* page = document ? renderer->getPage(document, index) : nullptr;
  PdfPageAnswer answer;
  double pageWidth = 0, pageHeight = 0;
  if (page) renderer->getPageSize(page, &pageWidth, &pageHeight);
  cairo_surface_t* surface = nullptr;
  if (pageWidth > 0 && pageHeight > 0 && width > 0 && height > 0) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_stride(surface) == width * 4) {
      // Opaque white under the page: the pixels are straight and premultiplied alike.
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_scale(cr, width / pageWidth, height / pageHeight);
      renderer->renderPage(page, cr);
      cairo_surface_flush(surface);
      if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) answer.drawn = 0;
    }
  }
  if (answer.drawn == 0)
    answer.address = reinterpret_cast<uintptr_t>(cairo_image_surface_get_data(surface));
  // Nothing is freed: the process ends here, once the parent has the pixels.
  if (!SendAll(channel, &answer, sizeof answer) || answer.drawn != 0) return answer.drawn;
  uint8_t ask = 0;
  while (read(channel, &ask, 1) < 0 && errno == EINTR) {
  }
  if (ask != 1) return 0;
  return SendAll(channel, cairo_image_surface_get_data(surface), uint64_t(width) * 4 * uint64_t(height))
             ? 0
             : 2;
}

int RunPdfPageHelper(int channel) {
  PageJob job;
  if (!ReceiveAll(channel, &job, sizeof job) || job.uriLength == 0 ||
      job.uriLength > kLongestJobText || job.passwordLength > kLongestJobText)
    return 2;
  std::string uri(job.uriLength, '\0'), password(job.passwordLength, '\0');
  if (!ReceiveAll(channel, uri.data(), uri.size()) ||
      !ReceiveAll(channel, password.data(), password.size()))
    return 2;
  return DrawPdfPageAndAnswer(channel, GetPdfRenderer(), uri.c_str(),
                              password.empty() ? nullptr : password.c_str(), job.index, job.width,
                              job.height);
}

bool SendPdfPageJob(LBoundedChild& child, const char* uri, const char* password, int index,
                    int32_t width, int32_t height) {
  PageJob job;
  job.index = index;
  job.width = width;
  job.height = height;
  job.uriLength = static_cast<uint32_t>(strlen(uri));
  job.passwordLength = password ? static_cast<uint32_t>(strlen(password)) : 0;
  if (job.uriLength == 0 || job.uriLength > kLongestJobText || job.passwordLength > kLongestJobText)
    return false;
  return child.Write(&job, sizeof job) && child.Write(uri, job.uriLength) &&
         (job.passwordLength == 0 || child.Write(password, job.passwordLength));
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
