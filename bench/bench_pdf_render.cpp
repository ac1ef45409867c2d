// Rendering every page of a 20-page mixed document (text in embedded fonts, vector art,
// gradients, images) to PNG at 150 dpi: our interpreter and raster device against pdftoppm and
// mutool, process against process (ours runs in a one-document mode of this executable), each
// the median of three runs, start-up counted on every side.
#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "bench/BenchProcess.h"
#include "codecs/LImageFileIO.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "pdf/content/LPDFDocumentFonts.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/document/LPDFDocument.h"


namespace {

double Median3(const std::vector<std::string>& args) {
  std::vector<double> t;
  for (int i = 0; i < 3; ++i) {
    const double s = qvbench::TimeProcess(args);
    if (s < 0) return -1;
    t.push_back(s);
  }
  std::sort(t.begin(), t.end());
  return t[1];
}

// Twenty pages: text pages, vector-art pages and image pages in turn.
void MakeDocument(const std::string& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_surface_t* photo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 600);
  uint8_t* data = cairo_image_surface_get_data(photo);
  const int stride = cairo_image_surface_get_stride(photo);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      uint8_t* p = data + y * stride + 4 * x;
      const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 28;
      p[0] = uint8_t(128 + 100 * std::sin(x * 0.02) + noise);
      p[1] = uint8_t(128 + 100 * std::cos(y * 0.015));
      p[2] = uint8_t((x ^ y) & 0xFF);
    }
  cairo_surface_mark_dirty(photo);
  for (int page = 0; page < 20; ++page) {
    if (page % 3 == 0) {
      cairo_select_font_face(cr, page % 2 ? "Liberation Serif" : "DejaVu Sans",
                             CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 10);
      cairo_set_source_rgb(cr, 0, 0, 0);
      for (int line = 0; line < 70; ++line) {
        cairo_move_to(cr, 50, 60 + line * 11);
        cairo_show_text(cr, "The quick brown fox jumps over the lazy dog, 0123456789 times again.");
      }
    } else if (page % 3 == 1) {
      for (int i = 0; i < 400; ++i) {
        cairo_set_source_rgba(cr, (i % 7) / 7.0, (i % 11) / 11.0, (i % 13) / 13.0, 0.6);
        cairo_arc(cr, 50 + (i * 37) % 500, 50 + (i * 53) % 740, 10 + i % 30, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1 + i % 4);
        cairo_move_to(cr, (i * 17) % 595, (i * 29) % 842);
        cairo_curve_to(cr, (i * 31) % 595, (i * 7) % 842, (i * 13) % 595, (i * 41) % 842, (i * 19) % 595, (i * 23) % 842);
        cairo_stroke(cr);
      }
      cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 595, 0);
      cairo_pattern_add_color_stop_rgba(g, 0, 1, 0, 0, 0.5);
      cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 1, 0.5);
      cairo_set_source(cr, g);
      cairo_rectangle(cr, 0, 700, 595, 100);
      cairo_fill(cr);
      cairo_pattern_destroy(g);
    } else {
      cairo_save(cr);
      cairo_translate(cr, 40, 60);
      cairo_scale(cr, 0.64, 0.64);
      cairo_set_source_surface(cr, photo, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_save(cr);
      cairo_translate(cr, 100, 500);
      cairo_scale(cr, 0.4, 0.4);
      cairo_rotate(cr, 0.2);
      cairo_set_source_surface(cr, photo, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    cairo_show_page(cr);
  }
  cairo_surface_destroy(photo);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

// The one-document mode: every page of the file to PNG files in the folder.
int RenderDocument(const char* pdf, const char* folder, double dpi) {
  RegisterBuiltinCodecs();
  LPDFDocument document;
  LDefaultProgressHandler quiet;
  if (document.Open(&quiet, pdf, 0, nullptr) != 0) return 2;
  LPDFDocumentFonts fonts(document.GetFile());
  LPDFRenderOptions options;
  options.dpi = dpi;
  for (uint64_t page = 1; page <= document.GetPageCount(); ++page) {
    LImageBuffer image;
    if (RenderPDFPage(&quiet, document, page, options, image, &fonts) != 0) return 2;
    LImageBuffer rgb;
    if (!rgb.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGR24) || !rgb.ConvertFrom(image))
      return 2;
    const std::string out = std::string(folder) + "/page-" + std::to_string(page) + ".png";
    if (!SaveImageFile(&rgb, out.c_str())) return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "--render") == 0) return RenderDocument(argv[2], argv[3], atof(argv[4]));
  char folder[] = "/tmp/qv_bench_pdf_render_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string pdf = std::string(folder) + "/mixed.pdf";
  MakeDocument(pdf);
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  const double ours = Median3({self, "--render", pdf, folder, "150"});
  const double poppler = Median3({"/usr/bin/pdftoppm", "-r", "150", "-png", pdf, std::string(folder) + "/ppm"});
  const double mupdf = Median3({"/usr/bin/mutool", "draw", "-q", "-r", "150", "-o", std::string(folder) + "/mu-%d.png", pdf});
  std::printf("20-page mixed document (text, vector art, images) to PNG at 150 dpi, process "
              "against process, median of 3\n");
  std::printf("%-10s %10s %8s\n", "renderer", "seconds", "ratio");
  std::printf("%-10s %10.3f %8s\n", "ours", ours, "");
  if (poppler > 0) std::printf("%-10s %10.3f %8.2f\n", "pdftoppm", poppler, ours / poppler);
  if (mupdf > 0) std::printf("%-10s %10.3f %8.2f\n", "mutool", mupdf, ours / mupdf);
  std::string cleanup;
  for (const char* f : {"mixed.pdf"}) unlink((std::string(folder) + "/" + f).c_str());
  for (int i = 1; i <= 20; ++i) {
    unlink((std::string(folder) + "/page-" + std::to_string(i) + ".png").c_str());
    char name[64];
    snprintf(name, sizeof name, "/ppm-%02d.png", i);
    unlink((std::string(folder) + name).c_str());
    unlink((std::string(folder) + "/mu-" + std::to_string(i) + ".png").c_str());
  }
  rmdir(folder);
  return ours > 0 ? 0 : 1;
}
