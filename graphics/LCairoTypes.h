// Forward declarations of the cairo types that our headers pass around, so that headers do not
// pull in cairo.h.
#pragma once

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;
