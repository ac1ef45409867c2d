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

// Window-text measures, nominal where WindowTextIsNominal() says so. Sizes in points.
// One line's logical width and height.
void MeasureTextLine(const PangoFontDescription* font, const char* text, double* width,
                     double* height);
// How many lines a text takes wrapped at word or character boundaries within the width.
int CountWrappedLines(const PangoFontDescription* font, const char* text, double width);
// The font's ascent and descent (both positive below and above the baseline); false when they
// are nominal, which a cache must not keep.
bool MeasureFontMetrics(const PangoFontDescription* font, double* ascent, double* descent);
