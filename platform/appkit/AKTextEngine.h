// The calling thread's own text-engine resources. Every thread that lays out or draws text gets
// a private pango font map and context (created on first use, released when the thread ends),
// so threads never share layout state. Layout is device independent: 72 units per inch (one
// point is one unit, as in the drawing coordinates), no hinting and unrounded glyph positions.
#pragma once

typedef struct _cairo cairo_t;

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoFontset PangoFontset;
typedef struct _PangoLayout PangoLayout;

PangoContext* GetThreadPangoContext();
// A new layout of the thread's context; the caller unrefs it.
PangoLayout* CreateThreadLayout();
// Keeps a reference to a fontset of the thread's font map until the thread ends (taken over).
void KeepThreadFontset(PangoFontset* fontset);
// A cairo context over a 1 x 1 surface of the calling thread, for building glyph paths.
cairo_t* GetThreadScratchContext();

// Set by a process whose windows are never shown (a run that quits by itself): window text
// measured on the main thread, which only lays out those windows, takes a nominal size, so that
// the font machinery starts only for text that is drawn. Other threads always measure for real,
// and a text drawn on the main thread ends it (EndNominalWindowText).
void SetNominalWindowText(bool on);
void EndNominalWindowText();
// True when the calling thread's window text measures take the nominal size.
bool WindowTextIsNominal();

// The nominal size of a text in a font of the given size: each character 0.6 of the size wide,
// each line 17/13 of it high, wrapped at wrapWidth when that is above 0.
void NominalTextSize(double points, const char* text, double wrapWidth, double* width,
                     double* height);

// The nominal ascent and descent of a font of the given size.
void NominalFontMetrics(double points, double* ascent, double* descent);
// How many lines the nominal measure wraps a text into within the width.
int NominalWrappedLines(double points, const char* text, double width);

// Measures by the calling thread's text engine, in points: one line's logical width and height;
// how many lines a text takes wrapped at word or character boundaries within the width; the
// font's ascent and descent.
void MeasureTextLineByEngine(const PangoFontDescription* font, const char* text, double* width,
                             double* height);
int CountWrappedLinesByEngine(const PangoFontDescription* font, const char* text, double width);
void MeasureFontMetricsByEngine(const PangoFontDescription* font, double* ascent, double* descent);

// Window-text measures of a font (one with GetPointSize() and GetDescription(), as LGuiFont and
// AKFont), nominal where WindowTextIsNominal() says so; the font's description, and with it the
// text engine's libraries, is asked for by a real measure only.
template <class Font>
void MeasureTextLine(const Font& font, const char* text, double* width, double* height) {
  if (WindowTextIsNominal())
    NominalTextSize(font.GetPointSize(), text, 0, width, height);
  else
    MeasureTextLineByEngine(font.GetDescription(), text, width, height);
}
template <class Font>
int CountWrappedLines(const Font& font, const char* text, double width) {
  if (!text || !*text) return 0;
  if (WindowTextIsNominal()) return NominalWrappedLines(font.GetPointSize(), text, width);
  return CountWrappedLinesByEngine(font.GetDescription(), text, width);
}
// False when the metrics are nominal, which a cache must not keep.
template <class Font>
bool MeasureFontMetrics(const Font& font, double* ascent, double* descent) {
  if (WindowTextIsNominal()) {
    NominalFontMetrics(font.GetPointSize(), ascent, descent);
    return false;
  }
  MeasureFontMetricsByEngine(font.GetDescription(), ascent, descent);
  return true;
}
