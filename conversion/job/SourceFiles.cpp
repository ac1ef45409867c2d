/*
 * Works out the format of a source file and, when a file cannot be opened or decoded, the status
 * that tells the user why. SourceOpenFailureStatus tries the causes peculiar to a locked or
 * refused document first, then hands over to LoadFailureStatus, which looks at the picture's size
 * and ends in SourceGoneOr. DecodeSourceFrame works on a source already open and joins the same
 * chain when a failed frame names no cause of its own. The functions keep no state between calls,
 * so each diagnosis goes back to the path and describes the file as it is at that moment.
 */
#include "conversion/job/SourceFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files/LBufferedFileReader.h"
#include "base/files/LPath.h"
#include "base/strings/LString.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/FileTypeDetection.h"
#include "codecs/ImageHeaderSize.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSource.h"
#include "conversion/job/FileStatus.h"
#include "effects/PixelBudget.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/document/LPDFPasswordPrompt.h"

bool IsRegularSourceFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int32_t DetectSourceFormatId(const std::string& path) {
  LImageCodec codec;
  // The extension alone decides when there is one: an unknown extension gives -1 and the contents
  // are not read.
  if (!GetPathExtension(GetPathFileName(path)).empty()) {
    codec.SetFromFileName(path.c_str());
    return codec.IsValid() ? codec.Get() : -1;
  }
  int fd = OpenImageFileShared(path.c_str(), 1000);
  if (fd < 0) return -1;
  LBufferedFileReader probe(fd);
  char extensions[kShortStringSize] = {};
  int32_t id = ImageCodecFromDetection(DetectFileType(&probe, nullptr, extensions), extensions);
  close(fd);
  return IsValidImageCodecId(id) ? id : -1;
}

int32_t SourceGoneOr(int32_t status, const std::string& path) {
  struct stat info;
  // lstat looks at the link itself, so a link whose target has vanished still counts as present.
  // Errors other than ENOENT, such as a folder that may not be searched, keep the load failure.
  if (status == kFileStatusLoadFailed && lstat(path.c_str(), &info) != 0 && errno == ENOENT)
    return kFileStatusSourceGone;
  return status;
}

int32_t PdfRefusalStatus(const std::string& path, const char* errorText) {
  PDFRefusal refusal = IsPDFUnsupportedVersionText(errorText)      ? PDFRefusal::kVersion
                       : IsPDFUnsupportedEncryptionText(errorText) ? PDFRefusal::kEncryption
                                                                   : PDFRefusal::kNone;
  if (!errorText) refusal = GetPDFRefusal(path.c_str(), nullptr);
  if (refusal == PDFRefusal::kNone) return kFileStatusLoadFailed;
  return refusal == PDFRefusal::kVersion ? kFileStatusVersionUnsupported
                                         : kFileStatusEncryptionUnsupported;
}

int32_t SourceOpenFailureStatus(int32_t inputId, const std::string& path, uint32_t access,
                                const char* password) {
  const LImageCodec input(inputId);
  if (input.Holds(kFormatHoldsPdfDrawing)) {
    const int32_t refused = PdfRefusalStatus(path, nullptr);
    // Load failed here only means that the document was not refused, so the search for a cause
    // goes on.
    if (refused != kFileStatusLoadFailed) return refused;
  }
  // With access 0 the route asked for no rights and this check is skipped.
  if (input.Holds(kFormatHoldsPasswordLock) && access &&
      IsPDFAccessLimited(path.c_str(), access, password))
    return kFileStatusAccessLimited;
  if (input.Holds(kFormatHoldsPasswordLock) && IsPDFPasswordProtected(path.c_str(), 0))
    return kFileStatusPasswordNeeded;
  return LoadFailureStatus(inputId, path);
}

int32_t LoadFailureStatus(int32_t inputId, const std::string& path) {
  // A picture too large to decode is no damaged file: beyond the pixel limit, or more than the
  // memory still available could hold (the rule of every checked allocation).
  uint32_t width = 0, height = 0;
  if (ReadImageFileHeaderSize(path.c_str(), &width, &height)) {
    const QVImageCodec in = QVImageCodec::OfFormat(inputId);
    // The range test comes first because the casts to int need it. Widening before the product
    // matters too: 70000 x 70000 is 4,900,000,000, more than 32 bits hold.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        IsImageTooLargeForOutput(int(width), int(height), &in, 1.0f) ||
        !IsCheckedAllocationAllowed(CheckedByteCount(uint64_t{width} * height, 4)))
      return kFileStatusImageTooLarge;
  }
  return SourceGoneOr(kFileStatusLoadFailed, path);
}

int32_t DecodeSourceFrame(LProgressHandler& progress, LImageSource& source, uint64_t n,
                          int32_t inputId, const std::string& path, LImageBuffer& image) {
  const QVImageCodec in = QVImageCodec::OfFormat(inputId);
  const LImageFormat info = source.GetFrameInfo(n);
  if (IsImageTooLargeForOutput(info.GetWidth(), info.GetHeight(), &in, 1.0f))
    return kFileStatusImageTooLarge;
  const int decoded = source.DecodeFrame(&progress, &image, n);
  // Cancelling is tested before the failures, so a frame that was decoded while the user cancelled
  // is still reported as cancelled.
  if (decoded == 1 || progress.IsCancelled()) return kFileStatusCanceled;
  if (decoded != 0 && source.frameTooLarge) return kFileStatusImageTooLarge;
  if (decoded != 0 && source.frameWorkLimitHit) return kFileStatusPageNotDrawn;
  if (decoded != 0 && source.frameContentLost) return kFileStatusPageContentLost;
  // A decoder that reports success but leaves no valid image is treated as a failure as well.
  if (decoded != 0 || !image.IsValid()) return LoadFailureStatus(inputId, path);
  return kFileStatusConverted;
}
