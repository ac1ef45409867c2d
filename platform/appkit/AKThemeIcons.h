// Icons of the desktop's icon theme (Adwaita, then hicolor) read from the XDG data folders and
// drawn without a display: the symbolic (single-colour, scalable) icons in a colour of the
// caller's, or the full-colour ones as they are.
#pragma once

#include <cairo.h>

struct AKIconTint {
  double red, green, blue;
};

typedef struct _GdkPixbuf GdkPixbuf;

// The icon theme in force on the desktop, which a window host on a display reads: each lookup
// answers whether it could ask the theme at all (a display is open) and, when it could, gives the
// theme's pixbuf or null. Without such a source the theme folders are read as below.
struct AKIconThemeSource {
  bool (*lookup)(const char* name, int pixelSize, GdkPixbuf** found);
  bool (*choose)(const char* const* names, int pixelSize, GdkPixbuf** found);
};
void AKSetIconThemeSource(const AKIconThemeSource* source);

// A new premultiplied ARGB32 surface, pixelSize square (the full-colour icons come at the size
// the theme has nearest above it), or null when the theme has no such icon.
cairo_surface_t* AKLoadSymbolicThemeIcon(const char* name, int pixelSize, AKIconTint tint);
cairo_surface_t* AKLoadColourThemeIcon(const char* name, int pixelSize);
// The first of the names (a null-terminated list, most specific first) that the desktop's icon
// theme in force has, through its inheritance, pixelSize square; without a display the theme
// folders as above. Null when none of them is there.
cairo_surface_t* AKChooseColourThemeIcon(const char* const* names, int pixelSize);
// The icon a GTK dialog shows for name, pixelSize square: the full-colour icon of the theme in
// force where it has one at least that big, so that it is never stretched (at scale 2 it often
// has none), else its symbolic icon in the tint. Null when the theme has neither.
cairo_surface_t* AKLoadSharpThemeIcon(const char* name, int pixelSize, AKIconTint symbolicTint);
