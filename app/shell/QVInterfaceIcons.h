// The pictures of the toolbar and of the file list's status column, which the program's resources
// do not hold: drawn from the desktop's icon theme (its single-colour scalable icons), white for
// the dark button row of the toolbar and in a status colour for the rows.
#pragma once

#include <cairo.h>

// The stand-in of a numbered interface image; null for a number without one.
cairo_surface_t* LoadInterfaceIconStandIn(int id);
// Makes the numbered image loaders use it.
void RegisterInterfaceIcons();
