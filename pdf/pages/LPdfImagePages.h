// PDF files as images and images as PDF pages. Reading: every page of a PDF (format 13) or of an
// Illustrator file that is PDF inside (format 14) is one frame; our own document reader opens the
// file, checks the password, counts and measures the pages and supplies the creator and producer
// texts, and the platform PDF renderer (poppler, drawing through cairo) draws the pages into
// pixels. Writing: each image becomes one page of a cairo PDF surface, laid out on the paper of
// the PDF encode settings; pages given as drawings go through the drawing model's PDF renderer.
//
// Result codes: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/threads/LBoundedChild.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "image/model/LColourProfile.h"
#include "pdf/write/LPDFImageProfiles.h"

class LPDFDocument;
class LPDFPasswordPrompter;
class LPDFOutputContext;
struct PdfPageAnswer;
struct LPDFRenderLosses;

// Who is asked for the password of an encrypted file opened without one, or with one that did
// not unlock it, by every PDF source built from now on (null: nobody; a file that needs a
// password and has none then fails). The window layer sets its dialogs; the prompter must
// outlive the sources built while it is set.
void SetPdfPasswordPrompter(LPDFPasswordPrompter* prompter);

// How often a source asks before it gives up.
constexpr int kPdfPasswordAttempts = 3;

// The size of a page in pixels at the resolution, from our own reader: its crop box (or media
// box), its user unit and its rotation (a quarter turn exchanges width and height); a side past
// INT32_MAX pixels is INT32_MAX. False, with 0 x 0, for a page that is not a dictionary or has no
// usable box.
bool GetPdfPagePixelSize(const LPDFDocument& document, uint64_t pageNumber, double dpiX,
                         double dpiY, int32_t* width, int32_t* height);

// What one page drawn by the renderer may take, for sources made from now on: by default a
// minute of waiting (two seconds of it asleep), ten seconds of processor time and, within a
// gigabyte for the whole process, 384 MiB of memory beyond its pixels, far above what a real
// page needs; the environment's QV_PDF_PAGE_SECONDS (whole seconds) may
// lower the processor time. Set before sources are made on other threads.
LChildLimits GetPdfPageLimits();
// The limits as the program ships them, before the environment tightens them.
LChildLimits GetShippedPdfPageLimits();
// The rights drawing a PDF's pages at this resolution asks of the document: printing, or
// printing at high quality above 150 dpi.
uint32_t PdfRenderAccess(double dpiX, double dpiY);
// The processor time of seconds tightened by text (whole seconds, QV_PDF_PAGE_SECONDS): a run
// that means to reach the bound sooner keeps the same bound, never a looser one or none.
uint32_t TightenedPageSeconds(uint32_t seconds, const char* text);
void SetPdfPageLimits(const LChildLimits& limits);

// Which route's page a file gets once the platform renderer drew a page with errors, or could
// not draw it, and our own renderer has tried: drawn whole by it, losing an image it found, or
// stopped by the page's bounds (the rule, in one place, for every route that draws pages).
enum class PdfPageChoice { kOwn, kPlatform, kNone };
PdfPageChoice ChoosePdfPage(bool platformDrew, bool ownDrewWhole, bool ownLostImages,
                            bool ownStopped);

class LPdfImageSource : public LImageSource {
 public:
  LPdfImageSource(int32_t formatId, const char* path, const char* password, double dpiX,
                  double dpiY);
  ~LPdfImageSource() override;

  void SetPasswordPrompter(LPDFPasswordPrompter* asked) { prompter = asked; }

  int Open(LProgressHandler* progress) override;
  // The renderer draws the page in a child process, each page under pageLimits; the process stays
  // for the document's next pages (started again on another thread, or after pageLimits
  // changed). A page it could not draw, or drew with errors (content it left out), is drawn
  // again by our own renderer under the same bounds, and standard error says so; a page the
  // platform drew with errors stays the platform's only where ours ended without a reason to
  // refuse it (ChoosePdfPage).
  // A page neither drew fails: frameWorkLimitHit set when a bound stopped it, frameContentLost
  // when content could not be decoded; standard error names the page and why.
  int DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) override;
  // Ends the page-drawing process.
  void Close() override;
  // A page drawn at another resolution than the source's, within the rights the document was
  // opened with for it.
  bool SetFrameResolution(uint64_t n, double x, double y) override;

  LChildLimits pageLimits = GetPdfPageLimits();
  // The page-drawing process (-1: none) and how many were started for this source.
  pid_t GetPageDrawerPid() const { return pageDrawer.GetPid(); }
  uint32_t GetPageDrawersStarted() const { return pageDrawersStarted; }

 private:
  // One open of our reader with the password; its result and whether a password is what it
  // lacked.
  int OpenDocument(LProgressHandler* progress, const char* password, bool* needsPassword);
  void ReleaseDocuments();
  // The rights that drawing the pages at this resolution asks of the document.
  uint32_t RenderAccess() const;
  // The page-drawing process for this thread and pageLimits, started with the document when
  // there is none; false when none could start.
  bool StartPageDrawer();
  // The page by the platform renderer into out (width x height): 0 drawn (answer->faults tells
  // whether the renderer left anything out), 1 cancelled, 2 not (frameWorkLimitHit set when a
  // bound stopped it).
  int DrawPageByPlatform(LProgressHandler* progress, LImageBuffer* out, uint64_t n, int32_t width,
                         int32_t height, PdfPageAnswer* answer);
  // The page by our own renderer, after the platform renderer gave platformResult and answer:
  // 0 drawn, 1 cancelled, 2 neither route drew it (the frame flags say why).
  int DrawPageByOwnRenderer(LProgressHandler* progress, LImageBuffer* out, uint64_t n,
                            int32_t width, int32_t height, int platformResult,
                            const PdfPageAnswer& answer);
  // A page this process failed to draw a moment ago, under bounds no tighter, from the same
  // file, at a size no larger (one too large) or at least half as wide and high (any other): it
  // fails again with the same reason (the frame flags and the line on standard error), drawn by
  // no process, so that the preview and the batch never draw one hostile page twice. False when
  // none is known.
  bool RepeatKnownPageFailure(uint64_t n, int32_t width, int32_t height);
  void RememberPageFailure(uint64_t n, int32_t width, int32_t height, const std::string& said);
  // Our own renderer's page in the page-drawing process, given ms of processor time, into drawn
  // when it is width x height: its renderer's result (1 also when the process passed its bounds,
  // late then set, or when progress was cancelled), incomplete and losses as the renderer tells
  // them, failure the reason it gives.
  int DrawPageByOwnRendererInHelper(LProgressHandler* progress, uint64_t n, int32_t width,
                                    int32_t height, uint32_t ms, LImageBuffer& drawn,
                                    bool* incomplete, bool* late, LPDFRenderLosses* losses,
                                    std::string* failure);
  // The page the process drew, at address in its memory in rows of stride bytes, into out
  // (width x height): 0 copied, 1 cancelled, 2 the process could not hand it over, 3 late.
  int TakeDrawnPixels(LProgressHandler* progress, LImageBuffer& out, uint64_t address,
                      uint64_t stride, int32_t width, int32_t height);

  std::string path;
  std::string password;  // wiped when the source goes
  double dpiX, dpiY;
  std::vector<std::pair<double, double>> pageDpi;  // where a page is drawn at another one
  LPDFDocument* document = nullptr;
  std::string platformUri;  // where the page-drawing process opens the document
  LBoundedChild pageDrawer;
  pid_t pageDrawerThread = 0;     // the thread it dies with
  LChildLimits pageDrawerLimits;  // the pageLimits it was started for
  uint32_t pageDrawersStarted = 0;
  LPDFPasswordPrompter* prompter = nullptr;
};

// The paper index a landscape layout turns the index into (unchanged where there is none).
int32_t GetLandscapePdfPaperIndex(int32_t index);

// Where and how large an image goes on the page, in points from the page's top left, and which
// part of the image (all of it when crop is false) in pixels, and how it is turned.
struct LPdfImagePlacement {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool crop = false;
  int32_t cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
  double turns = 0;  // 0, 0.25, -0.25 or 0.5
};

// The layout of a w x h image with the resolution (pixels per metre, 0 for none) on a page of
// pageWidth x pageHeight points by the settings.
LPdfImagePlacement PlacePdfImage(const LCODEC_PDFImage_EncodeSettings& settings, int32_t pageWidth,
                                 int32_t pageHeight, int32_t w, int32_t h, uint32_t xPixelsPerMetre,
                                 uint32_t yPixelsPerMetre);

class LPdfImageSink : public LImageSink {
 public:
  LPdfImageSink(const char* outputPath, const LCODEC_PDFImage_EncodeSettings& pageSettings);
  ~LPdfImageSink() override;

  bool IsMultiFrame() override { return true; }
  int Open(LProgressHandler* progress) override;
  int AddFrame(LProgressHandler* progress, const LImageBuffer* image) override;
  int AddVectorPage(LProgressHandler* progress, const LDrawingPage* page, double scale) override;
  // Completes the file; false when any page or the file itself could not be written.
  bool Finish() override;

 private:
  // A picture whose pixels are still its JPEG data's drawn as that data: 0, 1 or 2.
  int AddStoredJpeg(LProgressHandler* progress, const LImageBuffer& image,
                    const LPdfImagePlacement& place);
  // Ends the page begun for a picture drawn with the result (0, 1 or 2); the result.
  int FinishPage(LProgressHandler* progress, int result);

  std::string path;
  LCODEC_PDFImage_EncodeSettings settings;
  LPDFOutputContext* context = nullptr;
  bool failed = false;
  // The profile of each page's picture (null: sRGB, or a page of drawing), given to the
  // pictures once the document is finished.
  std::vector<LPDFPagePictures> pageProfiles;
};

// The sources of formats 13 and 14 and the sink of format 13.
bool RegisterPdfImagePages();
