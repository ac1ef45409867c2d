// Pattern colour spaces as paints of the drawing model: linear and radial gradients of up to 20
// stops, image patterns made of one rendered cell.
#pragma once

class LPDFColorSpace;
class LPDFShading;
struct LDrawingPaint;

// A new paint owned by the caller for a tiling pattern whose cell is rendered (SetTileImage) or a
// shading pattern of type 2 or 3; null for other spaces, a Pattern space without a pattern
// selected, or a pattern that makes no such paint.
LDrawingPaint* CreatePatternPaint(const LPDFColorSpace* space);

// A gradient paint of a shading of type 2 or 3 (the stops from its function, colours through
// its colour space), with transform: shading space to the paint's space. Null for other types
// or a shading without function.
LDrawingPaint* CreateShadingPaint(const LPDFShading& shading, const double transform[16]);
