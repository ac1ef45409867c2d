#include "conversion/combine/CombineJob.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <new>
#include <thread>

#include "base/files/LPath.h"
#include "base/strings/LTextShorten.h"
#include "base/threads/LProcessorCount.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LSourceTurn.h"
#include "base/threads/LThread.h"
#include "base/threads/LThreadNotifyInterface.h"
#include "codecs/ColourConversion.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/imageio/SystemImageRoute.h"
#include "conversion/combine/CombinePageSource.h"
#include "conversion/docx/DocxPictureDocument.h"
#include "conversion/job/FileStatus.h"
#include "conversion/job/OutputFormats.h"
#include "conversion/job/SourceFiles.h"
#include "effects/DrawingPageEffects.h"
#include "effects/EffectsLoading.h"
#include "effects/EffectsPipeline.h"
#include "effects/ResizeDecodeRule.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "vector/LDrawingPage.h"

namespace {

std::atomic<QVCombineDocumentFactory> gDocxFactory{NewDocxPictureDocument};

constexpr double kMetresPerInch = 39.37007874015748;

// The share of the progress the writer's opening takes; the files share the rest.
constexpr double kOpenShare = 0.05;

// A page as PNG at zlib level 1: pages are mostly photographs, where the higher levels cost
// several times the time for a few percent of size.
bool EncodePagePng(const LImageBuffer& image, LMemoryBlock& png) {
  LMemoryOutput output(&png);
  LSystemEncodeRequest request;
  request.image = &image;
  request.memoryOutput = &output;
  request.type = kSystemEncodePNG;
  request.compressionLevel = 1;
  return SystemEncodeToMemory(&request);
}

// DOCX pages are encoded as PNG on threads of their own while the next pages load, and reach
// the document in page order on the combine's thread. At most one page per core, and at most
// kEncodeBytesInFlight of pixels, wait for their encoding.
class DocxPageEncoder {
 public:
  explicit DocxPageEncoder(QVCombineDocument& document)
      : document_(document),
        maxPending_(std::clamp<size_t>(size_t(LUsableProcessorCount()), 1, 8)) {}
  ~DocxPageEncoder() {
    for (auto& page : pending_) page.encoded.wait();
  }

  // Takes the image over. 10, or the failure of an earlier page.
  int32_t Add(LImageBuffer& image, double dpiX, double dpiY) {
    Page page;
    page.widthInches = image.GetWidth() / dpiX;
    page.heightInches = image.GetHeight() / dpiY;
    page.bytes = image.GetDataSize();
    auto pixels = std::make_shared<LImageBuffer>(std::move(image));
    page.encoded = std::async(std::launch::async, [pixels] {
      auto png = std::make_unique<LMemoryBlock>();
      if (!EncodePagePng(*pixels, *png)) png.reset();
      return png;
    });
    bytesInFlight_ += page.bytes;
    pending_.push_back(std::move(page));
    while (pending_.size() >= maxPending_ || (pending_.size() > 1 && bytesInFlight_ > kLimit)) {
      const int32_t r = AddOldest();
      if (r != kFileStatusConverted) return r;
    }
    return kFileStatusConverted;
  }

  // Every page added: 10, or the first failure.
  int32_t Finish() {
    while (!pending_.empty()) {
      const int32_t r = AddOldest();
      if (r != kFileStatusConverted) return r;
    }
    return kFileStatusConverted;
  }

 private:
  static constexpr uint64_t kLimit = uint64_t(1) << 30;
  struct Page {
    std::future<std::unique_ptr<LMemoryBlock>> encoded;
    double widthInches = 0, heightInches = 0;
    uint64_t bytes = 0;
  };

  int32_t AddOldest() {
    Page page = std::move(pending_.front());
    pending_.pop_front();
    bytesInFlight_ -= page.bytes;
    const std::unique_ptr<LMemoryBlock> png = page.encoded.get();
    if (!png) return kFileStatusSaveFailed;
    const bool added =
        document_.AddPngImage(png->GetData(), png->GetSize(), page.widthInches, page.heightInches);
    return added ? kFileStatusConverted : kFileStatusSaveFailed;
  }

  QVCombineDocument& document_;
  const size_t maxPending_;
  std::deque<Page> pending_;
  uint64_t bytesInFlight_ = 0;
};

// Where the run stands, for the status lines and the progress.
struct CombineRun {
  CombineRun(QVCombineJob& j, LProgressHandler& p, const ConversionOptions& o)
      : job(j), progress(p), options(o) {}

  QVCombineJob& job;
  LProgressHandler& progress;
  const ConversionOptions& options;
  QVImageCodec output;
  bool docx = false;
  bool keepAlpha = false;
  bool vectorOutput = false;
  LImageFileWriter writer;
  std::unique_ptr<QVCombineDocument> document;
  std::unique_ptr<DocxPageEncoder> encoder;  // goes before the document
  uint64_t pagesWritten = 0;                 // over the whole run, for "Saving page %i ..."
};

// A status result (0, 1, 2) of a step as a file status: cancelled or the given failure.
int32_t StatusOf(int result, int32_t failure) {
  return result == 1 ? kFileStatusCanceled : failure;
}

// An empty page of the source's size and view, to receive its rendering.
LDrawingPage* MakePageLike(const LDrawingPage& source) {
  auto* page = new (std::nothrow) LDrawingPage;
  if (!page) return nullptr;
  page->width = source.width;
  page->height = source.height;
  page->viewBoxX = source.viewBoxX;
  page->viewBoxY = source.viewBoxY;
  page->viewBoxWidth = source.viewBoxWidth;
  page->viewBoxHeight = source.viewBoxHeight;
  page->mmPerUnitX = source.mmPerUnitX;
  page->mmPerUnitY = source.mmPerUnitY;
  for (int i = 0; i < 16; ++i) page->pageTransform[i] = source.pageTransform[i];
  page->bitDepth = source.bitDepth;
  return page;
}

// The drawing with the file's effects, added as a page of the vector output.
int32_t WriteVectorPage(CombineRun& run, QVCombinePageSource& source, const EffectsOptions& effects,
                        const LImageBuffer& watermark, double start, double share) {
  if (effects.IsEffectActive("Filter") || effects.IsEffectActive("Oil Paint")) {
    std::unique_ptr<LDrawingPage> rendered(MakePageLike(*source.drawing));
    if (!rendered) return kFileStatusSaveFailed;
    LProgressRange range(&run.progress, start, share * 0.4);
    const int r = ApplyPixelEffectsToDrawingPage(range, *source.drawing, *rendered, effects);
    if (r != 0) return StatusOf(r, kFileStatusSaveFailed);
    source.drawing = std::move(rendered);
  }
  {
    LProgressRange range(&run.progress, start + share * 0.4, share * 0.2);
    const int32_t r = ApplyEffectsToDrawingPage(range, *source.drawing, effects, watermark);
    if (r != kFileStatusConverted) return r;
  }
  LProgressRange range(&run.progress, start + share * 0.6, share * 0.4);
  const int r = run.writer.AddVectorPage(&range, source.drawing.get(), 1.0);
  return r == 0 ? kFileStatusConverted : StatusOf(r, kFileStatusSaveFailed);
}

// The page's pixels added to the DOCX document, sized by their resolution (72 dpi without one).
int32_t AddDocxPage(CombineRun& run, LImageBuffer& image) {
  const double dpiX = image.GetResolutionX() ? image.GetResolutionX() / kMetresPerInch : 72.0;
  const double dpiY = image.GetResolutionY() ? image.GetResolutionY() / kMetresPerInch : 72.0;
  return run.encoder->Add(image, dpiX, dpiY);
}

int32_t WriteRasterPage(CombineRun& run, QVCombinePageSource& source, EffectsOptions& effects,
                        const QVResizeDecodeRule& decodeRule, const LImageBuffer& watermark,
                        double start, double share) {
  LImageBuffer image;
  {
    LProgressRange range(&run.progress, start, share * 0.4);
    // A document of pages (PDF, TIFF) gives each page its own profile; a picture laid over it is
    // in sRGB.
    const LImageCodec output(run.output.output.FormatId());
    const bool pages = output.Holds(kFormatHoldsPages);
    const bool keepProfile = !run.docx && pages && !effects.showImage;
    const int32_t loaded = source.LoadRasterPage(&range, &image, run.keepAlpha, keepProfile,
                                                 uint32_t(run.options.backgroundColor));
    if (loaded != kFileStatusConverted) return loaded;
    // A grey profile describes a grey picture only: one an effect may give colour goes as sRGB,
    // and so does every grey page of a document whose pages hold no grey profile (TIFF's are
    // written in RGB).
    if (image.GetColourProfile() && image.GetColourProfile()->IsGrey() &&
        ((pages && !output.Holds(kFormatHoldsGreyProfile)) || effects.HasEffectBesidesResize()))
      ConvertToSRGB(image);
    // A page decoded smaller for the resize is resized as the full one would be.
    decodeRule.PinResize(effects, image);
  }
  run.progress.SetStatusTextFormatted(1, "Saving page %llu ...",
                                      (unsigned long long)run.pagesWritten + 1);
  {
    const LColourProfileRef profile = image.GetColourProfile();
    LProgressRange range(&run.progress, start + share * 0.4, share * 0.3);
    const int32_t r = ApplyEffectsToImage(range, image, effects, run.output, watermark, 1.0f);
    if (r != kFileStatusConverted) return r;
    // Effects keep the values' space, though not every one hands the profile on.
    if (profile && !image.GetColourProfile()) image.SetColourProfile(profile);
  }
  if (run.docx) return AddDocxPage(run, image);
  LProgressRange range(&run.progress, start + share * 0.7, share * 0.3);
  const int r = run.writer.AddFrame(&range, &image);
  return r == 0 ? kFileStatusConverted : StatusOf(r, kFileStatusSaveFailed);
}

// Whether a status ends the whole run rather than leaving out one file or page: a cancellation,
// or an output that could not take a page (it may be left half written).
bool StopsTheRun(int32_t status) {
  return status == kFileStatusCanceled || status == kFileStatusSaveFailed;
}

// Every page of one file that can be placed: kFileStatusCombined when all were added, the
// status that stops the run, or the failure of the first page (or of the file) left out.
int32_t CombineOneFile(CombineRun& run, const std::string& path, double start, double share) {
  // The file's own copy: a page decoded smaller pins its resize.
  EffectsOptions effects = run.options.GetFileEffects(path.c_str());
  static const LImageBuffer kNoWatermark;
  const LImageBuffer& watermark = run.job.watermark ? *run.job.watermark : kNoWatermark;
  const std::string name = GetPathFileName(path);
  const auto leaveOut = [&](uint64_t page, int32_t status) {
    run.job.leftOut.push_back({path, page, status});
    return status;
  };

  // The preview of the same file waits for its turn, as beside a batch.
  const LSourceTurn turn(path, &run.progress);
  if (!turn.Held()) return kFileStatusCanceled;
  // A picture the file's effects only shrink is read no larger than they keep, as a batch
  // reads it.
  QVResizeDecodeRule decodeRule(effects);
  QVCombinePageSource source;
  if (decodeRule.CanReduce()) source.sizeRule = &decodeRule;
  source.resizeAsked = effects.resize;
  source.resizeRun = &effects.resize;
  {
    LProgressRange range(&run.progress, start, share * 0.1);
    const char* password = effects.password.CStr();
    const int r = source.Open(&range, path.c_str(), &run.options, run.output, password);
    if (r == 1 || run.progress.IsCancelled()) return kFileStatusCanceled;
    if (r != 0) return leaveOut(0, SourceOpenFailureStatus(source.codec.codec, path));
  }
  int32_t firstFailure = kFileStatusCombined;
  const double pageShare = share * 0.9 / double(source.pageCount);
  for (; source.HasMorePages(); source.NextPage()) {
    if (run.progress.IsCancelled()) return kFileStatusCanceled;
    if (source.pageCount == 1) {
      run.progress.SetStatusTextFormatted(1, "Loading image data of the file %s ...", name.c_str());
    } else {
      run.progress.SetStatusTextFormatted(1, "File %s : Loading page %llu ...", name.c_str(),
                                          (unsigned long long)source.pagesDone);
    }
    const double pageStart = start + share * 0.1 + pageShare * double(source.pagesDone);
    int32_t r;
    if (source.drawing && source.isVector && run.vectorOutput) {
      run.progress.SetStatusTextFormatted(1, "Saving page %llu ...",
                                          (unsigned long long)run.pagesWritten + 1);
      r = WriteVectorPage(run, source, effects, watermark, pageStart, pageShare);
    } else {
      r = WriteRasterPage(run, source, effects, decodeRule, watermark, pageStart, pageShare);
    }
    if (StopsTheRun(r)) return r;
    if (r != kFileStatusConverted) {
      // The page is named and the next one goes on.
      leaveOut(source.pageCount > 1 ? source.pagesDone + 1 : 0, r);
      if (firstFailure == kFileStatusCombined) firstFailure = r;
      continue;
    }
    ++run.pagesWritten;
  }
  return firstFailure;
}

// Runs the combine on a thread of its own while the caller's handler waits on the calling
// (main) thread: its window goes on painting and answering, and its Cancel stops the run.
class CombineThread final : public LThreadNotifyInterface {
 public:
  explicit CombineThread(QVCombineJob& job) : job(job) {}
  ~CombineThread() override { StopAndWait(); }
  void Run() override { CombineFiles(job, *this); }
  // Each file's row says what became of it: no message box stands over the run.
  void ShowMessage(const char*) override {}

 private:
  QVCombineJob& job;
};

}  // namespace

void SetCombineDocxFactory(QVCombineDocumentFactory factory) { gDocxFactory.store(factory); }

QVCombineDocument* NewDocxDocument() {
  const QVCombineDocumentFactory factory = gDocxFactory.load();
  return factory ? factory() : nullptr;
}

QVCombineDocument* NewOutputDocument(const QVOutputKindRecord& kind) {
  return kind.writer == QVOutputWriter::kDocument ? NewDocxDocument() : nullptr;
}

int32_t AddImageToDocument(QVCombineDocument& document, const LImageBuffer& image, double dpiX,
                           double dpiY) {
  LMemoryBlock png;
  if (!EncodePagePng(image, png)) return kFileStatusSaveFailed;
  const bool added = document.AddPngImage(png.GetData(), png.GetSize(), image.GetWidth() / dpiX,
                                          image.GetHeight() / dpiY);
  return added ? kFileStatusConverted : kFileStatusSaveFailed;
}

std::string DescribeCombineLeftOut(const QVCombineJob& job) {
  if (job.leftOut.empty()) return {};
  std::vector<std::string> files;
  for (const QVCombineJob::LeftOut& left : job.leftOut)
    if (std::find(files.begin(), files.end(), left.path) == files.end()) files.push_back(left.path);
  char head[160];
  std::snprintf(head, sizeof head, "%s %zu of %zu %s: ",
                job.result == kFileStatusConverted
                    ? "The document was written without"
                    : "The document was not written; it could not take",
                files.size(), job.files.size(), job.files.size() == 1 ? "file" : "files");
  // Every file is named with its reason: the info bar wraps the sentence onto the lines it needs.
  std::string text = head;
  for (size_t i = 0; i < job.leftOut.size(); ++i) {
    const QVCombineJob::LeftOut& left = job.leftOut[i];
    std::string reason = GetFileStatusText(left.status);
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    text += (i ? "; " : "") + GetPathFileName(left.path);
    if (left.page) text += ", page " + std::to_string(left.page);
    text += " (" + reason + ")";
  }
  return text + ".";
}

void PostCombineStatus(const QVCombineJob& job, const char* path, int32_t status) {
  PostFileStatusRecord(job.notifyTarget, path, "", status);
}

int32_t CombineFiles(QVCombineJob& job, LProgressHandler& progress) {
  job.failedPath.clear();
  job.leftOut.clear();
  const auto finish = [&job](int32_t code) {
    job.result = code;
    return code;
  };
  if (job.files.empty()) return finish(kFileStatusLoadFailed);
  if (!job.options) return finish(kFileStatusSaveFailed);

  CombineRun run(job, progress, *job.options);
  const QVImageCodec fromPath = GetCombineOutputCodec(job.outputPath.c_str());
  // The document's extension says what it is, whatever the batch's format; the batch's
  // document kind only for a name without a known one.
  const QVOutput named =
      fromPath.output.IsNone() ? job.options->outputFormat.output : fromPath.output;
  const QVOutputKindRecord* kind = named.Kind();
  run.docx = kind && kind->combines;
  if (run.docx) {
    run.output.codec = kind->pictureFormat;
    run.output.output = QVOutput::Format(kind->pictureFormat);
  } else {
    run.output = fromPath;
  }
  if (!IsOutputCodecAllowed(run.output, kImageCodecModeSave)) return finish(kFileStatusSaveFailed);
  run.keepAlpha = OutputKeepsAlpha(run.output);
  run.vectorOutput =
      !run.docx && LImageCodec(run.output.output.FormatId()).Holds(kFormatHoldsDrawing);

  progress.SetProgress(0.0);
  if (run.docx) {
    run.document.reset(NewOutputDocument(*kind));
    if (!run.document) return finish(kFileStatusSaveFailed);
    run.encoder = std::make_unique<DocxPageEncoder>(*run.document);
  } else {
    LProgressRange range(&progress, 0.0, kOpenShare);
    const int r = run.writer.Create(&range, job.outputPath.c_str(), run.output.codec,
                                    &job.options->encodeSettings);
    if (r != 0) return finish(StatusOf(r, kFileStatusSaveFailed));
  }

  // Each file's share is halved: writing the document out at the end takes the other half.
  const int count = int(job.files.size());
  const double fileShare = (1.0 - kOpenShare) / double(count) * 0.5;
  progress.SetProgress(kOpenShare);
  for (int i = 0; i < count; ++i) {
    const std::string& path = job.files[size_t(i)];
    char shortName[260];
    ShortenTextMiddle(shortName, GetPathFileName(path).c_str(), 12);
    progress.SetStatusTextFormatted(0, "Combining image file %s (%i/%i)......", shortName, i + 1,
                                    count);
    progress.SetStatusTextFormatted(1, "Opening file %s ...", GetPathFileName(path).c_str());
    PostCombineStatus(job, path.c_str(), kFileStatusCombining);

    const double start = kOpenShare + fileShare * i;
    int32_t code = CombineOneFile(run, path, start, fileShare);
    progress.SetProgress(start + fileShare);
    if (progress.IsCancelled()) code = kFileStatusCanceled;
    PostCombineStatus(job, path.c_str(), code);
    if (StopsTheRun(code)) {
      job.failedPath = path;
      // The unfinished document goes with the writer: nothing reaches the target.
      run.writer.Close();
      return finish(code);
    }
  }
  if (run.pagesWritten == 0) {
    // Not one page to write: no document, and the first file's failure says why.
    run.writer.Close();
    if (job.leftOut.empty()) return finish(kFileStatusLoadFailed);
    job.failedPath = job.leftOut.front().path;
    return finish(job.leftOut.front().status);
  }

  progress.SetStatusText("Closing the output file ...", 1);
  bool closed;
  if (run.docx) {
    LProgressRange range(&progress, 0.5, 0.5);
    closed = run.encoder->Finish() == kFileStatusConverted &&
             run.document->Write(&range, job.outputPath.c_str());
  } else {
    closed = run.writer.Commit();
  }
  progress.SetProgress(1.0);
  return finish(closed ? kFileStatusConverted : kFileStatusSaveFailed);
}

int RunCombineJob(QVCombineJob& job, LProgressHandler& progress) {
  for (const std::string& path : job.files)
    PostCombineStatus(job, path.c_str(), kFileStatusScheduled);
  int32_t r;
  CombineThread thread(job);
  thread.display = &progress;
  if (!IsMainThread() || !thread.Start(GetThreadPriority(pthread_self()))) {
    // Already off the main thread, or no thread to be had: the run goes on here.
    r = CombineFiles(job, progress);
  } else {
    if (progress.WaitForSignalInfinite(thread.exitedSignal) != 0) thread.RequestStop();
    thread.StopAndWait();
    // The run's last reports reach the window before it reads the outcome.
    r = job.result;
  }
  if (r == kFileStatusConverted) return job.leftOut.empty() ? 0 : 2;
  for (const std::string& path : job.files)
    PostCombineStatus(job, path.c_str(), kFileStatusCanceled);
  if (job.result == kFileStatusCanceled) return 1;
  // Every file that failed keeps its reason, whatever stopped the run.
  for (const QVCombineJob::LeftOut& left : job.leftOut)
    PostCombineStatus(job, left.path.c_str(), left.status);
  if (!job.failedPath.empty()) {
    PostCombineStatus(job, job.failedPath.c_str(), r);
  } else if (job.leftOut.empty()) {
    // Nothing one file did stopped the run (the output could not be opened or closed): every
    // row says why rather than that it was cancelled.
    for (const std::string& path : job.files) PostCombineStatus(job, path.c_str(), r);
  }
  return 2;
}
