/*
 * Connects the effects to the drawing loader and renderer through a table of two function
 * pointers. Registration hands over the table, and the effects then load and render pages through
 * it.
 */
#include "conversion/job/DrawingDocuments.h"

#include "effects/DrawingPageEffects.h"
#include "options/EffectsOptions.h"
#include "pdf/drawing/LDrawingLoaders.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingRenderer.h"

namespace {

int RenderPageAtDpi(LProgressHandler* progress, LImageBuffer* out, const LDrawingPage* page,
                    int dpi) {
  LDrawingRenderOptions options;
  options.dpi = dpi;
  return RenderDrawingPage(progress, out, page, &options);
}

}  // namespace

int LoadDrawingForConversion(LProgressHandler* progress, const char* path,
                             LDrawingDocument* document, const EffectsOptions* options,
                             const char* password) {
  LDrawingLoadOptions load;
  // A non-empty password argument wins over the one in the options, and an empty one counts as not
  // given. The loader gets a pointer into the caller's string, not a copy.
  load.password = password && *password                          ? password
                  : options && !options->password.IsEmpty() ? options->password.CStr()
                                                                 : nullptr;
  return LoadDrawingDocument(progress, path, document, &load);
}

void RegisterConversionDrawingRoutes() {
  QVEffectsDrawingRoutes routes;
  routes.renderPage = &RenderPageAtDpi;
  routes.loadDocument = &LoadDrawingForConversion;
  RegisterEffectsDrawingRoutes(routes);
}
