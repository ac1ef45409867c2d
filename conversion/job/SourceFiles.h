// What the driver and the per-file conversion both ask of a source file before opening it.
#pragma once

#include <cstdint>
#include <string>

class LImageBuffer;
class LImageSource;
class LProgressHandler;

// True only for a regular file (following links): a pipe, a folder or a device is no image, and
// opening a pipe would wait for a writer forever.
bool IsRegularSourceFile(const std::string& path);

// The format id from the file name's extension; for a name without extension, from the
// contents (read under a shared lock taken within 1000 ms). -1 when neither names a format.
int32_t DetectSourceFormatId(const std::string& path);

// The status of a PDF our reader refuses undamaged: its version (30) or its encryption (31)
// (GetPDFRefusal names which); 5 otherwise. errorText is the reader's own refusal where the
// caller has it, else (null) the file is read again to learn it.
int32_t PdfRefusalStatus(const std::string& path, const char* errorText);
// The status of a source that could not be opened: a PDF that lacks its password (20) is told
// apart from a damaged file (5), so that its row says what the user can do about it.
// access: the rights the route asked of a PDF (PdfRenderAccess), password the one it was given.
int32_t SourceOpenFailureStatus(int32_t inputId, const std::string& path, uint32_t access = 0,
                                const char* password = nullptr);
// The status of a source whose picture could not be decoded: one whose header claims more pixels
// than a conversion takes, or more than the available memory holds, is too large (7), not a
// damaged file (5).
int32_t LoadFailureStatus(int32_t inputId, const std::string& path);
// A load failure of a source that no longer exists (deleted or moved since it was listed) is
// kFileStatusSourceGone, not a damaged file; any other status is kept.
int32_t SourceGoneOr(int32_t status, const std::string& path);

// Frame n of an open source decoded under a conversion's bounds, for every route that reads
// one (a batch, Combine): a frame the source sizes beforehand is refused above the pixel limits
// before any pixel is decoded, and a page that passed the time or memory one page is given is
// told apart from a damaged file. kFileStatusConverted when decoded, else its file status
// (cancelled, too large, page not drawn, load failed, ...).
int32_t DecodeSourceFrame(LProgressHandler& progress, LImageSource& source, uint64_t n,
                          int32_t inputId, const std::string& path, LImageBuffer& image);
