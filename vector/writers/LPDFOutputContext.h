// The drawing surface that writes a PDF file through cairo's PDF back end: a media box from a
// paper size, fixed document information, pages begun and ended by the page renderer. The file
// is written beside the target and moved onto it only when Close finishes it without error.
//
// Paper format codes 0..82 name a paper, an orientation and a resolution; the media box is
// always the paper's size in points (1/72 inch), whatever resolution the code carries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "graphics/LCairoTypes.h"
#include "graphics/LFontDescription.h"

class LGuiPath;
struct LDrawingPaint;
struct LGuiLineStyle;

constexpr int32_t kPaperFormatFitToImage = 80;

// Width and height in millimetres of a paper format code (turned for the landscape codes);
// false with 0 x 0 for a code outside 0..82.
bool GetPaperFormatSize(int32_t code, double* width, double* height);
// The code's size in pixels at its resolution (72, 96, 150 or 600 dpi), rounded; false with
// zeros outside 0..82.
bool GetPaperFormatPixelSize(int32_t code, int* width, int* height, int* resolution);

class LPDFOutputContext {
 public:
  // By paper format code.
  LPDFOutputContext(const char* path, int32_t paperFormatCode);
  // By paper id of the paper table, orientation (1 landscape) and resolution; an id without a
  // size takes A4.
  LPDFOutputContext(const char* path, int32_t paperId, int32_t orientation, int32_t dotsPerInch);
  // Abandons a document that was not closed: the target stays as it was.
  ~LPDFOutputContext();
  LPDFOutputContext(const LPDFOutputContext&) = delete;
  LPDFOutputContext& operator=(const LPDFOutputContext&) = delete;

  // False when the file or the PDF surface could not be made, or drawing failed since.
  bool IsValid() const;
  cairo_t* GetContext() const { return cr_; }

  // Pages: the media box is pageWidth x pageHeight at the time the page begins.
  bool BeginPage();
  void EndPage();
  // Finishes the document and moves it onto the target; false when anything failed (the target
  // then stays as it was). amend, when given, may change the finished file (named by its path)
  // before it is made durable and moved; its false fails the document.
  bool Close(const std::function<bool(const char* path)>& amend = nullptr);

  // Drawing with the paints of the drawing model: solid colours and gradients fill and stroke;
  // other paints draw nothing.
  void FillPathWithPaint(const LDrawingPaint& paint, const LGuiPath& path);
  void StrokePathWithPaint(const LDrawingPaint& paint, const LGuiPath& path,
                           const LGuiLineStyle* style, float width);
  // Text in the context's font (SetFont): alignments 0 start, 2 end, anything else centre.
  void SetFont(const LFontDescription& font) { font_ = font; }
  void DrawTextInBox(const char* text, int horizontal, int vertical, float x, float y, float width,
                     float height);
  float MeasureTextWidth(const char* text);
  float MeasureTextHeight(const char* text, float width);

  int scrollX = 0;
  int scrollY = 0;
  float pageWidth = 0;  // points
  float pageHeight = 0;
  float resolution = 72;
  double scale = 1.0;
  int openPages = 0;
  int pagesBegun = 0;  // every page of the document so far, numbered from 1 in order

 private:
  void Create(const char* path);
  static int WriteBytes(void* closure, const unsigned char* data, unsigned int length);

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool writeFailed_ = false;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  LFontDescription font_;
};
