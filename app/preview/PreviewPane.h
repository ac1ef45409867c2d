// The painted area beside the file list that shows the selected picture (after its effects when
// it has any) with the file's facts below it. Decoding and effects run on threads that report
// through queued notifications; every member is used on the main thread only.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/preview/QVFittedCopy.h"
#include "base/threads/LQueuedNotifyDataHandler.h"
#include "graphics/LGuiCocoaImage.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LSurfaceThread.h"
#include "image/model/LImageBuffer.h"

class ConversionOptions;
class EffectsOptions;
class LPDFLock;
class LPDFPasswordPrompter;
class QVPreviewThread;
struct QVPreviewEffectsRun;

// The pane's caption strip across the top of a control standing for it: the desktop theme's list
// column header with "Preview" centred (without a theme a flat grey strip). Its height in pixels.
int PreviewCaptionHeight(const LPaintControl& control);
void PaintPreviewCaption(LPaintContext* context, const LPaintControl& control);

// What the pane asks of the window that owns it (the main window; the combine dialog has none).
class QVPreviewHost {
 public:
  virtual ~QVPreviewHost() = default;
  virtual ConversionOptions& GetPreviewConversionOptions() = 0;
  // The file whose facts the pane shows as the window's preview file.
  virtual std::string GetPreviewFilePath() = 0;
  virtual void ShowPreviewMessage(const char* text) = 0;
};

// The per-file cache entry.
struct QvImagePreviewParameters {
  std::string password;
  int32_t originalWidth = 0, originalHeight = 0;
  bool effectsCached = false;
  int32_t cachedImageId = -1;
};

class PreviewPane : public LCustomPaintControl, public LQueuedNotifyDataHandler {
 public:
  // A picture to look at: Tab passes it by.
  bool IsKeyboardStop() const override { return false; }
  enum Status : int32_t {
    kLoading = 0,
    kFailed = 5,
    kEncrypted = 6,
    kTooLarge = 7,
    kShown = 10,
    kPageNotDrawn = 28,
    kVersionUnsupported = 30,
    kEncryptionUnsupported = 31,
    kAccessLimited = 32,
    kNothing = 14,
  };
  // The message a click on the picture sends to the owner window.
  static constexpr int kOpenViewerMessage = 2026;

  explicit PreviewPane(QVPreviewHost* host);
  ~PreviewPane() override;

  void Attach(LWindow* window, int controlId) override;

  // False when the file is not previewed now (too many threads still running); true when it is
  // shown or being decoded.
  bool ShowFile(const std::string& path, const std::string& sizeText);
  // Asks every thread to stop and forgets the shown file.
  void Clear(bool redraw);
  // The same, the name the conversion commands use.
  void ResetPreview(bool redraw) { Clear(redraw); }
  void SetPreviewParameters(const std::string& path, const QvImagePreviewParameters& parameters);
  QvImagePreviewParameters GetPreviewParameters(const std::string& path) const;
  bool HasPreviewParameters(const std::string& path) const { return cache.count(path) != 0; }
  // True when a preview found the PDF, unchanged since, opening without a password: a
  // conversion need not read it again to know.
  bool KnownToOpenWithoutPassword(const std::string& path) const;
  // The decoded picture of the shown file (after its effects when they are done), or null.
  const LImageBuffer* GetShownImage() const;

  void SetPasswordPrompter(LPDFPasswordPrompter* prompter) { passwordPrompter = prompter; }
  void SetShowAfter(bool after);

  void OnPaint(LPaintContext* context) override;
  void OnQueuedNotify(uint32_t code, const void* bytes, uint64_t length) override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  // Told to assistive tools as a panel whose message, or the file's facts below the picture, are
  // labels, each where the last paint put it.
  bool DescribeAccessibleControl(AKAccessibleInfo* info) const override;
  int GetAccessiblePartCount() const override { return int(shownTexts.size()); }
  bool DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const override;
  bool GetAccessiblePartText(int part, AKAccessibleTextState* state) const override;

  // The file whose preview has ended, shown or failed; empty while one loads or none is asked.
  const std::string& EndedPath() const { return settledPath; }

  // State, read by the window and by tests.
  int32_t status = kNothing;
  std::string path;
  int32_t formatId = -1;
  uint64_t pageCount = 0;
  int64_t modified = 0;
  std::string sizeText;
  int32_t shownWidth = 0, shownHeight = 0, bitsPerPixel = 0;
  bool effectsRunning = false;
  std::string effectsStatusText;
  uint64_t threadLimit;
  bool compact;
  bool showAfter = true;
  LImageBuffer before, after;
  LImageBuffer effectsSpare;  // a copy of before made by the preview thread, for the next effects run
  // The effects before was decoded for (its resize pinned to before's size); null for a picture
  // decoded without effects.
  std::unique_ptr<EffectsOptions> decodedFor;
  // The picture was too large to hold whole for its effects: before is the pane's picture alone.
  bool effectsLeftOut = false;
  // Every thread not yet reaped, preview and effects together.
  size_t LiveThreadCount() const;
  // True while the picture's scaled copy for the last paint is being made; the pane repaints
  // the picture when it is ready.
  bool FittedCopyPending() const { return wantedCopy.source != nullptr; }
  // The most source pixels the main thread has scaled one picture from with filtering since the
  // pane was made: no more than the pane's own area when large pictures are scaled elsewhere.
  uint64_t MostPixelsScaledOnMainThread() const { return mostPixelsScaledOnMain; }
  // Where the last paint put the picture, and the top of the facts block below it (the pane's
  // height when none was drawn), in pixels.
  LRectangle PictureRect() const { return {imageRect.left, imageRect.top, imageRect.right, imageRect.bottom}; }
  int FactsTop() const { return factsTop; }
  // The least height, in lines of text, the picture keeps before the facts give way.
  static constexpr float kMinPictureLines = 5;

 private:
  void StartPreview();
  void StartDecoding(const std::string& password, bool checkLock, bool encrypted);
  // The box the picture is shown in, in pixels: where the last paint at the pane's size put it.
  void PictureBox(int* w, int* h) const;
  bool PassPasswordToOptions(const std::string& password);
  void AskPassword(std::unique_ptr<LPDFLock> lock);
  void EndFailed(uint32_t code);
  void StartEffects();
  bool FileQualifiesForEffects() const;
  void OnPreviewNotify(uint32_t code, QVPreviewThread* thread);
  void OnEffectsNotify(uint32_t code, const void* thread);
  void PaintMessage(LPaintContext* context, int W, int H, int header);
  void StopAll();

  // The shown picture made ready for drawing, kept from paint to paint for as long as the same
  // pixels show: made anew at each paint, a full-size picture held the main thread for tens of
  // milliseconds every time the window repainted.
  struct ShownSurface {
    cairo_surface_t* surface = nullptr;
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0, format = -1;
  };
  ShownSurface shownSurface;
  cairo_surface_t* SurfaceOf(const LImageBuffer& picture);
  // Keeps a surface a thread made of the picture as the shown one (null keeps nothing).
  void AdoptSurface(cairo_surface_t* surface, const LImageBuffer& picture);
  void ForgetShownSurface();
  // The shown surface scaled into its place once, painted as it is at later paints: scaling the
  // whole picture down at every expose (a progress window moving over the pane while a batch
  // runs) holds up the main loop. A picture larger than its place is scaled on a thread; until
  // that copy is made the pane paints a quick one (the last copy stretched, or the picture
  // sampled without filtering), never waiting for it.
  struct FittedSurface {
    cairo_surface_t* surface = nullptr;
    cairo_surface_t* source = nullptr;  // the shown surface it was made of
    FittedPlacement placement;
    bool quick = false;  // made while the scaled copy is on its way
  };
  FittedSurface fittedSurface;
  // The copy being made, and what of and for (its source kept referenced by the job).
  std::shared_ptr<LSurfaceThread> fittedThread;
  cairo_surface_t* fittedThreadSource = nullptr;
  FittedPlacement fittedThreadPlacement;
  // The copy the last paint asked for and has not got yet (source null when none).
  struct {
    cairo_surface_t* source = nullptr;
    int sourceW = 0, sourceH = 0;
    FittedPlacement placement;
  } wantedCopy;
  void DrawFitted(LPaintContext* pc, cairo_surface_t* surface, int sourceW, int sourceH, float x,
                  float y, float w, float h);
  void KeepFitted(cairo_surface_t* copy, cairo_surface_t* source, const FittedPlacement& placement,
                  bool quick);
  void StartFittedCopy();
  void OnFittedCopyMade(LSurfaceThread* job, cairo_surface_t* made);

  QVPreviewHost* host;
  LPDFPasswordPrompter* passwordPrompter = nullptr;
  std::vector<std::unique_ptr<QVPreviewThread>> previewThreads;  // newest last
  QVPreviewThread* currentPreview = nullptr;
  std::string promptingPath;  // the file whose password is being asked
  std::map<std::string, int64_t> unlockedPdfs;  // with their modification times then
  // The file whose preview ended (shown or failed) and its modification time then.
  std::string settledPath;
  int64_t settledModified = 0;
  std::vector<std::unique_ptr<QVPreviewEffectsRun>> effectsRuns;
  QVPreviewEffectsRun* currentEffects = nullptr;
  std::map<std::string, QvImagePreviewParameters> cache;
  LGuiCocoaImage placeholderIcon;
  bool placeholderIconRead = false;
  struct { int left = 0, top = 0, right = 0, bottom = 0; } imageRect;
  int factsTop = 0;
  // The room the last paint gave the picture, and the pane's size then.
  struct {
    int paneW = 0, paneH = 0, w = 0, h = 0;
  } pictureArea;
  // The box the shown drawing was drawn to fit (0 x 0: a picture decoded, or a drawing for its
  // effects), and the place it was last asked to be drawn again for.
  struct Box {
    int w = 0, h = 0;
  };
  Box drawnFor, redrawAskedFor;
  uint64_t mostPixelsScaledOnMain = 0;
  struct ShownText {
    std::string text;
    LRectangle rect;
  };
  std::vector<ShownText> shownTexts;
};
