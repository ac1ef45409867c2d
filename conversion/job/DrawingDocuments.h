// Vector sources as drawing documents for the conversion: the routes the effects use to load
// and render pages. Loading itself is LoadDrawingDocument (pdf/drawing/LDrawingLoaders.h).
#pragma once

class EffectsOptions;
class LDrawingDocument;
class LProgressHandler;

// Loads the vector file (SVG, PDF or AI) into the document with the password of the file's
// settings (or the one given). 0 done, 1 cancelled, 2 failed.
int LoadDrawingForConversion(LProgressHandler* progress, const char* path,
                             LDrawingDocument* document, const EffectsOptions* options,
                             const char* password);

// Wires loading and page rendering into the effects (RegisterEffectsDrawingRoutes); the program
// calls it at start-up after the codecs.
void RegisterConversionDrawingRoutes();
