// Interface images from the program's resource folders, and the derived state images.
#include <cairo.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/files/LFile.h"
#include "base/system/LSystemInfo.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageFileIO.h"
#include "graphics/LCairoPixels.h"
#include "graphics/LGuiCocoaImage.h"
#include "graphics/LIconCursorFile.h"
#include "image/model/LImageBuffer.h"

namespace {

// Guards both settings below, which may be set on one thread while another loads images.
std::mutex folderLock;
std::string folderOverride;
LInterfaceImageStandIn standInLoader = nullptr;

// The stand-in of a numbered image ("405"), when one is set.
cairo_surface_t* LoadStandIn(const char* name) {
  LInterfaceImageStandIn loader;
  {
    // Only the pointer is copied under the lock. The loader runs after its release, so it may
    // itself use the functions that take this non-recursive mutex.
    std::lock_guard<std::mutex> guard(folderLock);
    loader = standInLoader;
  }
  if (!loader || !*name) return nullptr;
  int id = 0;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9' || id > 100000) return nullptr;
    id = id * 10 + (*c - '0');
  }
  return loader(id);
}

constexpr uint64_t kMaxResourceFile = 64u << 20;  // far above any interface image

bool ReadWholeFile(const char* path, std::string* bytes) {
  LFile file;
  if (!file.OpenForReading(path, 3000)) return false;
  uint64_t size = file.GetSize();
  // Checked before the resize, so an oversized file costs no memory.
  if (size == 0 || size > kMaxResourceFile) return false;
  bytes->resize(size);
  uint64_t got = 0;
  // read may deliver less than asked, so it is repeated until the size is reached. End of file
  // before that, as when the file shrinks meanwhile, counts as failure.
  while (got < size) {
    ssize_t n = read(file.fd, bytes->data() + got, size - got);
    if (n <= 0) return false;
    got += uint64_t(n);
  }
  return true;
}

bool HasExtension(const char* path, const char* ext) {
  const char* dot = strrchr(path, '.');
  return dot && strcasecmp(dot + 1, ext) == 0;
}

// Tests for read permission, so an unreadable file is passed over like an absent one.
bool FileExists(const char* path) { return access(path, R_OK) == 0; }

// Feeds PNG bytes in memory to cairo, which pulls them through the callback. The position at never
// passes the end of bytes, so the subtraction in the length check cannot wrap.
struct PngReader {
  const std::string* bytes;
  size_t at;
  static cairo_status_t Read(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (length > r->bytes->size() - r->at) return CAIRO_STATUS_READ_ERROR;
    memcpy(out, r->bytes->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

}  // namespace

void SetInterfaceImageStandIn(LInterfaceImageStandIn standIn) {
  std::lock_guard<std::mutex> guard(folderLock);
  standInLoader = standIn;
}

void SetInterfaceResourcesFolder(const char* folder) {
  std::lock_guard<std::mutex> guard(folderLock);
  // Null and the empty string both return to the program's own resources folder.
  folderOverride = folder ? folder : "";
}

std::string GetInterfaceResourcesFolder() {
  {
    std::lock_guard<std::mutex> guard(folderLock);
    if (!folderOverride.empty()) return folderOverride;
  }
  return GetAppResourcesFolder();
}

cairo_surface_t* LoadInterfaceImageFile(const char* path) {
  if (!path || !*path) return nullptr;
  // The extension only selects this route; the first bytes then decide between PNG and icon data.
  // A PNG file named .cur therefore still loads as a PNG.
  if (HasExtension(path, "png") || HasExtension(path, "cur") || HasExtension(path, "ico")) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return nullptr;
    if (bytes.size() >= 8 && memcmp(bytes.data(), "\x89PNG", 4) == 0) {
      PngReader reader{&bytes, 0};
      cairo_surface_t* s = cairo_image_surface_create_from_png_stream(PngReader::Read, &reader);
      if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
      cairo_surface_destroy(s);
      return nullptr;
    }
    return DecodeIconCursorImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 nullptr);
  }
  LImageBuffer buffer;
  LImageLoadRequest request;
  request.SetPath(path);
  request.out = &buffer;
  LDefaultProgressHandler nobody;
  if (LoadImageFromRequest(&nobody, &request) != 0) return nullptr;
  return CreateSurfaceFromImageBuffer(buffer, false);
}

// ---- LGuiCocoaImage loaders

bool LGuiCocoaImage::LoadFile(const char* path) {
  Free();
  surface_ = LoadInterfaceImageFile(path);
  return surface_ != nullptr;
}

bool LGuiCocoaImage::LoadResource(const char* name) {
  Free();
  if (!name || !*name) return false;
  const std::string folder = GetInterfaceResourcesFolder();
  // The order is the preference: with both a cur and a png file of this name, the cur file is
  // taken.
  for (const char* ext : {"cur", "icns", "tiff", "png", "jpg"}) {
    const std::string path = folder + "/" + ext + "/" + name + "." + ext;
    if (FileExists(path.c_str())) return LoadFile(path.c_str());
  }
  surface_ = LoadStandIn(name);
  return surface_ != nullptr;
}

bool LGuiCocoaImage::LoadResourceId(int id) {
  Free();
  const std::string folder = GetInterfaceResourcesFolder();
  const std::string name = std::to_string(id);
  for (const char* ext : {"tiff", "icns", "png"}) {
    const std::string path = folder + "/" + ext + "/" + name + "." + ext;
    if (FileExists(path.c_str())) return LoadFile(path.c_str());
  }
  surface_ = LoadStandIn(name.c_str());
  return surface_ != nullptr;
}

bool LGuiCocoaImage::LoadResourceScaled(int id, int width, int height) {
  // An int needs at most 11 characters and the terminator, so the name always fits.
  char name[16];
  snprintf(name, sizeof name, "%d", id);
  // Goes by name, so cur and jpg files are found as well, unlike with LoadResourceId.
  if (!LoadResource(name)) return false;
  // The answer stays true if scaling is not possible; the image then keeps its loaded size.
  ScaleTo(width, height);
  return true;
}

void LGuiCocoaImage::ScaleTo(int width, int height) {
  int w = 0, h = 0;
  if (!GetSize(&w, &h) || width < 1 || height < 1 || w < 1 || h < 1) return;
  cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(scaled) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(scaled);
    return;
  }
  cairo_t* cr = cairo_create(scaled);
  // The axes scale independently, so proportions are not kept: 64 x 32 into 32 x 32 uses the
  // factors 0.5 and 1.
  cairo_scale(cr, double(width) / w, double(height) / h);
  cairo_set_source_surface(cr, surface_, 0, 0);
  // Filtering at the border samples beyond the image; repeating the edge pixels keeps transparency
  // from bleeding in there.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  Free();
  // Assigned directly rather than through SetSurface, which would add a second reference and leak
  // the surface.
  surface_ = scaled;
}

void LGuiCocoaImage::SetFromCGImages(cairo_surface_t* first, cairo_surface_t* second) {
  // Without a first image nothing changes, even when a second is given.
  if (!first) return;
  cairo_surface_t* pick = first;
  if (second) {
    auto area = [](cairo_surface_t* s) {
      // Widened before multiplying so that large areas do not overflow int.
      return int64_t(cairo_image_surface_get_width(s)) * cairo_image_surface_get_height(s);
    };
    pick = area(second) >= area(first) ? second : first;
  }
  SetSurface(pick);
}

bool LGuiIcon::LoadResource(int id) {
  // Cleared before loading, so a failed load leaves no old image or size behind.
  image.Free();
  size = 0;
  if (!image.LoadResourceId(id)) return false;
  image.GetSize(&size, nullptr);
  return true;
}

bool LGuiIcon::LoadByName(const char* name) {
  image.Free();
  size = 0;
  if (!image.LoadResource(name)) return false;
  image.GetSize(&size, nullptr);
  return true;
}

// ---- image lists

LGuiImageList::~LGuiImageList() {
  while (Item* item = head) {
    head = item->next;
    delete item;
  }
}

// The new item links to the old head before head is replaced. The image copy shares the surface,
// so adding costs no pixel memory.
void LGuiImageList::Add(const LGuiCocoaImage& image) { head = new Item{head, image}; }

int LGuiImageList::GetCount() const {
  int n = 0;
  for (const Item* item = head; item; item = item->next) ++n;
  return n;
}

// ---- state images

namespace {

// Builds a new ARGB32 surface by passing each pixel to fn as straight r, g, b and a, nominally 0
// to 1, by reference. fn may leave that range, since values are clamped when stored. The source is
// only read, and the caller owns the result.
template <class Fn>
cairo_surface_t* MapPixels(cairo_surface_t* image, Fn fn) {
  if (!image || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return nullptr;
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(out);
    return nullptr;
  }
  cairo_surface_flush(image);
  cairo_surface_flush(out);
  const int inStride = cairo_image_surface_get_stride(image);
  const int outStride = cairo_image_surface_get_stride(out);
  // The top byte of an RGB24 pixel is undefined in cairo, so it must not be read as alpha.
  const bool opaque = cairo_image_surface_get_format(image) == CAIRO_FORMAT_RGB24;
  for (int y = 0; y < h; ++y) {
    auto* src = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image) + y * inStride);
    auto* dst = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out) + y * outStride);
    for (int x = 0; x < w; ++x) {
      // Cairo stores pixels as whole 32-bit words in native byte order, so the shifts work on any
      // machine. For 0x80400000, a is 128/255 and red is 64/128 = 0.5.
      uint32_t p = src[x];
      double a = opaque ? 1.0 : (p >> 24) / 255.0;
      // Straight colour in, straight colour out: the filters see unpremultiplied values.
      double r = a > 0 ? ((p >> 16) & 0xFF) / 255.0 / a : 0;
      // Fully transparent pixels get colour 0, which avoids dividing by zero.
      double g = a > 0 ? ((p >> 8) & 0xFF) / 255.0 / a : 0;
      double b = a > 0 ? (p & 0xFF) / 255.0 / a : 0;
      fn(r, g, b, a);
      auto channel = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
      // Alpha is brought into range before it multiplies the colours, so they are premultiplied
      // with the alpha that is stored.
      a = std::clamp(a, 0.0, 1.0);
      dst[x] = (channel(a) << 24) | (channel(r * a) << 16) | (channel(g * a) << 8) | channel(b * a);
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

}  // namespace

cairo_surface_t* MakeGreyscaleImage(cairo_surface_t* image, double alpha, double wr, double wg,
                                    double wb) {
  // With weights 0.3, 0.59, 0.11 and alpha 0.5, opaque red becomes grey 0.3 at half alpha, stored
  // as alpha 128 and channels of 38.
  return MapPixels(image, [=](double& r, double& g, double& b, double& a) {
    double grey = wr * r + wg * g + wb * b;
    r = g = b = grey;
    a *= alpha;
  });
}

cairo_surface_t* MakeColorControlsImage(cairo_surface_t* image, double saturation,
                                        double brightness, double contrast) {
  return MapPixels(image, [=](double& r, double& g, double& b, double&) {
    // Saturation moves each channel between this luma and its own value: 0 gives grey, 1 leaves it
    // unchanged.
    double luma = 0.2125 * r + 0.7154 * g + 0.0721 * b;
    r = luma + (r - luma) * saturation + brightness;
    g = luma + (g - luma) * saturation + brightness;
    b = luma + (b - luma) * saturation + brightness;
    // Contrast comes after brightness and so scales the shift too, with no clamping in between.
    // With the dimmed settings 0.25, -0.35, 0.25, white goes to 0.65 and then 0.5375, black to
    // -0.35 and then 0.2875.
    r = (r - 0.5) * contrast + 0.5;
    g = (g - 0.5) * contrast + 0.5;
    b = (b - 0.5) * contrast + 0.5;
  });
}

bool LGuiStateImageSet::LoadResource(int id) {
  // A loaded set keeps its image even when another id is asked for; Free must come first to change
  // it.
  if (IsLoaded()) return true;
  char name[16];
  snprintf(name, sizeof name, "%d", id);
  if (!source.LoadResource(name)) return false;
  CreateStateImages();
  return true;
}

bool LGuiStateImageSet::SetImage(cairo_surface_t* image) {
  if (!image) return false;
  // An image offered to a loaded set is ignored, yet the answer is still true.
  if (!IsLoaded()) {
    source.SetSurface(image);
    CreateStateImages();
  }
  return true;
}

void LGuiStateImageSet::Free() {
  if (!IsLoaded()) return;
  source.Free();
  greyed.Free();
  normal.Free();
  dimmed.Free();
}

void LGuiStateImageSet::CreateStateImages() {
  greyed.Free();
  normal.Free();
  dimmed.Free();
  // Shares the surface of source; only the other two variants have pixels of their own.
  normal = source;
  cairo_surface_t* grey = MakeGreyscaleImage(source.GetSurface(), 0.5, 0.3, 0.59, 0.11);
  greyed.SetSurface(grey);
  // SetSurface took its own reference, so the one from creation is dropped here. If the variant
  // could not be made, grey is null and greyed stays empty.
  if (grey) cairo_surface_destroy(grey);
  cairo_surface_t* dim = MakeColorControlsImage(source.GetSurface(), 0.25, -0.35, 0.25);
  dimmed.SetSurface(dim);
  if (dim) cairo_surface_destroy(dim);
}
