// Combining every page of a list of files into one output document (PDF, TIFF and the other
// multi-page formats, DOCX): each source is opened, each page becomes an image (or stays a
// drawing for vector outputs), gets its file's effects and is added to the output. The output is
// written beside its target and renamed onto it only when complete, so a failed or cancelled
// combine leaves no document and never touches an existing one. Each file's progress reaches the
// file list as status notifications (scheduled, combining, combined, or why it stopped).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options/OutputKinds.h"

class ConversionOptions;
class LImageBuffer;
class LProgressHandler;
class LQueuedNotifyDataHandler;

// A document made of pictures, one page each, written in one go at the end: the DOCX picture
// document (conversion/docx/) unless another factory is set. Without one a DOCX combine fails
// with "Save failed".
class QVCombineDocument {
 public:
  virtual ~QVCombineDocument() = default;
  // The page as PNG bytes and the size it takes on the page, in inches. False when refused.
  virtual bool AddPngImage(const uint8_t* data, uint64_t size, double widthInches,
                           double heightInches) = 0;
  // Writes the document to path, through a temporary file beside it; false on failure (the
  // target then stays as it was).
  virtual bool Write(LProgressHandler* progress, const char* path) = 0;
};
using QVCombineDocumentFactory = QVCombineDocument* (*)();
// Puts a factory in place of the DOCX picture document's (tests give their own); null leaves none.
// The per-file conversion to DOCX uses the same factory.
void SetCombineDocxFactory(QVCombineDocumentFactory factory);
// A new document from the factory; null when none is set.
QVCombineDocument* NewDocxDocument();
// A new document for an output kind whose pictures the batch and Combine collect into one
// document; null for another kind, or when no factory is set.
QVCombineDocument* NewOutputDocument(const QVOutputKindRecord& kind);
// The image encoded as PNG and added to the document at dpiX x dpiY dots per inch: a file
// status, 10 when added, 9 when it could not be encoded or was refused.
int32_t AddImageToDocument(QVCombineDocument& document, const LImageBuffer& image, double dpiX,
                           double dpiY);

struct QVCombineJob {
  // Where the status notifications go; may be null.
  LQueuedNotifyDataHandler* notifyTarget = nullptr;
  std::string outputPath;
  // Output format, background, resolution, encode settings and the effects of every file.
  const ConversionOptions* options = nullptr;
  // Handed to the effects; may be null.
  const LImageBuffer* watermark = nullptr;
  std::vector<std::string> files;  // in page order
  // Set on every return of CombineFiles: 10 the document was written, else what stopped it.
  int32_t result = 0;
  // The file at which the run stopped; empty when no single file was to blame.
  std::string failedPath;
  // A file or page that could not be placed, and why (a file status).
  struct LeftOut {
    std::string path;
    uint64_t page = 0;  // from 1; 0: the file as a whole
    int32_t status = 0;
  };
  // What the written document lacks, in page order: empty when every page went in.
  std::vector<LeftOut> leftOut;
};

// What the document lacks, for the window's bar: "The document was written without N of M
// files: name (reason); name, page P (reason)." (each named; empty when nothing was
// left out). A document not written says so in place of the first words.
std::string DescribeCombineLeftOut(const QVCombineJob& job);

// Posts notification 1001 with {path, no output path, status}.
void PostCombineStatus(const QVCombineJob& job, const char* path, int32_t status);

// The worker: a file status code. A file or page that cannot be placed (not loaded, too large,
// a page that passed its bounds, refused by an effect) is left out with its status on the
// file's row and in leftOut, and the others are combined. 10 when the document was written
// (leftOut says what it lacks); otherwise the code that stopped the run: 14 cancelled, 9 the
// output could not be opened, written or closed, or, when no page could be placed, the first
// file's failure (5 for an empty list). job.result holds the same code afterwards.
int32_t CombineFiles(QVCombineJob& job, LProgressHandler& progress);

// The body of the combine task: marks every file scheduled and combines, off the main thread
// when called on it (the caller's handler waits, and its cancellation stops the run). Files left
// out keep their status; when no document was written every file is marked cancelled and each
// failing one with its code (every file when none was to blame). 0 the document holds every
// page, 1 cancelled, 2 otherwise (job.result 10: written without what leftOut names).
int RunCombineJob(QVCombineJob& job, LProgressHandler& progress);
