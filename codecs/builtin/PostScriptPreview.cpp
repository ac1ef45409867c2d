/*
 * Collects a PostScript file's header in 1024-byte blocks and hands the text to the registered
 * thumbnail parser. The path variant only opens a descriptor and passes it as the context of the
 * block reader, so both entry points share one collecting loop. The parser sits in an atomic that
 * has to be filled by the register call first, since reading fails while it is null. Cancellation
 * is checked after each further block.
 */
#include "codecs/builtin/PostScriptPreview.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageFileIO.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr uint64_t kBlock = 1024;
constexpr char kSignature[] = "%!PS-Adobe-";
constexpr char kEndComments[] = "%%EndComments";
constexpr uint64_t kMarkerLength = sizeof kEndComments - 1;
// A file without the marker is collected whole; no header holds a preview this large, and the
// bound keeps a huge print file from being read into memory to no purpose.
constexpr uint64_t kLargestHeader = uint64_t(256) << 20;

// The atomic is a function-local static, so it is constructed on first use, even when registration
// runs during another unit's static initialisation.
std::atomic<LPostScriptThumbnailReader>& ThumbnailReader() {
  static std::atomic<LPostScriptThumbnailReader> reader{nullptr};
  return reader;
}

bool HasMarker(const char* text, uint64_t length) {
  return std::string_view(text, length).find(kEndComments) != std::string_view::npos;
}

// read may deliver less than asked, so this loops until the block is full. An error ends the loop
// just as end of file does, and the caller sees only a shorter count.
uint64_t ReadDescriptor(void* context, char* buffer, uint64_t size) {
  const int fd = *static_cast<int*>(context);
  uint64_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, buffer + done, size - done);
    if (got <= 0) break;
    done += uint64_t(got);
  }
  return done;
}

}  // namespace

void RegisterPostScriptThumbnailReader(LPostScriptThumbnailReader reader) {
  ThumbnailReader().store(reader);
}

int ReadPostScriptPreviewFrom(LProgressHandler* progress, LImageBuffer* image,
                              LPostScriptBlockReader readMore, void* context) {
  LDefaultProgressHandler silent;
  if (!progress) progress = &silent;
  const LPostScriptThumbnailReader parse = ThumbnailReader().load();
  if (!image || !readMore || !parse) return 2;

  std::vector<char> header(kBlock);
  const uint64_t first = readMore(context, header.data(), kBlock);
  // The signature's terminating zero is left out of the comparison, which covers 11 characters.
  if (first < 12 || std::memcmp(header.data(), kSignature, sizeof kSignature - 1) != 0) return 2;
  header.resize(first);

  uint64_t length = first;
  const size_t at = std::string_view(header.data(), first).find(kEndComments);
  if (at != std::string_view::npos) {
    // The text ends just before the marker, so the parser does not see the marker itself.
    length = at;
  } else if (first >= 14) {
    // Each new block is searched with the tail of the one before, so a marker split across the
    // boundary is found.
    for (;;) {
      if (length + kBlock > kLargestHeader) return 2;
      if (header.capacity() < length + kBlock) {
        // Capacity at least doubles, so a long header is not copied again for every block.
        const uint64_t grown = std::max<uint64_t>(header.capacity() * 2, length + kBlock);
        if (!IsCheckedAllocationAllowed(grown)) return 2;
        header.reserve(grown);
      }
      header.resize(length + kBlock);
      const uint64_t got = readMore(context, header.data() + length, kBlock);
      // With length 1024 and a 13-character marker the search starts at 1012, the earliest place
      // where a marker could still reach into the new block.
      const uint64_t from = length >= kMarkerLength - 1 ? length - (kMarkerLength - 1) : 0;
      length += got;
      header.resize(length);
      if (progress->IsCancelled()) return 1;
      if (got == 0 || HasMarker(header.data() + from, length - from)) break;
    }
  }

  // The image is cleared only once the header is complete, so earlier failures and a cancel leave
  // its old content. The result then depends on the image's validity, not on the parser's return
  // value.
  image->Clear();
  parse(image, header.data(), length);
  return image->IsValid() ? 0 : 2;
}

int ReadPostScriptPreview(LProgressHandler* progress, LImageBuffer* image, const char* path) {
  if (!path || !path[0]) return 2;
  int fd = OpenImageFileShared(path, 0);
  if (fd < 0) return 2;
  const int result = ReadPostScriptPreviewFrom(progress, image, &ReadDescriptor, &fd);
  close(fd);
  return result;
}
