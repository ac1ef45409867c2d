// The 20-page mixed PDF the PDF benchmarks work on: text pages in embedded fonts, vector-art pages
// with transparency and gradients, and image pages, in turn (written by cairo).
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace qvbench {

// Twenty pages: text pages, vector-art pages and image pages in turn, from the kind given (0 text,
// 1 vector art, 2 image).
inline void MakeMixedPdfDocument(const std::string& path, int firstKind = 0) {
  // A4 in points: 595 by 842 at 72 to the inch.
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_surface_t* photo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 600);
  uint8_t* data = cairo_image_surface_get_data(photo);
  const int stride = cairo_image_surface_get_stride(photo);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      uint8_t* p = data + y * stride + 4 * x;
      // The top four bits give noise of 0 to 15, so the first channel stays within 28 to 243 and
      // does not wrap its byte.
      const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 28;
      p[0] = uint8_t(128 + 100 * std::sin(x * 0.02) + noise);
      p[1] = uint8_t(128 + 100 * std::cos(y * 0.015));
      p[2] = uint8_t((x ^ y) & 0xFF);
    }
  // cairo has to be told that pixels were changed directly before it uses the surface as a source.
  cairo_surface_mark_dirty(photo);
  for (int page = 0; page < 20; ++page) {
    // With firstKind 0 the twenty pages are 7 of text, 7 of vector art and 6 of images.
    const int kind = (page + firstKind) % 3;
    if (kind == 0) {
      // Text pages are three apart, so their parity, and with it the font, alternates from one to
      // the next.
      cairo_select_font_face(cr, page % 2 ? "Liberation Serif" : "DejaVu Sans",
                             CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 10);
      cairo_set_source_rgb(cr, 0, 0, 0);
      for (int line = 0; line < 70; ++line) {
        // The last baseline is at 60 + 69 * 11 = 819, still on the page.
        cairo_move_to(cr, 50, 60 + line * 11);
        cairo_show_text(cr, "The quick brown fox jumps over the lazy dog, 0123456789 times again.");
      }
    } else if (kind == 1) {
      for (int i = 0; i < 400; ++i) {
        // The periods 7, 11 and 13 repeat together only after 1001 steps, so the 400 shapes all
        // differ in colour.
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
      // Drops only this reference; the context holds its own while the gradient is its source.
      cairo_pattern_destroy(g);
    } else {
      cairo_save(cr);
      cairo_translate(cr, 40, 60);
      // 800 by 600 becomes 512 by 384 points, which fits the page from (40, 60).
      cairo_scale(cr, 0.64, 0.64);
      cairo_set_source_surface(cr, photo, 0, 0);
      cairo_paint(cr);
      // Undoes the translation and scale, which would otherwise add up with those of the second
      // copy and of later pages.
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
  // Finishing writes out what remains of the PDF, so the file is complete only from here on.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

}  // namespace qvbench
