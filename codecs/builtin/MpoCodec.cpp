/*
 * Finds the picture index in the first JPEG of a multi-picture file and decodes the pictures it
 * lists by handing their bytes to the JPEG decoder. ParseMpoIndex has to succeed first, since the
 * index says where the pictures lie. A single-image decode takes picture 0; the image source keeps
 * the index and one decoded picture between calls, so asking for a frame's format and then for the
 * frame costs one decode. Pictures count from 0 in the index, frames from 1 in the source.
 */
#include "codecs/builtin/MpoCodec.h"

#include <cstring>
#include <new>

#include "base/files/LByteOrder.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/imageio/SystemImageRoute.h"

namespace {

constexpr uint16_t kTagNumberOfImages = 0xB001;
constexpr uint16_t kTagMpEntry = 0xB002;
constexpr uint32_t kMpEntryBytes = 16;

// The index lives inside its APP2 segment: every read is held to it.
int ParseIndexBody(CodecByteSource& in, LMpoIndex* index, LProgressHandler* progress) {
  if (progress->IsCancelled()) return 1;
  progress->SetProgress(0.2);
  // Offsets in the index count from here, the byte-order mark, not from the start of the file.
  const uint64_t base = in.Tell();
  uint8_t head[8];
  if (!in.Read(head, 8)) return 2;
  // "II" 2A 00 is little-endian; anything else is read as big-endian, as the writers that
  // matter never write a third form.
  const bool little = head[0] == 'I' && head[1] == 'I' && head[2] == 0x2A && head[3] == 0;
  const uint32_t directory = Load32(head + 4, little);
  if (!in.Seek(base + directory)) return 2;
  uint8_t countBytes[2];
  if (!in.Read(countBytes, 2)) return 2;
  const uint32_t tags = Load16(countBytes, little);
  uint32_t pictures = 0;
  bool haveEntryTag = false;
  uint32_t entryOffset = 0, entryBytes = 0;
  // A tag takes 12 bytes: id at 0, count at 4, value or offset at 8. Unknown tags are passed over,
  // and of a repeated tag the last one counts.
  for (uint32_t i = 0; i < tags; ++i) {
    uint8_t tag[12];
    if (!in.Read(tag, 12)) return 2;
    const uint16_t id = Load16(tag, little);
    if (id == kTagNumberOfImages) {
      pictures = Load32(tag + 8, little);
    } else if (id == kTagMpEntry) {
      haveEntryTag = true;
      entryBytes = Load32(tag + 4, little);
      entryOffset = Load32(tag + 8, little);
    }
  }
  if (progress->IsCancelled()) return 1;
  progress->SetProgress(0.5);
  if (pictures == 0 || pictures > kMpoMaxPictures) return 2;
  // The entries usually follow the directory's next-directory offset, which is where their own
  // tag points; where a writer put them elsewhere, the tag is what says so.
  uint64_t entries = in.Tell() + 4;
  // For 2 pictures the tag must announce at least 32 bytes to be followed. Otherwise, with a
  // directory at 8 holding 3 tags, the entries are taken from 8 + 2 + 36 + 4 = 50 bytes after
  // base.
  if (haveEntryTag && entryBytes >= uint64_t{pictures} * kMpEntryBytes) entries = base + entryOffset;
  if (!in.Seek(entries)) return 2;
  if (!index->sizes.Allocate(pictures) || !index->offsets.Allocate(pictures)) return 2;
  for (uint32_t i = 0; i < pictures; ++i) {
    uint8_t entry[kMpEntryBytes];
    if (!in.Read(entry, kMpEntryBytes)) return 2;
    index->sizes[i] = Load32(entry + 4, little);
    index->offsets[i] = i == 0 ? 0 : base + Load32(entry + 8, little);
  }
  index->count = pictures;
  // Set last, so an index whose reading broke off is not taken as usable.
  index->parsed = true;
  return 0;
}

// These markers have no length field; reading one would take the following bytes for a length and
// lose the chain of segments.
bool IsStandalone(uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

int ParseMpoIndex(CodecByteSource& in, LMpoIndex* index, LProgressHandler* progress) {
  progress = CodecProgressOrSilent(progress);
  if (!index) return 2;
  index->parsed = false;
  index->count = 0;
  index->sizes.Free();
  index->offsets.Free();
  if (progress->IsCancelled()) return 1;
  uint8_t soi[2];
  if (!in.Seek(0) || !in.Read(soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return 2;
  for (;;) {
    if (progress->IsCancelled()) return 1;
    int byte = in.Next();
    if (byte != 0xFF) return 2;
    // Any number of fill bytes may stand before a marker.
    while ((byte = in.Next()) == 0xFF) {
    }
    if (byte < 0) return 2;
    const uint8_t marker = static_cast<uint8_t>(byte);
    if (IsStandalone(marker)) continue;
    // The index comes before the first picture's scan; past that, it is not there.
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return 2;
    uint16_t length = 0;
    if (!in.ReadBE16(&length) || length < 2) return 2;
    // The length counts its own two bytes: a length of 16 leaves 14 bytes from here.
    const uint64_t segmentEnd = in.Tell() + length - 2;
    if (marker == 0xE2 && length >= 6) {
      uint8_t tag[4];
      if (!in.Read(tag, 4)) return 2;
      // Four bytes are compared, so the zero after the letters has to be there too. An APP2
      // segment with another tag is skipped like other segments.
      if (memcmp(tag, "MPF", 4) == 0) {
        in.SetLimit(segmentEnd);
        int result = ParseIndexBody(in, index, progress);
        // The limit must come off before returning, because the pictures decoded later from this
        // source lie beyond the segment.
        in.SetLimit(CodecByteSource::kUnknown);
        if (result == 0 && progress->IsCancelled()) result = 1;
        if (result != 0) {
          index->parsed = false;
          index->count = 0;
          return result;
        }
        progress->SetProgress(1.0);
        return 0;
      }
    }
    if (!in.Seek(segmentEnd)) return 2;
  }
}

int DecodeMpoPicture(CodecByteSource& in, const LMpoIndex& index, LProgressHandler* progress,
                     LImageBuffer* out, uint32_t picture, int32_t* bitsPerPixel) {
  progress = CodecProgressOrSilent(progress);
  if (bitsPerPixel) *bitsPerPixel = 0;
  if (progress->IsCancelled()) return 1;
  if (!out || !index.parsed || picture >= index.count) return 2;
  const uint64_t size = index.sizes[picture];
  const uint64_t offset = index.offsets[picture];
  // Every picture must lie wholly inside the data: an index is outside input, and its sizes
  // decide an allocation.
  if (size == 0) return 2;
  // The offset is checked first so that the subtraction cannot wrap: with 1000 bytes, offset 900
  // and size 200, 200 > 100 refuses the picture. When the total is unknown, the Take below has to
  // find the bytes.
  if (in.Size() != CodecByteSource::kUnknown && (offset > in.Size() || size > in.Size() - offset))
    return 2;
  LArray<uint8_t> scratch;
  // Only a source that is not in memory needs room for the picture, and that room has to last
  // until the JPEG decoder is done.
  if (!in.IsMemory() && !scratch.Allocate(size)) return 2;
  if (!in.Seek(offset)) return 2;
  const uint8_t* bytes = in.Take(size, scratch.Get());
  if (!bytes) return 2;
  if (progress->IsCancelled()) return 1;
  progress->SetProgress(0.3);

  LMemoryReader reader(bytes, size);
  LImageDecodeRequest request;
  request.memorySource = &reader;
  request.id = kImageCodecJPEG;
  request.out = out;
  int result;
  {
    LProgressRange range(progress, 0.3, 0.7);
    result = DecodeJPEGImage(&range, &request);
  }
  // A cancel wins over whatever the decoder returned.
  if (progress->IsCancelled()) return 1;
  if (result != 0) return result;
  if (bitsPerPixel) *bitsPerPixel = request.sourceBitsPerPixel;
  progress->SetProgress(1.0);
  return 0;
}

int DecodeMpoImage(LProgressHandler* progress, LImageDecodeRequest* request) {
  progress = CodecProgressOrSilent(progress);
  if (!request || !request->out) return 2;
  progress->SetStatusTextFormatted(0, "Decoding %s image", "MPO");
  CodecByteSource in(*request);
  if (!in.IsReady()) return 2;
  LMpoIndex index;
  int result;
  {
    LProgressRange range(progress, 0, 0.1);
    result = ParseMpoIndex(in, &index, &range);
  }
  if (result != 0) return result;
  LProgressRange range(progress, 0.1, 0.9);
  int32_t bits = 0;
  result = DecodeMpoPicture(in, index, &range, request->out, 0, &bits);
  if (result == 0) request->sourceBitsPerPixel = bits;
  return result;
}

// ---- Image source

LMpoImageSource::LMpoImageSource(LBufferedFileReader* fileReader)
    : LImageSource(kImageCodecMPO), reader(fileReader) {}

// Close comes first, so a source can be opened again. After a failure the byte source stays
// allocated until the next Close, which the destructor also calls.
int LMpoImageSource::Open(LProgressHandler* progress) {
  progress = CodecProgressOrSilent(progress);
  Close();
  if (!reader || reader->fd == -1) return 2;
  reader->Seek(0);
  source = new (std::nothrow) CodecByteSource(reader);
  if (!source || !source->IsReady()) return 2;
  const int result = ParseMpoIndex(*source, &index, progress);
  if (result != 0) return result;
  for (uint32_t i = 0; i < index.count; ++i) {
    // Sizes come with the first decode of each picture (GetFrameInfo).
    LImageFrameRecord record;
    record.bitsPerPixel = 24;
    if (!AppendFrame(record)) return 2;
  }
  return 0;
}

// Makes frame n the cached picture. A cachedFrame of 0 means none; it is set before decoding so
// that a failed decode does not leave the old picture under a frame number.
int LMpoImageSource::DecodeCached(LProgressHandler* progress, uint64_t n) {
  if (cachedFrame == n && cache.IsValid()) return 0;
  cache.Clear();
  cachedFrame = 0;
  if (!source || n < 1 || n > frameCount) return 2;
  const int result =
      DecodeMpoPicture(*source, index, progress, &cache, static_cast<uint32_t>(n - 1), &cachedBits);
  if (result == 0) cachedFrame = n;
  return result;
}

LImageFormat LMpoImageSource::GetFrameInfo(uint64_t n) {
  LDefaultProgressHandler nobody;
  return DecodeCached(&nobody, n) == 0 ? cache.GetFormat() : LImageFormat();
}

// Best asked before DecodeFrame: once that has handed the picture over, this decodes it anew.
int32_t LMpoImageSource::GetFrameBitsPerPixel(uint64_t n) {
  if (cachedFrame == n) return cachedBits;
  LDefaultProgressHandler nobody;
  return DecodeCached(&nobody, n) == 0 ? cachedBits : 0;
}

int LMpoImageSource::DecodeFrame(LProgressHandler* progress, LImageBuffer* out, uint64_t n) {
  progress = CodecProgressOrSilent(progress);
  if (!out) return 2;
  progress->SetStatusTextFormatted(0, "Decoding %s image", "MPO");
  const int result = DecodeCached(progress, n);
  if (result != 0) return result;
  // Handed over: decoding the frame again decodes it again.
  out->MoveFrom(cache);
  cache.Clear();
  cachedFrame = 0;
  return out->IsValid() ? 0 : 2;
}

// The reader is not deleted here, and it stays set for a later Open.
void LMpoImageSource::Close() {
  delete source;
  source = nullptr;
  index.parsed = false;
  index.count = 0;
  index.sizes.Free();
  index.offsets.Free();
  cache.Clear();
  cachedFrame = 0;
  ClearFrames();
}

LImageSource* MakeMpoImageSource(const LImageSourceParams& params) {
  return new (std::nothrow) LMpoImageSource(params.reader);
}

bool RegisterMpoCodec() {
  LImageCodecRoutes routes;
  routes.memoryDecoder = DecodeMpoImage;
  routes.fileDecoder = DecodeMpoImage;
  // This result is kept and tested last, so the image source is registered even when the codec was
  // refused.
  const bool codec = RegisterImageCodec(kImageCodecMPO, routes);
  return RegisterImageSourceFactory(kImageCodecMPO, MakeMpoImageSource, false) && codec;
}
