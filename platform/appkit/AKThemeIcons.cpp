/*
 * Finds icon files in the theme folders, or asks an installed source for the theme in force, and
 * turns the pixbufs into cairo surfaces that the caller owns. A symbolic icon is rendered from SVG
 * at the wanted size and recoloured, while a full-colour one keeps its pixels. The sharp loader
 * joins both paths: it tries full colour first and falls back to the symbolic icon. A request that
 * fails at any step ends in a null surface.
 */
#include "platform/appkit/AKThemeIcons.h"

#include <dirent.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Held by pointer and not copied, so the struct must stay alive while it is installed.
const AKIconThemeSource* gThemeSource = nullptr;

// The order is the search priority: the user's folder first, then the list from left to right.
// Empty entries are dropped, so "/a::/b" gives /a and /b.
std::vector<std::string> DataFolders() {
  std::vector<std::string> folders;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home) folders.push_back(home);
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = list.find(':', start);
    const std::string folder =
        list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty()) folders.push_back(folder);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return folders;
}

bool Readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// The file in any context folder (actions, places, status...) of a theme's size folder.
std::string FindInContexts(const std::string& sizeFolder, const std::string& file) {
  DIR* dir = opendir(sizeFolder.c_str());
  if (!dir) return {};
  std::string found;
  // Entries come in the directory's own order, so when two contexts hold the same file name,
  // either may win. The loop breaks instead of returning so that the folder is closed on both
  // paths.
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = sizeFolder + "/" + entry->d_name + "/" + file;
    if (Readable(path)) {
      found = path;
      break;
    }
  }
  closedir(dir);
  return found;
}

// The nesting sets the priority: data folder before theme, theme before size. A hicolor icon in
// the first data folder therefore wins over an Adwaita one in the second, and a less fitting size
// in Adwaita over a better one in hicolor.
std::string FindIcon(const std::string& file, const std::vector<const char*>& sizeFolders) {
  for (const std::string& data : DataFolders()) {
    for (const char* theme : {"Adwaita", "hicolor"}) {
      for (const char* size : sizeFolders) {
        const std::string path = FindInContexts(data + "/icons/" + theme + "/" + size, file);
        if (!path.empty()) return path;
      }
    }
  }
  return {};
}

// Premultiplied ARGB32 from the pixbuf, every pixel in the tint when one is given.
cairo_surface_t* SurfaceFromPixbuf(GdkPixbuf* pixbuf, const AKIconTint* tint) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // The loop below reads three colour bytes per pixel, so other layouts are refused before a
  // surface is made.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < 3) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  const guchar* in = gdk_pixbuf_read_pixels(pixbuf);
  const int inStride = gdk_pixbuf_get_rowstride(pixbuf);
  unsigned char* out = cairo_image_surface_get_data(surface);
  const int outStride = cairo_image_surface_get_stride(surface);
  // Cairo's ARGB32 holds colours already multiplied by alpha. A channel of 0.5 at alpha 128 is
  // stored as 64.
  auto premultiply = [](double c, uint32_t a) { return uint32_t(std::lround(c * a)); };
  for (int y = 0; y < h; ++y) {
    const guchar* s = in + size_t(y) * size_t(inStride);
    auto* d = reinterpret_cast<uint32_t*>(out + size_t(y) * size_t(outStride));
    for (int x = 0; x < w; ++x, s += channels) {
      // Without an alpha channel the pixel counts as opaque. With a tint only the alpha survives
      // from the picture, which gives the icon's shape in one colour.
      const uint32_t a = channels == 4 ? s[3] : 255;
      double r = s[0] / 255.0, g = s[1] / 255.0, b = s[2] / 255.0;
      if (tint) r = tint->red, g = tint->green, b = tint->blue;
      d[x] = (a << 24) | (premultiply(r, a) << 16) | (premultiply(g, a) << 8) | premultiply(b, a);
    }
  }
  // Cairo must be told that the pixels were written behind its back, as the flush before the loop
  // made direct access valid.
  cairo_surface_mark_dirty(surface);
  return surface;
}

// A pixelSize of 0 loads the picture at its own size. Otherwise it is fitted into the square with
// its proportions kept.
cairo_surface_t* Load(const std::string& path, int pixelSize, const AKIconTint* tint) {
  if (path.empty()) return nullptr;
  GError* error = nullptr;
  GdkPixbuf* pixbuf =
      pixelSize > 0 ? gdk_pixbuf_new_from_file_at_size(path.c_str(), pixelSize, pixelSize, &error)
                    : gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (error) g_error_free(error);
  if (!pixbuf) return nullptr;
  cairo_surface_t* surface = SurfaceFromPixbuf(pixbuf, tint);
  g_object_unref(pixbuf);
  return surface;
}

// The file of the full-colour icon nearest at or above pixelSize, else the largest there is.
std::string ColourIconPath(const char* name, int pixelSize) {
  static const struct {
    int size;
    const char* folder;
  } kSizes[] = {{16, "16x16"}, {24, "24x24"}, {32, "32x32"},    {48, "48x48"},
                {64, "64x64"}, {96, "96x96"}, {256, "256x256"}, {512, "512x512"}};
  std::vector<const char*> folders;
  for (const auto& s : kSizes) {
    if (s.size >= pixelSize) folders.push_back(s.folder);
  }
  for (int i = int(std::size(kSizes)) - 1; i >= 0; --i) {
    if (kSizes[i].size < pixelSize) folders.push_back(kSizes[i].folder);
  }
  return FindIcon(std::string(name) + ".png", folders);
}

// The full-colour icon at its own size: from the theme in force where a host has a display.
GdkPixbuf* LoadColourPixbuf(const char* name, int pixelSize) {
  GdkPixbuf* themed = nullptr;
  // A true answer is final even when the pixbuf is null: the theme was asked and has no such icon,
  // so the folders are not searched. The caller must release the pixbuf it gets.
  if (gThemeSource && gThemeSource->lookup(name, pixelSize, &themed)) return themed;
  const std::string path = ColourIconPath(name, pixelSize);
  return path.empty() ? nullptr : gdk_pixbuf_new_from_file(path.c_str(), nullptr);
}

}  // namespace

void AKSetIconThemeSource(const AKIconThemeSource* source) { gThemeSource = source; }

cairo_surface_t* AKLoadSymbolicThemeIcon(const char* name, int pixelSize, AKIconTint tint) {
  if (!name || !*name || pixelSize < 1 || pixelSize > 1024) return nullptr;
  const std::string path = FindIcon(std::string(name) + "-symbolic.svg", {"scalable"});
  return Load(path, pixelSize, &tint);
}

cairo_surface_t* AKLoadColourThemeIcon(const char* name, int pixelSize) {
  if (!name || !*name) return nullptr;
  // The size only picks the folder. Passing 0 keeps the file's own pixels, so the surface can be
  // larger or smaller than asked.
  return Load(ColourIconPath(name, pixelSize), 0, nullptr);
}

cairo_surface_t* AKLoadSharpThemeIcon(const char* name, int pixelSize, AKIconTint symbolicTint) {
  if (!name || !*name || pixelSize < 1 || pixelSize > 1024) return nullptr;
  if (GdkPixbuf* pixbuf = LoadColourPixbuf(name, pixelSize)) {
    GdkPixbuf* sized = nullptr;
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    // Icons are only ever scaled down. For 32, a 48 pixel icon is shrunk, while a 24 pixel one
    // leaves sized null and leads to the symbolic icon.
    if (w >= pixelSize && h >= pixelSize) {
      // The extra reference gives both branches a pixbuf of their own, so sized can be released
      // the same way after the first one is let go.
      sized = w == pixelSize && h == pixelSize
                  ? static_cast<GdkPixbuf*>(g_object_ref(pixbuf))
                  : gdk_pixbuf_scale_simple(pixbuf, pixelSize, pixelSize, GDK_INTERP_HYPER);
    }
    g_object_unref(pixbuf);
    if (sized) {
      cairo_surface_t* surface = SurfaceFromPixbuf(sized, nullptr);
      g_object_unref(sized);
      if (surface) return surface;
    }
  }
  return AKLoadSymbolicThemeIcon(name, pixelSize, symbolicTint);
}

cairo_surface_t* AKChooseColourThemeIcon(const char* const* names, int pixelSize) {
  if (!names || pixelSize < 1 || pixelSize > 1024) return nullptr;
  // The desktop's own theme where a host has a display.
  if (GdkPixbuf* pixbuf = nullptr;
      gThemeSource && gThemeSource->choose(names, pixelSize, &pixbuf)) {
    // The source has answered for the whole list, so null here means none of the names and the
    // folders are not tried.
    if (!pixbuf) return nullptr;
    cairo_surface_t* surface = SurfaceFromPixbuf(pixbuf, nullptr);
    g_object_unref(pixbuf);
    return surface;
  }
  // The order of names outweighs size: an earlier name found at a poor size still wins over a
  // later one that fits.
  for (const char* const* name = names; *name; ++name) {
    if (cairo_surface_t* found = AKLoadColourThemeIcon(*name, pixelSize)) return found;
  }
  return nullptr;
}
