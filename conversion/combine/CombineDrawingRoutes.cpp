/*
 * Adapts the vector library's renderer and SVG reader to the effects library's two callback
 * signatures and hands both over in one table.
 */
#include "conversion/combine/CombineDrawingRoutes.h"

#include <new>

#include "codecs/LImageCodec.h"
#include "effects/DrawingPageEffects.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/svg/SvgCodec.h"

namespace {

int RenderPage(LProgressHandler* progress, LImageBuffer* out, const LDrawingPage* page, int dpi) {
  LDrawingRenderOptions options;
  options.dpi = dpi;
  return RenderDrawingPage(progress, out, page, &options);
}

// Gives 2 for a null document, a name not recognised as SVG, or a failed page setup; an error from
// the SVG reader passes through unchanged.
int LoadDocument(LProgressHandler* progress, const char* path, LDrawingDocument* document,
                 const EffectsOptions*, const char*) {
  LImageCodec id;
  if (!document || !id.SetFromFileName(path) || !IsSvgFormatId(id.Get())) return 2;
  if (!document->ResetPages(1)) return 2;
  auto* page = new (std::nothrow) LDrawingPage;
  if (!page) return 2;
  const int r = LoadSvgFileIntoPage(progress, path, page, 96);
  if (r != 0) {
    // SetPage has not run yet, so the page still belongs to this function.
    delete page;
    return r;
  }
  return document->SetPage(0, page) ? 0 : 2;
}

}  // namespace

void RegisterDrawingEffectsRoutes() {
  QVEffectsDrawingRoutes routes;
  routes.renderPage = &RenderPage;
  routes.loadDocument = &LoadDocument;
  RegisterEffectsDrawingRoutes(routes);
}
