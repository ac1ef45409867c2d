// Vector sources as drawing documents for the conversion: loading (SVG here; PDF and AI pages
// arrive with the PDF interpreter) and the routes the effects use to load and render pages.
#pragma once

class EffectsOptions;
class LDrawingDocument;
class LProgressHandler;

// Loads the vector file into the document (its pages replace what it held). 0 done,
// 1 cancelled, 2 failed (also a format this build cannot load as a drawing).
int LoadDrawingDocument(LProgressHandler* progress, const char* path, LDrawingDocument* document,
                        const EffectsOptions* options, const char* password);

// Wires loading and page rendering into the effects (RegisterEffectsDrawingRoutes); the program
// calls it at start-up after the codecs.
void RegisterConversionDrawingRoutes();
