/*
 * Picks a decoder for an image file, opens the file and hands out its frames by number.
 * LoadImageFrame runs the whole path for one frame: it opens an LImageFileReader, asks the source
 * for the frame and closes again. Both ways of opening, by name and by given format, end in
 * CreateSourceChecked, which opens the descriptor, builds a source from the factory table or as a
 * QVFileImageSource, hands it the size hints and then calls its Open. When that fails,
 * RetryByContent comes back to the same method with the formats that the file's signature names. A
 * source borrows the reader's file object, so it has to go before the descriptor does.
 */
#include "codecs/LImageSource.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "base/files/LPath.h"
#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/FileTypeDetection.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LFormatFactoryTable.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"

// ---- LImageSource

LImageSource::~LImageSource() {
  // The virtual Close is not called here, because a call from a base destructor would not reach
  // the derived class. Whoever deletes a source calls Close first, as LImageFileReader::Close
  // does.
  info.Free();
  ClearFrames();
}

bool LImageSource::AppendFrame(const LImageFrameRecord& record) {
  LImageFrameRecord* copy = new (std::nothrow) LImageFrameRecord(record);
  if (!copy) return false;
  // The caller's record may carry a link of its own; the copy becomes the tail, so its link must
  // be null or the walks would run on into a foreign list.
  copy->next = nullptr;
  if (last) {
    last->next = copy;
  } else {
    frames = copy;
  }
  last = copy;
  ++frameCount;
  return true;
}

void LImageSource::ClearFrames() {
  while (frames) {
    // The link is read before the delete, since the record that holds it is gone afterwards.
    LImageFrameRecord* next = frames->next;
    delete frames;
    frames = next;
  }
  // Left as it was, the tail would point to a deleted record and the next AppendFrame would write
  // through it.
  last = nullptr;
  frameCount = 0;
}

const LImageFrameRecord* LImageSource::GetFrameRecord(uint64_t n) const {
  if (n < 1 || n > frameCount) return nullptr;
  const LImageFrameRecord* record = frames;
  // Walks n - 1 links from the head, so frame 3 takes two steps. The cost grows with n, and the
  // pointer returned is good only until ClearFrames.
  for (uint64_t i = 1; i < n && record; ++i) record = record->next;
  return record;
}

// Works by correction: each round scales the resolution by wanted size over measured size, applies
// it and measures again. A frame of 100 pixels at 72 dpi wanted at 50 is tried at 36; if it then
// measures 51, the next try is 36 * 50 / 51, about 35.3.
bool DrawFrameAtSize(LImageSource& source, uint64_t n, double dpiX, double dpiY, int32_t width,
                     int32_t height) {
  const LImageFormat measured = source.GetFrameInfo(n);
  int32_t w = measured.GetWidth(), h = measured.GetHeight();
  // Measured sizes are divisors below, so an unknown frame, which has an empty format, has to be
  // turned away here.
  if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return false;
  if (w == width && h == height) return true;
  double x = dpiX, y = dpiY;
  // Rounding in the source may keep the exact size out of reach, so the tries are bounded.
  for (int attempt = 0; attempt < 3; ++attempt) {
    x *= double(width) / w;
    y *= double(height) / h;
    if (!source.SetFrameResolution(n, x, y)) break;
    const LImageFormat drawn = source.GetFrameInfo(n);
    w = drawn.GetWidth(), h = drawn.GetHeight();
    if (w == width && h == height) return true;
    if (w <= 0 || h <= 0) break;
  }
  // Reached when a try was refused or none hit the size; the frame goes back to the resolution the
  // caller passed in.
  source.SetFrameResolution(n, dpiX, dpiY);
  return false;
}

// Returns a copy, which stays usable after the record is measured again or deleted;
// DrawFrameAtSize and ReopenAtSize depend on that.
LImageFormat LImageSource::GetFrameInfo(uint64_t n) {
  const LImageFrameRecord* record = GetFrameRecord(n);
  return record ? record->format : LImageFormat();
}

int32_t LImageSource::GetFrameBitsPerPixel(uint64_t n) {
  const LImageFrameRecord* record = GetFrameRecord(n);
  return record ? record->bitsPerPixel : 0;
}

int32_t LImageSource::GetFrameDelay(uint64_t n) {
  const LImageFrameRecord* record = GetFrameRecord(n);
  return record ? record->delayMs : 0;
}

int32_t LImageSource::GetFrameDisposeOp(uint64_t n) {
  const LImageFrameRecord* record = GetFrameRecord(n);
  return record ? record->disposeOp : 0;
}

// ---- QVFileImageSource

namespace {

int DecodeWholeFile(LProgressHandler* progress, LBufferedFileReader* reader, int32_t id,
                    LImageBuffer* out, int32_t* bitsPerPixel, int32_t minWidth, int32_t minHeight,
                    LDecodeSizeRule* sizeRule, bool keepEncodedData) {
  if (!reader || reader->fd == -1) return 2;
  // The reader is shared with the PNG check, the signature check and earlier decodes, so its
  // position can be anywhere by now.
  reader->Seek(0);
  LImageDecodeRequest request;
  request.fileSource = reader;
  request.id = id;
  request.out = out;
  request.minWidth = minWidth;
  request.minHeight = minHeight;
  request.sizeRule = sizeRule;
  request.keepEncodedData = keepEncodedData;
  const int result = DispatchFileDecoder(progress, &request);
  // Copied whatever the result was, so the value means something to the caller only when the
  // result is 0.
  if (bitsPerPixel) *bitsPerPixel = request.sourceBitsPerPixel;
  return result;
}

}  // namespace

// Decodes the picture at once, because its format and depth are known only from the decoded
// result; the pixels wait in the cache for DecodeFrame.
int QVFileImageSource::Open(LProgressHandler* progress) {
  // A source is opened once. The record that a count-only open appends also makes a later Open
  // fail here.
  if (frameCount > 0) return 2;
  LImageFrameRecord record;
  const int result = DecodeWholeFile(progress, reader, id, &cache, &record.bitsPerPixel, minWidth,
                                     minHeight, sizeRule, keepEncodedData);
  if (result != 0) {
    cache.Clear();
    return result;
  }
  record.format = cache.GetFormat();
  return AppendFrame(record) ? 0 : 2;
}

int QVFileImageSource::DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) {
  if (n != 1 || !out) return 2;
  // The first call gives the cached pixels away and empties the cache, so they are not held twice.
  // A later call finds no cache and decodes the file again, which needs the reader's descriptor to
  // be still open.
  if (cache.IsValid()) {
    out->MoveFrom(cache);
    cache.Clear();
    return out->IsValid() ? 0 : 2;
  }
  return DecodeWholeFile(progress, reader, id, out, nullptr, minWidth, minHeight, sizeRule,
                         keepEncodedData);
}

// ---- Factories

namespace {

// The flag: the source opens the file itself.
using SourceFactoryEntry = LFormatFactoryTable<LImageSourceFactory>::Entry;
// One table for the whole process. It is looked up at each open, so a registration takes effect
// from the next open and leaves sources already built alone.
LFormatFactoryTable<LImageSourceFactory> gFactories;

SourceFactoryEntry GetFactory(int32_t id) { return gFactories.Get(id); }

// The formats whose sources always work from the path, whoever builds them.
bool OpensFileItself(int32_t id, const SourceFactoryEntry& entry) {
  // These formats get no open reader even without a registered factory; then no source can be
  // built for them and the open fails.
  if (id == kImageCodecPDF || id == kImageCodecAI || id == kImageCodecGPR) return true;
  return entry.factory && entry.flag;
}

}  // namespace

bool RegisterImageSourceFactory(int32_t id, LImageSourceFactory factory, bool opensFileItself) {
  return gFactories.Set(id, factory, opensFileItself);
}

bool IsAnimatedPngFile(LBufferedFileReader* reader) {
  if (!reader || reader->fd == -1) return false;
  static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  const uint64_t position = reader->Tell();
  reader->Seek(0);
  uint8_t head[16];
  bool animated = reader->Read(head, sizeof head) == sizeof head &&
                  memcmp(head, kSignature, 8) == 0 && memcmp(head + 12, "IHDR", 4) == 0;
  if (animated) {
    // acTL may follow PLTE, tRNS or even the first fcTL: it need only come before the data.
    animated = false;
    // Offset of the next chunk header, starting just behind the 8 signature bytes. It is 64 bits
    // wide so that adding chunk lengths cannot wrap.
    uint64_t next = 8;
    uint8_t chunk[8];
    // The seek's result is dropped by the comma; the end of the file shows as a read of fewer than
    // 8 bytes and ends the loop.
    while (reader->Seek(static_cast<int64_t>(next)), reader->Read(chunk, 8) == 8) {
      if (memcmp(chunk + 4, "acTL", 4) == 0) {
        animated = true;
        break;
      }
      // Once image data or the end chunk is met, an acTL further on no longer counts.
      if (memcmp(chunk + 4, "IDAT", 4) == 0 || memcmp(chunk + 4, "IEND", 4) == 0) break;
      const uint32_t length = uint32_t(chunk[0]) << 24 | uint32_t(chunk[1]) << 16 |
                              uint32_t(chunk[2]) << 8 | chunk[3];
      // PNG limits a chunk length to 2^31 - 1, so a larger value means that the bytes are not a
      // chunk header.
      if (length > 0x7FFFFFFFu) break;
      // The 12 bytes are the length, type and CRC fields, 4 each, around the data. An IHDR of 13
      // data bytes at offset 8 puts the next chunk at 8 + 12 + 13 = 33. The offset grows even for
      // an empty chunk, so the loop ends.
      next += 12 + uint64_t{length};
    }
  }
  reader->Seek(static_cast<int64_t>(position));
  return animated;
}

bool ReadPngHeaderSize(const uint8_t* head, size_t size, uint32_t* width, uint32_t* height) {
  static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // 24 bytes reach just past the height: signature 8, chunk length 4, type 4, width 4, height 4.
  // On false both results are left unset.
  if (!head || size < 24 || memcmp(head, kSignature, 8) != 0 || memcmp(head + 12, "IHDR", 4) != 0) return false;
  // Big-endian: 00 00 01 00 gives 256. The casts come before the shifts because a byte of 0x80 or
  // more shifted by 24 would not fit a signed int.
  auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
  *width = be32(head + 16);
  *height = be32(head + 20);
  return true;
}

bool ReadPngFileSize(const char* path, uint32_t* width, uint32_t* height) {
  const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return false;
  uint8_t head[24];
  const ssize_t got = read(fd, head, sizeof head);
  close(fd);
  // A file shorter than the header, or a failed read, gives a count other than 24 and so false.
  return got == ssize_t(sizeof head) && ReadPngHeaderSize(head, sizeof head, width, height);
}

namespace {

// Whether the file's signature is one of the format's (or unknown): when it is not, the
// format's decoder would fail and the content's format must be tried.
bool ContentAgreesWithFormat(LBufferedFileReader* reader, int32_t id) {
  char extensions[kShortStringSize] = {};
  // Detection starts from the first byte, and the second rewind leaves the reader at the start for
  // whatever follows.
  reader->Seek(0);
  const int type = DetectFileType(reader, nullptr, extensions);
  reader->Seek(0);
  if (type == kFileTypeUnknown || !extensions[0]) return true;
  for (const char* item = extensions; *item && item < extensions + kShortStringSize;
       item += strlen(item) + 1) {
    LImageCodec candidate;
    // The x in front turns a list item into a file name, the form that SetFromFileName takes.
    if (candidate.SetFromFileName((std::string("x") + item).c_str()) && candidate == id)
      return true;
  }
  return false;
}

}  // namespace

// ---- LImageFileReader

LImageFileReader::~LImageFileReader() { Close(); }

int LImageFileReader::ReopenAtSize(LProgressHandler* progress, const char* path,
                                   uint32_t lockTimeoutMs, int32_t id, const char* password,
                                   uint64_t n, int32_t width, int32_t height) {
  // Taken as a copy, because Close below deletes the source that holds the record.
  const LImageFormat own = source ? source->GetFrameInfo(n) : LImageFormat();
  if (own.GetWidth() <= 0 || own.GetHeight() <= 0 || width <= 0 || height <= 0) return 0;
  if (own.GetWidth() == width && own.GetHeight() == height) return 0;
  // A page 600 pixels wide at 72 dpi, wanted at 1200, is opened at 144. Each axis is scaled on its
  // own, so the proportions may change.
  const double x = dpiX * width / own.GetWidth(), y = dpiY * height / own.GetHeight();
  Close();
  // The resolution has to be set before CreateSource, which copies it into the factory's
  // parameters. It also stays with this reader for later opens.
  SetResolution(x, y);
  const int result = CreateSource(progress, path, lockTimeoutMs, id, password);
  // The outcome of the drawing is not passed on: a result of 0 says that the file is open, not
  // that the exact size was reached.
  if (result == 0) DrawFrameAtSize(*source, n, x, y, width, height);
  return result;
}

// Can be called repeatedly, since each part is reset once released. CreateSourceChecked relies on
// this and starts with it on every attempt.
void LImageFileReader::Close() {
  if (source) {
    // The source goes first because it may hold a pointer to the reader, whose descriptor is
    // closed only afterwards.
    source->Close();
    delete source;
    source = nullptr;
  }
  if (reader.fd != -1) {
    close(reader.fd);
    reader.fd = -1;
  }
  // Empties the read buffer's state; otherwise bytes of the old file could be served as the start
  // of the next one.
  reader.pos = reader.len = 0;
  if (!tempPath.empty()) {
    unlink(tempPath.c_str());
    tempPath.clear();
  }
}

void LImageFileReader::GetInfoText(LStringLongTemplate<char>& out) const {
  if (source) {
    out.CopyFrom(source->GetInfoText());
  } else {
    out.Clear();
  }
}

// Takes the format from the name, or from the content when the name has no extension, and opens it
// without a password; locked files go through CreateSource instead.
int LImageFileReader::Open(LProgressHandler* progress, const char* path, uint32_t lockTimeoutMs) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  LImageCodec id;
  id.SetFromFileName(path);
  if (GetPathExtension(path ? path : "").empty()) {
    // Nothing in the name to go by: the content decides.
    const int fd = OpenImageFileShared(path, 1000);
    if (fd >= 0) {
      // The probe has a descriptor of its own, closed right after detection, so the member reader
      // is untouched until the format is known.
      LBufferedFileReader probe(fd);
      char extensions[kShortStringSize];
      const int fileType = DetectFileType(&probe, nullptr, extensions);
      id = LImageCodec(ImageCodecFromDetection(fileType, extensions));
      close(fd);
    }
  }
  if (!id.IsValid()) return 2;
  bool retried = false;
  int result;
  {
    LProgressRange range(progress, 0, 0.9);
    result = CreateSourceChecked(&range, path, lockTimeoutMs, id.Get(), nullptr, true, &retried);
  }
  // CreateSourceChecked makes the retry itself once it has tried a source. A failure with retried
  // still false came earlier, as when the file could not be opened or a drawing was too large for
  // memory, so the content is tried from here.
  if (result == 2 && !retried) return RetryByContent(progress, path, id.Get(), lockTimeoutMs);
  return result;
}

// Collects the distinct formats that the signature names, then opens them one after another until
// one does not fail.
int LImageFileReader::RetryByContent(LProgressHandler* progress, const char* path, int32_t failedId,
                                     uint32_t lockTimeoutMs) {
  uint8_t flags = 0;
  char extensions[kShortStringSize] = {};
  if (DetectFileTypeOfPath(path, &flags, extensions) == kFileTypeUnknown || !extensions[0]) {
    return 2;
  }
  // Each item takes at least one character and its NUL, so a list of kShortStringSize bytes cannot
  // name more formats than this.
  int32_t candidates[kShortStringSize / 2];
  int count = 0;
  // The list is NUL-ended items closed by an empty one.
  for (const char* item = extensions; *item && item < extensions + kShortStringSize;
       item += strlen(item) + 1) {
    const std::string name = std::string("x") + item;
    LImageCodec candidate;
    if (!candidate.SetFromFileName(name.c_str())) continue;
    // The content agrees with the name: nothing better to try.
    if (candidate == failedId) return 2;
    bool known = false;
    // Several names may stand for one format, and trying the same decoder twice would only repeat
    // the failure.
    for (int i = 0; i < count; ++i) known = known || candidates[i] == candidate.Get();
    if (!known) candidates[count++] = candidate.Get();
  }
  // The last name of the list is the usual one. A signature shared by formats with different
  // decoders (a BMP file also names DIB) falls back to the earlier names when that one fails.
  LProgressRange range(progress, 0.9, 0.1);
  for (int i = count - 1; i >= 0; --i) {
    bool retried = false;
    const int result =
        CreateSourceChecked(&range, path, lockTimeoutMs, candidates[i], nullptr, false, &retried);
    // Only a failure moves on to the next candidate; a cancelled open stops the search as a
    // success does.
    if (result != 2) return result;
  }
  Close();
  return 2;
}

int LImageFileReader::CountFrames(LProgressHandler* progress, const char* path,
                                  uint32_t lockTimeoutMs, int32_t id, const char* password,
                                  uint64_t* count) {
  // The flag also reaches the sources built by a content retry, because that goes through
  // CreateSourceChecked too. It is cleared at once so that a later open on this reader decodes
  // normally.
  countOnly = true;
  const int result = CreateSource(progress, path, lockTimeoutMs, id, password);
  countOnly = false;
  *count = result == 0 ? GetFrameCount() : 0;
  // Comes after the count is read, since it deletes the source that knows it.
  Close();
  return result;
}

int LImageFileReader::CreateSource(LProgressHandler* progress, const char* path,
                                   uint32_t lockTimeoutMs, int32_t id, const char* password) {
  bool retried = false;
  return CreateSourceChecked(progress, path, lockTimeoutMs, id, password, true, &retried);
}

// Opens the file if the format wants that, builds the source, configures it, opens it and falls
// back to the content if allowed. retried tells the caller whether that fallback has already run.
int LImageFileReader::CreateSourceChecked(LProgressHandler* progress, const char* path,
                                          uint32_t lockTimeoutMs, int32_t id, const char* password,
                                          bool allowRetry, bool* retried) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  // Whatever was open before is dropped, even when the arguments are then refused.
  Close();
  if (!IsValidImageCodecId(id) || !path || !path[0]) return 2;
  double base = 0;
  const SourceFactoryEntry entry = GetFactory(id);
  const char* filePath = path;
  LImageSourceParams params;
  params.path = filePath;
  params.id = id;
  params.password = password;
  params.dpiX = dpiX;
  params.dpiY = dpiY;
  if (!OpensFileItself(id, entry)) {
    reader.fd = OpenImageFileShared(filePath, lockTimeoutMs);
    reader.pos = reader.len = 0;
    if (reader.fd < 0) {
      // Close and the decoders test for exactly -1, so any other negative value is brought to that
      // one.
      reader.fd = -1;
      Close();
      return 2;
    }
    params.reader = &reader;
  }
  if (id == kImageCodecSVG) {
    // Rendering a drawing takes many times the text's size.
    struct stat info;
    // The estimate is 20 bytes for each byte of the file, so a 5 MB drawing is refused unless more
    // than 100 MB are available.
    if (fstat(reader.fd, &info) != 0 ||
        CheckedByteCount(static_cast<uint64_t>(info.st_size), 20) >= GetAvailableMemory()) {
      Close();
      return 2;
    }
  }

  LImageSource* built = nullptr;
  // Both ids are treated alike and the content decides: an animated file goes to the APNG factory
  // when one is registered, anything else is decoded as a single picture. A factory registered
  // under the PNG id is not consulted.
  if (id == kImageCodecPNG || id == kImageCodecAPNG) {
    const SourceFactoryEntry apng = GetFactory(kImageCodecAPNG);
    if (apng.factory && params.reader && IsAnimatedPngFile(params.reader)) {
      built = apng.factory(params);
    } else {
      built = new (std::nothrow) QVFileImageSource(params.reader, id);
    }
  } else if (entry.factory) {
    built = entry.factory(params);
  } else if (params.reader) {
    built = new (std::nothrow) QVFileImageSource(params.reader, id);
  }
  // The member takes ownership before Open runs, so Close frees the source however the open ends.
  source = built;
  if (source) {
    // The hints must arrive before Open, because QVFileImageSource already decodes there.
    source->SetDecodeSizeHint(minWidth, minHeight);
    source->SetDecodeSizeRule(sizeRule);
    source->SetKeepsEncodedData(keepEncodedData);
  }

  int result = 2;
  auto* whole = dynamic_cast<QVFileImageSource*>(source);
  if (countOnly && whole && ContentAgreesWithFormat(params.reader, id)) {
    LImageFrameRecord record;
    // A blank record makes the frame count 1 without decoding a pixel. When the content names
    // another format, the normal open below runs instead, and its failure leads to the content's
    // own format.
    return source->AppendFrame(record) ? 0 : 2;
  }
  if (source) {
    // Building the source counts as the first tenth; opening it moves the progress over the other
    // nine.
    base += 0.1;
    progress->SetProgress(base);
    LProgressRange range(progress, base, 1 - base);
    result = source->Open(&range);
  }
  // A source that could not be built counts as a failure too, since result starts at 2.
  if (result == 2 && allowRetry) {
    *retried = true;
    // The retry closes and replaces the source, so nothing that refers to the old one may be used
    // after it; its result is returned directly.
    return RetryByContent(progress, path, id, lockTimeoutMs);
  }
  // Cancelling outranks the result, so 1 is returned even if the open had finished.
  if (progress->IsCancelled()) return 1;
  return result;
}

// ---- One frame in one call

void LImageFrameRequest::Set(const char* filePath, uint32_t timeoutMs, uint64_t frame,
                             LImageBuffer* image, const char* filePassword) {
  // The path is copied, while the password is kept as a pointer and must live until the load is
  // done. The size hint and rule are not touched, so a reused request keeps them.
  path = filePath ? filePath : "";
  lockTimeoutMs = timeoutMs;
  frameNumber = frame;
  out = image;
  password = filePassword;
  bitsPerPixel = 0;
  frameCount = 0;
}

int LoadImageFrame(LProgressHandler* progress, LImageFrameRequest* request) {
  LDefaultProgressHandler nobody;
  if (!progress) progress = &nobody;
  if (!request || request->path.empty() || !request->out) return 2;
  LImageFileReader fileReader;
  fileReader.SetDecodeSizeHint(request->minWidth, request->minHeight);
  fileReader.SetDecodeSizeRule(request->sizeRule);
  int result;
  {
    LProgressRange range(progress, 0, 0.2);
    LImageCodec id;
    const char* path = request->path.c_str();
    id.SetFromFileName(path);
    // Illustrator files that are PDF inside are locked alike.
    if (request->password && (id == kImageCodecPDF || id == kImageCodecAI)) {
      result = fileReader.CreateSource(&range, path, request->lockTimeoutMs, id.Get(),
                                       request->password);
    } else {
      result = fileReader.Open(&range, path, request->lockTimeoutMs);
    }
  }
  if (result == 0) {
    const LImageFrameSet set = fileReader.GetFrameSet();
    const uint64_t count = fileReader.GetFrameCount();
    // Stored before the frame number is checked, so a caller who asks for frame 9 of 5 fails but
    // learns the count.
    request->frameCount = count;
    const uint64_t n = request->frameNumber;
    if (set.source && n >= set.first && n <= count) {
      request->bitsPerPixel = static_cast<uint64_t>(set.source->GetFrameBitsPerPixel(n));
      LProgressRange range(progress, 0.2, 0.8);
      result = set.source->DecodeFrame(&range, request->out, n);
    } else {
      result = 2;
    }
  }
  fileReader.Close();
  // A cancelled load returns 1 whatever the decode gave, so the caller should not take the output
  // as complete.
  if (progress->IsCancelled()) return 1;
  return result;
}
