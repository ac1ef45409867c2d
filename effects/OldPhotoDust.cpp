/*
 * Finds a damage texture, fits it to the picture and screens it over the pixels in place.
 * ApplyDustOverlay gives the dispatcher one kernel, DustOverlayKernel, which has LoadDustTexture
 * resolve the path, decode and stretch, and then has BlendDustTexture walk both images. The
 * picture's pixels are written only in that last step, so a missing texture or a cancel during
 * loading leaves them unchanged.
 */
#include "effects/OldPhotoDust.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/strings/LFormat.h"
#include "codecs/LComponentStore.h"
#include "codecs/FileTypeDetection.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSource.h"
#include "image/colour/BlendModes.h"
#include "image/conversions/ImagePlanes.h"
#include "image/filters/ColourWordRows.h"
#include "image/model/PixelFormats.h"
#include "image/support/LoadImageFile.h"

namespace {

// Serves twice: as the component's name in the shared store and as the subfolder joined below the
// folder the store returns.
constexpr const char* kDustComponent = "dustscratch_textures";

QVDustTexture DustTexture(int id, const char* name, const char* fileName) {
  QVDustTexture record{id, {}, {}};
  std::snprintf(record.name, sizeof record.name, "%s", name);
  std::snprintf(record.fileName, sizeof record.fileName, "%s", fileName);
  return record;
}

// amount x 255 / 100 rounded half away from zero, its low byte; no number gives 0.
int DustOpacity(int32_t amount) {
  // 50 percent gives 127.5 and so 128, 100 gives 255. Keeping the low byte wraps rather than
  // saturates: 101 gives 257.55, rounds to 258 and ends as 2.
  const double v = double(amount) * 255.0 / 100.0;
  const double rounded = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
  return int(int64_t(rounded) & 0xFF);
}

}  // namespace

// Looked up by position, not by id, so entries must keep the two equal. The table is filled by
// function calls at program start; static initialisers in other sources cannot count on it being
// ready.
const QVDustTexture kDustTextures[kDustTextureCount] = {
    DustTexture(0, "Torn", "torn.jpg"),          DustTexture(1, "Water Damage", "waterdamage.jpg"),
    DustTexture(2, "Scrathed", "scratched.jpg"), DustTexture(3, "Film Lines", "filmlines.jpg"),
    DustTexture(4, "Folded", "folded.jpg"),      DustTexture(5, "Dust", "dust.jpg"),
    DustTexture(6, "Grainy", "grainy.jpg"),      DustTexture(7, "Streaked", "streaked.jpg"),
    DustTexture(8, "Hazy", "hazy.jpg"),
};

std::string GetDustTexturePathIn(const std::string& componentFolder, int texture) {
  if (texture < 0 || texture >= kDustTextureCount || componentFolder.empty()) return {};
  const std::string folder = JoinPath(componentFolder, kDustComponent);
  const std::string fileName = kDustTextures[texture].fileName;
  std::string path = JoinPath(folder, fileName);
  if (FileExists(path.c_str())) return path;
  // Some archives store the textures without their extension: put such a copy in place.
  const std::string alternative = JoinPath(folder, GetPathFileTitle(fileName));
  // With neither copy present the expected path is still returned, so callers must test for the
  // file themselves, as LoadDustTexture does.
  if (!FileExists(alternative.c_str())) return path;
  // A rename cannot cross file systems and then fails with EXDEV; in that case the file is copied,
  // and the source is removed once the copy has succeeded.
  if (std::rename(alternative.c_str(), path.c_str()) != 0 && errno == EXDEV &&
      CopyFileReplacing(alternative.c_str(), path.c_str())) {
    std::remove(alternative.c_str());
  }
  return path;
}

std::string GetDustTexturePath(int texture) {
  LDefaultProgressHandler nobody;
  std::string folder;
  if (!GetSharedComponent(&nobody, kDustComponent, folder)) return {};
  return GetDustTexturePathIn(folder, texture);
}

void LoadDustTexture(const DustOverlayParameters& parameters, LImageBuffer& out, int width,
                     int height) {
  const std::string path = GetDustTexturePath(parameters.texture);
  if (path.empty() || !FileExists(path.c_str())) return;
  // The content decides the decoder: texture archives do not always hold what the names say
  // (the textures shipped with the program are BMP files under the catalogue's names).
  LImageBuffer texture;
  int32_t id = -1;
  const int fd = OpenImageFileShared(path.c_str(), 3000);
  if (fd >= 0) {
    LBufferedFileReader probe(fd);
    id = ImageCodecFromFileType(DetectFileType(&probe, nullptr, nullptr));
    close(fd);
  }
  // The caller's handler is not passed to the decoder, so a cancel is noticed when
  // DustOverlayKernel asks after loading.
  LDefaultProgressHandler nobody;
  LImageFileReader reader;
  bool decoded = false;
  if (IsValidImageCodecId(id) && reader.CreateSource(&nobody, path.c_str(), 3000, id, nullptr) == 0) {
    decoded = reader.DecodeFrame(&nobody, &texture, 1) == 0;
  }
  reader.Close();
  // Here 0 means failure, the reverse of the two reader calls above, which answer 0 on success.
  if (!decoded && LoadImageFile(&texture, path.c_str(), 3000) == 0) return;
  if (!texture.IsValid()) return;
  // First write to out: each return above leaves it as the caller passed it.
  texture.ResizeInto(out, width, height, false, 0);
}

int BlendDustTexture(const DustOverlayParameters& parameters, LProgressHandler& progress,
                     const LImageBuffer& texture, LImageBuffer& image) {
  ImagePlanes in, out;
  if (!GetImagePlanes(texture, in) || !GetImagePlanes(image, out) ||
      !IsKernelPixelFormat(in.format) || !IsKernelPixelFormat(out.format)) {
    return EffectDone;
  }
  // The two walk in step; a texture of another size covers what it covers.
  const int width = std::min(in.width, out.width);
  const int height = std::min(in.height, out.height);
  if (width < 1 || height < 1) return EffectDone;
  const int opacity = DustOpacity(parameters.amount);
  const int inStep = GetPixelFormatStep(in.format), outStep = GetPixelFormatStep(out.format);
  // Ranges run on several threads at once; each row falls in one range and the word buffers are
  // local to the call, so no locking is needed. At a width of 4000 a group has 250 rows, so a
  // cancel is noticed at row 250, 500 and so on.
  const bool done = RunPixelGroups(progress, width, height, [&](int first, int end) {
    constexpr int kChunk = 512;
    uint32_t words[kChunk], dust[kChunk];
    for (int y = first; y < end; ++y) {
      for (int at = 0; at < width; at += kChunk) {
        const int n = std::min(kChunk, width - at);
        uint8_t* row = out.Row(0, y) + int64_t(at) * outStep;
        UnpackColourWords(out.format, row, words, n);
        UnpackColourWords(in.format, in.Row(0, y) + int64_t(at) * inStep, dust, n);
        for (int i = 0; i < n; ++i) {
          if ((words[i] >> 24) == 0) continue;
          uint8_t base[4], blend[4];
          std::memcpy(base, &words[i], 4);
          std::memcpy(blend, &dust[i], 4);
          words[i] = BlendScreen(base, blend, opacity);
        }
        PackColourWords(out.format, words, row, n);
      }
    }
  });
  return done ? EffectDone : EffectCancelled;
}

int DustOverlayKernel(const DustOverlayParameters& parameters, LProgressHandler& progress,
                      LImageBuffer& image) {
  LImageBuffer texture;
  LoadDustTexture(parameters, texture, image.GetWidth(), image.GetHeight());
  progress.SetProgress(0.3);
  // Asked before the validity test, so a cancel during loading is answered as cancelled even when
  // no texture arrived.
  if (progress.IsCancelled()) return EffectCancelled;
  if (!texture.IsValid()) return EffectFailed;
  const int result = BlendDustTexture(parameters, progress, texture, image);
  if (result != EffectDone) return result;
  progress.SetProgress(0.8);
  if (progress.IsCancelled()) return EffectCancelled;
  if (!image.IsValid()) {
    progress.ShowMessage("Out of memory");
    return EffectFailed;
  }
  return EffectDone;
}

int ApplyDustOverlay(LProgressHandler& progress, LImageBuffer& image,
                     const DustOverlayParameters& parameters) {
  return DispatchEffect(
      progress, image, parameters,
      SameKernelForEveryFormat<EffectKernelEntry<DustOverlayParameters>>(&DustOverlayKernel));
}
