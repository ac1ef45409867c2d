#include "app/preview/PreviewPane.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/preview/QVPreviewThread.h"
#include "base/files/LPath.h"
#include "base/strings/LDateTime.h"
#include "base/threads/LProcessorCount.h"
#include "codecs/ColourConversion.h"
#include "codecs/LImageCodec.h"
#include "conversion/job/FileStatus.h"
#include "conversion/job/SourceFiles.h"
#include "effects/EffectsImageThread.h"
#include "graphics/LCairoPixels.h"
#include "graphics/LFontDescription.h"
#include "graphics/LGuiCocoaImage.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "graphics/paint/LDrawTextFormat.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LWindow.h"
#include "gui/windows/LThemedHeader.h"
#include "image/support/ImageBufferTempStore.h"
#include "image/support/LoadImageFile.h"
#include "nn/NetworkMemory.h"
#include "options/ConversionOptions.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/document/LPDFPasswordPrompt.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKTheme.h"

// One effects run: the thread and the inputs it reads, which live exactly as long as the thread,
// so that clearing or replacing the shown file never frees what a running thread still reads.
// Of external linkage: the run, a type of the headers, holds one.
namespace qv_preview_pane {

// Stores its finished picture and makes the surface the pane paints before the pane hears of
// it: writing a large picture out, or premultiplying it, on the main thread holds up its loop,
// on a busy machine for a large part of a second.
class PreviewEffectsThread final : public QVEffectsImageThread {
 public:
  using QVEffectsImageThread::QVEffectsImageThread;
  ~PreviewEffectsThread() override {
    StopAndWait();
    if (surface) cairo_surface_destroy(surface);
  }
  std::atomic<int> storedId{-1};
  // Read by the pane once the thread has ended; it takes it over.
  cairo_surface_t* surface = nullptr;

 protected:
  void Post(uint32_t code) override {
    if (code == kEffectsImageDone) {
      storedId = ImageBufferTempStore::Shared().Save(result);
      if (!IsCancelled()) surface = CreateSurfaceFromImageBuffer(result, false);
    }
    QVEffectsImageThread::Post(code);
  }
};

}  // namespace qv_preview_pane

namespace {
using qv_preview_pane::PreviewEffectsThread;
}  // namespace

struct QVPreviewEffectsRun {
  LImageBuffer source, watermark;
  QVImageCodec output;
  std::unique_ptr<qv_preview_pane::PreviewEffectsThread> thread;
};

namespace {

constexpr const char* kStatusTexts[] = {"Loading", "Corrupted or invalid file, load failed.",
                                        "This file is encrypted", "Image dimensions are too large",
                                        "A page takes more time or memory to draw than a page is given"};

const char* StatusText(int32_t status) {
  switch (status) {
    case PreviewPane::kLoading: return kStatusTexts[0];
    case PreviewPane::kFailed: return kStatusTexts[1];
    case PreviewPane::kEncrypted: return kStatusTexts[2];
    case PreviewPane::kTooLarge: return kStatusTexts[3];
    case PreviewPane::kPageNotDrawn: return kStatusTexts[4];
    // A batch row of the same file says the same.
    case PreviewPane::kVersionUnsupported:
      return GetFileStatusText(kFileStatusVersionUnsupported);
    case PreviewPane::kEncryptionUnsupported:
      return GetFileStatusText(kFileStatusEncryptionUnsupported);
    case PreviewPane::kAccessLimited:
      return GetFileStatusText(kFileStatusAccessLimited);
    default: return "";
  }
}

template <class T>
T* PayloadPointer(const void* bytes, uint64_t length) {
  T* p = nullptr;
  if (bytes && length >= sizeof p) memcpy(&p, bytes, sizeof p);
  return p;
}

LGuiColorAlpha Grey(int v) { return MakeGuiColorAlpha(uint8_t(v), uint8_t(v), uint8_t(v)); }

// The pane's colours: the desktop theme's view, or the dark look's greys.
struct PaneColours {
  LGuiColorAlpha background, message, text, facts;
};

PaneColours Colours() {
  if (AKGetThemePainter()) {
    const AKThemeColors& c = AKGetThemeColors();
    const LGuiColorAlpha view = GuiColorFromTheme(c.viewBackground);
    return {view, view, GuiColorFromTheme(c.viewText), GuiColorFromTheme(c.viewText)};
  }
  const bool dark = IsDarkThemeEnabled();
  return {Grey(48), Grey(dark ? 75 : 128), Grey(255), Grey(205)};
}

// The pane's caption and facts.
LFontDescription PaneFont(double scale) {
  LFontDescription font;
  font.size = float(kAKSystemFontSize * scale);
  font.sizeUnit = LFontDescription::kUnitPoints;
  return font;
}

uint64_t ProcessorCount() {
  return uint64_t(LUsableProcessorCount());
}

}  // namespace

int PreviewCaptionHeight(const LPaintControl& control) { return control.CharHeightsToPixels(2); }

void PaintPreviewCaption(LPaintContext* pc, const LPaintControl& control) {
  const LRectangle strip{0, 0, control.width, PreviewCaptionHeight(control)};
  const LFontDescription font = PaneFont(control.backingScale);
  if (DrawThemedColumnHeader(pc, strip, control.backingScale, "Preview", &font, true)) return;
  LGuiSolidBrush fill(Grey(75));
  pc->FillRect(&fill, 0, 0, float(strip.right), float(strip.bottom));
  pc->SetFont(font);
  LDrawTextFormat centred;
  centred.horizontalAlignment = LDrawTextFormat::kAlignCentre;
  centred.verticalAlignment = LDrawTextFormat::kAlignMiddle;
  const LGuiSolidBrush text(Grey(255));
  pc->DrawTextInBox("Preview", LTextBox{0, 0, float(strip.right), float(strip.bottom)}, &centred, &text);
}

PreviewPane::PreviewPane(QVPreviewHost* owner)
    : threadLimit(2 * ProcessorCount()), compact(false), host(owner) {}

PreviewPane::~PreviewPane() {
  ForgetShownSurface();
  fittedThread.reset();
  StopAll();
  for (auto& t : previewThreads) {
    t->notify = nullptr;
    t->StopAndWait();
  }
  for (auto& run : effectsRuns) {
    run->thread->notifyHandler = nullptr;
    run->thread->StopAndWait();
    if (const int stored = run->thread->storedId.exchange(-1); stored != -1) ImageBufferTempStore::Shared().Remove(stored);
  }
  DestroyNotify();
}

void PreviewPane::Attach(LWindow* w, int controlId) { LCustomPaintControl::Attach(w, controlId); }

size_t PreviewPane::LiveThreadCount() const { return previewThreads.size() + effectsRuns.size(); }

void PreviewPane::StopAll() {
  for (auto& t : previewThreads) t->RequestStop();
  for (auto& run : effectsRuns) run->thread->RequestStop();
}

const LImageBuffer* PreviewPane::GetShownImage() const {
  if (status != kShown) return nullptr;
  if (showAfter && after.IsValid()) return &after;
  return before.IsValid() ? &before : nullptr;
}

void PreviewPane::SetShowAfter(bool on) {
  showAfter = on;
  Invalidate();
}

QvImagePreviewParameters PreviewPane::GetPreviewParameters(const std::string& p) const {
  auto it = cache.find(p);
  return it == cache.end() ? QvImagePreviewParameters{} : it->second;
}

void PreviewPane::SetPreviewParameters(const std::string& p, const QvImagePreviewParameters& v) {
  cache[p.substr(0, 259)] = v;
}

namespace {

int64_t ModifiedTime(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : 0;
}

}  // namespace

bool PreviewPane::ShowFile(const std::string& newPath, const std::string& size) {
  if (currentPreview && currentPreview->path == newPath) return true;
  if (!promptingPath.empty() && promptingPath == newPath && path == newPath) return true;
  // Every refresh of the selection asks again: a file already shown or found unreadable is not
  // decoded (or its password asked) once more unless it changed on disk.
  if (!settledPath.empty() && settledPath == newPath && ModifiedTime(newPath) == settledModified) return true;
  StopAll();
  if (LiveThreadCount() >= threadLimit) return false;
  path = newPath;
  settledPath.clear();
  LImageCodec codec;
  formatId = codec.SetFromFileName(path.c_str()) ? codec.Get() : DetectSourceFormatId(path);
  modified = ModifiedTime(path);
  sizeText = size;
  pageCount = 0;
  before.Clear();
  drawnFor = redrawAskedFor = {};
  after.Clear();
  effectsSpare.Clear();
  decodedFor.reset();
  effectsLeftOut = false;
  ForgetShownSurface();
  currentEffects = nullptr;
  effectsRunning = false;
  effectsStatusText.clear();
  status = kLoading;
  StartPreview();
  Invalidate();
  return true;
}

void PreviewPane::Clear(bool redraw) {
  StopAll();
  currentPreview = nullptr;
  currentEffects = nullptr;
  path.clear();
  settledPath.clear();
  formatId = -1;
  sizeText.clear();
  modified = 0;
  pageCount = 0;
  before.Clear();
  drawnFor = redrawAskedFor = {};
  after.Clear();
  effectsSpare.Clear();
  decodedFor.reset();
  effectsLeftOut = false;
  ForgetShownSurface();
  status = kNothing;
  effectsStatusText.clear();
  effectsRunning = false;
  if (redraw) Invalidate();
}

// The password the conversion of the file uses; whether its effects need the whole picture.
bool PreviewPane::PassPasswordToOptions(const std::string& password) {
  if (!host) return false;
  ConversionOptions& options = host->GetPreviewConversionOptions();
  EffectsOptions effects = options.GetFileEffects(path.c_str());
  const bool own = options.fileEffects.Contains(path.c_str());
  // Unchanged: nothing to store.
  if (own && effects.password == password.c_str()) return effects.HasAnyEffect();
  effects.password = password.c_str();
  if (own || !password.empty()) {
    options.SetFileEffects(path.c_str(), effects);
  } else {
    options.defaultEffects.password = "";
  }
  return effects.HasAnyEffect();
}

// A PDF's security is checked on the thread (the password kept for the file tried there); one
// that needs another password comes back for the question (AskPassword).
void PreviewPane::StartPreview() {
  const bool pdf = strcasecmp(GetPathExtension(path).c_str(), ".pdf") == 0;
  StartDecoding(window ? GetPreviewParameters(path).password : std::string(), pdf, false);
}

void PreviewPane::StartDecoding(const std::string& password, bool checkLock, bool encrypted) {
  const bool decodeFull = PassPasswordToOptions(password);
  // Effects see the picture at its own size, as far as the preview holds one whole; a plain
  // preview needs no more than the pane.
  int boxW = width, boxH = height;
  PictureBox(&boxW, &boxH);
  auto thread = std::make_unique<QVPreviewThread>(path, boxW, boxH);
  thread->whole = decodeFull;
  thread->password = password;
  thread->checkLock = checkLock;
  thread->needsPassword = encrypted;
  thread->makeSpare = decodeFull && FileQualifiesForEffects();
  if (thread->makeSpare && host) {
    thread->effects = std::make_unique<EffectsOptions>(
        host->GetPreviewConversionOptions().GetFileEffects(path.c_str()));
  }
  if (host && host->GetPreviewFilePath() == path && HasPreviewParameters(path))
    thread->cachedImageId = GetPreviewParameters(path).cachedImageId;
  thread->notify = this;
  currentPreview = thread.get();
  thread->Start(4);
  previewThreads.push_back(std::move(thread));
}

void PreviewPane::PictureBox(int* w, int* h) const {
  if (pictureArea.paneW == width && pictureArea.paneH == height && pictureArea.w > 0 &&
      pictureArea.h > 0) {
    *w = pictureArea.w, *h = pictureArea.h;
    return;
  }
  // Before a picture was shown at this size: the pane within its margins, under its caption.
  *w = std::max(1, width - 2 * CharWidthsToPixels(1));
  *h = std::max(1, height - (compact ? 0 : PreviewCaptionHeight(*this)));
}

void PreviewPane::AskPassword(std::unique_ptr<LPDFLock> lock) {
  const std::string asked = path;
  std::string password;
  // The password (none: the empty one) opened the file without the rights the page asks.
  const bool limited = lock && lock->File().authenticated;
  if (window && passwordPrompter && lock) {
    char entered[260] = {};
    snprintf(entered, sizeof entered, "%s", GetPreviewParameters(path).password.c_str());
    // The question runs a loop of its own, in which the selection may refresh: the file asked
    // about is not decoded (nor asked about) again meanwhile.
    promptingPath = asked;
    // One try: a wrong answer is told at once rather than asked again.
    if (PromptForPDFPassword(passwordPrompter, *lock, entered, 1) && entered[0]) {
      password = entered;
    } else {
      passwordPrompter->ShowMessage(
          "Failed",
          limited ? GetFileStatusText(kFileStatusAccessLimited) : "This file is encrypted", "OK");
    }
    promptingPath.clear();
    memset(entered, 0, sizeof entered);
  }
  lock.reset();
  // Another file chosen, or this one cleared, while the question was open.
  if (path != asked || status != kLoading || currentPreview) return;
  if (password.empty()) {
    PassPasswordToOptions(password);
    return EndFailed(limited ? kPreviewAccessLimited : kPreviewEncrypted);
  }
  QvImagePreviewParameters entry = GetPreviewParameters(path);
  entry.password = password;
  entry.effectsCached = false;
  entry.cachedImageId = -1;
  SetPreviewParameters(path, entry);
  StartDecoding(password, false, true);
}

void PreviewPane::OnQueuedNotify(uint32_t code, const void* bytes, uint64_t length) {
  if (code == kPreviewRedrawForPlace) {
    // Still shown, and nothing decoding: drawn again for the place it has now.
    if (status == kShown && !currentPreview && drawnFor.w > 0 && !path.empty())
      StartDecoding(GetPreviewParameters(path).password, false, false);
  } else if ((code >= kPreviewDecoded && code <= kPreviewPageNotDrawn) ||
             (code >= kPreviewAccessLimited && code <= kPreviewEncryptionUnsupported)) {
    OnPreviewNotify(code, PayloadPointer<QVPreviewThread>(bytes, length));
  } else if (code >= kEffectsImageDone && code <= kEffectsImageProgress) {
    OnEffectsNotify(code, PayloadPointer<const void>(bytes, length));
  }
}

void PreviewPane::OnPreviewNotify(uint32_t code, QVPreviewThread* thread) {
  auto it = std::find_if(previewThreads.begin(), previewThreads.end(),
                         [&](const auto& t) { return t.get() == thread; });
  if (it == previewThreads.end()) return;
  std::unique_ptr<QVPreviewThread> owned = std::move(*it);
  previewThreads.erase(it);
  owned->notify = nullptr;
  owned->StopAndWait();
  if (owned.get() != currentPreview) return;
  currentPreview = nullptr;
  if (code == kPreviewNeedsPassword) return AskPassword(std::move(owned->lock));
  if (owned->foundUnlocked) unlockedPdfs[path] = modified;
  if (code != kPreviewStopped) settledModified = modified;
  if (code == kPreviewDecoded) {
    ForgetShownSurface();
    before.MoveFrom(owned->image);
    drawnFor = {};
    if (owned->drawnForBox) drawnFor = {owned->targetWidth, owned->targetHeight};
    effectsSpare.MoveFrom(owned->spare);
    decodedFor = std::move(owned->effects);
    effectsLeftOut = owned->effectsLeftOut;
    bitsPerPixel = int32_t(owned->bitsPerPixel);
    pageCount = owned->pageCount;
    shownWidth = owned->fullWidth > 0 ? owned->fullWidth : before.GetWidth();
    shownHeight = owned->fullHeight > 0 ? owned->fullHeight : before.GetHeight();
    bool cachedShown = false;
    const bool surfaceOfCached = owned->cached.IsValid();
    if (host && host->GetPreviewFilePath() == path && HasPreviewParameters(path)) {
      QvImagePreviewParameters entry = GetPreviewParameters(path);
      entry.originalWidth = shownWidth;
      entry.originalHeight = shownHeight;
      // The stored effects result the thread read, while it is still the one kept for the file.
      if (entry.cachedImageId != -1 && entry.cachedImageId == owned->cachedImageId &&
          owned->cached.IsValid()) {
        after.MoveFrom(owned->cached);
        shownWidth = after.GetWidth();
        shownHeight = after.GetHeight();
        cachedShown = true;
      }
      SetPreviewParameters(path, entry);
    }
    if (cachedShown || !surfaceOfCached)
      AdoptSurface(std::exchange(owned->surface, nullptr), cachedShown ? after : before);
    status = kShown;
    settledPath = path;
    Invalidate();
    StartEffects();
    return;
  }
  if (code == kPreviewStopped) return;
  EndFailed(code);
}

bool PreviewPane::KnownToOpenWithoutPassword(const std::string& file) const {
  auto it = unlockedPdfs.find(file);
  return it != unlockedPdfs.end() && it->second == ModifiedTime(file);
}

void PreviewPane::EndFailed(uint32_t code) {
  settledModified = modified;
  const std::string failed = path;
  Clear(false);
  settledPath = failed;
  status = code == kPreviewFailed                  ? kFailed
           : code == kPreviewTooLarge              ? kTooLarge
           : code == kPreviewPageNotDrawn          ? kPageNotDrawn
           : code == kPreviewAccessLimited         ? kAccessLimited
           : code == kPreviewVersionUnsupported    ? kVersionUnsupported
           : code == kPreviewEncryptionUnsupported ? kEncryptionUnsupported
                                                   : kEncrypted;
  if (code == kPreviewEncrypted && host)
    host->ShowPreviewMessage("This PDF is protected as read-only and cannot be modified.");
  Invalidate();
}

bool PreviewPane::FileQualifiesForEffects() const {
  if (path.empty() || !host || !HasPreviewParameters(path)) return false;
  if (GetPreviewParameters(path).effectsCached) return false;
  return host->GetPreviewConversionOptions().GetFileEffects(path.c_str()).HasAnyEffect();
}

void PreviewPane::StartEffects() {
  effectsRunning = false;
  if (!FileQualifiesForEffects() || !effectsRuns.empty()) return;
  if (effectsLeftOut) {
    host->ShowPreviewMessage("The picture is too large to preview its effects.");
    return;
  }
  const ConversionOptions& options = host->GetPreviewConversionOptions();
  // The effects the picture was decoded for, their resize pinned to its size.
  const EffectsOptions& effects = decodedFor ? *decodedFor : options.GetFileEffects(path.c_str());
  auto run = std::make_unique<QVPreviewEffectsRun>();
  if (effects.showImage && !effects.watermarkImagePath.empty() &&
      LoadImageFile(&run->watermark, effects.watermarkImagePath.c_str(), 3000) > 0)
    ConvertToSRGB(run->watermark);
  // The preview thread's copy of the picture when it made one; else a copy made here.
  const bool spareFits = effectsSpare.IsValid() && effectsSpare.GetWidth() == before.GetWidth() &&
                         effectsSpare.GetHeight() == before.GetHeight() &&
                         effectsSpare.GetPixelFormat() == before.GetPixelFormat();
  if (spareFits)
    run->source.MoveFrom(effectsSpare);
  else if (!run->source.CopyFrom(before))
    return;
  effectsSpare.Clear();
  int32_t w = before.GetWidth(), h = before.GetHeight();
  if (effects.GetUpscaleTarget(w, h, 0)) {
    const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    const uint64_t available = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    if (EstimateSuperResolutionMemory(w, h) > available / 2) {
      host->ShowPreviewMessage(
          "Cannot process scaled method due to insufficent memory. Please change upscale method.");
      effectsStatusText.clear();
      Invalidate();
      return;
    }
  }
  run->output = options.outputFormat;
  run->thread = std::make_unique<PreviewEffectsThread>(effects, &run->output, &run->source,
                                                       &run->watermark, true, false);
  run->thread->notifyHandler = this;
  effectsRunning = true;
  currentEffects = run.get();
  run->thread->Start(4);
  effectsRuns.push_back(std::move(run));
}

void PreviewPane::OnEffectsNotify(uint32_t code, const void* thread) {
  auto it = std::find_if(effectsRuns.begin(), effectsRuns.end(),
                         [&](const auto& r) { return r->thread.get() == thread; });
  if (it == effectsRuns.end()) return;
  const bool current = it->get() == currentEffects;
  if (code == kEffectsImageProgress) {
    if (current) {
      effectsRunning = true;
      char text[64];
      snprintf(text, sizeof text, "Loading Effects ... %d%%",
               int((*it)->thread->lastProgress.load() * 100));
      effectsStatusText = text;
      Invalidate();
    }
    return;
  }
  std::unique_ptr<QVPreviewEffectsRun> run = std::move(*it);
  effectsRuns.erase(it);
  run->thread->notifyHandler = nullptr;
  run->thread->StopAndWait();
  // A result not taken leaves no file behind.
  int stored = run->thread->storedId.exchange(-1);
  auto dropStored = [&] {
    if (stored != -1) ImageBufferTempStore::Shared().Remove(stored);
    stored = -1;
  };
  if (!current) return dropStored();
  currentEffects = nullptr;
  effectsRunning = false;
  effectsStatusText.clear();
  if (code == kEffectsImageDone) {
    if (FileQualifiesForEffects()) {
      ForgetShownSurface();
      after.MoveFrom(run->thread->result);
      AdoptSurface(std::exchange(run->thread->surface, nullptr), after);
      shownWidth = after.GetWidth();
      shownHeight = after.GetHeight();
      if (stored != -1) {
        QvImagePreviewParameters entry = GetPreviewParameters(path);
        entry.effectsCached = true;
        entry.cachedImageId = stored;
        SetPreviewParameters(path, entry);
        stored = -1;
      }
    }
  } else if (code == kEffectsImageFailed || code == kEffectsImageTooLarge) {
    if (host) host->ShowPreviewMessage("Failed to Load Effects");
  }
  dropStored();
  Invalidate();
}

cairo_surface_t* PreviewPane::SurfaceOf(const LImageBuffer& picture) {
  ShownSurface& kept = shownSurface;
  if (kept.surface && kept.pixels == picture.GetPixels() && kept.width == picture.GetWidth() &&
      kept.height == picture.GetHeight() && kept.format == picture.GetPixelFormat()) {
    return kept.surface;
  }
  ForgetShownSurface();
  kept.surface = CreateSurfaceFromImageBuffer(picture, false);
  if (!kept.surface) return nullptr;
  kept.pixels = picture.GetPixels();
  kept.width = picture.GetWidth();
  kept.height = picture.GetHeight();
  kept.format = picture.GetPixelFormat();
  return kept.surface;
}

void PreviewPane::AdoptSurface(cairo_surface_t* surface, const LImageBuffer& picture) {
  if (!surface) return;
  ForgetShownSurface();
  shownSurface = {surface, picture.GetPixels(), picture.GetWidth(), picture.GetHeight(),
                  picture.GetPixelFormat()};
}

void PreviewPane::ForgetShownSurface() {
  if (shownSurface.surface) cairo_surface_destroy(shownSurface.surface);
  shownSurface = ShownSurface();
  if (fittedSurface.surface) cairo_surface_destroy(fittedSurface.surface);
  fittedSurface = FittedSurface();
  wantedCopy = {};
  if (fittedThread) fittedThread->RequestStop();
}

void PreviewPane::KeepFitted(cairo_surface_t* copy, cairo_surface_t* source,
                             const FittedPlacement& placement, bool quick) {
  if (!copy) return;
  if (fittedSurface.surface) cairo_surface_destroy(fittedSurface.surface);
  fittedSurface = {copy, source, placement, quick};
}

void PreviewPane::StartFittedCopy() {
  // The job keeps the picture referenced: the pane may let go of it meanwhile, and while the job
  // lives no other picture takes its address.
  cairo_surface_flush(wantedCopy.source);
  const std::shared_ptr<cairo_surface_t> source(cairo_surface_reference(wantedCopy.source),
                                                cairo_surface_destroy);
  const int w = wantedCopy.sourceW, h = wantedCopy.sourceH;
  const FittedPlacement placement = wantedCopy.placement;
  fittedThread = LSurfaceThread::Start(
      [source, w, h, placement] { return MakeFittedCopy(source.get(), w, h, placement, false); },
      [this](LSurfaceThread* job, cairo_surface_t* made) { OnFittedCopyMade(job, made); });
  if (fittedThread) {
    fittedThreadSource = source.get();
    fittedThreadPlacement = placement;
    return;
  }
  // No thread to be had: made here rather than never.
  const uint64_t pixels = uint64_t(wantedCopy.sourceW) * uint64_t(wantedCopy.sourceH);
  mostPixelsScaledOnMain = std::max(mostPixelsScaledOnMain, pixels);
  KeepFitted(MakeFittedCopy(wantedCopy.source, wantedCopy.sourceW, wantedCopy.sourceH,
                            wantedCopy.placement, false),
             wantedCopy.source, wantedCopy.placement, false);
  wantedCopy = {};
}

void PreviewPane::OnFittedCopyMade(LSurfaceThread* job, cairo_surface_t* made) {
  if (!fittedThread || fittedThread.get() != job) {
    if (made) cairo_surface_destroy(made);
    return;
  }
  // Kept until the comparisons below are done: it holds the source they compare.
  const std::shared_ptr<LSurfaceThread> ended = std::move(fittedThread);
  cairo_surface_t* const source = std::exchange(fittedThreadSource, nullptr);
  const FittedPlacement placement = fittedThreadPlacement;
  const bool wanted = wantedCopy.source == source && wantedCopy.placement == placement;
  if (wanted && made) {
    KeepFitted(made, source, placement, false);
    wantedCopy = {};
    InvalidateRect(placement.left, placement.top, placement.width, placement.height);
    return;
  }
  if (made) cairo_surface_destroy(made);
  // Without memory for it, the quick copy stays until the next paint asks again.
  if (wanted || !wantedCopy.source) {
    wantedCopy = {};
    return;
  }
  // The pane asked for another size (or picture) meanwhile.
  StartFittedCopy();
  if (!wantedCopy.source) Invalidate();
}

void PreviewPane::DrawFitted(LPaintContext* pc, cairo_surface_t* surface, int sourceW, int sourceH,
                             float x, float y, float w, float h) {
  cairo_t* cr = pc->DrawableContext();
  // Kept only where the pane's pixels are the target's pixels (at any backing scale): a copy at
  // whole-pixel offsets then puts the same pixels on the screen as scaling the picture there
  // would.
  const bool pixelsAligned = UserUnitsAreWholeDevicePixels(cr);
  const uint64_t sourcePixels = uint64_t(sourceW) * uint64_t(sourceH);
  if (!pixelsAligned) {
    mostPixelsScaledOnMain = std::max(mostPixelsScaledOnMain, sourcePixels);
    pc->DrawImageSurface(surface, sourceW, sourceH, x, y, w, h, 1.0f);
    return;
  }
  const FittedPlacement placement = FittedPlacement::Of(x, y, w, h);
  if (placement.width <= 0 || placement.height <= 0) return;
  FittedSurface& fitted = fittedSurface;
  const bool placed = fitted.surface && fitted.source == surface && fitted.placement == placement;
  // A picture no larger than its place costs no more to scale than the paint itself.
  if (!placed && sourcePixels <= uint64_t(placement.width) * uint64_t(placement.height)) {
    mostPixelsScaledOnMain = std::max(mostPixelsScaledOnMain, sourcePixels);
    KeepFitted(MakeFittedCopy(surface, sourceW, sourceH, placement, false), surface, placement,
               false);
    wantedCopy = {};  // a copy on its way for an earlier, smaller place is not wanted now
  } else if (!placed || fitted.quick) {
    if (wantedCopy.source != surface || !(wantedCopy.placement == placement)) {
      wantedCopy = {surface, sourceW, sourceH, placement};
      // One copy is made at a time; the last size asked for follows when it ends.
      if (!fittedThread) StartFittedCopy();
    }
    if (!(fitted.surface && fitted.source == surface && fitted.placement == placement)) {
      cairo_surface_t* quick =
          fitted.surface && fitted.source == surface
              ? MakeFittedCopy(fitted.surface, fitted.placement.width, fitted.placement.height,
                               placement, true)
              : MakeFittedCopy(surface, sourceW, sourceH, placement, true);
      KeepFitted(quick, surface, placement, true);
    }
  }
  if (!fitted.surface || fitted.source != surface || !(fitted.placement == placement)) return;
  CopySurfaceAt(cr, fitted.surface, placement.left, placement.top);
}

void PreviewPane::OnMouseMove(int x, int y) {
  if (x >= imageRect.left && x < imageRect.right && y >= imageRect.top && y < imageRect.bottom)
    SetPointingHandCursor();
  else
    SetArrowCursor();
}

void PreviewPane::OnLButtonUp(int x, int y) {
  if (x >= imageRect.left && x < imageRect.right && y >= imageRect.top && y < imageRect.bottom)
    SendParentMessage(kOpenViewerMessage, 0, 0);
}

bool PreviewPane::DescribeAccessibleControl(AKAccessibleInfo* info) const {
  info->role = AKAccessibleRole::kPanel;
  info->name = "Preview";
  return true;
}

bool PreviewPane::DescribeAccessiblePart(int part, AKAccessibleInfo* info,
                                         LRectangle* pixels) const {
  if (part < 0 || part >= int(shownTexts.size())) return false;
  info->role = AKAccessibleRole::kLabel;
  info->name = shownTexts[size_t(part)].text;
  info->states = kAKAccessibleEnabled;
  *pixels = shownTexts[size_t(part)].rect;
  return true;
}

bool PreviewPane::GetAccessiblePartText(int part, AKAccessibleTextState* state) const {
  if (part < 0 || part >= int(shownTexts.size())) return false;
  state->text = shownTexts[size_t(part)].text;
  return true;
}

void PreviewPane::PaintMessage(LPaintContext* pc, int W, int H, int header) {
  const PaneColours colours = Colours();
  LGuiSolidBrush fill(colours.message);
  pc->FillRect(&fill, 0, 0, float(W), float(H));
  const char* text = effectsRunning && showAfter && !effectsStatusText.empty()
                         ? effectsStatusText.c_str() : StatusText(status);
  // The desktop's look shows a status on the view alone, as a GTK view shows its placeholder or
  // a message but never one over the other.
  const bool placeholder = !*text || !AKGetThemePainter();
  // Read from its file once: the empty pane repaints whenever a batch's window passes over it.
  if (placeholder && !placeholderIconRead) {
    placeholderIconRead = true;
    if (!placeholderIcon.LoadResourceId(347)) placeholderIcon.LoadResourceId(320);
  }
  if (placeholder && !placeholderIcon.IsEmpty()) {
    const int side = std::min(W, H) / 2;
    if (side > 0) pc->DrawImageStretched(&placeholderIcon, float((W - side) / 2), float((H - side) / 2),
                                         float(side), float(side), 0.35f);
  }
  const int m = CharWidthsToPixels(1);
  LFontDescription font;
  font.size = float(kAKSystemFontSize * 1.1 * backingScale);
  font.sizeUnit = LFontDescription::kUnitPoints;
  pc->SetFont(font);
  LDrawTextFormat centred;
  centred.horizontalAlignment = LDrawTextFormat::kAlignCentre;
  centred.verticalAlignment = LDrawTextFormat::kAlignMiddle;
  centred.wordWrap = 1;
  const LGuiSolidBrush white(colours.text);
  if (*text) {
    pc->DrawTextInBox(text, LTextBox{float(m), float(header), float(W - m), float(H)}, &centred, &white);
    shownTexts.push_back({text, LRectangle{m, header, W - m, H}});
  }
}

void PreviewPane::OnPaint(LPaintContext* pc) {
  imageRect = {};
  factsTop = height;
  shownTexts.clear();
  if (!window) return;
  const int W = width, H = height;
  const int m = CharWidthsToPixels(1);
  const int contentW = W - 2 * m;
  const PaneColours colours = Colours();
  LGuiSolidBrush background(colours.background);
  pc->FillRect(&background, 0, 0, float(W), float(H));
  const int h = compact ? 0 : PreviewCaptionHeight(*this);
  const LFontDescription font = PaneFont(backingScale);
  // An unknown format (-1) still shows its picture when one was decoded.
  const bool message = path.empty() || formatId >= kImageCodecCount || status != kShown;
  if (message) PaintMessage(pc, W, H, h);
  if (!compact) PaintPreviewCaption(pc, *this);
  if (message) return;

  // Facts block at the bottom.
  pc->SetFont(font);
  LImageCodec codec(formatId);
  std::string formatName = codec.GetDisplayName() ? codec.GetDisplayName() : "";
  if (const char* nameInFile = codec.GetNameInFile(path.c_str())) formatName = nameInFile;
  char line[400];
  // Each fact is a caption and a value, drawn in two columns and told to a reader as one label.
  struct Fact {
    const char* caption;
    std::string value;
  };
  std::vector<Fact> facts = {{"File name", GetPathFileTitle(GetPathFileName(path))},
                             {"Format", formatName}};
  QvImagePreviewParameters entry;
  if (host && host->GetPreviewFilePath() == path) entry = GetPreviewParameters(path);
  if (entry.originalWidth && (entry.originalWidth != shownWidth || entry.originalHeight != shownHeight))
    snprintf(line, sizeof line, "%d x %d (Original: %d x %d)", shownWidth, shownHeight,
             entry.originalWidth, entry.originalHeight);
  else
    snprintf(line, sizeof line, "%d x %d", shownWidth, shownHeight);
  facts.push_back({"Dimensions", line});
  snprintf(line, sizeof line, "%d bpp", bitsPerPixel);
  facts.push_back({"Color depth", line});
  if (pageCount > 1) facts.push_back({"Pages", std::to_string(pageCount)});
  facts.push_back({"File size", sizeText});
  char date[64] = {}, time[64] = {};
  FormatDateTime(modified, date, time);
  facts.push_back({"Last modified", std::string(date) + " " + time});
  std::string values;
  for (const Fact& fact : facts) values += (values.empty() ? "" : "\n") + fact.value;
  LDrawTextFormat wrap;
  wrap.wordWrap = 1;
  float labelW = 0, unused = 0;
  pc->MeasureText(&labelW, &unused, "Last modified", &wrap, LTextBox{});
  const int labelColumn = int(labelW * 1.25f);
  const int valueColumn = std::max(1, contentW - labelColumn);
  float vw = 0, t = 0, nameW = 0, nameH = 0;
  pc->MeasureText(&vw, &t, values.c_str(), &wrap, LTextBox{0, 0, float(valueColumn), 0});
  const std::string& title = facts[0].value;
  pc->MeasureText(&nameW, &nameH, title.c_str(), &wrap, LTextBox{});
  const int n = std::max(1, int(std::ceil(nameW / valueColumn)));
  std::string labels;
  for (const Fact& fact : facts) {
    labels += std::string(labels.empty() ? "" : "\n") + fact.caption + ": ";
    if (&fact == &facts[0]) labels += std::string(size_t(n - 1), '\n');
  }
  // Where the pane is too short for both, the facts give way: never drawn over the caption, never
  // squeezing the picture below a few lines of text.
  if (float(H - h - CharHeightsToPixels(kMinPictureLines)) < t) t = 0;
  factsTop = H - int(t);
  if (t > 0) {
    const LGuiSolidBrush textBrush(colours.facts);
    pc->SetShouldAntialias(false);
    pc->DrawTextInBox(labels.c_str(), LTextBox{float(m), float(H - t), float(m + contentW / 2), float(H)}, &wrap, &textBrush);
    pc->DrawTextInBox(values.c_str(), LTextBox{float(m + labelColumn), float(H - t), float(m + labelColumn + valueColumn), float(H)}, &wrap, &textBrush);
    pc->SetShouldAntialias(true);
    float unusedW = 0, lineH = 0;
    pc->MeasureText(&unusedW, &lineH, "Ag", &wrap, LTextBox{});
    int top = H - int(t);
    for (const Fact& fact : facts) {
      const int lines = &fact == &facts[0] ? n : 1;
      const int bottom = std::min(H, top + int(std::lround(lineH * float(lines))));
      shownTexts.push_back({std::string(fact.caption) + ": " + fact.value,
                            LRectangle{m, top, m + contentW, bottom}});
      top = bottom;
    }
  }

  // The picture, fitted into what is left.
  const float areaW = float(contentW), areaH = float(H) - t - float(h);
  const LImageBuffer* shown = showAfter && after.IsValid() ? &after : &before;
  if (!shown->IsValid() || shown->GetWidth() == 0 || shown->GetHeight() == 0 || areaH <= 0) return;
  pictureArea = {W, H, int(areaW), int(areaH)};
  // A drawing drawn for another place (the facts took other room, the pane was resized) is
  // drawn again for this one, once for each place.
  if (drawnFor.w > 0 && !currentPreview && shown == &before &&
      (drawnFor.w != pictureArea.w || drawnFor.h != pictureArea.h) &&
      (redrawAskedFor.w != pictureArea.w || redrawAskedFor.h != pictureArea.h)) {
    redrawAskedFor = {pictureArea.w, pictureArea.h};
    PostCode(this, kPreviewRedrawForPlace);
  }
  float s = std::min(areaW / shown->GetWidth(), areaH / shown->GetHeight());
  // A picture made to fit its place (a drawing drawn at the size shown) is laid on whole pixels
  // as it is, not scaled by the rounding of its size.
  const bool fits = float(shown->GetWidth()) <= areaW && float(shown->GetHeight()) <= areaH;
  if (fits && (float(shown->GetWidth()) > areaW - 1 || float(shown->GetHeight()) > areaH - 1))
    s = 1;
  const float sw = shown->GetWidth() * s, sh = shown->GetHeight() * s;
  if (currentEffects && effectsRunning && showAfter) {
    LDrawTextFormat centred;
    centred.horizontalAlignment = LDrawTextFormat::kAlignCentre;
    centred.verticalAlignment = LDrawTextFormat::kAlignMiddle;
    const LGuiSolidBrush white(colours.text);
    pc->DrawTextInBox(effectsStatusText.c_str(), LTextBox{0, float(h), float(W), float(h) + areaH}, &centred, &white);
    return;
  }
  float x = m + (areaW - sw) / 2, y = h + (areaH - sh) / 2;
  if (s == 1) x = std::floor(x), y = std::floor(y);
  if (before.GetPixelFormat() == 0) {
    // Transparent parts show over a checkerboard.
    const LGuiSolidBrush light(Grey(255)), darkCell(Grey(223));
    const int x0 = int(std::ceil(x)), y0 = int(std::ceil(y));
    const int cw = int(std::floor(sw)) - 1, chh = int(std::floor(sh)) - 1;
    const int cell = std::max(1, int(10 * backingScale));
    for (int cy = 0; cy < chh; cy += cell)
      for (int cx = 0; cx < cw; cx += cell)
        pc->FillRect(((cx / cell + cy / cell) & 1) ? &darkCell : &light, float(x0 + cx), float(y0 + cy),
                     float(std::min(cell, cw - cx)), float(std::min(cell, chh - cy)));
  }
  if (cairo_surface_t* surface = SurfaceOf(*shown))
    DrawFitted(pc, surface, shown->GetWidth(), shown->GetHeight(), x, y, sw, sh);
  imageRect = {int(x), int(y), int(x) + int(sw), int(y) + int(sh)};
}
