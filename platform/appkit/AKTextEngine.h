// The calling thread's own text-engine resources. Every thread that lays out or draws text gets
// a private pango font map and context (created on first use, released when the thread ends),
// so threads never share layout state. Layout is device independent: 72 units per inch (one
// point is one unit, as in the drawing coordinates), no hinting and unrounded glyph positions.
#pragma once

typedef struct _cairo cairo_t;

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontset PangoFontset;
typedef struct _PangoLayout PangoLayout;

PangoContext* GetThreadPangoContext();
// A new layout of the thread's context; the caller unrefs it.
PangoLayout* CreateThreadLayout();
// Keeps a reference to a fontset of the thread's font map until the thread ends (taken over).
void KeepThreadFontset(PangoFontset* fontset);
// A cairo context over a 1 x 1 surface of the calling thread, for building glyph paths.
cairo_t* GetThreadScratchContext();
