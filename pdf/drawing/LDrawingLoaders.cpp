/*
 * Chooses a loader by the file name's extension and fills a drawing document, or a single page for
 * SVG. PDF and Illustrator files share one path: the file is opened with the caller's password and
 * permissions, its protection is noted in the options, and then its pages are converted or a
 * preview picture is wrapped into a one-page document. Progress is cut into shares, so that
 * opening, thumbnail search and conversion run on in one bar. Results travel up as 0 done, 1
 * cancelled and 2 failed.
 */
#include "pdf/drawing/LDrawingLoaders.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>

#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "codecs/builtin/PostScriptPreview.h"
#include "image/model/LImageBuffer.h"
#include "pdf/content/LPDFPage.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/document/LPDFMetadata.h"
#include "pdf/drawing/LPDFDrawingPages.h"
#include "vector/LDrawingItems.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingPicture.h"
#include "vector/svg/SvgCodec.h"

namespace {

// Whether the document is encrypted and grants what the caller asked for.
void NoteProtection(LPDFDocument& document, LDrawingLoadOptions& options) {
  LPDFFile* file = document.GetFile();
  // A file that was never read has no permissions to give.
  options.encrypted = file && file->encrypted;
  options.permitted =
      file && file->GrantsAccess(static_cast<uint32_t>(options.requestedPermissions));
}

int ConvertPages(LProgressHandler* progress, LPDFDocument& document, LDrawingDocument* out,
                 const LDrawingLoadOptions& options, double start) {
  LPDFDrawingRequest request;
  request.document = &document;
  request.firstPage = options.firstPage;
  request.lastPage = options.lastPage;
  request.flipY = true;
  request.output = out;
  // The conversion gets what the opening left of the bar: a start of 0.3 leaves it 0.7.
  LProgressRange range(progress, start, 1.0 - start);
  return ConvertPdfPagesToDrawing(&range, request);
}

// A document of one page holding the picture at its pixel size.
int PictureDocument(LProgressHandler* progress, const LImageBuffer& picture,
                    LDrawingDocument* out) {
  auto* page = new (std::nothrow) LDrawingPage;
  auto* item = new (std::nothrow) LDrawingImage;
  // Both objects are allocated before the test, so one branch can free whichever exists; deleting
  // null does nothing.
  if (!page || !item || !EncodeDrawingPicture(picture, &item->data)) {
    delete page;
    delete item;
    return 2;
  }
  page->width = static_cast<float>(picture.GetWidth());
  page->height = static_cast<float>(picture.GetHeight());
  // One unit is one pixel, taken as 1/72 inch (25.4 / 72 mm): a picture 720 pixels wide comes to
  // 254 mm.
  page->mmPerUnitX = page->mmPerUnitY = 0.3527778f;
  item->width.value = page->width;
  item->height.value = page->height;
  page->AppendItem(item);
  // The old pages go once the picture is encoded, so an encoding failure leaves the document as it
  // was.
  out->ReleasePages();
  if (!out->AppendPage(page)) return 2;
  progress->SetProgress(1.0);
  return 0;
}

bool StartsAsPostScript(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool postScript = IsPostScriptFile(fd);
  close(fd);
  return postScript;
}


// Opens the document with the caller's permissions and password over the first share of the
// progress, and notes its protection (and on failure the reader's message).
int OpenDocument(LProgressHandler* progress, double share, const char* path,
                 LDrawingLoadOptions& options, LPDFDocument& document) {
  LProgressRange range(progress, 0, share);
  const int result = document.Open(&range, path, static_cast<uint32_t>(options.requestedPermissions),
                                   options.password);
  if (result != 0) options.errorText.AssignCString(document.GetErrorText());
  // Noted whatever Open answered, so a caller can learn that a file is encrypted even when the
  // password did not open it.
  NoteProtection(document, options);
  return result;
}


// PDF and Illustrator files share the opening; Illustrator files may answer with a picture.
int LoadPdfOrAiDrawing(LProgressHandler* progress, const char* path, LDrawingDocument* out,
                       LDrawingLoadOptions* options, bool illustrator) {
  LDefaultProgressHandler quiet;
  if (!progress) progress = &quiet;
  LDrawingLoadOptions defaults;
  if (!options) options = &defaults;
  if (!path || !out) return 2;
  LImageBuffer picture;
  if (illustrator && StartsAsPostScript(path)) {
    RegisterPostScriptPreviewReader();
    LProgressRange range(progress, 0, 0.5);
    const int result = ReadPostScriptPreview(&range, &picture, path);
    if (result != 0) return result;
    return picture.IsValid() ? PictureDocument(progress, picture, out) : 2;
  }
  LPDFDocument document;
  const int result = OpenDocument(progress, illustrator ? 0.1 : 0.3, path, *options, document);
  // For a PDF, every result but 0 and 1 becomes 2; for an Illustrator file the opener's result
  // goes back unchanged.
  if (result != 0) return illustrator || result == 1 ? result : 2;
  if (!illustrator) return ConvertPages(progress, document, out, *options, 0.3);
  if (document.IsIllustrator()) {
    LProgressRange range(progress, 0.1, 0.4);
    // A failed attempt may leave something in the picture; clearing it lets the validity tests
    // below decide whether the next source is tried.
    if (!document.GetXmpThumbnail(&picture) || !picture.IsValid()) picture.Clear();
    range.SetProgress(0.3);
    if (progress->IsCancelled()) return 1;
    if (!picture.IsValid() && (!document.GetIllustratorThumbnail(&picture) || !picture.IsValid()))
      picture.Clear();
    if (picture.IsValid()) return PictureDocument(progress, picture, out);
  }
  return ConvertPages(progress, document, out, *options, 0.5);
}

}  // namespace

int LoadPdfDrawing(LProgressHandler* progress, const char* path, LDrawingDocument* out,
                   LDrawingLoadOptions* options) {
  return LoadPdfOrAiDrawing(progress, path, out, options, false);
}

int LoadAiDrawing(LProgressHandler* progress, const char* path, LDrawingDocument* out,
                  LDrawingLoadOptions* options) {
  return LoadPdfOrAiDrawing(progress, path, out, options, true);
}

int LoadSvgPage(LProgressHandler* progress, const char* path, LDrawingPage* page) {
  if (!path || !page) return 2;
  LImageCodec codec;
  codec.SetFromFileName(path);
  if (!codec.Holds(kFormatHoldsSvgDrawing)) return 2;
  return LoadSvgFileIntoPage(progress, path, page, 96);
}

int LoadDrawingDocument(LProgressHandler* progress, const char* path, LDrawingDocument* out,
                        LDrawingLoadOptions* options) {
  if (!path || !out) return 2;
  LImageCodec codec;
  codec.SetFromFileName(path);
  if (codec.Holds(kFormatHoldsSvgDrawing)) {
    auto* page = new (std::nothrow) LDrawingPage;
    if (!page) return 2;
    // The old pages go before the reading starts, and the new page is appended whatever the reader
    // answers: a cancelled or failed read still leaves one page in place of the old ones.
    out->ReleasePages();
    const int result = LoadSvgFileIntoPage(progress, path, page, 96);
    if (!out->AppendPage(page)) return 2;
    return result;
  }
  if (!codec.Holds(kFormatHoldsPdfDrawing)) return 2;
  // A PDF is a document of pages; an Illustrator file, PDF inside, has an opening of its own.
  const bool document = codec.Holds(kFormatHoldsPages);
  // The loaders work on a copy; what the caller needs of it comes back.
  LDrawingLoadOptions copy;
  if (options) {
    copy.firstPage = options->firstPage;
    copy.lastPage = options->lastPage;
    copy.requestedPermissions = options->requestedPermissions;
    copy.password = options->password;
  }
  const int result = document ? LoadPdfDrawing(progress, path, out, &copy)
                              : LoadAiDrawing(progress, path, out, &copy);
  if (options) {
    options->encrypted = copy.encrypted;
    options->permitted = copy.permitted;
    if (document) options->loadedAsPdf = 1;
    // The message is the one the opening left. It is empty when the file opened and a later step
    // failed.
    if (result == 2) options->errorText.AssignCString(copy.errorText.CStr());
  }
  return result;
}
