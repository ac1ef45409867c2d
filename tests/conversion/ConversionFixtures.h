// Small source files made in code for the conversion tests: pictures with a gradient (and an
// alpha ramp where asked), multi-page TIFFs and animated GIFs written through the codecs.
#pragma once

#include <dirent.h>
#include <sys/mount.h>
#include <zlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "options/EffectsOptions.h"

namespace qvtest {

// BGRA pixels: a gradient coloured by seed; alpha 0 in the left quarter when transparent.
inline void MakePicture(LImageBuffer& image, int width, int height, int seed,
                        bool transparent = false) {
  image.Create(width, height, PixelFormatBGRA32);
  uint8_t* pixels = image.GetWritablePixels();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; ++x) {
      row[4 * x + 0] = uint8_t((x * 255) / (width > 1 ? width - 1 : 1));
      row[4 * x + 1] = uint8_t((y * 255) / (height > 1 ? height - 1 : 1));
      row[4 * x + 2] = uint8_t(seed * 60);
      row[4 * x + 3] = transparent && x < width / 4 ? 0 : 255;
    }
  }
}

// A PNG of the size, every row alike: a 1-bit grey picture all white, or with rgba an opaque 8-bit
// RGBA picture of one colour. Gigapixels in a small file. The rows are deflated a block of about a
// megabyte at a time, each block on its own, so that one block's bytes serve every block alike
// and a gigabyte costs the deflating of a megabyte.
inline bool WriteHugePng(const std::string& path, uint32_t width, uint32_t height,
                         bool rgba = false) {
  std::string file = "\x89PNG\r\n\x1a\n";
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    file += be32(uint32_t(data.size())) + body +
            be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  };
  chunk("IHDR", be32(width) + be32(height) +
                    (rgba ? std::string{8, 6, 0, 0, 0} : std::string{1, 0, 0, 0, 0}));
  std::string row(1 + (rgba ? uint64_t{width} * 4 : (width + 7) / 8), '\xff');
  row[0] = 0;
  for (uint64_t x = 0; rgba && x < width; ++x) row.replace(1 + 4 * x, 3, "\x30\x60\x90");
  // Raw deflate of rows rows, ended on a byte by a full flush (nothing carried to what follows),
  // or with finish the closing empty block; adler gets their checksum.
  auto deflated = [&](uint32_t rows, bool finish, uLong* adler, std::string* out) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    *adler = adler32(0, nullptr, 0);
    std::vector<unsigned char> buffer(1 << 16);
    for (uint32_t y = 0; y <= rows; ++y) {
      const bool last = y == rows;
      if (!last)
        *adler = adler32(*adler, reinterpret_cast<const Bytef*>(row.data()), uInt(row.size()));
      z.next_in = reinterpret_cast<Bytef*>(last ? nullptr : row.data());
      z.avail_in = last ? 0 : uInt(row.size());
      do {
        z.next_out = buffer.data();
        z.avail_out = uInt(buffer.size());
        deflate(&z, !last ? Z_NO_FLUSH : finish ? Z_FINISH : Z_FULL_FLUSH);
        out->append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return true;
  };
  const uint32_t perBlock = uint32_t(std::max<uint64_t>(1, (uint64_t{1} << 20) / row.size()));
  std::string block, rest, end;
  uLong blockAdler = 0, restAdler = 0, endAdler = 0;
  if (!deflated(std::min(perBlock, height), false, &blockAdler, &block) ||
      !deflated(height % perBlock, false, &restAdler, &rest) || !deflated(0, true, &endAdler, &end))
    return false;
  std::string packed = "\x78\xda";  // zlib: a 32 KiB window, the best compression
  uLong adler = adler32(0, nullptr, 0);
  for (uint32_t y = 0; y + perBlock <= height; y += perBlock) {
    packed += block;
    adler = adler32_combine(adler, blockAdler, z_off_t(uint64_t{perBlock} * row.size()));
  }
  packed += rest + end;
  adler = adler32_combine(adler, restAdler, z_off_t(uint64_t{height % perBlock} * row.size()));
  chunk("IDAT", packed + be32(uint32_t(adler)));
  chunk("IEND", "");
  return WriteFile(path, file);
}

// Opaque BGRA noise from seed, which no encoder packs: its outputs take about what its pixels do.
inline void MakeNoise(LImageBuffer& image, int width, int height, uint32_t seed) {
  image.Create(width, height, PixelFormatBGRA32);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < 4 * width; ++x) {
      seed = seed * 1103515245u + 12345u;
      row[x] = x % 4 == 3 ? 255 : uint8_t(seed >> 16);
    }
  }
}

// A memory file system of the mount option's size on an existing folder while this lives (its
// size can be changed meanwhile); Mounted() is false where none can be mounted.
class MemoryDisk {
 public:
  MemoryDisk(const std::string& folder, const std::string& size) : path(folder) {
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~MemoryDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  MemoryDisk(const MemoryDisk&) = delete;
  MemoryDisk& operator=(const MemoryDisk&) = delete;
  bool Mounted() const { return mounted; }
  bool Resize(const std::string& size) {
    return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT, ("size=" + size).c_str()) == 0;
  }

 private:
  std::string path;
  bool mounted = false;
};

inline bool SavePicture(const std::string& path, int width, int height, int seed,
                        bool transparent = false) {
  LImageBuffer image;
  MakePicture(image, width, height, seed, transparent);
  return SaveImageFile(&image, path.c_str());
}

// A file of `frames` frames through the format's sink (TIFF pages, GIF animation frames with
// delays of 100, 200, ... ms).
inline bool SaveFrames(const std::string& path, int32_t format, int frames, int width = 24,
                       int height = 16) {
  LImageFileWriter writer;
  LImageEncodeSettings settings;
  if (writer.Create(nullptr, path.c_str(), format, &settings) != 0) return false;
  bool animated = path.size() > 4 && path.substr(path.size() - 4) == ".gif";
  for (int i = 0; i < frames; ++i) {
    LImageBuffer image;
    MakePicture(image, width, height, i + 1);
    int r = animated ? writer.AddFrameWithDelay(nullptr, &image, 100 * (i + 1), 1)
                     : writer.AddFrame(nullptr, &image);
    if (r != 0) return false;
  }
  return writer.Commit();
}

// The names in a folder, "." and ".." left out.
inline std::set<std::string> ListFolder(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

// The effects a window session that turned on Resize (by percent) and a text watermark stores.
inline EffectsOptions ResizedAndWatermarked(int32_t percent) {
  EffectsOptions effects;
  effects.SetDefaults();
  effects.resize.enabled = true;
  effects.resize.scaleApplyEffects = true;
  effects.resize.resize.scaleOptions = ResizeModePercentage;
  effects.resize.resize.percent = percent;
  effects.textEnabled = true;
  effects.watermarkText = "Stored";
  effects.textOpacity = 100;
  return effects;
}

}  // namespace qvtest
