// Small source files made in code for the conversion tests: pictures with a gradient (and an
// alpha ramp where asked), multi-page TIFFs and animated GIFs written through the codecs.
#pragma once

#include <dirent.h>

#include <set>
#include <string>
#include <vector>

#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "conversion/options/EffectsOptions.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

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

inline bool SavePicture(const std::string& path, int width, int height, int seed,
                        bool transparent = false) {
  LImageBuffer image;
  MakePicture(image, width, height, seed, transparent);
  return SaveImageFile(&image, path.c_str());
}

// A file of `frames` frames through the format's sink (TIFF pages, GIF animation frames with
// delays of 100, 200, ... ms).
inline bool SaveFrames(const std::string& path, int frames, int width = 24, int height = 16) {
  LImageFileWriter writer;
  LImageEncodeSettings settings;
  if (writer.Create(nullptr, path.c_str(), &settings) != 0) return false;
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
