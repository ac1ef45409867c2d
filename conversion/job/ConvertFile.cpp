// One source file to its output file or files, on a batch worker: the file's effects, its
// frames or pages decoded one at a time, transparency flattened where the output cannot keep
// it, the output named and reserved, encoded into a temporary file beside the target and moved
// over it only when complete, and its metadata carried over.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/files/LPath.h"
#include "base/settings/QVFeatures.h"
#include "base/strings/LString.h"
#include "base/threads/LSourceTurn.h"
#include "codecs/ColourConversion.h"
#include "codecs/LEncoderOptions.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/formats/ExifMetadata.h"
#include "conversion/combine/CombineJob.h"
#include "conversion/job/OutputFormats.h"
#include "conversion/job/OutputNaming.h"
#include "conversion/job/PixelLimits.h"
#include "conversion/job/QVConversionJob.h"
#include "conversion/job/SourceFiles.h"
#include "effects/DrawingPageEffects.h"
#include "effects/EffectRows.h"
#include "effects/EffectsLoading.h"
#include "effects/EffectsPipeline.h"
#include "effects/PixelBudget.h"
#include "effects/ResizeDecodeRule.h"
#include "effects/ResizeStep.h"
#include "image/geometry/FilteredScaler.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "options/EffectNames.h"
#include "options/ResizeGeometry.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/drawing/LDrawingLoaders.h"
#include "pdf/pages/LPdfImagePages.h"
#include "vector/LDrawingPage.h"
#include "vector/writers/LDrawingExport.h"

namespace {

// The decoders and encoders the format records name are not entered by two workers at once.
LLockObject& OneAtATimeLock() {
  static LLockObject* lock = new LLockObject;
  return *lock;
}

// DOCX documents are written one at a time.
LLockObject& DocxWriteLock() {
  static LLockObject* lock = new LLockObject;
  return *lock;
}

// The effects' pixel budget, as a share of the output's limits.
constexpr float kEffectsBudgetFactor = 0.5f;

bool IsVectorId(int32_t id) { return LImageCodec(id).Holds(kFormatHoldsDrawing); }
bool IsAnimatedOutput(int32_t index) { return LImageCodec(index).Holds(kFormatHoldsFrames); }
bool IsCameraRawId(int32_t id) { return LImageCodec(id).Holds(kFormatHoldsSensorData); }

// Whether every step after the decode works on 4:2:0 planes as on pixel format 0, without
// converting them to RGB: the resize is the only effect and the output is lossy WebP or JPEG,
// whose encoders code 4:2:0 planes. A photograph then never stands in memory as RGB: a 100 Mpx
// JPEG shrunk to a quarter held 100 MiB of pixels at its reduced DCT scale, and holds 38 MiB.
bool TakesYCbCr420(const QVImageCodec& out, const ConversionOptions& options,
                   const EffectsOptions& effects) {
  if (effects.HasEffectBesidesResize()) return false;
  return LImageCodec(out.output.PictureFormat()).Holds(kFormatHoldsYCbCr420) &&
         !EncodesLossless(out.codec, options.encodeSettings);
}

// Outputs whose files carry the picture's colour profile; the others get sRGB pixels.
bool HoldsColourProfile(const QVImageCodec& out) {
  const QVOutputKindRecord* kind = out.output.Kind();
  return kind ? kind->keepsColourProfile : LImageCodec(out.codec).Holds(kFormatHoldsColourProfile);
}

// Effects that lay one picture over another mix values of both: the photograph is brought
// into sRGB, the space the laid pictures are brought into when they are loaded.
bool MixesPictures(const ConversionOptions& options, const EffectsOptions& effects) {
  return effects.showImage || options.background == BackgroundImageFile;
}

// Whether a grey picture can keep its grey profile into the output: one that writes a grey
// picture in one grey channel with the profile (a PDF page's picture), the picture opaque and
// no effect but a resize on it, so that nothing gives it a colour the profile cannot describe.
// Every other output gets it as sRGB values, converted before the effects.
bool KeepsGreyProfile(const QVImageCodec& out, const EffectsOptions& effects,
                      const LImageBuffer& image) {
  return HoldsColourProfile(out) && LImageCodec(out.codec).Holds(kFormatHoldsGreyProfile) &&
         !effects.HasEffectBesidesResize() && image.IsOpaque();
}

bool IsMultiPageOutput(const QVImageCodec& out) {
  if (const QVOutputKindRecord* kind = out.output.Kind()) return kind->combines;
  return LImageCodec(out.codec).IsMultiFrame();
}

std::string OutputExtension(const QVImageCodec& out) {
  if (const QVOutputKindRecord* kind = out.output.Kind()) return kind->extension;
  const char* extension = LImageCodec(out.codec).GetOutputExtension();
  return extension ? extension : "";
}

// {id, id}; a name without extension is identified from its contents and is given the same
// pair, so that it converts like a named file.
QVImageCodec DetectInputCodec(const std::string& path) {
  return QVImageCodec::OfFormat(DetectSourceFormatId(path));
}

QVImageCodec OutputCodecOf(const ConversionOptions& options) {
  QVImageCodec out = options.outputFormat;
  out.codec = out.output.PictureFormat();
  return out;
}

std::string PageName(const std::string& title, uint64_t page, int width) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*llu", width, (unsigned long long)page);
  return title + "-page" + digits;
}

int PageNumberWidth(uint64_t count) {
  return count > 1 ? int(std::ceil(std::log10(float(count)))) : 1;
}

uint64_t FileSizeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

// White with light grey 8-pixel squares from the top-left corner, opaque.
void FillCheckerboard(LImageBuffer& image) {
  uint8_t* pixels = image.GetWritablePixels();
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = pixels + uint64_t(y) * image.GetStride();
    for (int x = 0; x < image.GetWidth(); ++x) {
      uint8_t v = ((x / 8 + y / 8) & 1) ? 223 : 255;
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
      row[4 * x + 3] = 255;
    }
  }
}

// Composites a format-0 image over the background of the options. 0 done, 14 cancelled, 5 or 9
// failed.
int32_t CompositeOverBackground(LImageBuffer& image, const ConversionOptions& options) {
  if (options.background == BackgroundCheckerPattern) {
    LImageBuffer board;
    if (!board.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGRA32)) return 5;
    FillCheckerboard(board);
    image.AlphaBlendRectInto(board, 0, 0, 0, 0, image.GetWidth(), image.GetHeight());
    board.SetResolutionX(image.GetResolutionX());
    board.SetResolutionY(image.GetResolutionY());
    image.MoveFrom(board);
    return 0;
  }
  if (options.background == BackgroundImageFile) {
    LImageBuffer loaded;
    LDefaultProgressHandler silent;
    if (LoadImageFileWithProgress(&silent, &loaded, options.backgroundImagePath.c_str(),
                                  kImageFileLockTimeoutMs) > 0 &&
        loaded.IsValid()) {
      ConvertToSRGB(loaded);
      LImageBuffer background;
      if (loaded.GetPixelFormat() != PixelFormatBGRA32) {
        if (!loaded.FlattenAlphaInto(background, 0)) return 9;
      } else {
        background.MoveFrom(loaded);
      }
      if (background.GetWidth() != image.GetWidth() ||
          background.GetHeight() != image.GetHeight()) {
        LImageBuffer resized;
        background.ResizeInto(resized, image.GetWidth(), image.GetHeight(), false, 1);
        if (!resized.IsValid()) return 9;
        background.MoveFrom(resized);
      }
      image.AlphaBlendRectInto(background, 0, 0, 0, 0, image.GetWidth(), image.GetHeight());
      background.SetResolutionX(image.GetResolutionX());
      background.SetResolutionY(image.GetResolutionY());
      image.MoveFrom(background);
      return 0;
    }
    // No background to be had: the colour serves instead of an empty picture.
  }
  LImageBuffer flat;
  if (!image.FlattenAlphaInto(flat, uint32_t(options.backgroundColor) & 0xFFFFFF)) return 5;
  flat.SetResolutionX(image.GetResolutionX());
  flat.SetResolutionY(image.GetResolutionY());
  image.MoveFrom(flat);
  return 0;
}

// XResolution and YResolution in dots per inch (numerator = dpi x the stored denominator,
// rounded half away from zero) and ResolutionUnit inches.
void SetMetadataResolution(LExifTagList& tags, int32_t dpi) {
  for (uint16_t tag : {kExifTagXResolution, kExifTagYResolution}) {
    uint32_t denominator = 1;
    if (LExifTag* found = FindExifTag(tags, tag)) {
      if (found->type == kExifRational && found->data.size() >= 8) {
        uint32_t stored;
        std::memcpy(&stored, found->data.data() + 4, 4);
        if (stored != 0) denominator = stored;
      }
    }
    double numerator = std::floor(double(dpi) * denominator + 0.5);
    if (numerator > 4294967295.0) {
      numerator = dpi;
      denominator = 1;
    }
    SetExifRational(tags, tag, uint32_t(numerator), denominator);
  }
  SetExifShort(tags, kExifTagResolutionUnit, 2);
}

// Everything one call holds; released on every way out. An output still open when the call
// ends is discarded with its temporary file, and a placeholder made for it goes too.
struct ConversionState {
  ~ConversionState() { Abandon(); }

  // The file's copy of the encoder settings, with the metadata its encoder writes; first, so
  // that it outlives the writer that points at it.
  LImageEncodeSettings encodeSettings;

  void Abandon() {
    if (writer.IsOpen() || !writer.tempPath.empty()) writer.Close();
    if (named) ReleaseOutputName(outputPath, reservation, claims);
    named = false;
    for (const FinishedOutput& finished : finishedOutputs) {
      unlink(finished.tempPath.c_str());
      ReleaseOutputName(finished.path, finished.reservation, claims);
    }
    finishedOutputs.clear();
  }

  // Holds the finished temporary file of the open output until every frame of the source has
  // converted: a source that fails part way leaves no output.
  void KeepFinishedOutput() {
    KeepFinishedFile(outputPath, writer.tempPath, reservation);
    writer.tempPath.clear();
    named = false;
  }
  // The same for a file written elsewhere into a temporary file beside its target.
  void KeepFinishedFile(const std::string& path, const std::string& tempPath,
                        const QVOutputReservation& held) {
    finishedOutputs.push_back({path, tempPath, held});
  }

  // Moves every finished output over its target; false at the first that cannot be moved
  // (those not yet moved are abandoned).
  bool MoveFinishedOutputs(QVConversionJob* job) {
    // A target no file can replace (a folder) fails the source before any output moves.
    for (const FinishedOutput& finished : finishedOutputs) {
      struct stat info;
      if (lstat(finished.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return false;
    }
    while (!finishedOutputs.empty()) {
      const FinishedOutput finished = finishedOutputs.front();
      finishedOutputs.erase(finishedOutputs.begin());
      if (!MoveFileOntoTarget(finished.tempPath.c_str(), finished.path.c_str())) {
        unlink(finished.tempPath.c_str());
        ReleaseOutputName(finished.path, finished.reservation, claims);
        return false;
      }
      if (job) job->AddOutputFile(finished.path);
    }
    return true;
  }

  struct FinishedOutput {
    std::string path, tempPath;
    QVOutputReservation reservation;
  };

  LImageFileReader reader;
  LImageFileWriter writer;
  std::string outputPath;
  QVOutputReservation reservation;
  QVOutputNameClaims* claims = nullptr;
  bool named = false;  // outputPath holds a reservation of this call not yet written
  std::vector<FinishedOutput> finishedOutputs;
};

// Exports in the format into a temporary file beside the target, named in *temp when the export
// succeeded (and removed when it did not).
int ExportBesideTarget(LProgressHandler* progress, LImageCodec format, const std::string& target,
                       const LDrawingDocument* document, const LDrawingPage* page,
                       const LCODEC_PDFImage_EncodeSettings* pdf, std::string* temp) {
  std::string folder = GetPathFolder(target);
  int fd = CreateTemporaryFileIn(folder.empty() ? "." : folder.c_str(),
                                 GetPathExtension(GetPathFileName(target)).c_str(), *temp);
  if (fd < 0) return 2;
  close(fd);
  const int result = page ? ExportDrawingPage(progress, format, temp->c_str(), page, pdf)
                          : ExportDrawingDocument(progress, format, temp->c_str(), document, pdf);
  if (result != 0) {
    unlink(temp->c_str());
    temp->clear();
  }
  return result;
}

// The drawing of an AI or SVG source; a page drawn only in part still goes out, and the file
// says so beside its own status.
int32_t LoadVectorSource(LProgressHandler& progress, QVConversionJobItem& item,
                         const EffectsOptions& effects, LDrawingDocument& document) {
  LDrawingLoadOptions load;
  load.password = effects.password.IsEmpty() ? nullptr : effects.password.CStr();
  int loaded;
  {
    LProgressRange range(&progress, 0, 0.1);
    loaded = LoadDrawingDocument(&range, item.sourcePath.c_str(), &document, &load);
  }
  if (loaded == 1) return kFileStatusCanceled;
  if (loaded == 2) {
    const int32_t refused = PdfRefusalStatus(item.sourcePath, load.errorText.CStr());
    if (refused != kFileStatusLoadFailed) return refused;
  }
  if (loaded == 2 && load.encrypted) return kFileStatusEncrypted;
  if (loaded != 0 || document.GetPageCount() == 0) return kFileStatusLoadFailed;
  for (uint64_t i = 0; i < document.GetPageCount(); ++i) {
    const LDrawingPage* page = document.GetPage(i);
    if (page && page->incomplete && item.job) {
      item.job->PostFileStatus(item.sourcePath.c_str(), "", kFileStatusPageIncomplete);
      break;
    }
  }
  return kFileStatusConverted;
}

// Effects that only work on pixels: the page i becomes one picture of itself, with them.
int32_t RasterisePage(LProgressHandler& progress, LDrawingDocument& document, uint64_t i,
                      EffectsOptions& effects, double start, double share) {
  const LDrawingPage* page = document.GetPage(i);
  auto* replaced = new (std::nothrow) LDrawingPage;
  if (!replaced) return kFileStatusSaveFailed;
  replaced->width = page->width;
  replaced->height = page->height;
  replaced->viewBoxX = page->viewBoxX;
  replaced->viewBoxY = page->viewBoxY;
  replaced->viewBoxWidth = page->viewBoxWidth;
  replaced->viewBoxHeight = page->viewBoxHeight;
  replaced->mmPerUnitX = page->mmPerUnitX;
  replaced->mmPerUnitY = page->mmPerUnitY;
  std::memcpy(replaced->pageTransform, page->pageTransform, sizeof replaced->pageTransform);
  replaced->bitDepth = page->bitDepth;
  int rasterised;
  {
    LProgressRange range(&progress, start, share);
    rasterised = ApplyPixelEffectsToDrawingPage(range, *page, *replaced, effects);
  }
  document.SetPage(i, replaced);
  if (rasterised == 1) return kFileStatusCanceled;
  if (rasterised != 0) return kFileStatusSaveFailed;
  return kFileStatusConverted;
}

// The file's effects on every page of the drawing.
int32_t ApplyEffectsToPages(LProgressHandler& progress, LDrawingDocument& document,
                            EffectsOptions& effects, const LImageBuffer& watermark) {
  const uint64_t pageCount = document.GetPageCount();
  const bool pixelEffects = effects.filterEnabled || effects.oilPaintEnabled;
  for (uint64_t i = 0; i < pageCount; ++i) {
    if (!document.GetPage(i)) continue;
    double start = 0.1 + 0.4 * double(i) / double(pageCount);
    double share = 0.4 / double(pageCount);
    if (pixelEffects) {
      const int32_t rasterised = RasterisePage(progress, document, i, effects, start, share / 2);
      if (rasterised != kFileStatusConverted) return rasterised;
      start += share / 2;
      share /= 2;
    }
    LProgressRange range(&progress, start, share);
    int32_t applied = ApplyEffectsToDrawingPage(range, *document.GetPage(i), effects, watermark);
    if (applied != kFileStatusConverted) return applied;
  }
  return kFileStatusConverted;
}

// The drawing to its output file, or to a file per page where the output holds one page: each
// exported beside its target, and moved over it once every one is written.
int32_t ExportDrawing(LProgressHandler& progress, QVConversionJobItem& item,
                      const ConversionOptions& options, const QVImageCodec& out,
                      LDrawingDocument& document, ConversionState& state) {
  QVOutputNameClaims* claims = state.claims;
  const uint64_t pageCount = document.GetPageCount();
  const std::string title = GetPathFileTitle(GetPathFileName(item.sourcePath));
  const std::string extension = OutputExtension(out);
  const bool onePerFile = pageCount > 1 && !IsMultiPageOutput(out);
  const int width = PageNumberWidth(pageCount);
  int32_t naming = kFileStatusConverted;
  int exported = 0;
  for (uint64_t i = 0; i < (onePerFile ? pageCount : 1); ++i) {
    if (onePerFile && !document.GetPage(i)) continue;
    std::string path =
        JoinPath(item.outputFolder, onePerFile ? PageName(title, i + 1, width) : title, extension);
    if (!IsPathWithinLimits(path)) return kFileStatusSaveFailed;
    QVOutputReservation reservation;
    naming = ResolveOutputFileName(path, options, claims, &reservation, &item.sourcePath);
    item.outputPath = path;
    if (naming == kFileStatusSaveFailed) return naming;
    if (naming == kFileStatusSkipped) continue;
    LProgressRange range(&progress, 0.5 + 0.5 * double(i) / double(pageCount),
                         0.5 / double(pageCount));
    std::string temp;
    exported = ExportBesideTarget(&range, LImageCodec(out.codec), path, &document,
                                  onePerFile ? document.GetPage(i) : nullptr,
                                  &options.encodeSettings.pdf, &temp);
    if (exported != 0) {
      // The pages already written are dropped with the state: a source that fails part way
      // leaves no output.
      ReleaseOutputName(path, reservation, claims);
      break;
    }
    state.KeepFinishedFile(path, temp, reservation);
  }
  if (exported == 0 && !state.MoveFinishedOutputs(item.job)) exported = 2;
  item.outputFileCount = onePerFile ? pageCount : 1;
  if (naming == kFileStatusSkipped) return kFileStatusSkipped;
  return exported == 0   ? kFileStatusConverted
         : exported == 1 ? kFileStatusCanceled
                         : kFileStatusSaveFailed;
}

// An AI or SVG source to a PDF, AI or SVG output through the drawing model, keeping it vector.
int32_t ConvertVectorToVector(LProgressHandler& progress, QVConversionJobItem& item,
                              const ConversionOptions& options, EffectsOptions& effects,
                              const QVImageCodec& out, const LImageBuffer& watermark,
                              ConversionState& state) {
  LDrawingDocument document;
  int32_t status = LoadVectorSource(progress, item, effects, document);
  if (status != kFileStatusConverted) return status;
  status = ApplyEffectsToPages(progress, document, effects, watermark);
  if (status != kFileStatusConverted) return status;
  return ExportDrawing(progress, item, options, out, document, state);
}

// The picture the file's watermark effect draws: the job's copy (loaded once per job) or one
// this call loads into own; false when the effect wants a picture that cannot be loaded.
bool LoadWatermark(QVConversionJob* job, const EffectsOptions& effects, LImageBuffer& own,
                   const LImageBuffer*& watermark) {
  if (!effects.showImage) return true;
  // A missing watermark is its own fault, not the source's.
  const LImageBuffer* loaded = &own;
  if (job) {
    loaded = job->GetWatermarkImage(effects.watermarkImagePath);
  } else if (LoadImageFile(&own, effects.watermarkImagePath.c_str(), kImageFileLockTimeoutMs) <=
             0) {
    loaded = nullptr;
  } else {
    ConvertToSRGB(own);
  }
  if (!loaded) return false;
  if (IsFeatureOn(Features::kApplyEffectsChoice)) watermark = loaded;
  return true;
}

// The raster road of one source, stage by stage: its metadata read, the source opened, each
// frame decoded, made fit for the output, given its effects and written, then the outputs
// completed and the metadata carried over. The stages share what the file's conversion holds.
class RasterConversion {
 public:
  RasterConversion(LProgressHandler& progress, QVConversionJobItem& item, EffectsOptions& effects,
                   const QVImageCodec& in, const QVImageCodec& out, QVCombineDocument* docx,
                   const LImageBuffer& watermark, ConversionState& state)
      : progress(progress),
        item(item),
        options(*item.options),
        job(item.job),
        sourcePath(item.sourcePath),
        effects(effects),
        in(in),
        out(out),
        inIdx(in.output.FormatId()),
        outIdx(out.output.FormatId()),
        docx(docx),
        watermark(watermark),
        state(state),
        reader(state.reader) {}

  int32_t Run() {
    ReadMetadata();
    int32_t status = OpenSource();
    if (status != kFileStatusConverted) return status;
    status = PlanOutputs();
    if (status != kFileStatusConverted) return status;
    // A source that decodes its one frame only when first asked (a page of a TIFF) hands its
    // rows over then; the frame it decodes whole is kept for the conversion.
    if (rowsOffered && frameCount == 1 && !RowsTaken()) reader.source->GetFrameInfo(1);
    if (RowsTaken()) {
      // The decoder wrote the output as it read the rows. One that stopped part way failed to
      // read the file: the output, which then cannot finish, is not what failed.
      reader.Close();
      if (countedRows.done < countedRows.height)
        return progress.IsCancelled() ? kFileStatusCanceled
                                      : LoadFailureStatus(in.codec, sourcePath);
      status = CommitOutput();
      if (status != kFileStatusConverted) return status;
    }
    LImageFrameSet frames = reader.GetFrameSet();
    for (uint64_t n = frames.first; n <= frameCount && !RowsTaken(); ++n) {
      status = ConvertFrame(n, 0.05 + share * double(n - frames.first));
      if (status != kFileStatusConverted) return status;
      if (frameCount == 1) break;
    }
    status = Complete();
    if (status != kFileStatusConverted) return status;
    CarryMetadata();
    // One output per frame exactly when the frames went to files of their own.
    item.outputFileCount = framePerFile ? frameCount : 1;
    return kFileStatusConverted;
  }

 private:
  // The source's metadata, read before the source opens: the source may be the file the
  // output replaces.
  void ReadMetadata() {
    // HEIF and AVIF files hold their metadata as items their encoder writes beside the picture:
    // it goes to the encoder with the settings, not into the finished file.
    const bool encoderCarriesMetadata = LImageCodec(out.codec).Holds(kFormatHoldsMetadataItems);
    // A document carries no picture metadata of its own.
    const bool takesExif = FormatSupportsExif(out.codec) || encoderCarriesMetadata;
    if (options.preserveMetadata && !docx) {
      // A PNG's texts (title, author, copyright, description) are kept as texts by a PNG
      // output, and in the Exif fields that hold them by every output that takes Exif; the XMP
      // packet goes beside them.
      LSourceMetadataRequest request;
      request.exif = takesExif ? &metadata : nullptr;
      request.pngTexts = &pngTexts;
      request.xmp = FormatSupportsXmp(out.codec) || encoderCarriesMetadata ? &xmp : nullptr;
      ReadSourceMetadata(sourcePath.c_str(), request);
      // Decoding already turned the pixels upright, and a resize may give them a resolution.
      if (!metadata.empty()) {
        SetExifShort(metadata, kExifTagOrientation, 1);
        if (effects.resize.IsActive() && effects.resize.resize.newDpi > 0)
          SetMetadataResolution(metadata, effects.resize.resize.newDpi);
      }
      if (takesExif) AddPngTextToExif(pngTexts, metadata);
    }
    state.encodeSettings = options.encodeSettings;
    if (LImageCodec(out.codec).IsJpeg() && !docx) {
      HandMetadataToJpegEncoder();
      return;
    }
    if (!encoderCarriesMetadata) return;
    // HEIF and AVIF share one settings kind: which member is whose is the settings' layout,
    // not a property of either format.
    LCODEC_AVIF_EncodeSettings& items =
        out.codec == kImageCodecHEIF ? state.encodeSettings.heif : state.encodeSettings.avif;
    if (!metadata.empty()) {
      if (!BuildExifTiffBlock(metadata, items.exif) && job)
        job->PostFileStatus(sourcePath.c_str(), "", kFileStatusMetadataDropped);
      metadata.clear();
    }
    items.xmp = std::move(xmp);
    xmp.clear();
  }

  // A JPEG's encoder writes the metadata segments itself: the output is written once. Carried
  // into the finished file instead, the Exif and then the XMP each rewrote it beside and moved
  // the copy over it, and freeing the replaced file's blocks held the worker on a disk that
  // trims them: small photographs kept less than one core of eight busy.
  void HandMetadataToJpegEncoder() {
    LCODEC_JPEG_EncodeSettings& jpeg = state.encodeSettings.jpeg;
    bool dropped = false;
    if (!metadata.empty()) {
      dropped = !BuildExifApp1Segment(metadata, jpeg.exifSegment);
      metadata.clear();
    }
    if (!xmp.empty()) {
      dropped = !BuildXmpApp1Segment(xmp, jpeg.xmpSegment) || dropped;
      xmp.clear();
    }
    if (dropped && job) job->PostFileStatus(sourcePath.c_str(), "", kFileStatusMetadataDropped);
  }

  // Why the source did not open; a PDF is asked for the rights its pages were drawn with.
  int32_t OpenFailureStatus(const char* password) const {
    return SourceOpenFailureStatus(in.codec, sourcePath, PdfRenderAccess(reader.dpiX, reader.dpiY),
                                   password);
  }

  // A vector source drawn to pixels is drawn at the resolution the options ask for: their dots
  // per inch, lowered where the largest page would exceed the pixel limits, or the resolution
  // that gives the first page the width they ask for. Either way the source is opened first to
  // learn its pages' sizes, and opened again only when the resolution changes.
  int32_t ChooseVectorResolution(const char* password) {
    const bool vectorToRaster = IsVectorId(inIdx) && !IsVectorId(outIdx);
    if (vectorToRaster && options.vectorConversion == VectorConversionByDpi) {
      double dpi = options.dpi;
      reader.SetResolution(dpi, dpi);
      int opened;
      {
        LProgressRange range(&progress, 0, 0.02);
        if (LImageCodec(in.codec).DecodesOneAtATime()) OneAtATimeLock().Lock();
        opened = reader.CreateSource(&range, sourcePath.c_str(), kImageFrameLockTimeoutMs, in.codec,
                                     password);
        if (LImageCodec(in.codec).DecodesOneAtATime()) OneAtATimeLock().Unlock();
      }
      if (opened == 1) return kFileStatusCanceled;
      if (opened != 0) return OpenFailureStatus(password);
      LImageFormat largest;
      for (uint64_t n = 1; n <= reader.GetFrameCount(); ++n) {
        LImageFormat f = reader.source->GetFrameInfo(n);
        if (int64_t(f.GetWidth()) * f.GetHeight() >
            int64_t(largest.GetWidth()) * largest.GetHeight())
          largest = f;
      }
      int32_t w = largest.GetWidth(), h = largest.GetHeight();
      LimitPixelCount(w, h, in);
      if (w != largest.GetWidth() && largest.GetWidth() > 0) {
        dpi = std::floor(double(w) / largest.GetWidth() * dpi);
        reader.Close();
        reader.SetResolution(dpi, dpi);
      }
    } else if (vectorToRaster && options.vectorConversion == VectorConversionByPixelWidth) {
      reader.SetResolution(72, 72);
      LDefaultProgressHandler silent;
      int opened = reader.CreateSource(&silent, sourcePath.c_str(), kImageFrameLockTimeoutMs,
                                       in.codec, password);
      if (opened == 1) return kFileStatusCanceled;
      if (opened != 0) return OpenFailureStatus(password);
      int32_t w = reader.source->GetFrameInfo(1).GetWidth();
      if (w > 0 && w != options.pixelWidth) {
        reader.Close();
        double dpi = double(options.pixelWidth) / w * 72.0;
        reader.SetResolution(dpi, dpi);
      }
    }
    if (vectorToRaster) return DrawVectorAtResizeTarget(password);
    return kFileStatusConverted;
  }

  // The Resize effect is the first step on a decoded picture: a vector source it would resample
  // is drawn at the size it asks for instead, its page transform scaled, so that edges stay as
  // sharp as the drawing. Only where every page has the first one's size (one resolution draws
  // them all at their target) and the target stays within the pixel limits; the resize is then
  // pinned to that size, and the pages keep the resolution they were chosen at.
  int32_t DrawVectorAtResizeTarget(const char* password) {
    const QVEffectsResizeProperties& resize = effects.resize;
    const bool overrideSize = resize.effectsResize.width != 0 && resize.effectsResize.height != 0;
    if (!resize.enabled || !(resize.scaleApplyEffects || overrideSize)) return kFileStatusConverted;
    const double chosenX = reader.dpiX, chosenY = reader.dpiY;
    const auto open = [&] {
      LDefaultProgressHandler silent;
      const int opened = reader.CreateSource(&silent, sourcePath.c_str(), kImageFrameLockTimeoutMs,
                                             in.codec, password);
      return opened == 0   ? kFileStatusConverted
             : opened == 1 ? kFileStatusCanceled
                           : OpenFailureStatus(password);
    };
    if (!reader.IsOpen()) {
      if (const int32_t status = open(); status != kFileStatusConverted) return status;
    }
    const LImageFormat first = reader.source->GetFrameInfo(1);
    const int32_t w = first.GetWidth(), h = first.GetHeight();
    for (uint64_t n = 2; n <= reader.GetFrameCount(); ++n) {
      const LImageFormat f = reader.source->GetFrameInfo(n);
      if (f.GetWidth() != w || f.GetHeight() != h) return kFileStatusConverted;
    }
    int32_t targetWidth = w, targetHeight = h;
    if (!GetResizeStepTarget(resize, targetWidth, targetHeight,
                             DpiFromPixelsPerMetre(first.GetResolutionX())))
      return kFileStatusConverted;
    int32_t limitedWidth = targetWidth, limitedHeight = targetHeight;
    LimitPixelCount(limitedWidth, limitedHeight, in);
    if (limitedWidth != targetWidth || limitedHeight != targetHeight) return kFileStatusConverted;
    // A size rounded from the scaled page may miss by a pixel: the scale is mended from what the
    // source measured, a few times at most.
    double x = chosenX, y = chosenY;
    int32_t drawnWidth = w, drawnHeight = h;
    for (int attempt = 0; attempt < 3; ++attempt) {
      x *= double(targetWidth) / drawnWidth;
      y *= double(targetHeight) / drawnHeight;
      reader.Close();
      reader.SetResolution(x, y);
      if (const int32_t status = open(); status != kFileStatusConverted) return status;
      const LImageFormat drawn = reader.source->GetFrameInfo(1);
      drawnWidth = drawn.GetWidth();
      drawnHeight = drawn.GetHeight();
      if (drawnWidth <= 0 || drawnHeight <= 0) break;
      if (drawnWidth == targetWidth && drawnHeight == targetHeight) {
        PinResizeStep(effects.resize, targetWidth, targetHeight);
        drawnAtTargetResolution = {chosenX, chosenY};
        return kFileStatusConverted;
      }
    }
    // Not to be had: drawn as chosen, and resampled.
    reader.Close();
    reader.SetResolution(chosenX, chosenY);
    return kFileStatusConverted;
  }

  // Opens the source: a vector source drawn to pixels at its chosen resolution, any other
  // decoded no larger than the Resize effect keeps.
  int32_t OpenSource() {
    const char* password = effects.password.CStr();
    const int32_t chosen = ChooseVectorResolution(password);
    if (chosen != kFileStatusConverted) return chosen;
    // A decoder that can decode smaller skips what the Resize effect would throw away; the raw
    // aspect snap after the decode needs the full picture.
    decodeRule.SetTakesYCbCr420(TakesYCbCr420(out, options, effects));
    if (reader.IsOpen()) return kFileStatusConverted;
    // A PDF page holds a photograph as its own data when nothing changes its pixels.
    reader.SetKeepsEncodedData(LImageCodec(out.codec).Holds(kFormatHoldsEncodedPictures) && !docx);
    if (decodeRule.CanReduce() && !IsCameraRawId(in.codec)) {
      if (MayWriteRowsAsRead(true)) {
        reader.SetDecodeSizeRule(&scaledRowsIntoOutput);
      } else {
        reader.SetDecodeSizeRule(&decodeRule);
      }
    } else if (MayWriteRowsAsRead()) {
      reader.SetDecodeSizeRule(&rowsIntoOutput);
      rowsOffered = true;
    }
    int opened;
    {
      LProgressRange range(&progress, 0.02, 0.03);
      openRange = &range;
      if (LImageCodec(in.codec).DecodesOneAtATime()) OneAtATimeLock().Lock();
      opened = in.output.FormatId() == in.codec && password[0]
                   ? reader.CreateSource(&range, sourcePath.c_str(), kImageFrameLockTimeoutMs,
                                         in.codec, password)
                   : reader.Open(&range, sourcePath.c_str(), kImageFrameLockTimeoutMs);
      if (LImageCodec(in.codec).DecodesOneAtATime()) OneAtATimeLock().Unlock();
      openRange = nullptr;
    }
    if (opened == 1) return kFileStatusCanceled;
    if (opened != 0) return OpenFailureStatus(password);
    return kFileStatusConverted;
  }

  // Whether the decoder's rows may go straight into the output, told before the decode: one
  // picture, nothing to do on it but effects made row by row on the way (no picture laid under
  // it; afterResize: the resize too, which the decoder then makes as it reads, with no new
  // resolution) and an output file of its own. The decoder and the output's encoder tell the
  // rest once the header is read (OpenRowOutput): a file of several pictures, a picture that may
  // be transparent, a palette to choose, interlaced rows need the whole picture.
  bool MayWriteRowsAsRead(bool afterResize = false) const {
    const bool nothingElse = EffectsWorkByRows(effects, afterResize) &&
                             (!afterResize || effects.resize.resize.newDpi <= 0);
    return !docx && nothingElse && !MixesPictures(options, effects) && !IsCameraRawId(in.codec) &&
           !IsVectorId(inIdx) && !LImageCodec(in.codec).DecodesOneAtATime() &&
           !LImageCodec(out.codec).EncodesOneAtATime();
  }

  // The output opened for the rows of a picture of these facts, as the whole picture's route
  // would open it, and its encoder's target for them; null where that route would change the
  // pixels or their profile, or stop with a status of its own (it then runs and says so).
  LScaledRowTarget* OpenRowOutput(const LDecodedRowsFacts& facts) {
    const LColourProfileRef& profile = facts.profile;
    if (!facts.opaque || (profile && (!IsUsableColourProfile(profile) || profile->IsGrey())))
      return nullptr;
    // A format of several pictures writes one file's rows only where its decoder says the file
    // holds no other.
    if (LImageCodec(in.codec).IsMultiFrame() && !facts.onlyFrame) return nullptr;
    if (CheckProcessedSize(facts.width, facts.height) != kFileStatusConverted ||
        PixelBudgetStatus(facts.width, facts.height, &out, kEffectsBudgetFactor) != 0)
      return nullptr;
    // The row effects' working rows are had before the output opens, so that a refusal leaves
    // the whole picture's route to the file.
    if (effects.HasEffectBesidesResize()) {
      effectRows = LEffectRows::Make(effects, facts.width, facts.height, &progress);
      if (!effectRows) return nullptr;
    }
    title = GetPathFileTitle(GetPathFileName(sourcePath));
    extension = OutputExtension(out);
    if (OpenOutput(title, 0.02) != kFileStatusConverted) return nullptr;
    LScaledRowTarget* target = state.writer.TakeRows(facts);
    // The decode now writes the output too: its progress is the file's.
    if (target && openRange) openRange->scale = 0.93;
    if (!target || !effectRows) {
      effectRows.reset();
      return countedRows.Counting(target, facts.height);
    }
    effectRows->PassTo(target);
    return countedRows.Counting(effectRows.get(), facts.height);
  }

  // The rows on their way to the output, counted as the decoder finishes them.
  class CountedRows final : public LScaledRowTarget {
   public:
    LScaledRowTarget* Counting(LScaledRowTarget* rows, int rowCount) {
      next = rows;
      height = rows ? rowCount : 0;
      return rows ? this : nullptr;
    }
    uint8_t* Row(int y) override { return next->Row(y); }
    void RowsDone(int end) override {
      done = end;
      next->RowsDone(end);
    }

    LScaledRowTarget* next = nullptr;
    int height = 0, done = 0;
  };

  // Hands the decoder the output's target for the rows, once.
  class RowsIntoOutput final : public LDecodeSizeRule {
   public:
    explicit RowsIntoOutput(RasterConversion& conversion) : conversion(conversion) {}
    void GetLeastSize(int32_t, int32_t, int32_t*, int32_t*) override {}
    LScaledRowTarget* TakeRows(const LDecodedRowsFacts& facts) override {
      if (target) return nullptr;
      target = conversion.OpenRowOutput(facts);
      return target;
    }
    bool TookRows() const override { return target != nullptr; }

   private:
    RasterConversion& conversion;
    LScaledRowTarget* target = nullptr;
  };

  // The Resize effect's rule that also hands the decoder the output's target for the rows it
  // scales as it reads them (and for no others: rows of another size would skip the resize).
  class ScaledRowsIntoOutput final : public LDecodeSizeRule {
   public:
    ScaledRowsIntoOutput(RasterConversion& conversion, QVResizeDecodeRule& rule)
        : conversion(conversion), rule(rule) {}
    void GetLeastSize(int32_t width, int32_t height, int32_t* minWidth,
                      int32_t* minHeight) override {
      rule.GetLeastSize(width, height, minWidth, minHeight);
    }
    bool TakesYCbCr420() const override { return rule.TakesYCbCr420(); }
    bool GetScaledSize(int32_t width, int32_t height, int32_t* scaledWidth,
                       int32_t* scaledHeight) override {
      scaled = rule.GetScaledSize(width, height, scaledWidth, scaledHeight);
      if (scaled) size = {*scaledWidth, *scaledHeight};
      return scaled;
    }
    bool GetSampledSize(int32_t width, int32_t height, int32_t* sampledWidth,
                        int32_t* sampledHeight) override {
      return rule.GetSampledSize(width, height, sampledWidth, sampledHeight);
    }
    LScaledRowTarget* TakeRows(const LDecodedRowsFacts& facts) override {
      if (target || !scaled || facts.width != size.first || facts.height != size.second)
        return nullptr;
      target = conversion.OpenRowOutput(facts);
      return target;
    }
    bool TookRows() const override { return target != nullptr; }

   private:
    RasterConversion& conversion;
    QVResizeDecodeRule& rule;
    bool scaled = false;
    std::pair<int32_t, int32_t> size{0, 0};
    LScaledRowTarget* target = nullptr;
  };

  bool RowsTaken() const { return rowsIntoOutput.TookRows() || scaledRowsIntoOutput.TookRows(); }

  // How the source's frames go out: into one file or a file each, and what each is named.
  int32_t PlanOutputs() {
    frameCount = reader.GetFrameCount();
    if (frameCount == 0) return kFileStatusLoadFailed;
    int32_t choice = item.multiPageChoice;
    // A cancelled question concerns multi-frame sources only: it never stops a single image.
    if (frameCount == 1 && choice == kMultiPageCancel) choice = kMultiPageOneFile;
    if (frameCount > 1) {
      if (CodecPromptsForFrames(outIdx)) {
        if (choice == kMultiPageCancel) return kFileStatusCanceled;
        framePerFile = choice == kMultiPageFilePerPage;
      } else {
        framePerFile = !IsMultiPageOutput(out);
      }
    }
    oneAnimatedFile = !framePerFile && IsAnimatedOutput(outIdx);
    pageWidth = PageNumberWidth(frameCount);
    title = GetPathFileTitle(GetPathFileName(sourcePath));
    extension = OutputExtension(out);
    effects.sourceFolder = GetPathFolder(sourcePath);
    effects.sourceFileName = GetPathFileName(sourcePath);
    effects.outputFolder = item.outputFolder;
    frameTiming = options.multiFrame.For(outIdx);
    largerRule = options.RefusesLargerOutput();
    sourceExtension = GetPathExtension(GetPathFileName(sourcePath));
    share = 0.95 / double(frameCount);
    return kFileStatusConverted;
  }

  // One frame from its decode to its output; base is where its share of the progress starts.
  int32_t ConvertFrame(uint64_t n, double base) {
    LImageBuffer image;
    LColourProfileRef profile;
    int32_t status = DecodeFrame(n, base, image, profile);
    if (status != kFileStatusConverted) return status;
    status = FitForOutput(image, base);
    if (status != kFileStatusConverted) return status;
    const std::string name = framePerFile ? PageName(title, n, pageWidth) : title;
    effects.outputFileName = name + extension;
    status = ApplyFrameEffects(image, profile, base);
    if (status != kFileStatusConverted) return status;
    status = CheckProcessedSize(image.GetWidth(), image.GetHeight());
    if (status != kFileStatusConverted) return status;
    status = OpenOutput(name, base);
    if (status != kFileStatusConverted) return status;
    if (docx) {
      const int32_t added = AddImageToDocument(*docx, image, 72.0, 72.0);
      if (added != kFileStatusConverted) return added;
      return progress.IsCancelled() ? kFileStatusCanceled : kFileStatusConverted;
    }
    status = WriteFrame(n, image, base);
    if (status != kFileStatusConverted) return status;
    // Single-frame outputs are finished frame by frame, so memory holds one frame.
    const bool finishNow =
        CodecPromptsForFrames(outIdx) ? framePerFile : !state.writer.IsMultiFrame();
    if (!finishNow) return kFileStatusConverted;
    if (frameCount == 1) reader.Close();  // a source being replaced is no longer open
    return CommitOutput();
  }

  // The frame's pixels, its colour profile where one can be used, sized as the Resize effect
  // expects.
  int32_t DecodeFrame(uint64_t n, double base, LImageBuffer& image, LColourProfileRef& profile) {
    int32_t decoded;
    {
      LProgressRange range(&progress, base, 0.4 * share);
      if (LImageCodec(in.codec).DecodesOneAtATime()) OneAtATimeLock().Lock();
      decoded = DecodeSourceFrame(range, *reader.source, n, in.codec, sourcePath, image);
      if (LImageCodec(in.codec).DecodesOneAtATime()) OneAtATimeLock().Unlock();
    }
    if (decoded != kFileStatusConverted) return decoded;
    if (progress.IsCancelled()) return kFileStatusCanceled;
    // A profile that cannot be read describes nothing: the pixels go on as stored, and no
    // output carries it.
    profile = image.GetColourProfile();
    if (profile && !IsUsableColourProfile(profile)) {
      image.SetColourProfile(nullptr);
      profile = nullptr;
      if (job && !profileDropNoted)
        job->PostFileStatus(sourcePath.c_str(), "", kFileStatusColourProfileDropped);
      profileDropNoted = true;
    }
    if (profile && (MixesPictures(options, effects) ||
                    (profile->IsGrey() && !KeepsGreyProfile(out, effects, image)))) {
      ConvertToSRGB(image);
      profile = nullptr;
    }
    decodeRule.PinResize(effects, image);
    // A page drawn at its resize target keeps the resolution it was chosen at, as a page drawn
    // there and resampled did.
    if (drawnAtTargetResolution.first > 0) {
      image.SetResolutionX(static_cast<uint32_t>(
          std::floor(drawnAtTargetResolution.first * kPixelsPerMetrePerDpi + 0.5)));
      image.SetResolutionY(static_cast<uint32_t>(
          std::floor(drawnAtTargetResolution.second * kPixelsPerMetrePerDpi + 0.5)));
    }
    if (IsCameraRawId(in.codec)) SnapCameraAspectRatio(image, in.codec);
    return kFileStatusConverted;
  }

  // Transparency flattened where the output cannot keep it. Room on the disk is not guessed
  // here: no size of the pixels bounds what an encoder writes, so only a write that fails for
  // lack of room says the disk is full.
  int32_t FitForOutput(LImageBuffer& image, double base) {
    // Some encoders keep alpha only where their own setting chooses (BMP's depth).
    bool flatten = !OutputKeepsAlpha(out) || !EncoderKeepsAlpha(out.codec, options.encodeSettings);
    // Over any background an opaque picture stays itself: decoders that fill an alpha byte
    // (JPEG) cost no composited copy.
    const bool withAlpha = image.GetPixelFormat() == PixelFormatBGRA32 && !image.IsOpaque();
    if (flatten && withAlpha) {
      int32_t composed = CompositeOverBackground(image, options);
      if (composed != 0) return composed;
    }
    if (!OutputKeepsAlpha(out) && withAlpha)
      FillTransparentPixels(image, uint32_t(options.backgroundColor) & 0xFFFFFF);
    progress.SetProgress(base + 0.45 * share);
    return progress.IsCancelled() ? kFileStatusCanceled : kFileStatusConverted;
  }

  int32_t ApplyFrameEffects(LImageBuffer& image, const LColourProfileRef& profile, double base) {
    int32_t upscaleWidth = 0, upscaleHeight = 0;
    if (effects.GetUpscaleTarget(upscaleWidth, upscaleHeight, image.GetResolutionX()))
      progress.SetStatusText("Processing Super Resolution... This might take some time...", 0);
    int32_t applied;
    {
      LProgressRange range(&progress, base + 0.45 * share, 0.05 * share);
      applied = ApplyEffectsToImage(range, image, effects, out, watermark, kEffectsBudgetFactor);
    }
    if (applied != kFileStatusConverted) return applied;
    // Effects keep the values' space, though not every one hands the profile on.
    if (profile && !image.GetColourProfile()) image.SetColourProfile(profile);
    if (!HoldsColourProfile(out)) ConvertToSRGB(image);
    progress.SetProgress(base + 0.5 * share);
    return progress.IsCancelled() ? kFileStatusCanceled : kFileStatusConverted;
  }

  // The size limits of the processed picture, the source's and the output's.
  int32_t CheckProcessedSize(int width, int height) const {
    if (IsImageTooLargeForOutput(width, height, &in, 0.5f)) {
      return IsImageTooLargeForOutput(width, height, &out, 1.0f) ? kFileStatusImageTooLarge
                                                                 : kFileStatusAboveHalfLimit;
    }
    if (IsImageTooLargeForOutput(width, height, &out, 0.5f)) return kFileStatusOutputTooLarge;
    return kFileStatusConverted;
  }

  // Naming and opening, once per output.
  int32_t OpenOutput(const std::string& name, double base) {
    if (docx ? !state.named && !lastOutputKept : !state.writer.IsOpen()) {
      std::string path = JoinPath(item.outputFolder, name, extension);
      if (!IsPathWithinLimits(path)) return kFileStatusSaveFailed;
      state.outputPath = path;
      item.outputPath = path;
      if (docx) {
        const int32_t named = ResolveOutputFileName(state.outputPath, options, state.claims,
                                                    &state.reservation, &sourcePath);
        item.outputPath = state.outputPath;
        if (named == kFileStatusSkipped || named == kFileStatusSaveFailed) return named;
        state.named = true;
        progress.SetProgress(base + 0.6 * share);
      } else if (IsOutputSkipped(path, options, state.claims, &sourcePath)) {
        return kFileStatusSkipped;
      }
    }
    if (docx || state.writer.IsOpen()) return kFileStatusConverted;
    int created;
    {
      LProgressRange range(&progress, base + 0.5 * share, 0.1 * share);
      created =
          state.writer.Create(&range, state.outputPath.c_str(), out.codec, &state.encodeSettings);
    }
    if (created == 1) return kFileStatusCanceled;
    if (created != 0) return kFileStatusSaveFailed;
    return kFileStatusConverted;
  }

  int32_t WriteFrame(uint64_t n, LImageBuffer& image, double base) {
    int written;
    {
      LProgressRange range(&progress, base + 0.6 * share, 0.4 * share);
      // Delays go to sinks that collect frames; a single-image sink takes the picture alone.
      if (oneAnimatedFile && state.writer.IsMultiFrame()) {
        int32_t delay = frameTiming && frameTiming->setDuration ? frameTiming->frameDuration
                                                                : reader.source->GetFrameDelay(n);
        written = state.writer.AddFrameWithDelay(&range, &image, delay,
                                                 reader.source->GetFrameDisposeOp(n));
      } else {
        if (LImageCodec(out.codec).EncodesOneAtATime()) OneAtATimeLock().Lock();
        written = state.writer.AddFrame(&range, &image);
        if (LImageCodec(out.codec).EncodesOneAtATime()) OneAtATimeLock().Unlock();
      }
    }
    if (written == 1 || progress.IsCancelled()) return kFileStatusCanceled;
    if (written != 0) return kFileStatusSaveFailed;
    return kFileStatusConverted;
  }

  // Finishes the open output: the temporary file is completed, judged by the larger-output
  // rule while the target is still untouched, and moved over the target.
  // The output's name is chosen and reserved only now that its file is complete: a placeholder
  // made for it never stands under the name while a slow encoder (tracing) works.
  int32_t CommitOutput() {
    if (!state.writer.FinishFile()) return kFileStatusSaveFailed;
    const int32_t named = ResolveOutputFileName(state.outputPath, options, state.claims,
                                                &state.reservation, &sourcePath);
    item.outputPath = state.outputPath;
    if (named == kFileStatusSkipped || named == kFileStatusSaveFailed) return named;
    state.named = true;
    if (largerRule && sourceExtension == GetPathExtension(GetPathFileName(state.outputPath)) &&
        FileSizeOf(sourcePath) < FileSizeOf(state.writer.tempPath)) {
      return kFileStatusOutputLarger;
    }
    state.KeepFinishedOutput();
    lastOutputKept = true;
    return kFileStatusConverted;
  }

  // Every output written and moved over its target.
  int32_t Complete() {
    reader.Close();
    if (docx) {
      bool written;
      {
        LAutoLock hold(DocxWriteLock());
        LDefaultProgressHandler silent;
        written = docx->Write(&silent, state.outputPath.c_str());
      }
      if (!written) return kFileStatusSaveFailed;
      state.named = false;
      if (job) job->AddOutputFile(state.outputPath);
      lastOutputKept = true;
    }
    if (state.writer.IsOpen()) {
      const int32_t status = CommitOutput();
      if (status != kFileStatusConverted) return status;
    }
    if (!lastOutputKept) return kFileStatusSaveFailed;
    if (!state.MoveFinishedOutputs(job)) return kFileStatusSaveFailed;
    return kFileStatusConverted;
  }

  // The source's metadata into the finished output; a file that cannot take it keeps its
  // pixels and says so.
  void CarryMetadata() {
    if (!metadata.empty()) {
      if (!WriteExifToFile(metadata, state.outputPath.c_str()) && job)
        job->PostFileStatus(sourcePath.c_str(), state.outputPath.c_str(),
                            kFileStatusMetadataDropped);
    }
    if (!WriteXmpToFile(xmp, state.outputPath.c_str()) && job)
      job->PostFileStatus(sourcePath.c_str(), state.outputPath.c_str(), kFileStatusMetadataDropped);
    if (!WritePngTextToFile(pngTexts, state.outputPath.c_str()) && job)
      job->PostFileStatus(sourcePath.c_str(), state.outputPath.c_str(), kFileStatusMetadataDropped);
  }

  LProgressHandler& progress;
  QVConversionJobItem& item;
  const ConversionOptions& options;
  QVConversionJob* const job;
  const std::string& sourcePath;
  // The file's own copy: the stages write what its effects name (the source, the output).
  EffectsOptions& effects;
  const QVImageCodec& in;
  const QVImageCodec& out;
  const int32_t inIdx, outIdx;
  QVCombineDocument* const docx;  // every page of a DOCX output, written at the end
  const LImageBuffer& watermark;
  ConversionState& state;
  LImageFileReader& reader;

  LExifTagList metadata;
  std::string xmp;
  LPngTextList pngTexts;
  QVResizeDecodeRule decodeRule{effects};
  // The resolution a vector source's pages were chosen at, when they are drawn at the resize's
  // target instead (0: they are not).
  std::pair<double, double> drawnAtTargetResolution{0, 0};
  RowsIntoOutput rowsIntoOutput{*this};
  ScaledRowsIntoOutput scaledRowsIntoOutput{*this, decodeRule};
  std::unique_ptr<LEffectRows> effectRows;  // between the decoder's rows and the output's
  CountedRows countedRows;                  // what the decoder handed to the output
  LProgressRange* openRange = nullptr;      // the source's opening, while it runs
  bool rowsOffered = false;                 // the reader has rowsIntoOutput
  uint64_t frameCount = 0;
  bool framePerFile = false;
  bool oneAnimatedFile = false;
  int pageWidth = 0;
  std::string title, extension, sourceExtension;
  const MultiFrameOptions* frameTiming = nullptr;
  bool largerRule = false;
  double share = 0;
  bool lastOutputKept = false;
  bool profileDropNoted = false;
};

}  // namespace

int32_t ConvertFile(LProgressHandler& progress, QVConversionJobItem& item) {
  item.outputPath.clear();
  item.outputFileCount = 0;
  if (!item.options) return kFileStatusLoadFailed;
  const ConversionOptions& options = *item.options;
  const std::string& sourcePath = item.sourcePath;
  // The preview of the same file waits for its turn, rather than decoding it beside the batch.
  // Taken before the state: its reader's page-drawing helper ends before the turn is given up.
  const LSourceTurn turn(sourcePath, &progress);
  if (!turn.Held()) return kFileStatusCanceled;
  ConversionState state;
  state.claims = item.job ? &item.job->nameClaims : nullptr;
  // Each file works on its own copy of its settings: what the stages write into it must never
  // be seen by another file.
  EffectsOptions effects = options.GetFileEffects(sourcePath.c_str());
  LImageBuffer privateWatermark;
  static const LImageBuffer kNoImage;
  const LImageBuffer* watermark = item.watermarkImage ? item.watermarkImage : &kNoImage;
  if (!LoadWatermark(item.job, effects, privateWatermark, watermark))
    return kFileStatusWatermarkFailed;

  // A pipe, a folder or a device is no image: opening a pipe would wait for a writer forever.
  if (!IsRegularSourceFile(sourcePath)) return kFileStatusLoadFailed;

  const QVImageCodec in = DetectInputCodec(sourcePath);
  const QVImageCodec out = OutputCodecOf(options);
  if (!IsOutputCodecAllowed(in, kImageCodecModeOpen)) return kFileStatusLoadFailed;
  if (!IsOutputCodecAllowed(out, kImageCodecModeSave)) return kFileStatusSaveFailed;
  // Every page of a document output is collected into one document, written at the end.
  std::unique_ptr<QVCombineDocument> docx;
  if (const QVOutputKindRecord* kind = out.output.Kind()) {
    docx.reset(NewOutputDocument(*kind));
    if (!docx) return kFileStatusSaveFailed;
  }
  const int32_t inIdx = in.output.FormatId();
  const int32_t outIdx = out.output.FormatId();

  // An AI or SVG source to a PDF, AI or SVG output stays vector.
  // A PDF source is a document of pages, each rendered as a picture.
  if (IsVectorId(outIdx) && IsVectorId(inIdx) && !LImageCodec(inIdx).Holds(kFormatHoldsPages)) {
    return ConvertVectorToVector(progress, item, options, effects, out, *watermark, state);
  }
  return RasterConversion(progress, item, effects, in, out, docx.get(), *watermark, state).Run();
}
