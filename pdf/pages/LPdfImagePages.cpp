#include "pdf/pages/LPdfImagePages.h"

#include <cairo.h>
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/threads/LProgressHandler.h"
#include "codecs/ColourConversion.h"
#include "codecs/LImageCodec.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/imageio/SystemCodecs.h"
#include "graphics/LGuiCocoaImage.h"
#include "image/geometry/ImageRotate.h"
#include "image/model/LImageBuffer.h"
#include "pdf/content/LPDFContentInterpreter.h"
#include "pdf/content/LPDFPage.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/core/LPDFObject.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/document/LPDFMetadata.h"
#include "pdf/document/LPDFPasswordPrompt.h"
#include "pdf/document/LPDFSecurityHandler.h"
#include "pdf/pages/LPdfPageDrawing.h"
#include "pdf/write/LPDFImageProfiles.h"
#include "vector/render/LDrawingPdfRenderer.h"
#include "vector/writers/LPDFOutputContext.h"

namespace {

// cairo cannot draw into images wider or taller than this.
constexpr int32_t kLargestRenderedEdge = 32767;

// What drawing one page may map beyond its pixels (and a copy of them), within the process's
// own limit: far above what a real page needs, and low enough that a page whose content grows
// without end is refused long before its process holds a good part of the machine's memory.
constexpr uint64_t kPageWorkingMemory = uint64_t{384} << 20;

// The memory one page of width x height may take in the page-drawing process (0: no bound).
uint64_t PageMemory(const LChildLimits& limits, int32_t width, int32_t height) {
  if (limits.memoryBytes == 0) return 0;
  const uint64_t pixels = uint64_t(width) * uint64_t(height) * 4;
  return std::min(limits.memoryBytes, 2 * pixels + kPageWorkingMemory);
}

// The operators one page may run, forms' counted at each draw: our own interpreter's bound.
constexpr uint64_t kPageOperatorLimit = static_cast<uint64_t>(LPDFContentInterpreter::kMaxWork);

std::atomic<LPDFPasswordPrompter*>& GlobalPrompter() {
  static std::atomic<LPDFPasswordPrompter*> prompter{nullptr};
  return prompter;
}

void Wipe(std::string& secret) {
  if (!secret.empty()) {
    volatile char* p = &secret[0];
    for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  }
  secret.clear();
}

LProgressHandler* OrSilent(LProgressHandler* progress) {
  static LDefaultProgressHandler nobody;
  return progress ? progress : &nobody;
}

// Whether every pixel has equal red, green and blue, as the drawing library judges a picture it
// then writes in one grey channel.
bool IsAllGrey(const LImageBuffer& image) {
  const int format = image.GetPixelFormat();
  if (format != PixelFormatBGRA32 && format != PixelFormatRGBA32 && format != PixelFormatBGR24 &&
      format != PixelFormatRGB24)
    return false;
  const uint64_t step = GetPixelFormatStep(format);
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* p = image.GetPixels() + uint64_t(y) * image.GetStride();
    for (int32_t x = 0; x < image.GetWidth(); ++x, p += step) {
      if (p[0] != p[1] || p[1] != p[2]) return false;
    }
  }
  return true;
}

int32_t PixelsPerMetre(double dotsPerInch) {
  return static_cast<int32_t>(dotsPerInch / 0.0254 + 0.5);
}

}  // namespace

void SetPdfPasswordPrompter(LPDFPasswordPrompter* prompter) { GlobalPrompter().store(prompter); }

bool GetPdfPagePixelSize(const LPDFDocument& document, uint64_t pageNumber, double dpiX,
                         double dpiY, int32_t* width, int32_t* height) {
  *width = *height = 0;
  LPDFObject* object = document.GetPage(pageNumber);
  if (!object || object->GetKind() != kPDFKindDictionary) return false;
  const auto* page = static_cast<const LPDFDictionary*>(object);
  // Both boxes may be inherited from the page tree. As other readers take them, and as the
  // platform renderer draws the page: a media box without area is a letter page, and a crop box
  // is cut to the media box, the whole media box where nothing of it is left.
  double media[4], box[4];
  if (!page->GetRect(media, "MediaBox") || !(media[2] > media[0]) || !(media[1] > media[3])) {
    const double letter[4] = {0, 792, 612, 0};
    std::copy(letter, letter + 4, media);
  }
  std::copy(media, media + 4, box);
  double crop[4];
  if (page->GetRect(crop, "CropBox")) {
    const double cut[4] = {std::max(crop[0], media[0]), std::min(crop[1], media[1]),
                           std::min(crop[2], media[2]), std::max(crop[3], media[3])};
    if (cut[2] > cut[0] && cut[1] > cut[3]) std::copy(cut, cut + 4, box);
  }
  // The user units our renderer honours, so that both measure a page alike.
  double unit = 1;
  if (!page->GetNumber("UserUnit", &unit) || !(unit > 0) || !(unit < 1e5)) unit = 1;
  int rotate = 0;
  page->GetInt("Rotate", &rotate);
  const bool quarter = ((rotate % 360 + 360) % 360) % 180 == 90;
  double w = std::fabs(dpiX * unit / 72 * (box[2] - box[0]));
  double h = std::fabs(dpiY * unit / 72 * (box[1] - box[3]));
  if (quarter) {
    w = std::fabs(dpiX * unit / 72 * (box[1] - box[3]));
    h = std::fabs(dpiY * unit / 72 * (box[2] - box[0]));
  }
  if (!(w == w) || !(h == h)) return false;
  // A side past what a size holds is the largest size, which no drawing takes.
  *width = w < INT32_MAX - 1 ? static_cast<int32_t>(w + 0.5) : INT32_MAX;
  *height = h < INT32_MAX - 1 ? static_cast<int32_t>(h + 0.5) : INT32_MAX;
  return true;
}

// ---- Source

namespace {

}  // namespace

LPdfImageSource::LPdfImageSource(int32_t formatId, const char* filePath, const char* filePassword,
                                 double x, double y)
    : LImageSource(formatId),
      path(filePath ? filePath : ""),
      password(filePassword ? filePassword : ""),
      dpiX(x > 0 ? x : 72),
      dpiY(y > 0 ? y : 72),
      prompter(GlobalPrompter().load()) {}

LPdfImageSource::~LPdfImageSource() {
  ReleaseDocuments();
  Wipe(password);
}

void LPdfImageSource::ReleaseDocuments() {
  pageDrawer.Finish(true);
  platformUri.clear();
  delete document;
  document = nullptr;
}

void LPdfImageSource::Close() { pageDrawer.Finish(true); }

bool LPdfImageSource::SetFrameResolution(uint64_t n, double x, double y) {
  if (!document || n < 1 || n > frameCount || !(x > 0) || !(y > 0)) return false;
  // Drawing above 150 dpi asks rights of the document it was not opened for.
  if ((x > 150 || y > 150) && RenderAccess() != kPDFAccessPrintHigh) return false;
  int32_t width = 0, height = 0;
  if (!GetPdfPagePixelSize(*document, n, x, y, &width, &height) || width <= 0 || height <= 0)
    return false;
  LImageFrameRecord* record = frames;
  for (uint64_t i = 1; i < n && record; ++i) record = record->next;
  if (!record) return false;
  if (pageDpi.size() < n) pageDpi.resize(size_t(n), {dpiX, dpiY});
  pageDpi[size_t(n - 1)] = {x, y};
  record->format.SetDimensions(record->format.GetPixelFormat(), width, height);
  return true;
}

uint32_t PdfRenderAccess(double dpiX, double dpiY) {
  // Rendering above 150 dpi is printing at high quality as far as the document's rights go.
  return dpiX > 150 || dpiY > 150 ? kPDFAccessPrintHigh : kPDFAccessPrint;
}

uint32_t LPdfImageSource::RenderAccess() const { return PdfRenderAccess(dpiX, dpiY); }

int LPdfImageSource::OpenDocument(LProgressHandler* progress, const char* pass,
                                  bool* needsPassword) {
  delete document;
  document = new (std::nothrow) LPDFDocument;
  if (!document) return 2;
  LProgressRange range(progress, 0.1, 0.9);
  const int result = document->Open(&range, path.c_str(), RenderAccess(), pass);
  const LPDFFile* file = document->GetFile();
  // A password that opened the file without the rights asked is no answer either: the owner's is.
  *needsPassword = result == 2 && file && file->encrypted && !file->owner &&
                   file->unsupportedEncryption.IsEmpty() &&
                   (!file->authenticated || !file->GrantsAccess(RenderAccess()));
  return result;
}

int LPdfImageSource::Open(LProgressHandler* progress) {
  progress = OrSilent(progress);
  ReleaseDocuments();
  ClearFrames();
  pageDpi.clear();
  info.Clear();
  if (path.empty()) return 2;

  bool needsPassword = false;
  int result = OpenDocument(progress, password.c_str(), &needsPassword);
  if (result == 2 && needsPassword && prompter) {
    // The prompt checks each entry itself, so the document opens once more at most.
    char asked[260] = {};
    if (PromptForPDFPassword(prompter, path.c_str(), RenderAccess(), asked, kPdfPasswordAttempts) &&
        asked[0]) {
      Wipe(password);
      password = asked;
      result = OpenDocument(progress, password.c_str(), &needsPassword);
    }
    WipeSecret(asked, sizeof asked);
  }

  // The info text whatever the reader answered: what it could read of the document.
  if (const LPDFFile* file = document ? document->GetFile() : nullptr) {
    if (file->creator.Length() > 0) {
      info.Append("Creator:");
      info.AppendString(file->creator);
    }
    if (file->producer.Length() > 0) {
      if (info.Length() > 0) info.Append("; ");
      info.Append("szProducer:");
      info.AppendString(file->producer);
    }
  }
  if (result != 0) return result;

  // The renderer is bound and opens the document only in the page-drawing process: this one
  // neither loads its libraries nor lets it parse the file unbounded.
  GError* error = nullptr;
  // A URI names an absolute path; the caller's may be relative to the working folder.
  gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
  gchar* uri = g_filename_to_uri(absolute, nullptr, &error);
  g_free(absolute);
  if (!uri) {
    if (error) g_error_free(error);
    return 2;
  }
  platformUri = uri;
  g_free(uri);

  const uint64_t pages = document->GetPageCount();
  for (uint64_t n = 1; n <= pages; ++n) {
    LImageFrameRecord record;
    int32_t width = 0, height = 0;
    GetPdfPagePixelSize(*document, n, dpiX, dpiY, &width, &height);
    record.format = LImageFormat(PixelFormatBGRA32, width, height);
    record.format.SetResolutionX(PixelsPerMetre(dpiX));
    record.format.SetResolutionY(PixelsPerMetre(dpiY));
    record.format.SetPixelAspectRatio({1, 1});
    record.bitsPerPixel = 24;
    if (!AppendFrame(record)) return 2;
    if (n % 64 == 0 && progress->IsCancelled()) return 1;
  }
  return 0;
}

namespace {

// The fork road, where the helper program is missing: the child draws as the helper does.
int DrawPagesInChild(int channel, void*) { return RunPdfPageHelper(channel); }

}  // namespace

bool LPdfImageSource::StartPageDrawer() {
  // A child dies with the thread that started it: another thread's would go with it (and one
  // gone already is started again, not taken for a page past its limits).
  const pid_t thread = gettid();
  const LChildLimits& wanted = pageLimits;
  if (pageDrawerThread == thread && pageDrawer.IsRunning() &&
      pageDrawerLimits.cpuSeconds == wanted.cpuSeconds &&
      pageDrawerLimits.memoryBytes == wanted.memoryBytes)
    return true;
  pageDrawer.Finish(true);
  // The process's own limit is the whole document's (each page lowers it to its allowance): a
  // page by each renderer and a second of rounding for each, for every page, and one for the
  // start.
  LChildLimits document = wanted;
  if (wanted.cpuSeconds > 0) {
    const uint64_t ceiling = (uint64_t{wanted.cpuSeconds} + 1) * (2 * GetFrameCount() + 1);
    document.cpuSeconds = static_cast<uint32_t>(std::min<uint64_t>(ceiling, UINT32_MAX - 1));
  }
  // The helper program starts without a copy of this process (whose pages a fork would make
  // every later write copy); without it, a forked child draws.
  const std::string& helper = PdfPageHelperPath();
  const bool started = helper.empty() ? pageDrawer.Start(document, DrawPagesInChild, nullptr)
                                      : pageDrawer.StartProgram(document, helper.c_str());
  if (!started) return false;
  ++pageDrawersStarted;
  pageDrawerThread = thread;
  pageDrawerLimits = wanted;
  if (SendPdfDocument(pageDrawer, platformUri.c_str(), path.c_str(),
                      password.empty() ? nullptr : password.c_str()))
    return true;
  pageDrawer.Finish(true);
  return false;
}

namespace {

LChildLimits& PageLimits() {
  static LChildLimits limits = [] {
    LChildLimits made = GetShippedPdfPageLimits();
    made.cpuSeconds = TightenedPageSeconds(made.cpuSeconds, getenv("QV_PDF_PAGE_SECONDS"));
    return made;
  }();
  return limits;
}

}  // namespace

LChildLimits GetShippedPdfPageLimits() {
  LChildLimits made;
  made.waitMs = 60000;
  made.cpuSeconds = 10;
  made.memoryBytes = uint64_t{1} << 30;
  // Drawing waits on nothing outside the process: two seconds asleep is a renderer deadlocked
  // on itself (a Type 3 glyph showing its own font locks the drawing library's font).
  made.idleMs = 2000;
  return made;
}

uint32_t TightenedPageSeconds(uint32_t seconds, const char* text) {
  // Digits only: a sign, a blank or a suffix is no number of seconds.
  if (!text || !*text || strspn(text, "0123456789") != strlen(text) || strlen(text) > 9)
    return seconds;
  const uint32_t asked = static_cast<uint32_t>(strtoul(text, nullptr, 10));
  return asked > 0 && asked < seconds ? asked : seconds;
}

LChildLimits GetPdfPageLimits() { return PageLimits(); }

void SetPdfPageLimits(const LChildLimits& limits) { PageLimits() = limits; }

int LPdfImageSource::DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) {
  progress = OrSilent(progress);
  frameWorkLimitHit = false;
  frameContentLost = false;
  frameTooLarge = false;
  const LImageFrameRecord* record = GetFrameRecord(n);
  if (platformUri.empty() || !out || !record || n > static_cast<uint64_t>(INT32_MAX)) return 2;
  // The size our reader measured: the renderer's page, turned by the page's rotation, is
  // stretched onto it (they differ only by a user unit, which the renderer does not apply).
  const int32_t width = record->format.GetWidth(), height = record->format.GetHeight();
  if (width <= 0 || height <= 0) return 2;
  if (width > kLargestRenderedEdge || height > kLargestRenderedEdge) {
    frameTooLarge = true;
    return 2;
  }
  if (RepeatKnownPageFailure(n, width, height)) return 2;
  // Forms drawing forms many times a level multiply a page's work past any time limit: such
  // content is refused before the renderer sees it, by a count that costs what its size does.
  if (document) {
    // Inflating the content may take seconds; a stop asked meanwhile ends it.
    const LPDFDecodeCancelScope cancel(document->GetFile(), progress);
    LPDFPage page(document);
    if (page.Load(progress, n) == 0 && page.CountOperators(kPageOperatorLimit) > kPageOperatorLimit) {
      frameWorkLimitHit = true;
      return 2;
    }
  }
  PdfPageAnswer answer;
  int result = DrawPageByPlatform(progress, out, n, width, height, &answer);
  if (result == 1 || progress->IsCancelled()) return 1;
  if (result == 0 && answer.faults == 0) {
    out->SetResolutionX(PixelsPerMetre(dpiX));
    out->SetResolutionY(PixelsPerMetre(dpiY));
    out->SetPixelAspectRatio({1, 1});
    progress->SetProgress(1.0);
    return 0;
  }
  // What the platform renderer could not do, our own may: the page is drawn again by it.
  result = DrawPageByOwnRenderer(progress, out, n, width, height, result, answer);
  if (result == 0) progress->SetProgress(1.0);
  return result;
}

int LPdfImageSource::DrawPageByPlatform(LProgressHandler* progress, LImageBuffer* out, uint64_t n,
                                        int32_t width, int32_t height, PdfPageAnswer* drawn) {
  // The picture is made before the child and kept out of it: after a fork every page the parent
  // writes while the child lives is copied first, and the picture is written whole.
  if (!CreatePagePixels(*out, width, height)) return 2;
  const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(out->GetWritablePixels()) + pageSize - 1) & ~(pageSize - 1);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(out->GetWritablePixels()) +
                          out->GetStride() * uint64_t(height)) & ~(pageSize - 1);
  const bool keptOut = last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTFORK) == 0;
  // Each page has its own wait and processor time, counted from when it is asked for.
  const bool asked = StartPageDrawer() &&
                     (pageDrawer.RestartWait(pageLimits.waitMs),
                      SendPdfPage(pageDrawer, static_cast<int>(n - 1), width, height,
                                  pageLimits.cpuSeconds, PageMemory(pageLimits, width, height)));
  PdfPageAnswer& answer = *drawn;
  int read = asked ? pageDrawer.Read(&answer, sizeof answer, progress) : 2;
  int result = 2;
  if (read == 0 && answer.drawn == 0) {
    read = TakeDrawnPixels(progress, *out, answer.address, uint64_t(width) * 4, width, height);
    if (read == 0) result = 0;
  }
  // A page drawn, or one the process answered it could not draw, leaves it for the next page.
  // Otherwise it is stopped at once when nobody reads on (cancelled, late, or its rows not
  // sent); else its own end tells whether a limit stopped it.
  LChildEnd end = LChildEnd::kFinished;
  if (read != 0) end = pageDrawer.Finish(read == 1 || read == 3 || answer.drawn == 0);
  // Freed later, the memory may hold what another child needs.
  if (keptOut) madvise(reinterpret_cast<void*>(first), last - first, MADV_DOFORK);
  if (result != 0) {
    result = read == 1 ? 1 : 2;
    out->Clear();
    answer.faults = 0;
    snprintf(answer.firstFault, sizeof answer.firstFault, "%s",
             end == LChildEnd::kStuck ? "stopped drawing, waiting on itself" : "");
    // Stopped at a limit, or ended by the memory it was refused: what it drew is no page.
    if (read == 3 || end == LChildEnd::kLate || end == LChildEnd::kOverTime || end == LChildEnd::kCrashed)
      frameWorkLimitHit = result == 2;
  }
  return result == 1 || progress->IsCancelled() ? 1 : result;
}

int LPdfImageSource::TakeDrawnPixels(LProgressHandler* progress, LImageBuffer& out,
                                     uint64_t address, uint64_t stride, int32_t width,
                                     int32_t height) {
  const uint64_t rowBytes = uint64_t(width) * 4;
  uint8_t* pixels = out.GetWritablePixels();
  int read = 0;
  if (out.GetStride() == rowBytes && stride == rowBytes) {
    read = pageDrawer.ReadMemory(pixels, address, rowBytes * uint64_t(height));
  } else {
    for (int32_t y = 0; y < height && read == 0; ++y)
      read = pageDrawer.ReadMemory(pixels + uint64_t(y) * out.GetStride(), address + y * stride,
                                   rowBytes);
  }
  if (read == 0) return 0;
  read = SendPdfPixelsRequest(pageDrawer) ? 0 : 2;
  for (int32_t y = 0; y < height && read == 0; ++y)
    read = pageDrawer.Read(pixels + uint64_t(y) * out.GetStride(), rowBytes, progress);
  return read;
}

int LPdfImageSource::DrawPageByOwnRendererInHelper(LProgressHandler* progress, uint64_t n,
                                                   int32_t width, int32_t height, uint32_t ms,
                                                   LImageBuffer& drawn, bool* incomplete,
                                                   bool* late, LPDFRenderLosses* losses,
                                                   std::string* failure) {
  *incomplete = *late = false;
  // The process stays for the next page (started again where the platform renderer's page
  // ended it); the page is given its own wait and processor time.
  const bool asked =
      StartPageDrawer() &&
      (pageDrawer.RestartWait(pageLimits.waitMs),
       SendOwnPdfPage(pageDrawer, static_cast<int>(n - 1),
                      n <= pageDpi.size() ? pageDpi[n - 1].first : dpiX,
                      n <= pageDpi.size() ? pageDpi[n - 1].second : dpiY, RenderAccess(),
                      pageLimits.cpuSeconds, PageMemory(pageLimits, width, height), ms));
  if (!asked) {
    *failure = "the page-drawing process could not start";
    return 2;
  }
  PdfOwnPageAnswer answer;
  int read = pageDrawer.Read(&answer, sizeof answer, progress);
  int result = 2;
  if (read == 0) {
    answer.error[sizeof answer.error - 1] = 0;
    answer.firstLostImage[sizeof answer.firstLostImage - 1] = 0;
    *incomplete = answer.incomplete != 0;
    losses->images = answer.lostImages;
    memcpy(losses->firstImage, answer.firstLostImage, sizeof losses->firstImage);
    *failure = answer.error;
    result = answer.result <= 2 ? answer.result : 2;
    *late = result == 1;
    if (result == 0 &&
        (answer.width != width || answer.height != height || answer.stride < uint64_t(width) * 4)) {
      // Never taken at a size the process chose: the record's size is the one checked.
      *failure = "its page size differs";
      result = 2;
    } else if (result == 0) {
      read = CreatePagePixels(drawn, width, height)
                 ? TakeDrawnPixels(progress, drawn, answer.address, answer.stride, width, height)
                 : 2;
      if (read != 0) {
        drawn.Clear();
        result = 2;
      }
    }
  }
  // Stopped at once when nobody reads on (cancelled, late, its rows not sent); else its end
  // tells whether a bound ended it.
  LChildEnd end = LChildEnd::kFinished;
  if (read != 0) end = pageDrawer.Finish(read == 1 || read == 3 || answer.result == 0);
  if (read == 1) return 1;
  if (read == 3 || end == LChildEnd::kLate || end == LChildEnd::kOverTime ||
      end == LChildEnd::kCrashed) {
    *late = true;
    return 1;
  }
  return result;
}

// ---- Page layout

int32_t GetLandscapePdfPaperIndex(int32_t index) {
  static const int32_t kTurned[][2] = {
      {0, 12},  {1, 13},  {2, 14},  {7, 51},  {15, 32}, {16, 17}, {18, 19}, {20, 21}, {22, 23},
      {24, 30}, {25, 31}, {33, 34}, {35, 36}, {37, 38}, {39, 40}, {41, 42}, {43, 44}, {45, 46},
      {47, 48}, {49, 50}, {52, 53}, {54, 55}, {56, 57}, {58, 59}, {60, 61}, {62, 63}, {64, 65},
      {66, 67}, {68, 69}, {70, 71}, {72, 73}, {74, 75}, {76, 77}, {78, 79}, {81, 82}};
  for (const auto& pair : kTurned) {
    if (pair[0] == index) return pair[1];
  }
  return index;
}

LPdfImagePlacement PlacePdfImage(const LCODEC_PDFImage_EncodeSettings& s, int32_t pw, int32_t ph,
                                 int32_t w, int32_t h, uint32_t xPixelsPerMetre,
                                 uint32_t yPixelsPerMetre) {
  LPdfImagePlacement p;
  const double u = 72;  // the context's units per inch: its pages are in points
  const double pageW = pw / 72.0, pageH = ph / 72.0;
  const double m = (s.margin > 0 ? s.margin : 0) / 25.4;
  const double availW = pageW - 2 * m, availH = pageH - 2 * m;
  double dx = s.resolutionX > 0 ? s.resolutionX : 72;
  double dy = s.resolutionY > 0 ? s.resolutionY : 72;
  if (xPixelsPerMetre && yPixelsPerMetre) {
    dx = xPixelsPerMetre * 0.0254;
    dy = yPixelsPerMetre * 0.0254;
  }
  double imgW = w / dx, imgH = h / dy;
  const double firstW = imgW, firstH = imgH;
  const double fit = std::min(availW / imgW, availH / imgH);
  const double turnedFit = std::min(availW / imgH, availH / imgW);
  const bool turned = (s.rotation == 1 || s.rotation == 2) && turnedFit > fit;
  if (turned) std::swap(imgW, imgH);
  double sx, sy;
  switch (s.scalingMode) {
    case 0:
      sx = sy = 1;
      break;
    case 1:
      sx = sy = turned ? turnedFit : fit;
      break;
    case 2:
      sx = availW / imgW;
      sy = availH / imgH;
      break;
    case 3: {
      const double v = fit > 300 / 72.0   ? 300
                       : fit > 200 / 72.0 ? 200
                       : fit > 102 / 72.0 ? 150
                                          : 72;
      sx = sy = std::min((pw / v - 2 * m) / imgW, (ph / v - 2 * m) / imgH);
      break;
    }
    default:
      sx = availW / firstW;
      sy = availH / firstH;
      break;
  }
  // A margin wider than the page leaves no room: the image keeps one point rather than a
  // negative size.
  const auto points = [](double value) {
    return value >= 1 && value < 1e7 ? static_cast<int32_t>(value) : value >= 1e7 ? 10000000 : 1;
  };
  p.width = points(sx * imgW * u);
  p.height = points(sy * imgH * u);
  const int32_t margin = static_cast<int32_t>(u * m);
  switch (s.positionMode) {
    case 0:
      p.x = margin, p.y = margin;
      break;
    case 1:
      p.x = std::max((pw - p.width) / 2, margin);
      p.y = std::max((ph - p.height) / 2, margin);
      break;
    case 2:
      p.x = margin;
      p.y = std::max(ph - margin - p.height, margin);
      break;
    default:
      break;
  }
  // Quarter turns only where the turned layout is the one chosen: turning the pixels into an
  // unturned frame would squeeze them.
  if (s.rotation == 3) p.turns = 0.5;
  if (turned) p.turns = s.rotation == 1 ? 0.25 : -0.25;

  if (s.scalingMode == 0 && (pw - 2 * margin < p.width || ph - 2 * margin < p.height)) {
    const double visW = std::min(imgW, availW), visH = std::min(imgH, availH);
    const double pixW = turned ? dy : dx, pixH = turned ? dx : dy;  // pixels per inch, turned
    const int32_t turnedWidth = turned ? h : w, turnedHeight = turned ? w : h;
    int32_t cx = 0, cy = 0;
    if (s.positionMode == 1) {
      cx = std::max(0, static_cast<int32_t>(((imgW - pageW) / 2 + m) * pixW + 0.5));
      cy = std::max(0, static_cast<int32_t>(((imgH - pageH) / 2 + m) * pixH + 0.5));
    } else if (s.positionMode == 2) {
      cy = std::max(0, static_cast<int32_t>((imgH - pageH + 2 * m) * pixH + 0.5));
    }
    p.crop = true;
    p.cropX = std::min(cx, turnedWidth - 1);
    p.cropY = std::min(cy, turnedHeight - 1);
    p.cropWidth = std::clamp(static_cast<int32_t>(pixW * visW + 0.5), 1, turnedWidth - p.cropX);
    p.cropHeight = std::clamp(static_cast<int32_t>(pixH * visH + 0.5), 1, turnedHeight - p.cropY);
    p.width = points(visW * u);
    p.height = points(visH * u);
  }
  return p;
}

// ---- Sink

namespace {

// The JPEG data a picture was decoded from, when its pixels are still that data's and its profile
// (if any) describes the data's own components, which the page's picture then takes. CMYK data
// goes with the profile of its inks, through which its pixels were converted to sRGB, or with
// none, its pixels the plain conversion of its inks.
const LEncodedPicture* UnchangedJpegOf(const LImageBuffer& image) {
  const LEncodedPictureRef& encoded = image.GetEncodedPicture();
  if (!encoded || encoded->kind != LEncodedPicture::kJpeg) return nullptr;
  const LColourProfileRef& profile = image.GetColourProfile();
  const bool fits = encoded->components == 4
                        ? !profile && (!encoded->inkProfile || encoded->inkProfile->ColourSpace() ==
                                                                   LColourProfile::kSpaceCMYK)
                        : !profile || (profile->IsRgb() && encoded->components == 3) ||
                              (profile->IsGrey() && encoded->components == 1);
  return fits && encoded->Describes(image) ? encoded.get() : nullptr;
}

// Where an Exif orientation puts the picture's unit square: (u, v) of the stored picture goes
// to (a u + c v + e, b u + d v + f) of the shown one, v down.
cairo_matrix_t OrientationMatrix(int orientation) {
  static constexpr double kMaps[9][6] = {
      {1, 0, 0, 1, 0, 0},   {1, 0, 0, 1, 0, 0},   {-1, 0, 0, 1, 1, 0},
      {-1, 0, 0, -1, 1, 1}, {1, 0, 0, -1, 0, 1},  {0, 1, 1, 0, 0, 0},
      {0, 1, -1, 0, 1, 0},  {0, -1, -1, 0, 1, 1}, {0, -1, 1, 0, 0, 1}};
  const double* m = kMaps[orientation >= 1 && orientation <= 8 ? orientation : 1];
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, m[0], m[1], m[2], m[3], m[4], m[5]);
  return matrix;
}

// The orientation that undoes another: the quarter turns undo each other, the rest themselves.
int InverseOrientation(int orientation) {
  return orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
}

// Draws a picture stored at its file's own orientation into the page's rectangle as shown: turned
// by the orientation the decoder applied, then by the page's turn, through the page's matrix, so
// that its data goes into the file as it is.
void DrawStoredPicture(cairo_t* cr, const LGuiCocoaImage& stored, int orientation, double turns,
                       double x, double y, double width, double height) {
  int w = 0, h = 0;
  if (!cr || !stored.GetSize(&w, &h) || w < 1 || h < 1) return;
  // Pixels to the unit square, the file's turn, the page's turn, the unit square to the page.
  cairo_matrix_t toPage, step;
  cairo_matrix_init_scale(&toPage, 1.0 / w, 1.0 / h);
  step = OrientationMatrix(orientation);
  cairo_matrix_multiply(&toPage, &toPage, &step);
  step = OrientationMatrix(turns == 0.25 ? 6 : turns == -0.25 ? 8 : turns == 0.5 ? 3 : 1);
  cairo_matrix_multiply(&toPage, &toPage, &step);
  cairo_matrix_init(&step, width, 0, 0, height, x, y);
  cairo_matrix_multiply(&toPage, &toPage, &step);
  cairo_matrix_t toPixels = toPage;
  if (cairo_matrix_invert(&toPixels) != CAIRO_STATUS_SUCCESS) return;
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(stored.GetSurface());
  cairo_pattern_set_matrix(pattern, &toPixels);
  // No padding: the turn's rounding could make the drawing library pad the picture, which it
  // does on a copy of the pixels, without the data.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
  if (cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS) {
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_pattern_destroy(pattern);
}

using HeldBytes = std::shared_ptr<const void>;

void ReleaseHeldBytes(void* held) { delete static_cast<HeldBytes*>(held); }

// Gives the surface JPEG data of its pixels (size bytes at data, kept alive by owner), which the
// PDF back end then writes in place of the pixels.
void AttachJpegData(cairo_surface_t* surface, HeldBytes owner, const uint8_t* data, uint64_t size) {
  auto* held = new (std::nothrow) HeldBytes(std::move(owner));
  if (!surface || !held) {
    delete held;
    return;
  }
  // On failure cairo has not taken the data, and the pixels go instead.
  if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, data, size, ReleaseHeldBytes,
                                  held) != CAIRO_STATUS_SUCCESS)
    delete held;
}

// Pixels stored anew go as JPEG at the chosen quality below 100 (at 100 deflated, losslessly):
// opaque colour pictures only, as JPEG holds no transparency and the drawing library writes
// grey pictures in one channel. Null where the pixels go as they are.
std::shared_ptr<LMemoryBlock> LossyJpegOf(LProgressHandler* progress, const LImageBuffer& pixels,
                                          int quality) {
  if (quality >= 100 || !pixels.IsOpaque() || IsAllGrey(pixels)) return nullptr;
  auto block = std::make_shared<LMemoryBlock>();
  LMemoryOutput memory(block.get());
  LSystemOutput out(&memory);
  std::string error;
  // The profile goes into the picture's colour space, not into its data.
  if (!EncodeJpegFile(progress, pixels, std::clamp(quality, 1, 100), out, error, nullptr, false))
    return nullptr;
  memory.writer.Close();
  return block->GetSize() > 0 ? block : nullptr;
}

}  // namespace

LPdfImageSink::LPdfImageSink(const char* outputPath,
                             const LCODEC_PDFImage_EncodeSettings& pageSettings)
    : LImageSink(kImageCodecPDF), path(outputPath ? outputPath : ""), settings(pageSettings) {}

LPdfImageSink::~LPdfImageSink() {
  // Never finished: the context leaves the file as it was.
  delete context;
}

int LPdfImageSink::Open(LProgressHandler* progress) {
  progress = OrSilent(progress);
  progress->SetProgress(0);
  if (progress->IsCancelled()) return 1;
  delete context;
  context = nullptr;
  failed = false;
  if (path.empty()) return 2;
  int32_t paper = settings.paperSize;
  if (settings.landscape == 1) paper = GetLandscapePdfPaperIndex(paper);
  settings.paperSize = paper;
  settings.landscape = 0;
  context = new (std::nothrow) LPDFOutputContext(path.c_str(), paper);
  if (!context || !context->IsValid()) {
    delete context;
    context = nullptr;
    return 2;
  }
  progress->SetProgress(1);
  return 0;
}

int LPdfImageSink::AddFrame(LProgressHandler* progress, const LImageBuffer* image) {
  progress = OrSilent(progress);
  progress->SetProgress(0);
  if (!context || !context->IsValid() || !image || !image->IsValid()) {
    failed = true;
    return 2;
  }
  const int32_t w = image->GetWidth(), h = image->GetHeight();
  LPdfImagePlacement place;
  if (settings.paperSize == kPaperFormatFitToImage) {
    context->pageWidth = static_cast<float>(w);
    context->pageHeight = static_cast<float>(h);
    place.width = w;
    place.height = h;
  } else {
    place = PlacePdfImage(settings, static_cast<int32_t>(context->pageWidth),
                          static_cast<int32_t>(context->pageHeight), w, h, image->GetResolutionX(),
                          image->GetResolutionY());
  }
  if (!context->BeginPage()) {
    failed = true;
    return 2;
  }
  // A photograph whose pixels nothing changed goes on the page as its own JPEG data, whose
  // components then say in which channels it is written, turned as it is shown by the page's
  // matrix; drawn whole only, as its data cannot be cut.
  const LEncodedPicture* jpeg = place.crop ? nullptr : UnchangedJpegOf(*image);
  const bool asJpeg = jpeg != nullptr;
  // The picture keeps its values and its profile goes with them, unless the drawing library
  // would write it in channels the profile does not describe (an RGB profile for a picture it
  // writes as grey, a grey one for one in colour): then it goes as sRGB values. CMYK data goes
  // with its inks' profile.
  LColourProfileRef profile =
      asJpeg && jpeg->components == 4 ? jpeg->inkProfile : image->GetColourProfile();
  LImageBuffer standard;
  if (!asJpeg && profile && (profile->IsRgb() || profile->IsGrey()) &&
      IsAllGrey(*image) == profile->IsRgb() && standard.CopyFrom(*image)) {
    ConvertToSRGB(standard);
    image = &standard;
    profile = nullptr;
  }
  pageProfiles.resize(size_t(context->pagesBegun));
  const bool ink = asJpeg && jpeg->components == 4;
  pageProfiles.back() = {profile, ink && jpeg->invertedInk, ink && !profile};
  const auto cancelled = [&] {
    if (!progress->IsCancelled()) return false;
    context->EndPage();
    return true;
  };
  if (cancelled()) return 1;

  if (asJpeg) {
    const int result = AddStoredJpeg(progress, *image, place);
    if (result == 1 || cancelled()) {
      if (result == 1) context->EndPage();
      return 1;
    }
    return FinishPage(progress, result);
  }

  // The pixels as they go on the page: turned, then cut to what fits.
  const LImageBuffer* pixels = image;
  LImageBuffer turned, part;
  if (place.turns != 0) {
    LProgressRange range(progress, 0, 0.25);
    const int result = RotateImageBuffer(&range, *image, turned, place.turns);
    if (result == 1 || cancelled()) {
      if (result == 1) context->EndPage();
      return 1;
    }
    if (result == 0) pixels = &turned;
  }
  if (place.crop && place.cropX + place.cropWidth <= pixels->GetWidth() &&
      place.cropY + place.cropHeight <= pixels->GetHeight()) {
    LImageFormat format(pixels->GetPixelFormat(), place.cropWidth, place.cropHeight);
    format.SetResolutionX(pixels->GetResolutionX());
    format.SetResolutionY(pixels->GetResolutionY());
    if (part.CreateFromFormat(format)) {
      const uint64_t step = GetPixelFormatStep(pixels->GetPixelFormat());
      for (int32_t y = 0; y < place.cropHeight; ++y) {
        memcpy(part.GetWritablePixels() + uint64_t(y) * part.GetStride(),
               pixels->GetPixels() + uint64_t(place.cropY + y) * pixels->GetStride() +
                   step * uint64_t(place.cropX),
               step * uint64_t(place.cropWidth));
      }
      pixels = &part;
    }
  }
  if (cancelled()) return 1;

  int result = 0;
  LGuiCocoaImage drawn;
  if (drawn.SetFromImageBuffer(pixels, false)) {
    LProgressRange range(progress, 0.25, 0.5);
    if (const auto lossy = LossyJpegOf(&range, *pixels, settings.quality))
      AttachJpegData(drawn.GetSurface(), lossy, lossy->GetData(), lossy->GetSize());
    drawn.DrawStretched(context->GetContext(), place.x, place.y, place.width, place.height);
  } else {
    result = 2;
  }
  return FinishPage(progress, result);
}

int LPdfImageSink::AddStoredJpeg(LProgressHandler* progress, const LImageBuffer& image,
                                 const LPdfImagePlacement& place) {
  const LEncodedPictureRef& jpeg = image.GetEncodedPicture();
  // The surface holds the pixels as the data stores them, which go instead should the drawing
  // library not take the data.
  const LImageBuffer* stored = &image;
  LImageBuffer unturned;
  if (jpeg->orientation != 1) {
    LProgressRange range(progress, 0, 0.25);
    if (range.IsCancelled()) return 1;
    if (OrientImageBuffer(image, unturned, InverseOrientation(jpeg->orientation)) != 0) return 2;
    stored = &unturned;
  }
  LGuiCocoaImage drawn;
  if (!drawn.SetFromImageBuffer(stored, false)) return 2;
  AttachJpegData(drawn.GetSurface(), jpeg, jpeg->data.get(), jpeg->size);
  DrawStoredPicture(context->GetContext(), drawn, jpeg->orientation, place.turns, place.x, place.y,
                    place.width, place.height);
  return 0;
}

int LPdfImageSink::FinishPage(LProgressHandler* progress, int result) {
  if (progress->IsCancelled()) {
    context->EndPage();
    return 1;
  }
  context->EndPage();
  if (result == 0 && context->IsValid()) {
    ++framesWritten;
  } else {
    result = 2;
    failed = true;
  }
  if (result == 0) progress->SetProgress(1);
  return result;
}

int LPdfImageSink::AddVectorPage(LProgressHandler* progress, const LDrawingPage* page, double) {
  if (!context || !page) {
    failed = true;
    return 2;
  }
  const int result = RenderPageToPdfContext(progress, page, context, &settings, 1.0f);
  if (result == 0) {
    ++framesWritten;
  } else if (result == 2) {
    failed = true;
  }
  return result;
}

bool LPdfImageSink::Finish() {
  if (!context) return false;
  // A file whose writing failed is reported, so that it never replaces the target.
  const bool closed = context->Close(
      [this](const char* written) { return AttachPDFImageProfiles(written, pageProfiles); });
  delete context;
  context = nullptr;
  return closed && framesWritten > 0;
}

// ---- Registration

namespace {

LImageSource* MakePdfSource(const LImageSourceParams& params) {
  return new (std::nothrow)
      LPdfImageSource(params.id, params.path, params.password, params.dpiX, params.dpiY);
}

LImageSink* MakePdfSink(const LImageSinkParams& params) {
  LCODEC_PDFImage_EncodeSettings pageSettings;
  if (params.settings) pageSettings = params.settings->pdf;
  return new (std::nothrow) LPdfImageSink(params.tempPath, pageSettings);
}

}  // namespace

bool RegisterPdfImagePages() {
  // Illustrator-made PostScript keeps the same thumbnail as the documents read here.
  RegisterPostScriptPreviewReader();
  bool all = RegisterImageSourceFactory(kImageCodecPDF, MakePdfSource, true);
  all = RegisterImageSourceFactory(kImageCodecAI, MakePdfSource, true) && all;
  return RegisterImageSinkFactory(kImageCodecPDF, MakePdfSink, true) && all;
}
