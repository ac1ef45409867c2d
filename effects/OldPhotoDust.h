// The last step of Old Photo: a photograph of dust, scratches or damage, stretched to the
// picture and laid over it with the screen blend. The textures come from the shared data
// component "dustscratch_textures".
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/threads/LParallelBands.h"
#include "effects/EffectKernelFrame.h"

struct DustOverlayParameters {
  int32_t amount = 0;   // percent
  int32_t texture = 0;  // index into the texture catalogue
};

struct QVDustTexture {
  int32_t id;
  char name[260];
  char fileName[260];
};

constexpr int kDustTextureCount = 9;
extern const QVDustTexture kDustTextures[kDustTextureCount];

// The texture's path below the component folder ("dustscratch_textures/<file>"), moving a copy
// stored without its extension into place first. An index outside the catalogue leaves the path
// empty.
std::string GetDustTexturePathIn(const std::string& componentFolder, int texture);
// The same below the shared component, fetched when missing; empty when it cannot be had.
std::string GetDustTexturePath(int texture);

// The texture stretched to width x height (in the decoder's pixel format); out stays empty when
// the file is missing or does not decode.
void LoadDustTexture(const DustOverlayParameters& parameters, LImageBuffer& out, int width,
                     int height);

// Screens the texture over the image at amount percent, pixel for pixel; fully transparent
// picture pixels stay. 0 done, 1 cancelled (asked every million pixels).
int BlendDustTexture(const DustOverlayParameters& parameters, LProgressHandler& progress,
                     const LImageBuffer& texture, LImageBuffer& image);

// The kernel of every working format: a texture that cannot be had gives 2 with the picture
// unchanged, which the dispatcher turns into 0.
int DustOverlayKernel(const DustOverlayParameters& parameters, LProgressHandler& progress,
                      LImageBuffer& image);
int ApplyDustOverlay(LProgressHandler& progress, LImageBuffer& image,
                     const DustOverlayParameters& parameters);

// Runs rows in groups of about a million pixels, each group on all cores, asking the handler
// before each group after the first; false when it cancelled. `rows` is called with
// [first, end) ranges from several threads at once.
template <class F>
bool RunPixelGroups(LProgressHandler& progress, int width, int height, const F& rows) {
  constexpr int64_t kPixelsPerPoll = 1000000;
  const int group = int(std::clamp<int64_t>(kPixelsPerPoll / std::max(width, 1), 1, height));
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t(std::max(width, 1)) * 16);
  for (int y = 0; y < height; y += group) {
    if (y > 0 && progress.IsCancelled()) return false;
    const int end = std::min(height, y + group);
    LParallelBands::Run(end - y, minRows, 1,
                        [&](int first, int last) { rows(y + first, y + last); });
  }
  return true;
}
