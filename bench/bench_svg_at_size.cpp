// Our SVG renderer drawing each document of a folder into a box of a pixel size, in-process, as
// the conversion routes call it: read into the drawing page, drawn at the box's size, written as
// PNG. It times each document and leaves the pictures for bench_svg_pass_rate.sh to score.
//
// Usage: bench_svg_at_size IN_FOLDER OUT_FOLDER [SIZE] (default 500): every IN_FOLDER/*.svg to
// OUT_FOLDER/<name>.png; prints the documents that failed and the milliseconds in all.
#include <cairo.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/svg/LSVGReader.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s IN_FOLDER OUT_FOLDER [SIZE]\n", argv[0]);
    return 2;
  }
  const std::string in = argv[1], out = argv[2];
  const int size = argc > 3 ? atoi(argv[3]) : 500;
  std::vector<std::string> names;
  if (DIR* dir = opendir(in.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".svg") == 0) names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  int failed = 0;
  double milliseconds = 0;
  for (const std::string& name : names) {
    std::string svg;
    if (FILE* f = fopen((in + "/" + name).c_str(), "rbe")) {
      char buffer[65536];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) svg.append(buffer, n);
      fclose(f);
    }
    const auto start = std::chrono::steady_clock::now();
    LDefaultProgressHandler progress;
    LDrawingPage page;
    cairo_surface_t* surface = nullptr;
    LDrawingRenderOptions options;
    options.width = options.height = size;
    if (DecodeSvgToPage(&progress, reinterpret_cast<const uint8_t*>(svg.data()), svg.size(),
                        in, &page) != 0 ||
        RenderDrawingPageToSurface(&progress, &page, &options, &surface) != 0 || !surface) {
      printf("failed: %s\n", name.c_str());
      ++failed;
      continue;
    }
    milliseconds +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::string png = out + "/" + name.substr(0, name.size() - 4) + ".png";
    if (cairo_surface_write_to_png(surface, png.c_str()) != CAIRO_STATUS_SUCCESS) ++failed;
    cairo_surface_destroy(surface);
  }
  printf("%zu documents, %d failed, %.1f ms drawing\n", names.size(), failed, milliseconds);
  return failed ? 1 : 0;
}
