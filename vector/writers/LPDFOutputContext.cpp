/*
 * Turns paper codes into page sizes and writes vector drawings and text to a PDF through cairo and
 * Pango. Constructing the context fixes the page size and opens a temporary file, and cairo
 * streams its output there through a write callback. Drawing goes between BeginPage and EndPage,
 * and Close finishes the document, lets a callback amend it and renames it onto the target. Until
 * that rename succeeds the target is untouched, and the destructor deletes whatever temporary file
 * is left. A failed setup leaves the cairo context null, which turns the drawing and page calls
 * into no-ops.
 */
#include "vector/writers/LPDFOutputContext.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/files/LFileSystem.h"
#include "codecs/LImageFileIO.h"
#include "codecs/PaperSizes.h"
#include "graphics/LGuiLineStyle.h"
#include "graphics/desktop/LGuiPath.h"
#include "vector/LDrawingPaint.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/render/LDrawingTextLayout.h"

bool GetPaperFormatSize(int32_t code, double* width, double* height) {
  return GetPdfPaperSizeMm(code, width, height);
}

// Each output pointer may be null. An unknown code returns false and sets the outputs it was given
// to 0.
bool GetPaperFormatPixelSize(int32_t code, int* width, int* height, int* resolution) {
  double w = 0, h = 0;
  const bool known = GetPaperFormatSize(code, &w, &h);
  const int dpi = known ? GetPdfPaperIndexResolution(code) : 0;
  // A custom size from the settings may be anything.
  auto pixels = [dpi](double mm) {
    // Adding 0.5 before floor rounds to the nearest pixel: 210 mm at 300 dpi is 2480.3, giving
    // 2480. The clamp comes before the cast because converting a double beyond int's range is
    // undefined.
    return int(std::clamp(std::floor(mm / 25.4 * dpi + 0.5), 0.0, 1e9));
  };
  if (width) *width = known ? pixels(w) : 0;
  if (height) *height = known ? pixels(h) : 0;
  if (resolution) *resolution = dpi;
  return known;
}

LPDFOutputContext::LPDFOutputContext(const char* path, int32_t paperFormatCode) {
  double w = 0, h = 0;
  // Written as !(w < 1e5) so that NaN is refused along with oversized values; either one falls
  // back to paper 5.
  if (!GetPaperFormatSize(paperFormatCode, &w, &h) || !(w < 1e5) || !(h < 1e5))
    GetPaperSizeMm(5, &w, &h);
  // The media box is the paper in points; the code's resolution is kept for rasterising.
  pageWidth = float(std::floor(w / 25.4 * 72 + 0.5));
  pageHeight = float(std::floor(h / 25.4 * 72 + 0.5));
  const int32_t dpi = GetPdfPaperIndexResolution(paperFormatCode);
  resolution = float(dpi > 0 ? dpi : 72);
  Create(path);
}

LPDFOutputContext::LPDFOutputContext(const char* path, int32_t paperId, int32_t orientation,
                                     int32_t dotsPerInch) {
  if (dotsPerInch <= 0) dotsPerInch = 72;
  double w = 0, h = 0;
  if (!GetPaperSizeMm(paperId, &w, &h) || !(w < 1e5) || !(h < 1e5)) GetPaperSizeMm(5, &w, &h);
  // Swapped after the fallback, so a substituted paper size is turned as well.
  if (orientation == 1) std::swap(w, h);
  // Rounded, not truncated: A4 is 595 x 842 points.
  pageWidth = float(std::floor(w / 25.4 * dotsPerInch + 0.5));
  pageHeight = float(std::floor(h / 25.4 * dotsPerInch + 0.5));
  resolution = float(dotsPerInch);
  Create(path);
}

int LPDFOutputContext::WriteBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* self = static_cast<LPDFOutputContext*>(closure);
  // A short write counts as a failure. The flag is never reset here, so IsValid and Close keep
  // reporting it.
  if (self->fd_ < 0 || WriteFully(self->fd_, data, length) != length) {
    self->writeFailed_ = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

void LPDFOutputContext::Create(const char* path) {
  if (!path || !*path) return;
  target_ = path;
  // "a.pdf" gives the folder ".", "/a.pdf" gives "/", and "/x/a.pdf" gives "/x".
  const size_t slash = target_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target_.substr(0, slash));
  // Beside the target, so that the finished file is renamed onto it on the same file system.
  std::string name = folder + "/" + OwnTemporaryFilePrefix() + "XXXXXX.pdf";
  // The 4 is the length of ".pdf", which tells mkostemps where the X's end. It writes the chosen
  // name back into the string.
  fd_ = mkostemps(&name[0], 4, O_CLOEXEC);
  if (fd_ < 0) return;
  // mkostemps creates the file readable by its owner only, and the rename would carry that mode
  // over to the target.
  fchmod(fd_, ModeUnderUmask());
  // Recorded only once the file exists, so the destructor never unlinks a name this object did not
  // create.
  temporary_ = name;
  // The surface keeps this pointer for its callback, so the object must stay at the same address
  // until the surface is finished.
  surface_ = cairo_pdf_surface_create_for_stream(
      reinterpret_cast<cairo_write_func_t>(&LPDFOutputContext::WriteBytes), this,
      pageWidth > 0 ? pageWidth : 595, pageHeight > 0 ? pageHeight : 842);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return;
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, "Ostrel PDF File");
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "Ostrel Software");
  cr_ = cairo_create(surface_);
}

LPDFOutputContext::~LPDFOutputContext() {
  // Finishing the surface can still write through WriteBytes, so the descriptor is closed only
  // afterwards. After a successful Close all of these members are already empty and nothing
  // happens here.
  if (cr_) cairo_destroy(cr_);
  if (surface_) {
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
  }
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool LPDFOutputContext::IsValid() const {
  // Testing cr_ first also protects the surface_ call, since cr_ is only created on a working
  // surface.
  return cr_ && cairo_status(cr_) == CAIRO_STATUS_SUCCESS &&
         cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS && !writeFailed_;
}

bool LPDFOutputContext::BeginPage() {
  if (!IsValid() || !(pageWidth > 0) || !(pageHeight > 0)) return false;
  // cairo accepts a new size only before anything is drawn on the current page.
  cairo_pdf_surface_set_size(surface_, pageWidth, pageHeight);
  // Paired with the restore in EndPage, so a transform or clip set on one page does not reach the
  // next.
  cairo_save(cr_);
  ++openPages;
  ++pagesBegun;
  return true;
}

void LPDFOutputContext::EndPage() {
  if (!cr_ || openPages <= 0) return;
  cairo_restore(cr_);
  cairo_show_page(cr_);
  --openPages;
}

bool LPDFOutputContext::Close(const std::function<bool(const char* path)>& amend) {
  if (!cr_) return false;
  while (openPages > 0) EndPage();
  // Read before cairo_destroy, because an error held by the context is lost with it.
  bool ok = IsValid();
  cairo_destroy(cr_);
  cr_ = nullptr;
  // Finishing writes the rest of the document through WriteBytes, so the surface status and
  // writeFailed_ are checked again after it.
  cairo_surface_finish(surface_);
  ok = ok && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS && !writeFailed_;
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  ok = ok && (!amend || amend(temporary_.c_str()));
  // Synced after amend, so that its in-place changes also reach the disk before the rename.
  ok = ok && fsync(fd_) == 0;
  // close stands on the left of && so that it runs even when an earlier step failed.
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  ok = ok && MoveFileOntoTarget(temporary_.c_str(), target_.c_str());
  // On failure the name is kept, and the destructor removes the file.
  if (ok) temporary_.clear();
  return ok;
}

void LPDFOutputContext::FillPathWithPaint(const LDrawingPaint& paint, const LGuiPath& path) {
  if (!IsValid()) return;
  cairo_save(cr_);
  // cairo_save does not cover the current path, so leftovers from earlier drawing must be cleared
  // or they would be filled too.
  cairo_new_path(cr_);
  if (auto platform = path.GetCGPath()) platform->AppendTo(cr_);
  if (SetCairoSourceFromPaint(cr_, paint, 0)) {
    cairo_set_fill_rule(cr_, path.winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

void LPDFOutputContext::StrokePathWithPaint(const LDrawingPaint& paint, const LGuiPath& path,
                                            const LGuiLineStyle* style, float width) {
  if (!IsValid() || !(width > 0)) return;
  cairo_save(cr_);
  cairo_new_path(cr_);
  if (auto platform = path.GetCGPath()) platform->AppendTo(cr_);
  if (SetCairoSourceFromPaint(cr_, paint, 0)) {
    cairo_set_line_width(cr_, width);
    if (style) {
      cairo_set_line_cap(cr_, style->lineCap == 1   ? CAIRO_LINE_CAP_SQUARE
                              : style->lineCap == 2 ? CAIRO_LINE_CAP_ROUND
                                                    : CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr_, style->lineJoin == 1   ? CAIRO_LINE_JOIN_BEVEL
                               : style->lineJoin == 2 ? CAIRO_LINE_JOIN_ROUND
                                                      : CAIRO_LINE_JOIN_MITER);
      // Limits below 1 are ignored and cairo's current limit stays.
      if (style->miterLimit >= 1) cairo_set_miter_limit(cr_, style->miterLimit);
    }
    cairo_stroke(cr_);
  }
  cairo_restore(cr_);
}

void LPDFOutputContext::DrawTextInBox(const char* text, int horizontal, int vertical, float x,
                                      float y, float width, float height) {
  if (!IsValid() || !text || !*text) return;
  LDrawingTextLayout layout(font_);
  if (!layout.IsUsable()) return;
  layout.SetText(text, strlen(text));
  double w, h;
  layout.Measure(&w, &h);
  // The factor is the share of spare space placed before the text. With a box 100 wide and text 40
  // wide, 0 offsets by 0, 2 by 60 and any other value by 30. Text wider than the box gets a
  // negative offset and overhangs, as nothing here wraps or clips it.
  const double fx = horizontal == 0 ? 0 : (horizontal == 2 ? 1 : 0.5);
  const double fy = vertical == 0 ? 0 : (vertical == 2 ? 1 : 0.5);
  cairo_save(cr_);
  cairo_move_to(cr_, x + (width - w) * fx, y + (height - h) * fy);
  pango_cairo_show_layout(cr_, layout.Get());
  cairo_restore(cr_);
}

// Needs only the font, not a valid document, so it also works after Close.
float LPDFOutputContext::MeasureTextWidth(const char* text) {
  LDrawingTextLayout layout(font_);
  if (!layout.IsUsable() || !text) return 0;
  layout.SetText(text, strlen(text));
  double w;
  layout.Measure(&w, nullptr);
  return float(w);
}

float LPDFOutputContext::MeasureTextHeight(const char* text, float width) {
  LDrawingTextLayout layout(font_);
  if (!layout.IsUsable() || !text) return 0;
  // Pango takes widths in units of 1/1024, and the cap of 1e6 keeps the product, 1.024e9, within
  // int. A width of 0 or less sets no wrapping width.
  if (width > 0) pango_layout_set_width(layout.Get(), int(std::min(width, 1e6f) * PANGO_SCALE));
  layout.SetText(text, strlen(text));
  double h;
  layout.Measure(nullptr, &h);
  return float(h);
}
